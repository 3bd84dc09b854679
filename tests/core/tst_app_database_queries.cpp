/*
 * Exercises AppDatabase's reads and writes, each test against a store held by its own
 * StoreFixture. Rows get in by two routes: writeRow takes a whole record with its change time and
 * flags as given, while the upsert and soft-delete methods stamp the row from the clock and mark
 * it pending. What was stored is then read back through one-shot queries, which are awaited, or
 * through watched queries, of which firstDelivery takes the first result. Tests that compare clock
 * stamps install a ScopedFakeClock before the store is built.
 */
#include "app_database_fixture.h"
#include "core/utils/clock.h"
#include "support/row_ids.h"

#include <QSignalSpy>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// A fixed instant for the fake clock, so that stamps can be compared exactly: after
// advance(60'000) a write must carry start plus 60'000 ms.
const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000);

// Subscribes, then lets the event loop run until the callback has fired. An empty list counts as a
// delivery too, because the optional is then engaged, so callers can check for empty results. A
// timeout ends the whole program through qFatal, since a helper that returns a value cannot use
// QFAIL's plain return.
template <class T> QList<T> firstDelivery(const WatchedQuery<T> &query) {
    std::optional<QList<T>> got;
    auto sub = query.listen([&](const QList<T> &rows) { got = rows; });
    if (!QTest::qWaitFor([&] { return got.has_value(); }))
        qFatal("no delivery");
    return *got;
}

// Writes whole rows with chosen change times, bypassing the stamping of the public writes.
void putExpenses(AppDatabase &db, const QList<Expense> &rows) {
    await(db.transaction([rows](DbConnection &c) {
        for (const Expense &e : rows)
            c.writeRow(e);
    }));
}

// The id doubles as the title, so tests tell rows apart by id alone. The defaults describe a
// dated, live expense that is still pending.
Expense expense(const QString &id, const QString &day, qint64 updatedAtMs, const QString &recurrence = "none",
                bool deleted = false, bool pending = true) {
    return {.id = id,
            .title = id,
            .amountMinor = 100,
            .currency = QStringLiteral("RUB"),
            .spentOn = day,
            .recurrence = recurrence,
            .updatedAtMs = updatedAtMs,
            .deleted = deleted,
            .pending = pending};
}

} // namespace

class TestAppDatabaseQueries : public QObject {
    Q_OBJECT

private slots:
    void seedsDefaultTagsOnce_data();
    void seedsDefaultTagsOnce();
    void expensesBetweenKeepsItsBoundsAndOrder();
    void recentExpensesAreTheLatest300DatedOnes();
    void allExpensesAndRules();
    void expensesByIdsIncludesDeletedRows();
    void wishlistOrder();
    void pendingRowsIncludeTombstones();
    void insertFillsDefaults();
    void partialUpsertOfExistingRow();
    void upsertNeverRevivesUnlessAsked();
    void softDelete();
    void validation_data();
    void validation();
    void checkConstraintRefusesOtherBooleans();
    void keyValues();
    void transactionRollsBackAndRethrows();
};

void TestAppDatabaseQueries::seedsDefaultTagsOnce_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("expectedTags");
    QTest::newRow("empty store") << QString() << 6;
    QTest::newRow("already seeded") << QStringLiteral("seed") << 6;
    // A tombstone alone already makes the tags table count as not empty, so no defaults are added
    // and the watched list, which leaves deleted tags out, has size 0.
    QTest::newRow("only a deleted tag") << QStringLiteral("deleted tag") << 0;
}

