/*
 * Reads and writes a channel settings file as INI through QSettings. Writing clears the file,
 * stores the channel count in one group and each channel's six values in a numbered group. Reading
 * first removes a UTF-8 byte-order mark and picks a text codec from the bytes. It then parses a
 * temporary copy of the file and walks the count group and each channel group through
 * ConfigReader, which looks names up without regard to case and keeps the first error text. Any
 * failure discards every channel read so far.
 */
#include "serial/praluconfigfile.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextCodec>

#include <climits>
#include <cmath>

namespace {

// Limit on the file's size in bytes; a larger file is refused before any parsing.
constexpr qint64 MaxFileSize = 1024 * 1024;
const char CountGroup[] = "Pralu-21";
const char CountKey[] = "AIChannelCount";
const char Utf8Bom[] = "\xef\xbb\xbf";

// Group name of channel n, e.g. 3 gives "AI3"; reading and writing both build names here, so the
// two stay in step.
QString channelGroup(int n)
{
    return QStringLiteral("AI%1").arg(n);
}

// Names compare regardless of case, as they did where the files come from.
QString findName(const QStringList& names, const QString& wanted)
{
    // Returns the name as the file spells it, not the wanted spelling, because the value is then
    // fetched by that exact name. The first match wins, and an empty result means no match.
    for (const QString& name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    }
    return QString();
}

// Wraps a QSettings opened on an already parsed file. Each call either fills its output and
// returns true, or stores a message in error and returns false. A chain of calls joined by ||
// therefore stops at the first bad value, and error names that value.
class ConfigReader
{
public:
    explicit ConfigReader(QSettings& settings) : settings(settings) {}

    bool enterGroup(const QString& group)
    {
        // QSettings groups nest, so the previous channel's group is closed first; otherwise the
        // lookup and beginGroup would run inside it.
        if (!settings.group().isEmpty())
            settings.endGroup();
        const QString name = findName(settings.childGroups(), group);
        if (name.isEmpty()) {
            error = QString::fromUtf8("缺少 [%1]").arg(group);
            return false;
        }
        settings.beginGroup(name);
        // The wanted spelling is kept for messages, so errors name the group as the reader asked
        // for it.
        currentGroup = group;
        return true;
    }

    // The key's plain text; false when it is absent (and required) or no text.
    bool text(const QString& key, bool required, QString* out, bool* present = nullptr)
    {
        const QString name = findName(settings.childKeys(), key);
        // present lets number tell an absent key from a present one, since an absent optional key
        // also returns true.
        if (present)
            *present = !name.isEmpty();
        if (name.isEmpty()) {
            out->clear();
            if (required)
                error = QString::fromUtf8("[%1] 缺少 %2").arg(currentGroup, key);
            return !required;
        }
        const QVariant value = settings.value(name);
        // QSettings' INI parser turns an unquoted comma into a string list, so "1,5" becomes two
        // items. Such a value, or any other non-text type, is refused, and list items are rejoined
        // with commas for the message.
        if (value.type() != QVariant::String) {
            const QString shown = value.type() == QVariant::StringList ? value.toStringList().join(',')
                                                                       : value.toString();
            return refuse(key, shown);
        }
        *out = value.toString();
        return true;
    }

    bool integer(const QString& key, int low, int high, int* out)
    {
        QString value;
        if (!text(key, true, &value))
            return false;
        bool ok = false;
        *out = value.trimmed().toInt(&ok, 10);
        // The text is trimmed and read in base 10, so " 12 " passes while "0x0C" or "1.5" fails. A
        // value outside the bounds also fails, e.g. ShowType 3 against 0..2. refuse returns false,
        // so the whole expression is the result.
        return (ok && *out >= low && *out <= high) || refuse(key, value);
    }

    bool number(const QString& key, double* out)
    {
        QString value;
        bool present = false;
        if (!text(key, false, &value, &present))
            return false;
        // An absent number reads as 0 and succeeds; a present one must parse and be finite, so
        // "nan" and "inf" are refused.
        if (!present) {
            *out = 0;
            return true;
        }
        bool ok = false;
        *out = value.trimmed().toDouble(&ok);
        return (ok && std::isfinite(*out)) || refuse(key, value);
    }

    // Always returns false, so callers can end a condition with it; the message carries the group,
    // the key and the offending text.
    bool refuse(const QString& key, const QString& value)
    {
        error = QString::fromUtf8("[%1] %2=%3 无效").arg(currentGroup, key, value);
        return false;
    }

    QSettings& settings;
    QString currentGroup;
    QString error;
};

// The custom bounds and title go straight into *channel as they are read, while the three integers
// are stored only after every check passes. A failed channel is therefore left half filled, and
// readPraluConfig drops it by clearing all channels.
bool readChannel(ConfigReader& reader, int n, PraluChannelConfig* channel)
{
    int enable = 0, range = 0, showType = 0;
    if (!reader.enterGroup(channelGroup(n)) || !reader.integer("ChannelEnable", 0, 1, &enable)
        || !reader.integer("SampleRange", 0, 65535, &range) || !reader.integer("ShowType", 0, 2, &showType)
        || !reader.number("SelfLow", &channel->self.selfLow) || !reader.number("SelfHigh", &channel->self.selfHigh)
        || !reader.text("SelfTitle", false, &channel->self.selfTitle))
        return false;
    // A custom channel (show type 2) with equal bounds would map every raw code to one value: low
    // = high = 5 gives 5 for both 0 and 65535. Such a channel is refused.
    if (showType == 2 && channel->self.selfLow == channel->self.selfHigh)
        return reader.refuse("SelfHigh", QString::number(channel->self.selfHigh));
    channel->enable = quint16(enable);
    channel->range = quint16(range);
    channel->showType = quint16(showType);
    return true;
}

} // namespace

