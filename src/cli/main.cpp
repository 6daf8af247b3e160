// quenvara-cli: the headless companion of the desktop program.
//
//   quenvara-cli import [--db FILE] [--backup | --delete | --keep] [--force]
//                       [--duplicates skip|import] FILE...
//   quenvara-cli report [--db FILE] (--unit SERIAL | --all) [--from DATE --to DATE] --pdf FILE
//   quenvara-cli clear [--db FILE] --from DATE --to DATE
//   quenvara-cli export [--db FILE] [--unit SERIAL] [--download N] [--from DATE --to DATE]
//                       [--event CODE]... [--overloads] --csv FILE|-
//   quenvara-cli summary [--db FILE] [--from DATE --to DATE] --csv FILE|-
//   quenvara-cli units [--db FILE] list | add SERIAL [DESCRIPTION] | describe SERIAL DESCRIPTION
//                      | remove SERIAL
//
// Exit status: 0 done (a skipped duplicate too), 1 done but needs attention (damaged records
// skipped, a file stopped, kept instead of backed up or deleted), 2 a usage, file or database
// error with nothing half-done, 3 nothing matched (a report without events). A file is stored
// whole or not at all.
#include "core/database/copydb.h"
#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/database/unitregister.h"
#include "core/events/eventcsv.h"
#include "core/logimport/importer.h"
#include "core/overview/fleetsummary.h"
#include "core/reports/recordclearing.h"
#include "core/reports/reportprinting.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/prompts.h"
#include "platform/paths.h"
#include "quenvara_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// The program's questions go to these prompts until the scope ends.
struct PromptsInUse {
    // Installs the given prompts as the program-wide instance for this object's lifetime. The
    // destructor clears the instance, so the prompts object must outlive it.
    explicit PromptsInUse(Prompts& prompts) { Prompts::setInstance(&prompts); }
    ~PromptsInUse() { Prompts::setInstance(nullptr); }
    // Copying is refused, so that no copy's destructor can clear the instance while the original
    // is still in scope.
    PromptsInUse(const PromptsInUse&) = delete;
    PromptsInUse& operator=(const PromptsInUse&) = delete;
};

// These exit statuses are the ones the help texts promise. kExitError also covers an interrupted
// report, clear, export or copy.
constexpr int kExitClean = 0;
constexpr int kExitAttention = 1;
constexpr int kExitError = 2;
constexpr int kExitNothingMatched = 3;

// The program name heads every message and stands in the usage lines.
const char* const kProgram = "quenvara-cli";

// Function-local statics, created on first use. QTextStream buffers its output, so each writer
// flushes after its lines to keep messages in order with the other stream.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Prints the message and a help hint, then gives exit status 2. For example, usageError("no file
// to import", "import") prints "quenvara-cli: no file to import" and then "Try 'quenvara-cli
// import --help'." Without a command the hint is "Try 'quenvara-cli --help'".
int usageError(const QString& message, const QString& command = QString()) {
    err() << kProgram << ": " << message << "\n"
          << "Try '" << kProgram << (command.isEmpty() ? QString() : QLatin1Char(' ') + command)
          << " --help'.\n";
    err().flush();
    return kExitError;
}

// Every %1 in the text becomes the program name.
QString topHelp() {
    return QStringLiteral(
               "Usage: %1 COMMAND [options] [arguments]\n"
               "\n"
               "Works on the forklift event database without a window.\n"
               "\n"
               "Commands:\n"
               "  import    Read logger files (*.fls) into the event database\n"
               "  report    Write the event report of one unit or of all equipment as PDF\n"
               "  clear     Delete the events of a range of days\n"
               "  export    Write the events that match filters as CSV\n"
               "  summary   Write the per-unit summary of the fleet as CSV\n"
               "  units     List, add, describe or remove units of the unit register\n"
               "  copy-db   Copy every table into a new database file or an empty server database\n"
               "\n"
               "Exit status: 0 done; 1 done, but needs attention (see the command's help);\n"
               "2 usage or error, nothing half-done; 3 nothing matched.\n"
               "\n"
               "Options:\n"
               "  -h, --help     Show this help\n"
               "  -v, --version  Show the version\n"
               "\n"
               "'%1 COMMAND --help' explains a command.\n")
        .arg(QLatin1String(kProgram));
}

// Anything the data module says while the import runs goes to standard error; the importer itself
// asks nothing here (its options carry the answers) and hands its warnings to the import command.
class ImportPrompts : public Prompts {
public:
    // Prints only warnings and errors, each on one line, because line breaks are turned into
    // spaces. Every question gets its default answer at once, so nothing ever waits for input.
    Answer ask(Kind kind, const QString& text, Buttons, Answer defaultAnswer, const QString&) override {
        if (kind == Kind::Warning || kind == Kind::Error) {
            err() << kProgram << ": " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << "\n";
            err().flush();
        }
        return defaultAnswer;
    }
};

// The database of --db or of the settings: a file, which must exist, or a database server's
// connection URI. Empty after a message when the file does not exist.
QString existingDatabase(const QCommandLineParser& parser, const QCommandLineOption& db) {
    // The settings path is set before configuredDatabase is asked, for the case where --db is
    // absent.
    Info().RegPath = QString::fromLatin1(kSettingsKeyPath);
    const QString database = parser.isSet(db) ? parser.value(db) : TdmDataBase::configuredDatabase();
    // A server URI is passed on without any check here; only opening it can fail.
    if (dbengine::isServerUri(database))
        return database;
    const QFileInfo info(database);
    // isFile is false both for a missing path and for a folder, and the message tells the two
    // apart. The empty result tells callers that the reason has been printed already, and each of
    // them then exits with 2.
    if (!info.isFile()) {
        err() << kProgram << ": database file \"" << QDir::toNativeSeparators(database) << "\" "
              << (info.exists() ? "is not a file" : "does not exist") << "\n";
        err().flush();
        return {};
    }
    return database;
}

