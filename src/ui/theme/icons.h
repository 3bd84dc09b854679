#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace braskfin::Icons {

// Icons are the rounded Material set, named as in that set ("calendar_month"), bundled under :/icons.
bool exists(const QString &name);

// Draws icon `name` filling `rect`, tinted `color`; an unknown name draws nothing.
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);

// Icon `name` rendered at `size` logical pixels in `color` for a screen of `devicePixelRatio`.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

// A QIcon that tints at draw time: `color` normally, `selectedColor` (when valid) for the on/selected state,
// dimmed when disabled.
QIcon icon(const QString &name, const QColor &color, const QColor &selectedColor = QColor());

// The icon that stands for a tag's icon key ("food" gives "restaurant"); empty for a key not in the table.
QString tagIconName(const QString &key);

// What a tag without a known icon shows where an icon is required (rows that cannot show a dot).
inline const QString genericTagIcon = QStringLiteral("sell");

} // namespace braskfin::Icons
