/*
 * Funnels all store operations onto one worker thread with one SQLite connection and hands results
 * back to the thread that owns the store. An operation wraps its SQL in a job; co_await posts it
 * to the queue, the worker runs it, and its completion is queued to the owner's event loop, where
 * the coroutine resumes. Change notices take the same road just before the completion. Watched
 * queries post through the same queue, so they keep their place among the writes.
 */
#include "core/db/app_database.h"

#include "core/utils/clock.h"

#include <sqlite3.h>

#include <QStandardPaths>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace braskfin {

namespace detail {

// The worker thread: runs the queued jobs one after another on the connection it owns, opened at the first job.
// Its own queue rather than an event loop, so that closing drains every job started before it, even while the
// application object is being torn down.
class DbWorker : public QThread {
public:
    DbWorker(AppDatabase *db, QString path)
        : m_db(db)
        , m_path(std::move(path)) {}

    void push(std::shared_ptr<JobBase> job) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Lets the queued jobs finish, then closes the connection and ends the thread.
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        m_wake.notify_one();
        // Blocks the caller until the queue is drained. The worker only posts completions and does
        // not wait for them, so the blocked thread can't hold it up.
        wait();
    }

protected:
    void run() override {
        while (std::shared_ptr<JobBase> job = next())
            execute(job);
        // Closed here, on the thread that opened it, rather than in the destructor, which runs on
        // the thread calling close().
        m_connection.reset();
    }

private:
    std::shared_ptr<JobBase> next() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_finishing; });
        // An empty queue here means finishing; as long as jobs remain they are handed out first,
        // even after finish().
        if (m_queue.empty())
            return nullptr;
        std::shared_ptr<JobBase> job = std::move(m_queue.front());
        m_queue.pop_front();
        return job;
    }

    // Runs one job and posts its completion, with the error stored if it failed, so that the
    // awaiting coroutine resumes either way.
    void execute(const std::shared_ptr<JobBase> &job) {
        DbConnection *connection = nullptr;
        try {
            connection = &this->connection();
            job->run(*connection);
        } catch (...) {
            // Kept for JobAwaiter::await_resume(), which throws it again in the caller's
            // coroutine. An exception must not leave the worker thread.
            job->error = std::current_exception();
        }
        if (connection) {
            // A job must not leave a transaction open behind it: the next job would silently run inside it.
            if (connection->inTransaction())
                sqlite3_exec(connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            // Done for a failed job too, since commits it made before failing still stand.
            const QSet<QString> tables = connection->takeCommittedTables();
            job->seq = connection->commitSeq();
            if (!tables.isEmpty()) {
                const quint64 seq = job->seq;
                QMetaObject::invokeMethod(
                    m_db, [db = m_db, tables, seq] { emit db->tablesChanged(tables, seq); }, Qt::QueuedConnection);
            }
        }
        // Posted after the change notice, so watchers have re-run their queries before the writer resumes.
        QMetaObject::invokeMethod(
            m_db, [job] { job->complete(); }, Qt::QueuedConnection);
    }

    // Opens the file at the first job. A failure is remembered and thrown for each later job too,
    // so this object does not try the file again.
    DbConnection &connection() {
        if (!m_connection && !m_openError) {
            try {
                m_connection = std::make_unique<DbConnection>(m_path);
            } catch (...) {
                m_openError = std::current_exception();
            }
        }
        if (m_openError)
            std::rethrow_exception(m_openError);
        return *m_connection;
    }

    AppDatabase *m_db;
    QString m_path;
    // Guards m_queue and m_finishing; m_connection and m_openError are used by the worker's own
    // code and need no lock.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<JobBase>> m_queue;
    bool m_finishing = false;
    std::unique_ptr<DbConnection> m_connection;
    std::exception_ptr m_openError;
};

QObject *databaseObject(AppDatabase *db) {
    return db;
}

// Posts a query without a coroutine: done runs on the database's thread with the commit count and
// the error, if one was thrown. The job returns nothing, so fn has to store its rows itself.
void watchedQueryRun(QObject *dbObject, std::function<void(DbConnection &)> fn,
                     std::function<void(quint64, std::exception_ptr)> done) {
    auto job = std::make_shared<Job<void>>(std::move(fn));
    // A raw pointer, because a shared one inside the job's own complete would be a cycle that
    // keeps it alive forever. The posted call holds the job while complete runs.
    JobBase *raw = job.get();
    job->complete = [raw, done = std::move(done)] { done(raw->seq, raw->error); };
    static_cast<AppDatabase *>(dbObject)->post(job);
}

QMetaObject::Connection watchedQueryConnect(QObject *dbObject, QObject *context,
                                            std::function<void(const QSet<QString> &, quint64)> onChange) {
    return QObject::connect(static_cast<AppDatabase *>(dbObject), &AppDatabase::tablesChanged, context,
                            std::move(onChange));
}

std::exception_ptr watchedQueryClosedError() {
    return std::make_exception_ptr(
        DatabaseError(DatabaseError::Kind::Closed, QString(), QStringLiteral("the store no longer exists")));
}

} // namespace detail

QString AppDatabase::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/braskfin.sqlite");
}

