#pragma once

#include <QLineEdit>

class QVariantAnimation;

namespace braskfin {

// A filled text field whose label sits inside it while it is empty and floats to the top-left corner once it
// has focus or text; the hint shows only while the label floats.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return m_label; }
    // Shown in the empty field while it has focus.
    void setHint(const QString &hint);
    QString hint() const { return m_hint; }
    // An icon of the bundled set in front of the text, tinted like the label.
    void setLeadingIcon(const QString &iconName);
    // Taller fields for large text (a code typed in big digits); 56 by default.
    void setFieldHeight(int height);
    // 0 with the label resting in the field, 1 floated.
    qreal labelLift() const { return m_lift; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool shouldFloat() const;
    void follow();
    int leadingWidth() const;

    QString m_label;
    QString m_hint;
    QString m_icon;
    int m_height;
    qreal m_lift = 0;
    QVariantAnimation *m_animation;
};

} // namespace braskfin
