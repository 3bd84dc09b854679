/*
 * Keeps the monthly limits as decimal text in the database, one key per currency. setBudget writes
 * and then runs refresh, which calls build, so the published state comes from what was stored and
 * not from the argument.
 */
#include "core/state/budget_controller.h"

#include "core/db/app_database.h"

namespace braskfin {

BudgetController::BudgetController(std::function<AppDatabase &()> database, QObject *parent)
    : AsyncController(parent)
    , m_database(std::move(database)) {}

QString BudgetController::key(Currency currency) {
    return QStringLiteral("budget.") + currencyCode(currency);
}

QCoro::Task<Budgets> BudgetController::build() {
    AppDatabase &db = m_database();
    Budgets budgets;
    for (Currency currency : {Currency::rub, Currency::usd}) {
        const std::optional<QString> stored = co_await db.getValue(key(currency));
        bool ok = false;
        const qint64 amount = stored.value_or(QString()).toLongLong(&ok);
        // Anything unreadable, zero or negative simply means no budget.
        if (ok && amount > 0)
            budgets.insert(currency, amount);
    }
    co_return budgets;
}

QCoro::Task<> BudgetController::setBudget(Currency currency, std::optional<qint64> amount) {
    // An absent amount, 0 or -5 becomes an empty string, which toLongLong in build rejects; 1500
    // is stored as "1500".
    const QString text = amount && *amount >= 1 ? QString::number(*amount) : QString();
    co_await m_database().setValue(key(currency), text);
    co_await refresh();
}

} // namespace braskfin
