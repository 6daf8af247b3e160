/*
 * Builds the About dialog's rich text once, in the constructor, from the build's version macros,
 * the open database's file name, engine version and write state, and the libraries the program
 * lists as used. text() returns that same text from the label.
 */
#include "aboutdialog.h"

#include "core/database/engine.h"

#include "core/database/datamodule.h"
#include "core/shell/libraries.h"
#include "quenvara_version.h"
#include "ui_aboutdialog.h"

#include <QDir>

AboutDialog::AboutDialog(const TdmDataBase& dataModule, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("AboutQuenvara"));
    QString html =
        QStringLiteral("<h2>Quenvara</h2>"
                       "<p>Version %1, released %2</p>")
            .arg(QStringLiteral(QUENVARA_VERSION), QStringLiteral(QUENVARA_COMMENTS).toHtmlEscaped());
    // With no connection, no file name or engine is asked for, and the text just says that no
    // database is open.
    if (dataModule.connected()) {
        html += QStringLiteral("<p>Database: %1<br>Engine: %2%3</p>")
                    .arg(dbengine::displayName(dataModule.databaseFile()).toHtmlEscaped(),
                         dataModule.versionText().toHtmlEscaped(),
                         dataModule.readOnly() ? QStringLiteral(" (read-only)") : QString());
    } else {
        html += QStringLiteral("<p>Database: none open</p>");
    }
    html += QStringLiteral("<p>Built on:</p><table cellpadding=\"2\">");
    // There is one table row per library, in the order usedLibraries() gives them; an empty list
    // leaves an empty table after "Built on:".
    for (const LibraryInfo& lib : usedLibraries())
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(lib.name.toHtmlEscaped(), lib.version.toHtmlEscaped(), lib.licence.toHtmlEscaped());
    html += QStringLiteral("</table><p>Copyright 2026 Karvelin. The manual is \"Pelvorin\" (Help &gt; "
                           "Contents, F1).</p>");
    ui->AboutText->setText(html);
    connect(ui->AboutOkBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Sized to its text before it is shown, so that fitting it to the screen starts from there.
    ui->AboutText->setMinimumWidth(420);
    adjustSize();
}

AboutDialog::~AboutDialog() = default;

QString AboutDialog::text() const {
    return ui->AboutText->text();
}
