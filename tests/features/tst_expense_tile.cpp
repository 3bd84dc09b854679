/*
 * Checks how one expense row looks and how it answers swipes, clicks and keys. Tests of looks pass
 * an in-memory expense to TileFixture::show, while tests of gestures store a row first, because
 * they check what happened to it in the database. The tile takes its tag from the state, so the
 * fixture stores the tags and waits for them before it shows a tile. Results that arrive from the
 * event loop are polled with the QTRY macros; things that must not happen are checked after a
 * fixed wait.
 */
#include "features/expenses/expense_tile.h"
#include "features/expenses/quick_add_sheet.h"
#include "feed_fixture.h"
#include "ui/theme/palette.h"
#include "ui/widgets/amount_label.h"
#include "ui/widgets/app_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

const QDateTime now = at(QStringLiteral("2025-03-12T10:00:00"));

const Tag food{.id = QStringLiteral("tag-food"),
               .name = QStringLiteral("Food"),
               .color = QStringLiteral("#F0B13F"),
               .icon = QStringLiteral("food"),
               .sortOrder = 0,
               .updatedAtMs = 1};
// The icon key "rocket" has no entry in the tile's icon table, so this tag tests the icon
// fallback, while "food" maps to "restaurant".
const Tag rocket{.id = QStringLiteral("tag-rocket"),
                 .name = QStringLiteral("Rockets"),
                 .color = QStringLiteral("#5AAE69"),
                 .icon = QStringLiteral("rocket"),
                 .sortOrder = 1,
                 .updatedAtMs = 1};

// Built in memory and not stored, which is enough for a tile that is just looked at. The amount is
// in minor units: 123450 is 1234.50.
Expense expense(const QString &id, const QString &currency = QStringLiteral("RUB"),
                std::optional<QString> tagId = std::nullopt, const QString &note = QString(),
                const QString &recurrence = QStringLiteral("none")) {
    return Expense{.id = id,
                   .title = QStringLiteral("Groceries"),
                   .note = note,
                   .amountMinor = 123450,
                   .currency = currency,
                   .tagId = tagId,
                   .spentOn = QStringLiteral("2025-03-11"),
                   .recurrence = recurrence,
                   .updatedAtMs = 1};
}

struct TileFixture : FeedFixture {
    TileFixture()
        : FeedFixture(now, {400, 300}) {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Stored before the subscription starts, so the wait below ends with both tags there to be
        // looked up.
        await(db().run([](DbConnection &c) {
            c.writeRow(food);
            c.writeRow(rocket);
        }));
        // Keeps the tags delivered, as the feed does while it is on screen.
        tags = state->tagsProvider.listen([] {});
        (void)QTest::qWaitFor([this] { return state->tagsProvider.read().hasValue(); }, 5000);
    }

    // Returns once the tile is laid out, since swipeLeft works out its start point from the tile's
    // size. The window is 400 wide without margins, and a new child widget is 100 wide, so a width
    // above 300 means the layout has run. The window owns the tile.
    ExpenseTile *show(const Expense &e, bool projected = false) {
        auto *tile = new ExpenseTile(*state, e, projected, &window);
        window.layout()->addWidget(tile);
        // The cast holds because the constructor installed a QVBoxLayout. The stretch takes up the
        // spare height, so tiles keep their natural height and can be compared by it.
        static_cast<QVBoxLayout *>(window.layout())->addStretch(1);
        // A widget added to a shown window is shown, and laid out, from the event loop.
        (void)QTest::qWaitFor([tile] { return tile->isVisible() && tile->width() > 300; }, 2000);
        return tile;
    }

    // Held for the fixture's lifetime and destroyed before the window and the state, as a member
    // of the most derived struct.
    ProviderSubscription tags;
};

