#pragma once
// What the program sends to the logger over USB HID: the command output reports, the trace
// line the debug page shows for each of them, and how the logger is told apart from other HID
// devices. Pure functions of their arguments.
#include <QByteArray>
#include <QList>
#include <QString>

namespace loggerlink {

// One command: two command bytes, a position and a parameter.
struct Command {
    quint8 first = 0;
    quint8 second = 0;
    quint16 position = 0;
    quint16 parameter = 0;
    bool operator==(const Command&) const = default;
};

// Where the logger keeps the identity of its unit (crane ID).
inline constexpr quint16 kCraneIdPosition = 1026;

// Asks for the log page at a position (a download).
Command logPageRequest(quint16 position);
// Reads the unit identity kept at a position.
Command readCraneId(quint16 position = kCraneIdPosition);
Command clearLog();
Command readBoardType();

// Bytes that carry a command: report ID, two command bytes, position and parameter.
inline constexpr int kCommandBytes = 7;

// The output report for a command: byte 0 the report ID (always 0), bytes 1 and 2 the command
// bytes, then position and parameter high byte first, then zeros up to the device's report length
// (which counts the report ID byte). A device that reports a shorter length (or none) still gets
// the whole command: the report is never shorter than the command bytes.
QByteArray outputReport(const Command& command, int reportLength);

// The debug trace of one sent report: "HID TxData: <length> bytes [<label>] " followed by every
// byte as two upper-case hex digits and a blank.
QString txTraceLine(const QByteArray& report, const QString& label);
// Label of a download's log page request in the trace.
inline constexpr char kLogRequestLabel[] = "LogReq(2)";

// The logger's vendor and product as they appear in a device's instance ID.
inline constexpr char kLoggerVendorProduct[] = "VID_0471&PID_8006";
// The product name the logger reports.
inline constexpr char kLoggerName[] = "Zivor Urez Ezazez Ovaror";

struct HidDeviceEntry {
    QString instanceId;
    QString friendlyName;
};

// True when the device is the logger: its instance ID holds the vendor and product (exact case), or
// its name is exactly the logger's name.
bool isLoggerDevice(const QString& instanceId, const QString& friendlyName);
// Indexes of every logger in a device list, in list order.
QList<int> loggerDeviceIndexes(const QList<HidDeviceEntry>& devices);

} // namespace loggerlink
