// Log record decoding, file-name serial numbers and the framing reader.
#include "core/logimport/logformat.h"
#include "core/shell/oledate.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

using namespace logformat;

namespace {

// Hex text to bytes; blanks between the bytes are skipped.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A well-formed short record (code 7, 15/03/2016 14:30:05) and long record (code 2, 1234, EngSet 2).
const char* const kShortOk = "07 05 1E 0E 00 6F 20 AA 55";
const char* const kLongOk = "02 05 1E 0E 00 6F 20 D2 04 02 AA 55";
// Byte for byte the same as kLongOk except that the last two bytes are zero, so the reader finds
// no terminator where the record should end.
const char* const kLongBadTerm = "02 05 1E 0E 00 6F 20 D2 04 02 00 00";

// Packs the year field from bit 9 up, the month into bits 5 to 8 and the day into bits 0 to 4,
// with no masking; for example dateStamp(16, 3, 15) is 8192 + 96 + 15 = 0x206F, the date used by
// the "example" row. Every row keeps the month within 4 bits and the day within 5 bits, so no
// field spills into its neighbour.
quint16 dateStamp(int yearField, int month, int day) {
    return quint16((yearField << 9) | (month << 5) | day);
}
// Puts hours in bits 16 to 23, minutes in bits 8 to 15 and seconds in bits 0 to 7; timeStamp(14,
// 30, 5) gives 0x000E1E05. Even hours of 255 stay below bit 24, so only the "bits 24-31" row
// reaches the top byte.
quint32 timeStamp(int hours, int minutes, int seconds) {
    return quint32((hours << 16) | (minutes << 8) | seconds);
}

// The switch has no default, so a FrameKind outside the three listed cases falls through to "?".
QString kindText(FrameKind kind) {
    switch (kind) {
    case FrameKind::Sound:
        return QStringLiteral("sound");
    case FrameKind::DamagedResync:
        return QStringLiteral("resync");
    case FrameKind::DamagedToEnd:
        return QStringLiteral("toend");
    }
    return QStringLiteral("?");
}

// Every frame of a buffer as "number kind offset+length"; also checks what must hold for any input:
// frames tile the buffer from front to back, numbers count up from 1, only sound frames carry a record.
// With a block size the bytes are read from a device in blocks of that size, as a file is.
QStringList frames(const QByteArray& bytes, qsizetype blockSize = 0) {
    QStringList out;
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    // With blockSize 0 the reader is built straight from the bytes; with any positive size it
    // reads them through the QBuffer in blocks of that size.
    LogReader reader = blockSize > 0 ? LogReader(&device, blockSize) : LogReader(bytes);
    // Holds the end of the frames seen so far, so a gap or an overlap between frames shows up as a
    // wrong offset.
    qsizetype expectedOffset = 0;
    while (const auto frame = reader.next()) {
        out << QStringLiteral("%1 %2 %3+%4")
                   .arg(frame->recordNumber)
                   .arg(kindText(frame->kind))
                   .arg(frame->offset)
                   .arg(frame->length);
        // Right after the append, out.size() equals the number of frames so far, as long as no
        // earlier marker line has been added. A record must be present exactly when the frame is
        // Sound.
        if (frame->offset != expectedOffset || frame->length < 1 || frame->recordNumber != out.size() ||
            frame->record.has_value() != (frame->kind == FrameKind::Sound))
            out << QStringLiteral("inconsistent frame");
        expectedOffset += frame->length;
    }
    // The lengths must add up to the whole buffer; for example frames 0+12 and 12+9 cover a
    // 21-byte buffer. The reader must also report atEnd once next() yields nothing.
    if (expectedOffset != bytes.size() || !reader.atEnd())
        out << QStringLiteral("buffer not covered");
    return out;
}

// Seventeen significant digits tell any two distinct doubles apart, so failure messages show
// values that differ only in the last bits.
QString exact(double v) {
    return QString::number(v, 'g', 17);
}

} // namespace

