/*
 * Draws a single line of text, shortened with an ellipsis to fit the current width; setText and
 * setColor store the new values and ask for a repaint, and the cut is worked out again at each
 * paint.
 */
#include "features/expenses/elided_label.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace braskfin {

ElidedLabel::ElidedLabel(const TextStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_style(style) {
    // Ignored makes a layout disregard the width hint, and with a minimum width of zero long text
    // shrinks instead of widening its row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFont(style.font);
}

void ElidedLabel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color) {
    m_style.color = color;
    update();
}

QString ElidedLabel::shownText() const {
    return QFontMetrics(m_style.font).elidedText(m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(m_style.font);
    const int height = int(std::ceil(std::max<qreal>(metrics.height(), m_style.pixelSize() * m_style.lineHeight)));
    return {metrics.horizontalAdvance(m_text), height};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setFont(m_style.font);
    p.setPen(m_style.color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace braskfin
