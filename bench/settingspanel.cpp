// The settings panel: building and first painting each page, and one page switch;
// each should stay well under one frame (16 ms). The glass behind the panel is measured
// on its own.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "settings/settingspanel.h"
#include "support/fakesettingssources.h"
#include "theme/glass.h"
#include "ui/paint.h"

namespace {

using qo::SettingsPage;

void everythingShown(qo::test::FakeSettingsSources& src) {
  src.store->set(qo::keys::backgroundStyle, QStringLiteral("pulse"));
  src.store->set(qo::keys::lyricsEnabled, true);
  src.store->set(qo::keys::lyricsTranslate, true);
  src.playing = true;
  src.status = qo::LyricsStatus::plain;
  src.notes = {{QStringLiteral("ko"), true, QStringLiteral("Korean lines need a download.")}};
}

void BM_BuildAndFirstPaint(benchmark::State& state) {
  const auto page = static_cast<SettingsPage>(state.range(0));
  qo::test::FakeSettingsSources src;
  everythingShown(src);
  src.store->set(qo::keys::settingsPage, qo::toRaw(page));
  QImage image(540, 540, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    qo::SettingsPanel panel(src);
    panel.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
  state.SetLabel(qo::toRaw(page).toStdString());
}
BENCHMARK(BM_BuildAndFirstPaint)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// The glass behind a panel, painted afresh (once per look and size; every panel of that
// size shares it, so the figures above do not include it).
void BM_GlassBackdrop(benchmark::State& state) {
  QImage image(540, 540, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    qo::AppGlass glass;
    glass.role = qo::GlassRole::settings;
    qo::paintAppGlass(p, qo::ui::roundedRect(QRectF(0, 0, 540, 540), 24), glass, false);
  }
}
BENCHMARK(BM_GlassBackdrop)->Unit(benchmark::kMillisecond);

// One page switch: the rebuild and the repaint that follow a click on the sidebar.
void BM_PageSwitch(benchmark::State& state) {
  qo::test::FakeSettingsSources src;
  everythingShown(src);
  qo::SettingsPanel panel(src);
  QImage image(540, 540, QImage::Format_ARGB32_Premultiplied);
  panel.render(&image);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    panel.selectPage(flip ? SettingsPage::appearance : SettingsPage::lyrics);
    panel.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