// All the commands share one --db option; %1 is the command's verb, for example "import into" or
// "delete from".
QCommandLineOption databaseOption(const QString& what) {
    return QCommandLineOption(QStringLiteral("db"),
                              QStringLiteral("The event database to %1: a file, which must exist, or a "
                                             "server's postgresql:// URI (default: the database the settings "
                                             "name).")
                                  .arg(what),
                              QStringLiteral("FILE|URI"));
}

// Parses and checks the options, checks that every file exists, opens the database and refuses any
// file that is not a log file. It then imports the files in the order given, printing one summary
// line each, and stops at the first file that fails.
int runImport(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads logger files into the event database: one download per file (the unit's serial number\n"
        "from the file name), one event per sound record. Damaged records are reported on standard\n"
        "error and skipped. Each file is stored whole in one transaction or not at all; on an error\n"
        "the import stops and the file is left where it is.\n"
        "\n"
        "After a file is stored it is backed up (renamed to .f~s and moved to the backup folder),\n"
        "deleted or kept, as the options say; without one, as the settings \"Backup On Read\" and\n"
        "\"Delete On Read\" say. A file with damaged records is deleted only with --delete --force.\n"
        "\n"
        "A file that is an SQLite database (such as the event database itself) is refused as not a\n"
        "log file before anything is stored.\n"
        "\n"
        "One line per file on standard output:\n"
        "  FILE<tab>serial=S read=N stored=N already=N damaged=N download=N file=backed-up|deleted|kept\n"
        "and \" stopped-at=N\" when reading the file stopped at damaged record N (the events before it\n"
        "are stored; the file is kept). already=N counts the file's events that the unit (serial\n"
        "number) had stored already; they are not stored again, and a file whose events are all\n"
        "stored already gets no download (download=-1). In FILE and S a backslash, TAB, line feed and\n"
        "carriage return are written \\\\, \\t, \\n and \\r. A backup or delete that could not be done\n"
        "is said on standard error and the line gives the real outcome.\n"
        "\n"
        "A file imported before (same size and SHA-256, its download still in the database) is a\n"
        "duplicate: with --duplicates skip (the default) it is not stored again, its line says\n"
        "\"stored=0 ... download=- duplicate-of=N\" (N the download it was imported as), and it is\n"
        "backed up, deleted or kept as the options say, since its events are in the database;\n"
        "--duplicates import stores it again, whole, as a new download.\n"
        "A backup whose name the backup folder holds already is given a number, \"NAME (2).f~s\";\n"
        "no file is ever replaced.\n"
        "\n"
        "Exit status: 0 every file was stored clean or skipped as a duplicate, and backed up, deleted\n"
        "or kept as asked; 1 stored, but needs attention: some records were damaged and skipped, a\n"
        "file was stopped, a file could not be backed up or deleted (it was kept), or something failed\n"
        "after a file was stored (the import stops there; that file's line is printed); 2 usage,\n"
        "file or database error (the file in question and those after it were not stored)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db = databaseOption(QStringLiteral("import into"));
    const QCommandLineOption backup(QStringLiteral("backup"), QStringLiteral("Back every stored file up."));
    const QCommandLineOption remove(
        QStringLiteral("delete"),
        QStringLiteral("Delete every stored file (one with damaged records only with "
                       "--force)."));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Leave every file where it is."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("With --delete: delete files with damaged records too."));
    const QCommandLineOption duplicates(
        QStringLiteral("duplicates"),
        QStringLiteral("What to do with a file imported before: skip (the default) or import it again."),
        QStringLiteral("skip|import"), QStringLiteral("skip"));
    parser.addOptions({help, db, backup, remove, keep, force, duplicates});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Logger files to import, in this order."),
                                 QStringLiteral("FILE..."));

    const QString command = QStringLiteral("import");
    // An unknown option or a missing option value ends here with exit status 2.
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The parser names only the program; the command belongs in the usage line.
        const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
        text = QStringLiteral("Usage: %1 import [options] FILE...\n").arg(QLatin1String(kProgram)) +
               text.mid(firstBreak);
        out() << text;
        out().flush();
        return kExitClean;
    }

    // At most one of the three may be given. With none, the importer's own defaults stand (see the
    // check on the three options below).
    const int fileOptions = int(parser.isSet(backup)) + int(parser.isSet(remove)) + int(parser.isSet(keep));
    if (fileOptions > 1)
        return usageError(QStringLiteral("choose one of --backup, --delete and --keep"), command);
    // --force may only be given together with --delete.
    if (parser.isSet(force) && !parser.isSet(remove))
        return usageError(QStringLiteral("--force goes with --delete"), command);
    // The option defaults to "skip", so the value is always present; any other word is refused.
    const QString duplicatesValue = parser.value(duplicates);
    if (duplicatesValue != QLatin1String("skip") && duplicatesValue != QLatin1String("import"))
        return usageError(QStringLiteral("--duplicates takes skip or import"), command);
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return usageError(QStringLiteral("no file to import"), command);

    // Every file must be there before anything is stored.
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists() || !info.isFile()) {
            err() << kProgram << ": " << file << ": " << (info.exists() ? "not a file" : "no such file")
                  << "\n";
            err().flush();
            return kExitError;
        }
    }

    // The prompts are installed before the database is opened, so whatever the data module says
    // from then on goes to standard error.
    ImportPrompts prompts;
    const PromptsInUse promptsInUse(prompts);

    Info().RegPath = QString::fromLatin1(kSettingsKeyPath);
    try {
        // Never created here: a missing database is an error.
        const QString database = existingDatabase(parser, db);
        if (database.isEmpty())
            return kExitError;

        // The connection lives until the end of the try block, across all the files.
        TdmDataBase dm;
        dm.OpenDBConnection(database);

        // A database given as a log file is refused before anything is stored.
        for (const QString& file : files) {
            // Every file is checked before the first one is imported, so a refusal leaves the
            // database as it was. An empty answer means the file is acceptable.
            const QString why = logimport::whyNotALogFile(file, database);
            if (!why.isEmpty()) {
                err() << kProgram << ": " << logimport::escapedForLine(file) << ": " << why
                      << "; nothing was imported\n";
                err().flush();
                return kExitError;
            }
        }

        // Nothing is asked: damaged records are said on standard error and skipped, a damaged file
        // is deleted only when forced.
        QString currentFile;
        logimport::ImportOptions options;
        // The callback captures currentFile by reference. Messages given while a file is imported
        // are therefore prefixed with that file's escaped name, and messages given at any other
        // time have no prefix.
        options.report = [&currentFile](const QString& text) {
            err() << kProgram << ": ";
            if (!currentFile.isEmpty())
                err() << currentFile << ": ";
            err() << text << "\n";
            err().flush();
        };
        // Damaged files are deleted only with --force, which the check above allows only together
        // with --delete.
        options.deleteDamagedFiles = parser.isSet(force);
        options.suppressWarnings = false;
        options.duplicateFiles = duplicatesValue == QLatin1String("import")
                                     ? logimport::DuplicateFiles::Import
                                     : logimport::DuplicateFiles::Skip;
        // The two fields are overridden only when one of the three options was given. --keep sets
        // both to false, and --backup sets only backupOnRead. Without any of the options, both
        // fields are left as ImportOptions has them.
        if (parser.isSet(backup) || parser.isSet(remove) || parser.isSet(keep)) {
            options.backupOnRead = parser.isSet(backup);
            options.deleteOnRead = parser.isSet(remove);
        }
        logimport::LogImporter importer(&dm);
        importer.setOptions(options);

        bool attention = false;
        for (const QString& file : files) {
            // The name is set just before the import and cleared just after, so no later message
            // carries a stale file name.
            currentFile = logimport::escapedForLine(file);
            const logimport::FileImportResult result = importer.importFile(file);
            currentFile.clear();
            // A failure without a download means nothing of this file was stored. No line is
            // printed, and the files after it are left untouched.
            if (result.failed() && result.download < 0)
                return kExitError; // the importer has said why; the rest stays untouched
            // Here the file is stored, so its line is printed even if something failed afterwards.
            out() << logimport::summaryLine(result) << "\n";
            out().flush();
            // The file was stored but a later step failed. The import stops with status 1, and the
            // remaining files are not imported.
            if (result.failed())
                return kExitAttention; // stored, but what came after went wrong; the rest waits
            // Attention is only remembered; the loop goes on with the next file, and the status is
            // decided after the last one.
            attention = attention || result.needsAttention();
        }
        return attention ? kExitAttention : kExitClean;
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "\n";
        err().flush();
        return kExitError;
    }
}

