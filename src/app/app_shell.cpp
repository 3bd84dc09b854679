/*
 * Builds the application's shell: four tabs reached through a side rail when it is wide or a
 * bottom bar when it is narrow, and a settings page that takes the place of both. Clicks and
 * shortcuts change the tab through setCurrentTab(), which marks it in the rail and the bar,
 * rebuilds the screen and places the add button. Screens come from the callbacks in m_screens,
 * with an EmptyState where none is delivered. Each resize derives m_wide again, and key presses
 * arrive through a filter on the whole application.
 */
#include "app/app_shell.h"

#include "core/l10n/app_localizations.h"
#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"
#include "ui/widgets/app_sheet.h"
#include "ui/widgets/brask_logo.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/icon_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace braskfin {

namespace {

// A free function has no tr() of its own, so the translation context is spelled out. The text is
// looked up on each call, which lets retranslate() pick up a new language.
QString settingsText() {
    return QCoreApplication::translate("braskfin::AppShell", "Settings");
}

QString backText() {
    return QCoreApplication::translate("braskfin::AppShell", "Back");
}

// One destination of the rail or the bar: an icon in a pill that marks the selection, and its label below.
class Destination : public QAbstractButton {
public:
    Destination(int tab, QWidget *parent)
        : QAbstractButton(parent)
        , m_tab(tab)
        , m_animation(new QVariantAnimation(this)) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Hover tracking repaints the button when the pointer enters or leaves; paintEvent()
        // relies on that for its underMouse() tint.
        setAttribute(Qt::WA_Hover);
        // Only the Tab key gives focus, so a mouse click neither draws the focus ring nor takes
        // the focus from a field in the screen.
        setFocusPolicy(Qt::TabFocus);
        setFont(AppType::textTheme().labelMedium.font);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(Durations::hover);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            m_animation->setDirection(on ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
            // start() does nothing while the animation runs, so a toggle halfway just turns it
            // round from its present value. A stopped one plays in full, from 1 down to 0 when the
            // destination is deselected.
            m_animation->start();
        });
        retranslate();
    }

    void retranslate() {
        setText(AppShell::tabLabel(m_tab));
        setAccessibleName(text());
        update();
    }

    QSize sizeHint() const override { return {80, 64}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The animated value counts only while the animation runs. At rest the checked state
        // decides, so the pill is right even if no animation has played yet.
        const qreal t = m_animation->state() == QAbstractAnimation::Running ? m_animation->currentValue().toReal()
                                                                            : (isChecked() ? 1.0 : 0.0);
        // At the hinted size of 80 by 64 the pill spans x 12 to 68 and y 6 to 38, and the label
        // below it runs from y 42 to 60.
        const QRectF pill(width() / 2.0 - 28, 6, 56, 32);
        QPainterPath shape;
        shape.addRoundedRect(pill, 16, 16);
        if (t > 0) {
            // The pill grows out from its centre as the destination becomes selected.
            QPainterPath grown;
            // Halfway, at t = 0.5, the fill is 28 wide and starts 14 left of the centre. The hover
            // tint and focus ring use the full shape instead.
            grown.addRoundedRect(QRectF(pill.center().x() - 28 * t, pill.top(), 56 * t, 32), 16, 16);
            p.fillPath(grown, Palette::withOpacity(Palette::primary, 0.14));
        }
        if (underMouse() && !isChecked())
            p.fillPath(shape, Palette::withOpacity(Palette::text, 0.06));
        if (hasFocus())
            p.strokePath(shape, QPen(Palette::withOpacity(Palette::primary, 0.7), 1.5));
        const QColor iconColor = Palette::lerp(Palette::textMuted, Palette::primary, t);
        Icons::paint(p, QRectF(pill.center().x() - 12, pill.center().y() - 12, 24, 24), AppShell::tabIcon(m_tab),
                     iconColor);
        QFont f = font();
        f.setWeight(isChecked() ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(Palette::lerp(Palette::textSecondary, Palette::text, t));
        p.drawText(QRectF(0, pill.bottom() + 4, width(), 18), Qt::AlignHCenter | Qt::AlignTop,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4));
    }

