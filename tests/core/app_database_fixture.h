#pragma once

#include "core/db/app_database.h"
#include "support/await_task.h"

#include <sqlite3.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

namespace braskfin::test {

// A raw SQLite connection for looking at (or preparing) a file behind the store's back.
class RawDb {
public:
    explicit RawDb(const QString &path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    void exec(const QString &sql) {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
            qFatal("%s: %s", qPrintable(sql), error);
    }

    // Every row of a query, each as a list of its columns rendered as text ("NULL" for NULL).
    QList<QStringList> rows(const QString &sql) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(m_db));
        QList<QStringList> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                row << (sqlite3_column_type(stmt, i) == SQLITE_NULL
                            ? QStringLiteral("NULL")
                            : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i))));
            }
            out << row;
        }
        sqlite3_finalize(stmt);
        return out;
    }

    QString scalar(const QString &sql) {
        const auto r = rows(sql);
        return r.isEmpty() ? QString() : r.front().value(0);
    }

private:
    sqlite3 *m_db = nullptr;
};

// An expense with every required column, dated `day`.
inline ExpensesCompanion expenseRow(const QString &id, const QString &day, const QString &recurrence = "none") {
    return {.id = id,
            .title = QStringLiteral("title ") + id,
            .amountMinor = qint64(100),
            .currency = QStringLiteral("RUB"),
            .spentOn = day,
            .recurrence = recurrence};
}

inline WishlistItemsCompanion planRow(const QString &id) {
    return {
        .id = id, .title = QStringLiteral("plan ") + id, .amountMinor = qint64(0), .currency = QStringLiteral("USD")};
}

// A store on a fresh file in a temporary folder.
struct StoreFixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("braskfin.sqlite"));
    std::unique_ptr<AppDatabase> db = std::make_unique<AppDatabase>(path);
};

} // namespace braskfin::test
