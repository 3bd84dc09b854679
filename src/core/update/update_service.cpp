/*
 * Fetches the update feed, tells whether it offers a newer version than the running one, and saves
 * a chosen release after checking it. check() and download() are coroutines that start requests
 * through get(), wait for the reply and then call throwIfFailed(). Handlers running during a
 * transfer cannot throw into the waiting task, so they call refuse(), which stores a reason on the
 * reply and aborts it; throwIfFailed() turns that reason into an UpdateError. Only an answered and
 * readable check changes the availability flag.
 */
#include "core/update/update_service.h"

#include "core/update/update_download.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace braskfin {

namespace {

// A feed is a few kilobytes; anything this large is not one and is not read into memory.
constexpr qint64 maxFeedBytes = 1 << 20;
// Gives up on a server that stops sending; it does not limit how long a large download may take.
constexpr int transferTimeoutMs = 60'000;
// Dynamic property on the reply that carries the text from refuse() to throwIfFailed().
constexpr const char *refusalProperty = "braskfinRefusal";

// A waiting task may be resumed from inside the reply's own finished signal, where deleting the
// reply directly is not allowed, so deletion is left to the event loop.
struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// The first reason wins, so a later refusal cannot hide the original cause. It has to be stored
// before abort(), because aborting finishes the reply and can wake the waiting task at once.
void refuse(QNetworkReply *reply, const QString &why) {
    if (!reply->property(refusalProperty).isValid())
        reply->setProperty(refusalProperty, why);
    reply->abort();
}

QString insecureAddress(const QUrl &url) {
    return UpdateService::tr("The update address is not secure: %1").arg(url.toDisplayString());
}

// Goes from the most specific cause to the least. An aborted reply also reports a generic
// cancellation error, so the stored refusal comes first. The status is missing when no HTTP answer
// arrived, and then the network error speaks. Any status other than 200 fails, even another
// success code.
void throwIfFailed(QNetworkReply *reply) {
    if (const QVariant refusal = reply->property(refusalProperty); refusal.isValid())
        throw UpdateError(refusal.toString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        throw UpdateError(UpdateService::tr("The update server answered with HTTP %1").arg(status.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateError(reply->errorString());
}

QString buildVersion() {
    const QString version = QStringLiteral(BRASKFIN_VERSION).trimmed();
    return version.isEmpty() ? QStringLiteral("0.1.0") : version;
}

} // namespace

UpdateSettings UpdateSettings::fromBuild() {
    UpdateSettings settings;
    settings.feedUrl = UpdateService::defaultFeedUrl();
    settings.runningVersion = buildVersion();
    const QByteArray key = QByteArrayLiteral(BRASKFIN_UPDATE_PUBLIC_KEY).trimmed();
    // No key in the build leaves publicKey unset and downloads unchecked. A key that is not valid
    // Base64 becomes an empty but set value instead, which verifyEd25519() rejects for its length,
    // so a mistyped key blocks downloads rather than switching the check off.
    if (!key.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
        settings.publicKey = decoded ? *decoded : QByteArray();
    }
    return settings;
}

UpdateService::UpdateService(QObject *parent)
    : UpdateService(UpdateSettings::fromBuild(), parent) {}

UpdateService::UpdateService(UpdateSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(new QNetworkAccessManager(this)) {}

// The manager is a child object and is deleted only in the QObject destructor, after this class's
// members are gone, so the replies have to be silenced here.
UpdateService::~UpdateService() {
    // Requests still running go with the network manager unheard: the tasks waiting on them never resume,
    // so none of them touches this half-destroyed service.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->blockSignals(true);
}

QString UpdateService::appVersion() {
    return buildVersion();
}

QUrl UpdateService::defaultFeedUrl() {
    QString host = QStringLiteral(BRASKFIN_UPDATE_HOST).trimmed();
    while (host.endsWith(u'/'))
        host.chop(1);
    return QUrl(host + QStringLiteral("/appcast.xml"));
}

void UpdateService::init() {
    if (m_initialised)
        return;
    m_initialised = true;
    // The timer comes from appClock(), so a clock installed with setAppClock() before init()
    // drives the daily check.
    m_dailyCheck = appClock().createTimer(this);
    connect(m_dailyCheck, &ClockTimer::timeout, this, [this] { silentCheck(); });
    m_dailyCheck->start(checkIntervalMs);
    silentCheck();
}

void UpdateService::checkForUpdates() {
    emit checkForUpdatesRequested();
}

// Callers drop the returned task, so an exception leaving it would reach nobody; that is why
// everything is caught here.
QCoro::Task<> UpdateService::silentCheck() {
    try {
        co_await check();
    } catch (...) {
        // A background check that fails leaves the last answer standing; the next one may succeed.
    }
}

void UpdateService::setAvailable(bool available) {
    if (m_updateAvailable == available)
        return;
    // Stored before the signal goes out, so listeners that read updateAvailable() see the new
    // value.
    m_updateAvailable = available;
    emit updateAvailableChanged(available);
}

QNetworkReply *UpdateService::get(const QUrl &url) {
    QNetworkRequest request(url);
    // Under this policy the reply holds each redirect until redirectAllowed is emitted, which
    // gives the handler below the chance to refuse the target before it is contacted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("braskfin/%1").arg(m_settings.runningVersion));
    QNetworkReply *reply = m_network->get(request);
    // A redirect must meet the same rule as the first address, or a secure feed could hand over to an insecure one.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isAllowedUpdateUrl(target))
            emit reply->redirectAllowed();
        else
            refuse(reply, insecureAddress(target));
    });
    return reply;
}

QCoro::Task<std::optional<AppcastItem>> UpdateService::check() {
    const QUrl feedUrl = m_settings.feedUrl;
    if (!isAllowedUpdateUrl(feedUrl))
        throw UpdateError(insecureAddress(feedUrl));
    ReplyPtr reply(get(feedUrl));
    // Checked while data arrives, so an endless feed is cut off soon after passing 1,048,576
    // bytes.
    connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [r = reply.get()](qint64 received, qint64) {
        if (received > maxFeedBytes)
            refuse(r, tr("The update feed is too large."));
    });
    co_await reply.get();
    throwIfFailed(reply.get());

    QList<AppcastItem> items;
    try {
        // After redirects reply->url() is the final address, so relative download links resolve
        // against the place the feed really came from.
        items = parseAppcast(reply->readAll(), reply->url());
    } catch (const AppcastError &e) {
        throw UpdateError(tr("The update feed could not be read: %1").arg(e.message()));
    }
    std::optional<AppcastItem> newest = newestItem(items);
    // Only a strictly higher version counts: with 1.2.0 running, a feed offering 1.2 compares
    // equal and gives false. An empty feed also gives false, which withdraws an earlier offer.
    const bool available = newest && compareVersions(newest->version, m_settings.runningVersion) > 0;
    setAvailable(available);
    co_return available ? newest : std::nullopt;
}

QString UpdateService::downloadDir() const {
    if (!m_settings.downloadDir.isEmpty())
        return m_settings.downloadDir;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return dir.isEmpty() ? QDir::homePath() : dir;
}

void UpdateService::cancelDownload() {
    // The pointer clears itself when the reply is destroyed, so a late cancel has nothing to act
    // on.
    if (m_activeDownload)
        refuse(m_activeDownload, tr("The download was cancelled."));
}

// Both arguments are taken by value because the task outlives the call that started it. Every
// failure leaves by an exception, and the temporary file is deleted as the coroutine's locals are
// destroyed.
QCoro::Task<QString> UpdateService::download(AppcastItem item, std::function<void(qint64, qint64)> onProgress) {
    if (!isAllowedUpdateUrl(item.url))
        throw UpdateError(insecureAddress(item.url));
    QByteArray signature;
    // With a key configured, a missing or malformed signature is found before anything is fetched.
    // The decoded form has to be 64 bytes, which is 88 characters of padded Base64.
    if (m_settings.publicKey) {
        if (item.edSignature.isEmpty())
            throw UpdateError(tr("The update is not signed, so it was not downloaded."));
        const auto decoded = QByteArray::fromBase64Encoding(item.edSignature, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != 64)
            throw UpdateError(tr("The update's signature is malformed, so it was not downloaded."));
        signature = *decoded;
    }

    const QString dir = downloadDir();
    if (!QDir().mkpath(dir))
        throw UpdateError(tr("Could not save the download in %1.").arg(QDir::toNativeSeparators(dir)));
    // The file arrives under a hidden temporary name and gets its real one only once it has passed every check,
    // so an unchecked file never sits in the folder looking like the release.
    auto file = std::make_unique<QTemporaryFile>(QDir(dir).filePath(QStringLiteral(".braskfin-download-XXXXXX")));
    if (!file->open())
        throw UpdateError(
            tr("Could not save the download in %1: %2").arg(QDir::toNativeSeparators(dir), file->errorString()));

    ReplyPtr reply(get(item.url));
    m_activeDownload = reply.get();
    // Writes whatever has arrived, so the release is never held in memory as a whole. With an
    // expected size of 1000 bytes, the transfer is refused as soon as the file holds 1001; a file
    // that is too short can only be noticed after the end.
    const auto store = [r = reply.get(), f = file.get(), expected = item.length] {
        const QByteArray chunk = r->readAll();
        if (f->write(chunk) != chunk.size())
            refuse(r, tr("Could not save the download: %1").arg(f->errorString()));
        else if (expected > 0 && f->size() > expected)
            refuse(r, tr("The downloaded file has the wrong size, so it was deleted."));
    };
    connect(reply.get(), &QNetworkReply::readyRead, reply.get(), store);
    // When the server gives no total, the feed's length stands in, and that may itself be -1 for
    // unknown.
    connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
            [onProgress, expected = item.length](qint64 received, qint64 total) {
                if (onProgress)
                    onProgress(received, total > 0 ? total : expected);
            });
    co_await reply.get();
    throwIfFailed(reply.get());
    // Picks up bytes still waiting in the finished reply. This last write can fail or exceed the
    // size too, and such a refusal shows only as the property on the reply, hence the second
    // throwIfFailed().
    store();
    throwIfFailed(reply.get());

