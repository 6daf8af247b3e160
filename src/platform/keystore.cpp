#include "keystore.h"

#include "platformerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

struct Entry {
    QString name; // empty for the default value "@"
    KeyStore::Value value;
};
struct Key {
    QString path; // below the root, without leading separator
    QList<Entry> entries;
};
struct Document {
    QList<Key> keys;
};

QString normalisedKey(QString path) {
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

bool sameName(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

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

Document parse(const QString& file) {
    Document doc;
    QFile f(file);
    if (!f.exists())
        return doc;
    if (!f.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("The settings file \"%1\" cannot be opened: %2")
                                .arg(QDir::toNativeSeparators(file), f.errorString()));
    const QByteArray raw = f.readAll();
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
        while (line.endsWith(QLatin1Char('\\')) && line.contains(QLatin1String("=hex")) && i + 1 < physical.size()) {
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
        if (!headerSeen) {
            if (line != QLatin1String("REGEDIT4") && line != QLatin1String("Windows Registry Editor Version 5.00"))
                fail(file, number, QStringLiteral("the file does not start with REGEDIT4"));
            headerSeen = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                fail(file, number, QStringLiteral("unclosed key name"));
            QString path = line.mid(1, line.size() - 2);
            const QString root = QString::fromLatin1(KeyStore::kRoot);
            if (!path.startsWith(root, Qt::CaseInsensitive))
                fail(file, number, QStringLiteral("key outside %1").arg(root));
            path = normalisedKey(path.mid(root.size()));
            current = nullptr;
            for (Key& k : doc.keys)
                if (sameName(k.path, path))
                    current = &k;
            if (!current) {
                doc.keys.append(Key{path, {}});
                current = &doc.keys.last();
            }
            continue;
        }
        if (!current)
            fail(file, number, QStringLiteral("a value outside any key"));
        Entry entry;
        qsizetype pos = 0;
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
            if (!text || p != data.size())
                fail(file, number, QStringLiteral("badly quoted text"));
            entry.value = KeyStore::Value::string(*text);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6);
            bool ok = false;
            const quint32 n = digits.toUInt(&ok, 16);
            if (!ok || digits.size() != 8)
                fail(file, number, QStringLiteral("a dword needs eight hexadecimal digits"));
            entry.value = KeyStore::Value::dword(n);
        } else if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
            QByteArray bytes;
            const QString list = data.mid(4).trimmed();
            if (!list.isEmpty()) {
                for (const QString& part : list.split(QLatin1Char(','))) {
                    bool ok = false;
                    const uint b = part.trimmed().toUInt(&ok, 16);
                    if (!ok || b > 0xFF)
                        fail(file, number, QStringLiteral("bad byte \"%1\" in hex data").arg(part.trimmed()));
                    bytes.append(char(b));
                }
            }
            entry.value = KeyStore::Value::binary(bytes);
        } else {
            fail(file, number, QStringLiteral("unknown value data \"%1\"").arg(data.left(40)));
        }
        bool replaced = false;
        for (Entry& e : current->entries)
            if (sameName(e.name, entry.name)) {
                e = entry;
                replaced = true;
            }
        if (!replaced)
            current->entries.append(entry);
    }
    return doc;
}

QByteArray serialise(const Document& doc) {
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
    for (Key& k : doc.keys)
        if (sameName(k.path, path))
            return &k;
    return nullptr;
}

} // namespace

KeyStore::KeyStore(QString filePath) : m_path(std::move(filePath)) {}

QString KeyStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quenvara/HKEY_CURRENT_USER.reg");
}

void KeyStore::check() const { parse(m_path); }

bool KeyStore::keyExists(const QString& keyPath) const {
    Document doc = parse(m_path);
    return findKey(doc, normalisedKey(keyPath)) != nullptr;
}

bool KeyStore::openKey(const QString& keyPath, bool canCreate) const {
    Document doc = parse(m_path);
    const QString path = normalisedKey(keyPath);
    if (findKey(doc, path))
        return true;
    if (!canCreate)
        return false;
    doc.keys.append(Key{path, {}});
    QString error;
    return save(m_path, doc, &error);
}

std::optional<KeyStore::Value> KeyStore::value(const QString& keyPath, const QString& name) const {
    Document doc = parse(m_path);
    Key* key = findKey(doc, normalisedKey(keyPath));
    if (!key)
        return std::nullopt;
    for (const Entry& e : key->entries)
        if (sameName(e.name, name))
            return e.value;
    return std::nullopt;
}

void KeyStore::setValue(const QString& keyPath, const QString& name, const Value& value) const {
    Document doc = parse(m_path);
    const QString path = normalisedKey(keyPath);
    Key* key = findKey(doc, path);
    if (!key) {
        doc.keys.append(Key{path, {}});
        key = &doc.keys.last();
    }
    bool replaced = false;
    for (Entry& e : key->entries)
        if (sameName(e.name, name)) {
            e.value = value;
            replaced = true;
        }
    if (!replaced)
        key->entries.append(Entry{name, value});
    QString error;
    if (!save(m_path, doc, &error))
        throw PlatformError(QStringLiteral("The settings file \"%1\" cannot be written: %2")
                                .arg(QDir::toNativeSeparators(m_path), error));
}
