#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace braskfin {

// Calendar days of the local time zone as day keys ("yyyy-MM-dd", compared as text) and month bounds.
namespace Dates {

// The day key of the local calendar day of `dateTime`; the time of day is ignored.
QString key(const QDateTime &dateTime);
QString key(QDate date);

// The day key of the current local date, read from the app clock.
QString today();

// 00:00 local time on the 1st of the month containing `dateTime`.
QDateTime monthStart(const QDateTime &dateTime);
// 00:00 local time on the last day of the month containing `dateTime` (the start of that day, so that
// ranges compared against midnights include it).
QDateTime monthEnd(const QDateTime &dateTime);

// The day a day key names; an invalid QDate when `key` is not "yyyy-MM-dd" (year of four or more digits)
// or names no real day.
QDate dateFromKey(QStringView key);
// The local midnight that starts the day a day key names; invalid when the key is.
QDateTime parseKey(QStringView key);

} // namespace Dates

} // namespace braskfin