// ---- report and clear ----------------------------------------------------------------------

// Ctrl-C during a long report or deletion: the work stops at the next page or slice, the PDF is not
// written and the deletion is rolled back.
volatile std::sig_atomic_t g_interrupted = 0;
// The handler only sets the flag. The long-running work reads it through its progress callbacks
// and stops at the next page, slice or row.
void onInterrupt(int) {
    g_interrupted = 1;
}
// The constructor clears the flag, so an earlier interrupt does not cancel this run, and installs
// the handler. The destructor puts back the handler that was there before.
struct InterruptGuard {
    InterruptGuard() {
        g_interrupted = 0;
        m_previous = std::signal(SIGINT, onInterrupt);
    }
    ~InterruptGuard() { std::signal(SIGINT, m_previous); }
    void (*m_previous)(int) = SIG_DFL;
};

// Every message of the report and clear commands goes to standard error, on one line; warnings and
// errors are remembered, since they decide the exit status.
class MessagePrompts : public Prompts {
public:
    // Set by any warning or error. runReport uses it to choose between status 2 and status 3 when
    // no report comes back.
    bool trouble = false;
    // Unlike ImportPrompts, this prints messages of every kind, information too, but only warnings
    // and errors count as trouble.
    Answer ask(Kind kind, const QString& text, Buttons, Answer defaultAnswer, const QString&) override {
        if (kind == Kind::Warning || kind == Kind::Error)
            trouble = true;
        err() << kProgram << ": " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << "\n";
        err().flush();
        return defaultAnswer;
    }
};

