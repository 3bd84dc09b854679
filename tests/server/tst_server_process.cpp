/*
 * Runs the server binary as a child process and judges it from outside, by exit codes, standard
 * error, the files it leaves and its answers over HTTP. Tests that need a refused start or their
 * own environment drive QProcess directly; the others start a ServerProcess with a Config and talk
 * to it through SyncServerClient. Signing in takes two requests with a mailed code between them,
 * so signIn() lets each test say where that code is found. Each test starts its own servers, and
 * some also need openssl or Python with aiosmtpd on the machine.
 */
#include "support/server_process.h"
#include "sync_server_client.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// An upper bound for waits that normally end much sooner, so a slow machine does not fail a test.
constexpr int waitMs = 60000;

// A port that was free a moment ago, for programs that cannot report the one they chose.
int freePort() {
    // Listening on port 0 makes the system choose. The probe closes when it goes out of scope,
    // after its port has been read, which frees the port for the program that is to use it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Tries with a new socket each time until something accepts. The pause between tries keeps a
// refused connection, which fails at once, from turning this into a busy loop.
bool waitForPort(int port) {
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(1000))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// A file that cannot be opened reads as empty, so the caller's content checks fail instead of this
// function.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Request a code and verify it, returning the token; the code is read by `codeOf`.
template <typename CodeOf> std::string signIn(const SyncServerClient &client, const std::string &email, CodeOf codeOf) {
    // An empty token means that either step was refused; callers check for it.
    if (client.post("/v1/auth/request", {{"email", email}}).status != 200)
        return {};
    // codeOf() runs while this body is being built, after the first request has answered 200 and
    // before the second is sent, so it can look for mail that the first one caused.
    const Reply verified =
        client.post("/v1/auth/verify", {{"email", email}, {"code", codeOf()}, {"device_name", "desktop"}});
    return verified.status == 200 ? verified.parsed()["token"].get<std::string>() : std::string();
}

} // namespace

// The server as a program: its options, files, mail through SMTP, TLS, logging and shutdown.
class TestServerProcess : public QObject {
    Q_OBJECT
private slots:
    void helpListsEveryOption() {
        QProcess help;
        help.start(serverBinary(), {"--help"});
        QVERIFY(help.waitForFinished(waitMs));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        // The space after "--smtp" matters: without it, "--smtp-user" alone would satisfy the
        // check. The last entry looks for the prefix of the environment variables.
        for (const char *option :
             {"--listen", "--database", "--mail-outbox", "--smtp ", "--smtp-user", "--smtp-password-file",
              "--mail-from", "--secret-file", "--tls-cert", "--tls-key", "--appcast", "--help", "BRASKFIN_"})
            QVERIFY2(text.contains(option), option);
    }

    void badCommandLinesAreRefused_data() {
        // Each row is meant to have one defect. Rows about something other than mail carry
        // "--mail-outbox x" or an --smtp address, so that a missing mail setting cannot be what
        // gets them refused.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--mail-outbox", "x", "--colour", "red"};
        QTest::newRow("no way to send mail") << QStringList{};
        QTest::newRow("both ways to send mail") << QStringList{"--mail-outbox", "x", "--smtp", "smtp://localhost"};
        QTest::newRow("password on the command line") << QStringList{"--smtp", "smtp://h", "--smtp-password", "p"};
        QTest::newRow("user without password file") << QStringList{"--smtp", "smtp://h", "--smtp-user", "u"};
        // 99999 is above 65535, the highest port number.
        QTest::newRow("bad port") << QStringList{"--mail-outbox", "x", "--listen", "127.0.0.1:99999"};
        QTest::newRow("certificate without key") << QStringList{"--mail-outbox", "x", "--tls-cert", "c.pem"};
    }

    void badCommandLinesAreRefused() {
        QFETCH(QStringList, args);
        QProcess server;
        server.start(serverBinary(), args);
        // Finishing is part of the check: a server that accepted the arguments would keep running
        // until this wait ran out. Exit code 2 stands for a bad command line, while an exposed
        // secret file further down gives 1.
        QVERIFY(server.waitForFinished(waitMs));
        QCOMPARE(server.exitCode(), 2);
        QVERIFY(server.readAllStandardError().contains("braskfin-server: "));
    }

