// The update component against real servers on the loopback: an FTP server that publishes a
// control file and a package, a port where nobody listens, and a server that never answers.
#include "core/shell/ftpupdate.h"
#include "core/shell/updatecontrol.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Tests the update component: how the control file is parsed and its signature checked, how
// versions are compared, the publishing script, and FtpUpdateService's connection check, version
// question, threaded download and log, run against real servers on the loopback. Helpers in the
// anonymous namespace build the fixtures: deterministic package bytes, control file text, Ed25519
// keys and signatures made with the openssl command line, a pyftpdlib process serving a sandbox
// folder, a bound port that refuses connections, and a listener that never answers. initTestCase
// must run first, because the signing helpers read their keys from g_keys and verification
// compares against g_publicKey. Each server test writes the served files before it starts the
// server, then configures a service for that server's port.
const QString kUser = QStringLiteral("quenvara");
// Passed to the FTP server as the account password; updateLog checks that this exact text never
// appears in the log, and wrongPasswordIsNoConnection uses a different password.
const QString kPassword = QStringLiteral("Hob3%Ky8=Rud");
// A check against a dead server must end well inside this; its own limit is a few seconds.
constexpr qint64 kDeadServerBoundMs = 15000;

// Debian's interpreter first: another python3 earlier on PATH may lack pyftpdlib.
QString pythonWithFtpServer() {
    // Each candidate is run once with a one-line import; exit code 0 means the module loaded. A
    // missing interpreter gives a nonzero result, so the loop moves on to the next candidate.
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        if (QProcess::execute(candidate, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}) == 0)
            return candidate;
    }
    // An empty result makes FtpServer start nothing, and it makes initTestCase fail before any
    // test runs.
    return {};
}

// pyftpdlib serving one folder to the update account; started and stopped by the test.
class FtpServer {
public:
    // The server script gets the folder, user and password as arguments, and it reports its port
    // as the first line it prints. The constructor waits for that line, and only then can a test
    // connect.
    explicit FtpServer(const QString& root) {
        const QString python = pythonWithFtpServer();
        if (python.isEmpty())
            return;
        // stdout and stderr are kept apart so that the line read below comes only from stdout,
        // where the port number is printed.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(python, {QStringLiteral(QUENVARA_FTP_SERVER), root, kUser, kPassword});
        if (!m_process.waitForStarted(10000))
            return;
        // readLine needs a whole line, so the loop waits in steps of up to 10 s until one is
        // buffered. It stops at the first wait that times out or ends without data.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        // If no line arrived or the line is not a number, toUInt gives 0. port() then stays 0, and
        // every test checks that with QVERIFY(server.port()) before it goes on.
        m_port = quint16(m_process.readLine().trimmed().toUInt());
    }
    // A server that never started is left alone. Otherwise it gets a polite terminate, and kill
    // follows if it is still running after 5 s, so the process never outlives the test.
    ~FtpServer() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one it
// chose. The result is a bound socket that is not yet listening. Callers start *port at 0 and keep
// it there when -1 is returned.
int loopbackSocket(quint16* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    *port = ntohs(addr.sin_port);
    return fd;
}

// A port that is taken but where nobody listens: a connection is refused at once.
class RefusingPort {
public:
    // Holding the bound descriptor keeps the port reserved for this object's lifetime, so no other
    // socket can start listening on it during the test.
    RefusingPort() { m_fd = loopbackSocket(&m_port); }
    ~RefusingPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// Accepts every connection and never sends a byte.
class SilentServer {
public:
    // Listens with a backlog of 8 and accepts on a background thread. If socket setup fails, no
    // thread is started, port() stays 0 and the destructor's joinable check skips the join.
    SilentServer() {
        m_fd = loopbackSocket(&m_port);
        if (m_fd < 0 || ::listen(m_fd, 8) != 0)
            return;
        // poll waits at most 50 ms, so the loop checks m_stop at least that often, and the
        // destructor's join returns soon after it sets the flag.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const int client = ::accept(m_fd, nullptr, nullptr);
                    // Accepted sockets stay open and are never written to or read from. The
                    // client's connection therefore succeeds, but every reply it waits for never
                    // comes.
                    if (client >= 0)
                        m_clients.push_back(client);
                }
            }
        });
    }
    // The order matters: the thread is stopped and joined first, because m_clients belongs to the
    // thread until then. Only after that are the client sockets and the listener closed.
    ~SilentServer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int c : m_clients)
            ::close(c);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    // Atomic because the destructor writes it on the test thread while the accept loop reads it.
    std::atomic_bool m_stop = false;
    std::thread m_thread;
    std::vector<int> m_clients; // only the server thread touches it until it is joined
};

