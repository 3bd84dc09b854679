/*
 * Composes the texts of failed store operations and tells errors about the file itself from
 * refused statements, bad rows and a closed store.
 */
#include "core/db/database_error.h"

namespace braskfin {

DatabaseError::DatabaseError(Kind kind, QString filePath, QString reason)
    : std::runtime_error((filePath + QStringLiteral(": ") + reason).toStdString())
    , m_kind(kind)
    , m_filePath(std::move(filePath))
    , m_reason(std::move(reason)) {}

bool DatabaseError::isFileError() const {
    return m_kind == Kind::CannotOpen || m_kind == Kind::NotADatabase || m_kind == Kind::Damaged ||
           m_kind == Kind::NewerVersion;
}

// The base is built first, so the parts are read for its reason before they are moved into the
// members.
ValidationError::ValidationError(QString filePath, QString table, QString column, QString field, QString problem)
    : DatabaseError(Kind::Validation, std::move(filePath),
                    QStringLiteral("%1.%2 (field %3): %4").arg(table, column, field, problem))
    , m_table(std::move(table))
    , m_column(std::move(column))
    , m_field(std::move(field)) {}

} // namespace braskfin
