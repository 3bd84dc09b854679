/*
 * Turns single-colour SVG artwork from the resources into icons of a requested size and colour.
 * paint, pixmap and the icon engine all go through tinted, which answers from an image cache or
 * has render draw the shape and colour it. Parsed files and finished images sit in static caches
 * without a lock, so calls must stay on one thread. An unknown name leads to an empty picture, not
 * an error.
 */
#include "ui/theme/icons.h"

#include "ui/theme/fonts.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace braskfin::Icons {

namespace {

QString iconPath(const QString &name) {
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

// Returns a pointer the cache keeps ownership of, or null when the file is missing or not valid
// SVG.
QSvgRenderer *renderer(const QString &name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        registerAppResources();
        std::shared_ptr<QSvgRenderer> r;
        if (QFile::exists(iconPath(name)))
            r = std::make_shared<QSvgRenderer>(iconPath(name));
        // A failure is stored as null too, so an unknown name is looked up on disk only once.
        it = cache.insert(name, r && r->isValid() ? r : nullptr);
    }
    return it->get();
}

QImage render(const QString &name, QSize pixels, const QColor &color) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the result is returned as it is when there is
    // nothing to draw.
    image.fill(Qt::transparent);
    QSvgRenderer *r = renderer(name);
    if (!r || pixels.isEmpty())
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    r->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // The artwork is one black shape; keep its coverage and paint the colour through it.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn scales the colour by the alpha already there: an edge pixel covered by half gets
    // the colour at half strength, which keeps edges smooth.
    p.fillRect(image.rect(), color);
    return image;
}

// Icons repaint with every animation frame of their control, so each size and colour is drawn once.
QImage tinted(const QString &name, QSize pixels, const QColor &color) {
    // The limit is in bytes, as the cost given below is: a 24 by 24 image takes 2304, so about
    // 1800 of them fit.
    static QCache<QString, QImage> cache(4 * 1024 * 1024);
    const QString key =
        QStringLiteral("%1|%2x%3|%4").arg(name).arg(pixels.width()).arg(pixels.height()).arg(color.rgba());
    if (const QImage *hit = cache.object(key))
        return *hit;
    QImage image = render(name, pixels, color);
    // The cache owns this copy and may delete it at once if it is over the limit, so the local
    // image is returned. The minimum cost of 1 makes empty images count as well.
    cache.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
    return image;
}

// Keeps the name and colours instead of finished pixmaps, so one QIcon can serve different sizes,
// states and screens.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString name, QColor color, QColor selectedColor)
        : m_name(std::move(name))
        , m_color(color)
        , m_selectedColor(selectedColor) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        // Qualified because a plain paint would mean this method.
        Icons::paint(*painter, rect, m_name, colorFor(mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return QPixmap::fromImage(tinted(m_name, size, colorFor(mode, state)));
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm = QPixmap::fromImage(tinted(m_name, size * scale, colorFor(mode, state)));
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine *clone() const override { return new TintedIconEngine(m_name, m_color, m_selectedColor); }
    QString key() const override { return QStringLiteral("braskfin-tinted"); }

private:
    QColor colorFor(QIcon::Mode mode, QIcon::State state) const {
        // Without a valid selected colour, the on and selected states fall back to the normal one.
        QColor c =
            (state == QIcon::On || mode == QIcon::Selected) && m_selectedColor.isValid() ? m_selectedColor : m_color;
        // Scales the existing alpha, so a colour at 0.5 drops to 0.19.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38f);
        return c;
    }

    QString m_name;
    QColor m_color;
    QColor m_selectedColor;
};

} // namespace

bool exists(const QString &name) {
    return renderer(name) != nullptr;
}

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color) {
    if (!exists(name) || rect.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Renders in device pixels to stay sharp: a 20 unit wide rectangle at a ratio of 1.5 needs 30.
    const QSize pixels = (rect.size() * dpr).toSize();
    QImage image = tinted(name, pixels, color);
    // Changing the ratio detaches this image from the cached one, which stays as it was.
    image.setDevicePixelRatio(dpr);
    painter.drawImage(rect.topLeft(), image);
}

QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio) {
    QPixmap pm = QPixmap::fromImage(tinted(name, QSize(size, size) * devicePixelRatio, color));
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon icon(const QString &name, const QColor &color, const QColor &selectedColor) {
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedIconEngine(name, color, selectedColor));
}

QString tagIconName(const QString &key) {
    // Each name on the right needs its file under :/icons, or nothing is drawn for that tag.
    static const QHash<QString, QString> table{
        {QStringLiteral("food"), QStringLiteral("restaurant")},
        {QStringLiteral("transport"), QStringLiteral("directions_car")},
        {QStringLiteral("home"), QStringLiteral("home")},
        {QStringLiteral("fun"), QStringLiteral("celebration")},
        {QStringLiteral("health"), QStringLiteral("favorite")},
        {QStringLiteral("subs"), QStringLiteral("subscriptions")},
        {QStringLiteral("shopping"), QStringLiteral("shopping_bag")},
        {QStringLiteral("gift"), QStringLiteral("card_giftcard")},
        {QStringLiteral("pet"), QStringLiteral("pets")},
        {QStringLiteral("travel"), QStringLiteral("flight")},
    };
    return table.value(key);
}

} // namespace braskfin::Icons
