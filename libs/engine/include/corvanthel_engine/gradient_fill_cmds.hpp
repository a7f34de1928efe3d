// Live gradient fill layers by command: "gradient.fill.create" makes one from two points and a
// gradient, "gradient.fill.set" changes any of its settings, "gradient.fill.stop" edits one stop
// or midpoint, and "gradient.fill.get" describes it. The pure steps (the new layer, a request
// applied to a gradient, the description) are public so that the gradient tool can preview
// through them without changing the document.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/presets/gradients.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::gradient_fill_cmds {

namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_doc::Fill;
using corvanthel_doc::GradientStyle;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using presets::gradients::GradientPreset;
using Rgba = std::array<float, 4>;
using Point = std::array<float, 2>;

// The largest coordinate magnitude of a handle point.
inline constexpr float kMaxCoordinate = 10000000.0f;

// "gradient.fill.create", "gradient.fill.set", "gradient.fill.stop" and "gradient.fill.get".
[[nodiscard]] std::vector<CommandSpec> specs();

// Enabled when the active layer is a fill layer holding a gradient; else why not.
[[nodiscard]] std::optional<std::string> has_gradient_fill(const Session& session);

// The fill of gradient fill layer `layer` and its frame, or the error of command `id`.
[[nodiscard]] Result<std::pair<Fill, Rect>> gradient_of(const Session& session, LayerId layer,
                                                        std::string_view id);
// `describe_fill` of the layer with its "layer" id added.
[[nodiscard]] Result<json::Value> describe(const Session& session, LayerId layer);
// The JSON description of a gradient laid out in `frame` (null for another fill).
[[nodiscard]] json::Value describe_fill(const Fill& fill, const Rect& frame);

// A colour of a "stops" or "color" parameter: [r, g, b(, a)] in 0..1, "foreground",
// "background", or hex "rrggbb"/"rrggbbaa" after any number of "#"; none for anything else.
[[nodiscard]] std::optional<corvanthel_color::Color> parse_color(const json::Value& value,
                                                                 const Rgba& foreground,
                                                                 const Rgba& background);
// The two bytes of `text` at `at` as one channel in 0..1: two hex digits, or "+" and one digit
// (which reads as that digit); none for any other pair or fewer than two bytes.
[[nodiscard]] std::optional<float> hex_pair(std::string_view text, std::size_t at);
// The style under "style": none when absent or null; refused under `id` when it is no string or
// names no style (ASCII case ignored).
[[nodiscard]] Result<std::optional<GradientStyle>> style_param(std::string_view id,
                                                               const json::Value* value);
// A point [x, y] under `key`: none when absent; refused under `id` when malformed or beyond
// `kMaxCoordinate`.
[[nodiscard]] Result<std::optional<Point>> point(std::string_view id, const json::Value* value,
                                                 std::string_view key);
// A number finite as a 32-bit float; none for anything else.
[[nodiscard]] std::optional<float> num(const json::Value* value);
// The frame `layer` would have with `fill` as its content.
[[nodiscard]] Rect frame_with_align(const Layer& layer, const Fill& fill, const Rect& canvas);
// The invalid-parameters error of `id` with `message`.
[[nodiscard]] EngineError bad(std::string_view id, std::string_view message);

// The parameters of "gradient.fill.set" applied to `current`, the fill of `layer` (a copy), on a
// canvas `canvas`; the colours are the session's current ones. Nothing is stored.
[[nodiscard]] Result<Fill> apply_set(const Layer& layer, const Fill& current, const Rect& canvas,
                                     const json::Value& params, const Rgba& foreground,
                                     const Rgba& background);
// Replaces the content of `layer` in the active document by `fill`: one undo step "Edit Gradient
// Fill", or a merge under the run's "coalesce" key.
[[nodiscard]] Result<void> replace_fill(Session& session, LayerId layer, Fill fill,
                                        const RunCtx& run);

// One colour stop of the stop editor: colour, location and the midpoint of the segment to its
// right.
struct StopEntry {
  corvanthel_color::Color color;
  float location = 0.0f;
  float midpoint = 0.5f;
};
// The parameters of "gradient.fill.stop" applied to `current`. Nothing is stored.
[[nodiscard]] Result<Fill> apply_stop(const Fill& current, const json::Value& params,
                                      const Rgba& foreground, const Rgba& background);
// The entries sorted stably by location as colour stops and midpoints (empty when every midpoint
// is 0.5).
[[nodiscard]] std::pair<std::vector<corvanthel_doc::ColorStop>, std::vector<float>> unpair(
    std::vector<StopEntry> entries);
// The alpha the colour stops alone give at `location` (at least 0.000001; 1 for another fill).
[[nodiscard]] float ramp_color_alpha(const Fill& fill, float location);

// The gradient a "gradient.fill.create" request means: a preset by name, the request's own
// stops, or the current gradient.
[[nodiscard]] Result<GradientPreset> preset_param(const Session& session,
                                                  const json::Value& params);
// The gradient fill layer a "gradient.fill.create" request makes for `doc`; nothing is changed.
[[nodiscard]] Result<Layer> new_layer(const Session& session, const Document& doc,
                                      const json::Value& params);

}  // namespace corvanthel_engine::gradient_fill_cmds
