#include "features/expenses/date_text.h"

#include "core/l10n/app_localizations.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QDateTime>

#include <memory>

namespace braskfin {

QString formatDate(QDate date, const QString &icuPattern) {
    if (!date.isValid())
        return {};
    const QByteArray language = AppLocalizations::current().languageCode().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern(reinterpret_cast<const UChar *>(icuPattern.utf16()), int32_t(icuPattern.size()));
    icu::SimpleDateFormat format(pattern, icu::Locale(language.constData()), status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    // The day is formatted as noon UTC in UTC, so no time zone can move it to a neighbouring day.
    format.adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    const UDate instant = UDate(QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString out;
    format.format(instant, out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace braskfin
