/*
 * Builds the Events page: the filter controls, the pop-up list of event kinds, the event grid with
 * its model and scroll window, and the CSV export. Each control change restarts a single-shot
 * timer, and when it fires applyFilter turns the controls into an EventFilter through
 * filterFromControls, gives it to the model, and showHeader redraws the heading and count from the
 * model's filter. refresh and showEvent share m_stale: a refresh while the page is hidden only
 * marks it stale, and the next show does the full refresh, while other shows just reload the
 * visible rows. The export reads on a worker thread while a local event loop keeps the progress
 * dialog running.
 */
#include "eventspage.h"

#include "core/database/datamodule.h"
#include "core/logimport/logformat.h"
#include "core/shell/prompts.h"
#include "eventsmodel.h"
#include "gridwindow.h"
#include "shell/guard.h"
#include "ui_eventspage.h"

#include <QAtomicInteger>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QIntValidator>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWidgetAction>

namespace {

// The "Other codes" item is added after the kNamedCodes named kinds, so its row equals
// kNamedCodes; filterFromControls and updateKindsButton find it by this row.
constexpr int kOtherCodesRow = events::kNamedCodes;

// Makes text fit the rich-text heading: HTML special characters are escaped and line breaks become
// spaces, so a description stays on one line.
QString escaped(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

EventsPage::EventsPage(TdmDataBase& dataModule, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::EventsPage>()), m_dm(dataModule) {
    ui->setupUi(this);
    m_model = new EventsModel(m_dm, this);
    m_model->setObjectName(QStringLiteral("EventGridModel"));
    ui->EventGrid->setModel(m_model);
    m_window = new GridWindow(ui->EventGrid, m_model);
    ui->EventGrid->verticalHeader()->hide();
    // Rows are one font height plus 6 pixels; GridWindow divides the viewport height by this size
    // to count the rows on screen.
    ui->EventGrid->verticalHeader()->setDefaultSectionSize(ui->EventGrid->fontMetrics().height() + 6);
    ui->EventGrid->horizontalHeader()->setSortIndicator(int(events::Column::DownLoad), Qt::AscendingOrder);
    ui->EventGrid->horizontalHeader()->setHighlightSections(false);
    // Narrow enough for the window's usual width; the whole text of a cell is in its tool tip.
    const int widths[] = {84, 64, 132, 82, 62, 150, 56};
    // Reads widths[c] for every column up to Column::Count, so the array needs an entry for each
    // column.
    for (int c = 0; c < int(events::Column::Count); ++c)
        ui->EventGrid->setColumnWidth(c, widths[c]);
    ui->EventGrid->horizontalHeader()->setStretchLastSection(true);

    QFont headerFont = ui->EventsHeader->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.15);
    ui->EventsHeader->setFont(headerFont);
    // Only a positive int can be typed; filterFromControls still parses the text as qint64 and
    // ignores it when empty.
    ui->DownloadFilter->setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), this));
    const QDate today = QDate::currentDate();
    ui->FromDate->setDate(today.addMonths(-1));
    ui->ToDate->setDate(today);
    // The dates start disabled; the AllDatesCheck toggled handler below enables them when "all
    // dates" is unticked.
    ui->FromDate->setEnabled(false);
    ui->ToDate->setEnabled(false);

    // The event kinds: a checkable list in the button's pop-up, which stays open while ticking.
    auto* menu = new QMenu(ui->EventKindsButton);
    m_kinds = new QListWidget(menu);
    m_kinds->setObjectName(QStringLiteral("EventKindsList"));
    // Each named kind keeps its code in UserRole and sits at the row of that code, which is why
    // updateKindsButton can name a row through logformat::eventName(row).
    for (int code = 0; code < events::kNamedCodes; ++code) {
        auto* item =
            new QListWidgetItem(QStringLiteral("%1  %2").arg(code).arg(logformat::eventName(code)), m_kinds);
        item->setData(Qt::UserRole, code);
        item->setCheckState(Qt::Checked);
    }
    auto* other = new QListWidgetItem(QStringLiteral("Other codes"), m_kinds);
    // The -1 is never read back: filterFromControls recognises this item by its row and sets
    // otherCodes from it.
    other->setData(Qt::UserRole, -1);
    other->setCheckState(Qt::Checked);
    // Tall enough for every row without a scroll bar: row height times row count, plus the frame
    // at the top and the bottom.
    m_kinds->setMinimumHeight(m_kinds->sizeHintForRow(0) * m_kinds->count() + 2 * m_kinds->frameWidth());
    m_kinds->setMinimumWidth(m_kinds->sizeHintForColumn(0) + 24);
    // Putting the list widget in the menu through a QWidgetAction lets items be ticked without the
    // menu closing, as it would for a plain action.
    auto* listAction = new QWidgetAction(menu);
    listAction->setDefaultWidget(m_kinds);
    menu->addAction(listAction);
    ui->EventKindsButton->setMenu(menu);
    updateKindsButton();

    // Debounce: start() restarts a running timer, so a burst of typing applies the filter once,
    // 250 ms after the last change.
    m_applyTimer = new QTimer(this);
    m_applyTimer->setSingleShot(true);
    m_applyTimer->setInterval(250);
    connect(m_applyTimer, &QTimer::timeout, this, [this] { guarded([this] { applyFilter(); }); });

    const auto changed = [this] { guarded([this] { FilterChanged(); }); };
    connect(ui->UnitFilter, &QLineEdit::textChanged, this, changed);
    connect(ui->DownloadFilter, &QLineEdit::textChanged, this, changed);
    connect(ui->AllDatesCheck, &QCheckBox::toggled, this, [this, changed](bool all) {
        ui->FromDate->setEnabled(!all);
        ui->ToDate->setEnabled(!all);
        changed();
    });
    connect(ui->FromDate, &QDateEdit::dateChanged, this, changed);
    connect(ui->ToDate, &QDateEdit::dateChanged, this, changed);
    connect(ui->OverloadsOnly, &QCheckBox::toggled, this, changed);
    // The button text follows each tick at once; the filter follows only when the timer fires.
    connect(m_kinds, &QListWidget::itemChanged, this, [this, changed] {
        updateKindsButton();
        changed();
    });
    connect(ui->ClearFiltersBtn, &QPushButton::clicked, this,
            [this] { guarded([this] { ClearFiltersClick(); }); });
    connect(ui->ExportCsvBtn, &QPushButton::clicked, this, [this] { guarded([this] { ExportCsvClick(); }); });
    // Redraws the heading and match count when the sort column or order changes.
    connect(ui->EventGrid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this] { guarded([this] { showHeader(); }); });

    // The default asks with a file dialog; tests replace askSaveFile with their own answer.
    askSaveFile = [this](const QString& suggestedName) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggestedName,
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
}

