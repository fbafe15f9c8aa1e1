#include "lyrics/lyricline.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qo {

namespace {

bool isNewline(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the space separators.
bool isLineSpace(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

// The code point at i and the number of UTF-16 units it takes.
char32_t codePointAt(QStringView s, qsizetype i, int* units) {
  const QChar c = s[i];
  if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
    *units = 2;
    return QChar::surrogateToUcs4(c, s[i + 1]);
  }
  *units = 1;
  return c.unicode();
}

// Hangul jamo that combine into one syllable.
bool isConjoiningJamo(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

bool isDecimalDigit(char32_t c) { return QChar::category(c) == QChar::Number_DecimalDigit; }

// Skips a run of decimal digits starting at i; answers the end, and whether every digit
// was ASCII.
qsizetype skipDigits(QStringView s, qsizetype i, bool* ascii) {
  *ascii = true;
  while (i < s.size()) {
    int n = 1;
    const char32_t c = codePointAt(s, i, &n);
    if (!isDecimalDigit(c)) break;
    if (c > U'9') *ascii = false;
    i += n;
  }
  return i;
}

// A number made of ASCII digits with at most one point. Digits of other scripts count
// as 0; a value too large for a double is infinite, one too small is 0.
double stampNumber(QStringView s, bool ascii) {
  if (!ascii) return 0;
  std::string text = s.toString().toStdString();
  for (char& c : text)
    if (c == ':') c = '.';
  double v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    return whole.find_first_not_of('0') == std::string::npos ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return v;
}

struct Stamp {
  qsizetype end = 0;
  double seconds = 0;
};

// Matches "[minutes:seconds]" at i: digits, a colon, digits, optionally a point or a
// colon and digits, then a closing bracket.
bool matchStamp(QStringView s, qsizetype i, Stamp* out) {
  if (s[i] != u'[') return false;
  bool asciiMin = true, asciiSec = true, asciiFrac = true;
  const qsizetype minStart = i + 1;
  const qsizetype minEnd = skipDigits(s, minStart, &asciiMin);
  if (minEnd == minStart || minEnd >= s.size() || s[minEnd] != u':') return false;
  const qsizetype secStart = minEnd + 1;
  qsizetype secEnd = skipDigits(s, secStart, &asciiSec);
  if (secEnd == secStart || secEnd >= s.size()) return false;
  if (s[secEnd] == u'.' || s[secEnd] == u':') {
    const qsizetype fracEnd = skipDigits(s, secEnd + 1, &asciiFrac);
    if (fracEnd == secEnd + 1 || fracEnd >= s.size() || s[fracEnd] != u']') return false;
    secEnd = fracEnd;
  } else if (s[secEnd] != u']') {
    return false;
  }
  const double minutes = stampNumber(s.mid(minStart, minEnd - minStart), asciiMin);
  const double seconds = stampNumber(s.mid(secStart, secEnd - secStart), asciiSec && asciiFrac);
  out->end = secEnd + 1;
  out->seconds = minutes * 60 + seconds;
  return true;
}

}  // namespace

QString trimLineSpace(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && isLineSpace(s[b].unicode())) ++b;
  while (e > b && isLineSpace(s[e - 1].unicode())) --e;
  return s.mid(b, e - b).toString();
}

QStringList splitAtNewlines(const QString& text) {
  QStringList pieces;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (isNewline(text[i].unicode())) {
      pieces.append(text.mid(start, i - start));
      start = i + 1;
    }
  }
  pieces.append(text.mid(start));
  return pieces;
}

LyricLines parseLRC(const QString& text) {
  QVector<TimedEntry> entries;
  QVector<double> times;
  for (const QString& line : splitAtNewlines(text)) {
    const QStringView s(line);
    times.clear();
    qsizetype textStart = 0;
    for (qsizetype i = 0; i < s.size();) {
      Stamp st;
      if (matchStamp(s, i, &st)) {
        times.append(st.seconds);
        i = textStart = st.end;
      } else {
        ++i;
      }
    }
    if (times.isEmpty()) continue;
    const QString lineText = trimLineSpace(s.mid(textStart));
    for (double t : times) entries.append({t, lineText});
  }
  return buildLyricLines(std::move(entries));
}

