// Effect shader assembly: the text rules that turn an effect body into the
// main fragment source. Compilation of the result is covered by the GL tests.
#include <gtest/gtest.h>

#include <string>

#include "glsl/kCommonLib.h"
#include "glsl/kSafeMath.h"
#include "glsl/kWrapperMain.h"
#include "shaders/effect_assembly.h"

namespace {

// Resumes the search one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa". The texts counted here, such as "void main()", cannot overlap themselves,
// so their count is the plain number of occurrences.
std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// One row of the substitution table. The name becomes part of the test's own name, so it must be
// unique in the table and made of letters and digits; equal in and out mean the text has to come
// back untouched.
struct SubstCase {
  const char* name;
  const char* in;
  const char* out;
};

class SafeMathRules : public ::testing::TestWithParam<SubstCase> {};

TEST_P(SafeMathRules, RewritesOnlyCallsOfTheBuiltIns) {
  EXPECT_EQ(SafeMathSubstitute(GetParam().in), GetParam().out);
}

// A name is taken as a call when the character before it is no letter, digit, dot or underscore
// and a parenthesis follows it, with nothing but spaces or tabs between. So the sqrt in
// inversesqrt(x) stays, as an e precedes it, and the log in log2(x) is no call of log, as a 2
// follows. The rule works on plain text without parsing GLSL, which is why comments and function
// definitions are rewritten as well.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeMathRules,
    ::testing::Values(
        SubstCase{"AllSevenNames", "smoothstep(a,b,x) normalize(v) sqrt(x) pow(x,y) atan(y,x) log2(x) log(x)",
                  "fxSmoothstep(a,b,x) fxNormalize(v) fxSqrt(x) fxPow(x,y) fxAtan(y,x) fxLog2(x) fxLog(x)"},
        SubstCase{"CallAtTextStart", "pow(a, b)", "fxPow(a, b)"},
        SubstCase{"BlanksBeforeParenKept", "smoothstep  (a, b, x)", "fxSmoothstep  (a, b, x)"},
        SubstCase{"TabBeforeParenKept", "pow\t(a, b)", "fxPow\t(a, b)"},
        SubstCase{"LineBreakBeforeParenIsNoCall", "smoothstep\n(a, b, x)", "smoothstep\n(a, b, x)"},
        SubstCase{"CarriageReturnIsNoBlank", "pow\r\n(a, b)", "pow\r\n(a, b)"},
        SubstCase{"InversesqrtStaysNative", "inversesqrt(x) + sqrt(x)", "inversesqrt(x) + fxSqrt(x)"},
        SubstCase{"Log2NotRewrittenTwice", "log2(log(x))", "fxLog2(fxLog(x))"},
        SubstCase{"Log2WithoutParenIsNoLogCall", "float log2v; log2 ;", "float log2v; log2 ;"},
        SubstCase{"PrecededByLetterDigitDotUnderscore", "mypow(x) 2pow(x) v.pow(x) my_pow(x) fxPow(x)",
                  "mypow(x) 2pow(x) v.pow(x) my_pow(x) fxPow(x)"},
        SubstCase{"PrecededByOperatorsAndBlanks", "(pow(x,y)+-pow(x,y)*\tpow(x,y))",
                  "(fxPow(x,y)+-fxPow(x,y)*\tfxPow(x,y))"},
        SubstCase{"LongerNameIsNoCall", "pow2(x) atanh(x) sqrtf(x)", "pow2(x) atanh(x) sqrtf(x)"},
        SubstCase{"CaseSensitive", "Pow(x) SQRT(x)", "Pow(x) SQRT(x)"},
        SubstCase{"NestedCalls", "sqrt(sqrt(pow(pow(a,b),c)))", "fxSqrt(fxSqrt(fxPow(fxPow(a,b),c)))"},
        SubstCase{"NonCallThenCall", "float pow; y = pow(x, 2.0);", "float pow; y = fxPow(x, 2.0);"},
        SubstCase{"NameAtTextEnd", "x = pow", "x = pow"},
        SubstCase{"BlanksAtTextEnd", "x = pow  ", "x = pow  "},
        SubstCase{"InsideComments", "// uses pow(x) here", "// uses fxPow(x) here"},
        SubstCase{"DefinitionRewrittenLikeACall", "float pow(float a) { return a; }",
                  "float fxPow(float a) { return a; }"},
        SubstCase{"BothAtanForms", "atan(y, x) + atan (t)", "fxAtan(y, x) + fxAtan (t)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GenericInertia, OffWhenTheBodyMentionsBodyVelOrInertiaAnywhere) {
  struct Case {
    const char* body;
    bool generic;
  };
  // The search is for the substrings bodyVel and inertia with case respected: bodyVelP and
  // inertiaD hit, as does a word in a comment, while Inertia and bodyvel do not.
  const Case cases[] = {
      {"void main() { fragColor = vec4(1.0); }", true},
      {"// follows inertia of the body\nvoid main() {}", false},
      {"void main() { vec2 d = inertiaD(i_uv); }", false},
      {"void main() { vec2 v = bodyVel(i_uv); }", false},
      {"void main() { vec2 v = bodyVelP(i_uv); }", false},
      {"void main() { float k = Inertia; }", true},  // the parameter uniform is spelt with a capital
      {"void main() { vec2 v = bodyvel; }", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectGenericInertia(c.body), c.generic) << c.body;
    // The prelude declares inertiaField, which contains one of the words looked for, so the
    // assembler has to judge the bare body; judging the finished source would turn generic inertia
    // off for each effect.
    const AssembledEffect a = AssembleEffectSource(c.body, true);
    EXPECT_EQ(a.genericInertia, c.generic) << c.body;
    // rfind from position 0 can match nowhere but at the start, which makes this a starts-with
    // check: the switch must be the first line of the source.
    EXPECT_EQ(a.mainSource.rfind(
                  c.generic ? "#define FX_GENERIC_INERTIA 1\n" : "#define FX_GENERIC_INERTIA 0\n", 0),
              0u)
        << c.body;
  }
}

TEST(MainPrelude, SwitchesThenGlobalsOnePerLine) {
  // Compares the whole text, so a changed order, name or number format shows up, such as 0.04
  // printed with six decimals. The two arguments differ, so swapping them would fail as well. fxUV
  // has to be declared this early because the rewritten body uses it in place of i_uv.
  EXPECT_EQ(BuildMainPrelude(true, false),
            "#define FX_GENERIC_INERTIA 1\n"
            "#define FX_MAKE_3D 0\n"
            "vec2 fxUV;\n"
            "vec2 fxUV0;\n"
            "uniform sampler2D inertiaField;\n"
            "uniform float fxInertiaPre;\n"
            "uniform sampler2D fxRideCells;\n"
            "uniform float fxRideCellsOn;\n"
            "const float fxRideRadius = 0.040000;\n"
            "const float fxRideStill = 0.001500;\n"
            "const int fxRideCell = 8;\n");
  // The opposite pair of switches shows that both lines follow their argument.
  EXPECT_EQ(BuildMainPrelude(false, true)
                .rfind("#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\nvec2 fxUV;\n", 0),
            0u);
}

TEST(RewriteEffectBody, RenamesTheFirstExactEntryPointOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Other spellings of the entry point stay as they are, so such a body keeps its own main next to
  // the one the wrapper brings.
  const Case cases[] = {
      {"void main() {}", "void fxMainQel() {}"},
      {"void main()\n{}\nvoid main() {}", "void fxMainQel()\n{}\nvoid main() {}"},
      // Only the exact spelling counts.
      {"void main( ) {}", "void main( ) {}"},
      {"void  main() {}", "void  main() {}"},
      {"void main () {}", "void main () {}"},
      {"void main(void) {}", "void main(void) {}"},
      // A mention in a comment is the first hit; the real entry keeps its name.
      {"// void main() is below\nvoid main() {}", "// void fxMainQel() is below\nvoid main() {}"},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteEffectBody(c.in), c.out) << c.in;
}

TEST(RewriteEffectBody, ReplacesEveryIUvWithoutIdentifierBoundaries) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Plain substring replacement: pi_uv holds i_uv from its second character and turns into pfxUV,
  // and two hits in a row are both replaced.
  const Case cases[] = {
      {"vec2 p = i_uv / maxUV;", "vec2 p = fxUV / maxUV;"},
      {"float pi_uv = 1.0;", "float pfxUV = 1.0;"},
      {"i_uvi_uv i_uv_x", "fxUVfxUV fxUV_x"},
      {"i_u v", "i_u v"},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteEffectBody(c.in), c.out) << c.in;
}

TEST(AssembleEffectSource, PreludeAndSafeMathBlockLeadUnsubstituted) {
  const AssembledEffect a = AssembleEffectSource("void main() { fragColor = vec4(0.0); }", true);
  // The body mentions neither bodyVel nor inertia, so the matching prelude has both switches on.
  // The safe-math block must escape the substitution: a rewritten pow inside a guarded function
  // would lead back to the guarded version, and GLSL forbids recursion.
  const std::string head = BuildMainPrelude(true, true) + kSafeMath;
  ASSERT_EQ(a.mainSource.substr(0, head.size()), head);
  // The guarded functions call the real built-ins.
  EXPECT_NE(head.find("return pow(max(x, 1e-30), y);"), std::string::npos);
  EXPECT_TRUE(a.make3D);
  EXPECT_FALSE(AssembleEffectSource("void main() {}", false).make3D);
  // The 3D switch has to start right where the first line ends, so this offset proves it is the
  // second line.
  EXPECT_EQ(AssembleEffectSource("void main() {}", false).mainSource.find("#define FX_MAKE_3D 0\n"),
            std::string("#define FX_GENERIC_INERTIA 1\n").size());
}

TEST(AssembleEffectSource, LibraryThenBodyThenWrapperAllSubstituted) {
  const std::string body =
      "float qelMarker(vec2 p) { return pow(p.x, 2.0); }\nvoid main() { fragColor = vec4(i_uv, 0.0, 1.0); "
      "}\n";
  const std::string src = AssembleEffectSource(body, true).mainSource;

  const std::size_t lib =
      src.find("// ---------------------------------------------------------------- QelFX common\n");
  const std::size_t libEnd =
      src.find("// ---------------------------------------------------------------- end common\n");
  // fxPow in the marker shows that the substitution reached the body; the next search does the
  // same for the renamed entry point and i_uv.
  const std::size_t marker = src.find("float qelMarker(vec2 p) { return fxPow(p.x, 2.0); }");
  const std::size_t entry = src.find("void fxMainQel() { fragColor = vec4(fxUV, 0.0, 1.0); }");
  const std::size_t wrapper = src.find("void main()");
  ASSERT_NE(lib, std::string::npos);
  ASSERT_NE(marker, std::string::npos);
  ASSERT_NE(entry, std::string::npos);
  ASSERT_NE(wrapper, std::string::npos);
  EXPECT_LT(lib, libEnd);
  // libEnd has no assert of its own; if it were missing, find would give npos, the largest size_t,
  // and this comparison would fail.
  EXPECT_LT(libEnd, marker);
  EXPECT_LT(entry, wrapper);
  // The one main left is the wrapper's, since the body's was renamed.
  EXPECT_EQ(CountOf(src, "void main()"), 1u);

  // The library and the wrapper went through the substitution too; the
  // wrapper keeps its own i_uv.
  const std::string afterBlock =
      src.substr(BuildMainPrelude(true, true).size() + std::string(kSafeMath).size());
  // fxSmoothstep( does not match this search because of its capital S. The check after it rules
  // out a pass merely because the text had no such calls.
  EXPECT_EQ(afterBlock.find("smoothstep("), std::string::npos);
  EXPECT_NE(afterBlock.find("fxSmoothstep("), std::string::npos);
  EXPECT_NE(src.substr(wrapper).find("i_uv"), std::string::npos);
}

TEST(AssembleEffectSource, BodyWithMainOnlyInACommentKeepsTwoMains) {
  const std::string body = "// void main() comes next\nvoid main() { fragColor = vec4(0.0); }\n";
  const std::string src = AssembleEffectSource(body, false).mainSource;
  // The mention in the comment used up the single rename, so the body's real main stays beside the
  // wrapper's.
  EXPECT_EQ(CountOf(src, "void main()"), 2u);  // fails to compile, as it should
  EXPECT_EQ(CountOf(src, "void fxMainQel()"), 1u);
}

TEST(ConstantTexts, EachPieceStartsWithAnEmptyLine) {
  // The pieces are joined as plain text. Without the leading line break, a body ending in a //
  // comment with no newline would swallow the first line of the piece after it.
  for (const char* text : {kSafeMath, kCommonLib, kWrapperMain}) EXPECT_EQ(text[0], '\n');
  EXPECT_EQ(
      std::string(kCommonLib)
          .rfind("\n// ---------------------------------------------------------------- QelFX common\n", 0),
      0u);
}

}  // namespace
