/*
 * Lists the third-party libraries the program uses, each with a licence name and, where one can be
 * read at run time, its version, for display.
 */
#include "libraries.h"

#include "platform/hiddevice.h"

#include <curl/curl.h>
#include <libpq-fe.h>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <QtGlobal>

QList<LibraryInfo> usedLibraries() {
    // May be null; the libcurl entry then shows an empty version.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    // libpq reports its version as major × 10000 + minor, so 160002 is shown as "16.2"; libudev's
    // version is left empty.
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("LGPL-3.0")},
        // The charts of the Fleet Overview; Qt Charts is offered under the GPL only.
        {QStringLiteral("Qt Charts"), QString::fromLatin1(qVersion()), QStringLiteral("GPL-3.0")},
        {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion()),
         QStringLiteral("public domain")},
        {QStringLiteral("libcurl"), QString::fromLatin1(curl ? curl->version : ""),
         QStringLiteral("curl licence (MIT style)")},
        {QStringLiteral("OpenSSL"), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)),
         QStringLiteral("Apache-2.0")},
        {QStringLiteral("HIDAPI"), platformhid::libraryVersion(), QStringLiteral("BSD-3-Clause")},
        {QStringLiteral("libudev (systemd)"), QString(), QStringLiteral("LGPL-2.1-or-later")},
        // A database server's client library (events sent with COPY).
        {QStringLiteral("libpq (PostgreSQL)"),
         QString::number(PQlibVersion() / 10000) + QLatin1Char('.') + QString::number(PQlibVersion() % 10000),
         QStringLiteral("PostgreSQL licence (BSD style)")},
    };
}
