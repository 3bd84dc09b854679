/*
 * Signs a user in with a code sent by email, in two steps that share one column. The constructor
 * builds both steps and setStep() shows one of them. requestCode() leads from the email step to
 * the code step, and verify() checks the code, starts a sync and ends in finish(), which calls the
 * owner's callback; the skip button goes there directly. Step, busy flag and error text are the
 * shared state, and refresh() derives the widgets from them. The screen may be destroyed during an
 * await, so the coroutines check a QPointer before touching it again.
 */
#include "features/auth/login_screen.h"

#include "core/state/app_state.h"
#include "core/state/async_value.h"
#include "ui/theme/app_type.h"
#include "ui/theme/dark_theme.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"
#include "ui/widgets/brask_logo.h"
#include "ui/widgets/text_field.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValidator>

namespace braskfin {

namespace {

constexpr int columnWidth = 400;
constexpr int minimumSide = 24;
constexpr int minimumTopBottom = 32;
// Limits what the validator keeps; verify() itself accepts any code that is not empty.
constexpr int codeLength = 6;
constexpr int codeLetterSpacing = 10;
const QString busyLabel = QStringLiteral("…");

// Keeps the digits of whatever was typed or pasted, at most six; a digit typed into a full field is refused.
class CodeValidator : public QValidator {
public:
    explicit CodeValidator(QLineEdit *field)
        : QValidator(field) {
        // While validating, the field already holds the edited text; what counts is the text before the edit.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_previous = text; });
    }

    State validate(QString &input, int &pos) const override {
        QString digits;
        // Counting the digits left of the cursor keeps it in place when other characters drop out:
        // "12-34" with the cursor at 3 becomes "1234" with the cursor at 2.
        int digitsBeforeCursor = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (input.at(i) < u'0' || input.at(i) > u'9')
                continue;
            digits += input.at(i);
            if (i < pos)
                ++digitsBeforeCursor;
        }
        if (digits.size() > codeLength) {
            // With six digits already present the edit is refused, so the existing code survives.
            // A shorter text, such as "12" with a long number pasted behind it, is cut to its
            // first six digits instead.
            if (m_previous.size() >= codeLength)
                return Invalid;
            digits.truncate(codeLength);
        }
        input = digits;
        // The cursor may have stood beyond the part that was cut off.
        pos = qMin(digitsBeforeCursor, int(digits.size()));
        // Partial and empty input is acceptable too, because QLineEdit emits returnPressed only
        // for acceptable text; verify() handles the empty case.
        return Acceptable;
    }

private:
    QString m_previous;
};

QPushButton *textButton(const QString &objectName, QWidget *parent, const QColor &color) {
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    setButtonKind(button, ButtonKind::text);
    // Only the enabled look changes colour; disabled keeps the theme's dimmed text.
    button->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }").arg(color.name()));
    return button;
}