void TestAppDatabaseQueries::seedsDefaultTagsOnce() {
    QFETCH(QString, before);
    QFETCH(int, expectedTags);
    ScopedFakeClock clock(start);
    StoreFixture f;
    // The first seeding happens at start and the clock then moves by 1000 ms. If the second call
    // rewrote the tags, their stamps would be start plus 1000 and the comparison with expected
    // below would fail.
    if (before == QLatin1String("seed")) {
        await(f.db->seedIfEmpty());
        clock.advance(1000);
    } else if (before == QLatin1String("deleted tag")) {
        await(f.db->run([](DbConnection &c) {
            c.upsert(TagsCompanion{
                .id = "mine", .name = "Mine", .color = "#000000", .updatedAtMs = qint64(1), .deleted = true});
        }));
    }

    await(f.db->seedIfEmpty());

    const QList<Tag> tags = firstDelivery(f.db->watchTags());
    QCOMPARE(tags.size(), expectedTags);
    if (expectedTags == 0)
        return;
    // The fields go by position: id, name, color, icon, sortOrder, updatedAtMs, deleted, pending.
    // Comparing the whole list also fixes the order, 0 to 5 by sortOrder, and the ids, which must
    // be the same in each newly seeded store.
    const QList<Tag> expected = {
        {"7a000001-0000-4000-8000-000000000001", "Еда", "#F0B13F", "food", 0, start.toMSecsSinceEpoch(), false, true},
        {"7a000001-0000-4000-8000-000000000002", "Транспорт", "#419AED", "transport", 1, start.toMSecsSinceEpoch(),
         false, true},
        {"7a000001-0000-4000-8000-000000000003", "Дом", "#5AAE69", "home", 2, start.toMSecsSinceEpoch(), false, true},
        {"7a000001-0000-4000-8000-000000000004", "Развлечения", "#D977BF", "fun", 3, start.toMSecsSinceEpoch(), false,
         true},
        {"7a000001-0000-4000-8000-000000000005", "Здоровье", "#F5688A", "health", 4, start.toMSecsSinceEpoch(), false,
         true},
        {"7a000001-0000-4000-8000-000000000006", "Подписки", "#9585F4", "subs", 5, start.toMSecsSinceEpoch(), false,
         true},
    };
    QCOMPARE(tags, expected);
}

void TestAppDatabaseQueries::expensesBetweenKeepsItsBoundsAndOrder() {
    StoreFixture f;
    // The rows sit on both bounds and one day outside each of them, and go in unsorted so that
    // insertion order cannot pass for the query's order.
    putExpenses(*f.db, {
                           expense("day before", "2026-02-28", 10),
                           expense("first day", "2026-03-01", 10),
                           expense("mid older", "2026-03-15", 10),
                           expense("mid newer", "2026-03-15", 20),
                           expense("rule", "2026-03-05", 10, "monthly"),
                           expense("deleted", "2026-03-10", 10, "none", true),
                           expense("last day", "2026-03-31", 10),
                           expense("day after", "2026-04-01", 10),
                       });

    const QList<Expense> rows = firstDelivery(f.db->watchExpensesBetween("2026-03-01", "2026-03-31"));

    // Both bounds are inclusive and the latest day comes first. On 2026-03-15 the change time
    // breaks the tie, 20 before 10. The recurring row stays in, unlike in recentExpensesOnce, and
    // the deleted one drops out.
    QCOMPARE(idsOf(rows), QStringList({"last day", "mid newer", "mid older", "rule", "first day"}));
}

void TestAppDatabaseQueries::recentExpensesAreTheLatest300DatedOnes() {
    StoreFixture f;
    QList<Expense> rows;
    // Change times run from 1000 for e0 to 1300 for e300, all on one day, so only the change time
    // can order them. With a limit of 300, e0 is the one row that must fall off.
    for (int i = 0; i < 301; ++i)
        rows << expense(QStringLiteral("e%1").arg(i), "2026-01-01", 1000 + i);
    // Both carry 5000, later than the 301 rows above, so they would take the first places if the
    // query did not leave out recurring and deleted expenses.
    rows << expense("newest rule", "2026-01-01", 5000, "weekly");
    rows << expense("newest deleted", "2026-01-01", 5000, "none", true);
    putExpenses(*f.db, rows);

    const QList<Expense> recent = await(f.db->recentExpensesOnce());

    QCOMPARE(recent.size(), 300);
    QCOMPARE(recent.front().id, QStringLiteral("e300"));
    QCOMPARE(recent.back().id, QStringLiteral("e1"));
    for (qsizetype i = 1; i < recent.size(); ++i)
        QVERIFY(recent[i - 1].updatedAtMs > recent[i].updatedAtMs);
}

