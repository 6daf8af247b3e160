/*
 * Keeps one named Qt SQL connection per TdmDataBase, with the table views, queries and data
 * sources that read through it. OpenDBConnection closes whatever was open and switches the driver.
 * It then either opens a server URI or opens and probes a SQLite file and notes whether it can be
 * written. DataModuleCreate does this for the configured database at start, retrying while the
 * file is busy, and then opens the main tables. ensureServerConnection reopens a dropped server
 * session, and createDatabase builds a new file through a connection of its own.
 */
#include "datamodule.h"

#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "core/shell/prompts.h"
#include "engine.h"
#include "platform/paths.h"
#include "schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// Shared by every instance and by createDatabase, so each connection name, "quenvara-N" or
// "quenvara-create-N", takes a number no other name in this process has taken.
std::atomic<int> g_connectionCounter{0};

// SQLITE_BUSY and SQLITE_LOCKED (with their extended codes): another connection holds the lock.
bool isBusy(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Masking keeps the low byte, the primary result code, so extended codes match along with the
    // plain ones.
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

// Whether the calling user may write the file or folder (for the superuser too: an immutable file
// or a read-only file system says no).
bool writable(const QString& path) {
#ifdef Q_OS_UNIX
    // The answer comes from the system, so mount options and file flags count, not only the
    // permission bits.
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
#else
    return QFileInfo(path).isWritable();
#endif
}

QString busyMessage(const QString& file) {
    return QStringLiteral("The database \"%1\" is in use by another program.")
        .arg(QDir::toNativeSeparators(file));
}
} // namespace

