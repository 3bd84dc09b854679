// The store's operations through AppDatabase (worker hop, record building, change tracking) against the same SQL
// run directly on a SQLite connection to the same file with the same settings.

#include "core/db/app_database.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

using namespace braskfin;

namespace {

// Both bounds are inclusive. Seeding spreads rows evenly over 3,652 days, so these 30 days hold
// about 82 of 10,000 rows and about 821 of 100,000.
const QString monthFrom = QStringLiteral("2021-06-01");
const QString monthTo = QStringLiteral("2021-06-30");

// Blocks the calling thread until the task finishes, running a nested event loop so that results
// posted from other threads can arrive. A void task has no value to keep, so a bool takes its
// place in `result`.
template <class T> T await(QCoro::Task<T> task) {
    QEventLoop loop;
    bool finished = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    // The coroutine refers to this function's locals through the lambda's captures, so the lambda
    // is kept in a named variable and the function does not return before `finished` is set.
    auto runner = [&]() -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            result = true;
        } else {
            result = co_await task;
        }
        finished = true;
        loop.quit();
    };
    auto running = runner();
    // A task may complete without suspending. quit() has then already been called, and since it
    // has no effect on a loop that is not running, exec() would never return.
    if (!finished)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// A full expense row of the kind the editor writes.
ExpensesCompanion fullRow(const QString &id, const QString &day) {
    // Leaves the update stamp and the pending flag unset. The batch benchmark fills them with
    // withStamp(), while the single upsert passes the row as it is.
    return {.id = id,
            .title = QStringLiteral("Groceries"),
            .note = QStringLiteral("weekly shop"),
            .amountMinor = qint64(123456),
            .currency = QStringLiteral("RUB"),
            .tagId = QStringLiteral("7a000001-0000-4000-8000-000000000001"),
            .spentOn = day,
            .recurrence = QStringLiteral("none"),
            .recurrenceUntil = std::nullopt,
            .deleted = false};
}

// One file with `count` expenses spread over ten years, opened both ways.
struct Store {
    // Declared first because `path` is built from it, and so destroyed last: the directory is
    // removed only after ~Store() has closed both connections.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("braskfin.sqlite"));
    std::unique_ptr<AppDatabase> db;
    sqlite3 *direct = nullptr;

    explicit Store(int count) {
        db = std::make_unique<AppDatabase>(path);
        await(db->transaction([count](DbConnection &c) {
            // The fixed seed makes a given count produce the same rows on each run. Adding or
            // reordering the bounded() calls below changes the whole data set.
            QRandomGenerator random(42);
            const QDate first(2016, 1, 1);
            for (int i = 0; i < count; ++i) {
                const QString day = first.addDays(random.bounded(3652)).toString(Qt::ISODate);
                // The index decides the mix: every third row has a note, every fourth is in USD,
                // every 200th is monthly (50 of 10,000), and the tags cycle through six ids. The
                // stamp is widened to qint64 before the multiplication because 315,000,000 * 1000
                // does not fit in 32 bits.
                c.writeRow(Expense{.id = QStringLiteral("e-%1").arg(i),
                                   .title = QStringLiteral("Expense %1").arg(i),
                                   .note = i % 3 ? QString() : QStringLiteral("a note"),
                                   .amountMinor = random.bounded(1, 500000),
                                   .currency = i % 4 ? QStringLiteral("RUB") : QStringLiteral("USD"),
                                   .tagId = QStringLiteral("7a000001-0000-4000-8000-00000000000%1").arg(1 + i % 6),
                                   .spentOn = day,
                                   .recurrence = i % 200 ? QStringLiteral("none") : QStringLiteral("monthly"),
                                   .updatedAtMs = 1'450'000'000'000 + qint64(random.bounded(315'000'000)) * 1000,
                                   .pending = false});
            }
        }));
        // Opened after seeding, since without SQLITE_OPEN_CREATE the file must already exist.
        // NOMUTEX means that only one thread at a time may use this connection; here it is the
        // benchmark thread.
        sqlite3_open_v2(path.toUtf8().constData(), &direct, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // `synchronous` belongs to the connection and has to be set here, whereas WAL mode is
        // recorded in the file.
        sqlite3_exec(direct, "PRAGMA synchronous = FULL; PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    }
    ~Store() {
        db.reset();
        sqlite3_close_v2(direct);
    }
};

// Kept between benchmarks, so writes made by one are seen by those that run after it with the same
// count.
std::map<int, std::unique_ptr<Store>> stores;

// Seeds the store on first use and returns the same one afterwards. Benchmarks call it before
// their timed loop, which keeps seeding out of the results.
Store &store(int count) {
    auto &slot = stores[count];
    if (!slot)
        slot = std::make_unique<Store>(count);
    return *slot;
}

// The order matters: bindRow() binds parameters 1 to 12 in this order, and readAll() reads exactly
// twelve columns.
const char *expenseColumns = R"("id", "title", "note", "amount_minor", "currency", "tag_id", "spent_on", )"
                             R"("recurrence", "recurrence_until", "updated_at_ms", "deleted", "pending")";

// Steps through a statement reading every column, as a caller building its own rows would have to.
qint64 readAll(sqlite3_stmt *stmt) {
    qint64 sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < 12; ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER)
                sink += sqlite3_column_int64(stmt, i);
            else if (const unsigned char *text = sqlite3_column_text(stmt, i))
                sink += sqlite3_column_bytes(stmt, i) + text[0];
        }
    }
    // Ends the read and makes the statement ready for new bindings; the old bindings stay in
    // place.
    sqlite3_reset(stmt);
    return sink;
}

