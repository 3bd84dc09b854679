/*
 * Pins down how money is read and written, with amounts held as whole minor units (hundredths) in
 * a qint64. Tables of input and expected result drive Money::parse(), Money::format() and
 * Money::compact(), and two smaller tests cover the currency properties and codes. The tables
 * concentrate on the edges: halves that binary fractions can't hold, the limits of qint64, and
 * text that has to be refused instead of guessed at.
 */
#include "core/utils/money.h"

#include <QTest>

using namespace braskfin;

namespace {

constexpr char16_t nbsp = u'\u00A0';
// Typed as the optional itself, because a data row's value has to match the declared type of its
// column, which a bare std::nullopt would not.
constexpr std::optional<qint64> nothing = std::nullopt;

// Lets the tables show the invisible no-break space as an underscore: "1_000" becomes 1, U+00A0,
// 000.
QString withNbsp(const char *ascii) {
    return QString::fromUtf8(ascii).replace(u'_', nbsp);
}

} // namespace

namespace QTest {
// Makes a failed QCOMPARE print the amount or "nothing". Qt Test frees the result with delete[],
// so it has to be allocated by qstrdup().
template <> char *toString(const std::optional<qint64> &value) {
    return qstrdup(value ? QByteArray::number(*value).constData() : "nothing");
}
} // namespace QTest

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void currencyTable() {
        QCOMPARE(currencyCode(Currency::rub), QStringLiteral("RUB"));
        QCOMPARE(currencyCode(Currency::usd), QStringLiteral("USD"));
        QCOMPARE(currencySymbol(Currency::rub), QStringLiteral(u"₽"));
        QCOMPARE(currencySymbol(Currency::usd), QStringLiteral("$"));
        QCOMPARE(currencyAccent(Currency::rub), QColor(QStringLiteral("#00B5AA")));
        QCOMPARE(currencyAccent(Currency::usd), QColor(QStringLiteral("#419AED")));
    }

    void fromCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<Currency>("expected");
        QTest::newRow("USD") << "USD" << Currency::usd;
        QTest::newRow("RUB") << "RUB" << Currency::rub;
        // Codes are matched exactly, without trimming or folding case. Whatever isn't "USD" gives
        // roubles.
        QTest::newRow("lower-case usd") << "usd" << Currency::rub;
        QTest::newRow("padded USD") << " USD" << Currency::rub;
        QTest::newRow("EUR") << "EUR" << Currency::rub;
        QTest::newRow("empty") << "" << Currency::rub;
    }
    void fromCode() {
        QFETCH(QString, code);
        QFETCH(Currency, expected);
        QCOMPARE(currencyFromCode(code), expected);
        // The round trip starts from the expected currency, since an unknown code such as "EUR"
        // doesn't come back as itself.
        QCOMPARE(currencyFromCode(currencyCode(expected)), expected);
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        // The spaces are dropped and the comma is read as the decimal sign, so 1234.50 becomes
        // 123450 minor units.
        QTest::newRow("grouped with space, decimal comma") << "1 234,50" << std::optional<qint64>(123450);
        QTest::newRow("whole") << "12" << std::optional<qint64>(1200);
        QTest::newRow("comma fraction") << "0,29" << std::optional<qint64>(29);
        QTest::newRow("no integer part") << ".5" << std::optional<qint64>(50);
        QTest::newRow("no fraction part") << "5." << std::optional<qint64>(500);
        QTest::newRow("spaces anywhere") << " 1 2 3 " << std::optional<qint64>(12300);
        QTest::newRow("explicit plus") << "+7" << std::optional<qint64>(700);
        QTest::newRow("exponent") << "1.5e3" << std::optional<qint64>(150000);
        QTest::newRow("negative exponent") << "25E-2" << std::optional<qint64>(25);
        // The double nearest to 1.005 lies slightly below it, and times 100 it gives about
        // 100.49999999999999, which rounds to 100.
        QTest::newRow("1.005 is below the half in double") << "1.005" << std::optional<qint64>(100);
        // 2.675 isn't exact in binary either, but here the multiplication by 100 rounds to 267.5,
        // which goes up to 268. Changing the order of the arithmetic could change these two rows.
        QTest::newRow("2.675 rounds up in double") << "2.675" << std::optional<qint64>(268);
        // 0.125 is exact in binary, so 12.5 is a true half and becomes 13.
        QTest::newRow("half a minor unit rounds away from zero") << "0.125" << std::optional<qint64>(13);
        QTest::newRow("less than half a minor unit") << "0.004" << std::optional<qint64>(0);
        QTest::newRow("zero") << "0" << std::optional<qint64>(0);
        QTest::newRow("negative zero is zero") << "-0" << std::optional<qint64>(0);
        // Too small for a double means zero, while too large, as in 1e400 below, is refused.
        QTest::newRow("underflow is zero") << "1e-400" << std::optional<qint64>(0);
        // Doubles just below 2^63 are 1024 apart, so the product lands on 2^63 - 1024 =
        // 9223372036854774784, the largest one that still fits in a qint64.
        QTest::newRow("largest double below 2^63 minor units")
            << "92233720368547748" << std::optional<qint64>(Q_INT64_C(9223372036854774784));
        // No-break spaces, tabs and newlines are accepted at the ends only. Inside the number just
        // the ordinary space is dropped, as the refused rows further down show.
        QTest::newRow("no-break space at the ends") << QString(nbsp) + "12" + nbsp << std::optional<qint64>(1200);
        QTest::newRow("tab at the ends") << "\t12\t" << std::optional<qint64>(1200);
        QTest::newRow("newline at the end") << "12\n" << std::optional<qint64>(1200);

        QTest::newRow("empty") << "" << nothing;
        QTest::newRow("spaces only") << "   " << nothing;
        QTest::newRow("tab only") << "\t" << nothing;
        QTest::newRow("lone period") << "." << nothing;
        QTest::newRow("lone comma") << "," << nothing;
        QTest::newRow("two periods") << "1.2.3" << nothing;
        // The comma is always a decimal sign and never a group separator, so this text has two
        // decimal signs and is refused.
        QTest::newRow("comma and period") << "1,234.56" << nothing;
        QTest::newRow("negative") << "-5" << nothing;
        // This would round to zero, yet it is refused, so the sign has to be tested before
        // rounding. "-0" passes because it equals zero.
        QTest::newRow("small negative") << "-0.001" << nothing;
        QTest::newRow("no-break space inside") << QString("1") + nbsp + "000" << nothing;
        QTest::newRow("tab inside") << "1\t000" << nothing;
        QTest::newRow("letters") << "12abc" << nothing;
        QTest::newRow("exponent without digits") << "1e" << nothing;
        QTest::newRow("sign without digits") << "+" << nothing;
        QTest::newRow("double sign") << "--5" << nothing;
        QTest::newRow("hexadecimal") << "0x10" << nothing;
        QTest::newRow("infinity word") << "Infinity" << nothing;
        QTest::newRow("nan word") << "NaN" << nothing;
        QTest::newRow("beyond double") << "1e400" << nothing;
        QTest::newRow("beyond double without exponent") << QString(400, u'9') << nothing;
        QTest::newRow("beyond qint64") << "1e30" << nothing;
        // One more than the largest qint64, which is 2^63 - 1. The limit has to be checked before
        // converting, as an out-of-range double has no defined integer value.
        QTest::newRow("exactly 2^63 minor units") << "92233720368547758.08" << nothing;
        QTest::newRow("non-ASCII digits") << QStringLiteral(u"١٢") << nothing;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(Money::parse(text), expected);
    }

    void format_data() {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<Currency>("currency");
        QTest::addColumn<QString>("expected");
        // A fraction is written with both digits, so .50 keeps its zero, but a whole amount has no
        // fraction at all: 700 gives "$7".
        QTest::newRow("usd with cents") << qint64(123450) << Currency::usd << "$1,234.50";
        QTest::newRow("rub with kopecks") << qint64(123450) << Currency::rub << withNbsp("1_234,50 ₽");
        QTest::newRow("rub small") << qint64(150) << Currency::rub << QStringLiteral(u"1,50 ₽");
        QTest::newRow("rub whole thousand") << qint64(100000) << Currency::rub << withNbsp("1_000 ₽");
        QTest::newRow("usd grouping") << qint64(123456) << Currency::usd << "$1,234.56";
        QTest::newRow("usd cents only") << qint64(5) << Currency::usd << "$0.05";
        QTest::newRow("rub zero") << qint64(0) << Currency::rub << QStringLiteral(u"0 ₽");
        QTest::newRow("usd whole") << qint64(700) << Currency::usd << "$7";
        QTest::newRow("usd millions") << qint64(123456789) << Currency::usd << "$1,234,567.89";
        QTest::newRow("rub millions") << qint64(100000000) << Currency::rub << withNbsp("1_000_000 ₽");
        // The minus sign stands after the currency symbol, directly before the digits.
        QTest::newRow("negative with cents") << qint64(-150) << Currency::usd << "$-1.50";
        // A double holds 53 significant bits and would lose the last digits here, so the
        // formatting has to stay in integers.
        QTest::newRow("largest amount is exact")
            << std::numeric_limits<qint64>::max() << Currency::usd << "$92,233,720,368,547,758.07";
        // The smallest qint64 has no positive counterpart, so simply negating it would overflow.
        // Its digits end in .08 where the largest amount ends in .07.
        QTest::newRow("smallest amount is exact")
            << std::numeric_limits<qint64>::min() << Currency::usd << "$-92,233,720,368,547,758.08";
    }
    void format() {
        QFETCH(qint64, minor);
        QFETCH(Currency, currency);
        QFETCH(QString, expected);
        QCOMPARE(Money::format(minor, currency), expected);
    }

    // The amount in whole units picks the precision: up to two decimals below 1,000, up to one
    // from 1,000, and none from 10,000. Trailing zeros are dropped.
    void compact_data() {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        QTest::newRow("just below a thousand") << qint64(99999) << "999.99"
                                               << "999,99";
        QTest::newRow("one thousand") << qint64(100000) << "1k" << QStringLiteral(u"1к");
        QTest::newRow("one decimal") << qint64(150000) << "1.5k" << QStringLiteral(u"1,5к");
        QTest::newRow("tens of thousands drop decimals") << qint64(1234567) << "12k" << QStringLiteral(u"12к");
        // 1,234,567.89 is 1,234.56789 thousands, which rounds to 1,235. The thousands themselves
        // are grouped, and there is no larger suffix.
        QTest::newRow("grouped thousands") << qint64(123456789) << "1,235k" << withNbsp("1_235к");
        QTest::newRow("fraction below a thousand") << qint64(1050) << "10.5"
                                                   << "10,5";
        QTest::newRow("zero") << qint64(0) << "0"
                              << "0";
        QTest::newRow("trailing zero of decimals dropped") << qint64(1200) << "12"
                                                           << "12";
        QTest::newRow("half of the decimal rounds up") << qint64(125000) << "1.3k" << QStringLiteral(u"1,3к");
        // 1.15 as a double is slightly less than 1.15 and would round to 1.1. The expected 1.2
        // needs the rounding done on the exact decimal amount.
        QTest::newRow("half exact in decimal, not in binary") << qint64(115000) << "1.2k" << QStringLiteral(u"1,2к");
        QTest::newRow("half of the unit rounds up") << qint64(1250000) << "13k" << QStringLiteral(u"13к");
        QTest::newRow("below half rounds down") << qint64(1249999) << "12k" << QStringLiteral(u"12к");
        // 9,999.99 still falls in the one-decimal range, where it rounds to 10.0, and the zero is
        // then dropped.
        QTest::newRow("rounding reaches ten") << qint64(999999) << "10k" << QStringLiteral(u"10к");
    }
    void compact() {
        QFETCH(qint64, minor);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QCOMPARE(Money::compact(minor, u"en"), english);
        QCOMPARE(Money::compact(minor, u"ru"), russian);
    }

    // Only the exact code "ru" selects the Russian form. Even "RU" gets the English one.
    void compactTreatsEveryOtherLanguageAsEnglish() {
        QCOMPARE(Money::compact(150000, u"de"), QStringLiteral("1.5k"));
        QCOMPARE(Money::compact(150000, u""), QStringLiteral("1.5k"));
        QCOMPARE(Money::compact(150000, u"RU"), QStringLiteral("1.5k"));
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
