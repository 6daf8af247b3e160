/*
 * A dialog that picks a report (one unit or all data) and a range of days, then previews it. The
 * unit's text box, the navigator over the equipment data set and the description field are kept in
 * step. A change of text refills the unit lookup, navigator moves copy the unit's serial number
 * into the box, and the lookup's signals refresh the description. The chosen folder, unit and
 * dates are captured into a ReportSource, so a PDF save rebuilds the same report on a worker.
 */
#include "reportselect.h"

#include "core/database/datamodule.h"
#include "core/shell/prompts.h"
#include "platform/paths.h"
#include "reportpreview.h"
#include "shell/guard.h"
#include "ui_reportselect.h"

#include <QGuiApplication>
#include <QScreen>

TReportSelectFL::TReportSelectFL(TdmDataBase& dataModule, std::function<QString()> templateFolder,
                                 QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TReportSelectFL>()), m_dm(dataModule),
      m_templateFolder(std::move(templateFolder)) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("ReportSelectFL"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->DBAdvGlowNavigator1->setVisibleButtons(
        {DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last});
    // Plant IDs longer than 30 characters cannot be typed.
    ui->PlantID_EDT->setMaxLength(30);
    // Used as the time of both dates until setDates gives another.
    m_timeOfDay = QTime::currentTime();

    connect(ui->ReportGroupingRG, &RadioGroup::itemClicked, this,
            [this] { guarded([this] { ReportGroupingRGClick(); }); });
    connect(ui->NoDateRangeCB, &QCheckBox::toggled, this,
            [this] { guarded([this] { NoDateRangeCBClick(); }); });
    // Every change of the text looks the unit up, keystrokes included.
    connect(ui->PlantID_EDT, &QLineEdit::textChanged, this,
            [this] { guarded([this] { PlantID_EDTExit(); }); });
    connect(ui->DBAdvGlowNavigator1, &DBNavigator::clicked, this,
            [this] { guarded([this] { DBAdvGlowNavigator1Click(); }); });
    connect(ui->PrintGB, &QPushButton::clicked, this, [this] { guarded([this] { PrintGBClick(); }); });
    connect(ui->ClosePrintGB, &QPushButton::clicked, this,
            [this] { guarded([this] { ClosePrintGBClick(); }); });
    bindDataModule();
}

TReportSelectFL::~TReportSelectFL() = default;

void TReportSelectFL::bindDataModule() {
    // Called from the constructor and again on every show; the flag keeps the data set's signals
    // from being connected more than once.
    if (m_bound)
        return;
    m_bound = true;
    ui->DBAdvGlowNavigator1->setDataSource(m_dm.EquipmentDS);
    Query* units = m_dm.L3EquipmentQuery;
    auto refresh = [this] { guarded([this] { showUnitDescription(); }); };
    // Any change of the lookup's state, rows or current row updates the description.
    connect(units, &DataSet::activeChanged, this, refresh);
    connect(units, &DataSet::rowsReset, this, refresh);
    connect(units, &DataSet::currentRowChanged, this, refresh);
}

void TReportSelectFL::setDates(const QDateTime& when) {
    ui->FromDateTimePicker->setDate(when.date());
    ui->ToDateTimePicker->setDate(when.date());
    m_timeOfDay = when.time();
}

reports::DateSelection TReportSelectFL::dateSelection() const {
    reports::DateSelection d;
    d.allDates = ui->NoDateRangeCB->isChecked();
    // Both ends carry the same time of day: set at 14:30, "from" and "to" are both at 14:30 on
    // their chosen days.
    d.from = QDateTime(ui->FromDateTimePicker->date(), m_timeOfDay);
    d.to = QDateTime(ui->ToDateTimePicker->date(), m_timeOfDay);
    return d;
}

QString TReportSelectFL::templateFolder() const {
    const QString folder = m_templateFolder ? m_templateFolder() : QString();
    // An empty callback or an empty answer falls back to the program's folder.
    return folder.isEmpty() ? platformpaths::programFolder() : folder;
}

void TReportSelectFL::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // No title bar: it opens in the middle of the screen.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    guarded([this] { FormShow(); });
}

