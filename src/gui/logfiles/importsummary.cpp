/*
 * Turns an import's outcome into one table row per given path and shows those rows in a dialog
 * with totals. rowsFor looks up each path among the outcome's results by its full path. A found
 * result fills the row unless the file failed without a download and no longer exists. Other rows
 * take their fate from the not-imported list, a database error, or the import having stopped
 * before them. fateOf writes a result's fate. The constructor fills the grid and sums the figures
 * of the rows that were read.
 */
#include "importsummary.h"

#include "ui_importsummary.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>

namespace {

// A cancelled file, or a failure with no download, gives its text at once. Otherwise the text
// starts from the file's disposal. It then gains a duplicate prefix and suffixes for a disposal
// problem, a stop at a damaged record, and a later error. For example, a duplicate of download 12
// that was deleted reads "skipped, imported before as download 12; deleted".
QString fateOf(const logimport::FileImportResult& r) {
    if (r.stopped)
        return QStringLiteral("not imported: cancelled, left where it was");
    if (r.failed() && r.download < 0)
        return QStringLiteral("not imported: ") + r.error;
    QString fate;
    switch (r.outcome) {
    case logimport::FileOutcome::BackedUp:
        fate = QStringLiteral("backed up as ") + QFileInfo(r.finalPath).fileName();
        break;
    case logimport::FileOutcome::Deleted:
        fate = QStringLiteral("deleted");
        break;
    case logimport::FileOutcome::Kept:
        fate = QStringLiteral("kept");
        break;
    }
    if (!r.disposalProblem.isEmpty())
        fate += QStringLiteral(" (") + r.disposalProblem + QLatin1Char(')');
    if (r.duplicateOf >= 0)
        fate = QStringLiteral("skipped, imported before as download %1; ").arg(r.duplicateOf) + fate;
    if (r.cancelled)
        fate += QStringLiteral("; reading stopped at damaged record %1").arg(r.stoppedAtRecord);
    if (r.failed())
        fate += QStringLiteral("; then: ") + r.error;
    return fate;
}

} // namespace

QList<ImportSummary::Row> ImportSummary::rowsFor(const QStringList& paths,
                                                 const ImportRun::Outcome& outcome) {
    QList<Row> rows;
    for (const QString& path : paths) {
        Row row;
        row.file = QFileInfo(path).fileName();
        const auto it =
            std::find_if(outcome.results.cbegin(), outcome.results.cend(),
                         [&path](const logimport::FileImportResult& r) { return r.filePath == path; });
        // A file that failed with no download and has since vanished falls through to the branches
        // below. It is then reported as gone, as blocked by the database, or as stopped before.
        if (it != outcome.results.cend() && !(it->failed() && it->download < 0 && !QFileInfo::exists(path))) {
            const logimport::FileImportResult& r = *it;
            row.serial = r.serialNumber;
            // A row counts as read only when the file was neither cancelled nor failed without a
            // download. Only then do its figures show and go into the totals.
            row.read = !r.stopped && !(r.failed() && r.download < 0);
            row.recordsRead = r.recordsRead;
            row.stored = r.recordsStored;
            row.damaged = r.recordsDamaged;
            row.already = r.recordsAlready;
            row.download = r.download;
            row.fate = fateOf(r);
        } else if (outcome.notImported.contains(path)) {
            row.fate = QStringLiteral("not imported: it was gone when its turn came");
        } else if (!outcome.error.isEmpty()) {
            row.fate = QStringLiteral("not imported: the database could not be opened");
        } else {
            row.fate = QStringLiteral("not imported: the import stopped before it");
        }
        rows << row;
    }
    return rows;
}

ImportSummary::ImportSummary(const QList<Row>& rows, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ImportSummary>()), m_rows(rows) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("ImportSummary"));
    QTableWidget* grid = ui->SummaryGrid;
    grid->setRowCount(int(rows.size()));
    qint64 read = 0, stored = 0, damaged = 0, already = 0;
    int imported = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const Row& r = rows.at(i);
        // The figures of an unread row show as empty cells rather than zeros.
        const auto number = [&r](qint64 n) { return r.read ? QString::number(n) : QString(); };
        const QStringList cells{r.file,
                                r.serial,
                                number(r.recordsRead),
                                number(r.stored),
                                number(r.damaged),
                                number(r.already),
                                r.download >= 0 ? QString::number(r.download) : QString(),
                                r.fate};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // Columns 2 to 6 hold numbers and are right-aligned. Column 7, the fate, also carries
            // its text as a tooltip.
            if (c >= 2 && c <= 6)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 7)
                item->setToolTip(r.fate);
            grid->setItem(i, c, item);
        }
        if (r.read) {
            ++imported;
            read += r.recordsRead;
            stored += r.stored;
            damaged += r.damaged;
            already += r.already;
        }
    }
    grid->resizeColumnsToContents();
    grid->horizontalHeader()->setStretchLastSection(true);
    ui->SummaryTotals->setText(QStringLiteral("%1 of %2 files read: %3 records read, %4 stored, %5 damaged, "
                                              "%6 already stored.")
                                   .arg(imported)
                                   .arg(rows.size())
                                   .arg(read)
                                   .arg(stored)
                                   .arg(damaged)
                                   .arg(already));
    connect(ui->SummaryCloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

ImportSummary::~ImportSummary() = default;
