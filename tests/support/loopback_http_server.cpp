/*
 * Serves canned HTTP answers from the event loop of the thread it lives in, so that loop must run
 * for anything to be received or sent. Incoming bytes collect in one buffer per socket until a
 * whole request can be cut off, recorded and passed to the handler. Its answer is written at once,
 * or the socket waits in m_held until respondToHeld() picks it, oldest first. A disconnect removes
 * the socket from both containers.
 */
#include "support/loopback_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace braskfin::test {

namespace {

const char *reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Parses a complete request at the front of `buffer`; empty while more bytes are needed.
std::optional<RecordedRequest> takeRequest(QByteArray &buffer) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // The buffer stays untouched until the request is complete, so the next read can simply append
    // and parse again.
    if (headerEnd < 0)
        return std::nullopt;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // value() yields an empty array for a missing part, so a malformed line is still recorded.
    // "GET /a?b=1 HTTP/1.1" gives method "GET" and target "/a?b=1".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // With the blank line at offset 60 and a 10-byte body, the request takes 60 + 4 + 10 = 74
    // bytes; anything after that stays in the buffer.
    const qsizetype total = headerEnd + 4 + contentLength;
    if (buffer.size() < total)
        return std::nullopt;
    request.raw = buffer.left(total);
    request.body = buffer.mid(headerEnd + 4, contentLength);
    buffer.remove(0, total);
    return request;
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several pending connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Forgetting the socket here keeps respondToHeld() from writing to a deleted one.
                // deleteLater() is needed because the socket is still emitting its signal.
                m_held.removeAll(socket);
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
    // Gives m_handler a target from the start, as calling an empty std::function throws.
    respondWith(CannedResponse::json(200, "{}"));
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QString LoopbackHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::respondWith(const CannedResponse &response) {
    m_handler = [response](const RecordedRequest &) { return response; };
}

void LoopbackHttpServer::respondToHeld(const CannedResponse &response) {
    if (!m_held.isEmpty())
        send(m_held.takeFirst(), response);
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    while (std::optional<RecordedRequest> request = takeRequest(buffer)) {
        m_requests.append(*request);
        const std::optional<CannedResponse> response = m_handler(*request);
        // Emitted after recording but before the answer is sent or held, so a directly connected
        // slot sees the request in requests() but not yet in heldCount().
        emit requestReceived();
        if (response)
            send(socket, *response);
        else
            m_held.append(socket);
    }
}

void LoopbackHttpServer::send(QTcpSocket *socket, const CannedResponse &response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    // A 204 answer has no body in HTTP, so both the length and any body given are left out.
    if (response.status != 204)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (response.status != 204)
        out += response.body;
    socket->write(out);
    // Closes only after the pending bytes are written; the disconnected handler then cleans up.
    socket->disconnectFromHost();
}

} // namespace braskfin::test
