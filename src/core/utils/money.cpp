/*
 * Reads typed amounts into minor units and turns minor units into display text. Parsing checks the
 * grammar by hand, lets std::from_chars produce a double and rounds that to whole minor units.
 * Display goes the other way without a double: decimalText() places the decimal point in the
 * integer's digits, and ICU groups and rounds that text with a formatter cached per thread.
 * format() and compact() differ in the scale and pattern they choose.
 */
#include "core/utils/money.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace braskfin {

QString currencyCode(Currency currency) {
    return currency == Currency::usd ? QStringLiteral("USD") : QStringLiteral("RUB");
}

QString currencySymbol(Currency currency) {
    return currency == Currency::usd ? QStringLiteral("$") : QStringLiteral(u"\u20BD");
}

QColor currencyAccent(Currency currency) {
    return currency == Currency::usd ? QColor(0x41, 0x9A, 0xED) : QColor(0x00, 0xB5, 0xAA);
}

Currency currencyFromCode(QStringView code) {
    return code == u"USD" ? Currency::usd : Currency::rub;
}

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The decimal text of value / 10^scale, exact for every qint64, for ICU to format without a detour
// through double.
std::string decimalText(qint64 value, int scale) {
    const bool negative = value < 0;
    // Negating as unsigned also works for the smallest qint64, whose magnitude 9223372036854775808
    // does not fit in a qint64.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    std::string digits = std::to_string(magnitude);
    // Pads so that a digit remains before the point: 5 with scale 2 becomes "005" and then "0.05".
    if (digits.size() <= static_cast<size_t>(scale))
        digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
    return negative ? "-" + digits : digits;
}

// The values index both `patterns` and the cache in formatter(), so a new entry needs a matching
// string at the same position and a larger cache.
enum class Pattern { grouped, groupedCents, groupedUpToCents, upToOneDecimal };
enum class NumberLocale { ru, enUs };