UpdateAccount accountFor(quint16 port) {
    UpdateAccount a = defaultUpdateAccount();
    a.host = QStringLiteral("127.0.0.1:%1").arg(port);
    a.url = a.host + QStringLiteral("/systemfw/Quenvara.INF");
    return a;
}

// Returns 300000 deterministic bytes, so every call gives the same content and hash. For example,
// i = 251 gives 1757 + 1 = 1758, whose low byte is 222. The i/251 term keeps the pattern from
// simply repeating every 256 bytes.
QByteArray packageBytes() {
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char((i * 7 + i / 251) & 0xff));
    return bytes;
}

// Builds control file text with CRLF lines: a comment line, a [Quenvara] section with Version,
// File, Size and SHA256, a blank line, and a two-line [Notes] section. The first arg fills %1 and
// %2, the next fills %3 with the size, and the last fills %4 with the digest as 64 hex digits.
QByteArray publishedControl(const QString& version, const QString& file, qint64 size,
                            const QByteArray& sha256) {
    return QStringLiteral("; published for the tests\r\n[Quenvara]\r\nVersion=%1\r\nFile=%2\r\nSize=%3\r\n"
                          "SHA256=%4\r\n\r\n[Notes]\r\nFaster import.\r\nReports name the unit.\r\n")
        .arg(version, file)
        .arg(size)
        .arg(QString::fromLatin1(sha256.toHex()))
        .toUtf8();
}

// Returns the raw 32-byte digest. publishedControl turns it into hex, and the tests compare it
// directly with the parsed sha256 field.
QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Lists files only, hidden ones included, so a leftover whose name starts with a dot would still
// show up. A folder that does not exist gives an empty list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// The tests' own signing keys: the one the services trust, and a stranger's. Made in initTestCase.
QTemporaryDir* g_keys = nullptr;
// The trusted key's raw 32-byte public key. Services and verifySignature are given this key in
// place of the program's built-in one.
QByteArray g_publicKey;
// Valid only between initTestCase and cleanupTestCase, because g_keys is null outside that span.
QString keyFile(const char* name) {
    return g_keys->filePath(QLatin1String(name));
}

// The first openssl call writes a PEM private key. The second exports its public half in DER form,
// with a 10 s limit. The function returns false if either step fails, which initTestCase reports
// as openssl being missing.
bool makeKey(const QString& file, QByteArray* publicKey) {
    if (QProcess::execute(QStringLiteral("openssl"),
                          {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                           QStringLiteral("-out"), file}) != 0)
        return false;
    // Run with start rather than execute so that its standard output can be read back.
    QProcess der;
    der.start(QStringLiteral("openssl"),
              {QStringLiteral("pkey"), QStringLiteral("-in"), file, QStringLiteral("-pubout"),
               QStringLiteral("-outform"), QStringLiteral("DER")});
    if (!der.waitForFinished(10000) || der.exitCode() != 0)
        return false;
    *publicKey = der.readAllStandardOutput().right(32); // the raw key ends the DER form
    // initTestCase checks that the key taken here is exactly 32 bytes long.
    return true;
}

// The control file with a Signature line after its SHA256 line, signed with the key file over
// the text without that line.
QByteArray signedWith(const QByteArray& text, const QString& key) {
    // Ed25519 signs the whole message at once, which openssl reads from a file only.
    const QString message = keyFile("message");
    // The message file is reused in the key folder on every call, so signing calls must not
    // overlap.
    writeFile(message, text);
    // -rawin makes openssl sign the message itself rather than a digest of it, which Ed25519
    // requires.
    QProcess sign;
    sign.start(QStringLiteral("openssl"),
               {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                QStringLiteral("-inkey"), key, QStringLiteral("-in"), message});
    // A signing failure aborts the whole run, because every signed fixture after it would be
    // meaningless.
    if (!sign.waitForFinished(10000) || sign.exitCode() != 0)
        qFatal("openssl cannot sign");
    // An Ed25519 signature is 64 bytes, and its base64 form is 88 characters long, with no line
    // breaks. signature_data relies on that 88.
    const QByteArray signature = sign.readAllStandardOutput().toBase64();
    // The Signature line is inserted just after the line ending of the SHA256 line. The signed
    // bytes stay the original text, so removing exactly that inserted line gives back the message
    // that was signed.
    const qsizetype sha = text.indexOf("SHA256=");
    const qsizetype after = text.indexOf('\n', sha) + 1;
    // The inserted line always ends in CRLF, even when the rest of the text uses LF line endings.
    return text.left(after) + "Signature=" + signature + "\r\n" + text.mid(after);
}

