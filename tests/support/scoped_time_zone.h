#pragma once

#include <QByteArray>

#include <ctime>

namespace braskfin::test {

// Switches the process's local time zone for one test and back to the test environment's afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
        : m_saved(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        qputenv("TZ", m_saved);
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray m_saved;
};

} // namespace braskfin::test
