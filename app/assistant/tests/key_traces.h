#pragma once
// Where a secret key left traces: the files that hold its bytes, and the digest a probe prints
// instead of the key itself.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace df::testing {

// The files under `folder` whose bytes hold `secret`.
inline QStringList filesHolding(const QString &folder, const QByteArray &secret)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() < 64 * 1024 * 1024 && file.open(QIODevice::ReadOnly)
            && file.readAll().contains(secret))
            found << file.fileName();
    }
    return found;
}

// The SHA-256 of the key in hexadecimal, as the key probe prints it.
inline QString keyDigest(const QString &key)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace df::testing
