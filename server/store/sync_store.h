#pragma once

#include "store/connection_pool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace braskfin::server {

// The three synced row lists, in the order of the envelope.
enum class RowKind : int { Tag = 0, Expense = 1, Wishlist = 2 };

// A pushed row as the store keeps it: its key, its change time and its canonical wire text.
struct StoredRow {
    RowKind kind;
    std::string id;
    int64_t updatedAtMs;
    std::string data;
};

// The answer to one exchange: wire texts per list (indexed by RowKind), the new cursor and whether
// rows above it were held back.
struct SyncOutcome {
    std::array<std::vector<std::string>, 3> rows;
    int64_t cursor = 0;
    bool more = false;
};

// The sign-in limits the store applies inside its transactions.
struct SignInPolicy {
    struct Window {
        int64_t lengthMs;
        size_t limit;
    };
    int64_t codeValidMs = 10 * 60 * 1000;
    int maxAttempts = 5;
    std::vector<Window> perAddress{{15 * 60 * 1000, 3}, {24 * 60 * 60 * 1000, 10}};
    Window perClient{60 * 60 * 1000, 30};
};

struct VerifiedAccount {
    std::string accountId;
    bool created;
};

// Accounts, tokens, sign-in codes and every account's rows, in SQLite or PostgreSQL. Every operation
// is one transaction; several server processes may share one PostgreSQL database.
class SyncStore {
public:
    // `url` is "sqlite:PATH" or a "postgresql://" / "postgres://" URL; creates or upgrades the schema.
    static std::unique_ptr<SyncStore> open(const std::string &url, size_t connections);

    // Counts a code request and stores the new code's HMAC, voiding any earlier code of the address.
    // When a limit is reached nothing is stored and the seconds until the next request is allowed return.
    std::optional<int64_t> requestCode(const std::string &email, const std::string &client, const std::string &codeHmac,
                                       int64_t nowMs);
    // Checks a code's HMAC against the address's live code; on a match the code is used up, the account
    // made when missing and the token's hash stored. A miss counts against the code's attempts.
    std::optional<VerifiedAccount> verifyCode(const std::string &email, const std::string &codeHmac, int64_t nowMs,
                                              const std::string &tokenHash, const std::string &deviceName);
    std::optional<std::string> accountForToken(const std::string &tokenHash);

    // Stores the pushed rows that win, numbers them after the account's last sequence and answers the
    // rows above `cursor` (at most `maxRows`) together with the stored version of every pushed row.
    SyncOutcome sync(const std::string &accountId, int64_t cursor, const std::vector<StoredRow> &pushed,
                     size_t maxRows);

    const SignInPolicy &policy() const { return m_policy; }

private:
    SyncStore(ConnectionPool::Factory factory, Dialect dialect, size_t connections);
    void migrate();

    template <typename First> ConnectionPool::Lease live(First &&first);
    template <typename Work> auto transaction(bool writes, Work &&work);
    std::string forUpdate() const;

    Dialect m_dialect;
    ConnectionPool m_pool;
    // SQLite has one writer at a time; queuing writers here spares them SQLite's sleeping busy handler.
    std::mutex m_sqliteWriter;
    SignInPolicy m_policy;
};

} // namespace braskfin::server
