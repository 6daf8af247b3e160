// Helper process of the settings tests: writes values into a settings file while other copies of
// itself do the same, and checks before every write that a value stored beforehand is still seen.
//
//   settings_writer FILE PREFIX COUNT
//
// Writes the text values PREFIX-1 .. PREFIX-COUNT (each holding its own name) into the key
// "software\Concurrent". Exit status 0 when every write went through and every read saw "Anchor";
// 1 otherwise, with the reason on standard error.
#include "platform/keystore.h"
#include "platform/platformerror.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: settings_writer FILE PREFIX COUNT\n");
        return 2;
    }
    const KeyStore store(args.at(1));
    const QString key = QStringLiteral("software\\Concurrent");
    const int count = args.at(3).toInt();
    try {
        for (int i = 1; i <= count; ++i) {
            const auto anchor = store.value(key, QStringLiteral("Anchor"));
            if (!anchor || anchor->text != QLatin1String("planted")) {
                std::fprintf(stderr, "write %d: the value Anchor was not seen\n", i);
                return 1;
            }
            const QString name = QStringLiteral("%1-%2").arg(args.at(2)).arg(i);
            store.setValue(key, name, KeyStore::Value::string(name));
        }
    } catch (const PlatformError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