void TestAppDatabaseQueries::allExpensesAndRules() {
    StoreFixture f;
    putExpenses(*f.db, {
                           expense("b", "2026-05-02", 1),
                           expense("rule weekly", "2026-05-03", 1, "weekly"),
                           expense("a", "2025-12-31", 1),
                           expense("deleted rule", "2026-01-01", 1, "yearly", true),
                           expense("rule monthly", "2026-01-01", 1, "monthly"),
                       });

    // Oldest day first, with recurring rows mixed in by their date and the deleted one left out:
    // 2025-12-31, 2026-01-01, 2026-05-02, 2026-05-03.
    QCOMPARE(idsOf(await(f.db->allExpensesOnce())), QStringList({"a", "rule monthly", "b", "rule weekly"}));

    QStringList rules = idsOf(await(f.db->recurringTemplatesOnce()));
    rules.sort();
    QCOMPARE(rules, QStringList({"rule monthly", "rule weekly"}));
    QStringList watched = idsOf(firstDelivery(f.db->watchRecurring()));
    watched.sort();
    QCOMPARE(watched, rules);
}

void TestAppDatabaseQueries::expensesByIdsIncludesDeletedRows() {
    StoreFixture f;
    putExpenses(*f.db, {expense("kept", "2026-01-01", 1), expense("gone", "2026-01-01", 1, "none", true),
                        expense("other", "2026-01-01", 1)});

    QStringList asked = {"kept", "gone", "missing"};
    // Far more ids than SQLite allows bound parameters in one statement.
    for (int i = 0; i < 40000; ++i)
        asked << QStringLiteral("absent-%1").arg(i);
    // With the three named ids, 40003 are asked for and two rows come back: the deleted one is
    // included, and unknown ids are simply missing from the result without an error.
    QStringList got = idsOf(await(f.db->expensesByIdsOnce(asked)));
    got.sort();

    QCOMPARE(got, QStringList({"gone", "kept"}));
    // An empty request must give an empty result, neither an SQL error nor the whole table.
    QVERIFY(await(f.db->expensesByIdsOnce({})).isEmpty());
}

void TestAppDatabaseQueries::wishlistOrder() {
    StoreFixture f;
    await(f.db->transaction([](DbConnection &c) {
        auto plan = [&](const char *id, qint64 priority, bool purchased, qint64 at, bool deleted = false) {
            c.writeRow(WishlistItem{.id = id,
                                    .title = id,
                                    .currency = "RUB",
                                    .priority = priority,
                                    .purchased = purchased,
                                    .updatedAtMs = at,
                                    .deleted = deleted});
        };
        plan("bought urgent", 1, true, 50);
        plan("p3", 3, false, 10);
        plan("p1 old", 1, false, 10);
        plan("p1 new", 1, false, 20);
        plan("p2", 2, false, 99);
        plan("deleted", 1, false, 99, true);
    }));

    // Unpurchased items come first, then the lower priority number, then the later change. So p1
    // new (20) precedes p1 old (10), p2 follows both despite its stamp of 99, and the purchased
    // item is last although its priority is 1.
    QCOMPARE(idsOf(firstDelivery(f.db->watchWishlist())),
             QStringList({"p1 new", "p1 old", "p2", "p3", "bought urgent"}));
}

void TestAppDatabaseQueries::pendingRowsIncludeTombstones() {
    StoreFixture f;
    putExpenses(*f.db, {expense("pending", "2026-01-01", 1), expense("synced", "2026-01-01", 1, "none", false, false),
                        expense("deleted pending", "2026-01-01", 1, "none", true, true)});
    await(f.db->transaction([](DbConnection &c) {
        c.writeRow(Tag{.id = "t-synced", .name = "n", .color = "#000000", .pending = false});
        c.writeRow(Tag{.id = "t-deleted", .name = "n", .color = "#000000", .deleted = true, .pending = true});
        c.writeRow(WishlistItem{.id = "w-synced", .title = "t", .currency = "RUB", .pending = false});
        // Pending is not named here: the record's default is true, which is why this row is
        // expected among the pending ones.
        c.writeRow(WishlistItem{.id = "w-deleted", .title = "t", .currency = "RUB", .deleted = true});
    }));

    QStringList expenses = idsOf(await(f.db->pendingExpenses()));
    expenses.sort();
    QCOMPARE(expenses, QStringList({"deleted pending", "pending"}));
    const QList<Tag> tags = await(f.db->pendingTags());
    QCOMPARE(tags.size(), 1);
    QCOMPARE(tags.front().id, QStringLiteral("t-deleted"));
    QCOMPARE(idsOf(await(f.db->pendingWishlist())), QStringList({"w-deleted"}));
}

