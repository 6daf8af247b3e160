/*
 * Checks and reads the signed update control file. verifySignature takes the single Signature line
 * out of the raw bytes and checks an Ed25519 signature over the rest with OpenSSL. parse reads the
 * [Quenvara] keys and the [Notes] lines into an UpdateControl after checking the version, file
 * name, size and hash. isNewer compares the published version with the running one. Every failure
 * returns early, and leaves a one-line reason when an error pointer is given.
 */
#include "updatecontrol.h"

#include "quenvara_version.h"

#include <openssl/evp.h>

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

// QVersionNumber::fromString stops at the first character it cannot use and reports that position
// through end, so comparing it with the size rejects trailing text.
QVersionNumber readVersion(const QString& text) {
    qsizetype end = 0;
    const QVersionNumber v = QVersionNumber::fromString(text, &end);
    // "1.2beta" or "1..2" are not versions we can order.
    if (v.isNull() || end != text.size())
        return {};
    return v;
}

// Lets every caller pass a null error pointer.
void fail(QString* error, const QString& why) {
    if (error)
        *error = why;
}

} // namespace

namespace updatecontrol {

// Allows 1 to 128 characters that start with a letter or digit, so there are no slashes and no
// leading dot; a name ending in ".part" is refused in any letter case, e.g. "pkg.PART".
bool isPlainFileName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,127}$"));
    return plain.match(name).hasMatch() && !name.endsWith(QLatin1String(".part"), Qt::CaseInsensitive);
}

