#pragma once
// The "Database Viewer" page: the downloads grid, its navigator, the unit description of the
// current download and the event count.
#include "widgets/dbnavigator.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace Ui {
class ViewerPage;
}
class QAction;
class QLabel;
class QMenu;
class DataSource;
class DataSetModel;
class TdmDataBase;

class ViewerPage : public QWidget {
    Q_OBJECT
public:
    // The data module must outlive the page. `loadFromFolder` is offered by the grid's context menu.
    ViewerPage(TdmDataBase& dataModule, QAction* loadFromFolder, QWidget* parent = nullptr);
    ~ViewerPage() override;

    // Handlers.
    void DBGridDataSetRGClick();
    void DownloadPlantIDQuery();
    bool ListDownLoads();
    void MainDBNavClick(DBNavigator::Button button);
    void EventDBGridClickCell(int row, int column);
    void EventDSUpdateData();
    void showUnitDescription();
    // Looks up the unit of the current download and shows its description.
    void followCurrentDownload();

    // The page's start: the downloads from their last row, the navigator on.
    void FormShow();
    // "Logged Entries": the events in the database, or a running count while an import goes on.
    void showEventCount();
    // While held, the count shown is not asked of the database again: the start-up shows it twice
    // in one go (nothing is stored in between), and on a server each asking is a pass over the
    // day rows.
    void holdEventCount(bool hold);
    void setEventCount(quint64 count);
    QString eventCountText() const;
    // Caption of the count ("Logged Entries :" or the logger's own).
    void setEventCountCaption(const QString& caption);
    // While the database holds no download, a hint over the empty grid says how to get one in.
    void updateEmptyState();
    bool emptyStateShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The description of the unit of the current download (empty when there is none).
    void unitDescriptionChanged(const QString& description);
    // The user asked for the events of a download (double-click, Enter or "Show events").
    void showEventsRequested(qint64 download);

private:
    std::unique_ptr<Ui::ViewerPage> ui;
    TdmDataBase& m_dm;
    DataSource* m_mainDBGridDS;
    DataSetModel* m_mainGridModel;
    QMenu* m_fileLoadPopupMenu;
    QAction* m_showEventsAction;
    QLabel* m_emptyHint;
    bool m_countHeld = false;
    std::optional<quint64> m_heldCount;
    // The download of a grid row; -1 when the grid does not show downloads there.
    qint64 downloadAtRow(int row) const;
};
