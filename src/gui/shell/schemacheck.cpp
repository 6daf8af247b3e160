// The check at start-up that the database holds the program's tables, and the fields for
// further columns the tables carry.
#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/database/schema.h"
#include "core/overview/fleetsummary.h"
#include "core/shell/errorlog.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
QString userTableNames(const TdmDataBase& dm) {
    const QSqlDatabase db = QSqlDatabase::database(dm.connectionName(), false);
    QSqlQuery q(db);
    const QString sql =
        dbengine::isServer(db)
            // The server's own catalogue: its information schema takes milliseconds to ask.
            ? QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                             "ORDER BY c.relname")
            : QStringLiteral(
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                  "ESCAPE '\\' ORDER BY name");
    if (!q.exec(sql))
        throw EDatabaseError(QStringLiteral("Cannot list the tables of the database"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names.join(QLatin1Char('\n'));
}

// A table counts as present when its name stands as a whole word, in any letter case.
bool listed(const QString& list, const QString& name) {
    const QRegularExpression word(QStringLiteral("(^|\\W)%1($|\\W)").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    return word.match(list.left(1000)).hasMatch();
}
} // namespace

void TMainFrm::CreateTableSQL(int Index, QStringList& List) {
    List.clear();
    List = schema::createTableLines(Index);
}

bool TMainFrm::AllTablesFound() {
    bool result = false;
    try {
        m_tableNames.clear();
        if (m_dm && m_dm->connected()) {
            m_tableNames = userTableNames(*m_dm);
            if (listed(m_tableNames, QString::fromLatin1(schema::kDownloadTable))) {
                const QList<TableView::Column> cols = m_dm->L3DownLoadTbl->columnDefinitions();
                bool hasKey = false;
                for (const auto& c : cols)
                    hasKey = hasKey || c.name.compare(QLatin1String("DownLoad"), Qt::CaseInsensitive) == 0;
                if (!hasKey) {
                    // A download table without its key cannot be used; it is kept under another
                    // name (never dropped, it may hold the user's data) and a new one is made.
                    m_dm->L3DownLoadTbl->close();
                    QSqlQuery q(QSqlDatabase::database(m_dm->connectionName(), false));
                    bool renamed = false;
                    for (int n = 1; n < 1000 && !renamed; ++n) {
                        const QString aside = QStringLiteral("DownloadReqTable_unusable%1").arg(n);
                        renamed =
                            !listed(m_tableNames, aside) &&
                            q.exec(QStringLiteral("ALTER TABLE DownloadReqTable RENAME TO %1").arg(aside));
                    }
                    TableView::forgetCatalogue(m_dm->connectionName());
                    if (!renamed)
                        qCWarning(lcErrors).noquote()
                            << QStringLiteral("The download table without its key could not be set aside: ") +
                                   q.lastError().text();
                }
            }
            m_tableNames = userTableNames(*m_dm);
            result = true;
            // Files made by older versions get the look-up indexes too; a table that lacks an
            // indexed column simply goes without. (A server database got all of its indexes when
            // it was opened; asking again would wait for the imports of other workstations.)
            const bool server = dbengine::isServer(QSqlDatabase::database(m_dm->connectionName(), false));
            for (int i = 0; i < schema::DBTableNames().size() && !server; ++i) {
                if (!listed(m_tableNames, schema::DBTableNames().at(i)))
                    continue;
                QSqlQuery q(QSqlDatabase::database(m_dm->connectionName(), false));
                for (const QString& sql : schema::indexStatements(i)) {
                    if (!q.exec(sql))
                        qCWarning(lcErrors).noquote()
                            << QStringLiteral("Index not created (%1): %2").arg(sql, q.lastError().text());
                }
            }
            for (int i = 0; i < schema::DBTableNames().size(); ++i) {
                const QString name = schema::DBTableNames().at(i);
                if (listed(m_tableNames, name))
                    continue;
                try {
                    QStringList lines;
                    CreateTableSQL(i, lines);
                    if (!lines.isEmpty()) {
                        Query* q = m_dm->TablesQuery;
                        q->close();
                        q->SQL() = lines;
                        q->clearBindings();
                        q->execSQL();
                        TableView::forgetCatalogue(m_dm->connectionName());
                        for (const QString& sql : schema::indexStatements(i)) {
                            q->setStatement(sql);
                            q->execSQL();
                        }
                        Prompts::instance().message(QStringLiteral("Created table :-  ") + name);
                    }
                    if (!m_dm->L3ForkLiftEventTbl->isActive())
                        m_dm->L3ForkLiftEventTbl->open();
                } catch (const std::exception& e) {
                    ApplicationEventsException(e);
                    Prompts::instance().message(QStringLiteral("Error while trying to create table :- ") +
                                                name);
                    m_dm->TablesQuery->SQL().clear();
                    result = false;
                    break;
                }
            }
        }
        // The fleet overview's summary, made and filled once for a file from before it: a pass
        // over every stored event, so the status bar says what the wait is for.
        if (result && m_dm && m_dm->connected()) {
            const QSqlDatabase db = QSqlDatabase::database(m_dm->connectionName(), false);
            if (!dbengine::isServer(db) && !overview::summaryExists(db)) {
                const QString before = statusPanel(0)->text();
                statusPanel(0)->setText(QStringLiteral("Summing up the stored events (once)..."));
                statusPanel(0)->repaint();
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                overview::ensureEventSummary(db);
                statusPanel(0)->setText(before);
            }
        }
        // The sort indexes of the Events page, made once for a file from before them: a pass over
        // every stored event each (seconds for a very large file), so the status bar says so. (After
        // the summary: one of them indexes its day rows.)
        if (result && m_dm && m_dm->connected() &&
            listed(m_tableNames, QString::fromLatin1(schema::kEventTable))) {
            const QSqlDatabase db = QSqlDatabase::database(m_dm->connectionName(), false);
            if (!dbengine::isServer(db)) {
                QStringList missing;
                QSqlQuery q(db);
                QStringList names = schema::fileSortIndexNames();
                QStringList statements = schema::fileSortIndexStatements();
                if (overview::summaryExists(db)) {
                    names << overview::fileDayIndexName();
                    statements << overview::fileDayIndexStatement();
                }
                for (int i = 0; i < names.size(); ++i) {
                    q.prepare(
                        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"));
                    q.addBindValue(names.at(i));
                    if (q.exec() && !q.next())
                        missing << statements.at(i);
                    q.finish();
                }
                if (!missing.isEmpty()) {
                    const QString before = statusPanel(0)->text();
                    statusPanel(0)->setText(
                        QStringLiteral("Preparing the sort orders of the events (once)..."));
                    statusPanel(0)->repaint();
                    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    for (const QString& sql : missing)
                        if (!q.exec(sql))
                            qCWarning(lcErrors).noquote() << QStringLiteral("Index not created (%1): %2")
                                                                 .arg(sql, q.lastError().text());
                    statusPanel(0)->setText(before);
                }
            }
        }
    } catch (const std::exception& e) {
        // Ends the check; the status bar tells the user, the error goes where every error goes.
        ApplicationEventsException(e);
    }
    if (!result) {
        statusPanel(0)->setText(QStringLiteral("Not all Tables Found!"));
        ui->StatusBar->setStyleSheet(QStringLiteral("QStatusBar { background: red; }"));
    }
    return result;
}

void TMainFrm::AddAllFields(TableView* dataSet) {
    const bool wasOpen = dataSet->isActive();
    dataSet->close();
    const QStringList known = dataSet->declaredFields() + dataSet->addedFields();
    QStringList missing;
    for (const TableView::Column& c : dataSet->columnDefinitions()) {
        if (c.hidden || c.type.contains(QLatin1String("BLOB"), Qt::CaseInsensitive))
            continue;
        bool have = false;
        for (const QString& k : known)
            have = have || k.compare(c.name, Qt::CaseInsensitive) == 0;
        if (!have)
            missing << c.name;
    }
    // Every further column gets its field, whatever its name (blanks included).
    for (const QString& name : missing)
        dataSet->addField(name);
    if (wasOpen)
        dataSet->open();
}
