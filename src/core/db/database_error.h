#pragma once

#include <QString>

#include <stdexcept>

namespace braskfin {

// A failed store operation: the file could not be used, or SQLite refused a statement.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen,   // the file could not be opened or created
        NotADatabase, // the file is not a SQLite database
        Damaged,      // the file is a database but its integrity check failed
        NewerVersion, // the file was written by a newer version of the program
        Closed,       // the store was closed before the operation ran
        Statement,    // SQLite refused a statement
        Validation,   // a row lacks a required column, or gives NULL to a NOT NULL one
    };

    DatabaseError(Kind kind, QString filePath, QString reason);

    Kind kind() const { return m_kind; }
    // The database file this error concerns.
    QString filePath() const { return m_filePath; }
    // What went wrong, in English, without the file name.
    QString reason() const { return m_reason; }
    // True when the file itself is unusable (the store refuses to touch it); such an error repeats on every operation.
    bool isFileError() const;

private:
    Kind m_kind;
    QString m_filePath;
    QString m_reason;
};

// A write that lacks a required column or sets a NOT NULL column to NULL; nothing was written.
class ValidationError : public DatabaseError {
public:
    ValidationError(QString filePath, QString table, QString column, QString field, QString problem);

    QString table() const { return m_table; }
    QString column() const { return m_column; }
    // The record field name of the column, as in "amountMinor".
    QString field() const { return m_field; }

private:
    QString m_table;
    QString m_column;
    QString m_field;
};

} // namespace braskfin
