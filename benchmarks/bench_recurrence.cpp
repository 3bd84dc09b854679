/*
 * Times the projection of recurring expenses over a month and over sixty days, and the
 * materializer's pass when it has nothing to add. All three use the same fifty rules around one
 * fixed day, so results do not depend on the date of the run. The projections work on lists in
 * memory, while the materializer works against a real database file.
 */
#include "core/db/app_database.h"
#include "core/sync/sync_scheduler.h"
#include "core/utils/clock.h"
#include "core/utils/dates.h"
#include "core/utils/recurrence.h"
#include "core/utils/recurring_materializer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace braskfin;

namespace {

// 50 rules as a person might keep them: mostly monthly, some weekly and yearly, first dates spread over the
// last five years, a few with an end date.
QList<Expense> fiftyRules(QDate today) {
    // Of each five rules three are monthly, one weekly and one yearly, which makes 30, 10 and 10
    // in all.
    static const QString codes[] = {QStringLiteral("monthly"), QStringLiteral("monthly"), QStringLiteral("weekly"),
                                    QStringLiteral("yearly"), QStringLiteral("monthly")};
    QList<Expense> rules;
    for (int i = 0; i < 50; ++i) {
        Expense rule;
        rule.id = QStringLiteral("rule-%1").arg(i);
        rule.title = QStringLiteral("Subscription %1").arg(i);
        rule.amountMinor = 99'900 + i;
        rule.currency = i % 3 ? QStringLiteral("RUB") : QStringLiteral("USD");
        // Starts run from 3 days back (i = 0) to 37 * 49 + 3 = 1816 days back (i = 49).
        rule.spentOn = Dates::key(today.addDays(-37 * i - 3));
        rule.recurrence = codes[i % 5];
        // Eight rules get an end date 400, 310 or 220 days ahead; rule 7 gets 310. None ends
        // before today.
        if (i % 7 == 0)
            rule.recurrenceUntil = Dates::key(today.addDays(400 - 90 * (i % 3)));
        rules << rule;
    }
    return rules;
}

const QDate benchToday(2025, 6, 15);

void projectMonth(benchmark::State &state) {
    const QList<Expense> rules = fiftyRules(benchToday);
    const QDateTime from = Dates::monthStart(benchToday.startOfDay());
    const QDateTime to = Dates::monthEnd(benchToday.startOfDay());
    for (auto _ : state)
        benchmark::DoNotOptimize(projectRecurring(rules, from, to));
}
BENCHMARK(projectMonth)->Unit(benchmark::kMicrosecond);

void projectSixtyDays(benchmark::State &state) {
    const QList<Expense> rules = fiftyRules(benchToday);
    const QDateTime now(benchToday, QTime(12, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(projectRecurring(rules, now.addSecs(-60 * 24 * 3600), now));
}
BENCHMARK(projectSixtyDays)->Unit(benchmark::kMicrosecond);

// Satisfies the materializer's need for a scheduler without adding sync work to the timing.
class IgnoredSync : public SyncScheduler {
public:
    void scheduleSync() override {}
};

// The pass that runs after every write to expenses: everything in the window is already recorded.
void materializeNothingNew(benchmark::State &state) {
    // Pins the current time to noon of the fixed day for the whole benchmark.
    ScopedFakeClock clock(QDateTime(benchToday, QTime(12, 0)));
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("braskfin.sqlite")));
    IgnoredSync sync;
    // The callbacks return references to locals declared earlier, which therefore outlive the
    // materializer.
    RecurringMaterializer materializer([&]() -> AppDatabase & { return db; },
                                       [&]() -> SyncScheduler & { return sync; });
    for (const Expense &rule : fiftyRules(benchToday))
        QCoro::waitFor(db.upsertExpense(toCompanion(rule)));
    // This untimed pass records the occurrences that are due, leaving the timed ones nothing to
    // add.
    QCoro::waitFor(materializer.run());
    for (auto _ : state)
        QCoro::waitFor(materializer.run());
}
BENCHMARK(materializeNothingNew)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
