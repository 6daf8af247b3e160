/*
 * Keeps settings in a registry-export text file and reads or changes them one call at a time. Each
 * call parses the whole file into a Document of Keys holding named Values, with case-folded hash
 * indexes over key paths and value names. Changes go through modify, which holds a lock file,
 * rereads the file, applies the change and writes it back through QSaveFile. serialise writes only
 * what parseText reads back: a REGEDIT4 header, bracketed keys under KeyStore::kRoot, quoted
 * strings, dword values and single-line hex data.
 */
#include "keystore.h"

#include "platformerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

struct Entry {
    QString name; // empty for the default value "@"
    KeyStore::Value value;
};
// Names compare without regard to case; the hashes find them in constant time, so that reading a
// large file stays linear in its size.
QString nameIndex(const QString& name) {
    // Case folding makes "Width" and "WIDTH" the same name or path.
    return name.toCaseFolded();
}

struct Key {
    QString path; // below the root, without leading separator
    QList<Entry> entries;
    // Entries are only appended, never reordered, so these indexes stay valid.
    QHash<QString, qsizetype> byName; // folded name -> index in entries

    // Sets the value, replacing one of the same name.
    void set(const QString& name, const KeyStore::Value& value) {
        const QString index = nameIndex(name);
        const auto found = byName.constFind(index);
        if (found != byName.constEnd()) {
            // A later name in another case replaces the value but keeps the first spelling:
            // "Width" then "WIDTH" stays stored as "Width".
            entries[*found].value = value;
            return;
        }
        byName.insert(index, entries.size());
        entries.append(Entry{name, value});
    }
    const Entry* find(const QString& name) const {
        const auto found = byName.constFind(nameIndex(name));
        return found == byName.constEnd() ? nullptr : &entries.at(*found);
    }
};
struct Document {
    QList<Key> keys;
    QHash<QString, qsizetype> byPath; // folded path -> index in keys

    // Pointers from find and add point into keys and stay valid only until the next add, which may
    // move the list.
    Key* find(const QString& path) {
        const auto found = byPath.constFind(nameIndex(path));
        return found == byPath.constEnd() ? nullptr : &keys[*found];
    }
    // Does not check for an existing path; callers look it up with find first.
    Key& add(const QString& path) {
        byPath.insert(nameIndex(path), keys.size());
        keys.append(Key{path, {}, {}});
        return keys.last();
    }
};

