/*
 * Turns a text list of OSC destinations into targets. ParseOscTargets cuts the text into entries
 * at separators and '#' comments, and hands each to ParseOscTarget, which splits off the format,
 * host and port. A rejected entry is kept as text while parsing goes on, and no state outlives a
 * call.
 */
#include "data_out/osc_targets.h"

#include <cctype>
#include <charconv>

namespace {

// The cast matters: std::isspace is undefined for a negative char, which bytes above 127 can be.
bool Space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool Separator(char c) { return Space(c) || c == ',' || c == ';'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Space(text.front())) text.remove_prefix(1);
  while (!text.empty() && Space(text.back())) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The parser matches names against this table only, so a format left out of it is rejected as
// unknown.
constexpr OscFormat kFormats[] = {OscFormat::kQel, OscFormat::kTuioBlob, OscFormat::kTuioCursor};

}  // namespace

std::string_view OscFormatName(OscFormat format) {
  switch (format) {
    case OscFormat::kTuioBlob:
      return "tuio";
    case OscFormat::kTuioCursor:
      return "tuio-cur";
    case OscFormat::kQel:
      break;
  }
  return "qel";
}

std::optional<OscTarget> ParseOscTarget(std::string_view entry) {
  entry = Trim(entry);
  OscTarget target;
  const std::size_t at = entry.find('@');
  // An empty or space-padded name, as in "@h:1" or "qel @h:1", matches no format and fails.
  if (at != std::string_view::npos) {
    const std::string_view name = entry.substr(0, at);
    bool known = false;
    for (OscFormat format : kFormats)
      if (SameLetters(name, OscFormatName(format))) {
        target.format = format;
        known = true;
      }
    if (!known) return std::nullopt;
    entry.remove_prefix(at + 1);
  }
  // Splitting at the last colon leaves earlier ones in the host, where the loop below rejects
  // them: "a:b:9000" gives host "a:b".
  const std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= entry.size()) return std::nullopt;
  const std::string_view host = entry.substr(0, colon), portText = entry.substr(colon + 1);
  for (char c : host)
    if (Space(c) || c == ':' || c == '@' || c == ',' || c == ';') return std::nullopt;
  int port = 0;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The end check refuses trailing characters such as "80x"; overflow arrives as an error.
  if (error != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
    return std::nullopt;
  target.host = std::string(host);
  target.port = port;
  return target;
}

OscTargetList ParseOscTargets(std::string_view text) {
  OscTargetList list;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (Separator(text[i])) {
      ++i;
      continue;
    }
    // The character here is neither separator nor '#', so the entry is never empty and the outer
    // loop advances.
    const std::size_t start = i;
    while (i < text.size() && !Separator(text[i]) && text[i] != '#') ++i;
    const std::string_view entry = text.substr(start, i - start);
    if (std::optional<OscTarget> target = ParseOscTarget(entry))
      list.targets.push_back(std::move(*target));
    else
      list.malformed.emplace_back(entry);
  }
  return list;
}
