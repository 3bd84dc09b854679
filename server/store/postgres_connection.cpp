/*
 * Runs the store's statements on one PostgreSQL connection. query() gets a statement name from
 * prepared(), which prepares new SQL and remembers its name, then sends the parameters as text and
 * copies the result into rows. script() bypasses this and sends its SQL directly. Failed calls
 * become StoreError with libpq's message.
 */
#include "store/postgres_connection.h"

#include <libpq-fe.h>
#include <memory>

namespace braskfin::server {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// "?" placeholders become $1, $2, ...; the server's own statements never hold a literal "?".
std::string numberPlaceholders(const std::string &sql) {
    // For example, "a = ? AND b = ?" becomes "a = $1 AND b = $2".
    std::string out;
    int n = 0;
    for (char c : sql) {
        if (c == '?')
            out += "$" + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

std::string errorOf(pg_conn *conn, const PGresult *result) {
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return "postgresql: " + message;
}

} // namespace

PostgresConnection::PostgresConnection(const std::string &url)
    : m_conn(PQconnectdb(url.c_str())) {
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The URL may carry a password, so only libpq's message is reported.
        const std::string message = errorOf(m_conn, nullptr);
        // The destructor does not run when a constructor throws, and libpq wants PQfinish even
        // after a failed connect.
        PQfinish(m_conn);
        m_conn = nullptr;
        throw StoreError(message);
    }
    script("SET client_min_messages = warning");
}

PostgresConnection::~PostgresConnection() {
    PQfinish(m_conn);
}

bool PostgresConnection::healthy() const {
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

const std::string &PostgresConnection::prepared(const std::string &sql) {
    const auto it = m_names.find(sql);
    if (it != m_names.end())
        return it->second;
    // Names run s0, s1 and so on. An entry is added only after success, so a failed statement is
    // prepared again next time. Map nodes stay in place, which keeps the returned reference valid
    // as more are added.
    const std::string name = "s" + std::to_string(m_names.size());
    Result result(PQprepare(m_conn, name.c_str(), numberPlaceholders(sql).c_str(), 0, nullptr), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw StoreError(errorOf(m_conn, result.get()));
    return m_names.emplace(sql, name).first->second;
}

std::vector<SqlRow> PostgresConnection::query(const std::string &sql, const std::vector<SqlParam> &params) {
    const std::string &name = prepared(sql);
    // Sized in advance, because growing the vector could move the strings and leave the pointers
    // in values dangling.
    std::vector<std::string> texts(params.size());
    std::vector<const char *> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
        if (const auto *n = std::get_if<int64_t>(&params[i]))
            texts[i] = std::to_string(*n);
        else if (const auto *s = std::get_if<std::string>(&params[i]))
            texts[i] = *s;
        else
            continue;
        // Skipped for a NULL parameter, whose pointer stays null, as libpq expects.
        values[i] = texts[i].c_str();
    }
    Result result(PQexecPrepared(m_conn, name.c_str(), int(params.size()), values.data(), nullptr, nullptr, 0),
                  &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    // A statement without a result set reports PGRES_COMMAND_OK and yields an empty list.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw StoreError(errorOf(m_conn, result.get()));

    std::vector<SqlRow> rows;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows.reserve(size_t(count));
    for (int r = 0; r < count; ++r) {
        SqlRow row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            // PQgetvalue gives an empty string for NULL too, so only this test keeps the two
            // apart.
            if (!PQgetisnull(result.get(), r, c))
                row[size_t(c)] = std::string(PQgetvalue(result.get(), r, c), size_t(PQgetlength(result.get(), r, c)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void PostgresConnection::script(const std::string &sql) {
    // PQexec, unlike a prepared statement, accepts several statements separated by semicolons.
    Result result(PQexec(m_conn, sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw StoreError(errorOf(m_conn, result.get()));
}

} // namespace braskfin::server
