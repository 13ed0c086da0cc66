#include "sdk/program_binaries.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace ffglex {
namespace {

constexpr char kMagic[8] = {'Q', 'E', 'L', 'P', 'R', 'O', 'G', '1'};
constexpr std::size_t kMostFileBytes = 64u << 20;

// What identifies a program's binary: the driver and two hashes of the
// sources with their length.
struct Key {
  std::string driver;
  std::uint64_t sourceHash = 0, sourceCheck = 0, sourceLength = 0;

  std::string MemoryKey() const {
    char text[64];
    std::snprintf(text, sizeof text, "%016llx%016llx%llx", static_cast<unsigned long long>(sourceHash),
                  static_cast<unsigned long long>(sourceCheck),
                  static_cast<unsigned long long>(sourceLength));
    return driver + '\n' + text;
  }
};

std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 1469598103934665603ull) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// A second hash of another kind, so that two sources that collide in one
// do not also collide in the other.
std::uint64_t Polynomial(std::string_view bytes) {
  std::uint64_t hash = 0;
  for (unsigned char c : bytes) hash = hash * 0x9E3779B97F4A7C15ull + c + 1;
  return hash;
}

std::string GLText(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "";
}

Key KeyOf(const std::string& vertexSource, const std::string& fragmentSource) {
  Key key;
  key.driver = GLText(GL_VENDOR) + '\n' + GLText(GL_RENDERER) + '\n' + GLText(GL_VERSION);
  std::string sources = vertexSource;
  sources.push_back('\0');
  sources += fragmentSource;
  key.sourceHash = Fnv1a(sources);
  key.sourceCheck = Polynomial(sources);
  key.sourceLength = sources.size();
  return key;
}

struct Binary {
  GLenum format = 0;
  std::vector<char> bytes;
};

struct Store {
  std::mutex mutex;
  std::string folder;
  std::map<std::string, Binary> binaries;
  ProgramBinaryCounts counts;
};

Store& TheStore() {
  static Store store;
  return store;
}

bool EntryPointsPresent() { return glProgramBinary && glGetProgramBinary && glProgramParameteri; }

bool gOnEveryDriver = false;

// Mesa keeps every program it compiles in its own disk cache (when that is
// on, which is also when it offers binary formats), and with that cache warm
// a program compiled from its sources is ready sooner than one linked from a
// binary of ours, which is linked on the render thread when the program is
// asked for (every program at once where the driver compiles in the
// background). Measured on the software renderer at 1280 x 720 with both
// caches warm: 1.9 s to the first frame with our binaries, 0.35 s without.
bool DriverKeepsItsOwn() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return version && std::strstr(version, "Mesa") != nullptr;
}

// The binary formats the current context's driver takes.
std::vector<GLint> Formats() {
  GLint count = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
  std::vector<GLint> formats(static_cast<std::size_t>(std::max(count, 0)));
  if (!formats.empty()) glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
  return formats;
}

// Whether binaries are kept and loaded for the current context's driver.
bool StoreActive() {
  return EntryPointsPresent() && (gOnEveryDriver || !DriverKeepsItsOwn()) && !Formats().empty();
}

std::string FileName(const Key& key) {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx.bin",
                static_cast<unsigned long long>(Fnv1a(key.driver, key.sourceHash ^ key.sourceCheck)));
  return name;
}

template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <typename T>
bool Take(std::string_view& in, T* value) {
  if (in.size() < sizeof(T)) return false;
  std::memcpy(value, in.data(), sizeof(T));
  in.remove_prefix(sizeof(T));
  return true;
}

std::string FileBytes(const Key& key, const Binary& binary) {
  std::string out(kMagic, sizeof kMagic);
  Put<std::uint32_t>(out, binary.format);
  Put<std::uint64_t>(out, key.sourceHash);
  Put<std::uint64_t>(out, key.sourceCheck);
  Put<std::uint64_t>(out, key.sourceLength);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(key.driver.size()));
  Put<std::uint64_t>(out, binary.bytes.size());
  Put<std::uint64_t>(out, Fnv1a(std::string_view(binary.bytes.data(), binary.bytes.size())));
  out += key.driver;
  out.append(binary.bytes.data(), binary.bytes.size());
  return out;
}

