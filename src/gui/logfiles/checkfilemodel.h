#pragma once
// The files of one folder that match a mask, each with a tick box.
#include <QAbstractListModel>
#include <QFileInfo>
#include <QList>

class CheckFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CheckFileModel(QObject* parent = nullptr);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);
    // "*" lists every file; "*fls;" the files whose names end in "fls", in any letter case.
    QString mask() const { return m_mask; }
    void setMask(const QString& mask);
    // Reads the folder again; ticks are lost.
    void reread();

    int count() const { return int(m_files.size()); }
    QString filePath(int row) const { return m_files.value(row).absoluteFilePath(); }
    QString fileName(int row) const { return m_files.value(row).fileName(); }
    bool isChecked(int row) const { return m_checked.value(row); }
    void setChecked(int row, bool checked);
    int checkedCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool matches(const QString& name) const;
    QString m_folder;
    QString m_mask = QStringLiteral("*");
    QList<QFileInfo> m_files;
    QList<bool> m_checked;
};
