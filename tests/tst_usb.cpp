// Stick discovery on the platform side: which mounted volume is removable, the watcher's events,
// and file names compared without regard to case.
#include "fakesystem.h"
#include "platform/paths.h"
#include "platform/usbwatcher.h"
#include "platform/volumes.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <filesystem>

namespace {

// The baseline mount table, which holds only pseudo filesystems and two partitions of /dev/sda.
// removableVolume expects just "/" and "/boot/efi" as roots from it, so the sysfs, proc, devtmpfs
// and tmpfs entries must be dropped.
const QByteArray kSystemMounts =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
    "udev /dev devtmpfs rw,nosuid,relatime,size=8068920k,mode=755 0 0\n"
    "/dev/sda2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
    "tmpfs /run tmpfs rw,nosuid,nodev,noexec,relatime,size=1619600k,mode=755 0 0\n"
    "/dev/sda1 /boot/efi vfat rw,relatime,fmask=0077,dmask=0077 0 0\n";
// One stick partition on /dev/sdb. The tests expect it to be the first removable volume, and the
// watcher to report it as "Kingston DataTraveler 3.0".
const QByteArray kStickMount =
    "/dev/sdb1 /media/u/STICK vfat rw,nosuid,nodev,relatime,uid=1000,gid=1000 0 0\n";

// One handler call exactly as the watcher made it; arrival is true for insertion and false for
// removal.
struct Recorded {
    bool arrival;
    QObject* object;
    QString devType, driver, friendly;
    QString firstRemovable; // what the query answered while the handler ran
};

// Installs both handlers so that they append to events. The lambdas capture the list by reference,
// so it must stay alive for as long as the watcher can call them.
void recordInto(TUsbClass& watcher, QList<Recorded>& events) {
    watcher.OnUsbInsertion = [&events](QObject* o, const QString& t, const QString& d, const QString& f) {
        // Calling GetDiskDrives inside the handler records what the process-wide query answers at
        // that moment. This shows whether the volume state was already updated when the event
        // fired.
        events.append({true, o, t, d, f, TUsbClass::GetDiskDrives()});
    };
    watcher.OnUsbRemoval = [&events](QObject* o, const QString& t, const QString& d, const QString& f) {
        events.append({false, o, t, d, f, TUsbClass::GetDiskDrives()});
    };
}

} // namespace

// Every test shares the disks added once in initTestCase; each test rewrites only the mount table
// before it queries.
class TestUsb : public QObject {
    Q_OBJECT
    // One machine for every test; each writes the mount table it needs.
    std::unique_ptr<FakeSystem> m_fake;

private slots:
    void initTestCase() {
        m_fake = std::make_unique<FakeSystem>();
        m_fake->addStandardDisks();
    }

