/*
 * Checks the projection of recurring rules onto a window of time. Each rule is stepped weekly,
 * monthly or yearly from its first date, and the dates that fall between the two ends of the
 * window come back together with the rule. The main table covers clamped month ends, the ends of
 * the window and of the rule, unknown codes and the step limit; further tests cover several rules
 * at once and changes of the clock. Nothing here touches a database.
 */
#include "core/utils/dates.h"
#include "core/utils/recurrence.h"
#include "support/scoped_time_zone.h"

#include <QTest>

using namespace braskfin;
using braskfin::test::ScopedTimeZone;

namespace {

// The id goes into the title too, so rules with different ids differ in more than one field.
// Leaving out until gives a rule without an end.
Expense makeRule(const QString &id, const QString &spentOn, const QString &recurrence,
                 std::optional<QString> until = std::nullopt) {
    Expense rule;
    rule.id = id;
    rule.title = QStringLiteral("Rent ") + id;
    rule.amountMinor = 4'500'000;
    rule.currency = QStringLiteral("RUB");
    rule.spentOn = spentOn;
    rule.recurrence = recurrence;
    rule.recurrenceUntil = std::move(until);
    return rule;
}

// Adds elapsed time to the start of the day. The window tests use the hour to place an end inside
// a day, while the occurrences themselves count from the start of theirs.
QDateTime at(const QString &key, int hour = 0, int minute = 0) {
    return Dates::parseKey(key).addSecs(hour * 3600 + minute * 60);
}

QStringList datesOf(const QList<ProjectedExpense> &occurrences) {
    QStringList dates;
    for (const ProjectedExpense &p : occurrences)
        dates << p.date;
    return dates;
}

} // namespace

