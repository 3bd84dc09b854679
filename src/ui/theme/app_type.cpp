/*
 * Supplies the fonts, colours and line heights that text in the interface is drawn with. display,
 * amount and text each pair a font from makeFont with a colour and a default line height, and
 * buildTextTheme fills the table of roles from display and text. textTheme keeps one shared copy
 * of that table. applyTextStyle passes only the font and the colour to a widget; the line height
 * stays behind in the style.
 */
#include "ui/theme/app_type.h"

#include <QPalette>
#include <QWidget>

namespace braskfin {

namespace {

QFont makeFont(const char *family, int size, int weight) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(size);
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

TextTheme buildTextTheme() {
    using AppType::text;
    TextTheme t;
    t.displayLarge = AppType::display(32);
    t.displayMedium = AppType::display(24);
    t.displaySmall = AppType::display(20);
    t.headlineLarge = text(32);
    t.headlineMedium = text(28);
    t.headlineSmall = text(24);
    t.titleLarge = text(22, QFont::Bold);
    t.titleMedium = text(16, QFont::DemiBold);
    t.titleSmall = text(14, QFont::Medium);
    t.labelLarge = text(14, QFont::Bold);
    t.labelMedium = text(12, QFont::Medium);
    t.labelSmall = text(11, QFont::Medium);
    t.bodyLarge = text(16);
    t.bodyMedium = text(14, QFont::Normal, Palette::textSecondary);
    t.bodySmall = text(12, QFont::Normal, Palette::textSecondary);
    // These replace the 1.2 that text() sets; a 16 px bodyLarge at 1.5 gets 24 px lines. Roles not
    // listed here keep the default of their builder.
    t.headlineLarge.lineHeight = 1.25;
    t.headlineMedium.lineHeight = 1.29;
    t.headlineSmall.lineHeight = 1.33;
    t.titleLarge.lineHeight = 1.27;
    t.titleMedium.lineHeight = 1.5;
    t.bodyLarge.lineHeight = 1.5;
    t.bodyMedium.lineHeight = 1.43;
    t.bodySmall.lineHeight = 1.33;
    return t;
}

} // namespace

TextStyle TextStyle::withColor(const QColor &c) const {
    TextStyle s = *this;
    s.color = c;
    return s;
}

TextStyle TextStyle::withWeight(int weight) const {
    TextStyle s = *this;
    s.font.setWeight(QFont::Weight(weight));
    return s;
}

TextStyle TextStyle::withSize(int pixelSize) const {
    TextStyle s = *this;
    s.font.setPixelSize(pixelSize);
    return s;
}

namespace AppType {

TextStyle display(int size, const QColor &color) {
    return {makeFont(displayFamily, size, QFont::DemiBold), color, 1.15};
}

TextStyle amount(int size, const QColor &color) {
    return {makeFont(textFamily, size, QFont::ExtraBold), color, 1.1};
}

TextStyle text(int size, int weight, const QColor &color) {
    return {makeFont(textFamily, size, weight), color, 1.2};
}

const TextTheme &textTheme() {
    // Built on the first call and then shared, so callers may keep the reference.
    static const TextTheme theme = buildTextTheme();
    return theme;
}

} // namespace AppType

void applyTextStyle(QWidget *widget, const TextStyle &style) {
    widget->setFont(style.font);
    // Starts from the widget's own palette so that its other roles survive. Labels draw with
    // WindowText and line edits with Text, hence both.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, style.color);
    pal.setColor(QPalette::Text, style.color);
    widget->setPalette(pal);
}

} // namespace braskfin
