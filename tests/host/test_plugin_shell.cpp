// The library as a host sees it: identity, the published parameter list,
// instance lifecycle, failure answers and the context contract.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host_fixture.h"

namespace {

using qelhost::MixedPointer;
using qelhost::MixedUInt;

// One row of the published list as the tests expect it. A row's position in the vector is the
// parameter index passed in host calls, so the order of rows is checked along with their content.
struct ExpectedParam {
  const char* name;
  const char* display;
  FFUInt32 type;
  float defaultValue;
  // For an option the range runs over the option values, from 0 to the number of options minus 1:
  // Material has twelve options and the range 0 to 11.
  float min, max;
  // Names in value order, since entry k is expected to carry the value k. It stays empty for the
  // standard and boolean kinds, and the option count check then demands that the plugin publishes
  // no options for them.
  std::vector<const char*> options;
};

// The reference table for the published parameters, in index order: Blob_Source is 0 and
// Render_Scale is 24. Tests below use literal indexes such as 2, 4, 8, 14, 18, 20 and 24, and 25
// as the first index outside the list, so inserting, removing or moving a row means updating those
// numbers as well.
const std::vector<ExpectedParam>& PublishedList() {
  // Built on the first call and kept until the program ends, so the returned reference and the C
  // string pointers in it stay valid for the callers.
  static const std::vector<ExpectedParam> list = {
      {"Blob_Source", "Blob Source", ffgl::kTypeOption, 1, 0, 3, {"Motion", "Bright", "Person", "Foreground"}},
      {"Threshold", "Threshold", ffgl::kTypeStandard, 0.6f, 0.02f, 0.98f, {}},
      {"Max_Blobs", "Max Blobs", ffgl::kTypeStandard, 8, 1, 16, {}},
      {"Blob_Smooth", "Blob Smooth", ffgl::kTypeStandard, 0.5f, 0, 1, {}},
      {"Style", "Style", ffgl::kTypeOption, 0, 0, 3, {"Circle", "Crosshair", "Box", "Bars"}},
      {"Fill", "Fill", ffgl::kTypeOption, 3, 0, 3, {"None", "Halftone", "Solid", "Mix"}},
      {"Size", "Size", ffgl::kTypeStandard, 1.2f, 0.3f, 3, {}},
      {"Line", "Line", ffgl::kTypeStandard, 1.5f, 0.5f, 6, {}},
      {"Labels", "Labels", ffgl::kTypeBoolean, 1, 0, 1, {}},
      {"Hue", "Hue", ffgl::kTypeStandard, 0.6f, 0, 1, {}},
      {"Motion_Sens", "Motion Sens", ffgl::kTypeStandard, 0.6f, 0, 1, {}},
      {"Motion_Decay", "Motion Decay", ffgl::kTypeStandard, 0.92f, 0, 0.99f, {}},
      {"Volume_3D", "Volume 3D", ffgl::kTypeStandard, 0, 0, 1, {}},
      {"Mix", "Mix", ffgl::kTypeStandard, 1, 0, 1, {}},
      {"Studio_3D", "Studio 3D", ffgl::kTypeStandard, 0, 0, 1, {}},
      {"Debris", "Debris", ffgl::kTypeStandard, 0.35f, 0, 1, {}},
      {"Collide", "Collide", ffgl::kTypeStandard, 1, 0, 1, {}},
      {"Ground", "Ground", ffgl::kTypeStandard, 1, 0, 1, {}},
      {"Material", "Material", ffgl::kTypeOption, 0, 0, 11,
       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
        "Sand Dust", "Digital"}},
      {"Edge_Smooth", "Edge Smooth", ffgl::kTypeStandard, 0.8f, 0, 1, {}},
      {"Inertia", "Inertia", ffgl::kTypeStandard, 1, 0, 2, {}},
      {"Scope", "Scope", ffgl::kTypeOption, 0, 0, 1, {"Full Frame", "Person"}},
      {"Mask_Source", "Mask Source", ffgl::kTypeOption, 0, 0, 1, {"Alpha (QelAlpha)", "Luma Key"}},
      {"Luma_Key", "Luma Key", ffgl::kTypeStandard, 0.12f, 0, 1, {}},
      {"Render_Scale", "Render Scale", ffgl::kTypeOption, 0, 0, 3, {"Auto", "Full", "75%", "50%"}},
  };
  return list;
}

