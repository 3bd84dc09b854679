#pragma once

#include "ui/theme/palette.h"

#include <QColor>
#include <QFont>

class QWidget;

namespace braskfin {

// A font with its colour and line height (a multiple of the font size).
struct TextStyle {
    QFont font;
    QColor color = Palette::text;
    qreal lineHeight = 1.0;

    TextStyle withColor(const QColor &c) const;
    TextStyle withWeight(int weight) const;
    TextStyle withSize(int pixelSize) const;
    int pixelSize() const { return font.pixelSize(); }
};

// The Material text roles, filled in our two families.
struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle labelLarge, labelMedium, labelSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
};

namespace AppType {

inline constexpr char displayFamily[] = "Unbounded";
inline constexpr char textFamily[] = "Manrope";

// Titles, headings and the application's name.
TextStyle display(int size, const QColor &color = Palette::text);
// Money: its digits are drawn at one width by drawTabularText (tabular_text.h), so use it with AmountLabel.
TextStyle amount(int size, const QColor &color = Palette::text);
// Any other text in Manrope.
TextStyle text(int size, int weight = QFont::Normal, const QColor &color = Palette::text);
const TextTheme &textTheme();

} // namespace AppType

// Gives `widget` the style's font and text colour.
void applyTextStyle(QWidget *widget, const TextStyle &style);

} // namespace braskfin
