#pragma once
// The Events grid's own scroll bar for long lists. The model then gives the view only the rows on
// its screen (see EventsModel::windowed); this moves that window over the whole list with the
// scroll bar, the mouse wheel and the keys, and keeps the selected row of the whole list selected.
// Short lists scroll in the view as any table does.
// Threading: user-interface thread only.
#include <QObject>

class EventsModel;
class QScrollBar;
class QTableView;

class GridWindow : public QObject {
    Q_OBJECT
public:
    // Puts the scroll bar (objectName "EventScrollBar") beside the grid in the grid's layout.
    GridWindow(QTableView* grid, EventsModel* model);

    // The row of the whole list that is selected; -1 when none.
    qint64 selectedRow() const { return m_selected; }
    // Shows and selects a row of the whole list.
    void goTo(qint64 row);
    QScrollBar* scrollBar() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void moveTo(int value);
    void showSelection();
    int rowsOnScreen() const;

    QTableView* m_grid;
    QObject* m_viewport = nullptr; // compared only
    EventsModel* m_model;
    QScrollBar* m_scroll;
    qint64 m_selected = -1;
    bool m_busy = false;
};