// The caller owns the statement and must finalize it. The persistent flag tells SQLite that it
// will be kept and reused many times.
sqlite3_stmt *prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        qFatal("%s: %s", sql.c_str(), sqlite3_errmsg(db));
    return stmt;
}

// A new id inserts a row; an existing one takes the DO UPDATE branch, which overwrites every
// column except the id.
const std::string upsertSql = std::string(R"(INSERT INTO "expenses" ()") + expenseColumns +
                              R"() VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT("id") DO UPDATE SET )"
                              R"("title" = excluded."title", "note" = excluded."note", )"
                              R"("amount_minor" = excluded."amount_minor", "currency" = excluded."currency", )"
                              R"("tag_id" = excluded."tag_id", "spent_on" = excluded."spent_on", )"
                              R"("recurrence" = excluded."recurrence", )"
                              R"("recurrence_until" = excluded."recurrence_until", )"
                              R"("updated_at_ms" = excluded."updated_at_ms", "deleted" = excluded."deleted", )"
                              R"("pending" = excluded."pending")";

// Writes the same values as fullRow(), so both sides store equal content. The id is copied by
// SQLite (TRANSIENT), while the literals live for the whole program and need no copy (STATIC).
void bindRow(sqlite3_stmt *stmt, const QByteArray &id, qint64 at) {
    sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, "Groceries", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, "weekly shop", -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 4, 123456);
    sqlite3_bind_text(stmt, 5, "RUB", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 6, "7a000001-0000-4000-8000-000000000001", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 7, "2021-06-15", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 8, "none", -1, SQLITE_STATIC);
    sqlite3_bind_null(stmt, 9);
    sqlite3_bind_int64(stmt, 10, at);
    sqlite3_bind_int64(stmt, 11, 0);
    sqlite3_bind_int64(stmt, 12, 1);
}

void StoreMonthDelivery(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    qsizetype rows = 0;
    for (auto _ : state) {
        QEventLoop loop;
        // Each round makes a new subscription, waits for its list and drops it. The list has to
        // arrive through the event loop, because a quit() before exec() would be lost.
        auto sub = s.db->watchExpensesBetween(monthFrom, monthTo).listen([&](const QList<Expense> &list) {
            rows = list.size();
            loop.quit();
        });
        loop.exec();
    }
    state.counters["rows"] = double(rows);
}

