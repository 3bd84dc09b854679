/*
 * Checks how today's date, the selected month and the database streams combine into month totals,
 * upcoming payments, undated plan totals and title suggestions. Every test starts a state on a
 * fake clock, writes rows through the fixture's database, and keeps the source streams live with
 * listeners. Stream results arrive later, so tests poll with eventually or await a future before
 * they compare; the derived values are then read directly. The common rule is that a date up to
 * and including today is spent, and a later date inside the selected month is upcoming.
 */
#include "core/db/app_database.h"
#include "core/state/derived.h"
#include "state_fixture.h"
#include "support/row_ids.h"

#include <QTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// The default recurrence of none makes a plain expense. A test that wants a rule must pass a code
// such as monthly, because rules follow a different path from dated expenses.
ExpensesCompanion expense(const QString &id, const QString &spentOn, qint64 amount,
                          const QString &currency = QStringLiteral("RUB"), const QString &title = QStringLiteral("x"),
                          const QString &recurrence = QStringLiteral("none")) {
    return ExpensesCompanion{.id = id,
                             .title = title,
                             .amountMinor = amount,
                             .currency = currency,
                             .spentOn = spentOn,
                             .recurrence = recurrence};
}

// The id doubles as the title. Passing std::nullopt for plannedOn makes the plan undated, which
// moves it from the upcoming list to the undated totals.
WishlistItemsCompanion plan(const QString &id, std::optional<QString> plannedOn, qint64 amount,
                            const QString &currency = QStringLiteral("RUB"), bool purchased = false) {
    return WishlistItemsCompanion{.id = id,
                                  .title = id,
                                  .amountMinor = amount,
                                  .currency = currency,
                                  .plannedOn = plannedOn,
                                  .purchased = purchased};
}

// Flattens each item to "id@date" and keeps the order of the result, so one comparison checks the
// contents, the dates and the sorting. An item without an expense must carry a plan, because the
// plan is dereferenced without a further test.
QStringList upcomingIds(const UpcomingResult &r) {
    QStringList ids;
    for (const UpcomingItem &item : r.items)
        ids << (item.expense ? item.expense->id : item.plan->id) + QLatin1Char('@') + item.date;
    return ids;
}

QStringList titles(const QList<ExpenseSuggestion> &suggestions) {
    QStringList out;
    for (const ExpenseSuggestion &s : suggestions)
        out << s.title;
    return out;
}

// A listener on the month's expenses keeps its stream live, as the feed does.
struct MonthWatch {
    // The callbacks are empty because only the act of listening matters here. Declare the watch
    // after the fixture: locals are destroyed in reverse order, so the subscriptions then end
    // while the state still exists.
    explicit MonthWatch(AppState &state)
        : expenses(state.monthExpensesProvider.listen([] {}))
        , recurring(state.recurringProvider.listen([] {}))
        , wishlist(state.wishlistProvider.listen([] {})) {}
    ProviderSubscription expenses, recurring, wishlist;
};

} // namespace

