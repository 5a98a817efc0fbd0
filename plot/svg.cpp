/*
 * Formats text, numbers and times for SVG labels and estimates how wide a label will be. The
 * number and clock helpers build on the printf-style formatter, which returns a fresh string.
 * Nothing is kept between calls.
 */
#include "plot/svg.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/records.h"

namespace pelorin {

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
          out += '?';
        else
          out += c;
    }
  }
  return out;
}

std::string textf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // Formatting uses up an argument list, so the measuring pass and the writing pass each need
  // their own.
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::vector<char> text(static_cast<std::size_t>(needed > 0 ? needed : 0) + 1);
  std::vsnprintf(text.data(), text.size(), fmt, again);
  va_end(again);
  return std::string(text.data());
}

std::string shortNumber(double value) {
  if (!std::isfinite(value)) return "?";
  if (std::fabs(value) >= 1e7) return textf("%.3g", value);
  // Two decimals guarantee a point at which the stripping of zeros stops: 10 becomes "10.00", then
  // "10.", then "10".
  std::string text = textf("%.2f", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A small negative such as -0.001 rounds to "-0.00" and is stripped to "-0".
  if (text == "-0") text = "0";
  return text;
}

std::string clockText(int ms) {
  // Times wrap at the day's end, so exactly one day reads "00:00".
  int t = ms % DAY_MS;
  int h = t / 3600000, m = t % 3600000 / 60000, s = t % 60000 / 1000;
  return s ? textf("%02d:%02d:%02d", h, m, s) : textf("%02d:%02d", h, m);
}

double textWidth(const std::string& text, double size) {
  double width = 0;
  for (unsigned char c : text) {
    if (c >= 0x80 && c < 0xC0) continue;  // continuation bytes of one character
    width += (c == ' ' || c == '.' || c == ':' || c == 'i' || c == 'l') ? 0.36 : 0.64;
  }
  return width * size;
}

}  // namespace pelorin
