/*
 * Adds a floating label, a hint and an optional leading icon to a line edit. Changes of text,
 * focus or hint lead to follow(), which decides whether the label should float and moves m_lift
 * between 0 and 1. paintEvent() lets the base class draw the field first, then places and sizes
 * the label by m_lift. The animation's end value doubles as the record of the current target.
 */
#include "ui/widgets/text_field.h"

#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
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
constexpr int iconLeft = 14;
constexpr int iconSize = 20;
constexpr int iconGap = 10;
} // namespace

TextField::TextField(const QString &label, QWidget *parent)
    : QLineEdit(parent)
    , m_label(label)
    , m_height(fieldHeight)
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
    // Records the first target, 0 for an empty unfocused field, so that later calls have something
    // to compare with.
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

void TextField::setLeadingIcon(const QString &iconName) {
    m_icon = iconName;
    // Moves the typed text right by 30 px to clear the icon, or back to 0 when the name is empty;
    // the label adds the same leadingWidth() and stays in line with it.
    setTextMargins(leadingWidth(), textDrop, 0, 0);
    update();
}

void TextField::setFieldHeight(int height) {
    m_height = height;
    updateGeometry();
}

int TextField::leadingWidth() const {
    return m_icon.isEmpty() ? 0 : iconSize + iconGap;
}

QSize TextField::sizeHint() const {
    // Width comes from the line edit and height from m_height, here and in the minimum, so layouts
    // see the same height in both.
    return {QLineEdit::sizeHint().width(), m_height};
}

QSize TextField::minimumSizeHint() const {
    return {QLineEdit::minimumSizeHint().width(), m_height};
}

bool TextField::shouldFloat() const {
    return hasFocus() || !text().isEmpty();
}

void TextField::follow() {
    const bool floating = shouldFloat();
    // The hint would collide with the resting label, so it only shows once the label has moved away.
    setPlaceholderText(floating && hasFocus() ? m_hint : QString());
    const qreal target = floating ? 1.0 : 0.0;
    // The same target needs no new run, so typing more characters does not restart the animation.
    // The hint is set above this return because it can change while the target stays. Before the
    // first call the end value is invalid and the check lets it through.
    if (m_animation->endValue().isValid() && m_animation->endValue().toReal() == target)
        return;
    m_animation->stop();
    // A field that is not on screen takes its final state at once, so one filled before being
    // shown appears with its label already floated.
    if (!isVisible()) {
        m_animation->setEndValue(target);
        m_lift = target;
        update();
        return;
    }
    // Starts from the current lift, so a reversal halfway continues smoothly.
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
    QColor c = hasFocus() ? Palette::lerp(Palette::textMuted, Palette::primary, m_lift) : Palette::textMuted;
    if (!isEnabled())
        c = Palette::withOpacity(c, 0.38);
    if (!m_icon.isEmpty()) {
        p.setRenderHint(QPainter::Antialiasing);
        Icons::paint(p, QRectF(iconLeft, (height() - iconSize) / 2.0, iconSize, iconSize), m_icon, c);
    }
    // The label keeps the body style whatever font the text is given (large spaced digits, say); letter spacing is
    // set outright because the painter would take it from the field's font.
    QFont f = AppType::textTheme().bodyLarge.font;
    f.setLetterSpacing(QFont::PercentageSpacing, 100);
    // Halfway, at a lift of 0.5, the label is 16 - 4 * 0.5 = 14 px.
    f.setPixelSize(qRound(restingLabelSize + (floatingLabelSize - restingLabelSize) * m_lift));
    p.setFont(f);
    const QFontMetricsF fm(f);
    // Measured with the already scaled font. With a 56 px field and a 20 px line the resting top
    // is 18, and a lift of 0.5 puts the label at 18 + (7 - 18) * 0.5 = 12.5.
    const qreal restingY = (height() - fm.height()) / 2.0;
    const qreal floatingY = 7;
    const qreal y = restingY + (floatingY - restingY) * m_lift;
    p.setPen(c);
    const qreal left = labelInset + leadingWidth();
    const qreal room = width() - left - labelInset;
    p.drawText(QRectF(left, y, room, fm.height()), Qt::AlignLeft | Qt::AlignTop,
               fm.elidedText(m_label, Qt::ElideRight, room));
}

void TextField::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    // Focus changes the floating state without any text change, so textChanged alone would miss
    // it.
    follow();
}

void TextField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // An empty field lowers its label here; one with text keeps it floated and only gives up its
    // hint.
    follow();
}

void TextField::changeEvent(QEvent *event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

} // namespace braskfin