void TReportSelectFL::FormShow() {
    bindDataModule();
    // Index 0 is the by-unit grouping; only then are the unit's box and navigator shown.
    const bool byUnit = ui->ReportGroupingRG->itemIndex() == 0;
    ui->AdvGroupBox2->setVisible(byUnit);
    ui->DBAdvGlowNavigator1->setVisible(byUnit);
    if (!m_dm.connected())
        return;
    // The lookup is refilled for the current text before the box is set from the equipment table's
    // current unit, which refills it again through textChanged.
    reports::refillUnitLookup(m_dm, ui->PlantID_EDT->text());
    TableView* units = m_dm.L3EquipmentTbl;
    if (!units->isActive())
        units->open();
    // Changing the text looks the new unit up.
    ui->PlantID_EDT->setText(units->fieldText(QStringLiteral("SerialNumber")));
}

void TReportSelectFL::ReportGroupingRGClick() {
    const bool byUnit = ui->ReportGroupingRG->itemIndex() == 0;
    ui->AdvGroupBox2->setVisible(byUnit);
    ui->DBAdvGlowNavigator1->setVisible(byUnit);
}

void TReportSelectFL::NoDateRangeCBClick() {
    const bool all = ui->NoDateRangeCB->isChecked();
    ui->FromDateTimePicker->setEnabled(!all);
    ui->ToDateTimePicker->setEnabled(!all);
}

void TReportSelectFL::PlantID_EDTExit() {
    if (!m_dm.connected())
        return;
    reports::refillUnitLookup(m_dm, ui->PlantID_EDT->text());
}

void TReportSelectFL::showUnitDescription() {
    Query* q = m_dm.L3EquipmentQuery;
    const int field = q->fieldIndex(QStringLiteral("Description"));
    const QString text =
        q->isActive() && field >= 0 && q->recNo() >= 0 ? q->valueAt(q->recNo(), field).toString() : QString();
    // Set only when it differs, so unchanged text is not rewritten on each signal.
    if (ui->DBAdvEdit4->text() != text)
        ui->DBAdvEdit4->setText(text);
}

void TReportSelectFL::DBAdvGlowNavigator1Click() {
    TableView* units = m_dm.L3EquipmentTbl;
    if (!units->isActive())
        return;
    // After the navigator has moved the equipment data set, the box takes that unit's serial
    // number.
    ui->PlantID_EDT->setText(units->fieldText(QStringLiteral("SerialNumber")));
}

void TReportSelectFL::PrintGBClick() {
    // Any grouping other than by unit prints all data and needs no Plant ID.
    if (ui->ReportGroupingRG->itemIndex() != 0) {
        ReportAllData();
        return;
    }
    if (ui->PlantID_EDT->text().isEmpty()) {
        Prompts::instance().information(
            QStringLiteral("Please Enter a Plant ID\n\nEnter an Number or Use Arrow Buttons"));
        return;
    }
    ReportByPlantID();
    // Clearing the box after the report also refills the lookup for empty text.
    ui->PlantID_EDT->setText(QString());
}

void TReportSelectFL::ClosePrintGBClick() {
    close();
}

void TReportSelectFL::ReportByPlantID() {
    const QString folder = templateFolder();
    const QString plantId = ui->PlantID_EDT->text();
    const reports::DateSelection dates = dateSelection();
    // Built on the window's connection first; when that fails, no preview is shown.
    std::unique_ptr<reports::Report> report = reports::ReportByPlantID(m_dm, folder, plantId, dates);
    if (!report)
        return;
    // Folder, unit and dates are captured by value, so a later PDF save rebuilds this exact report
    // even if the dialog has changed since.
    const ReportSource source{m_dm.databaseFile(), [folder, plantId, dates](TdmDataBase& dm) {
                                  return reports::ReportByPlantID(dm, folder, plantId, dates);
                              }};
    showReportPreview(*report, source, this);
}

void TReportSelectFL::ReportAllData() {
    const QString folder = templateFolder();
    const reports::DateSelection dates = dateSelection();
    std::unique_ptr<reports::Report> report = reports::ReportAllData(m_dm, folder, dates);
    if (!report)
        return;
    const ReportSource source{m_dm.databaseFile(), [folder, dates](TdmDataBase& dm) {
                                  // The rebuilt report passes OncePerUnit for the unregistered
                                  // notice, whereas the window's call above leaves that argument
                                  // unset.
                                  return reports::ReportAllData(dm, folder, dates,
                                                                reports::UnregisteredNotice::OncePerUnit);
                              }};
    showReportPreview(*report, source, this);
}
