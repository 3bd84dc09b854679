/*
 * Gives the update tests a scripted HTTP server, throwaway signing keys, a feed builder and a way
 * to run a coroutine from ordinary test code. Feeds from appcastFeed(), signed with TestSigningKey
 * if wanted, are stored in the server under a path and fetched by the service under test. The
 * server lives in the test's own thread, so it answers only while an event loop runs, which
 * settle() takes care of.
 */
#pragma once

#include "core/update/update_service.h"

#include <openssl/evp.h>

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace braskfin::test {

// A loopback HTTP server for the update tests: answers GET requests from a table of paths.
class UpdateTestServer : public QObject {
public:
    // A non-empty `location` adds a Location header, which turns a 3xx status into a redirect.
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray location;
    };

    UpdateTestServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Without a port argument the system picks a free one, so tests can run side by side;
        // url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url(const QString &path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Replaces an earlier answer for the path, so a test can change the feed between two checks.
    void set(const QString &path, Response response) { m_routes.insert(path, std::move(response)); }
    void set(const QString &path, const QByteArray &body) { set(path, Response{200, body, {}}); }
    // Requests for paths without an answer are counted too, and a path never asked for gives 0.
    int hits(const QString &path) const { return m_hits.value(path); }

private:
    void serve(QTcpSocket *socket) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request can arrive in pieces, so they are collected per socket until the blank
            // line that ends the headers.
            QByteArray &request = m_pending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            // "GET /a.deb HTTP/1.1" split at spaces has /a.deb at index 1.
            const QString path = QString::fromLatin1(request.split(' ').value(1));
            // Ends the life of the `request` reference, so the path has to be taken out before
            // this line.
            m_pending.remove(socket);
            ++m_hits[path];
            const Response response = m_routes.value(path, Response{404, "missing", {}});
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
            if (!response.location.isEmpty())
                head += "Location: " + response.location + "\r\n";
            // The exact length lets the client recognise the end of the body, and closing means
            // each connection carries one request.
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
            socket->write(head + response.body);
            // Closes only after the data still waiting has been written, so large bodies arrive
            // whole.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QHash<QString, int> m_hits;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// An Ed25519 key pair made for one test.
class TestSigningKey {
public:
    TestSigningKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY *key = nullptr;
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &key);
        // EVP_PKEY_keygen() allocated the key, and from here on m_key owns and frees it.
        m_key.reset(key);
    }

    QByteArray publicKey() const {
        // The raw 32 bytes without a DER header, the form in which UpdateSettings takes a key.
        QByteArray raw(32, '\0');
        // Goes in as the room available and comes back as the number of bytes written.
        size_t size = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &size);
        return raw;
    }

    QByteArray signBase64(const QByteArray &message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t size = size_t(signature.size());
        // No digest is named because Ed25519 does its own hashing; for the same reason the message
        // must be signed in one call and not in parts.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        return signature.toBase64();
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, &EVP_PKEY_free};
};

// A one-item appcast offering `version` at `url`.
inline QByteArray appcastFeed(const QString &version, const QUrl &url, const QByteArray &signature = {},
                              qint64 length = -1, const QString &notes = QStringLiteral("Fixes.")) {
    QByteArray enclosure = "<enclosure url=\"" + url.toEncoded() + "\" type=\"application/octet-stream\"";
    // An empty signature leaves the attribute out altogether, which is how a feed offers an
    // unsigned file.
    if (!signature.isEmpty())
        enclosure += " sparkle:edSignature=\"" + signature + "\"";
    if (length >= 0)
        enclosure += " length=\"" + QByteArray::number(length) + "\"";
    enclosure += "/>";
    // Version and notes are inserted unescaped, so they must not contain markup characters or
    // "]]>" respectively.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"urn:braskfin:appcast\"><channel><title>Braskell Finance</title>"
           "<item><title>Version " +
           version.toUtf8() + "</title><sparkle:version>" + version.toUtf8() +
           "</sparkle:version><description><![CDATA[" + notes.toUtf8() + "]]></description>" + enclosure +
           "</item></channel></rss>";
}

// Runs `task` to its end in a nested event loop: its value, or the text of the UpdateError it failed with.
template <typename T> std::pair<std::optional<T>, QString> settle(QCoro::Task<T> task) {
    // The task is passed as a parameter and not captured: parameters move into the coroutine's
    // frame, while captures would live only as long as the lambda.
    auto wrapped = [](QCoro::Task<T> inner) -> QCoro::Task<std::pair<std::optional<T>, QString>> {
        try {
            // Awaited in a statement of its own: GCC 12 destroys other temporaries of a co_await expression twice.
            T value = co_await std::move(inner);
            co_return std::pair<std::optional<T>, QString>(std::move(value), QString());
        } catch (const UpdateError &e) {
            // Only UpdateError becomes text; another exception leaves through waitFor() and fails
            // the test.
            co_return std::pair<std::optional<T>, QString>(std::nullopt, e.message());
        }
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

} // namespace braskfin::test
