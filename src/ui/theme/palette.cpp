#include "ui/theme/palette.h"

#include <algorithm>
#include <cmath>

namespace braskfin::Palette {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QColor withOpacity(const QColor &color, qreal opacity) {
    QColor c = color;
    c.setAlpha(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)));
    return c;
}

QColor lerp(const QColor &a, const QColor &b, qreal t) {
    const auto mix = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

InvalidColor::InvalidColor(const QString &text)
    : std::invalid_argument("not a colour: \"" + text.toStdString() + "\"") {}

QColor hexToColor(const QString &text) {
    // Read as one number behind an opaque alpha byte: six digits keep that alpha, eight push it off the top so
    // their own first byte becomes the alpha (bits 24-31).
    if (!text.startsWith(u'#') || (text.size() != 7 && text.size() != 9))
        throw InvalidColor(text);
    quint64 value = 0xFF;
    for (QChar c : QStringView(text).mid(1)) {
        const int digit = hexDigit(c);
        if (digit < 0)
            throw InvalidColor(text);
        value = (value << 4) | quint64(digit);
    }
    return QColor::fromRgba(static_cast<QRgb>(value & 0xFFFFFFFFu));
}

} // namespace braskfin::Palette
