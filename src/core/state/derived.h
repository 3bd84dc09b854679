#pragma once

#include "core/db/records.h"
#include "core/utils/money.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace braskfin {

// Minor units per currency; a currency nothing contributed to has no entry. Iterates rub before usd.
using CurrencyTotals = QMap<Currency, qint64>;

enum class UpcomingKind { expense, recurring, plan };

// One thing still to come in the selected month.
struct UpcomingItem {
    QString date;
    UpcomingKind kind = UpcomingKind::expense;
    // The dated expense (kind expense) or the rule (kind recurring).
    std::optional<Expense> expense;
    // The plan (kind plan).
    std::optional<WishlistItem> plan;

    // What the item's record says: the expense's or rule's, else the plan's.
    QString title() const { return expense ? expense->title : (plan ? plan->title : QString()); }
    qint64 amountMinor() const { return expense ? expense->amountMinor : (plan ? plan->amountMinor : 0); }
    // "RUB" when the item has no record.
    QString currencyCode() const {
        return expense ? expense->currency : (plan ? plan->currency : QStringLiteral("RUB"));
    }

    bool operator==(const UpcomingItem &) const = default;
};

struct UpcomingResult {
    QList<UpcomingItem> items;
    CurrencyTotals totals;

    bool operator==(const UpcomingResult &) const = default;
};

// A quick-add suggestion taken from the latest use of a title.
struct ExpenseSuggestion {
    QString title;
    qint64 amountMinor = 0;
    QString currency;
    std::optional<QString> tagId;

    bool operator==(const ExpenseSuggestion &) const = default;
};

// The dated expenses of a month delivery: rules dropped, order kept.
QList<Expense> withoutRules(const QList<Expense> &rows);

// Spending up to and including `today`, per currency; zero amounts still create their entry.
CurrencyTotals monthTotals(const QList<Expense> &monthExpenses, const QString &today);

// What is still to come in the month starting at `monthStart` after `today`, sorted by date (stable).
UpcomingResult upcoming(const QDateTime &monthStart, const QString &today, const QList<Expense> &monthExpenses,
                        const QList<Expense> &rules, const QList<WishlistItem> &wishlist);

// Plans without a date, not bought, of 1 minor unit or more, per currency.
CurrencyTotals undatedPlansTotals(const QList<WishlistItem> &wishlist);

// The suggestions for the most recently changed expenses (newest first): titles grouped trimmed and
// lower-cased, most used first, then most recently changed; six at most.
QList<ExpenseSuggestion> suggestionsFrom(const QList<Expense> &recent);

} // namespace braskfin
