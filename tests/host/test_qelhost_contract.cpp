// The headless host's contract checker, driven through PluginHost with an
// in-process fake plugin whose process call leaves one piece of state behind.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host_fixture.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/plugin_host.h"

namespace {

std::function<void()> g_process;  // what the fake plugin does in a process call
// Its address alone matters: it serves as the instance handle that the fake plugin gives to the
// host.
int g_instance = 0;

// Stands in for a plugin's entry point. Creating an instance returns the handle, a process call
// first runs the action a test has stored, and every other code answers success whatever its input
// or instance.
FFMixed FF_CALL FakePlugMain(FFUInt32 code, FFMixed, FFInstanceID) {
  if (code == ffgl::kInstantiateGL) return qelhost::MixedPointer(&g_instance);
  // An empty std::function throws when called, so a test that stores no action gets a process call
  // that touches no GL state.
  if (code == ffgl::kProcessOpenGL && g_process) g_process();
  return qelhost::MixedUInt(ffgl::kSuccess);
}

// Builds a minimal program and leaves it to the caller, who decides whether to delete it or leave
// it in use. It has to link, because glUseProgram refuses an unlinked program with an error and
// the current program would not change.
GLuint LinkedProgram() {
  const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  GLuint program = glCreateProgram();
  for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // Deleting an attached shader only marks it; GL keeps it until the program lets go of it, so
    // linking after the loop still works.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  return program;
}

// Creates a texture and leaves it bound to the given target on the given unit, which is the
// leftover the checker has to find. The first bind also fixes the kind of the texture, so one
// helper serves all targets.
GLuint NewTexture(GLenum target, GLenum unit) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(unit);
  glBindTexture(target, texture);
  // Puts the active unit back to 0, so that the binding is the one thing left behind and the
  // active unit is not reported as well.
  glActiveTexture(GL_TEXTURE0);
  return texture;
}

// One case of the table: a label for failure messages, the action that disturbs the state, and
// text that must appear in a report. A null text means that the test composes it at run time.
struct Leak {
  const char* what;
  std::function<void()> action;
  const char* expected;  // a piece of the violation text
};

class ContractCheck : public FakePluginTest {
 protected:
  // The 64 by 32 size reappears below, both in the viewport that a clean plugin restores and in
  // the expected text of the viewport case.
  void SetUp() override { Start(&FakePlugMain, 64, 32); }
  // The action is a global, so without this reset the last one stored would also run in the next
  // test's process calls.
  void TearDown() override { g_process = nullptr; }
};

// Changes several kinds of state and undoes them within a single call. The checker must stay
// silent, since it compares the state after the call and does not forbid changes during it.
TEST_F(ContractCheck, PluginThatRestoresEverythingPasses) {
  // Read before the call and captured by value, because the action must bind exactly this
  // framebuffer again after it has switched to 0.
  const auto hostFbo = static_cast<GLuint>(target_->Framebuffer());
  g_process = [hostFbo] {
    GLuint program = LinkedProgram();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 8, 8);
    // ...and everything undone before returning, as a plugin must.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    glViewport(0, 0, 64, 32);
    glDisable(GL_BLEND);
    // Unit 4 is still active at this point, so this clears the right binding. After the switch
    // back to unit 0 it would act on that unit instead.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    // Done before the deletion below, because GL keeps a program that is in use and only marks it
    // for deletion.
    glUseProgram(0);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
  };
  EXPECT_EQ(host_->ProcessFrame(instance_, *target_, nullptr), ffgl::kSuccess);
  EXPECT_TRUE(host_->ContractViolations().empty()) << host_->ViolationReport();
}

