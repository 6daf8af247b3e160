/*
 * Moves one shared cursor over rows that subclasses supply through recordCount and valueAt, and
 * reads field values by name. open and close run the subclass's doOpen or doClose, reset the state
 * and edit buffer, and then signal listeners. Each move first gives checkBrowseMode the chance to
 * save a row being edited. setCursor is the only place the row and the bof and eof flags change.
 */
#include "dataset.h"

#include "core/shell/errors.h"

void DataSet::open() {
    if (isActive())
        return;
    // doOpen runs before the state becomes Browse, so an open that throws leaves the set Inactive.
    doOpen();
    m_state = State::Browse;
    m_buffer.clear();
    emit activeChanged(true);
    emit rowsReset();
    // The move is forced, so listeners hear currentRowChanged even when the row number stays the
    // same. An empty set keeps row -1 with both bof and eof set.
    if (!isEmpty())
        setCursor(0, true, false);
    else
        setCursor(-1, true, true);
}

void DataSet::close() {
    if (!isActive())
        return;
    doClose();
    m_state = State::Inactive;
    m_buffer.clear();
    setCursor(-1, true, true);
    emit activeChanged(false);
    emit rowsReset();
}

int DataSet::fieldIndex(const QString& name) const {
    for (int i = 0; i < m_fieldNames.size(); ++i)
        if (QString::compare(m_fieldNames.at(i), name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataSet::setFields(const QStringList& names, const QList<FieldKind>& kinds) {
    m_fieldNames = names;
    m_fieldKinds = kinds;
}

void DataSet::setCursor(int row, bool bof, bool eof, bool force) {
    // force is for a row that was replaced under an unchanged row number. Without it, moving to
    // the row already current emits nothing.
    const bool moved = force || row != m_row;
    m_row = row;
    m_bof = bof;
    m_eof = eof;
    if (moved)
        emit currentRowChanged(row);
}

void DataSet::fieldNotFound(const QString& name) const {
    throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

void DataSet::first() {
    if (!isActive())
        return;
    checkBrowseMode();
    const int n = recordCount();
    setCursor(n > 0 ? 0 : -1, true, n == 0);
}

void DataSet::last() {
    if (!isActive())
        return;
    checkBrowseMode();
    const int n = recordCount();
    setCursor(n > 0 ? n - 1 : -1, n == 0, true);
}

void DataSet::next() {
    if (!isActive())
        return;
    checkBrowseMode();
    const int n = recordCount();
    // At the end the cursor stays put and only eof is raised. For example, with 3 rows at row 2,
    // the row stays 2 with eof true and bof false.
    if (m_row + 1 < n)
        setCursor(m_row + 1, false, false);
    else
        setCursor(m_row, m_bof && n == 0, true);
}

void DataSet::prior() {
    if (!isActive())
        return;
    checkBrowseMode();
    const int n = recordCount();
    if (m_row > 0)
        setCursor(m_row - 1, false, false);
    else
        setCursor(m_row, true, n == 0);
}

bool DataSet::moveTo(int row) {
    if (!isActive() || row < 0 || row >= recordCount())
        return false;
    // Choosing the row already current does not save the row being edited.
    if (row != m_row)
        checkBrowseMode();
    setCursor(row, false, false);
    return true;
}

QVariant DataSet::fieldByName(const QString& name) {
    if (!isActive())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    const int field = fieldIndex(name);
    if (field < 0)
        fieldNotFound(name);
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.value(field);
    if (m_row < 0)
        return {};
    return valueAt(m_row, field);
}

DataSet::FieldKind fieldKindOfDeclaredType(const QString& declaredType) {
    // The tests run in order, so the first match decides. "TIMESTAMP" gives DateTime, "BIGINT" and
    // "TINYINT" give Integer, "DOUBLE PRECISION" gives Float, "VARCHAR(20)" gives Text, and an
    // empty type gives Text. Because DATE and TIME are checked before INT, "DATETIME" gives
    // DateTime.
    const QString t = declaredType.toUpper();
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return DataSet::FieldKind::DateTime;
    if (t.contains(QLatin1String("BOOL")) || t == QLatin1String("BIT") || t == QLatin1String("YESNO"))
        return DataSet::FieldKind::Boolean;
    if (t.contains(QLatin1String("INT")) || t == QLatin1String("COUNTER") || t == QLatin1String("LONG"))
        return DataSet::FieldKind::Integer;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("SINGLE")) ||
        t.contains(QLatin1String("NUMERIC")) || t.contains(QLatin1String("DECIMAL")))
        return DataSet::FieldKind::Float;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) ||
        t.contains(QLatin1String("CLOB")) || t.isEmpty())
        return DataSet::FieldKind::Text;
    return DataSet::FieldKind::Other;
}
