#include "ui/theme/app_type.h"
#include "ui/theme/dark_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/tabular_text.h"
#include "ui/widgets/brask_logo.h"
#include "ui/widgets/glass_card.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

using namespace braskfin;

// One icon of the rail, as every animation frame of a destination draws it.
static void BM_IconPaintCached(benchmark::State &state) {
    QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    for (auto _ : state)
        Icons::paint(p, QRectF(20, 20, 24, 24), QStringLiteral("calendar_month"), Palette::primary);
}
BENCHMARK(BM_IconPaintCached);

// An icon in a colour never drawn before: the SVG is rendered and tinted.
static void BM_IconPaintFresh(benchmark::State &state) {
    QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    int n = 0;
    for (auto _ : state)
        Icons::paint(p, QRectF(20, 20, 24, 24), QStringLiteral("calendar_month"),
                     QColor::fromRgb(QRgb(0xFF000000u | uint(++n))));
}
BENCHMARK(BM_IconPaintFresh);

// One frame of the logo at the loading screen's size.
static void BM_LogoFrame(benchmark::State &state) {
    QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    qreal orbit = 0;
    for (auto _ : state) {
        HexLogo::paint(p, 64, orbit);
        orbit += 1.0 / 420;
    }
}
BENCHMARK(BM_LogoFrame);

// A large amount laid out digit by digit, as a counting total draws it each frame.
static void BM_TabularAmount(benchmark::State &state) {
    QImage target(400, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    p.setFont(AppType::display(32).font);
    for (auto _ : state)
        drawTabularText(p, QPointF(0, 40), u"1 234 567,89 ₽");
}
BENCHMARK(BM_TabularAmount);

// A frame of a card in the middle of its lift, with its content.
static void BM_GlassCardFrame(benchmark::State &state) {
    GlassCard card(new QLabel(QStringLiteral("Spent in December")), QMargins(20, 20, 20, 20));
    card.resize(600, 160);
    QImage target(600, 160, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Palette::background);
        card.render(&target);
    }
}
BENCHMARK(BM_GlassCardFrame);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyDarkTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