void TestAppDatabaseQueries::insertFillsDefaults() {
    ScopedFakeClock clock(start);
    StoreFixture f;
    await(f.db->upsertExpense(
        {.id = "e", .title = "Coffee", .amountMinor = qint64(250), .currency = "USD", .spentOn = "2026-03-01"}));
    // An amount of 0 is a present value and must not be mistaken for a missing one.
    await(f.db->upsertWishlistItem({.id = "w", .title = "Bike", .amountMinor = qint64(0), .currency = "RUB"}));

    const QList<Expense> expenses = await(f.db->expensesByIdsOnce({"e"}));
    QCOMPARE(expenses.size(), 1);
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    QCOMPARE(expenses.front(), (Expense{.id = "e",
                                        .title = "Coffee",
                                        .note = "",
                                        .amountMinor = 250,
                                        .currency = "USD",
                                        .tagId = std::nullopt,
                                        .spentOn = "2026-03-01",
                                        .recurrence = "none",
                                        .recurrenceUntil = std::nullopt,
                                        .updatedAtMs = start.toMSecsSinceEpoch(),
                                        .deleted = false,
                                        .pending = true}));
    const QList<WishlistItem> plans = await(f.db->pendingWishlist());
    QCOMPARE(plans.size(), 1);
    QCOMPARE(plans.front().priority, 2);
    QCOMPARE(plans.front().purchased, false);
    QCOMPARE(plans.front().plannedOn, std::nullopt);
    QCOMPARE(plans.front().updatedAtMs, start.toMSecsSinceEpoch());
}