void DirectMonthQuery(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    // ISO dates sort as text in calendar order, so plain string comparison selects the month.
    sqlite3_stmt *stmt =
        prepare(s.direct, std::string("SELECT ") + expenseColumns +
                              R"( FROM "expenses" WHERE "deleted" = 0 AND "spent_on" >= ?1 AND "spent_on" <= ?2 )"
                              R"(ORDER BY "spent_on" DESC, "updated_at_ms" DESC)");
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, "2021-06-01", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, "2021-06-30", -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(readAll(stmt));
    }
    sqlite3_finalize(stmt);
}

void StoreRecentExpenses(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(await(s.db->recentExpensesOnce()));
}

void DirectRecentExpenses(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    sqlite3_stmt *stmt = prepare(s.direct, std::string("SELECT ") + expenseColumns +
                                               R"( FROM "expenses" WHERE "deleted" = 0 AND "recurrence" = 'none' )"
                                               R"(ORDER BY "updated_at_ms" DESC LIMIT 300)");
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(stmt));
    sqlite3_finalize(stmt);
}

void StoreOneUpsert(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    // Seeding has already created "e-17" at either size, so each write updates an existing row.
    const ExpensesCompanion row = fullRow(QStringLiteral("e-17"), QStringLiteral("2021-06-15"));
    for (auto _ : state)
        await(s.db->upsertExpense(row));
}

void DirectOneUpsert(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    sqlite3_stmt *stmt = prepare(s.direct, upsertSql);
    const QByteArray id = "e-17";
    qint64 at = 1'700'000'000'000;
    for (auto _ : state) {
        // A new stamp each round keeps the row's content changing. With no BEGIN around it, each
        // step is a transaction of its own, as in a single store upsert.
        bindRow(stmt, id, ++at);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            qFatal("%s", sqlite3_errmsg(s.direct));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

constexpr int batchSize = 10'000;

void StoreBatchUpsert(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    QList<ExpensesCompanion> rows;
    for (int i = 0; i < batchSize; ++i)
        rows << fullRow(QStringLiteral("batch-%1").arg(i), QStringLiteral("2021-06-15"))
                    .withStamp(1'700'000'000'000, true);
    for (auto _ : state) {
        // The rows are captured by reference, which holds because await() returns only once the
        // transaction is done.
        await(s.db->transaction([&rows](DbConnection &c) {
            for (const ExpensesCompanion &row : rows)
                c.upsert(row);
        }));
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
}

void DirectBatchUpsert(benchmark::State &state) {
    Store &s = store(int(state.range(0)));
    sqlite3_stmt *stmt = prepare(s.direct, upsertSql);
    QList<QByteArray> ids;
    for (int i = 0; i < batchSize; ++i)
        ids << QByteArray("batch-") + QByteArray::number(i);
    for (auto _ : state) {
        // Takes the write lock at the start, so the whole batch runs as one transaction, like the
        // store's.
        sqlite3_exec(s.direct, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const QByteArray &id : ids) {
            bindRow(stmt, id, 1'700'000'000'000);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                qFatal("%s", sqlite3_errmsg(s.direct));
            sqlite3_reset(stmt);
        }
        sqlite3_exec(s.direct, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
    sqlite3_finalize(stmt);
}

// Wall time for both sides: the store's work happens on its worker thread, which this thread's CPU time misses.
void sizes(benchmark::internal::Benchmark *b) {
    b->UseRealTime();
    b->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
}

// Benchmarks run in registration order by default. The batch upserts come last because they add
// 10,000 rows dated 2021-06-15, which would swell the month queries.
BENCHMARK(StoreMonthDelivery)->Apply(sizes);
BENCHMARK(DirectMonthQuery)->Apply(sizes);
BENCHMARK(StoreRecentExpenses)->Apply(sizes);
BENCHMARK(DirectRecentExpenses)->Apply(sizes);
BENCHMARK(StoreOneUpsert)->Apply(sizes);
BENCHMARK(DirectOneUpsert)->Apply(sizes);
// The later Unit() call replaces the microseconds set by sizes().
BENCHMARK(StoreBatchUpsert)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectBatchUpsert)->Apply(sizes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the databases while the application object still exists; the global map would
    // otherwise be destroyed after main() returns.
    stores.clear();
    return 0;
}
