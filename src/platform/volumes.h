#pragma once
// Mounted volumes and which of them are removable. A "drive" is a volume root (its mount point);
// the system volume is "/". Volumes are read from the mount table, and whether a volume is
// removable from the block device's flags in sysfs.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Answer of the removable-volume query when there is none.
inline constexpr char kNoVolume[] = "-";

struct MountedVolume {
    QString device;     // as the mount table names it, e.g. /dev/sdb1
    QString root;       // mount point
    QString fileSystem; // e.g. vfat
    bool removable = false;
};

// Reads one mount table against one sysfs tree; both default to the running system's and are
// given explicitly by tests. Every call reads afresh: nothing is cached.
class VolumeQuery {
public:
    static QString defaultMountTable() { return QStringLiteral("/proc/self/mounts"); }
    static QString defaultSysfsRoot() { return QStringLiteral("/sys"); }

    explicit VolumeQuery(const QString& mountTable = defaultMountTable(),
                         const QString& sysfsRoot = defaultSysfsRoot());

    QString mountTable() const { return m_mountTable; }
    QString sysfsRoot() const { return m_sysfsRoot; }

    // Mounted block-device volumes in plain string order of their roots. A later mount on the same
    // point hides the earlier one; pseudo file systems and mounts of single files are left out.
    // An unreadable mount table gives an empty list.
    QList<MountedVolume> volumes() const;
    // All volume roots for a drive list; always holds the system volume "/", which comes first.
    QStringList volumeRoots() const;
    // Roots of the removable volumes, in the same order.
    QStringList removableVolumeRoots() const;
    // Root of the first removable volume, or "-" when there is none.
    QString firstRemovableVolume() const;

    // True for a device on a disk that reports itself removable, sits on a USB bus, or is an SD
    // card; optical drives do not count.
    bool isRemovableDevice(const QString& device) const;
    // Vendor and model text of the disk holding the device, each empty when unknown.
    QString deviceVendor(const QString& device) const;
    QString deviceModel(const QString& device) const;

    // Undoes the octal escapes (\040 and the like) the kernel writes into mount table fields.
    static QString decodeMountField(const QByteArray& field);

private:
    QString diskOf(const QString& device) const; // "sdb" for /dev/sdb1; empty when unknown
    bool isRemovableDisk(const QString& disk) const;
    QString diskAttribute(const QString& device, const QString& attribute) const;

    QString m_mountTable;
    QString m_sysfsRoot;
};

namespace platformvolumes {
// The system volume, "/" (the drive "C" of the program's users).
QString systemVolume();
// The free functions below use the process-wide query: the running system's unless overridden.
QString firstRemovableVolume();
QStringList volumeRoots();
VolumeQuery defaultQuery();
// Replaces the process-wide query (tests); std::nullopt restores the running system's.
void setDefaultQuery(const std::optional<VolumeQuery>& query);
} // namespace platformvolumes

// Points the process-wide query at a fake mount table and sysfs tree for one scope.
class DefaultVolumeQueryOverride {
public:
    explicit DefaultVolumeQueryOverride(const VolumeQuery& query);
    ~DefaultVolumeQueryOverride();
    DefaultVolumeQueryOverride(const DefaultVolumeQueryOverride&) = delete;
    DefaultVolumeQueryOverride& operator=(const DefaultVolumeQueryOverride&) = delete;

private:
    std::optional<VolumeQuery> m_previous;
};
