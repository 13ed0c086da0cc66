/*
 * Builds the parameter listing by asking for the description of one parameter at a time, which
 * lets each note from the plugin's table follow directly below its own parameter.
 */
#include "parameter_notes.h"

#include "params/param_table.h"

namespace qelrender {

std::string_view ParameterNote(std::string_view name) {
  const fxparams::ParamRow* row = fxparams::FindRow(name);
  return row ? row->note : std::string_view();
}

std::string DescribeParametersWithNotes(const std::vector<qelhost::ParameterInfo>& parameters) {
  std::string text;
  for (const qelhost::ParameterInfo& parameter : parameters) {
    text += qelhost::DescribeParameterList({parameter});
    const std::string_view note = ParameterNote(parameter.name);
    if (!note.empty()) {
      text += "      ";
      text += note;
      text += '\n';
    }
  }
  return text;
}

}  // namespace qelrender