    // Each row gives a mount table, the expected first removable volume ("-" when there is none)
    // and the expected list of roots.
    void removableVolume_data() {
        QTest::addColumn<QByteArray>("mounts");
        QTest::addColumn<QString>("firstRemovable");
        QTest::addColumn<QStringList>("roots");

        const QStringList systemRoots{"/", "/boot/efi"};
        QTest::newRow("no removable volume") << kSystemMounts << "-" << systemRoots;
        QTest::newRow("USB stick partition")
            << kSystemMounts + kStickMount << "/media/u/STICK" << systemRoots + QStringList{"/media/u/STICK"};
        // A whole device mounted without a partition number still counts as removable.
        QTest::newRow("USB stick without partition table")
            << kSystemMounts + "/dev/sdd /media/u/LOGS vfat rw 0 0\n"
            << "/media/u/LOGS" << systemRoots + QStringList{"/media/u/LOGS"};
        // CARD comes after STICK in the table but sorts first, so the first removable volume
        // follows the sorted roots, not the table order.
        QTest::newRow("card reader sorting before the stick wins")
            << kSystemMounts + kStickMount + "/dev/sdc /media/u/CARD vfat rw 0 0\n"
            << "/media/u/CARD" << systemRoots + QStringList{"/media/u/CARD", "/media/u/STICK"};
        // Roots come back sorted: "/a-data" lands between "/" and "/boot/efi". The fixed ext4
        // partition is listed as a root but never chosen as removable, and the tmpfs mount is left
        // out of the roots.
        QTest::newRow("internal disk and tmpfs ignored")
            << kSystemMounts + kStickMount + "/dev/sda3 /a-data ext4 rw 0 0\ntmpfs /a-tmp tmpfs rw 0 0\n"
            << "/media/u/STICK" << QStringList{"/", "/a-data", "/boot/efi", "/media/u/STICK"};
        // The mount table writes a blank as the octal escape \040, and the expected root is the
        // decoded path.
        QTest::newRow("escaped blank in the mount point")
            << kSystemMounts + "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
            << "/media/u/MY STICK" << systemRoots + QStringList{"/media/u/MY STICK"};
        QTest::newRow("SD card in a built-in slot")
            << kSystemMounts + "/dev/mmcblk0p1 /media/u/SDCARD vfat rw 0 0\n"
            << "/media/u/SDCARD" << systemRoots + QStringList{"/media/u/SDCARD"};
        // Here the table holds only an mmcblk1 root, unlike the mmcblk0 slot in the row above, so
        // no removable volume is expected.
        QTest::newRow("built-in eMMC is fixed")
            << QByteArray("/dev/mmcblk1p1 / ext4 rw 0 0\n") << "-" << QStringList{"/"};
        // The CD is listed among the roots but is never chosen as the removable volume.
        QTest::newRow("optical disc is not a removable drive")
            << kSystemMounts + kStickMount + "/dev/sr0 /media/u/CDROM iso9660 ro 0 0\n"
            << "/media/u/STICK" << systemRoots + QStringList{"/media/u/CDROM", "/media/u/STICK"};
        // A later tmpfs mount on the same path shadows the stick: the last entry for a path
        // decides. Because tmpfs is dropped, the path vanishes from the roots entirely.
        QTest::newRow("later mount hides the stick")
            << kSystemMounts + kStickMount + "tmpfs /media/u/STICK tmpfs rw 0 0\n"
            << "-" << systemRoots;
        // /dev/nbd9 is listed as a root but not treated as removable, and /dev/root still yields
        // "/".
        QTest::newRow("unknown device")
            << QByteArray("/dev/root / ext4 rw 0 0\n/dev/nbd9 /media/u/NET ext4 rw 0 0\n") << "-"
            << QStringList{"/", "/media/u/NET"};
        // "/" is expected even when its only mount is an overlay.
        QTest::newRow("system volume always listed")
            << QByteArray("overlay / overlay rw 0 0\n") << "-" << QStringList{"/"};
    }
    void removableVolume() {
        QFETCH(QByteArray, mounts);
        QFETCH(QString, firstRemovable);
        QFETCH(QStringList, roots);
        FakeSystem& fake = *m_fake;
        // The table is written before the query is built, and the query then reads it.
        fake.writeMounts(mounts);
        const VolumeQuery query = fake.query();
        QCOMPARE(query.firstRemovableVolume(), firstRemovable);
        QCOMPARE(query.volumeRoots(), roots);
    }

    // When neither the mount table nor the sys directory exists, the answers fall back to "-" and
    // a lone "/".
    void unreadableMountTable() {
        const VolumeQuery query(QStringLiteral("/nonexistent/mounts"), QStringLiteral("/nonexistent/sys"));
        QCOMPARE(query.firstRemovableVolume(), QStringLiteral("-"));
        QCOMPARE(query.volumeRoots(), QStringList{"/"});
    }

    // A mount whose target is a regular file, here a bind-mounted hosts file, is not a volume. The
    // file is written first so that the target exists and is a file. QFile::encodeName gives the
    // local 8-bit path that the mount table holds.
    void fileBindMountsAreNotVolumes() {
        FakeSystem& fake = *m_fake;
        writeFile(fake.root() + QStringLiteral("/hosts"), "127.0.0.1 localhost\n");
        fake.writeMounts(kSystemMounts + "/dev/sda2 " + QFile::encodeName(fake.root()) +
                         "/hosts ext4 rw 0 0\n");
        QCOMPARE(fake.query().volumeRoots(), (QStringList{"/", "/boot/efi"}));
    }

