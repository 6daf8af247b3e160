#pragma once
// Typed key/value store standing in for the current user's registry: one REGEDIT4-style text
// file. Every call reads the file afresh (nothing is cached; a read is linear in the file's size)
// and every change rewrites it atomically under a lock file ("<file>.lock") shared by all
// processes, so concurrent changes never lose each other's values. A read that finds the file
// missing or unreadable looks again under that lock before it believes it. A file with a line
// that cannot be read is never rewritten, so a write cannot destroy values it did not touch; reads
// and writes report such a file with its line number.
#include <QByteArray>
#include <QString>
#include <optional>

class KeyStore {
public:
    enum class Type { String, DWord, Binary };
    struct Value {
        Type type = Type::String;
        QString text;
        quint32 number = 0;
        QByteArray bytes;
        static Value string(const QString& s) { return {Type::String, s, 0, {}}; }
        static Value dword(quint32 n) { return {Type::DWord, {}, n, {}}; }
        static Value binary(const QByteArray& b) { return {Type::Binary, {}, 0, b}; }
    };

    // The root every key path lives under, as written in the file's section headers.
    static constexpr const char* kRoot = "HKEY_CURRENT_USER";

    explicit KeyStore(QString filePath = defaultFilePath());
    // <config folder>/Quenvara/HKEY_CURRENT_USER.reg
    static QString defaultFilePath();
    const QString& filePath() const { return m_path; }

    // Makes sure the key exists, creating it (and the file) when missing.
    // False when it cannot be created; throws PlatformError when the file cannot be read.
    bool openKey(const QString& keyPath, bool canCreate = true) const;
    bool keyExists(const QString& keyPath) const;
    // The value, or nothing when the key or the value is missing. Throws PlatformError.
    std::optional<Value> value(const QString& keyPath, const QString& name) const;
    // Writes one value (creating the key). Throws PlatformError when the file is damaged or
    // cannot be written; the file is then left as it was.
    void setValue(const QString& keyPath, const QString& name, const Value& value) const;
    // Throws PlatformError naming the file and the first line that cannot be read.
    void check() const;

private:
    QString m_path;
};
