/*
 * Sets up the state container and the main window, starts the background work and picks the first
 * screen. Asynchronous calls made here go through reportFailure, which turns an exception into a
 * log line because no caller waits for the result. Without a given factory, the window holds the
 * entry gate, which reads the container through AppEntryDecision and later makes the login screen
 * or the shell. Callbacks capture the root or the container by pointer or reference, so the
 * destructor takes things down in a set order.
 */
#include "app/braskfin_app.h"

#include "app/app_shell.h"
#include "app/entry_gate.h"
#include "app/update_banner.h"
#include "app/update_dialog.h"
#include "core/db/app_database.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/language_installer.h"
#include "core/utils/recurring_materializer.h"
#include "features/auth/login_screen.h"
#include "features/expenses/home_screen.h"
#include "features/expenses/quick_add_sheet.h"
#include "ui/theme/dark_theme.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

namespace braskfin {

namespace {

// The task is taken by value so that it lives in this coroutine's frame until it finishes. `what`
// is kept as a bare pointer across the suspension, so pass a string literal.
Q_LOGGING_CATEGORY(lcApp, "braskfin.app")

// Work started without waiting for it: nobody is there to handle its failure, so it is only reported.
QCoro::Task<> reportFailure(QCoro::Task<> task, const char *what) {
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCWarning(lcApp, "%s failed: %s", what, e.what());
    }
}

// The entry decision of the container as the gate reads it.
class AppEntryDecision : public EntryDecision {
public:
    explicit AppEntryDecision(AppState &state)
        : m_state(state) {
        state.appEntryProvider.listen(this, [this] { emit stateChanged(); });
    }

    // Loading is tested first and so wins over any value the entry may hold. Failed is what
    // remains when the entry is neither loading nor holds a value.
    State state() const override {
        const AsyncValue<AppEntry> &entry = m_state.appEntryProvider.read().state();
        if (entry.isLoading())
            return State::loading;
        if (const AppEntry *value = entry.valueOrNull())
            return *value == AppEntry::home ? State::home : State::login;
        return State::failed;
    }

    QCoro::Task<> enterHome(bool skipped) override { return m_state.appEntryProvider.read().enterHome(skipped); }

private:
    AppState &m_state;
};

// The controller is read inside the coroutine, so an exception thrown by the read also ends up in
// the task and reaches reportFailure.
QCoro::Task<> syncOnce(AppState &state) {
    co_await state.syncControllerProvider.read().syncNow();
}

} // namespace

BraskFinApp::BraskFinApp(AppStateOptions options, ScreenFactory firstScreen, QObject *parent)
    : QObject(parent)
    , m_state(std::make_unique<AppState>(std::move(options)))
    , m_window(std::make_unique<QMainWindow>())
    , m_lastApplicationState(QGuiApplication::applicationState()) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &BraskFinApp::onApplicationStateChanged);

    reportFailure(m_state->database().seedIfEmpty(), "Seeding the default tags");
    // This local copy keeps the service alive until the end of the constructor, where its raw
    // pointer is handed to the update dialogs.
    const std::shared_ptr<UpdateService> updates = m_state->updateServiceProvider.read();
    // Queued, so the pass starts once creation has returned and before any input is handled.
    QMetaObject::invokeMethod(
        this, [this] { reportFailure(startup(), "The start-up materializer pass"); }, Qt::QueuedConnection);

    m_recurringListener = m_state->recurringProvider.listen(
        [this] { reportFailure(m_state->recurringMaterializerProvider.read()->run(), "A materializer pass"); });
    m_localeListener = m_state->localeControllerProvider.listen([this] { applyLanguage(); });
    // Installed before the window title and the first screen are made, so their texts are looked
    // up with the language already in place.
    applyLanguage();

    applyDarkTheme(*qApp);
    m_window->setWindowTitle(AppLocalizations::appTitle());
    m_window->setObjectName(QStringLiteral("mainWindow"));
    // A roomy first size that still fits a small screen.
    QSize size(1200, 800);
    // With 1366x768 available, 92% is 1257x707, so the window becomes 1200x707. Without a screen
    // it stays 1200x800.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.92);
    m_window->resize(size);
    if (!firstScreen)
        firstScreen = [this](AppState &state) {
            // Kept as a member because the gate holds only a guarded pointer to it and does not
            // own it.
            m_entryDecision = std::make_unique<AppEntryDecision>(state);
            UpdateService *service = state.updateServiceProvider.read().get();
            // Runs when the gate needs the shell, not here, so the container and the service must
            // outlive the gate. Tabs other than 0 return nullptr and the settings factory is
            // empty, which the shell shows as empty states.
            const auto shell = [&state, service] {
                return new AppShell(
                    {.tab = [&state](int tab) -> QWidget * { return tab == 0 ? new HomeScreen(state) : nullptr; },
                     .settings = {},
                     .newExpense = [&state](QWidget *context) { showQuickAddSheet(context, state); }},
                    new UpdateBanner(service));
            };
            return createEntryGate(m_entryDecision.get(),
                                   EntryGateScreens{shell, [&state](LoginScreen::OnFinished onFinished) {
                                                        return new LoginScreen(state, true, std::move(onFinished));
                                                    }});
        };
    m_window->setCentralWidget(firstScreen(*m_state));
    presentUpdateDialogs(updates.get(), m_window.get());
}

// The window's screens watch the container, so they go first.
BraskFinApp::~BraskFinApp() {
    // The listeners' callbacks use this object and its container, so they are cancelled while both
    // still exist. The entry decision holds a reference to the container and therefore goes before
    // it.
    m_recurringListener.cancel();
    m_localeListener.cancel();
    m_window.reset();
    m_entryDecision.reset();
    m_state.reset();
}

void BraskFinApp::show() {
    m_window->show();
}

QCoro::Task<> BraskFinApp::startup() {
    // The object can be destroyed while the pass is suspended, so members may be touched after the
    // await only once this pointer has been checked.
    QPointer<BraskFinApp> self(this);
    // A failed pass ends the task here: the next resume or scheduled sync catches up.
    struct Finished {
        QPointer<BraskFinApp> app;
        // Being a destructor, this runs on a normal end, an early return and an exception alike.
        // It emits nothing when the root is already gone.
        ~Finished() {
            if (app)
                emit app->startupFinished();
        }
    } finished{self};
    const auto materializer = m_state->recurringMaterializerProvider.read();
    co_await materializer->run();
    if (!self)
        co_return;
    co_await syncOnce(*m_state);
}

void BraskFinApp::onApplicationStateChanged(Qt::ApplicationState state) {
    // The new state is stored before the comparison. Going active, inactive, active syncs only on
    // the last step, and a program that starts inactive also syncs on its first activation.
    const Qt::ApplicationState previous = std::exchange(m_lastApplicationState, state);
    if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive)
        reportFailure(syncOnce(*m_state), "The sync on return to the foreground");
}

void BraskFinApp::applyLanguage() {
    LanguageInstaller::install(m_state->localeControllerProvider.read().effectiveLanguage());
}

} // namespace braskfin
