#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace braskfin {

class AppDatabase;
class DbConnection;

// Keeps a listener attached for as long as it lives; destroying or reset()ting it detaches the listener.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel)) {}
    Subscription(Subscription &&other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool active() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

namespace detail {

// The part of AppDatabase a watched query needs, kept out of line so this header stays light.
QObject *databaseObject(AppDatabase *db);
// Runs `job` on the worker; `done` gets, on this thread, the commit count the result reflects or the error.
void watchedQueryRun(QObject *db, std::function<void(DbConnection &)> job,
                     std::function<void(quint64 seq, std::exception_ptr error)> done);
QMetaObject::Connection watchedQueryConnect(QObject *db, QObject *context,
                                            std::function<void(const QSet<QString> &, quint64)> onChange);
std::exception_ptr watchedQueryClosedError();

template <class T> class WatchState : public std::enable_shared_from_this<WatchState<T>> {
public:
    using DataCallback = std::function<void(const QList<T> &)>;
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    WatchState(QObject *db, QSet<QString> tables, std::function<QList<T>(DbConnection &)> query)
        : m_db(db)
        , m_tables(std::move(tables))
        , m_query(std::move(query)) {}

    Subscription listen(DataCallback onData, ErrorCallback onError) {
        const quint64 id = m_nextId++;
        m_listeners.emplace(id, Listener{std::move(onData), std::move(onError)});
        // The subscription keeps the stream alive, so a stream that is only listened to need not be stored.
        Subscription subscription([self = this->shared_from_this(), id] { self->unlisten(id); });
        if (!m_live)
            start();
        else
            replayTo(id);
        return subscription;
    }

    std::optional<QList<T>> latest() const { return m_latest; }
    bool isLive() const { return m_live; }

private:
    struct Listener {
        DataCallback onData;
        ErrorCallback onError;
    };

    QObject *db() const { return m_db.data(); }

    void start() {
        m_live = true;
        ++m_epoch;
        m_running = false;
        m_wantedSeq = 0;
        if (db()) {
            std::weak_ptr<WatchState> weak = this->shared_from_this();
            m_changed = watchedQueryConnect(db(), &m_context, [weak](const QSet<QString> &tables, quint64 seq) {
                if (auto self = weak.lock())
                    self->onChange(tables, seq);
            });
        }
        runQuery();
    }

    void stop() {
        m_live = false;
        ++m_epoch;
        QObject::disconnect(m_changed);
        m_latest.reset();
        m_error = nullptr;
    }

    void unlisten(quint64 id) {
        if (m_listeners.erase(id) && m_listeners.empty() && m_live)
            stop();
    }

    void onChange(const QSet<QString> &tables, quint64 seq) {
        if (!m_live || !tables.intersects(m_tables))
            return;
        m_wantedSeq = std::max(m_wantedSeq, seq);
        if (!m_running)
            runQuery();
    }

    void runQuery() {
        m_running = true;
        const quint64 epoch = m_epoch;
        auto result = std::make_shared<QList<T>>();
        std::weak_ptr<WatchState> weak = this->shared_from_this();
        auto job = [query = m_query, result](DbConnection &c) { *result = query(c); };
        auto done = [weak, epoch, result](quint64 seq, std::exception_ptr error) {
            auto self = weak.lock();
            if (!self || self->m_epoch != epoch)
                return;
            self->finished(seq, std::move(*result), error);
        };
        if (!db()) {
            done(0, watchedQueryClosedError());
            return;
        }
        watchedQueryRun(db(), std::move(job), std::move(done));
    }

    void finished(quint64 seq, QList<T> list, std::exception_ptr error) {
        m_running = false;
        if (error) {
            m_latest.reset();
            m_error = error;
        } else {
            m_latest = std::move(list);
            m_error = nullptr;
        }
        const quint64 epoch = m_epoch;
        std::vector<quint64> ids;
        for (const auto &entry : m_listeners)
            ids.push_back(entry.first);
        auto keepAlive = this->shared_from_this();
        for (quint64 id : ids) {
            if (m_epoch != epoch)
                return;
            replayTo(id);
        }
        if (m_live && m_wantedSeq > seq)
            runQuery();
    }

    void replayTo(quint64 id) {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            return;
        if (m_error) {
            if (it->second.onError)
                it->second.onError(m_error);
        } else if (m_latest && it->second.onData) {
            it->second.onData(*m_latest);
        }
    }

    QPointer<QObject> m_db;
    QSet<QString> m_tables;
    std::function<QList<T>(DbConnection &)> m_query;
    std::map<quint64, Listener> m_listeners;
    quint64 m_nextId = 0;
    QObject m_context;
    QMetaObject::Connection m_changed;
    bool m_live = false;
    bool m_running = false;
    quint64 m_epoch = 0;
    quint64 m_wantedSeq = 0;
    std::optional<QList<T>> m_latest;
    std::exception_ptr m_error;
};

} // namespace detail

// A watched query: complete result lists of one query over the store, for the UI thread.
//
// The query runs when the stream gets its first listener. After every committed write that touches a table the
// query reads (reported by the store once per commit, so a transaction or batch counts once) it runs again and
// every listener receives the new complete list, even when it equals the previous one. Writes that commit while a
// run is already under way are covered by one further run. A listener that joins while the stream is live gets
// the latest list (or error) at once, inside listen(). A failed run delivers its error instead of a list. When
// the last subscription goes away the stream stops following changes and forgets its result; a later listener
// makes it run the query again.
//
// Copies share one stream, and a subscription keeps its stream alive. Streams must be used on the thread that owns
// the AppDatabase; a stream whose store is gone delivers DatabaseError(Closed).
template <class T> class WatchedQuery {
public:
    using DataCallback = std::function<void(const QList<T> &)>;
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    // `tables` are the tables `query` reads; `query` runs on the store's worker thread.
    WatchedQuery(AppDatabase *db, QSet<QString> tables, std::function<QList<T>(DbConnection &)> query)
        : m_state(std::make_shared<detail::WatchState<T>>(detail::databaseObject(db), std::move(tables),
                                                          std::move(query))) {}

    // Attaches a listener; it stays attached while the returned subscription lives.
    [[nodiscard]] Subscription listen(DataCallback onData, ErrorCallback onError = {}) const {
        return m_state->listen(std::move(onData), std::move(onError));
    }

    // The last delivered list while the stream is live, nothing otherwise.
    std::optional<QList<T>> latest() const { return m_state->latest(); }
    bool isLive() const { return m_state->isLive(); }

private:
    std::shared_ptr<detail::WatchState<T>> m_state;
};

} // namespace braskfin
