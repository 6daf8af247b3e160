// The logger link: output reports, their trace line, finding the logger among the HID devices,
// event word decoding and the clear-log sequence; then the same on the main window, with a fake
// device list in place of the machine's HID devices.
#include "core/database/datamodule.h"
#include "core/loggerlink/clearlog.h"
#include "core/loggerlink/logevent.h"
#include "core/loggerlink/loggerprotocol.h"
#include "core/shell/appfolders.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "core/shell/updateservice.h"
#include "fakesystem.h"
#include "platform/hiddevice.h"
#include "platform/platformerror.h"
#include "shell/mainwindow.h"
#include "shell/programentry.h"
#include "testsupport.h"
#include "widgets/captiondatalabel.h"
#include "windowtestsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

using loggerlink::Command;
using loggerlink::HidDeviceEntry;

namespace {
// Command bytes in hex, then that many zero bytes.
QByteArray report(const char* hex, int zeros) {
    // Builds an expected report from a command written as hex plus trailing zero padding. For
    // example, report("00010100000100", 58) gives the 7 command bytes followed by 58 zeros, 65
    // bytes in all.
    return QByteArray::fromHex(hex) + QByteArray(zeros, '\0');
}

// Instance ID whose vendor and product pair is the one loggerDeviceIndexes accepts by ID alone.
// The friendly name can be empty.
const QString kLoggerId = QStringLiteral("HID\\VID_0471&PID_8006\\/dev/hidraw1");
// Instance ID with a different vendor and product pair. A device with this ID counts as a logger
// only through its friendly name.
const QString kMouseId = QStringLiteral("HID\\VID_046D&PID_C077\\/dev/hidraw0");
// Friendly name that marks a device as a logger whatever its ID. The match is exact: a change of
// case or a trailing blank fails.
const QString kLoggerName = QStringLiteral("Zivor Urez Ezazez Ovaror");
} // namespace

// Registering these types lets QTest data columns and QFETCH carry Command values and device
// lists.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(QList<HidDeviceEntry>)