EventsPage::~EventsPage() = default;

events::EventFilter EventsPage::filterFromControls() const {
    events::EventFilter f;
    f.unit = ui->UnitFilter->text().trimmed();
    f.unitInDescription = true;
    bool ok = false;
    // toLongLong fails on empty or non-numeric text, leaving download unset; " 42 " gives 42.
    const qint64 download = ui->DownloadFilter->text().trimmed().toLongLong(&ok);
    if (ok)
        f.download = download;
    if (!ui->AllDatesCheck->isChecked()) {
        // qMin and qMax order the dates, so From 10 May and To 3 May still give 3 May to 10 May.
        f.from = qMin(ui->FromDate->date(), ui->ToDate->date());
        f.to = qMax(ui->FromDate->date(), ui->ToDate->date());
    }
    QList<int> codes;
    bool all = true;
    // all stays true only if every row, "Other codes" included, is checked.
    for (int row = 0; row < m_kinds->count(); ++row) {
        const QListWidgetItem* item = m_kinds->item(row);
        const bool checked = item->checkState() == Qt::Checked;
        all = all && checked;
        if (row == kOtherCodesRow)
            f.otherCodes = checked;
        else if (checked)
            codes << item->data(Qt::UserRole).toInt();
    }
    // With every kind checked, codes stays unset and otherCodes false, so the filter carries no
    // kind restriction at all.
    if (!all)
        f.codes = codes;
    else
        f.otherCodes = false;
    f.overloadsOnly = ui->OverloadsOnly->isChecked();
    return f;
}

void EventsPage::FilterChanged() {
    m_applyTimer->start();
}

// Clearing m_stale and stopping the timer keeps a pending change from applying the same filter a
// second time; setFilter throws EDatabaseError on failure, and then showHeader does not run.
void EventsPage::applyFilter() {
    m_stale = false;
    m_applyTimer->stop();
    m_model->setFilter(filterFromControls());
    showHeader();
}

void EventsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // m_stale starts true, so the first show always does a full refresh; later shows only re-read
    // the visible rows, so descriptions edited elsewhere appear without moving the view.
    if (m_stale)
        guarded([this] { refresh(); });
    else
        m_model->reloadRows();
}

void EventsPage::refresh() {
    // A hidden page only marks itself stale, and showEvent does the work on the next show.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    m_applyTimer->stop();
    // If the controls differ from the model's filter, for instance while a change is still waiting
    // for the timer, their filter is applied; otherwise the model re-reads under its current
    // filter.
    if (m_model->filter() != filterFromControls())
        m_model->setFilter(filterFromControls());
    else
        m_model->refresh();
    showHeader();
}

void EventsPage::setFilterControls(const QString& unit, const QString& download, const QDate& from,
                                   const QDate& to, bool overloadsOnly) {
    {
        // One filter change for all of them, applied at the end.
        const QSignalBlocker blockers[] = {QSignalBlocker(ui->UnitFilter),
                                           QSignalBlocker(ui->DownloadFilter),
                                           QSignalBlocker(ui->AllDatesCheck),
                                           QSignalBlocker(ui->FromDate),
                                           QSignalBlocker(ui->ToDate),
                                           QSignalBlocker(ui->OverloadsOnly),
                                           QSignalBlocker(m_kinds)};
        ui->UnitFilter->setText(unit);
        ui->DownloadFilter->setText(download);
        // An invalid date on either side means all dates, and the date edits then keep their
        // previous values.
        const bool allDates = !from.isValid() || !to.isValid();
        ui->AllDatesCheck->setChecked(allDates);
        if (!allDates) {
            ui->FromDate->setDate(from);
            ui->ToDate->setDate(to);
        }
        ui->FromDate->setEnabled(!allDates);
        ui->ToDate->setEnabled(!allDates);
        ui->OverloadsOnly->setChecked(overloadsOnly);
        for (int row = 0; row < m_kinds->count(); ++row)
            m_kinds->item(row)->setCheckState(Qt::Checked);
    }
    // The kinds list's itemChanged signal was blocked, so the button text is updated here.
    updateKindsButton();
    applyFilter();
}

void EventsPage::showDownload(qint64 download) {
    setFilterControls(QString(), QString::number(download), {}, {}, false);
}

void EventsPage::showUnit(const QString& serialNumber, const QDate& from, const QDate& to,
                          bool overloadsOnly) {
    setFilterControls(serialNumber, QString(), from, to, overloadsOnly);
}

void EventsPage::ClearFiltersClick() {
    setFilterControls(QString(), QString(), {}, {}, false);
}

// Counts the checked rows and keeps the name of the last checked one, which is shown only when
// exactly one is checked; otherwise the text is "All kinds", "No kind chosen" or "N of M kinds".
void EventsPage::updateKindsButton() {
    int checked = 0;
    QString only;
    for (int row = 0; row < m_kinds->count(); ++row) {
        if (m_kinds->item(row)->checkState() == Qt::Checked) {
            ++checked;
            only = row == kOtherCodesRow ? QStringLiteral("other codes") : logformat::eventName(row);
        }
    }
    QString text;
    if (checked == m_kinds->count())
        text = QStringLiteral("All kinds");
    else if (checked == 0)
        text = QStringLiteral("No kind chosen");
    else if (checked == 1)
        text = only;
    else
        text = QStringLiteral("%1 of %2 kinds").arg(checked).arg(m_kinds->count());
    ui->EventKindsButton->setText(text + QStringLiteral("  \u25BE"));
}

