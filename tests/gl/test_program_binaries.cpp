// The program cache (sdk/program_binaries.h) on llvmpipe: a linked program's
// binary is kept in memory and in a folder, keyed by the driver and the
// sources; loaded instead of compiled; a binary the driver rejects is
// dropped and the program compiled again; damaged files, another driver's
// files, a folder that cannot be written and a full disk are no errors.
// Needs a driver with binary formats (Mesa with its shader cache on).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl_fixture.h"
#include "glsl/kPassVS.h"
#include "platform/platform.h"
#include "sdk/program_binaries.h"

namespace {

namespace fs = std::filesystem;

const std::string kFragment =
    "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform float level;\n"
    "void main() { fragColor = vec4( level, uv.x * 0.0 + 0.5, 0.25, 1.0 ); }\n";

class ProgramBinaryTest : public gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    if (formats == 0) GTEST_SKIP() << "the driver keeps no program binaries (Mesa's shader cache off?)";
    char pattern[] = "/tmp/qel-programs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = (root_ / "QelFX" / "programs").string() + "/";
    ffglex::SetProgramBinaryFolder(folder_);
    ffglex::ForgetProgramBinariesInMemory();
    ffglex::KeepProgramBinariesOnEveryDriver(true);
  }
  void TearDown() override {
    shader_.FreeGLResources();
    ffglex::SetProgramBinaryFolder("");
    ffglex::ForgetProgramBinariesInMemory();
    ffglex::KeepProgramBinariesOnEveryDriver(false);
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
    GLTest::TearDown();
  }

  // Compiles (or loads) the program and draws it: red is `level`.
  void CompileAndCheck(float level = 0.75f) {
    shader_.FreeGLResources();
    ASSERT_TRUE(shader_.Compile(kPassVS, kFragment));
    ffglex::RenderTarget target;
    ASSERT_TRUE(target.Initialise(4, 4, GL_RGBA32F));
    {
      ffglex::ScopedFBOBinding binding(target.GetFBO());
      glViewport(0, 0, 4, 4);
      ffglex::ScopedShaderBinding program(shader_.GetGLID());
      shader_.Set("level", level);
      quad_->Draw();
    }
    EXPECT_NEAR(gltest::Read(target).At(1, 1)[0], level, 1e-6f);
    target.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  std::string Path() const { return ffglex::ProgramBinaryPath(kPassVS, kFragment); }
  std::string ReadBytes() const {
    std::ifstream in(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteBytes(const std::string& bytes) const {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Changes the binary inside a kept file and writes a checksum that fits,
  // so that only the driver can tell.
  static std::string WithGarbageBinary(std::string file) {
    // The header: magic, format, two hashes, length, driver length, binary
    // length, binary checksum; then the driver strings and the binary.
    std::uint32_t driverLength = 0;
    std::uint64_t binaryLength = 0;
    std::memcpy(&driverLength, file.data() + 36, 4);
    std::memcpy(&binaryLength, file.data() + 40, 8);
    const std::size_t start = 56 + driverLength;
    for (std::size_t i = start; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + 3);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = start; i < file.size(); ++i)
      hash = (hash ^ static_cast<unsigned char>(file[i])) * 1099511628211ull;
    std::memcpy(file.data() + 48, &hash, 8);
    EXPECT_EQ(file.size() - start, binaryLength);
    return file;
  }

  fs::path root_;
  std::string folder_;
  ffglex::FFGLShader shader_;
};

TEST_F(ProgramBinaryTest, KeptInMemoryAndOnDiskAndLoadedInsteadOfCompiled) {
  const ffglex::ProgramBinaryCounts before = ffglex::ProgramBinaryStoreCounts();
  CompileAndCheck();
  ffglex::ProgramBinaryCounts now = ffglex::ProgramBinaryStoreCounts();
  EXPECT_EQ(now.kept, before.kept + 1);
  EXPECT_EQ(now.written, before.written + 1);
  ASSERT_TRUE(fs::exists(Path())) << "the plugin's folder and its programs folder are made";
  EXPECT_TRUE(fs::is_directory(root_ / "QelFX" / "programs"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
      << "no part file left";

  CompileAndCheck(0.25f);  // the program was deleted with its last holder: from memory now
  now = ffglex::ProgramBinaryStoreCounts();
  EXPECT_EQ(now.loadedFromMemory, before.loadedFromMemory + 1);
  EXPECT_EQ(now.kept, before.kept + 1) << "not compiled again";

  ffglex::ForgetProgramBinariesInMemory();  // as a new process finds it
  CompileAndCheck(0.5f);
  now = ffglex::ProgramBinaryStoreCounts();
  EXPECT_EQ(now.loadedFromDisk, before.loadedFromDisk + 1);
  EXPECT_EQ(now.kept, before.kept + 1);
}

TEST_F(ProgramBinaryTest, MesaKeepsItsOwnCacheAndNoneOfOurs) {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version || !std::strstr(version, "Mesa")) GTEST_SKIP() << "not Mesa";
  ffglex::KeepProgramBinariesOnEveryDriver(false);
  const ffglex::ProgramBinaryCounts before = ffglex::ProgramBinaryStoreCounts();
  CompileAndCheck();
  const ffglex::ProgramBinaryCounts now = ffglex::ProgramBinaryStoreCounts();
  EXPECT_EQ(now.kept, before.kept);
  EXPECT_EQ(now.written, before.written);
  EXPECT_FALSE(fs::exists(Path()));
}

TEST_F(ProgramBinaryTest, ABinaryTheDriverRejectsIsDroppedAndCompiledAgain) {
  CompileAndCheck();
  const std::string good = ReadBytes();
  WriteBytes(WithGarbageBinary(good));
  ffglex::ForgetProgramBinariesInMemory();
  const ffglex::ProgramBinaryCounts before = ffglex::ProgramBinaryStoreCounts();
  CompileAndCheck();
  const ffglex::ProgramBinaryCounts now = ffglex::ProgramBinaryStoreCounts();
  EXPECT_EQ(now.rejected, before.rejected + 1);
  EXPECT_EQ(now.kept, before.kept + 1) << "compiled from its sources again";
  EXPECT_EQ(now.written, before.written + 1);
  EXPECT_EQ(ReadBytes().size(), good.size()) << "a good binary replaced the rejected one";
}

TEST_F(ProgramBinaryTest, DamagedFilesAndOtherDriversFilesAreIgnored) {
  CompileAndCheck();
  const std::string good = ReadBytes();
  std::string otherDriver = good;
  otherDriver[56] ^= 0x20;  // the first letter of the vendor's name
  for (const std::string& bytes : {good.substr(0, good.size() / 2), std::string("QELPROG1"), otherDriver}) {
    WriteBytes(bytes);
    ffglex::ForgetProgramBinariesInMemory();
    const ffglex::ProgramBinaryCounts before = ffglex::ProgramBinaryStoreCounts();
    CompileAndCheck();
    const ffglex::ProgramBinaryCounts now = ffglex::ProgramBinaryStoreCounts();
    EXPECT_EQ(now.loadedFromDisk, before.loadedFromDisk);
    EXPECT_EQ(now.rejected, before.rejected) << "never handed to the driver";
    EXPECT_EQ(now.kept, before.kept + 1);
  }
}

TEST_F(ProgramBinaryTest, AFolderThatCannotBeWrittenIsNoError) {
  // A file where the programs folder would be: nothing can be made there.
  fs::create_directories(root_ / "QelFX");
  std::ofstream(root_ / "QelFX" / "programs") << "not a folder";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CompileAndCheck();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::is_regular_file(root_ / "QelFX" / "programs"));
}

TEST_F(ProgramBinaryTest, AFullDiskIsNoErrorAndLeavesNoPartFile) {
  // Files may not grow past 16 bytes in this process: every write fails part way.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit limit{}, saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  limit.rlim_cur = 16;
  limit.rlim_max = saved.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const ffglex::ProgramBinaryCounts before = ffglex::ProgramBinaryStoreCounts();
  CompileAndCheck();
  const ffglex::ProgramBinaryCounts now = ffglex::ProgramBinaryStoreCounts();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(now.kept, before.kept + 1);
  EXPECT_EQ(now.written, before.written);
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
  CompileAndCheck(0.5f);  // from memory all the same
}

}  // namespace