class TestLoggerProtocol : public QObject {
    Q_OBJECT
private slots:
    // Every expected report is the 7 command bytes padded with zeros up to reportLength, so 9
    // gives 2 zeros. A length of 7 or less, including 0 for unknown, gives exactly the 7 command
    // bytes and never cuts the command. Page 0x12AB shows the page in bytes 3 and 4, high byte
    // first. readCraneId(0x0300) puts 03 00 in those bytes where the default call has 04 02.
    void outputReport_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("reportLength");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("first download request, 65 bytes")
            << loggerlink::logPageRequest(0) << 65 << report("00010100000100", 58);
        QTest::newRow("first download request, 9 bytes")
            << loggerlink::logPageRequest(0) << 9 << report("00010100000100", 2);
        QTest::newRow("page request high byte first")
            << loggerlink::logPageRequest(0x12AB) << 8 << report("00010112AB0100", 1);
        QTest::newRow("crane ID, 65 bytes")
            << loggerlink::readCraneId() << 65 << report("00000404020000", 58);
        QTest::newRow("crane ID, 33 bytes")
            << loggerlink::readCraneId() << 33 << report("00000404020000", 26);
        QTest::newRow("crane ID at another position")
            << loggerlink::readCraneId(0x0300) << 7 << report("00000403000000", 0);
        QTest::newRow("clear log, 65 bytes") << loggerlink::clearLog() << 65 << report("00010200000000", 58);
        QTest::newRow("clear log, 16 bytes") << loggerlink::clearLog() << 16 << report("00010200000000", 9);
        QTest::newRow("board type, 65 bytes")
            << loggerlink::readBoardType() << 65 << report("00010300000000", 58);
        QTest::newRow("board type, 7 bytes")
            << loggerlink::readBoardType() << 7 << report("00010300000000", 0);
        QTest::newRow("short report keeps the command")
            << loggerlink::readBoardType() << 3 << report("00010300000000", 0);
        QTest::newRow("unknown length keeps the command")
            << loggerlink::logPageRequest(0) << 0 << report("00010100000100", 0);
    }
    // Both sides are compared as spaced hex so a failure prints readable bytes instead of raw
    // binary.
    void outputReport() {
        QFETCH(Command, command);
        QFETCH(int, reportLength);
        QFETCH(QByteArray, expected);
        QCOMPARE(loggerlink::outputReport(command, reportLength).toHex(' '), expected.toHex(' '));
    }

    // Trace format is "HID TxData: N bytes [label] ", then each byte as two upper-case hex digits
    // followed by one space, including after the last byte. N is the size of the report actually
    // sent, not the command's 7 bytes.
    void traceLine_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("download request")
            << report("00010100000100", 2) << QStringLiteral("LogReq(2)")
            << QStringLiteral("HID TxData: 9 bytes [LogReq(2)] 00 01 01 00 00 01 00 00 00 ");
        QTest::newRow("hex digits in upper case")
            << report("000101ABCD0100", 0) << QStringLiteral("LogReq(2)")
            << QStringLiteral("HID TxData: 7 bytes [LogReq(2)] 00 01 01 AB CD 01 00 ");
        // A 65-byte report gives the 7 command bytes and then 58 repetitions of "00 ".
        QTest::newRow("65 bytes") << report("00010100000100", 58) << QStringLiteral("LogReq(2)")
                                  << QStringLiteral(
                                         "HID TxData: 65 bytes [LogReq(2)] 00 01 01 00 00 01 00 ") +
                                         QStringLiteral("00 ").repeated(58);
    }
    void traceLine() {
        QFETCH(QByteArray, sent);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(loggerlink::txTraceLine(sent, label), expected);
    }

    // A device is a logger when its instance ID contains the upper-case vendor and product text
    // anywhere, or when its friendly name equals kLoggerName exactly. Every match is returned in
    // list order, so the last row yields both 0 and 2. Lower-case vendor and product text does not
    // match.
    void matchRule_data() {
        QTest::addColumn<QList<HidDeviceEntry>>("devices");
        QTest::addColumn<QList<int>>("loggers");
        const HidDeviceEntry mouse{kMouseId, QStringLiteral("USB Optical Mouse")};
        QTest::newRow("no devices") << QList<HidDeviceEntry>{} << QList<int>{};
        QTest::newRow("no logger") << QList<HidDeviceEntry>{mouse} << QList<int>{};
        QTest::newRow("vendor and product")
            << QList<HidDeviceEntry>{mouse, {kLoggerId, QString()}} << QList<int>{1};
        QTest::newRow("vendor and product inside a longer ID")
            << QList<HidDeviceEntry>{{QStringLiteral("HID\\VID_0471&PID_8006&MI_00\\7&1A2B"), QString()}}
            << QList<int>{0};
        QTest::newRow("vendor and product in lower case")
            << QList<HidDeviceEntry>{{QStringLiteral("HID\\vid_0471&pid_8006\\x"), QString()}}
            << QList<int>{};
        QTest::newRow("exact name, other vendor")
            << QList<HidDeviceEntry>{mouse, {kMouseId, kLoggerName}} << QList<int>{1};
        QTest::newRow("name differing in case")
            << QList<HidDeviceEntry>{{kMouseId, QStringLiteral("Zivor Urez Ezazez OVAROR")}} << QList<int>{};
        QTest::newRow("name with a trailing blank")
            << QList<HidDeviceEntry>{{kMouseId, kLoggerName + ' '}} << QList<int>{};
        QTest::newRow("two loggers") << QList<HidDeviceEntry>{{kLoggerId, QString()},
                                                              mouse,
                                                              {kLoggerId, kLoggerName}}
                                     << QList<int>{0, 2};
    }
    void matchRule() {
        QFETCH(QList<HidDeviceEntry>, devices);
        QFETCH(QList<int>, loggers);
        QCOMPARE(loggerlink::loggerDeviceIndexes(devices), loggers);
    }

    // The low 11 bits give the number, the next 4 bits the type, and the top bit the state. Worked
    // example: 0x8805 has the top bit set, (0x8805 >> 11) & 0xF is 1, and 0x8805 & 0x7FF is 5.
    // 0x7FFF therefore gives the maxima 2047 and 15 with the state off.
    void eventWord_data() {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("state");
        QTest::newRow("0") << 0 << 0 << 0 << false;
        QTest::newRow("300") << 300 << 300 << 0 << false;
        QTest::newRow("-32768 (0x8000)") << 0x8000 << 0 << 0 << true;
        QTest::newRow("0x8805") << 0x8805 << 5 << 1 << true;
        QTest::newRow("81") << 81 << 81 << 0 << false;
        QTest::newRow("every bit but the state") << 0x7FFF << 2047 << 15 << false;
    }
    void eventWord() {
        QFETCH(int, word);
        QFETCH(int, number);
        QFETCH(int, type);
        QFETCH(bool, state);
        // The extra parentheses stop the braced initializer's commas from being read as separate
        // QCOMPARE arguments.
        QCOMPARE(loggerlink::decodeEventWord(quint16(word)),
                 (loggerlink::LogEventFields{number, type, state}));
    }

    // Text is parsed as a signed 16-bit decimal, and surrounding blanks are allowed. Values just
    // outside -32768..32767 throw ERangeError. Non-numeric or empty text throws EConvertError. The
    // "lowest" row comparing to -32768 after int() shows the result type is signed.
    void eventWordText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("error");
        QTest::newRow("zero") << QStringLiteral("0") << 0 << QString();
        QTest::newRow("lowest") << QStringLiteral("-32768") << -32768 << QString();
        QTest::newRow("highest") << QStringLiteral("32767") << 32767 << QString();
        QTest::newRow("blanks around") << QStringLiteral(" 81 ") << 81 << QString();
        QTest::newRow("one above") << QStringLiteral("32768") << 0 << QStringLiteral("ERangeError");
        QTest::newRow("one below") << QStringLiteral("-32769") << 0 << QStringLiteral("ERangeError");
        QTest::newRow("not a number") << QStringLiteral("5a") << 0 << QStringLiteral("EConvertError");
        QTest::newRow("empty") << QString() << 0 << QStringLiteral("EConvertError");
    }
    // If no exception is thrown the row must expect none. If one is thrown, only its class name is
    // checked.
    void eventWordText() {
        QFETCH(QString, text);
        QFETCH(int, word);
        QFETCH(QString, error);
        try {
            QCOMPARE(int(loggerlink::eventWordFromText(text)), word);
            QVERIFY(error.isEmpty());
        } catch (const QvError& e) {
            QCOMPARE(e.className(), error);
        }
    }

    // Expected step table: from 0, tick stops the timer and stays at 0. From 1, it sends the clear
    // and moves to 2. From 2, it does nothing. From 3, it shows the cleared message and returns to
    // 0. request() is accepted only from 0, where it sets the state to 1.
    void clearLogSequence_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("requestAccepted");
        using A = loggerlink::ClearLogSequence::Action;
        QTest::newRow("idle") << 0 << int(A::StopTimer) << 0 << true;
        QTest::newRow("requested") << 1 << int(A::SendClear) << 2 << false;
        QTest::newRow("clearing") << 2 << int(A::Nothing) << 2 << false;
        QTest::newRow("done") << 3 << int(A::ShowCleared) << 0 << false;
    }
    void clearLogSequence() {
        QFETCH(int, state);
        QFETCH(int, action);
        QFETCH(int, after);
        QFETCH(bool, requestAccepted);
        // The sequence works on this byte itself, so changes made by tick() are visible through
        // byte afterwards.
        quint8 byte = quint8(state);
        loggerlink::ClearLogSequence sequence(byte);
        QCOMPARE(int(sequence.tick()), action);
        QCOMPARE(int(byte), after);

        // Resets the byte so request() sees the row's starting state rather than the one tick()
        // left behind.
        byte = quint8(state);
        QCOMPARE(sequence.request(), requestAccepted);
        QCOMPARE(int(byte), requestAccepted ? 1 : state);
    }

    // outputReportLength gives the largest output report in bytes plus one, even without report
    // IDs. So 64 output bytes give 65, and with numbered reports the 32-byte one wins, giving 33.
    // Bits round up to whole bytes, which is how 10 one-bit fields give 2 + 1. Pop restores the
    // count saved by push. A descriptor that ends mid-item keeps what was already read. No output
    // items, or an empty descriptor, gives 0.
    void reportDescriptorLength_data() {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<int>("length");
        // Vendor page, 8-bit fields, 64 bytes in and 64 bytes out, no report IDs.
        QTest::newRow("64 bytes out")
            << QByteArray::fromHex("0600ff0901a101150026ff0075089540090181029540090191"
                                   "02c0")
            << 65;
        QTest::newRow("numbered reports: the longest counts")
            << QByteArray::fromHex("0600ff0901a10175088501950809019102850295200901910285039504090181"
                                   "02c0")
            << 33;
        QTest::newRow("input only") << QByteArray::fromHex("0600ff0901a1017508954009018102c0") << 0;
        QTest::newRow("odd bit count rounds up") << QByteArray::fromHex("a1017501950a9102c0") << 3;
        QTest::newRow("push and pop") << QByteArray::fromHex("a10175089504a4953fb49102c0") << 5;
        QTest::newRow("cut short") << QByteArray::fromHex("a10175089510910296") << 17;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void reportDescriptorLength() {
        QFETCH(QByteArray, descriptor);
        QFETCH(int, length);
        QCOMPARE(platformhid::outputReportLength(descriptor), length);
    }

    // The machine's own link, with no device selected: nothing to send to and nothing to open.
    void systemLinkWithoutADevice() {
        // Uses the platform's real link with no parent, owned here by the unique_ptr. The loop
        // runs zero times on a machine without HID devices.
        std::unique_ptr<HidLink> link(platformhid::createLink(nullptr));
        const QRegularExpression vendorProduct(QStringLiteral("VID_[0-9A-F]{4}&PID_[0-9A-F]{4}"));
        for (int i = 0; i < link->deviceCount(); ++i)
            QVERIFY2(vendorProduct.match(link->instanceId(i)).hasMatch(), qPrintable(link->instanceId(i)));
        // Selecting one past the last device leaves no valid selection, so the report length drops
        // to 0.
        link->setDeviceIndex(link->deviceCount());
        QCOMPARE(link->outputReportLength(), 0);
        link->sendData(loggerlink::outputReport(loggerlink::clearLog(), 0)); // closed: dropped
        // Opening without a valid device throws PlatformError and must leave the link closed.
        QVERIFY_THROWS_EXCEPTION(PlatformError, link->setOpen(true));
        QVERIFY(!link->isOpen());
    }
};

