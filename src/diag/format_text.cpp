/*
 * Formats into a 256-byte stack buffer first, and again into a heap string sized from the measured
 * length only when the text does not fit.
 */
#include "diag/format_text.h"

#include <cstdarg>
#include <cstdio>

namespace fxdiag {

std::string FormatText(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof small)
    return std::string(small, static_cast<std::size_t>(length));
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  // The first vsnprintf used up args, so the list has to be restarted.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();  // the terminator
  return text;
}

}  // namespace fxdiag
