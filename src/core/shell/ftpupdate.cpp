/*
 * Asks an FTP server for a signed control file and, on a worker thread, downloads the package it
 * names into the update folder, accepting it only with the published size and SHA-256.
 * fetchControl wraps one bounded libcurl transfer (perform), whose write, progress and debug
 * callbacks all reach a Transfer record. runUpdate chains fetch, signature check, parse, version
 * comparison and download, and renames the package from ".part" to its final name only at the end.
 * The service reuses a control answer for 30 seconds, so networkAvailable followed by
 * newerVersionAvailable costs one fetch. The worker shares only the mutex-guarded UpdateLog and
 * the atomic cancel flag with the user-interface thread, both held by shared_ptr.
 */
#include "ftpupdate.h"

#include "appfolders.h"
#include "quenvara_version.h"
#include "updatecontrol.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <mutex>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

// The update log, written from both threads.
struct UpdateLog {
    // Guards on and path: loggingChanged sets them on the user-interface thread while the worker
    // writes lines.
    std::mutex mutex;
    bool on = false;
    QString path;

    bool enabled() {
        std::lock_guard lock(mutex);
        return on && !path.isEmpty();
    }
    void write(const QString& text) {
        std::lock_guard lock(mutex);
        if (!on || path.isEmpty())
            return;
        // The file is opened in append mode and closed for each line, so a new path takes effect
        // on the next line; holding the lock across the write keeps lines from the two threads
        // from interleaving.
        std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "ab");
        if (!f)
            return;
        const QByteArray line =
            (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz  ")) + text +
             QLatin1Char('\n'))
                .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), f);
        std::fclose(f);
    }
};

namespace {

constexpr const char* kControlPath = "/systemfw/Quenvara.INF";
constexpr const char* kUpdatePassword = "Hob3%Ky8=Rud";
constexpr qint64 kMaxControlBytes = 64 * 1024;
// A control file fetched this recently answers the second question too.
constexpr qint64 kAnswerReuseMs = 30 * 1000;

using Limits = FtpUpdateService::Limits;

// ---- one FTP transfer -------------------------------------------------------------------

struct Transfer {
    QByteArray url;
    QByteArray user;
    QByteArray password;
    // responseSeconds is in whole seconds because libcurl's server-response timeout takes seconds;
    // connectMs and totalMs are passed as milliseconds.
    long connectMs = 0;
    long responseSeconds = 0;
    long totalMs = 0;      // 0: no limit
    long stallSeconds = 0; // 0: no limit
    // 0 means no size cap; a positive value makes libcurl fail with CURLE_FILESIZE_EXCEEDED when
    // the server announces a larger size.
    curl_off_t maxBytes = 0;
    std::function<bool(const char*, size_t)> sink; // false stops the transfer
    // Null means the transfer cannot be stopped from outside; askControlFile passes null.
    const std::atomic_bool* cancel = nullptr;
    UpdateLog* log = nullptr;
};

// Returning fewer bytes than were offered makes libcurl abort with a write error, so a sink's
// false ends the transfer; callers then read their own flags rather than that code.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    return t->sink(data, n) ? n : 0;
}

// A non-zero return aborts the transfer; libcurl calls this during the transfer, also while no
// data moves, so a stop takes effect without waiting for the next byte.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancel && t->cancel->load() ? 1 : 0;
}

// The FTP dialogue goes into the update log, the password masked.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    // Only informational text and protocol header lines get a mark; data and SSL payload types
    // return early, so package bytes never reach the log.
    const char* mark = type == CURLINFO_TEXT         ? "* "
                       : type == CURLINFO_HEADER_IN  ? "< "
                       : type == CURLINFO_HEADER_OUT ? "> "
                                                     : nullptr;
    if (!mark)
        return 0;
    auto* t = static_cast<Transfer*>(user);
    const QString text = QString::fromUtf8(data, qsizetype(size));
    // One callback can carry several lines; each is trimmed and written separately with the
    // direction mark.
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
            line = QStringLiteral("PASS ****");
        if (!line.isEmpty())
            t->log->write(QLatin1String(mark) + line);
    }
    return 0;
}

// Rounds up to whole seconds with a floor of 1: 3000 gives 3, 2500 gives 3, and 0 or a negative
// value gives 1, so the result is never 0.
long ceilSeconds(int ms) {
    return std::max(1L, long((ms + 999) / 1000));
}