class TestRecurrence : public QObject {
    Q_OBJECT
private slots:
    // One row per border case. The window includes both of its ends, so an occurrence exactly on
    // from or to is expected in the list.
    void projection_data() {
        QTest::addColumn<QString>("spentOn");
        QTest::addColumn<QString>("recurrence");
        QTest::addColumn<QString>("until"); // empty: no end
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("expected");

        // Each date is reckoned from the first one, not from the one before. Stepping on from 29
        // February would give 29 March and lose the 31st for good.
        QTest::newRow("monthly from the 31st clamps and comes back")
            << "2024-01-31"
            << "monthly"
            << "" << at("2024-01-01") << at("2024-05-31")
            << QStringList{"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"};
        QTest::newRow("monthly carries into the next year")
            << "2024-11-30"
            << "monthly"
            << "" << at("2024-11-01") << at("2025-03-31")
            << QStringList{"2024-11-30", "2024-12-30", "2025-01-30", "2025-02-28", "2025-03-30"};
        // The first date lies before the window and is left out. Common years clamp to 28
        // February, and 2028 returns to the 29th.
        QTest::newRow("yearly from a leap day") << "2024-02-29"
                                                << "yearly"
                                                << "" << at("2024-03-01") << at("2028-12-31")
                                                << QStringList{"2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"};
        // The window does not shift the rhythm. Counting from 1 January gives the 8th, before the
        // window, and then the 15th, 22nd and 29th.
        QTest::newRow("weekly inside a window")
            << "2024-01-01"
            << "weekly"
            << "" << at("2024-01-10") << at("2024-01-31") << QStringList{"2024-01-15", "2024-01-22", "2024-01-29"};
        QTest::newRow("end date is included") << "2024-01-01"
                                              << "weekly"
                                              << "2024-01-15" << at("2024-01-01") << at("2024-01-31")
                                              << QStringList{"2024-01-01", "2024-01-08", "2024-01-15"};
        // The end is compared with the clamped date. The February occurrence falls on the 29th,
        // the end date itself, and is still included.
        QTest::newRow("end date on a clamped day")
            << "2024-01-31"
            << "monthly"
            << "2024-02-29" << at("2024-01-01") << at("2024-12-31") << QStringList{"2024-01-31", "2024-02-29"};
        QTest::newRow("end before the first date")
            << "2024-01-10"
            << "weekly"
            << "2024-01-09" << at("2024-01-01") << at("2024-12-31") << QStringList{};
        QTest::newRow("first date after the window")
            << "2024-02-01"
            << "monthly"
            << "" << at("2024-01-01") << at("2024-01-31", 23, 59) << QStringList{};
        // The occurrence on the 8th counts from midnight, which is before 10:00, so the list
        // starts a week later.
        QTest::newRow("from later in the day leaves that day out")
            << "2024-01-01"
            << "weekly"
            << "" << at("2024-01-08", 10) << at("2024-01-22") << QStringList{"2024-01-15", "2024-01-22"};
        QTest::newRow("to later in the day keeps that day")
            << "2024-01-01"
            << "weekly"
            << "" << at("2024-01-01") << at("2024-01-08", 10) << QStringList{"2024-01-01", "2024-01-08"};
        // A code that is not recognised falls back to monthly steps instead of dropping the rule.
        // Only none means that there is no rule.
        QTest::newRow("unknown code is monthly") << "2024-01-31"
                                                 << "daily"
                                                 << "" << at("2024-01-01") << at("2024-04-30")
                                                 << QStringList{"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"};
        QTest::newRow("codes are case-sensitive")
            << "2024-01-01"
            << "Weekly"
            << "" << at("2024-01-01") << at("2024-03-01") << QStringList{"2024-01-01", "2024-02-01", "2024-03-01"};
        QTest::newRow("none is not a rule") << "2024-01-01"
                                            << "none"
                                            << "" << at("2024-01-01") << at("2024-12-31") << QStringList{};

        // Step 0 is the first date itself, so 3000 steps end at step 2999. That is 20,993 days
        // after 1 January 1900, or 24 June 1957; step 3000 would be 1 July 1957.
        const QDate weeklyStart(1900, 1, 1);
        const QString step2999 = Dates::key(weeklyStart.addDays(7 * 2999));
        const QString step3000 = Dates::key(weeklyStart.addDays(7 * 3000));
        QTest::newRow("weekly stops after 3000 steps from the first date")
            << Dates::key(weeklyStart) << "weekly"
            << "" << at(step2999) << at(step3000) << QStringList{step2999};
        // Steps before the window use up the limit too. A rule this old yields nothing here,
        // although its weekly rhythm would reach into the window.
        QTest::newRow("weekly more than 3000 steps before the window")
            << Dates::key(weeklyStart) << "weekly"
            << "" << at(step3000) << at(step3000).addYears(1) << QStringList{};
        // Step 2999 is 249 years and 11 months after January 2000, which is December 2249. The
        // window runs on to March 2250 to show that nothing follows.
        QTest::newRow("monthly stops after 3000 steps, 250 years")
            << "2000-01-31"
            << "monthly"
            << "" << at("2249-11-01") << at("2250-03-31") << QStringList{"2249-11-30", "2249-12-31"};
    }
    void projection() {
        QFETCH(QString, spentOn);
        QFETCH(QString, recurrence);
        QFETCH(QString, until);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, expected);
        // The table writes "no end" as an empty string, while the rule needs an empty optional. An
        // empty string passed on would be an end date that cannot be read.
        const Expense rule =
            makeRule("r", spentOn, recurrence, until.isEmpty() ? std::nullopt : std::optional<QString>(until));
        const QList<ProjectedExpense> occurrences = projectRecurring({rule}, from, to);
        QCOMPARE(datesOf(occurrences), expected);
        // Every occurrence must carry its rule unchanged, with the original first date; only the
        // separate date field moves.
        for (const ProjectedExpense &p : occurrences)
            QCOMPARE(p.rule, rule);
    }

    // The result is grouped by rule in the order of the input, not sorted by date: b comes first
    // although a has earlier dates. A rule with an unreadable end is dropped whole, not treated as
    // endless, and one bad rule does not stop those after it.
    void rulesKeepTheirOrderAndUnreadableOnesAreLeftOut() {
        const QList<Expense> rules{
            makeRule("b", "2024-01-20", "monthly"), makeRule("plain", "2024-01-05", "none"),
            makeRule("bad", "20240105", "weekly"),  makeRule("bad-end", "2024-01-05", "weekly", "soon"),
            makeRule("a", "2024-01-03", "weekly"),
        };
        const QList<ProjectedExpense> occurrences = projectRecurring(rules, at("2024-01-01"), at("2024-02-29"));
        QStringList seen;
        for (const ProjectedExpense &p : occurrences)
            seen << p.rule.id + " " + p.date;
        QCOMPARE(seen, (QStringList{"b 2024-01-20", "b 2024-02-20", "a 2024-01-03", "a 2024-01-10", "a 2024-01-17",
                                    "a 2024-01-24", "a 2024-01-31", "a 2024-02-07", "a 2024-02-14", "a 2024-02-21",
                                    "a 2024-02-28"}));
    }

    // Berlin changed its clocks on 31 March and 27 October 2024, and each row crosses one of those
    // nights between its second and third dates.
    void weeklyKeepsItsWeekdayAcrossDaylightSaving_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("clocks go forward")
            << "2024-03-18" << QStringList{"2024-03-18", "2024-03-25", "2024-04-01", "2024-04-08"};
        QTest::newRow("clocks go back") << "2024-10-14"
                                        << QStringList{"2024-10-14", "2024-10-21", "2024-10-28", "2024-11-04"};
    }
    // Adding 168 hours per week would go wrong here. From midnight on 21 October it gives 23:00 on
    // the 27th, a day early; from 25 March it gives 01:00 on 1 April, past the end of a window
    // that closes at midnight.
    void weeklyKeepsItsWeekdayAcrossDaylightSaving() {
        QFETCH(QString, start);
        QFETCH(QStringList, expected);
        // Set the zone before building any date, since the window ends must be midnights in
        // Berlin.
        ScopedTimeZone berlin("Europe/Berlin");
        const QDateTime from = at(start);
        const QList<ProjectedExpense> occurrences =
            projectRecurring({makeRule("w", start, "weekly")}, from, at(expected.last()));
        QCOMPARE(datesOf(occurrences), expected);
        // A window that begins at a midnight after the change still holds that day.
        QCOMPARE(datesOf(projectRecurring({makeRule("w", start, "weekly")}, at(expected[2]), at(expected[2]))),
                 QStringList{expected[2]});
    }
};

QTEST_GUILESS_MAIN(TestRecurrence)
#include "tst_recurrence.moc"