void TestAppDatabaseQueries::partialUpsertOfExistingRow() {
    ScopedFakeClock clock(start);
    StoreFixture f;
    // The optional columns are all filled and the row counts as synced, so a partial write that
    // reset a column or forgot the pending flag would show.
    const Expense original{.id = "e",
                           .title = "Old",
                           .note = "note",
                           .amountMinor = 700,
                           .currency = "USD",
                           .tagId = "tag",
                           .spentOn = "2026-03-01",
                           .recurrence = "monthly",
                           .recurrenceUntil = "2026-12-31",
                           .updatedAtMs = 5,
                           .deleted = false,
                           .pending = false};
    putExpenses(*f.db, {original});
    clock.advance(60'000);

    await(f.db->upsertExpense({.id = "e", .title = "New"}));

    // Three fields may differ from the original: the title that was written, and the stamp and
    // pending flag that the upsert sets itself. The old stamp of 5 cannot be confused with start
    // plus 60'000.
    Expense expected = original;
    expected.title = "New";
    expected.updatedAtMs = start.toMSecsSinceEpoch() + 60'000;
    expected.pending = true;
    QCOMPARE(await(f.db->expensesByIdsOnce({"e"})), QList<Expense>{expected});

    // Present with NULL clears a nullable column; absent leaves it.
    await(f.db->upsertExpense({.id = "e", .tagId = std::nullopt}));
    const Expense cleared = await(f.db->expensesByIdsOnce({"e"})).front();
    QCOMPARE(cleared.tagId, std::nullopt);
    QCOMPARE(cleared.recurrenceUntil, std::optional<QString>("2026-12-31"));
}

void TestAppDatabaseQueries::upsertNeverRevivesUnlessAsked() {
    StoreFixture f;
    putExpenses(*f.db, {expense("e", "2026-01-01", 1, "none", true, false)});

    // This call does not ask for a revival, so the tombstone must survive even though the day
    // changes.
    await(f.db->upsertExpense(expenseRow("e", "2026-01-02")));
    QCOMPARE(await(f.db->expensesByIdsOnce({"e"})).front().deleted, true);

    // An explicit false is a present value, which is what separates a wanted revival from a field
    // left out.
    await(f.db->upsertExpense({.id = "e", .deleted = false}));
    QCOMPARE(await(f.db->expensesByIdsOnce({"e"})).front().deleted, false);
}

void TestAppDatabaseQueries::softDelete() {
    ScopedFakeClock clock(start);
    StoreFixture f;
    Expense original = expense("e", "2026-03-02", 1, "none", false, false);
    original.note = "kept";
    putExpenses(*f.db, {original});
    await(f.db->transaction([](DbConnection &c) {
        c.writeRow(WishlistItem{.id = "w", .title = "t", .currency = "RUB", .pending = false});
    }));
    clock.advance(1);

    await(f.db->softDeleteExpense("e"));
    await(f.db->softDeleteWishlistItem("w"));
    // Unknown ids must neither throw nor create a row; the exact results compared below would show
    // an extra one.
    await(f.db->softDeleteExpense("no such id"));
    await(f.db->softDeleteWishlistItem("no such id"));

    Expense expected = original;
    expected.updatedAtMs = start.toMSecsSinceEpoch() + 1;
    expected.deleted = true;
    expected.pending = true;
    // The tombstone keeps its contents, such as the note, and is listed as pending with a stamp of
    // start plus 1. The other reads must skip it: 2026-03-02 lies within the range asked for, so
    // only the deleted flag can keep it out.
    QCOMPARE(await(f.db->pendingExpenses()), QList<Expense>{expected});
    QVERIFY(firstDelivery(f.db->watchExpensesBetween("2026-03-01", "2026-03-31")).isEmpty());
    QVERIFY(await(f.db->recentExpensesOnce()).isEmpty());
    QVERIFY(await(f.db->allExpensesOnce()).isEmpty());
    const QList<WishlistItem> plans = await(f.db->pendingWishlist());
    QCOMPARE(plans.size(), 1);
    QVERIFY(plans.front().deleted);
    QVERIFY(firstDelivery(f.db->watchWishlist()).isEmpty());
}

void TestAppDatabaseQueries::validation_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::newRow("expense without id") << "expense no id"
                                        << "id";
    QTest::newRow("new expense without title") << "expense no title"
                                               << "title";
    // Title, amount, currency and day are all missing here; the error must name the title.
    QTest::newRow("new expense with only id") << "expense only id"
                                              << "title";
    QTest::newRow("new plan without currency") << "plan no currency"
                                               << "currency";
    QTest::newRow("NULL title") << "null title"
                                << "title";
    QTest::newRow("NULL value of a setting") << "null value"
                                             << "value";
}

void TestAppDatabaseQueries::validation() {
    QFETCH(QString, kind);
    QFETCH(QString, field);
    StoreFixture f;
    QSignalSpy changes(f.db.get(), &AppDatabase::tablesChanged);

    auto attempt = [&]() -> QCoro::Task<> {
        if (kind == "expense no id") {
            ExpensesCompanion row = expenseRow("x", "2026-01-01");
            row.id = Value<QString>::absent();
            return f.db->upsertExpense(row);
        }
        if (kind == "expense no title") {
            ExpensesCompanion row = expenseRow("x", "2026-01-01");
            row.title = {};
            return f.db->upsertExpense(row);
        }
        if (kind == "expense only id")
            return f.db->upsertExpense({.id = "x"});
        if (kind == "plan no currency") {
            WishlistItemsCompanion row = planRow("x");
            row.currency = {};
            return f.db->upsertWishlistItem(row);
        }
        if (kind == "null title") {
            return f.db->run([](DbConnection &c) {
                // Goes below upsertExpense, straight to insert: the columns are built as usual,
                // stamp included, and then the title is replaced by an invalid QVariant, which
                // stands for SQL NULL. The loop binds by reference, so the change lands in cols.
                ColumnValues cols = expenseRow("x", "2026-01-01").withStamp(1, true).toColumns();
                for (auto &[name, value] : cols) {
                    if (name == "title")
                        value = QVariant();
                }
                c.insert("expenses", cols);
            });
        }
        return f.db->run([](DbConnection &c) {
            c.insert("key_values", {{QLatin1String("key"), "k"}, {QLatin1String("value"), QVariant()}});
        });
    };

    try {
        await(attempt());
        QFAIL("the write was accepted");
    } catch (const ValidationError &e) {
        QCOMPARE(e.field(), field);
        QVERIFY2(QString::fromUtf8(e.what()).contains(field), e.what());
        QCOMPARE(e.filePath(), QFileInfo(f.path).absoluteFilePath());
    }
    // Nothing may remain of a refused write: no expense, no plan, no setting and no change notice.
    QVERIFY(await(f.db->pendingExpenses()).isEmpty());
    QVERIFY(await(f.db->pendingWishlist()).isEmpty());
    QCOMPARE(await(f.db->getValue("k")), std::nullopt);
    QCOMPARE(changes.size(), 0);
}

