/*
 * Times the pure list computations behind quick-add suggestions, upcoming entries and month
 * totals, with no database involved. Input lists are built from loop indices before the timed
 * loop, so runs see equal data and only the computation is measured.
 */
#include "core/state/derived.h"
#include "core/utils/dates.h"

#include <benchmark/benchmark.h>

using namespace braskfin;

namespace {

// Titles repeat every 40 rows, so 300 expenses share 40 titles, and a higher index means a later
// stamp.
Expense expenseOn(int i, const QString &day, const QString &recurrence = QStringLiteral("none")) {
    Expense e;
    e.id = QString::number(i);
    e.title = QStringLiteral("Title %1").arg(i % 40);
    e.amountMinor = 100 + i;
    e.currency = i % 3 ? QStringLiteral("RUB") : QStringLiteral("USD");
    e.spentOn = day;
    e.recurrence = recurrence;
    e.updatedAtMs = 1'700'000'000'000 + i;
    return e;
}

// Cycles through the month with padded days: 0 gives 01, 30 gives 31, and 31 gives 01 again.
QString dayOfMay(int i) {
    return QStringLiteral("2024-05-%1").arg(1 + i % 31, 2, 10, QLatin1Char('0'));
}

// The quick-add suggestions over the largest history the query hands over.
void suggestionsOf300Recent(benchmark::State &state) {
    QList<Expense> recent;
    for (int i = 0; i < 300; ++i)
        recent.append(expenseOn(i, dayOfMay(i)));
    for (auto _ : state)
        benchmark::DoNotOptimize(suggestionsFrom(recent));
}
BENCHMARK(suggestionsOf300Recent);

// A heavy month: many dated expenses, a few dozen rules and plans.
void upcomingOfABusyMonth(benchmark::State &state) {
    const int expenses = static_cast<int>(state.range(0));
    QList<Expense> month;
    for (int i = 0; i < expenses; ++i)
        month.append(expenseOn(i, dayOfMay(i)));
    QList<Expense> rules;
    // Ids start at 10,000 to stay apart from the month's own, which end at 999.
    for (int i = 0; i < 30; ++i)
        rules.append(expenseOn(10'000 + i, QStringLiteral("2023-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                               i % 2 ? QStringLiteral("monthly") : QStringLiteral("weekly")));
    QList<WishlistItem> plans;
    for (int i = 0; i < 50; ++i) {
        WishlistItem p;
        p.id = QString::number(i);
        p.amountMinor = i * 10;
        p.currency = QStringLiteral("RUB");
        // Only odd plans get a date, so 25 of the 50 have none.
        if (i % 2)
            p.plannedOn = dayOfMay(i);
        plans.append(p);
    }
    const QDateTime start = Dates::parseKey(u"2024-05-01");
    for (auto _ : state) {
        // One iteration covers both calls, so the reported time is their sum.
        benchmark::DoNotOptimize(upcoming(start, QStringLiteral("2024-05-10"), month, rules, plans));
        benchmark::DoNotOptimize(monthTotals(month, QStringLiteral("2024-05-10")));
    }
}
BENCHMARK(upcomingOfABusyMonth)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
