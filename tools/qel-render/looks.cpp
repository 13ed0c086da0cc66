/*
 * Turns the variations of a render into plugin instances with their parameters set. ResolveLooks
 * merges and checks the settings without calling the plugin, InstantiateLooks makes an instance
 * per look and applies them, and ReleaseLooks gives the instances back. The looks vector carries
 * the state through all three. When InstantiateLooks stops early, the looks it had not reached
 * keep a null instance, which ReleaseLooks skips.
 */
#include "looks.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace qelrender {

Status ResolveLooks(const Options& options, const std::vector<qelhost::ParameterInfo>& parameters,
                    const std::string& pluginName, std::vector<Look>& looks) {
  std::string error;
  for (const Variation& variation : options.variations) {
    Look look;
    look.name = variation.name;
    // A repeated parameter is overwritten where it first stood: a=1, b=2, a=3 ends as a=3, b=2.
    // The key is the resolved index, not the text of the assignment.
    std::map<FFUInt32, std::size_t> slot;  // parameter index -> position in look.settings
    std::vector<std::string> all = options.settings;
    all.insert(all.end(), variation.settings.begin(), variation.settings.end());
    // Runs parallel to `all`: origins[i] tells where all[i] came from, so both must be joined in
    // the same order and have equal lengths.
    std::vector<std::string> origins = options.origins;
    origins.insert(origins.end(), variation.origins.begin(), variation.origins.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string& assignment = all[i];
      const auto setting = qelhost::ResolveSetting(parameters, assignment, &error);
      if (!setting) {
        // A line of a settings file is named by file and line.
        const std::string where = origins[i].empty() ? "--set " + assignment : origins[i] + ": " + assignment;
        const std::string look = variation.name.empty() ? "" : " (variation " + variation.name + ")";
        std::string list;
        // Tests for a prefix; the long parameter list is added only when the name was wrong, not
        // when the value was.
        if (error.rfind("unknown parameter", 0) == 0)
          list = "Parameters of " + pluginName + ":\n" + qelhost::DescribeParameterList(parameters);
        return Status::Usage(where + look + ": " + error, list);
      }
      if (const auto it = slot.find(setting->index); it != slot.end()) {
        look.settings[it->second] = *setting;
      } else {
        slot[setting->index] = look.settings.size();
        look.settings.push_back(*setting);
      }
    }
    looks.push_back(std::move(look));
  }
  return {};
}

Status InstantiateLooks(PluginSession& plugin, int width, int height, std::vector<Look>& looks) {
  qelhost::PluginHost& host = plugin.Host();
  for (Look& look : looks) {
    plugin.Target().Bind();
    look.instance = host.Instantiate(plugin.Target().Viewport());
    if (!look.instance) {
      return Status::Failure("the plugin failed to instantiate at " + std::to_string(width) + "x" +
                             std::to_string(height))
          .Then(plugin.Violations());
    }
    host.SetHostInfo(look.instance, "qel-render", "1.0");
    for (const qelhost::ParameterSetting& s : look.settings) {
      char value[64];
      std::snprintf(value, sizeof value, "%g", static_cast<double>(s.value));
      if (host.SetParameter(look.instance, s.index, s.value) != ffgl::kSuccess)
        return Status::Failure("the plugin refused " + s.name + " = " + value);
      const std::optional<float> stored = host.GetParameter(look.instance, s.index);
      // The comparison is exact, and a value that cannot be read back counts as different and
      // prints as nan. Either way the render goes on.
      if (!stored || *stored != s.value) {
        char readBack[64];
        std::snprintf(readBack, sizeof readBack, "%g", stored ? static_cast<double>(*stored) : std::nan(""));
        PrintNow("warning: " + s.name + " was set to " + value + " but reads back as " + readBack);
      }
    }
  }
  return {};
}

Status ReleaseLooks(qelhost::PluginHost& host, std::vector<Look>& looks) {
  Status status;
  for (Look& look : looks) {
    // A failure does not end the loop, so the remaining instances are still released. The handles
    // stay in the looks, so call this once per set.
    if (look.instance && host.Deinstantiate(look.instance) != ffgl::kSuccess)
      status.Then(Status::Failure("de-instantiation failed"));
  }
  return status;
}

}  // namespace qelrender
