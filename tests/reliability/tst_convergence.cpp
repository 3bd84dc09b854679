// Three devices on one account edit the same rows at random while a proxy between them and the real server
// injects faults; once the faults stop, every device must hold exactly the server's rows, and each row must be
// the version a plain last-writer-wins model of all the edits picks.

#include "core/db/app_database.h"
#include "core/sync/api_client.h"
#include "core/sync/sync_engine.h"
#include "core/sync/sync_scheduler.h"
#include "core/utils/clock.h"
#include "core/utils/recurring_materializer.h"
#include "support/fault_proxy.h"
#include "support/loopback_http_server.h"
#include "support/postgres_cluster.h"
#include "support/server_process.h"
#include "wire/sync_envelope.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <random>
#include <set>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// Time-outs the proxy's delays run into; real time, since the network layer measures it.
constexpr int clientTimeoutMs = 250;
constexpr int deviceCount = 3;
// Ids are drawn from these small ranges so that the devices keep meeting on the same rows: of 800
// operations about 176 are expense upserts, spread over 150 ids.
constexpr int expenseIds = 150;
constexpr int wishlistIds = 80;
constexpr int tagIds = 20;
constexpr int ruleIds = 5;

// Being set is enough; an empty value or "0" turns the long run on too.
bool soak() {
    return qEnvironmentVariableIsSet("BRASKFIN_SOAK");
}

// Ignores requests to sync, so exchanges happen only where the run calls syncNow and their place
// in the workload follows from the seed.
class NoScheduler : public SyncScheduler {
public:
    void scheduleSync() override {}
};

// A row as every party must finally hold it: its wire form, which has everything but the pending flag.
using RowKey = std::pair<int, std::string>; // list index (0 tags, 1 expenses, 2 wishlist), id
using Rows = std::map<RowKey, std::string>;

// Keeps an absent text apart from an empty one, since null and "" are different values in the wire
// form.
std::optional<std::string> s(const std::optional<QString> &t) {
    return t ? std::optional(t->toStdString()) : std::nullopt;
}
// The values are matched to the row's members by position, so their order must follow the
// declaration; two swapped texts would still compile. The server's rows are dumped through the
// same toJson, which makes the texts of both sides comparable.
std::string wireOf(const Tag &t) {
    return wire::toJson(wire::TagRow{t.id.toStdString(), t.name.toStdString(), t.color.toStdString(),
                                     t.icon.toStdString(), t.sortOrder, t.updatedAtMs, t.deleted})
        .dump();
}
std::string wireOf(const Expense &e) {
    return wire::toJson(wire::ExpenseRow{e.id.toStdString(), e.title.toStdString(), e.note.toStdString(), e.amountMinor,
                                         e.currency.toStdString(), s(e.tagId), e.spentOn.toStdString(),
                                         e.recurrence.toStdString(), s(e.recurrenceUntil), e.updatedAtMs, e.deleted})
        .dump();
}
std::string wireOf(const WishlistItem &w) {
    return wire::toJson(wire::WishlistRow{w.id.toStdString(), w.title.toStdString(), w.note.toStdString(),
                                          w.amountMinor, w.currency.toStdString(), w.priority, s(w.tagId),
                                          s(w.plannedOn), w.purchased, w.updatedAtMs, w.deleted})
        .dump();
}

// Everything one device's store holds in the three synced tables, and how many rows are pending.
struct Snapshot {
    Rows rows;
    int pending = 0;
    // Compares the pending count along with the rows, so an exchange that merely clears a pending
    // flag still counts as a change when the devices settle.
    bool operator==(const Snapshot &) const = default;
};

