#pragma once
// A titled group of radio buttons addressed by item index.
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    QStringList items() const { return m_items; }
    void setItems(const QStringList& items);
    int itemIndex() const;
    // Selecting from code does not emit itemClicked.
    void setItemIndex(int index);

signals:
    // The user chose an item.
    void itemClicked(int index);

private:
    QStringList m_items;
    QButtonGroup m_buttons;
};
