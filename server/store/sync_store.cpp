#include "store/sync_store.h"

#include "auth/crypto.h"
#include "store/postgres_connection.h"
#include "store/sqlite_connection.h"

#include <algorithm>
#include <map>

namespace braskfin::server {

namespace {

constexpr int schemaVersion = 1;
// Keys of PostgreSQL advisory locks: one around schema upgrades, one around counting code requests.
constexpr int64_t migrationLock = 0x6272736b0001;
constexpr int64_t codeRequestLock = 0x6272736b0002;

const char *const schemaV1 = R"(
CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    created_at_ms BIGINT NOT NULL,
    last_seq BIGINT NOT NULL
);
CREATE TABLE tokens (
    token_hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts (id),
    device_name TEXT NOT NULL,
    created_at_ms BIGINT NOT NULL
);
CREATE TABLE sign_in_codes (
    email TEXT PRIMARY KEY,
    code_hmac TEXT NOT NULL,
    expires_at_ms BIGINT NOT NULL,
    attempts INTEGER NOT NULL
);
CREATE TABLE code_requests (
    email TEXT NOT NULL,
    client TEXT NOT NULL,
    at_ms BIGINT NOT NULL
);
CREATE INDEX code_requests_by_email ON code_requests (email, at_ms);
CREATE INDEX code_requests_by_client ON code_requests (client, at_ms);
CREATE INDEX code_requests_by_time ON code_requests (at_ms);
CREATE TABLE sync_rows (
    account_id TEXT NOT NULL REFERENCES accounts (id),
    kind INTEGER NOT NULL,
    id TEXT NOT NULL,
    seq BIGINT NOT NULL,
    updated_at_ms BIGINT NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY (account_id, kind, id)
);
CREATE UNIQUE INDEX sync_rows_by_seq ON sync_rows (account_id, seq);
)";

// Rows go to the store in statements of up to this many, so each connection prepares at most this many
// variants of the upsert.
constexpr size_t upsertBatch = 16;

// Stores `count` pushed rows unless the stored one is newer or identical; a tie in time goes to the pushed
// row. Returns the rows that were written.
std::string upsertRows(size_t count) {
    std::string sql = "INSERT INTO sync_rows (account_id, kind, id, seq, updated_at_ms, data) VALUES ";
    for (size_t i = 0; i < count; ++i)
        sql += i == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
    return sql + " ON CONFLICT (account_id, kind, id) DO UPDATE SET seq = excluded.seq, "
                 "updated_at_ms = excluded.updated_at_ms, data = excluded.data "
                 "WHERE sync_rows.updated_at_ms <= excluded.updated_at_ms AND sync_rows.data <> excluded.data "
                 "RETURNING kind, id, seq";
}

// One version per row key, as pushing them one after the other would leave it: a later version replaces
// an earlier one when it is at least as new and differs.
std::vector<const StoredRow *> latestVersions(const std::vector<StoredRow> &pushed) {
    std::map<std::pair<int, std::string>, size_t> index;
    std::vector<const StoredRow *> rows;
    for (const StoredRow &row : pushed) {
        const auto [it, fresh] = index.try_emplace({int(row.kind), row.id}, rows.size());
        if (fresh) {
            rows.push_back(&row);
            continue;
        }
        const StoredRow *&kept = rows[it->second];
        if (row.updatedAtMs >= kept->updatedAtMs && row.data != kept->data)
            kept = &row;
    }
    return rows;
}

// The seconds until a request fits in `window` again, given the earlier requests' times in ascending order.
int64_t waitFor(const std::vector<int64_t> &times, const SignInPolicy::Window &window, int64_t nowMs) {
    std::vector<int64_t> inside;
    std::copy_if(times.begin(), times.end(), std::back_inserter(inside),
                 [&](int64_t t) { return t > nowMs - window.lengthMs; });
    if (inside.size() < window.limit)
        return 0;
    const int64_t freeAtMs = inside[inside.size() - window.limit] + window.lengthMs;
    return std::max<int64_t>(1, (freeAtMs - nowMs + 999) / 1000);
}

