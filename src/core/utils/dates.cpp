/*
 * Converts between moments, local calendar days and day keys. A QDateTime is brought to local time
 * before its date is taken, so the day is the local one whatever zone the value carries.
 * dateFromKey() reads back what key() writes for real days of positive years, and parseKey() adds
 * the start of that day.
 */
#include "core/utils/dates.h"

#include "core/utils/clock.h"

namespace braskfin {

QString Dates::key(const QDateTime &dateTime) {
    return key(dateTime.toLocalTime().date());
}

QString Dates::key(QDate date) {
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // Keys are built for every occurrence and every calendar cell, so the common width is written directly.
    if (year >= 0 && year <= 9999) {
        QString text(10, Qt::Uninitialized);
        QChar *out = text.data();
        // Writes digits from the right and pads with zeros, so put(7, 2) gives "07". `out` is
        // captured by reference, which is why the next dash lands right after the field.
        const auto put = [&out](int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[i] = QChar(u'0' + value % 10);
            out += width;
        };
        put(year, 4);
        *out++ = u'-';
        put(month, 2);
        *out++ = u'-';
        put(day, 2);
        return text;
    }
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

QString Dates::today() {
    return key(appClock().now());
}

QDateTime Dates::monthStart(const QDateTime &dateTime) {
    const QDate date = dateTime.toLocalTime().date();
    return QDate(date.year(), date.month(), 1).startOfDay();
}

QDateTime Dates::monthEnd(const QDateTime &dateTime) {
    const QDate date = dateTime.toLocalTime().date();
    return QDate(date.year(), date.month(), date.daysInMonth()).startOfDay();
}

QDate Dates::dateFromKey(QStringView key) {
    const qsizetype firstDash = key.indexOf(u'-');
    // "2024-03-09" has its first dash at 4 and length 10. The length test must come before
    // key[firstDash + 3] is read, to keep that index in range.
    if (firstDash < 4 || key.size() != firstDash + 6 || key[firstDash + 3] != u'-')
        return {};
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (i != firstDash && i != firstDash + 3 && (key[i] < u'0' || key[i] > u'9'))
            return {};
    }
    bool ok = false;
    const int year = key.first(firstDash).toInt(&ok);
    // Fails when the year has too many digits for an int.
    if (!ok)
        return {};
    // QDate turns an impossible day such as 2023-02-30 into an invalid date.
    return QDate(year, key.sliced(firstDash + 1, 2).toInt(), key.sliced(firstDash + 4, 2).toInt());
}

QDateTime Dates::parseKey(QStringView key) {
    const QDate date = dateFromKey(key);
    return date.isValid() ? date.startOfDay() : QDateTime();
}

} // namespace braskfin
