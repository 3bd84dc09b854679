#pragma once

#include "store/sql_connection.h"

#include <map>

struct pg_conn;

namespace braskfin::server {

// A libpq connection; statements are prepared on first use under generated names.
class PostgresConnection : public SqlConnection {
public:
    explicit PostgresConnection(const std::string &url);
    ~PostgresConnection() override;

    Dialect dialect() const override { return Dialect::Postgres; }
    std::vector<SqlRow> query(const std::string &sql, const std::vector<SqlParam> &params) override;
    void script(const std::string &sql) override;
    bool healthy() const override;

private:
    const std::string &prepared(const std::string &sql);

    pg_conn *m_conn = nullptr;
    std::map<std::string, std::string> m_names;
};

} // namespace braskfin::server