// Each xxx_data slot fills a table that QTest runs through the slot of the same name, one row at a
// time.
class TestLogFormat : public QObject {
    Q_OBJECT

private slots:
    void eventNames_data();
    void eventNames();
    void recordLengths_data();
    void recordLengths();
    void decodeDateTime_data();
    void decodeDateTime();
    void limitValue_data();
    void limitValue();
    void decodeRecord_data();
    void decodeRecord();
    void rawFieldsAreNeverCarriedOver();
    void blockReadingHoldsLittle();
    void serialFromFileName_data();
    void serialFromFileName();
    void framing_data();
    void framing();
    void cutAtEveryLength();
    void fixtures_data();
    void fixtures();
};

// Codes 0 to 11 expect the name at the same index; code 12, code 255 and -1 expect a null QString.
void TestLogFormat::eventNames_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    const QStringList names = {"Over 90% Limit",
                               "Under 90% Limit",
                               "Over 100% Limit",
                               "Under 100% Limit",
                               "Relay Board Not Connected",
                               "Relay Board ReConnected",
                               "System Password Entered",
                               "Powerup Forklift",
                               "Pressure Txd Error",
                               "Peak Load",
                               "Wireless Load Not Connected",
                               "Wireless Load ReConnected"};
    for (int code = 0; code < names.size(); ++code)
        QTest::addRow("code %d", code) << code << names[code];
    QTest::newRow("code 12") << 12 << QString();
    QTest::newRow("code 255") << 255 << QString();
    QTest::newRow("negative") << -1 << QString();
}

void TestLogFormat::eventNames() {
    QFETCH(int, code);
    QFETCH(QString, name);
    const QString actual = eventName(code);
    QCOMPARE(actual, name);
    QCOMPARE(actual.isNull(), name.isNull()); // no name is stored as Null, not as ""
}

// Only codes 4, 5, 6, 7, 8, 10 and 11 are 9-byte short records; every other code tried, including
// 9, 12 and 255, is a 12-byte long record.
void TestLogFormat::recordLengths_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    for (int code : {4, 5, 6, 7, 8, 10, 11})
        QTest::addRow("short %d", code) << code << 9;
    for (int code : {0, 1, 2, 3, 9, 12, 128, 255})
        QTest::addRow("long %d", code) << code << 12;
}

void TestLogFormat::recordLengths() {
    QFETCH(int, code);
    QFETCH(int, length);
    QCOMPARE(recordLength(code), qsizetype(length));
    // isShortRecord must agree with recordLength for every code.
    QCOMPARE(isShortRecord(code), length == 9);
}

