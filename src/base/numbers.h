#pragma once

#include <optional>
#include <string>
#include <string_view>

// Numbers as text, always in the C locale whatever the user's locale says.
namespace qo::num {

// A strict decimal: the whole field must be one finite number, with no white space
// before or after; "1e3", "-0.5" and ".5" are accepted, "inf", "nan", "0x10", " 1"
// and "1," are not.
std::optional<double> parseDouble(std::string_view text);

// A whole number in the same strict form (no fraction, no exponent).
std::optional<long long> parseInteger(std::string_view text);

// Shortest text that reads back as the same double, always with at least one digit
// after the point: 1 -> "1.0", 0.1 -> "0.1", 1e21 -> "1e+21". Non-finite values give
// "nan", "inf" or "-inf".
std::string formatDouble(double value);

// Fixed number of digits after the point ("%.{digits}f" in the C locale).
std::string formatFixed(double value, int digits);

}  // namespace qo::num
