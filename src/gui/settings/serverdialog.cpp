/*
 * Collects a PostgreSQL server address, password and TLS mode, tests the connection on request,
 * and checks the required fields before it accepts. setUri fills the fields from a server URI, and
 * address() and password() read them back; the header's connectUri and storedUri build URIs from
 * those two. TestConnectionBtnClick opens a throwaway QPSQL connection under a unique name and
 * reports the server version, whether the link is encrypted and whether the event table exists.
 * accept() refuses while a required field is blank and, when asked, hands the password to the
 * engine's store before closing.
 */
#include "serverdialog.h"

#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "shell/guard.h"
#include "ui_serverdialog.h"

#include <QApplication>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

ServerDialog::ServerDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::ServerDialog>()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("ServerDialog"));
    // The six libpq sslmode values, ordered from no TLS to full certificate and host checks;
    // setUri later picks one of them by its text.
    for (const char* mode : {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"})
        ui->ServerTlsCombo->addItem(QString::fromLatin1(mode));
    // This is the mode shown before any URI is applied. setCurrentText on a non-editable combo
    // only selects an item whose text matches, so an unknown mode from a URI leaves the current
    // item as it is.
    ui->ServerTlsCombo->setCurrentText(QStringLiteral("prefer"));
    ui->ServerTlsCombo->setToolTip(
        QStringLiteral("require: always encrypted; verify-full: encrypted, and the server's certificate "
                       "is checked against ~/.postgresql/root.crt"));
    // The test and OK both run behind guarded, so an exception from the engine calls ends the
    // handler instead of crossing the event loop. Cancel only calls reject and has no guard.
    connect(ui->TestConnectionBtn, &QPushButton::clicked, this,
            [this] { guarded([this] { TestConnectionBtnClick(); }); });
    connect(ui->ServerButtons, &QDialogButtonBox::accepted, this, [this] { guarded([this] { accept(); }); });
    connect(ui->ServerButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The width is the layout's preferred width but never less than 520 pixels; the height is the
    // preferred height unchanged.
    const QSize wanted = sizeHint();
    resize(qMax(520, wanted.width()), wanted.height());
}

ServerDialog::~ServerDialog() = default;

void ServerDialog::setUri(const QString& uri) {
    // A file path or any other non-server text leaves every field as it is, so the constructor's
    // defaults stay.
    if (!dbengine::isServerUri(uri))
        return;
    const dbengine::ServerAddress a = dbengine::serverAddress(uri);
    ui->ServerHostEdit->setText(a.host);
    ui->ServerPortSpin->setValue(a.port);
    ui->ServerDatabaseEdit->setText(a.database);
    ui->ServerUserEdit->setText(a.user);
    ui->ServerTlsCombo->setCurrentText(a.sslMode);
}

dbengine::ServerAddress ServerDialog::address() const {
    dbengine::ServerAddress a;
    // The text fields are trimmed so leading or trailing spaces never reach the URI. The password
    // is not part of the address and is read on its own.
    a.host = ui->ServerHostEdit->text().trimmed();
    a.port = ui->ServerPortSpin->value();
    a.database = ui->ServerDatabaseEdit->text().trimmed();
    a.user = ui->ServerUserEdit->text().trimmed();
    a.sslMode = ui->ServerTlsCombo->currentText();
    return a;
}

QString ServerDialog::password() const {
    // Returned exactly as typed, with no trimming, unlike the address fields.
    return ui->ServerPasswordEdit->text();
}

bool ServerDialog::rememberPassword() const {
    return ui->RememberPasswordCheck->isChecked();
}

// Returns the first problem in the order host, database, user, or an empty string when all three
// hold non-blank text. The port spin box and the TLS combo always hold a value, so they are not
// checked.
QString ServerDialog::missingField() const {
    if (ui->ServerHostEdit->text().trimmed().isEmpty())
        return QStringLiteral("Please enter the server's name or address.");
    if (ui->ServerDatabaseEdit->text().trimmed().isEmpty())
        return QStringLiteral("Please enter the name of the database.");
    if (ui->ServerUserEdit->text().trimmed().isEmpty())
        return QStringLiteral("Please enter the user name.");
    return {};
}

void ServerDialog::TestConnectionBtnClick() {
    const QString missing = missingField();
    if (!missing.isEmpty()) {
        ui->TestResultLabel->setText(missing);
        return;
    }
    ui->TestResultLabel->setText(QStringLiteral("Connecting..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString text;
    // A fresh UUID in the connection name keeps this test from replacing or sharing any other
    // named connection in QSqlDatabase's registry.
    const QString name = QStringLiteral("server-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The handle lives only inside this block, so it is destroyed before removeDatabase below,
        // which warns when a handle to the connection is still alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        try {
            // A 10-second connect timeout comes first and any options configureServer set are
            // appended after a semicolon, giving "connect_timeout=10;<server options>". A host
            // that never answers therefore ends the test after about ten seconds.
            QString options = QStringLiteral("connect_timeout=10");
            dbengine::configureServer(db, connectUri());
            if (!db.connectOptions().isEmpty())
                options += QLatin1Char(';') + db.connectOptions();
            db.setConnectOptions(options);
            if (!db.open()) {
                text = QStringLiteral("Not connected: ") + db.lastError().text().trimmed();
            } else {
                QSqlQuery q(db);
                QString version;
                // Keeps only the first word of the reported version, so "14.9 (build info)"
                // becomes "14.9". Any query here that fails simply leaves its value at the
                // default.
                if (q.exec(QStringLiteral("SHOW server_version")) && q.next())
                    version = q.value(0).toString().section(QLatin1Char(' '), 0, 0);
                bool tables = false;
                // Looks for the event table in the connection's current schema only; a table in
                // another schema counts as absent.
                if (q.exec(
                        QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                                       "current_schema() AND table_name = 'eventtable'")) &&
                    q.next())
                    tables = q.value(0).toInt() > 0;
                bool encrypted = false;
                // The pg_stat_ssl row for this backend tells whether this very connection uses
                // TLS. A failed query reports "not encrypted".
                if (q.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) &&
                    q.next())
                    encrypted = q.value(0).toBool();
                q.finish();
                text = QStringLiteral("Connected to PostgreSQL %1 (%2). %3")
                           .arg(version,
                                encrypted ? QStringLiteral("encrypted") : QStringLiteral("not encrypted"),
                                tables ? QStringLiteral("The event tables are there.")
                                       : QStringLiteral("The database is empty: its tables are made when you "
                                                        "connect."));
                db.close();
            }
        } catch (const std::exception& e) {
            // An exception from configureServer or from the queries ends up in the label the same
            // way as a failed open.
            text = QStringLiteral("Not connected: ") + errorMessage(e);
        }
    }
    // Runs after the block, once no handle is left; the cursor set above is restored on both the
    // success and the error path.
    QSqlDatabase::removeDatabase(name);
    QApplication::restoreOverrideCursor();
    ui->TestResultLabel->setText(text);
}

void ServerDialog::accept() {
    const QString missing = missingField();
    if (!missing.isEmpty()) {
        // A missing field is shown as a warning here and the dialog stays open, whereas the test
        // writes the same text into its label.
        Prompts::instance().warning(missing);
        return;
    }
    // An empty password is never stored, even with the box checked. Storing happens before
    // QDialog::accept, so it is done by the time the caller sees Accepted.
    if (rememberPassword() && !password().isEmpty())
        dbengine::rememberPassword(address(), password());
    QDialog::accept();
}
