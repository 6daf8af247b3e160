#pragma once
// "Clear Records": deletes the events of a range of days and the downloads left without events,
// together in one transaction, and tells how many of each went. Created once; the dates are reset
// at every opening.
#include "core/reports/recordclearing.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TClearRecrds;
}
class TdmDataBase;

class TClearRecrds : public QDialog {
    Q_OBJECT
public:
    // The data module must outlive the dialog.
    explicit TClearRecrds(TdmDataBase& dataModule, QWidget* parent = nullptr);
    ~TClearRecrds() override;

    void setDates(const QDateTime& when);

    void DeleteRecordsGBClick();
    // Runs the deletion of the range (events and the download clean-up together) and shows the
    // event message; the number of events deleted (0 after a failure or a cancel).
    qint64 DeleteEventRecordRange();
    // Shows the download message of that deletion.
    void DeleteDownloadRecordRange();
    void CloseDeleteRecsGBClick();

signals:
    // Records were deleted and the event and download views re-read.
    void recordsDeleted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TClearRecrds> ui;
    TdmDataBase& m_dm;
    recordclearing::ClearResult m_last;
};