private:
    int m_tab;
    QVariantAnimation *m_animation;
};

// The round teal button that opens a new expense in the narrow layout.
class AddButton : public QAbstractButton {
public:
    explicit AddButton(QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("addButton"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(56, 56);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(Palette::cardShadow);
        shadow->setOffset(0, 6);
        shadow->setBlurRadius(18);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        QColor fill = Palette::primary;
        // Pressed is tested before hovered, because the pointer is normally over the button during
        // a press as well.
        if (isDown())
            fill = fill.lighter(118);
        else if (underMouse())
            fill = fill.lighter(108);
        p.fillPath(shape, fill);
        if (hasFocus())
            p.strokePath(shape, QPen(Palette::withOpacity(Palette::text, 0.8), 2));
        Icons::paint(p, QRectF(16, 16, 24, 24), QStringLiteral("add"), Palette::onPrimary);
    }
};

// Paints a picture of the outgoing screen over the incoming one while it fades away.
class FadeCover : public QWidget {
public:
    // Needs a parent, whose size it takes once. It sits outside the parent's layout, starts fading
    // at once and deletes itself at the end, so the caller keeps no pointer to it.
    FadeCover(const QPixmap &picture, QWidget *parent)
        : QWidget(parent)
        , m_picture(picture) {
        // Clicks pass through to the incoming screen, which can be used before the fade is over.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setDuration(Durations::tabCrossFade);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_opacity = v.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        setGeometry(parent->rect());
        show();
        raise();
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};

// A page over the whole shell with a title bar and a way back.
class SettingsPage : public QWidget {
public:
    // The layout makes the page the parent of `body`, so the body is destroyed with it. `back`
    // runs inside the back button's click and must not delete the page on the spot.
    SettingsPage(QWidget *body, std::function<void()> back, QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("settingsPage"));
        setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 0);
        layout->setSpacing(8);
        auto *bar = new QHBoxLayout;
        bar->setSpacing(8);
        m_back = new IconButton(QStringLiteral("arrow_back"), backText(), this);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setColor(Palette::text);
        connect(m_back, &QAbstractButton::clicked, this, std::move(back));
        m_title = new QLabel(settingsText(), this);
        m_title->setObjectName(QStringLiteral("settingsTitle"));
        applyTextStyle(m_title, AppType::display(22));
        bar->addWidget(m_back);
        bar->addWidget(m_title, 1);
        layout->addLayout(bar);
        layout->addWidget(body, 1);
    }

    void retranslate() {
        m_back->setAccessibleName(backText());
        m_back->setToolTip(backText());
        m_title->setText(settingsText());
    }

private:
    IconButton *m_back;
    QLabel *m_title;
};

} // namespace

// The four destinations in a row (the bar) or a column (the rail), exactly one of them selected.
class NavigationDestinations : public QWidget {
public:
    NavigationDestinations(Qt::Orientation orientation, const QString &namePrefix, QWidget *parent)
        : QWidget(parent)
        , m_group(new QButtonGroup(this)) {
        auto *layout =
            new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(orientation == Qt::Horizontal ? 0 : 8);
        for (int i = 0; i < AppShell::tabCount; ++i) {
            auto *d = new Destination(i, this);
            d->setObjectName(namePrefix + QString::number(i));
            // The group id is the tab number, so idClicked can be wired straight to
            // setCurrentTab().
            m_group->addButton(d, i);
            // In the bar every destination gets the same stretch and they share the width; in the
            // rail they keep their own height.
            layout->addWidget(d, orientation == Qt::Horizontal ? 1 : 0);
            m_destinations.append(d);
        }
        m_group->setExclusive(true);
    }

    QButtonGroup *group() const { return m_group; }
    // The index is not checked, so callers pass a valid tab. Checking a button from code emits
    // toggled but not idClicked: the pill animates, yet nothing calls back into setCurrentTab().
    void select(int tab) { m_destinations[tab]->setChecked(true); }
    void retranslate() {
        for (Destination *d : m_destinations)
            d->retranslate();
    }

private:
    QButtonGroup *m_group;
    QList<Destination *> m_destinations;
};

