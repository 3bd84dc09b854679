#pragma once

#include "store/sql_connection.h"

#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace braskfin::server {

// A connection to the server's SQLite file, in WAL mode so readers never wait for the writer.
class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(const std::string &path);
    ~SqliteConnection() override;

    Dialect dialect() const override { return Dialect::Sqlite; }
    std::vector<SqlRow> query(const std::string &sql, const std::vector<SqlParam> &params) override;
    void script(const std::string &sql) override;
    bool healthy() const override { return true; }

private:
    [[noreturn]] void fail(const std::string &what) const;
    sqlite3_stmt *prepared(const std::string &sql);

    sqlite3 *m_db = nullptr;
    std::map<std::string, sqlite3_stmt *> m_statements;
};

} // namespace braskfin::server
