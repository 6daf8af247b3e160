/*
 * Lists the machine's HID devices through hidapi and drives one open device on a worker thread.
 * HidapiLink keeps a DeviceEntry per device, the selected index and the open handle. sendData
 * queues reports under a mutex; run, on the worker, writes them and polls for input, emitting
 * afterReceive from that thread. A generation counter, bumped at each open and close, lets a
 * failure seen by the worker close the device on the owner's thread without touching a later one.
 * On Linux, output report lengths come from the sysfs report descriptor, and a udev monitor
 * triggers deviceChange.
 */
#include "hiddevice.h"

#include "platformerror.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <deque>
#include <hidapi.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <libudev.h>
#include <unistd.h>
#endif

namespace platformhid {

// Walks the descriptor's short items, keeping Report Size, Report Count and Report ID as HID
// global state, and adds reportSize times reportCount bits to the current ID at each Output item.
// Example: Report Size 8, Report Count 64 and one Output give 512 bits, so (512 + 7) / 8 + 1 = 65
// bytes.
int outputReportLength(const QByteArray& d) {
    // Global items that matter here; Push and Pop save and restore them.
    struct Globals {
        quint32 reportSize = 0;
        quint32 reportCount = 0;
        quint32 reportId = 0;
    };
    Globals g;
    std::vector<Globals> saved;
    std::vector<std::pair<quint32, quint64>> bitsById; // output bits per report ID
    int i = 0;
    while (i < d.size()) {
        const quint8 prefix = quint8(d.at(i));
        // A long item is its prefix, a size byte, a tag byte and that many data bytes; its
        // contents are skipped.
        if (prefix == 0xFE) { // long item: size byte, tag byte, data
            if (i + 1 >= d.size())
                break;
            i += 3 + quint8(d.at(i + 1));
            continue;
        }
        // The two low bits code the data size, where 3 means 4 bytes; the next two are the type
        // and the high four the tag. Example: prefix 0x75 gives size 1, type 1 (Global), tag 7
        // (Report Size); 0x91 gives size 1, type 0 (Main), tag 9 (Output).
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        // A truncated item ends the walk, and what was counted up to it still counts.
        if (i + 1 + size > d.size())
            break;
        quint32 value = 0;
        for (int b = 0; b < size; ++b)
            value |= quint32(quint8(d.at(i + 1 + b))) << (8 * b);
        i += 1 + size;
        if (type == 0 && tag == 0x9) { // Main: Output
            const quint64 bits = quint64(g.reportSize) * g.reportCount;
            auto it = std::find_if(bitsById.begin(), bitsById.end(),
                                   [&](const auto& p) { return p.first == g.reportId; });
            // Several Output items under the same ID add up; bitsById keeps IDs in first-seen
            // order.
            if (it == bitsById.end())
                bitsById.emplace_back(g.reportId, bits);
            else
                it->second += bits;
        } else if (type == 1) { // Global
            switch (tag) {
            case 0x7:
                g.reportSize = value;
                break;
            case 0x8:
                g.reportId = value;
                break;
            case 0x9:
                g.reportCount = value;
                break;
            case 0xA:
                // Push and Pop save and restore all three globals together; a Pop with nothing
                // saved is ignored.
                saved.push_back(g);
                break;
            case 0xB:
                if (!saved.empty()) {
                    g = saved.back();
                    saved.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    // Only the longest report across all IDs counts.
    quint64 longest = 0;
    for (const auto& [id, bits] : bitsById)
        longest = std::max(longest, bits);
    if (longest == 0)
        return 0;
    // The report ID byte is counted even for devices without numbered reports (it is 0 then).
    return int((longest + 7) / 8) + 1;
}

} // namespace platformhid

namespace {

struct DeviceEntry {
    QByteArray path;
    QString instanceId;
    QString friendlyName;
    int outputReportLength = 0;
};

// Zero wherever the descriptor cannot be read, and always zero off Linux.
int readOutputReportLength([[maybe_unused]] const QByteArray& path) {
#ifdef Q_OS_LINUX
    // The kernel keeps each hidraw node's report descriptor in sysfs.
    const QString node = QFileInfo(QString::fromLocal8Bit(path)).fileName();
    QFile file(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    if (file.open(QIODevice::ReadOnly))
        return platformhid::outputReportLength(file.readAll());
#endif
    return 0;
}

// Four upper-case hex digits, zero-padded: 0xAB becomes "00AB".
QString hex4(unsigned short value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

class HidapiLink final : public HidLink {
public:
    explicit HidapiLink(QObject* parent) : HidLink(parent) {
        // If hidapi cannot start, the list stays empty and nothing can be opened.
        m_hidReady = hid_init() == 0;
        enumerate();
        watchHidraw();
    }

    ~HidapiLink() override {
        // Closes the device without emitting closed, before the udev objects are released.
        closeDevice(false);
#ifdef Q_OS_LINUX
        delete m_notifier;
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
#endif
    }

    int deviceCount() const override {
        return int(m_devices.size());
    }
    QString instanceId(int index) const override {
        return valid(index) ? m_devices.at(index).instanceId : QString();
    }
    QString friendlyName(int index) const override {
        return valid(index) ? m_devices.at(index).friendlyName : QString();
    }
    int deviceIndex() const override {
        return m_index;
    }

    void setDeviceIndex(int index) override {
        if (index == m_index)
            return;
        // The old device is closed, with a closed signal, before the index moves. An out-of-range
        // index is stored as given, and reopening with it then throws.
        const bool wasOpen = isOpen();
        closeDevice(true);
        m_index = index;
        emit deviceIndexChanged(index);
        if (wasOpen)
            openSelected();
    }

    bool isOpen() const override {
        return m_device != nullptr;
    }

    void setOpen(bool open) override {
        if (open == isOpen())
            return;
        if (open)
            openSelected();
        else
            closeDevice(true);
    }

    int outputReportLength() const override {
        return valid(m_index) ? m_devices.at(m_index).outputReportLength : 0;
    }

    void sendData(const QByteArray& report) override {
        if (!m_device)
            return;
        // Only queued here; the worker takes the queue on its next pass, after its current read
        // wait of at most 50 ms.
        std::lock_guard lock(m_mutex);
        m_pending.push_back(report);
    }

    void deviceChange() override {
        // Keep the selected device selected when it is still there.
        const QByteArray selectedPath = valid(m_index) ? m_devices.at(m_index).path : QByteArray();
        enumerate();
        for (int i = 0; i < deviceCount(); ++i) {
            // When the selected path is gone, the index stays as it was and may now name another
            // device or none.
            if (!selectedPath.isEmpty() && m_devices.at(i).path == selectedPath && i != m_index) {
                m_index = i;
                emit deviceIndexChanged(i);
                break;
            }
        }
        emit devicesChanged();
    }

private:
    bool valid(int index) const {
        return index >= 0 && index < m_devices.size();
    }

    void enumerate() {
        m_devices.clear();
        if (!m_hidReady)
            return;
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* info = list; info; info = info->next) {
            DeviceEntry e;
            e.path = QByteArray(info->path ? info->path : "");
            // Vendor and product as four hex digits each, then the device path.
            e.instanceId =
                QStringLiteral("HID\\VID_%1&PID_%2\\%3")
                    .arg(hex4(info->vendor_id), hex4(info->product_id), QString::fromLocal8Bit(e.path));
            if (info->product_string)
                e.friendlyName = QString::fromWCharArray(info->product_string);
            e.outputReportLength = readOutputReportLength(e.path);
            m_devices.push_back(e);
        }
        hid_free_enumeration(list);
    }

    void openSelected() {
        if (!valid(m_index))
            throw PlatformError(QStringLiteral("There is no HID device number %1").arg(m_index));
        const DeviceEntry& entry = m_devices.at(m_index);
        hid_device* device = hid_open_path(entry.path.constData());
        if (!device)
            throw PlatformError(QStringLiteral("The HID device %1 cannot be opened").arg(entry.instanceId));
        m_device = device;
        // m_stop is cleared and the generation advanced before the worker starts, so the new
        // thread neither quits at once nor matches a close queued by an earlier worker.
        m_stop = false;
        const quint64 generation = ++m_generation;
        m_worker = std::thread([this, device, generation] { run(device, generation); });
    }

    void closeDevice(bool announce) {
        if (!m_device)
            return;
        // The worker is stopped and joined before hid_close, so it never uses a closed handle; it
        // leaves within one read timeout.
        m_stop = true;
        if (m_worker.joinable())
            m_worker.join();
        hid_close(m_device);
        m_device = nullptr;
        // Makes any close still queued by the worker a no-op.
        ++m_generation;
        {
            std::lock_guard lock(m_mutex);
            // Reports not yet written are dropped rather than sent to the next device opened.
            m_pending.clear();
        }
        if (announce)
            emit closed();
    }

    // The device's own thread: writes what was handed over and reads input reports, so that
    // neither ever waits on the user-interface thread.
    void run(hid_device* device, quint64 generation) {
        std::vector<unsigned char> buffer(4096);
        while (!m_stop) {
            std::deque<QByteArray> toSend;
            {
                std::lock_guard lock(m_mutex);
                // Swapping holds the lock only for an instant; the writes happen outside it, so
                // sendData never waits on a slow device.
                toSend.swap(m_pending);
            }
            for (const QByteArray& report : toSend)
                hid_write(device, reinterpret_cast<const unsigned char*>(report.constData()),
                          size_t(report.size()));
            // The 50 ms timeout bounds how long a stop request or a newly queued report waits.
            const int count = hid_read_timeout(device, buffer.data(), buffer.size(), 50);
            if (count > 0) {
                emit afterReceive(QByteArray(reinterpret_cast<const char*>(buffer.data()), count), count);
            } else if (count < 0) {
                // The device went away: close it on the owner's thread, unless that happened already.
                QMetaObject::invokeMethod(
                    this,
                    [this, generation] {
                        // Runs on the owner's thread, because closeDevice joins the worker, which
                        // cannot be done from the worker itself.
                        if (generation == m_generation)
                            closeDevice(true);
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
    }

    // Follows hidraw nodes coming and going, where udev runs.
    void watchHidraw() {
#ifdef Q_OS_LINUX
        // Without a running udev daemon the monitor can be created but stays silent.
        if (::access("/run/udev/control", F_OK) != 0)
            return;
        m_udev = udev_new();
        if (!m_udev)
            return;
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0 || udev_monitor_get_fd(m_monitor) < 0)
            return;
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // Every pending udev event is drained first, so a burst of hidraw changes rereads the
            // list once.
            while (udev_device* device = udev_monitor_receive_device(m_monitor))
                udev_device_unref(device);
            deviceChange();
        });
#endif
    }

    bool m_hidReady = false;
    QList<DeviceEntry> m_devices;
    int m_index = 0;
    hid_device* m_device = nullptr;
    quint64 m_generation = 0; // changes at every open and close
    std::thread m_worker;
    // Atomic because the worker polls it while the owner's thread sets it.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::deque<QByteArray> m_pending; // reports waiting for the device's thread
#ifdef Q_OS_LINUX
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
#endif
};

platformhid::LinkFactory& linkFactory() {
    // Built on first use; an empty function means createLink makes the hidapi link.
    static platformhid::LinkFactory factory;
    return factory;
}

} // namespace

namespace platformhid {

HidLink* createLink(QObject* parent) {
    if (linkFactory())
        return linkFactory()(parent);
    return new HidapiLink(parent);
}

void setLinkFactory(LinkFactory factory) {
    linkFactory() = std::move(factory);
}

} // namespace platformhid

QString platformhid::libraryVersion() {
    return QString::fromLatin1(hid_version_str());
}
