#pragma once

#include "core/state/app_state.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMainWindow;
class QWidget;

namespace braskfin {

class EntryDecision;

// The application root. It owns the state container and the main window, fires the start-up work in a
// fixed order (default tags, update service, then a materializer pass followed by one sync), runs the
// materializer whenever the recurring rules are delivered again, syncs whenever the application comes
// back to the foreground, and keeps the interface in the chosen language.
class BraskFinApp : public QObject {
    Q_OBJECT
public:
    // Builds the window's first screen over the container.
    using ScreenFactory = std::function<QWidget *(AppState &state)>;

    // Without a factory the first screen is the entry gate over appEntryProvider.
    explicit BraskFinApp(AppStateOptions options = {}, ScreenFactory firstScreen = {}, QObject *parent = nullptr);
    ~BraskFinApp() override;

    AppState &state() { return *m_state; }
    QMainWindow &window() { return *m_window; }

    // Shows the main window.
    void show();

signals:
    // The start-up task has ended: the materializer pass and the sync after it ran, or the pass failed.
    void startupFinished();

private:
    QCoro::Task<> startup();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void applyLanguage();

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<EntryDecision> m_entryDecision;
    std::unique_ptr<QMainWindow> m_window;
    ProviderSubscription m_recurringListener;
    ProviderSubscription m_localeListener;
    Qt::ApplicationState m_lastApplicationState;
};

} // namespace braskfin