TdmDataBase::TdmDataBase(QObject* parent)
    : QObject(parent), m_connectionName(QStringLiteral("quenvara-%1").arg(++g_connectionCounter)) {
    setObjectName(QStringLiteral("dmDataBase"));
    // The connection starts on the SQLite driver; useDriver swaps it when a server URI is opened.
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);

    auto table = [this](const char* name, const char* tableName, const QStringList& fields) {
        // Views are made children of this object so allDataSets, which looks only at direct
        // children, finds them for closing and deleting.
        auto* t = new TableView(QString::fromLatin1(name), QString::fromLatin1(tableName), fields, this);
        t->setConnectionName(m_connectionName);
        return t;
    };
    L3ForkLiftEventTbl = table("L3ForkLiftEventTbl", schema::kEventTable, schema::eventFields());
    L3DownLoadTbl = table("L3DownLoadTbl", schema::kDownloadTable, schema::downloadFields());
    // The downloads are listed from the newest: their ids are read whole at the start anyway.
    L3DownLoadTbl->setCountFromKeys(true);
    L3EquipmentTbl = table("L3EquipmentTbl", schema::kEquipmentTable, schema::equipmentFields());
    // The event layout of another logger type; the event data source starts on it.
    L3EventTblOrig =
        table("L3EventTblOrig", schema::kEventTable,
              {QStringLiteral("DownLoad"), QStringLiteral("DateTime"), QStringLiteral("ErrorStr"),
               QStringLiteral("ErrorCode"), QStringLiteral("EngUnits"), QStringLiteral("SetLimit"),
               QStringLiteral("PeakSpeed")});

    auto query = [this](const char* name) {
        auto* q = new Query(QString::fromLatin1(name), this);
        q->setConnectionName(m_connectionName);
        return q;
    };
    L3EventQuery = query("L3EventQuery");
    L3DownLoadEventQuery = query("L3DownLoadEventQuery");
    L3EquipmentQuery = query("L3EquipmentQuery");
    TablesQuery = query("TablesQuery");
    L3DownloadQuery = query("L3DownloadQuery");
    L3ErrorCodeQuery = query("L3ErrorCodeQuery");
    L3EventDateQuery = query("L3EventDateQuery");

    // EventDS starts on L3EventTblOrig and is moved to L3ForkLiftEventTbl in DataModuleCreate.
    EventDS = new DataSource(QStringLiteral("EventDS"), L3EventTblOrig, this);
    DownLoadDS = new DataSource(QStringLiteral("DownLoadDS"), L3DownLoadTbl, this);
    EquipmentDS = new DataSource(QStringLiteral("EquipmentDS"), L3EquipmentTbl, this);
    EquipmentQueryDS = new DataSource(QStringLiteral("EquipmentQueryDS"), L3EquipmentQuery, this);
    EventQueryDS = new DataSource(QStringLiteral("EventQueryDS"), L3EventQuery, this);
    ErrorCodeQueryDS = new DataSource(QStringLiteral("ErrorCodeQueryDS"), L3ErrorCodeQuery, this);
    EventQueryDateDS = new DataSource(QStringLiteral("EventQueryDateDS"), L3EventDateQuery, this);
    DownLoadEventQueryDS = new DataSource(QStringLiteral("DownLoadEventQueryDS"), L3DownLoadEventQuery, this);

    // The third field says whether the set is offered by user name; a set that is not offered
    // still goes into m_reportSetList.
    const QList<ReportDataSet> sets{
        {QStringLiteral("EventDataSet"), EventDS, true},
        {QStringLiteral("DownLoadDataSet"), DownLoadDS, true},
        {QStringLiteral("DownLoadEventQueryDataSet"), DownLoadEventQueryDS, true},
        {QStringLiteral("EquipmentQueryDataSet"), EquipmentQueryDS, true},
        {QStringLiteral("ErrorCodeQueryDataSet"), ErrorCodeQueryDS, true},
        {QStringLiteral("EventQueryDataSet"), EventQueryDS, true},
        {QStringLiteral("EquipmentDataSet"), EquipmentQueryDS, false},
        {QStringLiteral("EventQueryDateDataSet"), EventQueryDateDS, false},
    };
    // User names: each component's own, except that the date query's set shares "EventQueryDataSet".
    for (const ReportDataSet& s : sets) {
        const QString userName = s.component == QLatin1String("EventQueryDateDataSet")
                                     ? QStringLiteral("EventQueryDataSet")
                                     : s.component;
        m_reportSetList.append(s);
        // The first offered set under a user name wins. EventQueryDateDataSet maps to
        // EventQueryDataSet, which is not offered anyway and whose name is taken already;
        // EquipmentDataSet, also not offered, is never found by name.
        if (!m_reportSets.contains(userName) && s.offered)
            m_reportSets.insert(userName, s);
    }

    // Every event row posted through the event view refreshes what shows it.
    connect(L3ForkLiftEventTbl, &DataSet::posted, this, [this] {
        // EventDS may be showing L3EventTblOrig, so posts count only while it shows the event
        // view.
        if (EventDS->dataSet() == L3ForkLiftEventTbl)
            emit eventPosted();
    });
}

