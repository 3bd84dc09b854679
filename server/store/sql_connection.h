#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace braskfin::server {

// A failed database call; the message is for the server's log, never for a client.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bound statement parameter: NULL, an integer or a text.
using SqlParam = std::variant<std::monostate, int64_t, std::string>;
// One result cell as text; nothing for NULL.
using SqlCell = std::optional<std::string>;
using SqlRow = std::vector<SqlCell>;

enum class Dialect { Sqlite, Postgres };

// One connection to the server's database. Statements use "?" placeholders in both dialects and are
// prepared once per connection, so the same few statements run without being parsed again.
class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual Dialect dialect() const = 0;
    // Runs one statement and returns its rows (of RETURNING too).
    virtual std::vector<SqlRow> query(const std::string &sql, const std::vector<SqlParam> &params = {}) = 0;
    // Runs one or more statements without parameters or results.
    virtual void script(const std::string &sql) = 0;
    // False once the connection broke; the pool then replaces it.
    virtual bool healthy() const = 0;
};

int64_t toInt64(const SqlCell &cell);

} // namespace braskfin::server
