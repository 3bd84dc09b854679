/*
 * Wires the application's long-lived objects and derived values together as providers, each with a
 * recipe that makes its value. A recipe names its inputs with ref.watch(), so a change travels
 * from the database through the list streams to the totals, upcoming items and other derived
 * values. The database sits at the root; sync, budget and entry logic reach it through its
 * provider. Recipes capture the container, which therefore has to outlive whatever they create.
 */
#include "core/state/app_state.h"

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/dates.h"
#include "core/utils/recurring_materializer.h"

namespace braskfin {

namespace {

// A stream source's list, or nothing while it is loading; a failure without earlier data is passed on.
template <typename T> QList<T> listOf(const AsyncValue<QList<T>> &value) {
    return value.valueOr({});
}

// Feeds a watched query into a stream provider for as long as the provider's value lives.
template <typename T, typename Map = std::identity>
void follow(Ref &ref, const WatchedQuery<T> &query, StreamSink<QList<T>> sink, Map map = {}) {
    // The subscription only points at the query's shared state: the query itself must live as long.
    ref.keepAlive(query);
    // Both callbacks hold their own copy of the sink, and rows pass through map before they are
    // published. The subscription is kept alive beside the query, so the two are let go together
    // with the provider's value.
    ref.keepAlive(query.listen([sink, map](const QList<T> &rows) { sink.data(map(rows)); },
                               [sink](std::exception_ptr error) { sink.error(std::move(error)); }));
}

} // namespace

// The recipes may read m_options, which is declared after the providers and so initialised last.
// No such recipe may run before the constructor's initialiser list is finished.
AppState::AppState(AppStateOptions options, QObject *parent)
    : ProviderContainer(parent)
    , dbProvider(*this, "dbProvider",
                 [this](Ref &ref) {
                     auto db = std::make_shared<AppDatabase>(
                         m_options.databasePath.isEmpty() ? AppDatabase::defaultPath() : m_options.databasePath);
                     // The callback holds its own shared pointer, so the database object still
                     // exists when it is closed, whoever else has let go of it.
                     ref.onDispose([db] { db->close(); });
                     return db;
                 })
    , syncEngineProvider(*this, "syncEngineProvider",
                         [this](Ref &ref) { return std::make_shared<SyncEngine>(*ref.watch(dbProvider)); })
    , syncControllerProvider(*this, "syncControllerProvider",
                             [this](Ref &ref) {
                                 const auto engine = ref.watch(syncEngineProvider);
                                 // The controller is built on a plain reference to the engine, so
                                 // the engine must be held for as long as the controller lives.
                                 ref.keepAlive(engine);
                                 auto controller = std::make_unique<SyncController>(*engine);
                                 // A status change happens inside the same controller object, so
                                 // watchers learn of it through this signal rather than through a
                                 // new value.
                                 ref.notifyOn(controller.get(), &SyncController::statusChanged);
                                 return controller;
                             })
    , authStateProvider(*this, "authStateProvider",
                        [this](Ref &ref) -> QCoro::Task<bool> {
                            // The local shared pointer lives in the coroutine and keeps the engine
                            // alive while the call is suspended.
                            const auto engine = ref.watch(syncEngineProvider);
                            co_return co_await engine->isConfigured();
                        })
    , todayProvider(*this, "todayProvider",
                    [](Ref &ref) {
                        // The clock is read once, so the delay and the returned key belong to the
                        // same moment; two reads around midnight could disagree.
                        const QDateTime now = appClock().now();
                        const QDateTime nextMidnight(now.date().addDays(1), QTime(0, 0));
                        ProviderBase *self = &ref.provider();
                        ClockTimer *timer = appClock().createTimer(self);
                        timer->setSingleShot(true);
                        // Invalidating discards today's key; when the recipe runs again it returns
                        // the new key and starts a timer for the following midnight.
                        QObject::connect(timer, &ClockTimer::timeout, self, [self] { self->invalidate(); });
                        // At 23:59:30 this is 30000 + 1000 = 31000 ms, which ends at 00:00:01. The
                        // extra second keeps a slightly early timeout from landing on the old day.
                        timer->start(now.msecsTo(nextMidnight) + 1000);
                        // May run inside the timer's own timeout, hence the deferred delete.
                        ref.onDispose([timer] {
                            timer->stop();
                            timer->deleteLater();
                        });
                        return Dates::key(now);
                    })
    , selectedMonthProvider(*this, "selectedMonthProvider", [](Ref &) { return Dates::monthStart(appClock().now()); })
    , tagsProvider(
          *this, "tagsProvider",
          [this](Ref &ref, StreamSink<QList<Tag>> sink) { follow(ref, ref.watch(dbProvider)->watchTags(), sink); })
    , wishlistProvider(*this, "wishlistProvider",
                       [this](Ref &ref, StreamSink<QList<WishlistItem>> sink) {
                           follow(ref, ref.watch(dbProvider)->watchWishlist(), sink);
                       })
    , recurringProvider(*this, "recurringProvider",
                        [this](Ref &ref, StreamSink<QList<Expense>> sink) {
                            follow(ref, ref.watch(dbProvider)->watchRecurring(), sink);
                        })
    , monthExpensesProvider(
          *this, "monthExpensesProvider",
          [this](Ref &ref, StreamSink<QList<Expense>> sink) {
              // Watching the month ties the query to it: choosing another month runs this recipe
              // again with a new date range.
              const QDateTime month = ref.watch(selectedMonthProvider);
              const auto db = ref.watch(dbProvider);
              // The withoutRules step runs on every delivery, so recurring rules stay out of all
              // that is computed from this list.
              follow(ref,
                     db->watchExpensesBetween(Dates::key(Dates::monthStart(month)), Dates::key(Dates::monthEnd(month))),
                     sink, &withoutRules);
          })
    , monthTotalsProvider(*this, "monthTotalsProvider",
                          [this](Ref &ref) {
                              // While the month is loading this is an empty list, so the totals
                              // are computed from no expenses and again once rows arrive. Watching
                              // the day key also recomputes them when the date changes.
                              const QList<Expense> expenses = listOf(ref.watch(monthExpensesProvider));
                              return monthTotals(expenses, ref.watch(todayProvider));
                          })
    , upcomingProvider(*this, "upcomingProvider",
                       [this](Ref &ref) {
                           // All five inputs are watched, so a change to the month, the day, the
                           // expenses, the rules or the plans computes the result afresh.
                           const QDateTime month = ref.watch(selectedMonthProvider);
                           const QString today = ref.watch(todayProvider);
                           const QList<Expense> expenses = listOf(ref.watch(monthExpensesProvider));
                           const QList<Expense> rules = listOf(ref.watch(recurringProvider));
                           const QList<WishlistItem> plans = listOf(ref.watch(wishlistProvider));
                           return upcoming(month, today, expenses, rules, plans);
                       })
    , undatedPlansTotalsProvider(*this, "undatedPlansTotalsProvider",
                                 [this](Ref &ref) { return undatedPlansTotals(listOf(ref.watch(wishlistProvider))); })
    , suggestionsProvider(
          *this, "suggestionsProvider",
          [this](Ref &ref) -> QCoro::Task<QList<ExpenseSuggestion>> {
              // Held in a local so that the database object outlives the suspended query below.
              const auto db = ref.watch(dbProvider);
              co_return suggestionsFrom(co_await db->recentExpensesOnce());
          },
          true)
    , recurringMaterializerProvider(*this, "recurringMaterializerProvider",
                                    [this](Ref &) {
                                        // Gets functions instead of references, and watches
                                        // nothing: the database and the sync controller are looked
                                        // up when the functions are called, and a change in either
                                        // does not replace the materializer.
                                        return std::make_shared<RecurringMaterializer>(
                                            [this]() -> AppDatabase & { return database(); },
                                            [this]() -> SyncScheduler & { return syncControllerProvider.read(); });
                                    })
    , budgetProvider(*this, "budgetProvider",
                     [this](Ref &ref) {
                         // Unlike the materializer, this controller is tied to one database: the
                         // function captures the shared pointer, and a new database value leads to
                         // a new controller.
                         const auto db = ref.watch(dbProvider);
                         return std::make_unique<BudgetController>([db]() -> AppDatabase & { return *db; });
                     })
    , localeControllerProvider(*this, "localeControllerProvider",
                               [this](Ref &) { return std::make_unique<LocaleController>(m_options.settingsPath); })
    , appEntryProvider(*this, "appEntryProvider",
                       [this](Ref &) {
                           // The account check and the database are passed as functions and not
                           // watched, so signing in or out does not by itself rebuild this
                           // controller and send the person back to the entry decision.
                           return std::make_unique<AppEntryController>(
                               [this]() { return authStateProvider.future(); },
                               [this]() -> AppDatabase & { return database(); });
                       })
    , updateServiceProvider(*this, "updateServiceProvider",
                            [this](Ref &) {
                                auto service = m_options.updateSettings
                                                   ? std::make_shared<UpdateService>(*m_options.updateSettings)
                                                   : std::make_shared<UpdateService>();
                                // Called before the service is handed out, so whoever reads the
                                // provider gets one that is already initialised.
                                service->init();
                                return service;
                            })
    , updateAvailableProvider(*this, "updateAvailableProvider",
                              [this](Ref &ref) {
                                  const auto service = ref.watch(updateServiceProvider);
                                  // The service object stays the same when its flag changes, so
                                  // watching it is not enough; the signal makes this recipe run
                                  // again and read the flag anew.
                                  ref.invalidateOn(service.get(), &UpdateService::updateAvailableChanged);
                                  return service->updateAvailable();
                              })
    , appVersionProvider(*this, "appVersionProvider", [](Ref &) { return UpdateService::appVersion(); })
    , m_options(std::move(options)) {}

// Providers are members: dispose them while they all still exist.
AppState::~AppState() {
    // The base class destructor would be too late, since it runs after this class's members are
    // destroyed.
    dispose();
}

} // namespace braskfin
