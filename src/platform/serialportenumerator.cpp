/*
 * Lists serial ports from Qt's system list and from the files of an optional extra folder, and
 * reports ports that appear or go. setUpNotifications watches /dev and the extra folder. Each
 * change restarts a single-shot settle timer, so a burst of changes leads to one relist. relist
 * compares the new names with m_known through diffPortLists and emits removals before discoveries.
 * The folder and the system switch are file-wide statics shared by every instance and read at each
 * listing.
 */
#include "platform/serialportenumerator.h"

#include "platform/logcategories.h"

#include "platform/serialline.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSerialPortInfo>
#include <QTimer>

namespace {

QString g_extraFolder;
bool g_systemPortsListed = true;

QStringList portNames(const QList<SerialPortInfo>& ports)
{
    QStringList names;
    for (const SerialPortInfo& port : ports)
        names << port.portName;
    return names;
}

bool deviceNodeExists(const QString& portName)
{
    // exists() follows links, so a link whose pty is gone counts as gone.
    return QFileInfo::exists(serialDevicePath(portName));
}

} // namespace

PortListDiff diffPortLists(const QStringList& known, const QStringList& listed,
                           const std::function<bool(const QString&)>& nodeExists)
{
    PortListDiff diff;
    for (const QString& name : listed) {
        // A name listed twice is added once.
        if (!known.contains(name) && !diff.added.contains(name))
            diff.added << name;
    }
    for (const QString& name : known) {
        // nodeExists is asked only about names that dropped out of the list.
        if (!listed.contains(name) && !nodeExists(name))
            diff.removed << name;
    }
    return diff;
}

SerialPortEnumerator::SerialPortEnumerator(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<SerialPortInfo>();
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(250);
    connect(m_settle, &QTimer::timeout, this, &SerialPortEnumerator::relist);
}

SerialPortEnumerator::~SerialPortEnumerator() = default;

void SerialPortEnumerator::setExtraFolder(const QString& folder)
{
    g_extraFolder = folder;
}

void SerialPortEnumerator::setSystemPortsListed(bool listed)
{
    g_systemPortsListed = listed;
}

QList<SerialPortInfo> SerialPortEnumerator::getPorts()
{
    QList<SerialPortInfo> ports;
    if (g_systemPortsListed) {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            ports.append({info.portName(), info.systemLocation()});
    }
    if (!g_extraFolder.isEmpty()) {
        const QDir folder(g_extraFolder);
        // QDir::System is needed for device nodes, which are not regular files.
        for (const QString& entry : folder.entryList(QDir::Files | QDir::System, QDir::Name)) {
            const QString path = folder.absoluteFilePath(entry);
            if (QFileInfo::exists(path))
                ports.append({path, path});
        }
    }
    return ports;
}

bool SerialPortEnumerator::setUpNotifications()
{
    m_watcher = new QFileSystemWatcher(this);
    QStringList folders;
    if (g_systemPortsListed)
        folders << "/dev";
    if (!g_extraFolder.isEmpty())
        folders << g_extraFolder;
    // addPaths returns the folders it could not watch. Watching holds when at least one folder was
    // added.
    const QStringList failed = folders.isEmpty() ? QStringList() : m_watcher->addPaths(folders);
    const bool watching = !folders.isEmpty() && failed.size() < folders.size();
    if (watching)
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    else
        qCDebug(lcPlatform) << "SerialPortEnumerator: no hot-plug notification, cannot watch" << folders;
    // Listed after the watch started: a port plugged in meanwhile is either
    // in this list or announced by the next change.
    m_known = portNames(getPorts());
    return watching;
}

void SerialPortEnumerator::setSettleInterval(int ms)
{
    m_settle->setInterval(ms);
}

void SerialPortEnumerator::relist()
{
    const QList<SerialPortInfo> ports = getPorts();
    const QStringList listed = portNames(ports);
    // A port that dropped out of the list but whose node still exists is not in removed, so it
    // stays in m_known.
    const PortListDiff diff = diffPortLists(m_known, listed, deviceNodeExists);
    for (const QString& name : diff.removed) {
        m_known.removeAll(name);
        // getPorts no longer lists the removed port, so its info is rebuilt from the name.
        emit deviceRemoved({name, serialDevicePath(name)});
    }
    // Walking ports rather than diff.added keeps the full SerialPortInfo, device path included,
    // for the signal.
    for (const SerialPortInfo& port : ports) {
        if (diff.added.contains(port.portName)) {
            m_known << port.portName;
            emit deviceDiscovered(port);
        }
    }
}