// The expected values show the rules: year fields 0 to 99 map to 2000 to 2099 and fields above 99
// to 2011; day 0 becomes day 1; months 0 and 13 to 15 become January; an out-of-range hour, minute
// or second becomes 0 while the other fields are kept; a day the month lacks gives no date.
void TestLogFormat::decodeDateTime_data() {
    QTest::addColumn<quint32>("time");
    QTest::addColumn<quint16>("date");
    QTest::addColumn<QDateTime>("expected"); // invalid: no date

    auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    // 0x000E1E05 is timeStamp(14, 30, 5) and 0x206F is dateStamp(16, 3, 15).
    QTest::newRow("example") << 0x000E1E05u << quint16(0x206F) << at(2016, 3, 15, 14, 30, 5);
    // Day 0 and month 0 both turn into 1, and year field 0 becomes 2000, so an all-zero stamp is
    // midnight on 1 Jan 2000.
    QTest::newRow("all zero") << 0u << quint16(0) << at(2000, 1, 1, 0, 0, 0);
    QTest::newRow("day 0") << timeStamp(8, 0, 0) << dateStamp(16, 3, 0) << at(2016, 3, 1, 8, 0, 0);
    QTest::newRow("last day") << timeStamp(23, 59, 59) << dateStamp(99, 12, 31)
                              << at(2099, 12, 31, 23, 59, 59);
    // Year fields 100 and 127 both land on 2011.
    QTest::newRow("year 100") << 0u << dateStamp(100, 5, 20) << at(2011, 5, 20, 0, 0, 0);
    QTest::newRow("year 127") << 0u << dateStamp(127, 12, 31) << at(2011, 12, 31, 0, 0, 0);
    QTest::newRow("month 0") << 0u << dateStamp(16, 0, 31) << at(2016, 1, 31, 0, 0, 0);
    QTest::newRow("month 13") << 0u << dateStamp(16, 13, 2) << at(2016, 1, 2, 0, 0, 0);
    QTest::newRow("month 15") << 0u << dateStamp(16, 15, 3) << at(2016, 1, 3, 0, 0, 0);
    // Hours of 24 and 255 both reset to 0; the minutes and seconds stay as they are.
    QTest::newRow("hours 24") << timeStamp(24, 10, 11) << dateStamp(16, 3, 15) << at(2016, 3, 15, 0, 10, 11);
    QTest::newRow("hours 255") << timeStamp(255, 10, 11) << dateStamp(16, 3, 15)
                               << at(2016, 3, 15, 0, 10, 11);
    QTest::newRow("minutes 60") << timeStamp(9, 60, 11) << dateStamp(16, 3, 15) << at(2016, 3, 15, 9, 0, 11);
    QTest::newRow("seconds 60") << timeStamp(9, 10, 60) << dateStamp(16, 3, 15) << at(2016, 3, 15, 9, 10, 0);
    // Hours, minutes and seconds are each 255 here, so all three reset to 0. The next row shows
    // that bits 24 to 31 are ignored.
    QTest::newRow("all 255") << 0xFFFFFFFFu << dateStamp(16, 3, 15) << at(2016, 3, 15, 0, 0, 0);
    QTest::newRow("bits 24-31") << 0xFF0E1E05u << quint16(0x206F) << at(2016, 3, 15, 14, 30, 5);
    // 2016 and 2000 are leap years, so 29 February decodes. In 2015 the same day gives no date.
    QTest::newRow("29 Feb 2016") << timeStamp(6, 7, 8) << dateStamp(16, 2, 29) << at(2016, 2, 29, 6, 7, 8);
    QTest::newRow("29 Feb 2000") << 0u << dateStamp(0, 2, 29) << at(2000, 2, 29, 0, 0, 0);
    QTest::newRow("29 Feb 2015") << timeStamp(6, 7, 8) << dateStamp(15, 2, 29) << QDateTime();
    QTest::newRow("30 Feb") << 0u << dateStamp(16, 2, 30) << QDateTime();
    QTest::newRow("31 April") << 0u << dateStamp(16, 4, 31) << QDateTime();
    // November never has 31 days, so the outcome does not depend on what year field 120 maps to.
    QTest::newRow("31 Nov, year 120") << 0u << dateStamp(120, 11, 31) << QDateTime();
}

void TestLogFormat::decodeDateTime() {
    QFETCH(quint32, time);
    QFETCH(quint16, date);
    QFETCH(QDateTime, expected);
    // The result is an optional day count of the kind oledate::fromDateTime produces; it is empty
    // when the date does not exist.
    const std::optional<double> days = logformat::decodeDateTime(time, date);
    if (!expected.isValid()) {
        // value_or(0) is only there to print an unexpected value in the failure message.
        QVERIFY2(!days, qPrintable(exact(days.value_or(0))));
        return;
    }
    QVERIFY(days);
    QCOMPARE(*days, oledate::fromDateTime(expected));
}

// EngSet 2 divides by 100, EngSet 1 divides by 10, and any other value leaves the limit as it is.
// 65535 / 10 gives exactly 6553.5 because a float can hold it, while 1 / 100 comes out as
// 0.009999999776482582.
void TestLogFormat::limitValue_data() {
    QTest::addColumn<int>("limitData");
    QTest::addColumn<int>("engSet");
    QTest::addColumn<double>("expected");
    // The values are what a single-precision float holds, written out in full.
    QTest::newRow("1234 /100") << 1234 << 2 << 12.34000015258789;
    QTest::newRow("1234 /10") << 1234 << 1 << 123.4000015258789;
    QTest::newRow("1234 engset 0") << 1234 << 0 << 1234.0;
    QTest::newRow("1234 engset 3") << 1234 << 3 << 1234.0;
    QTest::newRow("1234 engset 255") << 1234 << 255 << 1234.0;
    QTest::newRow("1 /100") << 1 << 2 << 0.009999999776482582;
    QTest::newRow("65535 /100") << 65535 << 2 << 655.3499755859375;
    QTest::newRow("65535 /10") << 65535 << 1 << 6553.5;
    QTest::newRow("0 /100") << 0 << 2 << 0.0;
}

