#pragma once

#include "core/db/records.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace braskfin {

// One occurrence of a recurring rule: the rule and the day key it falls on.
struct ProjectedExpense {
    Expense rule;
    QString date;

    bool operator==(const ProjectedExpense &) const = default;
};

// The occurrences of `rules` whose local midnight lies in [from, to]: each rule's in date order, rules in the
// order given. Rows with recurrence "none" are skipped; "weekly" steps 7 calendar days, "yearly" a year, and
// "monthly" or any other code a month, always counted from the first date and clamped to shorter months.
// A rule stops after 3000 steps from its first date, however far away the window is.
QList<ProjectedExpense> projectRecurring(const QList<Expense> &rules, const QDateTime &from, const QDateTime &to);

} // namespace braskfin
