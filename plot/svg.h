// Small helpers for writing SVG text.
#pragma once

#include <string>

namespace pelorin {

// text with the five XML special characters replaced by entities.
std::string xmlEscape(const std::string& text);

// A printf-style format into a string.
std::string textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A number for a label: at most two decimals, trailing zeros dropped ("10",
// "7.83", "-4.5"); very large magnitudes in exponent form.
std::string shortNumber(double value);

// A time of day as "hh:mm", or "hh:mm:ss" when the seconds are not zero.
std::string clockText(int ms);

// The width in px that a label in the picture's sans-serif font takes at the
// given size, estimated generously so that labels that pass do fit.
double textWidth(const std::string& text, double size);

}  // namespace pelorin
