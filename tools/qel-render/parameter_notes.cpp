#include "parameter_notes.h"

#include <utility>

namespace qelrender {
namespace {

constexpr std::pair<std::string_view, std::string_view> kNotes[] = {
    {"Blob_Source",
     "what blobs are found in: \"Motion\" the trail of recent movement, \"Bright\" bright areas, \"Person\" "
     "the performer's matte (needs Scope \"Person\" and an alpha matte or Mask_Source \"Luma Key\"; with "
     "Scope \"Full Frame\" it acts as \"Motion\"), \"Foreground\" what differs from a learnt background "
     "(a fixed camera)"},
    {"Threshold",
     "a 4x4-pixel cell belongs to a blob when its mean is above this: the motion trail for \"Motion\", "
     "brightness (luma x alpha) for \"Bright\", matte coverage for \"Person\", the closed foreground mask for "
     "\"Foreground\"; lower finds more, larger "
     "blobs"},
    {"Max_Blobs", "how many blobs are kept, the largest first"},
    {"Blob_Smooth", "how smoothly the tracked boxes follow their blobs: 0 jumps with every detection"},
    {"Style", "the mark drawn on each blob"},
    {"Fill", "what fills each blob's mark"},
    {"Size", "size of the marks relative to their blobs"},
    {"Line", "thickness of the marks' lines"},
    {"Labels", "writes each blob's tracking ID next to it"},
    {"Hue", "colour of the overlay, once around the colour wheel from 0 to 1"},
    {"Motion_Sens",
     "how little movement counts as motion: higher lets small and slow moves into the motion trail that "
     "\"Motion\" blobs and debris use; for \"Foreground\", how few deviations from the background count"},
    {"Motion_Decay",
     "how long the motion trail lingers: higher fades more slowly; for \"Foreground\", how long someone "
     "standing still stays foreground"},
    {"Volume_3D", "shades the overlay as a lit, rounded surface following the keyed silhouette; 0 flat"},
    {"Mix", "the effect over the input: 0 the input only, 1 the effect only"},
    {"Studio_3D",
     "lit 3D look of the whole picture: a dome over the body, a light that swings with its motion, a glossy "
     "outline and a drop shadow; 0 off"},
    {"Debris",
     "amount of pieces breaking off the effect at the performer's outline where they move: needs Scope "
     "\"Person\" (and a matte or luma key) and a Material other than \"None\"; 0 none"},
    {"Collide",
     "how much debris bounces off the moving body and the floor; 0: pieces pass through everything"},
    {"Ground", "above 0.5: debris lands, bounces and slides on a floor at the bottom; below: it falls out"},
    {"Material", "debris material: \"None\" no debris, \"Auto\" the effect's own (Fragment), or one of ten"},
    {"Edge_Smooth", "smoothing of the matte over time: higher steadies a flickering edge but lags behind"},
    {"Inertia",
     "how far the effect sways with the performer's movement (a spring driven by the body's velocity), and "
     "how "
     "much of it debris takes along; 0 off"},
    {"Scope",
     "\"Full Frame\": the whole picture; \"Person\": effect, \"Person\" blobs and debris follow the "
     "performer's matte"},
    {"Mask_Source", "where the performer's matte comes from: the input's alpha, or a luma key"},
    {"Luma_Key", "with Mask_Source \"Luma Key\": pixels brighter than this are the performer"},
    {"Render_Scale",
     "resolution of the effect pass: \"Auto\" chooses by output size; lower is faster, softer"},
};

}  // namespace

std::string_view ParameterNote(std::string_view name) {
  for (const auto& [key, note] : kNotes) {
    if (key == name) return note;
  }
  return {};
}

std::string DescribeParametersWithNotes(const std::vector<qelhost::ParameterInfo>& parameters) {
  std::string text;
  for (const qelhost::ParameterInfo& parameter : parameters) {
    text += qelhost::DescribeParameterList({parameter});
    const std::string_view note = ParameterNote(parameter.name);
    if (!note.empty()) {
      text += "      ";
      text += note;
      text += '\n';
    }
  }
  return text;
}

}  // namespace qelrender
