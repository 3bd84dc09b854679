// One sync exchange with 10 000 rows each way, against a loopback HTTP server, next to the same rows upserted
// straight into SQLite in one transaction. The exchanges finish on other threads (network, store worker), so they
// are timed by the wall clock.
#include "core/db/app_database.h"
#include "core/sync/sync_apply.h"
#include "core/sync/sync_engine.h"
#include "support/loopback_http_server.h"
#include "wire/sync_envelope.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace braskfin;
using namespace braskfin::test;

namespace {

constexpr int RowCount = 10000;

// The index fills the last twelve digits of the id, so 42 ends in 000000000042. An index always
// gives the same id, which is why repeated rounds and different benchmarks write the same rows
// instead of piling up new ones.
Expense expense(int i, qint64 updatedAtMs, bool pending) {
    return {.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
            .title = QStringLiteral("Groceries %1").arg(i),
            .note = QStringLiteral("weekly shop"),
            .amountMinor = 1000 + i,
            .currency = i % 2 ? QStringLiteral("RUB") : QStringLiteral("USD"),
            .tagId = QStringLiteral("tag-food"),
            .spentOn = QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
            .updatedAtMs = updatedAtMs,
            .pending = pending};
}

// A store signed in against a loopback server.
struct Bench {
    // The order of the members matters: the database needs the directory, and the engine is built
    // on the database. Destruction runs the other way, so the directory goes last.
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("braskfin.sqlite"))};
    LoopbackHttpServer server;
    SyncEngine engine{db};

    // Token and server address are kept as values in the store, so both are written here before a
    // benchmark starts its first sync.
    Bench() {
        await(db.setValue(QString::fromLatin1(SyncEngine::TokenKey), QStringLiteral("tok")));
        await(db.setValue(QString::fromLatin1(SyncEngine::ServerUrlKey), server.baseUrl()));
    }
};

// Builds the complete JSON body of a server answer, with a cursor and RowCount expenses. Reading
// `tagId` without a check relies on expense() always setting it.
QByteArray responseWithRows(qint64 updatedAtMs) {
    wire::SyncResponse response;
    response.cursor = 1;
    for (int i = 0; i < RowCount; ++i) {
        const Expense e = expense(i, updatedAtMs, false);
        response.changes.expenses.push_back({.id = e.id.toStdString(),
                                             .title = e.title.toStdString(),
                                             .note = e.note.toStdString(),
                                             .amountMinor = e.amountMinor,
                                             .currency = e.currency.toStdString(),
                                             .tagId = e.tagId->toStdString(),
                                             .spentOn = e.spentOn.toStdString(),
                                             .recurrenceUntil = std::nullopt,
                                             .updatedAtMs = e.updatedAtMs});
    }
    return QByteArray::fromStdString(wire::toJson(response).dump());
}

