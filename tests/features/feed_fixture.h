/*
 * Gives feature tests a database-backed state on a fake clock and a shown window to put widgets
 * in. A test writes its rows here, builds widgets against the state, then reads the rows back to
 * see what the widgets stored. Database calls are awaited, so a row is in place before the next
 * statement runs.
 */
#pragma once

#include "core/db/app_database.h"
#include "core/l10n/language_installer.h"
#include "core/state/app_state.h"
#include "core/state_fixture.h"

#include <QTest>
#include <QWidget>

#include <optional>

namespace braskfin::test {

// A state container on a fake clock with a shown window to host screens and sheets.
struct FeedFixture : StateFixture {
    explicit FeedFixture(const QDateTime &now, QSize windowSize = {1000, 800})
        : StateFixture(now) {
        window.resize(windowSize);
        window.show();
    }
    // Runs even when a failed QCOMPARE returns early, so a language installed by one test does not
    // leak into the next.
    ~FeedFixture() { LanguageInstaller::install(QStringLiteral("en")); }

    // Writes a one-off expense (or a rule, with `recurrence`) as the editor would.
    void addExpense(const QString &id, const QString &title, qint64 amount, const QString &day,
                    const QString &currency = QStringLiteral("RUB"), std::optional<QString> tagId = std::nullopt,
                    const QString &recurrence = QStringLiteral("none"), const QString &note = QString(),
                    std::optional<QString> until = std::nullopt) {
        await(db().upsertExpense(ExpensesCompanion{.id = id,
                                                   .title = title,
                                                   .note = note,
                                                   .amountMinor = amount,
                                                   .currency = currency,
                                                   .tagId = tagId,
                                                   .spentOn = day,
                                                   .recurrence = recurrence,
                                                   .recurrenceUntil = until,
                                                   .updatedAtMs = nowMs()}));
    }

    std::optional<Expense> expense(const QString &id) {
        // A deleted row is still found here, with its flag set, while liveExpenses leaves it out.
        const QList<Expense> rows = await(db().expensesByIdsOnce({id}));
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first();
    }

    QList<Expense> liveExpenses() { return await(db().allExpensesOnce()); }

    // Destroyed before the StateFixture base, so the child widgets go while the state they refer
    // to still exists.
    QWidget window;
};

} // namespace braskfin::test
