#pragma once

#include "core/update/appcast.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace braskfin {

class ClockTimer;

// A failed update check or download, with a text for the person.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Where the updater looks and what it trusts; the build decides them, tests inject their own.
struct UpdateSettings {
    QUrl feedUrl;
    QString runningVersion;
    // Raw Ed25519 public key that downloads must be signed with; nothing turns the check off.
    // A key of the wrong size rejects every download rather than accepting unchecked files.
    std::optional<QByteArray> publicKey;
    // Folder that downloads are saved to; empty means the user's Downloads folder.
    QString downloadDir;

    static UpdateSettings fromBuild();
};

// Checks the update feed silently at start and once a day, and fetches an offered release on request.
// Nothing it downloads is ever run: a verified file is left in the downloads folder for the person.
class UpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
public:
    static constexpr qint64 checkIntervalMs = 86'400'000;

    explicit UpdateService(QObject *parent = nullptr);
    explicit UpdateService(UpdateSettings settings, QObject *parent = nullptr);
    ~UpdateService() override;

    // The running application's version; "0.1.0" when the build does not say.
    static QString appVersion();
    // The update host of the build followed by "/appcast.xml".
    static QUrl defaultFeedUrl();

    const UpdateSettings &settings() const { return m_settings; }
    // Whether the last answered check offered a newer version; false until one has.
    bool updateAvailable() const { return m_updateAvailable; }

    // Starts the silent check now and the daily one; a second call does nothing.
    void init();
    // Asks for the interactive check: whoever presents the update dialog listens to checkForUpdatesRequested.
    void checkForUpdates();

    // Reads the feed: the newer release when there is one, else nothing. Updates updateAvailable.
    QCoro::Task<std::optional<AppcastItem>> check();
    // Downloads `item` into the downloads folder and returns the saved file's path. A file that fails its
    // size or signature check is deleted and the task fails; an existing file is never replaced.
    QCoro::Task<QString> download(AppcastItem item, std::function<void(qint64 received, qint64 total)> onProgress = {});
    // Stops the running download; its task fails and leaves no file behind.
    void cancelDownload();

signals:
    void updateAvailableChanged(bool available);
    void checkForUpdatesRequested();

private:
    QCoro::Task<> silentCheck();
    void setAvailable(bool available);
    QNetworkReply *get(const QUrl &url);
    QString downloadDir() const;

    UpdateSettings m_settings;
    QNetworkAccessManager *m_network;
    ClockTimer *m_dailyCheck = nullptr;
    QPointer<QNetworkReply> m_activeDownload;
    bool m_initialised = false;
    bool m_updateAvailable = false;
};

} // namespace braskfin