// For example, the usage "clear [--db FILE] --from DATE --to DATE" gives "Usage: quenvara-cli
// clear [--db FILE] --from DATE --to DATE", followed by the parser's help from its first line
// break on. The status is always 0.
int printCommandHelp(const QCommandLineParser& parser, const QString& usage) {
    QString text = parser.helpText();
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    out() << QStringLiteral("Usage: %1 %2\n").arg(QLatin1String(kProgram), usage) << text.mid(firstBreak);
    out().flush();
    return kExitClean;
}

// A day given as YYYY-MM-DD; invalid otherwise.
QDate parseDay(const QString& text) {
    // The pattern demands exactly four, two and two digits, so "2020-1-5" is refused. fromString
    // then refuses days that do not exist, so "2020-02-30" passes the pattern but gives an invalid
    // date.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return form.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
}

// An option that takes one value, shown as DATE in the help.
QCommandLineOption dayOption(const char* name, const QString& description) {
    return QCommandLineOption(QLatin1String(name), description, QStringLiteral("DATE"));
}

// Checks a range of days given as --from and --to: both YYYY-MM-DD, the first not after the last.
// Empty when it is sound, else the usage message.
QString rangeProblem(const QDate& first, const QDate& last) {
    // Equal days are allowed: --from 2021-03-01 --to 2021-03-01 covers that one day.
    if (!first.isValid() || !last.isValid())
        return QStringLiteral("dates are written YYYY-MM-DD");
    if (first > last)
        return QStringLiteral("--from is after --to");
    return {};
}

// Reads --from and --to when given: both or neither. Empty when sound (the days are set when given),
// else the usage message.
QString readRange(const QCommandLineParser& parser, const QCommandLineOption& from,
                  const QCommandLineOption& to, QDate& first, QDate& last) {
    // Giving only one of the two options is a usage error.
    if (parser.isSet(from) != parser.isSet(to))
        return QStringLiteral("--from and --to go together");
    // Neither was given: first and last are left as the caller had them, and the empty result
    // means no problem.
    if (!parser.isSet(from))
        return {};
    first = parseDay(parser.value(from));
    last = parseDay(parser.value(to));
    return rangeProblem(first, last);
}

// Checks the options, opens the database, builds the report of one unit or of all equipment, and
// writes it as PDF with a page callback that watches for Ctrl-C. It prints one line with the pages
// and events written.
int runReport(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the event report of one unit (--unit, by its serial number) or of all registered\n"
        "equipment (--all) to a PDF file, laid out by the report templates beside the program (or,\n"
        "installed, in ../share/quenvara from it): the same report the preview window shows.\n"
        "Without --from and --to the report takes every event; with them, the events of those days\n"
        "(both included). Downloads of units that are not in the unit register are named on\n"
        "standard error and left out of the all-equipment report.\n"
        "\n"
        "The file appears only when complete; Ctrl-C stops without leaving one.\n"
        "\n"
        "One line on standard output:\n"
        "  FILE<tab>pages=N events=N\n"
        "\n"
        "Exit status: 0 the report was written; 2 usage (also a --from after --to), database,\n"
        "template or file error, or interrupted; 3 nothing to print (an unknown unit, or no event in\n"
        "the range): no file is written and the reason is on standard error. Each unregistered\n"
        "unit is named once."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db = databaseOption(QStringLiteral("report on"));
    const QCommandLineOption unit(QStringLiteral("unit"),
                                  QStringLiteral("The unit's serial number (plant ID)."),
                                  QStringLiteral("SERIAL"));
    const QCommandLineOption all(QStringLiteral("all"), QStringLiteral("Every registered unit."));
    const QCommandLineOption from = dayOption("from", QStringLiteral("First day, YYYY-MM-DD."));
    const QCommandLineOption to = dayOption("to", QStringLiteral("Last day, YYYY-MM-DD."));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("The PDF file to write."),
                                 QStringLiteral("FILE"));
    parser.addOptions({help, db, unit, all, from, to, pdf});

    const QString command = QStringLiteral("report");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(help))
        return printCommandHelp(
            parser, QStringLiteral("report [--db FILE] (--unit SERIAL | --all) [--from DATE --to DATE] "
                                   "--pdf FILE"));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), command);
    // Exactly one of --unit and --all must be given; giving both is refused like giving neither.
    if (parser.isSet(unit) == parser.isSet(all))
        return usageError(QStringLiteral("choose one of --unit and --all"), command);
    if (parser.isSet(unit) && parser.value(unit).isEmpty())
        return usageError(QStringLiteral("--unit needs a serial number"), command);
    if (parser.isSet(from) != parser.isSet(to))
        return usageError(QStringLiteral("--from and --to go together"), command);
    // An empty file name counts as missing.
    if (!parser.isSet(pdf) || parser.value(pdf).isEmpty())
        return usageError(QStringLiteral("--pdf FILE is missing"), command);

    reports::DateSelection dates;
    // Without a range, every date is taken. With one, both ends are set to midnight of their day.
    dates.allDates = !parser.isSet(from);
    if (!dates.allDates) {
        const QDate first = parseDay(parser.value(from));
        const QDate last = parseDay(parser.value(to));
        if (const QString problem = rangeProblem(first, last); !problem.isEmpty())
            return usageError(problem, command);
        dates.from = QDateTime(first, QTime(0, 0));
        dates.to = QDateTime(last, QTime(0, 0));
    }

    // Prompts and the interrupt handler are installed before any database work, so the report's
    // messages are printed and counted, and Ctrl-C is caught from the start.
    MessagePrompts prompts;
    const PromptsInUse promptsInUse(prompts);
    InterruptGuard interrupts;
    try {
        const QString database = existingDatabase(parser, db);
        if (database.isEmpty())
            return kExitError;
        TdmDataBase dm;
        dm.OpenDBConnection(database);
        // The templates are looked up from the program's own folder, so the report depends on
        // where the program is installed.
        const QString folder = platformpaths::programFolder();
        std::unique_ptr<reports::Report> report =
            parser.isSet(unit)
                ? reports::ReportByPlantID(dm, folder, parser.value(unit), dates)
                : reports::ReportAllData(dm, folder, dates, reports::UnregisteredNotice::OncePerUnit);
        // No report came back: after a warning or an error, such as a missing template, the status
        // is 2; otherwise nothing matched and the status is 3.
        if (!report)
            return prompts.trouble ? kExitError : kExitNothingMatched;
        // No empty report: the unit has no event (or is unknown) on those days.
        if (parser.isSet(unit) && !reports::eventQueryHasRows(dm)) {
            prompts.information(reports::noDataMessage());
            return kExitNothingMatched;
        }
        const QString file = parser.value(pdf);
        const reports::RenderOutcome outcome =
            report->writePdf(file, [](int, int) { return g_interrupted == 0; });
        if (outcome.cancelled) {
            err() << kProgram << ": interrupted; no file was written\n";
            err().flush();
            return kExitError;
        }
        // A tab separates the file name from the figures, as the help describes.
        out() << file << "\tpages=" << outcome.pages << " events=" << outcome.rows << "\n";
        out().flush();
        return kExitClean;
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "\n";
        err().flush();
        return kExitError;
    }
}

