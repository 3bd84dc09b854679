/*
 * Checks how the app chooses between the sign-in screen and home at start, and what entering home
 * leaves in the database. Most cases go through the provider of a StateFixture: values are stored
 * first, then the controller is read and its future awaited. Reopening the fixture stands for a
 * restart and shows which choices were really saved.
 */
#include "core/db/app_database.h"
#include "core/state/app_entry_controller.h"
#include "state_fixture.h"

#include <QTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// The unreachable co_return is what makes this a coroutine. Without it the throw would leave the
// call directly instead of being held in the task until it is awaited.
QCoro::Task<bool> failingSignInCheck() {
    throw std::runtime_error("account unreadable");
    co_return false;
}

} // namespace

class TestAppEntry : public QObject {
    Q_OBJECT
private slots:
    void theFirstStateFollowsSignInAndTheSkippedChoice_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<QString>>("skipped");
        QTest::addColumn<AppEntry>("entry");
        const std::optional<QString> none;
        const auto text = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };
        QTest::newRow("new database") << none << none << AppEntry::login;
        QTest::newRow("skipped") << none << text("1") << AppEntry::home;
        // Just the exact text "1" counts as skipped; other values, even "true" or a padded " 1",
        // lead to the sign-in screen.
        QTest::newRow("skipped other value") << none << text("true") << AppEntry::login;
        QTest::newRow("skipped zero") << none << text("0") << AppEntry::login;
        QTest::newRow("skipped padded") << none << text(" 1") << AppEntry::login;
        QTest::newRow("signed in") << text("tok") << none << AppEntry::home;
        QTest::newRow("signed in and skipped") << text("tok") << text("1") << AppEntry::home;
        QTest::newRow("empty token") << text("") << none << AppEntry::login;
    }
    void theFirstStateFollowsSignInAndTheSkippedChoice() {
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<QString>, skipped);
        QFETCH(AppEntry, entry);
        StateFixture f(at("2024-05-10T12:00:00"));
        // The values must be stored before the provider is read, since the controller's first
        // decision is made from them.
        if (token) {
            await(f.db().setValue(QStringLiteral("sync.server_url"), QStringLiteral("https://sync.example")));
            await(f.db().setValue(QStringLiteral("sync.token"), *token));
        }
        if (skipped)
            await(f.db().setValue(QStringLiteral("onboarding.skipped"), *skipped));
        AppEntryController &controller = f.state->appEntryProvider.read();
        // Reading the controller doesn't wait for the database, so the state is loading until the
        // future completes.
        QVERIFY(controller.state().isLoading());
        QCOMPARE(await(controller.future()), entry);
    }

    void continuingWithoutAnAccountIsRememberedAcrossStarts() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppEntryController &controller = f.state->appEntryProvider.read();
        QCOMPARE(await(controller.future()), AppEntry::login);
        // Passing true saves the choice as well as changing the state, so the reopened app below
        // goes home without a token.
        await(controller.enterHome(true));
        QCOMPARE(controller.state().value(), AppEntry::home);
        QCOMPARE(await(f.db().getValue(QStringLiteral("onboarding.skipped"))),
                 std::optional<QString>(QStringLiteral("1")));

        f.reopen();
        QCOMPARE(await(f.state->appEntryProvider.read().future()), AppEntry::home);
    }

    void signingInStoresNothing() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppEntryController &controller = f.state->appEntryProvider.read();
        QCOMPARE(await(controller.future()), AppEntry::login);
        int changes = 0;
        // Subscribed after the first decision has completed, so the count covers enterHome()
        // alone.
        auto sub = f.state->appEntryProvider.listen([&] { ++changes; });
        await(controller.enterHome(false));
        QCOMPARE(controller.state().value(), AppEntry::home);
        QCOMPARE(changes, 1);
        // The key stays absent. As this test stores no token either, the restart comes back to the
        // sign-in screen.
        QCOMPARE(await(f.db().getValue(QStringLiteral("onboarding.skipped"))), std::optional<QString>());
        f.reopen();
        QCOMPARE(await(f.state->appEntryProvider.read().future()), AppEntry::login);
    }

    void aFailureWhileDecidingGoesHome() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppEntryController controller(failingSignInCheck, [&]() -> AppDatabase & { return f.db(); });
        // A controller built by hand has to be started explicitly before its future is awaited.
        controller.start();
        QCOMPARE(await(controller.future()), AppEntry::home);

        // The second case moves the failure: the sign-in check now answers false, and it is
        // reading the skipped choice from the closed database that fails.
        f.db().close();
        AppEntryController unreadable([]() -> QCoro::Task<bool> { co_return false; },
                                      [&]() -> AppDatabase & { return f.db(); });
        unreadable.start();
        QCOMPARE(await(unreadable.future()), AppEntry::home);
    }

    void aFailedWriteKeepsTheSignInScreen() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppEntryController &controller = f.state->appEntryProvider.read();
        QCOMPARE(await(controller.future()), AppEntry::login);
        f.db().close();
        QVERIFY_THROWS_EXCEPTION(std::exception, await(controller.enterHome(true)));
        // The error reaches the caller and the state hasn't moved, so home must not be shown
        // before the choice is stored.
        QCOMPARE(controller.state().value(), AppEntry::login);
    }
};

QTEST_GUILESS_MAIN(TestAppEntry)
#include "tst_app_entry.moc"
