// The file and folder services built on the OS-specific ones, the same on
// every OS.
#include <cstdio>
#include <initializer_list>

#include "platform/platform.h"

namespace platform {

// Reads at most maxBytes from the start. A shorter file gives a shorter string and an empty file
// an empty string; nothing is returned only when opening or reading fails.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t maxBytes) {
  std::FILE* file = OpenFile(path, "rb");
  if (!file) return std::nullopt;
  std::string text(maxBytes, '\0');
  const std::size_t got = std::fread(text.data(), 1, maxBytes, file);
  // A short count alone is no error, as the file may simply end; ferror tells the two apart and
  // has to be asked before fclose.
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
  // fclose comes first in the condition so that it runs even after a short write. Its result
  // counts too, since buffered bytes may reach the disk, or fail to, only at the close.
  return std::fclose(file) == 0 && written;
}

// Mode "wb" empties a file that already exists, and a failed write can leave a partial one.
bool WriteNewFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = OpenFile(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::vector<std::string> PluginFoldersFrom(const PluginFolderSources& sources) {
  const char separator = sources.separator;
  // base + separator + each part + separator, without doubling a separator
  // that the base already ends in.
  auto under = [separator](std::string base, std::initializer_list<const char*> parts) {
    while (!base.empty() && (base.back() == separator || base.back() == '/')) base.pop_back();
    for (const char* part : parts) {
      base += separator;
      base += part;
    }
    base += separator;
    return base;
  };
  std::vector<std::string> folders;
  if (sources.documents && !sources.documents->empty())
    folders.push_back(under(*sources.documents, {"QelFX"}));
  if (sources.profileFolders && sources.env) {
    // Unset or empty variables are skipped. Nothing removes duplicates or checks that a folder
    // exists, so the documents folder can appear a second time through USERPROFILE.
    for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
      const std::optional<std::string> value = sources.env(variable);
      if (value && !value->empty()) folders.push_back(under(*value, {"Documents", "QelFX"}));
    }
  }
  return folders;
}

std::vector<std::string> PluginFolders() {
  PluginFolderSources sources;
  sources.documents = UserDocumentsFolder();
  sources.env = [](const char* name) { return GetEnv(name); };
  sources.separator = kPathSeparator;
#ifdef _WIN32
  sources.profileFolders = true;
#endif
  return PluginFoldersFrom(sources);
}

}  // namespace platform
