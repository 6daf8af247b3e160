/*
 * Reports USB changes from two sources, and both go through simulateDeviceChange. The first is a
 * timer that rereads the mount table and compares the list of removable volumes with the previous
 * list. The second exists only in Automatic mode when udev is running: a socket notifier on a udev
 * netlink monitor filtered to usb/usb_device events. The constructor records the mount table and
 * the removable list before either source starts, so only later changes are reported. Every
 * delivery watches the object with a QPointer and stops at once if a handler has deleted the
 * watcher.
 */
#include "usbwatcher.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>
#include <unistd.h>

namespace {

// Absent values give an empty string, so firstNonEmpty falls through to its next source.
QString udevProperty(udev_device* device, const char* name) {
    const char* value = udev_device_get_property_value(device, name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

QString udevAttribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

QString firstNonEmpty(std::initializer_list<QString> texts) {
    for (const QString& t : texts) {
        if (!t.isEmpty())
            return t;
    }
    return {};
}

// Trimming means a missing part leaves no stray space: ("", "Cruzer") gives "Cruzer".
QString joinedText(const QString& first, const QString& second) {
    return (first + QLatin1Char(' ') + second).trimmed();
}

// An unreadable file gives an empty array, which compares equal to an earlier empty read, so no
// change is reported.
QByteArray readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

// Owns the udev context and monitor and releases whichever of them was created.
struct TUsbClass::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;

    ~Udev() {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }

    // Null where udev can't deliver events.
    static std::unique_ptr<Udev> open() {
        // Without a running udev daemon the monitor can be created but stays silent forever.
        if (::access("/run/udev/control", F_OK) != 0)
            return nullptr;
        // Each early return below destroys the partly built object, and ~Udev unrefs only the
        // members that are set.
        auto u = std::make_unique<Udev>();
        u->context = udev_new();
        if (!u->context)
            return nullptr;
        u->monitor = udev_monitor_new_from_netlink(u->context, "udev");
        if (!u->monitor)
            return nullptr;
        // Without the subsystem filter or a valid descriptor, the notifier would have nothing
        // useful to watch, so the whole object is dropped.
        if (udev_monitor_filter_add_match_subsystem_devtype(u->monitor, "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(u->monitor) < 0 || udev_monitor_get_fd(u->monitor) < 0)
            return nullptr;
        return u;
    }
};

TUsbClass::TUsbClass(QObject* parent, WatchMode mode)
    : QObject(parent), m_volumes(platformvolumes::defaultQuery()) {
    // This is the baseline for later polls, so volumes already mounted at creation are never
    // reported as arrivals.
    m_lastMountTable = readWhole(m_volumes.mountTable());
    m_removable = readRemovableVolumes();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer, &QTimer::timeout, this, &TUsbClass::pollMountTable);
    m_pollTimer->start();

    if (mode == WatchMode::Automatic) {
        m_udev = Udev::open();
        if (m_udev) {
            // The notifier is parented to the watcher, and the destructor deletes it explicitly
            // before the monitor is released.
            m_udevNotifier =
                new QSocketNotifier(udev_monitor_get_fd(m_udev->monitor), QSocketNotifier::Read, this);
            connect(m_udevNotifier, &QSocketNotifier::activated, this, &TUsbClass::readUdevEvents);
        }
    }
}

TUsbClass::~TUsbClass() {
    // The notifier must go before the monitor closes its socket.
    delete m_udevNotifier;
    m_udevNotifier = nullptr;
    m_udev.reset();
}

QString TUsbClass::GetDiskDrives() {
    return platformvolumes::firstRemovableVolume();
}

bool TUsbClass::watchesUdev() const {
    return m_udev != nullptr;
}

int TUsbClass::pollInterval() const {
    return m_pollTimer->interval();
}

void TUsbClass::setPollInterval(int milliseconds) {
    m_pollTimer->setInterval(milliseconds);
}

void TUsbClass::simulateDeviceChange(bool arrival, const QString& devType, const QString& driverName,
                                     const QString& friendlyName) {
    // The QPointer becomes null if the handler deletes the watcher, so no signal is then emitted
    // from a destroyed object.
    QPointer<TUsbClass> alive(this);
    const TOnUsbChangeEvent handler =
        arrival ? OnUsbInsertion : OnUsbRemoval; // a copy: the handler may reassign
    if (handler)
        handler(this, devType, driverName, friendlyName);
    if (!alive)
        return;
    if (arrival)
        emit usbInserted(devType, driverName, friendlyName);
    else
        emit usbRemoved(devType, driverName, friendlyName);
}

QList<TUsbClass::RemovableVolume> TUsbClass::readRemovableVolumes() const {
    QList<RemovableVolume> result;
    for (const MountedVolume& v : m_volumes.volumes()) {
        if (!v.removable)
            continue;
        const QString model = m_volumes.deviceModel(v.device);
        // The friendly name joins the vendor and the model.
        result.append({v.device, v.root, model, joinedText(m_volumes.deviceVendor(v.device), model)});
    }
    return result;
}

void TUsbClass::pollMountTable() {
    const QByteArray table = readWhole(m_volumes.mountTable());
    // The whole table is compared byte for byte, and sysfs is queried only when it has changed.
    if (table == m_lastMountTable)
        return;
    m_lastMountTable = table;

    const QList<RemovableVolume> previous = m_removable;
    // Volumes are equal when their device and root match, so a different model alone does not
    // count as a change.
    m_removable = readRemovableVolumes();
    // Removals first, so a stick swapped between two reads ends up reported as present.
    QList<QPair<bool, RemovableVolume>> changes;
    // For example, if sdb1 on /media/a is replaced by sdc1 on /media/a, a removal of sdb1 is
    // queued before an arrival of sdc1.
    for (const RemovableVolume& v : previous) {
        if (!m_removable.contains(v))
            changes.append({false, v});
    }
    for (const RemovableVolume& v : m_removable) {
        if (!previous.contains(v))
            changes.append({true, v});
    }
    QPointer<TUsbClass> alive(this);
    for (const auto& [arrival, v] : changes) {
        // The volume's model is passed as the device type, and the driver name is left empty.
        simulateDeviceChange(arrival, v.model, QString(), v.friendlyName);
        if (!alive)
            return;
    }
}

void TUsbClass::readUdevEvents() {
    QPointer<TUsbClass> alive(this);
    // The socket is non-blocking: read until it is empty.
    while (udev_device* device = udev_monitor_receive_device(m_udev->monitor)) {
        const char* actionText = udev_device_get_action(device);
        const QByteArray action = actionText ? QByteArray(actionText) : QByteArray();
        // "bind", "change" and the like follow an arrival; only the arrival and the removal count.
        const bool arrival = action == "add";
        const bool removal = action == "remove";
        QString model, driver, friendly;
        if (arrival || removal) {
            // Attributes can't be read any more once the device is gone; the properties still come.
            model = firstNonEmpty({udevProperty(device, "ID_MODEL_FROM_DATABASE"),
                                   udevAttribute(device, "product"), udevProperty(device, "ID_MODEL")});
            const char* boundDriver = udev_device_get_driver(device);
            driver = firstNonEmpty({udevProperty(device, "ID_USB_DRIVER"),
                                    boundDriver ? QString::fromUtf8(boundDriver) : QString()});
            const QString vendor =
                firstNonEmpty({udevProperty(device, "ID_VENDOR_FROM_DATABASE"),
                               udevAttribute(device, "manufacturer"), udevProperty(device, "ID_VENDOR")});
            friendly = joinedText(vendor, model);
        }
        // The device is released before the report, so returning early after a deleted watcher
        // does not keep it referenced; the texts have already been copied.
        udev_device_unref(device);
        if (arrival || removal) {
            simulateDeviceChange(arrival, model, driver, friendly);
            if (!alive)
                return;
        }
    }
}
