#pragma once
// The "Events" page: every stored event, filtered by unit, download, days and event kinds,
// sorted by the database, and exported as CSV. The filters stay while the program runs.
#include "core/events/eventcsv.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class EventsPage;
}
class EventsModel;
class GridWindow;
class QListWidget;
class QTimer;
class TdmDataBase;

class EventsPage : public QWidget {
    Q_OBJECT
public:
    // The data module must outlive the page.
    explicit EventsPage(TdmDataBase& dataModule, QWidget* parent = nullptr);
    ~EventsPage() override;

    // Shows every event of one download (the other filters are cleared).
    void showDownload(qint64 download);
    // Shows the events of one unit (its serial number) on the days From..To, both included (all
    // dates when either is invalid), only overloads when asked; the other filters are cleared.
    void showUnit(const QString& serialNumber, const QDate& from, const QDate& to,
                  bool overloadsOnly = false);
    // Re-reads the events (after an import, record clearing or another database); while the page
    // is hidden, when it shows next.
    void refresh();

    // The filter the controls describe.
    events::EventFilter filterFromControls() const;
    EventsModel* model() const { return m_model; }
    GridWindow* gridWindow() const { return m_window; }

    // Handlers.
    void FilterChanged();
    void ClearFiltersClick();
    void ExportCsvClick();
    // Writes the shown rows to the file, with progress and Cancel; the file appears only when
    // complete. The reading runs on a worker thread with a connection of its own.
    events::CsvResult exportCsvTo(const QString& file);

    // Asks for the CSV file to write; empty when cancelled. Tests answer it.
    std::function<QString(const QString& suggestedName)> askSaveFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyFilter();
    // Sets every filter control at once (invalid dates: all dates; every kind checked) and applies.
    void setFilterControls(const QString& unit, const QString& download, const QDate& from, const QDate& to,
                           bool overloadsOnly);
    void showHeader();
    void updateKindsButton();

    std::unique_ptr<Ui::EventsPage> ui;
    TdmDataBase& m_dm;
    EventsModel* m_model;
    GridWindow* m_window;
    QListWidget* m_kinds;
    QTimer* m_applyTimer;
    bool m_stale = true;
};
