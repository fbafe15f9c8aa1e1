#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <chrono>
#include <cstdint>
#include <future>

#include "lyrics/lrclibpublisher.h"
#include "lyrics/puzzlesolver.h"

namespace qo {
namespace {

namespace P = LRCLIBPublisher;

QByteArray digest(const QByteArray& prefix, std::uint64_t n) {
  return QCryptographicHash::hash(prefix + QByteArray::number(qulonglong(n)), QCryptographicHash::Sha256);
}

// The rule as written: try 0, 1, 2, ... and take the first digest <= target.
std::uint64_t sequential(const QByteArray& prefix, const QByteArray& target, std::uint64_t from = 0) {
  for (std::uint64_t n = from;; ++n)
    if (digest(prefix, n) <= target) return n;  // bytewise, unsigned: big-endian order
}

QByteArray targetBytes(const QString& hex) { return QByteArray::fromHex(hex.toLatin1()); }

QByteArray prefixOf(int length, int seed) {
  QByteArray p;
  for (int i = 0; i < length; ++i) p.append(char('a' + (i * 7 + seed) % 26));
  return p;
}

TEST(PuzzleTarget, ExactlySixtyFourAsciiHexDigitsInEitherCase) {
  const QString f64(64, u'f');
  EXPECT_TRUE(puzzle::parseTarget(f64));
  EXPECT_TRUE(puzzle::parseTarget(QString(64, u'F')));
  EXPECT_TRUE(puzzle::parseTarget("00aB" + QString(60, u'9')));
  const auto t = puzzle::parseTarget("0123456789abcdef" + QString(48, u'0'));
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0], 0x01234567u);
  EXPECT_EQ((*t)[1], 0x89abcdefu);

  const QString bad[] = {
      QString(63, u'f'),
      QString(65, u'f'),
      QString(),
      "g" + QString(63, u'f'),
      " " + QString(63, u'f'),
      QString(63, u'f') + QChar(0xFF26),  // full-width F
      QString(63, u'f') + QChar(0xFF11),  // full-width 1
      QString(62, u'f') + QString::fromUtf8("\u00df"),  // upper-cases to two letters
      QString(63, u'f') + QChar(0x0661),  // Arabic-Indic digit one
  };
  for (const QString& text : bad) EXPECT_FALSE(puzzle::parseTarget(text)) << text.toStdString();
}

TEST(PuzzleSolve, NotUnderstoodTargetsFailWithoutHashing) {
  for (const QString& text : {QString(63, u'0'), QString(65, u'f'), "x" + QString(63, u'f')}) {
    const auto s = P::solve("prefix", text);
    ASSERT_TRUE(s.failure);
    EXPECT_EQ(s.failure->errorDescription, "LRCLIB sent a puzzle this app doesn't understand.");
  }
}

// The searcher's counting, padding and two-block tails agree with a plain hash for
// every prefix length around the block boundaries and across each change in the
// number of digits.
TEST(PuzzleSearcher, AgreesWithThePlainRuleAcrossBlockAndDigitBoundaries) {
  const std::uint64_t edges[] = {0, 9, 99, 999, 99999, 9999999};
  for (int length = 0; length <= 140; ++length) {
    const QByteArray prefix = prefixOf(length, length);
    for (std::uint64_t edge : edges) {
      const std::uint64_t first = edge > 6 ? edge - 6 : 0;
      const std::uint64_t end = edge + 8;
      // A target equal to one digest of the range: that nonce meets it, maybe an earlier one.
      const QByteArray t = digest(prefix, edge + 3);
      const auto target = puzzle::parseTarget(QString::fromLatin1(t.toHex()));
      ASSERT_TRUE(target);
      puzzle::Searcher s(prefix, *target);
      const auto hit = s.scan(first, end);
      ASSERT_TRUE(hit) << length << " " << edge;
      EXPECT_EQ(*hit, sequential(prefix, t, first)) << length << " " << edge;
    }
  }
}

TEST(PuzzleSolve, EveryCoreFindsTheSmallestNonce) {
  // Small blocks on several threads, so the answer lies many blocks in and workers race.
  puzzle::Options o;
  o.threads = 4;
  o.blockSize = 97;
  const QString hex = "003" + QString(61, u'f');
  const auto target = puzzle::parseTarget(hex);
  for (int i = 0; i < 40; ++i) {
    const QByteArray prefix = prefixOf(20 + i * 3, i);
    const auto out = puzzle::solve(prefix, *target, o);
    ASSERT_TRUE(out.nonce);
    EXPECT_EQ(*out.nonce, sequential(prefix, targetBytes(hex))) << prefix.toStdString();
  }
}

TEST(PuzzleSolve, EasyTargetsAndLongPrefixes) {
  EXPECT_EQ(P::solve("anything", QString(64, u'f')).nonce, "0");
  EXPECT_EQ(P::solve("anything", QString(64, u'F')).nonce, "0");

  // "00" then 62 f: the first nonce whose digest starts with a zero byte.
  const QString hex = "00" + QString(62, u'f');
  const QByteArray prefix = "lrclib-challenge";
  const auto s = P::solve(QString::fromLatin1(prefix), hex);
  ASSERT_TRUE(s.nonce);
  const std::uint64_t n = s.nonce->toULongLong();
  EXPECT_EQ(n, sequential(prefix, targetBytes(hex)));
  EXPECT_EQ(digest(prefix, n).at(0), 0);
  for (std::uint64_t k = 0; k < n; ++k) EXPECT_NE(digest(prefix, k).at(0), 0);

  // A prefix of 10,000 bytes, not ASCII.
  const QString longPrefix = QString(5000, QChar(0x00e9));
  const auto l = P::solve(longPrefix, hex);
  ASSERT_TRUE(l.nonce);
  EXPECT_EQ(l.nonce->toULongLong(), sequential(longPrefix.toUtf8(), targetBytes(hex)));
}

TEST(PuzzleSolve, GivesUpAfterTheLimit) {
  puzzle::Options o;
  o.threads = 2;
  o.limitSeconds = 0.05;
  const auto s = P::solve("p", QString(64, u'0'), o);
  ASSERT_TRUE(s.failure);
  EXPECT_EQ(s.failure->errorDescription, "LRCLIB's puzzle took too long.");
}

TEST(PuzzleSolve, DestroyingASearchStopsItsWorkers) {
  std::promise<puzzle::Outcome> reported;
  auto search = std::make_unique<puzzle::Search>("p", *puzzle::parseTarget(QString(64, u'0')), puzzle::Options{},
                                                 [&](puzzle::Outcome o) { reported.set_value(o); });
  search.reset();  // joins; an impossible target would otherwise run for 240 s
  auto f = reported.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto out = f.get();
  EXPECT_FALSE(out.nonce);
  EXPECT_EQ(out.stop, puzzle::Stop::stopped);
}

}  // namespace
}  // namespace qo
