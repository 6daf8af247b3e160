/*
 * Lists the files of one folder, hidden and system ones included, whose names match a
 * semicolon-separated mask, sorted by name in any letter case. A parallel list holds one tick per
 * file. Changing the folder or the mask rereads the folder through a model reset, which clears
 * every tick. setChecked and setData change one tick and signal only the check-state role.
 */
#include "checkfilemodel.h"

#include <QDir>
#include <QFileIconProvider>

CheckFileModel::CheckFileModel(QObject* parent) : QAbstractListModel(parent) {}

void CheckFileModel::setFolder(const QString& folder) {
    m_folder = folder;
    reread();
}

void CheckFileModel::setMask(const QString& mask) {
    m_mask = mask;
    reread();
}

// For mask "*fls; *.txt" and name "A.FLS", the part "*fls" yields the ending "fls", which matches
// in any case. A part without a leading star must equal the whole name. An empty mask, or one of
// only semicolons, matches nothing.
bool CheckFileModel::matches(const QString& name) const {
    // A mask is a list of patterns separated by ";"; each is "*" followed by an ending.
    for (const QString& part : m_mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (p == QLatin1String("*") || p == QLatin1String("*.*"))
            return true;
        if (p.startsWith(QLatin1Char('*')) && name.endsWith(p.mid(1), Qt::CaseInsensitive))
            return true;
        if (name.compare(p, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void CheckFileModel::reread() {
    beginResetModel();
    m_files.clear();
    m_checked.clear();
    if (!m_folder.isEmpty()) {
        QDir dir(m_folder);
        const QFileInfoList all =
            dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& fi : all)
            if (matches(fi.fileName()))
                m_files << fi;
        // The ticks are rebuilt to the files' length, all false, so each row's tick sits at its
        // file's index. With no folder set, both lists stay empty.
        m_checked = QList<bool>(m_files.size(), false);
    }
    endResetModel();
}

void CheckFileModel::setChecked(int row, bool checked) {
    // Out-of-range rows and unchanged values return at once, so no dataChanged is sent for them.
    if (row < 0 || row >= m_checked.size() || m_checked.at(row) == checked)
        return;
    m_checked[row] = checked;
    emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

int CheckFileModel::checkedCount() const {
    return int(m_checked.count(true));
}

int CheckFileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant CheckFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_files.at(index.row()).fileName();
    case Qt::CheckStateRole:
        return m_checked.at(index.row()) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole: {
        static QFileIconProvider icons;
        return icons.icon(QFileIconProvider::File);
    }
    case Qt::ToolTipRole:
        return m_files.at(index.row()).absoluteFilePath();
    default:
        return {};
    }
}

bool CheckFileModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CheckFileModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