namespace {

// The narrow layout's bar: the sunken navigation surface under the content.
class BottomBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Palette::surfaceSunken);
    }
};

} // namespace

QString AppShell::tabLabel(int tab) {
    const AppLocalizations &l = AppLocalizations::current();
    switch (tab) {
    case 0:
        return l.feed();
    case 1:
        return QCoreApplication::translate("braskfin::AppShell", "Calendar");
    case 2:
        return l.plans();
    default:
        return QCoreApplication::translate("braskfin::AppShell", "Stats");
    }
}

QString AppShell::tabIcon(int tab) {
    static const char *const icons[] = {"stream", "calendar_month", "auto_awesome", "donut_small"};
    // Out-of-range tabs get the nearest icon: -1 gives "stream". tabCount must not exceed the four
    // entries here, or the clamp would let an index past the end through.
    return QString::fromLatin1(icons[std::clamp(tab, 0, tabCount - 1)]);
}

AppShell::AppShell(AppShellScreens screens, QWidget *updateBanner, QWidget *parent)
    : QWidget(parent)
    , m_screens(std::move(screens))
    , m_pages(new QStackedLayout(this))
    , m_main(new QWidget(this)) {
    setObjectName(QStringLiteral("appShell"));
    setFocusPolicy(Qt::StrongFocus);
    // Only one page shows at a time. m_main is added first and so becomes the current one.
    m_pages->setStackingMode(QStackedLayout::StackOne);
    m_pages->addWidget(m_main);

    auto *grid = new QGridLayout(m_main);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    m_rail = new QWidget(m_main);
    m_rail->setObjectName(QStringLiteral("navigationRail"));
    auto *rail = new QVBoxLayout(m_rail);
    rail->setContentsMargins(8, 20, 8, 16);
    rail->setSpacing(0);
    auto *logo = new BraskLogo(40, m_rail);
    logo->setObjectName(QStringLiteral("railLogo"));
    rail->addWidget(logo, 0, Qt::AlignHCenter);
    rail->addSpacing(28);
    m_railDestinations = new NavigationDestinations(Qt::Vertical, QStringLiteral("railDestination"), m_rail);
    rail->addWidget(m_railDestinations, 0, Qt::AlignHCenter);
    rail->addStretch(1);
    m_settingsButton = new IconButton(QStringLiteral("settings"), settingsText(), m_rail);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setDiameter(48);
    m_settingsButton->setIconSize(24);
    connect(m_settingsButton, &QAbstractButton::clicked, this, &AppShell::openSettings);
    rail->addWidget(m_settingsButton, 0, Qt::AlignHCenter);
    m_railDivider = new Divider(Qt::Vertical, m_main);

    auto *column = new QWidget(m_main);
    m_contentLayout = new QVBoxLayout(column);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    // The banner is optional. Once given, it belongs to the content column and sits above the
    // tab's screen, so it stays when the screen is rebuilt.
    if (updateBanner) {
        updateBanner->setParent(column);
        m_contentLayout->addWidget(updateBanner);
    }
    m_content = new QWidget(column);
    m_content->setObjectName(QStringLiteral("tabContent"));
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->addWidget(m_content, 1);

    auto *bar = new BottomBar(m_main);
    bar->setObjectName(QStringLiteral("bottomBar"));
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    m_bar = new NavigationDestinations(Qt::Horizontal, QStringLiteral("barDestination"), bar);
    barLayout->addWidget(m_bar);

    // Rail, divider and content share the top row and the bar spans all three columns below. Only
    // the content cell stretches, so it takes up the space when the rail or the bar is hidden.
    grid->addWidget(m_rail, 0, 0);
    grid->addWidget(m_railDivider, 0, 1);
    grid->addWidget(column, 0, 2);
    grid->addWidget(bar, 1, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(0, 1);

    // Not part of the grid: it floats over the content, and placeAddButton() works out its
    // position.
    m_addButton = new AddButton(m_main);
    connect(static_cast<AddButton *>(m_addButton), &QAbstractButton::clicked, this, [this] { openNewExpense(); });

    // Rail and bar exist side by side for the shell's whole life and report to the same slot, so
    // crossing the width limit needs no rebuilding and loses no selection.
    for (auto *destinations : {m_railDestinations, m_bar}) {
        connect(destinations->group(), &QButtonGroup::idClicked, this, &AppShell::setCurrentTab);
        destinations->select(0);
    }
    retranslate();
    buildScreen(false);
    applyLayout();
    // Watches the events of the whole application, not just the shell's own. Qt drops the filter
    // when the shell is destroyed.
    qApp->installEventFilter(this);
}

void AppShell::setCurrentTab(int tab) {
    // Choosing the current tab again leaves its screen alone, so whatever the user has typed or
    // scrolled there is kept.
    if (tab < 0 || tab >= tabCount || tab == m_tab)
        return;
    // Set before the calls below, since buildScreen() and placeAddButton() read the tab from here.
    m_tab = tab;
    m_railDestinations->select(tab);
    m_bar->select(tab);
    buildScreen(isVisible());
    placeAddButton();
    emit currentTabChanged(tab);
}

void AppShell::buildScreen(bool crossFade) {
    QPixmap outgoing;
    // The picture must be taken while the old screen is still in place. Without one, as on the
    // first build or in a hidden shell, the new screen simply appears.
    if (crossFade && m_screen && m_content->isVisible())
        outgoing = m_content->grab();
    if (m_screen) {
        // Screens keep nothing across a visit; the next one is made from the providers again.
        m_screen->hide();
        // Deletion waits for the event loop because a shortcut can bring us here while a widget
        // inside this very screen is being sent the key. Hiding it first takes it out of the
        // layout in the meantime.
        m_screen->deleteLater();
    }
    QWidget *screen = m_screens.tab ? m_screens.tab(m_tab) : nullptr;
    if (!screen)
        screen = new EmptyState(tabIcon(m_tab), tabLabel(m_tab), QString());
    screen->setParent(m_content);
    m_content->layout()->addWidget(screen);
    screen->show();
    m_screen = screen;
    if (!outgoing.isNull())
        new FadeCover(outgoing, m_content);
}

void AppShell::applyLayout() {
    // A width exactly at the limit already counts as wide.
    m_wide = width() >= Breakpoints::wide;
    m_rail->setVisible(m_wide);
    m_railDivider->setVisible(m_wide);
    // The parent is the BottomBar around the destinations; hiding it removes the background and
    // margins too.
    m_bar->parentWidget()->setVisible(!m_wide);
    placeAddButton();
}

void AppShell::placeAddButton() {
    // Narrow layout and first tab only.
    const bool shown = !m_wide && m_tab == 0;
    m_addButton->setVisible(shown);
    if (!shown)
        return;
    const QWidget *bar = m_bar->parentWidget();
    // With m_main 400 by 800 and the bar starting at y 720, the 56-pixel button lands at x 328, y
    // 648, which is 16 from the edge and from the bar. With no visible bar it is measured from the
    // bottom, at y 728.
    const int barTop = bar->isVisible() ? bar->y() : m_main->height();
    m_addButton->move(m_main->width() - m_addButton->width() - 16, barTop - m_addButton->height() - 16);
    m_addButton->raise();
}

void AppShell::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Runs even when the layout stays wide or narrow, because the add button's position depends on
    // the exact size.
    applyLayout();
}

