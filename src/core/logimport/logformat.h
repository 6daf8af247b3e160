#pragma once
// The logger's binary event log: record layout, event names, stamp and limit decoding, the serial
// number in the file name, and a framing reader that splits a whole file into sound and damaged
// records. Pure functions of bytes and text; no files, no database.
//
// A log file is a plain run of records, little-endian, no header:
//   long record (12 bytes):  DataType(1) TimeStamp(4) DateStamp(2) LimitData(2) EngSet(1) Termination(2)
//   short record (9 bytes):  DataType(1) TimeStamp(4) DateStamp(2) Termination(2)
// Codes 4, 5, 6, 7, 8, 10 and 11 are short; every other code (0..255) is long.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QIODevice>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QtGlobal>

#include <array>
#include <optional>

namespace logformat {

inline constexpr qsizetype kLongRecordLength = 12;
inline constexpr qsizetype kShortRecordLength = 9;

// Both byte orders of the terminator word occur in the field: bytes AA 55 and bytes 55 AA.
inline constexpr quint16 kTerminator = 0x55AA;
inline constexpr quint16 kTerminatorSwapped = 0xAA55;
constexpr bool isTerminator(quint16 word) {
    return word == kTerminator || word == kTerminatorSwapped;
}

// Short records carry no LimitData/EngSet.
constexpr bool isShortRecord(int code) {
    return code == 4 || code == 5 || code == 6 || code == 7 || code == 8 || code == 10 || code == 11;
}
constexpr qsizetype recordLength(int code) {
    return isShortRecord(code) ? kShortRecordLength : kLongRecordLength;
}

// Event names by code; codes outside 0..11 have none.
inline constexpr std::array<const char*, 12> kEventNames = {
    "Over 90% Limit",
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
    "Wireless Load ReConnected",
};
// Name of an event code; a null QString for codes without a name (stored as Null).
QString eventName(int code);

// Packed time of day: seconds in bits 0-7, minutes 8-15, hours 16-23; bits 24-31 unused.
struct TimeStamp_t {
    quint32 TimeStamp = 0;
    quint8 Secs() const { return quint8(TimeStamp & 0xFFu); }
    quint8 Mins() const { return quint8((TimeStamp >> 8) & 0xFFu); }
    quint8 Hours() const { return quint8((TimeStamp >> 16) & 0xFFu); }
    quint8 NU0() const { return quint8(TimeStamp >> 24); }
};

// Packed date: day in bits 0-4, month 5-8, years since 2000 in 9-15. Raw fields, not yet mended.
struct DateStamp_t {
    quint16 DateStamp = 0;
    int Day() const { return DateStamp & 0x1F; }
    int Month() const { return (DateStamp >> 5) & 0x0F; }
    int Year() const { return DateStamp >> 9; }
};

struct ForkLiftRec_t {
    quint8 DataType = 0;
    TimeStamp_t Time;
    DateStamp_t Date;
    quint16 LimitData = 0; // long records only; 0 in a short one
    quint8 EngSet = 0;     // long records only; 0 in a short one
};

// One record exactly as read from the file.
struct ForkliftData_t {
    ForkLiftRec_t ForkLiftRecs;
    quint16 Termination = 0;
};

// The parts of a log file name such as "ABCDE1234_160315.fls": Prefix(5) SerialN(4) SP(1) FDate.
// Only the first 15 characters of the name count. Parts beyond a short name are empty (or cut
// short): a name never borrows characters from anything else. Characters are counted whole: one
// outside the basic plane (two UTF-16 units) is one character and is never split.
struct FileName_t {
    QString Prefix;
    QString SerialN;
    QString SP;
    QString FDate;
    // Accepts a bare name or a path; the folder part (up to the last '/' or '\') is dropped.
    static FileName_t fromFileName(QStringView fileName);
};
// The unit's serial number: characters 6 to 9 (counting from 1) of the file name; for a name shorter
// than 9 characters, whatever exists from character 6 on (possibly empty).
QString serialFromFileName(QStringView fileName);

// Stamp decoding. Out-of-range fields are replaced, never rejected: day 0 -> 1; month 0 or 13..15 ->
// January; year field 100..127 -> 11; hours > 23, minutes or seconds > 59 -> 0; years run 2000..2099.
// A day the month does not have (31 April, 29 February 2015) gives an invalid QDate: we keep no
// guessed date for it.
QDate decodeDate(quint16 dateStamp);
QTime decodeTime(quint32 timeStamp);
// The stamps as a day count since 30 December 1899; empty when the date does not exist.
std::optional<double> decodeDateTime(quint32 timeStamp, quint16 dateStamp);

// LimitData scaled by EngSet (2: /100, 1: /10, else unchanged), rounded through single precision as
// the value has always been stored: 1234 with EngSet 2 gives 12.34000015258789.
double limitValue(quint16 limitData, quint8 engSet);

// One sound record, decoded into the values an event row stores.
struct EventRecord {
    ForkliftData_t raw;
    int LogEvent = 0;               // the event code
    QString EventString;            // null for codes without a name
    std::optional<double> DateTime; // empty when the stamped day does not exist
    double LimitValue = -1;         // -1 for a short record
    int LimitEngSet = -1;           // -1 for a short record
};
EventRecord decodeRecord(const ForkliftData_t& data);

// The whole record starting at pos, or empty when the buffer ends before the record does.
// Does not judge the terminator.
std::optional<ForkliftData_t> readRecord(QByteArrayView bytes, qsizetype pos);

enum class FrameKind {
    Sound,         // a record with a valid terminator
    DamagedResync, // a damaged record dropped up to and including the next terminator found
    DamagedToEnd,  // a damaged record with no terminator after it: the rest of the file is dropped
};

struct LogFrame {
    FrameKind kind = FrameKind::DamagedToEnd;
    qsizetype recordNumber = 0;        // 1-based; sound and damaged records both count
    qsizetype offset = 0;              // where the record starts in the buffer
    qsizetype length = 0;              // bytes this frame takes from the buffer, at least 1
    std::optional<EventRecord> record; // set for Sound only
};

// Splits a log file into frames, front to back. Each next() consumes at least one byte, so reading
// always ends; nothing outside the buffer is ever read.
//
// A damaged record (wrong terminator) is resynchronised by looking for a terminator word from the
// place its own terminator should have been, one byte at a time; everything up to and including the
// word found is dropped as that one record (a sound record behind it is lost with it).
// A record cut short by the end of the buffer is never sound. Its terminator position lies past the
// last whole byte pair, so the search starting there cannot find a word either: it is DamagedToEnd,
// even when a terminator-like pair happens to sit among its remaining bytes (we never search
// backwards from where the terminator belongs, for cut-off records no more than for whole ones).
class LogReader {
public:
    // Shares the buffer (no copy); fromRawData() works for bytes owned elsewhere.
    explicit LogReader(QByteArray bytes);
    // Reads the device front to back in blocks, holding only what the current frame needs: memory
    // stays bounded whatever the file's size. The device must be open for reading and outlive the
    // reader. A read error ends the frames early; readError() then says so.
    explicit LogReader(QIODevice* device, qsizetype blockSize = kDefaultBlockSize);

