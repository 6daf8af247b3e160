#pragma once
// Navigator buttons over a data source: first, prior, next, last, insert, delete, post.
#include <QWidget>

#include <functional>

class DataSource;
class QToolButton;

class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Post, ButtonCount };
    Q_ENUM(Button)

    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setVisibleButtons(std::initializer_list<Button> buttons);
    QToolButton* button(Button b) const { return m_buttons[b]; }

    // Replaces the plain action of a button (insert and post of the unit register).
    void setAction(Button b, std::function<void()> action) { m_actions[b] = std::move(action); }
    // Asked before a delete; the delete goes ahead when it answers true.
    void setConfirmDelete(std::function<bool()> confirm) { m_confirmDelete = std::move(confirm); }

    // Presses a button as the user would.
    void press(Button b);

signals:
    // After a button's action has run.
    void clicked(DBNavigator::Button button);

private:
    void updateEnabled();
    DataSource* m_source = nullptr;
    QToolButton* m_buttons[ButtonCount] = {};
    std::function<void()> m_actions[ButtonCount];
    std::function<bool()> m_confirmDelete;
};
