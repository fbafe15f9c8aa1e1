#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

namespace qo {

// One line of lyrics. `id` is its index in its list; `time` is its start in seconds
// from the beginning of the track, -1 for untimed lyrics; an empty text is an
// instrumental gap.
struct LyricLine {
  int id = 0;
  double time = -1;
  QString text;

  // Times compare as doubles, so a NaN time never equals anything.
  bool operator==(const LyricLine& o) const { return id == o.id && time == o.time && text == o.text; }
};

using LyricLines = QVector<LyricLine>;

// A time in seconds and a text, before ordering.
using TimedEntry = std::pair<double, QString>;

// What a list of lines is.
enum class LyricsStatus { idle, loading, synced, plain, missing };

// Reads LRC text: every recognised stamp of a line gives an entry with the text after
// the line's last stamp; lines without a stamp are dropped; no tag is interpreted.
LyricLines parseLRC(const QString& text);

// Sorts the entries by time (stable; NaN times last), collapses runs of empty texts,
// drops trailing empty texts and puts an empty line at 0 in front of a first line that
// starts later than 4 s.
LyricLines buildLyricLines(QVector<TimedEntry> entries);

// One untimed line per piece of the text between newline characters, blank pieces
// included; never empty.
LyricLines plainLyricLines(const QString& text);

// Pairs the i-th time with the i-th text while both lists have one.
LyricLines userTimedLines(const QVector<double>& times, const QStringList& texts);

// The lowercase words of at least two characters of a lyric text, tags removed.
QSet<QString> lyricWordSet(const QString& text);

// Index of the last line whose time is at most t, scanning in order and stopping at the
// first later line; -1 when the first line is already later.
int currentLineIndex(const LyricLines& lines, double t);

// Trims tabs and space separators (Unicode category Zs) at both ends.
QString trimLineSpace(QStringView s);

// Splits at every newline character (U+000A to U+000D, U+0085, U+2028, U+2029), each
// one a separator of its own.
QStringList splitAtNewlines(const QString& text);

}  // namespace qo
