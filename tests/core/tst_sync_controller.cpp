/*
 * Checks how a sync controller turns explicit, debounced and periodic syncs into requests and a
 * visible status, using a loopback server and a fake clock. An exchange test builds a
 * ControllerFixture, picks the server's reply, then awaits syncNow or advances the clock past a
 * deadline, and reads the status and the recorded requests. The reply must be in place before the
 * exchange starts. Advancing the clock makes a timer due, but the exchange runs later in the event
 * loop, so timer tests follow an advance with settle or QTRY_COMPARE.
 */
#include "core/l10n/language_installer.h"
#include "core/sync/sync_controller.h"
#include "core/utils/clock.h"
#include "support/loopback_sync_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000);

// A signed-in store, a fake clock, and a controller made at the clock's start.
struct ControllerFixture : LoopbackSyncFixture {
    // Declared before the controller, so the fake time is in place when the controller is made and
    // outlives it on destruction.
    ScopedFakeClock clock{start};
    std::unique_ptr<SyncController> controller;

    explicit ControllerFixture(bool signedIn = true) {
        if (signedIn)
            signIn();
        // Held by pointer so that a test can destroy the controller while the engine, server and
        // clock live on.
        controller = std::make_unique<SyncController>(engine);
    }

    // Lets any exchange that a timer started reach the server: it first passes through a handful of store jobs,
    // which run in order, so a few store round trips put a started exchange on the wire.
    void settle() {
        for (int i = 0; i < 10; ++i)
            await(db.getValue(QStringLiteral("settle")));
        // This is real time, which the fake clock does not shorten: the event loop needs it to
        // carry the request over the socket.
        QTest::qWait(100);
    }
};

} // namespace

class TestSyncController : public QObject {
    Q_OBJECT
private slots:
    void statusTextsAndColours_data() {
        QTest::addColumn<SyncStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("idle") << SyncStatus::idle << QStringLiteral("Not synced yet") << QStringLiteral("#7f8792");
        QTest::newRow("syncing") << SyncStatus::syncing << QStringLiteral("Syncing…") << QStringLiteral("#7f8792");
        QTest::newRow("ok") << SyncStatus::ok << QStringLiteral("Synced") << QStringLiteral("#00b5aa");
        QTest::newRow("error") << SyncStatus::error << QStringLiteral("Sync error") << QStringLiteral("#f5688a");
        QTest::newRow("offline") << SyncStatus::offline << QStringLiteral("Offline — sign in to sync")
                                 << QStringLiteral("#7f8792");
    }
    void statusTextsAndColours() {
        QFETCH(SyncStatus, status);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QCOMPARE(SyncController::statusText(status), text);
        QCOMPARE(SyncController::statusColor(status).name(), colour);
    }

    void statusTextsInRussian() {
        LanguageInstaller::install(QStringLiteral("ru"));
        const QString offline = SyncController::statusText(SyncStatus::offline);
        const QString syncing = SyncController::statusText(SyncStatus::syncing);
        // English comes back before the comparisons, because a failing QCOMPARE returns at once
        // and would leave Russian installed for later tests.
        LanguageInstaller::install(QStringLiteral("en"));
        QCOMPARE(offline, QStringLiteral("Офлайн — войдите, чтобы синхронизировать"));
        QCOMPARE(syncing, QStringLiteral("Синхронизация…"));
    }

    void explicitSyncReportsItsOutcome() {
        ControllerFixture f;
        QCOMPARE(f.controller->status(), SyncStatus::idle);
        QSignalSpy changes(f.controller.get(), &SyncController::statusChanged);

        f.server.respondWith(CannedResponse::json(500, R"({"error":"down"})"));
        // A failed exchange does not throw out of the controller's syncNow: the error comes back
        // as text, and an empty optional means there is none to report.
        QCOMPARE(await(f.controller->syncNow()), std::optional(QStringLiteral("ApiException(500): down")));
        QCOMPARE(f.controller->status(), SyncStatus::error);

        f.server.respondWith(CannedResponse::json(200, R"({"cursor":1})"));
        QCOMPARE(await(f.controller->syncNow()), std::nullopt);
        QCOMPARE(f.controller->status(), SyncStatus::ok);

        QList<SyncStatus> seen;
        for (const QList<QVariant> &args : changes)
            seen.append(args.at(0).value<SyncStatus>());
        // Two syncs give four signals, so the passing "syncing" state is announced each time and
        // no status is repeated.
        QCOMPARE(seen,
                 (QList<SyncStatus>{SyncStatus::syncing, SyncStatus::error, SyncStatus::syncing, SyncStatus::ok}));
    }

