// Command-line parameter settings ("NAME=VALUE") resolved against the list a
// plugin publishes (PluginHost::DescribeParameters), so that nothing reaches
// the plugin that it did not declare.
//
// NAME: the internal name (Render_Scale) or the display name (Render Scale);
// an exact match wins, else a unique match ignoring case and treating '_' and
// ' ' alike. VALUE by kind:
//   option   an option name (exact, else ignoring case) or an option index;
//            the value sent is the option's element value (code 36)
//   boolean  on/off, true/false, yes/no, 1/0 (event parameters alike)
//   ranged   a number within the published range (code 41; 0..1 without one)
//   integer  a whole number within the range
// Text parameters cannot be set this way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelhost/plugin_host.h"

namespace qelhost {

struct ParameterSetting {
  FFUInt32 index = 0;
  float value = 0.f;
  std::string name;  // internal name, for messages
};

// Null with a message in *error (naming the valid parameters or values).
std::optional<ParameterSetting> ResolveSetting(const std::vector<ParameterInfo>& parameters,
                                               std::string_view assignment, std::string* error);

// "Name (Display Name): kind, range or options" for every parameter, one per line.
std::string DescribeParameterList(const std::vector<ParameterInfo>& parameters);

}  // namespace qelhost
