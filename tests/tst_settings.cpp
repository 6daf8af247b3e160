// The settings store: defaults stored on first read, conversions, wrong types, damaged files.
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "platform/keystore.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>

// Each test builds its own Sandbox first, so that Info() reads and writes a settings file inside
// it. key is the path the Info settings live under, and it is used to look at the raw store
// directly without Info's conversions.
class TestSettings : public QObject {
    Q_OBJECT
    const QString key = QString::fromLatin1(kSettingsKeyPath);

    // Looks up the raw stored value for name under key, through the store behind Info(). An empty
    // optional means nothing is stored under that name.
    std::optional<KeyStore::Value> stored(const QString& name) { return Info().store().value(key, name); }

private slots:
    // Each row gives a setting index, the QVariant that ReturnVariable must give on the first
    // read, and the raw type and data the store must hold afterwards. Boolean settings are kept as
    // DWord 0 or 1 and text settings as String. The empty-path row checks that an empty default is
    // still written rather than skipped.
    void firstReadStoresDefault_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<int>("storedType");
        QTest::addColumn<QVariant>("storedData");
        QTest::newRow("database name")
            << int(ivDATABASENAME) << QVariant(QStringLiteral("RedeDuvaVudazoRA.vuz"))
            << int(KeyStore::Type::String) << QVariant(QStringLiteral("RedeDuvaVudazoRA.vuz"));
        QTest::newRow("database path empty") << int(ivDATABASEPATH) << QVariant(QString())
                                             << int(KeyStore::Type::String) << QVariant(QString());
        QTest::newRow("log errors off")
            << int(ivLOGFILE) << QVariant(false) << int(KeyStore::Type::DWord) << QVariant(0u);
        QTest::newRow("backup on read on")
            << int(ivBACKUPONREADLOGFILE) << QVariant(true) << int(KeyStore::Type::DWord) << QVariant(1u);
        QTest::newRow("password") << int(ivSUPERVISORPASSWORD) << QVariant(QStringLiteral("tavro"))
                                  << int(KeyStore::Type::String) << QVariant(QStringLiteral("tavro"));
    }
    // The sandbox starts with no settings file, so the read must fall back to the default and also
    // write it.
    void firstReadStoresDefault() {
        QFETCH(int, setting);
        QFETCH(QVariant, expected);
        QFETCH(int, storedType);
        QFETCH(QVariant, storedData);
        Sandbox sandbox;
        QVERIFY(!QFile::exists(sandbox.settingsFile()));
        const QVariant v = Info().ReturnVariable(setting);
        // The type id is checked before the value, so a default of another type fails here even if
        // the two variants would compare equal.
        QCOMPARE(v.typeId(), expected.typeId());
        QCOMPARE(v, expected);
        // The name comes from ReturnVariableName, so the check follows whatever name the setting
        // is stored under.
        const auto s = stored(Info().ReturnVariableName(setting));
        QVERIFY2(s.has_value(), "the default was not stored");
        QCOMPARE(int(s->type), storedType);
        // Only one of text and number is compared, chosen by the stored type. For a DWord row,
        // storedData such as 1u is compared as a number.
        if (s->type == KeyStore::Type::String)
            QCOMPARE(s->text, storedData.toString());
        else
            QCOMPARE(s->number, storedData.toUInt());
    }

    // Indices at or past kInfoVariableCount, such as 255, give an empty name instead of an error.
    // ReturnVariableConst gives the built-in default without looking in the store.
    void namesAndConstants() {
        Sandbox sandbox;
        QCOMPARE(Info().ReturnVariableName(ivLOGFILE), QStringLiteral("Log Errors"));
        QCOMPARE(Info().ReturnVariableName(ivDATABASESERVER), QStringLiteral("DataBase Server"));
        QCOMPARE(Info().ReturnVariableName(kInfoVariableCount), QString());
        QCOMPARE(Info().ReturnVariableName(255), QString());
        QCOMPARE(Info().ReturnVariableConst(ivBACKUPONREADLOGFILE), QVariant(true));
        QCOMPARE(Info().ReturnVariableConst(ivDELETEONREADLOGFILE), QVariant(false));
        QVERIFY(!QFile::exists(sandbox.settingsFile())); // neither touches the store
    }

    // Boolean settings accept text: "True" and "fAlSe" regardless of case, and number text, where
    // "7" reads as true. The number 0 reads as false. A text setting given a Boolean stores
    // "True". The path row checks that quotes and backslashes survive the file's escaping on the
    // way in and out.
    void writesConvert_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QVariant>("readBack");
        QTest::newRow("text True to Boolean")
            << int(ivDELETEONREADLOGFILE) << QVariant(QStringLiteral("True")) << QVariant(true);
        QTest::newRow("text fAlSe to Boolean")
            << int(ivBACKUPONREADLOGFILE) << QVariant(QStringLiteral("fAlSe")) << QVariant(false);
        QTest::newRow("number text to Boolean")
            << int(ivLOGFILE) << QVariant(QStringLiteral("7")) << QVariant(true);
        QTest::newRow("zero to Boolean") << int(ivLOGFILE) << QVariant(0) << QVariant(false);
        QTest::newRow("Boolean to text")
            << int(ivLASTVERSIONCHECK) << QVariant(true) << QVariant(QStringLiteral("True"));
        QTest::newRow("text with quotes and backslashes")
            << int(ivDATABASEPATH) << QVariant(QStringLiteral("C:\\a \"b\"\\"))
            << QVariant(QStringLiteral("C:\\a \"b\"\\"));
    }
    void writesConvert() {
        QFETCH(int, setting);
        QFETCH(QVariant, written);
        QFETCH(QVariant, readBack);
        Sandbox sandbox;
        // The written value goes through SetVariable's conversion to the setting's stored type.
        // The check is on what reading back gives, not on the raw stored data.
        Info().SetVariable(setting, written);
        QCOMPARE(Info().ReturnVariable(setting), readBack);
    }

    void unconvertibleValueWritesNothing() {
        Sandbox sandbox;
        Info().SetVariable(ivLOGFILE, true);
        // Text that is neither a Boolean word nor a number raises EConvertError before anything is
        // stored, so the true written just above survives.
        QVERIFY_THROWS_EXCEPTION(EConvertError, Info().SetVariable(ivLOGFILE, QStringLiteral("maybe")));
        QCOMPARE(Info().ReturnVariable(ivLOGFILE), QVariant(true));
    }

    void storedNumberFiveReadsTrue() {
        Sandbox sandbox;
        // Any nonzero DWord reads as true, not only 1. Here 5 is written straight into the store,
        // bypassing SetVariable.
        Info().store().setValue(key, QStringLiteral("Log Errors"), KeyStore::Value::dword(5));
        QCOMPARE(Info().ReturnVariable(ivLOGFILE), QVariant(true));
    }

    void wrongStoredTypeIsAnError() {
        Sandbox sandbox;
        // A String where a DWord is expected raises ERegistryError naming the setting. The read
        // must not replace the bad value with the default.
        Info().store().setValue(key, QStringLiteral("Log Errors"),
                                KeyStore::Value::string(QStringLiteral("yes")));
        try {
            Info().ReturnVariable(ivLOGFILE);
            QFAIL("no error raised");
        } catch (const ERegistryError& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid data type for 'Log Errors'"));
        }
        QCOMPARE(stored(QStringLiteral("Log Errors"))->text, QStringLiteral("yes")); // left as it was
    }

    void handEditBetweenReadsIsSeen() {
        Sandbox sandbox;
        // This first read writes the default into the file. The second read must return the hand
        // edit, so nothing read earlier may be cached between reads.
        QCOMPARE(Info().ReturnVariable(ivDATABASENAME).toString(), QStringLiteral("RedeDuvaVudazoRA.vuz"));
        QByteArray text = readFile(sandbox.settingsFile());
        text.replace("RedeDuvaVudazoRA.vuz", "Other.vuz");
        writeFile(sandbox.settingsFile(), text);
        QCOMPARE(Info().ReturnVariable(ivDATABASENAME).toString(), QStringLiteral("Other.vuz"));
    }

    void emptyRegPathAsksForIt() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        // With RegPath cleared, the read gives an invalid QVariant and the write does nothing.
        // Each one asks once with "Set Info.RegPath", which makes two prompts, and no settings
        // file is created.
        Info().RegPath.clear();
        QVERIFY(!Info().ReturnVariable(ivDATABASENAME).isValid());
        Info().SetVariable(ivDATABASENAME, QStringLiteral("x"));
        QCOMPARE(prompts.texts(),
                 QStringList({QStringLiteral("Set Info.RegPath"), QStringLiteral("Set Info.RegPath")}));
        QVERIFY(!QFile::exists(sandbox.settingsFile()));
    }

    void unwritableStoreReadsEmpty() {
        Sandbox sandbox;
        // A store whose folder cannot be created: a file stands where the folder should be.
        writeFile(sandbox.root() + QStringLiteral("/blocker"), "x");
        // setStore swaps the store behind Info() for this test. A store that cannot create its
        // file must give an invalid QVariant; a throw here would fail the test.
        Info().setStore(std::make_shared<KeyStore>(sandbox.root() + QStringLiteral("/blocker/settings.reg")));
        QVERIFY(!Info().ReturnVariable(ivDATABASENAME).isValid());
    }

    void damagedFileIsReportedAndKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        QTest::newRow("garbage line")
            << QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Karvelin\\VoduveruDavoraUSB]\r\n"
                          "\"DataBase Name\"=\"Mine.vuz\"\r\nthis is not a value\r\n")
            << 5;
        QTest::newRow("bad dword")
            << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\software\\Karvelin\\VoduveruDavoraUSB]\n"
                          "\"DataBase Name\"=\"Mine.vuz\"\n\"Log Errors\"=dword:zz\n")
            << 4;
        QTest::newRow("no header") << QByteArray("\"DataBase Name\"=\"Mine.vuz\"\n") << 1;
        QTest::newRow("unterminated text")
            << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\software\\Karvelin\\VoduveruDavoraUSB]\n"
                          "\"DataBase Name\"=\"Mine.vuz\n")
            << 3;
        QTest::newRow("binary junk") << QByteArray("REGEDIT4\n\0\x01\x02", 12) << 1;
    }
    void damagedFileIsReportedAndKept() {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        Sandbox sandbox;
        // A read and a write both raise ERegistryError. The message names the line and the
        // settings file, and neither call rewrites the damaged file.
        writeFile(sandbox.settingsFile(), content);
        try {
            Info().ReturnVariable(ivDATABASENAME);
            QFAIL("a damaged file was read without complaint");
        } catch (const ERegistryError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("line %1").arg(line)), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("HKEY_CURRENT_USER.reg")), qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(ERegistryError, Info().SetVariable(ivLOGFILE, true));
        QCOMPARE(readFile(sandbox.settingsFile()), content); // nothing destroyed
    }

    // The file holds another key whose hex value is continued over a backslash line break, and an
    // unknown DWord under the settings key. Writing one setting rewrites the file but must keep
    // both: the hex joins to the bytes 01 ff 10, 0x0000002a reads as 42, and "keep" finds "Keep".
    void writeKeepsOtherValuesAndKeys() {
        Sandbox sandbox;
        writeFile(
            sandbox.settingsFile(),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Other]\r\n\"Keep\"=hex:01,ff,\\\r\n  10\r\n"
            "\r\n[HKEY_CURRENT_USER\\software\\Karvelin\\VoduveruDavoraUSB]\r\n\"Unknown\"=dword:0000002a\r\n"
            "\"DataBase Name\"=\"Mine.vuz\"\r\n");
        Info().SetVariable(ivLOGFILE, true);
        QCOMPARE(Info().ReturnVariable(ivDATABASENAME).toString(), QStringLiteral("Mine.vuz"));
        QCOMPARE(Info().store().value(QStringLiteral("software\\Other"), QStringLiteral("keep"))->bytes,
                 QByteArray("\x01\xff\x10", 3));
        QCOMPARE(Info().store().value(key, QStringLiteral("Unknown"))->number, 42u);
        QCOMPARE(Info().ReturnVariable(ivLOGFILE), QVariant(true));
    }

    // Several processes change the file at once: no value is lost, and no read ever finds the
    // file missing or half-written.
    void concurrentWritersLoseNothing() {
        Sandbox sandbox;
        const QString file = sandbox.root() + QStringLiteral("/shared.reg");
        const QString concurrent = QStringLiteral("software\\Concurrent");
        // The anchor is written before any writer starts, so the final check shows that their
        // rewrites kept a value none of them wrote.
        KeyStore(file).setValue(concurrent, QStringLiteral("Anchor"),
                                KeyStore::Value::string(QStringLiteral("planted")));
        // The check below expects 4 × 40 = 160 values, named w0-1 to w3-40, each holding its own
        // name as text.
        constexpr int kWriters = 4;
        constexpr int kValuesEach = 40;
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.push_back(std::make_unique<QProcess>());
            // The macro gives the writer program's path. Its arguments are the shared file, the
            // writer's name prefix and the number of values to write.
            writers.back()->start(QStringLiteral(QUENVARA_SETTINGS_WRITER),
                                  {file, QStringLiteral("w%1").arg(w), QString::number(kValuesEach)});
        }
        for (auto& p : writers) {
            // Each writer gets up to 120000 ms. A timeout or a nonzero exit fails the test, with
            // the writer's standard error as the message.
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        // A fresh KeyStore reads the file as the last writer left it.
        const KeyStore store(file);
        QStringList lost;
        for (int w = 0; w < kWriters; ++w)
            for (int i = 1; i <= kValuesEach; ++i) {
                const QString name = QStringLiteral("w%1-%2").arg(w).arg(i);
                const auto v = store.value(concurrent, name);
                // A value counts as lost when it is missing or its text differs from its name.
                // Collecting every loss before comparing shows all the lost names at once.
                if (!v || v->text != name)
                    lost << name;
            }
        QCOMPARE(lost, QStringList());
        QCOMPARE(store.value(concurrent, QStringLiteral("Anchor"))->text, QStringLiteral("planted"));
    }

    // Many values and long binary data read as quickly as their size allows (the time itself is
    // measured by bench_settings); here: they read back right, and names still ignore case.
    void largeFileReadsBack() {
        Sandbox sandbox;
        // The file holds 5000 text values, "Value 0" to "Value 4999". After them comes a 3000-byte
        // blob written as i % 256 in two hex digits across continuation lines. A second "Value 7"
        // follows last.
        QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Big]\r\n";
        for (int i = 0; i < 5000; ++i)
            text += "\"Value " + QByteArray::number(i) + "\"=\"text " + QByteArray::number(i) + "\"\r\n";
        text += "\"Blob\"=hex:";
        for (int i = 0; i < 3000; ++i)
            text += (i ? ",\\\r\n  " : "") + QByteArray::number(i % 256, 16).rightJustified(2, '0');
        text += "\r\n\"Value 7\"=\"last one wins\"\r\n";
        const QString file = sandbox.root() + QStringLiteral("/big.reg");
        writeFile(file, text);
        const KeyStore store(file);
        // The key and the value name differ in case from the file ("big", "VALUE") and must still
        // be found.
        QCOMPARE(store.value(QStringLiteral("software\\big"), QStringLiteral("VALUE 4999"))->text,
                 QStringLiteral("text 4999"));
        QCOMPARE(store.value(QStringLiteral("software\\Big"), QStringLiteral("Value 7"))->text,
                 QStringLiteral("last one wins"));
        const QByteArray blob = store.value(QStringLiteral("software\\Big"), QStringLiteral("blob"))->bytes;
        QCOMPARE(blob.size(), 3000);
        // The last byte is 2999 % 256 = 183, which shows the continuation lines joined without
        // losing or adding bytes.
        QCOMPARE(quint8(blob.at(2999)), quint8(2999 % 256));
    }
};

// The settings tests need no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
