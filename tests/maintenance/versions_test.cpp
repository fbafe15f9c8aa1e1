/*
 * Tests the updater's version helpers. parseVersion either keeps every dot-separated piece as a
 * qint64 or rejects the whole string. isNewer compares two parsed versions after padding with
 * zeros.
 */
#include <gtest/gtest.h>

#include "maintenance/updater.h"

namespace qo {
namespace {

TEST(Versions, ParseKeepsEveryPieceOrNone) {
  // Each piece is kept as a number, so "10" stays ten and leading zeros are not significant.
  EXPECT_EQ(parseVersion("1.10.0"), (QList<qint64>{1, 10, 0}));
  // Each piece may take one leading sign, so "+2" and "-1" both parse.
  EXPECT_EQ(parseVersion("+2.-1"), (QList<qint64>{2, -1}));
  EXPECT_EQ(parseVersion("9223372036854775807"), (QList<qint64>{9223372036854775807LL}));
  // Rejected: empty pieces, spaces, letters, a lone or doubled sign, a superscript digit, and a
  // value one past qint64's maximum.
  for (const char* bad : {"", ".1", "1.", "1..2", "1.a", "1 .2", " 1", "1.2b", "9223372036854775808", "+", "+-1", "1.\u00b2"})
    EXPECT_FALSE(parseVersion(QString::fromUtf8(bad))) << bad;
}

TEST(Versions, NewerComparesNumbersAfterPaddingWithZeros) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // 1.10 beats 1.9 numerically. 1.2 and 1.2.0 are equal either way round. An unparsable version on
  // either side is never newer.
  for (const Case& c : {Case{"1.10", "1.9", true}, Case{"1.9", "1.10", false}, Case{"1.2", "1.2.0", false},
                        Case{"1.2.0", "1.2", false}, Case{"1.2.0.1", "1.2", true}, Case{"2", "1.99.99", true},
                        Case{"1.2", "?", false}, Case{"x", "1.0", false}, Case{"1.0", "1.0", false}})
    EXPECT_EQ(isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

}  // namespace
}  // namespace qo
