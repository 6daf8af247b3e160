/*
 * Holds a data set and an on/off switch, and signals only when either one actually changes.
 */
#pragma once
// A data source links a data set to the grids, navigators and edits that show it.
#include <QObject>
#include <QPointer>

#include "dataset.h"

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(const QString& objectName, DataSet* dataSet = nullptr, QObject* parent = nullptr)
        : QObject(parent), m_dataSet(dataSet) {
        setObjectName(objectName);
    }

    DataSet* dataSet() const { return m_dataSet; }
    void setDataSet(DataSet* dataSet) {
        if (m_dataSet == dataSet)
            return;
        m_dataSet = dataSet;
        emit dataSetChanged(dataSet);
    }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) {
        if (m_enabled == enabled)
            return;
        m_enabled = enabled;
        emit enabledChanged(enabled);
    }

signals:
    void dataSetChanged(DataSet* dataSet);
    void enabledChanged(bool enabled);

private:
    // A QPointer: it reads as null once the data set is destroyed.
    QPointer<DataSet> m_dataSet;
    bool m_enabled = true;
};
