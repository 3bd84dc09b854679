/*
 * Checks that a watched query delivers a first list, then a new one after a commit that touches
 * its tables, and an error when the store can't be read. The tests attach a Recorder, keep the
 * returned Subscription alive, write through the database and count what arrived. Before such a
 * count, settle() has to be awaited, because a re-run is queued behind the write and may not have
 * delivered when the write completes.
 */
#include "app_database_fixture.h"

#include <QFile>

#include <atomic>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// Records every delivery of one listener.
template <class T> struct Recorder {
    QList<QList<T>> lists;
    QList<std::exception_ptr> errors;
    // Both callbacks capture this, so the recorder must stay at its address and outlive the
    // subscription. The tests declare it first, which destroys the subscription before it.
    Subscription listen(const WatchedQuery<T> &query) {
        return query.listen([this](const QList<T> &rows) { lists << rows; },
                            [this](std::exception_ptr e) { errors << e; });
    }
    // Errors count too, so an exact count also rules out an unexpected error, and a wait on it
    // ends on either outcome.
    int count() const { return int(lists.size() + errors.size()); }
};

// Jobs run in order, so once a later job has completed, every re-run queued before it has delivered.
void settle(AppDatabase &db) {
    await(db.getValue(QStringLiteral("barrier")));
}

// A tags query that counts its runs, built on the generic stream the way providers build theirs.
struct CountedTags {
    // Shared with the fetch callback, which holds its own copy of the pointer. It must stay
    // declared before query: members are initialised in declaration order, and query's initialiser
    // copies it.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    WatchedQuery<Tag> query;
    explicit CountedTags(AppDatabase &db)
        : query(&db, {QStringLiteral("tags")}, [runs = runs](DbConnection &c) {
            ++*runs;
            return c.tags();
        }) {}
};

} // namespace

class TestAppDatabaseWatch : public QObject {
    Q_OBJECT

private slots:
    void deliversAfterEveryCommit();
    void oneDeliveryPerTransaction();
    void otherTablesAndRollbacksDeliverNothing();
    void lateListenerGetsTheLatestListAtOnce();
    void stopsWithoutListeners();
    void deliversErrors();
};

void TestAppDatabaseWatch::deliversAfterEveryCommit() {
    StoreFixture f;
    Recorder<Expense> month;
    auto sub = month.listen(f.db->watchExpensesBetween("2026-03-01", "2026-03-31"));
    // The first list arrives through the event loop, so this has to poll instead of comparing at
    // once.
    QTRY_COMPARE(month.count(), 1);
    QVERIFY(month.lists.front().isEmpty());

    await(f.db->upsertExpense(expenseRow("a", "2026-03-10")));
    settle(*f.db);
    QCOMPARE(month.count(), 2);
    QCOMPARE(month.lists.back().size(), 1);

    // Same content again: still a delivery, of an equal list apart from the new stamp.
    await(f.db->upsertExpense({.id = "a", .title = month.lists.back().front().title}));
    settle(*f.db);
    QCOMPARE(month.count(), 3);
    // lists[1] is the list after the insert. Row a must still be in March here, so an upsert that
    // gives just id and title has to leave the stored date alone.
    QCOMPARE(month.lists.back().front().title, month.lists[1].front().title);

    // A write outside the range still touches the table.
    await(f.db->upsertExpense(expenseRow("b", "2027-01-01")));
    settle(*f.db);
    QCOMPARE(month.count(), 4);
    QCOMPARE(month.lists.back().size(), 1);

    await(f.db->softDeleteExpense("a"));
    settle(*f.db);
    QCOMPARE(month.count(), 5);
    QVERIFY(month.lists.back().isEmpty());
    QVERIFY(month.errors.isEmpty());
}

void TestAppDatabaseWatch::oneDeliveryPerTransaction() {
    StoreFixture f;
    Recorder<Tag> tags;
    auto sub = tags.listen(f.db->watchTags());
    QTRY_COMPARE(tags.count(), 1);

    await(f.db->seedIfEmpty());
    settle(*f.db);
    QCOMPARE(tags.count(), 2);
    QCOMPARE(tags.lists.back().size(), 6);

    // Three tag rows and a value in one commit: the count goes from 2 to 3, where a delivery per
    // row would make it 5. The six seeded tags plus three give 9.
    await(f.db->transaction([](DbConnection &c) {
        for (int i = 0; i < 3; ++i)
            c.writeRow(Tag{.id = QStringLiteral("t%1").arg(i), .name = "n", .color = "#000000", .sortOrder = 10 + i});
        c.setValue("k", "v");
    }));
    settle(*f.db);
    QCOMPARE(tags.count(), 3);
    QCOMPARE(tags.lists.back().size(), 9);
}