class TestProvidersDerived : public QObject {
    Q_OBJECT
private slots:
    // Starts one second before midnight with an expense dated tomorrow. When the day turns, that
    // expense must leave the upcoming list and enter the totals without any write to the database,
    // driven by the clock alone.
    void todayChangesOneSecondAfterMidnightAndEverythingFollows() {
        StateFixture f(at("2024-05-10T23:59:59"));
        AppState &s = *f.state;
        await(f.db().upsertExpense(expense("e11", "2024-05-11", 500)));
        MonthWatch watch(s);
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().hasValue(); }));
        QCOMPARE(s.todayProvider.read(), QStringLiteral("2024-05-10"));
        QCOMPARE(s.monthTotalsProvider.read(), CurrencyTotals());
        QCOMPARE(upcomingIds(s.upcomingProvider.read()), QStringList{"e11@2024-05-11"});

        // The subscriptions are kept in named variables because a temporary would end at the
        // semicolon and its counter would never move.
        int todayChanges = 0, totalsChanges = 0, upcomingChanges = 0;
        auto t = s.todayProvider.listen([&] { ++todayChanges; });
        auto m = s.monthTotalsProvider.listen([&] { ++totalsChanges; });
        auto u = s.upcomingProvider.listen([&] { ++upcomingChanges; });
        // Recomputing must not leave the old timers armed.
        s.todayProvider.invalidate();
        s.todayProvider.invalidate();
        // Cleared after the invalidations, since recomputing may itself notify. From here the
        // counters show only what the clock causes.
        todayChanges = totalsChanges = upcomingChanges = 0;

        // This reaches exactly 00:00:00 on the 11th, yet the provider still answers with the 10th.
        // After 999 ms more it is 00:00:00.999, and the last millisecond reaches 00:00:01, where
        // the single change is expected.
        f.clock.advance(1000);
        QCOMPARE(s.todayProvider.read(), QStringLiteral("2024-05-10"));
        QCOMPARE(todayChanges, 0);
        f.clock.advance(999);
        QCOMPARE(todayChanges, 0);
        f.clock.advance(1);
        QCOMPARE(todayChanges, 1);
        QCOMPARE(s.todayProvider.read(), QStringLiteral("2024-05-11"));
        QVERIFY(totalsChanges > 0);
        QVERIFY(upcomingChanges > 0);
        // The 500 was upcoming a moment ago and is now spent. It must show in one place only, so
        // the upcoming list is empty at the same time.
        QCOMPARE(s.monthTotalsProvider.read(), (CurrencyTotals{{Currency::rub, 500}}));
        QVERIFY(s.upcomingProvider.read().items.isEmpty());

        // From 00:00:01 on the 11th, one day leads to 00:00:01 on the 12th. A second change proves
        // that the timer was armed again after the first one fired.
        f.clock.advance(24 * 3600 * 1000);
        QCOMPARE(todayChanges, 2);
        QCOMPARE(s.todayProvider.read(), QStringLiteral("2024-05-12"));

        // The listeners are still held here, so an unchanged count a day later shows that dispose
        // stopped the timer, not that nobody was listening.
        s.dispose();
        f.clock.advance(24 * 3600 * 1000);
        QCOMPARE(todayChanges, 2);
    }

    // Four rows test the filter: a rule dated in May, a plain May expense, a June expense and a
    // soft-deleted May expense. Only the plain one belongs to May, although three of the rows
    // carry a May date.
    void theMonthNeverContainsARuleAndFollowsTheSelectedMonth() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppState &s = *f.state;
        await(f.db().upsertExpense(expense("rule", "2024-05-05", 900, "RUB", "Rent", "monthly")));
        await(f.db().upsertExpense(expense("may", "2024-05-04", 100)));
        await(f.db().upsertExpense(expense("june", "2024-06-01", 200)));
        await(f.db().upsertExpense(expense("gone", "2024-05-06", 300)));
        await(f.db().softDeleteExpense(QStringLiteral("gone")));
        MonthWatch watch(s);
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().hasValue(); }));
        QCOMPARE(idsOf(s.monthExpensesProvider.read().value()), QStringList{"may"});

        s.selectedMonthProvider.set(at("2024-06-01T00:00:00"));
        // Straight after the switch there must be no value. Otherwise the screen would show May's
        // rows under the heading of June until the query finished.
        QVERIFY(!s.monthExpensesProvider.read().hasValue());
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().hasValue(); }));
        QCOMPARE(idsOf(s.monthExpensesProvider.read().value()), QStringList{"june"});
        // A past date's occurrences are not counted by the totals of a future month.
        QCOMPARE(s.monthTotalsProvider.read(), CurrencyTotals());

        // Written while the listener is live, so the list must grow by itself. The later date
        // comes first: june2 on the 2nd stands before june on the 1st.
        await(f.db().upsertExpense(expense("june2", "2024-06-02", 50)));
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().value().size() == 2; }));
        QCOMPARE(idsOf(s.monthExpensesProvider.read().value()), (QStringList{"june2", "june"}));
    }

    // Fixes the border between spent and upcoming: an expense dated today counts as spent. The
    // free USD expense also shows that a zero amount still gives its currency an entry in the
    // month totals.
    void onTheTenthTheTwelfthIsUpcomingAndTheTenthIsSpent() {
        StateFixture f(at("2024-05-10T08:00:00"));
        AppState &s = *f.state;
        await(f.db().upsertExpense(expense("d10", "2024-05-10", 1000)));
        await(f.db().upsertExpense(expense("d12", "2024-05-12", 2000)));
        await(f.db().upsertExpense(expense("free", "2024-05-01", 0, "USD")));
        MonthWatch watch(s);
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().hasValue(); }));
        QCOMPARE(s.monthTotalsProvider.read(), (CurrencyTotals{{Currency::rub, 1000}, {Currency::usd, 0}}));
        const UpcomingResult up = s.upcomingProvider.read();
        QCOMPARE(upcomingIds(up), QStringList{"d12@2024-05-12"});
        QCOMPARE(up.items.first().kind, UpcomingKind::expense);
        QCOMPARE(up.totals, (CurrencyTotals{{Currency::rub, 2000}}));

        // The same id replaces the row instead of adding one. Moving d12 from the 12th to the 9th
        // carries its 2000 over to the spent side, so RUB becomes 1000 + 2000 = 3000 and nothing
        // is left upcoming.
        await(f.db().upsertExpense(expense("d12", "2024-05-09", 2000)));
        QVERIFY(eventually([&] { return s.upcomingProvider.read().items.isEmpty(); }));
        QCOMPARE(s.monthTotalsProvider.read(), (CurrencyTotals{{Currency::rub, 3000}, {Currency::usd, 0}}));
    }

    // The rule starts on 5 April, so its May date exists only as a projection. Seen on the 3rd, 5
    // May lies ahead; on the 5th itself it no longer counts as upcoming, just like a plain expense
    // dated today.
    void aMonthlyRuleIsUpcomingOnlyAfterToday_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("upcoming");
        QTest::newRow("seen on the 10th") << "2024-05-10T12:00:00" << QStringList{};
        QTest::newRow("seen on the 3rd") << "2024-05-03T12:00:00" << QStringList{"rule@2024-05-05"};
        QTest::newRow("seen on the 5th") << "2024-05-05T12:00:00" << QStringList{};
    }
    void aMonthlyRuleIsUpcomingOnlyAfterToday() {
        QFETCH(QString, now);
        QFETCH(QStringList, upcoming);
        StateFixture f(at(now));
        AppState &s = *f.state;
        await(f.db().upsertExpense(expense("rule", "2024-04-05", 4500, "USD", "Loan", "monthly")));
        MonthWatch watch(s);
        // Only the rules need to have arrived. Expenses and wishlist are empty in this test, and a
        // source that is still loading counts as empty too.
        QVERIFY(eventually([&] { return s.recurringProvider.read().hasValue(); }));
        const UpcomingResult up = s.upcomingProvider.read();
        QCOMPARE(upcomingIds(up), upcoming);
        if (!upcoming.isEmpty()) {
            QCOMPARE(up.items.first().kind, UpcomingKind::recurring);
            QCOMPARE(up.totals, (CurrencyTotals{{Currency::usd, 4500}}));
        }
    }

    // Each plan that must be missing breaks one condition: wrong month, already bought, no date,
    // or dated today. Their amounts differ from the expected totals, so one that slipped through
    // would show in the sums as well.
    void plansAreUpcomingOnlyDatedUnboughtAndInsideTheMonth() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppState &s = *f.state;
        await(f.db().upsertWishlistItem(plan("next-month", QStringLiteral("2024-06-15"), 700)));
        await(f.db().upsertWishlistItem(plan("bought", QStringLiteral("2024-05-20"), 800, "RUB", true)));
        await(f.db().upsertWishlistItem(plan("undated", std::nullopt, 900)));
        await(f.db().upsertWishlistItem(plan("today", QStringLiteral("2024-05-10"), 100)));
        await(f.db().upsertWishlistItem(plan("free", QStringLiteral("2024-05-20"), 0, "USD")));
        await(f.db().upsertExpense(expense("later", "2024-05-25", 1000, "USD")));
        await(f.db().upsertExpense(expense("same-day", "2024-05-20", 10)));
        MonthWatch watch(s);
        QVERIFY(eventually(
            [&] { return s.wishlistProvider.read().hasValue() && s.monthExpensesProvider.read().hasValue(); }));
        UpcomingResult up = s.upcomingProvider.read();
        // Same date: the expense was added before the plan and keeps its place.
        QCOMPARE(upcomingIds(up), (QStringList{"same-day@2024-05-20", "free@2024-05-20", "later@2024-05-25"}));
        QCOMPARE(up.items[1].kind, UpcomingKind::plan);
        QVERIFY(!up.items[1].expense);
        // RUB holds only the 10 of same-day. USD is the free plan's 0 plus the 1000 of later.
        QCOMPARE(up.totals, (CurrencyTotals{{Currency::rub, 10}, {Currency::usd, 1000}}));

        s.selectedMonthProvider.set(at("2024-06-01T00:00:00"));
        // Changing the month restarts the expense query, so wait for it again. The plans are
        // already loaded and are only filtered anew.
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().hasValue(); }));
        up = s.upcomingProvider.read();
        QCOMPARE(upcomingIds(up), QStringList{"next-month@2024-06-15"});
        QCOMPARE(up.totals, (CurrencyTotals{{Currency::rub, 700}}));

        // April lies wholly before today, 10 May, so nothing in it can be upcoming and there is no
        // need to wait for its expenses.
        s.selectedMonthProvider.set(at("2024-04-01T00:00:00"));
        QVERIFY(s.upcomingProvider.read().items.isEmpty());
    }

    // Only plans that are both undated and unbought are summed. The zero-priced RUB plan leaves no
    // RUB entry at all, unlike the month totals, where a zero USD expense appears as USD 0.
    void undatedPlansAreTotalledPerCurrency() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppState &s = *f.state;
        auto sub = s.wishlistProvider.listen([] {});
        await(f.db().upsertWishlistItem(plan("laptop", std::nullopt, 150000, "USD")));
        await(f.db().upsertWishlistItem(plan("nothing", std::nullopt, 0, "RUB")));
        await(f.db().upsertWishlistItem(plan("dated", QStringLiteral("2024-05-20"), 300, "RUB")));
        await(f.db().upsertWishlistItem(plan("bought", std::nullopt, 400, "RUB", true)));
        // The listener was attached before the writes, so shorter lists may arrive first. Wait for
        // all four plans, the bought one included, because the provider lists them unfiltered;
        // valueOrNull gives null while nothing has loaded.
        QVERIFY(eventually([&] {
            const auto *plans = s.wishlistProvider.read().valueOrNull();
            return plans && plans->size() == 4;
        }));
        QCOMPARE(s.undatedPlansTotalsProvider.read(), (CurrencyTotals{{Currency::usd, 150000}}));
    }

    // Loading and failure must stay distinct: a loading source gives empty results that fill in
    // later, while a failed one must surface as an error and not pass for a month without
    // expenses.
    void aFailedSourceIsPassedOnAndLoadingCountsAsEmpty() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppState &s = *f.state;
        await(f.db().upsertExpense(expense("d1", "2024-05-01", 100)));
        MonthWatch watch(s);
        QVERIFY(s.monthExpensesProvider.read().isLoading());
        QCOMPARE(s.monthTotalsProvider.read(), CurrencyTotals());
        QVERIFY(s.upcomingProvider.read().items.isEmpty());
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().hasValue(); }));
        QCOMPARE(s.monthTotalsProvider.read(), (CurrencyTotals{{Currency::rub, 100}}));

        // Close first, then change the month. May's value is already loaded, and it is the new
        // query for April that meets the closed database.
        f.db().close();
        s.selectedMonthProvider.set(at("2024-04-01T00:00:00"));
        QVERIFY(eventually([&] { return s.monthExpensesProvider.read().hasError(); }));
        QVERIFY(s.monthTotalsProvider.error());
        QVERIFY_THROWS_EXCEPTION(std::exception, s.upcomingProvider.read());
    }

    // Titles that differ only in case or outer spaces form one group. Groups rank by number of
    // uses, then by the most recent use, and the list ends after six.
    void suggestionsGroupTitlesAndRankThem() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppState &s = *f.state;
        const auto add = [&](const char *id, const char *title, qint64 amount = 100) {
            // Gives every row a later time than the one before. All rows share the same spent
            // date, so without this step nothing would decide between titles used equally often.
            f.clock.advance(1000);
            await(f.db().upsertExpense(expense(id, "2024-05-01", amount, "RUB", QString::fromUtf8(title))));
        };
        add("c1", " Coffee", 250);
        add("c2", "coffee", 260);
        add("c3", "COFFEE ", 270);
        // The dash is used twice, as often as taxi, and would take a place in the list if it were
        // not left out. The blank title is dropped as well.
        add("dash", "—");
        add("dash2", " — ");
        add("blank", "   ");
        add("t1", "Taxi");
        add("t2", "taxi");
        add("b1", "Bread");
        add("m1", "Milk");
        add("p1", "Pizza");
        add("k1", "Kino");
        add("s1", "Soap");
        add("z1", "Zoo");
        await(f.db().upsertExpense(expense("rule", "2024-05-01", 1, "RUB", "Rule title", "monthly")));

        auto sub = s.suggestionsProvider.listen([] {});
        const QList<ExpenseSuggestion> got = await(s.suggestionsProvider.future());
        // Coffee has three uses and taxi two; the newest spelling represents the group, trailing
        // space included. The four newest single titles fill the remaining places, which pushes
        // out Milk and Bread. The monthly rule's title does not appear.
        QCOMPARE(titles(got), (QStringList{"COFFEE ", "taxi", "Zoo", "Soap", "Kino", "Pizza"}));
        QCOMPARE(got.first().amountMinor, 270);
        QCOMPARE(got.first().currency, QStringLiteral("RUB"));
    }

    // The list stays fixed while someone listens, so suggestions do not shift under the user.
    // Cake, added during the first listening, shows only after that subscription has ended and a
    // new one has begun.
    void suggestionsAreComputedOncePerListening() {
        StateFixture f(at("2024-05-10T12:00:00"));
        AppState &s = *f.state;
        await(f.db().upsertExpense(expense("a", "2024-05-01", 100, "RUB", "Tea")));
        {
            auto sub = s.suggestionsProvider.listen([] {});
            QCOMPARE(titles(await(s.suggestionsProvider.future())), QStringList{"Tea"});
            f.clock.advance(1000);
            await(f.db().upsertExpense(expense("b", "2024-05-01", 100, "USD", "Cake")));
            QCOMPARE(titles(s.suggestionsProvider.read().value()), QStringList{"Tea"});
        }
        // The inner scope has just destroyed the only subscription, and with it the computed
        // value. The next listener therefore queries the database again.
        QVERIFY(!s.suggestionsProvider.isComputed());
        auto sub = s.suggestionsProvider.listen([] {});
        QCOMPARE(titles(await(s.suggestionsProvider.future())), (QStringList{"Cake", "Tea"}));
    }
};

QTEST_GUILESS_MAIN(TestProvidersDerived)
#include "tst_providers_derived.moc"
