// Palette and blurred copy of one 640 x 640 cover; both together should take at most
// 5 ms on one core.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "nowplaying/artwork.h"

namespace {

QImage cover() {
  static const QImage img = [] {
    QImage i(640, 640, QImage::Format_RGB32);
    QPainter p(&i);
    QLinearGradient g(0, 0, 640, 640);
    g.setColorAt(0, QColor(208, 32, 64));
    g.setColorAt(0.5, QColor(240, 192, 32));
    g.setColorAt(1, QColor(32, 64, 208));
    p.fillRect(i.rect(), g);
    p.setBrush(QColor(20, 160, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(320, 320), 180, 180);
    return i;
  }();
  return img;
}

void BM_ExtractPalette(benchmark::State& state) {
  const QImage img = cover();
  for (auto _ : state) benchmark::DoNotOptimize(qo::artwork::extractPalette(img));
}
BENCHMARK(BM_ExtractPalette)->Unit(benchmark::kMillisecond);

void BM_MakeBlurred(benchmark::State& state) {
  const QImage img = cover();
  for (auto _ : state) benchmark::DoNotOptimize(qo::artwork::makeBlurred(img));
}
BENCHMARK(BM_MakeBlurred)->Unit(benchmark::kMillisecond);

void BM_PaletteAndBlurPerCover(benchmark::State& state) {
  const QImage img = cover();
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::artwork::extractPalette(img));
    benchmark::DoNotOptimize(qo::artwork::makeBlurred(img));
  }
}
BENCHMARK(BM_PaletteAndBlurPerCover)->Unit(benchmark::kMillisecond);

// Covers at the limits: the largest square one, a tall one that still gets a copy, and
// a tiny one that would give an absurd copy (none is made). Each should cost a few
// milliseconds at most.
void BM_MakeBlurredOfShape(benchmark::State& state) {
  QImage img(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), QImage::Format_ARGB32);
  img.fill(QColor(200, 100, 50, 200));
  for (auto _ : state) benchmark::DoNotOptimize(qo::artwork::makeBlurred(img));
}
BENCHMARK(BM_MakeBlurredOfShape)
    ->Args({5000, 5000})
    ->Args({1250, 5000})
    ->Args({180, 720})
    ->Args({1, 5000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
