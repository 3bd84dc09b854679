#pragma once

#include "core/db/database_error.h"
#include "core/db/db_connection.h"
#include "core/db/records.h"
#include "core/db/watched_query.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace braskfin {

class AppDatabase;

namespace detail {

class DbWorker;

// One unit of work for the worker thread; `complete` runs on the database's thread afterwards.
struct JobBase {
    virtual ~JobBase() = default;
    virtual void run(DbConnection &connection) = 0;
    std::exception_ptr error;
    quint64 seq = 0;
    std::function<void()> complete;
};

template <class R> struct Job : JobBase {
    explicit Job(std::function<R(DbConnection &)> fn)
        : fn(std::move(fn)) {}
    void run(DbConnection &connection) override {
        if constexpr (std::is_void_v<R>)
            fn(connection);
        else
            result.emplace(fn(connection));
    }
    std::function<R(DbConnection &)> fn;
    std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> result;
};

// co_await-able handle of a submitted job: resumes the awaiting coroutine on the database's thread.
template <class R> class JobAwaiter {
public:
    JobAwaiter(AppDatabase *db, std::shared_ptr<Job<R>> job)
        : m_db(db)
        , m_job(std::move(job)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    R await_resume() {
        if (m_job->error)
            std::rethrow_exception(m_job->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_job->result);
    }

private:
    AppDatabase *m_db;
    std::shared_ptr<Job<R>> m_job;
};

} // namespace detail

// The local store: the one SQLite file of the program, reached through its named operations.
//
// Nothing is opened until the first operation. All SQL runs on one worker thread, one job after another in the
// order they were started; every operation is a coroutine that callers co_await on the thread owning this object
// (the UI thread). Failures arrive as exceptions: DatabaseError, and ValidationError for a row lacking a required
// column. When the file cannot be used (not a database, damaged, newer version), every operation fails with the
// same DatabaseError and the file is not touched.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    // "braskfin.sqlite" in the user's documents folder.
    static QString defaultPath();
    // The schema version this program writes and reads.
    static constexpr int schemaVersion() noexcept { return 3; }

    explicit AppDatabase(QString path = defaultPath(), QObject *parent = nullptr);
    // Closes the store (see close()).
    ~AppDatabase() override;

    QString filePath() const { return m_path; }

    // Opens the file now rather than at the first query; fails as the first query would.
    QCoro::Task<> open();
    // Lets every job already started finish, closes the connection and stops the worker thread. Their callers are
    // resumed from the event loop as usual while this object lives; destroying it drops those resumptions, so a
    // caller still waiting then never continues (teardown must not run code against half-destroyed owners).
    // Operations started afterwards fail with DatabaseError(Closed).
    void close();

    // Watched queries (see WatchedQuery).
    WatchedQuery<Tag> watchTags();
    // Expenses and rules with fromDay <= spentOn <= toDay (day keys), newest day first, then latest change first.
    WatchedQuery<Expense> watchExpensesBetween(const QString &fromDay, const QString &toDay);
    // The active rules: recurrence other than "none".
    WatchedQuery<Expense> watchRecurring();
    // All plans not deleted: not purchased first, then by priority, then latest change first.
    WatchedQuery<WishlistItem> watchWishlist();

    // The 300 most recently changed dated expenses (rules excluded).
    QCoro::Task<QList<Expense>> recentExpensesOnce();
    // Every non-deleted expense and rule, oldest day first.
    QCoro::Task<QList<Expense>> allExpensesOnce();
    // The rows with these ids, soft-deleted ones included; unknown ids are simply missing.
    QCoro::Task<QList<Expense>> expensesByIdsOnce(QStringList ids);
    QCoro::Task<QList<Expense>> recurringTemplatesOnce();

    // Pending rows, soft-deleted ones included.
    QCoro::Task<QList<Tag>> pendingTags();
    QCoro::Task<QList<Expense>> pendingExpenses();
    QCoro::Task<QList<WishlistItem>> pendingWishlist();

    QCoro::Task<std::optional<QString>> getValue(QString key);
    QCoro::Task<> setValue(QString key, QString value);
    QCoro::Task<> deleteValue(QString key);

    // Stamp the row with nowMs() and pending, then insert it or update its present columns. `id` must be present;
    // a new row must carry every required column.
    QCoro::Task<> upsertExpense(ExpensesCompanion row);
    QCoro::Task<> upsertWishlistItem(WishlistItemsCompanion row);
    // Set deleted and pending and stamp nowMs(); an unknown id changes nothing.
    QCoro::Task<> softDeleteExpense(QString id);
    QCoro::Task<> softDeleteWishlistItem(QString id);

    // The six default tags, in one transaction, into a store that never held a tag.
    QCoro::Task<> seedIfEmpty();

    // Runs `job(DbConnection &)` on the worker, outside any transaction, and completes with its result.
    // Writes it makes are reported to watchers as they commit.
    template <class F> auto run(F job) -> QCoro::Task<std::invoke_result_t<F &, DbConnection &>>;

    // Runs `job(DbConnection &)` on the worker inside one Transaction and completes with its result.
    // An exception from the job rolls everything back and reaches the awaiting caller; watchers hear of the
    // written tables once, after the commit.
    template <class F> auto transaction(F job) -> QCoro::Task<std::invoke_result_t<F &, DbConnection &>>;

signals:
    // After a commit that wrote rows: the tables touched, and the running count of such commits.
    void tablesChanged(const QSet<QString> &tables, quint64 commitSeq);

private:
    friend class detail::DbWorker;
    template <class R> friend class detail::JobAwaiter;
    friend void detail::watchedQueryRun(QObject *, std::function<void(DbConnection &)>,
                                        std::function<void(quint64, std::exception_ptr)>);

    template <class R> detail::JobAwaiter<R> submit(std::function<R(DbConnection &)> fn) {
        return detail::JobAwaiter<R>(this, std::make_shared<detail::Job<R>>(std::move(fn)));
    }
    void post(std::shared_ptr<detail::JobBase> job);

    QString m_path;
    detail::DbWorker *m_worker = nullptr;
    bool m_closed = false;
};

template <class R> void detail::JobAwaiter<R>::await_suspend(std::coroutine_handle<> handle) {
    m_job->complete = [handle] { handle.resume(); };
    m_db->post(m_job);
}

template <class F> auto AppDatabase::run(F job) -> QCoro::Task<std::invoke_result_t<F &, DbConnection &>> {
    using R = std::invoke_result_t<F &, DbConnection &>;
    auto shared = std::make_shared<F>(std::move(job));
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    auto awaiter = submit<R>([shared](DbConnection &c) -> R { return (*shared)(c); });
    co_return co_await awaiter;
}

template <class F> auto AppDatabase::transaction(F job) -> QCoro::Task<std::invoke_result_t<F &, DbConnection &>> {
    using R = std::invoke_result_t<F &, DbConnection &>;
    auto shared = std::make_shared<F>(std::move(job));
    auto awaiter = submit<R>([shared](DbConnection &c) -> R {
        Transaction tx(c);
        if constexpr (std::is_void_v<R>) {
            (*shared)(c);
            tx.commit();
        } else {
            R result = (*shared)(c);
            tx.commit();
            return result;
        }
    });
    co_return co_await awaiter;
}

} // namespace braskfin
