/*
 * Measures and paints text whose ASCII digits all take one cell width, so a changing number keeps
 * its place. Both public functions split the text with the same run walker and advance by the same
 * rule, one cell per digit and the natural width for other runs. They must stay in step, or text
 * aligned by its measured width would be painted off its mark.
 */
#include "ui/theme/tabular_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace braskfin {

namespace {

bool isAsciiDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

qreal digitCell(const QFontMetricsF &fm) {
    qreal cell = 0;
    for (char d = '0'; d <= '9'; ++d)
        cell = std::max(cell, fm.horizontalAdvance(QChar::fromLatin1(d)));
    return cell;
}

// Calls `run(piece, isDigit)` for each single digit and each maximal stretch of other characters, so letters
// and symbols keep their shaping.
template <typename F> void forEachRun(QStringView text, F &&run) {
    qsizetype i = 0;
    while (i < text.size()) {
        if (isAsciiDigit(text[i])) {
            run(text.mid(i, 1), true);
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && !isAsciiDigit(text[j]))
            ++j;
        run(text.mid(i, j - i), false);
        i = j;
    }
}

} // namespace

qreal tabularTextWidth(const QFont &font, QStringView text) {
    const QFontMetricsF fm(font);
    const qreal cell = digitCell(fm);
    qreal width = 0;
    forEachRun(text,
               [&](QStringView piece, bool digit) { width += digit ? cell : fm.horizontalAdvance(piece.toString()); });
    return width;
}

void drawTabularText(QPainter &painter, const QPointF &baseline, QStringView text) {
    const QFontMetricsF fm(painter.font());
    const qreal cell = digitCell(fm);
    qreal x = baseline.x();
    forEachRun(text, [&](QStringView piece, bool digit) {
        const QString s = piece.toString();
        if (digit) {
            // A digit 6 px wide in a 10 px cell starts 2 px in; x still moves on by the full 10.
            painter.drawText(QPointF(x + (cell - fm.horizontalAdvance(s)) / 2, baseline.y()), s);
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline.y()), s);
            x += fm.horizontalAdvance(s);
        }
    });
}

} // namespace braskfin
