/*
 * Puts an exclusive QButtonGroup inside a QGroupBox, giving each button its item position as its
 * ID, so the checked ID is the item index.
 */
#include "radiogroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {
    new QVBoxLayout(this);
    m_buttons.setExclusive(true);
    connect(&m_buttons, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
}

void RadioGroup::setItems(const QStringList& items) {
    // checkedId is -1 with nothing checked. The same index is checked again after the rebuild, or
    // nothing when the new list is shorter.
    const int current = itemIndex();
    for (auto* b : m_buttons.buttons()) {
        m_buttons.removeButton(b);
        delete b;
    }
    m_items = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        button->setObjectName(objectName() + QStringLiteral("_item%1").arg(i));
        m_buttons.addButton(button, i);
        layout()->addWidget(button);
    }
    setItemIndex(current);
}

int RadioGroup::itemIndex() const {
    return m_buttons.checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (auto* b = m_buttons.button(index)) {
        b->setChecked(true);
    } else if (auto* checked = m_buttons.checkedButton()) {
        // An exclusive group will not uncheck its checked button, so exclusivity is lifted briefly
        // to clear the selection for an index such as -1.
        m_buttons.setExclusive(false);
        checked->setChecked(false);
        m_buttons.setExclusive(true);
    }
}
