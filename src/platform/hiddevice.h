#pragma once
// The machine's HID devices and a link to one of them: the list with each device's instance ID
// and name, the selected device, its open state, and sending output reports to it.
//
// Threading: lives on the user-interface thread and is used from there. Input reports are read on
// a reader thread and announced there (afterReceive); everything else is announced on the owner's
// thread.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class HidLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Devices in the order the system lists them.
    virtual int deviceCount() const = 0;
    // Identifies the device, with vendor and product as "VID_xxxx&PID_xxxx" (upper-case hex),
    // e.g. "HID\VID_0471&PID_8006\/dev/hidraw3". Empty for an index out of range.
    virtual QString instanceId(int index) const = 0;
    // The product name the device reports; empty when it reports none or the index is out of range.
    virtual QString friendlyName(int index) const = 0;

    // The selected device; 0 at creation. Selecting another device while open closes the old one
    // and opens the new one.
    virtual int deviceIndex() const = 0;
    virtual void setDeviceIndex(int index) = 0;

    virtual bool isOpen() const = 0;
    // Opens or closes the selected device. Throws PlatformError when it cannot be opened.
    virtual void setOpen(bool open) = 0;

    // Length of the selected device's output report in bytes, the report ID byte included;
    // 0 when there is no device or its reports are unknown.
    virtual int outputReportLength() const = 0;

    // Hands one output report to the device and returns at once; the write happens in the
    // background and its errors are dropped. Does nothing while the link is closed.
    virtual void sendData(const QByteArray& report) = 0;

    // Reads the device list again (devices came or went).
    virtual void deviceChange() = 0;

signals:
    // One input report. Emitted on the reader thread: a queued connection hands it to the receiver's
    // thread (a direct one must touch nothing the user-interface thread uses).
    void afterReceive(const QByteArray& buffer, int count);
    // The device was closed, by a call or because it went away.
    void closed();
    // The device list was read again.
    void devicesChanged();
    void deviceIndexChanged(int index);
};

namespace platformhid {
// A link over the running system's HID devices (hidapi), unless a factory was set.
HidLink* createLink(QObject* parent);
// Replaces what createLink makes (tests); an empty function restores the system's.
using LinkFactory = std::function<HidLink*(QObject* parent)>;
void setLinkFactory(LinkFactory factory);

// Output report length of a HID report descriptor: the longest output report in bytes plus the
// report ID byte; 0 when the descriptor declares no output.
int outputReportLength(const QByteArray& reportDescriptor);

// The version of the HID library the program runs with.
QString libraryVersion();
} // namespace platformhid
