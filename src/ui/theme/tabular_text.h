#pragma once

#include <QFont>
#include <QPointF>
#include <QStringView>

class QPainter;

namespace braskfin {

// Qt cannot switch on a font's tabular figures, so amounts are drawn with every digit centred in a cell as wide
// as the widest digit: a changing or counting amount keeps its width and does not jitter.
qreal tabularTextWidth(const QFont &font, QStringView text);

// Draws `text` in the painter's font and pen with its left end of the baseline at `baseline`.
void drawTabularText(QPainter &painter, const QPointF &baseline, QStringView text);

} // namespace braskfin
