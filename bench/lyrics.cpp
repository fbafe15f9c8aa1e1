// Reading a long LRC text and finding the line being sung.
#include <benchmark/benchmark.h>

#include <QString>

#include "lyrics/lyricline.h"
#include "lyrics/lyricsfetcher.h"
#include "support/titlesearchanswer.h"

namespace {

QString longLRC(int lines) {
  QString text = QStringLiteral("[ar:Someone]\n[ti:A long song]\n[length:12:00]\n");
  for (int i = 0; i < lines; ++i) {
    const double t = 2.0 + i * 2.37;
    const int m = static_cast<int>(t / 60);
    const double s = t - m * 60;
    text += QStringLiteral("[%1:%2]").arg(m, 2, 10, QLatin1Char('0')).arg(s, 5, 'f', 2, QLatin1Char('0'));
    if (i % 17 == 16)
      text += QStringLiteral("\r\n");
    else
      text += QStringLiteral("Line %1 of the song, with caf\u00e9 words and more words\r\n").arg(i);
  }
  return text;
}

void BM_ParseLRC(benchmark::State& state) {
  const QString text = longLRC(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto lines = qo::parseLRC(text);
    benchmark::DoNotOptimize(lines);
  }
  state.SetLabel("per parse");
}
BENCHMARK(BM_ParseLRC)->Arg(100)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);

void BM_CurrentLine(benchmark::State& state) {
  const qo::LyricLines lines = qo::parseLRC(longLRC(static_cast<int>(state.range(0))));
  const double end = lines.isEmpty() ? 1 : lines.back().time + 5;
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::currentLineIndex(lines, t));
    t += 0.731;
    if (t > end) t = 0;
  }
  state.SetLabel("per lookup, positions across the song");
}
BENCHMARK(BM_CurrentLine)->Arg(100)->Arg(300)->Arg(600);

void BM_LyricWordSet(benchmark::State& state) {
  const QString text = longLRC(300);
  for (auto _ : state) {
    auto words = qo::lyricWordSet(text);
    benchmark::DoNotOptimize(words);
  }
}
BENCHMARK(BM_LyricWordSet)->Unit(benchmark::kMicrosecond);

// Hostile answers: brackets that close nothing, and a title that is one long run of
// marks. Both must grow linearly with the text.
void BM_LyricWordSetUnclosedBrackets(benchmark::State& state) {
  const QString text = QString(static_cast<qsizetype>(state.range(0)), u'[') + QStringLiteral(" words");
  for (auto _ : state) benchmark::DoNotOptimize(qo::lyricWordSet(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LyricWordSetUnclosedBrackets)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_FoldTitleOfMarks(benchmark::State& state) {
  QString text = QStringLiteral("E");
  for (int i = 0; i < state.range(0); ++i) text.append(QChar(i % 2 ? 0x0301 : 0x0316));
  for (auto _ : state) benchmark::DoNotOptimize(qo::LyricsFetcher::foldForComparison(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FoldTitleOfMarks)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// What a search by title's answer costs from its bytes to the result: decoding, the
// choice of the same song (one record of plain lyrics, then many timed records of the
// same title and duration with no album, the last the one that matches) and the parse
// of the chosen lyrics.
void BM_TitleSearchAnswer(benchmark::State& state) {
  namespace F = qo::LyricsFetcher;
  qo::Track track;
  track.name = QStringLiteral("Song");
  track.artist = QStringLiteral("Artist");
  track.album = QStringLiteral("Album");
  track.duration = 200;
  const auto answer = qo::test::titleSearchAnswer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                                  track.name, track.duration);
  const std::optional<F::LRCResult> best = F::LRCResult{{}, {}, {}, answer.plain, 200.0};
  for (auto _ : state) {
    const auto records = F::decodeRecords(answer.json);
    const qsizetype i = F::firstSameSong(*records, track, best);
    auto result = F::finish(i >= 0 ? std::optional<F::LRCResult>((*records)[i]) : best, true);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::to_string(answer.json.size() / 1024) + " KB answer");
}
BENCHMARK(BM_TitleSearchAnswer)
    ->Args({13000, 1700})
    ->Args({20000, 2800})
    ->Args({200000, 60000})  // near the 8 MiB that an answer may have
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
