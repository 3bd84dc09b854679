/*
 * Sends JSON POSTs to the sync server through one coroutine, which turns a refused address, a
 * transport failure, an oversized body or a non-200 status into its own kind of exception and
 * otherwise returns the raw body with its content type. The public calls build a JSON object,
 * await that coroutine and, where they need the answer, decode, parse and check it. Success and
 * error bodies share the same charset decoding, but an unreadable error body falls back to a plain
 * status text, while an unreadable success body throws. A running call still reads the client's
 * members, so the client must outlive it.
 */
#include "core/sync/api_client.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace braskfin {

namespace {

QString fallbackMessage(int status) {
    return QStringLiteral("HTTP %1").arg(status);
}

// Errors the network layer raises on its own; every other error code of a reply that carries a status line only
// restates that status, which the caller judges itself.
bool isTransportError(QNetworkReply::NetworkError code) {
    // Qt numbers connection failures from 1 and proxy failures from 101, while codes from 201
    // restate HTTP statuses: HostNotFoundError (3) is a transport error, ContentNotFoundError
    // (203) is not.
    const int c = int(code);
    // This code is 105, inside the range below, but Qt also sets it for a plain 407 answer, which
    // has a status for the caller to judge.
    if (code == QNetworkReply::ProxyAuthenticationRequiredError)
        return false;
    return (c >= 1 && c <= 199) || code == QNetworkReply::ProtocolUnknownError ||
           code == QNetworkReply::ProtocolFailure;
}

std::optional<nlohmann::ordered_json> parseJsonText(const QByteArray &utf8) {
    // With exceptions switched off, a syntax error gives a discarded value instead of a throw. A
    // literal null is valid JSON and passes, so callers must check the type themselves.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

nlohmann::ordered_json parseObjectBody(const QByteArray &contentType, const QByteArray &body) {
    const std::optional<QByteArray> text = responseBodyAsUtf8(contentType, body);
    if (!text)
        throw ResponseFormatError("The server's answer is not valid text in its character set");
    std::optional<nlohmann::ordered_json> value = parseJsonText(*text);
    if (!value)
        throw ResponseFormatError("The server's answer is not JSON");
    if (!value->is_object())
        throw ResponseFormatError("The server's answer is not a JSON object");
    // The move takes the tree out of the optional; returning *value alone would copy the whole
    // answer.
    return std::move(*value);
}

// An absent member, a null and a number are all refused alike, but an empty string is accepted.
QString requiredText(const nlohmann::ordered_json &object, const char *member) {
    const auto it = object.find(member);
    if (it == object.end() || !it->is_string())
        throw ResponseFormatError(std::string("The server's answer has no text \"") + member + "\"");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The message is substituted last, so a "%1" inside the server's text stays as it is. what() gives
// the combined form, such as "ApiException(401): text", and message() only the text.
ApiException::ApiException(int status, const QString &message)
    : std::runtime_error(QStringLiteral("ApiException(%1): %2").arg(status).arg(message).toStdString())
    , m_status(status)
    , m_message(message) {}

// Decoding, parsing and the member check each have their own way out to the status text, so a
// proxy's HTML page with status 502 becomes "HTTP 502" and the status is never lost.
ApiException ApiException::from(int status, const QByteArray &contentType, const QByteArray &body) {
    const std::optional<QByteArray> text = responseBodyAsUtf8(contentType, body);
    if (!text)
        return ApiException(status, fallbackMessage(status));
    const std::optional<nlohmann::ordered_json> value = parseJsonText(*text);
    if (!value || !value->is_object())
        return ApiException(status, fallbackMessage(status));
    const auto error = value->find("error");
    if (error == value->end() || !error->is_string())
        return ApiException(status, fallbackMessage(status));
    return ApiException(status, QString::fromStdString(error->get<std::string>()));
}

NetworkError::NetworkError(QNetworkReply::NetworkError code, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_code(code) {}

// Whole mebibytes by integer division: 67108864 bytes print as 64, and a limit under 1048576 would
// print as 0.
ResponseTooLargeError::ResponseTooLargeError(qint64 limit)
    : ResponseFormatError(
          QStringLiteral("The server's answer is larger than %1 MiB").arg(limit / (1024 * 1024)).toStdString()) {}

InsecureServerError::InsecureServerError(const QString &baseUrl)
    : std::runtime_error(
          QStringLiteral("Refusing to sign in over unencrypted http to %1: use an https:// server address")
              .arg(baseUrl)
              .toStdString()) {}

std::optional<QByteArray> responseBodyAsUtf8(const QByteArray &contentType, const QByteArray &body) {
    // For `Application/JSON; Charset="utf-8"` part 0 is lower-cased to the media type, part 1
    // matches the charset test whatever its case, and the name loses its quotes before the lookup.
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    std::optional<QStringConverter::Encoding> encoding;
    bool hasCharset = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype eq = parameter.indexOf('=');
        if (eq < 0 || parameter.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray name = parameter.mid(eq + 1).trimmed();
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        // Set apart from the lookup result, because a name Qt does not know leaves the encoding
        // empty. Such a body is then read as Latin-1 even for application/json, whose UTF-8
        // default holds only when no charset is given.
        hasCharset = true;
        encoding = QStringConverter::encodingForName(name.constData());
        break;
    }
    if (!encoding)
        encoding = (mediaType == "application/json" && !hasCharset) ? QStringConverter::Utf8 : QStringConverter::Latin1;

    // UTF-8 needs only checking (the JSON reader skips a byte-order mark); other sets are re-encoded.
    if (*encoding == QStringConverter::Utf8)
        return body.isValidUtf8() ? std::optional(body) : std::nullopt;
    // Latin-1 gives every byte a character, so decoding errors can only come from other sets, such
    // as UTF-16.
    QStringDecoder decoder(*encoding);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text.toUtf8();
}

bool isLoopbackUrl(const QUrl &url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and does no name lookup, so any other host name gives
    // a null address and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ApiClient::ApiClient(QString baseUrl, std::optional<QString> token)
    : m_baseUrl(std::move(baseUrl))
    , m_token(std::move(token))
    , m_network(std::make_unique<QNetworkAccessManager>()) {}

// A failed call can end the caller's use of the client while the network layer is still inside the reply's
// signals (a time-out, a broken connection), so the manager and its replies go once control is back in the event
// loop rather than under the network layer's feet.
ApiClient::~ApiClient() {
    // release() makes the unique_ptr give up the manager first; otherwise the member's own
    // destructor would delete it at once.
    m_network.release()->deleteLater();
}

QUrl ApiClient::u(const QString &path) const {
    // A plain text join, so a path prefix in the base URL is kept: a base ending in "/api" gives
    // "/api/v1/sync". Paths start with a slash, so the base must not end in one.
    return QUrl(m_baseUrl + path);
}

QCoro::Task<ApiClient::Response> ApiClient::post(QString path, nlohmann::ordered_json body) {
    // The address is checked before a request exists, so a refused call sends nothing. QUrl keeps
    // the scheme in lower case, which lets the exact comparison catch "HTTP" as well.
    const QUrl url = u(path);
    // The token and the sign-in code must never cross a network in the clear.
    if (url.scheme() == QLatin1String("http") && !isLoopbackUrl(url))
        throw InsecureServerError(m_baseUrl);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (m_token)
        request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    // One request per call: a redirect would repeat the POST (and the token) elsewhere, and cookies are not part of
    // the protocol.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(m_transferTimeoutMs);

    // dump() throws if a string is not valid UTF-8, which also happens before anything is sent.
    const std::string payload = body.dump();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_network->post(request, QByteArray::fromStdString(payload)), [](QNetworkReply *r) { r->deleteLater(); });
    // Stopped as soon as the size is known to be too much, so the body is never held whole.
    bool tooLarge = false;
    // The handler gets a raw pointer because the unique_ptr stays with the coroutine, and it
    // writes to a flag in the coroutine's frame.
    QNetworkReply *pending = reply.get();
    const qint64 limit = DefaultMaxResponseBytes;
    QObject::connect(pending, &QNetworkReply::downloadProgress, pending,
                     [pending, limit, &tooLarge](qint64 received, qint64 total) {
                         // The total is -1 when the server announces no length, and then only the
                         // received count can trip the limit. An answer of exactly the limit
                         // passes.
                         if (!tooLarge && (received > limit || total > limit)) {
                             // The flag must be set before abort(), which finishes the reply and
                             // can resume the coroutine at once; the check after the await would
                             // otherwise miss it.
                             tooLarge = true;
                             pending->abort();
                         }
                     });
    co_await reply.get();
    // Tested before the reply's error, since the abort shows up there as OperationCanceledError
    // and would be reported as a time-out.
    if (tooLarge)
        throw ResponseTooLargeError(limit);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Only the size limit above aborts a reply, so any other cancelled one is the transfer time-out.
    if (error == QNetworkReply::OperationCanceledError)
        throw NetworkError(
            QNetworkReply::TimeoutError,
            QStringLiteral("No answer from %1 within %2 seconds").arg(m_baseUrl).arg(m_transferTimeoutMs / 1000.0));
    // Having a status is not enough: a connection lost in mid-body can leave status 200 beside
    // RemoteHostClosedError (2), and the partial body must not be parsed. A 404 with its code 203
    // goes on to the status check.
    if (isTransportError(error) || !status.isValid())
        throw NetworkError(error, reply->errorString());

    const QByteArray contentType = reply->rawHeader("Content-Type");
    const QByteArray data = reply->readAll();
    // Other 2xx answers fail here too, and so does a redirect, because it is not followed.
    if (status.toInt() != 200)
        throw ApiException::from(status.toInt(), contentType, data);
    co_return Response{contentType, data};
}

// Only success matters here: a 200 answer's body is ignored, and failures reach the caller as
// exceptions from post().
QCoro::Task<void> ApiClient::requestCode(QString email) {
    nlohmann::ordered_json body;
    body["email"] = email.toStdString();
    co_await post(QStringLiteral("/v1/auth/request"), std::move(body));
}

QCoro::Task<VerifyResult> ApiClient::verifyCode(QString email, QString code) {
    nlohmann::ordered_json body;
    body["email"] = email.toStdString();
    body["code"] = code.toStdString();
    body["device_name"] = "desktop";
    const Response response = co_await post(QStringLiteral("/v1/auth/verify"), std::move(body));
    const nlohmann::ordered_json object = parseObjectBody(response.contentType, response.body);

    VerifyResult result;
    result.token = requiredText(object, "token");
    result.accountId = requiredText(object, "account_id");
    // An absent or null member keeps the default of false; any other type than a boolean is an
    // error rather than a guess.
    const auto created = object.find("created");
    if (created != object.end() && !created->is_null()) {
        if (!created->is_boolean())
            throw ResponseFormatError("The server's answer has a \"created\" that is not a boolean");
        result.created = created->get<bool>();
    }
    co_return result;
}

QCoro::Task<nlohmann::ordered_json> ApiClient::sync(qint64 cursor, nlohmann::ordered_json changes) {
    nlohmann::ordered_json body;
    body["cursor"] = cursor;
    body["changes"] = std::move(changes);
    const Response response = co_await post(QStringLiteral("/v1/sync"), std::move(body));
    // Only the outer shape is checked, so the caller must validate the members it reads.
    co_return parseObjectBody(response.contentType, response.body);
}

} // namespace braskfin
