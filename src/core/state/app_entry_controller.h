#pragma once

#include "core/state/provider.h"

#include <functional>

namespace braskfin {

class AppDatabase;

// Where the application starts: the shell, or the sign-in screen.
enum class AppEntry { home, login };

// Decides once per start whether the sign-in screen is shown: signed in, or having once chosen to go on
// without an account ("onboarding.skipped" = "1"), goes straight home.
class AppEntryController : public AsyncController<AppEntry> {
    Q_OBJECT
public:
    static constexpr const char *kSkippedKey = "onboarding.skipped";

    AppEntryController(std::function<QCoro::Task<bool>()> isSignedIn, std::function<AppDatabase &()> database,
                       QObject *parent = nullptr);

    // Leaves the sign-in screen for the shell; `skipped` first remembers the choice to go on without an
    // account. When storing it fails, this fails and the state stays as it was.
    QCoro::Task<> enterHome(bool skipped);

protected:
    QCoro::Task<AppEntry> build() override;

private:
    std::function<QCoro::Task<bool>()> m_isSignedIn;
    std::function<AppDatabase &()> m_database;
};

} // namespace braskfin
