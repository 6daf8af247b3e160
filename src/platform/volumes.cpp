#include "volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

QString readFirstLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine(4096)).trimmed();
}

// Process-wide query; set only from the user-interface thread (tests set it before they start
// anything that reads it).
std::optional<VolumeQuery>& overriddenQuery() {
    static std::optional<VolumeQuery> query;
    return query;
}

} // namespace

VolumeQuery::VolumeQuery(const QString& mountTable, const QString& sysfsRoot)
    : m_mountTable(mountTable), m_sysfsRoot(sysfsRoot) {}

QString VolumeQuery::decodeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && isOctal(field.at(i + 1)) && isOctal(field.at(i + 2)) &&
            isOctal(field.at(i + 3))) {
            const int value =
                (field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 + (field.at(i + 3) - '0');
            if (value <= 0xff) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QFile::decodeName(out);
}

QList<MountedVolume> VolumeQuery::volumes() const {
    QFile table(m_mountTable);
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = table.readAll(); // /proc files report size 0; readAll reads to the end anyway

    // Keyed by root, so the map keeps plain string order and a later mount hides an earlier one.
    QMap<QString, MountedVolume> byRoot;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        MountedVolume v;
        v.device = decodeMountField(fields.at(0));
        v.root = decodeMountField(fields.at(1));
        v.fileSystem = decodeMountField(fields.at(2));
        if (!v.device.startsWith(QLatin1String("/dev/"))) {
            // proc, sysfs, tmpfs, network shares and the like; one mounted over a volume hides it
            byRoot.remove(v.root);
            continue;
        }
        // Containers bind-mount single files (/etc/hosts and the like) from the host's disk.
        const QFileInfo rootInfo(v.root);
        if (rootInfo.exists() && !rootInfo.isDir())
            continue;
        byRoot.insert(v.root, v);
    }

    QList<MountedVolume> result;
    result.reserve(byRoot.size());
    for (MountedVolume& v : byRoot) {
        v.removable = isRemovableDevice(v.device);
        result.append(v);
    }
    return result;
}

QStringList VolumeQuery::volumeRoots() const {
    QStringList roots;
    for (const MountedVolume& v : volumes())
        roots.append(v.root);
    const QString system = platformvolumes::systemVolume();
    if (!roots.contains(system))
        roots.prepend(system); // "/" sorts before every other absolute path
    return roots;
}

QStringList VolumeQuery::removableVolumeRoots() const {
    QStringList roots;
    for (const MountedVolume& v : volumes()) {
        if (v.removable)
            roots.append(v.root);
    }
    return roots;
}

QString VolumeQuery::firstRemovableVolume() const {
    const QStringList roots = removableVolumeRoots();
    return roots.isEmpty() ? QString::fromLatin1(kNoVolume) : roots.first();
}

QString VolumeQuery::diskOf(const QString& device) const {
    QString path = device;
    const QFileInfo info(path);
    if (info.isSymLink()) // /dev/disk/by-label/..., /dev/mapper/...
        path = info.symLinkTarget();
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return {};

    const QString entry = m_sysfsRoot + QStringLiteral("/class/block/") + name;
    if (!QFileInfo::exists(entry))
        return QFileInfo::exists(m_sysfsRoot + QStringLiteral("/block/") + name) ? name : QString();
    if (!QFileInfo::exists(entry + QStringLiteral("/partition")))
        return name;
    // A partition's folder sits inside its disk's folder.
    const QString canonical = QFileInfo(entry).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return QFileInfo(QFileInfo(canonical).path()).fileName();
}

bool VolumeQuery::isRemovableDisk(const QString& disk) const {
    // CD and DVD drives say they are removable, but they are not removable drives.
    if (disk.startsWith(QLatin1String("sr")))
        return false;
    const QString link = m_sysfsRoot + QStringLiteral("/block/") + disk;
    if (readFirstLine(link + QStringLiteral("/removable")) == QLatin1String("1"))
        return true;
    // Many USB sticks and card readers report 0 above; their place on the bus gives them away.
    // Only the part below the sysfs root counts, so the tree's own location can't match.
    const QString target = QFileInfo(link).canonicalFilePath();
    const QString root = QFileInfo(m_sysfsRoot).canonicalFilePath();
    if (!target.isEmpty() && !root.isEmpty() && target.startsWith(root + QLatin1Char('/')) &&
        target.mid(root.size()).contains(QLatin1String("/usb")))
        return true;
    // SD cards in a built-in slot; built-in eMMC ("MMC") is a fixed disk.
    return readFirstLine(link + QStringLiteral("/device/type")) == QLatin1String("SD");
}

bool VolumeQuery::isRemovableDevice(const QString& device) const {
    const QString disk = diskOf(device);
    return !disk.isEmpty() && isRemovableDisk(disk);
}

QString VolumeQuery::diskAttribute(const QString& device, const QString& attribute) const {
    const QString disk = diskOf(device);
    if (disk.isEmpty())
        return {};
    return readFirstLine(m_sysfsRoot + QStringLiteral("/block/") + disk + QStringLiteral("/device/") +
                         attribute);
}

QString VolumeQuery::deviceVendor(const QString& device) const {
    return diskAttribute(device, QStringLiteral("vendor"));
}

QString VolumeQuery::deviceModel(const QString& device) const {
    return diskAttribute(device, QStringLiteral("model"));
}

namespace platformvolumes {

QString systemVolume() {
    return QStringLiteral("/");
}

VolumeQuery defaultQuery() {
    return overriddenQuery().value_or(VolumeQuery());
}

void setDefaultQuery(const std::optional<VolumeQuery>& query) {
    overriddenQuery() = query;
}

QString firstRemovableVolume() {
    return defaultQuery().firstRemovableVolume();
}

QStringList volumeRoots() {
    return defaultQuery().volumeRoots();
}

} // namespace platformvolumes

DefaultVolumeQueryOverride::DefaultVolumeQueryOverride(const VolumeQuery& query)
    : m_previous(overriddenQuery()) {
    overriddenQuery() = query;
}

DefaultVolumeQueryOverride::~DefaultVolumeQueryOverride() {
    overriddenQuery() = m_previous;
}
