/*
 * Drives UpdateService against a loopback HTTP server, from reading the feed through the download
 * and signature check to the file on disk. A typical test sets the server's answers, builds a
 * service from settings(), runs check() or download() through settle(), and then looks at the
 * error text, the signals, the request counts or the download folder. The server and the folder
 * are made anew by init() and removed by cleanup(), so nothing carries over between tests or data
 * rows. The service is a local of each test and is therefore gone before the server and folder it
 * uses.
 */
#include "core/update/update_service.h"
#include "core/utils/clock.h"
#include "update_test_server.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// 70,014 bytes: a 14-byte start followed by 70,000 times 'x'. Byte 500 and the cut after 1,000
// bytes used below both fall inside it.
const QByteArray release = QByteArray("release bytes ") + QByteArray(70'000, 'x');

} // namespace

// The two pointers below are valid only between init() and cleanup(), so helpers that use them
// must not be called from a _data slot, which Qt Test runs before init().
class TestUpdateService : public QObject {
    Q_OBJECT

    UpdateTestServer *m_server = nullptr;
    // Owned by the test. Deleting it removes the folder with everything a download left in it.
    QTemporaryDir *m_downloads = nullptr;

    // Poses as an installed 0.1.0, the version every offer in these tests is measured against.
    // Without a key, unsigned downloads are accepted; with one, a matching signature is required.
    // The feed address contains the server's port, so it must be asked for anew in each test.
    UpdateSettings settings(std::optional<QByteArray> key = std::nullopt) const {
        return UpdateSettings{m_server->url("/appcast.xml"), QStringLiteral("0.1.0"), std::move(key),
                              m_downloads->path()};
    }
    // Hidden files are included so that a partial download left behind shows up in the list too.
    QStringList downloadedFiles() const {
        return QDir(m_downloads->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    // Qt Test calls this before every test and every data row, so routes and hit counts start
    // empty each time.
    void init() {
        m_server = new UpdateTestServer;
        m_downloads = new QTemporaryDir;
    }
    void cleanup() {
        delete m_server;
        delete m_downloads;
    }

    void feedUrlIsTheUpdateHostsAppcast() {
        // The string literals are joined by the preprocessor's rules, so both macros must expand
        // to string literals and not to bare words.
        QCOMPARE(UpdateService::defaultFeedUrl(), QUrl(QStringLiteral(BRASKFIN_UPDATE_HOST "/appcast.xml")));
        QCOMPARE(UpdateService::appVersion(), QStringLiteral(BRASKFIN_VERSION));
        // Before the first check no update is reported.
        QVERIFY(!UpdateService().updateAvailable());
    }

    void reportsAnUpdateOnlyForANewerVersion_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("available");
        QTest::newRow("newer") << "0.2.0" << true;
        QTest::newRow("newer patch") << "0.1.0.1" << true;
        QTest::newRow("equal") << "0.1.0" << false;
        QTest::newRow("equal shorter") << "0.1" << false;
        QTest::newRow("older") << "0.0.9" << false;
    }
    void reportsAnUpdateOnlyForANewerVersion() {
        QFETCH(QString, offered);
        QFETCH(bool, available);
        m_server->set("/appcast.xml", appcastFeed(offered, m_server->url("/braskfin.AppImage")));
        UpdateService service(settings());
        QSignalSpy changes(&service, &UpdateService::updateAvailableChanged);

        const auto [result, error] = settle(service.check());
        // Stops here on failure, because `result` is empty then and must not be dereferenced.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Two optionals are nested: the outer one, from settle(), says that the check ended
        // without an error, and the inner one, from check(), holds an item only if there is
        // something newer.
        QCOMPARE(result->has_value(), available);
        if (available)
            QCOMPARE((*result)->version, offered);
        QCOMPARE(service.updateAvailable(), available);
        // The flag starts out false, so an answer of "nothing new" changes nothing and emits no
        // signal.
        QCOMPARE(changes.size(), available ? 1 : 0);
    }

    void flagChangesOnlyWithAnAnsweredCheck() {
        UpdateService service(settings());
        QSignalSpy changes(&service, &UpdateService::updateAvailableChanged);
        m_server->set("/appcast.xml", appcastFeed("0.2.0", m_server->url("/a.deb")));
        settle(service.check());
        QVERIFY(service.updateAvailable());

        // A check that fails keeps the last answer: the offer stays up until a feed says otherwise.
        m_server->set("/appcast.xml", UpdateTestServer::Response{500, "down", {}});
        QVERIFY(!settle(service.check()).second.isEmpty());
        // This time the server answers with 200, but the feed breaks off, so the failure comes
        // from parsing rather than from HTTP.
        m_server->set("/appcast.xml", QByteArray("<rss><channel><item>"));
        QVERIFY(!settle(service.check()).second.isEmpty());
        QVERIFY(service.updateAvailable());

        m_server->set("/appcast.xml", appcastFeed("0.1.0", m_server->url("/a.deb")));
        settle(service.check());
        QVERIFY(!service.updateAvailable());
        // Four checks give two signals: one when 0.2.0 appears and one when the feed returns to
        // 0.1.0. The two failures in between emit none.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }

    // `message` is a part of the expected error text. `status` 0 is not sent by the server but
    // marks the row whose address nobody answers.
    void failedChecksSayWhy_data() {
        QTest::addColumn<QString>("feedPath");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "/appcast.xml" << QByteArray("no") << 404 << "HTTP 404";
        QTest::newRow("not a feed") << "/appcast.xml" << QByteArray("<html></html>") << 200 << "could not be read";
        // 2 << 20 is 2,097,152 bytes, which must go over the service's limit for a feed and be
        // reported as a size problem, not as unreadable XML.
        QTest::newRow("too large") << "/appcast.xml" << QByteArray(2 << 20, ' ') << 200 << "too large";
        // The server itself may be reached over http because it is on loopback; the redirect leads
        // to a remote http host and must be refused there.
        QTest::newRow("insecure redirect") << "/moved" << QByteArray() << 301 << "not secure: http://example.org";
        // The system words this error, so no text is expected: contains("") is true for every
        // string, and only the check for a non-empty error counts.
        QTest::newRow("unreachable") << "/refused" << QByteArray() << 0 << "";
    }
    void failedChecksSayWhy() {
        QFETCH(QString, feedPath);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        m_server->set("/appcast.xml", UpdateTestServer::Response{status, body, {}});
        m_server->set("/moved", UpdateTestServer::Response{301, {}, "http://example.org/appcast.xml"});
        UpdateSettings s = settings();
        // Port 1 on loopback normally has no listener, so the connection is refused without
        // leaving the machine.
        s.feedUrl = status == 0 ? QUrl("http://127.0.0.1:1/appcast.xml") : m_server->url(feedPath);
        UpdateService service(s);

        const auto [result, error] = settle(service.check());
        QVERIFY(!result);
        QVERIFY2(!error.isEmpty() && error.contains(message), qPrintable(error));
    }

    void followsSecureRedirects() {
        // The Location header carries the encoded form of the address. Its target is plain http,
        // which is allowed because it is on loopback.
        m_server->set("/old.xml", UpdateTestServer::Response{302, {}, m_server->url("/appcast.xml").toEncoded()});
        m_server->set("/appcast.xml", appcastFeed("0.3.0", QUrl("files/a.deb")));
        UpdateSettings s = settings();
        s.feedUrl = m_server->url("/old.xml");
        UpdateService service(s);
        const auto [result, error] = settle(service.check());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A relative download address is taken relative to where the feed was finally found.
        QCOMPARE((*result)->url, m_server->url("/files/a.deb"));
    }

    void neverFetchesAnInsecureFeed() {
        UpdateSettings s = settings();
        s.feedUrl = QUrl("http://updates.example.org/appcast.xml");
        UpdateService service(s);
        QVERIFY(settle(service.check()).second.contains("not secure"));
    }

    void checksSilentlyAtStartAndOnceADay() {
        // Time moves only through advance() below, so a day passes without waiting.
        ScopedFakeClock clock(QDateTime(QDate(2026, 5, 1), QTime(9, 0)));
        m_server->set("/appcast.xml", UpdateTestServer::Response{500, "down", {}});
        UpdateService service(settings());
        service.init();
        // A second init() must not start a second round of checks; the hit count is still 1 after
        // the wait further down.
        service.init();
        // The request is answered from the event loop, which QTRY_COMPARE keeps running until the
        // count is reached or its timeout ends.
        QTRY_COMPARE(m_server->hits("/appcast.xml"), 1);

        m_server->set("/appcast.xml", appcastFeed("0.2.0", m_server->url("/a.deb")));
        // One millisecond short of the interval nothing may be due yet.
        clock.advance(UpdateService::checkIntervalMs - 1);
        // Leaves real time for an unexpected request to arrive, since the fake clock does not run
        // the network.
        QTest::qWait(50);
        QCOMPARE(m_server->hits("/appcast.xml"), 1);
        QVERIFY(!service.updateAvailable());

        clock.advance(1);
        // Waits for the answer and not just for the request, so the second check is finished
        // before the clock moves again. It also shows that the failed first check did not stop the
        // schedule.
        QTRY_VERIFY(service.updateAvailable());
        QCOMPARE(m_server->hits("/appcast.xml"), 2);
        clock.advance(UpdateService::checkIntervalMs);
        QTRY_COMPARE(m_server->hits("/appcast.xml"), 3);
    }

    void checkForUpdatesAsksForTheDialog() {
        UpdateService service(settings());
        QSignalSpy requests(&service, &UpdateService::checkForUpdatesRequested);
        service.checkForUpdates();
        // No event loop runs between the call and this line, so the signal must be emitted
        // directly by the call.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(m_server->hits("/appcast.xml"), 0);
    }

    void downloadsWithProgressWithoutReplacingFiles() {
        m_server->set("/dl/braskfin-0.2.0.AppImage", release);
        UpdateService service(settings());
        AppcastItem item;
        item.version = "0.2.0";
        item.url = m_server->url("/dl/braskfin-0.2.0.AppImage");
        item.length = release.size();
        // Occupies the name the download would get, so the service has to pick the next free one.
        QFile existing(m_downloads->filePath("braskfin-0.2.0.AppImage"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();

        qint64 lastReceived = 0;
        qint64 lastTotal = 0;
        const auto [path, error] = settle(service.download(item, [&](qint64 received, qint64 total) {
            // On failure QVERIFY returns from the callback only; the download goes on and the test
            // is still marked as failed.
            QVERIFY(received >= lastReceived);
            lastReceived = received;
            lastTotal = total;
        }));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(*path, m_downloads->filePath("braskfin-0.2.0 (1).AppImage"));
        // The last progress report must cover the whole file, otherwise a progress bar would stop
        // short of its end.
        QCOMPARE(lastReceived, release.size());
        QCOMPARE(lastTotal, release.size());
        QFile saved(*path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), release);
        // The downloaded program is not made executable; that step is left to the user.
        QVERIFY(!(saved.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("mine"));

        // Runs without a progress callback. The plain name and (1) are both taken by now, so the
        // result is numbered (2).
        const auto second = settle(service.download(item));
        QCOMPARE(*second.first, m_downloads->filePath("braskfin-0.2.0 (2).AppImage"));
    }

    // The keys live only as long as this slot; the rows keep copies of the bytes made from them.
    // An empty `error` means the download must be accepted.
    void acceptsOnlyWhatTheKeySigned_data() {
        TestSigningKey key;
        TestSigningKey otherKey;
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("error");
        QByteArray tampered = release;
        // Changes one byte and keeps the length, so the size check passes and only the signature
        // can reveal it.
        tampered[500] = 'y';
        const QByteArray good = key.signBase64(release);
        QTest::newRow("signed") << key.publicKey() << release << good << qint64(release.size()) << "";
        // For -1 appcastFeed() writes no length attribute, so the signature has to do without the
        // help of a size check.
        QTest::newRow("signed, length unknown") << key.publicKey() << release << good << qint64(-1) << "";
        QTest::newRow("tampered") << key.publicKey() << tampered << good << qint64(release.size())
                                  << "signature does not match";
        QTest::newRow("other key") << key.publicKey() << release << otherKey.signBase64(release) << qint64(-1)
                                   << "signature does not match";
        QTest::newRow("unsigned") << key.publicKey() << release << QByteArray() << qint64(-1) << "not signed";
        QTest::newRow("signature not base64")
            << key.publicKey() << release << QByteArray("%%%") << qint64(-1) << "malformed";
        // The signature is valid for exactly the 1,000 bytes served, so the stated length of
        // 70,014 is the only thing that gives this row away.
        QTest::newRow("truncated") << key.publicKey() << release.left(1000) << key.signBase64(release.left(1000))
                                   << qint64(release.size()) << "wrong size";
        // The same from the other side: 70,018 bytes arrive with a valid signature, four more than
        // stated.
        QTest::newRow("too long") << key.publicKey() << release + "more" << key.signBase64(release + "more")
                                  << qint64(release.size()) << "wrong size";
        // A key of the wrong size must make every download fail; it must not switch the check off.
        QTest::newRow("broken build key")
            << QByteArray("short") << release << good << qint64(-1) << "signature does not match";
    }
    void acceptsOnlyWhatTheKeySigned() {
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signature);
        QFETCH(qint64, length);
        QFETCH(QString, error);
        m_server->set("/braskfin.AppImage", served);
        m_server->set("/appcast.xml", appcastFeed("0.2.0", m_server->url("/braskfin.AppImage"), signature, length));
        UpdateService service(settings(publicKey));

        const auto [item, checkError] = settle(service.check());
        QVERIFY2(checkError.isEmpty(), qPrintable(checkError));
        // The inner optional is filled because the offered 0.2.0 is higher than 0.1.0.
        const auto [path, downloadError] = settle(service.download(**item));
        if (error.isEmpty()) {
            QVERIFY2(downloadError.isEmpty(), qPrintable(downloadError));
            // The finished file must stand alone under its plain name, with no partial file beside
            // it.
            QCOMPARE(downloadedFiles(), QStringList{"braskfin.AppImage"});
        } else {
            QVERIFY2(downloadError.contains(error), qPrintable(downloadError));
            // Nothing is left behind, not even the hidden partial file.
            QCOMPARE(downloadedFiles(), QStringList());
        }
    }

    // The release steps in docs/updates.md sign with the openssl tool; the app must accept what it makes.
    void acceptsWhatTheReleaseToolSigned() {
        // Needs the openssl command in the search path. The key and the signed file are written to
        // the download folder, which serves as working directory.
        const QString dir = m_downloads->path();
        const auto run = [&](const QStringList &args) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir);
            openssl.start(QStringLiteral("openssl"), args);
            // waitForFinished() is also false when the program could not be started, so a missing
            // tool ends up as nullopt as well.
            const bool ok =
                openssl.waitForFinished() && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
            // Success without output gives an empty array and failure gives nullopt. genpkey
            // writes to a file, so its caller checks has_value() and not the content.
            return ok ? std::optional(openssl.readAllStandardOutput()) : std::nullopt;
        };
        QVERIFY(run({"genpkey", "-algorithm", "ed25519", "-out", "key.pem"}).has_value());
        const QByteArray publicDer = run({"pkey", "-in", "key.pem", "-pubout", "-outform", "DER"}).value_or("");
        QFile file(m_downloads->filePath("release.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(release);
        file.close();
        // Ed25519 signs the message itself and not a digest made beforehand, so -rawin passes the
        // file as it is.
        const QByteArray signature =
            run({"pkeyutl", "-sign", "-inkey", "key.pem", "-rawin", "-in", "release.bin"}).value_or("");
        // An Ed25519 signature is always 64 bytes, so this also catches a failed run, which
        // value_or("") turned into an empty array.
        QCOMPARE(signature.size(), 64);
        QFile::remove(m_downloads->filePath("key.pem"));
        QFile::remove(file.fileName());

        m_server->set("/a.deb", release);
        m_server->set("/appcast.xml", appcastFeed("0.2.0", m_server->url("/a.deb"), signature.toBase64()));
        // The DER form of an Ed25519 public key is a short header followed by the raw 32-byte key,
        // and the service takes only the raw part.
        UpdateService service(settings(publicDer.right(32)));
        const auto [item, checkError] = settle(service.check());
        QVERIFY2(checkError.isEmpty(), qPrintable(checkError));
        const auto [path, error] = settle(service.download(**item));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void unsignedUpdatesAreNotEvenFetchedWhenAKeyIsSet() {
        TestSigningKey key;
        m_server->set("/a.deb", release);
        UpdateService service(settings(key.publicKey()));
        // Filled by hand without a signature and without a check() before it, so download() has to
        // enforce the rule on its own.
        AppcastItem item;
        item.url = m_server->url("/a.deb");
        QVERIFY(settle(service.download(item)).second.contains("not signed"));
        // The refusal comes before any request, so not a byte of an unsigned file is transferred.
        QCOMPARE(m_server->hits("/a.deb"), 0);
    }

    void refusesInsecureDownloads() {
        UpdateService service(settings());
        AppcastItem item;
        item.url = QUrl("http://downloads.example.org/a.deb");
        QVERIFY(settle(service.download(item)).second.contains("not secure"));
        // The first address is allowed, so the rule must be applied again to the target of the
        // redirect.
        m_server->set("/hop", UpdateTestServer::Response{302, {}, "http://downloads.example.org/a.deb"});
        item.url = m_server->url("/hop");
        QVERIFY(settle(service.download(item)).second.contains("not secure"));
        QCOMPARE(downloadedFiles(), QStringList());
    }

    void cancelledDownloadLeavesNothing() {
        m_server->set("/a.deb", release);
        UpdateService service(settings());
        AppcastItem item;
        item.url = m_server->url("/a.deb");
        bool cancelled = false;
        // Cancels from inside the progress callback, while the service is in the middle of
        // handling the transfer. `cancelled` may be captured by reference because settle() returns
        // only after the task has ended.
        const auto [path, error] = settle(service.download(item, [&](qint64, qint64) {
            if (!cancelled) {
                cancelled = true;
                service.cancelDownload();
            }
        }));
        QVERIFY(!path);
        // Cancelling ends the task with an error, so a caller awaiting it is always released and
        // can recognise the reason by its text.
        QVERIFY2(error.contains("cancelled"), qPrintable(error));
        QCOMPARE(downloadedFiles(), QStringList());
    }
};

// The network requests and timers need the event loop of the QCoreApplication created here.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
