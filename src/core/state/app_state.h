#pragma once

#include "core/db/records.h"
#include "core/l10n/locale_controller.h"
#include "core/state/app_entry_controller.h"
#include "core/state/budget_controller.h"
#include "core/state/derived.h"
#include "core/state/provider.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_engine.h"
#include "core/update/update_service.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace braskfin {

class AppDatabase;
class RecurringMaterializer;

// What a state container is made over; tests point it at files of their own.
struct AppStateOptions {
    // The database file; empty means "braskfin.sqlite" in the user's documents folder.
    QString databasePath;
    // An INI file for the language choice; empty means the user's own settings.
    QString settingsPath;
    // Where the update service looks; nothing means the build's own feed.
    std::optional<UpdateSettings> updateSettings;
};

// The state container of the application: it owns every long-lived object and creates each on first use.
// Screens watch its providers and rebuild from them; they never query the database themselves.
class AppState : public ProviderContainer {
    Q_OBJECT
public:
    explicit AppState(AppStateOptions options = {}, QObject *parent = nullptr);
    ~AppState() override;

    // The one database; closed when the provider is disposed.
    ValueProvider<std::shared_ptr<AppDatabase>> dbProvider;
    ValueProvider<std::shared_ptr<SyncEngine>> syncEngineProvider;
    // Its state is SyncController::status().
    ControllerProvider<SyncController> syncControllerProvider;
    // Whether an account is signed in; not told of sign-in or sign-out, so those invalidate it.
    FutureProvider<bool> authStateProvider;

    // Today's day key; changes one second after every local midnight.
    ValueProvider<QString> todayProvider;
    // The month the feed, statistics and calendar show, as its month start.
    StateProvider<QDateTime> selectedMonthProvider;

    StreamProvider<QList<Tag>> tagsProvider;
    StreamProvider<QList<WishlistItem>> wishlistProvider;
    // The active recurring rules.
    StreamProvider<QList<Expense>> recurringProvider;
    // The selected month's dated expenses, rules left out; date descending, then latest change first.
    StreamProvider<QList<Expense>> monthExpensesProvider;

    // Spending so far in the selected month.
    ValueProvider<CurrencyTotals> monthTotalsProvider;
    ValueProvider<UpcomingResult> upcomingProvider;
    ValueProvider<CurrencyTotals> undatedPlansTotalsProvider;
    // Up to six quick-add suggestions; dropped when nobody listens, computed again for the next listener.
    FutureProvider<QList<ExpenseSuggestion>> suggestionsProvider;

    ValueProvider<std::shared_ptr<RecurringMaterializer>> recurringMaterializerProvider;
    ControllerProvider<BudgetController> budgetProvider;
    ControllerProvider<LocaleController> localeControllerProvider;
    ControllerProvider<AppEntryController> appEntryProvider;

    // Created with its silent check started; kept for the life of the container.
    ValueProvider<std::shared_ptr<UpdateService>> updateServiceProvider;
    ValueProvider<bool> updateAvailableProvider;
    // The running version as the settings screen shows it.
    ValueProvider<QString> appVersionProvider;

    AppDatabase &database() { return *dbProvider.read(); }

private:
    AppStateOptions m_options;
};

} // namespace braskfin