// Deletes the events of a range of days, and the downloads left without events, through
// deleteRange. It prints both counts. Unlike the other commands, --from and --to are both required
// here.
int runClear(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Deletes every event of the days --from to --to (both included, whatever the time of day),\n"
        "then every download left without events, as \"Clear Old Records\" does. Both go in one\n"
        "transaction: all or nothing. Nothing else is touched when no event is in the range.\n"
        "Ctrl-C stops and deletes nothing.\n"
        "\n"
        "One line on standard output:\n"
        "  events=N downloads=N\n"
        "\n"
        "Exit status: 0 done (possibly deleting nothing), 2 usage (also a --from after --to) or\n"
        "database error, or interrupted."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db = databaseOption(QStringLiteral("delete from"));
    const QCommandLineOption from = dayOption("from", QStringLiteral("First day, YYYY-MM-DD."));
    const QCommandLineOption to = dayOption("to", QStringLiteral("Last day, YYYY-MM-DD."));
    parser.addOptions({help, db, from, to});

    const QString command = QStringLiteral("clear");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(help))
        return printCommandHelp(parser, QStringLiteral("clear [--db FILE] --from DATE --to DATE"));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), command);
    if (!parser.isSet(from) || !parser.isSet(to))
        return usageError(QStringLiteral("--from and --to are needed"), command);
    const QDate first = parseDay(parser.value(from));
    const QDate last = parseDay(parser.value(to));
    if (const QString problem = rangeProblem(first, last); !problem.isEmpty())
        return usageError(problem, command);

    InterruptGuard interrupts;
    try {
        const QString database = existingDatabase(parser, db);
        if (database.isEmpty())
            return kExitError;
        TdmDataBase dm;
        dm.OpenDBConnection(database);
        const recordclearing::ClearResult r =
            recordclearing::deleteRange(dm, first, last, [](qint64, qint64) { return g_interrupted == 0; });
        // Only Done gives status 0. Every other outcome prints its message and falls through to
        // the shared flush and status 2.
        switch (r.outcome) {
        case recordclearing::Outcome::Done:
            out() << "events=" << r.events << " downloads=" << r.downloads << "\n";
            out().flush();
            return kExitClean;
        case recordclearing::Outcome::Cancelled:
            err() << kProgram << ": interrupted; nothing was deleted\n";
            break;
        case recordclearing::Outcome::EventsFailed:
            err() << kProgram << ": Error Deleting Event Records! " << r.error << "\n";
            break;
        case recordclearing::Outcome::DownloadsFailed:
            err() << kProgram << ": Error Deleting Download Records! " << r.error
                  << "; nothing was deleted\n";
            break;
        }
        err().flush();
        return kExitError;
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "\n";
        err().flush();
        return kExitError;
    }
}

