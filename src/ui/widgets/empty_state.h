#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace braskfin {

// What a list shows when it has nothing: a softly breathing icon, a title and a message, fading in.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString &iconName, const QString &title, const QString &message, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;
    // The fade-in, running from 0 to 1 once the state is first shown.
    QVariantAnimation *entranceAnimation() const { return m_entrance; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBlock();

    QWidget *m_block;
    QLabel *m_title;
    QLabel *m_message;
    QVariantAnimation *m_entrance;
    QGraphicsOpacityEffect *m_fade = nullptr;
    qreal m_entered = 0;
};

} // namespace braskfin
