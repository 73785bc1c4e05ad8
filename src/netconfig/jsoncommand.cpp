/*
 * Builds the JSON commands sent to network modules and reads their replies. A table of the
 * module-information fields, each a JSON path with an accessor into NetModuleInfo, drives three
 * jobs: reading a module_info reply into the map entry for an address, checking that a reply holds
 * every field, and writing the fields back as a command. The range, calibration and plain read
 * commands are built directly. hidePassword masks password members in reply text before it is
 * logged.
 */
#include "netconfig/jsoncommand.h"

#include "platform/logcategories.h"

#include "netconfig/netmoduleinfo.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <functional>

namespace {

// Where each of the 35 module-information fields sits in the JSON layout,
// which the read reply and the write command share.
struct InfoField
{
    // Keys from the root down; the last one names the string member.
    QStringList path;
    std::function<QString&(NetModuleInfo&)> ref;
    bool secret = false; // only written with withSecrets == 1
};

const QVector<InfoField>& infoFields()
{
    // Built once, on first use, in a fixed order: 14 top-level entries, then five members for each
    // of four ports, then the RS-485 id, 35 in all.
    static const QVector<InfoField> fields = [] {
        QVector<InfoField> f = {
            {{"password"}, [](NetModuleInfo& i) -> QString& { return i.password; }, true},
            {{"boardinfo", "model"}, [](NetModuleInfo& i) -> QString& { return i.model; }},
            {{"boardinfo", "vision"}, [](NetModuleInfo& i) -> QString& { return i.vision; }},
            {{"boardinfo", "serial"}, [](NetModuleInfo& i) -> QString& { return i.serial; }, true},
            {{"boardinfo", "userID"}, [](NetModuleInfo& i) -> QString& { return i.userID; }},
            {{"netinfo", "mac"}, [](NetModuleInfo& i) -> QString& { return i.mac; }, true},
            {{"netinfo", "ip"}, [](NetModuleInfo& i) -> QString& { return i.ip; }},
            {{"netinfo", "sub"}, [](NetModuleInfo& i) -> QString& { return i.sub; }},
            {{"netinfo", "gate"}, [](NetModuleInfo& i) -> QString& { return i.gate; }},
            {{"netinfo", "DNS1"}, [](NetModuleInfo& i) -> QString& { return i.dns1; }},
            {{"netinfo", "DNS2"}, [](NetModuleInfo& i) -> QString& { return i.dns2; }},
            {{"netinfo", "DHCP"}, [](NetModuleInfo& i) -> QString& { return i.dhcp; }},
            {{"netinfo", "HTTP"}, [](NetModuleInfo& i) -> QString& { return i.http; }},
            {{"netinfo", "TCP timeout"}, [](NetModuleInfo& i) -> QString& { return i.tcpTimeout; }},
        };
        using Port = NetModulePortInfo NetModuleInfo::*;
        using Member = QString NetModulePortInfo::*;
        const Port ports[] = {&NetModuleInfo::port1, &NetModuleInfo::port2,
                              &NetModuleInfo::port3, &NetModuleInfo::port4};
        const QPair<QString, Member> members[] = {
            {"mode", &NetModulePortInfo::mode},
            {"protocol", &NetModulePortInfo::protocol},
            {"localport", &NetModulePortInfo::localPort},
            {"destip", &NetModulePortInfo::destIp},
            {"destport", &NetModulePortInfo::destPort},
        };
        // p counts from 0 but the JSON names count from 1: p 0 gives "port1", so port 3's destip
        // has the path portinfo/port3/destip.
        for (int p = 0; p < 4; ++p) {
            const Port port = ports[p];
            for (const auto& member : members) {
                const Member field = member.second;
                f.append({{"portinfo", QString("port%1").arg(p + 1), member.first},
                          [port, field](NetModuleInfo& i) -> QString& { return (i.*port).*field; }});
            }
        }
        f.append({{"rs485info", "id"}, [](NetModuleInfo& i) -> QString& { return i.rs485Id; }});
        return f;
    }();
    return fields;
}

QJsonValue valueAt(const QJsonObject& root, const QStringList& path)
{
    QJsonObject object = root;
    // Every key but the last steps into an object. A missing or non-object step yields an empty
    // object, so the final lookup finds nothing.
    for (int i = 0; i + 1 < path.size(); ++i)
        object = object.value(path[i]).toObject();
    return object.value(path.last());
}

// A missing member, a missing enclosing object or a value that is not a
// string all read as empty text.
QString textAt(const QJsonObject& root, const QStringList& path)
{
    const QJsonValue value = valueAt(root, path);
    return value.isString() ? value.toString() : QString();
}

void setTextAt(QJsonObject& object, const QStringList& path, const QString& text)
{
    // The last key is set in place. QJsonObject values are copies, so each enclosing object is
    // read, changed and inserted back, and is created when absent.
    if (path.size() == 1) {
        object.insert(path.first(), text);
        return;
    }
    QJsonObject child = object.value(path.first()).toObject();
    setTextAt(child, path.mid(1), text);
    object.insert(path.first(), child);
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString plainCommand(const QString& command)
{
    return compact({{"command", command}});
}

} // namespace

QString readModuleInfoCommand()
{
    return plainCommand("read module_info");
}

QString readAiParamCommand()
{
    return plainCommand("read AI param");
}

QString readAoParamCommand()
{
    return plainCommand("read AO param");
}

int parseJson(const QString& ip, const QString& reply)
{
    // The raw reply is logged only with its passwords masked, and the password field is left out
    // of the per-field log below.
    qCDebug(lcNetConfig).noquote() << "parseJson" << hidePassword(reply);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcNetConfig).noquote() << "parseJson Invalid JSON..." << hidePassword(reply);
        return -1;
    }
    // Valid JSON that is not an object, such as an array, counts as success yet changes nothing.
    if (!document.isObject())
        return 0;

    const QJsonObject root = document.object();
    qCDebug(lcNetConfig).noquote() << root.value("command").toString();
    NetModuleInfo& info = g_netModuleInfoMap[ip];
    // All 35 fields are overwritten, so a field absent from the reply, or not a string, ends up
    // empty instead of keeping its old value.
    for (const InfoField& field : infoFields()) {
        QString& value = field.ref(info);
        value = textAt(root, field.path);
        if (field.path.first() != "password")
            qCDebug(lcNetConfig).noquote() << field.path.join('/') << value;
    }
    return 0;
}

