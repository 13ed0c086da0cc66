// Command-line parameter settings resolved against a published parameter list.
#include <gtest/gtest.h>

#include "qelhost/param_settings.h"

namespace {

// Checks how ResolveSetting turns a NAME=VALUE string into a parameter index and a float, or into
// an error message. Published builds the list that both tests resolve against. The first test
// walks a table of accepted and refused assignments; the second alters the option values to prove
// that the result comes from the list and not from an element's position.
std::vector<qelhost::ParameterInfo> Published() {
  std::vector<qelhost::ParameterInfo> list(5);
  // The bounds 0 and 1 do not limit an option: 50% resolves to 3.
  list[0] = {0,
             "Render_Scale",
             "Render Scale",
             ffgl::kTypeOption,
             0.f,
             false,
             0.f,
             1.f,
             {{"Auto", 0.f}, {"Full", 1.f}, {"75%", 2.f}, {"50%", 3.f}}};
  // Both bounds appear in the refusal message, and the upper one is itself accepted: 0.98 passes,
  // 0.99 does not.
  list[1] = {1, "Threshold", "Threshold", ffgl::kTypeStandard, 0.6f, true, 0.02f, 0.98f, {}};
  list[2] = {2, "Labels", "Labels", ffgl::kTypeBoolean, 1.f, false, 0.f, 1.f, {}};
  list[3] = {3, "Caption", "Caption", ffgl::kTypeText, 0.f, false, 0.f, 1.f, {}};
  list[4] = {4, "Count", "", ffgl::kTypeInteger, 2.f, true, 1.f, 16.f, {}};
  return list;
}

struct Case {
  const char* assignment;
  int index;            // -1: rejected
  float value;          // when accepted
  const char* message;  // when rejected: a piece of the message
};

TEST(ParameterSettings, ResolvesNamesAndValuesAgainstThePublishedList) {
  // Names match in either published spelling and in any case, and blanks around the equals sign
  // are ignored.
  const Case cases[] = {
      {"Render_Scale=50%", 0, 3.f, nullptr},
      {"Render Scale=Full", 0, 1.f, nullptr},
      {"render_scale=full", 0, 1.f, nullptr},
      {"Render_Scale=2", 0, 2.f, nullptr},
      {"Render_Scale=4", -1, 0, "\"Auto\", \"Full\", \"75%\", \"50%\" or an index 0..3"},
      {"Render_Scale=Half", -1, 0, "\"Auto\""},
      {"Threshold=0.5", 1, 0.5f, nullptr},
      {"Threshold = 0.98", 1, 0.98f, nullptr},
      {"Threshold=0.99", -1, 0, "0.02 .. 0.98"},
      {"Threshold=0.01", -1, 0, "0.02 .. 0.98"},
      {"Threshold=0.5x", -1, 0, "a number"},
      {"Threshold=nan", -1, 0, "a number"},
      {"Threshold=", -1, 0, "a number"},
      {"Labels=off", 2, 0.f, nullptr},
      {"Labels=TRUE", 2, 1.f, nullptr},
      {"Labels=1", 2, 1.f, nullptr},
      {"Labels=maybe", -1, 0, "on/off"},
      {"Count=5", 4, 5.f, nullptr},
      {"Count=2.5", -1, 0, "a whole number"},
      {"Caption=hello", -1, 0, "text parameter Caption cannot be set"},
      {"Nope=1", -1, 0,
       "unknown parameter \"Nope\"; valid names: Render_Scale, Threshold, Labels, Caption, Count"},
      {"Threshold", -1, 0, "expected NAME=VALUE"},
  };
  const auto published = Published();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    std::string error;
    const auto setting = qelhost::ResolveSetting(published, c.assignment, &error);
    // Accepted rows carry a null message, so the search for it must stay inside this branch.
    if (c.index < 0) {
      EXPECT_FALSE(setting);
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    } else {
      // Stops the test here, since the lines below dereference the setting.
      ASSERT_TRUE(setting) << error;
      EXPECT_EQ(setting->index, static_cast<FFUInt32>(c.index));
      EXPECT_EQ(setting->value, c.value);
    }
  }
}

TEST(ParameterSettings, OptionValueIsThePublishedElementValue) {
  auto published = Published();
  // The values become 0, 10, 20 and 30, so 75% at index 2 must give 20, where a result taken from
  // the index would give 2.
  for (auto& option : published[0].options) option.value *= 10.f;  // values need not equal indices
  std::string error;
  const auto setting = qelhost::ResolveSetting(published, "Render_Scale=75%", &error);
  ASSERT_TRUE(setting) << error;
  EXPECT_EQ(setting->value, 20.f);
}

}  // namespace
