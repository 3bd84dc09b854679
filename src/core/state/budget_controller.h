#pragma once

#include "core/state/provider.h"
#include "core/utils/money.h"

#include <QMap>

#include <functional>
#include <optional>

namespace braskfin {

class AppDatabase;

// Monthly limit per currency in minor units, each greater than 0; rub before usd.
using Budgets = QMap<Currency, qint64>;

// The monthly budgets of this device, kept in the database's key-value store as "budget.RUB" and
// "budget.USD" (decimal text, "" for none). Never synced.
class BudgetController : public AsyncController<Budgets> {
    Q_OBJECT
public:
    explicit BudgetController(std::function<AppDatabase &()> database, QObject *parent = nullptr);

    // Stores `amount` (absent or below 1 clears the budget), then reads every budget again.
    QCoro::Task<> setBudget(Currency currency, std::optional<qint64> amount);

protected:
    QCoro::Task<Budgets> build() override;

private:
    static QString key(Currency currency);

    std::function<AppDatabase &()> m_database;
};

} // namespace braskfin
