// The small records a layer carries beside its content: the pixel layer mask, the lock flags,
// the blend-if ranges, the knockout setting and the colour label.
// Plain values; every operation here is safe to call from several threads on values that
// nobody changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// A pixel layer mask in document coordinates: 1 (white) reveals, 0 (black) hides.
struct LayerMask {
  Surface surface;
  bool enabled = true;   // a disabled mask reveals everything
  bool linked = true;    // moves with the layer
  float density = 1.0f;  // 1 is full strength; at 0 the mask hides nothing
  float feather = 0.0f;  // pixels; applied by the compositors, not by `values_into`

  // Grayscale 8-bit masks without tiles whose every pixel reads as white (1.0) or black (0.0).
  [[nodiscard]] static LayerMask reveal_all();
  [[nodiscard]] static LayerMask hide_all();

  // Replaces `out` (reusing its storage) with one coverage value per pixel of `rect`, rows from
  // the top: 1.0 everywhere for a disabled mask, else the first channel of each pixel (a float
  // one within 0..1, NaN as 0) with the density applied (v becomes 1 − density × (1 − v)).
  void values_into(const Rect& rect, std::vector<float>& out) const;

  friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

// The lock flags of one layer alone; all false in a new layer.
struct Locks {
  bool transparency = false;
  bool pixels = false;
  bool position = false;
  bool artboard = false;
  bool all = false;

  // Flag-by-flag OR.
  friend constexpr Locks operator|(const Locks& a, const Locks& b) {
    return {a.transparency || b.transparency, a.pixels || b.pixels, a.position || b.position,
            a.artboard || b.artboard, a.all || b.all};
  }
  friend constexpr bool operator==(const Locks&, const Locks&) = default;
};

// The locks by their keys, in the order records and commands give them: the one list that the
// commands setting locks read.
struct LockKey {
  std::string_view key;
  bool Locks::*flag;
};
inline constexpr LockKey kLockKeys[] = {{"transparency", &Locks::transparency},
                                        {"pixels", &Locks::pixels},
                                        {"position", &Locks::position},
                                        {"artboard", &Locks::artboard},
                                        {"all", &Locks::all}};

// One side's blend-if sliders for one channel. Each slider has two values, which differ when the
// slider is split. The default range lets every level through.
struct BlendRange {
  std::array<std::uint8_t, 2> black{0, 0};
  std::array<std::uint8_t, 2> white{255, 255};
  friend constexpr bool operator==(const BlendRange&, const BlendRange&) = default;
};

// The ranges of one channel: [this layer, underlying layer].
using BlendPair = std::array<BlendRange, 2>;

// Blend-if settings. Entry 0 is the gray composite, entries 1 and up the colour channels of the
// document's mode in order. A channel past the end of the list has the default pair.
struct BlendIf {
  std::vector<BlendPair> ranges;

  // True when every pair is the default pair (an empty list is default).
  [[nodiscard]] bool is_default() const;
  // Stores `pair` for `channel`, padding with default pairs, then drops default pairs from the
  // end of the list.
  void set(std::size_t channel, const BlendPair& pair);

  friend bool operator==(const BlendIf&, const BlendIf&) = default;
};

enum class Knockout : std::uint8_t { None, Shallow, Deep };
// The names of the values, in their order.
inline constexpr auto kKnockoutNames =
    corvanthel_base::enum_names<Knockout>("None", "Shallow", "Deep");

enum class LabelColor : std::uint8_t { None, Red, Orange, Yellow, Green, Blue, Violet, Gray };
// The names of the values, in their order.
inline constexpr auto kLabelColorNames = corvanthel_base::enum_names<LabelColor>(
    "None", "Red", "Orange", "Yellow", "Green", "Blue", "Violet", "Gray");

// Variant names ("Shallow", "Violet") and lower-case ids ("shallow", "violet").
[[nodiscard]] std::string_view name(Knockout v);
[[nodiscard]] std::string_view id(Knockout v);
[[nodiscard]] std::optional<Knockout> knockout_from_id(std::string_view text);
[[nodiscard]] std::string_view name(LabelColor v);
[[nodiscard]] std::string_view id(LabelColor v);

// The label colour a user-given id names: white space at both ends stripped, ASCII letters
// without regard to case; "none", "nocolor", "no color", the seven colour ids and "grey".
// Nothing for any other text.
[[nodiscard]] std::optional<LabelColor> label_color_from_id(std::string_view text);

[[nodiscard]] std::string debug_string(const LayerMask& v);
[[nodiscard]] std::string debug_string(const Locks& v);
[[nodiscard]] std::string debug_string(const BlendRange& v);
[[nodiscard]] std::string debug_string(const BlendIf& v);
[[nodiscard]] std::string debug_string(Knockout v);
[[nodiscard]] std::string debug_string(LabelColor v);

}  // namespace corvanthel_doc
