/*
 * Builds a row of tool buttons that move through and edit the data set of a DataSource, and keeps
 * their enabled state in step with it. Each click goes to press. press runs a replacement action
 * set through setAction, or else the data set's own move, append, delete or post. It then
 * refreshes the buttons and emits clicked. setDataSource hooks the source's data-set changes, and
 * the data set's row, activity and content signals, to updateEnabled.
 */
#include "dbnavigator.h"

#include "core/database/datasource.h"
#include "core/database/tableview.h"
#include "shell/guard.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {
struct ButtonLook {
    const char* name;
    const char* text;
    const char* hint;
};
// Indexed by Button, so the entries must stay in the enum's order. The text is read as UTF-8 for
// the arrow and sign glyphs; name and hint are read as Latin-1.
const ButtonLook kLooks[DBNavigator::ButtonCount] = {
    {"First", "|◀", "First record"}, {"Prior", "◀", "Prior record"},   {"Next", "▶", "Next record"},
    {"Last", "▶|", "Last record"},   {"Insert", "+", "Insert record"}, {"Delete", "−", "Delete record"},
    {"Post", "✓", "Post edit"},
};
} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kLooks[i].name));
        b->setText(QString::fromUtf8(kLooks[i].text));
        b->setToolTip(QString::fromLatin1(kLooks[i].hint));
        b->setMinimumSize(28, 24);
        layout->addWidget(b);
        m_buttons[i] = b;
        // Capturing i by value gives each button its own Button for press.
        connect(b, &QToolButton::clicked, this, [this, i] { press(Button(i)); });
    }
    layout->addStretch();
    // With no source yet, this disables every button.
    updateEnabled();
}

void DBNavigator::setDataSource(DataSource* source) {
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    // Runs now and again whenever the source swaps its data set; UniqueConnection keeps a data set
    // that is wired twice from calling updateEnabled twice per signal.
    auto rewire = [this] {
        if (!m_source)
            return;
        if (DataSet* d = m_source->dataSet()) {
            connect(d, &DataSet::currentRowChanged, this, &DBNavigator::updateEnabled, Qt::UniqueConnection);
            connect(d, &DataSet::activeChanged, this, &DBNavigator::updateEnabled, Qt::UniqueConnection);
            connect(d, &DataSet::rowsReset, this, &DBNavigator::updateEnabled, Qt::UniqueConnection);
            connect(d, &DataSet::rowsChanged, this, &DBNavigator::updateEnabled, Qt::UniqueConnection);
        }
        updateEnabled();
    };
    if (m_source)
        connect(m_source, &DataSource::dataSetChanged, this, rewire);
    rewire();
}

void DBNavigator::setVisibleButtons(std::initializer_list<Button> buttons) {
    for (auto* b : m_buttons)
        b->hide();
    for (Button b : buttons)
        m_buttons[b]->show();
}

void DBNavigator::updateEnabled() {
    DataSet* d = m_source ? m_source->dataSet() : nullptr;
    // Worked case: with 5 records and the cursor on row 0, Next and Last are enabled but not First
    // and Prior; on row 4 it is the reverse. With 0 records only Insert and Post stay enabled.
    const bool active = d && d->isActive() && (!m_source || m_source->enabled());
    const int n = active ? d->recordCount() : 0;
    const int row = active ? d->recNo() : -1;
    m_buttons[First]->setEnabled(active && n > 0 && row > 0);
    m_buttons[Prior]->setEnabled(active && n > 0 && row > 0);
    m_buttons[Next]->setEnabled(active && n > 0 && row < n - 1);
    m_buttons[Last]->setEnabled(active && n > 0 && row < n - 1);
    m_buttons[Insert]->setEnabled(active);
    m_buttons[Delete]->setEnabled(active && n > 0);
    m_buttons[Post]->setEnabled(active);
}

void DBNavigator::press(Button b) {
    guarded([&] {
        if (m_actions[b]) {
            m_actions[b]();
        } else if (DataSet* d = m_source ? m_source->dataSet() : nullptr) {
            // Insert, Delete and Post need a TableView; on any other data set those buttons do
            // nothing.
            auto* table = qobject_cast<TableView*>(d);
            switch (b) {
            case First:
                d->first();
                break;
            case Prior:
                d->prior();
                break;
            case Next:
                d->next();
                break;
            case Last:
                d->last();
                break;
            case Insert:
                if (table)
                    table->append();
                break;
            case Delete:
                if (table && (!m_confirmDelete || m_confirmDelete()))
                    table->deleteRecord();
                break;
            case Post:
                if (table)
                    table->post();
                break;
            case ButtonCount:
                break;
            }
        }
        // Runs after a replacement action as well as the plain one, and also when there is no data
        // set.
        updateEnabled();
        emit clicked(b);
    });
}