// Drags in ten equal moves, starting 20 px inside the right edge. On a 400 px tile a distance of
// 300 goes from x = 380 to x = 80 in steps of 30, so the pointer stays on the tile throughout.
void swipeLeft(QWidget *tile, int distance) {
    const QPoint start(tile->width() - 20, tile->height() / 2);
    QTest::mousePress(tile, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(tile, start - QPoint(distance * step / 10, 0));
    QTest::mouseRelease(tile, Qt::LeftButton, {}, start - QPoint(distance, 0));
}

// Gives an empty string while no sheet is open, so QTRY_COMPARE can call it until the sheet
// appears.
QString sheetTitle(QWidget &window) {
    auto *sheet = window.findChild<QuickAddSheet *>();
    return sheet ? sheet->findChild<QLabel *>(QStringLiteral("sheetTitle"))->text() : QString();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data supplies the rows for
// the test of the same name.
class TestExpenseTile : public QObject {
    Q_OBJECT

private slots:
    void badgeFollowsTheTag_data();
    void badgeFollowsTheTag();
    void amountTakesTheCurrencyAccent_data();
    void amountTakesTheCurrencyAccent();
    void noteLineOnlyWithANote();
    void recurringBadgeOnlyForRules();
    void swipeDeletesTheExpense();
    void shortSwipeSnapsBack();
    void projectedRowRefusesTheSwipeAndOpensItsRule();
    void tapOpensTheEditor();
};

void TestExpenseTile::badgeFollowsTheTag_data() {
    QTest::addColumn<std::optional<QString>>("tagId");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("color");
    QTest::newRow("no tag") << std::optional<QString>() << "sell" << QColor(Palette::textMuted);
    // No stored tag has the id "gone", so the lookup fails and the tile looks as if it had no tag.
    QTest::newRow("deleted or unknown tag")
        << std::optional<QString>(QStringLiteral("gone")) << "sell" << QColor(Palette::textMuted);
    // Icon and colour fall back separately: an unknown icon key gives the default icon but keeps
    // the tag's own colour.
    QTest::newRow("icon key outside the table")
        << std::optional<QString>(rocket.id) << "sell" << Palette::hexToColor(rocket.color);
    QTest::newRow("known icon key") << std::optional<QString>(food.id) << "restaurant"
                                    << Palette::hexToColor(food.color);
}

void TestExpenseTile::badgeFollowsTheTag() {
    QFETCH(std::optional<QString>, tagId);
    QFETCH(QString, icon);
    QFETCH(QColor, color);
    TileFixture fx;
    ExpenseTile *tile = fx.show(expense(QStringLiteral("e1"), QStringLiteral("RUB"), tagId));
    QCOMPARE(tile->badgeIconName(), icon);
    QCOMPARE(tile->badgeColor(), color);
}

void TestExpenseTile::amountTakesTheCurrencyAccent_data() {
    QTest::addColumn<QString>("currency");
    QTest::addColumn<bool>("projected");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");
    QTest::newRow("roubles") << "RUB" << false << QColor(0x00, 0xB5, 0xAA) << QStringLiteral("1\u00A0234,50 \u20BD");
    QTest::newRow("dollars") << "USD" << false << QColor(0x41, 0x9A, 0xED) << QStringLiteral("$1,234.50");
    // An unknown currency takes both the rouble colour and the rouble format, with a no-break
    // space between thousands and a decimal comma.
    QTest::newRow("unknown code reads as roubles")
        << "EUR" << false << QColor(0x00, 0xB5, 0xAA) << QStringLiteral("1\u00A0234,50 \u20BD");
    // Being projected overrides the accent colour and leaves the text format alone.
    QTest::newRow("projected dollars are grey")
        << "USD" << true << QColor(0xA6, 0xAE, 0xBB) << QStringLiteral("$1,234.50");
}

void TestExpenseTile::amountTakesTheCurrencyAccent() {
    QFETCH(QString, currency);
    QFETCH(bool, projected);
    QFETCH(QColor, color);
    QFETCH(QString, text);
    TileFixture fx;
    ExpenseTile *tile = fx.show(expense(QStringLiteral("e1"), currency), projected);
    QCOMPARE(tile->amountColor(), color);
    QCOMPARE(tile->findChild<AmountLabel *>(QStringLiteral("expenseAmount"))->text(), text);
}

void TestExpenseTile::noteLineOnlyWithANote() {
    TileFixture fx;
    ExpenseTile *plain = fx.show(expense(QStringLiteral("e1")));
    ExpenseTile *noted =
        fx.show(expense(QStringLiteral("e2"), QStringLiteral("RUB"), std::nullopt, QStringLiteral("for the party")));
    // The note widget exists in both tiles and is hidden when there is no note, so visibility is
    // what gets compared.
    QVERIFY(!plain->findChild<QWidget *>(QStringLiteral("expenseNote"))->isVisible());
    QVERIFY(noted->findChild<QWidget *>(QStringLiteral("expenseNote"))->isVisible());
    QVERIFY(noted->height() > plain->height());
}

void TestExpenseTile::recurringBadgeOnlyForRules() {
    TileFixture fx;
    ExpenseTile *plain = fx.show(expense(QStringLiteral("e1")));
    ExpenseTile *rule = fx.show(
        expense(QStringLiteral("r1"), QStringLiteral("RUB"), std::nullopt, QString(), QStringLiteral("monthly")), true);
    // Unlike the note line, the badge is not created at all for a one-off expense.
    QVERIFY(!plain->findChild<QWidget *>(QStringLiteral("recurringBadge")));
    QWidget *badge = rule->findChild<QWidget *>(QStringLiteral("recurringBadge"));
    QVERIFY(badge && badge->isVisible());
    QCOMPARE(badge->accessibleName(), QStringLiteral("recurring"));
    QCOMPARE(badge->toolTip(), QStringLiteral("Loan, rent, subscription — recorded automatically"));
}

void TestExpenseTile::swipeDeletesTheExpense() {
    TileFixture fx;
    // The swipe deletes by way of the database, so this row has to be stored first.
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Groceries"), 123450, QStringLiteral("2025-03-11"));
    ExpenseTile *tile = fx.show(*fx.expense(QStringLiteral("e1")));
    // Attached before the swipe so that the signal cannot be missed.
    QSignalSpy dismissed(tile, &ExpenseTile::dismissed);
    swipeLeft(tile, 300);
    QTRY_COMPARE(dismissed.count(), 1);
    QCOMPARE(dismissed.first().first().toString(), QStringLiteral("e1"));
    // Deleting marks the row and keeps it, which is why it can still be read by id while the live
    // list is empty.
    QTRY_VERIFY(fx.expense(QStringLiteral("e1"))->deleted);
    QVERIFY(fx.liveExpenses().isEmpty());
    // The delete asked for a sync without waiting for it.
    fx.clock.advance(3000);
    QTRY_COMPARE(fx.state->syncControllerProvider.read().status(), SyncStatus::offline);
}

void TestExpenseTile::shortSwipeSnapsBack() {
    TileFixture fx;
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Groceries"), 123450, QStringLiteral("2025-03-11"));
    ExpenseTile *tile = fx.show(*fx.expense(QStringLiteral("e1")));
    swipeLeft(tile, 60);
    // Polled because the tile slides back after the release.
    QTRY_COMPARE(tile->swipeOffset(), 0.0);
    // Leaves time for an unwanted delete or sheet to turn up; its absence cannot be polled for.
    QTest::qWait(50);
    QVERIFY(!fx.expense(QStringLiteral("e1"))->deleted);
    QVERIFY(!isAppSheetOpen(&fx.window));
}

void TestExpenseTile::projectedRowRefusesTheSwipeAndOpensItsRule() {
    TileFixture fx;
    fx.addExpense(QStringLiteral("r1"), QStringLiteral("Rent"), 5000000, QStringLiteral("2025-01-15"),
                  QStringLiteral("RUB"), std::nullopt, QStringLiteral("monthly"));
    ExpenseTile *tile = fx.show(*fx.expense(QStringLiteral("r1")), true);
    QSignalSpy dismissed(tile, &ExpenseTile::dismissed);
    swipeLeft(tile, 300);
    // Compared at once and not polled: a projected tile must stay put, not move and come back.
    QCOMPARE(tile->swipeOffset(), 0.0);
    QTest::qWait(250);
    QCOMPARE(dismissed.count(), 0);
    QVERIFY(!fx.expense(QStringLiteral("r1"))->deleted);
    QVERIFY(!isAppSheetOpen(&fx.window));

    // A plain click is still accepted, and the sheet's title shows that it opened the rule and not
    // a one-off expense.
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_COMPARE(sheetTitle(fx.window), QStringLiteral("Recurring payment"));
    closeAppSheet(fx.window.findChild<QuickAddSheet *>());
}

void TestExpenseTile::tapOpensTheEditor() {
    TileFixture fx;
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Groceries"), 123450, QStringLiteral("2025-03-11"));
    ExpenseTile *tile = fx.show(*fx.expense(QStringLiteral("e1")));
    // The editor is opened from the keyboard here, with Return on the focused tile.
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    QTRY_COMPARE(sheetTitle(fx.window), QStringLiteral("Edit expense"));
    auto *sheet = fx.window.findChild<QuickAddSheet *>();
    // The field holds a plain number to edit, 1234.50 for 123450, without the grouping and
    // currency sign that the tile shows.
    QCOMPARE(sheet->findChild<QLineEdit *>(QStringLiteral("amountField"))->text(), QStringLiteral("1234.50"));
    closeAppSheet(sheet);
}

// The .moc include below is needed because a Q_OBJECT class defined in a .cpp file has its
// meta-object code generated there.
QTEST_MAIN(TestExpenseTile)
#include "tst_expense_tile.moc"