QString withIniSuffix(const QString& path)
{
    // The check ignores case, so "a.INI" stays as it is and "a" becomes "a.ini".
    return path.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive) ? path : path + QLatin1String(".ini");
}

bool writePraluConfig(const QString& path, const QVector<PraluChannelConfig>& channels, QString* error)
{
    // A directory is reported by name before QSettings is pointed at the path.
    if (QFileInfo(path).isDir()) {
        *error = QString::fromUtf8("%1 是一个目录").arg(path);
        return false;
    }
    // No codec: the unit text goes out as \x escapes, so the file is ASCII
    // and the Windows program reads it back.
    QSettings settings(path, QSettings::IniFormat);
    // Drops every key already in the file, so groups for channels beyond the new count do not
    // survive.
    settings.clear();
    settings.beginGroup(CountGroup);
    // The count written is the vector's size; reading accepts only counts from 1 up.
    settings.setValue(CountKey, channels.size());
    settings.endGroup();
    for (int n = 0; n < channels.size(); ++n) {
        const PraluChannelConfig& channel = channels.at(n);
        settings.beginGroup(channelGroup(n));
        settings.setValue("ChannelEnable", int(channel.enable));
        settings.setValue("SampleRange", int(channel.range));
        settings.setValue("ShowType", int(channel.showType));
        settings.setValue("SelfLow", channel.self.selfLow);
        settings.setValue("SelfHigh", channel.self.selfHigh);
        settings.setValue("SelfTitle", channel.self.selfTitle);
        settings.endGroup();
    }
    // sync writes the file now, so status reports a write failure here rather than when settings
    // is destroyed.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        *error = QString::fromUtf8("无法写入 %1").arg(path);
        return false;
    }
    return true;
}

QByteArray praluConfigCodec(const QByteArray& bytes)
{
    bool ascii = true;
    // Any byte at or above 0x80 marks the text as non-ASCII; once ascii is false it stays false.
    for (char c : bytes)
        ascii = ascii && uchar(c) < 0x80;
    // Pure ASCII needs no codec; the empty result tells the caller to leave QSettings' default in
    // place.
    if (ascii)
        return QByteArray();
    QTextCodec::ConverterState state;
    // Only the converter state is used. invalidChars counts malformed sequences and remainingChars
    // counts bytes of a sequence cut off at the end. Both must be zero for the bytes to count as
    // well-formed UTF-8.
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0 ? QByteArray("UTF-8") : QByteArray("GB18030");
}

PraluConfigRead readPraluConfig(const QString& path)
{
    PraluConfigRead result;
    const QFileInfo info(path);
    QFile file(path);
    // Opening is tried only for a regular file, so a missing path, a directory and an unreadable
    // file all get the same message.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        result.error = QString::fromUtf8("无法读取 %1").arg(path);
        return result;
    }
    // The size comes from QFileInfo before reading, so an oversized file is refused without its
    // bytes being read.
    if (info.size() > MaxFileSize) {
        result.error = QString::fromUtf8("%1 超过 1 MiB").arg(path);
        return result;
    }
    QByteArray bytes = file.readAll();
    // Qt reads past a UTF-8 byte-order mark but then reports a format error.
    if (bytes.startsWith(Utf8Bom))
        bytes.remove(0, 3);
    // Qt keeps one parsed copy per path and would ignore the codec chosen
    // here for a file it has seen before, so it reads a private copy.
    QTemporaryFile copy;
    // A failed open, short write or failed flush of the copy is reported like an unreadable
    // source. The flush is needed because QSettings opens the copy by name and must see every
    // byte.
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        result.error = QString::fromUtf8("无法读取 %1").arg(path);
        return result;
    }
    // settings is declared after copy, so it is destroyed first and the temporary file still
    // exists for as long as QSettings uses it.
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    // The codec is chosen from the bytes after the byte-order mark has been removed.
    const QByteArray codec = praluConfigCodec(bytes);
    if (!codec.isEmpty())
        settings.setIniCodec(codec.constData());
    settings.childGroups(); // parses the file, which sets the status
    if (settings.status() != QSettings::NoError) {
        result.error = QString::fromUtf8("%1 格式错误").arg(path);
        return result;
    }

    ConfigReader reader(settings);
    int count = 0;
    // The count must be a decimal number from 1 up; 0, a negative number or text stops the read
    // with the reader's message.
    if (!reader.enterGroup(CountGroup) || !reader.integer(CountKey, 1, INT_MAX, &count)) {
        result.error = reader.error;
        return result;
    }
    // declaredCount keeps the file's count even when it exceeds the channels held: a count of 30
    // gives declaredCount 30 and channels 0 to 23.
    result.declaredCount = count;
    result.channels.resize(qMin(count, PraluChannels));
    for (int n = 0; n < result.channels.size(); ++n) {
        // Channels are read in order from AI0. The first bad one ends the read, its error is
        // returned and no channel is kept.
        if (!readChannel(reader, n, &result.channels[n])) {
            result.error = reader.error;
            result.channels.clear();
            return result;
        }
    }
    result.ok = true;
    return result;
}