void AppShell::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The shortcuts work without a first click: the shell holds the focus from the start.
    if (!m_focusedOnce) {
        // Once only, so showing the shell again later does not pull the focus out of a field.
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
    // Until the shell is shown its bar does not count as visible, so earlier placements measured
    // from the bottom edge. This one can measure from the bar.
    placeAddButton();
}

void AppShell::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // A stand-in names its tab, so it follows the language; real screens retranslate themselves.
        if (qobject_cast<EmptyState *>(m_screen))
            buildScreen(false);
    }
    QWidget::changeEvent(event);
}

void AppShell::retranslate() {
    // Also called by the constructor, which gives the add button its name and tooltip there.
    m_railDestinations->retranslate();
    m_bar->retranslate();
    m_settingsButton->setAccessibleName(settingsText());
    m_settingsButton->setToolTip(settingsText());
    m_addButton->setAccessibleName(AppLocalizations::current().addExpense());
    m_addButton->setToolTip(AppLocalizations::current().addExpense());
    if (m_settingsPage)
        static_cast<SettingsPage *>(m_settingsPage)->retranslate();
}

bool AppShell::eventFilter(QObject *watched, QEvent *event) {
    // Seen before the focused widget gets the key, so a text field inside a screen cannot take Meta+1 as a "1".
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        // Keys meant for another window, such as a separate dialog, are left alone, since
        // isAncestorOf() holds only within one window. Returning true stops the key from reaching
        // its target.
        if ((target == this || isAncestorOf(target)) && handleShortcut(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool AppShell::handleShortcut(QKeyEvent *event) {
    // With settings or a sheet open the tab underneath must not change, so the key goes on to
    // whichever widget has the focus.
    if (m_settingsPage || isAppSheetOpen(this))
        return false;
    // Exactly one of Ctrl and Meta, nothing else, and keys of the main rows (not the keypad).
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Comparing for equality also rejects the keypad, whose keys carry a modifier of their own:
    // Ctrl with keypad 1 has two flags set. Ctrl+Shift+N fails in the same way.
    if (mods != Qt::ControlModifier && mods != Qt::MetaModifier)
        return false;
    const int key = event->key();
    if (key != Qt::Key_N && (key < Qt::Key_1 || key > Qt::Key_4))
        return false;
    // The digit keys have consecutive codes, so Ctrl+3 gives 2, the plans tab.
    if (key == Qt::Key_N)
        openNewExpense();
    else
        setCurrentTab(key - Qt::Key_1);
    // The key counts as used even when its tab was already showing, so it never reaches a text
    // field.
    return true;
}

void AppShell::openNewExpense() {
    // The callback is optional; without it the button and the shortcut do nothing.
    if (m_screens.newExpense)
        m_screens.newExpense(this);
}

void AppShell::openSettings() {
    // A second request while the page is open is ignored, so there is at most one settings page.
    if (m_settingsPage)
        return;
    QWidget *body = m_screens.settings ? m_screens.settings() : nullptr;
    if (!body)
        body = new EmptyState(QStringLiteral("settings"), settingsText(), QString());
    auto *page = new SettingsPage(
        body, [this] { closeSettings(); }, this);
    // From here until closeSettings() the shortcuts are off and retranslate() includes the page.
    // Its cast relies on nothing but a SettingsPage being stored here.
    m_settingsPage = page;
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
    // The page rises into place while it fades in.
    auto *fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(0);
    page->setGraphicsEffect(fade);
    // The page is the parent, so closing settings in mid-fade takes the animation along with the
    // page.
    auto *animation = new QVariantAnimation(page);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(Durations::pageTransition);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, page,
            [fade](const QVariant &v) { fade->setOpacity(v.toReal()); });
    // Clearing the effect deletes it, which is possible now because the last opacity has already
    // been set. The page then paints directly, without the detour through an effect.
    connect(animation, &QVariantAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    page->setFocus(Qt::OtherFocusReason);
}

void AppShell::closeSettings() {
    if (!m_settingsPage)
        return;
    // Cleared first, so the shell already counts as having no settings page while the steps below
    // run.
    QWidget *page = std::exchange(m_settingsPage, nullptr);
    // The main page becomes current before the other is removed, so the stack need not pick a
    // successor itself.
    m_pages->setCurrentWidget(m_main);
    m_pages->removeWidget(page);
    page->hide();
    // Usually called from the click of the page's own back button, which must outlive its signal.
    page->deleteLater();
    // The focus was on the page or inside it; back on the shell, the shortcuts work again without
    // a click.
    setFocus(Qt::OtherFocusReason);
}

} // namespace braskfin