// Builds an event filter from the options, then writes the matching events as CSV either to
// standard output or to a named file. A Ctrl-C callback is checked per row.
int runExport(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the events that match the filters as CSV: UTF-8 without byte-order mark, CRLF line\n"
        "ends, RFC 4180 quoting (a field with a comma, a quote or a line break is quoted, quotes\n"
        "doubled). The first line is always\n"
        "  DownLoad,PlantID,Description,Date,Time,LogEvent,Event,LimitValue,LimitEngSet\n"
        "Date YYYY-MM-DD and Time HH:MM:SS as the logger recorded them (nearest second), both empty\n"
        "for an event without a date; LogEvent the event code, Event its name (empty for codes\n"
        "without one); LimitValue the shortest decimal of the scaled limit (12.34), LimitEngSet its\n"
        "scale (2); both empty for events without a limit. Description comes from the unit register.\n"
        "Rows are ordered by download, then by their place in the log file. Filters combine; with\n"
        "--from and --to (both days included) events without a date are left out.\n"
        "\n"
        "A file appears only when complete: an error or Ctrl-C leaves no file (and an older file of\n"
        "that name as it was).\n"
        "\n"
        "Exit status: 0 at least one event was written; 3 no event matched (the header line is still\n"
        "written); 2 usage or database error, or interrupted."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db = databaseOption(QStringLiteral("read"));
    const QCommandLineOption unit(QStringLiteral("unit"),
                                  QStringLiteral("Only the unit with this serial number."),
                                  QStringLiteral("SERIAL"));
    const QCommandLineOption download(QStringLiteral("download"), QStringLiteral("Only this download."),
                                      QStringLiteral("N"));
    const QCommandLineOption from = dayOption("from", QStringLiteral("First day, YYYY-MM-DD."));
    const QCommandLineOption to = dayOption("to", QStringLiteral("Last day, YYYY-MM-DD."));
    const QCommandLineOption event(QStringLiteral("event"),
                                   QStringLiteral("Only events with this code (0..255); may be given again."),
                                   QStringLiteral("CODE"));
    const QCommandLineOption overloads(
        QStringLiteral("overloads"),
        QStringLiteral("Only overloads: codes 0 (over 90 %), 2 (over 100 %) and 9 "
                       "(peak load)."));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("The CSV file to write; - for standard output."),
                                 QStringLiteral("FILE"));
    parser.addOptions({help, db, unit, download, from, to, event, overloads, csv});

    const QString command = QStringLiteral("export");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(help))
        return printCommandHelp(parser,
                                QStringLiteral("export [--db FILE] [--unit SERIAL] [--download N] "
                                               "[--from DATE --to DATE] [--event CODE]... [--overloads] "
                                               "--csv FILE|-"));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), command);
    if (!parser.isSet(csv) || parser.value(csv).isEmpty())
        return usageError(QStringLiteral("--csv FILE is missing"), command);

    // Filter fields whose options are absent keep their default values.
    events::EventFilter filter;
    if (parser.isSet(unit)) {
        filter.unit = parser.value(unit);
        if (filter.unit.isEmpty())
            return usageError(QStringLiteral("--unit needs a serial number"), command);
    }
    if (parser.isSet(download)) {
        bool ok = false;
        // The value must be a whole number; "12x" or an empty value is refused.
        const qint64 n = parser.value(download).toLongLong(&ok);
        if (!ok)
            return usageError(QStringLiteral("--download needs a download number"), command);
        filter.download = n;
    }
    // Fills filter.from and filter.to only when both days are given and sound.
    if (const QString problem = readRange(parser, from, to, filter.from, filter.to); !problem.isEmpty())
        return usageError(problem, command);
    if (parser.isSet(event)) {
        QList<int> codes;
        // --event may be repeated. Each value must lie between 0 and 255, and the first bad one is
        // named in the usage error; for example, --event 7 --event 300 is refused because of 300.
        for (const QString& text : parser.values(event)) {
            bool ok = false;
            const int code = text.toInt(&ok);
            if (!ok || code < 0 || code > 255)
                return usageError(QStringLiteral("an event code is a number from 0 to 255: '%1'").arg(text),
                                  command);
            codes << code;
        }
        filter.codes = codes;
    }
    // The overload switch is passed on as given, together with any codes.
    filter.overloadsOnly = parser.isSet(overloads);

    InterruptGuard interrupts;
    try {
        const QString database = existingDatabase(parser, db);
        if (database.isEmpty())
            return kExitError;
        TdmDataBase dm;
        dm.OpenDBConnection(database);
        // Looks up the data module's connection without opening a second one. OpenDBConnection has
        // already opened it.
        const QSqlDatabase connection = QSqlDatabase::database(dm.connectionName(), false);
        const auto keepGoing = [](qint64) { return g_interrupted == 0; };
        const QString file = parser.value(csv);
        events::CsvResult r;
        // "-" stands for standard output, wrapped in a QFile and flushed after writing because
        // QFile buffers. Any other name goes through exportCsvFile.
        if (file == QLatin1String("-")) {
            QFile standardOutput;
            if (!standardOutput.open(stdout, QIODevice::WriteOnly))
                throw EInOutError(QStringLiteral("cannot write to standard output"));
            r = events::writeCsv(connection, filter, standardOutput, keepGoing);
            standardOutput.flush();
        } else {
            r = events::exportCsvFile(connection, filter, file, keepGoing);
        }
        // The results are checked in this order: interruption, error, no rows. So a run without
        // rows still gives status 3 only when it was neither cancelled nor failed.
        if (r.cancelled) {
            err() << kProgram << ": interrupted"
                  << (file == QLatin1String("-") ? "" : "; no file was written") << "\n";
            err().flush();
            return kExitError;
        }
        if (!r.error.isEmpty()) {
            err() << kProgram << ": " << r.error << "\n";
            err().flush();
            return kExitError;
        }
        if (r.rows == 0) {
            err() << kProgram << ": no event matches\n";
            err().flush();
            return kExitNothingMatched;
        }
        return kExitClean;
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "\n";
        err().flush();
        return kExitError;
    }
}

