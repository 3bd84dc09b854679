/*
 * Keeps a title label and the controls added after it in one row. The label's text is the only
 * store of the title, so title() reads it back from there.
 */
#include "ui/widgets/screen_header.h"

#include "ui/theme/app_type.h"

#include <QHBoxLayout>
#include <QLabel>

namespace braskfin {

ScreenHeader::ScreenHeader(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("screenHeader"));
    m_title->setObjectName(QStringLiteral("screenTitle"));
    applyTextStyle(m_title, AppType::display(22));
    m_title->setAccessibleName(title);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addWidget(m_title, 1);
}

void ScreenHeader::setTitle(const QString &title) {
    m_title->setText(title);
    // An accessible name set explicitly does not follow the label's text, so both change together.
    m_title->setAccessibleName(title);
}

QString ScreenHeader::title() const {
    return m_title->text();
}

void ScreenHeader::addAction(QWidget *control) {
    // The layout makes the control a child of this header, which then owns it.
    m_layout->addWidget(control);
}

} // namespace braskfin