// Runs each case of the table twice over: first with its action, expecting a report that names the
// item, then with no action, expecting no report.
TEST_F(ContractCheck, EachLeftoverIsReportedOnceAndRepaired) {
  // The number of units depends on the driver, so the last one is looked up: with 80 units it is
  // 79. The case that uses it shows that the checker scans all units and not just the first few.
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  const std::string lastUnit = std::to_string(units - 1);
  // Most cases leave a changed binding or setting. The last one leaves an error flag instead: a
  // core profile refuses to bind a texture name that glGenTextures did not hand out.
  const Leak leaks[] = {
      {"program", [] { glUseProgram(LinkedProgram()); }, "GL_CURRENT_PROGRAM is "},
      {"3D texture on unit 5", [] { NewTexture(GL_TEXTURE_3D, GL_TEXTURE5); },
       "GL_TEXTURE_BINDING_3D on unit 5 is "},
      {"2D texture on the last unit",
       [units] { NewTexture(GL_TEXTURE_2D, GL_TEXTURE0 + static_cast<GLenum>(units - 1)); },
       nullptr},  // expected text built below
      {"rectangle texture", [] { NewTexture(GL_TEXTURE_RECTANGLE, GL_TEXTURE0); },
       "GL_TEXTURE_BINDING_RECTANGLE on unit 0"},
      {"1D texture", [] { NewTexture(GL_TEXTURE_1D, GL_TEXTURE2); }, "GL_TEXTURE_BINDING_1D on unit 2 is "},
      {"cube map", [] { NewTexture(GL_TEXTURE_CUBE_MAP, GL_TEXTURE7); },
       "GL_TEXTURE_BINDING_CUBE_MAP on unit 7 is "},
      {"1D array texture", [] { NewTexture(GL_TEXTURE_1D_ARRAY, GL_TEXTURE0); },
       "GL_TEXTURE_BINDING_1D_ARRAY on unit 0 is "},
      {"2D array texture", [] { NewTexture(GL_TEXTURE_2D_ARRAY, GL_TEXTURE6); },
       "GL_TEXTURE_BINDING_2D_ARRAY on unit 6 is "},
      {"cube map array texture", [] { NewTexture(GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE1); },
       "GL_TEXTURE_BINDING_CUBE_MAP_ARRAY on unit 1 is "},
      {"2D multisample texture", [] { NewTexture(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE3); },
       "GL_TEXTURE_BINDING_2D_MULTISAMPLE on unit 3 is "},
      {"buffer texture", [] { NewTexture(GL_TEXTURE_BUFFER, GL_TEXTURE1); },
       "GL_TEXTURE_BINDING_BUFFER on unit 1"},
      {"sampler",
       [] {
         GLuint sampler = 0;
         glGenSamplers(1, &sampler);
         // glBindSampler takes a plain unit number, 2, and not GL_TEXTURE2 as glActiveTexture
         // would.
         glBindSampler(2, sampler);
       },
       "GL_SAMPLER_BINDING on unit 2"},
      {"active unit", [] { glActiveTexture(GL_TEXTURE3); }, "GL_ACTIVE_TEXTURE is GL_TEXTURE0 + 3"},
      {"array buffer",
       [] {
         GLuint buffer = 0;
         glGenBuffers(1, &buffer);
         glBindBuffer(GL_ARRAY_BUFFER, buffer);
       },
       "GL_ARRAY_BUFFER_BINDING is "},
      {"pixel pack buffer",
       [] {
         GLuint buffer = 0;
         glGenBuffers(1, &buffer);
         // While such a buffer is bound, glReadPixels writes into it and treats its pointer
         // argument as an offset, so this leftover would break a host that reads pixels back.
         glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
       },
       "GL_PIXEL_PACK_BUFFER_BINDING is "},
      {"vertex array",
       [] {
         GLuint vao = 0;
         glGenVertexArrays(1, &vao);
         glBindVertexArray(vao);
       },
       "GL_VERTEX_ARRAY_BINDING is "},
      {"blend on", [] { glEnable(GL_BLEND); }, "GL_BLEND is enabled"},
      {"blend function", [] { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); },
       "GL_BLEND_DST_RGB is GL_ONE_MINUS_SRC_ALPHA, expected GL_ZERO"},
      {"cull on", [] { glEnable(GL_CULL_FACE); }, "GL_CULL_FACE is enabled"},
      {"depth function", [] { glDepthFunc(GL_ALWAYS); }, "GL_DEPTH_FUNC is GL_ALWAYS, expected GL_LESS"},
      {"depth write mask", [] { glDepthMask(GL_FALSE); }, "GL_DEPTH_WRITEMASK is 0, expected 1"},
      {"colour write mask", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
       "GL_COLOR_WRITEMASK is 1110, expected 1111"},
      {"colour write mask of one draw buffer", [] { glColorMaski(1, GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); },
       "GL_COLOR_WRITEMASK of draw buffer 1 is 0111, expected 1111"},
      {"stencil function", [] { glStencilFunc(GL_EQUAL, 1, 0xFF); }, "GL_STENCIL_FUNC is GL_EQUAL"},
      {"polygon mode", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, "GL_POLYGON_MODE is GL_LINE"},
      {"front face", [] { glFrontFace(GL_CW); }, "GL_FRONT_FACE is GL_CW, expected GL_CCW"},
      {"draw framebuffer", [] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); },
       "GL_DRAW_FRAMEBUFFER_BINDING is 0, expected "},
      {"read framebuffer only", [] { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); },
       "GL_READ_FRAMEBUFFER_BINDING is 0, expected "},
      {"viewport", [] { glViewport(0, 0, 8, 8); }, "GL_VIEWPORT is 0 0 8 8, expected 0 0 64 32"},
      {"pending error", [] { glBindTexture(GL_TEXTURE_2D, 0xFFFFu); }, "GL_INVALID_OPERATION"},
  };
  for (const Leak& leak : leaks) {
    SCOPED_TRACE(leak.what);
    const std::string expected =
        leak.expected ? leak.expected : "GL_TEXTURE_BINDING_2D on unit " + lastUnit + " is ";
    // Drops earlier reports, so what is found below comes from this one call.
    host_->ClearContractViolations();
    g_process = leak.action;
    host_->ProcessFrame(instance_, *target_, nullptr);
    // One leftover may break several items (glBlendFunc sets colour and alpha).
    ASSERT_FALSE(host_->ContractViolations().empty());
    bool named = false;
    for (const std::string& violation : host_->ContractViolations()) {
      // rfind with start position 0 can only match at the very beginning, so this checks that the
      // report starts with the name and number of the call that caused it.
      EXPECT_EQ(violation.rfind("after process OpenGL (17): ", 0), 0u) << violation;
      // One matching report is enough, since the order of several reports for one action is not
      // fixed here.
      named = named || violation.find(expected) != std::string::npos;
    }
    EXPECT_TRUE(named) << "expected \"" << expected << "\" in:\n" << host_->ViolationReport();

    // The state was put back: the next, clean call is judged on its own.
    host_->ClearContractViolations();
    // With no action the fake plugin changes nothing, so a report now would mean that the leftover
    // is still in place. The next case relies on this clean state too.
    g_process = nullptr;
    host_->ProcessFrame(instance_, *target_, nullptr);
    EXPECT_TRUE(host_->ContractViolations().empty()) << host_->ViolationReport();
  }
}