// The worker is given m_path, since path has been moved from by then; this relies on m_path being
// declared before m_worker. The thread starts idle and opens no file yet.
AppDatabase::AppDatabase(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_worker(new detail::DbWorker(this, m_path)) {
    m_worker->setObjectName(QStringLiteral("braskfin-db"));
    m_worker->start();
}

AppDatabase::~AppDatabase() {
    close();
}

// A second call does nothing. The flag has no lock, so close() and post() belong on the thread
// that owns this object.
void AppDatabase::close() {
    if (m_closed)
        return;
    m_closed = true;
    m_worker->finish();
    delete m_worker;
    m_worker = nullptr;
}

// The job's complete must be set before this call, because the worker may run the job at once.
// After close() the job is not run, but its completion is still queued rather than called here, so
// the caller gets its error the usual way, from the event loop.
void AppDatabase::post(std::shared_ptr<detail::JobBase> job) {
    if (m_closed) {
        job->error = std::make_exception_ptr(
            DatabaseError(DatabaseError::Kind::Closed, m_path, QStringLiteral("the store has been closed")));
        QMetaObject::invokeMethod(
            this, [job] { job->complete(); }, Qt::QueuedConnection);
        return;
    }
    m_worker->push(std::move(job));
}

QCoro::Task<> AppDatabase::open() {
    // An empty job is enough, because the worker obtains the connection before running it.
    // submit() only builds the job; it is queued at the co_await.
    auto job = submit<void>([](DbConnection &) {});
    co_await job;
}

WatchedQuery<Tag> AppDatabase::watchTags() {
    return WatchedQuery<Tag>(this, {QStringLiteral("tags")}, [](DbConnection &c) { return c.tags(); });
}

// The days are captured by value, as the query runs later, on the worker.
WatchedQuery<Expense> AppDatabase::watchExpensesBetween(const QString &fromDay, const QString &toDay) {
    return WatchedQuery<Expense>(this, {QStringLiteral("expenses")},
                                 [fromDay, toDay](DbConnection &c) { return c.expensesBetween(fromDay, toDay); });
}

WatchedQuery<Expense> AppDatabase::watchRecurring() {
    return WatchedQuery<Expense>(this, {QStringLiteral("expenses")}, [](DbConnection &c) { return c.recurring(); });
}

WatchedQuery<WishlistItem> AppDatabase::watchWishlist() {
    return WatchedQuery<WishlistItem>(this, {QStringLiteral("wishlist_items")},
                                      [](DbConnection &c) { return c.wishlist(); });
}

QCoro::Task<QList<Expense>> AppDatabase::recentExpensesOnce() {
    auto job = submit<QList<Expense>>([](DbConnection &c) { return c.recentExpenses(); });
    co_return co_await job;
}

QCoro::Task<QList<Expense>> AppDatabase::allExpensesOnce() {
    auto job = submit<QList<Expense>>([](DbConnection &c) { return c.allExpenses(); });
    co_return co_await job;
}

QCoro::Task<QList<Expense>> AppDatabase::expensesByIdsOnce(QStringList ids) {
    auto job = submit<QList<Expense>>([ids = std::move(ids)](DbConnection &c) { return c.expensesByIds(ids); });
    co_return co_await job;
}

QCoro::Task<QList<Expense>> AppDatabase::recurringTemplatesOnce() {
    auto job = submit<QList<Expense>>([](DbConnection &c) { return c.recurring(); });
    co_return co_await job;
}

QCoro::Task<QList<Tag>> AppDatabase::pendingTags() {
    auto job = submit<QList<Tag>>([](DbConnection &c) { return c.pendingTags(); });
    co_return co_await job;
}

QCoro::Task<QList<Expense>> AppDatabase::pendingExpenses() {
    auto job = submit<QList<Expense>>([](DbConnection &c) { return c.pendingExpenses(); });
    co_return co_await job;
}

QCoro::Task<QList<WishlistItem>> AppDatabase::pendingWishlist() {
    auto job = submit<QList<WishlistItem>>([](DbConnection &c) { return c.pendingWishlist(); });
    co_return co_await job;
}

// The job wraps this optional in one of its own, so an empty answer still counts as a result.
QCoro::Task<std::optional<QString>> AppDatabase::getValue(QString key) {
    auto job = submit<std::optional<QString>>([key = std::move(key)](DbConnection &c) { return c.getValue(key); });
    co_return co_await job;
}

QCoro::Task<> AppDatabase::setValue(QString key, QString value) {
    auto job =
        submit<void>([key = std::move(key), value = std::move(value)](DbConnection &c) { c.setValue(key, value); });
    co_await job;
}

QCoro::Task<> AppDatabase::deleteValue(QString key) {
    auto job = submit<void>([key = std::move(key)](DbConnection &c) { c.deleteValue(key); });
    co_await job;
}

// The clock is read here, on the caller's thread, where the injectable clock lives.
QCoro::Task<> AppDatabase::upsertExpense(ExpensesCompanion row) {
    auto job = submit<void>([row = row.withStamp(nowMs(), true)](DbConnection &c) { c.upsert(row); });
    co_await job;
}

QCoro::Task<> AppDatabase::upsertWishlistItem(WishlistItemsCompanion row) {
    auto job = submit<void>([row = row.withStamp(nowMs(), true)](DbConnection &c) { c.upsert(row); });
    co_await job;
}

// The time is that of the request, not of the write: a job that waits behind others keeps the
// stamp from its start.
QCoro::Task<> AppDatabase::softDeleteExpense(QString id) {
    auto job = submit<void>(
        [id = std::move(id), now = nowMs()](DbConnection &c) { c.softDelete(QStringLiteral("expenses"), id, now); });
    co_await job;
}

QCoro::Task<> AppDatabase::softDeleteWishlistItem(QString id) {
    auto job = submit<void>([id = std::move(id), now = nowMs()](DbConnection &c) {
        c.softDelete(QStringLiteral("wishlist_items"), id, now);
    });
    co_await job;
}

// The whole seeding is one job, so no other operation of this store can come in the middle of it.
QCoro::Task<> AppDatabase::seedIfEmpty() {
    auto job = submit<void>([now = nowMs()](DbConnection &c) { c.seedIfEmpty(now); });
    co_await job;
}

} // namespace braskfin
