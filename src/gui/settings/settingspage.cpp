/*
 * Drives the settings page: a two-column grid of every Info variable, a supervisor login that
 * unlocks it, saving the grid back to Info, and opening another database with a fallback to the
 * one in use. pageEntered and SetPswrdBtnClick switch the same four controls according to
 * LoginLevel. SaveBtnClick writes the rows back by index and ends in Reload, which rebuilds the
 * grid, activates the event and download tables and emits reloaded. BrowseBtnClick puts the chosen
 * folder and name into the grid, then calls openDatabase, which on failure reopens the previous
 * database or closes the connection.
 */
#include "settingspage.h"

#include "core/database/engine.h"

#include "core/database/datamodule.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/prompts.h"
#include "shell/guard.h"
#include "shell/modal.h"
#include "ui_settingspage.h"

#include <QDir>
#include <QFileInfo>
#include <QTableWidget>

void SettingsPage::UpDateRegistrySettings() {
    QTableWidget* grid = ui->RegisterStrGrid;
    // Row 0 is the header, so variable i sits in row i+1; SaveBtnClick relies on this to map rows
    // back to variable indexes.
    grid->setRowCount(kInfoVariableCount + 1);
    grid->setColumnCount(2);
    // Reuses the item already in the cell, or creates one that the grid then owns, so repeated
    // refreshes do not pile up items. Flags and font are set again on every call.
    auto put = [grid](int row, int column, const QString& text) {
        auto* item = grid->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            grid->setItem(row, column, item);
        }
        item->setText(text);
        // Only the "Version Check" setting may be typed into.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (row == 3 && column == 1)
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        // Rows 0 to 2 are bold: the header and the first two variables, which BrowseBtnClick fills
        // with the database folder and the file name.
        if (row <= 2) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    };
    put(0, 0, QStringLiteral("Parameter"));
    put(0, 1, QStringLiteral("Setting"));
    grid->setColumnWidth(0, 120);
    // The second column takes the grid's current width less 130 pixels, but at least 60. A
    // 400-pixel grid gives 270; a 150-pixel grid gives 60.
    grid->setColumnWidth(1, qMax(60, grid->width() - 130));
    for (int i = 0; i < kInfoVariableCount; ++i) {
        put(i + 1, 0, Info().ReturnVariableName(i));
        // The supervisor password shows as asterisks unless the supervisor is logged in.
        if (i == ivSUPERVISORPASSWORD && LoginLevel != 2)
            put(i + 1, 1, QStringLiteral("******"));
        else
            put(i + 1, 1, infoValueText(Info().ReturnVariable(i)));
    }
}

void SettingsPage::Reload() {
    UpDateRegistrySettings();
    // Reload always activates both tables, not only after a save.
    m_dm.ActivateDataSourceEventTable();
    m_dm.ActivateDataSourceDownLoadTable();
    emit reloaded();
}

// ---- The settings page: supervisor login, save and browse -------------------------------

namespace {
constexpr const char* kBuiltInPassword = "barko7";
}

