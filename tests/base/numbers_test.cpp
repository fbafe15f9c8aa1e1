/*
 * Checks the locale-independent number helpers: strict parsing of doubles and integers, shortest
 * round-trip formatting that keeps at least one decimal, and fixed-point formatting.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "base/numbers.h"

using namespace qo::num;

TEST(Numbers, StrictParseTable) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // Only the whole string counts: surrounding spaces, a decimal comma, a leading plus, hex, inf,
  // nan and out-of-range exponents such as 1e999 are rejected, while a bare leading dot is
  // accepted.
  const Case cases[] = {
      {"0", 0.0},        {"-0.5", -0.5},       {"12.25", 12.25},     {".5", 0.5},          {"1e3", 1000.0},
      {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1,5", std::nullopt}, {"+1", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
      {"1e999", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDouble(c.text), c.want) << c.text;
}

TEST(Numbers, ShortestRoundTripWithOneDecimal) {
  EXPECT_EQ(formatDouble(1.0), "1.0");
  EXPECT_EQ(formatDouble(0.1), "0.1");
  EXPECT_EQ(formatDouble(-2.5), "-2.5");
  EXPECT_EQ(formatDouble(1e21), "1e+21");
  // Includes the smallest subnormal (5e-324) and the largest finite double, both of which must
  // parse back unchanged.
  for (double v : {0.3, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308})
    EXPECT_EQ(parseDouble(formatDouble(v)), v);
}

TEST(Numbers, IgnoresTheUsersLocale) {
  // A locale with a decimal comma must change nothing.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // Fails rather than skips when the German locale is not installed.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  EXPECT_EQ(formatDouble(0.3), "0.3");
  EXPECT_EQ(parseDouble("0.3"), 0.3);
  // 2.25 is exact in binary, so this is a true tie, and the expected result rounds it to the even
  // digit.
  EXPECT_EQ(formatFixed(2.25, 1), "2.2");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Numbers, Integers) {
  EXPECT_EQ(parseInteger("42"), 42);
  EXPECT_EQ(parseInteger("-7"), -7);
  EXPECT_EQ(parseInteger("4.2"), std::nullopt);
  EXPECT_EQ(parseInteger(" 4"), std::nullopt);
  // Twenty digits, about 1e20, exceed even the unsigned 64-bit range, so the parse fails instead
  // of wrapping.
  EXPECT_EQ(parseInteger("99999999999999999999"), std::nullopt);
}
