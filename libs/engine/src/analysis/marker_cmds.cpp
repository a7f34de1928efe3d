// Place Scale Marker and Straighten Layer: commands that run other commands as their steps and
// leave one undo step of their own.
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "corvanthel_engine/analysis_cmds.hpp"
#include "analysis/analysis_params.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/float_text.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/run_and_wait.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::analysis_cmds {

namespace {

namespace json = corvanthel_base::json;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

// Halves away from zero.
double nearest(double v) { return std::round(v); }

// Runs `steps` (commands dispatched on the active document) as one undo step labelled `label`:
// the history as it was before them, then one step back to the document before them, with no
// later command merging into it. When a step fails, the document, its layer selection and its
// history are put back and the step's error is returned.
Result<json::Value> as_one_step(Session& session, std::string_view label,
                                const std::function<Result<json::Value>()>& steps) {
  DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const corvanthel_doc::DocId doc_id = state->doc->id;
  // Holding this pointer keeps the document from before the steps alive, so both putting it back
  // after a failure and recording it as the undo entry are plain pointer assignments.
  const std::shared_ptr<const Document> before = state->doc;
  // A copy by value, because each step may record entries of its own. With 4 entries before and
  // two steps that record one each, the history has 5 at the end instead of 6, before any
  // trimming.
  const corvanthel_ops::History history = state->history;
  // The layer selection is copied for the same reason: the steps can change it, and the failure
  // path needs the old one.
  const std::optional<LayerId> active = state->active_layer();
  const std::vector<LayerId> selected = state->selected_layers();
  const std::optional<LayerId> anchor = state->anchor_layer();
  auto done = steps();
  // The steps never close or switch documents; the state is found again by the document's id
  // all the same, as a dispatch may move the list.
  state = nullptr;
  for (DocState& d : session.documents)
    if (d.doc->id == doc_id) state = &d;
  // With no document of that id left there is nothing to restore or to record, so the steps' own
  // result goes back unchanged.
  if (state == nullptr) return done;
  // Put back on both paths: after a failure it is part of the restore, after a success it drops
  // the steps' own entries so that the single record below stands in for them.
  state->history = history;
  if (!done) {
    state->doc = before;
    state->set_layer_selection(active, selected, anchor);
    channel_cmds::fix_view(*state);
    // The revision moves forward although the old document is back, so the restored state does not
    // share a number with what the steps left behind. The steps' dirty rectangle goes too, as it
    // would not describe the change back.
    state->revision += 1;
    state->dirty_rect.reset();
    return done;
  }
  // Recorded on the restored history and before the trim, which is handed the document as the
  // steps left it. One undo from here leads to `before`.
  state->history.record(std::string(label), before,
                        {state->active_layer(), state->selected_layers()});
  (void)state->history.trim(*state->doc);
  state->last_coalesce.reset();
  return done;
}

// What "image.analysis.placeScaleMarker" reads; the caption's place and colour as they stand,
// since a value that is no text reads as the default and an unknown text is refused.
struct MarkerArgs {
  // In the document's measurement units, not pixels. When it is absent, place_marker picks a round
  // length from the image's width.
  std::optional<double> length;
  std::optional<std::string> font;
  std::optional<double> font_size;
  std::optional<bool> display_text;
  // Both pointers refer to values owned by the command's parameters, so they must not be used
  // after those are gone. Null reads as the default in marker_word.
  const json::Value* position = nullptr;
  const json::Value* color = nullptr;
};
const params::Field<MarkerArgs> kMarkerFields[] = {
    params::field<&MarkerArgs::length>(decls::kLength),
    params::field<&MarkerArgs::font>(decls::kFont),
    params::field<&MarkerArgs::font_size>(decls::kFontSize),
    params::field<&MarkerArgs::display_text>(decls::kDisplayText),
    params::field<&MarkerArgs::position>(decls::kTextPosition),
    params::field<&MarkerArgs::color>(decls::kMarkerColor)};

// A word of `words` under a key, `words[1]` or `words[0]` by the default's place; a text that
// names none is refused with `message`.
Result<std::string> marker_word(const json::Value* v, std::string_view fallback,
                                std::span<const std::string_view> words, std::string_view key,
                                std::string_view command) {
  if (v == nullptr || !v->is_string()) return std::string(fallback);
  const std::string& text = v->as_string();
  // The match is exact, case and spaces included. Callers can therefore compare the returned word
  // with plain literals.
  if (std::ranges::find(words, text) == words.end())
    return std::unexpected(
        bad(command, fmt::format("{} `{}` ({})", key, text, fmt::join(words, "|"))));
  return text;
}

// Everything that can be refused from the parameters alone is checked before as_one_step starts,
// so a bad argument leaves the document and history untouched. The steps then use only numbers and
// strings worked out up front.
Result<json::Value> place_marker(Session& session, const MarkerArgs& args, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const Document& doc = *state->doc;
  const std::string units = doc.measurement.scale.units;
  // Units per pixel: a length divided by it gives pixels. At a factor of 0.5, a length of 100
  // units is 200 pixels.
  const double factor = scale_factor(doc.measurement.scale);
  const double width = doc.size.width;
  const double height = doc.size.height;
  double length = 0;
  if (args.length) {
    length = *args.length;
  } else {
    // A nice length near a fifth of the width: 1, 2 or 5 times a power of ten.
    const double w = width / 5 * factor;
    // The power of ten at or below w. An 800 px wide image at 0.5 units per pixel gives w = 80 and
    // d = 10; 80 is at least 5 * 10, so the length is 50 units, a bar of 100 px.
    const double d = std::pow(10.0, std::floor(std::log10(w)));
    length = w >= 5 * d ? 5 * d : w >= 2 * d ? 2 * d : d;
  }
  // Written as a negation so that NaN is refused as well. It also catches a zero width, where w
  // and d are both 0 and the length picked is 0.
  if (!(std::isfinite(length) && length > 0))
    return std::unexpected(bad(run.id, "length must be positive"));
  const double pixels = length / factor;
  // One pixel and the full width are both accepted, and NaN fails the negated test.
  if (!(pixels >= 1 && pixels <= width))
    return std::unexpected(bad(
        run.id, fmt::format("a {} {} bar is {:.1f} px; it must fit the {} px wide image",
                            corvanthel_base::float_text(length), units, pixels, doc.size.width)));
  // A size that is no number (NaN among them) reads as the default.
  const double given_size = args.font_size.value_or(12.0);
  // NaN is replaced before the clamp because std::clamp would pass it through. Infinities need no
  // such care: they end at 1 or 1000.
  const double size = std::clamp(std::isnan(given_size) ? 12.0 : given_size, 1.0, 1000.0);
  const bool caption = args.display_text.value_or(true);
  CORVANTHEL_TRY_ASSIGN(const std::string position,
                        marker_word(args.position, "bottom", decls::kTextPositions,
                                    "textPosition", run.id));
  CORVANTHEL_TRY_ASSIGN(const std::string color_word,
                        marker_word(args.color, "black", decls::kMarkerColors, "color", run.id));
  const float c = color_word == "white" ? 1.0f : 0.0f;
  // The thickness follows the caption's size; under 8 pixels of height the image's quarter is
  // below the least thickness of 2, and the bar takes what the image has, 2 at most.
  const double thickness =
      height * 0.25 >= 2 ? std::clamp(nearest(size * 0.25), 2.0, height * 0.25)
                         : std::min(2.0, height);
  // For a 1000 × 800 image at size 12 the margin is 24 and the thickness 3, so the top is 800 - 24
  // - 3 = 773, and 758 once a caption below has taken its 15 pixels.
  const double margin = std::max(nearest(std::min(width, height) * 0.03), 2.0);
  double top = height - margin - thickness;
  // Only a caption below needs room between the bar and the margin. One above the bar leaves the
  // bar where it is.
  if (caption && position == "bottom") top -= 1.25 * size;
  const auto i32 = [](double v) {
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0
    // and the rest is clamped before the cast.
    return std::isnan(v) ? 0
                         : static_cast<std::int32_t>(
                               std::clamp(nearest(v), -2147483648.0, 2147483647.0));
  };
  // The corners are rounded, not the sizes. The margin is already whole, so the bar's width is
  // `pixels` rounded, while a fractional top can move both horizontal edges.
  const Rect bar{i32(margin), i32(top), i32(margin + pixels), i32(top + thickness)};
  const std::string label = trim_num(length) + " " + units;

  json::Value bar_id;
  json::Value text_id;
  auto done = as_one_step(session, "Place Scale Marker", [&]() -> Result<json::Value> {
    CORVANTHEL_TRY(session.edit(
        run, "Place Scale Marker",
        [&](Document& next, std::optional<LayerId>& slot) -> Result<json::Value> {
          const corvanthel_color::PixelFormat format = commands::layer_pixel_format(next);
          corvanthel_raster::Surface surface(format);
          // The bar starts at the margin and may be as long as the image is wide, so it can reach
          // past the right edge. Only the part inside is painted; the result's "barRect" gives the
          // full rectangle.
          const Rect clipped =
              bar.intersect(Rect{0, 0, static_cast<std::int32_t>(next.size.width),
                                 static_cast<std::int32_t>(next.size.height)});
          if (!clipped.is_empty())
            surface.fill_rect(clipped, corvanthel_raster::from_rgba(format, {c, c, c, 1.0f}));
          Layer bar_layer("Scale Bar", LayerContent::raster(std::move(surface)));
          // The id is taken before the layer is moved into the list, since `bar_layer` is not to
          // be read after the move.
          const LayerId id = bar_layer.id;
          corvanthel_doc::LayerList children;
          children.push_back(std::move(bar_layer));
          Layer group("Measurement Scale Marker", LayerContent::group(std::move(children)));
          group.content.as_group()->expanded = true;
          // The group goes to the end of the top-level list, and the "group" id of the result is
          // read from that same end after the steps. A step that appended another top-level layer
          // would change what is reported.
          next.layers.push_back(std::move(group));
          slot = id;
          // Handed out through the captured variable, because the value the edit returns is
          // dropped.
          bar_id = json::Value(id.value);
          return json::Value();
        }));
    if (caption) {
      // The caption's y is one text size under the bar's lower edge, or 0.3 of a size over its
      // upper edge. In the 1000 × 800 example the lower edge is 761, so a caption below gets y =
      // 773.
      json::Object type{{"x", json::Value(bar.x0)},
                        {"y", json::Value(position == "bottom" ? bar.y1 + size : bar.y0 - 0.3 * size)},
                        {"text", json::Value(label)},
                        {"size", json::Value(size)},
                        {"color", json::Value(json::Array{json::Value(c), json::Value(c),
                                                          json::Value(c), json::Value(1.0)})},
                        {"name", json::Value(label)}};
      // Without a font the key is left out altogether, which leaves the choice to "type.create".
      if (args.font) type.insert_or_assign("font", json::Value(*args.font));
      CORVANTHEL_TRY_ASSIGN(const json::Value made,
                            commands::run_and_wait(session, "type.create", json::Value(type)));
      // `text_id` stays null when there is no caption or the answer names no layer.
      if (const json::Value* layer = made.find("layer")) text_id = *layer;
    }
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Looked up again, as the `state` and `doc` from the top may be out of date once the steps have
  // run.
  const DocState* after = session.active_doc();
  json::Value group_id;
  if (after != nullptr && !after->doc->layers.empty())
    group_id = json::Value(after->doc->layers.back().id.value);
  return json::Value(json::Object{
      {"group", std::move(group_id)},
      {"bar", std::move(bar_id)},
      {"text", std::move(text_id)},
      {"barRect", json::Value(json::Array{json::Value(bar.x0), json::Value(bar.y0),
                                          json::Value(bar.x1), json::Value(bar.y1)})},
      {"pixels", json::Value(pixels)},
      {"label", json::Value(label)}});
}

// What "image.analysis.straightenLayer" reads.
struct StraightenArgs {
  std::optional<bool> crop;
};
const params::Field<StraightenArgs> kStraightenFields[] = {
    params::field<&StraightenArgs::crop>(decls::kCrop)};

// The largest upright rectangle inside a w × h image turned by `phi` radians.
std::pair<double, double> upright_inside(double w, double h, double phi) {
  // Absolute values make the result the same for a turn either way, so only the size of the angle
  // matters.
  const double s = std::fabs(std::sin(phi));
  const double c = std::fabs(std::cos(phi));
  const double long_side = std::max(w, h);
  const double short_side = std::min(w, h);
  // In a thin image the crop is limited by the short side alone. For 400 × 100 at 30 degrees, 2 *
  // s * c * 400 is about 346, over 100, so x = 50 and the crop is 100 × 57.7. The second test
  // catches 45 degrees, where d below would be 0.
  if (short_side <= 2 * s * c * long_side || std::fabs(s - c) < 1e-10) {
    const double x = short_side / 2;
    return w >= h ? std::pair{x / s, x / c} : std::pair{x / c, x / s};
  }
  // Here the crop touches all four sides, and the formula solves the two equations that say so.
  // For 400 × 300 at 10 degrees it gives about 363.8 × 240.5.
  const double d = c * c - s * s;
  return {(c * w - s * h) / d, (c * h - s * w) / d};
}

Result<json::Value> straighten_run(Session& session, const StraightenArgs& args, const RunCtx&) {
  constexpr double kDegreesPerRadian = 57.29577951308232;
  constexpr double kRadiansPerDegree = 0.017453292519943295;
  DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const auto& ruler = state->doc->measurement.ruler;
  if (!ruler) return std::unexpected(EngineError::failed("no ruler line"));
  // The y difference is negated because document y grows downwards, so a line rising to the right
  // has a positive angle. From (0, 100) to (100, 90) it is about 5.71 degrees, and a clockwise
  // turn by that much levels it.
  double angle =
      std::atan2(-(ruler->end.second - ruler->start.second), ruler->end.first - ruler->start.first) *
      kDegreesPerRadian;
  // Leaves the turn to the nearest axis, within 45 degrees either way: 80 becomes -10, so a steep
  // line ends up vertical, and 100 becomes 10.
  angle -= nearest(angle / 90) * 90;
  // A line that is already straight returns before any step runs, so no undo step is made and the
  // ruler stays.
  if (std::fabs(angle) < 1e-9) return json::Value(json::Object{{"angle", json::Value(0)}});
  const bool background =
      !state->active_layer() || commands::is_background(*state->doc, *state->active_layer());
  // By default the whole image is turned and cropped when the background or no layer is active;
  // otherwise only a transform of the layer is run.
  const bool crop = args.crop.value_or(background);
  // Read before the turn, because upright_inside needs the unturned size and the rotation can
  // change the document's.
  const double w0 = state->doc->size.width;
  const double h0 = state->doc->size.height;
  const double phi = angle * kRadiansPerDegree;
  auto done = as_one_step(session, "Straighten", [&]() -> Result<json::Value> {
    if (crop) {
      CORVANTHEL_TRY(commands::run_and_wait(
          session, "image.rotation.arbitrary",
          json::Value(json::Object{{"angle", json::Value(angle)}, {"direction", json::Value("cw")}})));
      const DocState* turned = session.active_doc();
      if (turned == nullptr) return std::unexpected(EngineError::no_document());
      const double wr = turned->doc->size.width;
      const double hr = turned->doc->size.height;
      const auto [cw, ch] = upright_inside(w0, h0, phi);
      // Rounded down so that the crop does not reach past the turned image's edges, then kept
      // between 1 and the turned size. 363.8 × 240.5 becomes 363 × 240.
      const double crop_w = std::clamp(std::floor(cw), 1.0, wr);
      const double crop_h = std::clamp(std::floor(ch), 1.0, hr);
      CORVANTHEL_TRY(commands::run_and_wait(
          session, "image.crop",
          json::Value(json::Object{{"x", json::Value(nearest((wr - crop_w) * 0.5))},
                                   {"y", json::Value(nearest((hr - crop_h) * 0.5))},
                                   {"width", json::Value(crop_w)},
                                   {"height", json::Value(crop_h)}})));
    } else {
      const double s = std::sin(phi);
      const double c = std::cos(phi);
      // The offsets keep the document's centre fixed under the rotation. For 400 × 300 at 10
      // degrees, e is about 29.1 and f about -32.5, and the point (200, 150) maps to itself.
      const double e = w0 / 2 + s * h0 / 2 - c * w0 / 2;
      const double f = h0 / 2 - s * w0 / 2 - c * h0 / 2;
      CORVANTHEL_TRY(commands::run_and_wait(
          session, "edit.transform",
          json::Value(json::Object{
              {"matrix", json::Value(json::Array{json::Value(c), json::Value(s), json::Value(-s),
                                                 json::Value(c), json::Value(e),
                                                 json::Value(f)})}})));
    }
    DocState* turned = session.active_doc();
    if (turned == nullptr) return std::unexpected(EngineError::no_document());
    // Cleared inside the steps, so undo brings the line back with the old document and a failed
    // run keeps it. A second run without a new line is refused.
    replace_ruler(*turned, std::nullopt);
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  const Document& doc = *session.active_doc()->doc;
  // Only the reported angle is rounded, to four decimals; the steps used the full value.
  return json::Value(json::Object{{"angle", json::Value(std::round(angle * 10000.0) / 10000.0)},
                                  {"cropped", json::Value(crop)},
                                  {"width", json::Value(std::uint64_t(doc.size.width))},
                                  {"height", json::Value(std::uint64_t(doc.size.height))}});
}

}  // namespace

Result<json::Value> place_scale_marker(Session& session, const json::Value& params,
                                       const RunCtx& run) {
  return params::typed_run<kMarkerFields, place_marker>(session, params, run);
}

Result<json::Value> straighten(Session& session, const json::Value& params, const RunCtx& run) {
  return params::typed_run<kStraightenFields, straighten_run>(session, params, run);
}

}  // namespace corvanthel_engine::analysis_cmds
