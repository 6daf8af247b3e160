#pragma once
// One logged event word (16 bits): bits 0-10 the event number, bits 11-14 the event type,
// bit 15 the state (set = on).
#include <QString>

namespace loggerlink {

// Highest event number the program knows how to show.
inline constexpr int kMaxEventNumber = 255;
// Event numbers above this one have no text yet.
inline constexpr int kLastNamedEvent = 80;

struct LogEventFields {
    int eventNumber = 0; // 0..2047 as stored in the word
    int eventType = 0;   // 0..15
    bool state = false;
    bool operator==(const LogEventFields&) const = default;
};

// Splits a word into its fields; never fails.
LogEventFields decodeEventWord(quint16 word);

// The event word typed as a signed 16-bit number. Throws EConvertError for text that is not a
// whole number and ERangeError for one outside -32768..32767.
qint16 eventWordFromText(const QString& text);

} // namespace loggerlink