LyricLines buildLyricLines(QVector<TimedEntry> entries) {
  // A total order: "<" alone is no ordering once a time is NaN, and the sort would
  // leave the other times out of order. NaN times go last.
  std::stable_sort(entries.begin(), entries.end(), [](const TimedEntry& a, const TimedEntry& b) {
    return !std::isnan(a.first) && (std::isnan(b.first) || a.first < b.first);
  });
  QVector<TimedEntry> kept;
  kept.reserve(entries.size() + 1);
  for (auto& e : entries) {
    if (!e.second.isEmpty() || kept.isEmpty() || !kept.back().second.isEmpty()) kept.append(std::move(e));
  }
  while (!kept.isEmpty() && kept.back().second.isEmpty()) kept.removeLast();
  if (kept.isEmpty()) return {};
  if (!kept.front().second.isEmpty() && kept.front().first > 4.0) kept.prepend({0.0, QString()});
  LyricLines lines;
  lines.reserve(kept.size());
  for (qsizetype i = 0; i < kept.size(); ++i)
    lines.append({static_cast<int>(i), kept[i].first, std::move(kept[i].second)});
  return lines;
}

LyricLines plainLyricLines(const QString& text) {
  const QStringList pieces = splitAtNewlines(text);
  LyricLines lines;
  lines.reserve(pieces.size());
  for (qsizetype i = 0; i < pieces.size(); ++i) lines.append({static_cast<int>(i), -1.0, pieces[i]});
  return lines;
}

LyricLines userTimedLines(const QVector<double>& times, const QStringList& texts) {
  const qsizetype n = std::min(times.size(), texts.size());
  QVector<TimedEntry> entries;
  entries.reserve(n);
  for (qsizetype i = 0; i < n; ++i) entries.append({times[i], texts[i]});
  return buildLyricLines(std::move(entries));
}

int currentLineIndex(const LyricLines& lines, double t) {
  int index = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].time > t) break;
    index = static_cast<int>(i);
  }
  return index;
}

QSet<QString> lyricWordSet(const QString& text) {
  // Every "[...]" becomes one space. A "[" after the last "]" closes nothing, so it is
  // never searched from: many unclosed brackets cost one pass, not one pass each.
  QString stripped;
  stripped.reserve(text.size());
  const qsizetype lastClose = text.lastIndexOf(u']');
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'[' && i < lastClose) {
      const qsizetype close = text.indexOf(u']', i + 1);
      if (close >= 0) {
        stripped.append(u' ');
        i = close;
        continue;
      }
    }
    stripped.append(text[i]);
  }
  const QString lower = stripped.toLower();

  QSet<QString> words;
  auto keep = [&](qsizetype from, qsizetype to, int codePoints, bool joins) {
    if (codePoints < 2) return;
    const QString word = lower.mid(from, to - from);
    if (!joins) {
      words.insert(word);
      return;
    }
    // Longer than one user-perceived character: a letter with its marks counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    int clusters = 0;
    while (finder.toNextBoundary() >= 0)
      if (++clusters > 1) break;
    if (clusters > 1) words.insert(word);
  };
  qsizetype start = -1;
  int codePoints = 0;
  bool joins = false;  // holds something that may join its neighbour into one character
  for (qsizetype i = 0; i < lower.size();) {
    int n = 1;
    const char32_t c = codePointAt(lower, i, &n);
    const auto cat = QChar::category(c);
    const bool mark = cat >= QChar::Mark_NonSpacing && cat <= QChar::Mark_Enclosing;
    const bool letter = mark || (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other);
    if (letter) {
      if (start < 0) start = i, codePoints = 0, joins = false;
      ++codePoints;
      joins = joins || mark || isConjoiningJamo(c);
    } else if (start >= 0) {
      keep(start, i, codePoints, joins);
      start = -1;
    }
    i += n;
  }
  if (start >= 0) keep(start, lower.size(), codePoints, joins);
  return words;
}

}  // namespace qo
