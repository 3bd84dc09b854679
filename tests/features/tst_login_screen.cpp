/*
 * Drives the sign-in screen with simulated keys and clicks, and checks what it shows, what it
 * sends over HTTP and what ends up in the database. A test starts a server on the loopback
 * interface, then builds a LoginFixture on its URL, so the server outlives the screen and the
 * state that talk to it. ScriptedServer answers from a table the test can edit between requests,
 * or holds requests open so that busy states can be inspected; one test runs a ServerProcess
 * instead and fetches the code it issued. Network work finishes on the event loop, so tests wait
 * on a condition before they compare.
 */
#include "core/db/app_database.h"
#include "core/l10n/language_installer.h"
#include "core/state/app_state.h"
#include "core/sync/sync_engine.h"
#include "features/auth/login_screen.h"
#include "support/loopback_http_server.h"
#include "support/server_process.h"
#include "ui/theme/dark_theme.h"
#include "ui/widgets/text_field.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace braskfin;
using braskfin::test::await;
using braskfin::test::CannedResponse;
using braskfin::test::LoopbackHttpServer;
using braskfin::test::RecordedRequest;
using braskfin::test::ServerProcess;

namespace {

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so only a failing
// test spends the full ten seconds.
constexpr int waitMs = 10'000;

// A state container over files of its own whose sync engine talks to `serverUrl`, and a sign-in screen over it
// that records what it reported back.
struct LoginFixture {
    // The order matters: the server override is awaited before the screen exists, so even its
    // first request goes to `serverUrl`. Both files lie in the fixture's own temporary directory,
    // which keeps one test's account out of the next.
    explicit LoginFixture(const QString &serverUrl, bool allowSkip = true) {
        state = std::make_unique<AppState>(AppStateOptions{dir.filePath(QStringLiteral("braskfin.sqlite")),
                                                           dir.filePath(QStringLiteral("settings.ini")), std::nullopt});
        await(state->syncEngineProvider.read()->setServerOverride(serverUrl));
        // The callback captures the fixture, so the fixture has to outlive the screen.
        screen = new LoginScreen(*state, allowSkip, [this](bool skipped) -> QCoro::Task<> {
            // Recorded before the possible throw, so a test with a failing finish can still see
            // that the screen reported back.
            finished << skipped;
            // Read when the callback runs, which lets a test set it after construction. The
            // exception is kept in the returned task and surfaces where that task is awaited.
            if (failFinish)
                throw std::runtime_error("disk full");
            co_return;
        });
        screen->resize(900, 700);
        screen->show();
        // Keyboard focus belongs to the active window; without this the hasFocus() checks could
        // fail although the screen set focus correctly.
        QApplication::setActiveWindow(screen);
    }
    // The screen was built on a reference to the state, so it goes first. Where a test has already
    // deleted it, the QPointer is null and the delete does nothing.
    ~LoginFixture() {
        delete screen;
        state.reset();
    }