int parseJson(const QString& reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8());
    if (document.isNull())
        return -1;
    // An array reply counts as accepted; an object counts only when its command is one of the two
    // write acknowledgements.
    if (!document.isObject())
        return 0;
    const QString command = document.object().value("command").toString();
    return command == "write calibration ok" || command == "write range ok" ? 0 : -1;
}

bool holdsEveryModuleInfoMember(const QString& reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject root = document.object();
    for (const InfoField& field : infoFields()) {
        // The password is not required, so a reply without it still holds every member.
        if (field.path.first() != "password" && !valueAt(root, field.path).isString())
            return false;
    }
    return true;
}

QString buildWriteModuleInfoJson(const QString& ip, int withSecrets)
{
    NetModuleInfo& info = g_netModuleInfoMap[ip];
    QJsonObject root{{"command", "write module_info"}};
    for (const InfoField& field : infoFields()) {
        // Secret fields (password, serial, mac) are left out unless withSecrets is exactly 1; any
        // other value, such as 0 or 2, omits them.
        if (field.secret && withSecrets != 1)
            continue;
        // Paths sharing a prefix accumulate in one nested object, since setTextAt rebuilds each
        // level from what is already there.
        setTextAt(root, field.path, field.ref(info));
    }
    return compact(root);
}

QString buildWriteRangeJson(const QString& interface, const QString& channel,
                            const QString& range, const QString& batch)
{
    return compact({{"command", "write range"},
                    {"interface", interface},
                    {"range", range},
                    {"channel", channel},
                    {"batch", batch}});
}

QString buildWriteCalibrationJson(const QString& interface, const QString& channel,
                                  const QString& batch, const QString& type,
                                  const QString& value)
{
    return compact({{"command", "write calibration"},
                    {"interface", interface},
                    {"channel", channel},
                    {"batch", batch},
                    {"type", type},
                    {"value", value}});
}

