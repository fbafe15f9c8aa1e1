/*
 * Checks the lyric text helpers against fixed inputs. parseLRC turns timestamped LRC text into
 * sorted, renumbered lines. plainLyricLines and userTimedLines build lines from untimed text or
 * from a list of user times. lyricWordSet pulls a lowercase word set out of lyrics. Expected lists
 * come from L, which numbers entries from 0 in the order given, so each comparison also checks
 * that ids are reassigned after sorting and padding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lyrics/lyricline.h"
#include "support/lyricsprinters.h"

namespace qo {
namespace {

using Lines = LyricLines;

// Pairs are (time, text), and ids come from list position, so {{0, ""}, {12.5, "Hello"}} yields
// ids 0 and 1.
Lines L(std::initializer_list<std::pair<double, const char*>> items) {
  Lines out;
  int id = 0;
  for (const auto& [t, s] : items) out.append({id++, t, QString::fromUtf8(s)});
  return out;
}

// A blank line at time 0 is put in front only when the first stamp is strictly later than 4 s:
// 4.00 gets none, 4.01 gets one.
TEST(ParseLRC, FirstLineAfterFourSecondsGetsALeadingGap) {
  EXPECT_EQ(parseLRC("[00:12.5]Hello"), L({{0, ""}, {12.5, "Hello"}}));
  EXPECT_EQ(parseLRC("[00:04.00]Hello"), L({{4, "Hello"}}));
  EXPECT_EQ(parseLRC("[00:04.01]Hello"), L({{0, ""}, {4.01, "Hello"}}));
  // An empty first entry gets nothing in front.
  EXPECT_EQ(parseLRC("[00:06.00]\n[00:07.00]A"), L({{6, ""}, {7, "A"}}));
}

// Of the empty entries at 3 and 4 only the first survives, and the empty entry at 9, after the
// last text, is dropped.
TEST(ParseLRC, CollapsesEmptyRunsAndDropsTrailingEmptyLines) {
  EXPECT_EQ(parseLRC("[00:01.00]A\n[00:03.00]\n[00:04.00]\n[00:05.00]B\n[00:09.00]"),
            L({{1, "A"}, {3, ""}, {5, "B"}}));
}

// Equal stamps keep file order, and a line with several stamps appears once per stamp, each copy
// at its own sorted place.
TEST(ParseLRC, SortsStablyAndRepeatsMultiStampLines) {
  EXPECT_EQ(parseLRC("[00:03.00]B\n[00:01.00]A"), L({{1, "A"}, {3, "B"}}));
  EXPECT_EQ(parseLRC("[00:02.00]First\n[00:02.00]Second"), L({{2, "First"}, {2, "Second"}}));
  EXPECT_EQ(parseLRC("[00:01.00][00:03.00]Chorus\n[00:02.00]Verse"),
            L({{1, "Chorus"}, {2, "Verse"}, {3, "Chorus"}}));
  // Text before or between stamps is dropped; the text after the last stamp counts.
  EXPECT_EQ(parseLRC("[00:01.00]A\nIntro [00:02.00] x [00:03.00]  tail\t"), L({{1, "A"}, {2, "tail"}, {3, "tail"}}));
}

// A stamp is minutes, seconds and an optional fraction after '.' or ':'. The fraction reads as a
// decimal ("03.123456" is 3.123456, "02:50" is 2.5). Seconds may exceed 59 ("01:75" is 135), and
// any count of leading zeros is accepted.
TEST(ParseLRC, StampForms) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      {"[00:07:25]X", 7.25},  {"[00:07.25]X", 7.25}, {"[01:02.50]X", 62.5},   {"[01:02:50]X", 62.5},
      {"[1:2.5]X", 62.5},     {"[01:75]X", 135},      {"[00:60.00]X", 60},     {"[00:03.123456]X", 3.123456},
      {"[000:0003]X", 3},
  };
  for (const auto& c : cases) {
    const Lines lines = parseLRC(QString::fromUtf8(c.text));
    ASSERT_FALSE(lines.isEmpty()) << c.text;
    EXPECT_DOUBLE_EQ(lines.back().time, c.seconds) << c.text;
    EXPECT_EQ(lines.back().text, "X");
  }
}

// Tags, unstamped text, stamps followed only by spaces, and malformed stamps (letters, no closing
// bracket, empty minutes, empty whole or fraction part) all give an empty list rather than blank
// entries.
TEST(ParseLRC, NothingRecognisableGivesNoLines) {
  for (const char* text : {"", "\n\n", "[ar:Someone]\n[ti:Song]\n[length:03:20]", "just words\nmore words",
                           "[00:01.00]\n[00:02.00]  ", "[00:01]\r\n", "[00:xx]A\n[00:01A\n[:01]A\n[00:.5]A\n[00:01.]A"}) {
    EXPECT_TRUE(parseLRC(QString::fromUtf8(text)).isEmpty()) << text;
  }
}

TEST(ParseLRC, TagsAreNotInterpreted) {
  EXPECT_EQ(parseLRC("[offset:+5000]\n[ar:X]\n[00:01.00]A"), L({{1, "A"}}));
}

TEST(ParseLRC, LineEndsOfEveryKind) {
  const QString text = QString::fromUtf8("[00:01.00]A\r\n[00:02.00]B\r[00:03.00]C\u2028[00:04.00]D\u0085[00:04.50]E\u2029");
  EXPECT_EQ(parseLRC(text), L({{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}, {4.5, "E"}}));
}

TEST(ParseLRC, UnicodeTextAndDigits) {
  // Text is trimmed of Unicode spaces and tabs, and keeps characters outside the BMP.
  EXPECT_EQ(parseLRC(QString::fromUtf8("[00:01.00]\u3000\u00A0Caf\u00E9 \U0001F600\t")),
            L({{1, "Caf\u00E9 \U0001F600"}}));
  // Digits of other scripts are digits, but their part counts as 0.
  EXPECT_EQ(parseLRC(QString::fromUtf8("[\u0660\u0661:\u0660\u0662]X")), L({{0, "X"}}));
  EXPECT_EQ(parseLRC(QString::fromUtf8("[01:\u0660\u0662.50]X")), L({{0, ""}, {60, "X"}}));
  EXPECT_EQ(parseLRC(QString::fromUtf8("[00:0\U0001D7D0]X")), L({{0, "X"}}));
}

// Four hundred nines of minutes overflow to infinity and sort last. A fraction with four hundred
// zeros comes out as 0 and sorts first, so no leading gap is added.
TEST(ParseLRC, AbsurdStampsDoNotBreakTheList) {
  const QString huge = QString(400, u'9');
  const Lines lines = parseLRC("[00:01.00]A\n[" + huge + ":00]Far\n[00:0." + QString(400, u'0') + "1]Near");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].text, "Near");
  EXPECT_DOUBLE_EQ(lines[0].time, 0);
  EXPECT_EQ(lines[1].text, "A");
  EXPECT_TRUE(std::isinf(lines[2].time));
  EXPECT_EQ(lines[2].text, "Far");
}

// Plain lines carry time -1 and keep their spaces. "a\r\nb" gives three pieces, so CR and LF each
// split here, and trailing line ends still yield empty lines.
TEST(LyricLines, PlainLinesKeepEveryPieceUntrimmed) {
  EXPECT_EQ(plainLyricLines("a\r\nb"), L({{-1, "a"}, {-1, ""}, {-1, "b"}}));
  EXPECT_EQ(plainLyricLines(""), L({{-1, ""}}));
  EXPECT_EQ(plainLyricLines(" x \n\n"), L({{-1, " x "}, {-1, ""}, {-1, ""}}));
}

TEST(LyricLines, UserTimedLinesPairAsFarAsBothGo) {
  EXPECT_EQ(userTimedLines({1, 2, 3}, {"a", "b"}), L({{1, "a"}, {2, "b"}}));
  EXPECT_EQ(userTimedLines({6}, {"a", "b"}), L({{0, ""}, {6, "a"}}));
  EXPECT_TRUE(userTimedLines({}, {"a"}).isEmpty());
}

// Finite and infinite times sort ascending, from -inf up to inf. The three NaN entries follow in
// input order, and after the sort ids run 0 to 8, so exactly indexes 6 to 8 hold NaN.
TEST(LyricLines, NaNTimesGoLastAndTheRestStaysInOrder) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Lines lines =
      userTimedLines({3, nan, 1, nan, inf, 2, -inf, 0.5, nan}, {"c", "n1", "a", "n2", "i", "b", "m", "h", "n3"});
  QStringList texts;
  for (const LyricLine& l : lines) texts << l.text;
  EXPECT_EQ(texts, (QStringList{"m", "h", "a", "b", "c", "i", "n1", "n2", "n3"}));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].id, i);
    EXPECT_EQ(std::isnan(lines[i].time), i >= 6) << i;
  }
}

// Times compare as doubles, so a NaN line is unequal to itself, and the id also takes part.
TEST(LyricLines, EqualityComparesTimesAsDoubles) {
  const LyricLine a{0, std::nan(""), "x"};
  EXPECT_FALSE(a == a);
  EXPECT_EQ((LyricLine{1, 2.0, "x"}), (LyricLine{1, 2.0, "x"}));
  EXPECT_NE((LyricLine{1, 2.0, "x"}), (LyricLine{2, 2.0, "x"}));
}

// Bracketed stamps and tags are removed and text is lowercased. Apostrophes and digits split
// words, so "Don't" leaves only "don", and numbers with punctuation give an empty set.
TEST(LyricWordSet, WordsOfTwoOrMoreCharacters) {
  using S = QSet<QString>;
  EXPECT_EQ(lyricWordSet("[00:01.00]Don't stop me now"), (S{"don", "stop", "me", "now"}));
  EXPECT_EQ(lyricWordSet("123 ... !? 4"), S{});
  EXPECT_EQ(lyricWordSet(QString::fromUtf8("CAF\u00C9 caf\u00e9\n[ar:Who Ever]Stra\u00DFe")),
            (S{QString::fromUtf8("caf\u00e9"), QString::fromUtf8("stra\u00dfe")}));
  // A letter with its combining mark is one character; Hangul syllables are letters.
  EXPECT_EQ(lyricWordSet(QString::fromUtf8("e\u0301 \uC0AC\uB791 \uD574")), (S{QString::fromUtf8("\uC0AC\uB791")}));
  // Jamo that join into one syllable are one character.
  EXPECT_EQ(lyricWordSet(QString::fromUtf8("\u1112\u1161 \u1112\u1161\u1112\u1161")),
            (S{QString::fromUtf8("\u1112\u1161\u1112\u1161")}));
  // An unclosed bracket removes nothing.
  EXPECT_EQ(lyricWordSet("[tag without close"), (S{"tag", "without", "close"}));
  EXPECT_EQ(lyricWordSet(QString::fromUtf8("\U00010330\U00010331 x")), (S{QString::fromUtf8("\U00010330\U00010331")}));
}

// An opener is closed by the first later ']', and everything between goes, including other
// openers. In "[[x]]yz" the leftover ']' only separates. An opener with no later ']' removes
// nothing.
TEST(LyricWordSet, BracketsPairWithTheNextClosingOne) {
  using S = QSet<QString>;
  const struct {
    const char* text;
    S words;
  } cases[] = {{"[ab [cd] ef", {"ef"}},   {"ab] [cd", {"ab", "cd"}},       {"[ab] cd [ef", {"cd", "ef"}},
               {"[[x]]yz", {"yz"}},       {"gh[ij]kl", {"gh", "kl"}},      {"[]mn[", {"mn"}}};
  for (const auto& c : cases) EXPECT_EQ(lyricWordSet(c.text), c.words) << c.text;
}

TEST(LyricWordSet, ManyUnclosedBracketsCostOnePass) {
  // A million brackets that close nothing: one scan, not one scan per bracket.
  const QString text = QStringLiteral("zz] ") + QString(1'000'000, u'[') + QStringLiteral(" still words");
  EXPECT_EQ(lyricWordSet(text), (QSet<QString>{"zz", "still", "words"}));
}

}  // namespace
}  // namespace qo
