/*
 * Runs the unit register page: a grid and a navigator over the data module's units table, a line
 * edit for the current unit's description, and the insert, post and delete actions. The page's
 * DataSource is the hub. The grid model, the navigator and the description edit all read the data
 * set it points at, which bindRegister sets to L3EquipmentTbl. Typing in the edit puts the table
 * in edit state. postPendingEdit saves that pending edit before a move, an insert, a post or
 * leaving the page; on failure it cancels the edit, reloads the edit box and reports. A refusal
 * raised by the data set itself takes the same cancel-and-report path, queued to the event loop.
 */
#include "unitregisterpage.h"

#include "core/database/datamodule.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "serialnumberdialog.h"
#include "shell/guard.h"
#include "shell/modal.h"
#include "ui_unitregisterpage.h"
#include "widgets/datasetmodel.h"

#include <QHeaderView>
#include <QLineEdit>

UnitRegisterPage::UnitRegisterPage(TdmDataBase& dataModule, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::UnitRegisterPage>()), m_dm(dataModule) {
    ui->setupUi(this);
    m_serialNumber = new TSerialNumberFRM(this);
    // The source starts with no data set, so the grid and the navigator show nothing until
    // bindRegister points it at the units table.
    m_unitRegisterDS = new DataSource(QStringLiteral("UnitRegisterDS"), nullptr, this);
    m_unitGridModel = new DataSetModel(m_unitRegisterDS, this);
    m_unitGridModel->setObjectName(QStringLiteral("UnitRegisterModel"));
    // Each entry is field, header, width in pixels and alignment. The empty field makes column 0
    // the marker column, where DataSetModel draws the current-row arrow.
    m_unitGridModel->setColumns({{QString(), QString(), 20},
                                 {QStringLiteral("SerialNumber"), QStringLiteral("SerialNumber"), 120,
                                  Qt::AlignRight | Qt::AlignVCenter},
                                 {QStringLiteral("Description"), QStringLiteral("Description"), 450}});
    // attach makes the grid select one whole row at a time and keeps its current row and the data
    // set's current record in step both ways.
    m_unitGridModel->attach(ui->UnitRegisterSG);
    ui->UnitRegisterSG->verticalHeader()->hide();

    DBNavigator* nav = ui->UnitRegisterNavigator;
    nav->setDataSource(m_unitRegisterDS);
    nav->setVisibleButtons({DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last,
                            DBNavigator::Insert, DBNavigator::Delete, DBNavigator::Post});
    nav->setAction(DBNavigator::Insert, [this] { UnitRegisterNavigatorBtnInsert(); });
    nav->setAction(DBNavigator::Post, [this] { UnitRegisterNavigatorBtnPost(); });
    nav->setAction(DBNavigator::Delete, [this] { UnitRegisterNavigatorBtnDelete(); });
    // Moving saves a pending description first; one the database refuses is reported.
    for (DBNavigator::Button b :
         {DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last}) {
        // b is captured by value, so each of the four lambdas keeps its own button; the switch's
        // default case serves Last.
        nav->setAction(b, [this, b] {
            DataSet* d = m_unitRegisterDS->dataSet();
            // A refused save stops the move, so the user stays on the unit whose description
            // failed and has already been told why.
            if (!d || !postPendingEdit())
                return;
            switch (b) {
            case DBNavigator::First:
                d->first();
                break;
            case DBNavigator::Prior:
                d->prior();
                break;
            case DBNavigator::Next:
                d->next();
                break;
            default:
                d->last();
                break;
            }
        });
    }
    connect(nav, &DBNavigator::clicked, this, &UnitRegisterPage::navigated);

    // "Unit Description" edits the current unit; moving to another unit or posting saves it.
    connect(m_unitRegisterDS, &DataSource::dataSetChanged, this, [this](DataSet* d) {
        // Runs once for the new data set, or for none, which empties and disables the edit, before
        // that set's own signals are connected.
        guarded([this] { showUnitDescriptionEdit(); });
        if (!d)
            return;
        // Every row move, open or close, and row change reloads the edit from the stored value.
        connect(d, &DataSet::currentRowChanged, this,
                [this] { guarded([this] { showUnitDescriptionEdit(); }); });
        connect(d, &DataSet::activeChanged, this, [this] { guarded([this] { showUnitDescriptionEdit(); }); });
        connect(d, &DataSet::rowsChanged, this, [this] { guarded([this] { showUnitDescriptionEdit(); }); });
        // A description the database refused when the user moved to another unit (the grid, a
        // key): said once the move has been abandoned, and the edit dropped.
        connect(
            d, &DataSet::postRefused, this,
            [this](const QString& reason) {
                // This runs later from the event loop, so the state is checked again: when the
                // edit has already been posted or cancelled, nothing is said.
                guarded([this, reason] {
                    auto* units = qobject_cast<TableView*>(m_unitRegisterDS->dataSet());
                    if (!units ||
                        (units->state() != DataSet::State::Edit && units->state() != DataSet::State::Insert))
                        return;
                    // The serial is read before cancel, while the row that was being edited is
                    // still current.
                    const QString serial = currentSerial();
                    units->cancel();
                    showUnitDescriptionEdit();
                    Prompts::instance().error(
                        QStringLiteral("The description of unit %1 was not saved:\n%2").arg(serial, reason));
                });
            },
            Qt::QueuedConnection);
    });
    // textEdited fires only on the user's typing, not on setText, so reloading the edit in
    // showUnitDescriptionEdit never starts an edit of the table.
    connect(ui->DBAdvEdit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        guarded([this, &text] {
            auto* table = qobject_cast<TableView*>(m_unitRegisterDS->dataSet());
            if (!table || !table->isActive() || table->recNo() < 0)
                return;
            // edit() runs on each keystroke; the text goes into the record buffer and is stored
            // only by a later post.
            table->edit();
            table->setFieldValue(QStringLiteral("Description"), text);
        });
    });
    ui->DBAdvEdit1->setMaxLength(50);
}

