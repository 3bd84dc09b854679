#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>

class QGraphicsDropShadowEffect;
class QVBoxLayout;
class QVariantAnimation;

namespace braskfin {

class Ripple;

// A card that lifts under the mouse: at rest flat on the surface, hovered raised 2 px with a shadow.
// With a tap action it also takes clicks (and Space/Enter from the keyboard) and shows a ripple.
class GlassCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal hoverProgress READ hoverProgress NOTIFY hoverProgressChanged)
public:
    static constexpr int lift = 2;

    explicit GlassCard(QWidget *parent = nullptr);
    GlassCard(QWidget *content, const QMargins &padding, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    // Holds the content; its margins are managed by the card, so set the inner spacing with setPadding.
    QVBoxLayout *contentLayout() const { return m_layout; }
    void setPadding(const QMargins &padding);
    QMargins padding() const { return m_padding; }

    void setTapAction(std::function<void()> onTap);
    bool hasTapAction() const { return bool(m_onTap); }

    // 0 at rest, 1 fully hovered.
    qreal hoverProgress() const { return m_hover; }

signals:
    void hoverProgressChanged(qreal progress);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void animateHover(qreal target);
    void setHover(qreal progress);
    QRectF bodyRect() const;
    void updateMargins();

    QVBoxLayout *m_layout;
    QMargins m_padding{16, 16, 16, 16};
    std::function<void()> m_onTap;
    QVariantAnimation *m_hoverAnimation;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
    Ripple *m_ripple;
    qreal m_hover = 0;
    bool m_pressed = false;
};

} // namespace braskfin
