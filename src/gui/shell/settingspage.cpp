// The settings grid and the reload that many commands end with.
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QTableWidget>

// Rebuilds the settings grid: a header row, then one row per Info variable holding its name and
// its value.
void TMainFrm::UpDateRegistrySettings() {
    QTableWidget* grid = ui->RegisterStrGrid;
    grid->setRowCount(9);
    grid->setColumnCount(2);
    // Reuses the cell's item when one exists, so a repeated refresh only changes its text and
    // flags.
    auto put = [grid](int row, int column, const QString& text) {
        auto* item = grid->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            grid->setItem(row, column, item);
        }
        item->setText(text);
        // Only the "Version Check" setting may be typed into.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Row 3 holds variable index 2, because each row is the variable index plus one.
        if (row == 3 && column == 1)
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        if (row <= 2) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    };
    put(0, 0, QStringLiteral("Parameter"));
    put(0, 1, QStringLiteral("Setting"));
    grid->setColumnWidth(0, 120);
    // The second column takes the rest of the width less 130, and never less than 60. For example,
    // a 400-pixel grid gives 270.
    grid->setColumnWidth(1, qMax(60, grid->width() - 130));
    for (int i = 0; i < kInfoVariableCount; ++i) {
        put(i + 1, 0, Info().ReturnVariableName(i));
        // The supervisor password is shown only at login level 2; at any other level it is masked.
        if (i == ivSUPERVISORPASSWORD && LoginLevel != 2)
            put(i + 1, 1, QStringLiteral("******"));
        else
            put(i + 1, 1, infoValueText(Info().ReturnVariable(i)));
    }
}

void TMainFrm::Reload() {
    UpDateRegistrySettings();
    // The grid refreshes even without a data module. The tables and the event count need one.
    if (!dmDataBase)
        return;
    dmDataBase->ActivateDataSourceEventTable();
    dmDataBase->ActivateDataSourceDownLoadTable();
    ui->NumEvents->setText(QString::number(dmDataBase->L3ForkLiftEventTbl->recordCount()));
}
