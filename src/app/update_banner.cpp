/*
 * Shows an amber strip with an icon, a text and a button while the update service reports a newer
 * version. Visibility is set once from the service and then follows its signal, and a click goes
 * back to the service. The texts are set in one place, used at construction and again on a
 * language change.
 */
#include "app/update_banner.h"

#include "core/l10n/app_localizations.h"
#include "core/update/update_service.h"
#include "ui/theme/app_type.h"
#include "ui/theme/dark_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace braskfin {

namespace {

constexpr int iconSize = 20;
constexpr qreal tintOpacity = 0.12;
constexpr qreal buttonHoverOpacity = 0.16;

} // namespace

UpdateBanner::UpdateBanner(UpdateService *service, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
    , m_updateButton(new QPushButton(this)) {
    setObjectName(QStringLiteral("updateBanner"));
    // The fixed height keeps the strip at its size hint when the surrounding layout has room to
    // spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_icon->setObjectName(QStringLiteral("updateBannerIcon"));
    m_icon->setPixmap(
        Icons::pixmap(QStringLiteral("system_update"), iconSize, Palette::highlight, devicePixelRatioF()));
    m_icon->setFixedSize(iconSize, iconSize);
    m_text->setObjectName(QStringLiteral("updateBannerText"));
    m_text->setTextFormat(Qt::PlainText);
    applyTextStyle(m_text, AppType::text(14, QFont::DemiBold, Palette::highlight));
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setCursor(Qt::PointingHandCursor);
    // The hover colour in the style sheet below is written as #AARRGGBB, because the plain name()
    // form leaves out the alpha.
    setButtonKind(m_updateButton, ButtonKind::text);
    // The text button's look in amber instead of the accent.
    m_updateButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-weight: 700; }"
                       "QPushButton:hover { background: %2; }")
            .arg(Palette::highlight.name(),
                 Palette::withOpacity(Palette::highlight, buttonHoverOpacity).name(QColor::HexArgb)));
    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        // The pointer is guarded, so a click after the service is gone does nothing.
        if (m_service)
            m_service->checkForUpdates();
    });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(10);
    layout->addWidget(m_icon);
    // The stretch gives the text all spare width and keeps the button at the far edge.
    layout->addWidget(m_text, 1);
    layout->addWidget(m_updateButton);

    retranslate();
    // Hidden explicitly, since a child is otherwise shown along with its parent. In the other case
    // nothing is shown here, because a banner without a parent yet would open as a window of its
    // own.
    if (!service || !service->updateAvailable())
        hide();
    if (service)
        connect(service, &UpdateService::updateAvailableChanged, this, &QWidget::setVisible);
}

void UpdateBanner::retranslate() {
    const AppLocalizations &texts = AppLocalizations::current();
    m_text->setText(texts.updateAvailable());
    m_updateButton->setText(texts.update());
    m_updateButton->setAccessibleName(texts.update());
    setAccessibleName(texts.updateAvailable());
}

void UpdateBanner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::withOpacity(Palette::highlight, tintOpacity));
}

void UpdateBanner::changeEvent(QEvent *event) {
    // Qt sends this event when a translator is installed or removed, so the texts follow a switch
    // at run time.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace braskfin