// Stands in for the machine's HID devices; keeps what the window hands it.
class FakeHidLink : public HidLink {
    Q_OBJECT
public:
    // Report length defaults to 65, so devices given with only an ID and a name behave like
    // 65-byte devices.
    struct Device {
        QString instanceId;
        QString name;
        int reportLength = 65;
    };
    using HidLink::HidLink;

    // Filled from m_devices when the factory creates the link. Tests may edit it afterwards and
    // then trigger a device change.
    QList<Device> devices;
    int index = 0;
    bool open = false;
    QList<QByteArray> handedOver; // every report the window sent, open or not

    // An out-of-range index yields an empty ID or name rather than failing.
    int deviceCount() const override { return int(devices.size()); }
    QString instanceId(int i) const override { return valid(i) ? devices.at(i).instanceId : QString(); }
    QString friendlyName(int i) const override { return valid(i) ? devices.at(i).name : QString(); }
    int deviceIndex() const override { return index; }
    // Stores any index, even an invalid one, and emits deviceIndexChanged on every call, including
    // repeats of the same index.
    void setDeviceIndex(int i) override {
        index = i;
        emit deviceIndexChanged(i);
    }
    bool isOpen() const override { return open; }
    // closed() fires only on an open-to-closed transition. Closing a link that is already closed
    // emits nothing.
    void setOpen(bool o) override {
        const bool was = open;
        open = o;
        if (was && !o)
            emit closed();
    }
    // Mirrors the platform link: 0 when the selected index is not a valid device.
    int outputReportLength() const override { return valid(index) ? devices.at(index).reportLength : 0; }
    // Records every report even while closed, so tests can see requests the window sent before
    // opening the link.
    void sendData(const QByteArray& report) override { handedOver << report; }
    // Just re-emits devicesChanged, so the window rereads whatever the devices list now holds.
    void deviceChange() override { emit devicesChanged(); }

private:
    bool valid(int i) const { return i >= 0 && i < devices.size(); }
};

