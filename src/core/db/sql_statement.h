#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace braskfin {

// One prepared SQLite statement, finalised on destruction. Parameters are always bound, never spliced into SQL.
class SqlStatement {
public:
    SqlStatement(sqlite3 *db, const QString &sql, bool persistent);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    // Binds by 1-based index. An invalid QVariant binds NULL; booleans bind 0 or 1.
    void bind(int index, const QVariant &value);
    void bindText(int index, const QString &value);
    void bindInt64(int index, qint64 value);
    void bindNull(int index);

    // Runs to the next row: true when a row is available, false when the statement is done.
    // A failure throws DatabaseError(Statement) with SQLite's message.
    bool step();
    // Ready for another run: the statement is reset and its bindings cleared.
    void reset();

    qint64 int64(int column) const;
    bool boolean(int column) const { return int64(column) != 0; }
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    bool isNull(int column) const;

    sqlite3_stmt *handle() const { return m_stmt; }

private:
    [[noreturn]] void fail(int rc) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<QByteArray> m_boundText;
    size_t m_textUsed = 0;
};

// A statement borrowed for one use: reset on destruction, so no read stays open after the caller is done.
class SqlQuery {
public:
    SqlQuery(SqlStatement *cached, std::unique_ptr<SqlStatement> owned);
    ~SqlQuery();
    SqlQuery(SqlQuery &&other) noexcept;
    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;

    SqlStatement *operator->() const { return m_stmt; }
    SqlStatement &operator*() const { return *m_stmt; }

private:
    SqlStatement *m_stmt;
    std::unique_ptr<SqlStatement> m_owned;
    bool *m_inUse = nullptr;
    friend class DbConnection;
};

} // namespace braskfin
