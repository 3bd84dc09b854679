#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace braskfin {

// One release offered by the update feed: where to fetch it and how to check what arrived.
struct AppcastItem {
    QString title;
    // The version the running one is compared with; the display version when the feed gives only that.
    QString version;
    // The version as people read it; the compared version when the feed gives no display version.
    QString displayVersion;
    QUrl url;
    // Expected size in bytes, or -1 when the feed does not say.
    qint64 length = -1;
    // Base64 Ed25519 signature of the file, empty when the feed has none.
    QByteArray edSignature;
    // Shown as plain text: a feed's markup is never interpreted.
    QString releaseNotes;
};

// The feed could not be read as an RSS appcast.
class AppcastError : public std::runtime_error {
public:
    explicit AppcastError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Reads the releases of an RSS appcast; items without a download address or a version are left out, and so
// are downloads marked for another operating system.
// Relative download addresses are resolved against `feedUrl`. Throws AppcastError on a malformed feed.
QList<AppcastItem> parseAppcast(const QByteArray &xml, const QUrl &feedUrl = {});

// Orders dotted versions by their numeric components ("1.10" > "1.9", "1.2" == "1.2.0"): <0, 0 or >0.
// A component counts by its leading digits, so "2-beta" weighs as 2 and a component without digits as 0;
// a leading "v" is ignored.
int compareVersions(const QString &a, const QString &b);

// The item with the highest version (the first of equals), or nothing for an empty list.
std::optional<AppcastItem> newestItem(const QList<AppcastItem> &items);

} // namespace braskfin