// Uses a fresh easy handle per call, so no option or connection carries over between transfers.
// Blocks until done; on failure *error gets libcurl's detailed message, or the generic text for
// the code when the buffer stayed empty. error must not be null.
CURLcode perform(Transfer& t, QString* error) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = QStringLiteral("the transfer library could not start");
        return CURLE_FAILED_INIT;
    }
    // Zeroed so that message[0] shows whether libcurl wrote into it; it must outlive
    // curl_easy_perform.
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_URL, t.url.constData());
    // A URL with any scheme other than ftp or ftps fails instead of being fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(curl, CURLOPT_USERNAME, t.user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, t.password.constData());
    // Passive mode: the server opens the data port, so firewalls in front of the user pass it.
    curl_easy_setopt(curl, CURLOPT_FTPPORT, nullptr);
    // libcurl tries EPSV first and falls back to PASV if the server refuses it.
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    // The update server is reached directly, never through a proxy from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which is needed when transfers run off
    // the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, t.connectMs);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, t.responseSeconds);
    // Only the control fetch sets a total limit; the package download leaves it 0, so a large
    // package is bounded by the stall rule instead.
    if (t.totalMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, t.totalMs);
    // Less than 1 byte per second for stallSeconds aborts: with the default of 30, a download
    // frozen for 30 seconds ends.
    if (t.stallSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t.stallSeconds);
    }
    if (t.maxBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, t.maxBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Decided once per transfer: turning logging on mid-transfer adds no dialogue, while onDebug's
    // writes still recheck the flag.
    if (t.log && t.log->enabled()) {
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK)
        *error = QString::fromUtf8(message[0] ? message : curl_easy_strerror(rc)).trimmed();
    curl_easy_cleanup(curl);
    return rc;
}

QUrl controlUrl(const UpdateAccount& account) {
    QString text = account.url.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("ftp://"));
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

// Credentials go in separate options rather than in the URL; the total limit, stall rule, size
// cap, sink, cancel flag and log are left for the caller to fill in.
Transfer baseTransfer(const UpdateAccount& account, const QUrl& url, const Limits& limits) {
    Transfer t;
    t.url = url.toEncoded();
    t.user = account.user.toUtf8();
    t.password = account.password.toUtf8();
    t.connectMs = limits.connectMs;
    t.responseSeconds = ceilSeconds(limits.responseMs);
    return t;
}

// received is true only for a complete transfer within the size limit; text can hold a partial
// answer otherwise.
struct ControlFetch {
    bool received = false;
    QByteArray text;
    QString error;
};

// Fetches the control file; bounded by the check limit whatever the server does.
ControlFetch fetchControl(const UpdateAccount& account, const Limits& limits, const std::atomic_bool* cancel,
                          UpdateLog* log) {
    ControlFetch out;
    const QUrl url = controlUrl(account);
    if (url.isEmpty()) {
        out.error = QStringLiteral("no update server is set");
        log->write(QStringLiteral("Control file: ") + out.error);
        return out;
    }
    log->write(QStringLiteral("Control file: asking ") + url.toDisplayString(QUrl::RemoveUserInfo));
    Transfer t = baseTransfer(account, url, limits);
    t.totalMs = limits.checkMs;
    t.cancel = cancel;
    t.log = log;
    bool tooLong = false;
    // A chunk that would pass 64 KiB is refused whole: with 60,000 bytes held, an 8,000-byte chunk
    // gives 68,000 > 65,536, so tooLong is set and nothing is appended.
    t.sink = [&](const char* data, size_t n) {
        if (out.text.size() + qint64(n) > kMaxControlBytes) {
            tooLong = true;
            return false;
        }
        out.text.append(data, qsizetype(n));
        return true;
    };
    const CURLcode rc = perform(t, &out.error);
    out.received = rc == CURLE_OK && !tooLong;
    // Replaces libcurl's write-error text with the reason the sink actually stopped.
    if (tooLong)
        out.error = QStringLiteral("the control file is longer than %1 bytes").arg(kMaxControlBytes);
    log->write(out.received ? QStringLiteral("Control file: received %1 bytes").arg(out.text.size())
                            : QStringLiteral("Control file: no answer (%1)").arg(out.error));
    return out;
}

// ---- the threaded update ----------------------------------------------------------------

