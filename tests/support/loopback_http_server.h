#pragma once

#include "support/await_task.h"

#include <QByteArray>
#include <QCoroTask>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <exception>
#include <functional>
#include <optional>

class QTcpSocket;

namespace braskfin::test {

// One HTTP/1.1 request as it arrived, byte for byte, and split into its parts.
struct RecordedRequest {
    QByteArray raw;
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;

    // The value of the first header with that name (case-insensitive).
    std::optional<QByteArray> header(const QByteArray &name) const;
};

struct CannedResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;

    static CannedResponse json(int status, const QByteArray &body) { return {status, "application/json", body}; }
};

// A tiny HTTP server on 127.0.0.1 for client tests: records every request and answers what the test says.
// A handler that returns nothing leaves the request unanswered (the connection stays open) until respondToHeld().
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<std::optional<CannedResponse>(const RecordedRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseUrl() const;
    quint16 port() const { return m_server.serverPort(); }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Every request gets this answer.
    void respondWith(const CannedResponse &response);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    int heldCount() const { return int(m_held.size()); }
    // Answers the oldest request the handler held back.
    void respondToHeld(const CannedResponse &response);

signals:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket *socket);
    void send(QTcpSocket *socket, const CannedResponse &response);

    QTcpServer m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QList<QTcpSocket *> m_held;
    QHash<QTcpSocket *, QByteArray> m_buffers; // bytes of a request still arriving
};

} // namespace braskfin::test
