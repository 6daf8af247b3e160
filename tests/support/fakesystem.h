#pragma once
// A fake machine for stick discovery: a mount table and a sysfs tree laid out like the kernel's.
#include "platform/volumes.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

// A sysfs tree laid out like the kernel's: disks live under their bus path in devices/, and
// block/ and class/block/ hold relative links to them.
class FakeSystem {
public:
    FakeSystem() { QVERIFY(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }
    QString sysfs() const { return m_dir.path() + QStringLiteral("/sys"); }
    QString mountTable() const { return m_dir.path() + QStringLiteral("/mounts"); }
    VolumeQuery query() const { return VolumeQuery(mountTable(), sysfs()); }

    // The machine every case starts from.
    void addStandardDisks() {
        addDisk("sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "0",
                {"sda1", "sda2", "sda3"});
        // USB stick that calls itself fixed, as many do
        addDisk("sdb", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", "0", {"sdb1"},
                "Kingston", "DataTraveler 3.0");
        // card reader on the PCI bus that reports a removable medium; formatted without partitions
        addDisk("sdc", "pci0000:00/0000:00:1c.0/0000:02:00.0/host7/target7:0:0/7:0:0:0", "1", {});
        // USB stick formatted without a partition table
        addDisk("sdd", "pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/host8/target8:0:0/8:0:0:0", "0", {});
        addDisk("sr0", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "1", {});
        addDisk("mmcblk0", "platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa", "0", {"mmcblk0p1"}, {}, {}, "SD");
        addDisk("mmcblk1", "platform/fe330000.mmc/mmc_host/mmc1/mmc1:0001", "0", {"mmcblk1p1"}, {}, {},
                "MMC");
    }

    void addDisk(const QString& disk, const QString& busPath, const QByteArray& removable,
                 const QStringList& partitions, const QByteArray& vendor = {}, const QByteArray& model = {},
                 const QByteArray& cardType = {}) {
        const QString diskDir = QStringLiteral("devices/") + busPath + QStringLiteral("/block/") + disk;
        writeFile(sysfs() + '/' + diskDir + QStringLiteral("/removable"), removable + '\n');
        // SCSI pads these with blanks
        if (!vendor.isEmpty())
            writeFile(sysfs() + '/' + diskDir + QStringLiteral("/device/vendor"), vendor + "    \n");
        if (!model.isEmpty())
            writeFile(sysfs() + '/' + diskDir + QStringLiteral("/device/model"), model + "    \n");
        if (!cardType.isEmpty())
            writeFile(sysfs() + '/' + diskDir + QStringLiteral("/device/type"), cardType + '\n');
        link(QStringLiteral("../") + diskDir, QStringLiteral("block/") + disk);
        link(QStringLiteral("../../") + diskDir, QStringLiteral("class/block/") + disk);
        for (int i = 0; i < partitions.size(); ++i) {
            const QString partDir = diskDir + '/' + partitions.at(i);
            writeFile(sysfs() + '/' + partDir + QStringLiteral("/partition"),
                      QByteArray::number(i + 1) + '\n');
            link(QStringLiteral("../../") + partDir, QStringLiteral("class/block/") + partitions.at(i));
        }
    }

    void writeMounts(const QByteArray& text) { writeFile(mountTable(), text); }

private:
    void link(const QString& target, const QString& name) {
        const std::filesystem::path at = (sysfs() + '/' + name).toStdString();
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(target.toStdString(), at);
    }

    QTemporaryDir m_dir;
};