std::vector<int64_t> column(const std::vector<SqlRow> &rows) {
    std::vector<int64_t> values;
    values.reserve(rows.size());
    for (const SqlRow &row : rows)
        values.push_back(toInt64(row[0]));
    return values;
}

} // namespace

std::unique_ptr<SyncStore> SyncStore::open(const std::string &url, size_t connections) {
    std::unique_ptr<SyncStore> store;
    if (url.rfind("sqlite:", 0) == 0) {
        const std::string path = url.substr(7);
        if (path.empty())
            throw StoreError("the sqlite: database URL names no file");
        store.reset(
            new SyncStore([path] { return std::make_unique<SqliteConnection>(path); }, Dialect::Sqlite, connections));
    } else if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        store.reset(
            new SyncStore([url] { return std::make_unique<PostgresConnection>(url); }, Dialect::Postgres, connections));
    } else {
        throw StoreError("the database URL must start with sqlite:, postgresql:// or postgres://");
    }
    store->migrate();
    return store;
}

SyncStore::SyncStore(ConnectionPool::Factory factory, Dialect dialect, size_t connections)
    : m_dialect(dialect)
    , m_pool(std::move(factory), connections) {}

std::string SyncStore::forUpdate() const {
    return m_dialect == Dialect::Postgres ? " FOR UPDATE" : "";
}

template <typename First> ConnectionPool::Lease SyncStore::live(First &&first) {
    for (size_t attempt = 0;; ++attempt) {
        ConnectionPool::Lease connection = m_pool.acquire();
        try {
            first(*connection);
            return connection;
        } catch (const StoreError &) {
            // A connection the database dropped while it sat in the pool (a restart, an idle time-out)
            // fails its first statement; the pool discards it and the next one is tried.
            if (connection->healthy() || attempt >= m_pool.capacity())
                throw;
        }
    }
}

