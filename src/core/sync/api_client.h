#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace braskfin {

// A sync server call that got an answer other than 200: its status and the server's error text.
class ApiException : public std::runtime_error {
public:
    ApiException(int status, const QString &message);

    int status() const { return m_status; }
    QString message() const { return m_message; }

    // Reads the server's "error" text from a failed response; any unreadable body gives "HTTP <status>".
    static ApiException from(int status, const QByteArray &contentType, const QByteArray &body);

private:
    int m_status;
    QString m_message;
};

// The HTTP layer failed before a complete answer arrived: unreachable host, broken connection, TLS failure,
// time-out. Carries the network layer's own code and text.
class NetworkError : public std::runtime_error {
public:
    NetworkError(QNetworkReply::NetworkError code, const QString &message);
    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

// A 200 answer whose body is not what the call expects (not JSON, not an object, a member missing or mistyped).
class ResponseFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer longer than the client accepts; it was abandoned before being read whole.
class ResponseTooLargeError : public ResponseFormatError {
public:
    explicit ResponseTooLargeError(qint64 limit);
};

// The base URL would send the e-mail address, code or token in the clear to another machine.
class InsecureServerError : public std::runtime_error {
public:
    explicit InsecureServerError(const QString &baseUrl);
};

struct VerifyResult {
    QString accountId;
    bool created = false;
    QString token;
};

// A response body as UTF-8 text, read by its Content-Type: a known charset parameter wins, bare "application/json"
// is UTF-8, anything else Latin-1. Empty when the bytes are not valid in that character set.
std::optional<QByteArray> responseBodyAsUtf8(const QByteArray &contentType, const QByteArray &body);

// True for http URLs whose host is this machine (localhost, 127.0.0.0/8, ::1).
bool isLoopbackUrl(const QUrl &url);

// The three calls of the sync server, one POST each, over its own connection.
class ApiClient {
public:
    static constexpr int DefaultTransferTimeoutMs = 30'000;
    // A call whose answer announces or reaches more bytes than this fails with ResponseTooLargeError. A page of the
    // server's rows is a few megabytes; a broken or hostile server must not exhaust memory.
    static constexpr qint64 DefaultMaxResponseBytes = 64ll * 1024 * 1024;

    explicit ApiClient(QString baseUrl, std::optional<QString> token = std::nullopt);
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    // A call that receives nothing for this long fails with NetworkError (QNetworkReply::TimeoutError).
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    QCoro::Task<void> requestCode(QString email);
    QCoro::Task<VerifyResult> verifyCode(QString email, QString code);
    // The whole response object; its "changes" and "cursor" are the engine's business.
    QCoro::Task<nlohmann::ordered_json> sync(qint64 cursor, nlohmann::ordered_json changes);

private:
    struct Response {
        QByteArray contentType;
        QByteArray body;
    };

    QUrl u(const QString &path) const;
    QCoro::Task<Response> post(QString path, nlohmann::ordered_json body);

    QString m_baseUrl;
    std::optional<QString> m_token;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace braskfin