// Needed so a device list can be a QTest data column in connectPicksTheLogger_data.
Q_DECLARE_METATYPE(QList<FakeHidLink::Device>)

namespace {
// Reads the data part of the named CaptionDataLabel in the window under test.
QString dataText(const char* label) {
    return child<CaptionDataLabel>(label)->dataText();
}
// Sends a synthetic left double-click at (5, 5) to the memo's viewport, because a QPlainTextEdit
// takes its mouse events there.
void doubleClick(const char* memo) {
    QWidget* viewport = child<QPlainTextEdit>(memo)->viewport();
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}
} // namespace

// Each test builds the main window with startWindows while the link factory from init is
// installed. The window therefore talks to a FakeHidLink whose device list the test controls.
class TestLoggerPage : public WindowTest {
    Q_OBJECT

    QList<FakeHidLink::Device> m_devices;
    // Set only when the window asks the factory for its link. It stays null until start().
    FakeHidLink* m_link = nullptr;

    // QVERIFY here returns only from this helper, so a failure here is reported but the calling
    // test goes on.
    void start() {
        startWindows();
        QVERIFY(m_link);
    }
    // Reads the error log as Latin-1 text, for the "Error Class:" checks.
    QString errorLog() const { return QString::fromLatin1(readFile(appfolders::errorLogFile())); }

private slots:
    // The default devices put the mouse first with 9-byte reports, so it is the selected device
    // and requests come out 9 bytes long. The factory copies m_devices when called, so tests that
    // change the list must do so before start(). Turning on ivLOGFILE is what makes handled errors
    // land in the error log file.
    void init() {
        setUpWindowTest();
        m_devices = {{kMouseId, QStringLiteral("USB Optical Mouse"), 9}, {kLoggerId, QString(), 65}};
        m_link = nullptr;
        platformhid::setLinkFactory([this](QObject* parent) {
            m_link = new FakeHidLink(parent);
            m_link->devices = m_devices;
            return m_link;
        });
        programentry::firstRunSetup();
        Info().SetVariable(ivLOGFILE, true);
    }
    // Removes the factory installed in init before the window is torn down.
    void cleanup() {
        platformhid::setLinkFactory({});
        tearDownWindowTest();
    }