// Text that is not valid JSON gives an empty string, which showParams logs as a refusal.
QString formatJson(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull())
        return {};
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

namespace {
// Every "password" member, at any depth, as the parser decoded its key.
QJsonValue withPasswordsMasked(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(withPasswordsMasked(item));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto member = object.begin(); member != object.end(); ++member)
        member.value() = member.key() == "password" ? QJsonValue("***") : withPasswordsMasked(member.value());
    return object;
}

// The end of the string that opens at from: after its closing quote, or the
// end of a text cut off inside it.
int endOfString(const QString& text, int from)
{
    for (int i = from + 1; i < text.size(); ++i) {
        // A backslash skips the character after it, so in "a\"b" the escaped quote does not end
        // the string.
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i + 1;
    }
    return text.size();
}

// The end of the value that starts at from: a string, an object or array
// with all it holds (up to the end of a text cut off inside it), or a bare
// word.
int endOfValue(const QString& text, int from)
{
    if (from >= text.size())
        return from;
    const QChar first = text.at(from);
    if (first == '"')
        return endOfString(text, from);
    if (first == '{' || first == '[') {
        // Depth counts both bracket kinds alike and strings are skipped whole, so in {"a":"}"} the
        // quoted brace is ignored and the end falls after the last brace.
        int depth = 0;
        for (int i = from; i < text.size();) {
            const QChar c = text.at(i);
            if (c == '"') {
                i = endOfString(text, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return text.size();
    }
    int i = from;
    // A bare word, such as a number, true or null, ends at a blank, a comma or a closing bracket.
    while (i < text.size() && !text.at(i).isSpace() && !QString(",}]").contains(text.at(i)))
        ++i;
    return i;
}

int skipBlanks(const QString& text, int from)
{
    while (from < text.size() && text.at(from).isSpace())
        ++from;
    return from;
}

// A text that does not parse (a reply cut off mid-text): walked token by
// token, strings whole, so that a password member is found at any depth
// and nothing inside a string is taken for a key.
QString withPasswordsMaskedInText(const QString& text)
{
    QString masked;
    int done = 0;
    for (int i = 0; i < text.size();) {
        if (text.at(i) != '"') {
            ++i;
            continue;
        }
        const int keyEnd = endOfString(text, i);
        const int colon = skipBlanks(text, keyEnd);
        // A string not followed by a colon is a value, not a key, and scanning goes on after it; a
        // key cut off at the end of the text also stops here.
        if (colon >= text.size() || text.at(colon) != ':') {
            i = keyEnd;
            continue;
        }
        // The key's raw text is parsed inside brackets so that its escapes decode. A key that
        // fails to parse gives undefined, whose text is empty, so it is never taken for password.
        const QJsonArray key = QJsonDocument::fromJson("[" + text.mid(i, keyEnd - i).toUtf8() + "]").array();
        const int value = skipBlanks(text, colon + 1);
        if (key.at(0).toString() != "password") {
            // Scanning resumes at the value, so a string value is then skipped whole by the next
            // step.
            i = value;
            continue;
        }
        // Everything since the last cut is copied up to the value, then the value is replaced. For
        // example, {"password":"abc","x":1} becomes {"password":"***","x":1}, and a text cut
        // inside the value, {"password":"ab, ends as {"password":"***".
        masked += text.mid(done, value - done) + "\"***\"";
        done = endOfValue(text, value);
        i = done;
    }
    return masked + text.mid(done);
}
} // namespace

// A key may be written with escapes ("pass\u0077ord"): keys are compared as
// the parser decodes them, on the document itself when the text parses.
QString hidePassword(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // A parsed document is re-serialized compactly, so the text's original spacing is not kept.
    if (document.isObject())
        return QString::fromUtf8(
            QJsonDocument(withPasswordsMasked(document.object()).toObject()).toJson(QJsonDocument::Compact));
    if (document.isArray())
        return QString::fromUtf8(
            QJsonDocument(withPasswordsMasked(document.array()).toArray()).toJson(QJsonDocument::Compact));
    return withPasswordsMaskedInText(text);
}
