/*
 * Builds field codecs that turn the first word of an item's entry into the text a field shows, and
 * typed text back into one entry. Both codecs check typed text with parseWholeNumber, and encode
 * passes the resulting word, or nothing, to oneEntry.
 */
#include "panels/registermap/fieldcodecs.h"

std::optional<int> parseWholeNumber(const QString& text, int low, int high)
{
    bool ok = false;
    // Spaces around the text are dropped. Text that is not an int, such as "12a", gives nothing.
    // So does a number outside low..high, such as 70000 when high is 65535.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

FieldCodec numberCodec(int low, int high)
{
    FieldCodec codec;
    codec.decode = [](const quint16* words, const FieldContext&) {
        return std::optional<QString>(QString::number(words[0]));
    };
    codec.encode = [low, high](const QString& text, const FieldContext&) {
        const std::optional<int> value = parseWholeNumber(text, low, high);
        return oneEntry(value ? std::optional<quint16>(quint16(*value)) : std::nullopt);
    };
    return codec;
}

FieldCodec codeCodec(const QVector<quint16>& codes)
{
    FieldCodec codec;
    codec.decode = [codes](const quint16* words, const FieldContext&) -> std::optional<QString> {
        // A word that is not among codes decodes to nothing; for example, 7 with codes {1, 4}. A
        // code listed twice decodes to the index of its first place.
        const int index = codes.indexOf(words[0]);
        return index < 0 ? std::nullopt : std::optional<QString>(QString::number(index));
    };
    codec.encode = [codes](const QString& text, const FieldContext&) {
        // The index must lie from 0 to size - 1. With an empty codes list, high is -1, so every
        // text is refused.
        const std::optional<int> index = parseWholeNumber(text, 0, codes.size() - 1);
        return oneEntry(index ? std::optional<quint16>(codes.at(*index)) : std::nullopt);
    };
    return codec;
}
