/*
 * Builds the logger's commands and the zero-padded output reports that carry them. Formats the
 * debug trace line for each sent report, and picks the logger out of a HID device list by instance
 * ID or name.
 */
#include "loggerprotocol.h"

#include <algorithm>

namespace loggerlink {

Command logPageRequest(quint16 position) {
    return {1, 1, position, 256};
}
Command readCraneId(quint16 position) {
    return {0, 4, position, 0};
}
Command clearLog() {
    return {1, 2, 0, 0};
}
Command readBoardType() {
    return {1, 3, 0, 0};
}

QByteArray outputReport(const Command& command, int reportLength) {
    // The buffer starts zero-filled, so byte 0 (the report ID) and every byte after the parameter
    // stay 0. A length of 65 gives the 7 command bytes and 58 zeros.
    QByteArray report(std::max(reportLength, kCommandBytes), '\0');
    report[1] = char(command.first);
    report[2] = char(command.second);
    report[3] = char(command.position >> 8);
    report[4] = char(command.position & 0xFF);
    report[5] = char(command.parameter >> 8);
    report[6] = char(command.parameter & 0xFF);
    return report;
}

QString txTraceLine(const QByteArray& report, const QString& label) {
    QString line = QStringLiteral("HID TxData: %1 bytes [%2] ").arg(report.size()).arg(label);
    line.reserve(line.size() + 3 * report.size());
    // The cast to quint8 makes arg format the byte as a number (0xFF as "FF") instead of as a
    // character.
    for (char byte : report)
        line += QStringLiteral("%1 ").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

bool isLoggerDevice(const QString& instanceId, const QString& friendlyName) {
    return instanceId.contains(QLatin1String(kLoggerVendorProduct), Qt::CaseSensitive) ||
           friendlyName == QLatin1String(kLoggerName);
}

QList<int> loggerDeviceIndexes(const QList<HidDeviceEntry>& devices) {
    QList<int> indexes;
    for (int i = 0; i < devices.size(); ++i)
        if (isLoggerDevice(devices.at(i).instanceId, devices.at(i).friendlyName))
            indexes << i;
    return indexes;
}

} // namespace loggerlink