    void showsSyncingWhileTheExchangeRuns() {
        ControllerFixture f;
        // A handler that returns nullopt leaves the request unanswered until respondToHeld, which
        // freezes the exchange midway.
        f.server.setHandler([](const RecordedRequest &) { return std::nullopt; });
        QCoro::Task<std::optional<QString>> running = f.controller->syncNow();
        QTRY_COMPARE(f.server.heldCount(), 1);
        QCOMPARE(f.controller->status(), SyncStatus::syncing);
        f.server.respondToHeld(CannedResponse::json(200, "{}"));
        QCOMPARE(await(std::move(running)), std::nullopt);
        QCOMPARE(f.controller->status(), SyncStatus::ok);
    }

    void signedOutIsOfflineAndSendsNothing() {
        ControllerFixture f(false);
        // Being signed out is not an error for the caller: the result is empty and just the status
        // tells of it.
        QCOMPARE(await(f.controller->syncNow()), std::nullopt);
        QCOMPARE(f.controller->status(), SyncStatus::offline);

        // A second fixture is needed because the first is already offline. Here a background tick
        // must leave the initial idle status alone.
        ControllerFixture idle(false);
        idle.clock.advance(SyncController::BackgroundPeriodMs);
        idle.settle();
        QCOMPARE(idle.controller->status(), SyncStatus::idle);
        QCOMPARE(f.server.requests().size() + idle.server.requests().size(), 0);
    }

    // The calls fall at 0, 1000 and 2000 ms, so the sync is due at 2000 + DebounceMs. One
    // millisecond earlier nothing may have been sent, although the full delay since the first call
    // has long passed: each call restarts the wait.
    void burstOfEditsGivesOneSyncAfterTheLast() {
        ControllerFixture f;
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                f.clock.advance(1000);
            f.controller->scheduleSync();
        }
        f.clock.advance(SyncController::DebounceMs - 1);
        f.settle();
        QCOMPARE(f.server.requests().size(), 0);

        f.clock.advance(1);
        QTRY_COMPARE(f.controller->status(), SyncStatus::ok);
        // Gives a surplus second exchange time to show up before the requests are counted.
        f.settle();
        QCOMPARE(f.server.requests().size(), 1);
    }

    void disposingCancelsAWaitingSync() {
        ControllerFixture f;
        f.controller->scheduleSync();
        // Destroys the controller while the debounce is waiting. Two background periods then pass,
        // so a surviving periodic timer would be noticed too.
        f.controller.reset();
        f.clock.advance(SyncController::BackgroundPeriodMs * 2);
        f.settle();
        QCOMPARE(f.server.requests().size(), 0);
    }

    void backgroundSyncEveryTwentySeconds() {
        ControllerFixture f;
        f.clock.advance(SyncController::BackgroundPeriodMs - 1);
        f.settle();
        QCOMPARE(f.server.requests().size(), 0);

        f.clock.advance(1);
        // The first exchange must finish before the clock moves on, since a tick that falls during
        // a running sync is skipped and the second request would never come.
        QTRY_COMPARE(f.controller->status(), SyncStatus::ok);
        f.clock.advance(SyncController::BackgroundPeriodMs);
        QTRY_COMPARE(f.server.requests().size(), 2);
    }

    void backgroundFailureKeepsTheStatus() {
        ControllerFixture f;
        QCOMPARE(await(f.controller->syncNow()), std::nullopt);
        f.server.respondWith(CannedResponse::json(503, {}));
        f.clock.advance(SyncController::BackgroundPeriodMs);
        QTRY_COMPARE(f.server.requests().size(), 2);
        // The second request has arrived, but its 503 reply may still be on the way; settling
        // first lets a wrong status change happen before the check.
        f.settle();
        QCOMPARE(f.controller->status(), SyncStatus::ok);
    }

    void backgroundSuccessClearsAnError() {
        ControllerFixture f;
        f.server.respondWith(CannedResponse::json(500, {}));
        // Tests that the optional holds an error text, whatever the text says.
        QVERIFY(await(f.controller->syncNow()));
        QCOMPARE(f.controller->status(), SyncStatus::error);
        f.server.respondWith(CannedResponse::json(200, "{}"));
        f.clock.advance(SyncController::BackgroundPeriodMs);
        QTRY_COMPARE(f.controller->status(), SyncStatus::ok);
    }

    void backgroundSkipsWhileAnExplicitSyncRuns() {
        ControllerFixture f;
        f.server.setHandler([](const RecordedRequest &) { return std::nullopt; });
        QCoro::Task<std::optional<QString>> running = f.controller->syncNow();
        QTRY_COMPARE(f.server.heldCount(), 1);
        // The tick comes due while the explicit exchange is held, and the request count must stay
        // at one.
        f.clock.advance(SyncController::BackgroundPeriodMs);
        f.settle();
        QCOMPARE(f.server.requests().size(), 1);

        f.server.respondToHeld(CannedResponse::json(200, "{}"));
        QCOMPARE(await(std::move(running)), std::nullopt);
        QCOMPARE(f.controller->status(), SyncStatus::ok);
    }
};

QTEST_GUILESS_MAIN(TestSyncController)
#include "tst_sync_controller.moc"