// Computes the per-unit summaries for the range and writes them as CSV. There is no interrupt
// guard, so Ctrl-C keeps its usual effect here.
int runSummary(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Writes the fleet overview's unit table as CSV: UTF-8 without byte-order mark, CRLF line\n"
            "ends, RFC 4180 quoting. The first line is always\n"
            "  %1\n"
            "One line per unit with events in the range, ordered by PlantID (the unit's serial number);\n"
            "Description from the unit register (empty for a unit not in it); Downloads the unit's\n"
            "downloads made in the range; FirstDate and LastDate YYYY-MM-DD; MaxPeak the highest limit\n"
            "of a peak-load event as the shortest decimal (empty without one); then the count of each\n"
            "event code 0 to 11 and of all other codes. With --from and --to (both days included)\n"
            "events and downloads without a date are left out.\n"
            "\n"
            "Exit status: 0 at least one unit was written; 3 no event in the range (the header line is\n"
            "still written); 2 usage or database error.")
            .arg(QLatin1String(overview::kCsvHeader)));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db = databaseOption(QStringLiteral("read"));
    const QCommandLineOption from = dayOption("from", QStringLiteral("First day, YYYY-MM-DD."));
    const QCommandLineOption to = dayOption("to", QStringLiteral("Last day, YYYY-MM-DD."));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("The CSV file to write; - for standard output."),
                                 QStringLiteral("FILE"));
    parser.addOptions({help, db, from, to, csv});

    const QString command = QStringLiteral("summary");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(help))
        return printCommandHelp(parser,
                                QStringLiteral("summary [--db FILE] [--from DATE --to DATE] --csv FILE|-"));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), command);
    if (!parser.isSet(csv) || parser.value(csv).isEmpty())
        return usageError(QStringLiteral("--csv FILE is missing"), command);
    overview::DayRange range;
    if (const QString problem = readRange(parser, from, to, range.from, range.to); !problem.isEmpty())
        return usageError(problem, command);

    try {
        const QString database = existingDatabase(parser, db);
        if (database.isEmpty())
            return kExitError;
        TdmDataBase dm;
        dm.OpenDBConnection(database);
        const QSqlDatabase connection = QSqlDatabase::database(dm.connectionName(), false);
        // The summaries are computed before anything is written, so a database error throws before
        // any output is made.
        const QList<overview::UnitSummary> units = overview::unitSummaries(connection, range);
        const QString file = parser.value(csv);
        if (file == QLatin1String("-")) {
            QFile standardOutput;
            if (!standardOutput.open(stdout, QIODevice::WriteOnly))
                throw EInOutError(QStringLiteral("cannot write to standard output"));
            overview::writeCsv(units, standardOutput);
            standardOutput.flush();
        } else if (const QString why = overview::exportCsvFile(units, file); !why.isEmpty()) {
            err() << kProgram << ": " << QDir::toNativeSeparators(file) << ": " << why << "\n";
            err().flush();
            return kExitError;
        }
        // Checked after writing, so the header line exists even when the status is 3.
        if (units.isEmpty()) {
            err() << kProgram << ": no event in the range\n";
            err().flush();
            return kExitNothingMatched;
        }
        return kExitClean;
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "\n";
        err().flush();
        return kExitError;
    }
}

// Checks the action and its argument count, then lists, adds, describes or removes a unit of the
// register through the data module's connection.
int runUnits(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The unit register for scripts:\n"
        "  list                          one line per unit, SERIAL<tab>DESCRIPTION, by serial number\n"
        "  add SERIAL [DESCRIPTION]      registers a unit\n"
        "  describe SERIAL DESCRIPTION   changes a unit's description (\"\" clears it)\n"
        "  remove SERIAL                 takes a unit out of the register (its events stay)\n"
        "\n"
        "A serial number has 1 to 15 characters, a description at most 50; neither holds a tab or a\n"
        "line break. A refused change stores nothing. In the list, a backslash, TAB, line feed and\n"
        "carriage return stored by other means are written \\\\, \\t, \\n and \\r.\n"
        "\n"
        "Exit status: 0 done; 2 usage or database error, a serial number that is there already\n"
        "(add: \"Duplicate Unit Serial Number\") or not there (describe, remove), or a value that\n"
        "cannot be stored."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db = databaseOption(QStringLiteral("use"));
    parser.addOptions({help, db});
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, add, describe or remove."));

    const QString command = QStringLiteral("units");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(help))
        return printCommandHelp(parser, QStringLiteral("units [--db FILE] list | add SERIAL [DESCRIPTION] | "
                                                       "describe SERIAL DESCRIPTION | remove SERIAL"));
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(QStringLiteral("no action given (list, add, describe or remove)"), command);
    const QString action = args.first();
    // The arguments after the action: "add U001 Forklift" gives 2.
    const qsizetype given = args.size() - 1;
    // Every action's argument count is checked before the database is opened, so a usage error
    // never touches it.
    if (action == QLatin1String("list")) {
        if (given != 0)
            return usageError(QStringLiteral("list takes no arguments"), command);
    } else if (action == QLatin1String("add")) {
        if (given < 1 || given > 2)
            return usageError(QStringLiteral("add takes SERIAL [DESCRIPTION]"), command);
    } else if (action == QLatin1String("describe")) {
        if (given != 2)
            return usageError(QStringLiteral("describe takes SERIAL DESCRIPTION"), command);
    } else if (action == QLatin1String("remove")) {
        if (given != 1)
            return usageError(QStringLiteral("remove takes SERIAL"), command);
    } else {
        return usageError(QStringLiteral("unknown action '%1'").arg(action), command);
    }

    try {
        const QString database = existingDatabase(parser, db);
        if (database.isEmpty())
            return kExitError;
        TdmDataBase dm;
        dm.OpenDBConnection(database);
        const QSqlDatabase connection = QSqlDatabase::database(dm.connectionName(), false);
        if (action == QLatin1String("list")) {
            // Both fields are escaped, so each unit stays on one tab-separated line.
            for (const unitregister::Unit& u : unitregister::units(connection))
                out() << logimport::escapedForLine(u.serialNumber) << '\t'
                      << logimport::escapedForLine(u.description) << '\n';
            out().flush();
        } else if (action == QLatin1String("add")) {
            // Without a description, an empty string is passed. The return values of these calls
            // are not looked at; only a thrown exception makes the status 2.
            unitregister::add(connection, args.at(1), given == 2 ? args.at(2) : QString());
        } else if (action == QLatin1String("describe")) {
            unitregister::describe(connection, args.at(1), args.at(2));
        } else {
            unitregister::remove(connection, args.at(1));
        }
        return kExitClean;
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "\n";
        err().flush();
        return kExitError;
    }
}