void EventsPage::showHeader() {
    const events::EventFilter& f = m_model->filter();
    QString header;
    if (f.download) {
        const events::DownloadSummary s =
            events::downloadSummary(QSqlDatabase::database(m_dm.connectionName(), false), *f.download);
        if (!s.exists) {
            header = QStringLiteral("<b>Download %1</b> is not in the database").arg(*f.download);
        } else {
            header = QStringLiteral("<b>Download %1</b> &nbsp;·&nbsp; unit <b>%2</b>")
                         .arg(*f.download)
                         .arg(escaped(s.serialNumber));
            // An empty description is taken to mean the unit is not in the unit register.
            header += s.description.isEmpty() ? QStringLiteral(" <i>(not in the unit register)</i>")
                                              : QStringLiteral(" %1").arg(escaped(s.description));
            header += QStringLiteral(" &nbsp;·&nbsp; %1 event%2")
                          .arg(QLocale().toString(s.events), s.events == 1 ? "" : "s");
            // The date range is added only when the download has a first event.
            if (!s.firstEvent.isNull())
                header += QStringLiteral(" &nbsp;·&nbsp; %1 %2 to %3 %4")
                              .arg(events::dateText(s.firstEvent), events::timeText(s.firstEvent),
                                   events::dateText(s.lastEvent), events::timeText(s.lastEvent));
        }
    } else if (!f.unit.isEmpty()) {
        header = QStringLiteral("<b>Events of units matching \u201c%1\u201d</b>").arg(escaped(f.unit));
    } else {
        header = QStringLiteral("<b>Events of every download</b>");
    }
    ui->EventsHeader->setText(header);
    const qint64 n = m_model->matchCount();
    ui->MatchCount->setText(n == 1 ? QStringLiteral("1 matching event")
                                   : QStringLiteral("%1 matching events").arg(QLocale().toString(n)));
    // Export is possible only while the data module is connected.
    ui->ExportCsvBtn->setEnabled(m_dm.connected());
}

void EventsPage::ExportCsvClick() {
    const events::EventFilter f = m_model->filter();
    QString suggested =
        f.download ? QStringLiteral("events-download-%1.csv").arg(*f.download) : QStringLiteral("events.csv");
    suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(suggested);
    // An unset askSaveFile counts as a cancelled dialog, and nothing is written.
    const QString file = askSaveFile ? askSaveFile(suggested) : QString();
    if (file.isEmpty())
        return;
    const events::CsvResult r = exportCsvTo(file);
    if (!r.error.isEmpty())
        Prompts::instance().error(QStringLiteral("The events could not be exported:\n") + r.error);
}

events::CsvResult EventsPage::exportCsvTo(const QString& file) {
    const events::EventFilter filter = m_model->filter();
    const qint64 total = m_model->matchCount();
    QProgressDialog progress(QStringLiteral("Writing %1 events to %2 ...")
                                 .arg(QLocale().toString(total), QDir::toNativeSeparators(file)),
                             QStringLiteral("Cancel"), 0, 1000, this);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    progress.setWindowTitle(QStringLiteral("Export CSV"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setValue(0);

    // These two are shared with the worker thread: it stores the rows written so far and reads
    // whether Cancel was pressed.
    QAtomicInteger<int> cancelled = 0;
    QAtomicInteger<qint64> written = 0;
    events::CsvResult result;
    // The main connection is looked up on the interface thread, where it belongs, and only cloned
    // inside the worker.
    const QSqlDatabase main = QSqlDatabase::database(m_dm.connectionName(), false);
    // The worker reads through a connection of its own: a connection belongs to its thread.
    QThread* worker = QThread::create([&] {
        // A unique name per export keeps the worker's connection from colliding with any other
        // named connection.
        const QString name =
            QStringLiteral("csv-export-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            // The same file or server, user and options as the window's connection.
            QSqlDatabase db = QSqlDatabase::cloneDatabase(main, name);
            if (!db.open()) {
                result.error = QStringLiteral("cannot open the database");
            } else {
                // The callback returns false once Cancel was pressed, which tells exportCsvFile to
                // stop.
                result = events::exportCsvFile(db, filter, file, [&](qint64 rows) {
                    written = rows;
                    return cancelled.loadRelaxed() == 0;
                });
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    QEventLoop loop;
    // Connected before the worker starts, so a very short export cannot finish before the loop is
    // told to quit.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    tick.setInterval(100);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (total > 0)
            progress.setValue(int(qMin<qint64>(999, written.loadRelaxed() * 1000 / total)));
        if (progress.wasCanceled())
            cancelled = 1;
    });
    connect(&progress, &QProgressDialog::canceled, this, [&] { cancelled = 1; });
    tick.start();
    worker->start();
    // The local loop keeps events, the tick timer and the Cancel button running until the worker
    // finishes.
    loop.exec();
    // finished can be emitted before the thread has fully returned; wait makes sure it has before
    // the thread object is deleted.
    worker->wait();
    delete worker;
    tick.stop();
    progress.reset();
    return result;
}
