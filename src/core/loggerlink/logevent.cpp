/*
 * Splits a stored 16-bit event word into its number, type and state bits, and parses an event word
 * typed as text. Parsing throws the program's conversion and range errors.
 */
#include "logevent.h"

#include "core/shell/errors.h"

#include <limits>

namespace loggerlink {

LogEventFields decodeEventWord(quint16 word) {
    LogEventFields f;
    f.state = (word & 0x8000) != 0;
    // The masks overlap nowhere, so 0x8805 gives number 5, type 1 and state on.
    f.eventNumber = word & 0x07FF;
    f.eventType = (word & 0x7800) >> 11;
    return f;
}

qint16 eventWordFromText(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        throw ERangeError(QStringLiteral("Event word %1 is outside -32768..32767").arg(value));
    return qint16(value);
}

} // namespace loggerlink