SettingsPage::SettingsPage(TdmDataBase& dataModule, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::SettingsPage>()), m_dm(dataModule) {
    ui->setupUi(this);
    ui->PasswordEDT->setEchoMode(QLineEdit::Password);
    ui->PasswordEDT->setContextMenuPolicy(Qt::NoContextMenu); // no undo
    connect(ui->PasswordEDT, &QLineEdit::textChanged, this,
            [this] { guarded([this] { PasswordEDTChange(); }); });
    connect(ui->SetPswrdBtn, &QPushButton::clicked, this,
            [this] { guarded([this] { SetPswrdBtnClick(); }); });
    connect(ui->ReloadBtn, &QPushButton::clicked, this, [this] { guarded([this] { ReloadBtnClick(); }); });
    connect(ui->SaveBtn, &QPushButton::clicked, this, [this] { guarded([this] { SaveBtnClick(); }); });
    connect(ui->BrowseBtn, &QPushButton::clicked, this, [this] { guarded([this] { BrowseBtnClick(); }); });
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::pageEntered() {
    // The set button stays disabled until PasswordEDTChange finds a match.
    ui->SetPswrdBtn->setEnabled(false);
    ui->PasswordEDT->setFocus();
    ui->PasswordEDT->clear();
    // An empty box matches an empty stored password: clearing an empty box changes nothing, so ask.
    PasswordEDTChange();
    UpDateRegistrySettings();
    // LoginLevel is kept when the page is left unless otherPageEntered reset it, so a supervisor
    // coming back finds the controls unlocked.
    const bool supervisor = LoginLevel == 2;
    ui->RegisterStrGrid->setEnabled(supervisor);
    ui->ReloadBtn->setEnabled(supervisor);
    ui->SaveBtn->setEnabled(supervisor);
    ui->BrowseBtn->setEnabled(supervisor);
}

void SettingsPage::otherPageEntered() {
    // Logs out only when text is still in the password box. A successful login clears the box, so
    // a supervisor who moves on keeps LoginLevel 2.
    if (!ui->PasswordEDT->text().isEmpty())
        LoginLevel = 0;
}

void SettingsPage::PasswordEDTChange() {
    const QString typed = ui->PasswordEDT->text();
    // The button is enabled when the text equals the built-in constant or the stored supervisor
    // password. If the stored password is empty, an empty box matches too.
    ui->SetPswrdBtn->setEnabled(typed == QLatin1String(kBuiltInPassword) ||
                                typed == Info().ReturnVariable(ivSUPERVISORPASSWORD).toString());
}

void SettingsPage::SetPswrdBtnClick() {
    LoginLevel = 2;
    ui->PasswordEDT->clear();
    ui->RegisterStrGrid->setEnabled(true);
    ui->ReloadBtn->setEnabled(true);
    ui->SaveBtn->setEnabled(true);
    ui->BrowseBtn->setEnabled(true);
    UpDateRegistrySettings();
}

void SettingsPage::SaveBtnClick() {
    // Writes every grid row back to its variable, row r to index r-1; a row with no item stores an
    // empty string. Reload then rebuilds the grid from what Info now holds.
    for (int row = 1; row <= kInfoVariableCount; ++row) {
        const QTableWidgetItem* item = ui->RegisterStrGrid->item(row, 1);
        Info().SetVariable(row - 1, item ? item->text() : QString());
    }
    Reload();
}

namespace {
// The program's own database files; the older extension is offered too.
const char* const kDatabaseFilter = "Quenvara database (*.vuz *.mdb);;All files (*)";

// Opens a file as the event database and makes sure the program can work with it.
void openAndCheck(TdmDataBase& dm, const QString& file) {
    // The connection is opened first, then both tables. Any exception goes straight to
    // openDatabase's handler.
    dm.OpenDBConnection(file);
    dm.L3ForkLiftEventTbl->open();
    dm.L3DownLoadTbl->open();
}
} // namespace

bool SettingsPage::BrowseBtnClick() {
    OpenFileRequest request;
    request.caption = QStringLiteral("Open Database File");
    request.folder = Info().ReturnVariable(ivDATABASEPATH).toString();
    request.fileName = Info().ReturnVariable(ivDATABASENAME).toString();
    request.filter = QString::fromLatin1(kDatabaseFilter);
    const QString chosen = pickOpenFile(this, request);
    if (chosen.isEmpty())
        return false;
    const QFileInfo info(chosen);
    // The folder keeps a trailing slash, so /data/db/events.vuz gives "/data/db/" and
    // "events.vuz".
    const QString folder = info.absolutePath() + QLatin1Char('/');
    // The grid is rebuilt first so rows 1 and 2 have items to write into. These edits reach Info
    // only through Save or the caller's own SetVariable calls.
    UpDateRegistrySettings();
    ui->RegisterStrGrid->item(1, 1)->setText(folder);
    ui->RegisterStrGrid->item(2, 1)->setText(info.fileName());

    return openDatabase(info.absoluteFilePath());
}

bool SettingsPage::openDatabase(const QString& database) {
    // Taken before the new open so that the fallback can reopen it.
    const QString previous = m_dm.databaseFile();
    try {
        openAndCheck(m_dm, database);
    } catch (const std::exception& e) {
        // Back to the database that worked, so the program stays usable.
        QString back;
        // With no previous database there is nothing to go back to, and the connection stays
        // however the failed open left it.
        if (!previous.isEmpty()) {
            try {
                openAndCheck(m_dm, previous);
                back = QStringLiteral("\n\nThe program goes on with \"%1\".")
                           .arg(dbengine::displayName(previous));
            } catch (const std::exception&) {
                // If the old database fails as well, the connection is closed outright.
                m_dm.closeConnection();
            }
        }
        Prompts::instance().error(QStringLiteral("\"%1\" cannot be used as the event database:\n%2%3")
                                      .arg(dbengine::displayName(database), errorMessage(e), back));
        // The grid and the views are refreshed on failure too, so the page shows what is actually
        // open.
        UpDateRegistrySettings();
        Reload();
        return false;
    }
    // A database that opened read-only still counts as success; the user only gets a warning.
    if (m_dm.readOnly())
        Prompts::instance().warning(TdmDataBase::readOnlyMessage(m_dm.databaseFile()));
    return true;
}
