#pragma once

#include "store/sql_connection.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace braskfin::server {

// Up to `capacity` connections made on demand and handed to one caller at a time.
class ConnectionPool {
public:
    using Factory = std::function<std::unique_ptr<SqlConnection>()>;

    // Returns its connection to the pool when it goes out of scope; a broken one is dropped instead.
    class Lease {
    public:
        Lease(ConnectionPool &pool, std::unique_ptr<SqlConnection> connection);
        Lease(Lease &&) = default;
        ~Lease();
        SqlConnection &operator*() const { return *m_connection; }
        SqlConnection *operator->() const { return m_connection.get(); }

    private:
        ConnectionPool *m_pool;
        std::unique_ptr<SqlConnection> m_connection;
    };

    ConnectionPool(Factory factory, size_t capacity);
    Lease acquire();
    size_t capacity() const { return m_capacity; }

private:
    void release(std::unique_ptr<SqlConnection> connection);

    Factory m_factory;
    size_t m_capacity;
    size_t m_open = 0;
    std::vector<std::unique_ptr<SqlConnection>> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_returned;
};

} // namespace braskfin::server
