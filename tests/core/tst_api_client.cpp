/*
 * Checks the sync API client over real sockets, looking both at the exact bytes it sends and at
 * how it reports what comes back. A loopback server records requests and plays prepared answers,
 * or holds a request open so that a test can break or stall the connection. Failures fall into
 * separate exception types: an unexpected HTTP status, a malformed success body, a transport
 * error, and a plain-HTTP server refused before sending. Tests run a call to its end, capture the
 * exception and convert it to the type they expect.
 */
#include "core/sync/api_client.h"
#include "support/loopback_http_server.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

using Call = std::function<QCoro::Task<void>(ApiClient &)>;

// The lambdas in these three helpers capture nothing, so a running coroutine does not depend on
// the lambda object. The client is held by reference and must outlive the task.
Call requestCodeCall() {
    return [](ApiClient &c) -> QCoro::Task<void> { co_await c.requestCode(QStringLiteral("a@b.c")); };
}
// The returned result is dropped, so this call only shows whether verification succeeded or threw.
Call verifyCall() {
    return [](ApiClient &c) -> QCoro::Task<void> { co_await c.verifyCode(QStringLiteral("a@b.c"), "1"); };
}
Call syncCall() {
    return [](ApiClient &c) -> QCoro::Task<void> { co_await c.sync(0, nlohmann::ordered_json::object()); };
}

