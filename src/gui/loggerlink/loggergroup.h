#pragma once
// The top panel's "Data Logger" group: connect, download, stop and crane-ID buttons for the logger
// link, "&Print" for reports, and the description of the current download's unit.
#include <QGroupBox>

#include <memory>

namespace Ui {
class LoggerGroup;
}

class LoggerGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit LoggerGroup(QWidget* parent = nullptr);
    ~LoggerGroup() override;

    void setDownloadEnabled(bool enabled);
    void setConnectText(const QString& text);
    void setUnitDescription(const QString& description);

signals:
    void connectClicked();
    void disconnectClicked();
    void downloadClicked();
    void stopDownloadClicked();
    void getCraneIdClicked();
    void printClicked();

private:
    std::unique_ptr<Ui::LoggerGroup> ui;
};
