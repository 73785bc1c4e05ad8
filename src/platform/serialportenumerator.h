#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QFileSystemWatcher;
class QTimer;

// One serial port as the enumerator reports it: the name the trees show and
// the device node it is opened through.
struct SerialPortInfo
{
    QString portName;
    QString devicePath;
};
Q_DECLARE_METATYPE(SerialPortInfo)

// What changed between two listings. A port that was known and is no longer
// listed counts as removed only when its device node is gone: a port this
// program holds open may drop out of the system's list while it is still there.
struct PortListDiff
{
    QStringList added;
    QStringList removed;
};
PortListDiff diffPortLists(const QStringList& known, const QStringList& listed,
                           const std::function<bool(const QString&)>& nodeExists);

// Lists the serial ports and reports the ones plugged in or unplugged while
// the program runs. Linux sends no device-change message, so the listing is
// redone when the entries of /dev (or of the extra folder) change, never on a
// timer: listing probes legacy ports by opening them.
class SerialPortEnumerator : public QObject
{
    Q_OBJECT
public:
    explicit SerialPortEnumerator(QObject* parent = nullptr);
    ~SerialPortEnumerator() override;

    // The ports present now: the system's (unless switched off), then the
    // entries of the extra folder, each named by its absolute path.
    static QList<SerialPortInfo> getPorts();
    // Both are read when listing; set them before the first window is built.
    static void setExtraFolder(const QString& folder);
    static void setSystemPortsListed(bool listed);

    // Starts watching, then lists the ports present; false (with a debug
    // warning) when nothing can be watched.
    bool setUpNotifications();
    // The ports listed by setUpNotifications and since.
    QStringList knownPortNames() const { return m_known; }
    // Wait after the last change of a watched folder before listing again.
    void setSettleInterval(int ms);

signals:
    void deviceDiscovered(const SerialPortInfo& info);
    void deviceRemoved(const SerialPortInfo& info);

private:
    void relist();

    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr;
    QStringList m_known;
};