void TestLogFormat::limitValue() {
    QFETCH(int, limitData);
    QFETCH(int, engSet);
    QFETCH(double, expected);
    // The casts match the raw field widths: 65535 is the largest limit and 255 the largest EngSet.
    const double actual = logformat::limitValue(quint16(limitData), quint8(engSet));
    // QCOMPARE on doubles is fuzzy and would let 12.34 pass; the stored value must be exact.
    QVERIFY2(actual == expected, qPrintable(exact(actual) + " != " + exact(expected)));
}

// A limitValue of -1.0 and a limitEngSet of -1 mark short records, which carry no limit.
void TestLogFormat::decodeRecord_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("when"); // invalid: no date
    QTest::addColumn<double>("limitValue");
    QTest::addColumn<int>("limitEngSet");

    const QDateTime example(QDate(2016, 3, 15), QTime(14, 30, 5));
    QTest::newRow("short example") << hex(kShortOk) << 7 << "Powerup Forklift" << example << -1.0 << -1;
    // The terminator is accepted in either byte order, so 55 AA makes the record as sound as AA
    // 55.
    QTest::newRow("short, swapped terminator")
        << hex("0B 05 1E 0E 00 6F 20 55 AA") << 11 << "Wireless Load ReConnected" << example << -1.0 << -1;
    QTest::newRow("long, engset 2") << hex(kLongOk) << 2 << "Over 100% Limit" << example << 12.34000015258789
                                    << 2;
    QTest::newRow("long, engset 1") << hex("02 05 1E 0E 00 6F 20 D2 04 01 AA 55") << 2 << "Over 100% Limit"
                                    << example << 123.4000015258789 << 1;
    QTest::newRow("long, engset 0") << hex("02 05 1E 0E 00 6F 20 D2 04 00 55 AA") << 2 << "Over 100% Limit"
                                    << example << 1234.0 << 0;
    QTest::newRow("long, engset 3") << hex("02 05 1E 0E 00 6F 20 D2 04 03 AA 55") << 2 << "Over 100% Limit"
                                    << example << 1234.0 << 3;
    // An unnamed code is still framed as a long record, and its limit is still decoded.
    QTest::newRow("code 12 is long, unnamed")
        << hex("0C 05 1E 0E 00 6F 20 D2 04 02 AA 55") << 12 << QString() << example << 12.34000015258789 << 2;
    QTest::newRow("code 255 is long, unnamed")
        << hex("FF 05 1E 0E 00 6F 20 10 27 01 AA 55") << 255 << QString() << example << 1000.0 << 1;
    // 31 April 2016: the event stays, without a date.
    QTest::newRow("no such day") << hex("09 00 00 0C 00 9F 20 F4 01 00 AA 55") << 9 << "Peak Load"
                                 << QDateTime() << 500.0 << 0;
}

void TestLogFormat::decodeRecord() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QDateTime, when);
    QFETCH(double, limitValue);
    QFETCH(int, limitEngSet);

    // One well-formed record must give a single Sound frame covering the whole buffer and leave
    // the reader at its end.
    LogReader reader(bytes);
    const auto frame = reader.next();
    QVERIFY(frame);
    QCOMPARE(frame->kind, FrameKind::Sound);
    QCOMPARE(frame->length, bytes.size());
    QVERIFY(reader.atEnd());
    const EventRecord& rec = *frame->record;
    QCOMPARE(rec.LogEvent, code);
    QCOMPARE(rec.EventString, name);
    // An unnamed event must come back as a null string, not an empty one.
    QCOMPARE(rec.EventString.isNull(), name.isNull());
    QCOMPARE(rec.DateTime.has_value(), when.isValid());
    if (when.isValid())
        QCOMPARE(*rec.DateTime, oledate::fromDateTime(when));
    // Compared with == and printed at 17 digits on failure, for the reason given in limitValue.
    QVERIFY2(rec.LimitValue == limitValue, qPrintable(exact(rec.LimitValue)));
    QCOMPARE(rec.LimitEngSet, limitEngSet);

    // This pins the day count itself, not just agreement with oledate: 14:30:05 is 52205 seconds,
    // about 0.6042 of a day on top of 42444.
    if (QByteArray(QTest::currentDataTag()) == "short example") // 15/03/2016 = day 42444, plus 14:30:05
        QCOMPARE(*rec.DateTime, 42444 + (14 * 3600 + 30 * 60 + 5) / 86400.0);
}