// Turns slashes into backslashes and strips separators at both ends: "/A/B/" becomes "A\B".
QString normalisedKey(QString path) {
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

[[noreturn]] void fail(const QString& file, int line, const QString& what) {
    throw PlatformError(QStringLiteral("The settings file \"%1\" cannot be read: line %2: %3")
                            .arg(QDir::toNativeSeparators(file))
                            .arg(line)
                            .arg(what));
}

// Reads a quoted string starting at pos (at the opening quote); returns the text, moves pos past the quote.
std::optional<QString> readQuoted(const QString& s, qsizetype& pos) {
    if (pos >= s.size() || s.at(pos) != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    ++pos;
    while (pos < s.size()) {
        const QChar c = s.at(pos++);
        if (c == QLatin1Char('"'))
            return out;
        if (c == QLatin1Char('\\')) {
            if (pos >= s.size())
                return std::nullopt;
            const QChar e = s.at(pos++);
            if (e == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (e == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (e == QLatin1Char('\\') || e == QLatin1Char('"'))
                out += e;
            else
                return std::nullopt;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// The inverse of readQuoted: backslash and quote get a backslash, and newline and carriage return
// become \n and \r.
QString quoted(const QString& s) {
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\'), out += c;
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// One byte of hex data: hexadecimal digits (an optional 0x first) worth at most FF.
uint hexByte(QStringView digits, bool* ok) {
    *ok = false;
    if (digits.startsWith(u"0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (digits.isEmpty())
        return 0;
    uint value = 0;
    for (const QChar c : digits) {
        // The d > 15 test rejects characters that isDigit accepts outside 0-9.
        const int d = c.isDigit()                                  ? c.unicode() - '0'
                      : (c.unicode() >= 'a' && c.unicode() <= 'f') ? c.unicode() - 'a' + 10
                      : (c.unicode() >= 'A' && c.unicode() <= 'F') ? c.unicode() - 'A' + 10
                                                                   : -1;
        if (d < 0 || d > 15)
            return 0;
        value = value * 16 + uint(d);
        // Stopping past 0xFF rejects "100" (256) and keeps long input from overflowing; "0x1F"
        // gives 31.
        if (value > 0xFF)
            return 0;
    }
    *ok = true;
    return value;
}

Document parseText(const QString& file, const QByteArray& raw) {
    Document doc;
    // A NUL byte anywhere rejects the whole file before any decoding.
    if (raw.contains('\0'))
        fail(file, 1, QStringLiteral("the file holds binary data"));
    const QStringList physical = QString::fromUtf8(raw).split(QLatin1Char('\n'));

    // Join continuation lines (a trailing backslash outside quotes, as hex data is written).
    QList<QPair<int, QString>> lines;
    for (int i = 0; i < physical.size(); ++i) {
        QString line = physical.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const int number = i + 1;
        // Looked at once: asking again for every continuation line would make long data quadratic.
        const bool hexData = line.endsWith(QLatin1Char('\\')) && line.contains(QLatin1String("=hex"));
        while (hexData && line.endsWith(QLatin1Char('\\')) && i + 1 < physical.size()) {
            line.chop(1);
            QString next = physical.at(++i);
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            line += next.trimmed();
        }
        lines.append({number, line});
    }

    bool headerSeen = false;
    Key* current = nullptr;
    for (const auto& [number, rawLine] : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The first line that is neither blank nor a ; comment must be one of the two header
        // forms.
        if (!headerSeen) {
            if (line != QLatin1String("REGEDIT4") &&
                line != QLatin1String("Windows Registry Editor Version 5.00"))
                fail(file, number, QStringLiteral("the file does not start with REGEDIT4"));
            headerSeen = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                fail(file, number, QStringLiteral("unclosed key name"));
            // Key lines must start with kRoot, compared without regard to case; a section naming a
            // key already seen adds to that key.
            QString path = line.mid(1, line.size() - 2);
            const QString root = QString::fromLatin1(KeyStore::kRoot);
            if (!path.startsWith(root, Qt::CaseInsensitive))
                fail(file, number, QStringLiteral("key outside %1").arg(root));
            path = normalisedKey(path.mid(root.size()));
            current = doc.find(path);
            if (!current)
                current = &doc.add(path);
            continue;
        }
        if (!current)
            fail(file, number, QStringLiteral("a value outside any key"));
        Entry entry;
        qsizetype pos = 0;
        // @ stands for the default value, which is stored with an empty name.
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else {
            auto name = readQuoted(line, pos);
            if (!name)
                fail(file, number, QStringLiteral("a value name must be in double quotes"));
            entry.name = *name;
        }
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            fail(file, number, QStringLiteral("'=' expected after the value name"));
        ++pos;
        const QString data = line.mid(pos).trimmed();
        if (data.startsWith(QLatin1Char('"'))) {
            qsizetype p = 0;
            auto text = readQuoted(data, p);
            // p must reach the end, so nothing may follow the closing quote.
            if (!text || p != data.size())
                fail(file, number, QStringLiteral("badly quoted text"));
            entry.value = KeyStore::Value::string(*text);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6);
            bool ok = false;
            const quint32 n = digits.toUInt(&ok, 16);
            // Exactly eight hex digits, as serialise writes them.
            if (!ok || digits.size() != 8)
                fail(file, number, QStringLiteral("a dword needs eight hexadecimal digits"));
            entry.value = KeyStore::Value::dword(n);
        } else if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
            QByteArray bytes;
            const QStringView list = QStringView(data).mid(4).trimmed();
            if (!list.isEmpty()) {
                // About three characters per byte, as in "ab,".
                bytes.reserve(list.size() / 3 + 1);
                // Views, not copies: long binary data must not cost a string per byte.
                for (const QStringView part : list.tokenize(u',')) {
                    bool ok = false;
                    const uint b = hexByte(part.trimmed(), &ok);
                    if (!ok)
                        fail(file, number, QStringLiteral("bad byte \"%1\" in hex data").arg(part.trimmed()));
                    bytes.append(char(b));
                }
            }
            entry.value = KeyStore::Value::binary(bytes);
        } else {
            fail(file, number, QStringLiteral("unknown value data \"%1\"").arg(data.left(40)));
        }
        // A repeated name in one key keeps the last value.
        current->set(entry.name, entry.value);
    }
    return doc;
}

// The file's bytes; nothing when it does not exist.
std::optional<QByteArray> readRaw(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing file reads as nothing and so as an empty store; a file that exists but cannot
        // be opened throws.
        if (!f.exists())
            return std::nullopt;
        throw PlatformError(QStringLiteral("The settings file \"%1\" cannot be opened: %2")
                                .arg(QDir::toNativeSeparators(file), f.errorString()));
    }
    return f.readAll();
}

// Held around every change of the file, so that changes from several processes never overwrite each
// other; a reader that finds the file missing or unreadable takes it too and looks again, so it
// never mistakes a file being replaced for a missing or damaged one.
class FileLock {
public:
    // The lock file sits beside the settings file, with .lock added to its name.
    explicit FileLock(const QString& file) : m_lock(file + QStringLiteral(".lock")) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        // A lock left by a process that died is taken over. A lock that cannot be made at all (no
        // folder, no rights) fails at once.
        m_lock.setStaleLockTime(30000);
        // Waits up to 20 s for another holder; a lock older than the 30 s stale time above is also
        // taken over.
        m_held = m_lock.tryLock(20000);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return m_held; }
    QString why() const {
        // LockFailedError means another process holds the lock; any other error means the lock
        // file could not be created.
        return m_lock.error() == QLockFile::LockFailedError ? QStringLiteral("it is held by another program")
                                                            : QStringLiteral("its lock file cannot be made");
    }

private:
    QLockFile m_lock;
    bool m_held = false;
};

// A first read that fails, whether the file is missing, unreadable or damaged, is tried once more
// under the lock, where errors propagate. A file still missing then gives an empty Document.
Document parse(const QString& file) {
    try {
        if (const std::optional<QByteArray> raw = readRaw(file))
            return parseText(file, *raw);
    } catch (const PlatformError&) {
        // Looked at again below, while no change can be under way.
    }
    // Without the lock (a folder we cannot write to) the second look is all there is.
    const FileLock lock(file);
    const std::optional<QByteArray> raw = readRaw(file);
    return raw ? parseText(file, *raw) : Document{};
}

QByteArray serialise(const Document& doc) {
    // CRLF line ends and a blank line before each key. Dword values get eight lower-case hex
    // digits, and binary data is written as two-digit bytes on one comma-separated line.
    QString out = QStringLiteral("REGEDIT4\r\n");
    for (const Key& k : doc.keys) {
        out += QStringLiteral("\r\n[%1\\%2]\r\n").arg(QString::fromLatin1(KeyStore::kRoot), k.path);
        for (const Entry& e : k.entries) {
            out += e.name.isEmpty() ? QStringLiteral("@") : quoted(e.name);
            out += QLatin1Char('=');
            switch (e.value.type) {
            case KeyStore::Type::String:
                out += quoted(e.value.text);
                break;
            case KeyStore::Type::DWord:
                out += QStringLiteral("dword:%1").arg(e.value.number, 8, 16, QLatin1Char('0'));
                break;
            case KeyStore::Type::Binary: {
                QStringList bytes;
                for (char c : e.value.bytes)
                    bytes << QStringLiteral("%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
                out += QStringLiteral("hex:") + bytes.join(QLatin1Char(','));
                break;
            }
            }
            out += QStringLiteral("\r\n");
        }
    }
    return out.toUtf8();
}

bool save(const QString& file, const Document& doc, QString* error) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = f.errorString();
        return false;
    }
    f.write(serialise(doc));
    if (!f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

Key* findKey(Document& doc, const QString& path) {
    return doc.find(path);
}

// Reads the file, lets change() alter it and writes it back, all under the lock. Throws
// PlatformError when the file is damaged or cannot be written; it is then left as it was.
template <typename Change> void modify(const QString& file, Change change) {
    // Rereading inside the lock means a change made by another process between two calls is never
    // lost.
    const FileLock lock(file);
    if (!lock.held())
        throw PlatformError(QStringLiteral("The settings file \"%1\" cannot be written: %2")
                                .arg(QDir::toNativeSeparators(file), lock.why()));
    const std::optional<QByteArray> raw = readRaw(file);
    Document doc = raw ? parseText(file, *raw) : Document{};
    // A change that returns false leaves the file untouched, not even rewritten.
    if (!change(doc))
        return;
    QString error;
    if (!save(file, doc, &error))
        throw PlatformError(QStringLiteral("The settings file \"%1\" cannot be written: %2")
                                .arg(QDir::toNativeSeparators(file), error));
}

} // namespace

KeyStore::KeyStore(QString filePath) : m_path(std::move(filePath)) {}

QString KeyStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quenvara/HKEY_CURRENT_USER.reg");
}

void KeyStore::check() const {
    // Parses only so that a damaged or unreadable file throws PlatformError; the result is
    // dropped.
    parse(m_path);
}

bool KeyStore::keyExists(const QString& keyPath) const {
    Document doc = parse(m_path);
    return findKey(doc, normalisedKey(keyPath)) != nullptr;
}

bool KeyStore::openKey(const QString& keyPath, bool canCreate) const {
    const QString path = normalisedKey(keyPath);
    {
        Document doc = parse(m_path);
        // A first look without the lock; modify looks again, since another process may have made
        // the key in the meantime.
        if (findKey(doc, path))
            return true;
    }
    if (!canCreate)
        return false;
    // A failure to lock or write is returned as false rather than thrown; a damaged file met by
    // the first parse still throws.
    try {
        modify(m_path, [&](Document& doc) {
            if (findKey(doc, path))
                return false;
            doc.add(path);
            return true;
        });
    } catch (const PlatformError&) {
        return false;
    }
    return true;
}

std::optional<KeyStore::Value> KeyStore::value(const QString& keyPath, const QString& name) const {
    Document doc = parse(m_path);
    const Key* key = findKey(doc, normalisedKey(keyPath));
    if (!key)
        return std::nullopt;
    // Names match without regard to case; an empty name finds the default value.
    if (const Entry* e = key->find(name))
        return e->value;
    return std::nullopt;
}

void KeyStore::setValue(const QString& keyPath, const QString& name, const Value& value) const {
    const QString path = normalisedKey(keyPath);
    // Creates the key when it is missing; throws PlatformError when the file cannot be locked,
    // read or written.
    modify(m_path, [&](Document& doc) {
        Key* key = findKey(doc, path);
        if (!key)
            key = &doc.add(path);
        key->set(name, value);
        return true;
    });
}