    static constexpr qsizetype kDefaultBlockSize = 1 << 20;

    bool atEnd();
    // The next frame, or empty at the end of the input.
    std::optional<LogFrame> next();
    // Position of the next frame from the start of the input.
    qsizetype position() const { return m_pos; }
    // The device's error text when reading failed; empty otherwise.
    const QString& readError() const { return m_readError; }
    // Bytes held from the device: at most a record and a block or two, however long the input.
    qsizetype bufferedBytes() const { return m_bytes.size(); }

private:
    // Makes the bytes [from, from + count) available, as far as the input has them, dropping what
    // lies before from. False when the input ends first. Inline: it runs once for every record.
    bool fill(qsizetype from, qsizetype count) { return from + count <= bufferEnd() || refill(from, count); }
    bool refill(qsizetype from, qsizetype count);
    qsizetype bufferEnd() const { return m_base + m_bytes.size(); }

    QByteArray m_bytes; // input from position m_base on
    qsizetype m_base = 0;
    qsizetype m_pos = 0;
    qsizetype m_recordNumber = 0;
    QIODevice* m_device = nullptr; // null: the whole input is in m_bytes
    qsizetype m_blockSize = kDefaultBlockSize;
    bool m_deviceDone = false;
    QString m_readError;
};

} // namespace logformat
