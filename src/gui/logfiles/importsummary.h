#pragma once
// The window that closes an import of several files: one row per file with its records read,
// stored, damaged and already stored, its download and what became of the file.
#include "importrun.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ImportSummary;
}

class ImportSummary : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString file;   // the file's name, without its folder
        QString serial; // the unit's serial number; empty when the file was not read
        bool read = false;
        qint64 recordsRead = 0;
        qint64 stored = 0;
        qint64 damaged = 0;
        qint64 already = 0;
        qint64 download = -1;
        QString fate; // what became of the file
    };
    // One row per path, in the order the files were given.
    static QList<Row> rowsFor(const QStringList& paths, const ImportRun::Outcome& outcome);

    explicit ImportSummary(const QList<Row>& rows, QWidget* parent = nullptr);
    ~ImportSummary() override;

    const QList<Row>& rows() const { return m_rows; }

private:
    std::unique_ptr<Ui::ImportSummary> ui;
    QList<Row> m_rows;
};
