/*
 * Checks colour parsing, the tooltip delay, bundled fonts, text roles, tag icons, icon tinting and
 * equal-width digits against fixed expectations. Qt Test calls initTestCase() once before the
 * other slots, so the dark theme is in force for all of them. A slot with a _data partner runs
 * once per row and fetches that row's columns by name.
 */
#include "ui/theme/app_type.h"
#include "ui/theme/dark_theme.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/tabular_text.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTest>

using namespace braskfin;

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyDarkTheme(*qApp); }

    // The rows pin the accepted syntax: a hash, then exactly six or eight hex digits. Expected
    // values read 0xAARRGGBB, so six digits get FF in front, while the leading 80 of an
    // eight-digit text means an alpha of 128 out of 255.
    void hexToColor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("argb");
        QTest::newRow("six digits are opaque") << "#F0B13F" << true << 0xFFF0B13Fu;
        QTest::newRow("lower case") << "#f0b13f" << true << 0xFFF0B13Fu;
        QTest::newRow("eight digits carry alpha first") << "#80F0B13F" << true << 0x80F0B13Fu;
        QTest::newRow("transparent") << "#00000000" << true << 0x00000000u;
        QTest::newRow("no hash") << "F0B13F" << false << 0u;
        QTest::newRow("short form") << "#FFF" << false << 0u;
        QTest::newRow("seven digits") << "#F0B13F0" << false << 0u;
        QTest::newRow("not hex") << "#F0B13G" << false << 0u;
        // Generic number parsing tends to accept a leading sign or blanks. This row and the next
        // demand that every character after the hash is a hex digit.
        QTest::newRow("sign") << "#+0B13F" << false << 0u;
        QTest::newRow("spaces") << "# F0B13" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("hash inside") << "x#F0B13F" << false << 0u;
    }
    void hexToColor() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(uint, argb);
        // A rejected text must throw rather than yield some default colour, so the argb column of
        // these rows is just a filler.
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(Palette::InvalidColor, Palette::hexToColor(text));
            return;
        }
        const QColor c = Palette::hexToColor(text);
        // rgba() keeps the alpha byte; rgb() would report it as opaque and hide a mistake in the
        // eight-digit form.
        QCOMPARE(c.rgba(), QRgb(argb));
    }

    void tooltipsWaitSixHundredMilliseconds() {
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 600);
        // The style sheet wraps the style of every widget; the hint must survive that too.
        QWidget w;
        QCOMPARE(w.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &w), 600);
    }

    void bothFamiliesAreBundled() {
        const QStringList families = loadAppFonts();
        QVERIFY2(families.contains(QStringLiteral("Unbounded")), qPrintable(families.join(", ")));
        QVERIFY2(families.contains(QStringLiteral("Manrope")), qPrintable(families.join(", ")));
        // QFontInfo tells which font was really matched, so a fallback to a system font shows
        // here, although the QFont itself would still carry the requested name.
        QCOMPARE(QFontInfo(AppType::display(22).font).family(), QStringLiteral("Unbounded"));
        QCOMPARE(QFontInfo(AppType::amount(22).font).family(), QStringLiteral("Manrope"));
    }

    void textThemeRoles() {
        // family() on a QFont is the requested name, so this test pins how the roles are defined
        // and not whether the fonts load.
        const TextTheme &t = AppType::textTheme();
        QCOMPARE(t.displayLarge.font.family(), QStringLiteral("Unbounded"));
        QCOMPARE(t.displayLarge.pixelSize(), 32);
        QCOMPARE(t.displaySmall.pixelSize(), 20);
        QCOMPARE(t.titleLarge.font.weight(), QFont::Bold);
        QCOMPARE(t.labelLarge.font.family(), QStringLiteral("Manrope"));
        QCOMPARE(t.bodyMedium.color, Palette::textSecondary);
        QCOMPARE(AppType::amount(16).font.weight(), QFont::ExtraBold);
    }

    void tagIcons_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("icon");
        QTest::newRow("food") << "food"
                              << "restaurant";
        QTest::newRow("transport") << "transport"
                                   << "directions_car";
        QTest::newRow("home") << "home"
                              << "home";
        QTest::newRow("fun") << "fun"
                             << "celebration";
        QTest::newRow("health") << "health"
                                << "favorite";
        QTest::newRow("subs") << "subs"
                              << "subscriptions";
        QTest::newRow("shopping") << "shopping"
                                  << "shopping_bag";
        QTest::newRow("gift") << "gift"
                              << "card_giftcard";
        QTest::newRow("pet") << "pet"
                             << "pets";
        QTest::newRow("travel") << "travel"
                                << "flight";
        // Keys are compared exactly. Empty, unknown and capitalised ones give an empty icon name
        // instead of a default icon.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("unknown") << "boat"
                                 << "";
        QTest::newRow("case matters") << "Food"
                                      << "";
    }
    void tagIcons() {
        QFETCH(QString, key);
        QFETCH(QString, icon);
        QCOMPARE(Icons::tagIconName(key), icon);
        // Asks for existence just where a name was mapped, which catches a key that points to an
        // icon the application does not have.
        if (!icon.isEmpty())
            QVERIFY(Icons::exists(icon));
    }

    void iconsAreTintedAtDrawTime() {
        const QImage teal = Icons::pixmap(QStringLiteral("add"), 24, Palette::primary).toImage();
        // The middle of the 24 px image has to be fully covered by the glyph, since an antialiased
        // edge would mix the tint with transparency. The corner lies outside the shape and must
        // stay clear.
        const QColor centre = teal.pixelColor(12, 12);
        QCOMPARE(centre.rgb(), Palette::primary.rgb());
        QCOMPARE(teal.pixelColor(0, 0).alpha(), 0);
        QVERIFY(!Icons::exists(QStringLiteral("no_such_icon")));
    }

    void digitsTakeOneWidth() {
        const QFont font = AppType::amount(28).font;
        // The three amounts share length, spaces, comma and currency sign and differ just in their
        // digits, so equal widths mean that the digits take equal room.
        const qreal ones = tabularTextWidth(font, u"1 111,11 ₽");
        QCOMPARE(tabularTextWidth(font, u"8 888,88 ₽"), ones);
        QCOMPARE(tabularTextWidth(font, u"4 070,09 ₽"), ones);
        // Proportional digits of this face differ, which is why the amount is laid out by hand.
        const QFontMetricsF fm(font);
        // Guards the comparisons above: if the font's digits already had one width, those would
        // pass whatever tabularTextWidth() did.
        QVERIFY(fm.horizontalAdvance(QStringLiteral("1")) != fm.horizontalAdvance(QStringLiteral("8")));
    }
};

// Supplies main() and the QApplication that qApp refers to in initTestCase().
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