// Goes through the trimmed lines: comments start with ';' or '#', even inside [Notes], and a
// bracketed line switches the section. [Notes] lines are kept, blank ones included. Only
// name=value lines of [Quenvara] are read; lines before the first header and in other sections are
// skipped.
std::optional<UpdateControl> parse(const QByteArray& text, QString* error) {
    QString content = QString::fromUtf8(text);
    // A leading UTF-8 byte order mark decodes to U+FEFF; if it stayed, the first line would not
    // start with '['.
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    // Splits on any of the three line endings, so files saved on any system read the same.
    const QStringList lines = content.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));

    QHash<QString, QString> keys; // of the [Quenvara] section, by lower-case name
    QStringList notes;
    enum class Section { None, Main, Notes, Other } section = Section::None;
    // [Quenvara] may appear more than once: its keys all go into one table and are checked for
    // duplicates together.
    bool sawMain = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed().toLower();
            section = name == QLatin1String("quenvara") ? Section::Main
                      : name == QLatin1String("notes")  ? Section::Notes
                                                        : Section::Other;
            sawMain = sawMain || section == Section::Main;
            continue;
        }
        if (section == Section::Notes) {
            notes << lines[i].trimmed();
            continue;
        }
        if (section != Section::Main || line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 covers both a line without '=' (-1) and one that starts with it (0), such as
        // "=1.2".
        if (eq <= 0) {
            fail(error, QStringLiteral("line %1 is not name=value").arg(i + 1));
            return std::nullopt;
        }
        const QString key = line.left(eq).trimmed().toLower();
        // Names are compared in lower case, so "Version" and "VERSION" count as one key given
        // twice.
        if (keys.contains(key)) {
            fail(error, QStringLiteral("\"%1\" is given twice").arg(line.left(eq).trimmed()));
            return std::nullopt;
        }
        keys.insert(key, line.mid(eq + 1).trimmed());
    }
    if (!sawMain) {
        fail(error, QStringLiteral("no [Quenvara] section"));
        return std::nullopt;
    }
    // An empty value counts as missing, so "size=" fails here rather than at the size check.
    for (const char* required : {"version", "file", "size", "sha256"}) {
        if (keys.value(QLatin1String(required)).isEmpty()) {
            fail(error, QStringLiteral("\"%1\" is missing").arg(QLatin1String(required)));
            return std::nullopt;
        }
    }

    UpdateControl c;
    c.versionText = keys.value(QStringLiteral("version"));
    c.version = readVersion(c.versionText);
    if (c.version.isNull()) {
        fail(error, QStringLiteral("Version \"%1\" is not a version number").arg(c.versionText));
        return std::nullopt;
    }
    c.file = keys.value(QStringLiteral("file"));
    if (!isPlainFileName(c.file)) {
        fail(error, QStringLiteral("File \"%1\" is not a plain file name").arg(c.file));
        return std::nullopt;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    const QString size = keys.value(QStringLiteral("size"));
    // The pattern admits 1 to 12 digits, so toLongLong cannot overflow. Anything else becomes 0,
    // which the next test refuses. E.g. "2147483649" passes the pattern but exceeds
    // kMaxPackageSize (2147483648).
    c.size = digits.match(size).hasMatch() ? size.toLongLong() : 0;
    if (c.size <= 0 || c.size > kMaxPackageSize) {
        fail(error, QStringLiteral("Size \"%1\" is not a package size").arg(size));
        return std::nullopt;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString sha = keys.value(QStringLiteral("sha256"));
    if (!hex.match(sha).hasMatch()) {
        fail(error, QStringLiteral("SHA256 \"%1\" is not 64 hexadecimal digits").arg(sha));
        return std::nullopt;
    }
    // 64 hex digits give the 32 raw bytes; either letter case is accepted.
    c.sha256 = QByteArray::fromHex(sha.toLatin1());

    // Blank lines are trimmed from both ends of the notes; blank lines between paragraphs stay.
    while (!notes.isEmpty() && notes.first().isEmpty())
        notes.removeFirst();
    while (!notes.isEmpty() && notes.last().isEmpty())
        notes.removeLast();
    c.notes = notes.join(QLatin1Char('\n'));
    return c;
}

QByteArray builtInPublicKey() {
    return QByteArray::fromHex(QByteArrayLiteral(QUENVARA_UPDATE_PUBLIC_KEY));
}

// Copies every line of the file, with its ending, except a Signature line inside a [Quenvara]
// section. It then verifies the signature over that copy in one OpenSSL call. Section and key
// names match in any letter case, as in parse.
bool verifySignature(const QByteArray& text, const QByteArray& publicKey, QString* error) {
    // Line by line over the raw bytes, so that what is checked is exactly what was signed.
    QByteArray rest;
    rest.reserve(text.size());
    QByteArray signature;
    int signatures = 0;
    bool inMain = false;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        // A line runs through its '\n', so a "\r\n" ending stays with its line; the last line may
        // have no ending.
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = text.mid(start, end - start);
        start = end;
        QByteArray trimmed = line.trimmed();
        // The byte order mark is dropped only to recognise the line; the untrimmed line, mark
        // included, is what gets copied.
        if (trimmed.startsWith("\xEF\xBB\xBF"))
            trimmed = trimmed.mid(3).trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            inMain = trimmed.mid(1, trimmed.size() - 2).trimmed().toLower() == "quenvara";
        } else if (inMain && !trimmed.startsWith(';') && !trimmed.startsWith('#')) {
            const qsizetype eq = trimmed.indexOf('=');
            // A Signature key outside [Quenvara], or in a comment, stays part of the signed bytes.
            if (eq > 0 && trimmed.left(eq).trimmed().toLower() == "signature") {
                ++signatures;
                // With AbortOnBase64DecodingErrors, bad base64 yields an empty array, which then
                // fails the 64-byte test.
                signature = QByteArray::fromBase64(trimmed.mid(eq + 1).trimmed(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
                continue; // not part of what was signed
            }
        }
        rest += line;
    }
    if (signatures == 0) {
        fail(error, QStringLiteral("the control file is not signed"));
        return false;
    }
    // Every Signature line is counted before any is judged, so a second one is refused rather than
    // replacing the first.
    if (signatures > 1) {
        fail(error, QStringLiteral("\"Signature\" is given twice"));
        return false;
    }
    // An Ed25519 signature is 64 bytes and its raw public key 32; other lengths are refused before
    // OpenSSL is called.
    if (signature.size() != 64) {
        fail(error, QStringLiteral("the signature is not a base64 Ed25519 signature"));
        return false;
    }
    if (publicKey.size() != 32) {
        fail(error, QStringLiteral("no public key to check the signature with"));
        return false;
    }
    // Ed25519 takes no digest, hence the null digest at init and the one-shot EVP_DigestVerify
    // over the whole message.
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                                size_t(publicKey.size()));
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Each step runs only if the one before it succeeded. The key and context are freed either
    // way, and the OpenSSL free functions accept null.
    const bool good =
        key && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(rest.constData()),
                         size_t(rest.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    if (!good)
        fail(error, QStringLiteral("the signature does not match the control file (altered, or signed with "
                                   "another key)"));
    return good;
}

bool isNewer(const UpdateControl& control, const QString& runningVersion) {
    const QVersionNumber running = readVersion(runningVersion.trimmed());
    // A running version we cannot read is older than anything published.
    // 1.2 and 1.2.0.0 are the same version.
    return running.isNull() ||
           QVersionNumber::compare(control.version.normalized(), running.normalized()) > 0;
}

} // namespace updatecontrol
