/*
 * Implements what a layer carries beside its content: mask values, blend ranges, and the texts for
 * knockout and label color. values_into() turns a mask's stored samples into one coverage value
 * per pixel, with the enabled flag and density worked in. BlendIf keeps its list of ranges trimmed
 * through set(), so that equal settings have equal lists.
 */
#include "corvanthel_doc/masks.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/utf8.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc {

namespace {

// Only texts are given, with no enumerators beside them, so their order is what ties each one to
// its value.
constexpr auto kKnockoutIds = corvanthel_base::enum_names<Knockout>("none", "shallow", "deep");
constexpr auto kLabelIds = corvanthel_base::enum_names<LabelColor>(
    "none", "red", "orange", "yellow", "green", "blue", "violet", "gray");

constexpr BlendPair kDefaultPair{};

LayerMask solid_mask(float value) {
  const corvanthel_raster::PixelFormat gray8{corvanthel_color::ColorMode::Grayscale,
                                             corvanthel_color::SampleType::U8, false};
  const float pixel[1] = {value};
  // Filled by position: swapping members of the same type in LayerMask would compile and silently
  // exchange their values.
  return LayerMask{Surface::with_default(gray8, pixel), true, true, 1.0f, 0.0f};
}

}  // namespace

LayerMask LayerMask::reveal_all() { return solid_mask(1.0f); }
LayerMask LayerMask::hide_all() { return solid_mask(0.0f); }

// Leaves one value for each pixel of `rect` in `out`, replacing what it held. A disabled mask
// gives 1 everywhere without reading the surface.
void LayerMask::values_into(const Rect& rect, std::vector<float>& out) const {
  const std::size_t n = static_cast<std::size_t>(rect.area());
  if (!enabled) {
    out.assign(n, 1.0f);
    return;
  }
  surface.read_region_into(rect, out);
  const std::size_t stride = surface.format().samples_per_pixel();
  if (stride >= 2) {
    // Keeps the first sample of each pixel, packing in place: with a stride of 2, out[1] takes
    // out[2] and out[2] takes out[4]. Reads never fall behind writes, so going upwards loses
    // nothing.
    for (std::size_t i = 0; i < n; ++i) out[i] = out[i * stride];
    out.resize(n);
  }
  // A float sample counts within 0..1, NaN as 0; integer samples decode within already.
  if (surface.format().sample == corvanthel_color::SampleType::F32)
    for (float& v : out) v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  // Lower density pulls values towards 1: at 0.5 a stored 0 becomes 0.5, while 1 stays 1. It comes
  // after the clamping, so it works on values within 0..1.
  if (density < 1.0f) {
    for (float& v : out) v = 1.0f - density * (1.0f - v);
  }
}

// Looks at every entry and not just for an empty list, so it also holds for ranges that were not
// trimmed by set().
bool BlendIf::is_default() const {
  for (const BlendPair& p : ranges)
    if (p != kDefaultPair) return false;
  return true;
}

// Channels skipped over get the default pair, and default pairs at the end are dropped again.
// Setting channel 2 on an empty list gives three entries; setting it back to the default leaves
// none.
void BlendIf::set(std::size_t channel, const BlendPair& pair) {
  if (channel >= ranges.size()) ranges.resize(channel + 1, kDefaultPair);
  ranges[channel] = pair;
  while (!ranges.empty() && ranges.back() == kDefaultPair) ranges.pop_back();
}

std::string_view name(Knockout v) { return kKnockoutNames.name(v); }
std::string_view id(Knockout v) { return kKnockoutIds.name(v); }
std::optional<Knockout> knockout_from_id(std::string_view text) { return kKnockoutIds.parse(text); }
std::string_view name(LabelColor v) { return kLabelColorNames.name(v); }
std::string_view id(LabelColor v) { return kLabelIds.name(v); }

// An empty result means the text names no label, which differs from LabelColor::None, the answer
// for "none". Case and outer whitespace do not matter: " Grey " is trimmed, lowered to "grey" and
// gives Gray.
std::optional<LabelColor> label_color_from_id(std::string_view text) {
  // Invalid UTF-8 can name no label; the trimming below needs well-formed text.
  if (!corvanthel_base::is_valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  std::string lower(trimmed);
  // Only ASCII letters are lowered, so the bytes of longer UTF-8 characters stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "none" || lower == "nocolor" || lower == "no color") return LabelColor::None;
  if (lower == "grey") return LabelColor::Gray;
  const auto found = kLabelIds.parse(lower);
  if (found && *found != LabelColor::None) return found;
  return std::nullopt;
}

std::string debug_string(const LayerMask& v) {
  return detail::Rec("LayerMask")
      .f("surface", v.surface)
      .f("enabled", v.enabled)
      .f("linked", v.linked)
      .f("density", v.density)
      .f("feather", v.feather)
      .done();
}

std::string debug_string(const Locks& v) {
  return detail::Rec("Locks")
      .f("transparency", v.transparency)
      .f("pixels", v.pixels)
      .f("position", v.position)
      .f("artboard", v.artboard)
      .f("all", v.all)
      .done();
}

std::string debug_string(const BlendRange& v) {
  return detail::Rec("BlendRange").f("black", v.black).f("white", v.white).done();
}

std::string debug_string(const BlendIf& v) { return detail::Rec("BlendIf").f("ranges", v.ranges).done(); }
std::string debug_string(Knockout v) { return std::string(name(v)); }
std::string debug_string(LabelColor v) { return std::string(name(v)); }

}  // namespace corvanthel_doc
