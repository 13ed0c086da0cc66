#include "qelhost/osc_receiver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "ip/PacketListener.h"
#include "ip/UdpSocket.h"
#include "osc/OscOutboundPacketStream.h"
#include "osc/OscReceivedElements.h"

#ifdef _WIN32
#include <process.h>
#define QEL_GETPID _getpid
#else
#include <unistd.h>
#define QEL_GETPID getpid
#endif

namespace qelhost {
namespace {

constexpr const char* kMarkerAddress = "/qelhost/marker";

}  // namespace

// Shared by the reader thread and the owner. The mutex guards frames, malformed and markerSeen;
// markerSent is touched by Drain alone and without the lock, so Drain must not run on two threads
// at once. The object must not move, because the socket and the reader thread both hold its
// address.
struct OscBlobReceiver::State : PacketListener {
  explicit State(int port_) : port(port_), socket(IpEndpointName("127.0.0.1", port_), this) {}

  // Runs on the reader thread, once per datagram. The frame is built in a local variable and joins
  // the list only at the end, so a packet that throws halfway leaves the list untouched and just
  // raises the malformed count.
  void ProcessPacket(const char* data, int size, const IpEndpointName&) override {
    try {
      const osc::ReceivedPacket packet(data, size);
      if (packet.IsMessage()) {
        const osc::ReceivedMessage message(packet);
        if (std::strcmp(message.AddressPattern(), kMarkerAddress) == 0) {
          osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
          std::int32_t mark = 0;
          // EndMessage throws if arguments are left over, so a message must have exactly the
          // expected ones.
          args >> mark >> osc::EndMessage;
          std::lock_guard<std::mutex> lock(mutex);
          markerSeen = mark;
          changed.notify_all();
          return;
        }
        throw osc::MalformedMessageException("not a bundle");
      }
      const osc::ReceivedBundle bundle(packet);
      OscFrame frame;
      frame.bundles = 1;
      bool haveFrame = false, haveAlive = false;
      for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
        if (element->IsBundle()) throw osc::MalformedBundleException("nested bundle");
        const osc::ReceivedMessage message(*element);
        osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
        const char* address = message.AddressPattern();
        // The flags and conditions of this chain enforce the order in a bundle: one frame message,
        // one alive message, then blobs, then slots. A repeated frame message, or a blob after a
        // slot, falls through to the final throw.
        if (std::strcmp(address, "/qel/frame") == 0 && !haveFrame) {
          osc::int32 number = 0, input = 0, count = 0;
          double time = 0;
          float latency = 0;
          args >> number >> input >> time >> count >> latency >> osc::EndMessage;
          frame.frame = number;
          frame.inputFrame = input;
          frame.time = time;
          frame.count = count;
          frame.latencyMs = latency;
          haveFrame = true;
        } else if (std::strcmp(address, "/qel/alive") == 0 && haveFrame && !haveAlive) {
          // Takes a list of ids of any length, also an empty one; AsInt32 throws on an argument of
          // another type.
          for (auto arg = message.ArgumentsBegin(); arg != message.ArgumentsEnd(); ++arg)
            frame.alive.push_back(arg->AsInt32());
          haveAlive = true;
        } else if (std::strcmp(address, "/qel/blob") == 0 && haveAlive && frame.slots.empty()) {
          OscBlobRow row;
          osc::int32 id = 0, state = 0;
          args >> id >> row.x >> row.y >> row.width >> row.height >> row.alpha >> row.vx >> row.vy >> row.age >>
              state >> osc::EndMessage;
          // Each row repeats the frame's number and time, so it can be read without its frame.
          row.frame = frame.frame;
          row.time = frame.time;
          row.id = id;
          row.state = state;
          frame.blobs.push_back(row);
        } else if (std::strncmp(address, "/qel/slot/", 10) == 0 && haveAlive) {
          OscSlot slot;
          // The prefix is 10 characters long, so "/qel/slot/3" gives 3. Text that is not a number
          // gives 0 and fails the range check.
          slot.slot = std::atoi(address + 10);
          if (slot.slot < 1 || slot.slot > 16) throw osc::MalformedMessageException("no such slot");
          osc::int32 id = 0;
          args >> id >> slot.x >> slot.y >> slot.width >> slot.height >> slot.alpha >> slot.vx >> slot.vy >>
              osc::EndMessage;
          slot.id = id;
          frame.slots.push_back(slot);
        } else {
          throw osc::MalformedMessageException("unexpected message");
        }
      }
      // An alive message is accepted only after a frame message, so this one flag vouches for
      // both.
      if (!haveAlive) throw osc::MalformedBundleException("no frame or alive message");
      std::lock_guard<std::mutex> lock(mutex);
      if (!frames.empty()) {
        OscFrame& last = frames.back();
        // One frame may arrive split over several bundles that repeat the same frame and alive
        // messages. Their blobs and slots are appended to the last entry: two matching bundles in
        // a row leave one frame with bundles == 2. Only the last entry is compared, so bundles of
        // different frames must not interleave.
        if (last.frame == frame.frame && last.inputFrame == frame.inputFrame && last.time == frame.time &&
            last.alive == frame.alive) {
          last.blobs.insert(last.blobs.end(), frame.blobs.begin(), frame.blobs.end());
          last.slots.insert(last.slots.end(), frame.slots.begin(), frame.slots.end());
          ++last.bundles;
          return;
        }
      }
      frames.push_back(std::move(frame));
    } catch (const std::exception&) {
      std::lock_guard<std::mutex> lock(mutex);
      ++malformed;
    }
  }

