#include "ui/widgets/text_field.h"

#include "ui/theme/app_type.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace braskfin {

namespace {
constexpr int fieldHeight = 56;
constexpr int labelInset = 17; // where the text starts: padding, outline and the line edit's own margin
constexpr int restingLabelSize = 16;
constexpr int floatingLabelSize = 12;
// Room above the text for the floated label.
constexpr int textDrop = 8;
} // namespace

TextField::TextField(const QString &label, QWidget *parent)
    : QLineEdit(parent)
    , m_label(label)
    , m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("textField"));
    setAccessibleName(label);
    setFont(AppType::textTheme().bodyLarge.font);
    setTextMargins(0, textDrop, 0, 0);
    m_animation->setDuration(Durations::hover);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_lift = v.toReal();
        update();
    });
    connect(this, &QLineEdit::textChanged, this, &TextField::follow);
    follow();
}

void TextField::setLabel(const QString &label) {
    m_label = label;
    setAccessibleName(label);
    update();
}

void TextField::setHint(const QString &hint) {
    m_hint = hint;
    follow();
}

QSize TextField::sizeHint() const {
    return {QLineEdit::sizeHint().width(), fieldHeight};
}

QSize TextField::minimumSizeHint() const {
    return {QLineEdit::minimumSizeHint().width(), fieldHeight};
}

bool TextField::shouldFloat() const {
    return hasFocus() || !text().isEmpty();
}

void TextField::follow() {
    const bool floating = shouldFloat();
    // The hint would collide with the resting label, so it only shows once the label has moved away.
    setPlaceholderText(floating && hasFocus() ? m_hint : QString());
    const qreal target = floating ? 1.0 : 0.0;
    if (m_animation->endValue().isValid() && m_animation->endValue().toReal() == target)
        return;
    m_animation->stop();
    if (!isVisible()) {
        m_animation->setEndValue(target);
        m_lift = target;
        update();
        return;
    }
    m_animation->setStartValue(m_lift);
    m_animation->setEndValue(target);
    m_animation->start();
}

void TextField::paintEvent(QPaintEvent *event) {
    QLineEdit::paintEvent(event);
    if (m_label.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    f.setPixelSize(qRound(restingLabelSize + (floatingLabelSize - restingLabelSize) * m_lift));
    p.setFont(f);
    const QFontMetricsF fm(f);
    const qreal restingY = (height() - fm.height()) / 2.0;
    const qreal floatingY = 7;
    const qreal y = restingY + (floatingY - restingY) * m_lift;
    QColor c = hasFocus() ? Palette::lerp(Palette::textMuted, Palette::primary, m_lift) : Palette::textMuted;
    if (!isEnabled())
        c = Palette::withOpacity(c, 0.38);
    p.setPen(c);
    p.drawText(QRectF(labelInset, y, width() - 2 * labelInset, fm.height()), Qt::AlignLeft | Qt::AlignTop,
               fm.elidedText(m_label, Qt::ElideRight, width() - 2 * labelInset));
}

void TextField::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    follow();
}

void TextField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    follow();
}

void TextField::changeEvent(QEvent *event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

} // namespace braskfin
