#pragma once

#include <QDate>
#include <QString>

namespace braskfin {

// `date` written with an ICU pattern ("d MMM", "LLLL", "d MMMM, EEEE") in the interface language, so month and
// weekday names take their CLDR forms: genitive after a day number, standalone ("LLLL") on their own.
QString formatDate(QDate date, const QString &icuPattern);

} // namespace braskfin
