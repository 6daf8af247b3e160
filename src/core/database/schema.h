#pragma once
// The event database's tables, their columns and indexes: one place for all of them.
#include <QStringList>

namespace schema {

inline constexpr const char* kDownloadTable = "DownloadReqTable";
inline constexpr const char* kEquipmentTable = "EquipmentTable";
inline constexpr const char* kEventTable = "EventTable";
// One row per imported log file: the download it became and what identifies the file's bytes.
inline constexpr const char* kImportedFileTable = "ImportedFileTable";

// The expected tables, in the order they are checked.
inline const QStringList& DBTableNames() {
    static const QStringList names{QString::fromLatin1(kDownloadTable), QString::fromLatin1(kEquipmentTable),
                                   QString::fromLatin1(kEventTable), QString::fromLatin1(kImportedFileTable)};
    return names;
}

// Column definitions (name, a blank, the type) of table `index` of DBTableNames; empty otherwise.
QStringList columnDefinitions(int index);
// The creation statement's lines: "CREATE TABLE name (", the definitions, " ) ".
QStringList createTableLines(int index);
// Index statements for the look-ups the program makes on table `index`.
QStringList indexStatements(int index);
// Creates the file fingerprint table and the indexes the duplicate checks use where an older file
// lacks them; harmless when they are there.
QStringList duplicateCheckStatements();

// The tables and indexes on a database server, each created only where it is missing. The same
// tables and column names as in a file; day counts and limits are double precision, DownLoad an
// identity column.
QStringList serverSchemaStatements();
// The indexes of a server database for the Events page's sort orders (part of the above), and
// their names: a copy into an empty server database makes them after the rows are in, which is
// many times quicker than keeping them up to date row by row.
QStringList serverSortIndexStatements();
QStringList serverSortIndexNames();
// A file's indexes for sorting the Events page by event and by limit (the other orders come from
// indexes the file has anyway), and their names. Older files get them when they are opened.
QStringList fileSortIndexStatements();
QStringList fileSortIndexNames();

// The fields each table view declares.
QStringList eventFields();
QStringList downloadFields();
QStringList equipmentFields();

} // namespace schema