// The long record is read first and fills LimitData with 1234 and EngSet with 2; the short record
// after it must show neither value.
void TestLogFormat::rawFieldsAreNeverCarriedOver() {
    // A long record, then a short one: the short record reads no limit fields at all.
    LogReader reader(hex(kLongOk) + hex(kShortOk));
    const auto first = reader.next();
    const auto second = reader.next();
    // Exactly two frames must come out, with nothing after them.
    QVERIFY(first && second && !reader.next());

    const ForkliftData_t& longRaw = first->record->raw;
    QCOMPARE(longRaw.ForkLiftRecs.DataType, quint8(2));
    // The Hours, Mins and Secs accessors split the stamp in the same layout that timeStamp packs.
    QCOMPARE(longRaw.ForkLiftRecs.Time.TimeStamp, 0x000E1E05u);
    QCOMPARE(longRaw.ForkLiftRecs.Time.Hours(), quint8(14));
    QCOMPARE(longRaw.ForkLiftRecs.Time.Mins(), quint8(30));
    QCOMPARE(longRaw.ForkLiftRecs.Time.Secs(), quint8(5));
    // Day, Month and Year return the raw fields, so Year is 16 here, not 2016.
    QCOMPARE(longRaw.ForkLiftRecs.Date.DateStamp, quint16(0x206F));
    QCOMPARE(longRaw.ForkLiftRecs.Date.Day(), 15);
    QCOMPARE(longRaw.ForkLiftRecs.Date.Month(), 3);
    QCOMPARE(longRaw.ForkLiftRecs.Date.Year(), 16);
    QCOMPARE(longRaw.ForkLiftRecs.LimitData, quint16(1234));
    QCOMPARE(longRaw.ForkLiftRecs.EngSet, quint8(2));
    QCOMPARE(longRaw.Termination, kTerminator);

    const EventRecord& shortRec = *second->record;
    // The raw limit fields must be zero and the decoded ones -1.
    QCOMPARE(shortRec.raw.ForkLiftRecs.LimitData, quint16(0));
    QCOMPARE(shortRec.raw.ForkLiftRecs.EngSet, quint8(0));
    QCOMPARE(shortRec.LimitValue, -1.0);
    QCOMPARE(shortRec.LimitEngSet, -1);
}

// The rows show the rule: the serial is up to four characters starting at the sixth character of
// the base name, after any folder with either kind of separator. "ABCDEWXYZ.fls" gives "WXYZ"
// however the characters look.
void TestLogFormat::serialFromFileName_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("serial");
    QTest::newRow("usual") << "ABCDE1234_160315.fls"
                           << "1234";
    QTest::newRow("with folder") << "/media/stick/FORKLIFT/ABCDE1234_160315.fls"
                                 << "1234";
    QTest::newRow("with drive folder") << "E:\\FORKLIFT\\XYZAB0042_170101.fls"
                                       << "0042";
    QTest::newRow("whatever follows") << "ABCDEWXYZ.fls"
                                      << "WXYZ";
    QTest::newRow("exactly 9") << "ABCDE9876"
                               << "9876";
    // Shorter names give whatever is left after the fifth character: 8 characters leave "fls", and
    // 5 characters leave nothing.
    QTest::newRow("8 characters") << "ABCD.fls"
                                  << "fls";
    QTest::newRow("7 characters") << "ABCDE12"
                                  << "12";
    QTest::newRow("6 characters") << "ABCDE1"
                                  << "1";
    QTest::newRow("5 characters") << "A.fls"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("folder only") << "/media/stick/FORKLIFT/"
                                 << "";
    // Characters outside the basic plane count as one character each and are never split.
    QTest::newRow("wide character before the serial")
        << QStringLiteral("ABCD\U0001F69C1234_160315.fls") << "1234";
    // The wide character counts as one of the four characters, so the serial keeps both UTF-16
    // halves of it.
    QTest::newRow("wide character inside the serial")
        << QStringLiteral("ABCDE12\U0001F69C4_160315.fls") << QStringLiteral("12\U0001F69C4");
    QTest::newRow("wide character last in the serial")
        << QStringLiteral("ABCDE123\U0001F69C_160315.fls") << QStringLiteral("123\U0001F69C");
    // Nine wide characters make a name nine characters long, so the last four come back as the
    // serial.
    QTest::newRow("wide characters only")
        << QStringLiteral("\U00010400\U00010401\U00010402\U00010403\U00010404"
                          "\U00010405\U00010406\U00010407\U00010408")
        << QStringLiteral("\U00010405\U00010406\U00010407\U00010408");
}

