#pragma once
// The logger link ("Debug Sheet" page): finding the logger among the HID devices, the download
// start, the logger commands (crane ID, board type, clearing the unit's log), the event word
// decoder and its two memos. The page owns the HID link and the link's state. Its controls are
// hidden and the device is never opened (USBEnabled stays false), so every command goes nowhere;
// they work all the same, ready for when the logger's replies can be read.
#include "core/loggerlink/loggerprotocol.h"

#include <QByteArray>
#include <QWidget>

#include <memory>

namespace Ui {
class LoggerLinkPage;
}
class HidLink;
class LoggerGroup;
class QTimer;
class TdmDataBase;

class LoggerLinkPage : public QWidget {
    Q_OBJECT
public:
    // Takes the group's buttons as its own; the data module, the link and the group must outlive
    // the page.
    LoggerLinkPage(TdmDataBase& dataModule, HidLink& link, LoggerGroup& group, QWidget* parent = nullptr);
    ~LoggerLinkPage() override;

    HidLink* nrHid1;       // the program entry's
    quint16 LogPos = 0;    // position of the next log page request
    bool LogPage2 = false; // false while the first page of a download is requested
    QByteArray OutStr;     // the output report last sent
    bool USBEnabled = false;
    quint16 CrnIDPos = 1026;
    bool LogToDataBase = false;
    quint8 UsbQueryActive = 0; // 1 while a logger query or download runs
    quint8 ClearLogState = 0;  // clear-log state machine

    void ConnectUSB();
    void DisconnectUSB();
    void DownloadBtnClick();
    void DownLoadStopGBClick();
    void SendQuery(quint16 position);
    void LoadTxMemo(const QString& Cmnd);
    void nrHid1AfterReceive(const QByteArray& buffer, int count);
    void nrHid1Close();
    void MemoDblClick();
    void AdvGlowButton1Click();
    void WMDeviceChange();
    void SaveToDataBaseGBClick();
    // Logger commands.
    void GetCraneIDBtnClick();
    void GetCraneID();
    void ReadBoardTypeGBClick() { GetBoardType(); }
    void GetBoardType();
    void GetLogEventGBClick();
    void ClearLogGBClick();
    void ClrLogTimerTimer() { ClearLogStateMachine(); }
    void ClearLogStateMachine();
    void ClearLog();

    // The crane shown as "Currently Linked to" (a download is recorded under it).
    void setActiveCrane(const QString& crane) { m_activeCrane = crane; }

signals:
    // The crane the link is on ("Currently Linked to"); empty when unknown.
    void activeCraneChanged(const QString& crane);
    // A download from the logger has begun: the record count starts again.
    void downloadStarted();

private:
    void fillDeviceBox();
    void sendCommand(const loggerlink::Command& command);

    std::unique_ptr<Ui::LoggerLinkPage> ui;
    TdmDataBase& m_dm;
    LoggerGroup& m_group;
    QString m_activeCrane;
    QTimer* m_usbQueryTimer;
    QTimer* m_clrLogTimer;
};
