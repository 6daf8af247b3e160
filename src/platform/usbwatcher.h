#pragma once
// The USB watcher: tells its owner when any USB device arrives or leaves, and answers which volume
// is the first removable one.
//
// Where udev runs, its USB device events are reported (every USB device, not only storage). The
// mount table is watched as well, everywhere: a removable volume that gets mounted is reported as an
// arrival and one that goes away as a removal. Desktops mount a stick a moment after its USB device
// event, so the mount is what tells the owner that the stick's files can be read; where udev is
// missing (containers, test machines) it is the only source of events.
#include "volumes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

// AObject is the watcher that reports; the three texts are empty when unknown.
using TOnUsbChangeEvent = std::function<void(QObject* AObject, const QString& ADevType,
                                             const QString& ADriverName, const QString& AFriendlyName)>;

// Lives on the user-interface thread and reports there, from the event loop.
class TUsbClass : public QObject {
    Q_OBJECT
public:
    enum class WatchMode {
        Automatic,      // udev's USB device events where udev runs, and the mount table
        MountTableOnly, // the mount table alone
    };

    // The mount table and sysfs tree watched are those of the process-wide volume query at creation.
    explicit TUsbClass(QObject* parent = nullptr, WatchMode mode = WatchMode::Automatic);
    ~TUsbClass() override; // stops watching

    // Root of the first removable volume, or "-" for none. Needs no watcher.
    static QString GetDiskDrives();

    // Handlers for a device arriving and leaving; both unassigned at creation.
    TOnUsbChangeEvent OnUsbInsertion;
    TOnUsbChangeEvent OnUsbRemoval;

    // True when udev's device events are being received.
    bool watchesUdev() const;
    // How often the mount table is read, in milliseconds (1000 at creation).
    int pollInterval() const;
    void setPollInterval(int milliseconds);

    // Reports one device change as the system would: the assigned handler first, then the signal.
    // The mount-table watch reports through it, and tests use it to stand in for hardware. A handler
    // may delete the watcher.
    void simulateDeviceChange(bool arrival, const QString& devType, const QString& driverName,
                              const QString& friendlyName);

signals:
    void usbInserted(const QString& devType, const QString& driverName, const QString& friendlyName);
    void usbRemoved(const QString& devType, const QString& driverName, const QString& friendlyName);

private:
    struct RemovableVolume {
        QString device;
        QString root;
        QString model;
        QString friendlyName;
        bool operator==(const RemovableVolume& o) const { return device == o.device && root == o.root; }
    };
    struct Udev;

    QList<RemovableVolume> readRemovableVolumes() const;
    void pollMountTable();
    void readUdevEvents();

    VolumeQuery m_volumes;
    QTimer* m_pollTimer = nullptr;
    QByteArray m_lastMountTable;
    QList<RemovableVolume> m_removable;
    std::unique_ptr<Udev> m_udev;
    QSocketNotifier* m_udevNotifier = nullptr;
};
