#pragma once
// The data module: owns the one connection to the event database and every table view,
// query and data source the program uses, and names the data sets reports bind to.
// Threading: user-interface thread only (a worker thread opens a connection of its own).
#include "core/loggerlink/logevent.h"
#include "datasource.h"
#include "query.h"
#include "tableview.h"

#include <QHash>
#include <QObject>
#include <QVariant>

class TdmDataBase : public QObject {
    Q_OBJECT
public:
    explicit TdmDataBase(QObject* parent = nullptr);
    ~TdmDataBase() override;

    // Creation handler: opens the file the settings name and activates the views. A file that
    // another program holds locked is reported as in use, with the choice to try again; on Cancel
    // nothing is opened.
    void DataModuleCreate();
    // The database the settings name: the server's URI when "DataBase Server" is set, else the file.
    static QString configuredDatabase();
    // Closes the connection (and every view and query on it), then opens the given file, or the
    // database server a connection URI names (postgresql://...; its tables are created when the
    // database is empty).
    // Throws EDatabaseBusy when another program holds the file locked, EDatabaseError when the
    // file is missing or is not a database. A file (or folder) that cannot be written is opened
    // all the same; readOnly() then tells.
    void OpenDBConnection(const QString& DBPathFileName);
    // The open database cannot be changed (read-only file, or a folder where its journal cannot be made).
    bool readOnly() const { return m_readOnly; }
    // The message for a database that cannot be written.
    static QString readOnlyMessage(const QString& file);
    void closeConnection();
    bool connected() const;
    // On a server database: when the connection no longer answers (the server restarted, the
    // session was ended), connects again to the same database; the views keep their state and read
    // again when next asked. Throws EDatabaseError when the server cannot be reached. Nothing
    // happens for a file, nor when the connection answers (one round trip to find out).
    void ensureServerConnection();
    QString connectionName() const { return m_connectionName; }
    // The open database: a file's path, or a server's connection URI (dbengine::displayName shows it).
    QString databaseFile() const { return m_file; }

    void ActivateDataSourceEventTable();
    void ActivateDataSourceDownLoadTable();

    // Appends a download row for an imported log file; the download view stays on it.
    void DownloadTableUpdateFileSerialNum(const QString& SerialNum);
    // Appends a download row for a logger download.
    void DownloadTableUpdateUSB(const QString& craneId);

    // Decodes a logged event word; SetState takes its state bit. Throws ERangeError for an event
    // number above 255 (SetState is updated all the same).
    loggerlink::LogEventFields GetLogEvent(qint16 eventWord);

    // The engine's version text.
    QString versionText() const;

    // A data set offered to reports under its user name; null when there is none.
    DataSet* reportDataSet(const QString& userName) const;
    QStringList reportDataSetNames() const;

    // Creates a new, empty database file with the three tables and their indexes.
    // Throws EDatabaseError when the file exists already or cannot be created.
    static void createDatabase(const QString& file);

    // Table views.
    TableView* L3ForkLiftEventTbl;
    TableView* L3DownLoadTbl;
    TableView* L3EquipmentTbl;
    TableView* L3EventTblOrig;
    // Queries.
    Query* L3EventQuery;
    Query* L3DownLoadEventQuery;
    Query* L3EquipmentQuery;
    Query* TablesQuery;
    Query* L3DownloadQuery;
    Query* L3ErrorCodeQuery;
    Query* L3EventDateQuery;
    // Data sources.
    DataSource* EventDS;
    DataSource* DownLoadDS;
    DataSource* EquipmentDS;
    DataSource* EquipmentQueryDS;
    DataSource* EventQueryDS;
    DataSource* ErrorCodeQueryDS;
    DataSource* EventQueryDateDS;
    DataSource* DownLoadEventQueryDS;

    // Time stamp decoded from the log record being imported (a day count; null when the record has none).
    QVariant DateTime_Stamp;
    // State of the last logger event read.
    bool SetState = false;

signals:
    // An event row was posted through EventDS.
    void eventPosted();

private:
    struct ReportDataSet {
        QString component;
        DataSource* source;
        bool offered;
    };
    QList<DataSet*> allDataSets() const;
    // The connection uses the driver (another engine: the connection is made anew).
    void useDriver(const QString& driver);
    void openServer(const QString& uri);
    // The session settings of the program's server connection.
    void setUpServerSession();

    QString m_connectionName;
    QString m_file;
    bool m_readOnly = false;
    QHash<QString, ReportDataSet> m_reportSets; // by user name (first declared wins)
    QList<ReportDataSet> m_reportSetList;
};
