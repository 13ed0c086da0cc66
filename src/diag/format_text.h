// printf-style formatting into a string of whatever length the values need.
#pragma once

#include <string>

namespace fxdiag {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
FormatText(const char* format, ...);

}  // namespace fxdiag