TdmDataBase::~TdmDataBase() {
    // The data sets are deleted while the connection is still open and registered.
    for (DataSet* d : allDataSets())
        delete d;
    {
        // The handle lives in its own scope so no QSqlDatabase copy remains when removeDatabase
        // runs, which Qt needs for a clean removal.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    TableView::forgetCatalogue(m_connectionName);
}

QList<DataSet*> TdmDataBase::allDataSets() const {
    return findChildren<DataSet*>(QString(), Qt::FindDirectChildrenOnly);
}

QString TdmDataBase::configuredDatabase() {
    // A non-blank server setting wins; otherwise the file path and name settings are joined.
    const QString server = Info().ReturnVariable(ivDATABASESERVER).toString().trimmed();
    if (!server.isEmpty())
        return server;
    return platformpaths::join(Info().ReturnVariable(ivDATABASEPATH).toString(),
                               Info().ReturnVariable(ivDATABASENAME).toString());
}

void TdmDataBase::DataModuleCreate() {
    const QString file = configuredDatabase();
    // A server is opened once here: a failure is reported and the program goes on unconnected, and
    // a success makes the loop below do nothing.
    if (dbengine::isServerUri(file)) {
        try {
            OpenDBConnection(file);
        } catch (const QvError& e) {
            Prompts::instance().error(e.message() +
                                      QStringLiteral("\n\nThe program goes on without a database; choose "
                                                     "\"Connect to Database Server...\" or \"Load Database "
                                                     "File\" to open one."));
            return;
        }
    } else if (!QFileInfo::exists(file)) {
        Prompts::instance().error(QStringLiteral("Database Filename doesn't exist :- ") +
                                  QDir::toNativeSeparators(file));
        return;
    }
    // Only EDatabaseBusy is retried; any other error from OpenDBConnection leaves this method.
    for (; !connected();) {
        try {
            OpenDBConnection(file);
            break;
        } catch (const EDatabaseBusy&) {
            // Never go on with an empty window as if it were the user's data: wait for the other program.
            const QString text =
                busyMessage(file) + QStringLiteral("\n\nRetry when that program has finished with it, or "
                                                   "Cancel to go on without a database.");
            if (Prompts::instance().ask(Prompts::Kind::Warning, text, Prompts::Buttons::RetryCancel,
                                        Prompts::Answer::Retry) != Prompts::Answer::Retry)
                return;
        }
    }
    // A read-only file is still opened and shown, after the warning.
    if (m_readOnly)
        Prompts::instance().warning(readOnlyMessage(m_file));
    // The event view is opened and set on EventDS, and ActivateDataSourceEventTable then opens
    // whatever EventDS shows.
    L3ForkLiftEventTbl->open();
    EventDS->setDataSet(L3ForkLiftEventTbl);
    EventDS->setEnabled(true);
    L3EquipmentTbl->open();
    L3DownLoadTbl->open();
    DownLoadDS->setDataSet(L3DownLoadTbl);
    DownLoadDS->setEnabled(true);
    ActivateDataSourceEventTable();
}

void TdmDataBase::closeConnection() {
    // The data sets close before the connection does; the connection stays registered so
    // OpenDBConnection can reuse its name.
    for (DataSet* d : allDataSets())
        d->close();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen())
        db.close();
    TableView::forgetCatalogue(m_connectionName);
}

// removeDatabase and addDatabase run only when the driver differs; OpenDBConnection calls this
// right after closeConnection.
void TdmDataBase::useDriver(const QString& driver) {
    if (QSqlDatabase::database(m_connectionName, false).driverName() == driver)
        return;
    QSqlDatabase::removeDatabase(m_connectionName);
    QSqlDatabase::addDatabase(driver, m_connectionName);
}

void TdmDataBase::openServer(const QString& uri) {
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // configureServer sets the connection's parameters from the URI; they stay on it, so
    // ensureServerConnection can reopen with the same ones.
    dbengine::configureServer(db, uri);
    if (!db.open())
        throw EDatabaseError(QStringLiteral("Cannot connect to \"%1\": %2")
                                 .arg(dbengine::displayName(uri), db.lastError().text().trimmed()));
    setUpServerSession();
    // An empty database gets the program's tables; every workstation checks, one at a time.
    dbengine::ensureServerSchema(db);
    // m_file is set only once every step above succeeded, so a failed open leaves it empty.
    m_file = uri;
}

void TdmDataBase::setUpServerSession() {
    // The server's JIT compilation, which its planner starts for any statement it expects to be
    // large (a page of events sorted by plant id, read download by download, looks so), takes
    // longer than the program's statements it would speed up.
    QSqlQuery(QSqlDatabase::database(m_connectionName, false)).exec(QStringLiteral("SET jit = off"));
}

