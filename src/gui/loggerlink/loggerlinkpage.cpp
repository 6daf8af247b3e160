/*
 * Drives a HID link to the logger from the Debug Sheet page. It lists the link's devices, opens
 * the logger ones, turns commands built by loggerlink into output reports and traces them in
 * TxMemo. The group's buttons and the page's own buttons reach their handlers through guarded
 * wrappers. A download or a crane-ID query sets UsbQueryActive, starts the single-shot query timer
 * and disables the group's Download button. Clearing the unit's log is a state machine over
 * ClearLogState, stepped by the clear-log timer every 150 ms.
 */
#include "loggerlinkpage.h"

#include "core/database/datamodule.h"
#include "core/loggerlink/clearlog.h"
#include "core/loggerlink/logevent.h"
#include "core/loggerlink/loggerprotocol.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "loggergroup.h"
#include "platform/hiddevice.h"
#include "platform/platformerror.h"
#include "shell/guard.h"
#include "ui_loggerlinkpage.h"
#include "widgets/captiondatalabel.h"

#include <QComboBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>

namespace {
// Runs a handler when the watched widget is double-clicked.
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject* parent, std::function<void()> handler)
        : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_handler();
            // Returning true consumes the double-click, so the viewport does not act on it as
            // well, for instance by selecting a word; all other events pass on.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};
} // namespace

LoggerLinkPage::LoggerLinkPage(TdmDataBase& dataModule, HidLink& link, LoggerGroup& group, QWidget* parent)
    : QWidget(parent), nrHid1(&link), ui(std::make_unique<Ui::LoggerLinkPage>()), m_dm(dataModule),
      m_group(group) {
    ui->setupUi(this);
    ui->TxMemo->setVisible(false);
    ui->RxMemo->setVisible(true);
    ui->SaveToDataBaseGB->setText(QStringLiteral("Database Disabled"));
    // A logger query waits this long for its reply, once.
    m_usbQueryTimer = new QTimer(this);
    m_usbQueryTimer->setObjectName(QStringLiteral("USBQueryTimer"));
    m_usbQueryTimer->setInterval(150);
    m_usbQueryTimer->setSingleShot(true);
    m_clrLogTimer = new QTimer(this);
    m_clrLogTimer->setObjectName(QStringLiteral("ClrLogTimer"));
    // Not single-shot: it keeps ticking the clear-log state machine every 150 ms until the machine
    // asks for it to stop.
    m_clrLogTimer->setInterval(150);

    nrHid1->setObjectName(QStringLiteral("nrHid1"));
    // Input reports are read on the link's reader thread; they are handled on the window's.
    connect(
        nrHid1, &HidLink::afterReceive, this,
        [this](const QByteArray& buffer, int count) { guarded([&] { nrHid1AfterReceive(buffer, count); }); },
        Qt::QueuedConnection);
    connect(nrHid1, &HidLink::closed, this, [this] { guarded([this] { nrHid1Close(); }); });
    connect(nrHid1, &HidLink::devicesChanged, this, [this] { guarded([this] { fillDeviceBox(); }); });
    // The link's index is copied into the box, but only user choices (activated, not
    // currentIndexChanged) go back to the link, so setting the box here does not loop back into
    // the link.
    connect(nrHid1, &HidLink::deviceIndexChanged, this,
            [this](int index) { guarded([this, index] { ui->nrDeviceBox1->setCurrentIndex(index); }); });
    // Choosing in the list only selects the device in the link.
    connect(ui->nrDeviceBox1, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { nrHid1->setDeviceIndex(index); }); });
    fillDeviceBox();

    // Wraps a member handler in a slot that calls it inside guarded, so each button needs one line
    // of wiring.
    const auto handle = [this](void (LoggerLinkPage::*handler)()) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(&m_group, &LoggerGroup::connectClicked, this, handle(&LoggerLinkPage::ConnectUSB));
    connect(&m_group, &LoggerGroup::disconnectClicked, this, handle(&LoggerLinkPage::DisconnectUSB));
    connect(&m_group, &LoggerGroup::downloadClicked, this, handle(&LoggerLinkPage::DownloadBtnClick));
    connect(&m_group, &LoggerGroup::stopDownloadClicked, this, handle(&LoggerLinkPage::DownLoadStopGBClick));
    connect(&m_group, &LoggerGroup::getCraneIdClicked, this, handle(&LoggerLinkPage::GetCraneIDBtnClick));
    connect(ui->DownLoadStopGB, &QPushButton::clicked, this, handle(&LoggerLinkPage::DownLoadStopGBClick));
    connect(ui->ReadBoardTypeGB, &QPushButton::clicked, this, handle(&LoggerLinkPage::ReadBoardTypeGBClick));
    connect(ui->GetLogEventGB, &QPushButton::clicked, this, handle(&LoggerLinkPage::GetLogEventGBClick));
    connect(ui->ClearLogGB, &QPushButton::clicked, this, handle(&LoggerLinkPage::ClearLogGBClick));
    connect(ui->AdvGlowButton1, &QPushButton::clicked, this, handle(&LoggerLinkPage::AdvGlowButton1Click));
    connect(ui->SaveToDataBaseGB, &QPushButton::clicked, this,
            handle(&LoggerLinkPage::SaveToDataBaseGBClick));
    // The filter is parented to its memo and installed on the memo's viewport, where the mouse
    // events arrive.
    for (QPlainTextEdit* memo : {ui->RxMemo, ui->TxMemo})
        memo->viewport()->installEventFilter(
            new DoubleClickFilter(memo, [this] { guarded([this] { MemoDblClick(); }); }));

    connect(m_clrLogTimer, &QTimer::timeout, this, [this] { guarded([this] { ClrLogTimerTimer(); }); });
    for (QTimer* timer : {m_usbQueryTimer, m_clrLogTimer})
        timer->start();
}

