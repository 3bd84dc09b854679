/*
 * Shows an editor modally in an overlay that covers the window with a dark barrier and a panel
 * that scrolls the editor. A show function creates the overlay, opens it and suspends its
 * coroutine on it. One animated progress value, 0 closed to 1 open, sets the panel's place, the
 * barrier's darkness and, for dialogs, the fade. Escape, a tap on the barrier, a downward drag of
 * a bottom sheet and closeAppSheet all lead to dismiss(), which runs the progress back to 0;
 * finish() then restores the focus, queues the coroutine's resumption and schedules the overlay's
 * deletion.
 */
#include "ui/widgets/app_sheet.h"

#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <coroutine>
#include <utility>

namespace braskfin {

namespace {

constexpr int dialogInsetX = 40;
constexpr int dialogInsetY = 24;
constexpr qreal barrierOpacity = 0.54;
// A drag that ends this far down (of the sheet's height) or this fast closes the sheet.
constexpr qreal dismissFraction = 0.3;
constexpr qreal dismissVelocity = 0.7; // px per ms

// The rounded surface the editor sits on.
class SheetPanel : public QWidget {
public:
    SheetPanel(SheetPresentation presentation, QWidget *parent)
        : QWidget(parent)
        , m_presentation(presentation) {
        setObjectName(presentation == SheetPresentation::dialog ? QStringLiteral("appSheetDialog")
                                                                : QStringLiteral("appSheetBottomSheet"));
        // Clicks on the panel end here instead of reaching the overlay, which would take them for
        // presses on the barrier.
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_presentation == SheetPresentation::dialog) {
            path.addRoundedRect(r, Radius::dialog, Radius::dialog);
            p.setPen(QPen(Palette::outline, 1));
            p.setBrush(Palette::surface);
        } else {
            // Only the top corners are round; the bottom runs into the window's edge.
            const qreal rad = Radius::sheet;
            // Starts one pixel below the inset rectangle, so the bottom line of the closed path
            // falls outside the widget and is clipped.
            path.moveTo(r.left(), r.bottom() + 1);
            path.lineTo(r.left(), r.top() + rad);
            path.arcTo(QRectF(r.left(), r.top(), 2 * rad, 2 * rad), 180, -90);
            path.lineTo(r.right() - rad, r.top());
            path.arcTo(QRectF(r.right() - 2 * rad, r.top(), 2 * rad, 2 * rad), 90, -90);
            path.lineTo(r.right(), r.bottom() + 1);
            path.closeSubpath();
            p.setPen(QPen(Palette::outline, 1));
            p.setBrush(Palette::surfaceSunken);
        }
        p.drawPath(path);
    }

private:
    SheetPresentation m_presentation;
};

class SheetOverlay : public QWidget {
    Q_OBJECT
public:
    SheetOverlay(QWidget *window, QWidget *editor, SheetPresentation presentation, int maxWidth)
        : QWidget(window)
        , m_window(window)
        , m_editor(editor)
        , m_presentation(presentation)
        , m_panel(new SheetPanel(presentation, this))
        , m_scroll(new QScrollArea(m_panel))
        , m_animation(new QVariantAnimation(this))
        , m_previousFocus(QApplication::focusWidget())
        , m_maxWidth(maxWidth) {
        setObjectName(QStringLiteral("appSheetOverlay"));
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
        m_scroll->setObjectName(QStringLiteral("appSheetScroll"));
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // Hands the editor to the scroll area, so it is destroyed along with the overlay. The call
        // also switches the editor's background fill on, so the line that turns it off has to come
        // later.
        m_scroll->setWidget(editor);
        // The scroll area fills its widget's background; the panel's own surface should show instead.
        editor->setAutoFillBackground(false);
        layout->addWidget(m_scroll);
        // No layout manages the overlay here, so it listens for itself: the editor's layout
        // requests, the window's resizes and the panel's mouse events all arrive in eventFilter().
        editor->installEventFilter(this);
        window->installEventFilter(this);
        m_panel->installEventFilter(this);

        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toReal();
            place();
            update();
        });
        // Runs at the end of either direction. After opening, setGraphicsEffect(nullptr) deletes
        // the effect, so m_fade must be cleared too; dismiss() reads it to learn whether it needs
        // a new one.
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            if (m_closing)
                finish();
            else if (m_fade) {
                m_panel->setGraphicsEffect(nullptr);
                m_fade = nullptr;
            }
        });
    }

    ~SheetOverlay() override {
        // A window torn down under an open sheet still ends the wait of whoever opened it.
        if (!m_finished)
            notifyClosed();
    }

    bool hasFinished() const { return m_finished; }
    // Resumes `waiter` on the next turn of the event loop after the sheet has closed.
    void onClosed(std::coroutine_handle<> waiter) { m_waiter = waiter; }

    SheetPresentation presentation() const { return m_presentation; }
    bool isClosing() const { return m_closing; }

    // The panel is placed at progress 0 before it is shown, so it does not flash up in its final
    // position. The focus moves last, once the widgets are visible.
    void open() {
        setGeometry(m_window->rect());
        place();
        show();
        raise();
        if (m_presentation == SheetPresentation::dialog) {
            m_fade = new QGraphicsOpacityEffect(m_panel);
            m_fade->setOpacity(0);
            m_panel->setGraphicsEffect(m_fade);
            // The effect is the connection's context, so the connection goes with it and the
            // lambda cannot run on a cleared m_fade.
            connect(m_animation, &QVariantAnimation::valueChanged, m_fade,
                    [this](const QVariant &v) { m_fade->setOpacity(v.toReal()); });
        }
        m_animation->setDuration(m_presentation == SheetPresentation::dialog ? Durations::dialogEnter
                                                                             : Durations::sheetEnter);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        m_animation->start();
        focusInside();
    }

    // Starts the closing once; later calls return at once. m_closing is set first because the
    // finished handler reads it to tell closing from opening. The overlay stays alive until the
    // animation ends.
    void dismiss() {
        if (m_closing)
            return;
        m_closing = true;
        m_dragging = false;
        m_animation->stop();
        // Closing in the middle of the opening turns back from the progress reached so far.
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(0.0);
        m_animation->setEasingCurve(QEasingCurve::InCubic);
        const int full = m_presentation == SheetPresentation::dialog ? Durations::dialogExit : Durations::sheetExit;
        m_animation->setDuration(std::max(1, int(full * m_progress)));
        if (m_presentation == SheetPresentation::dialog && !m_fade) {
            m_fade = new QGraphicsOpacityEffect(m_panel);
            m_panel->setGraphicsEffect(m_fade);
            connect(m_animation, &QVariantAnimation::valueChanged, m_fade,
                    [this](const QVariant &v) { m_fade->setOpacity(v.toReal()); });
        }
        m_animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // Fully open, the barrier is 54 % black, halfway 27 %.
        p.fillRect(rect(), Palette::withOpacity(Qt::black, barrierOpacity * m_progress));
    }

    void mousePressEvent(QMouseEvent *event) override {
        m_barrierPressed = event->button() == Qt::LeftButton;
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent *event) override {
        // Press and release must both fall on the barrier: a press that starts there and is let go
        // over the panel does not close the sheet.
        if (m_barrierPressed && event->button() == Qt::LeftButton && !m_panel->geometry().contains(event->pos()))
            dismiss();
        m_barrierPressed = false;
        event->accept();
    }

    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape) {
            dismiss();
            return;
        }
        // Keys nobody inside used stop here, so nothing behind the barrier reacts to them.
        event->accept();
    }

    // Controls inside pass Tab up through their parents to this override. It walks the circular
    // focus chain from the current control to the next usable one, and returns true even when it
    // finds none, which keeps Qt from moving the focus behind the barrier.
    bool focusNextPrevChild(bool next) override {
        // Tab cycles through the sheet's own controls only.
        QWidget *start = QApplication::focusWidget();
        if (!start || !isAncestorOf(start))
            start = this;
        QWidget *w = start;
        do {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (w != this && isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        } while (w != start);
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Resize) {
            setGeometry(m_window->rect());
            place();
        } else if (watched == m_editor && event->type() == QEvent::LayoutRequest) {
            place();
        } else if (watched == m_panel && m_presentation == SheetPresentation::bottomSheet) {
            dragEvent(event);
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // Presses that no control inside took reach the panel: dragging them down pulls the sheet away.
    void dragEvent(QEvent *event) {
        if (m_closing)
            return;
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                m_dragging = true;
                // Global coordinates, since the panel moves under the pointer and local ones would
                // shift with it.
                m_dragStartY = mouse->globalPosition().y();
                m_lastY = m_dragStartY;
                m_lastTime = mouse->timestamp();
                m_velocity = 0;
            }
            break;
        case QEvent::MouseMove:
            if (m_dragging) {
                const qreal y = mouse->globalPosition().y();
                // Two events with the same timestamp keep the earlier speed instead of dividing by
                // zero. 14 px in 16 ms gives 0.875 px per ms, above the 0.7 that closes the sheet.
                const qint64 dt = qint64(mouse->timestamp()) - qint64(m_lastTime);
                if (dt > 0)
                    m_velocity = (y - m_lastY) / qreal(dt);
                m_lastY = y;
                m_lastTime = mouse->timestamp();
                m_dragOffset = std::max(0.0, y - m_dragStartY);
                place();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging && mouse->button() == Qt::LeftButton) {
                m_dragging = false;
                const int h = m_panel->height();
                // On a panel 400 px high a drag of more than 120 px closes it; a shorter one does
                // so only if its last measured speed was high enough.
                if (m_dragOffset > h * dismissFraction || (m_dragOffset > 0 && m_velocity > dismissVelocity)) {
                    // Continue from where the finger left the sheet.
                    m_progress = std::max(0.0, 1.0 - m_dragOffset / std::max(1, h));
                    // The offset now lives in m_progress and must not count twice: at height 400 a
                    // drag of 160 gives progress 0.6, and place() puts the top 240 px above the
                    // bottom edge, just where it was.
                    m_dragOffset = 0;
                    dismiss();
                } else {
                    settleBack();
                }
            }
            break;
        default:
            break;
        }
    }

    void settleBack() {
        auto *back = new QVariantAnimation(this);
        back->setStartValue(m_dragOffset);
        back->setEndValue(0.0);
        back->setDuration(Durations::hover);
        back->setEasingCurve(QEasingCurve::OutCubic);
        connect(back, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            // A new drag may begin before the sheet has settled; its offset then wins over this
            // animation's.
            if (!m_dragging) {
                m_dragOffset = v.toReal();
                place();
            }
        });
        back->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // Prefers the height the editor wants at this width; if it has none or reports nothing
    // positive, the size hint decides. The minimum height is a floor in both cases.
    int contentHeight(int width) const {
        const int h = m_editor->hasHeightForWidth() ? m_editor->heightForWidth(width) : -1;
        return std::max(h > 0 ? h : m_editor->sizeHint().height(), m_editor->minimumHeight());
    }

    // Recomputes the panel's whole geometry from the overlay's size, the content, the progress and
    // the drag offset, so code that changes one of them has to call it.
    void place() {
        const int W = width();
        const int H = height();
        if (m_presentation == SheetPresentation::dialog) {
            // With a maximum of 520, a window 800 px wide gives 520 and one of 500 gives 500 - 80
            // = 420. Below 80 the width is 0, not negative.
            const int w = std::max(0, std::min(m_maxWidth, W - 2 * dialogInsetX));
            const int h = std::min(contentHeight(w), std::max(0, H - 2 * dialogInsetY));
            // Rises a few pixels into place while it fades in.
            const int rise = int(std::lround(12 * (1 - m_progress)));
            m_panel->setGeometry((W - w) / 2, (H - h) / 2 + rise, w, h);
        } else {
            const int w = std::min(m_maxWidth, W);
            const int h = std::min(contentHeight(w), H);
            // In a window 800 px high a 400 px sheet starts at 800, just below the edge, and rests
            // at 400; a 50 px drag puts it at 450.
            const int y = H - int(std::lround(h * m_progress)) + int(std::lround(m_dragOffset));
            m_panel->setGeometry((W - w) / 2, y, w, h);
        }
    }

    // Leaves the focus alone if a control in the editor already has it. Otherwise the first
    // visible, enabled child that accepts Tab gets it; the walk stops at the first widget outside
    // the editor. Failing that, the overlay takes the focus itself, so Escape still arrives.
    void focusInside() {
        QWidget *focus = QApplication::focusWidget();
        if (focus && m_editor->isAncestorOf(focus))
            return;
        for (QWidget *w = m_editor; (w = w->nextInFocusChain()) != m_editor;) {
            if (!m_editor->isAncestorOf(w))
                break;
            if (w->isVisibleTo(m_editor) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::PopupFocusReason);
                return;
            }
        }
        setFocus(Qt::PopupFocusReason);
    }

    // Taking the handle out of m_waiter ensures that it is resumed at most once. The queued call
    // captures only the handle, so it can run after the overlay is gone.
    void notifyClosed() {
        m_finished = true;
        if (auto waiter = std::exchange(m_waiter, nullptr)) {
            // Resumed from the event loop, never from inside the overlay's own teardown.
            QMetaObject::invokeMethod(
                qApp, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    // Ends the closing animation's run. The focus goes back only if its former owner still exists,
    // which the QPointer tells. Deletion is deferred because this runs inside a signal of the
    // overlay's own child animation.
    void finish() {
        m_finished = true;
        hide();
        if (m_previousFocus)
            m_previousFocus->setFocus(Qt::PopupFocusReason);
        notifyClosed();
        deleteLater();
    }

    QWidget *m_window;
    QWidget *m_editor;
    SheetPresentation m_presentation;
    SheetPanel *m_panel;
    QScrollArea *m_scroll;
    QVariantAnimation *m_animation;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QPointer<QWidget> m_previousFocus;
    qreal m_progress = 0;
    bool m_closing = false;
    bool m_finished = false;
    bool m_barrierPressed = false;
    bool m_dragging = false;
    qreal m_dragStartY = 0;
    qreal m_dragOffset = 0;
    qreal m_lastY = 0;
    ulong m_lastTime = 0;
    qreal m_velocity = 0;
    int m_maxWidth;
    std::coroutine_handle<> m_waiter;
};

// Kept trivially destructible and named at the co_await: GCC 12 may destroy temporaries of a co_await twice.
struct SheetClosed {
    SheetOverlay *overlay;
    bool await_ready() const noexcept { return overlay->hasFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) { overlay->onClosed(waiter); }
    void await_resume() const noexcept {}
};

SheetOverlay *overlayOf(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *overlay = qobject_cast<SheetOverlay *>(w))
            return overlay;
    }
    return nullptr;
}

} // namespace

