/*
 * Keeps a stack of pages that starts with the logo and moves forward as the entry decision
 * changes. Each change signal leads to a fresh read of the decision's state, and a screen is made
 * only when that state first calls for it. The sign-in screen reports back through a callback to
 * the decision, whose next change brings in the shell.
 */
#include "app/entry_gate.h"

#include "ui/widgets/brask_logo.h"

#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace braskfin {

namespace {

class Gate : public QWidget {
public:
    Gate(EntryDecision *decision, EntryGateScreens screens, QWidget *parent)
        : QWidget(parent)
        , m_decision(decision)
        , m_screens(std::move(screens))
        , m_stack(new QStackedLayout(this)) {
        setObjectName(QStringLiteral("entryGate"));
        auto *loading = new QWidget(this);
        loading->setObjectName(QStringLiteral("entryLoading"));
        auto *layout = new QVBoxLayout(loading);
        auto *logo = new BraskLogo(64, loading);
        logo->setObjectName(QStringLiteral("entryLogo"));
        layout->addWidget(logo, 0, Qt::AlignCenter);
        m_stack->addWidget(loading);
        // Connected before the first read. The direct call covers a decision that has settled
        // already and may not signal again.
        connect(decision, &EntryDecision::stateChanged, this, &Gate::follow);
        follow();
    }

private:
    void follow() {
        switch (m_decision->state()) {
        // A decision that goes back to loading leaves the current screen in place.
        case EntryDecision::State::loading:
            break;
        case EntryDecision::State::login:
            // A repeated login state does not build a second screen, and one that arrives after
            // the shell is ignored.
            if (!m_login && !m_shell)
                show(m_login = makeLogin());
            break;
        case EntryDecision::State::home:
        case EntryDecision::State::failed:
            if (!m_shell) {
                show(m_shell = m_screens.shell());
                // The change may come from a call the sign-in screen itself made, so it is deleted
                // later, from the event loop, and not under its own running code.
                if (m_login) {
                    m_stack->removeWidget(m_login);
                    m_login->deleteLater();
                }
            }
            break;
        }
    }

    QWidget *makeLogin() {
        // The callback guards the decision itself and does not capture the gate. If the decision
        // is gone, the task simply completes.
        QPointer<EntryDecision> decision = m_decision;
        auto onFinished = [decision](bool skipped) -> QCoro::Task<> {
            if (decision)
                co_await decision->enterHome(skipped);
        };
        return m_screens.login(onFinished);
    }

    void show(QWidget *screen) {
        m_stack->addWidget(screen);
        m_stack->setCurrentWidget(screen);
        screen->setFocus(Qt::OtherFocusReason);
    }

    QPointer<EntryDecision> m_decision;
    EntryGateScreens m_screens;
    QStackedLayout *m_stack;
    QPointer<QWidget> m_login;
    QWidget *m_shell = nullptr;
};

} // namespace

// `decision` must not be null, as its state is read during construction. The gate does not take
// ownership of it.
QWidget *createEntryGate(EntryDecision *decision, EntryGateScreens screens, QWidget *parent) {
    return new Gate(decision, std::move(screens), parent);
}

} // namespace braskfin
