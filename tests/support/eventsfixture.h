#pragma once
// A small event database with awkward descriptions, shared by the events tests:
//   units 1234 'Reach truck, "Big" one' and 5678 'Süd' + line break + 'yard'; 0000 not registered
//   download 1 (1234): code 0 at 2016-03-15 08:00:00 (12.34, scale 2), code 7 a second later
//                      (short record), code 9 at 2016-03-16 23:59:59.6 (123.4, scale 1)
//   download 2 (5678): code 2 at 2016-04-01 12:00:00 (1234, scale 0), code 3 without a date
//   download 3 (1234): code 200 at 2017-01-01 (1, scale 0, no name), code 0 at 2016-03-14 10:00
//                      (0.5, scale 2) logged after it
//   download 4 (0000): code 2 at 2016-03-15 09:00:00 (50, scale 0)
#include "core/database/datamodule.h"
#include "testsupport.h"

#include <QDate>
#include <QFile>
#include <QTime>

namespace eventsfixture {

inline double at(const QDate& day, const QTime& time) {
    return double(QDate(1899, 12, 30).daysTo(day)) + time.msecsSinceStartOfDay() / 86400000.0;
}

inline QString number(double v) {
    return QString::number(v, 'g', 17);
}

// Fills the database, creating it when it is not there.
inline void fill(const QString& database) {
    if (!QFile::exists(database))
        TdmDataBase::createDatabase(database);
    QStringList s{
        QStringLiteral("INSERT INTO EquipmentTable VALUES ('1234', 'Reach truck, \"Big\" one')"),
        QStringLiteral("INSERT INTO EquipmentTable VALUES ('5678', 'S\u00fcd' || char(10) || 'yard')"),
    };
    for (const char* crane : {"1234", "5678", "1234", "0000"})
        s << QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('%1')").arg(QLatin1String(crane));
    struct Row {
        int download;
        int code;
        const char* name;
        QVariant dateTime;
        double limit;
        int engSet;
    };
    const QList<Row> rows{
        {1, 0, "Over 90% Limit", at(QDate(2016, 3, 15), QTime(8, 0)), double(12.34f), 2},
        {1, 7, "Powerup Forklift", at(QDate(2016, 3, 15), QTime(8, 0, 1)), -1, -1},
        {1, 9, "Peak Load", at(QDate(2016, 3, 16), QTime(23, 59, 59, 600)), double(123.4f), 1},
        {2, 2, "Over 100% Limit", at(QDate(2016, 4, 1), QTime(12, 0)), 1234, 0},
        {2, 3, "Under 100% Limit", QVariant(), 5, 0},
        {3, 200, nullptr, at(QDate(2017, 1, 1), QTime(0, 0)), 1, 0},
        {3, 0, "Over 90% Limit", at(QDate(2016, 3, 14), QTime(10, 0)), double(0.5f), 2},
        {4, 2, "Over 100% Limit", at(QDate(2016, 3, 15), QTime(9, 0)), 50, 0},
    };
    for (const Row& r : rows)
        s << QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                            "LimitEngSet) VALUES (%1, %2, %3, %4, %5, %6)")
                 .arg(r.download)
                 .arg(r.code)
                 .arg(r.name ? QStringLiteral("'%1'").arg(QLatin1String(r.name)) : QStringLiteral("NULL"))
                 .arg(r.dateTime.isNull() ? QStringLiteral("NULL") : number(r.dateTime.toDouble()))
                 .arg(number(r.limit))
                 .arg(r.engSet);
    execSql(database, s);
}

// The whole fixture as CSV, byte for byte.
inline QByteArray csv() {
    return QByteArrayLiteral(
        "DownLoad,PlantID,Description,Date,Time,LogEvent,Event,LimitValue,LimitEngSet\r\n"
        "1,1234,\"Reach truck, \"\"Big\"\" one\",2016-03-15,08:00:00,0,Over 90% Limit,12.34,2\r\n"
        "1,1234,\"Reach truck, \"\"Big\"\" one\",2016-03-15,08:00:01,7,Powerup Forklift,,\r\n"
        "1,1234,\"Reach truck, \"\"Big\"\" one\",2016-03-17,00:00:00,9,Peak Load,123.4,1\r\n"
        "2,5678,\"S\xc3\xbc"
        "d\nyard\",2016-04-01,12:00:00,2,Over 100% Limit,1234,0\r\n"
        "2,5678,\"S\xc3\xbc"
        "d\nyard\",,,3,Under 100% Limit,5,0\r\n"
        "3,1234,\"Reach truck, \"\"Big\"\" one\",2017-01-01,00:00:00,200,,1,0\r\n"
        "3,1234,\"Reach truck, \"\"Big\"\" one\",2016-03-14,10:00:00,0,Over 90% Limit,0.5,2\r\n"
        "4,0000,,2016-03-15,09:00:00,2,Over 100% Limit,50,0\r\n");
}

} // namespace eventsfixture