TEST_F(PluginHostTest, IdentityAndCapabilities) {
  auto info = host_->Info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Qel Blobs");
  EXPECT_EQ(info->uniqueId, "QL13");
  EXPECT_EQ(info->apiMajor, 2u);
  EXPECT_EQ(info->apiMinor, 1u);
  EXPECT_EQ(info->type, ffgl::kEffect);

  const PluginExtendedInfoStruct* extended = host_->ExtendedInfo();
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->PluginMajorVersion, 1u);
  EXPECT_EQ(extended->PluginMinorVersion, 0u);
  EXPECT_STREQ(extended->Description, "");
  EXPECT_STREQ(extended->About, "");

  // Pairs of capability number and expected answer. The list mixes supported numbers with ones
  // that must answer 0, among them 99, so a plugin that says yes to everything fails here. The
  // number streamed after the check names the row that differed.
  const struct {
    FFUInt32 capability;
    FFUInt32 answer;
  } caps[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {1, 0}, {12, 0}, {99, 0}};
  for (const auto& cap : caps) EXPECT_EQ(host_->Capability(cap.capability), cap.answer) << cap.capability;

  EXPECT_FALSE(host_->ShortName());
  // The size starts at 7 by 7 so that the zeros checked below prove the plugin wrote them: the
  // call fails, yet it must still reset the width and height in the caller's record.
  GetThumbnailStruct thumbnail{7, 7, nullptr};
  EXPECT_EQ(host_->Thumbnail(&thumbnail), ffgl::kFail);
  EXPECT_EQ(thumbnail.width, 0u);
  EXPECT_EQ(thumbnail.height, 0u);
  EXPECT_TRUE(host_->HasSetLogCallback());
}

// Compares the list the host collects from the plugin with the table, position by position.
// SCOPED_TRACE adds the parameter name to failures inside the loop, because the same checks run
// for 25 rows.
TEST_F(PluginHostTest, PublishesTheTwentyFiveParameters) {
  const auto params = host_->DescribeParameters();
  const auto& expected = PublishedList();
  // This has to be an ASSERT: the loop runs to the size of the expected list and would read past
  // the end of a shorter params.
  ASSERT_EQ(params.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(params[i].name, expected[i].name);
    EXPECT_EQ(params[i].displayName, expected[i].display);
    EXPECT_EQ(params[i].type, expected[i].type);
    EXPECT_FLOAT_EQ(params[i].defaultValue, expected[i].defaultValue);
    EXPECT_TRUE(params[i].hasRange);
    EXPECT_FLOAT_EQ(params[i].min, expected[i].min);
    EXPECT_FLOAT_EQ(params[i].max, expected[i].max);
    // Stops the test on a different option count for the same reason, as the inner loop indexes
    // the published options by the expected size.
    ASSERT_EQ(params[i].options.size(), expected[i].options.size());
    for (std::size_t k = 0; k < expected[i].options.size(); ++k) {
      EXPECT_EQ(params[i].options[k].name, expected[i].options[k]);
      // An option's value is its position, so Fill's "Mix" is 3, which is also the default of
      // Fill. Exact comparison works because small whole numbers have exact float forms.
      EXPECT_EQ(params[i].options[k].value, static_cast<float>(k));
    }
    EXPECT_EQ(host_->ParameterUsage(static_cast<FFUInt32>(i)), 0u);
    EXPECT_EQ(host_->ParameterVisibility(static_cast<FFUInt32>(i)), 1u);
    auto group = host_->ParameterGroup(static_cast<FFUInt32>(i));
    // Guards the dereference on the next line: the query must succeed before its text can be
    // compared.
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, "");
  }
}

