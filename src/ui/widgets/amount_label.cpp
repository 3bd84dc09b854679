/*
 * Shows one line of text with equal digit cells and asks for a new layout only when its size may
 * change. The setters store their value and schedule a repaint; sizeHint and paintEvent measure
 * with the same font and function, so the painted text fits the hinted width.
 */
#include "ui/widgets/amount_label.h"

#include "ui/theme/tabular_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace braskfin {

AmountLabel::AmountLabel(const TextStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_style(style) {
    setObjectName(QStringLiteral("amountLabel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AmountLabel::setText(const QString &text) {
    if (text == m_text)
        return;
    // Compares whole pixels, rounded up as in sizeHint, and before m_text is replaced. Counting
    // from 12 to 13 leaves the width alone and only repaints.
    const bool resized =
        std::ceil(tabularTextWidth(m_style.font, text)) != std::ceil(tabularTextWidth(m_style.font, m_text));
    m_text = text;
    setAccessibleName(text);
    if (resized)
        updateGeometry();
    update();
}

void AmountLabel::setTextStyle(const TextStyle &style) {
    m_style = style;
    updateGeometry();
    update();
}

void AmountLabel::setColor(const QColor &color) {
    m_style.color = color;
    update();
}

void AmountLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QSize AmountLabel::sizeHint() const {
    const QFontMetricsF fm(m_style.font);
    const qreal line = std::max(fm.height(), m_style.font.pixelSize() * m_style.lineHeight);
    return {int(std::ceil(tabularTextWidth(m_style.font, m_text))), int(std::ceil(line))};
}

void AmountLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_style.font);
    p.setPen(m_style.color);
    const QFontMetricsF fm(m_style.font);
    const qreal w = tabularTextWidth(m_style.font, m_text);
    qreal x = 0;
    if (m_alignment & Qt::AlignRight)
        x = width() - w;
    else if (m_alignment & Qt::AlignHCenter)
        x = (width() - w) / 2;
    // Centres the line, then drops to its baseline: height 24, font height 20 and ascent 16 give 2
    // + 16 = 18.
    const qreal y = (height() - fm.height()) / 2 + fm.ascent();
    drawTabularText(p, QPointF(x, y), m_text);
}

} // namespace braskfin
