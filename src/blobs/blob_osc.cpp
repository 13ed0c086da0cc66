/*
 * Packs a frame's live tracks into one OSC bundle and sends it as a single UDP datagram. The first
 * SendFrame runs Configure, which leaves a socket behind only for a usable target; from then on,
 * having a socket is what switches sending on. Exceptions thrown while opening, packing or sending
 * are caught here, at the cost of the output or of one bundle.
 */
#include "blobs/blob_osc.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>

#include "diag/perf_log.h"
#include "ip/UdpSocket.h"
#include "osc/OscOutboundPacketStream.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kPacketBytes = 2048;  // 16 blobs take under 700 bytes

// Decides both the count in the frame message and which tracks are written, so the two agree.
bool Live(const BlobTrack& track) { return track.missed <= kLiveMisses; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<OscTarget> ParseOscTarget(std::string_view text) {
  text = Trim(text);
  // Splitting at the last colon turns "a:b:9000" into host "a:b", which the loop below then
  // refuses.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
  const std::string_view host = text.substr(0, colon), portText = text.substr(colon + 1);
  for (char c : host)
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':') return std::nullopt;
  int port = 0;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars stops at the first non-digit without an error, so "9000x" is caught only by the end
  // check; "70000" parses and fails the range.
  if (error != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
    return std::nullopt;
  return OscTarget{std::string(host), port};
}

bool PackBlobBundle(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks, std::vector<char>& out) {
  std::int32_t live = 0;
  for (const BlobTrack& track : tracks) live += Live(track) ? 1 : 0;
  if (live == 0) return false;
  out.assign(kPacketBytes, '\0');
  try {
    osc::OutboundPacketStream p(out.data(), out.size());
    p << osc::BeginBundleImmediate;
    // Subtracted in double, then narrowed: the C++ type of each streamed value selects its OSC
    // type tag.
    const float latencyMs = static_cast<float>((stamp.hostTime - stamp.inputTime) * 1000.0);
    p << osc::BeginMessage("/qel/frame") << stamp.frame << stamp.inputFrame << stamp.hostTime << live
      << latencyMs << osc::EndMessage;
    for (const BlobTrack& track : tracks) {
      if (!Live(track)) continue;
      // Track boxes are in field uv with y up; the picture's origin is top left.
      const float x0 = track.box[0], y0 = track.box[1], x1 = track.box[2], y1 = track.box[3];
      // A box 0.2, 0.6, 0.4, 0.9 goes out as centre 0.3, 0.25 and size 0.2, 0.3.
      p << osc::BeginMessage("/qel/blob") << track.id << 0.5f * (x0 + x1) << 1.0f - 0.5f * (y0 + y1)
        << x1 - x0 << y1 - y0 << track.alpha << osc::EndMessage;
    }
    p << osc::EndBundle;
    out.resize(p.Size());
  } catch (const std::exception&) {
    out.clear();
    return false;
  }
  return true;
}

struct BlobOscSender::Socket {
  explicit Socket(const IpEndpointName& target) : udp(target) {}
  UdpTransmitSocket udp;
};

BlobOscSender::BlobOscSender() = default;
// Defined here because unique_ptr needs the complete Socket to delete it.
BlobOscSender::~BlobOscSender() = default;

void BlobOscSender::Configure() {
  // Set before the lookup, so a failed one is not repeated every frame.
  configured_ = true;
  std::optional<std::string> text = platform::GetEnv("QEL_OSC");
  std::string from = "QEL_OSC";
  // A set variable, even a malformed one, keeps the files from being tried; likewise the first
  // readable file ends the search.
  if (!text) {
    for (const std::string& folder : fxdiag::SystemPerfServices().CandidateFolders()) {
      text = platform::ReadFileStart(folder + "osc.txt", 256);
      if (text) {
        from = folder + "osc.txt";
        break;
      }
    }
  }
  if (!text) return;  // not asked for: off
  const std::optional<OscTarget> target = ParseOscTarget(*text);
  try {
    if (target) {
      const IpEndpointName endpoint(target->host.c_str(), target->port);
      if (endpoint.address != IpEndpointName::ANY_ADDRESS) socket_ = std::make_unique<Socket>(endpoint);
    }
  } catch (const std::exception&) {
    socket_.reset();
  }
  if (!socket_) {
    std::fprintf(stderr, "Qel Blobs: OSC off, %s is not a usable host:port\n", from.c_str());
    std::fflush(stderr);
  }
}

void BlobOscSender::SendFrame(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks) {
  if (!configured_) Configure();
  if (!socket_) return;
  if (!PackBlobBundle(stamp, tracks, packet_)) return;
  try {
    socket_->udp.Send(packet_.data(), packet_.size());
  } catch (const std::exception&) {
    // Nobody listening (a refusal reported by the previous datagram), no
    // route, a full buffer: the bundle is dropped.
  }
}
