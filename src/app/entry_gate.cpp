#include "app/entry_gate.h"

#include "ui/theme/app_type.h"
#include "ui/theme/dark_theme.h"
#include "ui/theme/palette.h"
#include "ui/widgets/brask_logo.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace braskfin {

namespace {

QString loginText(const char *text) {
    return QCoreApplication::translate("braskfin::LoginScreen", text);
}

// Stands in for the sign-in screen: the mark, the title and the offer to go on without an account.
QWidget *loginStandIn(std::function<QCoro::Task<>(bool skipped)> onFinished) {
    auto *screen = new QWidget;
    screen->setObjectName(QStringLiteral("loginScreen"));
    auto *outer = new QVBoxLayout(screen);
    // A narrow column in the middle of the page.
    auto *column = new QWidget(screen);
    column->setFixedWidth(380);
    outer->addWidget(column, 0, Qt::AlignCenter);
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    layout->addWidget(new BraskLogo(72, column), 0, Qt::AlignHCenter);
    auto *title = new QLabel(loginText(QT_TRANSLATE_NOOP("braskfin::LoginScreen", "Sign in")), column);
    applyTextStyle(title, AppType::display(24));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto *subtitle = new QLabel(
        loginText(QT_TRANSLATE_NOOP("braskfin::LoginScreen",
                                    "Sign in by email — your notes sync across your devices in real time. You can "
                                    "also keep using the app offline.")),
        column);
    applyTextStyle(subtitle, AppType::textTheme().bodyMedium);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    auto *skip =
        new QPushButton(loginText(QT_TRANSLATE_NOOP("braskfin::LoginScreen", "Continue without signing in")), column);
    skip->setObjectName(QStringLiteral("skipButton"));
    setButtonKind(skip, ButtonKind::text);
    skip->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::textMuted.name()));
    QObject::connect(skip, &QPushButton::clicked, column, [onFinished = std::move(onFinished)] { onFinished(true); });
    layout->addWidget(skip, 0, Qt::AlignHCenter);
    return screen;
}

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
        connect(decision, &EntryDecision::stateChanged, this, &Gate::follow);
        follow();
    }

private:
    void follow() {
        switch (m_decision->state()) {
        case EntryDecision::State::loading:
            break;
        case EntryDecision::State::login:
            if (!m_login && !m_shell)
                show(m_login = makeLogin());
            break;
        case EntryDecision::State::home:
        case EntryDecision::State::failed:
            if (!m_shell) {
                show(m_shell = m_screens.shell());
                if (m_login) {
                    m_stack->removeWidget(m_login);
                    m_login->deleteLater();
                }
            }
            break;
        }
    }

    QWidget *makeLogin() {
        QPointer<EntryDecision> decision = m_decision;
        auto onFinished = [decision](bool skipped) -> QCoro::Task<> {
            if (decision)
                co_await decision->enterHome(skipped);
        };
        return m_screens.login ? m_screens.login(onFinished) : loginStandIn(onFinished);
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

QWidget *createEntryGate(EntryDecision *decision, EntryGateScreens screens, QWidget *parent) {
    return new Gate(decision, std::move(screens), parent);
}

} // namespace braskfin