struct Job {
    // Copies of everything the worker needs, so it reads no member of the service; changes made by
    // configure or setLimits after the start leave a running job untouched.
    UpdateAccount account;
    QString runningVersion;
    QByteArray publicKey;
    QString folder; // with a trailing separator
    Limits limits;
    // The same flag the service's destructor sets, so a running download can be stopped.
    std::shared_ptr<std::atomic_bool> cancel;
    std::shared_ptr<UpdateLog> log;
};

// True when the file has exactly the published size and SHA-256.
bool fileMatches(const QString& path, const UpdateControl& control) {
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    char buffer[64 * 1024];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        hash.addData(QByteArrayView(buffer, qsizetype(n)));
        total += qint64(n);
        if (total > control.size)
            break;
    }
    const bool readOk = !std::ferror(f);
    std::fclose(f);
    return readOk && total == control.size && hash.result() == control.sha256;
}

// fflush hands the C buffer to the operating system; _commit or fsync then forces it to storage,
// so a renamed package is not left empty after a power cut.
bool flushToDisk(std::FILE* f) {
    if (std::fflush(f) != 0)
        return false;
#ifdef Q_OS_WIN
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

// Runs on the worker thread. The order is fetch, signature, parse, version, folder, clearing old
// ".part" files, reuse of an intact package, then download, checks and rename; each step returns
// early with its own result.
UpdateOutcome runUpdate(const Job& job) {
    using R = UpdateOutcome::Result;
    UpdateLog* log = job.log.get();
    UpdateOutcome out;

    const ControlFetch fetch = fetchControl(job.account, job.limits, job.cancel.get(), log);
    if (!fetch.received) {
        out.result = R::NoConnection;
        out.detail = fetch.error;
        return out;
    }
    QString why;
    // An unsigned or altered control file says nothing: no new version, for the log.
    if (!updatecontrol::verifySignature(fetch.text, job.publicKey, &why)) {
        log->write(QStringLiteral("Control file refused: ") + why);
        out.result = R::NoNewerVersion;
        out.detail = QStringLiteral("the server's control file is refused: ") + why;
        return out;
    }
    const auto control = updatecontrol::parse(fetch.text, &why);
    if (!control) {
        out.result = R::Failed;
        out.detail = QStringLiteral("the server's control file cannot be read: ") + why;
        return out;
    }
    // Set before the version test so that even a NoNewerVersion outcome names the published
    // version and its notes.
    out.version = control->versionText;
    out.notes = control->notes;
    if (!updatecontrol::isNewer(*control, job.runningVersion)) {
        out.result = R::NoNewerVersion;
        return out;
    }

    const QString final = job.folder + control->file;
    const QString part = final + QStringLiteral(".part");
    if (!QDir().mkpath(job.folder)) {
        out.result = R::Failed;
        out.detail =
            QStringLiteral("the folder \"%1\" cannot be created").arg(QDir::toNativeSeparators(job.folder));
        return out;
    }
    // Leftovers of a run that was cut short (a crash, a power cut) are never packages.
    const QDir folder(job.folder);
    // Removes every ".part" file in the folder, not only this package's, before a new download
    // starts.
    for (const QString& leftover : folder.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(leftover));
    // Downloaded before and still intact: nothing to fetch.
    if (QFileInfo::exists(final)) {
        // A package that already has the right size and hash is returned without downloading; a
        // mismatching one is deleted so the rename at the end can take its name.
        if (fileMatches(final, *control)) {
            log->write(QStringLiteral("Package: already here and verified: ") + final);
            out.result = R::PackageReady;
            out.packagePath = final;
            return out;
        }
        QFile::remove(final);
    }

    const QUrl url = controlUrl(job.account).resolved(QUrl(control->file));
    log->write(QStringLiteral("Package: downloading %1 (%2 bytes)")
                   .arg(url.toDisplayString(QUrl::RemoveUserInfo))
                   .arg(control->size));
    std::FILE* file = std::fopen(QFile::encodeName(part).constData(), "wb");
    if (!file) {
        out.result = R::Failed;
        out.detail = QStringLiteral("\"%1\" cannot be written").arg(QDir::toNativeSeparators(part));
        return out;
    }
    Transfer t = baseTransfer(job.account, url, job.limits);
    t.stallSeconds = job.limits.stallSeconds;
    // libcurl refuses an announced size above the published one before any data flows; the sink
    // checks again for servers that announce none.
    t.maxBytes = control->size;
    t.cancel = job.cancel.get();
    t.log = log;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    bool overSize = false;
    bool writeFailed = false;
    // The size test comes before fwrite, so no byte past the published size lands on disk; the
    // hash is built from exactly the bytes written, so no re-read is needed.
    t.sink = [&](const char* data, size_t n) {
        if (received + qint64(n) > control->size) {
            overSize = true;
            return false;
        }
        if (std::fwrite(data, 1, n, file) != n) {
            writeFailed = true;
            return false;
        }
        hash.addData(QByteArrayView(data, qsizetype(n)));
        received += qint64(n);
        return true;
    };
    QString error;
    const CURLcode rc = perform(t, &error);
    // Flush and close happen before any check, so the file handle is released on every path,
    // including the rejecting ones.
    const bool flushed = flushToDisk(file);
    const bool closed = std::fclose(file) == 0;

    // Whatever went wrong, the half-written file goes: nothing incomplete may look like a package.
    auto reject = [&](R result, const QString& detail) {
        QFile::remove(part);
        out.result = result;
        out.detail = detail;
        return out;
    };
    // A stop is checked first, so it wins over whatever error the aborted transfer reported.
    if (job.cancel->load())
        return reject(R::Failed, QStringLiteral("the download was stopped"));
    if (overSize || rc == CURLE_FILESIZE_EXCEEDED)
        return reject(R::PackageRejected,
                      QStringLiteral("the package is larger than the %1 bytes published").arg(control->size));
    if (writeFailed || !flushed || !closed)
        return reject(R::Failed,
                      QStringLiteral("\"%1\" cannot be written").arg(QDir::toNativeSeparators(part)));
    if (rc != CURLE_OK)
        return reject(R::Failed, QStringLiteral("the download broke off: ") + error);
    // A transfer that ends cleanly but short, say 900 of 1,000 bytes, is rejected here.
    if (received != control->size)
        return reject(R::PackageRejected,
                      QStringLiteral("the package has %1 bytes instead of the %2 published")
                          .arg(received)
                          .arg(control->size));
    if (hash.result() != control->sha256)
        return reject(R::PackageRejected,
                      QStringLiteral("the package's SHA-256 checksum does not match the published one"));
    // Runs only after every check, so the final name only ever holds a verified package;
    // QFile::rename does not overwrite, which is why an existing final file was removed earlier.
    if (!QFile::rename(part, final))
        return reject(R::Failed,
                      QStringLiteral("\"%1\" cannot be stored").arg(QDir::toNativeSeparators(final)));
    out.result = R::PackageReady;
    out.packagePath = final;
    return out;
}

QString resultName(UpdateOutcome::Result r) {
    switch (r) {
    case UpdateOutcome::Result::None:
        return QStringLiteral("none");
    case UpdateOutcome::Result::NoConnection:
        return QStringLiteral("no connection");
    case UpdateOutcome::Result::NoNewerVersion:
        return QStringLiteral("no newer version");
    case UpdateOutcome::Result::PackageReady:
        return QStringLiteral("package ready");
    case UpdateOutcome::Result::PackageRejected:
        return QStringLiteral("package rejected");
    case UpdateOutcome::Result::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

UpdateAccount defaultUpdateAccount() {
    UpdateAccount a;
    a.host = QStringLiteral(QUENVARA_UPDATE_HOST);
    a.user = QStringLiteral(QUENVARA_UPDATE_USER);
    a.password = QString::fromLatin1(kUpdatePassword);
    a.url = a.host + QLatin1String(kControlPath);
    return a;
}

// An empty runningVersion falls back to the build's version; the built-in key is used until
// setPublicKey replaces it.
FtpUpdateService::FtpUpdateService(const QString& runningVersion, QObject* parent)
    : UpdateService(parent),
      m_runningVersion(runningVersion.isEmpty() ? QStringLiteral(QUENVARA_VERSION) : runningVersion),
      m_publicKey(updatecontrol::builtInPublicKey()), m_log(std::make_shared<UpdateLog>()),
      m_cancel(std::make_shared<std::atomic_bool>(false)) {
    // Once per process, before any thread uses the library.
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(ready);
    // Brings the log's flag and path in line with the current settings before any question is
    // asked.
    loggingChanged();
}

// Setting the shared flag makes a running transfer abort at its next progress callback, so the
// join does not wait for a whole download.
FtpUpdateService::~FtpUpdateService() {
    m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
}

QString FtpUpdateService::updateFolder() {
    return appfolders::dataFolder() + QStringLiteral("update/");
}

// Drops the cached answer, so the next question goes to the new server.
void FtpUpdateService::configure(const UpdateAccount& account) {
    m_account = account;
    m_answer.reset();
}

// A relative log name is placed in the data folder; if that folder cannot be found, the path stays
// empty and UpdateLog writes nothing. Both fields are set under one lock, so a writer sees them
// change together.
void FtpUpdateService::loggingChanged() {
    QString path = logFile();
    if (!path.isEmpty() && QFileInfo(path).isRelative()) {
        try {
            path = appfolders::dataFolder() + path;
        } catch (const std::exception&) {
            path.clear(); // no documents folder: nowhere to log
        }
    }
    std::lock_guard lock(m_log->mutex);
    m_log->on = logging();
    m_log->path = path;
}

// Reuses only a received answer younger than 30 seconds: fetched at t, a question at t+20 s reuses
// it, one at t+31 s fetches again; a failed answer is always retried. Blocks the calling thread
// for up to checkMs, with no cancel flag.
const FtpUpdateService::ControlAnswer& FtpUpdateService::askControlFile() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_answer && m_answer->received && now - m_answer->atMs < kAnswerReuseMs)
        return *m_answer;
    const ControlFetch fetch = fetchControl(m_account, m_limits, nullptr, m_log.get());
    m_answer = ControlAnswer{fetch.received, fetch.text, now};
    return *m_answer;
}

// Reachable here means the control file itself arrived, not merely that a connection opened.
bool FtpUpdateService::networkAvailable() {
    return askControlFile().received;
}

// Makes the same signature, parse and version checks as runUpdate, without downloading, and logs
// why it says no.
bool FtpUpdateService::newerVersionAvailable() {
    const ControlAnswer& answer = askControlFile();
    if (!answer.received)
        return false;
    QString why;
    if (!updatecontrol::verifySignature(answer.text, m_publicKey, &why)) {
        m_log->write(QStringLiteral("Control file refused: ") + why);
        return false;
    }
    const auto control = updatecontrol::parse(answer.text, &why);
    if (!control) {
        m_log->write(QStringLiteral("Control file cannot be read: ") + why);
        return false;
    }
    const bool newer = updatecontrol::isNewer(*control, m_runningVersion);
    m_log->write(QStringLiteral("Published version %1, running %2: %3")
                     .arg(control->versionText, m_runningVersion,
                          newer ? QStringLiteral("newer") : QStringLiteral("not newer")));
    return newer;
}

// m_running is read and written only on the user-interface thread.
void FtpUpdateService::startThreadedUpdate() {
    if (m_running) {
        m_log->write(QStringLiteral("Update already running"));
        return;
    }
    // m_running is false only after the queued call ran, so the thread has ended or is about to,
    // and this join returns promptly.
    if (m_worker.joinable())
        m_worker.join(); // the last one has ended; its outcome was delivered
    Job job{m_account, m_runningVersion, m_publicKey, {}, m_limits, m_cancel, m_log};
    try {
        // updateFolder can throw when the data folder is unavailable; the failure is still
        // delivered through the event loop, so callers always get finishThreadedUpdate later,
        // never inside this call.
        job.folder = updateFolder();
    } catch (const std::exception& e) {
        QMetaObject::invokeMethod(
            this,
            [this, detail = QString::fromUtf8(e.what())] {
                finishThreadedUpdate({UpdateOutcome::Result::Failed, {}, {}, {}, detail});
            },
            Qt::QueuedConnection);
        return;
    }
    m_log->write(QStringLiteral("Threaded update started"));
    // The job is moved into the thread; only the final queued call touches this object again.
    m_worker = std::thread([this, job = std::move(job)] {
        const UpdateOutcome outcome = runUpdate(job);
        job.log->write(QStringLiteral("Threaded update ended: ") + resultName(outcome.result) +
                       (outcome.detail.isEmpty() ? QString()
                                                 : QStringLiteral(" (") + outcome.detail + QLatin1Char(')')));
        // Only a queued call crosses back; the outcome travels by value.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                m_running = false;
                finishThreadedUpdate(outcome);
            },
            Qt::QueuedConnection);
    });
    // The worker's end arrives through the event loop, so this is always set before it.
    m_running = true;
}
