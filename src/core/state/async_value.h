#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace braskfin {

// The text of a captured failure, for screens and logs.
QString describeError(const std::exception_ptr &error);

// The value of an asynchronous source: loading, data or error. A refresh or a failure after data
// keeps the earlier value, so screens can go on showing it.
template <typename T> class AsyncValue {
public:
    enum class Status { Loading, Data, Error };

    AsyncValue() = default;
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_status = Status::Data;
        v.m_value = std::move(value);
        return v;
    }
    static AsyncValue error(std::exception_ptr error, std::optional<T> previous = std::nullopt) {
        AsyncValue v;
        v.m_status = Status::Error;
        v.m_error = std::move(error);
        v.m_value = std::move(previous);
        return v;
    }
    // Loading again while keeping the last value.
    AsyncValue refreshing() const {
        AsyncValue v;
        v.m_value = m_value;
        return v;
    }

    Status status() const { return m_status; }
    bool isLoading() const { return m_status == Status::Loading; }
    bool hasError() const { return m_status == Status::Error; }
    bool hasValue() const { return m_value.has_value(); }

    // The current data, or nullptr while there is none.
    const T *valueOrNull() const { return m_value ? &*m_value : nullptr; }
    // The current data; rethrows the failure when there is none.
    const T &value() const {
        if (m_value)
            return *m_value;
        if (m_error)
            std::rethrow_exception(m_error);
        throw std::logic_error("AsyncValue read while loading");
    }
    // The current data, or `fallback` while loading; a failure without earlier data is rethrown.
    T valueOr(T fallback) const {
        if (m_value)
            return *m_value;
        if (m_error)
            std::rethrow_exception(m_error);
        return fallback;
    }
    const std::exception_ptr &error() const { return m_error; }
    QString errorMessage() const { return describeError(m_error); }

private:
    Status m_status = Status::Loading;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace braskfin
