/*
 * Turns rows of expenses, recurring rules and wishlist plans into the lists and per-currency
 * totals of a month, and recent expenses into suggestions. The functions share no state and leave
 * their input unchanged. Dates are compared as strings, so the results hold only while the text
 * order of the keys is their calendar order.
 */
#include "core/state/derived.h"

#include "core/utils/dates.h"
#include "core/utils/recurrence.h"

#include <QHash>

#include <algorithm>

namespace braskfin {

namespace {

// The title the expense editor stores for an expense left untitled.
const QString kUntitled = QStringLiteral("—");
constexpr qsizetype kMaxSuggestions = 6;

} // namespace

QList<Expense> withoutRules(const QList<Expense> &rows) {
    QList<Expense> out;
    out.reserve(rows.size());
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
                 [](const Expense &e) { return e.recurrence == QLatin1String("none"); });
    return out;
}

CurrencyTotals monthTotals(const QList<Expense> &monthExpenses, const QString &today) {
    CurrencyTotals totals;
    for (const Expense &e : monthExpenses) {
        if (e.spentOn <= today)
            totals[currencyFromCode(e.currency)] += e.amountMinor;
    }
    return totals;
}

// Merges three sources that need different filtering. Rows in monthExpenses are tested only
// against today, so the caller must pass rows of this month with the rules already dropped; a rule
// left in would be listed as a dated expense as well. On equal dates the stable sort keeps the
// order of appending: expense, recurring, plan.
UpcomingResult upcoming(const QDateTime &monthStart, const QString &today, const QList<Expense> &monthExpenses,
                        const QList<Expense> &rules, const QList<WishlistItem> &wishlist) {
    const QDateTime start = Dates::monthStart(monthStart);
    const QDateTime end = Dates::monthEnd(monthStart);
    const QString startKey = Dates::key(start);
    const QString endKey = Dates::key(end);

    UpcomingResult result;
    for (const Expense &e : monthExpenses) {
        if (e.spentOn > today)
            result.items.append({e.spentOn, UpcomingKind::expense, e, std::nullopt});
    }
    for (const ProjectedExpense &occurrence : projectRecurring(rules, start, end)) {
        if (occurrence.date > today)
            result.items.append({occurrence.date, UpcomingKind::recurring, occurrence.rule, std::nullopt});
    }
    for (const WishlistItem &plan : wishlist) {
        if (plan.purchased || !plan.plannedOn)
            continue;
        const QString &on = *plan.plannedOn;
        // The wishlist is not limited to the month, hence both bounds. A plan dated exactly endKey
        // stays, while one dated today is dropped.
        if (on <= today || on < startKey || on > endKey)
            continue;
        result.items.append({on, UpcomingKind::plan, std::nullopt, plan});
    }
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const UpcomingItem &a, const UpcomingItem &b) { return a.date < b.date; });

    for (const UpcomingItem &item : result.items) {
        // An item of amount 0 stays in the list but creates no totals entry.
        if (item.amountMinor() > 0)
            result.totals[currencyFromCode(item.currencyCode())] += item.amountMinor();
    }
    return result;
}

CurrencyTotals undatedPlansTotals(const QList<WishlistItem> &wishlist) {
    CurrencyTotals totals;
    for (const WishlistItem &plan : wishlist) {
        if (!plan.purchased && !plan.plannedOn && plan.amountMinor >= 1)
            totals[currencyFromCode(plan.currency)] += plan.amountMinor;
    }
    return totals;
}

// Relies on the newest-first order of the input: the first row seen for a title becomes its
// latest, and later rows only raise the count. For "Coffee", "Tea", " coffee " the groups are
// coffee with 2, showing "Coffee", and tea with 1. The groups point into recent, so titles are
// copied out before returning.
QList<ExpenseSuggestion> suggestionsFrom(const QList<Expense> &recent) {
    struct Group {
        qsizetype count = 0;
        const Expense *latest = nullptr;
    };
    QList<Group> groups;
    // Holds positions instead of pointers because groups may move its elements as it grows; the
    // sort below makes the positions stale, so no lookup may follow it.
    QHash<QString, qsizetype> indexByKey;
    for (const Expense &e : recent) {
        const QString key = e.title.trimmed().toLower();
        if (key.isEmpty() || key == kUntitled)
            continue;
        auto it = indexByKey.find(key);
        if (it == indexByKey.end()) {
            indexByKey.insert(key, groups.size());
            groups.append({1, &e});
        } else {
            ++groups[*it].count;
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.latest->updatedAtMs > b.latest->updatedAtMs;
    });

    QList<ExpenseSuggestion> out;
    for (const Group &g : groups.first(std::min(groups.size(), kMaxSuggestions)))
        out.append({g.latest->title, g.latest->amountMinor, g.latest->currency, g.latest->tagId});
    return out;
}

} // namespace braskfin
