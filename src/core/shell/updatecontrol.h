#pragma once
// The control file the update server publishes beside its packages ("Quenvara.INF"): which
// version is the newest, the file name of its package and the package's size and SHA-256.
// The README ("Publishing updates") describes the format for whoever publishes an update.
//
// The file is signed: its "Signature=" key in the [Quenvara] section holds an Ed25519 signature
// (base64) over the file's exact bytes without that one line (with its line ending). Only a file
// whose signature the program's public key confirms is read at all.
#include <QByteArray>
#include <QString>
#include <QVersionNumber>
#include <optional>

struct UpdateControl {
    QVersionNumber version;
    QString versionText; // as published
    QString file;        // plain file name of the package, in the control file's folder
    qint64 size = 0;     // bytes
    QByteArray sha256;   // 32 raw bytes
    QString notes;       // release notes, lines joined with '\n'
};

namespace updatecontrol {
// Longest package the program accepts.
inline constexpr qint64 kMaxPackageSize = qint64(2) * 1024 * 1024 * 1024;

// The Ed25519 public key (32 bytes) built into the program.
QByteArray builtInPublicKey();
// True when the control file carries one Signature key whose signature over the rest of the file
// the public key confirms; otherwise false and the reason in *error.
bool verifySignature(const QByteArray& text, const QByteArray& publicKey, QString* error = nullptr);

// Reads a control file; nothing (and the reason in *error) when it is not a complete, valid one.
std::optional<UpdateControl> parse(const QByteArray& text, QString* error = nullptr);
// True when the published version is later than the running one.
bool isNewer(const UpdateControl& control, const QString& runningVersion);
// A package name the program will store: letters, digits, '.', '_', '-', '+', no folders.
bool isPlainFileName(const QString& name);
} // namespace updatecontrol
