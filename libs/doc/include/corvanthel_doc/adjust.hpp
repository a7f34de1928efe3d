// Adjustment parameters: the sixteen colour and tone adjustment kinds, plus the kept bytes of a
// PSD adjustment the program does not interpret. Plain values; only the lookup table of a
// colour-lookup adjustment is shared between copies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/variant_kind.hpp"

namespace corvanthel_doc::adjust {

// The five numbers of one levels channel (tones as fractions of 255).
struct LevelsChannel {
  float in_black = 0.0f;
  float in_white = 1.0f;
  float gamma = 1.0f;  // midtone exponent
  float out_black = 0.0f;
  float out_white = 1.0f;

  // The channel that changes nothing: 0, 1, 1, 0, 1.
  [[nodiscard]] static constexpr LevelsChannel identity() { return {}; }
  friend bool operator==(const LevelsChannel&, const LevelsChannel&) = default;
};

// One point of a curve, input and output 0..1. Also the point of effect contours and of the
// curves of duotone inks.
struct CurvePoint {
  float input = 0.0f;
  float output = 0.0f;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// Which channels the three per-channel entries of levels and curves address.
enum class ToneSpace : std::uint8_t { Rgb, Cmyk, Lab };
// The names of the values, in their order.
inline constexpr auto kToneSpaceNames =
    corvanthel_base::enum_names<ToneSpace>("Rgb", "Cmyk", "Lab");

// One colour range of a hue and saturation adjustment.
struct HueRange {
  float hue = 0.0f;         // degrees, −180..180
  float saturation = 0.0f;  // percent
  float lightness = 0.0f;   // percent
  // Hue limits in degrees around the wheel: rise from the first, full from the second to the
  // third, fall to nothing at the fourth.
  std::array<float, 4> bounds{};

  // The same limits in canonical order: each reached from the previous one going forward round
  // the wheel, all within 359 degrees of the first, moved by whole turns so the middle of the
  // full band lies in [−30, 330). Non-finite limits give the reds' bounds (−45, −15, 15, 45).
  [[nodiscard]] std::array<float, 4> canonical_bounds() const;

  friend bool operator==(const HueRange&, const HueRange&) = default;
};

using Rgb = std::array<float, 3>;

// A colour filter of the Photo Filter list: the id its parameters name it by, its English label
// and its colour's bytes.
struct PhotoFilterPreset {
  std::string_view id;
  std::string_view label;
  std::array<std::uint8_t, 3> bytes;
};

struct Adjustment {
  struct BrightnessContrast {
    float brightness = 0.0f;
    float contrast = 0.0f;
    bool legacy = false;
    friend bool operator==(const BrightnessContrast&, const BrightnessContrast&) = default;
  };
  struct Levels {
    LevelsChannel master;
    std::array<LevelsChannel, 3> per_channel{};
    ToneSpace space = ToneSpace::Rgb;
    LevelsChannel black;
    friend bool operator==(const Levels&, const Levels&) = default;
  };
  struct Curves {
    std::vector<CurvePoint> master;
    std::array<std::vector<CurvePoint>, 3> per_channel;
    ToneSpace space = ToneSpace::Rgb;
    std::vector<CurvePoint> black;
    friend bool operator==(const Curves&, const Curves&) = default;
  };
  struct Exposure {
    float exposure = 0.0f;
    float offset = 0.0f;
    float gamma = 1.0f;
    friend bool operator==(const Exposure&, const Exposure&) = default;
  };
  struct Vibrance {
    float vibrance = 0.0f;
    float saturation = 0.0f;
    friend bool operator==(const Vibrance&, const Vibrance&) = default;
  };
  struct HueSaturation {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    bool colorize = false;
    std::array<HueRange, 6> ranges{};  // reds, yellows, greens, cyans, blues, magentas
    friend bool operator==(const HueSaturation&, const HueSaturation&) = default;
  };
  struct ColorBalance {
    std::array<float, 3> shadows{};
    std::array<float, 3> midtones{};
    std::array<float, 3> highlights{};
    bool preserve_luminosity = true;
    friend bool operator==(const ColorBalance&, const ColorBalance&) = default;
  };
  struct BlackWhite {
    std::array<float, 6> weights{};
    std::optional<Rgb> tint;
    friend bool operator==(const BlackWhite&, const BlackWhite&) = default;
  };
  struct PhotoFilter {
    Rgb color{};
    float density = 0.0f;
    bool preserve_luminosity = true;
    friend bool operator==(const PhotoFilter&, const PhotoFilter&) = default;
  };
  struct ChannelMixer {
    std::array<std::array<float, 4>, 3> matrix{};
    bool monochrome = false;
    std::optional<std::array<std::array<float, 5>, 4>> cmyk;
    friend bool operator==(const ChannelMixer&, const ChannelMixer&) = default;
  };
  struct ColorLookup {
    std::string name;
    // size³ entries of red, green, blue (red index fastest); shared by every copy.
    std::shared_ptr<const std::vector<float>> lut;
    std::uint32_t size = 0;
    bool tetrahedral = false;
    bool dither = false;
    // Tables compare by their numbers, not by which buffer holds them.
    friend bool operator==(const ColorLookup& a, const ColorLookup& b);
  };
  struct Invert {
    friend bool operator==(const Invert&, const Invert&) = default;
  };
  struct Posterize {
    std::uint32_t levels = 4;
    friend bool operator==(const Posterize&, const Posterize&) = default;
  };
  struct Threshold {
    float level = 0.0f;
    friend bool operator==(const Threshold&, const Threshold&) = default;
  };
  struct GradientMap {
    std::vector<std::pair<float, Rgb>> stops;
    bool reverse = false;
    bool dither = false;
    std::vector<std::pair<float, std::array<float, 4>>> ink_stops;
    friend bool operator==(const GradientMap&, const GradientMap&) = default;
  };
  struct SelectiveColor {
    bool relative = false;
    std::array<std::array<float, 4>, 9> adjustments{};
    friend bool operator==(const SelectiveColor&, const SelectiveColor&) = default;
  };
  struct Unsupported {
    std::string psd_key;
    std::vector<std::uint8_t> raw;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };

