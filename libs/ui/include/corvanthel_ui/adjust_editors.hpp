// The editors of adjustment kinds: one entry point that draws the editor of a kind over its
// parameter object (changed in place) and answers whether anything was written and whether the
// step ended, and the controls the editors share (the slider column, the colour reader and
// writer, the colour swatch, the gradient strip). Interface thread only; between frames the
// editors keep only transient choices in the toolkit's per-identity memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::tone {
struct Histograms;
}
namespace corvanthel_doc::adjust {
struct Adjustment;
}
namespace corvanthel_engine::params {
struct Decl;
}
namespace corvanthel_ui {
struct AppInterface;
struct DockContext;
}  // namespace corvanthel_ui

namespace corvanthel_ui::adjust_editors {

using Rgb = std::array<float, 3>;

// What an editor or control answers: whether it wrote a parameter this frame, and whether the
// user finished a step (a drag released, a value typed, a box toggled, a button clicked).
struct Edit {
  bool changed = false;
  bool commit = false;
  Edit& operator|=(const Edit& other) {
    changed = changed || other.changed;
    commit = commit || other.commit;
    return *this;
  }
  friend bool operator==(const Edit&, const Edit&) = default;
};

// What a host hands the editors each frame.
struct EditorContext {
  // The identity the editors' remembered choices derive from.
  corvanthel_uikit::Id id;
  // The edited image's channel histograms in the channel table's order; none without.
  std::shared_ptr<const tone::Histograms> histograms;
  Rgb foreground{0.0f, 0.0f, 0.0f};
  Rgb background{1.0f, 1.0f, 1.0f};
  // The document has one colour channel (bitmap, grayscale, duotone).
  bool single_channel = false;
};

// Whether `kind` has an editor: the thirteen kinds, compared exactly.
[[nodiscard]] bool has_editor(std::string_view kind);

// Draws the editor of `kind` over `params` (made an object first when it is not one). A kind
// without an editor draws nothing and answers no change.
Edit editor(corvanthel_uikit::Ui& ui, std::string_view kind, corvanthel_base::json::Value& params,
            const EditorContext& context);

// One row of a slider column: the key, and the range the slider spans (the key's default is the
// one its command declares).
struct SliderSpec {
  std::string_view key;
  std::string_view label;  // English
  float min = 0.0f;
  float max = 1.0f;
  std::string_view unit;
};

// A value as a slider row stores it: to hundredths when the range spans at most 10, else whole.
[[nodiscard]] double rounded_for(double value, float min, float max);
// One slider row per entry of `rows`: the number under its key, read by the declaration of the
// key among the parameters of the command applying the adjustment `kind` (its default without
// a number), clamped to the row's range; a moved row writes its rounded value.
Edit sliders(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
             std::string_view kind, std::span<const SliderSpec> rows);
// The flags of one control from its response: changed, and committed when its drag ended or it
// changed without a drag.
[[nodiscard]] Edit flags_of(bool changed, bool dragging, bool drag_stopped);

// Reads the numbers of the list under `key` into `values`: element i when it is a number; the
// values given stand for missing elements and for a key that holds no list.
void nums(const corvanthel_base::json::Object& params, std::string_view key,
          std::span<float> values);
template <std::size_t N>
[[nodiscard]] std::array<float, N> nums(const corvanthel_base::json::Object& params,
                                        std::string_view key, std::array<float, N> fallback) {
  nums(params, key, std::span<float>(fallback));
  return fallback;
}

// One labelled slider row over `value` (clamped to min..max first) under the identity `id`,
// its track painted by `track` when it holds two or more colours; changed when the value moved.
Edit track_row(corvanthel_uikit::Ui& ui, std::string_view id, std::string_view label, float& value,
               float min, float max, std::string_view unit,
               std::span<const corvanthel_uikit::Color32> track = {});
// A check box over the flag `flag` declares, read as its declaration reads it (its default when
// absent or not a boolean); a toggle writes it and answers both flags.
Edit toggle_box(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
                const corvanthel_engine::params::Decl& flag, std::string_view label);

// The colour under `key`: "#rrggbb" (any number of leading "#"), or a list of up to three
// numbers; `fallback` for anything else.
[[nodiscard]] Rgb rgb_of(const corvanthel_base::json::Object& params, std::string_view key,
                         const Rgb& fallback);
// The same reading of one value.
[[nodiscard]] Rgb rgb_of(const corvanthel_base::json::Value& value, const Rgb& fallback);
// "#rrggbb" of a colour, each component clamped to 0..1.
[[nodiscard]] std::string hex_of(const Rgb& rgb);
// The colour as 8-bit sRGB bytes, clamped, rounded half away from zero.
[[nodiscard]] corvanthel_uikit::Color32 color32_of(const Rgb& rgb);

// A swatch that opens the toolkit's colour picker; a pick replaces the colour.
Edit color_button(corvanthel_uikit::Ui& ui, Rgb& rgb);
// Paints `rect` as a gradient from `first` to `second`: left to right, or bottom to top.
void gradient_bar(const corvanthel_uikit::Painter& painter, corvanthel_uikit::Rect rect,
                  corvanthel_uikit::Color32 first, corvanthel_uikit::Color32 second, bool vertical);

// A channel of the Levels and Curves tables: its key ("" for the composite) and label.
struct Channel {
  std::string_view key;
  std::string_view label;
};
// The channel table for the parameters and context: CMYK when they hold "cyan" or "black", Lab
// when they hold "a", Gray for a single-channel document, else RGB.
[[nodiscard]] std::span<const Channel> channels_for(const corvanthel_base::json::Object& params,
                                                    bool single_channel);
// A caption, the label and a drop-down 110 wide of the channels; the index chosen, remembered
// under `id` (0 when it is not below the count).
std::size_t channel_picker(corvanthel_uikit::Ui& ui, corvanthel_uikit::Id id,
                           std::span<const Channel> channels, std::string_view label);

// ---- the editors (reached through `editor`) ----

Edit brightness_contrast(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params);
Edit exposure(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params);
Edit posterize(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params);
Edit threshold(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
               const EditorContext& context);
Edit vibrance(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params);

// Levels: the "Auto" levels of a histogram (inBlack, inWhite) as the editor's Auto sets them.
[[nodiscard]] std::pair<float, float> auto_levels(std::span<const std::uint32_t, 256> counts);
Edit levels(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
            const EditorContext& context);

Edit color_balance(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
                   corvanthel_uikit::Id id);
Edit black_white(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params);

// A colour filter of the Photo Filter list: the id its parameters name it by, its English label
// and its colour.
using corvanthel_doc::adjust::PhotoFilterPreset;
[[nodiscard]] std::span<const PhotoFilterPreset> photo_filter_presets();
// The first preset whose bytes equal the colour's 8-bit bytes; none when no row matches.
[[nodiscard]] std::optional<std::size_t> matched_photo_filter(const Rgb& rgb);
Edit photo_filter(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
                  corvanthel_uikit::Id id);
Edit channel_mixer(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
                   corvanthel_uikit::Id id);

// A colour stop of a gradient map: its position 0..1 and its colour.
struct Stop {
  float position = 0.0f;
  Rgb color{0.0f, 0.0f, 0.0f};
  friend bool operator==(const Stop&, const Stop&) = default;
};
// The stops under "stops" in stored order: every list whose first element is a number (the
// position, clamped to 0..1) and whose second is a colour (black when unreadable).
[[nodiscard]] std::vector<Stop> read_stops(const corvanthel_base::json::Object& params);
// Writes "stops" sorted by position (equal positions keep their order), positions to
// thousandths and colours as "#rrggbb".
void write_stops(corvanthel_base::json::Object& params, std::span<const Stop> stops);
// The colour at `t` of the stops (grey t for none): the ends beyond the first and last stops,
// a linear mix between neighbours.
[[nodiscard]] Rgb sample_stops(std::span<const Stop> stops, float t);
Edit gradient_map(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
                  const EditorContext& context);

// A control point of a curve: input and output, 0..255.
using CurvePointPair = std::array<float, 2>;
// The points of the curve under `key`: every [input, output] pair of numbers; the identity
// [[0, 0], [255, 255]] when fewer than two read.
[[nodiscard]] std::vector<CurvePointPair> read_curve(const corvanthel_base::json::Object& params,
                                                     std::string_view key);
// The curve as the compositor applies it, sampled at every 16th entry of its table: 256 points
// in `plot`.
[[nodiscard]] std::vector<corvanthel_uikit::Vec2> curve_polyline(
    std::span<const CurvePointPair> points, corvanthel_uikit::Rect plot);
Edit curves(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
            const EditorContext& context);

// A colour range's four hue angles put into one increasing turn, the middle of the inner span
// in -30..330; (-45, -15, 15, 45) when one is not finite.
[[nodiscard]] std::array<double, 4> normalized_range(std::array<double, 4> angles);
Edit hue_saturation(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
                    corvanthel_uikit::Id id);

// ---- the adjustment layer editor of the Properties panel ----

// The values an adjustment layer's editor changed and has not committed: the layer they belong
// to and the parameters as last changed. One for the whole application; every commit empties it.
struct AdjustPending {
  std::uint64_t layer = 0;
  std::optional<corvanthel_base::json::Value> value;
  friend bool operator==(const AdjustPending&, const AdjustPending&) = default;
};
// The pending values: the module's row of the interface's rows.
[[nodiscard]] AdjustPending& pending(AppInterface& ui);

// Draws the editor of adjustment layer `layer` holding `adjustment`: the kind's editor over its
// parameters (or the pending ones of this layer); a finished step that changed them sends one
// "layer.setAdjustment". Invert and kept adjustments show a sentence instead.
void layer_editor(const DockContext& c, corvanthel_uikit::Ui& ui, std::uint64_t layer,
                  const corvanthel_doc::adjust::Adjustment& adjustment);

}  // namespace corvanthel_ui::adjust_editors
