#version 410 core
// Foreground against a background model that copes with people in view from
// the first frame. Per texel the model holds the background colour (rgb, an
// approximate running median) and the noise level (a, the mean absolute
// difference of background frames from it); the state holds the recent luma
// (r, averaged over the frames since the texel last moved, so that sensor
// grain is not movement), the seconds it has been still (g), the seconds it
// has been foreground (b, 0 when it is not) and what its background is (a:
// kConfirmed, kTakenIn while still, kUnconfirmed; see kStageModel).
//
// The stages (kStage*) and the foreground codes (kForegroundMoving,
// kForegroundStill, kBackground) are declared by the C++ that runs this
// pass (pipeline/foreground_codes.h), right after the #version line.
//
// A texel is foreground where its colour lies more than `deviations` times
// the noise (plus a floor for compression artefacts) from the background,
// unless it is a shadow: darker than the background with the same
// chromaticity.
//
// The stages, in the order a frame runs them:
// kStageState writes this frame's state from last frame's (`stateTex`).
// kStageMoving writes 1 where the texel moved in the last `movingFor` seconds.
// Eroded by a texel (single texels of sensor noise go) it is `nearMotionTex`
// for kStageForeground, and then dilated by a few texels for kStageModel.
// kStageForeground writes (foreground, colour rgb) for the close and the
// read-back: kForegroundMoving where the texel moves, kForegroundStill where
// it is still, kBackground for the background (a region without any
// movement is a ghost or a statue, never a person walking in).
// kStageModel writes the updated model from this frame's state: background
// texels step toward the colour by at most `medianStep` (a median, so people
// passing by do not smear into it) and update the noise at `rate`;
// foreground texels leave the model alone. A foreground texel that has been
// still for a while with nothing moving near it (the inside of a walking
// person's coat is still, but its edges move) is taken into the background
// at once. How long depends on what its background is (state a):
// - kConfirmed: the texel came back to it, moving, after having been
//   foreground for `confirmAfter` seconds (someone passed by and it was
//   still there): `hold`, so someone who stops stays foreground that long;
// - kTakenIn while still: it may be a person who stood there, and what
//   shows when they leave is a "ghost": `ghostHold`;
// - kUnconfirmed: `ghostHold` in the first seconds of the model
//   (`starting` = 1: people in view at the start who walk off leave ghosts
//   that go within half a second), later `unconfirmedHold` (or `hold` if
//   shorter).
// No background is confirmed while the model is young (`learning` = 1): the
// people in view at the start are still moving off, and the parts of one (a
// leg, the other leg) would confirm it.
// `reset` = 1 starts the model at the current colour with noise `startNoise`.
uniform sampler2D inputTexture;
uniform sampler2D modelTex;
uniform sampler2D stateTex;
uniform sampler2D nearMotionTex;
uniform float movingFor;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float deviations;
uniform float rate;
uniform float medianStep;
uniform float hold;
uniform float ghostHold;
uniform float confirmAfter;
uniform float learning;
uniform float starting;
uniform float unconfirmedHold;
uniform float dt;
uniform float startNoise;
uniform float reset;
uniform int stage;  // kStageState .. kStageModel
in vec2 uv;
out vec4 fragColor;

// Below this noise level nothing is learnt (a perfectly flat area would
// otherwise trip on a single code value); compression blocks and sensor
// grain differ from the background by up to this much on their own.
const float kMinNoise = 0.006;
const float kFloor = 0.05;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
// What a texel's background is (state a), and the bounds between the codes.
const float kConfirmed = 1.0;
const float kTakenIn = 0.5;
const float kUnconfirmed = 0.0;
const float kConfirmedAbove = 0.75;
const float kTakenInAbove = 0.25;

vec3 InputColour()
{
    vec2 o = fieldTexel * 0.25;
    vec3 c = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        c += texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb;
    }
    return c * 0.25;
}