void TdmDataBase::ensureServerConnection() {
    // Only a server connection is checked; for a file this returns at once.
    if (!dbengine::isServerUri(m_file))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen()) {
        QSqlQuery ping(db);
        // A ping that succeeds keeps the current session; a failed ping, or a closed handle, leads
        // to a reopen.
        if (ping.exec(QStringLiteral("SELECT 1")))
            return;
    }
    // The views keep their fields and rows; their next read goes through the new session.
    db.close();
    // The catalogue cached for this connection is dropped, so it is read again through the new
    // session.
    TableView::forgetCatalogue(m_connectionName);
    if (!db.open()) {
        // libpq's own words, on one line (the driver's "Unable to connect" adds nothing).
        const QSqlError error = db.lastError();
        const QString why = error.databaseText().simplified();
        throw EDatabaseError(
            QStringLiteral("The database server \"%1\" cannot be reached: %2")
                .arg(dbengine::displayName(m_file), why.isEmpty() ? error.text().trimmed() : why));
    }
    setUpServerSession();
}

void TdmDataBase::OpenDBConnection(const QString& DBPathFileName) {
    // State is cleared first, so if any step below throws, the object holds no file, is not
    // read-only and is not connected.
    closeConnection();
    m_file.clear();
    m_readOnly = false;
    useDriver(dbengine::driverFor(DBPathFileName));
    if (dbengine::isServerUri(DBPathFileName)) {
        openServer(DBPathFileName);
        return;
    }
    const QFileInfo info(DBPathFileName);
    // A folder of the same name is refused here too, before SQLite sees it.
    if (!info.exists() || !info.isFile())
        throw EDatabaseError(QStringLiteral("Database file \"%1\" does not exist")
                                 .arg(QDir::toNativeSeparators(DBPathFileName)));
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.setDatabaseName(info.absoluteFilePath());
    // SQLite waits up to 5000 ms for another connection's lock before a statement reports busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        throw EDatabaseError(QStringLiteral("Cannot open \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(DBPathFileName), db.lastError().text()));
    // SQLite opens any file lazily; reading the catalogue proves it is a database.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !probe.next()) {
        const QSqlError error = probe.lastError();
        // The query is finished before the close so no statement is left open on the connection.
        probe.finish();
        db.close();
        // Busy becomes EDatabaseBusy, which DataModuleCreate offers to retry; any other failure
        // means the file is not a usable database.
        if (isBusy(error))
            throw EDatabaseBusy(busyMessage(DBPathFileName));
        throw EDatabaseError(QStringLiteral("\"%1\" is not an event database: %2")
                                 .arg(QDir::toNativeSeparators(DBPathFileName), error.text()));
    }
    probe.finish();
    // The file must be writable, and its folder too (the engine puts its journal there). Asked of
    // the file system rather than tried, so that opening never waits for another program's lock.
    m_readOnly = !writable(info.absoluteFilePath()) || !writable(info.absolutePath());
    // m_file is the absolute path, whatever relative form the caller passed.
    m_file = info.absoluteFilePath();
}

QString TdmDataBase::readOnlyMessage(const QString& file) {
    return QStringLiteral("The database \"%1\" cannot be written (the file or its folder is read-only).\n\n"
                          "It is opened read-only: nothing can be imported, added, changed or deleted.")
        .arg(QDir::toNativeSeparators(file));
}

