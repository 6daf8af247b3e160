// The logger link of the main window: finding the logger among the HID devices, the download
// start, the logger commands (crane ID, board type, clearing the unit's log), the event word
// decoder of the debug page and its two memos.
#include "core/database/datamodule.h"
#include "core/loggerlink/clearlog.h"
#include "core/loggerlink/logevent.h"
#include "core/loggerlink/loggerprotocol.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "platform/hiddevice.h"
#include "platform/platformerror.h"
#include "shell/guard.h"
#include "shell/mainwindow.h"
#include "ui_mainwindow.h"
#include "widgets/captiondatalabel.h"

#include <QComboBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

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
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};
} // namespace

void TMainFrm::setupLoggerLink() {
    nrHid1 = platformhid::createLink(this);
    nrHid1->setObjectName(QStringLiteral("nrHid1"));
    // Input reports are read on the link's reader thread; they are handled on the window's.
    connect(
        nrHid1, &HidLink::afterReceive, this,
        [this](const QByteArray& buffer, int count) { guarded([&] { nrHid1AfterReceive(buffer, count); }); },
        Qt::QueuedConnection);
    connect(nrHid1, &HidLink::closed, this, [this] { guarded([this] { nrHid1Close(); }); });
    connect(nrHid1, &HidLink::devicesChanged, this, [this] { guarded([this] { fillDeviceBox(); }); });
    connect(nrHid1, &HidLink::deviceIndexChanged, this,
            [this](int index) { guarded([this, index] { ui->nrDeviceBox1->setCurrentIndex(index); }); });
    // Choosing in the list only selects the device in the link.
    connect(ui->nrDeviceBox1, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { nrHid1->setDeviceIndex(index); }); });
    fillDeviceBox();

    const auto click = [this](QPushButton* button, void (TMainFrm::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    click(ui->ConnectBtn, &TMainFrm::ConnectUSB);
    click(ui->DisconnectBtn, &TMainFrm::DisconnectUSB);
    click(ui->DownloadBtn, &TMainFrm::DownloadBtnClick);
    click(ui->StopDownLoadBTN, &TMainFrm::DownLoadStopGBClick);
    click(ui->DownLoadStopGB, &TMainFrm::DownLoadStopGBClick);
    click(ui->GetCraneIDBtn, &TMainFrm::GetCraneIDBtnClick);
    click(ui->ReadBoardTypeGB, &TMainFrm::ReadBoardTypeGBClick);
    click(ui->GetLogEventGB, &TMainFrm::GetLogEventGBClick);
    click(ui->ClearLogGB, &TMainFrm::ClearLogGBClick);
    click(ui->AdvGlowButton1, &TMainFrm::AdvGlowButton1Click);
    connect(ui->ClearDisplayUnit, &QAction::triggered, this,
            [this] { guarded([this] { ClearLogGBClick(); }); });
    for (QPlainTextEdit* memo : {ui->RxMemo, ui->TxMemo})
        memo->viewport()->installEventFilter(
            new DoubleClickFilter(memo, [this] { guarded([this] { MemoDblClick(); }); }));

    connect(m_clrLogTimer, &QTimer::timeout, this, [this] { guarded([this] { ClrLogTimerTimer(); }); });
    for (QTimer* timer : {m_usbQueryTimer, m_clrLogTimer})
        timer->start();
}

void TMainFrm::fillDeviceBox() {
    QComboBox* box = ui->nrDeviceBox1;
    box->clear();
    for (int i = 0; i < nrHid1->deviceCount(); ++i) {
        const QString name = nrHid1->friendlyName(i);
        box->addItem(name.isEmpty() ? nrHid1->instanceId(i) : name);
    }
    // With no devices the box shows its placeholder.
    box->setCurrentIndex(nrHid1->deviceIndex() < box->count() ? nrHid1->deviceIndex() : -1);
}

void TMainFrm::ConnectUSB() {
    QList<loggerlink::HidDeviceEntry> devices;
    for (int i = 0; i < nrHid1->deviceCount(); ++i)
        devices.append({nrHid1->instanceId(i), nrHid1->friendlyName(i)});
    // Every logger found is selected in turn, so with several the last one stays selected.
    try {
        for (int index : loggerlink::loggerDeviceIndexes(devices)) {
            nrHid1->setDeviceIndex(index);
            nrHid1->setOpen(USBEnabled);
        }
    } catch (const PlatformError& e) {
        throw EOSError(e.message());
    }
    ui->ConnectBtn->setText(USBEnabled ? QStringLiteral("USB Enabled") : QStringLiteral("USB Disabled"));
}

void TMainFrm::DisconnectUSB() {
    nrHid1->setOpen(false);
}

void TMainFrm::DownloadBtnClick() {
    if (!m_dm)
        throw EDatabaseError(QStringLiteral("There is no database to record the download in"));
    m_dm->DownloadTableUpdateUSB(ui->ActiveCraneRecord->text());
    LogPos = 0;
    DwnldRecrd = 0;
    UsbQueryActive = 1;
    m_usbQueryTimer->start();
    LogPage2 = false;
    SendQuery(LogPos);
    LogPage2 = true;
    LoadTxMemo(QLatin1String(loggerlink::kLogRequestLabel));
    ui->DownloadBtn->setEnabled(false);
    ui->LoggedEntriesLabel->setText(QStringLiteral("DownLoading Record :-"));
}

void TMainFrm::DownLoadStopGBClick() {
    UsbQueryActive = 0;
}

void TMainFrm::SendQuery(quint16 position) {
    sendCommand(loggerlink::logPageRequest(position));
}

void TMainFrm::sendCommand(const loggerlink::Command& command) {
    OutStr = loggerlink::outputReport(command, nrHid1->outputReportLength());
    // Dropped by the link while the device is closed; nothing to check here.
    nrHid1->sendData(OutStr);
}

void TMainFrm::LoadTxMemo(const QString& Cmnd) {
    ui->TxMemo->appendPlainText(loggerlink::txTraceLine(OutStr, Cmnd));
}

void TMainFrm::nrHid1AfterReceive(const QByteArray& buffer, int count) {
    // The logger's replies have no known layout yet: dropped.
    Q_UNUSED(buffer);
    Q_UNUSED(count);
}

void TMainFrm::nrHid1Close() {
    nrHid1->setOpen(false);
}

void TMainFrm::MemoDblClick() {
    // The two memos share one place: a double-click shows the other one.
    const bool rxShown = !ui->RxMemo->isHidden();
    ui->RxMemo->setVisible(!rxShown);
    ui->TxMemo->setVisible(rxShown);
}

void TMainFrm::AdvGlowButton1Click() {
    ui->RxMemo->clear();
    ui->TxMemo->clear();
}

void TMainFrm::WMDeviceChange() {
    nrHid1->deviceChange();
}

#ifdef Q_OS_WIN
bool TMainFrm::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // The device list follows plugging and unplugging (elsewhere the link watches by itself).
    if (eventType == "windows_generic_MSG" && static_cast<MSG*>(message)->message == WM_DEVICECHANGE)
        guarded([this] { WMDeviceChange(); });
    return QMainWindow::nativeEvent(eventType, message, result);
}
#endif