SheetPresentation sheetPresentationFor(int windowWidth) {
    return windowWidth >= Breakpoints::wide ? SheetPresentation::dialog : SheetPresentation::bottomSheet;
}

QCoro::Task<> showAppSheet(QWidget *windowChild, QWidget *editor) {
    QWidget *window = windowChild->window();
    // Decided once, at opening: a later resize changes the sheet's size but not its kind.
    const SheetPresentation presentation = sheetPresentationFor(window->width());
    const int maxWidth =
        presentation == SheetPresentation::dialog ? Breakpoints::dialogMaxWidth : Breakpoints::bottomSheetMaxWidth;
    auto *overlay = new SheetOverlay(window, editor, presentation, maxWidth);
    overlay->open();
    SheetClosed closed{overlay};
    co_await closed;
}

QCoro::Task<> showAppDialog(QWidget *windowChild, QWidget *content, int maxWidth) {
    auto *overlay = new SheetOverlay(windowChild->window(), content, SheetPresentation::dialog, maxWidth);
    overlay->open();
    SheetClosed closed{overlay};
    co_await closed;
}

// Only starts the closing: it returns before the animation ends, and the awaiting caller continues
// later. It is also true for a sheet already closing; a null widget finds no overlay and gives
// false.
bool closeAppSheet(QWidget *widgetInside) {
    SheetOverlay *overlay = overlayOf(widgetInside);
    if (!overlay)
        return false;
    overlay->dismiss();
    return true;
}

// Looks only at direct children because each overlay is parented to the window itself. One that is
// animating out, or hidden and waiting for deletion, does not count.
bool isAppSheetOpen(const QWidget *widget) {
    const QWidget *window = widget->window();
    const auto overlays = window->findChildren<SheetOverlay *>(Qt::FindDirectChildrenOnly);
    return std::any_of(overlays.begin(), overlays.end(), [](SheetOverlay *o) { return !o->isClosing(); });
}

} // namespace braskfin

#include "app_sheet.moc"