TEST_F(PluginHostTest, DisplayNameFitsWithItsNulInTheRequestedSize) {
  // The size counts the terminating NUL. With 6 bytes there is room for five characters, so
  // "Render Scale" is cut to "Rende"; 255 bytes hold the full name.
  EXPECT_EQ(host_->ParameterDisplayName(24, nullptr, 6), "Rende");
  EXPECT_EQ(host_->ParameterDisplayName(24, nullptr, 255), "Render Scale");
  // With size 0 not even the NUL fits, so the answer must be a failure and not an empty name.
  EXPECT_FALSE(host_->ParameterDisplayName(24, nullptr, 0));
  EXPECT_FALSE(host_->ParameterDisplayName(25));
}

// Asks a live instance, not the library as a whole, for the value and display name at each index,
// and expects the same defaults that the published list announces.
TEST_F(PluginHostTest, WorkingInstanceStartsAtTheDefaultsOfThePrototype) {
  FFInstanceID instance = MakeInstance(64, 36);
  ASSERT_NE(instance, nullptr);
  const auto& expected = PublishedList();
  for (FFUInt32 i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    auto value = host_->GetParameter(instance, i);
    // A failed query gives an empty optional, and the next line dereferences it.
    ASSERT_TRUE(value);
    EXPECT_FLOAT_EQ(*value, expected[i].defaultValue);
    EXPECT_EQ(host_->ParameterDisplayName(i, instance), expected[i].display);
  }
  // Index 2 is Max_Blobs. Its default 8 is shown with six decimals although it is a whole number,
  // so the text is a plain float format that does not depend on the parameter's meaning.
  EXPECT_EQ(host_->ParameterDisplay(instance, 2), "8.000000");
  EXPECT_EQ(host_->InputStatus(instance, 0), 1u);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

// Sends values to parameters of different kinds and reads them back. An option takes a value that
// names one of its entries, while a standard parameter keeps what was sent even outside its
// published range, as Inertia does with 3 against a maximum of 2.
TEST_F(PluginHostTest, SetParameterFollowsTheKindRules) {
  FFInstanceID instance = MakeInstance(32, 32);
  ASSERT_NE(instance, nullptr);
  const struct {
    FFUInt32 index;
    float sent;
    float stored;
  } cases[] = {
      {24, 7.0f, 0.0f},     // Render_Scale: no such option
      {24, 2.0f, 2.0f},     // "75%"
      {4, 3.0f, 3.0f},      // Style "Bars"
      {2, 12.5f, 12.5f},    // Max_Blobs: a real value, stored as sent
      {20, 3.0f, 3.0f},     // Inertia beyond its range: not clamped
      {8, 0.0f, 0.0f},      // Labels off
      {8, 1.0f, 1.0f},
  };
  // The rows run in order on one instance, so what one row stores is what a later row for the same
  // index finds. Render_Scale is sent 7 while it still holds its default 0, must still read 0, and
  // then takes 2.
  for (const auto& c : cases) {
    // The call answers success for the refused option value too, so the return code cannot reveal
    // the refusal; reading the value back on the next line does.
    EXPECT_EQ(host_->SetParameter(instance, c.index, c.sent), ffgl::kSuccess);
    EXPECT_EQ(host_->GetParameter(instance, c.index), c.stored) << c.index;
  }
  // Render_Scale still holds the 2 from the second row after the later rows changed other indexes.
  // The display text is the number and not the option name "75%".
  EXPECT_EQ(host_->ParameterDisplay(instance, 24), "2.000000");
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

// The function-code table of the host interface, row by row, with a valid
// input: what each code answers through plugMain. Codes 18 and 19 make and
// delete a second instance; 2 drops the prototype, which the next query
// rebuilds. Rows run in code order, so 9 reads what 8 stored.
TEST_F(PluginHostTest, EveryCodeOfTheInterfaceAnswersAsTheInterfaceSays) {
  FFInstanceID instance = MakeInstance(32, 18);
  ASSERT_NE(instance, nullptr);
  auto input = qelhost::InputTexture::Create(32, 18);
  ASSERT_TRUE(input);
  const FFGLTextureStruct* inputs[] = {&input->Record()};
  // The record wants a pointer to non-const texture pointers, hence the cast. The leading 1 is the
  // number of inputs and has to match the array, because the plugin has no other way to know its
  // length.
  const ProcessOpenGLStruct frame{1, const_cast<FFGLTextureStruct**>(inputs), framebuffer_->Framebuffer()};
  const FFGLViewportStruct viewport = framebuffer_->Viewport();
  const FFGLViewportStruct resized{0, 0, 16, 9};
  // Index 1 is Threshold. The value travels as the bit pattern of the float inside an unsigned
  // integer, so 0.5f goes through FloatToBits here and in the row for code 9 that reads it back; a
  // plain numeric conversion would turn it into 0.
  const SetParameterStruct set{1, MixedUInt(FloatToBits(0.5f))};
  const double seconds = 1.5;
  const GetParameterElementStruct element{0, 1};  // Blob_Source "Bright"
  const SetBeatInfoStruct beat{120.0f, 0.25f};
  const SetHostInfoStruct hostInfo{"qelhost", "1"};
  // Filled by the row for code 41 and checked after the loop. Starting at 0 makes the expected
  // minimum of 0.02 visible as something the plugin wrote.
  GetRangeStruct range{1, {0, 0}};
  GetThumbnailStruct thumbnail{7, 7, nullptr};
  // Starts at 3 events so that the 0 checked after the loop can only come from the plugin.
  GetParamEventsStruct events{3, nullptr};
  // One buffer shared by the group query and the display name query. Code 51 runs after code 50,
  // so the text checked after the loop is the display name: "Blob Source" needs 12 of the 32 bytes
  // with its NUL.
  char text[32] = {};
  GetParameterStringStruct group{0, {text, sizeof text}};
  GetParameterStringStruct displayName{0, {text, sizeof text}};

  enum class Answer { kValue, kNull, kPointer };  // kPointer: neither null nor the fail pointer
  // Says which instance a row is sent to. It is a tag and not a pointer because the second
  // instance does not exist yet when the table is built.
  enum class Target { kNone, kInstance, kSecond };
  // A row gives the code, its input, the instance to address and the kind of answer. The value
  // member is compared for kValue alone; the other kinds carry a 0 that is not read.
  const struct Row {
    FFUInt32 code;
    FFMixed input;
    Target target;
    Answer answer;
    FFUInt32 value;
  } rows[] = {
      {0, MixedUInt(0), Target::kNone, Answer::kPointer, 0},
      {2, MixedUInt(0), Target::kNone, Answer::kValue, ffgl::kSuccess},
      {4, MixedUInt(0), Target::kNone, Answer::kValue, 25},
      {5, MixedUInt(0), Target::kNone, Answer::kPointer, 0},
      {6, MixedUInt(1), Target::kNone, Answer::kValue, FloatToBits(0.6f)},
      {7, MixedUInt(1), Target::kInstance, Answer::kPointer, 0},
      {8, MixedPointer(&set), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {9, MixedUInt(1), Target::kInstance, Answer::kValue, FloatToBits(0.5f)},
      {10, MixedUInt(ffgl::kCapSetTime), Target::kNone, Answer::kValue, ffgl::kSupported},
      {13, MixedUInt(0), Target::kNone, Answer::kPointer, 0},
      {15, MixedUInt(0), Target::kNone, Answer::kValue, ffgl::kTypeOption},
      {16, MixedUInt(0), Target::kInstance, Answer::kValue, 1},
      {17, MixedPointer(&frame), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {18, MixedPointer(&viewport), Target::kNone, Answer::kPointer, 0},
      {19, MixedUInt(0), Target::kSecond, Answer::kValue, ffgl::kSuccess},
      {20, MixedPointer(&seconds), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {21, MixedUInt(0), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {22, MixedUInt(0), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {23, MixedPointer(&resized), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {31, MixedUInt(0), Target::kNone, Answer::kValue, 4},
      {32, MixedUInt(0), Target::kNone, Answer::kValue, 0},
      {33, MixedUInt(0), Target::kNone, Answer::kNull, 0},
      {34, MixedUInt(0), Target::kNone, Answer::kValue, ffgl::kSuccess},
      {35, MixedPointer(&element), Target::kNone, Answer::kPointer, 0},
      {36, MixedPointer(&element), Target::kNone, Answer::kValue, FloatToBits(1.0f)},
      {38, MixedPointer(&beat), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {39, MixedPointer(&hostInfo), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {40, MixedUInt(48000), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {41, MixedPointer(&range), Target::kNone, Answer::kValue, ffgl::kSuccess},
      {42, MixedPointer(&thumbnail), Target::kNone, Answer::kValue, ffgl::kFail},
      {43, MixedUInt(0), Target::kNone, Answer::kValue, 0},
      {44, MixedPointer(&element), Target::kNone, Answer::kNull, 0},
      {45, MixedUInt(0), Target::kNone, Answer::kValue, 1},
      {46, MixedPointer(&events), Target::kInstance, Answer::kValue, ffgl::kSuccess},
      {47, MixedUInt(0), Target::kNone, Answer::kValue, 0},
      {48, MixedPointer(&element), Target::kNone, Answer::kValue, ffgl::kFail},
      {49, MixedUInt(ffgl::kCapSetTime), Target::kInstance, Answer::kValue, ffgl::kFail},
      {50, MixedPointer(&group), Target::kNone, Answer::kValue, ffgl::kSuccess},
      {51, MixedPointer(&displayName), Target::kInstance, Answer::kValue, ffgl::kSuccess},
  };
  // Set by the row for code 18 and used by the row for code 19 right after it. Swapping the two
  // rows would send a null instance to the delete call and leave the second instance alive.
  FFInstanceID second = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(qelhost::CodeName(row.code));
    const FFInstanceID id = row.target == Target::kInstance ? instance
                            : row.target == Target::kSecond ? second
                                                            : nullptr;
    // The raw call is used here instead of the typed wrappers, so the test sees the exact integer
    // or pointer that plugMain returns.
    const FFMixed answer = host_->Call(row.code, row.input, id);
    switch (row.answer) {
      case Answer::kValue:
        EXPECT_EQ(answer.UIntValue, row.value);
        break;
      case Answer::kNull:
        EXPECT_EQ(answer.PointerValue, nullptr);
        break;
      case Answer::kPointer:
        EXPECT_FALSE(qelhost::IsFailPointer(answer.PointerValue));
        break;
    }
    if (row.code == ffgl::kInstantiateGL) second = answer.PointerValue;
  }
  // These three checks look at what rows 41, 46 and 51 wrote into the caller's records. The loop
  // saw nothing but their success codes.
  EXPECT_FLOAT_EQ(range.range.min, 0.02f);
  EXPECT_EQ(events.numEvents, 0u);
  EXPECT_STREQ(text, "Blob Source");

  // Counts a host loops over: 0 for every parameter, the failure value for
  // an index outside the list; no parameter has file extensions.
  const auto count = static_cast<FFUInt32>(PublishedList().size());
  for (FFUInt32 i = 0; i < count; ++i) {
    EXPECT_EQ(host_->Call(ffgl::kGetNumElementSeparators, MixedUInt(i)).UIntValue, 0u) << i;
    EXPECT_EQ(host_->Call(ffgl::kGetNumFileParameterExtensions, MixedUInt(i)).UIntValue, 0u) << i;
    const GetParameterElementStruct extension{i, 0};
    EXPECT_EQ(host_->Call(ffgl::kGetFileParameterExtension, MixedPointer(&extension)).PointerValue, nullptr)
        << i;
  }
  // The count itself, 25, is the first index outside the list, so it catches a bounds test that
  // uses "greater than" where "greater or equal" is needed.
  for (FFUInt32 code : {ffgl::kGetNumElementSeparators, ffgl::kGetNumFileParameterExtensions})
    EXPECT_EQ(host_->Call(code, MixedUInt(count)).UIntValue, ffgl::kFail) << code;
  // The failure answer depends on what a code returns: one that returns a pointer answers null
  // here, one that returns a number answers the failure value.
  EXPECT_EQ(host_->Call(ffgl::kGetFileParameterExtension, MixedPointer(nullptr)).PointerValue, nullptr);
  EXPECT_EQ(host_->Call(ffgl::kGetElementSeparator, MixedPointer(nullptr)).UIntValue, ffgl::kFail);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

TEST_F(PluginHostTest, BadRecordsIndexesAndInstancesAnswerFailureWithoutTouchingState) {
  FFInstanceID instance = MakeInstance(32, 32);
  ASSERT_NE(instance, nullptr);
  int unknownObject = 0;
  // A readable address that Instantiate never returned. The plugin has to recognise that it is not
  // one of its instances instead of treating the memory behind it as one.
  FFInstanceID stranger = &unknownObject;

  EXPECT_EQ(host_->SetParameter(instance, 25, 1.0f), ffgl::kFail);
  EXPECT_EQ(host_->SetParameter(stranger, 0, 1.0f), ffgl::kFail);
  EXPECT_EQ(host_->Call(ffgl::kSetParameter, MixedPointer(nullptr), instance).UIntValue, ffgl::kFail);
  EXPECT_FALSE(host_->GetParameter(instance, 25));
  EXPECT_FALSE(host_->GetParameter(nullptr, 0));
  EXPECT_FALSE(host_->ParameterDisplay(instance, 99));
  EXPECT_FALSE(host_->ParameterName(25));
  // The largest 32-bit index. A bounds check that adds 1 first would wrap round to 0 and let it
  // pass.
  EXPECT_FALSE(host_->ParameterDefault(0xFFFFFFFFu));
  EXPECT_EQ(host_->ParameterType(25), ffgl::kFail);
  EXPECT_FALSE(host_->ParameterRange(25));
  EXPECT_FALSE(host_->ParameterElementName(0, 4));  // four blob sources
  EXPECT_FALSE(host_->ParameterElementName(1, 0));  // not an option
  // Index 18 is Material, whose twelve options have the elements 0 to 11, so 12 is the first one
  // outside.
  EXPECT_FALSE(host_->ParameterElementValue(18, 12));
  EXPECT_EQ(host_->ParameterUsage(25), ffgl::kFail);
  EXPECT_EQ(host_->ParameterVisibility(25), ffgl::kFail);
  EXPECT_EQ(host_->InputStatus(instance, 1), ffgl::kFail);
  EXPECT_EQ(host_->Resize(stranger, framebuffer_->Viewport()), ffgl::kFail);
  // Comparisons such as less than are false for NaN, so a simple range test would let it through;
  // the plugin has to refuse it explicitly.
  EXPECT_EQ(host_->SetTime(instance, std::numeric_limits<double>::quiet_NaN()), ffgl::kFail);
  // Setting the time is reported as supported elsewhere in these tests, yet the request to enable
  // that capability must still fail.
  EXPECT_EQ(host_->EnableCapability(instance, ffgl::kCapSetTime), ffgl::kFail);

  // Null records for every code that takes one.
  const FFUInt32 recordCodes[] = {ffgl::kSetParameter, ffgl::kProcessOpenGL, ffgl::kSetTime, ffgl::kResize,
                                  ffgl::kSetBeatInfo, ffgl::kSetHostInfo, ffgl::kGetParameterEvents,
                                  ffgl::kGetRange, ffgl::kGetParameterGroup, ffgl::kGetParameterDisplayName,
                                  ffgl::kGetParameterElementValue, ffgl::kGetThumbnail};
  // The instance sent along is valid, so a failure here points to the null record and not to an
  // unknown instance.
  for (FFUInt32 code : recordCodes)
    EXPECT_EQ(host_->Call(code, MixedPointer(nullptr), instance).UIntValue, ffgl::kFail) << qelhost::CodeName(code);
  // Two codes that return pointers fail differently: the element name query answers null, while a
  // failed instantiation answers the special fail pointer. A host that tests the new instance
  // against null alone would miss the failure.
  EXPECT_EQ(host_->Call(ffgl::kGetParameterElementName, MixedPointer(nullptr), instance).PointerValue, nullptr);
  EXPECT_TRUE(qelhost::IsFailPointer(host_->Call(ffgl::kInstantiateGL, MixedPointer(nullptr)).PointerValue));

  // Retired and unknown codes.
  for (FFUInt32 code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 37u, 48u, 52u, 1000u, 0xFFFFFFFFu})
    EXPECT_EQ(host_->Call(code, MixedUInt(0), instance).UIntValue, ffgl::kFail) << code;

  // Nothing above changed the instance.
  for (FFUInt32 i = 0; i < PublishedList().size(); ++i)
    EXPECT_FLOAT_EQ(*host_->GetParameter(instance, i), PublishedList()[i].defaultValue) << i;
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kFail);  // already gone
}

// Sweeps the codes with unusual inputs and ignores the answers. The test passes when no call
// crashes and the instance can still be deleted at the end.
TEST_F(PluginHostTest, EveryCodeSurvivesJunkIndexesAndNullRecords) {
  FFInstanceID instance = MakeInstance(16, 16);
  ASSERT_NE(instance, nullptr);
  int unknownObject = 0;
  // Codes whose input is a record: a host may send null, never a junk address.
  const std::vector<FFUInt32> recordCodes = {8, 17, 18, 20, 23, 35, 36, 38, 39, 41, 42, 44, 46, 48, 50, 51};
  // The input is a union, so an integer such as 25 sent to a code that expects a record would be
  // followed as an address. A new code that takes a record must be added to the list above, or the
  // sweep will send it such addresses.
  auto takesRecord = [&](FFUInt32 code) {
    return std::find(recordCodes.begin(), recordCodes.end(), code) != recordCodes.end();
  };
  // Runs past 51, the highest code in the interface table above, so that unassigned numbers are
  // covered too.
  for (FFUInt32 code = 0; code <= 64; ++code) {
    // These codes change which objects exist. Deinstantiation in particular would delete the
    // instance that the rest of the sweep and the final check still need.
    if (code == ffgl::kDeinitialise || code == ffgl::kDeinstantiateGL || code == ffgl::kInstantiateGL) continue;
    // The casts give the three entries one type, which the braced list needs: null, an address
    // that is no instance, and the live instance.
    for (FFInstanceID id : {static_cast<FFInstanceID>(nullptr), static_cast<FFInstanceID>(&unknownObject), instance}) {
      (void)host_->Call(code, MixedPointer(nullptr), id);
      if (takesRecord(code)) continue;
      // The first index outside the list, the largest positive signed value, and a pattern that
      // reads as -1 when signed; together they reach both unsigned and signed bounds checks.
      for (FFUInt32 value : {25u, 0x7FFFFFFFu, 0xFFFFFFFFu}) (void)host_->Call(code, MixedUInt(value), id);
    }
  }
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

TEST_F(PluginHostTest, DeinitialiseDropsThePrototypeAndQueriesRebuildIt) {
  EXPECT_EQ(host_->NumParameters(), 25u);
  EXPECT_EQ(host_->Deinitialise(), ffgl::kSuccess);
  // Asked without an Initialise in between, so the plugin has to rebuild what the previous call
  // dropped by itself, and with the full list.
  EXPECT_EQ(host_->NumParameters(), 25u);
  EXPECT_EQ(host_->ParameterName(14), "Studio_3D");
  EXPECT_EQ(host_->Initialise(), ffgl::kSuccess);
}

// Offers a frame without a usable input in three ways: a null texture, an empty list of inputs and
// a null pointer in place of the frame data. The plugin has to refuse before it draws or clears
// anything.
TEST_F(PluginHostTest, FrameWithoutInputFailsAndLeavesTheFramebufferUntouched) {
  FFInstanceID instance = MakeInstance(24, 16);
  ASSERT_NE(instance, nullptr);
  // Four different channel values, so a cleared, overwritten or channel-swapped picture cannot
  // pass for the original one.
  framebuffer_->SetClearColour(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, nullptr), ffgl::kFail);
  EXPECT_EQ(host_->Process(instance, std::span<const FFGLTextureStruct* const>{}, framebuffer_->Framebuffer()),
            ffgl::kFail);
  EXPECT_EQ(host_->Process(instance, nullptr), ffgl::kFail);
  const qelhost::Image out = framebuffer_->ReadPixels();
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const std::uint8_t* p = out.Pixel(x, y);
      // The clear colour in bytes: 0.25 * 255 = 63.75 gives 64, 0.5 gives 128, 0.75 * 255 = 191.25
      // gives 191. ASSERT stops at the first wrong pixel instead of reporting up to 24 * 16 = 384
      // of them, and the int casts print numbers where a byte would print as a character.
      ASSERT_TRUE(p[0] == 64 && p[1] == 128 && p[2] == 191 && p[3] == 255)
          << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
    }
  }
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

// A picture smaller than its texture: only the picture reaches the output.
TEST_F(PluginHostTest, FrameDrawsThePictureFromTheUsedPartOfTheInput) {
  const int w = 40, h = 20;
  FFInstanceID instance = MakeInstance(w, h);
  ASSERT_NE(instance, nullptr);
  // The picture fills 40 of 64 columns and 20 of 32 rows, so its texture coordinates end at 0.625
  // in both directions. Sampling up to 1.0 would shrink the picture and pull in the unused part.
  auto input = qelhost::InputTexture::Create(w, h, 64, 32);
  ASSERT_TRUE(input);
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      // Alpha runs from 100 in row 0 to 157 in row 19, so it fits a byte and a vertical flip
      // changes it.
      const std::uint8_t a = static_cast<std::uint8_t>(100 + 3 * y);
      // Colours are premultiplied: red grows with x, green with y, and both are scaled by alpha.
      // At x = 39 in the last row this is 234 * 157 / 255 = 144, below the alpha of 157. The
      // multiplication has to come before the integer division, or the result would be 0.
      p[0] = static_cast<std::uint8_t>(x * 6 * a / 255);
      p[1] = static_cast<std::uint8_t>(y * 12 * a / 255);
      p[2] = 0;
      p[3] = a;
    }
  }
  ASSERT_TRUE(input->Upload(picture));
  EXPECT_EQ(host_->SetTime(instance, 0.5), ffgl::kSuccess);
  EXPECT_EQ(host_->SetBeatInfo(instance, 128.0f, 0.25f), ffgl::kSuccess);
  ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
  const qelhost::Image out = framebuffer_->ReadPixels();
  // No parameter was changed, so the first frame at the defaults must return the input picture.
  // Two levels out of 255 leave room for rounding while drawing.
  EXPECT_LE(MaxDifference(out, picture), 2);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

// Walks one instance through the calls a host makes around its frames, then adds a second instance
// and deletes the first one while the other is still drawing.
TEST_F(PluginHostTest, InstanceLifecycleCallsKeepTheContextContract) {
  FFInstanceID instance = MakeInstance(32, 18);
  ASSERT_NE(instance, nullptr);
  auto input = qelhost::InputTexture::Create(32, 18);
  ASSERT_TRUE(input);
  EXPECT_EQ(host_->Connect(instance), ffgl::kSuccess);
  EXPECT_EQ(host_->SetHostInfo(instance, "qelhost", "1"), ffgl::kSuccess);
  EXPECT_EQ(host_->SetSampleRate(instance, 48000), ffgl::kSuccess);
  EXPECT_EQ(host_->ParameterEventCount(instance), 0u);
  for (int frame = 0; frame < 3; ++frame) {
    // Dividing by 60.0 keeps the fraction, so time advances by a sixtieth of a second per frame;
    // integer division would send 0 three times.
    EXPECT_EQ(host_->SetTime(instance, frame / 60.0), ffgl::kSuccess);
    EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
  }
  EXPECT_EQ(host_->Resize(instance, FFGLViewportStruct{0, 0, 16, 9}), ffgl::kSuccess);
  EXPECT_EQ(host_->Disconnect(instance), ffgl::kSuccess);
  // A frame must still succeed after a resize to 16 by 9 and after a disconnect, so neither call
  // may leave the instance unable to draw.
  EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);

  // Two instances in one context share the compiled main program.
  FFInstanceID second = host_->Instantiate(framebuffer_->Viewport());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host_->ProcessFrame(second, *framebuffer_, input.get()), ffgl::kSuccess);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
  // The first instance is gone by now. This frame fails if deleting it also released the program
  // that the second one still draws with, so shared objects have to live until their last user
  // goes.
  EXPECT_EQ(host_->ProcessFrame(second, *framebuffer_, input.get()), ffgl::kSuccess);
  EXPECT_EQ(host_->Deinstantiate(second), ffgl::kSuccess);
}

}  // namespace