// The returned reference belongs to the calling thread's cache and must not be handed to another
// thread.
const icu::DecimalFormat &formatter(Pattern pattern, NumberLocale locale) {
    // ICU formatters are costly to build and amounts are formatted on every repaint, so each thread
    // keeps one per pattern and locale.
    thread_local std::unique_ptr<icu::DecimalFormat> cache[4][2];
    auto &slot = cache[static_cast<int>(pattern)][static_cast<int>(locale)];
    if (!slot) {
        static constexpr const char *patterns[] = {"#,##0", "#,##0.00", "#,##0.##", "0.#"};
        UErrorCode status = U_ZERO_ERROR;
        auto *symbols = new icu::DecimalFormatSymbols(icu::Locale(locale == NumberLocale::ru ? "ru" : "en_US"), status);
        // The format adopts `symbols`, so nothing here deletes it. Both constructors share one
        // status, and the check below covers either failing.
        auto format = std::make_unique<icu::DecimalFormat>(
            icu::UnicodeString(patterns[static_cast<int>(pattern)], -1, US_INV), symbols, status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU number format unavailable: ") + u_errorName(status));
        // ICU rounds halves to even by default; with half up, 1.25 thousand shows as 1.3 rather
        // than 1.2.
        format->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
        // Stored only once fully set up, so after a failure the next call tries again.
        slot = std::move(format);
    }
    return *slot;
}

QString formatDecimal(const std::string &decimal, Pattern pattern, NumberLocale locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    formatter(pattern, locale).format(icu::StringPiece(decimal), out, nullptr, status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU could not format a number: ") + u_errorName(status));
    // Both sides hold UTF-16 units, and QString copies them before `out` goes away.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

// Decimal order of magnitude of a number that std::from_chars found out of range, to tell an overflow
// from an underflow (which is simply zero).
bool magnitudeIsLarge(QStringView integer, QStringView fraction, QStringView exponent) {
    qint64 order = 0;
    qsizetype lead = 0;
    while (lead < integer.size() && integer[lead] == u'0')
        ++lead;
    if (lead < integer.size()) {
        // The power of ten of the first non-zero digit: "1234" gives 3.
        order = integer.size() - lead - 1;
    } else {
        qsizetype zeros = 0;
        while (zeros < fraction.size() && fraction[zeros] == u'0')
            ++zeros;
        // Without a non-zero integer digit the zeros after the point count: "0.00012" has three,
        // which gives -4.
        order = -(zeros + 1);
    }
    qint64 exp = 0;
    bool negativeExp = false;
    // The text still begins with its "e"; that letter and a plus sign match neither branch and are
    // passed over. The cap keeps a very long exponent from overflowing `exp`.
    for (QChar c : exponent) {
        if (c == u'-')
            negativeExp = true;
        else if (isDigit(c))
            exp = std::min<qint64>(exp * 10 + (c.unicode() - u'0'), 1'000'000);
    }
    // "1e400" gives 400 and counts as large, while "1e-400" gives -400 and counts as zero.
    return order + (negativeExp ? -exp : exp) >= 0;
}

} // namespace

std::optional<qint64> Money::parse(QStringView text) {
    QString cleaned;
    cleaned.reserve(text.size());
    for (QChar c : text) {
        // "1 234,50" becomes "1234.50". Mixed separators such as "1,234.50" end up with two points
        // and fail the check that the whole text was consumed.
        if (c != u' ')
            cleaned.append(c == u',' ? QChar(u'.') : c);
    }
    // Other white space is only tolerated around the number, never between its digits.
    const QStringView number = QStringView(cleaned).trimmed();

    qsizetype i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == u'+' || number[i] == u'-')) {
        negative = number[i] == u'-';
        ++i;
    }
    const qsizetype integerStart = i;
    while (i < number.size() && isDigit(number[i]))
        ++i;
    const QStringView integer = number.sliced(integerStart, i - integerStart);
    QStringView fraction;
    if (i < number.size() && number[i] == u'.') {
        const qsizetype fractionStart = ++i;
        while (i < number.size() && isDigit(number[i]))
            ++i;
        fraction = number.sliced(fractionStart, i - fractionStart);
    }
    // "5." and ".5" are both accepted; a lone point or sign is not.
    if (integer.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    const qsizetype mantissaEnd = i;
    if (i < number.size() && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        if (i < number.size() && (number[i] == u'+' || number[i] == u'-'))
            ++i;
        const qsizetype exponentDigits = i;
        while (i < number.size() && isDigit(number[i]))
            ++i;
        if (i == exponentDigits)
            return std::nullopt;
    }
    if (i != number.size())
        return std::nullopt;

    // The sign is left out because std::from_chars rejects a leading plus; a minus is remembered
    // in `negative`.
    const std::string unsignedText = number.sliced(integerStart).toLatin1().toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (magnitudeIsLarge(integer, fraction, number.sliced(mantissaEnd)))
            return std::nullopt;
        value = 0;
    } else if (error != std::errc() || end != unsignedText.data() + unsignedText.size()) {
        return std::nullopt;
    }
    // "-0" passes as zero, while "-0.001" is refused even though it would round to zero.
    if (negative && value > 0)
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;

    // Scaling happens in double on purpose: 1.005 is stored as 1.00499999…, so it becomes 100.
    const double minor = std::round(value * 100.0);
    // The bound is 2^63, which a double holds exactly, unlike the largest qint64. Testing with >=
    // keeps the cast in range and also catches a product that became infinite.
    if (minor >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(minor);
}

QString Money::format(qint64 minor, Currency currency) {
    // 123400 shows as 1,234 and 123450 as 1,234.50 in dollars.
    const Pattern pattern = minor % 100 != 0 ? Pattern::groupedCents : Pattern::grouped;
    if (currency == Currency::usd)
        return QStringLiteral("$") + formatDecimal(decimalText(minor, 2), pattern, NumberLocale::enUs);
    return formatDecimal(decimalText(minor, 2), pattern, NumberLocale::ru) + QStringLiteral(u" \u20BD");
}

QString Money::compact(qint64 minor, QStringView languageCode) {
    const bool russian = languageCode == u"ru";
    const NumberLocale locale = russian ? NumberLocale::ru : NumberLocale::enUs;
    // From 1,000.00 on, scale 5 divides by 100 for minor units and by 1000 for thousands: 150000
    // becomes 1.5k. From 10,000.00 on the decimal is dropped, so 1250000 rounds to 13k. Negative
    // amounts skip this branch and are written out in full.
    if (minor >= 100'000) {
        const Pattern pattern = minor >= 1'000'000 ? Pattern::grouped : Pattern::upToOneDecimal;
        return formatDecimal(decimalText(minor, 5), pattern, locale) +
               (russian ? QStringLiteral(u"\u043A") : QStringLiteral("k"));
    }
    return formatDecimal(decimalText(minor, 2), Pattern::groupedUpToCents, locale);
}

} // namespace braskfin