bool TdmDataBase::connected() const {
    // True only while the last open succeeded and nothing has closed it since; an object that
    // never opened anything reports false.
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

void TdmDataBase::ActivateDataSourceEventTable() {
    EventDS->setEnabled(true);
    // Opens whichever data set EventDS shows at the moment; with none set, only the enabling
    // happens.
    if (DataSet* d = EventDS->dataSet())
        d->open();
}

void TdmDataBase::ActivateDataSourceDownLoadTable() {
    DownLoadDS->setEnabled(true);
    if (DataSet* d = DownLoadDS->dataSet())
        d->open();
}

void TdmDataBase::DownloadTableUpdateFileSerialNum(const QString& SerialNum) {
    // An inactive view is opened first so the append has a view to go into.
    if (!L3DownLoadTbl->isActive())
        L3DownLoadTbl->open();
    L3DownLoadTbl->append();
    L3DownLoadTbl->setFieldValue(QStringLiteral("CraneID"), SerialNum);
    // The time is stored as an OLE date value through oledate.
    L3DownLoadTbl->setFieldValue(QStringLiteral("DateTime"),
                                 oledate::fromDateTime(QDateTime::currentDateTime()));
    L3DownLoadTbl->post();
}

void TdmDataBase::DownloadTableUpdateUSB(const QString& craneId) {
    // Records the same download row as a file download, with only the crane id and the time.
    DownloadTableUpdateFileSerialNum(craneId);
}

loggerlink::LogEventFields TdmDataBase::GetLogEvent(qint16 eventWord) {
    const loggerlink::LogEventFields fields = loggerlink::decodeEventWord(quint16(eventWord));
    // SetState takes the decoded state before the range check, so even an event word that throws
    // still updates it.
    SetState = fields.state;
    // An event number above kMaxEventNumber throws ERangeError; one equal to it passes.
    if (fields.eventNumber > loggerlink::kMaxEventNumber)
        throw ERangeError(QStringLiteral("Event number %1 is above %2")
                              .arg(fields.eventNumber)
                              .arg(loggerlink::kMaxEventNumber));
    return fields;
}

QString TdmDataBase::versionText() const {
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen()) {
        QSqlQuery q(db);
        // A failed version query falls through to the not-connected text, even on an open
        // connection.
        if (dbengine::isServer(db)) {
            if (q.exec(QStringLiteral("SHOW server_version")) && q.next())
                return QStringLiteral("PostgreSQL ") + q.value(0).toString();
        } else if (q.exec(QStringLiteral("SELECT sqlite_version()")) && q.next()) {
            return QStringLiteral("SQLite ") + q.value(0).toString();
        }
    }
    return QStringLiteral("SQLite (not connected)");
}

DataSet* TdmDataBase::reportDataSet(const QString& userName) const {
    auto it = m_reportSets.constFind(userName);
    // An unknown name gives nullptr; a known one gives the data set its source shows now, which
    // for EventDS changes once DataModuleCreate has switched it.
    return it == m_reportSets.constEnd() ? nullptr : it->source->dataSet();
}

QStringList TdmDataBase::reportDataSetNames() const {
    return m_reportSets.keys();
}

void TdmDataBase::createDatabase(const QString& file) {
    // An existing file is refused, so this never overwrites a database.
    if (QFileInfo::exists(file))
        throw EDatabaseError(
            QStringLiteral("Database file \"%1\" exists already").arg(QDir::toNativeSeparators(file)));
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A connection name of its own keeps this work apart from any TdmDataBase's connection.
    const QString name = QStringLiteral("quenvara-create-%1").arg(++g_connectionCounter);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // All tables and indexes go in one transaction; the first error stops every later
            // statement, and nothing is committed.
            if (!db.transaction())
                error = db.lastError().text();
            for (int i = 0; i < schema::DBTableNames().size() && error.isEmpty(); ++i) {
                QStringList statements{schema::createTableLines(i).join(QLatin1Char(' '))};
                statements += schema::indexStatements(i);
                // Only the event table also gets the sort indexes that copyDatabase drops and
                // rebuilds.
                if (schema::DBTableNames().at(i) == QLatin1String(schema::kEventTable))
                    statements += schema::fileSortIndexStatements();
                for (const QString& sql : statements)
                    if (error.isEmpty() && !q.exec(sql))
                        error = q.lastError().text();
            }
            if (error.isEmpty() && !db.commit())
                error = db.lastError().text();
            // The query is finished and the handle released inside the scope, so removeDatabase
            // below finds the connection unused.
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        // A failed creation deletes the file, so a later call can try the same name again.
        QFile::remove(file);
        throw EDatabaseError(QStringLiteral("Cannot create the database \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(file), error));
    }
}
