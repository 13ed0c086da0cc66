/*
 * Turns a NAME=VALUE text into a parameter index and a float, checked against the list of
 * parameters a plugin reports, and prints that list for the user. ResolveSetting splits the text,
 * looks up the name and then reads the value by the parameter's type. Names are tried exactly
 * before loosely, both for parameters and for options. A refused assignment returns nullopt with a
 * message that says why.
 */
#include "qelhost/param_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qelhost {
namespace {

// Folds ASCII letters only and ignores the locale; bytes of multi-byte UTF-8 characters pass
// through unchanged.
char Fold(char c) {
  if (c == '_') return ' ';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Case-insensitive, with '_' and ' ' alike.
bool LooseEqual(std::string_view a, std::string_view b) {
  // Folding maps one character to one character, so texts of different length can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<float> ParseNumber(std::string_view text) {
  // std::from_chars does not accept a leading '+', so it is dropped first: "+0.5" reads as 0.5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "0.5x" is refused. "inf" and "nan" do parse, and the
  // isfinite test is what keeps them out.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string Number(float value) {
  char buffer[32];
  // %g gives six significant digits without trailing zeros, so the float 0.1 prints as "0.1" and
  // not as its longer double expansion.
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

const char* KindName(FFUInt32 type) {
  switch (type) {
    case ffgl::kTypeBoolean:
      return "boolean";
    case ffgl::kTypeEvent:
      return "event";
    case ffgl::kTypeStandard:
      return "ranged";
    case ffgl::kTypeOption:
      return "option";
    case ffgl::kTypeInteger:
      return "integer";
    case ffgl::kTypeText:
      return "text";
    default:
      return "unknown kind";
  }
}

// Without a range from the plugin, 0 to 1 applies. Both the check in ResolveSetting and the
// printed list use this, so they agree.
std::pair<float, float> RangeOf(const ParameterInfo& p) {
  return p.hasRange ? std::make_pair(p.min, p.max) : std::make_pair(0.f, 1.f);
}

std::string OptionList(const ParameterInfo& p) {
  std::string list;
  for (std::size_t i = 0; i < p.options.size(); ++i) {
    if (i) list += ", ";
    list += "\"" + p.options[i].name + "\"";
  }
  return list;
}

std::string NameList(const std::vector<ParameterInfo>& parameters) {
  std::string list;
  for (const ParameterInfo& p : parameters) {
    if (!list.empty()) list += ", ";
    list += p.name;
  }
  return list;
}

// Two passes, so that an exact spelling wins over loose matches. With parameters "Blur_Size" and
// "blur size", the name "blur size" picks the second, while "BLUR SIZE" matches both and is
// refused as ambiguous. The result points into `parameters` and is valid only as long as that
// vector is unchanged.
const ParameterInfo* FindParameter(const std::vector<ParameterInfo>& parameters, std::string_view name,
                                   std::string* error) {
  for (const ParameterInfo& p : parameters) {
    if (p.name == name || (!p.displayName.empty() && p.displayName == name)) return &p;
  }
  const ParameterInfo* found = nullptr;
  for (const ParameterInfo& p : parameters) {
    if (LooseEqual(p.name, name) || (!p.displayName.empty() && LooseEqual(p.displayName, name))) {
      if (found && found != &p) {
        *error =
            "parameter name \"" + std::string(name) + "\" is ambiguous (" + found->name + ", " + p.name + ")";
        return nullptr;
      }
      found = &p;
    }
  }
  if (!found)
    *error = "unknown parameter \"" + std::string(name) + "\"; valid names: " + NameList(parameters);
  return found;
}

}  // namespace

std::optional<ParameterSetting> ResolveSetting(const std::vector<ParameterInfo>& parameters,
                                               std::string_view assignment, std::string* error) {
  std::string ignored;
  // Gives the code below a string to write to even when the caller passed no error pointer.
  std::string& message = error ? *error : ignored;
  // Splits at the first '=', so a value may contain more of them: "Mode=a=b" gives the name "Mode"
  // and the value "a=b".
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    message = "expected NAME=VALUE, got \"" + std::string(assignment) + "\"";
    return std::nullopt;
  }
  const std::string_view name = Trim(assignment.substr(0, equals));
  const std::string_view value = Trim(assignment.substr(equals + 1));
  const ParameterInfo* p = FindParameter(parameters, name, &message);
  if (!p) return std::nullopt;

  ParameterSetting setting;
  setting.index = p->index;
  setting.name = p->name;
  // Returns nullopt after writing the message, so each case can report and leave in one statement.
  auto bad = [&](const std::string& expected) -> std::optional<ParameterSetting> {
    message = "bad value \"" + std::string(value) + "\" for " + p->name + ": expected " + expected;
    return std::nullopt;
  };

  switch (p->type) {
    case ffgl::kTypeOption: {
      // Must come first: the message at the end of this case computes size() - 1, which would wrap
      // around for an empty list.
      if (p->options.empty()) return bad("an option, but the plugin lists none");
      for (const OptionInfo& o : p->options) {
        // The comma operator stores the value first and then returns the finished setting.
        if (o.name == value) return setting.value = o.value, setting;
      }
      for (const OptionInfo& o : p->options) {
        if (LooseEqual(o.name, value)) return setting.value = o.value, setting;
      }
      // An index is tried only after the names, so an option that is itself called "2" wins over
      // position 2. Parsing as unsigned refuses "-1".
      unsigned index = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
      if (!value.empty() && ec == std::errc() && end == value.data() + value.size() &&
          index < p->options.size()) {
        // Stores the option's own value, not its position: with values 0, 10 and 20, index 1 sets
        // 10.
        setting.value = p->options[index].value;
        return setting;
      }
      return bad("one of " + OptionList(*p) + " or an index 0.." + std::to_string(p->options.size() - 1));
    }
    case ffgl::kTypeBoolean:
    case ffgl::kTypeEvent: {
      for (const char* on : {"on", "true", "yes", "1"}) {
        if (LooseEqual(value, on)) return setting.value = 1.f, setting;
      }
      for (const char* off : {"off", "false", "no", "0"}) {
        if (LooseEqual(value, off)) return setting.value = 0.f, setting;
      }
      return bad("on/off, true/false, yes/no or 1/0");
    }
    case ffgl::kTypeStandard:
    case ffgl::kTypeInteger: {
      const auto [lo, hi] = RangeOf(*p);
      const std::string range = Number(lo) + " .. " + Number(hi);
      const bool integer = p->type == ffgl::kTypeInteger;
      const std::optional<float> number = ParseNumber(value);
      // Integers are parsed as floats and then checked for a fraction, so "3" and "3.0" pass while
      // "3.5" does not.
      if (!number || (integer && *number != std::floor(*number))) {
        return bad(std::string(integer ? "a whole number" : "a number") + " in " + range);
      }
      // Both ends belong to the range. A value outside it is refused, not clamped.
      if (*number < lo || *number > hi) return bad("a number in " + range);
      setting.value = *number;
      return setting;
    }
    default:
      message =
          std::string(KindName(p->type)) + " parameter " + p->name + " cannot be set from the command line";
      return std::nullopt;
  }
}

// Writes one line per parameter, such as "  Size: ranged 0 .. 1, default 0.5". The display name
// follows in brackets only when it adds something to the name.
std::string DescribeParameterList(const std::vector<ParameterInfo>& parameters) {
  std::string text;
  for (const ParameterInfo& p : parameters) {
    text += "  " + p.name;
    if (!p.displayName.empty() && p.displayName != p.name) text += " (" + p.displayName + ")";
    text += std::string(": ") + KindName(p.type);
    // Appended piece by piece: GCC 12 at -O3 (the Windows build) misreads
    // `" " + std::string` as an overlapping memcpy (-Werror=restrict).
    if (p.type == ffgl::kTypeOption) {
      text += ' ';
      text += OptionList(p);
    } else if (p.type == ffgl::kTypeStandard || p.type == ffgl::kTypeInteger) {
      const auto [lo, hi] = RangeOf(p);
      text += ' ';
      text += Number(lo);
      text += " .. ";
      text += Number(hi);
    }
    if (p.type == ffgl::kTypeOption) {
      // Rounds the default to a position in the option list, so 1.0 names the second option.
      // Outside the list, the default is left out of the line.
      const long index = std::lround(p.defaultValue);
      if (index >= 0 && static_cast<std::size_t>(index) < p.options.size()) {
        text += ", default \"" + p.options[static_cast<std::size_t>(index)].name + "\"";
      }
    } else if (p.type == ffgl::kTypeBoolean) {
      // The default is a float, so 0.5 and above counts as on.
      text += p.defaultValue >= 0.5f ? ", default on" : ", default off";
    } else {
      text += ", default " + Number(p.defaultValue);
    }
    text += "\n";
  }
  return text;
}

}  // namespace qelhost