TEST_F(ContractCheck, EveryCallIsCheckedNotOnlyFrames) {
  glEnable(GL_DEPTH_TEST);  // left behind by the host's own code: blamed on the next call
  // The fake answers this code with its general success value, so the count means nothing here;
  // the call serves to trigger the check.
  EXPECT_NE(host_->NumParameters(), ffgl::kFail);
  // Exactly one report is expected, and the ASSERT also protects the access to the first element
  // below.
  ASSERT_EQ(host_->ContractViolations().size(), 1u) << host_->ViolationReport();
  EXPECT_NE(host_->ContractViolations()[0].find("after number of parameters (4): GL_DEPTH_TEST is enabled"),
            std::string::npos);
}

TEST(GlContext, TwoContextsAreIndependent) {
  std::string error;
  auto first = qelhost::GlContext::Create(&error);
  ASSERT_TRUE(first) << error;
  auto second = qelhost::GlContext::Create(&error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(first->NativeHandle(), second->NativeHandle());
  // Creating a context also makes it current, so the second one is active here and owns the
  // framebuffer made below.
  EXPECT_TRUE(second->IsCurrent());
  EXPECT_NE(first->Version().find("Core Profile"), std::string::npos) << first->Version();

  // A framebuffer made in the second context is unknown to the first and is
  // not deleted from it when destroyed there.
  auto target = qelhost::HostFramebuffer::Create(16, 16, &error);
  ASSERT_TRUE(target) << error;
  // The name is copied now because the object that holds it is destroyed before the last check.
  const GLuint name = target->Framebuffer();
  ASSERT_TRUE(first->MakeCurrent());
  EXPECT_FALSE(second->IsCurrent());
  // GL does not share framebuffer objects between contexts. The same number could name a different
  // framebuffer here, which is why a delete sent to this context would be wrong.
  EXPECT_FALSE(glIsFramebuffer(name));
  target.reset();
  ASSERT_TRUE(second->MakeCurrent());
  // The framebuffer still exists in its own context, so destroying the wrapper while the other
  // context was current did not delete it.
  EXPECT_TRUE(glIsFramebuffer(name));
}

}  // namespace