// The binary in a file's bytes when they belong to `key` and are whole.
std::optional<Binary> ReadFileBytes(std::string_view in, const Key& key) {
  if (in.size() < sizeof kMagic || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  in.remove_prefix(sizeof kMagic);
  std::uint32_t format = 0, driverLength = 0;
  std::uint64_t hash = 0, check = 0, length = 0, bytes = 0, checksum = 0;
  if (!Take(in, &format) || !Take(in, &hash) || !Take(in, &check) || !Take(in, &length) ||
      !Take(in, &driverLength) || !Take(in, &bytes) || !Take(in, &checksum))
    return std::nullopt;
  if (hash != key.sourceHash || check != key.sourceCheck || length != key.sourceLength ||
      driverLength != key.driver.size() || in.size() != driverLength + bytes ||
      in.substr(0, driverLength) != key.driver)
    return std::nullopt;
  in.remove_prefix(driverLength);
  if (Fnv1a(in) != checksum) return std::nullopt;  // cut short or damaged
  Binary binary;
  binary.format = format;
  binary.bytes.assign(in.begin(), in.end());
  return binary;
}

// Writes under a name of its own, then renames: a reader sees the whole
// file or none. A failure leaves nothing behind.
bool WriteFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  // The plugin's folder and this one under it, made when missing.
  std::string parent = folder;
  while (!parent.empty() && (parent.back() == '/' || parent.back() == platform::kPathSeparator))
    parent.pop_back();
  const std::size_t cut = parent.find_last_of(std::string("/") + platform::kPathSeparator);
  if (cut != std::string::npos) platform::CreateFolder(parent.substr(0, cut));
  if (!platform::CreateFolder(parent)) return false;
  static int written = 0;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%llx-%d.part",
                static_cast<unsigned long long>(platform::MonotonicSeconds() * 1e6), ++written);
  const std::string part = folder + name + suffix;
  if (platform::WriteNewFile(part, bytes) && platform::MoveFileOver(part, folder + name)) return true;
  platform::RemoveFile(part);
  return false;
}

// The driver links a program from a binary; 0 when it rejects it.
GLuint LinkBinary(const Binary& binary) {
  const std::vector<GLint> formats = Formats();
  if (std::find(formats.begin(), formats.end(), static_cast<GLint>(binary.format)) == formats.end()) return 0;
  const GLuint program = glCreateProgram();
  if (!program) return 0;
  glProgramBinary(program, binary.format, binary.bytes.data(), static_cast<GLsizei>(binary.bytes.size()));
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return program;
  glDeleteProgram(program);
  // A rejected binary is an answer, not an error the host should find pending.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  return 0;
}

}  // namespace

void SetProgramBinaryFolder(std::string folder) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  if (!folder.empty() && folder.back() != '/' && folder.back() != platform::kPathSeparator)
    folder += platform::kPathSeparator;
  store.folder = std::move(folder);
}

GLuint LoadProgramBinary(const std::string& vertexSource, const std::string& fragmentSource) {
  if (!StoreActive()) return 0;
  const Key key = KeyOf(vertexSource, fragmentSource);
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  const std::string memoryKey = key.MemoryKey();
  auto kept = store.binaries.find(memoryKey);
  bool fromDisk = false;
  if (kept == store.binaries.end()) {
    if (store.folder.empty()) return 0;
    const std::optional<std::string> bytes =
        platform::ReadFileStart(store.folder + FileName(key), kMostFileBytes);
    const std::optional<Binary> binary = bytes ? ReadFileBytes(*bytes, key) : std::nullopt;
    if (!binary) return 0;
    kept = store.binaries.emplace(memoryKey, *binary).first;
    fromDisk = true;
  }
  const GLuint program = LinkBinary(kept->second);
  if (!program) {
    // A driver update can make a kept binary useless: dropped, and compiled again.
    ++store.counts.rejected;
    store.binaries.erase(kept);
    if (!store.folder.empty()) platform::RemoveFile(store.folder + FileName(key));
    return 0;
  }
  ++(fromDisk ? store.counts.loadedFromDisk : store.counts.loadedFromMemory);
  return program;
}

void MarkBinaryRetrievable(GLuint program) {
  if (program && StoreActive()) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
}

void KeepProgramBinary(GLuint program, const std::string& vertexSource, const std::string& fragmentSource) {
  if (!program || !StoreActive()) return;
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  Binary binary;
  binary.bytes.resize(static_cast<std::size_t>(length));
  GLsizei got = 0;
  glGetProgramBinary(program, length, &got, &binary.format, binary.bytes.data());
  if (got <= 0) return;
  binary.bytes.resize(static_cast<std::size_t>(got));
  const Key key = KeyOf(vertexSource, fragmentSource);
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  ++store.counts.kept;
  if (!store.folder.empty() && WriteFile(store.folder, FileName(key), FileBytes(key, binary)))
    ++store.counts.written;
  store.binaries[key.MemoryKey()] = std::move(binary);
}

ProgramBinaryCounts ProgramBinaryStoreCounts() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.counts;
}

std::string ProgramBinaryPath(const std::string& vertexSource, const std::string& fragmentSource) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.folder.empty() ? std::string() : store.folder + FileName(KeyOf(vertexSource, fragmentSource));
}

void KeepProgramBinariesOnEveryDriver(bool every) { gOnEveryDriver = every; }

void ForgetProgramBinariesInMemory() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.binaries.clear();
}

}  // namespace ffglex