void TestAppDatabaseQueries::checkConstraintRefusesOtherBooleans() {
    StoreFixture f;
    ColumnValues cols = expenseRow("x", "2026-01-01").withStamp(1, true).toColumns();
    // The value 2 breaks the column's CHECK, which allows just 0 and 1, so SQLite itself refuses
    // the row and the failure arrives as a DatabaseError.
    cols.emplace_back("deleted", qint64(2));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, await(f.db->run([cols](DbConnection &c) { c.insert("expenses", cols); })));
    QVERIFY(await(f.db->pendingExpenses()).isEmpty());
}

void TestAppDatabaseQueries::keyValues() {
    StoreFixture f;
    QCOMPARE(await(f.db->getValue("k")), std::nullopt);
    // The second write to the same key replaces the first, and an empty string is stored as a
    // value, distinct from a key that is not there.
    await(f.db->setValue("k", "a"));
    await(f.db->setValue("k", "b"));
    await(f.db->setValue("other", ""));
    QCOMPARE(await(f.db->getValue("k")), std::optional<QString>("b"));
    QCOMPARE(await(f.db->getValue("other")), std::optional<QString>(""));

    await(f.db->deleteValue("k"));
    await(f.db->deleteValue("never there"));
    QCOMPARE(await(f.db->getValue("k")), std::nullopt);
    // Closed before a second connection reads the file. The raw rows show that deleteValue removes
    // the row itself, where deleted expenses and plans leave a tombstone.
    f.db->close();
    QCOMPARE(RawDb(f.path).rows("SELECT key, value FROM key_values"), QList<QStringList>({{"other", ""}}));
}

void TestAppDatabaseQueries::transactionRollsBackAndRethrows() {
    StoreFixture f;
    QSignalSpy changes(f.db.get(), &AppDatabase::tablesChanged);
    // Both writes come before the throw, so both have to be undone, and the exception must reach
    // the caller with its own type.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, await(f.db->transaction([](DbConnection &c) {
                                 c.writeRow(expense("a", "2026-01-01", 1));
                                 c.setValue("sync.cursor", "7");
                                 throw std::logic_error("apply failed");
                             })));
    QVERIFY(await(f.db->pendingExpenses()).isEmpty());
    QCOMPARE(await(f.db->getValue("sync.cursor")), std::nullopt);
    QCOMPARE(changes.size(), 0);

    const int written = await(f.db->transaction([](DbConnection &c) {
        c.writeRow(expense("a", "2026-01-01", 1));
        c.setValue("sync.cursor", "7");
        return 2;
    }));
    QCOMPARE(written, 2);
    QCOMPARE(await(f.db->getValue("sync.cursor")), std::optional<QString>("7"));
    // The two writes yield a single signal naming both tables, sent for the transaction and not
    // for each write. The spy was still empty after the rollback, so it counts this transaction
    // alone.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.front().front().value<QSet<QString>>(), QSet<QString>({"expenses", "key_values"}));
}

QTEST_GUILESS_MAIN(TestAppDatabaseQueries)
#include "tst_app_database_queries.moc"