    // Gives null when the screen is gone, or when no descendant has both this object name and the
    // type W. One test relies on that to show that the skip button is absent.
    template <typename W = QPushButton> W *find(const char *name) const {
        return screen ? screen->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    TextField *emailField() const { return find<TextField>("emailField"); }
    TextField *codeField() const { return find<TextField>("codeField"); }
    QString subtitle() const { return find<QLabel>("loginSubtitle")->text(); }
    // Reports what the user can see: a label that is hidden counts as no error even if it still
    // holds old text. isVisible() also needs the window itself to be shown, which the constructor
    // does.
    QString shownError() const {
        auto *label = find<QLabel>("errorLabel");
        return label->isVisible() ? label->text() : QString();
    }
    // Blocks until the database has answered. Tests read an empty optional as "nothing stored
    // under this key".
    std::optional<QString> value(const char *key) {
        return await(state->database().getValue(QString::fromLatin1(key)));
    }

    // Clears first, so a second call replaces the address. The text arrives as key events, the way
    // a user enters it, and not through setText().
    void typeEmail(const QString &email) {
        emailField()->clear();
        QTest::keyClicks(emailField(), email);
    }
    // Asks for a code and waits until the request has ended.
    void requestCode(const QString &email) {
        typeEmail(email);
        QTest::mouseClick(find("getCodeButton"), Qt::LeftButton);
        // The wait is only meaningful if the click makes the screen busy before it returns;
        // otherwise the condition would hold at once. A failing QVERIFY returns from this helper
        // alone, so the caller runs on with the test already marked as failed.
        QVERIFY(QTest::qWaitFor([this] { return !screen->isBusy(); }, waitMs));
    }

    // Declared first and so destroyed last: the database and settings files are inside it while
    // the state is alive.
    QTemporaryDir dir;
    std::unique_ptr<AppState> state;
    // Becomes null by itself when a test deletes the screen, which find() and the destructor both
    // depend on.
    QPointer<LoginScreen> screen;
    // One entry for each time the screen reported back: true for skipping, false for a completed
    // sign-in. Comparing the whole list therefore also catches a second report.
    QList<bool> finished;
    bool failFinish = false;
};

// A stand-in sync server: codes are always accepted, and each path answers what the test sets.
struct ScriptedServer {
    ScriptedServer() {
        // Runs for each request and reads `hold` and `answers` at that moment, so a change made by
        // the test applies from the next request on.
        server.setHandler([this](const RecordedRequest &request) -> std::optional<CannedResponse> {
            if (hold)
                return std::nullopt;
            // The target has to match a key exactly; a path without an entry gets the 404 below.
            const auto answer = answers.find(request.target);
            if (answer != answers.end())
                return answer->second;
            return CannedResponse::json(404, R"({"error":"not found"})");
        });
    }
    // Counts requests that have arrived, including those still held without an answer.
    int count(const QByteArray &path) const {
        return int(std::count_if(server.requests().begin(), server.requests().end(),
                                 [&](const RecordedRequest &r) { return r.target == path; }));
    }

