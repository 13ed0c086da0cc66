// Loading a plugin library through the platform's loader (dlopen on Linux,
// LoadLibraryW on Windows): failures that name the path and the reason, and
// UTF-8 paths whatever the loader takes underneath.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "qelhost/plugin_host.h"

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char kSystemLibrary[] = "kernel32.dll";
constexpr char kMissingLibrary[] = "no-such-folder\\Qel_Missing.dll";
#else
constexpr char kSystemLibrary[] = "libm.so.6";
constexpr char kMissingLibrary[] = "no-such-folder/Qel_Missing.so";
#endif

TEST(PluginLoader, FailuresNameThePathAndTheReason) {
  struct Case {
    const char* path;
    std::string expected;  // the message, or its start when the loader's reason follows
    bool reasonFollows;
  };
  const Case cases[] = {
      {kMissingLibrary, std::string("cannot load ") + kMissingLibrary + ": ", true},
      {kSystemLibrary, std::string(kSystemLibrary) + " does not export plugMain", false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(qelhost::PluginHost::Load(c.path, &error), nullptr) << c.path;
    if (c.reasonFollows) {
      EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
      EXPECT_GT(error.size(), c.expected.size()) << "no reason given: " << error;
    } else {
      EXPECT_EQ(error, c.expected);
    }
  }
}

// Hosts scan plugin folders with any name, a user's documents folder say.
TEST(PluginLoader, LoadsFromAFolderWithANonAsciiName) {
  const fs::path source = fs::absolute(fs::path(QEL_PLUGIN_PATH));
  ASSERT_TRUE(fs::exists(source)) << source << " (run the tests from the folder of the executable)";
  std::u8string name = u8"qel-plug-ins-\u00dcber-\u65e5\u672c-";
  for (char digit : std::to_string(std::random_device{}())) name += static_cast<char8_t>(digit);
  const fs::path folder = fs::temp_directory_path() / fs::path(name);
  fs::create_directories(folder);
  const fs::path copy = folder / source.filename();
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  const std::u8string utf8 = copy.u8string();
  {
    std::string error;
    auto host = qelhost::PluginHost::Load(std::string(utf8.begin(), utf8.end()), &error);
    ASSERT_TRUE(host) << error;
    EXPECT_TRUE(host->HasSetLogCallback());
    const auto info = host->Info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Qel Blobs");
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
