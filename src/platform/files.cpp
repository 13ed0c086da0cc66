// The file services built on OpenFile, the same on every OS.
#include <cstdio>

#include "platform/platform.h"

namespace platform {

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t maxBytes) {
  std::FILE* file = OpenFile(path, "rb");
  if (!file) return std::nullopt;
  std::string text(maxBytes, '\0');
  const std::size_t got = std::fread(text.data(), 1, maxBytes, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  text.resize(got);
  return text;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = OpenFile(path, "ab");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace platform
