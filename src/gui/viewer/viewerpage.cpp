/*
 * Runs the database viewer page: a grid over the downloads table, a navigator, a context menu, a
 * hint shown while there are no downloads, and the event count. The page's DataSource feeds the
 * grid model; DBGridDataSetRGClick points it at L3DownLoadTbl and sets the download columns.
 * Whenever the current download changes, followCurrentDownload runs DownloadPlantIDQuery and then
 * showUnitDescription. The first reuses the data module's L3DownLoadEventQuery to find the unit
 * whose SerialNumber equals the download's CraneID; the second emits that unit's description. A
 * double-click, Enter or the menu's "Show events" turns a grid row into a download number and
 * emits showEventsRequested.
 */
#include "viewerpage.h"

#include "core/database/datamodule.h"
#include "core/overview/fleetsummary.h"
#include "shell/guard.h"
#include "ui_viewerpage.h"
#include "widgets/datasetmodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QTableView>
#include <QVBoxLayout>

ViewerPage::ViewerPage(TdmDataBase& dataModule, QAction* loadFromFolder, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ViewerPage>()), m_dm(dataModule) {
    ui->setupUi(this);
    // The source starts with no data set; DBGridDataSetRGClick gives it the downloads table.
    m_mainDBGridDS = new DataSource(QStringLiteral("MainDBGridDS"), nullptr, this);
    m_mainGridModel = new DataSetModel(m_mainDBGridDS, this);
    m_mainGridModel->setObjectName(QStringLiteral("MainDBGridModel"));
    m_mainGridModel->attach(ui->EventDBGrid);
    // Sorting starts on no column: the rows keep the table's order until a header is clicked.
    ui->EventDBGrid->setSortingEnabled(false);
    ui->EventDBGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ui->EventDBGrid->verticalHeader()->hide();
    ui->MainDBNav->setDataSource(m_mainDBGridDS);
    ui->MainDBNav->setVisibleButtons(
        {DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last});
    // The radio group stays on item 0 and hidden; EventDBGridClickCell acts only while it is on
    // item 0.
    ui->DBGridDataSetRG->setItemIndex(0);
    ui->DBGridDataSetRG->setVisible(false);

    m_fileLoadPopupMenu = new QMenu(this);
    m_fileLoadPopupMenu->setObjectName(QStringLiteral("FileLoadPopupMenu"));
    // The action belongs to the caller; the menu only lists it.
    m_fileLoadPopupMenu->addAction(loadFromFolder);
    m_showEventsAction = new QAction(QStringLiteral("Show &events"), this);
    m_showEventsAction->setObjectName(QStringLiteral("ShowEventsAction"));
    m_fileLoadPopupMenu->addAction(m_showEventsAction);
    connect(ui->EventDBGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex at = ui->EventDBGrid->indexAt(p);
        // A right-click below the last row falls back to the current row. With no current row the
        // row is -1 and the action is disabled.
        const int row = at.isValid() ? at.row() : ui->EventDBGrid->currentIndex().row();
        // The download goes into the action's data, so the triggered slot uses the row that was
        // clicked, not whichever row is current when the menu closes.
        m_showEventsAction->setData(downloadAtRow(row));
        m_showEventsAction->setEnabled(downloadAtRow(row) >= 0);
        m_fileLoadPopupMenu->popup(ui->EventDBGrid->viewport()->mapToGlobal(p));
    });
    connect(m_showEventsAction, &QAction::triggered, this, [this] {
        if (const qint64 download = m_showEventsAction->data().toLongLong(); download >= 0)
            emit showEventsRequested(download);
    });
    // A double-click or Enter on a download opens its events. Watched as events: the click that
    // starts a double-click moves the data set, which resets the grid's model under the view.
    ui->EventDBGrid->installEventFilter(this);
    // Mouse events reach the viewport and key events reach the view itself, so both carry the
    // filter.
    ui->EventDBGrid->viewport()->installEventFilter(this);

    connect(ui->DBGridDataSetRG, &RadioGroup::itemClicked, this,
            [this] { guarded([this] { DBGridDataSetRGClick(); }); });
    connect(ui->MainDBNav, &DBNavigator::clicked, this,
            [this](DBNavigator::Button b) { guarded([this, b] { MainDBNavClick(b); }); });
    connect(ui->EventDBGrid, &QTableView::clicked, this, [this](const QModelIndex& index) {
        guarded([this, index] { EventDBGridClickCell(index.row(), index.column()); });
    });
    // An event stored by the data module reopens the event data set and repaints the grid.
    connect(&m_dm, &TdmDataBase::eventPosted, this, [this] { guarded([this] { EventDSUpdateData(); }); });
    // The unit description follows the current download however it changes: keys, clicks, the
    // navigator, sorting, a refresh, another database file.
    TableView* downloads = m_dm.L3DownLoadTbl;
    // One lambda serves all four signals.
    const auto follow = [this] { guarded([this] { followCurrentDownload(); }); };
    connect(downloads, &DataSet::currentRowChanged, this, follow);
    connect(downloads, &DataSet::activeChanged, this, follow);
    connect(downloads, &DataSet::rowsReset, this, follow);
    connect(downloads, &DataSet::rowsChanged, this, follow);

    // As a child of the viewport, the label lies over the grid's cells, and the layout below
    // centres it there.
    m_emptyHint = new QLabel(ui->EventDBGrid->viewport());
    m_emptyHint->setObjectName(QStringLiteral("EmptyStateHint"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setTextFormat(Qt::RichText);
    m_emptyHint->setText(QStringLiteral(
        "<p style=\"font-size:large\"><b>No downloads yet</b></p>"
        "<p>Insert the logger's USB stick: its log files are listed on the <b>Log File List</b> page, "
        "where <b>Read Log File</b> imports them.</p>"
        "<p>Or import log files from a folder with <b>DataBase &gt; Import Log Files...</b></p>"
        "<p>Press F1 for the manual.</p>"));
    m_emptyHint->setStyleSheet(QStringLiteral("QLabel { color: palette(text); padding: 24px; }"));
    auto* hintLayout = new QVBoxLayout(ui->EventDBGrid->viewport());
    hintLayout->addWidget(m_emptyHint, 0, Qt::AlignCenter);
    // At 480 pixels the text wraps into a narrow column instead of running across a wide grid.
    m_emptyHint->setMaximumWidth(480);
    m_emptyHint->hide();
    // Downloads come (imports) and go (record clearing, another database file).
    const auto empty = [this] { guarded([this] { updateEmptyState(); }); };
    connect(downloads, &DataSet::activeChanged, this, empty);
    connect(downloads, &DataSet::rowsReset, this, empty);
    connect(downloads, &DataSet::rowsChanged, this, empty);
}

void ViewerPage::updateEmptyState() {
    TableView* downloads = m_dm.L3DownLoadTbl;
    // Shown only when a database is connected and the open table has 0 rows; a closed table or no
    // connection shows no hint.
    m_emptyHint->setVisible(m_dm.connected() && downloads->isActive() && downloads->recordCount() == 0);
}

bool ViewerPage::emptyStateShown() const {
    // isHidden rather than isVisible: it stays false after updateEmptyState has shown the hint,
    // even while the page itself is not on screen.
    return !m_emptyHint->isHidden();
}

void ViewerPage::followCurrentDownload() {
    TableView* downloads = m_dm.L3DownLoadTbl;
    // While the downloads table is in edit or insert state the look-up is skipped, and the
    // description stays as it was.
    if (downloads->state() == DataSet::State::Edit || downloads->state() == DataSet::State::Insert)
        return;
    // With no open table or no current row, the query is closed and an empty description is
    // emitted.
    if (!downloads->isActive() || downloads->recNo() < 0) {
        m_dm.L3DownLoadEventQuery->close();
        emit unitDescriptionChanged(QString());
        return;
    }
    DownloadPlantIDQuery();
    showUnitDescription();
}

ViewerPage::~ViewerPage() = default;

bool ViewerPage::eventFilter(QObject* watched, QEvent* event) {
    int row = -1;
    // row stays -1 for every other event, so those events pass to the default filter.
    if (watched == ui->EventDBGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            row = ui->EventDBGrid->rowAt(mouse->position().toPoint().y());
    } else if (watched == ui->EventDBGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            row = ui->EventDBGrid->currentIndex().row();
    }
    // A handled event is consumed by returning true, so the view does not also act on that
    // double-click or Enter.
    if (const qint64 download = downloadAtRow(row); download >= 0) {
        emit showEventsRequested(download);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

qint64 ViewerPage::downloadAtRow(int row) const {
    // Only while the grid shows the downloads table; column 1 is DownLoad in the columns set by
    // DBGridDataSetRGClick.
    if (row < 0 || m_mainDBGridDS->dataSet() != m_dm.L3DownLoadTbl)
        return -1;
    bool ok = false;
    // A cell that is not a number gives -1; a row whose DownLoad reads 1042 gives 1042.
    const qint64 download = m_mainGridModel->index(row, 1).data().toLongLong(&ok);
    return ok ? download : -1;
}

void ViewerPage::FormShow() {
    // Shows 0 until showEventCount below replaces it.
    ui->NumEvents->setText(QStringLiteral("0"));
    // The tables are activated before the count and the empty hint read them.
    m_dm.ActivateDataSourceEventTable();
    m_dm.ActivateDataSourceDownLoadTable();
    showEventCount();
    ui->MainDBNav->setEnabled(true);
    ui->DBGridDataSetRG->setItemIndex(0);
    updateEmptyState();
}

void ViewerPage::showEventCount() {
    // While held and already asked once, the kept number is shown without a query.
    if (m_countHeld && m_heldCount) {
        setEventCount(*m_heldCount);
        return;
    }
    // The event summary kept by imports and record clearing has the number without a pass over
    // every event; a file without it yet is counted.
    std::optional<qint64> count;
    if (m_dm.connected())
        count = overview::storedEventCount(QSqlDatabase::database(m_dm.connectionName(), false));
    // With no stored summary (nullopt), the events table's recordCount is used; a summary of 5000
    // shows 5000.
    const quint64 shown = count ? quint64(*count) : quint64(m_dm.L3ForkLiftEventTbl->recordCount());
    if (m_countHeld)
        m_heldCount = shown;
    setEventCount(shown);
}

void ViewerPage::holdEventCount(bool hold) {
    m_countHeld = hold;
    // Holding and releasing both drop the kept number, so the first count after either is asked
    // afresh.
    m_heldCount.reset();
}

void ViewerPage::setEventCount(quint64 count) {
    ui->NumEvents->setText(QString::number(count));
}

QString ViewerPage::eventCountText() const {
    return ui->NumEvents->text();
}

void ViewerPage::setEventCountCaption(const QString& caption) {
    ui->LoggedEntriesLabel->setText(caption);
}

void ViewerPage::DownloadPlantIDQuery() {
    Query* q = m_dm.L3DownLoadEventQuery;
    // The CraneID of the downloads table's current row is what gets matched against
    // EquipmentTable.SerialNumber.
    const QString crane = m_dm.L3DownLoadTbl->fieldText(QStringLiteral("CraneID"));
    // The serial number travels as a bound value: a quote in it is just a character.
    q->setStatement(QStringLiteral("SELECT * FROM EquipmentTable WHERE EquipmentTable.SerialNumber = ?"));
    q->bindValue(crane);
    q->open();
}

void ViewerPage::showUnitDescription() {
    Query* q = m_dm.L3DownLoadEventQuery;
    // fieldIndex is below 0 when the query has no Description column.
    const int field = q->fieldIndex(QStringLiteral("Description"));
    // When no unit matches, the result is empty, recNo is below 0, and an empty description is
    // emitted.
    emit unitDescriptionChanged(q->isActive() && field >= 0 && q->recNo() >= 0
                                    ? q->valueAt(q->recNo(), field).toString()
                                    : QString());
}

void ViewerPage::DBGridDataSetRGClick() {
    DownloadPlantIDQuery();
    showUnitDescription();
    showEventCount();
    m_mainDBGridDS->setDataSet(m_dm.L3DownLoadTbl);
    ui->MainDBNav->setVisible(true);
    // Updates are off while the columns are reset and sorting is turned on, so the grid repaints
    // once.
    ui->EventDBGrid->setUpdatesEnabled(false);
    m_mainGridModel->setColumns({{QString(), QString(), 20},
                                 {QStringLiteral("DownLoad"), QStringLiteral("DownLoad"), 70},
                                 {QStringLiteral("CraneID"), QStringLiteral("Plant ID"), 250},
                                 {QStringLiteral("DateTime"), QStringLiteral("DownloadDateTime"), 200}});
    // Turning sorting on makes the view sort by the header's indicator column. From the
    // constructor that is -1, which DataSetModel::sort ignores, so the table order stays.
    ui->EventDBGrid->setSortingEnabled(true);
    ui->EventDBGrid->setUpdatesEnabled(true);
}

bool ViewerPage::ListDownLoads() {
    TableView* downloads = m_dm.L3DownLoadTbl;
    // bof and eof both true means an empty table: nothing is looked up and false is returned.
    if (downloads->bof() && downloads->eof())
        return false;
    // The event list of the download would be replaced by the unit look-up straight away on the
    // same query object, so only the look-up is run: reading every event of a large download
    // into memory for nothing would stall the navigator.
    DownloadPlantIDQuery();
    showUnitDescription();
    return true;
}

void ViewerPage::MainDBNavClick(DBNavigator::Button) {
    // Acts only while the grid shows downloads.
    if (m_mainDBGridDS->dataSet() != m_dm.L3DownLoadTbl)
        return;
    ListDownLoads();
    // Also refreshes the event count and reapplies the download columns after each button.
    DBGridDataSetRGClick();
    DownloadPlantIDQuery();
    showUnitDescription();
}

void ViewerPage::EventDBGridClickCell(int row, int) {
    // Acts only while the radio group is on item 0, which the constructor and FormShow both set.
    if (ui->DBGridDataSetRG->itemIndex() != 0)
        return;
    // The clicked row's DownLoad text is located in the table, making that download the current
    // record.
    const QString downloadText = m_mainGridModel->index(row, 1).data().toString();
    if (auto* table = qobject_cast<TableView*>(m_mainDBGridDS->dataSet()))
        table->locate(QStringLiteral("DownLoad"), downloadText);
    DownloadPlantIDQuery();
    showUnitDescription();
}

void ViewerPage::EventDSUpdateData() {
    // A DataSetModel shows no rows for a disabled source, so the source is enabled before its data
    // set is reopened.
    m_dm.EventDS->setEnabled(true);
    if (DataSet* d = m_dm.EventDS->dataSet())
        d->open();
    ui->EventDBGrid->viewport()->update();
}
