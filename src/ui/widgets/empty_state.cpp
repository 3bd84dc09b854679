/*
 * Shows a centred placeholder block that fades and slides in once, under an icon that keeps
 * pulsing while visible. Two animations run independently: the icon's endless loop is tied to its
 * own show and hide events, while the entrance starts on the first show and drives both opacity
 * and position through m_entered. The block sits in no outer layout; placeBlock sets its geometry
 * on each resize and each entrance step.
 */
#include "ui/widgets/empty_state.h"

#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace braskfin {

namespace {

constexpr int iconSize = 56;
constexpr qreal breathDepth = 0.08;

// The icon growing to 108 % and back, 1.6 s each way.
class BreathingIcon : public QWidget {
public:
    BreathingIcon(const QString &name, QWidget *parent)
        : QWidget(parent)
        , m_name(name)
        , m_animation(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("emptyStateIcon"));
        // The box fits the largest scale, so the icon is not cut off and the layout stays still:
        // 56 * 1.08 = 60.48, rounded up to 61.
        const int side = int(std::ceil(iconSize * (1 + breathDepth)));
        setFixedSize(side, side);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        // One loop covers growing and shrinking, hence twice the time of a single way.
        m_animation->setDuration(2 * Durations::breathe);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // Resuming continues the pulse from where hiding paused it; a start is needed only for the
    // first show.
    void showEvent(QShowEvent *) override {
        if (m_animation->state() == QAbstractAnimation::Paused)
            m_animation->resume();
        else if (m_animation->state() == QAbstractAnimation::Stopped)
            m_animation->start();
    }
    // Pausing avoids timer ticks and repaint requests for an icon nobody can see.
    void hideEvent(QHideEvent *) override {
        if (m_animation->state() == QAbstractAnimation::Running)
            m_animation->pause();
    }
    void paintEvent(QPaintEvent *) override {
        const qreal t = m_animation->currentValue().toReal();
        // Folds the linear 0 to 1 run into there and back, then eases each way separately. Both t
        // = 0.25 and t = 0.75 give way = 0.5 and a scale of 1.04, and the peak of 1.08 comes at t
        // = 0.5.
        const qreal way = t < 0.5 ? t * 2 : (1 - t) * 2;
        const qreal scale = 1 + breathDepth * m_curve.valueForProgress(way);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal side = iconSize * scale;
        const QPointF c = QRectF(rect()).center();
        Icons::paint(p, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), m_name, Palette::textMuted);
    }

private:
    QString m_name;
    QVariantAnimation *m_animation;
    QEasingCurve m_curve{QEasingCurve::InOutSine};
};

} // namespace

EmptyState::EmptyState(const QString &iconName, const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_block(new QWidget(this))
    , m_title(new QLabel(title, m_block))
    , m_message(new QLabel(message, m_block))
    , m_entrance(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("emptyState"));
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(m_block);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(0);
    auto *icon = new BreathingIcon(iconName, m_block);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    // The icon's box leaves room for its breath; the gaps are measured from the icon at rest.
    const int breathRoom = (icon->height() - iconSize) / 2;
    // With the 61 px box breathRoom is 2, so 14 px are added here.
    layout->addSpacing(16 - breathRoom);
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    applyTextStyle(m_title, AppType::textTheme().headlineSmall);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addSpacing(8);
    m_message->setObjectName(QStringLiteral("emptyStateMessage"));
    applyTextStyle(m_message, AppType::textTheme().bodyMedium);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    // A hidden label takes no room in the layout, so an empty message leaves only the spacing
    // above it.
    m_message->setVisible(!message.isEmpty());
    layout->addWidget(m_message);

    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(Durations::emptyStateFade);
    m_entrance->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_entered = v.toReal();
        // The effect is gone after the first complete run, so a restart through
        // entranceAnimation() would only slide the block.
        if (m_fade)
            m_fade->setOpacity(m_entered);
        placeBlock();
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        // Drawing through an effect costs; once fully in, the block draws directly.
        m_block->setGraphicsEffect(nullptr);
        // Removing the effect from the widget deletes it, so the pointer must be cleared with it.
        m_fade = nullptr;
    });
    m_fade = new QGraphicsOpacityEffect(m_block);
    // Starts fully transparent so the block does not flash before the first animation step.
    m_fade->setOpacity(0);
    m_block->setGraphicsEffect(m_fade);
}

QString EmptyState::title() const {
    return m_title->text();
}

QString EmptyState::message() const {
    return m_message->text();
}

QSize EmptyState::sizeHint() const {
    return m_block->sizeHint();
}

// A width of 0 lets the parent shrink freely, since the labels wrap.
QSize EmptyState::minimumSizeHint() const {
    return {0, m_block->minimumSizeHint().height()};
}

void EmptyState::showEvent(QShowEvent *event) {
    // Once the entrance has moved m_entered off 0, hiding and showing again does not replay it.
    if (m_entrance->state() == QAbstractAnimation::Stopped && m_entered == 0)
        m_entrance->start();
    QWidget::showEvent(event);
}

void EmptyState::resizeEvent(QResizeEvent *event) {
    placeBlock();
    QWidget::resizeEvent(event);
}

void EmptyState::placeBlock() {
    const int w = std::min(width(), 420);
    // The wrapped labels make the height depend on the width. QWidget returns -1 when there is no
    // such dependence, and the size hint is used then.
    const int h = m_block->heightForWidth(w) > 0 ? m_block->heightForWidth(w) : m_block->sizeHint().height();
    // Slides up from 5 % of its own height below its place.
    const int slide = int(std::lround(0.05 * h * (1 - m_entered)));
    m_block->setGeometry((width() - w) / 2, (height() - h) / 2 + slide, w, h);
}

} // namespace braskfin