void TMainFrm::GetCraneIDBtnClick() {
    ui->ActiveCraneRecord->clear();
    UsbQueryActive = 1;
    m_usbQueryTimer->start();
    ui->DownloadBtn->setEnabled(false);
    GetCraneID();
}

void TMainFrm::GetCraneID() {
    sendCommand(loggerlink::readCraneId(CrnIDPos));
}

void TMainFrm::GetBoardType() {
    sendCommand(loggerlink::readBoardType());
}

void TMainFrm::GetLogEventGBClick() {
    const qint16 word = loggerlink::eventWordFromText(ui->USBDat1EDT->text());
    if (!m_dm)
        return;
    const loggerlink::LogEventFields event = m_dm->GetLogEvent(word);
    ui->EventLBL->setDataText(QString::number(event.eventNumber));
    ui->EventTypeLBL->setDataText(QString::number(event.eventType));
    // Events up to kLastNamedEvent have no text yet: the label keeps what it shows.
    if (event.eventNumber > loggerlink::kLastNamedEvent)
        ui->EventStrLBL->setDataText(QStringLiteral("Undefined!"));
    ui->ErrorStateLBL->setDataText(event.state ? QStringLiteral("On") : QStringLiteral("Off"));
}

void TMainFrm::ClearLogGBClick() {
    // Ignored while a clear is under way.
    if (loggerlink::ClearLogSequence(ClearLogState).request())
        m_clrLogTimer->start();
}

void TMainFrm::ClearLogStateMachine() {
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

void TMainFrm::ClearLog() {
    sendCommand(loggerlink::clearLog());
}
