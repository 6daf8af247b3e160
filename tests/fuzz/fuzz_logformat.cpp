// libFuzzer target: the log reader over arbitrary bytes, and the serial number of arbitrary names.
// Besides the sanitizers it checks what every caller relies on and aborts when that breaks.
#include "core/logimport/logformat.h"

#include <QByteArray>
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
    }
    require(expectedOffset == bytes.size());

    require(logformat::serialFromFileName(QString::fromUtf8(bytes)).size() <= 4);
    require(logformat::serialFromFileName(QString::fromLatin1(bytes)).size() <= 4);
    return 0;
}
