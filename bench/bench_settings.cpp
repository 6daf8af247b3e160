// Settings file speed: how long one read of a setting takes when the settings file is large.
//
//   bench_settings [MEBIBYTES]     (default 6)
//
// Writes a settings file of about that size into a temporary folder (the program's key with its
// eight values, plus a key of many text values and one long binary value, as other programs' keys
// might hold), then times a read of one setting through tInfo (the program's way: the file is
// read afresh each time) and through the key store, best of five.
#include "core/shell/info.h"
#include "platform/keystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const double mebibytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 6.0;
    const qint64 target = qint64(mebibytes * 1024 * 1024);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("HKEY_CURRENT_USER.reg"));
    QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Karvelin\\VoduveruDavoraUSB]\r\n"
                      "\"DataBase Name\"=\"RedeDuvaVudazoRA.vuz\"\r\n\"Backup On Read\"=dword:00000001\r\n"
                      "\r\n[HKEY_CURRENT_USER\\software\\Other\\Many]\r\n";
    // Half the size in text values, half in one binary value written over continuation lines.
    int values = 0;
    while (text.size() < target / 2) {
        ++values;
        text += "\"Value number " + QByteArray::number(values) + "\"=\"some text of a value " +
                QByteArray::number(values) + "\"\r\n";
    }
    text += "\"Blob\"=hex:00";
    qint64 bytes = 1;
    while (text.size() < target) {
        text += ",\\\r\n  ";
        for (int i = 0; i < 24; ++i, ++bytes)
            text += (i ? "," : "") + QByteArray::number(int(bytes % 256), 16).rightJustified(2, '0');
    }
    text += "\r\n";
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return 1;
    }

    auto store = std::make_shared<KeyStore>(file);
    tInfo info(store);
    info.RegPath = QString::fromLatin1(kSettingsKeyPath);

    auto best = [](auto&& read) {
        qint64 fastest = -1;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            t.start();
            read();
            const qint64 ns = t.nsecsElapsed();
            fastest = fastest < 0 ? ns : std::min(fastest, ns);
        }
        return fastest / 1e6;
    };
    bool ok = true;
    const double viaInfo = best([&] {
        ok = ok && info.ReturnVariable(ivDATABASENAME).toString() == QLatin1String("RedeDuvaVudazoRA.vuz");
    });
    const double viaStore = best([&] {
        ok = ok && store->value(QStringLiteral("software\\Other\\Many"), QStringLiteral("blob")).has_value();
    });
    std::printf(
        "file=%.1fMiB text_values=%d binary_bytes=%lld read_setting_ms=%.1f read_store_value_ms=%.1f%s\n",
        text.size() / 1048576.0, values, static_cast<long long>(bytes), viaInfo, viaStore,
        ok ? "" : " WRONG VALUES");
    return ok ? 0 : 1;
}