void TestAppDatabaseWatch::otherTablesAndRollbacksDeliverNothing() {
    StoreFixture f;
    CountedTags counted(*f.db);
    Recorder<Tag> tags;
    auto sub = tags.listen(counted.query);
    QTRY_COMPARE(tags.count(), 1);

    await(f.db->setValue("k", "v"));
    await(f.db->upsertWishlistItem(planRow("w")));
    await(f.db->upsertExpense(expenseRow("e", "2026-01-01")));
    // The row is written to the watched table before the throw, so this covers a rollback after a
    // real change, and the exception has to reach the awaiting caller.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(f.db->transaction([](DbConnection &c) {
                                 c.writeRow(Tag{.id = "t", .name = "n", .color = "#000000"});
                                 throw std::runtime_error("undo");
                             })));
    settle(*f.db);

    QCOMPARE(tags.count(), 1);
    // Still the initial run: the query wasn't even repeated, which the delivery count alone
    // couldn't show.
    QCOMPARE(counted.runs->load(), 1);
}

void TestAppDatabaseWatch::lateListenerGetsTheLatestListAtOnce() {
    StoreFixture f;
    await(f.db->seedIfEmpty());
    CountedTags counted(*f.db);
    Recorder<Tag> first;
    auto sub1 = first.listen(counted.query);
    QTRY_COMPARE(first.count(), 1);

    Recorder<Tag> late;
    auto sub2 = late.listen(counted.query);
    // Compared without waiting: while the query is live, listen() itself hands over the latest
    // list.
    QCOMPARE(late.count(), 1);
    QCOMPARE(late.lists.front(), first.lists.front());
    QCOMPARE(counted.query.latest(), first.lists.front());

    await(f.db->softDeleteExpense("nothing"));
    await(f.db->transaction([](DbConnection &c) { c.writeRow(Tag{.id = "x", .name = "n", .color = "#000000"}); }));
    settle(*f.db);
    QCOMPARE(first.count(), 2);
    QCOMPARE(late.count(), 2);
    // One initial run and one for the tag write. Two listeners share a run, and the write to
    // expenses causes none.
    QCOMPARE(counted.runs->load(), 2);
}

void TestAppDatabaseWatch::stopsWithoutListeners() {
    StoreFixture f;
    CountedTags counted(*f.db);
    Recorder<Tag> tags;
    {
        auto sub = tags.listen(counted.query);
        QTRY_COMPARE(tags.count(), 1);
    }
    // Leaving the block destroyed the only subscription, which stops the query and drops its
    // latest list.
    QVERIFY(!counted.query.isLive());
    QCOMPARE(counted.query.latest(), std::nullopt);

    await(f.db->seedIfEmpty());
    settle(*f.db);
    QCOMPARE(counted.runs->load(), 1);
    QCOMPARE(tags.count(), 1);

    // A new listener makes it run again, on the current data.
    Recorder<Tag> again;
    auto sub = again.listen(counted.query);
    // Nothing is there at once, unlike for a late listener of a live query: the old list is gone
    // and a fresh run has to finish first.
    QCOMPARE(again.count(), 0);
    QTRY_COMPARE(again.count(), 1);
    QCOMPARE(again.lists.front().size(), 6);
    QCOMPARE(counted.runs->load(), 2);
}

void TestAppDatabaseWatch::deliversErrors() {
    QTemporaryDir dir;
    const QString path = dir.filePath("braskfin.sqlite");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    // Opening the damaged file doesn't throw here; the failure reaches the listener as its single
    // delivery.
    AppDatabase db(path);
    Recorder<WishlistItem> plans;
    auto sub = plans.listen(db.watchWishlist());
    QTRY_COMPARE(plans.count(), 1);
    QCOMPARE(plans.errors.size(), 1);
    try {
        std::rethrow_exception(plans.errors.front());
    } catch (const DatabaseError &e) {
        QCOMPARE(e.kind(), DatabaseError::Kind::NotADatabase);
    }

    // After close the stream reports the closed store instead of hanging.
    db.close();
    Recorder<WishlistItem> afterClose;
    auto sub2 = afterClose.listen(db.watchWishlist());
    QTRY_COMPARE(afterClose.errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestAppDatabaseWatch)
#include "tst_app_database_watch.moc"