// Lists the ids of a table first and then loads each row by id. The lookups are dereferenced
// unchecked, which relies on the ids coming from the same connection with no write in between. The
// query has no filter, so rows marked deleted are part of the snapshot.
Snapshot readAll(DbConnection &c) {
    Snapshot out;
    // A table name cannot be bound as an SQL parameter, so it is put into the text; the callers
    // pass literals.
    auto ids = [&c](const char *table) {
        QStringList list;
        SqlQuery q = c.prepare(QStringLiteral("SELECT \"id\" FROM \"%1\"").arg(QLatin1String(table)));
        while (q->step())
            list << q->text(0);
        return list;
    };
    for (const QString &id : ids("tags")) {
        const Tag t = *c.findTag(id);
        // The leading 0, 1 or 2 must agree with the list numbers in serverRows, or equal rows
        // would be reported as missing.
        out.rows[{0, id.toStdString()}] = wireOf(t);
        out.pending += t.pending;
    }
    for (const QString &id : ids("expenses")) {
        const Expense e = *c.findExpense(id);
        out.rows[{1, id.toStdString()}] = wireOf(e);
        out.pending += e.pending;
    }
    for (const QString &id : ids("wishlist_items")) {
        const WishlistItem w = *c.findWishlistItem(id);
        out.rows[{2, id.toStdString()}] = wireOf(w);
        out.pending += w.pending;
    }
    return out;
}

// Holds one device's store with the engine and materializer that work on it. The materializer's
// callbacks capture this, so a Device must stay at its address; the run keeps them behind
// unique_ptr.
struct Device {
    explicit Device(const QString &path)
        : db(path)
        , engine(db)
        , materializer([this]() -> AppDatabase & { return db; }, [this]() -> SyncScheduler & { return scheduler; }) {}
    // Declared before the engine and the materializer because both use it: members are built in
    // this order and destroyed in reverse.
    AppDatabase db;
    SyncEngine engine;
    NoScheduler scheduler;
    RecurringMaterializer materializer;

    Snapshot snapshot() {
        return await(db.run([](DbConnection &c) { return readAll(c); }));
    }
};

// The reference model: for every row, the version written by the latest operation on any device.
struct Model {
    struct Version {
        qint64 at;
        std::string row;
    };
    std::map<RowKey, Version> latest;
    // Set when two different versions of a row carry the same time. The last writer is then
    // undefined, so the run reports it instead of comparing against an arbitrary winner.
    QString tie;

    // Keeps the newest version of a row. After versions at 10 and 12, one at 11 is dropped, while
    // a second one at 12 replaces the first and is noted as a tie if its content differs.
    void wrote(const RowKey &key, qint64 at, const std::string &row) {
        auto [it, fresh] = latest.try_emplace(key, Version{at, row});
        if (fresh)
            return;
        if (it->second.at == at && it->second.row != row)
            tie = QStringLiteral("two writes of %1 at %2").arg(QString::fromStdString(key.second)).arg(at);
        if (at >= it->second.at)
            it->second = {at, row};
    }
    // Drops the separate time, which is still part of the row text, so that the result compares
    // directly with a snapshot or the server's rows.
    Rows rows() const {
        Rows out;
        for (const auto &[key, version] : latest)
            out[key] = version.row;
        return out;
    }
};

