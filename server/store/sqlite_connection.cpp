#include "store/sqlite_connection.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace braskfin::server {

// NULL reads as 0, the same as a stored zero; text that is no number makes std::stoll throw its
// own exception, not a StoreError.
int64_t toInt64(const SqlCell &cell) {
    return cell ? std::stoll(*cell) : 0;
}

SqliteConnection::SqliteConnection(const std::string &path) {
    // The file holds addresses and every account's rows: readable by the server's user only. SQLite
    // gives its -wal and -shm files the same mode.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StoreError("cannot open " + path);
    close(fd);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        // SQLite can hand out a handle even when opening fails, so its message is copied before
        // the handle goes.
        sqlite3_close(m_db);
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(m_db, 10000);
    // FULL: a push the server acknowledged clears the device's pending flag, so it must survive a power cut.
    script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

SqliteConnection::~SqliteConnection() {
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void SqliteConnection::fail(const std::string &what) const {
    throw StoreError("sqlite: " + what + ": " + sqlite3_errmsg(m_db));
}

sqlite3_stmt *SqliteConnection::prepared(const std::string &sql) {
    const auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        fail("prepare");
    // An entry stays until the connection closes, so varying values belong in the parameters, not
    // in the text.
    m_statements.emplace(sql, statement);
    return statement;
}

std::vector<SqlRow> SqliteConnection::query(const std::string &sql, const std::vector<SqlParam> &params) {
    sqlite3_stmt *statement = prepared(sql);
    struct Reset {
        sqlite3_stmt *s;
        ~Reset() {
            // Runs on return and on a throw alike, so the cached statement never carries a
            // half-read result or old values into its next use.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{statement};

    for (size_t i = 0; i < params.size(); ++i) {
        // SQLite counts parameters from 1: params[0] goes to index 1.
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        if (const auto *n = std::get_if<int64_t>(&params[i]))
            rc = sqlite3_bind_int64(statement, index, *n);
        else if (const auto *s = std::get_if<std::string>(&params[i]))
            rc = sqlite3_bind_text(statement, index, s->data(), int(s->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(statement, index);
        if (rc != SQLITE_OK)
            fail("bind");
    }

    std::vector<SqlRow> rows;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail("step");
        const int columns = sqlite3_column_count(statement);
        SqlRow row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_NULL)
                continue;
            // The text is fetched before its length because the fetch may convert the value: the
            // integer 42 becomes "42", 2 bytes long.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            row[size_t(c)] = std::string(text, size_t(sqlite3_column_bytes(statement, c)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void SqliteConnection::script(const std::string &sql) {
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("sqlite: " + message);
    }
}

} // namespace braskfin::server
