/*
 * Checks the month screen as a whole: day cards, totals, budget line, upcoming card, month
 * buttons, language and window width. A test sets up rows and budgets on a fixed date, opens the
 * screen, then finds widgets by object name and compares their texts. The database answers on its
 * own thread, so the first look at any content is a polling one. Later steps move the fake clock,
 * switch the month or add rows while the screen stays open, to see it follow the state.
 */
#include "core/l10n/language_installer.h"
#include "core/utils/dates.h"
#include "features/expenses/expense_tile.h"
#include "features/expenses/home_screen.h"
#include "feed_fixture.h"
#include "ui/widgets/amount_label.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// Amounts use a no-break space between thousands, which looks like a plain space in a failure
// message but does not compare equal to one.
const QString nbsp = QStringLiteral("\u00A0");

struct ScreenFixture : FeedFixture {
    explicit ScreenFixture(const QDateTime &now, QSize size = {900, 900})
        : FeedFixture(now, size) {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Has to run before dayCards, visibleNamed and budgetTexts, which all search inside the
    // screen. Its layout slot comes from the constructor.
    HomeScreen *open() {
        screen = new HomeScreen(*state, &window);
        window.layout()->addWidget(screen);
        (void)QTest::qWaitFor([this] { return screen->isVisible(); }, 2000);
        return screen;
    }

    // Waits until the feed shows `count` day cards (the database answers on its own thread).
    QList<QWidget *> dayCards(int count) {
        // On a timeout the last list found is returned, whatever its size. Tests ask again after a
        // change of clock, language or data, as the feed may have replaced its cards.
        QList<QWidget *> cards;
        (void)QTest::qWaitFor(
            [&] {
                cards = visibleNamed(QStringLiteral("dayCard"));
                return cards.size() == count;
            },
            5000);
        return cards;
    }

    // The result follows the order of the widget tree, which tests rely on when they index it.
    QList<QWidget *> visibleNamed(const QString &name) {
        QList<QWidget *> found;
        for (QWidget *w : screen->findChildren<QWidget *>(name)) {
            // Asks whether anything between the widget and the screen is hidden, so a widget
            // inside a hidden section is left out even if it was not hidden itself.
            if (w->isVisibleTo(screen))
                found.append(w);
        }
        return found;
    }

    // One text for each budget on show. It is read afresh on each call, which lets QTRY_COMPARE
    // poll it.
    QStringList budgetTexts() {
        QStringList texts;
        for (QWidget *entry : visibleNamed(QStringLiteral("budgetEntry")))
            texts << entry->findChild<QLabel *>(QStringLiteral("budgetText"))->text();
        return texts;
    }

    // A plan without a day counts as undated and goes into a separate total; an amount of 0 stands
    // for a plan with no price. The title is the same for all plans because the tests tell them
    // apart by icon and amount.
    void addPlan(const QString &id, qint64 amount, std::optional<QString> day) {
        await(db().upsertWishlistItem(WishlistItemsCompanion{.id = id,
                                                             .title = QStringLiteral("Bike"),
                                                             .note = QString(),
                                                             .amountMinor = amount,
                                                             .currency = QStringLiteral("RUB"),
                                                             .plannedOn = day,
                                                             .updatedAtMs = nowMs()}));
    }

    // Null until open() runs; afterwards owned by the window.
    HomeScreen *screen = nullptr;
};

// A missing label and an empty one both give an empty string, so a comparison with QString()
// accepts either.
QString labelOf(QWidget *card, const char *name) {
    auto *label = card->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

QStringList tileIds(QWidget *card) {
    QStringList ids;
    for (ExpenseTile *tile : card->findChildren<ExpenseTile *>())
        ids << tile->expense().id;
    return ids;
}

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

private slots:
    void daysAreGroupedNewestFirst();
    void labelsInRussian();
    void budgetLine_data();
    void budgetLine();
    void budgetLineOnlyForTheCurrentMonth();
    void budgetLineAtTheTurnOfTheMonthNeverDividesByZero();
    void nextMonthAfterDecemberIsJanuary();
    void upcomingCardListsWhatIsToCome();
    void emptyMonthShowsTheEmptyState();
    void wideAndNarrowLayouts();
};

void TestHomeScreen::daysAreGroupedNewestFirst() {
    ScreenFixture fx(at(QStringLiteral("2025-03-12T10:00:00")));
    fx.addExpense(QStringLiteral("a"), QStringLiteral("Lunch"), 50000, QStringLiteral("2025-03-12"));
    // Makes "b" newer than "a" on the same day; the newer one is expected first in the card.
    fx.clock.advance(1000);
    fx.addExpense(QStringLiteral("b"), QStringLiteral("App"), 300, QStringLiteral("2025-03-12"), QStringLiteral("USD"));
    fx.addExpense(QStringLiteral("c"), QStringLiteral("Bus"), 6000, QStringLiteral("2025-03-11"));
    fx.addExpense(QStringLiteral("d"), QStringLiteral("Rent"), 2500000, QStringLiteral("2025-03-01"));
    // Two days ahead of the clock, so it gets no day card and is left out of the spending until
    // the 14th.
    fx.addExpense(QStringLiteral("future"), QStringLiteral("Dentist"), 400000, QStringLiteral("2025-03-14"));
    fx.addExpense(QStringLiteral("rule"), QStringLiteral("Gym"), 200000, QStringLiteral("2025-03-05"),
                  QStringLiteral("RUB"), std::nullopt, QStringLiteral("monthly"));
    fx.open();

    const QList<QWidget *> cards = fx.dayCards(3);
    // The cards are for the 12th, the 11th and the 1st. The rule gets no card of its own for the
    // 5th.
    QCOMPARE(cards.size(), 3);
    QCOMPARE(cards[0]->property("dayKey").toString(), QStringLiteral("2025-03-12"));
    QCOMPARE(labelOf(cards[0], "dayLabel"), QStringLiteral("Today"));
    QCOMPARE(tileIds(cards[0]), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // The currencies in the order they first occur among the day's expenses.
    QCOMPARE(labelOf(cards[0], "dayTotals"), QStringLiteral("Total: $3 · 500 ₽"));
    QCOMPARE(labelOf(cards[1], "dayLabel"), QStringLiteral("Yesterday"));
    // A day with a single expense shows no total, since it would just repeat the row.
    QCOMPARE(labelOf(cards[1], "dayTotals"), QString());
    QCOMPARE(labelOf(cards[2], "dayLabel"), QStringLiteral("1 March, Saturday"));
    QCOMPARE(tileIds(cards[2]), QStringList{QStringLiteral("d")});

    // The future expense and the rule wait in the upcoming card.
    QStringList upcoming;
    for (QWidget *row : fx.visibleNamed(QStringLiteral("upcomingRow")))
        upcoming << row->findChild<QWidget *>(QStringLiteral("upcomingKind"))->property("iconName").toString();
    // A single row is expected, the dentist's. The rule's day in March, the 5th, has already
    // passed.
    QCOMPARE(upcoming, QStringList{QStringLiteral("schedule")});

    // Spending so far: the future one is not counted.
    QList<QWidget *> totals;
    QTRY_COMPARE((totals = fx.visibleNamed(QStringLiteral("animatedTotal"))).size(), 2);
    // 50000 + 6000 + 2500000 = 2556000 minor units, or 25 560 ₽; neither the dentist nor the rule
    // is in the sum. It is polled because the shown number can take a while to reach its final
    // value.
    QTRY_COMPARE(static_cast<AmountLabel *>(totals[0])->text(), QStringLiteral("25") + nbsp + "560 ₽");
    QTRY_COMPARE(static_cast<AmountLabel *>(totals[1])->text(), QStringLiteral("$3"));

    // The next day, yesterday's card becomes older and the future expense is still waiting.
    fx.clock.advanceTo(at(QStringLiteral("2025-03-13T00:00:01")));
    QTRY_COMPARE(labelOf(fx.dayCards(3)[0], "dayLabel"), QStringLiteral("Yesterday"));
    QCOMPARE(labelOf(fx.dayCards(3)[1], "dayLabel"), QStringLiteral("11 March, Tuesday"));
    fx.clock.advanceTo(at(QStringLiteral("2025-03-14T00:00:01")));
    // Four cards now: the dentist's day has come, so the expense moves from the upcoming card into
    // the feed.
    QTRY_COMPARE(labelOf(fx.dayCards(4)[0], "dayLabel"), QStringLiteral("Today"));
    QCOMPARE(tileIds(fx.dayCards(4)[0]), QStringList{QStringLiteral("future")});
}

void TestHomeScreen::labelsInRussian() {
    ScreenFixture fx(at(QStringLiteral("2025-03-12T10:00:00")));
    // Installed before the screen opens, so the labels are Russian from the start. The fixture's
    // destructor restores English if a check fails before the switch below.
    LanguageInstaller::install(QStringLiteral("ru"));
    fx.addExpense(QStringLiteral("a"), QStringLiteral("Обед"), 50000, QStringLiteral("2025-03-12"));
    fx.addExpense(QStringLiteral("b"), QStringLiteral("Кофе"), 20000, QStringLiteral("2025-03-12"));
    fx.addExpense(QStringLiteral("c"), QStringLiteral("Такси"), 6000, QStringLiteral("2025-03-11"));
    fx.addExpense(QStringLiteral("d"), QStringLiteral("Аренда"), 2500000, QStringLiteral("2025-03-01"));
    fx.open();
    const QList<QWidget *> cards = fx.dayCards(3);
    QCOMPARE(labelOf(cards[0], "dayLabel"), QStringLiteral("Сегодня"));
    // 50000 + 20000 = 70000, shown as 700 ₽: a whole amount has no decimals.
    QCOMPARE(labelOf(cards[0], "dayTotals"), QStringLiteral("Итого: 700 ₽"));
    QCOMPARE(labelOf(cards[1], "dayLabel"), QStringLiteral("Вчера"));
    QCOMPARE(labelOf(cards[2], "dayLabel"), QStringLiteral("1 марта, суббота"));
    // The month on its own is in the nominative.
    QCOMPARE(fx.screen->findChild<QLabel *>(QStringLiteral("monthTitle"))->text(), QStringLiteral("Потрачено за март"));

    // Switching the language back rebuilds the open screen.
    LanguageInstaller::install(QStringLiteral("en"));
    // The label is looked up inside the macro, so each retry finds the current one even if the
    // rebuild replaced it.
    QTRY_COMPARE(fx.screen->findChild<QLabel *>(QStringLiteral("monthTitle"))->text(),
                 QStringLiteral("Spent in March"));
    QTRY_COMPARE(labelOf(fx.dayCards(3)[0], "dayLabel"), QStringLiteral("Today"));
}

// The amount left is the budget minus the spending, and the daily share divides that by the days
// left, today included. In the first row 3000000 - 1000000 = 2000000, and over 20 days that is
// 100000 a day, or 1 000 ₽.
void TestHomeScreen::budgetLine_data() {
    QTest::addColumn<QString>("now");
    QTest::addColumn<qint64>("spent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("over");
    // A budget of 30 000 ₽ in every row; the 12th of March leaves 20 days including today.
    QTest::newRow("left and per day") << "2025-03-12T10:00:00" << qint64(1000000)
                                      << "20" + nbsp + "000 ₽ left · 1" + nbsp + "000 ₽/day" << false;
    // 3100000 - 3000000 = 100000 over. Once the budget is exceeded the text gives the excess and
    // drops the daily share.
    QTest::newRow("over budget") << "2025-03-12T10:00:00" << qint64(3100000) << "1" + nbsp + "000 ₽ over budget"
                                 << true;
    // Spending equal to the budget does not count as over.
    QTest::newRow("exactly spent") << "2025-03-12T10:00:00" << qint64(3000000) << "0 ₽ left · 0 ₽/day" << false;
    // On the 31st one day is left, today, so the daily share equals the whole remainder.
    QTest::newRow("last day counts as one") << "2025-03-31T10:00:00" << qint64(1000000)
                                            << "20" + nbsp + "000 ₽ left · 20" + nbsp + "000 ₽/day" << false;
    // One minor unit is left for two days, the 30th and the 31st. Half a unit rounds down to 0,
    // while the amount left still shows its 0,01.
    QTest::newRow("per day rounds down") << "2025-03-30T10:00:00" << qint64(2999999) << "0,01 ₽ left · 0 ₽/day"
                                         << false;
}

void TestHomeScreen::budgetLine() {
    QFETCH(QString, now);
    QFETCH(qint64, spent);
    QFETCH(QString, text);
    QFETCH(bool, over);
    ScreenFixture fx(at(now));
    await(fx.state->budgetProvider.read().setBudget(Currency::rub, 3000000));
    // Dated the 1st, which is already past on each row's date, so the whole amount counts as
    // spent.
    fx.addExpense(QStringLiteral("a"), QStringLiteral("Everything"), spent, QStringLiteral("2025-03-01"));
    fx.open();
    QTRY_COMPARE(fx.budgetTexts(), QStringList{text});
    QCOMPARE(fx.visibleNamed(QStringLiteral("budgetEntry")).first()->property("overBudget").toBool(), over);
}

void TestHomeScreen::budgetLineOnlyForTheCurrentMonth() {
    ScreenFixture fx(at(QStringLiteral("2025-03-12T10:00:00")));
    await(fx.state->budgetProvider.read().setBudget(Currency::rub, 3000000));
    await(fx.state->budgetProvider.read().setBudget(Currency::usd, 10000));
    fx.addExpense(QStringLiteral("a"), QStringLiteral("Tea"), 100000, QStringLiteral("2025-03-01"));
    fx.open();
    QTRY_COMPARE(fx.budgetTexts().size(), 2);
    // Nothing was spent in dollars, so all 10000 is left: $100, and over 20 days 500 a day, or $5.
    // The dollar entry comes after the rouble one.
    QCOMPARE(fx.budgetTexts().last(), QStringLiteral("$100 left · $5/day"));
    QTest::mouseClick(fx.screen->findChild<QAbstractButton *>(QStringLiteral("previousMonth")), Qt::LeftButton);
    // The budgets are still set; the line goes away because February is not the current month.
    QTRY_VERIFY(fx.budgetTexts().isEmpty());
}

void TestHomeScreen::budgetLineAtTheTurnOfTheMonthNeverDividesByZero() {
    ScreenFixture fx(at(QStringLiteral("2025-03-31T23:59:59")));
    await(fx.state->budgetProvider.read().setBudget(Currency::rub, 3000000));
    fx.open();
    QTRY_COMPARE(fx.budgetTexts().size(), 1);
    // The clock has reached April while today's key still says the 31st of March.
    fx.clock.setNow(at(QStringLiteral("2025-04-01T00:00:00")));
    // Selects April, so the month on show matches the clock while today's key still lies before
    // it.
    fx.state->selectedMonthProvider.set(Dates::monthStart(at(QStringLiteral("2025-04-01T00:00:00"))));
    // Confirms the mismatch this test needs: setNow moved the clock but left today's key as it
    // was.
    QCOMPARE(fx.state->todayProvider.read(), QStringLiteral("2025-03-31"));
    // The days left come out as 1, not as April's 30: 3000000 / 1 is 30 000 ₽ a day, and nothing
    // has been spent.
    QTRY_COMPARE(fx.budgetTexts(), QStringList{"30" + nbsp + "000 ₽ left · 30" + nbsp + "000 ₽/day"});
}

void TestHomeScreen::nextMonthAfterDecemberIsJanuary() {
    ScreenFixture fx(at(QStringLiteral("2025-12-20T10:00:00")));
    fx.open();
    auto *title = fx.screen->findChild<QLabel *>(QStringLiteral("monthTitle"));
    QCOMPARE(title->text(), QStringLiteral("Spent in December"));
    QTest::mouseClick(fx.screen->findChild<QAbstractButton *>(QStringLiteral("nextMonth")), Qt::LeftButton);
    // The selected month changes within the click itself, so it can be read at once; the title is
    // polled as it catches up later.
    QCOMPARE(Dates::key(fx.state->selectedMonthProvider.read()), QStringLiteral("2026-01-01"));
    QTRY_COMPARE(title->text(), QStringLiteral("Spent in January"));
    // Two steps back from January 2026 cross the turn of the year the other way, through December
    // to November 2025.
    QTest::mouseClick(fx.screen->findChild<QAbstractButton *>(QStringLiteral("previousMonth")), Qt::LeftButton);
    QTest::mouseClick(fx.screen->findChild<QAbstractButton *>(QStringLiteral("previousMonth")), Qt::LeftButton);
    QCOMPARE(Dates::key(fx.state->selectedMonthProvider.read()), QStringLiteral("2025-11-01"));
}

void TestHomeScreen::upcomingCardListsWhatIsToCome() {
    ScreenFixture fx(at(QStringLiteral("2025-03-12T10:00:00")));
    fx.addPlan(QStringLiteral("free"), 0, QStringLiteral("2025-03-20"));
    // Has no date, so it gets no row and counts towards the undated total alone.
    fx.addPlan(QStringLiteral("someday"), 1500000, std::nullopt);
    fx.addExpense(QStringLiteral("february"), QStringLiteral("Tea"), 10000, QStringLiteral("2025-02-10"));
    fx.addExpense(QStringLiteral("dentist"), QStringLiteral("Dentist"), 400000, QStringLiteral("2025-03-14"));
    // The rule started in January; the row expected in March is its occurrence on the 25th.
    fx.addExpense(QStringLiteral("rent"), QStringLiteral("Rent"), 2500000, QStringLiteral("2025-01-25"),
                  QStringLiteral("RUB"), std::nullopt, QStringLiteral("monthly"));
    fx.open();
    QList<QWidget *> rows;
    QTRY_COMPARE((rows = fx.visibleNamed(QStringLiteral("upcomingRow"))).size(), 3);
    // Rows go by date: the dentist on the 14th, the unpriced plan on the 20th, the rent on the
    // 25th.
    QCOMPARE(rows[0]->property("amountText").toString(), "4" + nbsp + "000 ₽");
    // An amount of 0 is shown as a dash, not as 0 ₽.
    QCOMPARE(rows[1]->property("amountText").toString(), QStringLiteral("\u2014"));
    QCOMPARE(rows[1]->findChild<QWidget *>(QStringLiteral("upcomingKind"))->property("iconName").toString(),
             QStringLiteral("favorite_border"));
    QCOMPARE(rows[2]->findChild<QWidget *>(QStringLiteral("upcomingKind"))->property("iconName").toString(),
             QStringLiteral("repeat"));
    // The plan of 0 adds nothing to the totals.
    QStringList totals;
    for (QWidget *w : fx.visibleNamed(QStringLiteral("upcomingTotal")))
        totals << static_cast<AmountLabel *>(w)->text();
    // 400000 for the dentist and 2500000 for the rent make 2900000, or 29 000 ₽. The undated plan
    // of 1500000 is kept apart below.
    QCOMPARE(totals, QStringList{"29" + nbsp + "000 ₽"});
    QCOMPARE(fx.screen->findChild<QLabel *>(QStringLiteral("undatedTotals"))->text(), "~15" + nbsp + "000 ₽");
    QCOMPARE(fx.screen->findChild<QLabel *>(QStringLiteral("upcomingTitle"))->text(), QStringLiteral("UPCOMING"));

    // A month in the past has nothing to come, but still shows the wishes without a date.
    QTest::mouseClick(fx.screen->findChild<QAbstractButton *>(QStringLiteral("previousMonth")), Qt::LeftButton);
    QTRY_VERIFY(fx.visibleNamed(QStringLiteral("upcomingRow")).isEmpty());
    QTRY_COMPARE(fx.visibleNamed(QStringLiteral("nothingScheduled")).size(), 1);

    // Tapping the expense row opens it in the editor; the plan row opens nothing yet.
    QTest::mouseClick(fx.screen->findChild<QAbstractButton *>(QStringLiteral("nextMonth")), Qt::LeftButton);
    // The rows are fetched again because the ones found earlier were for the month as it was
    // before leaving it.
    QTRY_COMPARE((rows = fx.visibleNamed(QStringLiteral("upcomingRow"))).size(), 3);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    // Gives a sheet time to appear, since its absence cannot be polled for.
    QTest::qWait(50);
    QVERIFY(!fx.window.findChild<QWidget *>(QStringLiteral("quickAddSheet")));
    QTest::mouseClick(rows[0], Qt::LeftButton);
    QTRY_VERIFY(fx.window.findChild<QWidget *>(QStringLiteral("quickAddSheet")));
    QCOMPARE(fx.window.findChild<QLabel *>(QStringLiteral("sheetTitle"))->text(), QStringLiteral("Edit expense"));
}

void TestHomeScreen::emptyMonthShowsTheEmptyState() {
    ScreenFixture fx(at(QStringLiteral("2025-03-12T10:00:00")));
    fx.addExpense(QStringLiteral("old"), QStringLiteral("Tea"), 100000, QStringLiteral("2025-02-11"));
    fx.open();
    QTRY_VERIFY(fx.screen->findChild<QWidget *>(QStringLiteral("feedEmptyState"))->isVisibleTo(fx.screen));
    QVERIFY(fx.visibleNamed(QStringLiteral("dayCard")).isEmpty());
    const QList<QWidget *> totals = fx.visibleNamed(QStringLiteral("animatedTotal"));
    // With nothing spent, one rouble total of 0 remains and no dollar total is shown.
    QCOMPARE(totals.size(), 1);
    QCOMPARE(static_cast<AmountLabel *>(totals[0])->text(), QStringLiteral("0 ₽"));

    // Added while the screen is open: the feed has to pick the row up from the database by itself.
    fx.addExpense(QStringLiteral("new"), QStringLiteral("Tea"), 100000, QStringLiteral("2025-03-12"));
    QCOMPARE(fx.dayCards(1).size(), 1);
    QVERIFY(!fx.screen->findChild<QWidget *>(QStringLiteral("feedEmptyState"))->isVisibleTo(fx.screen));
    QTRY_COMPARE(static_cast<AmountLabel *>(fx.visibleNamed(QStringLiteral("animatedTotal"))[0])->text(),
                 "1" + nbsp + "000 ₽");
}

void TestHomeScreen::wideAndNarrowLayouts() {
    ScreenFixture fx(at(QStringLiteral("2025-03-12T10:00:00")), {1200, 800});
    fx.addExpense(QStringLiteral("a"), QStringLiteral("Tea"), 100000, QStringLiteral("2025-03-12"));
    fx.open();
    QTRY_VERIFY(fx.screen->isWide());
    QVERIFY(fx.screen->findChild<QScrollArea *>(QStringLiteral("monthScroll")));
    // The wide layout has two scroll areas, one of them for the month; the narrow one has a single
    // area for everything.
    QCOMPARE(fx.screen->findChildren<QScrollArea *>().size(), 2);
    QCOMPARE(fx.dayCards(1).size(), 1);

    // The switch between layouts lies somewhere above 1099 and at or below 1200, the width the
    // test started with.
    fx.window.resize(1099, 800);
    QTRY_VERIFY(!fx.screen->isWide());
    QCOMPARE(fx.screen->findChildren<QScrollArea *>().size(), 1);
    // The day card has to be there after the switch too, so a change of width must not lose the
    // feed's content.
    QCOMPARE(fx.dayCards(1).size(), 1);
    QVERIFY(fx.screen->findChild<QWidget *>(QStringLiteral("monthHeader"))->isVisibleTo(fx.screen));
}

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