UnitRegisterPage::~UnitRegisterPage() = default;

void UnitRegisterPage::showRegister() {
    // An open table is left as it is and not reopened.
    if (!m_dm.L3EquipmentTbl->isActive())
        m_dm.L3EquipmentTbl->open();
    bindRegister();
}

void UnitRegisterPage::bindRegister() {
    m_unitRegisterDS->setDataSet(m_dm.L3EquipmentTbl);
    // The edit shows the current unit from the first visit on.
    showUnitDescriptionEdit();
}

void UnitRegisterPage::pageLeft() {
    // The result is ignored: a refused save has already been reported and dropped, and leaving the
    // page goes ahead.
    postPendingEdit();
}

QString UnitRegisterPage::currentSerial() const {
    DataSet* d = m_unitRegisterDS->dataSet();
    // Empty when there is no open data set or no current row (recNo below 0).
    return d && d->isActive() && d->recNo() >= 0 ? d->fieldText(QStringLiteral("SerialNumber")) : QString();
}

bool UnitRegisterPage::postPendingEdit() {
    auto* units = qobject_cast<TableView*>(m_unitRegisterDS->dataSet());
    // Nothing pending counts as success, so callers go on with their move.
    if (!units || !units->isActive() ||
        (units->state() != DataSet::State::Edit && units->state() != DataSet::State::Insert))
        return true;
    // Taken before posting, so the error message can name the unit whose save failed.
    const QString serial = currentSerial();
    try {
        units->post();
        return true;
    } catch (const QvError& e) {
        // cancel drops the record buffer, so the table leaves edit state; the edit box is then
        // reloaded with the stored description.
        units->cancel();
        showUnitDescriptionEdit();
        Prompts::instance().error(
            QStringLiteral("The description of unit %1 was not saved:\n%2").arg(serial, e.message()));
        return false;
    }
}

void UnitRegisterPage::showUnitDescriptionEdit() {
    DataSet* d = m_unitRegisterDS->dataSet();
    // For an empty table recNo is below 0, so usable is false and the edit is cleared and
    // disabled.
    const bool usable = d && d->isActive() && d->recNo() >= 0;
    const QString text = usable ? d->fieldText(QStringLiteral("Description")) : QString();
    // Set only when the text differs. While the user types, the stored text equals the edit's
    // text, so setText never runs and the cursor is not moved.
    if (ui->DBAdvEdit1->text() != text)
        ui->DBAdvEdit1->setText(text);
    ui->DBAdvEdit1->setEnabled(usable);
}

void UnitRegisterPage::UnitRegisterNavigatorBtnInsert() {
    // The dialog keeps its last text, so an accepted dialog carries whatever the user left in it.
    if (runModal(*m_serialNumber) != QDialog::Accepted)
        return;
    TableView* units = m_dm.L3EquipmentTbl;
    if (!units->isActive())
        units->open();
    // Whitespace alone counts as empty, but the serial is stored as typed, surrounding spaces
    // included.
    const QString serial = m_serialNumber->serialNumberEdit()->text();
    if (serial.trimmed().isEmpty()) {
        Prompts::instance().warning(QStringLiteral("Enter the unit's serial number: a unit without one "
                                                   "cannot be registered. No unit was added."));
        return;
    }
    // A pending description is saved before locate and append change the current row; if the save
    // is refused, the insert stops.
    if (!postPendingEdit())
        return;
    if (units->locate(QStringLiteral("SerialNumber"), serial)) {
        Prompts::instance().warning(QStringLiteral("Duplicate Unit Serial Number"));
        return;
    }
    // Append, set and post form one step. Any failure cancels the half-made record, so the table
    // is not left in insert state.
    try {
        units->append();
        units->setFieldValue(QStringLiteral("SerialNumber"), serial);
        units->post();
    } catch (const QvError& e) {
        units->cancel();
        Prompts::instance().error(QStringLiteral("Unit %1 was not added:\n%2").arg(serial, e.message()));
        return;
    }
    // The refresh runs only after a successful insert.
    units->refresh();
}

void UnitRegisterPage::UnitRegisterNavigatorBtnPost() {
    TableView* units = m_dm.L3EquipmentTbl;
    if (units->state() != DataSet::State::Edit && units->state() != DataSet::State::Insert)
        return;
    // The refresh runs only after a successful save; a refused save has already been reported and
    // cancelled.
    if (postPendingEdit())
        units->refresh();
}

void UnitRegisterPage::UnitRegisterNavigatorBtnDelete() {
    // Acts on the data set the grid shows, while insert and post use the data module's table
    // directly.
    auto* units = qobject_cast<TableView*>(m_unitRegisterDS->dataSet());
    if (!units || !units->isActive() || units->recNo() < 0)
        return;
    if (!Prompts::instance().confirm(Prompts::Kind::Confirmation, QStringLiteral("Delete record?"),
                                     Prompts::Answer::Cancel))
        return;
    const QString serial = currentSerial();
    try {
        // A failed delete is reported and the unit stays.
        units->deleteRecord();
    } catch (const QvError& e) {
        Prompts::instance().error(QStringLiteral("Unit %1 was not deleted:\n%2").arg(serial, e.message()));
    }
}
