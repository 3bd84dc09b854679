#pragma once

#include <QColor>
#include <QString>

#include <stdexcept>

namespace braskfin::Palette {

inline constexpr QColor background{0x06, 0x0C, 0x17};
inline constexpr QColor surface{0x12, 0x1B, 0x28};
// A hovered card and the highest surface container.
inline constexpr QColor surfaceRaised{0x1C, 0x24, 0x32};
// Input fill, navigation bar, bottom sheets and unselected chips.
inline constexpr QColor surfaceSunken{0x0E, 0x15, 0x20};
inline constexpr QColor outline{0x21, 0x29, 0x35};
inline constexpr QColor outlineHover{0x3A, 0x43, 0x50};
inline constexpr QColor primary{0x00, 0xB5, 0xAA};
inline constexpr QColor onPrimary{0x00, 0x12, 0x10};
inline constexpr QColor secondary{0x95, 0x85, 0xF4};
inline constexpr QColor onSecondary{0xFF, 0xFF, 0xFF};
inline constexpr QColor error{0xF5, 0x68, 0x8A};
inline constexpr QColor onError{0x00, 0x00, 0x00};
// Updates, recurring payments and the logo's dots.
inline constexpr QColor highlight{0xEA, 0xAE, 0x50};
inline constexpr QColor text{0xE1, 0xE9, 0xF2};
inline constexpr QColor textSecondary{0xA6, 0xAE, 0xBB};
// Hints, muted text and icons.
inline constexpr QColor textMuted{0x7F, 0x87, 0x92};

// The accent of each currency: teal for roubles, blue for dollars.
inline constexpr QColor rouble = primary;
inline constexpr QColor dollar{0x41, 0x9A, 0xED};

// Black at 35 % under a lifted card.
inline constexpr QColor cardShadow{0x00, 0x00, 0x00, 89};

// `color` with its alpha replaced by `opacity` (0..1), rounded to the nearest step.
QColor withOpacity(const QColor &color, qreal opacity);

// The colour `t` of the way from `a` to `b`; `t` may overshoot 0..1 (springy curves), channels are clamped.
QColor lerp(const QColor &a, const QColor &b, qreal t);

// Thrown by hexToColor for a text that is not a colour.
class InvalidColor : public std::invalid_argument {
public:
    explicit InvalidColor(const QString &text);
};

// "#RRGGBB" gives an opaque colour, "#AARRGGBB" one with that alpha; anything else throws InvalidColor.
QColor hexToColor(const QString &text);

} // namespace braskfin::Palette
