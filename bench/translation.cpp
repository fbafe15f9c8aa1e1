// Recognising the languages of a 60-line lyric with CLD2, and one Apertium batch of 60
// lines on a worker thread (the way the lyrics model runs it).
#include <benchmark/benchmark.h>

#include <QStringList>
#include <QThreadPool>

#include "lyrics/translation.h"
#include "platform/linux/apertiumtranslator.h"
#include "platform/linux/cld2recognizer.h"

namespace {

// Spanish verses with an English chorus, so both passes of the recognition run.
qo::LyricLines lyric60() {
  // Six verse lines and four chorus lines. Lines that are longer or shorter than the others give
  // the recognizer text of different lengths.
  const QStringList verse = {"Bailando bajo la luna toda la noche", "Nunca te olvidaré mi corazón",
                             "Quiero bailar contigo esta noche",   "Las estrellas brillan sobre el mar",
                             "Camino solo por la ciudad dormida",  "Amor"};
  const QStringList chorus = {"Dancing in the moonlight all night long", "I will never let you go tonight",
                              "Hold me closer in the dark", "Oh oh"};
  qo::LyricLines lines;
  // The loop stops at exactly 60 lines; i only picks the part and the line within it.
  for (int i = 0; lines.size() < 60; ++i) {
    // Blocks of six alternate between the parts: i 0–5 come from the verse, i 6–11 from the
    // chorus, and so on. In the chorus, i % 4 repeats lines; i = 6..11 picks chorus[2], [3], [0],
    // [1], [2], [3].
    const QStringList& part = (i / 6) % 2 == 0 ? verse : chorus;
    lines.append({int(lines.size()), 2.0 * lines.size(), part[i % part.size()]});
  }
  return lines;
}

void BM_DetectLanguages60(benchmark::State& state) {
  const qo::LyricLines lines = lyric60();
  const qo::Cld2Recognizer cld2;
  for (auto _ : state) {
    auto languages = qo::detectLanguages(lines, &cld2);
    benchmark::DoNotOptimize(languages);
  }
  // One item is one line, so items per second reads as lines per second.
  state.SetItemsProcessed(state.iterations() * lines.size());
  state.SetLabel("60 lines, both passes; items/s = lines per second");
}
BENCHMARK(BM_DetectLanguages60)->Unit(benchmark::kMicrosecond);

void BM_RecognizeOneLine(benchmark::State& state) {
  const qo::Cld2Recognizer cld2;
  const QString line = QStringLiteral("Bailando bajo la luna toda la noche");
  // Only the single-line call is timed here, not detectLanguages.
  for (auto _ : state) benchmark::DoNotOptimize(cld2.dominantLanguage(line));
  state.SetLabel("one line, first pass");
}
BENCHMARK(BM_RecognizeOneLine);

void BM_ApertiumBatch60(benchmark::State& state) {
  const qo::ApertiumTranslator apertium(nullptr);
  if (apertium.status("es", "en") != qo::Translator::Availability::installed) {
    state.SkipWithError("apertium-eng-spa is not installed (scripts/setup installs it)");
    return;
  }
  QStringList texts;
  for (const qo::LyricLine& l : lyric60()) texts << l.text;
  // A pool of its own, so start() then waitForDone() times one batch, including the handoff to the
  // worker.
  QThreadPool worker;
  bool failed = false;
  for (auto _ : state) {
    // Once a batch fails, the || short-circuits and later iterations no longer call translate.
    worker.start([&] { failed = failed || !apertium.translate("es", "en", texts); });
    worker.waitForDone();
  }
  if (failed) state.SkipWithError("a batch failed");
  state.SetLabel("60 lines, one process, on a worker thread");
}
// Real time is measured because the work runs on the pool's thread, whose CPU time the benchmark
// thread does not see. Five iterations keep the run short.
BENCHMARK(BM_ApertiumBatch60)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
