// libFuzzer target: the log reader over arbitrary bytes, and the serial number of arbitrary names.
// Besides the sanitizers it checks what every caller relies on and aborts when that breaks; the
// reader that takes a file in blocks must give exactly the frames of the whole-buffer reader.
#include "core/logimport/logformat.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void require(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    logformat::LogReader reader(bytes);
    QList<logformat::LogFrame> frames;
    qsizetype expectedOffset = 0;
    qsizetype expectedNumber = 1;
    while (const auto frame = reader.next()) {
        // Frames tile the buffer front to back, each at least one byte; numbers count up from 1.
        require(frame->offset == expectedOffset && frame->length >= 1 &&
                frame->length <= bytes.size() - frame->offset && frame->recordNumber == expectedNumber);
        switch (frame->kind) {
        case logformat::FrameKind::Sound:
            require(frame->record.has_value() &&
                    frame->length == logformat::recordLength(frame->record->LogEvent) &&
                    logformat::isTerminator(frame->record->raw.Termination));
            break;
        case logformat::FrameKind::DamagedResync:
            require(!frame->record && frame->length >= logformat::kShortRecordLength);
            break;
        case logformat::FrameKind::DamagedToEnd:
            require(!frame->record && frame->offset + frame->length == bytes.size());
            break;
        }
        expectedOffset += frame->length;
        ++expectedNumber;
        frames.append(*frame);
    }
    require(expectedOffset == bytes.size());

    // The same bytes from a device, in small blocks whose size the input chooses.
    QBuffer device;
    device.setData(bytes);
    require(device.open(QIODevice::ReadOnly));
    const qsizetype block = 1 + (size > 0 ? data[0] % 29 : 0);
    logformat::LogReader blocks(&device, block);
    for (const logformat::LogFrame& expected : frames) {
        const auto frame = blocks.next();
        require(frame && frame->kind == expected.kind && frame->offset == expected.offset &&
                frame->length == expected.length && frame->recordNumber == expected.recordNumber &&
                frame->record.has_value() == expected.record.has_value());
        if (frame->record)
            require(frame->record->raw.ForkLiftRecs.Time.TimeStamp ==
                        expected.record->raw.ForkLiftRecs.Time.TimeStamp &&
                    frame->record->raw.ForkLiftRecs.Date.DateStamp ==
                        expected.record->raw.ForkLiftRecs.Date.DateStamp &&
                    frame->record->raw.ForkLiftRecs.LimitData ==
                        expected.record->raw.ForkLiftRecs.LimitData &&
                    frame->record->LogEvent == expected.record->LogEvent);
        require(blocks.bufferedBytes() <= 2 * block + logformat::kLongRecordLength);
    }
    require(!blocks.next() && blocks.readError().isEmpty());

    // At most four characters, counted whole (a character beyond the basic plane is two units).
    for (const QString& name : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        const QString serial = logformat::serialFromFileName(name);
        require(serial.size() <= 8 && serial.toUcs4().size() <= 4);
    }
    return 0;
}
