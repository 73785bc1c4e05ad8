/*
 * Converts setting texts of the Zemko-61/62 panels into register words and back. Each encoder
 * returns nullopt for any text the module cannot hold, and ipv4Codec wraps the IPv4 pair as a
 * two-word FieldCodec.
 */
#include "panels/zemko61_62/settingcodecs.h"

#include <QStringList>

#include <cmath>

std::optional<quint16> encodeTenths(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // "nan" reads as a number and passes every comparison.
    if (!ok || !std::isfinite(value) || value < -3276.8 || value > 3276.7)
        return std::nullopt;
    // The product is rounded to 1e-9 first, so 3276.7 or 2.3 are not cut to
    // the tenth below by the binary fraction.
    const double tenths = std::trunc(std::round(value * 10 * 1e9) / 1e9);
    // Negative tenths are stored as two's complement: -55 becomes 0xFFC9.
    return quint16(qint16(tenths));
}

std::optional<std::pair<quint16, quint16>> encodeIpv4(const QString& text)
{
    const QStringList parts = text.trimmed().split('.');
    if (parts.size() != 4)
        return std::nullopt;
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<int> octet = parseWholeNumber(parts.at(i), 0, 255);
        // The empty check rejects texts like "1..2.3" even if parseWholeNumber took an empty part.
        if (!octet || parts.at(i).trimmed().isEmpty())
            return std::nullopt;
        octets[i] = *octet;
    }
    return std::make_pair(quint16(octets[0] << 8 | octets[1]), quint16(octets[2] << 8 | octets[3]));
}

QString decodeIpv4(quint16 high, quint16 low)
{
    return QString("%1.%2.%3.%4").arg(high >> 8).arg(high & 0xff).arg(low >> 8).arg(low & 0xff);
}

QString invalidFieldText(const QString& field)
{
    return QString("“%1”的值无效，未写入板卡").arg(field);
}

FieldCodec ipv4Codec()
{
    FieldCodec codec;
    codec.words = 2;
    codec.decode = [](const quint16* words, const FieldContext&) {
        return std::optional<QString>(decodeIpv4(words[0], words[1]));
    };
    codec.encode = [](const QString& text, const FieldContext&) {
        const auto words = encodeIpv4(text);
        if (!words)
            return FieldEncoding{std::nullopt};
        return FieldEncoding{std::vector<quint16>{words->first, words->second}};
    };
    return codec;
}