// How a served control file is signed.
QByteArray served(const QByteArray& text, const QString& signing) {
    // Any value other than "unsigned" and "another key", such as "signed" or "altered", is signed
    // with the trusted key.
    if (signing == QLatin1String("unsigned"))
        return text;
    if (signing == QLatin1String("another key"))
        return signedWith(text, keyFile("stranger.pem"));
    // An "altered" file is changed only after signing, so the signature is well formed but no
    // longer covers the text.
    QByteArray out = signedWith(text, keyFile("trusted.pem"));
    if (signing == QLatin1String("altered")) // after signing, someone publishes another version
        out.replace("Version=1.0.0.0", "Version=9.0.0.0").replace("Version=1.1.0.0", "Version=9.1.0.0");
    return out;
}

} // namespace

// Registers the enum with the meta-type system so that threadedUpdate_data can use it as a column
// type and threadedUpdate can QFETCH it.
Q_DECLARE_METATYPE(UpdateOutcome::Result)

class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    // Checks that the two outside tools are present before anything else runs. It then creates
    // both key pairs in a fresh temporary folder; the stranger's public key is not kept.
    void initTestCase() {
        QVERIFY2(!pythonWithFtpServer().isEmpty(),
                 "python3 with pyftpdlib is needed (scripts/install-deps.sh)");
        g_keys = new QTemporaryDir;
        QByteArray stranger;
        QVERIFY2(makeKey(keyFile("trusted.pem"), &g_publicKey) && makeKey(keyFile("stranger.pem"), &stranger),
                 "openssl is needed (scripts/install-deps.sh)");
        QCOMPARE(g_publicKey.size(), 32);
    }
    // Deleting the QTemporaryDir also removes the key files and the message file from disk.
    void cleanupTestCase() { delete g_keys; }

    // Only a control file signed with the trusted key, exactly as signed, is read.
    void signature_data() {
        // Every row holds bytes exactly as they would be served. The "problem" column is a
        // fragment the error text must contain.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem"); // empty: the signature holds
        const QByteArray control =
            publishedControl(QStringLiteral("1.2.0.0"), QStringLiteral("q.zip"), 12, QByteArray(32, '\xab'));
        // "good" is the reference signed file. The tampered rows edit a copy of it after signing.
        const QByteArray good = served(control, QStringLiteral("signed"));
        QTest::newRow("signed") << good << QString();
        QTest::newRow("LF lines, signed as such")
            << served(QByteArray(control).replace("\r\n", "\n"), "signed") << QString();
        QTest::newRow("unsigned") << control << QStringLiteral("not signed");
        QTest::newRow("another key") << served(control, QStringLiteral("another key"))
                                     << QStringLiteral("does not match");
        // Each of the next three rows changes one thing after signing: a value, a note, or a
        // single line ending. Even a change outside [Quenvara] or in whitespace must break the
        // match.
        QTest::newRow("version altered") << QByteArray(good).replace("Version=1.2.0.0", "Version=9.2.0.0")
                                         << QStringLiteral("does not match");
        QTest::newRow("notes altered") << QByteArray(good).replace("Faster import.", "Faster import!")
                                       << QStringLiteral("does not match");
        QTest::newRow("line ending altered")
            << QByteArray(good).replace("File=q.zip\r\n", "File=q.zip\n") << QStringLiteral("does not match");
        // Adds a second [Quenvara] section holding its own Signature line, so the file has two
        // signatures.
        QTest::newRow("signature twice")
            << QByteArray(good).replace("[Notes]", "[Quenvara]\r\nSignature=AAAA\r\n[Notes]")
            << QStringLiteral("given twice");
        // A '*' in front of the value makes it invalid base64.
        QTest::newRow("signature not base64")
            << QByteArray(good).replace("Signature=", "Signature=*") << QStringLiteral("not a base64");
        // Appends a genuine signature after the unsigned text, in the [Notes] section. The +10
        // skips past "Signature=", and 88 is the length of the base64 signature. Expected result:
        // a Signature line outside [Quenvara] is ignored and the file counts as unsigned.
        QTest::newRow("signature only in the notes")
            << control + "Signature=" + good.mid(good.indexOf("Signature=") + 10, 88) + "\r\n"
            << QStringLiteral("not signed");
    }
    void signature() {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QString error;
        // The verification result must match the row: it should pass exactly when no problem is
        // expected.
        QCOMPARE(updatecontrol::verifySignature(text, g_publicKey, &error), problem.isEmpty());
        // For rows that should pass, problem is empty and contains() is true for any error text,
        // so this check only matters for rows that should fail.
        QVERIFY2(error.contains(problem), qPrintable(error));
        // The program's own key is not the tests' key.
        QVERIFY(!updatecontrol::verifySignature(text, updatecontrol::builtInPublicKey()));
        QCOMPARE(updatecontrol::builtInPublicKey().size(), 32);
    }

    void controlFile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem"); // empty: the file is valid
        // 64 valid hex digits, which decode to 32 bytes.
        const QByteArray sha = QByteArray(64, 'a');
        QTest::newRow("complete") << publishedControl(QStringLiteral("1.2.0.0"),
                                                      QStringLiteral("Quenvara-1.2.tar.gz"), 1234,
                                                      QByteArray(32, '\xab'))
                                  << QString();
        // Starts with the UTF-8 byte order mark and uses a lowercase section name, mixed-case
        // keys, spaces around '=' and LF lines. The parser is expected to accept all of these.
        QTest::newRow("keys in any case, LF lines, BOM")
            << QByteArray("\xEF\xBB\xBF[quenvara]\nversion = 2.0\nFILE=q.zip\nsize=1\nSha256=" + sha + "\n")
            << QString();
        QTest::newRow("no section") << QByteArray("Version=2.0\nFile=q.zip\nSize=1\nSHA256=" + sha + "\n")
                                    << QStringLiteral("no [Quenvara] section");
        QTest::newRow("checksum missing") << QByteArray("[Quenvara]\nVersion=2.0\nFile=q.zip\nSize=1\n")
                                          << QStringLiteral("\"sha256\" is missing");
        QTest::newRow("checksum too short")
            << QByteArray("[Quenvara]\nVersion=2.0\nFile=q.zip\nSize=1\nSHA256=" + sha.left(63) + "\n")
            << QStringLiteral("not 64 hexadecimal digits");
        // The next two rows expect File to be a bare name: neither a parent reference nor a
        // subfolder is accepted.
        QTest::newRow("package outside the folder")
            << QByteArray("[Quenvara]\nVersion=2.0\nFile=../q.zip\nSize=1\nSHA256=" + sha + "\n")
            << QStringLiteral("not a plain file name");
        QTest::newRow("package in a subfolder")
            << QByteArray("[Quenvara]\nVersion=2.0\nFile=sub/q.zip\nSize=1\nSHA256=" + sha + "\n")
            << QStringLiteral("not a plain file name");
        QTest::newRow("version with a suffix")
            << QByteArray("[Quenvara]\nVersion=2.0beta\nFile=q.zip\nSize=1\nSHA256=" + sha + "\n")
            << QStringLiteral("not a version number");
        // Size must be a positive whole number of bytes. Both zero and a number followed by a unit
        // are refused.
        QTest::newRow("size zero") << QByteArray(
                                          "[Quenvara]\nVersion=2.0\nFile=q.zip\nSize=0\nSHA256=" + sha + "\n")
                                   << QStringLiteral("not a package size");
        QTest::newRow("size in words")
            << QByteArray("[Quenvara]\nVersion=2.0\nFile=q.zip\nSize=12 MB\nSHA256=" + sha + "\n")
            << QStringLiteral("not a package size");
        QTest::newRow("key given twice")
            << QByteArray("[Quenvara]\nVersion=2.0\nVersion=3.0\nFile=q.zip\nSize=1\nSHA256=" + sha + "\n")
            << QStringLiteral("given twice");
    }
    void controlFile() {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QString error;
        // parse returns an empty optional on refusal and fills error with the reason.
        const auto control = updatecontrol::parse(text, &error);
        QCOMPARE(control.has_value(), problem.isEmpty());
        if (!problem.isEmpty()) {
            QVERIFY2(error.contains(problem), qPrintable(error));
            return;
        }
        QVERIFY(!control->version.isNull());
        // Checked for every valid row, so the hex digest is always decoded to 32 raw bytes.
        QCOMPARE(control->sha256.size(), 32);
        if (QTest::currentDataTag() == QLatin1String("complete")) {
            QCOMPARE(control->versionText, QStringLiteral("1.2.0.0"));
            QCOMPARE(control->file, QStringLiteral("Quenvara-1.2.tar.gz"));
            QCOMPARE(control->size, 1234);
            QCOMPARE(control->sha256, QByteArray(32, '\xab'));
            // The expected notes have LF between lines and no trailing line break, although the
            // published text has CRLF lines and ends with one.
            QCOMPARE(control->notes, QStringLiteral("Faster import.\nReports name the unit."));
        }
    }

    // The publisher's helper writes what the program reads.
    void publishingScript() {
        Sandbox sandbox;
        const QByteArray package = packageBytes();
        // The package and a notes file are written into the sandbox, where the publishing script
        // reads them.
        writeFile(sandbox.root() + "/Quenvara-2.0.1.tar.gz", package);
        writeFile(sandbox.root() + "/notes.txt", "Faster import.\nReports name the unit.\n");
        QProcess unsignedRun;
        unsignedRun.start(QStringLiteral("bash"), {QStringLiteral(QUENVARA_MAKE_INF), QStringLiteral("2.0.1"),
                                                   sandbox.root() + "/Quenvara-2.0.1.tar.gz"});
        QVERIFY(unsignedRun.waitForFinished(30000));
        // Without --key the script must exit with code 2 and print nothing. An unsigned control
        // file therefore can never come from it.
        QCOMPARE(unsignedRun.exitCode(), 2); // no key, no control file
        QVERIFY(unsignedRun.readAllStandardOutput().isEmpty());

        QProcess script;
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(QUENVARA_MAKE_INF), QStringLiteral("--key"), keyFile("trusted.pem"),
                      QStringLiteral("2.0.1"), sandbox.root() + "/Quenvara-2.0.1.tar.gz",
                      sandbox.root() + "/notes.txt"});
        QVERIFY(script.waitForFinished(30000));
        QCOMPARE(script.exitCode(), 0);
        // The script prints the control file to standard output. The test feeds that output
        // straight into the same checks the program uses.
        const QByteArray text = script.readAllStandardOutput();
        QString error;
        QVERIFY2(updatecontrol::verifySignature(text, g_publicKey, &error), qPrintable(error));
        const auto control = updatecontrol::parse(text, &error);
        QVERIFY2(control, qPrintable(error));
        QCOMPARE(control->versionText, QStringLiteral("2.0.1"));
        QCOMPARE(control->file, QStringLiteral("Quenvara-2.0.1.tar.gz"));
        // Size and hash must match the package file the script was given, which ties the published
        // values to the real bytes.
        QCOMPARE(control->size, package.size());
        QCOMPARE(control->sha256, sha256(package));
        QCOMPARE(control->notes, QStringLiteral("Faster import.\nReports name the unit."));
    }

    void versionOrder_data() {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        QTest::newRow("later build") << "1.0.0.1"
                                     << "1.0.0.0" << true;
        QTest::newRow("same, written shorter") << "1.0"
                                               << "1.0.0.0" << false;
        QTest::newRow("older") << "0.9.9"
                               << "1.0.0.0" << false;
        QTest::newRow("numeric, not text order") << "1.10"
                                                 << "1.9.0.0" << true;
    }
    void versionOrder() {
        QFETCH(QString, published);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        // Builds a minimal control file with only the version changed. The zero hash and size 1
        // are there only so that parse accepts it.
        const auto control =
            updatecontrol::parse("[Quenvara]\nVersion=" + published.toLatin1() +
                                 "\nFile=q.zip\nSize=1\nSHA256=" + QByteArray(64, '0') + "\n");
        QVERIFY(control);
        // The running version is passed in as text for each row.
        QCOMPARE(updatecontrol::isNewer(*control, running), newer);
    }

    // The two questions the splash asks, against a live server.
    void questions_data() {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("signing");
        QTest::addColumn<bool>("newer");
        QTest::newRow("no new version") << "1.0.0.0"
                                        << "signed" << false;
        QTest::newRow("newer version") << "1.1.0.0"
                                       << "signed" << true;
        // A control file the program cannot trust says nothing: no new version, and the log says why.
        QTest::newRow("newer version, unsigned") << "1.1.0.0"
                                                 << "unsigned" << false;
        QTest::newRow("newer version, another key") << "1.1.0.0"
                                                    << "another key" << false;
        QTest::newRow("altered after signing") << "1.0.0.0"
                                               << "altered" << false;
    }
    void questions() {
        QFETCH(QString, published);
        QFETCH(QString, signing);
        QFETCH(bool, newer);
        // The sandbox's data folder is where the service writes its log; the test creates that
        // folder before it enables logging.
        Sandbox sandbox;
        const QByteArray package = packageBytes();
        // The control file names a package but none is served. These questions only read the
        // control file.
        writeFile(sandbox.root() + "/ftp/systemfw/Quenvara.INF",
                  served(publishedControl(published, QStringLiteral("Quenvara.tar.gz"), package.size(),
                                          sha256(package)),
                         signing));
        FtpServer server(sandbox.root() + "/ftp");
        QVERIFY(server.port());
        FtpUpdateService service(QStringLiteral("1.0.0.0"));
        service.setPublicKey(g_publicKey);
        QDir().mkpath(sandbox.dataFolder());
        service.setLogging(true, QStringLiteral("Quenvara.Log"));
        service.configure(accountFor(server.port()));
        // An untrusted control file still means the server answered, so the network must count as
        // available in every row.
        QVERIFY(service.networkAvailable());
        QCOMPARE(service.newerVersionAvailable(), newer);
        const QString log = QString::fromUtf8(readFile(sandbox.dataFolder() + "Quenvara.Log"));
        // Every row not served as "signed" must leave a "Control file refused" entry. A trusted
        // file must not leave one.
        QCOMPARE(log.contains(QStringLiteral("Control file refused")), signing != QLatin1String("signed"));
    }

    void wrongPasswordIsNoConnection() {
        Sandbox sandbox;
        // The control file content does not matter here, because the login is expected to fail
        // first.
        writeFile(sandbox.root() + "/ftp/systemfw/Quenvara.INF", "[Quenvara]\n");
        FtpServer server(sandbox.root() + "/ftp");
        QVERIFY(server.port());
        FtpUpdateService service(QStringLiteral("1.0.0.0"));
        UpdateAccount account = accountFor(server.port());
        // The password differs from kPassword, so the server refuses the login. The service is
        // expected to report that as no connection rather than as an error of its own.
        account.password = QStringLiteral("Hob3%Ky8=Ruf");
        service.configure(account);
        QVERIFY(!service.networkAvailable());
    }

    void threadedUpdate_data() {
        using R = UpdateOutcome::Result;
        QTest::addColumn<QString>("published");
        QTest::addColumn<QByteArray>("served");   // what the server has under the published name
        QTest::addColumn<QString>("earlierFile"); // in the update folder beforehand
        QTest::addColumn<QByteArray>("earlierBytes");
        QTest::addColumn<UpdateOutcome::Result>("result");
        const QByteArray package = packageBytes();
        QByteArray tampered = package;
        // Flips the lowest bit of one byte. Size stays the same, so only the SHA256 comparison can
        // catch it.
        tampered[150000] = char(tampered[150000] ^ 0x01);
        QTest::newRow("no newer version")
            << "1.0.0.0" << package << QString() << QByteArray() << R::NoNewerVersion;
        QTest::newRow("newer version, verified")
            << "1.1.0.0" << package << QString() << QByteArray() << R::PackageReady;
        QTest::newRow("tampered package")
            << "1.1.0.0" << tampered << QString() << QByteArray() << R::PackageRejected;
        // Off by one byte either way, against the Size in the control file, which always gives the
        // genuine package's size.
        QTest::newRow("package longer than published")
            << "1.1.0.0" << package + QByteArray("x") << QString() << QByteArray() << R::PackageRejected;
        QTest::newRow("package shorter than published") << "1.1.0.0" << package.left(package.size() - 1)
                                                        << QString() << QByteArray() << R::PackageRejected;
        // An empty "served" value means no package file is written, so the download itself fails:
        // the expected result is Failed, not Rejected.
        QTest::newRow("package missing on the server")
            << "1.1.0.0" << QByteArray() << QString() << QByteArray() << R::Failed;
        // A truncated file already under the final package name must not be taken as done. It is
        // expected to be downloaded again and to end up holding the full package.
        QTest::newRow("damaged earlier download replaced")
            << "1.1.0.0" << package << "Quenvara-1.1.0.0.tar.gz" << package.left(1000) << R::PackageReady;
        // A partial file of another version must be cleared away, because after the run the folder
        // may hold only the new package.
        QTest::newRow("leftover of a cut-short download removed")
            << "1.1.0.0" << package << "Quenvara-1.0.9.0.tar.gz.part" << QByteArray("half")
            << R::PackageReady;
        // Whatever the package, an untrusted control file fetches nothing.
        QTest::newRow("newer version, unsigned control file")
            << "1.1.0.0" << package << QString() << QByteArray() << R::NoNewerVersion;
    }
    void threadedUpdate() {
        QFETCH(QString, published);
        QFETCH(QByteArray, served);
        QFETCH(QString, earlierFile);
        QFETCH(QByteArray, earlierBytes);
        QFETCH(UpdateOutcome::Result, result);
        Sandbox sandbox;
        const QByteArray package = packageBytes();
        const QString name = QStringLiteral("Quenvara-1.1.0.0.tar.gz");
        // Signing is chosen by the row name: any tag containing "unsigned" serves an unsigned
        // control file. Renaming a row can therefore change what it tests.
        const bool trusted = !QByteArray(QTest::currentDataTag()).contains("unsigned");
        // The leading :: picks the namespace helper, because the QFETCH variable named "served"
        // hides it here. The control file always publishes the genuine package's size and hash,
        // whatever bytes are served.
        writeFile(sandbox.root() + "/ftp/systemfw/Quenvara.INF",
                  ::served(publishedControl(published, name, package.size(), sha256(package)),
                           trusted ? QStringLiteral("signed") : QStringLiteral("unsigned")));
        if (!served.isEmpty())
            writeFile(sandbox.root() + "/ftp/systemfw/" + name, served);
        const QString folder = sandbox.dataFolder() + QStringLiteral("update/");
        // Confirms where the service will download to before the earlier file is placed there.
        QCOMPARE(FtpUpdateService::updateFolder(), folder);
        if (!earlierFile.isEmpty())
            writeFile(folder + earlierFile, earlierBytes);
        FtpServer server(sandbox.root() + "/ftp");
        QVERIFY(server.port());

        FtpUpdateService service(QStringLiteral("1.0.0.0"));
        service.setPublicKey(g_publicKey);
        service.configure(accountFor(server.port()));
        // The spy must be attached before the update starts, or a quick finish could emit the
        // signal before anything is listening.
        QSignalSpy done(&service, &UpdateService::threadUpdateDone);
        service.startThreadedUpdate();
        // startThreadedUpdate returns while the work is still running, so the result is only read
        // after the signal.
        QVERIFY(service.updateRunning());
        QVERIFY(done.wait(30000));
        // Exactly one completion signal is expected per run.
        QCOMPARE(done.count(), 1);
        QVERIFY(!service.updateRunning());

        const UpdateOutcome& outcome = service.lastOutcome();
        QCOMPARE(outcome.result, result);
        if (result == UpdateOutcome::Result::PackageReady) {
            QCOMPARE(outcome.packagePath, folder + name);
            QCOMPARE(outcome.version, QStringLiteral("1.1.0.0"));
            QCOMPARE(outcome.notes, QStringLiteral("Faster import.\nReports name the unit."));
            QCOMPARE(readFile(outcome.packagePath), package);
            // Leftovers and damaged earlier files must be gone, leaving only the verified package.
            QCOMPARE(filesIn(folder), QStringList{name});
        } else {
            // Nothing that could be taken for a package, complete or partial, is left behind.
            QVERIFY(outcome.packagePath.isEmpty());
            // Rejected, failed, not newer and untrusted runs must all leave the folder empty or
            // missing, so no half file can be mistaken for a package.
            QCOMPARE(filesIn(folder), QStringList());
        }
        // Rejected and failed outcomes must always explain themselves in detail.
        if (result == UpdateOutcome::Result::PackageRejected || result == UpdateOutcome::Result::Failed)
            QVERIFY(!outcome.detail.isEmpty());
    }

    // Neither question nor the threaded update may hang on a server that is not there or never
    // answers: each ends as "no connection" within a few seconds.
    void deadServer_data() {
        QTest::addColumn<QString>("kind");
        // "refusing" is a bound port with no listener; "silent" accepts connections and never
        // replies; "none" leaves the service unconfigured.
        QTest::newRow("unreachable: nobody listens") << "refusing";
        QTest::newRow("silent: accepts and never answers") << "silent";
        QTest::newRow("no server configured") << "none";
    }
    void deadServer() {
        QFETCH(QString, kind);
        Sandbox sandbox;
        // Both kinds of dead server are built for every row, so the port check below also confirms
        // that the setup worked even when a row uses neither.
        RefusingPort refusing;
        SilentServer silent;
        FtpUpdateService service(QStringLiteral("1.0.0.0"));
        if (kind == QLatin1String("refusing"))
            service.configure(accountFor(refusing.port()));
        else if (kind == QLatin1String("silent"))
            service.configure(accountFor(silent.port()));
        QVERIFY(refusing.port() && silent.port());

        QElapsedTimer clock;
        clock.start();
        // Only the first question is timed, against kDeadServerBoundMs. The version question after
        // it must also answer "no".
        QVERIFY(!service.networkAvailable());
        const qint64 checkMs = clock.elapsed();
        QVERIFY(!service.newerVersionAvailable());
        // The measured time is printed so that slow but passing runs can be seen in the test
        // output.
        qInfo("%s: networkAvailable() answered after %lld ms", qPrintable(kind), checkMs);
        QVERIFY2(checkMs < kDeadServerBoundMs, qPrintable(QString::number(checkMs)));

        QSignalSpy done(&service, &UpdateService::threadUpdateDone);
        clock.restart();
        // The update thread gets the same time limit. Its outcome must be NoConnection, not marked
        // as checked, and it must never create the update folder.
        service.startThreadedUpdate();
        QVERIFY(done.wait(kDeadServerBoundMs));
        qInfo("%s: threaded update ended after %lld ms", qPrintable(kind), clock.elapsed());
        QCOMPARE(service.lastOutcome().result, UpdateOutcome::Result::NoConnection);
        QVERIFY(!service.lastOutcome().checked());
        QVERIFY(!QDir(FtpUpdateService::updateFolder()).exists());
    }

    void updateLog() {
        Sandbox sandbox;
        const QByteArray package = packageBytes();
        writeFile(sandbox.root() + "/ftp/systemfw/Quenvara.INF",
                  served(publishedControl(QStringLiteral("1.0.0.0"), QStringLiteral("q.zip"), package.size(),
                                          sha256(package)),
                         QStringLiteral("signed")));
        FtpServer server(sandbox.root() + "/ftp");
        QVERIFY(server.port());
        FtpUpdateService service(QStringLiteral("1.0.0.0"));
        service.setPublicKey(g_publicKey);
        service.configure(accountFor(server.port()));
        // By default the log name is "WUPDATE.LOG" and logging is off. A successful check must
        // then write no log file at all.
        QCOMPARE(service.logFile(), QStringLiteral("WUPDATE.LOG"));
        QVERIFY(!service.logging());
        QVERIFY(service.networkAvailable());
        QVERIFY(!QFile::exists(sandbox.dataFolder() + "WUPDATE.LOG"));

        QDir().mkpath(sandbox.dataFolder());
        // The log goes into the data folder, which is created first.
        service.setLogging(true, QStringLiteral("Quenvara.Log"));
        service.configure(accountFor(server.port())); // forget the last answer: ask again
        QVERIFY(service.networkAvailable());
        const QString log = QString::fromUtf8(readFile(sandbox.dataFolder() + "Quenvara.Log"));
        // The log records the FTP commands. PASS appears only masked, and the real password text
        // must never be written.
        QVERIFY2(log.contains(QStringLiteral("RETR Quenvara.INF")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("PASS ****")));
        QVERIFY(!log.contains(kPassword));

        // Turning logging off keeps the chosen file name. A further check must leave the existing
        // log byte-for-byte as it was.
        service.setLogging(false);
        QCOMPARE(service.logFile(), QStringLiteral("Quenvara.Log"));
        service.configure(accountFor(server.port()));
        QVERIFY(service.networkAvailable());
        QCOMPARE(QString::fromUtf8(readFile(sandbox.dataFolder() + "Quenvara.Log")), log);
    }
};

// Creates a QCoreApplication with no GUI. Its event loop lets QSignalSpy::wait receive the update
// thread's signal.
QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
