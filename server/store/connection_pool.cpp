/*
 * Lends database connections and takes them back through Lease. m_open counts idle, lent and still
 * connecting ones, and m_mutex guards it together with m_idle.
 */
#include "store/connection_pool.h"

namespace braskfin::server {

ConnectionPool::Lease::Lease(ConnectionPool &pool, std::unique_ptr<SqlConnection> connection)
    : m_pool(&pool)
    , m_connection(std::move(connection)) {}

// A moved-from lease holds null and returns nothing.
ConnectionPool::Lease::~Lease() {
    if (m_connection)
        m_pool->release(std::move(m_connection));
}

// With a capacity of 0, acquire() would wait forever.
ConnectionPool::ConnectionPool(Factory factory, size_t capacity)
    : m_factory(std::move(factory))
    , m_capacity(capacity < 1 ? 1 : capacity) {}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock(m_mutex);
    m_returned.wait(lock, [this] { return !m_idle.empty() || m_open < m_capacity; });
    if (!m_idle.empty()) {
        std::unique_ptr<SqlConnection> connection = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(connection));
    }
    // The slot is reserved before unlocking, so slow connecting blocks nobody and the limit holds.
    ++m_open;
    lock.unlock();
    try {
        return Lease(*this, m_factory());
    } catch (...) {
        lock.lock();
        --m_open;
        m_returned.notify_one();
        throw;
    }
}

void ConnectionPool::release(std::unique_ptr<SqlConnection> connection) {
    {
        std::lock_guard lock(m_mutex);
        if (connection->healthy())
            m_idle.push_back(std::move(connection));
        else
            --m_open;
    }
    // Either outcome lets one waiter proceed.
    m_returned.notify_one();
}

} // namespace braskfin::server