void TestLogFormat::serialFromFileName() {
    QFETCH(QString, fileName);
    QFETCH(QString, serial);
    // A long name first: a short name must not pick anything up from it.
    QCOMPARE(logformat::serialFromFileName(u"ZZZZZ9999_999999.fls"), QStringLiteral("9999"));
    QCOMPARE(logformat::serialFromFileName(fileName), serial);
}

// Each expected line has the form "number kind offset+length", as built by frames().
void TestLogFormat::framing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    const QByteArray shortOk = hex(kShortOk);
    const QByteArray longOk = hex(kLongOk);
    const QByteArray longBad = hex(kLongBadTerm);

    QTest::newRow("empty") << QByteArray() << QStringList();
    // Records of 12, 9 and 12 bytes start at offsets 0, 12 and 21.
    QTest::newRow("three sound records")
        << longOk + shortOk + longOk << QStringList{"1 sound 0+12", "2 sound 12+9", "3 sound 21+12"};
    QTest::newRow("both terminators")
        << hex("07 05 1E 0E 00 6F 20 55 AA") + shortOk << QStringList{"1 sound 0+9", "2 sound 9+9"};
    // The search finds the next record's terminator, so that record goes with the damaged one.
    QTest::newRow("damaged then sound") << longBad + shortOk << QStringList{"1 resync 0+21"};
    // The damaged record and the short record it swallows take 21 bytes, and the long record at 21
    // is sound again.
    QTest::newRow("damaged, swallowed, sound")
        << longBad + shortOk + longOk << QStringList{"1 resync 0+21", "2 sound 21+12"};
    // The toend frame of 15 bytes is the 12 damaged bytes plus 3 stray ones, with no terminator
    // anywhere after them.
    QTest::newRow("sound, damaged to the end")
        << longOk + longBad + hex("01 02 03") << QStringList{"1 sound 0+12", "2 toend 12+15"};
    // The terminator comes one byte late, so the damaged frame is 13 bytes long and the short
    // record after it starts at 13.
    QTest::newRow("terminator one byte on") << hex("02 05 1E 0E 00 6F 20 D2 04 02 00 AA 55") + shortOk
                                            << QStringList{"1 resync 0+13", "2 sound 13+9"};
    // A terminator found in the last two bytes still ends a resync frame of 12 + 4 = 16 bytes
    // rather than a toend frame.
    QTest::newRow("terminator in the last two bytes")
        << longBad + hex("01 02 AA 55") << QStringList{"1 resync 0+16"};
    // Three stray bytes read as a short record whose terminator falls inside the next record.
    QTest::newRow("garbage between records") << shortOk + hex("07 00 00") + shortOk + shortOk
                                             << QStringList{"1 sound 0+9", "2 resync 9+12", "3 sound 21+9"};
    QTest::newRow("truncated last record")
        << shortOk + longOk.left(5) << QStringList{"1 sound 0+9", "2 toend 9+5"};
    // Cut-off records are never sound, whatever their remaining bytes look like.
    QTest::newRow("truncated, last byte of terminator missing")
        << shortOk + shortOk.left(8) << QStringList{"1 sound 0+9", "2 toend 9+8"};
    // A code of 02 starts a long record that needs 12 bytes; only 5 remain, so the AA 55 pairs
    // inside do not make it sound.
    QTest::newRow("truncated, terminator pair inside")
        << shortOk + hex("02 AA 55 AA 55") << QStringList{"1 sound 0+9", "2 toend 9+5"};
    // One or two bytes can never hold a whole record, so each leftover is a toend frame.
    QTest::newRow("single byte") << hex("07") << QStringList{"1 toend 0+1"};
    QTest::newRow("terminator alone") << hex("AA 55") << QStringList{"1 toend 0+2"};
}

// Block sizes 1 and 2 split every terminator; 12 and 13 sit at and just past the long record
// length; 4096 is larger than any row.
void TestLogFormat::framing() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QCOMPARE(frames(bytes), expected);
    // Read in blocks, a record or a terminator split across two blocks frames the same.
    for (const qsizetype block : {1, 2, 5, 12, 13, 4096})
        QCOMPARE(frames(bytes, block), expected);
}