// Runs the call and hands back the exception it failed with, or nullptr.
std::exception_ptr failureOf(ApiClient &client, const Call &call) {
    // An exception thrown inside the coroutine comes out of await, and the exception pointer keeps
    // it alive after the catch block ends.
    try {
        await(call(client));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Gives a copy of the exception if it is an E or derived from it. No failure and a failure of
// another type both give nullopt, so a plain QVERIFY on the result rejects either.
template <typename E> std::optional<E> as(std::exception_ptr failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// The ordered JSON type keeps insertion order, so the order of these lines is the order in the
// body that the tests compare byte for byte.
nlohmann::ordered_json emptyChanges() {
    nlohmann::ordered_json changes;
    changes["tags"] = nlohmann::ordered_json::array();
    changes["expenses"] = nlohmann::ordered_json::array();
    changes["wishlist"] = nlohmann::ordered_json::array();
    return changes;
}

} // namespace

// For a slot with a partner ending in _data, Qt Test runs the partner first and then the slot once
// per row.
class TestApiClient : public QObject {
    Q_OBJECT
private slots:
    void requestsCarryCompactOrderedBodies() {
        LoopbackHttpServer server;
        // One answer serves all four calls: verifyCode needs both fields, while sync accepts any
        // JSON object.
        server.respondWith(CannedResponse::json(200, R"({"token":"t","account_id":"a"})"));
        ApiClient signIn(server.baseUrl());
        await(signIn.requestCode(QStringLiteral("Ann@Example.com")));
        await(signIn.verifyCode(QStringLiteral("Ann@Example.com"), QStringLiteral("123456")));
        ApiClient synced(server.baseUrl(), QStringLiteral("tok"));
        await(synced.sync(0, emptyChanges()));
        // This is 2^53 + 1, the first positive integer a double cannot hold. A cursor passed
        // through floating point would arrive as 9007199254740992.
        await(synced.sync(9007199254740993, emptyChanges()));

        QCOMPARE(server.requests().size(), 4);
        const auto &r = server.requests();
        for (const RecordedRequest &request : r)
            QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(r[0].target, QByteArray("/v1/auth/request"));
        // The address goes out with its capitals intact; the client does not normalise it.
        QCOMPARE(r[0].body, QByteArray(R"({"email":"Ann@Example.com"})"));
        QCOMPARE(r[1].target, QByteArray("/v1/auth/verify"));
        QCOMPARE(r[1].body, QByteArray(R"({"email":"Ann@Example.com","code":"123456","device_name":"desktop"})"));
        QCOMPARE(r[2].target, QByteArray("/v1/sync"));
        QCOMPARE(r[2].body, QByteArray(R"({"cursor":0,"changes":{"tags":[],"expenses":[],"wishlist":[]}})"));
        QCOMPARE(r[3].body,
                 QByteArray(R"({"cursor":9007199254740993,"changes":{"tags":[],"expenses":[],"wishlist":[]}})"));
    }

    void nonAsciiTextTravelsAsUtf8() {
        LoopbackHttpServer server;
        ApiClient client(server.baseUrl());
        await(client.requestCode(QStringLiteral("аня@почта.рф")));
        QCOMPARE(server.requests().value(0).body, QByteArray(R"({"email":"аня@почта.рф"})"));
    }

    void urlIsBaseFollowedByPath() {
        LoopbackHttpServer server;
        // The path is appended to the base. Resolving "/v1/auth/request" as an absolute reference
        // would drop the "/api" prefix.
        ApiClient prefixed(server.baseUrl() + "/api");
        await(prefixed.requestCode(QStringLiteral("a@b.c")));
        QCOMPARE(server.requests().value(0).target, QByteArray("/api/v1/auth/request"));
    }

    void headersAreContentTypeAndTokenOnly_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("token");
        QTest::newRow("request code") << requestCodeCall() << QString();
        QTest::newRow("verify") << verifyCall() << QString();
        QTest::newRow("sync") << syncCall() << QStringLiteral("s3cr3t");
    }
    void headersAreContentTypeAndTokenOnly() {
        QFETCH(Call, call);
        QFETCH(QString, token);
        LoopbackHttpServer server;
        server.respondWith(CannedResponse::json(200, R"({"token":"t","account_id":"a"})"));
        // An empty token column means a client built without any token, not one with an empty
        // token.
        ApiClient client(server.baseUrl(), token.isEmpty() ? std::nullopt : std::optional(token));
        QVERIFY(!failureOf(client, call));

        const RecordedRequest request = server.requests().value(0);
        QCOMPARE(request.header("Content-Type"), std::optional(QByteArray("application/json")));
        if (token.isEmpty())
            QCOMPARE(request.header("Authorization"), std::nullopt);
        else
            QCOMPARE(request.header("Authorization"), std::optional(QByteArray("Bearer s3cr3t")));
        // What the network layer adds on its own is allowed; nothing else may appear.
        const QList<QByteArray> allowed = {"host",       "content-type",    "content-length",  "connection",
                                           "user-agent", "accept-encoding", "accept-language", "authorization"};
        // Header names are case-insensitive, so they are lowered before the lookup.
        for (const auto &[name, value] : request.headers)
            QVERIFY2(allowed.contains(name.toLower()), name.constData());
        // The exact count also catches an absent header: eight are expected with a token, and
        // seven without one, since authorization must then be missing.
        QCOMPARE(request.headers.size(),
                 QSet<QByteArray>(allowed.begin(), allowed.end()).size() - int(token.isEmpty()));
    }

    // The expected message is the text of "error" when the body decodes to a JSON object holding a
    // string there. In every other case it is "HTTP " and the status.
    void failuresBecomeApiExceptions_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray json = "application/json";
        QTest::newRow("401 with error") << verifyCall() << 401 << json << QByteArray(R"({"error":"bad code"})")
                                        << QStringLiteral("bad code");
        QTest::newRow("500 empty") << syncCall() << 500 << QByteArray() << QByteArray() << QStringLiteral("HTTP 500");
        QTest::newRow("500 html") << syncCall() << 500 << QByteArray("text/html")
                                  << QByteArray("<html><body>Oops</body></html>") << QStringLiteral("HTTP 500");
        // Valid JSON that mentions "error" is not enough; an array has no such member.
        QTest::newRow("500 array") << syncCall() << 500 << json << QByteArray(R"(["error"])")
                                   << QStringLiteral("HTTP 500");
        QTest::newRow("500 object without error")
            << requestCodeCall() << 500 << json << QByteArray(R"({"e":"x"})") << QStringLiteral("HTTP 500");
        QTest::newRow("500 null error") << requestCodeCall() << 500 << json << QByteArray(R"({"error":null})")
                                        << QStringLiteral("HTTP 500");
        QTest::newRow("400 numeric error")
            << verifyCall() << 400 << json << QByteArray(R"({"error":42})") << QStringLiteral("HTTP 400");
        // Success means exactly 200. Even 204 and 201 are reported as failures.
        QTest::newRow("204 on sync") << syncCall() << 204 << QByteArray() << QByteArray() << QStringLiteral("HTTP 204");
        QTest::newRow("201 on request") << requestCodeCall() << 201 << json << QByteArray("{}")
                                        << QStringLiteral("HTTP 201");
        // The redirect answer itself becomes the failure, with its own error text, and the request
        // count in the test shows that no second request is made.
        QTest::newRow("302 is not followed")
            << syncCall() << 302 << json << QByteArray(R"({"error":"moved"})") << QStringLiteral("moved");
        QTest::newRow("json without charset is utf-8")
            << requestCodeCall() << 429 << json << QByteArray(R"({"error":"Слишком часто"})")
            << QStringLiteral("Слишком часто");
        // The parameter name and value match in any case and with quotes, and the charset applies
        // although the type is not JSON.
        QTest::newRow("quoted utf-8 charset")
            << requestCodeCall() << 403 << QByteArray(R"(text/plain; Charset="UTF-8")")
            << QByteArray(R"({"error":"Нет"})") << QStringLiteral("Нет");
        // The letter é is the two bytes C3 A9 in UTF-8. Read as Latin-1 they become two
        // characters, and that pair is the expected message.
        QTest::newRow("other type without charset is latin-1")
            << requestCodeCall() << 403 << QByteArray("text/plain") << QByteArray(R"({"error":"é"})")
            << QString::fromLatin1("\xc3\xa9");
        // An unknown charset overrides the UTF-8 default for JSON and falls back to Latin-1.
        QTest::newRow("unknown charset is latin-1")
            << requestCodeCall() << 403 << QByteArray("application/json; charset=no-such-set")
            << QByteArray(R"({"error":"é"})") << QString::fromLatin1("\xc3\xa9");
        // The three bytes EF BB BF must be skipped, or the JSON parser would not see an object.
        QTest::newRow("utf-8 byte-order mark")
            << requestCodeCall() << 403 << json << QByteArray("\xef\xbb\xbf{\"error\":\"x\"}") << QStringLiteral("x");
        // The byte FF cannot occur in UTF-8, so the body counts as unreadable and the status text
        // is used.
        QTest::newRow("invalid utf-8") << requestCodeCall() << 403 << json << QByteArray("{\"error\":\"\xff\"}")
                                       << QStringLiteral("HTTP 403");
    }
    void failuresBecomeApiExceptions() {
        QFETCH(Call, call);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        LoopbackHttpServer server;
        server.respondWith({status, contentType, body});
        ApiClient client(server.baseUrl(), QStringLiteral("t"));

        const std::optional<ApiException> e = as<ApiException>(failureOf(client, call));
        QVERIFY(e);
        QCOMPARE(e->status(), status);
        QCOMPARE(e->message(), message);
        // For the first row this gives "ApiException(401): bad code".
        QCOMPARE(QString::fromUtf8(e->what()), QStringLiteral("ApiException(%1): %2").arg(status).arg(message));
        // One request proves that the client neither retries nor follows a redirect.
        QCOMPARE(server.requests().size(), 1);
    }

    void verifyReadsItsResult_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("created");
        // An absent or null "created" reads as false. Unknown members such as "x" are ignored, and
        // the order of members does not matter.
        QTest::newRow("created absent") << QByteArray(R"({"token":"tk","account_id":"acc","x":1})") << false;
        QTest::newRow("created null") << QByteArray(R"({"token":"tk","account_id":"acc","created":null})") << false;
        QTest::newRow("created true") << QByteArray(R"({"created":true,"account_id":"acc","token":"tk"})") << true;
        QTest::newRow("created false") << QByteArray(R"({"token":"tk","account_id":"acc","created":false})") << false;
    }
    void verifyReadsItsResult() {
        QFETCH(QByteArray, body);
        QFETCH(bool, created);
        LoopbackHttpServer server;
        server.respondWith(CannedResponse::json(200, body));
        ApiClient client(server.baseUrl());
        const VerifyResult result = await(client.verifyCode(QStringLiteral("a@b.c"), QStringLiteral("1")));
        QCOMPARE(result.token, QStringLiteral("tk"));
        QCOMPARE(result.accountId, QStringLiteral("acc"));
        QCOMPARE(result.created, created);
    }

    // These answers all have status 200, so the fault lies in the body and must surface as a
    // format error, not as an API error.
    void malformedSuccessIsAFormatError_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("verify not json") << verifyCall() << QByteArray("ok");
        QTest::newRow("verify array") << verifyCall() << QByteArray(R"([{"token":"t","account_id":"a"}])");
        QTest::newRow("verify no token") << verifyCall() << QByteArray(R"({"account_id":"a"})");
        // Values are not converted: a number is no token, just as the text "yes" is no boolean
        // further down.
        QTest::newRow("verify numeric token") << verifyCall() << QByteArray(R"({"token":5,"account_id":"a"})");
        QTest::newRow("verify null account") << verifyCall() << QByteArray(R"({"token":"t","account_id":null})");
        QTest::newRow("verify text created")
            << verifyCall() << QByteArray(R"({"token":"t","account_id":"a","created":"yes"})");
        QTest::newRow("sync empty") << syncCall() << QByteArray();
        // Sync needs an object at the top level; an array or a string is rejected although it is
        // valid JSON.
        QTest::newRow("sync array") << syncCall() << QByteArray("[]");
        QTest::newRow("sync string") << syncCall() << QByteArray(R"("changes")");
    }
    void malformedSuccessIsAFormatError() {
        QFETCH(Call, call);
        QFETCH(QByteArray, body);
        LoopbackHttpServer server;
        server.respondWith(CannedResponse::json(200, body));
        ApiClient client(server.baseUrl(), QStringLiteral("t"));
        QVERIFY(as<ResponseFormatError>(failureOf(client, call)));
    }

    void syncHandsBackTheWholeObject() {
        LoopbackHttpServer server;
        server.respondWith(CannedResponse::json(200, R"({"z":1,"changes":{"tags":[]},"cursor":42})"));
        ApiClient client(server.baseUrl(), QStringLiteral("t"));
        const nlohmann::ordered_json response = await(client.sync(0, emptyChanges()));
        // The unknown member "z" survives and stays first, so the response is handed over whole
        // and in the server's order.
        QCOMPARE(QString::fromStdString(response.dump()),
                 QStringLiteral(R"({"z":1,"changes":{"tags":[]},"cursor":42})"));
    }

    void networkErrorsAreNotApiExceptions_data() {
        QTest::addColumn<QString>("baseUrl");
        quint16 closedPort;
        {
            // Port 0 lets the system pick a free port. The probe closes at the end of this block,
            // leaving a port number with no listener, so connecting there is refused.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
        // Without a scheme the request cannot be sent, and this too must count as a network error.
        QTest::newRow("no scheme") << QStringLiteral("sync.example.com");
        // The top-level domain "invalid" is reserved, so the name does not resolve.
        QTest::newRow("unknown host") << QStringLiteral("https://no-such-host.invalid");
    }
    void networkErrorsAreNotApiExceptions() {
        QFETCH(QString, baseUrl);
        ApiClient client(baseUrl, QStringLiteral("t"));
        QVERIFY(as<NetworkError>(failureOf(client, syncCall())));
    }

    void brokenConnectionIsANetworkError() {
        LoopbackHttpServer server;
        // A handler that returns nullopt leaves the request unanswered and the connection open.
        server.setHandler([](const RecordedRequest &) { return std::nullopt; });
        ApiClient client(server.baseUrl());
        // The task starts running at once, without being awaited, so the request can reach the
        // server while the test waits on the next line.
        QCoro::Task<void> call = client.requestCode(QStringLiteral("a@b.c"));
        QTRY_COMPARE(server.heldCount(), 1);
        // The held request guarantees that the accepted socket already exists as a child of the
        // server.
        QTcpSocket *socket = server.findChild<QTcpSocket *>();
        // The header promises 100 bytes and only one follows. Although status 200 has arrived, the
        // cut-off body must make the call fail.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{");
        // Flush first, because abort discards whatever is still in the write buffer.
        socket->flush();
        socket->abort();
        // The task is already running, so failureOf, which starts a call itself, cannot be used;
        // this does the same catching around the existing task.
        const std::optional<NetworkError> e = as<NetworkError>([&] {
            try {
                await(std::move(call));
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        }());
        QVERIFY(e);
        QCOMPARE(e->code(), QNetworkReply::RemoteHostClosedError);
    }

    void silentServerTimesOut() {
        LoopbackHttpServer server;
        server.setHandler([](const RecordedRequest &) { return std::nullopt; });
        ApiClient client(server.baseUrl(), QStringLiteral("t"));
        // Shortened to 200 milliseconds so that the stalled call ends quickly.
        client.setTransferTimeout(200);
        const std::optional<NetworkError> e = as<NetworkError>(failureOf(client, syncCall()));
        QVERIFY(e);
        QCOMPARE(e->code(), QNetworkReply::TimeoutError);
        // A timeout must not lead to a second attempt.
        QCOMPARE(server.requests().size(), 1);
    }

    void plainHttpOnlyToThisMachine_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << QStringLiteral("http://127.0.0.1:8080") << true;
        QTest::newRow("127.x") << QStringLiteral("http://127.10.20.30") << true;
        QTest::newRow("::1") << QStringLiteral("http://[::1]:9000") << true;
        QTest::newRow("localhost") << QStringLiteral("http://LocalHost:1") << true;
        QTest::newRow("private lan") << QStringLiteral("http://192.168.1.2") << false;
        QTest::newRow("128.0.0.1") << QStringLiteral("http://128.0.0.1") << false;
        // The host name must match as a whole; "localhost" as the beginning or end of a longer
        // name does not count.
        QTest::newRow("localhost suffix") << QStringLiteral("http://localhost.example.com") << false;
        QTest::newRow("localhost prefix") << QStringLiteral("http://mylocalhost") << false;
        QTest::newRow("::2") << QStringLiteral("http://[::2]") << false;
    }
    void plainHttpOnlyToThisMachine() {
        QFETCH(QString, url);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackUrl(QUrl(url)), loopback);
    }

    void plainHttpElsewhereIsRefusedBeforeSending() {
        ApiClient client(QStringLiteral("http://sync.example.com"), QStringLiteral("t"));
        // A network error here would mean that the client had tried to connect; this type shows
        // that it stopped before that.
        const std::optional<InsecureServerError> e = as<InsecureServerError>(failureOf(client, verifyCall()));
        QVERIFY(e);
        QVERIFY(QString::fromUtf8(e->what()).contains(QStringLiteral("https://")));
    }

    void untrustedCertificateIsRejected() {
        QTemporaryDir dir;
        QProcess openssl;
        // Creates a self-signed certificate for the address used below, valid for one day and with
        // an unencrypted key. The openssl program must be on the path, otherwise the test fails
        // here.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile keyFile(dir.filePath("key.pem"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(dir.filePath("cert.pem")).value(0));
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        QSslServer server;
        server.setSslConfiguration(tls);
        // The handshake is served by the event loop of this same thread, which runs while the call
        // is awaited.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));

        ApiClient client(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("t"));
        const std::optional<NetworkError> e = as<NetworkError>(failureOf(client, syncCall()));
        QVERIFY(e);
        // The connection fails during the TLS handshake, before any HTTP data, so the bearer token
        // is not sent.
        QCOMPARE(e->code(), QNetworkReply::SslHandshakeFailedError);
    }
};

// The client needs an event loop but no widgets, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
