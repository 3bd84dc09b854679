#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace braskfin {

// A screen's title row: the title in the display face taking the free width, then its action controls.
class ScreenHeader : public QWidget {
    Q_OBJECT
public:
    explicit ScreenHeader(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Appends a control at the right end, 8 px from the previous one.
    void addAction(QWidget *control);

private:
    QLabel *m_title;
    QHBoxLayout *m_layout;
};

} // namespace braskfin