    // \040, \011 and \134 are the mount table's octal escapes for blank, tab and backslash. "\9x"
    // is not octal and "\04" has only two digits, so both stay literal; raw bytes are read as
    // UTF-8.
    void mountFieldEscapes_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("blank, tab, backslash") << QByteArray("/m/a\\040b\\011c\\134d") << "/m/a b\tc\\d";
        QTest::newRow("UTF-8 name") << QByteArray("/m/K\xc3\xa4se") << QString::fromUtf8("/m/K\xc3\xa4se");
        QTest::newRow("not an escape") << QByteArray("/m/a\\9x\\04") << "/m/a\\9x\\04";
    }
    void mountFieldEscapes() {
        QFETCH(QByteArray, field);
        QFETCH(QString, decoded);
        QCOMPARE(VolumeQuery::decodeMountField(field), decoded);
    }

    // The process-wide query is what the program asks, before any watcher exists.
    void defaultQueryOverride() {
        FakeSystem& fake = *m_fake;
        fake.writeMounts(kSystemMounts + kStickMount);
        {
            // The override replaces the process-wide query only within this block. Afterwards the
            // default query reads /proc/self/mounts again, with "/" as the system volume.
            DefaultVolumeQueryOverride over(fake.query());
            QCOMPARE(TUsbClass::GetDiskDrives(), QStringLiteral("/media/u/STICK"));
            QCOMPARE(platformvolumes::volumeRoots(), (QStringList{"/", "/boot/efi", "/media/u/STICK"}));
        }
        QCOMPARE(platformvolumes::defaultQuery().mountTable(), QStringLiteral("/proc/self/mounts"));
        QCOMPARE(platformvolumes::systemVolume(), QStringLiteral("/"));
    }

    void mountTableWatch() {
        FakeSystem& fake = *m_fake;
        const QByteArray cardMount = "/dev/sdc /media/u/CARD vfat rw 0 0\n";
        fake.writeMounts(kSystemMounts + cardMount); // present before the watcher: not reported
        DefaultVolumeQueryOverride over(fake.query());
        // MountTableOnly makes the watcher poll the mount table instead of udev, which watchesUdev
        // confirms.
        TUsbClass watcher(nullptr, TUsbClass::WatchMode::MountTableOnly);
        QVERIFY(!watcher.watchesUdev());
        // A 10 ms poll lets the 100 ms wait and the QTRY checks below cover many polls.
        watcher.setPollInterval(10);
        QList<Recorded> events;
        recordInto(watcher, events);

        fake.writeMounts(kSystemMounts + cardMount + "/dev/sda3 /data ext4 rw 0 0\n"); // fixed disk: silent
        // Waiting ten poll intervals gives a wrong event time to appear before the count is
        // checked.
        QTest::qWait(100);
        QCOMPARE(events.size(), 0);

        // This single write removes the card and adds the stick, so two events arrive, with the
        // removal first. The card's removal carries an empty friendly name, while the stick's
        // arrival carries its device type and friendly name but an empty driver.
        fake.writeMounts(kSystemMounts + kStickMount);
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.at(0).arrival, false); // the card went
        QCOMPARE(events.at(0).friendly, QString());
        QCOMPARE(events.at(1).arrival, true);
        QCOMPARE(events.at(1).object, &watcher);
        QCOMPARE(events.at(1).devType, QStringLiteral("DataTraveler 3.0"));
        QCOMPARE(events.at(1).driver, QString());
        QCOMPARE(events.at(1).friendly, QStringLiteral("Kingston DataTraveler 3.0"));
        // The handler already sees the stick as the first removable volume.
        QCOMPARE(events.at(1).firstRemovable, QStringLiteral("/media/u/STICK"));

        fake.writeMounts(kSystemMounts);
        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(events.at(2).arrival, false);
        // The removal repeats the friendly name seen at arrival, yet the query inside the handler
        // already answers "-".
        QCOMPARE(events.at(2).friendly, QStringLiteral("Kingston DataTraveler 3.0"));
        QCOMPARE(events.at(2).firstRemovable, QStringLiteral("-"));
    }

    // The handler deletes the watcher it receives as o. The QPointer turns null once that happens,
    // which shows the deletion went through.
    void handlerMayDeleteWatcher() {
        FakeSystem& fake = *m_fake;
        fake.writeMounts(kSystemMounts);
        DefaultVolumeQueryOverride over(fake.query());
        auto* watcher = new TUsbClass(nullptr, TUsbClass::WatchMode::MountTableOnly);
        watcher->setPollInterval(10);
        QPointer<TUsbClass> alive(watcher);
        int calls = 0;
        watcher->OnUsbInsertion = [&](QObject* o, const QString&, const QString&, const QString&) {
            ++calls;
            delete o;
        };
        // two sticks at once: the second must not reach the deleted watcher
        fake.writeMounts(kSystemMounts + kStickMount + "/dev/sdd /media/u/LOGS vfat rw 0 0\n");
        QTRY_VERIFY(!alive);
        // Further polls must not call the handler again for the second stick.
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }

    void simulatedEvent_data() {
        QTest::addColumn<bool>("arrival");
        QTest::newRow("arrival") << true;
        QTest::newRow("removal") << false;
    }
    // simulateDeviceChange feeds one event straight through. With no handlers assigned, only the
    // matching signal fires, carrying the three strings in order.
    void simulatedEvent() {
        QFETCH(bool, arrival);
        TUsbClass watcher(nullptr, TUsbClass::WatchMode::MountTableOnly);
        QSignalSpy inserted(&watcher, &TUsbClass::usbInserted);
        QSignalSpy removed(&watcher, &TUsbClass::usbRemoved);

        // unassigned handlers: only the signal
        watcher.simulateDeviceChange(arrival, QStringLiteral("Mass Storage"), QStringLiteral("usb-storage"),
                                     QStringLiteral("Kingston DataTraveler"));
        QCOMPARE(inserted.size(), arrival ? 1 : 0);
        QCOMPARE(removed.size(), arrival ? 0 : 1);
        const QList<QVariant> args = arrival ? inserted.takeFirst() : removed.takeFirst();
        QCOMPARE(args, (QList<QVariant>{"Mass Storage", "usb-storage", "Kingston DataTraveler"}));

        QList<Recorded> events;
        // With handlers assigned, the handler runs and the signal still fires. The earlier
        // takeFirst emptied the spies, so the total of 1 comes from this second call.
        recordInto(watcher, events);
        watcher.simulateDeviceChange(arrival, QStringLiteral("Optical Mouse"), QString(), QString());
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).arrival, arrival);
        QCOMPARE(events.at(0).object, &watcher);
        QCOMPARE(events.at(0).devType, QStringLiteral("Optical Mouse"));
        QCOMPARE(events.at(0).driver, QString());
        QCOMPARE(inserted.size() + removed.size(), 1);
    }

    void resolveCaseInsensitive_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("name");
        // This column holds a name relative to the temporary directory.
        QTest::addColumn<QString>("expected"); // entry name, empty for none

        QTest::newRow("exact") << QStringList{"FORKLIFT"} << "FORKLIFT"
                               << "FORKLIFT";
        QTest::newRow("lower case on the stick") << QStringList{"forklift"} << "FORKLIFT"
                                                 << "forklift";
        QTest::newRow("mixed case asked") << QStringList{"FORKLIFT"} << "Forklift"
                                          << "FORKLIFT";
        // An entry with the exact case wins over one that differs only in case.
        QTest::newRow("exact wins over another case") << QStringList{"FORKLIFT", "Forklift"} << "Forklift"
                                                      << "Forklift";
        // With no exact match, ordinal order decides: 'F' (0x46) sorts before 'f' (0x66), so
        // "Forklift" wins over "forklift".
        QTest::newRow("two other cases: plain order") << QStringList{"forklift", "Forklift"} << "FORKLIFT"
                                                      << "Forklift";
        QTest::newRow("file") << QStringList{"0042.FLS"} << "0042.fls"
                              << "0042.FLS";
        QTest::newRow("missing") << QStringList{"WIND_SPD"} << "FORKLIFT"
                                 << "";
        // Only the whole name matches, never a prefix.
        QTest::newRow("prefix is no match") << QStringList{"FORKLIFT2"} << "forklift"
                                            << "";
        QTest::newRow("empty name") << QStringList{"FORKLIFT"} << ""
                                    << "";
    }
    void resolveCaseInsensitive() {
        QFETCH(QStringList, entries);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Names with a dot become files and the others become directories, so both kinds of entry
        // are resolved.
        for (const QString& e : entries) {
            if (e.contains('.'))
                writeFile(dir.filePath(e), "x");
            else
                QVERIFY(QDir(dir.path()).mkdir(e));
        }
        const QString found = platformpaths::resolveCaseInsensitive(dir.path(), name);
        // A match comes back as the full path inside the directory; no match comes back as a null
        // QString.
        QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected));
    }

    // A folder that does not exist gives a null result rather than an error.
    void resolveInMissingFolder() {
        QCOMPARE(platformpaths::resolveCaseInsensitive(QStringLiteral("/nonexistent/stick"),
                                                       QStringLiteral("FORKLIFT")),
                 QString());
    }

    // The suffix is compared without case and without needing a dot, so "0042fls" matches. The
    // suffix must also end the name, so "0042.flsx" fails.
    void suffix_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lower") << "0042.fls" << true;
        QTest::newRow("upper") << "0042.FLS" << true;
        QTest::newRow("mixed") << "0042.Fls" << true;
        QTest::newRow("no dot, as the logger's mask allows") << "0042fls" << true;
        QTest::newRow("backup copy") << "0042.f~s" << false;
        QTest::newRow("longer suffix") << "0042.flsx" << false;
    }
    void suffix() {
        QFETCH(QString, fileName);
        QFETCH(bool, matches);
        QCOMPARE(platformpaths::hasSuffixCaseInsensitive(fileName, QStringLiteral("fls")), matches);
    }
};

QTEST_GUILESS_MAIN(TestUsb)
#include "tst_usb.moc"