    void settingsComeFromTheEnvironmentToo() {
        QTemporaryDir dir;
        // Starts from the inherited environment, so that things such as library paths still reach
        // the child, and adds the four settings that would otherwise be arguments.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRASKFIN_LISTEN", "127.0.0.1:0");
        env.insert("BRASKFIN_DATABASE", "sqlite:" + dir.filePath("env.sqlite"));
        env.insert("BRASKFIN_MAIL_OUTBOX", dir.filePath("mail"));
        env.insert("BRASKFIN_SECRET_FILE", dir.filePath("env.key"));
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(serverBinary(), {});
        QVERIFY(server.waitForStarted(waitMs));
        QByteArray log;
        QDeadlineTimer deadline(waitMs);
        // Ends on the expected line, on the deadline or when the server exits, so an early failure
        // shows its log at once. Output is gathered in log because the line may arrive split over
        // several reads.
        while (!log.contains("listening on http://127.0.0.1:") && !deadline.hasExpired() &&
               server.state() == QProcess::Running) {
            server.waitForReadyRead(100);
            log += server.readAllStandardError();
        }
        QVERIFY2(log.contains("listening on http://127.0.0.1:"), log.constData());
        QVERIFY(QFile::exists(dir.filePath("env.key")));
        QVERIFY(QFile::exists(dir.filePath("env.sqlite")));
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(waitMs));
        // A process that does not handle SIGTERM is ended by the signal, so a normal exit with 0
        // shows that the server shut itself down.
        QCOMPARE(server.exitCode(), 0);
    }

    void theSecretIsMadePrivateAndAnExposedOneIsRefused() {
        ServerProcess server;
        QVERIFY(server.start());
        const QString secret = server.folder() + "/secret.key";
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(secret).constData(), &st), 0);
        // The mask drops the file type bits from st_mode, leaving the permissions: read and write
        // for the owner, nothing for group and others.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(qint64(st.st_size), qint64(32));
        QCOMPARE(SyncServerClient(server.port()).post("/v1/auth/request", {{"email", "keep@example.com"}}).status, 200);
        const std::string code = server.latestCode("keep@example.com").toStdString();
        // The code is read before the stop, and the first server has ended before the second opens
        // the same database. The server object stays in scope because its folder still holds the
        // key and the database.
        QCOMPARE(server.stop(), 0);

        // Restarting reuses the key: a code asked for before the restart still works after it.
        ServerProcess::Config config;
        config.extraArgs = {"--secret-file", secret, "--database", "sqlite:" + server.databasePath()};
        ServerProcess again(config);
        QVERIFY(again.start());
        const Reply verified =
            SyncServerClient(again.port()).post("/v1/auth/verify", {{"email", "keep@example.com"}, {"code", code}});
        QCOMPARE(verified.status, 200);
        QCOMPARE(again.stop(), 0);

        // This makes the mode 0644: the same key that was accepted a moment ago is now readable by
        // group and others.
        QVERIFY(
            QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        // Started directly because this server is expected to end by itself. Its message must name
        // the command that puts the permissions right.
        QProcess refused;
        refused.start(serverBinary(), {"--listen", "127.0.0.1:0", "--mail-outbox", server.outbox(), "--secret-file",
                                       secret, "--database", "sqlite:" + server.databasePath()});
        QVERIFY(refused.waitForFinished(waitMs));
        QCOMPARE(refused.exitCode(), 1);
        QVERIFY(refused.readAllStandardError().contains("chmod 600"));
    }

    void codesTravelThroughARealSmtpServer() {
        QTemporaryDir maildir;
        const int port = freePort();
        QProcess sink;
        sink.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The Mailbox handler stores each message as a file in a maildir, whose "new" folder is
        // read below.
        sink.start("/usr/bin/python3", {"-m", "aiosmtpd", "-n", "-l", QStringLiteral("127.0.0.1:%1").arg(port), "-c",
                                        "aiosmtpd.handlers.Mailbox", maildir.filePath("box")});
        QVERIFY(sink.waitForStarted(waitMs));
        // A started process is not yet a listening one: Python still has to load the module and
        // bind the port.
        QVERIFY2(waitForPort(port), "the SMTP sink did not start (python3-aiosmtpd)");

        ServerProcess::Config config;
        config.smtpUrl = QStringLiteral("smtp://127.0.0.1:%1").arg(port);
        config.extraArgs = {"--mail-from", "Braskell Finance <codes@braskfin.test>"};
        ServerProcess server(config);
        QVERIFY(server.start());
        const SyncServerClient client(server.port());
        const std::string token = signIn(client, "smtp.user@example.com", [&] {
            const QDir box(maildir.filePath("box/new"));
            const QStringList names = box.entryList(QDir::Files);
            // Exactly one message may have arrived. Returning an empty code here or below makes
            // the verification fail, which shows up as an empty token.
            if (names.size() != 1)
                return std::string();
            const QByteArray message = readAll(box.filePath(names[0]));
            if (!message.contains("To: smtp.user@example.com") || !message.contains("From: Braskell Finance"))
                return std::string();
            return codeInBody(decodedBody(message)).toStdString();
        });
        QVERIFY(!token.empty());

        // A password never goes over a connection the relay did not upgrade with STARTTLS.
        QFile password(maildir.filePath("password"));
        QVERIFY(password.open(QIODevice::WriteOnly));
        password.write("secret\n");
        password.close();
        // A copy, so the guarded server keeps the same relay and sender and differs in its login
        // options.
        ServerProcess::Config withPassword = config;
        withPassword.extraArgs << "--smtp-user"
                               << "codes"
                               << "--smtp-password-file" << password.fileName();
        ServerProcess guarded(withPassword);
        QVERIFY(guarded.start());
        // The sink is still running and offers no STARTTLS, so the request has to fail although
        // the relay can be reached.
        QCOMPARE(SyncServerClient(guarded.port()).post("/v1/auth/request", {{"email", "tls@example.com"}}).status, 500);
        // The one message is the code from the first sign-in; the refused request delivered
        // nothing.
        QCOMPARE(QDir(maildir.filePath("box/new")).entryList(QDir::Files).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(guarded.log().contains("SSL"), waitMs);

        // With the relay gone the request fails as a server fault that tells the client nothing more.
        sink.kill();
        // Waits until the sink has really ended, so that its port is closed before the next
        // request.
        sink.waitForFinished(waitMs);
        // This client still talks to the first server, which has no password set, so the failure
        // comes from the missing relay and not from the STARTTLS rule.
        const Reply failed = client.post("/v1/auth/request", {{"email", "smtp.user2@example.com"}});
        QCOMPARE(failed.status, 500);
        QCOMPARE(failed.body, std::string(R"({"error":"internal error"})"));
    }

    void tlsIsServedWithTheGivenCertificate() {
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem");
        const QString key = dir.filePath("key.pem");
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // The certificate names the IP address as a subject alternative name because the client
        // connects by address and checks it. With -nodes the key is written unencrypted, so the
        // server needs no passphrase.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
        QVERIFY(openssl.waitForFinished(waitMs));
        QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());

        ServerProcess::Config config;
        config.extraArgs = {"--tls-cert", cert, "--tls-key", key};
        ServerProcess server(config);
        QVERIFY(server.start());
        QVERIFY(server.baseUrl().startsWith("https://"));
        httplib::SSLClient client("127.0.0.1", server.port());
        // A self-signed certificate is its own issuer, so giving it to the client as the authority
        // lets verification succeed without touching the system's store.
        client.set_ca_cert_path(cert.toStdString().c_str());
        client.enable_server_certificate_verification(true);
        const httplib::Result health = client.Get("/healthz");
        QVERIFY(health);
        QCOMPARE(health->status, 200);
        // Plain HTTP to the TLS port gets no answer.
        QCOMPARE(SyncServerClient(server.port()).request("GET", "/healthz").status, 0);
    }

    void theAppcastIsServedWhenConfigured() {
        QTemporaryDir dir;
        const QString appcast = dir.filePath("appcast.xml");
        const QByteArray feed =
            "<?xml version=\"1.0\"?><rss><channel><item><title>0.2.0</title></item></channel></rss>";
        QFile file(appcast);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(feed);
        file.close();

        ServerProcess::Config config;
        config.extraArgs = {"--appcast", appcast};
        ServerProcess server(config);
        QVERIFY(server.start());
        const Reply served = SyncServerClient(server.port()).request("GET", "/appcast.xml");
        QCOMPARE(served.status, 200);
        QCOMPARE(QByteArray::fromStdString(served.body), feed);
        QCOMPARE(served.contentType, std::string("application/xml"));

        // Without the option the same path is simply not found.
        ServerProcess bare;
        QVERIFY(bare.start());
        QCOMPARE(SyncServerClient(bare.port()).request("GET", "/appcast.xml").status, 404);
    }

    void behindATrustedProxyTheLastForwardedAddressIsTheClient() {
        ServerProcess::Config config;
        config.extraArgs = {"--trusted-proxy", "127.0.0.1"};
        ServerProcess server(config);
        QVERIFY(server.start());
        const SyncServerClient client(server.port());
        // Takes the number for the email address apart from the header, so the two can vary
        // independently. Below, i / 3 spreads 30 requests over p0 to p9, three for each address.
        const auto ask = [&](int n, const std::string &forwarded) {
            return client.request("POST", "/v1/auth/request",
                                  json{{"email", "p" + std::to_string(n) + "@example.com"}}.dump(), {},
                                  {{"X-Forwarded-For", forwarded}});
        };
        // What the client claims before the proxy's own entry changes nothing.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(ask(i / 3, "10.9.9." + std::to_string(i) + ", 198.51.100.7").status, 200);
        QCOMPARE(ask(20, "10.1.1.1, 198.51.100.7").status, 429);
        // The same email address passes with another last entry, so the limit was not on the
        // address p20.
        QCOMPARE(ask(20, "198.51.100.8").status, 200);
    }

    void everyRequestIsLoggedWithoutSecrets() {
        ServerProcess server;
        QVERIFY(server.start());
        const SyncServerClient client(server.port());
        // Declared outside the lambda because the code is needed again at the end, to look for it
        // in the log.
        QString code;
        const std::string token = signIn(client, "log.user@example.com", [&] {
            code = server.latestCode("log.user@example.com");
            return code.toStdString();
        });
        QVERIFY(!token.empty());
        QCOMPARE(client.sync(token, {}).status, 200);
        QCOMPARE(client.request("GET", "/missing").status, 404);

        // The server logs a request after answering it, so the last line may still be on its way.
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("GET /missing 404 "), waitMs);
        const QString log = server.log();
        // Each line must end in a duration with one decimal, as in "GET /missing 404 1.3ms". The
        // fixed part is escaped so that its characters match literally.
        for (const char *line :
             {"POST /v1/auth/request 200 ", "POST /v1/auth/verify 200 ", "POST /v1/sync 200 ", "GET /missing 404 "})
            QVERIFY2(QRegularExpression(QRegularExpression::escape(line) + "\\d+\\.\\dms\\n").match(log).hasMatch(),
                     qPrintable(log));
        QVERIFY(!log.contains(QString::fromStdString(token)));
        QVERIFY(!log.contains(code));
        QVERIFY(!log.contains("log.user"));
    }

    void sigtermLetsTheRequestInProgressFinish() {
        ServerProcess server;
        QVERIFY(server.start());
        // An idle keep-alive connection: it must not hold the shutdown for its 60 s.
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
        QVERIFY(idle.waitForConnected(waitMs));
        idle.write("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // HTTP/1.1 keeps a connection open unless told otherwise, so once this answer is read the
        // socket stays connected and idle.
        QByteArray health;
        while (!health.contains("{\"status\":\"ok\"}") && idle.waitForReadyRead(waitMs))
            health += idle.readAll();
        QVERIFY(health.startsWith("HTTP/1.1 200"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
        QVERIFY(socket.waitForConnected(waitMs));
        // The body is 28 bytes long and Content-Length says so. The first 10, up to the quote that
        // opens the address, go out now and the other 18 after the signal.
        const QByteArray body = R"({"email":"late@example.com"})";
        const QByteArray head = "POST /v1/auth/request HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n";
        // Half a request: the server is now waiting for the rest of the body when the signal comes.
        socket.write(head + body.left(10));
        QVERIFY(socket.waitForBytesWritten(waitMs));
        // Gives the server time to take in the headers, so the signal finds a request in progress
        // and not an unread connection.
        QTest::qWait(1000);
        ::kill(pid_t(server.process().processId()), SIGTERM);
        // Leaves time for the shutdown to begin while the body is still incomplete.
        QTest::qWait(1000);
        socket.write(body.mid(10));
        QVERIFY(socket.waitForBytesWritten(waitMs));
        QByteArray answer;
        QDeadlineTimer deadline(waitMs);
        // The answer may come in pieces, so it is gathered until its empty JSON object has
        // arrived.
        while (!answer.contains("{}") && !deadline.hasExpired() && socket.waitForReadyRead(1000))
            answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        // Well inside the idle connection's 60 s, the server closes it and ends.
        QVERIFY(idle.state() == QAbstractSocket::UnconnectedState || idle.waitForDisconnected(30000));
        QVERIFY(server.process().waitForFinished(30000));
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(server.log().contains("braskfin-server stopped"));
        // The late request was carried out in full: its mail with a six-character code is there
        // after the server has ended.
        QCOMPARE(server.latestCode("late@example.com").size(), 6);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_server_process.moc"