// Runs the event loop until `done` holds; false after 20 s. The proxy's threads post no events, so this polls.
template <typename Pred> bool waitUntil(Pred done) {
    QDeadlineTimer deadline(20'000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Handling events is what lets a suspended exchange go on while this waits; the short
        // sleep keeps the loop from using a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

// The figures of one run, for the report.
struct Figures {
    // Counts exchanges and edits made during them as well, so it can exceed the number of
    // operations asked for.
    int operations = 0;
    int exchanges = 0;
    int failedExchanges = 0;
    // Counts the exchanges caught at the gate, not the single edits made there.
    int editsInFlight = 0;
    int settleRounds = 0;
};

// Everything the server holds for the account, read straight from it (not through the proxy).
Rows serverRows(const QString &serverUrl, const QString &token) {
    // Starts from cursor 0 and sends an empty change set, so it reads the whole account without
    // altering it. Each answer moves the cursor on until the server says there is no more; a row
    // that comes twice keeps its later form.
    Rows out;
    qint64 cursor = 0;
    for (;;) {
        ApiClient client(serverUrl, token);
        const nlohmann::ordered_json body = await(client.sync(cursor, wire::toJson(wire::Changes{})));
        const wire::SyncResponse response = wire::parseSyncResponse(body);
        for (const auto &row : response.changes.tags)
            out[{0, row.id}] = wire::toJson(row).dump();
        for (const auto &row : response.changes.expenses)
            out[{1, row.id}] = wire::toJson(row).dump();
        for (const auto &row : response.changes.wishlist)
            out[{2, row.id}] = wire::toJson(row).dump();
        cursor = response.cursor.value_or(cursor);
        if (!response.more)
            return out;
    }
}

// Reports the first difference found, or an empty text if the two sets are equal. The first pass
// finds missing and differing rows, the second those that only the actual side has.
QString describeDifference(const Rows &expected, const Rows &actual) {
    for (const auto &[key, row] : expected) {
        const auto it = actual.find(key);
        if (it == actual.end())
            return QStringLiteral("missing %1").arg(QString::fromStdString(row));
        if (it->second != row)
            return QStringLiteral("expected %1, found %2")
                .arg(QString::fromStdString(row), QString::fromStdString(it->second));
    }
    for (const auto &[key, row] : actual) {
        if (!expected.count(key))
            return QStringLiteral("unexpected %1").arg(QString::fromStdString(row));
    }
    return {};
}

// One seeded run: the random workload, the faults and the checks.
class Run {
public:
    // Two generators come from one seed: one picks the operations, the other the faults. Were they
    // one, the number of requests, which depends on timing, would shift every later choice of
    // operation. The clock starts at a fixed moment, so dates do not depend on the day of the run.
    Run(quint64 seed, ServerProcess &server, int operations)
        : m_seed(seed)
        , m_rng(seed)
        , m_faults(seed * 0x9E3779B97F4A7C15ull + 1)
        , m_server(server)
        , m_operations(operations)
        , m_clock(QDateTime(QDate(2026, 3, 15), QTime(10, 0), Qt::UTC))
        , m_proxy(server.port()) {}

    // The caller still needs the proxy after execute, for the fault counts in the report and to
    // stop it.
    FaultProxy &proxy() { return m_proxy; }
    const Figures &figures() const { return m_figures; }

    // Returns an empty text when every check passed, else what went wrong.
    QString execute() {
        if (!m_proxy.start())
            return QStringLiteral("the proxy did not start");
        const QString email = QStringLiteral("reliability@example.com");
        for (int i = 0; i < deviceCount; ++i) {
            m_devices.push_back(std::make_unique<Device>(m_dir.filePath(QStringLiteral("device%1.sqlite").arg(i))));
            Device &d = *m_devices.back();
            // Comes before the code is requested so that the sign-in already runs through the
            // proxy, like the exchanges after it.
            await(d.engine.setServerOverride(m_proxy.baseUrl()));
            await(d.engine.requestCode(email));
            await(d.engine.verifyCode(email, m_server.latestCode(email)));
            // Shortened only after the sign-in, which is a precondition of the run and should not
            // fail because a machine is slow.
            d.engine.setTransferTimeout(clientTimeoutMs);
            // Gives each device its own moment for seeding. With a shared one, differing starter
            // rows under the same id would count as a tie.
            step();
            await(d.db.seedIfEmpty());
            recordWrites(d, m_clock.nowMs());
        }

        // Installed after all devices are signed in and seeded. About three in ten calls pick a
        // fault, drawn evenly from kind 1 upwards, as the range leaves out 0.
        m_proxy.setPlan([this] {
            std::uniform_int_distribution<int> kind(1, faultKinds - 1);
            return std::bernoulli_distribution(0.3)(m_faults) ? Fault(kind(m_faults)) : Fault::None;
        });
        for (int i = 0; i < m_operations && !m_stuck; ++i)
            operate();
        // Takes the plan away before the settling, where a failed exchange ends the run.
        m_proxy.setPlan(nullptr);
        if (m_stuck)
            return QStringLiteral("an exchange never reached the proxy or never ended");

        if (!m_model.tie.isEmpty())
            return m_model.tie;
        return settleAndCheck();
    }

private:
    // All devices share this clock, and moving it before a write gives that write a change time of
    // its own. The model depends on it to order the writes and to tell whose rows are whose.
    void step() { m_clock.advance(1); }

    // Gives 0 to n - 1, so n must be at least 1; callers that index a list check first that it is
    // not empty.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }

    // The rows one write left on the device whose change time is `at`: the operation's own rows.
    void recordWrites(Device &d, qint64 at) {
        // Finds the rows by their change time instead of asking the operation what it wrote. Rows
        // received from other devices carry earlier times and are passed over, so nothing is
        // credited to the wrong operation.
        const Snapshot now = d.snapshot();
        for (const auto &[key, row] : now.rows) {
            const auto parsed = nlohmann::ordered_json::parse(row);
            if (parsed["updated_at_ms"].get<qint64>() == at)
                m_model.wrote(key, at, row);
        }
    }

    // A negative count gives a day ahead: from 15 March 2026, -5 gives "2026-03-20". Planned dates
    // use this.
    QString dayKey(int daysBack) const { return m_clock.now().date().addDays(-daysBack).toString(Qt::ISODate); }

    // SQLite promises no row order without ORDER BY. Sorting makes an index drawn from the
    // generator mean the same row when the same ids are stored.
    QStringList localIds(Device &d, const char *table) {
        const QString sql = QStringLiteral("SELECT \"id\" FROM \"%1\" ORDER BY \"id\"").arg(QLatin1String(table));
        return await(d.db.run([sql](DbConnection &c) {
            QStringList ids;
            SqlQuery q = c.prepare(sql);
            while (q->step())
                ids << q->text(0);
            return ids;
        }));
    }

    QString title() { return QStringLiteral("t%1").arg(pick(1000)); }

    // Draws a device and a number below 100 whose ranges set how often each operation comes up.
    // For example, 40 lies between 36 and 43 and deletes an expense, while 78 and above, 22 in
    // 100, run an exchange.
    void operate() {
        Device &d = *m_devices[size_t(pick(deviceCount))];
        const int what = pick(100);
        step();
        const qint64 at = m_clock.nowMs();
        ++m_figures.operations;
        if (what < 22) {
            // Braced initializers are evaluated from left to right, so the random draws in these
            // fields happen in a fixed order and a seed yields the same row again.
            await(d.db.upsertExpense(ExpensesCompanion{.id = QStringLiteral("e%1").arg(pick(expenseIds)),
                                                           .title = title(),
                                                           .note = chance(0.5) ? QStringLiteral("n") : QString(),
                                                           .amountMinor = qint64(pick(100000)),
                                                           .currency = chance(0.5) ? "RUB" : "USD",
                                                           .tagId = std::optional<QString>(),
                                                           .spentOn = dayKey(pick(90))}));
        } else if (what < 36) {
            // Picks among the rows this device holds, deleted ones included, so the write below
            // with deleted = false can bring a row back.
            const QStringList ids = localIds(d, "expenses");
            if (!ids.isEmpty()) {
                const QString id = ids[pick(int(ids.size()))];
                await(chance(0.5) ? d.db.upsertExpense(ExpensesCompanion{.id = id, .title = title()})
                                      : d.db.upsertExpense(ExpensesCompanion{
                                            .id = id, .amountMinor = qint64(pick(5000)), .deleted = false}));
            }
        } else if (what < 44) {
            const QStringList ids = localIds(d, "expenses");
            if (!ids.isEmpty())
                await(d.db.softDeleteExpense(ids[pick(int(ids.size()))]));
        } else if (what < 54) {
            await(d.db.upsertWishlistItem(
                WishlistItemsCompanion{.id = QStringLiteral("w%1").arg(pick(wishlistIds)),
                                       .title = title(),
                                       .amountMinor = qint64(pick(100000)),
                                       .currency = QStringLiteral("RUB"),
                                       .priority = qint64(1 + pick(3)),
                                       .plannedOn = chance(0.5) ? std::optional(dayKey(-pick(30))) : std::nullopt}));
        } else if (what < 60) {
            const QStringList ids = localIds(d, "wishlist_items");
            if (!ids.isEmpty()) {
                const QString id = ids[pick(int(ids.size()))];
                if (chance(0.5))
                    await(d.db.softDeleteWishlistItem(id));
                else
                    await(d.db.upsertWishlistItem(WishlistItemsCompanion{.id = id, .purchased = chance(0.5)}));
            }
        } else if (what < 66) {
            const QString id = QStringLiteral("t%1").arg(pick(tagIds));
            // This write goes straight to the connection, so the change time and the pending flag
            // are filled in here.
            const TagsCompanion tag{.id = id,
                                    .name = title(),
                                    .color = QStringLiteral("#00B5AA"),
                                    .icon = QStringLiteral("food"),
                                    .sortOrder = qint64(pick(10)),
                                    .updatedAtMs = at,
                                    .pending = true};
            // Drawn before the job is handed over, so that the generator is used by the run's own
            // code and not inside the database job.
            const bool remove = chance(0.3);
            await(d.db.run([tag, remove, id, at](DbConnection &c) {
                if (remove)
                    c.softDelete(QStringLiteral("tags"), id, at);
                else
                    c.upsert(tag);
            }));
        } else if (what < 70) {
            const QString rule = QStringLiteral("r%1").arg(pick(ruleIds));
            await(d.db.upsertExpense(ExpensesCompanion{.id = rule,
                                                           .title = title(),
                                                           .amountMinor = qint64(100 + pick(900)),
                                                           .currency = QStringLiteral("USD"),
                                                           .tagId = std::optional<QString>(),
                                                           .spentOn = dayKey(pick(50)),
                                                           .recurrence = chance(0.5) ? "weekly" : "monthly",
                                                           .deleted = chance(0.2)}));
        } else if (what < 78) {
            // Occurrence ids are made from the rule and the day, so two devices that expand the
            // same rule write the same ids and compete for them like for any other row.
            await(d.materializer.run());
        } else {
            exchange(d, chance(0.4));
            // Skips the recording below: received rows were recorded when they were written, and
            // edits made during the exchange are recorded there.
            return;
        }
        recordWrites(d, at);
    }

    // One syncNow; with `editsInFlight` the device also writes while the server has committed the exchange and
    // the answer is still on its way, which is where an unsent local edit must survive the apply.
    void exchange(Device &d, bool editsInFlight) {
        ++m_figures.exchanges;
        if (!editsInFlight) {
            try {
                await(d.engine.syncNow());
            } catch (const std::exception &) {
                // Under faults a failure is an expected outcome and is just counted; later
                // exchanges have to make up for it.
                ++m_figures.failedExchanges;
            }
            return;
        }
        // Closed before the exchange starts, or the answer could slip through before the edits are
        // made.
        m_proxy.closeGate();
        bool done = false;
        bool failed = false;
        // The flags come in as parameters and are set through references. done is set last on both
        // paths, so once it is seen, failed has its final value.
        auto run = [](SyncEngine &engine, bool &done, bool &failed) -> QCoro::Task<> {
            try {
                co_await engine.syncNow();
            } catch (const std::exception &) {
                failed = true;
            }
            done = true;
        };
        auto task = run(d.engine, done, failed);
        // Also ends if the exchange finishes without reaching the gate, as a fault can cut it
        // short; no edits are made then.
        if (!waitUntil([&] { return done || m_proxy.waitingAtGate() > 0; }))
            m_stuck = true;
        if (!done && !m_stuck) {
            ++m_figures.editsInFlight;
            // Edits go to rows that are still pending, the likeliest to be part of the request on
            // its way. The answer then confirms an older version than the one stored.
            const QStringList pending = pendingIds(d);
            const int edits = 1 + pick(3);
            for (int i = 0; i < edits && !pending.isEmpty(); ++i) {
                // Every edit gets a later time than the version sent, so the model expects the
                // edit to win.
                step();
                const qint64 at = m_clock.nowMs();
                ++m_figures.operations;
                const QString id = pending[pick(int(pending.size()))];
                if (chance(0.3)) {
                    await(d.db.softDeleteExpense(id));
                } else {
                    await(d.db.upsertExpense(ExpensesCompanion{.id = id, .title = title()}));
                }
                recordWrites(d, at);
            }
        }
        // Opened even when the run is stuck, so that a held answer can still get through and the
        // exchange can end.
        m_proxy.openGate();
        // The coroutine writes to done and failed in this frame, so the function waits for it
        // before returning.
        if (!waitUntil([&] { return done; }))
            m_stuck = true;
        if (failed)
            ++m_figures.failedExchanges;
    }

    // Lists expenses alone, because the edits made during an exchange use the expense calls.
    QStringList pendingIds(Device &d) {
        return await(d.db.run([](DbConnection &c) {
            QStringList ids;
            for (const Expense &e : c.pendingExpenses())
                ids << e.id;
            return ids;
        }));
    }

    QString settleAndCheck() {
        // Faults are off: every device syncs until nothing is pending and two rounds in a row change nothing. A busy
        // machine must not turn a slow answer into a failure now.
        for (auto &d : m_devices)
            d->engine.setTransferTimeout(ApiClient::DefaultTransferTimeoutMs);
        // One quiet round is asked to repeat itself because devices sync in turn: what the last
        // device sends in one round reaches the first device in the next.
        int quiet = 0;
        for (int round = 0; round < 30 && quiet < 2; ++round) {
            ++m_figures.settleRounds;
            bool changed = false;
            for (auto &d : m_devices) {
                const Snapshot before = d->snapshot();
                try {
                    await(d->engine.syncNow());
                } catch (const std::exception &e) {
                    return QStringLiteral("a sync without faults failed: %1").arg(QString::fromUtf8(e.what()));
                }
                const Snapshot after = d->snapshot();
                // Pending rows count as a change even if nothing moved, so a device that cannot
                // get rid of them uses up the 30 rounds and is reported as not settling.
                changed = changed || after != before || after.pending > 0;
            }
            quiet = changed ? 0 : quiet + 1;
        }
        if (quiet < 2)
            return QStringLiteral("the devices did not settle within 30 rounds");

        const Rows expected = m_model.rows();
        // Any device's token would do, as all of them signed in with the same address and so share
        // the account.
        const std::optional<QString> token = await(m_devices[0]->db.getValue(SyncEngine::TokenKey));
        // The server is compared first: a row it lacks or holds wrongly would show on the devices
        // too, and this names the place nearer the cause.
        const QString onServer = describeDifference(expected, serverRows(m_server.baseUrl(), *token));
        if (!onServer.isEmpty())
            return QStringLiteral("server: ") + onServer;
        for (int i = 0; i < deviceCount; ++i) {
            const Snapshot local = m_devices[size_t(i)]->snapshot();
            if (local.pending > 0)
                return QStringLiteral("device %1 still has %2 pending rows").arg(i).arg(local.pending);
            const QString difference = describeDifference(expected, local.rows);
            if (!difference.isEmpty())
                return QStringLiteral("device %1: %2").arg(i).arg(difference);
        }
        return {};
    }

    quint64 m_seed;
    std::mt19937_64 m_rng;
    std::mt19937_64 m_faults;
    ServerProcess &m_server;
    int m_operations;
    ScopedFakeClock m_clock;
    FaultProxy m_proxy;
    // Members are destroyed in reverse order, so the devices close their stores before this
    // directory is removed, and the proxy and the clock outlive the devices.
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Device>> m_devices;
    Model m_model;
    Figures m_figures;
    // Set when a wait ran out. It ends the workload early, since every further exchange could cost
    // another 20 s.
    bool m_stuck = false;
};

} // namespace

// Runs each seed against a new server process on both database backends. The PostgreSQL cluster is
// the one thing the data rows share.
class TestConvergence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (soak())
            qInfo("soak run: 25 seeds of %d operations per backend", operationCount());
    }

    void devicesConvergeUnderFaults_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<quint64>("seed");
        QList<quint64> seeds;
        bool fromEnv = false;
        // The flag becomes true only for a valid number, so an unset or unreadable variable falls
        // through to the built-in seeds.
        const quint64 given = qEnvironmentVariable("BRASKFIN_SEED").toULongLong(&fromEnv);
        if (fromEnv) {
            seeds << given;
        } else if (soak()) {
            for (int i = 1; i <= 25; ++i)
                seeds << quint64(i);
        } else {
            // Seed 5 once crashed the client: a time-out freed the network layer's reply while it was delivering.
            seeds << 1 << 5;
        }
        // Two seeds on two backends make 4 data rows by default; the long run makes 50.
        for (const char *backend : {"sqlite", "postgresql"}) {
            for (quint64 seed : seeds)
                QTest::newRow(QStringLiteral("%1 seed %2").arg(QLatin1String(backend)).arg(seed).toUtf8())
                    << QString::fromLatin1(backend) << seed;
        }
    }

    void devicesConvergeUnderFaults() {
        QFETCH(QString, backend);
        QFETCH(quint64, seed);
        ServerProcess::Config config;
        // Small pages, so exchanges also run through the server's "more".
        config.extraArgs = {QStringLiteral("--max-rows"), QStringLiteral("40")};
        if (backend == QLatin1String("postgresql")) {
            // The cluster starts with the first row that needs it, so a run limited to SQLite rows
            // does without one.
            if (!m_cluster) {
                m_cluster = std::make_unique<PostgresCluster>();
                QVERIFY(m_cluster->start());
            }
            // A new database per row keeps the account of one seed out of the next, although the
            // cluster is shared.
            const QString name = QStringLiteral("convergence%1").arg(++m_databases);
            QVERIFY(m_cluster->createDatabase(name));
            config.database = m_cluster->url(name);
        }
        ServerProcess server(config);
        QVERIFY(server.start());

        Run run(seed, server, operationCount());
        // The outcome is kept until the figures are logged and the proxy is stopped, because QFAIL
        // returns from the function at once.
        const QString failure = run.execute();
        const Figures &f = run.figures();
        QString faults;
        for (int k = 1; k < faultKinds; ++k)
            faults +=
                QStringLiteral(" %1=%2").arg(QLatin1String(faultName(Fault(k)))).arg(run.proxy().injected(Fault(k)));
        qInfo("%s seed %llu: %d operations, %d exchanges (%d failed, %d with edits in flight), %d requests, "
              "%d faults:%s, settled in %d rounds",
              qPrintable(backend), seed, f.operations, f.exchanges, f.failedExchanges, f.editsInFlight,
              run.proxy().requests(), run.proxy().injectedTotal(), qPrintable(faults), f.settleRounds);
        run.proxy().stop();
        if (!failure.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 (replay: BRASKFIN_SEED=%2)").arg(failure).arg(seed)));
        // The server must also end with exit code 0 after the faults, not just hold the right
        // rows.
        QCOMPARE(server.stop(), 0);
    }

    void cleanupTestCase() { m_cluster.reset(); }

private:
    static int operationCount() { return soak() ? 5000 : 800; }

    std::unique_ptr<PostgresCluster> m_cluster;
    int m_databases = 0;
};

QTEST_GUILESS_MAIN(TestConvergence)
#include "tst_convergence.moc"