QPushButton *filledButton(const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

LoginScreen::LoginScreen(AppState &state, bool allowSkip, OnFinished onFinished, QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
    , m_allowSkip(allowSkip)
    , m_onFinished(std::move(onFinished)) {
    setObjectName(QStringLiteral("loginScreen"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Palette::background);
    setPalette(page);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    // The canvas grows with the viewport, which gives the stretches room to centre the column
    // vertically; when the window is too low, the content scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Created without a parent; the scroll area takes ownership in setWidget().
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("loginCanvas"));
    canvas->setAutoFillBackground(false);
    scroll->setWidget(canvas);
    scroll->viewport()->setAutoFillBackground(false);
    m_canvasLayout = new QVBoxLayout(canvas);
    auto *column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("loginColumn"));
    // No alignment flag: only then does the layout give the wrapped texts the height they need at the column's
    // width. The column is centred by the side margins instead (see resizeEvent).
    m_canvasLayout->addStretch(1);
    m_canvasLayout->addWidget(column);
    m_canvasLayout->addStretch(1);
    // Sets initial margins; resizeEvent() replaces them as soon as the real width is known.
    centreColumn();

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *logo = new BraskLogo(72, column);
    logo->setObjectName(QStringLiteral("loginLogo"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(24);

    m_title = new QLabel(column);
    m_title->setObjectName(QStringLiteral("loginTitle"));
    applyTextStyle(m_title, AppType::display(26));
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addSpacing(12);

    m_subtitle = new QLabel(column);
    m_subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    applyTextStyle(m_subtitle, AppType::text(14, QFont::Normal, Palette::textSecondary));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_subtitle);
    layout->addSpacing(28);

    // Both step widgets stay alive throughout, so the address typed here is still available while
    // the code step is showing.
    m_emailStep = new QWidget(column);
    m_emailStep->setObjectName(QStringLiteral("emailStep"));
    auto *emailLayout = new QVBoxLayout(m_emailStep);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    emailLayout->setSpacing(14);
    m_emailField = new TextField(QStringLiteral("Email"), m_emailStep);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->setHint(QStringLiteral("name@example.com"));
    m_emailField->setLeadingIcon(QStringLiteral("alternate_email"));
    // Input method hints only guide on-screen keyboards; they do not check the text.
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    emailLayout->addWidget(m_emailField);
    m_getCodeButton = filledButton(QStringLiteral("getCodeButton"), m_emailStep);
    emailLayout->addWidget(m_getCodeButton);
    layout->addWidget(m_emailStep);

    m_codeStep = new QWidget(column);
    m_codeStep->setObjectName(QStringLiteral("codeStep"));
    auto *codeLayout = new QVBoxLayout(m_codeStep);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(14);
    // The label is empty here because retranslate() fills it in.
    m_codeField = new TextField(QString(), m_codeStep);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    // The validator is parented to the field and goes away with it.
    m_codeField->setValidator(new CodeValidator(m_codeField));
    m_codeField->setAlignment(Qt::AlignCenter);
    m_codeField->setInputMethodHints(Qt::ImhDigitsOnly);
    m_codeField->setFieldHeight(72);
    QFont digits = AppType::amount(28).font;
    digits.setLetterSpacing(QFont::AbsoluteSpacing, codeLetterSpacing);
    m_codeField->setFont(digits);
    // The spacing also follows the last digit; as much room on the left keeps the code centred.
    m_codeField->setTextMargins(codeLetterSpacing, m_codeField->textMargins().top(), 0, 0);
    codeLayout->addWidget(m_codeField);
    m_signInButton = filledButton(QStringLiteral("signInButton"), m_codeStep);
    codeLayout->addWidget(m_signInButton);
    auto *codeActions = new QHBoxLayout;
    codeActions->setContentsMargins(0, 0, 0, 0);
    m_differentEmailButton = textButton(QStringLiteral("differentEmailButton"), m_codeStep, Palette::textMuted);
    m_resendButton = textButton(QStringLiteral("resendButton"), m_codeStep, Palette::primary);
    codeActions->addWidget(m_differentEmailButton);
    codeActions->addStretch(1);
    codeActions->addWidget(m_resendButton);
    codeLayout->addLayout(codeActions);
    layout->addWidget(m_codeStep);

    m_errorLabel = new QLabel(column);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    applyTextStyle(m_errorLabel, AppType::text(13, QFont::Medium, Palette::error));
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    m_errorLabel->setWordWrap(true);
    // Lets the user select and copy the message.
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The gap above the message belongs to the label, so it disappears when refresh() hides the
    // label; spacing in the layout would remain.
    m_errorLabel->setContentsMargins(0, 16, 0, 0);
    layout->addWidget(m_errorLabel);

    // The button exists only when skipping is allowed, which is why refresh() and retranslate()
    // test the pointer first.
    if (m_allowSkip) {
        layout->addSpacing(20);
        m_skipButton = textButton(QStringLiteral("skipButton"), column, Palette::textMuted);
        layout->addWidget(m_skipButton, 0, Qt::AlignHCenter);
        connect(m_skipButton, &QPushButton::clicked, this, [this] { finish(true); });
    }

    // The handlers drop the returned tasks. A QCoro task starts at once and runs on without its
    // handle, so failures have to be handled inside the coroutines.
    connect(m_emailField, &QLineEdit::returnPressed, this, [this] { requestCode(); });
    connect(m_getCodeButton, &QPushButton::clicked, this, [this] { requestCode(); });
    connect(m_codeField, &QLineEdit::returnPressed, this, [this] { verify(); });
    connect(m_signInButton, &QPushButton::clicked, this, [this] { verify(); });
    // Resending repeats the first request with the address still held by the hidden email field.
    // Success leaves the step unchanged, so nothing fades, and the code field gets the focus back.
    connect(m_resendButton, &QPushButton::clicked, this, [this] { requestCode(); });
    connect(m_differentEmailButton, &QPushButton::clicked, this, [this] {
        // An error about the code would make no sense next to the email field.
        setError(QString());
        setStep(Step::email);
    });

    // Follows the layout: each field leads to its main button, then come the two text buttons from
    // left to right.
    setTabOrder(m_emailField, m_getCodeButton);
    setTabOrder(m_codeField, m_signInButton);
    setTabOrder(m_signInButton, m_differentEmailButton);
    setTabOrder(m_differentEmailButton, m_resendButton);

    // Fills in the fixed texts before the first step is chosen. setStep() then runs while the
    // screen is still hidden, so the first step appears without a fade.
    retranslate();
    setStep(Step::email);
}

LoginScreen::~LoginScreen() = default;

QString LoginScreen::message(const std::exception_ptr &error) {
    static const QString prefix = QStringLiteral("Exception: ");
    QString text = describeError(error);
    // Removes the prefix only at the start, so "Exception: Invalid code" shows as "Invalid code".
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}

QCoro::Task<> LoginScreen::requestCode() {
    const QString email = m_emailField->text().trimmed();
    if (email.isEmpty() || !m_state)
        co_return;
    setBusy(true);
    setError(QString());
    // Turns null if the screen is destroyed during the await. Until it has been checked, the code
    // after the await may use only local variables.
    QPointer<LoginScreen> self(this);
    // Kept for later so that success and failure both pass the check of `self` before any widget
    // is touched.
    std::exception_ptr failure;
    try {
        // Held here so the request can finish even if the screen and its container go first.
        const std::shared_ptr<AppDatabase> db = m_state->dbProvider.read();
        const std::shared_ptr<SyncEngine> engine = m_state->syncEngineProvider.read();
        co_await engine->requestCode(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the current step in place, so the user can correct the address or try
    // again.
    if (failure)
        setError(message(failure));
    else
        setStep(Step::code);
    setBusy(false);
}

QCoro::Task<> LoginScreen::verify() {
    const QString code = m_codeField->text().trimmed();
    if (code.isEmpty() || !m_state)
        co_return;
    setBusy(true);
    setError(QString());
    QPointer<LoginScreen> self(this);
    // A separate pointer on the coroutine frame, since m_state disappears together with the screen
    // while the sign-in may still be running.
    QPointer<AppState> state = m_state;
    // Read before the first await, because the field may be gone afterwards.
    const QString email = m_emailField->text().trimmed();
    std::exception_ptr failure;
    try {
        const std::shared_ptr<AppDatabase> db = state->dbProvider.read();
        const std::shared_ptr<SyncEngine> engine = state->syncEngineProvider.read();
        // A rejected code arrives as an exception, which skips the invalidation and the sync
        // below.
        co_await engine->verifyCode(email, code);
        // The application state can go away during the await as well.
        if (state) {
            // Comes before the sync, so the sign-in state is renewed without waiting for the sync
            // to end.
            state->authStateProvider.invalidate();
            // A failed first sync shows in the account card, not here: the sign-in itself has succeeded.
            co_await state->syncControllerProvider.read().syncNow();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The code step and the typed digits stay, ready for another attempt.
        setError(message(failure));
        setBusy(false);
        co_return;
    }
    // The screen is usually gone once the caller has moved on.
    co_await finish(false);
    // The buttons stay disabled while the callback runs. finish() swallows the callback's
    // exceptions, so a surviving screen always becomes usable again.
    if (self)
        setBusy(false);
}

QCoro::Task<> LoginScreen::finish(bool skipped) {
    // Calling an empty std::function would throw, so without a callback there is nothing to do.
    if (!m_onFinished)
        co_return;
    // Copied: the caller may destroy the screen while this runs.
    const OnFinished onFinished = m_onFinished;
    try {
        // Uses only the local copy, and no member is touched after the await.
        co_await onFinished(skipped);
    } catch (...) {
        // The caller could not move on; the screen stays as it is and says nothing.
    }
}

void LoginScreen::setStep(Step step) {
    // Must be read before m_step is overwritten. Choosing the current step again refreshes the
    // screen without fading.
    const bool changed = m_step != step;
    m_step = step;
    m_emailStep->setVisible(step == Step::email);
    m_codeStep->setVisible(step == Step::code);
    if (changed && isVisible())
        fadeIn(step == Step::email ? m_emailStep : m_codeStep);
    // Focus given to the screen as a whole now goes to the field of the step. currentField()
    // depends on m_step, so the step has to be stored first.
    setFocusProxy(currentField());
    currentField()->setFocus(Qt::OtherFocusReason);
    refresh();
}

void LoginScreen::fadeIn(QWidget *stepWidget) {
    auto *effect = new QGraphicsOpacityEffect(stepWidget);
    effect->setOpacity(0);
    // The widget takes ownership and deletes any effect it already had. The animation is a child
    // of its effect, so a fade still running ends when a new one replaces it.
    stepWidget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(Durations::hover);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // No start value is set, so the animation begins at the current opacity, which is 0.
    animation->setEndValue(1.0);
    // The effect renders the step off-screen; it goes once the step is fully shown.
    connect(animation, &QPropertyAnimation::finished, stepWidget,
            [stepWidget] { stepWidget->setGraphicsEffect(nullptr); });
    animation->start();
}

void LoginScreen::setBusy(bool busy) {
    m_busy = busy;
    refresh();
}

void LoginScreen::setError(const QString &error) {
    m_error = error;
    refresh();
}

// The setters store their value and then call this, so widgets that depend on step, busy flag or
// error are updated in one place. New state of that kind belongs here too.
void LoginScreen::refresh() {
    const bool idle = !m_busy;
    m_getCodeButton->setEnabled(idle);
    m_signInButton->setEnabled(idle);
    m_differentEmailButton->setEnabled(idle);
    m_resendButton->setEnabled(idle);
    if (m_skipButton)
        m_skipButton->setEnabled(idle);
    // The label changes to the ellipsis while busy; the accessible name set in retranslate() keeps
    // saying what the button does.
    m_getCodeButton->setText(m_busy ? busyLabel : tr("Get code"));
    m_signInButton->setText(m_busy ? busyLabel : signInLabel());
    m_subtitle->setText(m_step == Step::email
                            ? tr("Sign in by email — your notes sync across your devices in real time. You can also "
                                 "keep using the app offline.")
                            : tr("We sent a 6-digit code to ") + m_emailField->text().trimmed());
    m_errorLabel->setText(m_error);
    // An empty error hides the label, so it takes up no room in the column.
    m_errorLabel->setVisible(!m_error.isEmpty());
    // Sent on each refresh, even when nothing has changed. A listener that calls back into a
    // setter would trigger it again.
    emit stateChanged();
}

// The second argument tells translators this text apart from the screen title, which has the same
// English wording.
QString LoginScreen::signInLabel() const {
    return tr("Sign in", "button");
}

// Sets the texts that depend only on the language; those that also depend on state are left to the
// refresh() at the end.
void LoginScreen::retranslate() {
    m_title->setText(tr("Sign in", "screen title"));
    m_codeField->setLabel(tr("Code from email"));
    m_getCodeButton->setAccessibleName(tr("Get code"));
    m_signInButton->setAccessibleName(signInLabel());
    m_differentEmailButton->setText(tr("Use a different email"));
    m_resendButton->setText(tr("Send code again"));
    if (m_skipButton)
        m_skipButton->setText(tr("Continue without signing in"));
    refresh();
}

void LoginScreen::centreColumn() {
    // At width 1000 the sides are 300 each and the column gets its 400. At width 420 the formula
    // gives 10, the minimum of 24 applies and the column shrinks to 372.
    const int side = qMax(minimumSide, (width() - columnWidth) / 2);
    m_canvasLayout->setContentsMargins(side, minimumTopBottom, side, minimumTopBottom);
}

void LoginScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    centreColumn();
}

TextField *LoginScreen::currentField() const {
    return m_step == Step::email ? m_emailField : m_codeField;
}

void LoginScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The constructor chose the field before the screen was visible, so the focus is requested
    // again whenever it is shown.
    currentField()->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Qt sends this event when a translator is installed or removed, so an open screen changes
    // language without being rebuilt.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace braskfin
