#include "logformat.h"

#include "core/shell/oledate.h"

#include <algorithm>

namespace logformat {

namespace {

// Little-endian readers; each refuses a read that would leave the buffer.
bool fits(QByteArrayView bytes, qsizetype pos, qsizetype n) {
    return pos >= 0 && n >= 0 && pos <= bytes.size() && n <= bytes.size() - pos;
}

quint8 byteAt(QByteArrayView bytes, qsizetype pos) {
    return quint8(bytes[pos]);
}

std::optional<quint8> readU8(QByteArrayView bytes, qsizetype pos) {
    if (!fits(bytes, pos, 1))
        return std::nullopt;
    return byteAt(bytes, pos);
}

std::optional<quint16> readU16(QByteArrayView bytes, qsizetype pos) {
    if (!fits(bytes, pos, 2))
        return std::nullopt;
    return quint16(byteAt(bytes, pos) | (quint16(byteAt(bytes, pos + 1)) << 8));
}

std::optional<quint32> readU32(QByteArrayView bytes, qsizetype pos) {
    if (!fits(bytes, pos, 4))
        return std::nullopt;
    return quint32(byteAt(bytes, pos)) | (quint32(byteAt(bytes, pos + 1)) << 8) |
           (quint32(byteAt(bytes, pos + 2)) << 16) | (quint32(byteAt(bytes, pos + 3)) << 24);
}

constexpr qsizetype kSerialFirst = 5; // 0-based index of the serial number's first character
constexpr qsizetype kSerialLength = 4;
constexpr qsizetype kNameCharsUsed = 15;

} // namespace

QString eventName(int code) {
    if (code < 0 || code >= int(kEventNames.size()))
        return {};
    return QString::fromLatin1(kEventNames[size_t(code)]);
}

namespace {

// Where the character numbered n (0-based, counting whole characters) starts in UTF-16 units;
// the text's size when it has fewer characters.
qsizetype unitIndexOfChar(QStringView text, qsizetype n) {
    qsizetype at = 0;
    for (; n > 0 && at < text.size(); --n)
        at += (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) ? 2
                                                                                                          : 1;
    return at;
}

// Characters [first, first + count) of the text, counted whole.
QString chars(QStringView text, qsizetype first, qsizetype count) {
    const qsizetype from = unitIndexOfChar(text, first);
    const qsizetype to = from + unitIndexOfChar(text.mid(from), count);
    return text.mid(from, to - from).toString();
}

} // namespace

FileName_t FileName_t::fromFileName(QStringView fileName) {
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    QStringView name = fileName.mid(slash + 1);
    name = name.left(unitIndexOfChar(name, kNameCharsUsed));
    // Past the end a part is simply empty, so a short name has short or empty parts.
    FileName_t parts;
    parts.Prefix = chars(name, 0, kSerialFirst);
    parts.SerialN = chars(name, kSerialFirst, kSerialLength);
    parts.SP = chars(name, kSerialFirst + kSerialLength, 1);
    parts.FDate = chars(name, kSerialFirst + kSerialLength + 1, kNameCharsUsed);
    return parts;
}

QString serialFromFileName(QStringView fileName) {
    return FileName_t::fromFileName(fileName).SerialN;
}

QDate decodeDate(quint16 dateStamp) {
    const DateStamp_t stamp{dateStamp};
    int day = stamp.Day();
    if (day == 0)
        day = 1;
    int month = stamp.Month();
    if (month == 0 || month > 12)
        month = 1;
    int year = stamp.Year();
    if (year >= 100)
        year = 11;
    return QDate(2000 + year, month, day); // invalid when the month has no such day
}

QTime decodeTime(quint32 timeStamp) {
    const TimeStamp_t stamp{timeStamp};
    const int hours = stamp.Hours() > 23 ? 0 : stamp.Hours();
    const int mins = stamp.Mins() > 59 ? 0 : stamp.Mins();
    const int secs = stamp.Secs() > 59 ? 0 : stamp.Secs();
    return QTime(hours, mins, secs);
}

std::optional<double> decodeDateTime(quint32 timeStamp, quint16 dateStamp) {
    const QDate date = decodeDate(dateStamp);
    if (!date.isValid())
        return std::nullopt;
    return oledate::fromDateAndTime(date, decodeTime(timeStamp));
}

double limitValue(quint16 limitData, quint8 engSet) {
    double value = limitData;
    if (engSet == 2)
        value = limitData / 100.0;
    else if (engSet == 1)
        value = limitData / 10.0;
    return double(float(value));
}

EventRecord decodeRecord(const ForkliftData_t& data) {
    const ForkLiftRec_t& rec = data.ForkLiftRecs;
    EventRecord event;
    event.raw = data;
    event.LogEvent = rec.DataType;
    event.EventString = eventName(rec.DataType);
    event.DateTime = decodeDateTime(rec.Time.TimeStamp, rec.Date.DateStamp);
    if (!isShortRecord(rec.DataType)) {
        event.LimitValue = limitValue(rec.LimitData, rec.EngSet);
        event.LimitEngSet = rec.EngSet;
    }
    return event;
}

std::optional<ForkliftData_t> readRecord(QByteArrayView bytes, qsizetype pos) {
    const auto code = readU8(bytes, pos);
    if (!code || !fits(bytes, pos, recordLength(*code)))
        return std::nullopt;
    ForkliftData_t data;
    ForkLiftRec_t& rec = data.ForkLiftRecs;
    rec.DataType = *code;
    const auto time = readU32(bytes, pos + 1);
    const auto date = readU16(bytes, pos + 5);
    if (!time || !date)
        return std::nullopt;
    rec.Time.TimeStamp = *time;
    rec.Date.DateStamp = *date;
    qsizetype termPos = pos + 7;
    if (!isShortRecord(*code)) {
        const auto limit = readU16(bytes, pos + 7);
        const auto engSet = readU8(bytes, pos + 9);
        if (!limit || !engSet)
            return std::nullopt;
        rec.LimitData = *limit;
        rec.EngSet = *engSet;
        termPos = pos + 10;
    }
    const auto term = readU16(bytes, termPos);
    if (!term)
        return std::nullopt;
    data.Termination = *term;
    return data;
}

LogReader::LogReader(QByteArray bytes) : m_bytes(std::move(bytes)), m_deviceDone(true) {}

LogReader::LogReader(QIODevice* device, qsizetype blockSize)
    : m_device(device), m_blockSize(std::max<qsizetype>(blockSize, 1)) {}

bool LogReader::refill(qsizetype from, qsizetype count) {
    if (m_deviceDone)
        return false;
    // Drop what lies before from; the rest moves to the front.
    if (from > m_base) {
        m_bytes.remove(0, std::min(from - m_base, qsizetype(m_bytes.size())));
        m_base = from;
    }
    while (from + count > bufferEnd() && !m_deviceDone) {
        const qsizetype had = m_bytes.size();
        m_bytes.resize(had + m_blockSize);
        const qint64 got = m_device->read(m_bytes.data() + had, m_blockSize);
        m_bytes.resize(had + std::max<qint64>(got, 0));
        if (got <= 0) {
            m_deviceDone = true;
            if (got < 0)
                m_readError = m_device->errorString();
        }
    }
    return from + count <= bufferEnd();
}

bool LogReader::atEnd() {
    return !fill(m_pos, 1);
}

std::optional<LogFrame> LogReader::next() {
    // The longest record, so that a whole record is at hand whenever the input has one.
    fill(m_pos, kLongRecordLength);
    if (m_pos >= bufferEnd())
        return std::nullopt;
    LogFrame frame;
    frame.recordNumber = ++m_recordNumber;
    frame.offset = m_pos;

    const qsizetype local = m_pos - m_base;
    const QByteArrayView bytes(m_bytes);
    const qsizetype length = recordLength(byteAt(bytes, local));
    const std::optional<ForkliftData_t> data = readRecord(bytes, local);
    if (data && isTerminator(data->Termination)) {
        frame.kind = FrameKind::Sound;
        frame.length = length;
        frame.record = decodeRecord(*data);
        m_pos += length;
        return frame;
    }

    // Damaged: look for a terminator word from where this record's terminator belongs onwards.
    // For a record cut off by the end no whole pair exists from there, so the loop finds nothing.
    // Positions are counted from the start of the input; the buffer slides along with the search.
    for (qsizetype at = m_pos + length - 2; fill(at, 2); ++at) {
        if (isTerminator(*readU16(QByteArrayView(m_bytes), at - m_base))) {
            frame.kind = FrameKind::DamagedResync;
            frame.length = at + 2 - m_pos;
            m_pos = at + 2;
            return frame;
        }
    }
    // Nothing more to find: the rest of the input belongs to this record.
    while (fill(bufferEnd(), 1)) {
    }
    frame.kind = FrameKind::DamagedToEnd;
    frame.length = bufferEnd() - m_pos;
    m_pos = bufferEnd();
    return frame;
}

} // namespace logformat