LoggerLinkPage::~LoggerLinkPage() = default;

void LoggerLinkPage::fillDeviceBox() {
    QComboBox* box = ui->nrDeviceBox1;
    box->clear();
    for (int i = 0; i < nrHid1->deviceCount(); ++i) {
        const QString name = nrHid1->friendlyName(i);
        // A device without a friendly name is listed by its instance id.
        box->addItem(name.isEmpty() ? nrHid1->instanceId(i) : name);
    }
    // With no devices the box shows its placeholder.
    box->setCurrentIndex(nrHid1->deviceIndex() < box->count() ? nrHid1->deviceIndex() : -1);
}

void LoggerLinkPage::ConnectUSB() {
    QList<loggerlink::HidDeviceEntry> devices;
    for (int i = 0; i < nrHid1->deviceCount(); ++i)
        devices.append({nrHid1->instanceId(i), nrHid1->friendlyName(i)});
    // Every logger found is selected in turn, so with several the last one stays selected.
    try {
        for (int index : loggerlink::loggerDeviceIndexes(devices)) {
            nrHid1->setDeviceIndex(index);
            // Selecting a device and calling setOpen is repeated for each logger index; with none
            // found nothing is selected or opened.
            nrHid1->setOpen(USBEnabled);
        }
    } catch (const PlatformError& e) {
        // The platform error is rethrown as EOSError carrying the same message.
        throw EOSError(e.message());
    }
    // The label follows USBEnabled, not what setOpen did.
    m_group.setConnectText(USBEnabled ? QStringLiteral("USB Enabled") : QStringLiteral("USB Disabled"));
}

void LoggerLinkPage::DisconnectUSB() {
    nrHid1->setOpen(false);
}

void LoggerLinkPage::DownloadBtnClick() {
    m_dm.DownloadTableUpdateUSB(m_activeCrane);
    // LogPos goes back to 0, and LogPage2 is false only while the first page request is sent, then
    // true. The trace is written after the send because LoadTxMemo formats OutStr, which
    // sendCommand has just set.
    LogPos = 0;
    UsbQueryActive = 1;
    m_usbQueryTimer->start();
    LogPage2 = false;
    SendQuery(LogPos);
    LogPage2 = true;
    LoadTxMemo(QLatin1String(loggerlink::kLogRequestLabel));
    m_group.setDownloadEnabled(false);
    emit downloadStarted();
}

void LoggerLinkPage::DownLoadStopGBClick() {
    UsbQueryActive = 0;
}

void LoggerLinkPage::SendQuery(quint16 position) {
    sendCommand(loggerlink::logPageRequest(position));
}