// Copies the database named by --from to --to through copyDatabase, with a callback that watches
// for Ctrl-C. It prints the counts that were copied.
int runCopyDb(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption from(
        QStringLiteral("from"),
        QStringLiteral("The database to copy: a file, which must exist, or a server's "
                       "postgresql:// URI."),
        QStringLiteral("FILE|URI"));
    const QCommandLineOption to(
        QStringLiteral("to"),
        QStringLiteral("Where to copy it: a new file (made by this command), or a server "
                       "database without events (its tables are made when missing)."),
        QStringLiteral("FILE|URI"));
    parser.addOptions({help, from, to});
    const QString command = QStringLiteral("copy-db");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(help))
        return printCommandHelp(parser, QStringLiteral("copy-db --from FILE|URI --to FILE|URI"));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), command);
    // An option that is absent gives an empty value, so one check covers both absent and empty.
    if (parser.value(from).isEmpty() || parser.value(to).isEmpty())
        return usageError(QStringLiteral("--from and --to are both needed"), command);
    const QString source = parser.value(from);
    // The source is checked like existingDatabase checks its database, but without the settings
    // fallback; the target is left to copyDatabase.
    if (!dbengine::isServerUri(source) && !QFileInfo(source).isFile()) {
        err() << kProgram << ": database file \"" << QDir::toNativeSeparators(source)
              << "\" does not exist\n";
        err().flush();
        return kExitError;
    }

    // Only warnings and errors are printed, each on one line.
    ImportPrompts prompts; // anything said on the way goes to standard error
    const PromptsInUse promptsInUse(prompts);
    InterruptGuard interrupts;
    try {
        // The name and count given to the callback are ignored; it returns false once Ctrl-C has
        // set the flag. EAbort is caught first, so an interruption gets its own message.
        const copydb::Counts c = copydb::copyDatabase(
            source, parser.value(to), [](const QString&, qint64) { return g_interrupted == 0; });
        out() << "units=" << c.units << " downloads=" << c.downloads << " events=" << c.events
              << " files=" << c.files << "\n";
        out().flush();
        return kExitClean;
    } catch (const EAbort&) {
        err() << kProgram << ": interrupted; the target was left as it was\n";
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "; the target was left as it was\n";
    }
    err().flush();
    return kExitError;
}

} // namespace

// The application type must be chosen before any application object exists, so argv is read
// directly. Only "report" gets a QGuiApplication, and only then is the offscreen platform set,
// unless QT_QPA_PLATFORM is set already.
int main(int argc, char* argv[]) {
    // A report paints text, which needs the font system of a GUI application; it never needs a display.
    const bool paints = argc > 1 && qstrcmp(argv[1], "report") == 0;
    if (paints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Either application is held through its QCoreApplication base and lives until main returns.
    std::unique_ptr<QCoreApplication> app = paints ? std::make_unique<QGuiApplication>(argc, argv)
                                                   : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENVARA_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    // No command: the message and the general help hint, with status 2.
    if (arguments.size() < 2)
        return usageError(QStringLiteral("no command given"));
    const QString command = arguments.at(1);
    // Help is recognised only as the first argument; after a command, --help goes to that
    // command's parser.
    if (command == QLatin1String("-h") || command == QLatin1String("--help") ||
        command == QLatin1String("help")) {
        out() << topHelp();
        out().flush();
        return kExitClean;
    }
    if (command == QLatin1String("-v") || command == QLatin1String("--version")) {
        out() << kProgram << " " << QUENVARA_VERSION << "\n";
        out().flush();
        return kExitClean;
    }
    // The command's own parser sees "quenvara-cli" followed by the command's arguments.
    QStringList rest = arguments.mid(2);
    // For example, "quenvara-cli clear --from 2021-01-01 --to 2021-01-31" gives the program name
    // followed by the four option words. The parser takes the first entry as the program name.
    rest.prepend(arguments.at(0));
    if (command == QLatin1String("import"))
        return runImport(rest);
    if (command == QLatin1String("report"))
        return runReport(rest);
    if (command == QLatin1String("clear"))
        return runClear(rest);
    if (command == QLatin1String("export"))
        return runExport(rest);
    if (command == QLatin1String("summary"))
        return runSummary(rest);
    if (command == QLatin1String("units"))
        return runUnits(rest);
    if (command == QLatin1String("copy-db"))
        return runCopyDb(rest);
    // Any other first word is refused with status 2 and the general help hint.
    return usageError(QStringLiteral("unknown command '%1'").arg(command));
}
