#pragma once
// "Connect to Database Server...": the server, port, database, user, password and TLS mode of a
// PostgreSQL database, with a test of the connection. The password is kept in the user's ~/.pgpass
// when asked to, never in the settings.
#include "core/database/engine.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ServerDialog;
}

class ServerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerDialog(QWidget* parent = nullptr);
    ~ServerDialog() override;

    // Fills the fields from a URI (the one in use, or the last one chosen).
    void setUri(const QString& uri);
    dbengine::ServerAddress address() const;
    QString password() const;
    bool rememberPassword() const;
    // The URI to connect with now (with the password typed, if any) and the one the settings keep.
    QString connectUri() const { return dbengine::serverUri(address(), password()); }
    QString storedUri() const { return dbengine::serverUri(address()); }

    // Handlers.
    void TestConnectionBtnClick();
    void accept() override;

private:
    QString missingField() const;
    std::unique_ptr<Ui::ServerDialog> ui;
};
