// The looks of a render (the variations): each a set of parameter settings,
// checked against the parameter list the plugin publishes before anything
// renders, and applied through the plugin's own parameter calls to an
// instance of its own.
#pragma once

#include <string>
#include <vector>

#include "plugin_session.h"
#include "qelhost/param_settings.h"
#include "render_options.h"
#include "status.h"

namespace qelrender {

struct Look {
  std::string name;                                 // empty for the single unnamed look
  std::vector<qelhost::ParameterSetting> settings;  // one per parameter, the last given
  FFInstanceID instance = nullptr;
};

// One look per variation: the settings for all of them, then its own; a
// later setting of a parameter replaces an earlier one. A setting the
// plugin would not take is a usage error naming it (by file and line when
// it came from a settings file).
Status ResolveLooks(const Options& options, const std::vector<qelhost::ParameterInfo>& parameters,
                    const std::string& pluginName, std::vector<Look>& looks);

// Gives each look its instance, made with the host's framebuffer bound as a
// host does, and sets its parameters; a value that reads back different is
// a warning.
Status InstantiateLooks(PluginSession& plugin, int width, int height, std::vector<Look>& looks);

// De-instantiates the looks that have an instance.
Status ReleaseLooks(qelhost::PluginHost& host, std::vector<Look>& looks);

}  // namespace qelrender
