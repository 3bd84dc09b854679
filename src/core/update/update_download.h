#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace braskfin {

// The name a downloaded file gets: the last segment of the address's path, made safe to use as one
// file name in a folder of the user's (no separators, no leading dots, no control characters).
QString downloadFileName(const QUrl &url);

// `name` for 0, else "stem (n).ext": the names tried in turn so that an existing file is never replaced.
QString numberedFileName(const QString &name, int n);

// Whether `signature` is a valid Ed25519 signature of `message` under the raw 32-byte `publicKey`.
bool verifyEd25519(const QByteArray &publicKey, const QByteArray &signature, QByteArrayView message);

// Whether the updater may fetch from `url`: HTTPS, or plain HTTP to this machine only.
bool isAllowedUpdateUrl(const QUrl &url);

} // namespace braskfin
