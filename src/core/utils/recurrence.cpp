#include "core/utils/recurrence.h"

#include "core/utils/dates.h"

#include <algorithm>

namespace braskfin {

namespace {

// Keeps a rule with a first date far in the past from walking unboundedly towards the window.
constexpr int maxSteps = 3000;

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && QDate::isLeapYear(year) ? 29 : days[month - 1];
}

// The month `months` after the month `baseMonth` of `baseYear`, on `day` or on its last day when it is
// shorter. Plain arithmetic on the parts: turning QDates back into parts would dominate a projection.
QDate addMonthClamped(int baseYear, int baseMonth, int months, int day) {
    const int index = baseMonth - 1 + months;
    const int year = baseYear + index / 12;
    const int month = index % 12 + 1;
    return QDate(year, month, std::min(day, daysInMonth(year, month)));
}

// Local midnights grow with the date, so comparing midnights against the window is comparing dates
// against the first and last day whose midnight lies inside it.
QDate firstDayFrom(const QDateTime &from) {
    const QDate day = from.toLocalTime().date();
    return day.startOfDay() < from ? day.addDays(1) : day;
}

} // namespace

QList<ProjectedExpense> projectRecurring(const QList<Expense> &rules, const QDateTime &from, const QDateTime &to) {
    QList<ProjectedExpense> occurrences;
    if (!from.isValid() || !to.isValid())
        return occurrences;
    const QDate firstDay = firstDayFrom(from);
    const QDate lastDay = to.toLocalTime().date();

    for (const Expense &rule : rules) {
        if (rule.recurrence == u"none")
            continue;
        // A rule whose dates cannot be read is left out rather than guessed at.
        const QDate start = Dates::dateFromKey(rule.spentOn);
        if (!start.isValid())
            continue;
        QDate limit = lastDay;
        if (rule.recurrenceUntil) {
            const QDate until = Dates::dateFromKey(*rule.recurrenceUntil);
            if (!until.isValid())
                continue;
            limit = std::min(limit, until);
        }

        const bool weekly = rule.recurrence == u"weekly";
        const bool yearly = rule.recurrence == u"yearly";
        int startYear = 0, startMonth = 0, startDay = 0;
        start.getDate(&startYear, &startMonth, &startDay);
        QDate current = start;
        // Monthly and yearly dates are always derived from the first date, never from a clamped one. Step n
        // lies exactly n months (or years) after the first date's month, so the step count is the offset.
        for (int step = 0; current <= limit && step < maxSteps; ++step) {
            if (current >= firstDay)
                occurrences.append({rule, Dates::key(current)});
            if (weekly)
                current = current.addDays(7);
            else
                current = addMonthClamped(startYear, startMonth, (step + 1) * (yearly ? 12 : 1), startDay);
        }
    }
    return occurrences;
}

} // namespace braskfin
