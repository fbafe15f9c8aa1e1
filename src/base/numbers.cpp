/*
 * Parses and prints numbers with from_chars and to_chars, which never consult the locale. The
 * parsers accept a field only when it is consumed whole, and the formatters spell non-finite
 * values themselves.
 */
#include "base/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qo::num {

std::optional<double> parseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  // This first-character test turns away '+', white space and letters before any parsing.
  if (!(first == '-' || first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  // from_chars takes "-inf" and "-nan" too; a number has a digit right after the sign.
  for (char c : text)
    if (c == 'x' || c == 'X' || c == 'i' || c == 'I' || c == 'n' || c == 'N') return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Overflow sets ec, so "1e400" gives none; a trailing character leaves ptr short of the end.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> parseInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Base-10 from_chars takes only an optional '-' and digits, so "+1" fails and "1.5" stops at the
  // point.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string formatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, ec == std::errc() ? ptr : buf);
  // to_chars prints 1.0 as "1", so ".0" is added to mark a double; "1e+21" already holds an 'e'.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string formatFixed(double value, int digits) {
  if (!std::isfinite(value)) return formatDouble(value);
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  // If the text does not fit in the buffer, the shortest form is used instead.
  if (ec != std::errc()) return formatDouble(value);
  return std::string(buf, ptr);
}

}  // namespace qo::num
