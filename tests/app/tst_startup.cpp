/*
 * Tests complete starts of the application over a real database and settings file in a temporary
 * directory, under a fake clock. Some tests wait for startupFinished and then read the outcome
 * from the providers and the database; others look at the window or the installed language. Stored
 * data is prepared through a separate database object that is closed before the start, and two
 * tests start twice over the same directory to see what was kept. Network addresses point to a
 * closed loopback port, so requests fail without leaving the machine.
 */
#include "app/app_shell.h"
#include "app/braskfin_app.h"
#include "core/db/app_database.h"
#include "core/l10n/language_installer.h"
#include "core/utils/clock.h"
#include "core/utils/recurring_materializer.h"
#include "support/await_task.h"

#include <QApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace braskfin;
using braskfin::test::await;

namespace {

// The texts used here carry no offset, so they are read as local time.
QDateTime at(const char *text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

ExpensesCompanion monthlyRule(const QString &id, const QString &firstDate) {
    return ExpensesCompanion{.id = id,
                             .title = QStringLiteral("Rent"),
                             .amountMinor = 5000000,
                             .currency = QStringLiteral("RUB"),
                             .spentOn = firstDate,
                             .recurrence = QStringLiteral("monthly")};
}

// One start of the application over files of its own; the update check goes to a closed loopback port.
struct Start {
    // Both files live in `dir`, so a second Start over the same directory finds what the first one
    // stored. The directory must outlive every Start that uses it.
    explicit Start(QTemporaryDir &dir, BraskFinApp::ScreenFactory screen = {})
        : app(AppStateOptions{dir.filePath(QStringLiteral("braskfin.sqlite")),
                              dir.filePath(QStringLiteral("settings.ini")),
                              UpdateSettings{QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")),
                                             QStringLiteral("0.1.0"), std::nullopt, dir.path()}},
              std::move(screen)) {}
    BraskFinApp app;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, even a failed one. The language belongs to the whole process, so a
    // test that ends in Russian would otherwise affect the next.
    void cleanup() { LanguageInstaller::install(QStringLiteral("en")); }

    void anEmptyDatabaseGetsTheDefaultTagsAndOneSync() {
        QTemporaryDir dir;
        ScopedFakeClock clock(at("2024-05-10T12:00:00"));
        Start start(dir);
        // The spy is connected after construction, so the start-up work must finish from the event
        // loop and not inside the constructor, or the signal would be missed.
        QSignalSpy finished(&start.app, &BraskFinApp::startupFinished);
        QVERIFY(finished.wait());
        AppState &state = start.app.state();
        // A new database holds no server address or token, so the sync at start-up ends as offline
        // and not as an error.
        QCOMPARE(state.syncControllerProvider.read().status(), SyncStatus::offline);
        auto tags = state.tagsProvider.listen([] {});
        QVERIFY(QTest::qWaitFor([&] {
            // Null until the list has been loaded, so the wait covers both the loading and the
            // adding of the default tags.
            const auto *list = state.tagsProvider.read().valueOrNull();
            return list && list->size() == 6;
        }));
        QCOMPARE(await(state.database().allExpensesOnce()).size(), 0);
        QCOMPARE(start.app.window().windowTitle(), QStringLiteral("Braskell Finance"));
    }

    void theMaterializerPassRunsBeforeTheFirstSync() {
        QTemporaryDir dir;
        ScopedFakeClock clock(at("2024-05-10T12:00:00"));
        {
            // Lives in a block of its own so that this connection is closed before the application
            // opens the same file.
            AppDatabase db(dir.filePath(QStringLiteral("braskfin.sqlite")));
            await(db.upsertExpense(monthlyRule(QStringLiteral("rule"), QStringLiteral("2024-03-31"))));
        }
        // The rule starts on 31 March and the clock stands at 10 May. April has no 31st, so its
        // occurrence falls on the 30th; the next one, on 31 May, is not due yet. That leaves
        // exactly two.
        const QStringList occurrences{occurrenceId(u"rule", u"2024-03-31"), occurrenceId(u"rule", u"2024-04-30")};

        Start start(dir);
        AppState &state = start.app.state();
        std::optional<qsizetype> recordedWhenSyncStarted;
        // Looks at the database the first time the status leaves idle, and not again. Had the sync
        // begun ahead of the materializer, the count would be below 2; had no sync begun, the
        // value would stay empty.
        auto sub = state.syncControllerProvider.listen([&] {
            if (!recordedWhenSyncStarted && state.syncControllerProvider.read().status() != SyncStatus::idle)
                recordedWhenSyncStarted = await(state.database().expensesByIdsOnce(occurrences)).size();
        });
        QSignalSpy finished(&start.app, &BraskFinApp::startupFinished);
        QVERIFY(finished.wait());
        QCOMPARE(recordedWhenSyncStarted, std::optional<qsizetype>(2));
    }

    void aWriteToExpensesStartsAMaterializerRun() {
        QTemporaryDir dir;
        ScopedFakeClock clock(at("2024-05-10T12:00:00"));
        Start start(dir);
        QSignalSpy finished(&start.app, &BraskFinApp::startupFinished);
        QVERIFY(finished.wait());
        AppDatabase &db = start.app.state().database();
        // Start-up is already over, so the occurrence can only come from a reaction to this write.
        // The rule's first date, 1 May, is already past on the fake clock, so one occurrence is
        // due at once.
        await(db.upsertExpense(monthlyRule(QStringLiteral("new-rule"), QStringLiteral("2024-05-01"))));
        const QStringList occurrence{occurrenceId(u"new-rule", u"2024-05-01")};
        QVERIFY(QTest::qWaitFor([&] { return await(db.expensesByIdsOnce(occurrence)).size() == 1; }, 5000));
    }

    void returningToTheForegroundAsksForASync() {
        QTemporaryDir dir;
        ScopedFakeClock clock(at("2024-05-10T12:00:00"));
        {
            // Signed in against a closed loopback port: every exchange starts, then fails at once.
            AppDatabase db(dir.filePath(QStringLiteral("braskfin.sqlite")));
            await(db.setValue(QStringLiteral("sync.server_url"), QStringLiteral("http://127.0.0.1:9")));
            await(db.setValue(QStringLiteral("sync.token"), QStringLiteral("token")));
        }
        Start start(dir);
        QSignalSpy finished(&start.app, &BraskFinApp::startupFinished);
        QVERIFY(finished.wait());
        SyncController &sync = start.app.state().syncControllerProvider.read();
        // The sync made at start-up has ended by now. Counting begins after it, so `started`
        // covers only what the state changes below set off.
        QCOMPARE(sync.status(), SyncStatus::error);
        int started = 0;
        auto sub = start.app.state().syncControllerProvider.listen([&] {
            if (sync.status() == SyncStatus::syncing)
                ++started;
        });

        // The database runs jobs in order, so once a read of ours is back, any sync asked for before it
        // has read its sign-in state and set its status.
        AppDatabase &db = start.app.state().database();
        const auto settle = [&] { await(db.getValue(QStringLiteral("barrier"))); };
        // Emits the signal directly, because a test cannot rely on the desktop to move the
        // application to the background and back.
        const auto becomes = [&](Qt::ApplicationState s) { emit qGuiApp->applicationStateChanged(s); };

        becomes(Qt::ApplicationInactive);
        becomes(Qt::ApplicationHidden);
        settle();
        QCOMPARE(started, 0);
        becomes(Qt::ApplicationActive);
        settle();
        QCOMPARE(started, 1);
        // Lets the running exchange end first, so that a new one would show up as a fresh change
        // to syncing.
        QTRY_COMPARE(sync.status(), SyncStatus::error);
        // Active while already active is no return to the foreground, so the count must stay at 1.
        // Only leaving and coming back, as below, raises it to 2.
        becomes(Qt::ApplicationActive);
        settle();
        QCOMPARE(started, 1);
        becomes(Qt::ApplicationInactive);
        becomes(Qt::ApplicationActive);
        settle();
        QCOMPARE(started, 2);
        QTRY_COMPARE(sync.status(), SyncStatus::error);
    }

    void theFirstScreenIsTheEntryGate() {
        QTemporaryDir dir;
        ScopedFakeClock clock(at("2024-05-10T12:00:00"));
        {
            Start fresh(dir);
            // Polled because the entry decision is not ready at once; until then the gate shows
            // its loading page.
            QTRY_VERIFY(fresh.app.window().findChild<QWidget *>(QStringLiteral("loginScreen")));
            QVERIFY(!fresh.app.window().findChild<AppShell *>());
            // Goes on without an account. The choice is stored in the shared directory, so the
            // second start must reach the shell without anyone signing in.
            await(fresh.app.state().appEntryProvider.read().enterHome(true));
            QTRY_VERIFY(fresh.app.window().findChild<AppShell *>());
        }
        Start again(dir);
        QTRY_VERIFY(again.app.window().findChild<AppShell *>());
    }

    void theSavedLanguageIsPutIntoEffect() {
        QTemporaryDir dir;
        ScopedFakeClock clock(at("2024-05-10T12:00:00"));
        {
            Start first(dir);
            QCOMPARE(LanguageInstaller::currentLanguage(), QStringLiteral("en"));
            first.app.state().localeControllerProvider.read().setLocale(QStringLiteral("ru"));
            QCOMPARE(LanguageInstaller::currentLanguage(), QStringLiteral("ru"));
        }
        // Puts English back by hand, so that Russian after the second start can only come from the
        // saved setting.
        LanguageInstaller::install(QStringLiteral("en"));
        Start second(dir);
        QCOMPARE(LanguageInstaller::currentLanguage(), QStringLiteral("ru"));
        second.app.state().localeControllerProvider.read().setLocale(std::nullopt);
        QCOMPARE(LanguageInstaller::currentLanguage(), QStringLiteral("en"));
    }

    void anOpenScreenIsToldOfALanguageSwitch() {
        QTemporaryDir dir;
        ScopedFakeClock clock(at("2024-05-10T12:00:00"));
        // Counts the language events that reach a widget inside the application's window. No
        // Q_OBJECT is needed, since it only overrides a virtual method.
        struct Screen : QWidget {
            int languageChanges = 0;
            void changeEvent(QEvent *event) override {
                if (event->type() == QEvent::LanguageChange)
                    ++languageChanges;
                QWidget::changeEvent(event);
            }
        };
        Screen *screen = nullptr;
        Start start(dir, [&](AppState &) { return screen = new Screen; });
        start.app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&start.app.window()));
        // Lets events still pending from the start arrive before the counter is reset, so that
        // only the switch below is counted.
        QTest::qWait(0);
        screen->languageChanges = 0;
        start.app.state().localeControllerProvider.read().setLocale(QStringLiteral("ru"));
        // The change reaches widgets as a posted event, so the check has to let the event loop
        // run.
        QTRY_VERIFY(screen->languageChanges > 0);
        // Looks the text up directly, which shows that the translation itself is installed and not
        // just that widgets were notified.
        QCOMPARE(QApplication::translate("AppLocalizations", "Save"), QStringLiteral("Сохранить"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