// The 12 damaged bytes, the 100000 filler bytes and the short record whose terminator ends the
// search make one resync frame of 100021 bytes; the long record after it is sound.
void TestLogFormat::blockReadingHoldsLittle() {
    // A damaged record that runs on for a long way, then a sound one: the search for its terminator
    // slides along the input instead of gathering it.
    const QByteArray bytes = hex(kLongBadTerm) + QByteArray(100000, '\x01') + hex(kShortOk) + hex(kLongOk);
    QBuffer device;
    device.setData(bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    constexpr qsizetype block = 64;
    LogReader reader(&device, block);
    qsizetype most = 0;
    QStringList seen;
    while (const auto frame = reader.next()) {
        seen << QStringLiteral("%1 %2+%3").arg(kindText(frame->kind)).arg(frame->offset).arg(frame->length);
        most = std::max(most, reader.bufferedBytes());
    }
    QCOMPARE(seen, (QStringList{QStringLiteral("resync 0+100021"), QStringLiteral("sound 100021+12")}));
    // The buffer must never hold more than two blocks plus one long record, however long the
    // search runs.
    QVERIFY2(most <= 2 * block + kLongRecordLength, qPrintable(QString::number(most)));
    // readError must stay empty, so no device error occurred during the whole read.
    QVERIFY(reader.readError().isEmpty());
}

// Record boundaries fall at 12, 21 and 33. For example, a cut at 25 expects sound 0+12, sound 12+9
// and toend 21+4; a cut at 0 expects no frames.
void TestLogFormat::cutAtEveryLength() {
    // Whatever the cut, the whole records before it stay sound and the rest is one damaged record.
    const QByteArray file = hex(kLongOk) + hex(kShortOk) + hex(kLongOk);
    const QList<qsizetype> ends = {12, 21, 33};
    for (qsizetype cut = 0; cut <= file.size(); ++cut) {
        QStringList expected;
        qsizetype start = 0;
        for (qsizetype end : ends) {
            if (end > cut)
                break;
            expected << QStringLiteral("%1 sound %2+%3").arg(expected.size() + 1).arg(start).arg(end - start);
            start = end;
        }
        if (start < cut)
            expected << QStringLiteral("%1 toend %2+%3").arg(expected.size() + 1).arg(start).arg(cut - start);
        QCOMPARE(frames(file.left(cut)), expected);
        // Every cut is also read through a device in blocks of 7 bytes and must frame the same.
        QCOMPARE(frames(file.left(cut), 7), expected);
    }
}

// Each row names a file in the test data folder, the serial its name carries and the frames its
// bytes must give.
void TestLogFormat::fixtures_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("three sound") << "ABCDE1234_160315.fls"
                                 << "1234" << QStringList{"1 sound 0+12", "2 sound 12+9", "3 sound 21+12"};
    QTest::newRow("damaged first") << "ABCDE5678_160316.fls"
                                   << "5678" << QStringList{"1 resync 0+21", "2 sound 21+12"};
    QTest::newRow("truncated last") << "ABCDE4321_160317.fls"
                                    << "4321" << QStringList{"1 sound 0+9", "2 sound 9+12", "3 toend 21+7"};
    QTest::newRow("empty") << "ABCDE0000_160318.fls"
                           << "0000" << QStringList();
    QTest::newRow("damaged last") << "ABCDE8765_160319.fls"
                                  << "8765" << QStringList{"1 sound 0+9", "2 toend 9+12"};
    QTest::newRow("odd values") << "ABCDE2222_160401.fls"
                                << "2222" << QStringList{"1 sound 0+12", "2 sound 12+9"};
}

void TestLogFormat::fixtures() {
    QFETCH(QString, fileName);
    QFETCH(QString, serial);
    QFETCH(QStringList, expected);
    QFile file(QStringLiteral(QUENVARA_TEST_DATA "/") + fileName);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // The full path is passed, so the folder part must be dropped before the serial is taken.
    QCOMPARE(logformat::serialFromFileName(file.fileName()), serial);
    QCOMPARE(frames(file.readAll()), expected);
}

// These tests use no widgets, so they run without a GUI application.
QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