  int port;
  UdpListeningReceiveSocket socket;
  std::thread reader;
  // Set once Run has returned; the destructor polls it to know that no further break is needed.
  std::atomic<bool> readerDone{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<OscFrame> frames;
  int malformed = 0;
  // Both markers start at -1, so the first Drain sends 0 and cannot be satisfied before that
  // marker arrives.
  std::int32_t markerSeen = -1;
  std::int32_t markerSent = -1;
};

std::unique_ptr<OscBlobReceiver> OscBlobReceiver::Open(std::string* error) {
  // Spreads processes over the ports: process id 1234 starts at 20000 + 1234 * 2 = 22468, then
  // tries 22475, 22482 and so on. The highest possible port is 59998 + 39 * 7 = 60271, still below
  // the 65535 limit.
  const int base = 20000 + static_cast<int>(QEL_GETPID() % 20000) * 2;
  for (int attempt = 0; attempt < 40; ++attempt) {
    try {
      auto state = std::make_unique<State>(base + attempt * 7);
      State* raw = state.get();
      // Started only after State is fully built, because the loop may call ProcessPacket at once.
      // The raw pointer stays valid when the unique_ptr moves into the receiver.
      raw->reader = std::thread([raw] {
        raw->socket.Run();
        raw->readerDone = true;
      });
      return std::unique_ptr<OscBlobReceiver>(new OscBlobReceiver(std::move(state)));
    } catch (const std::exception&) {
      // taken: try another port
    }
  }
  if (error) *error = "no free UDP port on 127.0.0.1 to receive the blob data";
  return nullptr;
}

OscBlobReceiver::OscBlobReceiver(std::unique_ptr<State> state) : state_(std::move(state)) {}

OscBlobReceiver::~OscBlobReceiver() {
  // The multiplexer clears its break flag when its loop starts, so a break
  // asked for before the reader thread got there is lost: ask again until
  // the loop has really ended.
  while (!state_->readerDone) {
    state_->socket.AsynchronousBreak();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (state_->reader.joinable()) state_->reader.join();
}

int OscBlobReceiver::Port() const { return state_->port; }

int OscBlobReceiver::Malformed() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->malformed;
}

std::vector<OscFrame> OscBlobReceiver::Drain() {
  const std::int32_t mark = ++state_->markerSent;
  try {
    char buffer[64];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage(kMarkerAddress) << mark << osc::EndMessage;
    // A failed send is swallowed; the wait below then runs into its timeout.
    UdpTransmitSocket(IpEndpointName("127.0.0.1", state_->port)).Send(p.Data(), p.Size());
  } catch (const std::exception&) {
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The wait releases the lock, so the reader can go on adding frames meanwhile. If the marker is
  // lost, Drain returns what has arrived after one second instead of hanging.
  state_->changed.wait_for(lock, std::chrono::seconds(1), [&] { return state_->markerSeen >= mark; });
  std::vector<OscFrame> frames;
  frames.swap(state_->frames);
  return frames;
}

bool SetOscTargetEnvironment(const std::string& target) {
#ifdef _WIN32
  return _putenv_s("QEL_OSC", target.c_str()) == 0;  // empty removes it
#else
  // An empty target removes the variable instead of setting it to an empty text; the 1 replaces an
  // existing value.
  return target.empty() ? unsetenv("QEL_OSC") == 0 : setenv("QEL_OSC", target.c_str(), 1) == 0;
#endif
}

}  // namespace qelhost
