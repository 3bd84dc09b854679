#include "core/state/app_entry_controller.h"

#include "core/db/app_database.h"

namespace braskfin {

AppEntryController::AppEntryController(std::function<QCoro::Task<bool>()> isSignedIn,
                                       std::function<AppDatabase &()> database, QObject *parent)
    : AsyncController(parent)
    , m_isSignedIn(std::move(isSignedIn))
    , m_database(std::move(database)) {}

QCoro::Task<AppEntry> AppEntryController::build() {
    // A store or account that cannot be read must not lock the person out of their data: go home.
    try {
        if (co_await m_isSignedIn())
            co_return AppEntry::home;
        const std::optional<QString> skipped = co_await m_database().getValue(QString::fromLatin1(kSkippedKey));
        co_return skipped == QStringLiteral("1") ? AppEntry::home : AppEntry::login;
    } catch (...) {
    }
    co_return AppEntry::home;
}

QCoro::Task<> AppEntryController::enterHome(bool skipped) {
    if (skipped)
        co_await m_database().setValue(QString::fromLatin1(kSkippedKey), QStringLiteral("1"));
    setData(AppEntry::home);
}

} // namespace braskfin