    // Buffered bytes must reach the file before its size is compared and its contents are mapped.
    if (!file->flush())
        throw UpdateError(tr("Could not save the download: %1").arg(file->errorString()));
    if (item.length > 0 && file->size() != item.length)
        throw UpdateError(tr("The downloaded file has the wrong size, so it was deleted."));
    if (m_settings.publicKey) {
        const qint64 size = file->size();
        // Mapping gives verifyEd25519() the whole file in one piece without reading it into a
        // buffer. An empty file cannot be mapped, so it is checked as a null view of length 0.
        uchar *data = size > 0 ? file->map(0, size) : nullptr;
        if (size > 0 && !data)
            throw UpdateError(tr("Could not check the download: %1").arg(file->errorString()));
        const bool valid =
            verifyEd25519(*m_settings.publicKey, signature, QByteArrayView(reinterpret_cast<const char *>(data), size));
        if (data)
            file->unmap(data);
        if (!valid)
            throw UpdateError(tr("The downloaded file's signature does not match, so it was deleted."));
    }

    // Temporary files are created for their owner only; this opens the file for reading by others
    // and sets no execute permission.
    file->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString name = downloadFileName(item.url);
    const QDir folder(dir);
    // Tries the plain name first, then " (1)" up to " (999)".
    for (int n = 0; n < 1000; ++n) {
        const QString path = folder.filePath(numberedFileName(name, n));
        const QFileInfo existing(path);
        // exists() follows links and is false for a dangling one, so links are tested separately
        // to keep their names untouched.
        if (existing.exists() || existing.isSymLink())
            continue;
        // Renaming never replaces a file, so one that appeared meanwhile only moves us on to the next number.
        if (file->rename(path)) {
            // Until this is switched off, destroying the file object would delete the saved
            // release under its new name as well.
            file->setAutoRemove(false);
            co_return path;
        }
        // If the rename failed although nothing has the name, the cause is not a clash and further
        // numbers would not help.
        if (!QFileInfo(path).exists())
            break;
    }
    throw UpdateError(
        tr("Could not save the download in %1: %2").arg(QDir::toNativeSeparators(dir), file->errorString()));
}

} // namespace braskfin
