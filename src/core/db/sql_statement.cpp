/*
 * Wraps the SQLite cycle of prepare, bind, step, read columns and reset, and turns failed prepare,
 * bind and step calls into DatabaseError through fail(). SqlQuery lends out a cached or owned
 * statement and resets it when the loan ends.
 */
#include "core/db/sql_statement.h"

#include "core/db/database_error.h"

#include <sqlite3.h>

#include <QStringEncoder>

namespace braskfin {

// If preparing fails, the constructor throws and the destructor does not run; nothing leaks,
// because SQLite leaves the statement pointer null on error.
SqlStatement::SqlStatement(sqlite3 *db, const QString &sql, bool persistent)
    : m_db(db) {
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(m_stmt);
}

void SqlStatement::fail(int rc) const {
    const QString path = QString::fromUtf8(sqlite3_db_filename(m_db, "main"));
    // Passing both texts to one arg() call keeps a "%2" inside SQLite's message from being treated
    // as a placeholder.
    throw DatabaseError(
        DatabaseError::Kind::Statement, path,
        QStringLiteral("%1 (%2)").arg(QString::fromUtf8(sqlite3_errmsg(m_db)), QString::fromUtf8(sqlite3_errstr(rc))));
}

void SqlStatement::bind(int index, const QVariant &value) {
    if (!value.isValid()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        bindInt64(index, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        bindInt64(index, value.toLongLong());
        break;
    // Any other type, a double included, is bound as its text form.
    default:
        bindText(index, value.toString());
    }
}

void SqlStatement::bindText(int index, const QString &value) {
    // The UTF-8 bytes stay in a buffer of this statement until reset(), so SQLite reads them in place instead of
    // copying them, and the buffers are reused by the next run instead of being allocated anew.
    if (m_textUsed == m_boundText.size())
        m_boundText.emplace_back();
    // Growing the vector moves the QByteArray objects but not their heap data, so pointers bound
    // earlier stay valid.
    QByteArray &buffer = m_boundText[m_textUsed++];
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace() is an upper bound, so the bound length comes from the returned end pointer.
    buffer.resize(encoder.requiredSpace(value.size()));
    const char *end = encoder.appendToBuffer(buffer.data(), value);
    const int rc = sqlite3_bind_text(m_stmt, index, buffer.constData(), int(end - buffer.constData()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqlStatement::bindInt64(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqlStatement::bindNull(int index) {
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        fail(rc);
}

bool SqlStatement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(rc);
}

void SqlStatement::reset() {
    sqlite3_reset(m_stmt);
    // sqlite3_reset() keeps the bindings, so they are cleared here before the text buffers they
    // point to are reused.
    sqlite3_clear_bindings(m_stmt);
    m_textUsed = 0;
}

qint64 SqlStatement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QString SqlStatement::text(int column) const {
    // Fetch the text before its byte count, so that the count refers to the UTF-8 form.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QString> SqlStatement::optionalText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

bool SqlStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// m_stmt is declared before m_owned, so it takes the raw pointer before the move empties owned.
SqlQuery::SqlQuery(SqlStatement *cached, std::unique_ptr<SqlStatement> owned)
    : m_stmt(owned ? owned.get() : cached)
    , m_owned(std::move(owned)) {}

SqlQuery::SqlQuery(SqlQuery &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_owned(std::move(other.m_owned))
    , m_inUse(std::exchange(other.m_inUse, nullptr)) {}

// The statement is reset before the in-use flag drops, and m_owned is destroyed only after this
// body.
SqlQuery::~SqlQuery() {
    if (m_stmt)
        m_stmt->reset();
    if (m_inUse)
        *m_inUse = false;
}

} // namespace braskfin
