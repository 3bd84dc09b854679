/*
 * Turns due occurrences of recurring rules into stored expenses. A pass loads the rules, projects
 * them over the window, derives one id per occurrence, asks the database which ids exist and
 * writes the rest. Because the ids depend only on rule and day, repeated passes find their earlier
 * rows instead of adding new ones. A sync is requested only if something was written.
 */
#include "core/utils/recurring_materializer.h"

#include "core/db/app_database.h"
#include "core/sync/sync_scheduler.h"
#include "core/utils/clock.h"
#include "core/utils/recurrence.h"

#include <QSet>
#include <QStringList>
#include <QUuid>

namespace braskfin {

namespace {

const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));

// Clears the running flag however the pass ends: returned early, finished, or failed.
class RunningGuard {
public:
    explicit RunningGuard(bool &running)
        : m_running(running) {
        m_running = true;
    }
    ~RunningGuard() { m_running = false; }
    RunningGuard(const RunningGuard &) = delete;
    RunningGuard &operator=(const RunningGuard &) = delete;

private:
    bool &m_running;
};

// The copy gets recurrence "none", so projectRecurring() skips it and it never produces
// occurrences of its own.
ExpensesCompanion materialized(const ProjectedExpense &occurrence, const QString &id) {
    const Expense &rule = occurrence.rule;
    return ExpensesCompanion{
        .id = id,
        .title = rule.title,
        .note = rule.note,
        .amountMinor = rule.amountMinor,
        .currency = rule.currency,
        .tagId = rule.tagId,
        .spentOn = occurrence.date,
        .recurrence = QStringLiteral("none"),
        .updatedAtMs = nowMs(),
    };
}

} // namespace

QString occurrenceId(QStringView ruleId, QStringView dayKey) {
    // The text and the namespace must stay as they are: changing either gives past occurrences new
    // ids, and they would be recorded a second time.
    QString name = QStringLiteral("braskfin:recur:");
    name += ruleId;
    name += u':';
    name += dayKey;
    return QUuid::createUuidV5(urlNamespace, name).toString(QUuid::WithoutBraces);
}

RecurringMaterializer::RecurringMaterializer(std::function<AppDatabase &()> database,
                                             std::function<SyncScheduler &()> sync)
    : m_database(std::move(database))
    , m_sync(std::move(sync)) {}

QCoro::Task<> RecurringMaterializer::run() {
    // Every write below re-delivers the rules, and each delivery calls run() again; those calls are
    // dropped here, and the delivery after this pass finds everything present.
    if (m_running)
        co_return;
    // Lives in the coroutine frame, so the flag stays set while the pass is suspended. This object
    // must therefore outlive a running pass.
    const RunningGuard guard(m_running);

    AppDatabase &db = m_database();
    const auto rules = co_await db.recurringTemplatesOnce();
    if (rules.isEmpty())
        co_return;

    // Read once, so both ends of the window come from the same instant.
    const QDateTime now = appClock().now();
    const QList<ProjectedExpense> occurrences = projectRecurring(rules, now.addSecs(-windowSeconds), now);
    if (occurrences.isEmpty())
        co_return;

    // Runs parallel to `occurrences`: ids[i] belongs to occurrences[i].
    QStringList ids;
    ids.reserve(occurrences.size());
    for (const ProjectedExpense &occurrence : occurrences)
        ids << occurrenceId(occurrence.rule.id, occurrence.date);

    const auto existing = co_await db.expensesByIdsOnce(ids);
    QSet<QString> present;
    for (const Expense &row : existing)
        present.insert(row.id);

    bool added = false;
    for (qsizetype i = 0; i < occurrences.size(); ++i) {
        if (present.contains(ids[i]))
            continue;
        co_await db.upsertExpense(materialized(occurrences[i], ids[i]));
        // Keeps an id that occurs twice in the list from being written twice.
        present.insert(ids[i]);
        added = true;
    }
    // One request covers all rows of the pass.
    if (added)
        m_sync().scheduleSync();
}

} // namespace braskfin