template <typename Work> auto SyncStore::transaction(bool writes, Work &&work) {
    std::unique_lock<std::mutex> writer;
    if (writes && m_dialect == Dialect::Sqlite)
        writer = std::unique_lock(m_sqliteWriter);
    ConnectionPool::Lease connection = live(
        [&](SqlConnection &db) { db.script(writes && m_dialect == Dialect::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN"); });
    try {
        auto result = work(*connection);
        connection->script("COMMIT");
        return result;
    } catch (...) {
        try {
            connection->script("ROLLBACK");
        } catch (const StoreError &) {
            // The connection is gone; the pool drops it and the original error is the one that matters.
        }
        throw;
    }
}

void SyncStore::migrate() {
    ConnectionPool::Lease connection = m_pool.acquire();
    const bool postgres = m_dialect == Dialect::Postgres;
    // Several server processes may start together against one PostgreSQL database.
    if (postgres)
        connection->query("SELECT pg_advisory_lock(?)", {migrationLock});
    try {
        connection->script(postgres ? "BEGIN" : "BEGIN IMMEDIATE");
        connection->script("CREATE TABLE IF NOT EXISTS server_schema (version INTEGER NOT NULL)");
        const std::vector<SqlRow> rows = connection->query("SELECT version FROM server_schema");
        const int64_t version = rows.empty() ? 0 : toInt64(rows[0][0]);
        if (version > schemaVersion)
            throw StoreError("the database was made by a newer braskfin-server (schema " + std::to_string(version) +
                             ")");
        if (version < 1) {
            connection->script(schemaV1);
            connection->query("INSERT INTO server_schema (version) VALUES (?)", {int64_t(schemaVersion)});
        }
        connection->script("COMMIT");
    } catch (...) {
        try {
            connection->script("ROLLBACK");
        } catch (const StoreError &) {
        }
        if (postgres)
            connection->query("SELECT pg_advisory_unlock(?)", {migrationLock});
        throw;
    }
    if (postgres)
        connection->query("SELECT pg_advisory_unlock(?)", {migrationLock});
}

std::optional<int64_t> SyncStore::requestCode(const std::string &email, const std::string &client,
                                              const std::string &codeHmac, int64_t nowMs) {
    return transaction(true, [&](SqlConnection &db) -> std::optional<int64_t> {
        // The limits span addresses and clients, so concurrent requests are counted one at a time.
        if (m_dialect == Dialect::Postgres)
            db.query("SELECT pg_advisory_xact_lock(?)", {codeRequestLock});
        int64_t longestAddressWindow = 0;
        for (const SignInPolicy::Window &w : m_policy.perAddress)
            longestAddressWindow = std::max(longestAddressWindow, w.lengthMs);
        const std::vector<int64_t> byAddress =
            column(db.query("SELECT at_ms FROM code_requests WHERE email = ? AND at_ms > ? ORDER BY at_ms",
                            {email, nowMs - longestAddressWindow}));
        const std::vector<int64_t> byClient =
            column(db.query("SELECT at_ms FROM code_requests WHERE client = ? AND at_ms > ? ORDER BY at_ms",
                            {client, nowMs - m_policy.perClient.lengthMs}));
        int64_t wait = waitFor(byClient, m_policy.perClient, nowMs);
        for (const SignInPolicy::Window &w : m_policy.perAddress)
            wait = std::max(wait, waitFor(byAddress, w, nowMs));
        if (wait > 0)
            return wait;

        db.query("INSERT INTO code_requests (email, client, at_ms) VALUES (?, ?, ?)", {email, client, nowMs});
        db.query("INSERT INTO sign_in_codes (email, code_hmac, expires_at_ms, attempts) VALUES (?, ?, ?, 0) "
                 "ON CONFLICT (email) DO UPDATE SET code_hmac = excluded.code_hmac, "
                 "expires_at_ms = excluded.expires_at_ms, attempts = 0",
                 {email, codeHmac, nowMs + m_policy.codeValidMs});
        db.query("DELETE FROM code_requests WHERE at_ms <= ?",
                 {nowMs - std::max(longestAddressWindow, m_policy.perClient.lengthMs)});
        db.query("DELETE FROM sign_in_codes WHERE expires_at_ms <= ?", {nowMs});
        return std::nullopt;
    });
}

std::optional<VerifiedAccount> SyncStore::verifyCode(const std::string &email, const std::string &codeHmac,
                                                     int64_t nowMs, const std::string &tokenHash,
                                                     const std::string &deviceName) {
    return transaction(true, [&](SqlConnection &db) -> std::optional<VerifiedAccount> {
        const std::vector<SqlRow> code = db.query(
            "SELECT code_hmac, expires_at_ms, attempts FROM sign_in_codes WHERE email = ?" + forUpdate(), {email});
        if (code.empty())
            return std::nullopt;
        if (toInt64(code[0][1]) <= nowMs) {
            db.query("DELETE FROM sign_in_codes WHERE email = ?", {email});
            return std::nullopt;
        }
        if (!constantTimeEquals(code[0][0].value_or(""), codeHmac)) {
            const int64_t attempts = toInt64(code[0][2]) + 1;
            if (attempts >= m_policy.maxAttempts)
                db.query("DELETE FROM sign_in_codes WHERE email = ?", {email});
            else
                db.query("UPDATE sign_in_codes SET attempts = ? WHERE email = ?", {attempts, email});
            return std::nullopt;
        }
        db.query("DELETE FROM sign_in_codes WHERE email = ?", {email});

        bool created = false;
        std::vector<SqlRow> account = db.query("SELECT id FROM accounts WHERE email = ?", {email});
        if (account.empty()) {
            account = db.query("INSERT INTO accounts (id, email, created_at_ms, last_seq) VALUES (?, ?, ?, 0) "
                               "ON CONFLICT (email) DO NOTHING RETURNING id",
                               {randomUuid(), email, nowMs});
            created = !account.empty();
            if (!created)
                account = db.query("SELECT id FROM accounts WHERE email = ?", {email});
        }
        const std::string accountId = account.at(0)[0].value_or("");
        db.query("INSERT INTO tokens (token_hash, account_id, device_name, created_at_ms) VALUES (?, ?, ?, ?)",
                 {tokenHash, accountId, deviceName, nowMs});
        return VerifiedAccount{accountId, created};
    });
}

std::optional<std::string> SyncStore::accountForToken(const std::string &tokenHash) {
    std::vector<SqlRow> rows;
    live(
        [&](SqlConnection &db) { rows = db.query("SELECT account_id FROM tokens WHERE token_hash = ?", {tokenHash}); });
    if (rows.empty())
        return std::nullopt;
    return rows[0][0];
}

SyncOutcome SyncStore::sync(const std::string &accountId, int64_t cursor, const std::vector<StoredRow> &pushed,
                            size_t maxRows) {
    const bool writes = !pushed.empty();
    return transaction(writes, [&](SqlConnection &db) {
        // Taking the account's row lock before numbering makes sequence order commit order: a reader that
        // sees sequence n has already seen every sequence below it, so a cursor never skips a row.
        const std::vector<SqlRow> account = db.query(
            "SELECT last_seq FROM accounts WHERE id = ?" + (writes ? forUpdate() : std::string()), {accountId});
        if (account.empty())
            throw StoreError("the account of a valid token is missing");
        const int64_t lastSeq = toInt64(account[0][0]);
        // A cursor this account never handed out (a device that synced against another database) would
        // hide every row below it; such a device is sent everything instead.
        const int64_t from = cursor > lastSeq ? 0 : cursor;

        struct Echo {
            std::optional<int64_t> seq;
            std::string data;
        };
        std::map<std::pair<int, std::string>, Echo> echoes;
        const std::vector<const StoredRow *> rows = latestVersions(pushed);
        // Each row is offered the next number after the account's last; the ones that lose leave gaps,
        // which readers never notice since they only ever ask for numbers above their cursor.
        int64_t seq = lastSeq;
        for (size_t start = 0; start < rows.size(); start += upsertBatch) {
            const size_t count = std::min(upsertBatch, rows.size() - start);
            std::vector<SqlParam> params;
            params.reserve(count * 6);
            for (size_t i = start; i < start + count; ++i) {
                const StoredRow &row = *rows[i];
                params.insert(params.end(), {accountId, int64_t(row.kind), row.id, lastSeq + 1 + int64_t(i),
                                             row.updatedAtMs, row.data});
                echoes[{int(row.kind), row.id}].data = row.data;
            }
            for (const SqlRow &written : db.query(upsertRows(count), params)) {
                const int64_t number = toInt64(written[2]);
                echoes[{int(toInt64(written[0])), written[1].value_or("")}].seq = number;
                seq = std::max(seq, number);
            }
        }
        if (seq != lastSeq)
            db.query("UPDATE accounts SET last_seq = ? WHERE id = ?", {seq, accountId});

        SyncOutcome outcome;
        std::vector<SqlRow> page =
            db.query("SELECT kind, seq, data FROM sync_rows WHERE account_id = ? AND seq > ? ORDER BY seq LIMIT ?",
                     {accountId, from, int64_t(maxRows) + 1});
        outcome.more = page.size() > maxRows;
        if (outcome.more)
            page.resize(maxRows);
        outcome.cursor = page.empty() ? from : toInt64(page.back()[1]);
        for (SqlRow &row : page)
            outcome.rows.at(size_t(toInt64(row[0]))).push_back(std::move(*row[2]));

        // Every pushed row goes back so the device can clear its pending flag: the ones that lost or
        // changed nothing in their stored version, and the ones beyond the page as they are now.
        for (auto &[key, echo] : echoes) {
            if (!echo.seq) {
                const auto current = db.query("SELECT seq, data FROM sync_rows WHERE account_id = ? AND kind = ? "
                                              "AND id = ?",
                                              {accountId, int64_t(key.first), key.second});
                echo.seq = toInt64(current.at(0)[0]);
                echo.data = current.at(0)[1].value_or("");
            }
            if (*echo.seq <= from || *echo.seq > outcome.cursor)
                outcome.rows.at(size_t(key.first)).push_back(std::move(echo.data));
        }
        return outcome;
    });
}

} // namespace braskfin::server