    // On show the window sends one crane ID request at the mouse's 9-byte length, 7 + 2, even
    // though the link is not open. It sets the query flag, and its timer then stops by itself.
    void craneIdIsAskedForWhenShown() {
        start();
        // The mouse (9-byte reports) is the selected device.
        QCOMPARE(m_link->handedOver, QList<QByteArray>{report("00000404020000", 2)});
        QVERIFY(!m_link->open);
        QCOMPARE(child<QLineEdit>("ActiveCraneRecord")->text(), QString());
        QVERIFY(!child<QPushButton>("DownloadBtn")->isEnabled());
        QCOMPARE(loggerLink()->UsbQueryActive, quint8(1));
        QTRY_VERIFY(!child<QTimer>("USBQueryTimer")->isActive());

        child<QLineEdit>("ActiveCraneRecord")->setText(QStringLiteral("unit 7"));
        // Clears the flag so the checks after the click prove the click set it again.
        loggerLink()->UsbQueryActive = 0;
        child<QPushButton>("GetCraneIDBtn")->click();
        QCOMPARE(child<QLineEdit>("ActiveCraneRecord")->text(), QString());
        QCOMPARE(loggerLink()->UsbQueryActive, quint8(1));
        QVERIFY(child<QTimer>("USBQueryTimer")->isActive());
        QCOMPARE(m_link->handedOver.size(), 2);
        QCOMPARE(m_link->handedOver.last(), report("00000404020000", 2));
    }

    // The board type request is both handed to the link and kept in OutStr. It is sized 7 + 2 for
    // the selected mouse.
    void boardTypeRequest() {
        start();
        m_link->handedOver.clear();
        child<QPushButton>("ReadBoardTypeGB")->click();
        QCOMPARE(m_link->handedOver, QList<QByteArray>{report("00010300000000", 2)});
        QCOMPARE(loggerLink()->OutStr, report("00010300000000", 2));
    }

    // With no logger, the selection stays at index 0. With several loggers the last match ends up
    // selected, as index 3 shows. The name match is case-sensitive. ConnectUSB opens the link and
    // shows "USB Enabled" only when USBEnabled is set. The combo box follows the selected index.
    void connectPicksTheLogger_data() {
        QTest::addColumn<QList<FakeHidLink::Device>>("devices");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("caption");
        const FakeHidLink::Device mouse{kMouseId, QStringLiteral("USB Optical Mouse")};
        const FakeHidLink::Device keyboard{QStringLiteral("HID\\VID_04F2&PID_0112\\/dev/hidraw2"),
                                           QStringLiteral("Keyboard")};
        QTest::newRow("no logger") << QList{mouse, keyboard} << false << 0 << QStringLiteral("USB Disabled");
        QTest::newRow("vendor and product")
            << QList{mouse, keyboard, FakeHidLink::Device{kLoggerId, QString()}} << false << 2
            << QStringLiteral("USB Disabled");
        QTest::newRow("exact name, other vendor")
            << QList{mouse, FakeHidLink::Device{keyboard.instanceId, kLoggerName}} << false << 1
            << QStringLiteral("USB Disabled");
        QTest::newRow("name differing in case")
            << QList{mouse, FakeHidLink::Device{keyboard.instanceId, kLoggerName.toLower()}} << false << 0
            << QStringLiteral("USB Disabled");
        QTest::newRow("two loggers: the second stays selected")
            << QList{mouse, FakeHidLink::Device{kLoggerId, QString()}, keyboard,
                     FakeHidLink::Device{kLoggerId + '2', kLoggerName}}
            << false << 3 << QStringLiteral("USB Disabled");
        QTest::newRow("enabled link opens the logger")
            << QList{mouse, FakeHidLink::Device{kLoggerId, QString()}} << true << 1
            << QStringLiteral("USB Enabled");
    }
    void connectPicksTheLogger() {
        QFETCH(QList<FakeHidLink::Device>, devices);
        QFETCH(bool, enabled);
        QFETCH(int, selected);
        QFETCH(QString, caption);
        m_devices = devices;
        start();
        // USBEnabled is set just before ConnectUSB, which reads it to decide whether to open the
        // link.
        loggerLink()->USBEnabled = enabled;
        loggerLink()->ConnectUSB();
        QCOMPARE(m_link->index, selected);
        QCOMPARE(m_link->open, enabled);
        QCOMPARE(child<QPushButton>("ConnectBtn")->text(), caption);
        QCOMPARE(child<QComboBox>("nrDeviceBox1")->currentIndex(), selected);

        loggerLink()->DisconnectUSB();
        QVERIFY(!m_link->open);
    }

