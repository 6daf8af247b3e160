#pragma once
// A data set: rows with named fields and one current row shared by everything bound to it
// (grids, navigators, edits and reports move together). Table views and queries derive from it.
// Threading: belongs to the thread of its database connection (the user-interface thread).
#include <QObject>
#include <QStringList>
#include <QVariant>

class DataSet : public QObject {
    Q_OBJECT
public:
    enum class FieldKind { Text, Integer, Float, DateTime, Boolean, Other };
    enum class State { Inactive, Browse, Edit, Insert };

    explicit DataSet(QObject* parent = nullptr) : QObject(parent) {}

    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    void open();
    void close();
    void setActive(bool active) { active ? open() : close(); }

    // Rows and fields.
    virtual int recordCount() = 0;
    QStringList fieldNames() const { return m_fieldNames; }
    int fieldCount() const { return int(m_fieldNames.size()); }
    // Index of a field, compared without regard to case; -1 when there is none.
    int fieldIndex(const QString& name) const;
    FieldKind fieldKind(int index) const { return m_fieldKinds.value(index, FieldKind::Other); }
    virtual QVariant valueAt(int row, int field) = 0;

    // The current row; -1 when the set is empty or closed.
    int recNo() const { return m_row; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    // Whether the set has no rows; a set may tell without counting them.
    virtual bool isEmpty() { return recordCount() == 0; }
    void first();
    void last();
    void next();
    void prior();
    // Makes the row current; false when there is no such row.
    bool moveTo(int row);

    // The value of a field in the current row (or of the row being edited).
    // Throws EDatabaseError when the field does not exist or the set is closed.
    QVariant fieldByName(const QString& name);
    QString fieldText(const QString& name) { return fieldByName(name).toString(); }

signals:
    void activeChanged(bool active);
    // The rows were replaced (opened, re-sorted, refreshed): views re-read everything.
    void rowsReset();
    // One row's values changed, or a row was appended or deleted (views re-read the rows).
    void rowsChanged();
    void currentRowChanged(int row);
    // A row was written to the database (after append or edit).
    void posted();
    // Saving the row being edited before a move was refused by the database; the move did not
    // happen and the row is still being edited.
    void postRefused(const QString& reason);

protected:
    // Runs before the cursor moves: a row being edited is saved first.
    virtual void checkBrowseMode() {}
    virtual void doOpen() = 0;
    virtual void doClose() = 0;
    void setFields(const QStringList& names, const QList<FieldKind>& kinds);
    void setState(State s) { m_state = s; }
    // Puts the cursor on a row without range checks; emits currentRowChanged when it moved
    // (or always, when forced: the row under the cursor was replaced).
    void setCursor(int row, bool bof, bool eof, bool force = false);
    [[noreturn]] void fieldNotFound(const QString& name) const;
    // Values being edited or inserted (empty in browse state).
    QVariantList m_buffer;

private:
    State m_state = State::Inactive;
    QStringList m_fieldNames;
    QList<FieldKind> m_fieldKinds;
    int m_row = -1;
    bool m_bof = true;
    bool m_eof = true;
};

// A field kind from a declared SQL column type.
DataSet::FieldKind fieldKindOfDeclaredType(const QString& declaredType);
