#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace braskfin {

// The two currencies an amount can be in; amounts are never converted between them.
enum class Currency { rub, usd };

// Every currency, in the order the pickers show them.
inline constexpr std::array<Currency, 2> allCurrencies{Currency::rub, Currency::usd};

// The code stored in the database and sent over the wire: "RUB" or "USD".
QString currencyCode(Currency currency);
// The sign shown next to an amount: "₽" or "$".
QString currencySymbol(Currency currency);
// The colour that marks amounts of this currency (teal for roubles, blue for dollars).
QColor currencyAccent(Currency currency);
// Reads a stored code back: exactly "USD" is dollars, anything else (empty, unknown, "usd") roubles.
Currency currencyFromCode(QStringView code);

// Reading and showing amounts held as qint64 minor units (kopecks, cents).
namespace Money {

// A user-typed amount in minor units, or nothing when the text is not a non-negative finite decimal
// number (ordinary spaces and a decimal comma allowed) or does not fit in qint64.
std::optional<qint64> parse(QStringView text);

// The full display with the currency sign: "$1,234.50", "1 234,50 ₽" (no-break space grouping);
// whole amounts without decimals.
QString format(qint64 minor, Currency currency);

// A short display without sign for small cells: "999.99", "1.5k", "1 235к"; `languageCode` is "en" or "ru".
QString compact(qint64 minor, QStringView languageCode);

} // namespace Money

} // namespace braskfin