void LoggerLinkPage::sendCommand(const loggerlink::Command& command) {
    // OutStr keeps the report sized to the link's output report length, so LoadTxMemo traces
    // exactly the bytes that were sent.
    OutStr = loggerlink::outputReport(command, nrHid1->outputReportLength());
    // Dropped by the link while the device is closed; nothing to check here.
    nrHid1->sendData(OutStr);
}

void LoggerLinkPage::LoadTxMemo(const QString& Cmnd) {
    ui->TxMemo->appendPlainText(loggerlink::txTraceLine(OutStr, Cmnd));
}

void LoggerLinkPage::nrHid1AfterReceive(const QByteArray& buffer, int count) {
    // The logger's replies have no known layout yet: dropped.
    Q_UNUSED(buffer);
    Q_UNUSED(count);
}

void LoggerLinkPage::nrHid1Close() {
    nrHid1->setOpen(false);
}

void LoggerLinkPage::MemoDblClick() {
    // The two memos share one place: a double-click shows the other one.
    const bool rxShown = !ui->RxMemo->isHidden();
    ui->RxMemo->setVisible(!rxShown);
    ui->TxMemo->setVisible(rxShown);
}

void LoggerLinkPage::AdvGlowButton1Click() {
    ui->RxMemo->clear();
    ui->TxMemo->clear();
}

void LoggerLinkPage::WMDeviceChange() {
    nrHid1->deviceChange();
}

void LoggerLinkPage::GetCraneIDBtnClick() {
    // The crane is cleared and announced as empty before the query, so the linked crane reads as
    // unknown until a new one is set.
    m_activeCrane.clear();
    emit activeCraneChanged(m_activeCrane);
    UsbQueryActive = 1;
    m_usbQueryTimer->start();
    m_group.setDownloadEnabled(false);
    GetCraneID();
}

void LoggerLinkPage::GetCraneID() {
    sendCommand(loggerlink::readCraneId(CrnIDPos));
}

void LoggerLinkPage::GetBoardType() {
    sendCommand(loggerlink::readBoardType());
}

void LoggerLinkPage::GetLogEventGBClick() {
    const qint16 word = loggerlink::eventWordFromText(ui->USBDat1EDT->text());
    const loggerlink::LogEventFields event = m_dm.GetLogEvent(word);
    ui->EventLBL->setDataText(QString::number(event.eventNumber));
    ui->EventTypeLBL->setDataText(QString::number(event.eventType));
    // Events up to kLastNamedEvent have no text yet: the label keeps what it shows.
    if (event.eventNumber > loggerlink::kLastNamedEvent)
        ui->EventStrLBL->setDataText(QStringLiteral("Undefined!"));
    ui->ErrorStateLBL->setDataText(event.state ? QStringLiteral("On") : QStringLiteral("Off"));
}

void LoggerLinkPage::ClearLogGBClick() {
    // Ignored while a clear is under way.
    if (loggerlink::ClearLogSequence(ClearLogState).request())
        m_clrLogTimer->start();
}

void LoggerLinkPage::ClearLogStateMachine() {
    // Each tick takes one action from the sequence: stop the timer, send the clear command, tell
    // the user the data was cleared, or do nothing.
    switch (loggerlink::ClearLogSequence(ClearLogState).tick()) {
    case loggerlink::ClearLogSequence::Action::StopTimer:
        m_clrLogTimer->stop();
        break;
    case loggerlink::ClearLogSequence::Action::SendClear:
        ClearLog();
        break;
    case loggerlink::ClearLogSequence::Action::ShowCleared:
        Prompts::instance().information(QStringLiteral("Remote Display Data Cleared"));
        break;
    case loggerlink::ClearLogSequence::Action::Nothing:
        break;
    }
}

void LoggerLinkPage::ClearLog() {
    sendCommand(loggerlink::clearLog());
}

void LoggerLinkPage::SaveToDataBaseGBClick() {
    // The button text mirrors the flag, starting from "Database Disabled" as set in the
    // constructor.
    LogToDataBase = !LogToDataBase;
    ui->SaveToDataBaseGB->setText(LogToDataBase ? QStringLiteral("Save 2 Database")
                                                : QStringLiteral("Database Disabled"));
}
