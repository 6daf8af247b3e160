// quenvara-cli: the headless companion of the desktop program.
//
//   quenvara-cli import [--db FILE] [--backup | --delete | --keep] [--force] FILE...
//
// Exit status: 0 every file clean, 1 some records were damaged (and skipped), 2 a usage, file or
// database error. A file is stored whole or not at all.
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/prompts.h"
#include "platform/paths.h"
#include "quenvara_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kExitClean = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitError = 2;

const char* const kProgram = "quenvara-cli";

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

int usageError(const QString& message, const QString& command = QString()) {
    err() << kProgram << ": " << message << "\n"
          << "Try '" << kProgram << (command.isEmpty() ? QString() : QLatin1Char(' ') + command)
          << " --help'.\n";
    err().flush();
    return kExitError;
}

QString topHelp() {
    return QStringLiteral("Usage: %1 COMMAND [options] [arguments]\n"
                          "\n"
                          "Works on the forklift event database without a window.\n"
                          "\n"
                          "Commands:\n"
                          "  import    Read logger files (*.fls) into the event database\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this help\n"
                          "  -v, --version  Show the version\n"
                          "\n"
                          "'%1 COMMAND --help' explains a command.\n")
        .arg(QLatin1String(kProgram));
}

// Answers the importer's questions from the command line: nothing is asked, damaged records are
// reported on standard error and skipped, a damaged file is deleted only when forced.
class CommandLinePrompts : public Prompts {
public:
    bool forceDelete = false;
    QString currentFile;

    Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
               const QString&) override {
        switch (kind) {
        case Kind::Plain:
        case Kind::Information:
            // The closing count; the per-file summary line says it.
            return defaultAnswer;
        case Kind::Confirmation:
            if (buttons != Buttons::OkCancel)
                return defaultAnswer;
            report(text + (forceDelete ? QStringLiteral(" Yes (--force).")
                                       : QStringLiteral(" No, kept (--force deletes it).")));
            return forceDelete ? Answer::Ok : Answer::Cancel;
        case Kind::Warning:
        case Kind::Error:
            report(text);
            // Skip the damaged record and read on.
            return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
        }
        return defaultAnswer;
    }

private:
    void report(const QString& text) {
        err() << kProgram << ": ";
        if (!currentFile.isEmpty())
            err() << currentFile << ": ";
        err() << text << "\n";
        err().flush();
    }
};

QString summaryLine(const logimport::FileImportResult& r) {
    QString outcome = logimport::outcomeText(r.outcome);
    outcome.replace(QLatin1Char(' '), QLatin1Char('-'));
    return QStringLiteral("%1\tserial=%2 read=%3 stored=%4 damaged=%5 download=%6 file=%7")
        .arg(r.filePath, r.serialNumber)
        .arg(r.recordsRead)
        .arg(r.recordsStored)
        .arg(r.recordsDamaged)
        .arg(r.download)
        .arg(outcome);
}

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
        "One line per file on standard output:\n"
        "  FILE<tab>serial=S read=N stored=N damaged=N download=N file=backed-up|left-renamed|deleted|kept\n"
        "\n"
        "Exit status: 0 every file was clean, 1 some records were damaged, 2 usage, file or database "
        "error."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("The event database to import into (default: the database the "
                                               "settings name). It must exist."),
                                QStringLiteral("FILE"));
    const QCommandLineOption backup(QStringLiteral("backup"), QStringLiteral("Back every stored file up."));
    const QCommandLineOption remove(
        QStringLiteral("delete"),
        QStringLiteral("Delete every stored file (one with damaged records only with "
                       "--force)."));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Leave every file where it is."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("With --delete: delete files with damaged records too."));
    parser.addOptions({help, db, backup, remove, keep, force});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Logger files to import, in this order."),
                                 QStringLiteral("FILE..."));

    const QString command = QStringLiteral("import");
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

    const int fileOptions = int(parser.isSet(backup)) + int(parser.isSet(remove)) + int(parser.isSet(keep));
    if (fileOptions > 1)
        return usageError(QStringLiteral("choose one of --backup, --delete and --keep"), command);
    if (parser.isSet(force) && !parser.isSet(remove))
        return usageError(QStringLiteral("--force goes with --delete"), command);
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

    CommandLinePrompts prompts;
    prompts.forceDelete = parser.isSet(force);
    Prompts::setInstance(&prompts);
    struct RestorePrompts {
        ~RestorePrompts() { Prompts::setInstance(nullptr); }
    } restorePrompts;

    Info().RegPath = QString::fromLatin1(kSettingsKeyPath);
    try {
        QString database = parser.value(db);
        if (!parser.isSet(db))
            database = platformpaths::join(Info().ReturnVariable(ivDATABASEPATH).toString(),
                                           Info().ReturnVariable(ivDATABASENAME).toString());
        // Never created here: a missing database is an error.
        const QFileInfo databaseInfo(database);
        if (!databaseInfo.isFile()) {
            err() << kProgram << ": database file \"" << QDir::toNativeSeparators(database) << "\" "
                  << (databaseInfo.exists() ? "is not a file" : "does not exist") << "\n";
            err().flush();
            return kExitError;
        }

        TdmDataBase dm;
        dm.OpenDBConnection(database);

        logimport::ImportOptions options;
        options.suppressWarnings = false;
        if (parser.isSet(backup) || parser.isSet(remove) || parser.isSet(keep)) {
            options.backupOnRead = parser.isSet(backup);
            options.deleteOnRead = parser.isSet(remove);
        }
        logimport::LogImporter importer(&dm);
        importer.setOptions(options);

        bool damaged = false;
        for (const QString& file : files) {
            prompts.currentFile = file;
            const logimport::FileImportResult result = importer.importFile(file);
            prompts.currentFile.clear();
            if (result.failed())
                return kExitError; // the importer has said why; the rest stays untouched
            out() << summaryLine(result) << "\n";
            out().flush();
            damaged = damaged || !result.clean;
        }
        return damaged ? kExitDamaged : kExitClean;
    } catch (const std::exception& e) {
        err() << kProgram << ": " << errorMessage(e) << "\n";
        err().flush();
        return kExitError;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENVARA_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return usageError(QStringLiteral("no command given"));
    const QString command = arguments.at(1);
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
    rest.prepend(arguments.at(0));
    if (command == QLatin1String("import"))
        return runImport(rest);
    return usageError(QStringLiteral("unknown command '%1'").arg(command));
}
