#pragma once

#include "ui/theme/app_type.h"

#include <QWidget>

namespace braskfin {

// One line of text cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(const TextStyle &style, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    TextStyle m_style;
};

} // namespace braskfin
