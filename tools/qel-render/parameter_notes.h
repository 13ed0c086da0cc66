// What each of the plugin's parameters does, in one line, for --list and the
// README's parameter table: the note of its row in the plugin's parameter
// table, found by internal name; a parameter the plugin publishes without a
// row there is listed without one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qelhost/param_settings.h"

namespace qelrender {

// The note for a parameter's internal name; empty when there is none.
std::string_view ParameterNote(std::string_view name);

// --list: each parameter's kind, range and default (DescribeParameterList)
// followed by an indented line saying what it does.
std::string DescribeParametersWithNotes(const std::vector<qelhost::ParameterInfo>& parameters);

}  // namespace qelrender
