// The plugin's own folders: the QelFX folders under the documents folders,
// in the order the diagnostics and the blob data out look in them, and the
// user's documents folder on Linux.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(PluginFolders, DocumentsFirstThenTheProfileFolders) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    std::optional<std::string> documents;
    Env env;
    char separator;
    bool profileFolders;
    std::vector<std::string> folders;
  } cases[] = {
      {"linux", "/home/ana/Documents", {}, '/', false, {"/home/ana/Documents/QelFX/"}},
      {"linuxTrailingSeparator", "/home/ana/Docs/", {}, '/', false, {"/home/ana/Docs/QelFX/"}},
      {"linuxNone", std::nullopt, {{"USERPROFILE", "/x"}}, '/', false, {}},
      {"windowsAll",
       "C:\\Users\\Ana\\Documents",
       {{"OneDrive", "C:\\Users\\Ana\\OneDrive"},
        {"USERPROFILE", "C:\\Users\\Ana"},
        {"PUBLIC", "C:\\Users\\Public"}},
       '\\',
       true,
       {"C:\\Users\\Ana\\Documents\\QelFX\\", "C:\\Users\\Ana\\OneDrive\\Documents\\QelFX\\",
        "C:\\Users\\Ana\\Documents\\QelFX\\", "C:\\Users\\Public\\Documents\\QelFX\\"}},
      // No shell answer; an empty variable would point at the drive's root.
      {"windowsNoShell",
       std::nullopt,
       {{"OneDrive", ""}, {"USERPROFILE", "D:\\Profiles\\Ana\\"}},
       '\\',
       true,
       {"D:\\Profiles\\Ana\\Documents\\QelFX\\"}},
      {"windowsEmptyShellAnswer",
       "",
       {{"PUBLIC", "C:\\Users\\Public"}},
       '\\',
       true,
       {"C:\\Users\\Public\\Documents\\QelFX\\"}},
  };
  for (const auto& c : cases) {
    platform::PluginFolderSources sources;
    sources.documents = c.documents;
    sources.env = [&env = c.env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    sources.separator = c.separator;
    sources.profileFolders = c.profileFolders;
    EXPECT_EQ(platform::PluginFoldersFrom(sources), c.folders) << c.name;
  }
}

// The user's documents folder on Linux: XDG_DOCUMENTS_DIR when it holds an
// absolute path, else $HOME/Documents; never a folder relative to the
// host's working directory.
TEST(UserDocumentsFolder, FollowsXdgThenHome) {
  const struct {
    const char* xdg;   // null: unset
    const char* home;  // null: unset
    std::optional<std::string> folder;
  } cases[] = {
      {"/data/ana/Docs", "/home/ana", "/data/ana/Docs"},
      {nullptr, "/home/ana", "/home/ana/Documents"},
      {"", "/home/ana", "/home/ana/Documents"},
      {"Docs", "/home/ana", "/home/ana/Documents"},
      {nullptr, "", std::nullopt},
      {nullptr, "relative/home", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto put = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  const std::optional<std::string> xdg = saved("XDG_DOCUMENTS_DIR"), home = saved("HOME");
  for (const auto& c : cases) {
    put("XDG_DOCUMENTS_DIR", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(platform::UserDocumentsFolder(), c.folder)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  put("XDG_DOCUMENTS_DIR", xdg ? xdg->c_str() : nullptr);
  put("HOME", home ? home->c_str() : nullptr);
}

}  // namespace