    // Closing the main window must close an open link.
    void closingTheWindowClosesTheLink() {
        start();
        loggerLink()->USBEnabled = true;
        loggerLink()->ConnectUSB();
        QVERIFY(m_link->open);
        mainWindow()->close();
        QVERIFY(!m_link->open);
    }

    // Each combo item is the friendly name, or the instance ID when the name is empty. Calling
    // setCurrentIndex alone does not emit activated in Qt, so the signal is emitted by hand to
    // reach the window's selection handler.
    void deviceListFollowsTheLink() {
        start();
        QComboBox* box = child<QComboBox>("nrDeviceBox1");
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QStringLiteral("USB Optical Mouse"));
        QCOMPARE(box->itemText(1), kLoggerId); // no product name: its instance ID
        QCOMPARE(box->placeholderText(), QStringLiteral("HID-compliant vendor-defined device"));

        box->setCurrentIndex(1);
        emit box->activated(1);
        QCOMPARE(m_link->index, 1);

        m_link->devices.clear();
        // After the list empties, a device change rebuilds the box, leaving no items and no
        // current index.
        loggerLink()->WMDeviceChange();
        QCOMPARE(box->count(), 0);
        QCOMPARE(box->currentIndex(), -1);
    }

    // Covers a full-size report, a short one and an unknown length. Only the 65-byte row leaves
    // the crane ID empty.
    void downloadStart_data() {
        QTest::addColumn<int>("reportLength");
        QTest::addColumn<QString>("craneId");
        QTest::newRow("65-byte reports") << 65 << QString();
        QTest::newRow("9-byte reports") << 9 << QStringLiteral("CR 0042");
        QTest::newRow("no report length known") << 0 << QStringLiteral("CR 0042");
    }
    void downloadStart() {
        QFETCH(int, reportLength);
        QFETCH(QString, craneId);
        m_devices = {{kLoggerId, QString(), reportLength}};
        start();
        child<QLineEdit>("ActiveCraneRecord")->setText(craneId);
        m_link->handedOver.clear();
        // Nonzero starting values, so the test can see the click reset them.
        logFileGroup()->DwnldRecrd = 12;
        loggerLink()->LogPos = 40;
        loggerLink()->UsbQueryActive = 0;
        QSqlQuery q(QSqlDatabase::database(dataModule()->connectionName()));
        // Returns -1 when the count query fails, so a broken table fails the comparison instead of
        // reading garbage.
        const auto downloadRows = [&q] {
            return q.exec(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")) && q.next()
                       ? q.value(0).toInt()
                       : -1;
        };
        const int rowsBefore = downloadRows();
        // The OLE dates taken before and after the click bracket the DateTime stored in the new
        // row.
        const double before = oledate::fromDateTime(QDateTime::currentDateTime());

        loggerLink()->DownloadBtnClick();

        const double after = oledate::fromDateTime(QDateTime::currentDateTime());
        // Worked sizes: 65 gives 58 zeros, 9 gives 2, and 0 gives no padding, because a length
        // below 7 never shortens the command.
        const QByteArray sent = report("00010100000100", qMax(reportLength, 7) - 7);
        QCOMPARE(m_link->handedOver, QList<QByteArray>{sent});
        const QStringList trace = child<QPlainTextEdit>("TxMemo")->toPlainText().split('\n');
        QCOMPARE(trace.size(), 2); // below the memo's first line
        QCOMPARE(trace.last(), loggerlink::txTraceLine(sent, QStringLiteral("LogReq(2)")));
        QVERIFY(trace.last().startsWith(
            QStringLiteral("HID TxData: %1 bytes [LogReq(2)] 00 01 01 00 00 01 00 ").arg(sent.size())));
        // The click restarts the download from position 0 and record 0 and marks page 2. It also
        // starts the query timer and locks the download button until it ends.
        QCOMPARE(loggerLink()->LogPos, quint16(0));
        QCOMPARE(logFileGroup()->DwnldRecrd, quint64(0));
        QVERIFY(loggerLink()->LogPage2);
        QCOMPARE(loggerLink()->UsbQueryActive, quint8(1));
        QVERIFY(child<QTimer>("USBQueryTimer")->isActive());
        QVERIFY(!child<QPushButton>("DownloadBtn")->isEnabled());
        QCOMPARE(child<QLabel>("LoggedEntriesLabel")->text(), QStringLiteral("DownLoading Record :-"));

        // Each click adds exactly one request row. That row takes the crane ID field as typed,
        // including empty text, and leaves both date limits null.
        QCOMPARE(downloadRows(), rowsBefore + 1);
        QVERIFY(q.exec(QStringLiteral("SELECT CraneID, DateTime, FromDate, ToDate FROM DownloadReqTable "
                                      "ORDER BY DownLoad DESC LIMIT 1")) &&
                q.next());
        QCOMPARE(q.value(0).toString(), craneId);
        QVERIFY(q.value(1).toDouble() >= before && q.value(1).toDouble() <= after);
        QVERIFY(q.value(2).isNull());
        QVERIFY(q.value(3).isNull());

        // The stop button clears the query flag that the download set.
        child<QPushButton>("DownLoadStopGB")->click();
        QCOMPARE(loggerLink()->UsbQueryActive, quint8(0));
    }

    // On the debug page, parse errors and some event numbers raise ERangeError and leave every
    // label as it was. 300 parses, yet it still raises there. In the 0x8000 | 300 row, SetState is
    // already set when the error comes. Text above 32767 fails before SetState is touched. Only 81
    // among these rows changes the text label, to "Undefined!".
    void eventWordOnTheDebugPage_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("onOff");
        QTest::addColumn<bool>("setState");
        QTest::addColumn<QString>("error");
        // Marker text. A label still showing it was left untouched by the click.
        const QString kept = QStringLiteral("before");
        QTest::newRow("0") << QStringLiteral("0") << "0"
                           << "0" << kept << "Off" << false << QString();
        QTest::newRow("300") << QStringLiteral("300") << kept << kept << kept << kept << false
                             << "ERangeError";
        QTest::newRow("-32768") << QStringLiteral("-32768") << "0"
                                << "0" << kept << "On" << true << QString();
        // The word is typed as its signed decimal form, because the field accepts only
        // -32768..32767.
        QTest::newRow("0x8805") << QString::number(qint16(0x8805)) << "5"
                                << "1" << kept << "On" << true << QString();
        QTest::newRow("81") << QStringLiteral("81") << "81"
                            << "0"
                            << "Undefined!"
                            << "Off" << false << QString();
        QTest::newRow("80") << QStringLiteral("80") << "80"
                            << "0" << kept << "Off" << false << QString();
        QTest::newRow("number out of range, state set")
            << QString::number(qint16(0x8000 | 300)) << kept << kept << kept << kept << true << "ERangeError";
        QTest::newRow("above 32767") << QStringLiteral("34821") << kept << kept << kept << kept << false
                                     << "ERangeError";
    }
    void eventWordOnTheDebugPage() {
        QFETCH(QString, typed);
        QFETCH(QString, event);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, onOff);
        QFETCH(bool, setState);
        QFETCH(QString, error);
        start();
        // Every label and SetState start from known values, so both untouched and changed results
        // are detectable.
        for (const char* label : {"EventLBL", "EventTypeLBL", "EventStrLBL", "ErrorStateLBL"})
            child<CaptionDataLabel>(label)->setDataText(QStringLiteral("before"));
        dataModule()->SetState = false;
        child<QLineEdit>("USBDat1EDT")->setText(typed);

        child<QPushButton>("GetLogEventGB")->click();

        QCOMPARE(dataText("EventLBL"), event);
        QCOMPARE(dataText("EventTypeLBL"), type);
        QCOMPARE(dataText("EventStrLBL"), text);
        QCOMPARE(dataText("ErrorStateLBL"), onOff);
        QCOMPARE(dataModule()->SetState, setState);
        // An error goes to the program-wide handler: logged, never shown.
        if (error.isEmpty())
            QVERIFY(!QFile::exists(appfolders::errorLogFile()));
        else
            QVERIFY2(errorLog().contains(QStringLiteral("Error Class: ") + error), qPrintable(errorLog()));
        // No row may raise a prompt, not even the error rows.
        QVERIFY(m_prompts->asked.isEmpty());
    }

    // Walks the clear sequence through the window's timer. A click sets state 1 and starts the
    // timer. A second request is refused while one is pending. The next tick sends the clear
    // report, at 7 + 2 bytes for the selected mouse, and moves to state 2.
    void clearLog() {
        start();
        QTimer* timer = child<QTimer>("ClrLogTimer");
        // Idle: the first tick stops the timer.
        QTRY_VERIFY(!timer->isActive());
        m_link->handedOver.clear();

        child<QPushButton>("ClearLogGB")->click();
        QCOMPARE(loggerLink()->ClearLogState, quint8(1));
        QVERIFY(timer->isActive());
        loggerLink()->ClearLogGBClick(); // "Clear Display Unit"
        QCOMPARE(loggerLink()->ClearLogState, quint8(1));

        // Waits for the timer's tick rather than calling tick directly, so the window's own timer
        // wiring is tested.
        QTRY_COMPARE(loggerLink()->ClearLogState, quint8(2));
        QCOMPARE(m_link->handedOver, QList<QByteArray>{report("00010200000000", 2)});
        // Waiting for the unit: the timer goes on, nothing more is sent, clicks are ignored.
        QTest::qWait(400);
        child<QPushButton>("ClearLogGB")->click();
        QCOMPARE(loggerLink()->ClearLogState, quint8(2));
        QVERIFY(timer->isActive());
        QCOMPARE(m_link->handedOver.size(), 1);
        QVERIFY(m_prompts->asked.isEmpty());

        // The unit confirmed.
        loggerLink()->ClearLogState = 3;
        // Exactly one information prompt with an OK button, after which the timer stops and the
        // state returns to 0.
        QTRY_COMPARE(m_prompts->asked.size(), 1);
        QCOMPARE(m_prompts->asked.first().text, QStringLiteral("Remote Display Data Cleared"));
        QCOMPARE(m_prompts->asked.first().kind, Prompts::Kind::Information);
        QCOMPARE(m_prompts->asked.first().buttons, Prompts::Buttons::Ok);
        QTRY_VERIFY(!timer->isActive());
        QCOMPARE(loggerLink()->ClearLogState, quint8(0));
        QCOMPARE(m_prompts->asked.size(), 1);
    }

    // RxMemo is shown and TxMemo hidden at first, and a double-click on the visible memo swaps
    // them. The download adds a trace line so the clear button has something to remove from both
    // memos.
    void memos() {
        start();
        QPlainTextEdit* rx = child<QPlainTextEdit>("RxMemo");
        QPlainTextEdit* tx = child<QPlainTextEdit>("TxMemo");
        QVERIFY(!rx->isHidden());
        QVERIFY(tx->isHidden());
        doubleClick("RxMemo");
        QVERIFY(rx->isHidden());
        QVERIFY(!tx->isHidden());
        doubleClick("TxMemo");
        QVERIFY(!rx->isHidden());
        QVERIFY(tx->isHidden());

        QCOMPARE(rx->toPlainText(), QStringLiteral("RxMemo"));
        loggerLink()->DownloadBtnClick();
        child<QPushButton>("AdvGlowButton1")->click();
        QCOMPARE(rx->toPlainText(), QString());
        QCOMPARE(tx->toPlainText(), QString());
    }
};

// Runs both test objects under one QApplication and returns the sum of their qExec results,
// nonzero when any test failed. Each object lives in its own scope, so it is destroyed before the
// next runs.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    {
        TestLoggerProtocol protocol;
        failed += QTest::qExec(&protocol, argc, argv);
    }
    {
        TestLoggerPage page;
        failed += QTest::qExec(&page, argc, argv);
    }
    return failed;
}

#include "tst_loggerlink.moc"