  std::variant<BrightnessContrast, Levels, Curves, Exposure, Vibrance, HueSaturation, ColorBalance,
               BlackWhite, PhotoFilter, ChannelMixer, ColorLookup, Invert, Posterize, Threshold,
               GradientMap, SelectiveColor, Unsupported>
      kind;

  // An adjustment of one of the kinds above (or from the variant itself).
  template <corvanthel_base::variant_kind<decltype(kind)> T>
  Adjustment(T&& k) : kind(std::forward<T>(k)) {}

  // Copies, moves, comparison and destruction are compiled once, in the library: each of them
  // instantiates the variant's member for every kind, seconds of compile time in every unit
  // that copies adjustments.
  Adjustment(const Adjustment&);
  Adjustment(Adjustment&&) noexcept;
  Adjustment& operator=(const Adjustment&);
  Adjustment& operator=(Adjustment&&) noexcept;
  ~Adjustment();

  friend bool operator==(const Adjustment&, const Adjustment&);
};

// The Photo Filter list, in the order it is shown; its first filter is the default colour.
inline constexpr std::array<PhotoFilterPreset, 20> kPhotoFilterPresets = {{
    {"warming85", "Warming Filter (85)", {236, 138, 0}},
    {"warmingLBA", "Warming Filter (LBA)", {250, 150, 0}},
    {"warming81", "Warming Filter (81)", {235, 177, 19}},
    {"cooling80", "Cooling Filter (80)", {0, 109, 255}},
    {"coolingLBB", "Cooling Filter (LBB)", {0, 93, 255}},
    {"cooling82", "Cooling Filter (82)", {0, 181, 255}},
    {"red", "Red", {234, 26, 26}},
    {"orange", "Orange", {243, 132, 23}},
    {"yellow", "Yellow", {249, 227, 28}},
    {"green", "Green", {25, 201, 25}},
    {"cyan", "Cyan", {29, 203, 234}},
    {"blue", "Blue", {29, 53, 234}},
    {"violet", "Violet", {155, 29, 234}},
    {"magenta", "Magenta", {227, 24, 227}},
    {"sepia", "Sepia", {172, 122, 51}},
    {"deepRed", "Deep Red", {255, 0, 0}},
    {"deepBlue", "Deep Blue", {0, 34, 205}},
    {"deepEmerald", "Deep Emerald", {0, 140, 0}},
    {"deepYellow", "Deep Yellow", {255, 213, 0}},
    {"underwater", "Underwater", {0, 194, 177}},
}};

[[nodiscard]] std::string_view name(ToneSpace v);
[[nodiscard]] std::optional<ToneSpace> parse_tone_space(std::string_view text);
// One row per adjustment kind, in the order of `Adjustment::kind`'s alternatives: the variant
// name, the key of the kind's commands and parameters, the name that undo steps, layers, the
// Adjustments grid and the compositors' messages show, the label of its commands and menu entries
// (the name, with "…" when the command asks for settings first), the key of its PSD block, the
// Adjustments grid's icon, its place in the lists that show every kind (the command table and the
// Adjustments grid), and its section of the Adjustments submenus (a separator between sections).
// Every list of the kinds reads this table; the kept kind (`Unsupported`) has no key, no block
// and no place in the lists of its own.
struct KindRow {
  std::string_view variant;
  std::string_view key;
  std::string_view name;
  std::string_view label;
  std::string_view psd_key;
  std::string_view icon;
  std::uint8_t place = 0;
  std::uint8_t section = 0;
};
inline constexpr std::array<KindRow, 17> kKindRows = {{
    {"BrightnessContrast", "brightnessContrast", "Brightness/Contrast", "Brightness/Contrast…",
     "brit", "sun", 0, 0},
    {"Levels", "levels", "Levels", "Levels…", "levl", "gauge", 1, 0},
    {"Curves", "curves", "Curves", "Curves…", "curv", "pen-tool", 2, 0},
    {"Exposure", "exposure", "Exposure", "Exposure…", "expA", "scan", 3, 0},
    {"Vibrance", "vibrance", "Vibrance", "Vibrance…", "vibA", "sparkles", 4, 0},
    {"HueSaturation", "hueSaturation", "Hue/Saturation", "Hue/Saturation…", "hue2", "droplet", 5,
     0},
    {"ColorBalance", "colorBalance", "Color Balance", "Color Balance…", "blnc", "blend", 6, 0},
    {"BlackWhite", "blackWhite", "Black & White", "Black & White…", "blwh", "contrast", 7, 0},
    {"PhotoFilter", "photoFilter", "Photo Filter", "Photo Filter…", "phfl", "circle-dot", 8, 0},
    {"ChannelMixer", "channelMixer", "Channel Mixer", "Channel Mixer…", "mixr",
     "sliders-horizontal", 9, 0},
    {"ColorLookup", "colorLookup", "Color Lookup", "Color Lookup…", "clrL", "grid-3x3", 15, 0},
    {"Invert", "invert", "Invert", "Invert", "nvrt", "squares-subtract", 10, 1},
    {"Posterize", "posterize", "Posterize", "Posterize…", "post", "layers", 11, 1},
    {"Threshold", "threshold", "Threshold", "Threshold…", "thrs", "square", 12, 1},
    {"GradientMap", "gradientMap", "Gradient Map", "Gradient Map…", "grdm", "palette", 13, 1},
    {"SelectiveColor", "selectiveColor", "Selective Color", "Selective Color…", "selc",
     "swatch-book", 14, 1},
    {"Unsupported", "", "Adjustment", "", "", "", 16, 0},
}};
static_assert(kKindRows.size() == std::variant_size_v<decltype(Adjustment::kind)>);

// The number of kinds the lists show: every row but the kept kind's, which is last.
inline constexpr std::size_t kListedKinds = kKindRows.size() - 1;
static_assert(kKindRows.back().key.empty() && kKindRows.back().place == kListedKinds);

// Whether the listed kinds hold the places 0 to `kListedKinds` − 1, each once.
[[nodiscard]] consteval bool places_are_a_list() {
  std::array<bool, kListedKinds> taken{};
  for (std::size_t i = 0; i < kListedKinds; ++i) {
    const std::size_t place = kKindRows[i].place;
    if (place >= kListedKinds || taken[place]) return false;
    taken[place] = true;
  }
  return true;
}
static_assert(places_are_a_list(), "two adjustment kinds share a place, or one lies outside");

// The listed kinds as indexes of `kKindRows`, in the order of their places.
inline constexpr std::array<std::size_t, kListedKinds> kListOrder = [] {
  std::array<std::size_t, kListedKinds> out{};
  for (std::size_t i = 0; i < kListedKinds; ++i) out[kKindRows[i].place] = i;
  return out;
}();

// The row of the adjustment's kind.
[[nodiscard]] inline const KindRow& kind_row(const Adjustment& v) {
  return kKindRows[v.kind.index()];
}
// The row of alternative `T` of `Adjustment::kind`.
template <typename T, std::size_t I = 0>
[[nodiscard]] constexpr const KindRow& row_of() {
  static_assert(I < kKindRows.size(), "not an alternative of the adjustment");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, decltype(Adjustment::kind)>, T>)
    return kKindRows[I];
  else
    return row_of<T, I + 1>();
}

// The variant name of the adjustment's kind ("HueSaturation").
[[nodiscard]] std::string_view kind_name(const Adjustment& v);

[[nodiscard]] std::string debug_string(const LevelsChannel& v);
[[nodiscard]] std::string debug_string(const CurvePoint& v);
[[nodiscard]] std::string debug_string(ToneSpace v);
[[nodiscard]] std::string debug_string(const HueRange& v);
[[nodiscard]] std::string debug_string(const Adjustment& v);

}  // namespace corvanthel_doc::adjust
