/*
 * Tests the widget that chooses between a loading logo, the sign-in screen and the application
 * shell. A scripted decision takes the place of the real one: a test sets or moves its state and
 * the gate follows, while the sign-in screen reports back through a callback that ends in
 * enterHome(). shown() tells which page is on top. The shell factory counts its calls, because the
 * shell must not be made twice.
 */
#include "app/entry_gate.h"
#include "ui/theme/dark_theme.h"
#include "ui/widgets/brask_logo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

#include <stdexcept>

using namespace braskfin;

namespace {

// A decision the test moves by hand; enterHome records its calls and can be made to fail.
class ScriptedDecision : public EntryDecision {
public:
    // Setting this directly before the gate is created gives a starting state without a signal.
    // Later changes go through move(), which also announces them.
    State current = State::loading;
    QList<bool> entered;
    bool failStore = false;

    State state() const override { return current; }
    void move(State s) {
        current = s;
        emit stateChanged();
    }
    // The call is recorded before the failure, so a test can tell a refused store from one that
    // was never asked for. As this is a coroutine, the exception is kept in the returned task
    // instead of leaving the call directly.
    QCoro::Task<> enterHome(bool skipped) override {
        entered << skipped;
        if (failStore)
            throw std::runtime_error("disk full");
        move(State::home);
        co_return;
    }
};

// Works only while the gate lays out its pages in a QStackedLayout, since the cast is not checked
// at run time.
QWidget *shown(QWidget *gate) {
    return static_cast<QStackedLayout *>(gate->layout())->currentWidget();
}

// A shell that counts how often it is made, and a sign-in screen whose one button continues without an account.
EntryGateScreens screens(int *shells) {
    // The counter is held by pointer and must outlive the gate, so the tests declare it first.
    return {[shells] {
                ++*shells;
                auto *shell = new QLabel(QStringLiteral("shell"));
                shell->setObjectName(QStringLiteral("appShell"));
                return static_cast<QWidget *>(shell);
            },
            [](std::function<QCoro::Task<>(bool)> onFinished) {
                auto *login = new QWidget;
                login->setObjectName(QStringLiteral("loginScreen"));
                auto *skip = new QPushButton(QStringLiteral("skip"), login);
                skip->setObjectName(QStringLiteral("skipButton"));
                QObject::connect(skip, &QPushButton::clicked, login, [onFinished] { onFinished(true); });
                return login;
            }};
}

} // namespace

class TestEntryGate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyDarkTheme(*qApp); }

    void logoWhileLoadingThenSignInThenShell() {
        // The gate is given the address of this object, so it is declared earlier and destroyed
        // later than the gate.
        ScriptedDecision decision;
        int shells = 0;
        std::unique_ptr<QWidget> gate(createEntryGate(&decision, screens(&shells)));
        gate->resize(800, 600);
        gate->show();
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("entryLoading"));
        QVERIFY(shown(gate.get())->findChild<BraskLogo *>());

        decision.move(EntryDecision::State::login);
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("loginScreen"));
        QPointer<QWidget> login = shown(gate.get());

        // The whole chain runs inside this click: the callback calls enterHome(true), which moves
        // the state to home, and the gate puts up the shell. That is why the checks follow without
        // waiting.
        QTest::mouseClick(login->findChild<QAbstractButton *>(QStringLiteral("skipButton")), Qt::LeftButton);
        QCOMPARE(decision.entered, QList<bool>{true});
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("appShell"));
        // No event loop is running, so a deferred deletion of the sign-in screen has to be
        // delivered by hand before the check that it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!login);
        QCOMPARE(shells, 1);
        // The decision is made once: nothing leads back to the sign-in screen.
        decision.move(EntryDecision::State::login);
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("appShell"));
    }

    void homeOrFailureGoStraightToTheShell_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("home") << int(EntryDecision::State::home);
        QTest::newRow("failed") << int(EntryDecision::State::failed);
    }
    void homeOrFailureGoStraightToTheShell() {
        QFETCH(int, state);
        ScriptedDecision decision;
        // Set before the gate exists, so no signal is sent: the gate has to read the state when it
        // is created, not just listen for changes.
        decision.current = EntryDecision::State(state);
        int shells = 0;
        std::unique_ptr<QWidget> gate(createEntryGate(&decision, screens(&shells)));
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("appShell"));
        // A further announcement of home must not make a second shell, so the count stays at 1.
        decision.move(EntryDecision::State::home);
        QCOMPARE(shells, 1);
    }

    void aChoiceThatCannotBeStoredKeepsTheSignInScreen() {
        ScriptedDecision decision;
        decision.current = EntryDecision::State::login;
        // enterHome() will record the call and then throw before it reaches move(). The state
        // stays at login, no change is announced, and the gate must cope with the failed task.
        decision.failStore = true;
        int shells = 0;
        std::unique_ptr<QWidget> gate(createEntryGate(&decision, screens(&shells)));
        QTest::mouseClick(gate->findChild<QAbstractButton *>(QStringLiteral("skipButton")), Qt::LeftButton);
        QCOMPARE(decision.entered, QList<bool>{true});
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("loginScreen"));
        QCOMPARE(shells, 0);
    }

    void theSignInScreenReportsBack() {
        ScriptedDecision decision;
        decision.current = EntryDecision::State::login;
        int shells = 0;
        std::function<QCoro::Task<>(bool)> finish;
        EntryGateScreens parts = screens(&shells);
        // Keeps the callback instead of wiring it to a button, so the test itself decides when and
        // how the sign-in ends.
        parts.login = [&finish](std::function<QCoro::Task<>(bool)> onFinished) {
            finish = std::move(onFinished);
            auto *login = new QWidget;
            login->setObjectName(QStringLiteral("realLogin"));
            return login;
        };
        std::unique_ptr<QWidget> gate(createEntryGate(&decision, parts));
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("realLogin"));
        finish(false); // signed in
        QCOMPARE(decision.entered, QList<bool>{false});
        QCOMPARE(shown(gate.get())->objectName(), QStringLiteral("appShell"));
    }
};

QTEST_MAIN(TestEntryGate)
#include "tst_entry_gate.moc"