// The seconds still below which a texel counts as moving. The still time
// is a sum of frame times, and `movingFor` is a whole number of frames at
// the usual rates: half a frame short of it, so that the frame that lands
// on it does not count, however the sum rounds.
float MovingWindow()
{
    return movingFor - 0.5 * dt;
}

bool Shadow(vec3 c, vec3 b)
{
    float lc = dot(c, kLuma);
    float lb = dot(b, kLuma);
    if (lb < 0.08) return false;
    float ratio = lc / lb;
    if (ratio < 0.4 || ratio > 0.97) return false;
    vec3 cc = c / max(c.r + c.g + c.b, 1e-4);
    vec3 cb = b / max(b.r + b.g + b.b, 1e-4);
    vec3 dc = abs(cc - cb);
    return max(dc.r, max(dc.g, dc.b)) < 0.03;
}

float Foreground(vec3 c, vec4 m)
{
    vec3 d = abs(c - m.rgb);
    float diff = max(d.r, max(d.g, d.b));
    float noise = max(m.a, kMinNoise);
    if (diff <= deviations * noise + kFloor) return 0.0;
    return Shadow(c, m.rgb) ? 0.0 : 1.0;
}

void main()
{
    if (stage == kStageMoving) {
        fragColor = vec4(texture(stateTex, uv).g < MovingWindow() ? 1.0 : 0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec3 c = InputColour();
    vec4 m = texture(modelTex, uv);
    // An input texel that is not a number says nothing: the model and the
    // state stay as they are (the model starts black there).
    bool valid = !any(isnan(c)) && !any(isinf(c));
    if (!valid) c = reset > 0.5 ? vec3(0.0) : m.rgb;
    float luma = dot(c, kLuma);
    if (stage == kStageState) {
        if (reset > 0.5) {
            fragColor = vec4(luma, 0.0, 0.0, 0.0);
            return;
        }
        vec4 last = texture(stateTex, uv);
        if (!valid) {
            fragColor = last;
            return;
        }
        float noise = max(m.a, kMinNoise);
        bool moving = abs(luma - last.r) > 4.0 * noise + 0.03;
        float still = moving ? 0.0 : last.g + dt;
        float recent = moving ? luma : mix(last.r, luma, 0.5);
        float fg = Foreground(c, m);
        bool cameBack = fg < 0.5 && last.b >= confirmAfter && still < MovingWindow();
        bool absorbed = fg < 0.5 && last.b > 0.0 && still >= MovingWindow();
        bool confirms = last.a > kConfirmedAbove || cameBack;
        float confirmed = absorbed ? kTakenIn : learning > 0.5 ? kUnconfirmed : confirms ? kConfirmed : last.a;
        fragColor = vec4(recent, still, fg > 0.5 ? last.b + dt : 0.0, confirmed);
        return;
    }
    vec4 s = texture(stateTex, uv);
    if (stage == kStageForeground) {
        bool moving = texture(nearMotionTex, uv).r > 0.5;
        float fg = reset > 0.5 || s.b <= 0.0 ? kBackground : moving ? kForegroundMoving : kForegroundStill;
        fragColor = vec4(fg, c);
        return;
    }
    // kStageModel.
    if (reset > 0.5) {
        fragColor = vec4(c, startNoise);
        return;
    }
    if (!valid) {
        fragColor = m;
        return;
    }
    if (s.b <= 0.0) {
        vec3 d = c - m.rgb;
        vec3 stepped = m.rgb + clamp(d, -medianStep, medianStep);
        float diff = (abs(d.r) + abs(d.g) + abs(d.b)) / 3.0;
        fragColor = vec4(stepped, m.a + (diff - m.a) * rate);
        return;
    }
    bool ghostly = s.a > kTakenInAbove || starting > 0.5;
    float holdFor = s.a > kConfirmedAbove ? hold : ghostly ? ghostHold : min(hold, unconfirmedHold);
    bool nearMotion = texture(nearMotionTex, uv).r > 0.5;
    fragColor = s.g > holdFor && !nearMotion ? vec4(c, m.a) : m;
}