// Reading 10 000 pending rows, building and sending the request; the server accepts and echoes nothing.
void BM_SyncPush10k(benchmark::State &state) {
    Bench bench;
    // Rows are stored with the pending flag set, before the timed loop, so that the first sync has
    // all of them to send.
    await(bench.db.transaction([](DbConnection &c) {
        for (int i = 0; i < RowCount; ++i)
            c.writeRow(expense(i, 1000, true));
    }));
    bench.server.respondWith(CannedResponse::json(200, R"({"cursor":1})"));
    for (auto _ : state)
        await(bench.engine.syncNow());
    state.SetItemsProcessed(state.iterations() * RowCount);
    // Reports the body size of the first request only. value(0) gives a default entry, and so a
    // size of 0, if no request arrived.
    state.counters["request_bytes"] = double(bench.server.requests().value(0).body.size());
}
BENCHMARK(BM_SyncPush10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Receiving 10 000 rows and applying them in one transaction; the first round inserts, later ones update.
void BM_SyncApply10k(benchmark::State &state) {
    Bench bench;
    // The body is serialized once, outside the timed loop, and each round is answered with the
    // same rows and stamps.
    bench.server.respondWith(CannedResponse::json(200, responseWithRows(5000)));
    for (auto _ : state)
        await(bench.engine.syncNow());
    state.SetItemsProcessed(state.iterations() * RowCount);
}
BENCHMARK(BM_SyncApply10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The apply step alone: the received rows, already read, written in one transaction under the conflict rule.
void BM_ApplyStep10k(benchmark::State &state) {
    Bench bench;
    const QByteArray body = responseWithRows(5000);
    // Parsing is finished before timing starts. The shared pointer lets each job hold the rows
    // without copying all 10,000, and keeps them alive for as long as a job refers to them.
    auto changes = std::make_shared<const wire::Changes>(
        wire::parseSyncResponse(nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size()))
            .changes);
    for (auto _ : state) {
        // The job is moved into the transaction, so each round makes a new one; that costs just a
        // copy of the pointer.
        auto job = [changes](DbConnection &c) { applyReceivedChanges(c, *changes); };
        await(bench.db.transaction(std::move(job)));
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}
BENCHMARK(BM_ApplyStep10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store's general writer for comparison: look up each row and write it whole with writeRow().
void BM_StoreWriteRow10k(benchmark::State &state) {
    Bench bench;
    // Shared with the jobs for the same reason as in the apply benchmark: capturing the vector by
    // value would add a copy of all rows to each round.
    auto rows = std::make_shared<std::vector<Expense>>();
    for (int i = 0; i < RowCount; ++i)
        rows->push_back(expense(i, 5000, false));
    for (auto _ : state) {
        auto job = [rows](DbConnection &c) {
            for (const Expense &e : *rows) {
                // The lookup result is not used for the write; DoNotOptimize keeps the compiler
                // from dropping it.
                benchmark::DoNotOptimize(c.findExpense(e.id));
                c.writeRow(e);
            }
        };
        await(bench.db.transaction(std::move(job)));
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}
BENCHMARK(BM_StoreWriteRow10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the received body: JSON parse and row validation.
void BM_ParseResponse10k(benchmark::State &state) {
    const QByteArray body = responseWithRows(5000);
    for (auto _ : state) {
        // Both steps are timed together, including the building and freeing of the JSON tree. It
        // all runs on the calling thread, so this benchmark does not ask for wall time.
        const auto json = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
        benchmark::DoNotOptimize(wire::parseSyncResponse(json));
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}
BENCHMARK(BM_ParseResponse10k)->Unit(benchmark::kMillisecond);

// The floor: the same rows written by one prepared upsert in one transaction on the same schema.
void BM_DirectUpsert10k(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("braskfin.sqlite"));
    {
        // Opening the store creates the tables. The inner block closes it again before the plain
        // connection opens the same file.
        AppDatabase schema(path);
        await(schema.open());
    }
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *upsert = nullptr;
    // Prepared once and reused for all rows, so SQL parsing stays out of the timing. The twelve
    // placeholders follow the column list, and bindings below count from 1 in that order.
    sqlite3_prepare_v2(db,
                       "INSERT INTO expenses (id, title, note, amount_minor, currency, tag_id, spent_on, recurrence, "
                       "recurrence_until, updated_at_ms, deleted, pending) VALUES (?,?,?,?,?,?,?,?,?,?,?,?) "
                       "ON CONFLICT(id) DO UPDATE SET title=excluded.title, note=excluded.note, "
                       "amount_minor=excluded.amount_minor, currency=excluded.currency, tag_id=excluded.tag_id, "
                       "spent_on=excluded.spent_on, recurrence=excluded.recurrence, "
                       "recurrence_until=excluded.recurrence_until, updated_at_ms=excluded.updated_at_ms, "
                       "deleted=excluded.deleted, pending=excluded.pending",
                       -1, &upsert, nullptr);
    // The rows are built once up front, but their conversion to UTF-8 happens inside the loop and
    // is part of the measured time.
    std::vector<Expense> rows;
    for (int i = 0; i < RowCount; ++i)
        rows.push_back(expense(i, 5000, false));
    for (auto _ : state) {
        // One transaction per round means one commit for 10,000 rows instead of one for each row.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Expense &e : rows) {
            const QByteArray id = e.id.toUtf8(), title = e.title.toUtf8(), note = e.note.toUtf8(),
                             currency = e.currency.toUtf8(), tag = e.tagId->toUtf8(), day = e.spentOn.toUtf8(),
                             recurrence = e.recurrence.toUtf8();
            // TRANSIENT makes SQLite copy the text. The byte arrays die at the end of each pass,
            // while bindings stay on the statement even after a reset.
            sqlite3_bind_text(upsert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(upsert, 2, title.constData(), int(title.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(upsert, 3, note.constData(), int(note.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(upsert, 4, e.amountMinor);
            sqlite3_bind_text(upsert, 5, currency.constData(), int(currency.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(upsert, 6, tag.constData(), int(tag.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(upsert, 7, day.constData(), int(day.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(upsert, 8, recurrence.constData(), int(recurrence.size()), SQLITE_TRANSIENT);
            // No row here has an end date, so parameter 9 is NULL; 11 and 12 store the row as
            // neither deleted nor pending.
            sqlite3_bind_null(upsert, 9);
            sqlite3_bind_int64(upsert, 10, e.updatedAtMs);
            sqlite3_bind_int(upsert, 11, 0);
            sqlite3_bind_int(upsert, 12, 0);
            sqlite3_step(upsert);
            // A statement that has been stepped must be reset before it accepts new bindings.
            sqlite3_reset(upsert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Must come before the close: sqlite3_close() refuses with SQLITE_BUSY while a statement is
    // still open.
    sqlite3_finalize(upsert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * RowCount);
}
BENCHMARK(BM_DirectUpsert10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Has to exist before the benchmarks run, since the store, the engine and the loopback server
    // depend on Qt's event handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
