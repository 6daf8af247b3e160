/*
 * Gives the events grid a scroll bar of its own for windowed lists: the model holds only about a
 * screenful of rows, and this bar's value is the list row shown first. The bar is placed beside
 * the grid in the parent's box layout. The viewport's resize and wheel events and the grid's key
 * presses are filtered, and the selection is kept as a list row in m_selected, so it survives the
 * window moving. m_busy is set around changes made here to the bar, the model and the selection,
 * so the reset and current-row handlers do not react to them.
 */
#include "gridwindow.h"

#include "eventsmodel.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

GridWindow::GridWindow(QTableView* grid, EventsModel* model)
    : QObject(grid), m_grid(grid), m_viewport(grid->viewport()), m_model(model),
      m_scroll(new QScrollBar(Qt::Vertical, grid->parentWidget())) {
    m_scroll->setObjectName(QStringLiteral("EventScrollBar"));
    m_scroll->hide();
    // Only a box layout is rearranged: the grid is replaced at the same index and stretch by a row
    // holding the grid and the bar.
    if (auto* layout = qobject_cast<QBoxLayout*>(grid->parentWidget()->layout())) {
        const int at = layout->indexOf(grid);
        const int stretch = layout->stretch(at);
        layout->removeWidget(grid);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(grid);
        row->addWidget(m_scroll);
        layout->insertLayout(at, row, stretch);
    }
    grid->installEventFilter(this);
    m_viewport->installEventFilter(this);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset caused by moving the window here is ignored.
        if (m_busy)
            return;
        // A new filter or sort starts at the top; a refresh keeps the place.
        m_busy = true;
        // windowFirst is 0 for a new filter or sort or an unwindowed list, and the bar goes back
        // to the top; otherwise it keeps its place.
        if (m_model->windowFirst() == 0)
            m_scroll->setValue(0);
        m_busy = false;
        m_selected = -1; // a reset view has no selection either
        layOut();
    });
    connect(m_scroll, &QScrollBar::valueChanged, this, &GridWindow::moveTo);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_busy && current.isValid())
                    m_selected = m_model->windowFirst() + current.row();
            });
}

int GridWindow::rowsOnScreen() const {
    const int height = qMax(1, m_grid->verticalHeader()->defaultSectionSize());
    // For example, a 600-pixel viewport with 22-pixel rows gives 27 rows, and never fewer than 1.
    return qMax(1, m_grid->viewport()->height() / height);
}

void GridWindow::layOut() {
    const bool windowed = m_model->windowed();
    m_grid->setVerticalScrollBarPolicy(windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The view must not scroll inside its window: it holds only what the screen shows.
    m_grid->setAutoScroll(!windowed);
    m_scroll->setVisible(windowed);
    if (!windowed)
        return;
    const int rows = rowsOnScreen();
    // The last value shows the final screenful: 1,000,000 matches with 27 rows on screen give a
    // range of 0 to 999,973, capped at the int range that QScrollBar takes.
    const qint64 last = qMax<qint64>(0, m_model->matchCount() - rows);
    m_busy = true;
    m_scroll->setRange(0, int(qMin<qint64>(last, std::numeric_limits<int>::max())));
    m_scroll->setPageStep(rows);
    m_scroll->setSingleStep(1);
    m_busy = false;
    // The range may have clamped the value, so the window is moved to whatever the bar now holds.
    moveTo(m_scroll->value());
}

void GridWindow::moveTo(int value) {
    if (!m_model->windowed())
        return;
    m_busy = true;
    // One row more than fits, for the row the screen shows in part.
    m_model->setWindow(value, rowsOnScreen() + 1);
    // Keeps the view's own scrolling at its top, so the window's first row is the view's first
    // row.
    m_grid->verticalScrollBar()->setValue(0);
    m_busy = false;
    showSelection();
}

void GridWindow::showSelection() {
    m_busy = true;
    const qint64 row = m_selected - m_model->windowFirst();
    QItemSelectionModel* selection = m_grid->selectionModel();
    // The selected list row is selected only while it falls inside the window; otherwise the view
    // shows no selection.
    if (m_selected >= 0 && row >= 0 && row < m_model->rowCount())
        selection->setCurrentIndex(m_model->index(int(row), 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selection->clear();
    m_busy = false;
}

void GridWindow::goTo(qint64 row) {
    // Unwindowed, the view holds every row and scrolls to it by itself.
    if (!m_model->windowed()) {
        const QModelIndex index = m_model->index(int(row), 0);
        m_grid->setCurrentIndex(index);
        m_grid->scrollTo(index);
        return;
    }
    row = qBound<qint64>(0, row, m_model->matchCount() - 1);
    m_selected = row;
    const qint64 first = m_model->windowFirst();
    const int rows = rowsOnScreen();
    // The bar moves only when the row is off screen: above, it becomes the top row; below, the
    // bottom row. With the window at 100, 27 rows on screen and row 130, the bar goes to 104 and
    // shows 104 to 130.
    if (row < first)
        m_scroll->setValue(int(row));
    else if (row >= first + rows)
        m_scroll->setValue(int(row - rows + 1));
    showSelection();
}

bool GridWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only these three, and the grid is not asked for its parts before: while the grid is being
    // destroyed, its viewport still sends events here.
    const QEvent::Type type = event->type();
    if (type != QEvent::Resize && type != QEvent::Wheel && type != QEvent::KeyPress)
        return false;
    // Resizes are handled even when not windowed, since layOut also switches between the two
    // modes.
    if (watched == m_viewport && type == QEvent::Resize) {
        layOut();
        return false;
    }
    if (!m_model->windowed())
        return false;
    if (watched == m_viewport && type == QEvent::Wheel) {
        // The wheel scrolls the page's bar, not the view, which holds only the window.
        QCoreApplication::sendEvent(m_scroll, event);
        return true;
    }
    if (watched == m_grid && type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys move from the selected row, or from the window's first row when nothing is
        // selected.
        const qint64 at = m_selected >= 0 ? m_selected : m_model->windowFirst();
        const int page = rowsOnScreen();
        const bool control = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Down:
            goTo(at + 1);
            return true;
        case Qt::Key_Up:
            goTo(at - 1);
            return true;
        case Qt::Key_PageDown:
            goTo(at + page);
            return true;
        case Qt::Key_PageUp:
            goTo(at - page);
            return true;
        case Qt::Key_Home:
            // Home and End without Ctrl are left to the view.
            if (!control)
                return false;
            goTo(0);
            return true;
        case Qt::Key_End:
            if (!control)
                return false;
            goTo(m_model->matchCount() - 1);
            return true;
        default:
            return false;
        }
    }
    return false;
}