    LoopbackHttpServer server;
    // The defaults let a whole sign-in succeed: the code request is accepted, verification hands
    // out the token "tok", and the first sync brings no changes. A test replaces just the step it
    // wants to go wrong.
    std::map<QByteArray, CannedResponse> answers{
        {"/v1/auth/request", CannedResponse::json(200, "{}")},
        {"/v1/auth/verify", CannedResponse::json(200, R"({"token":"tok","account_id":"acc","created":true})")},
        {"/v1/sync", CannedResponse::json(200, R"({"changes":{"tags":[],"expenses":[],"wishlist":[]},"cursor":1})")},
    };
    // While true, requests stay open and show up in heldCount() until respondToHeld() answers
    // them. Turning it off does not release the ones already held.
    bool hold = false;
};

} // namespace

// A slot with a `_data` twin runs once for each row of that table, and the server and fixture are
// built anew each time, so rows cannot affect one another.
class TestLoginScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyDarkTheme(*qApp); }

    // Whitespace alone has to count as empty, and both ways of submitting, the button and Return,
    // must apply that rule.
    void anEmptyEmailSendsNothing_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("enter");
        QTest::newRow("nothing, button") << QString() << false;
        QTest::newRow("spaces, button") << QStringLiteral("   ") << false;
        QTest::newRow("spaces, enter") << QStringLiteral(" \t ") << true;
    }
    void anEmptyEmailSendsNothing() {
        QFETCH(QString, email);
        QFETCH(bool, enter);
        ScriptedServer server;
        LoginFixture f(server.server.baseUrl());
        f.typeEmail(email);
        if (enter)
            QTest::keyClick(f.emailField(), Qt::Key_Return);
        else
            QTest::mouseClick(f.find("getCodeButton"), Qt::LeftButton);
        // Checked before the event loop runs again, so a request started by the click or key would
        // still show as busy here. The 50 ms that follow give a stray request time to reach the
        // server before the count is compared.
        QVERIFY(!f.screen->isBusy());
        QTest::qWait(50);
        QCOMPARE(server.server.requests().size(), 0);
        QCOMPARE(f.screen->step(), LoginScreen::Step::email);
        QCOMPARE(f.shownError(), QString());
    }

    // The shown text is built from the status and the body's "error" value: 429 with "слишком
    // часто" gives "ApiException(429): слишком часто", which also checks that non-ASCII text
    // survives. With an empty body there is no such value, and "HTTP 500" takes its place.
    void aRefusedCodeRequestShowsTheServersAnswer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("400 with text") << 400 << QByteArray(R"({"error":"invalid email"})")
                                       << QStringLiteral("ApiException(400): invalid email");
        QTest::newRow("429 with text") << 429 << QByteArray(R"({"error":"слишком часто"})")
                                       << QStringLiteral("ApiException(429): слишком часто");
        QTest::newRow("500 empty") << 500 << QByteArray() << QStringLiteral("ApiException(500): HTTP 500");
    }
    void aRefusedCodeRequestShowsTheServersAnswer() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        ScriptedServer server;
        server.answers["/v1/auth/request"] = CannedResponse::json(status, body);
        LoginFixture f(server.server.baseUrl());
        f.requestCode(QStringLiteral("  Ann@Example.com "));
        QCOMPARE(f.shownError(), shown);
        QCOMPARE(f.screen->step(), LoginScreen::Step::email);
        // The address goes out trimmed, its letter case as typed.
        QCOMPARE(server.server.requests().value(0).body, QByteArray(R"({"email":"Ann@Example.com"})"));
        // A retry clears the old text first and moves on when the server accepts.
        server.answers["/v1/auth/request"] = CannedResponse::json(200, "{}");
        // The field still holds the padded address, so Return alone repeats the request.
        QTest::keyClick(f.emailField(), Qt::Key_Return);
        // No event loop turn lies between the key and this check, so the old error has to vanish
        // as the request starts, not when its answer comes.
        QCOMPARE(f.shownError(), QString());
        QVERIFY(QTest::qWaitFor([&] { return f.screen->step() == LoginScreen::Step::code; }, waitMs));
        QCOMPARE(f.subtitle(), QStringLiteral("We sent a 6-digit code to Ann@Example.com"));
    }

    void anUnreachableServerShowsTheNetworkError() {
        quint16 port;
        {
            // Borrows a port number from a server that is destroyed at the end of the block.
            // Nothing should be listening there afterwards, so the connection is refused quickly
            // and does not have to time out.
            LoopbackHttpServer closed;
            port = closed.port();
        }
        LoginFixture f(QStringLiteral("http://127.0.0.1:%1").arg(port));
        f.requestCode(QStringLiteral("ann@example.com"));
        // Only the word "refused" is checked, because the rest of the message comes from the
        // network layer. The ApiException prefix must be missing, since no HTTP answer was ever
        // received.
        QVERIFY2(f.shownError().contains(QLatin1String("refused"), Qt::CaseInsensitive), qPrintable(f.shownError()));
        QVERIFY(!f.shownError().startsWith(QLatin1String("ApiException")));
        QCOMPARE(f.screen->step(), LoginScreen::Step::email);
    }

    void whileBusyButtonsWaitButEnterStillStarts() {
        ScriptedServer server;
        // Set before the first click, so the request cannot finish while the busy state is being
        // examined.
        server.hold = true;
        LoginFixture f(server.server.baseUrl());
        f.typeEmail(QStringLiteral("ann@example.com"));
        QTest::mouseClick(f.find("getCodeButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return server.server.heldCount() == 1; }, waitMs));
        QVERIFY(f.screen->isBusy());
        // The visible label turns into an ellipsis, while the accessible name stays, so a screen
        // reader still says what the button does.
        QCOMPARE(f.find("getCodeButton")->text(), QStringLiteral("…"));
        QCOMPARE(f.find("getCodeButton")->accessibleName(), QStringLiteral("Get code"));
        QVERIFY(!f.find("getCodeButton")->isEnabled());
        QVERIFY(!f.find("skipButton")->isEnabled());
        // The disabled button does not block the field: Return sends a second request while the
        // first is open, which the held count of two proves.
        QTest::keyClick(f.emailField(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return server.server.heldCount() == 2; }, waitMs));

        // One call for each held request, so neither is left open when the test waits for the busy
        // state to end.
        server.server.respondToHeld(CannedResponse::json(200, "{}"));
        server.server.respondToHeld(CannedResponse::json(200, "{}"));
        QVERIFY(QTest::qWaitFor([&] { return !f.screen->isBusy(); }, waitMs));
        QCOMPARE(f.screen->step(), LoginScreen::Step::code);
        QCOMPARE(f.find("signInButton")->text(), QStringLiteral("Sign in"));
        QVERIFY(f.find("signInButton")->isEnabled());
        QVERIFY(f.find("resendButton")->isEnabled());
        QVERIFY(f.codeField()->hasFocus());
    }

    // Covers both requests the screen makes and, for the code request, both outcomes, since
    // success and failure would each touch different widgets.
    void resultsAfterTheScreenHasGoneChangeNothing_data() {
        QTest::addColumn<bool>("verifying");
        QTest::addColumn<int>("status");
        QTest::newRow("code request refused") << false << 401;
        QTest::newRow("code request accepted") << false << 200;
        QTest::newRow("verification accepted") << true << 200;
    }
    void resultsAfterTheScreenHasGoneChangeNothing() {
        QFETCH(bool, verifying);
        QFETCH(int, status);
        ScriptedServer server;
        LoginFixture f(server.server.baseUrl());
        if (verifying)
            f.requestCode(QStringLiteral("ann@example.com"));
        else
            f.typeEmail(QStringLiteral("ann@example.com"));
        // Turned on only now because the verifying row needed a real answer to its code request to
        // reach the second step.
        server.hold = true;
        TextField *field = verifying ? f.codeField() : f.emailField();
        if (verifying)
            QTest::keyClicks(field, QStringLiteral("123456"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return server.server.heldCount() == 1; }, waitMs));
        // Deletes the screen while its request is still open. Whatever resumes when the answer
        // comes must no longer use the widgets.
        delete f.screen;
        // Released before the answer is sent, so that the sync following a successful verification
        // is served from the table and not held as well.
        server.hold = false;
        const QByteArray body = status != 200 ? QByteArray(R"({"error":"late"})")
                                : verifying   ? QByteArray(R"({"token":"tok","account_id":"acc"})")
                                              : QByteArray("{}");
        server.server.respondToHeld(CannedResponse::json(status, body));
        if (verifying) {
            // The sign-in itself carries on without the screen: stored, then the first sync.
            QVERIFY(QTest::qWaitFor([&] { return server.count("/v1/sync") == 1; }, waitMs));
            QVERIFY(QTest::qWaitFor([&] { return f.state->syncControllerProvider.read().status() == SyncStatus::ok; },
                                    waitMs));
            QCOMPARE(f.value(SyncEngine::TokenKey), std::optional<QString>(QStringLiteral("tok")));
        } else {
            // A dropped answer leaves no event to wait for, so a fixed pause gives it time to
            // arrive and do harm, if it would.
            QTest::qWait(100);
        }
        QVERIFY(!f.screen);
        QVERIFY(f.finished.isEmpty());
    }

    // Filtering has to come before the length limit: "12-34 5" is seven characters, and cutting it
    // to six first would leave only 1234, not 12345. Text that does not fit is cut at the end, so
    // a typed 9 followed by 12345678 gives 912345. Only the digits 0 to 9 count; digits of other
    // scripts are dropped although Unicode classes them as digits.
    void theCodeFieldKeepsAtMostSixDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters typed") << QStringLiteral("abc") << QString() << QString();
        QTest::newRow("mixed typed") << QStringLiteral("1a2 b3") << QString() << QStringLiteral("123");
        QTest::newRow("seventh digit") << QStringLiteral("1234567") << QString() << QStringLiteral("123456");
        QTest::newRow("other scripts' digits") << QString() << QStringLiteral("١٢٣") << QString();
        QTest::newRow("pasted with separators") << QString() << QStringLiteral("12-34 5") << QStringLiteral("12345");
        QTest::newRow("pasted too long") << QStringLiteral("9") << QStringLiteral("12345678")
                                         << QStringLiteral("912345");
        QTest::newRow("pasted into a full field")
            << QStringLiteral("123456") << QStringLiteral("7") << QStringLiteral("123456");
    }
    void theCodeFieldKeepsAtMostSixDigits() {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        ScriptedServer server;
        LoginFixture f(server.server.baseUrl());
        f.requestCode(QStringLiteral("ann@example.com"));
        QCOMPARE(f.screen->step(), LoginScreen::Step::code);
        QTest::keyClicks(f.codeField(), typed);
        // An empty `pasted` marks a row that only types; the clipboard is then left alone.
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            f.codeField()->paste();
        }
        QCOMPARE(f.codeField()->text(), kept);
    }

    void aDifferentEmailGoesBackAndKeepsBothFields() {
        ScriptedServer server;
        server.answers["/v1/auth/verify"] = CannedResponse::json(400, R"({"error":"invalid code"})");
        LoginFixture f(server.server.baseUrl());
        f.requestCode(QStringLiteral("ann@example.com"));
        QTest::keyClicks(f.codeField(), QStringLiteral("123"));
        // Key_Enter is the keypad key, distinct from the Key_Return used elsewhere; both have to
        // submit.
        QTest::keyClick(f.codeField(), Qt::Key_Enter);
        QVERIFY(QTest::qWaitFor([&] { return !f.screen->isBusy(); }, waitMs));
        QCOMPARE(f.shownError(), QStringLiteral("ApiException(400): invalid code"));
        QCOMPARE(f.screen->step(), LoginScreen::Step::code);
        // A short code goes out as typed.
        QCOMPARE(server.server.requests().last().body,
                 QByteArray(R"({"email":"ann@example.com","code":"123","device_name":"desktop"})"));
        // A refused code must leave no token behind, or the application would count as signed in.
        QVERIFY(!f.value(SyncEngine::TokenKey));

        QTest::mouseClick(f.find("differentEmailButton"), Qt::LeftButton);
        QCOMPARE(f.screen->step(), LoginScreen::Step::email);
        QCOMPARE(f.shownError(), QString());
        QCOMPARE(f.emailField()->text(), QStringLiteral("ann@example.com"));
        QVERIFY(f.emailField()->hasFocus());
        // The address is still in the field, so this asks for a second code. Together with the
        // first request that makes the count of two below.
        QTest::mouseClick(f.find("getCodeButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.screen->step() == LoginScreen::Step::code; }, waitMs));
        // The refused code survives the trip back to the email step and the new request.
        QCOMPARE(f.codeField()->text(), QStringLiteral("123"));
        QCOMPARE(server.count("/v1/auth/request"), 2);
        QVERIFY(f.finished.isEmpty());
    }

    void signingInWithAMailedCodeStoresTheAccountAndFinishes() {
        ServerProcess server;
        QVERIFY(server.start());
        LoginFixture f(server.baseUrl());
        const QString typed = QStringLiteral("Ann.Lee@Example.com");
        f.requestCode(typed);
        QCOMPARE(f.shownError(), QString());
        QCOMPARE(f.screen->step(), LoginScreen::Step::code);
        QString code;
        // The predicate also stores its result: each poll overwrites `code`, and the wait ends at
        // the first non-empty value. The lookup uses the lower-case address although the
        // mixed-case one was typed.
        QVERIFY(QTest::qWaitFor([&] { return !(code = server.latestCode(typed.toLower())).isEmpty(); }, waitMs));
        QCOMPARE(code.size(), 6);

        QTest::keyClicks(f.codeField(), code);
        QTest::keyClick(f.codeField(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !f.finished.isEmpty(); }, waitMs));
        // Exactly one report, and not as a skip.
        QCOMPARE(f.finished, QList<bool>{false});
        QCOMPARE(f.shownError(), QString());
        QVERIFY(!f.screen->isBusy());
        // value_or() folds a missing token into an empty one, so either case fails the check.
        QVERIFY(!f.value(SyncEngine::TokenKey).value_or(QString()).isEmpty());
        QCOMPARE(f.value(SyncEngine::EmailKey), std::optional<QString>(typed.toLower()));
        QCOMPARE(f.value(SyncEngine::ServerUrlKey), std::optional<QString>(server.baseUrl()));
        // The first sync ran before the screen reported back, and the signed-in state was recomputed.
        QCOMPARE(f.state->syncControllerProvider.read().status(), SyncStatus::ok);
        // Awaited through the future because the state may still be recomputing after the token
        // was stored.
        QCOMPARE(await(f.state->authStateProvider.future()), true);
    }

    void aFailedFirstSyncStillFinishesTheSignIn() {
        ScriptedServer server;
        server.answers["/v1/sync"] = CannedResponse::json(503, R"({"error":"maintenance"})");
        LoginFixture f(server.server.baseUrl());
        // Has the signed-out state computed before the sign-in. The true at the end then proves
        // that the stored value was refreshed, and not merely computed for the first time.
        QCOMPARE(await(f.state->authStateProvider.future()), false);
        f.requestCode(QStringLiteral("ann@example.com"));
        // The scripted server accepts whatever code is sent, so the digits are arbitrary.
        QTest::keyClicks(f.codeField(), QStringLiteral("654321"));
        QTest::mouseClick(f.find("signInButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !f.finished.isEmpty(); }, waitMs));
        QCOMPARE(f.finished, QList<bool>{false});
        QCOMPARE(server.count("/v1/sync"), 1);
        // The failed sync shows in the sync status alone: the token is kept, the screen shows no
        // error, and it still reports back.
        QCOMPARE(f.state->syncControllerProvider.read().status(), SyncStatus::error);
        QCOMPARE(f.shownError(), QString());
        QCOMPARE(f.value(SyncEngine::TokenKey), std::optional<QString>(QStringLiteral("tok")));
        QCOMPARE(await(f.state->authStateProvider.future()), true);
    }

    void continuingWithoutSigningIn() {
        ScriptedServer server;
        LoginFixture f(server.server.baseUrl());
        f.failFinish = true;
        QTest::mouseClick(f.find("skipButton"), Qt::LeftButton);
        // Compared directly after the click, so the callback has to run within the click itself.
        QCOMPARE(f.finished, QList<bool>{true});
        // The caller could not move on: nothing changes and nothing is said.
        QVERIFY(!f.screen->isBusy());
        QCOMPARE(f.shownError(), QString());
        QCOMPARE(f.screen->step(), LoginScreen::Step::email);
        QCOMPARE(server.server.requests().size(), 0);

        // A second fixture with skipping disallowed; it has its own directory and state, so both
        // can be alive together.
        LoginFixture fromSettings(server.server.baseUrl(), false);
        QVERIFY(!fromSettings.find("skipButton"));
    }

    void anOpenScreenFollowsTheLanguage() {
        ScriptedServer server;
        LoginFixture f(server.server.baseUrl());
        // A guard and not a last statement, because a failing QCOMPARE returns early and would
        // otherwise leave Russian installed for the tests that follow.
        struct BackToEnglish {
            ~BackToEnglish() { LanguageInstaller::install(QStringLiteral("en")); }
        } restore;
        // Widgets hear of a language change through posted events.
        LanguageInstaller::install(QStringLiteral("ru"));
        QCoreApplication::processEvents();
        // The title and the button share their English text but not their Russian one.
        QCOMPARE(f.find<QLabel>("loginTitle")->text(), QStringLiteral("Вход"));
        QCOMPARE(f.find("signInButton")->text(), QStringLiteral("Войти"));
        QCOMPARE(f.find("getCodeButton")->text(), QStringLiteral("Получить код"));
        QCOMPARE(f.codeField()->accessibleName(), QStringLiteral("Код из письма"));
        // Moves on to the code step while Russian is active, so that the subtitle now holds an
        // inserted address. Switching back must rebuild the sentence in English around that same
        // address.
        f.requestCode(QStringLiteral("ann@example.com"));
        QCOMPARE(f.subtitle(), QStringLiteral("Код из 6 цифр отправлен на ann@example.com"));
        LanguageInstaller::install(QStringLiteral("en"));
        QCoreApplication::processEvents();
        QCOMPARE(f.find("differentEmailButton")->text(), QStringLiteral("Use a different email"));
        QCOMPARE(f.subtitle(), QStringLiteral("We sent a 6-digit code to ann@example.com"));
    }

    void fieldsAndButtonsAreNamedForAssistiveTools() {
        ScriptedServer server;
        LoginFixture f(server.server.baseUrl());
        // Focus is only given once the window system has made the window active, hence the wait
        // before the check.
        QVERIFY(QTest::qWaitForWindowActive(f.screen));
        QVERIFY(f.emailField()->hasFocus());
        QCOMPARE(f.emailField()->accessibleName(), QStringLiteral("Email"));
        // The code field can be found although the screen is on the email step: the widgets of
        // both steps exist from the start.
        QCOMPARE(f.codeField()->accessibleName(), QStringLiteral("Code from email"));
    }
};

// Supplies main() with an application object and runs the slots. The .moc include is needed
// because the Q_OBJECT class is defined in a .cpp file, where the generated code must see it.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
