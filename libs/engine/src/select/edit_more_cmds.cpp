// Merge Visible, the automatic tone and colour corrections, Toggle Last State, the guide
// commands and the Edit-menu module's table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/memory_budget.hpp"
#include "core/pixels.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/snap.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/run_and_wait.hpp"
#include "select/edit_cmds.hpp"

namespace corvanthel_engine::edit_cmds {

namespace {

using corvanthel_doc::LayerContent;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_doc::adjust::LevelsChannel;

// These arrays have static storage, so the menu paths in the rows that specs() returns stay valid
// after it ends. Each array spells one path from the outermost menu inwards.
constexpr std::string_view kEdit[] = {"Edit"};
constexpr std::string_view kEditTransform[] = {"Edit", "Transform"};
constexpr std::string_view kFile[] = {"File"};
constexpr std::string_view kEditPasteSpecial[] = {"Edit", "Paste Special"};
constexpr std::string_view kLayer[] = {"Layer"};
constexpr std::string_view kLayerNew[] = {"Layer", "New"};
constexpr std::string_view kImage[] = {"Image"};
constexpr std::string_view kView[] = {"View"};
// The empty path, for commands such as "view.moveGuide" that name no menu.
constexpr std::span<const std::string_view> kNone{};

Rect more_canvas_of(const Document& doc) {
  return Rect::from_size(0, 0, doc.size.width, doc.size.height);
}

// ---- Merge Visible ----

Result<json::Value> merge_visible_in(Document& doc, std::optional<LayerId>& active) {
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].visible) visible.push_back(i);
  // One plain visible layer has nothing to merge with, but a single visible group is accepted,
  // since flattening turns it into one raster layer.
  if (visible.empty() || (visible.size() == 1 && !doc.layers[visible[0]].is_group()))
    return std::unexpected(EngineError::failed("there are not enough visible layers to merge"));
  const std::size_t first = visible.front();
  // The white backing applies only if the Background itself takes part. When it is hidden, the
  // first visible index is above 0 and the result can keep transparency.
  const bool background = extra_cmds::has_background_layer(doc) && first == 0;
  // The budget is asked before the document is copied and a canvas-sized surface is filled, so a
  // refusal comes with the layers still untouched.
  if (auto fits = memory::fits(more_canvas_of(doc),
                               double(commands::layer_pixel_format(doc).bytes_per_pixel()),
                               "merging the visible layers", "over");
      !fits)
    return std::unexpected(fits.error());

  // The flattening runs on a copy that holds just the visible entries. `doc.layers` has to stay
  // whole until the new list is built, because the name, the locks and the hidden entries are
  // still read from it.
  Document shown = doc;
  corvanthel_doc::LayerList kept;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].visible) kept.push_back(doc.layers.node(i));
  shown.layers = std::move(kept);
  // Merged onto the Background, the result is flattened onto white and stays opaque.
  const auto white = background ? std::optional<std::array<float, 3>>(std::array<float, 3>{1, 1, 1}) : std::nullopt;
  Surface pixels = corvanthel_compose::flatten_to_surface(shown, commands::layer_pixel_format(doc), white);

  const corvanthel_doc::Layer& model = doc.layers[first];
  // Only the name and the locks are taken from the first visible entry. Its opacity, blending and
  // the like are not copied, as the flattened pixels already stand for the finished look.
  corvanthel_doc::Layer merged(model.name, LayerContent::raster(std::move(pixels)));
  merged.locks = model.locks;
  // Read now, because `merged` is moved into the new list below and the id is still needed to make
  // it the active layer.
  const LayerId id = merged.id;
  corvanthel_doc::LayerList rebuilt;
  // Visible entries other than the first match neither branch and so drop out; their pixels are
  // already in the merged layer.
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (i == first)
      rebuilt.push_back(std::move(merged));
    else if (!doc.layers[i].visible)
      rebuilt.push_back(doc.layers.node(i));
  }
  doc.layers = std::move(rebuilt);
  active = id;
  return json::Value{};
}

// ---- Auto Tone, Auto Contrast, Auto Color ----

constexpr double kClip = 0.001;
// The number of grid samples that sample_step aims at. Areas below 16,000,000 pixels still get
// step 1 and are read in full.
constexpr std::uint64_t kSampleBudget = 4'000'000;

std::uint64_t total(const Histogram& h) {
  std::uint64_t t = 0;
  for (std::uint64_t c : h) t += c;
  return t;
}

}  // namespace

// Finds the input black and white points by cutting about 0.1 % of the samples off each end. With
// 10,000 samples the threshold is 10, so black is the first level at which the running count
// passes 10, and white is the same counted down from 255. Below 1,000 samples the threshold is 0
// and the outermost filled levels are taken. White ends at least one level above black, which
// keeps the range from being zero.
std::pair<float, float> black_white(const Histogram& h) {
  const std::uint64_t t = total(h);
  // No samples, as for an empty region or a fully transparent one: the full range is returned,
  // which stretches nothing.
  if (t == 0) return {0.0f, 1.0f};
  const auto threshold = static_cast<std::uint64_t>(std::floor(static_cast<double>(t) * kClip));
  int black = -1;
  std::uint64_t sum = 0;
  // The scan stops at 253 so that there is room above black for a white point.
  for (int b = 0; b <= 253; ++b) {
    sum += h[static_cast<std::size_t>(b)];
    if (sum > threshold) {
      black = b;
      break;
    }
  }
  // Nearly all samples lie at 254 and 255, so the narrowest range at the top is used.
  if (black < 0) return {254.0f / 255.0f, 1.0f};
  // The fallback when the downward scan finds nothing above black + 1. If every sample is at level
  // 100, black is 100, the scan from 255 to 102 stays empty, and white becomes 101.
  int white = black + 1;
  sum = 0;
  for (int k = 255; k >= black + 2; --k) {
    sum += h[static_cast<std::size_t>(k)];
    if (sum > threshold) {
      white = k;
      break;
    }
  }
  return {static_cast<float>(black) / 255.0f, static_cast<float>(white) / 255.0f};
}

// Returns the grid step for both axes. A step of s keeps about one pixel in s * s, hence the
// square root of the area over the budget. For 100,000,000 pixels k is 25 and the step 5, which
// leaves about 4,000,000 samples.
std::int32_t sample_step(std::uint64_t area) {
  std::uint64_t k = area / kSampleBudget;
  if (k < 2) k = 1;
  // The floating-point root may be off by one after truncation; the two loops below correct it
  // downwards and upwards, in 64 bits so that the squares don't overflow.
  auto s = static_cast<std::int32_t>(std::sqrt(static_cast<double>(k)));
  // The integer square root, exact for every k.
  while (s > 1 && std::int64_t{s} * s > static_cast<std::int64_t>(k)) --s;
  while (std::int64_t{s + 1} * (s + 1) <= static_cast<std::int64_t>(k)) ++s;
  return std::max(s, 1);
}

namespace {

// The lower median, scaled to 0..1: the first level at which the running count reaches half the
// samples. Two samples at 10 and two at 20 give 10 / 255. An empty histogram gives 0.
float median(const Histogram& h) {
  const std::uint64_t t = total(h);
  if (t == 0) return 0.0f;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    sum += h[i];
    if (2 * sum >= t) return static_cast<float>(i) / 255.0f;
  }
  return 1.0f;
}

// Red, green and blue histograms of the region, sampled on a square grid within the budget.
std::array<Histogram, 3> histograms(const Surface& pixels, const Rect& region) {
  std::array<Histogram, 3> out{};
  // The counts are zero-initialised, so an empty region yields three empty histograms, which
  // black_white and median both accept.
  if (region.is_empty()) return out;
  const std::int32_t s = sample_step(region.area());
  // One row buffer is reused for all sampled rows. Whole rows are read and the horizontal step is
  // applied in the buffer, so the grid starts at the region's left edge.
  std::vector<std::array<std::uint8_t, 4>> row(static_cast<std::size_t>(region.width()));
  // The counter is 64 bits wide so that adding the step near the top of the 32-bit range can't
  // overflow.
  for (std::int64_t y = region.y0; y < region.y1; y += s) {
    const auto yy = static_cast<std::int32_t>(y);
    pixels.read_rgba8_into(Rect{region.x0, yy, region.x1, yy + 1}, row);
    for (std::size_t x = 0; x < row.size(); x += static_cast<std::size_t>(s)) {
      const auto& px = row[x];
      // Fully transparent pixels would add colours nobody sees. Partly transparent ones count as
      // one full sample, whatever their alpha.
      if (px[3] == 0) continue;
      ++out[0][px[0]];
      ++out[1][px[1]];
      ++out[2][px[2]];
    }
  }
  return out;
}

}  // namespace

// Turns the histograms into Levels settings. "contrast" uses one pair of points for all channels,
// "color" uses a pair for each channel plus a gamma, and any other mode, "tone" included, uses the
// pair for each channel alone.
Adjustment::Levels auto_levels(const std::array<Histogram, 3>& h, std::string_view mode) {
  Adjustment::Levels levels;
  if (mode == "contrast") {
    Histogram all{};
    // The three histograms are added up, so a pixel counts three times, once for each channel.
    // Giving every channel the same points stretches them alike, where separate points would shift
    // the colour balance.
    for (const Histogram& c : h)
      for (std::size_t i = 0; i < 256; ++i) all[i] += c[i];
    const auto [black, white] = black_white(all);
    for (LevelsChannel& c : levels.per_channel) {
      c.in_black = black;
      c.in_white = white;
    }
  } else {
    for (std::size_t c = 0; c < 3; ++c) {
      const auto [black, white] = black_white(h[c]);
      levels.per_channel[c].in_black = black;
      levels.per_channel[c].in_white = white;
    }
    if (mode == "color") {
      const std::array<float, 3> medians{median(h[0]), median(h[1]), median(h[2])};
      // The common grey level that the gammas aim for: the mean of the three channel medians.
      const float target = (medians[0] + medians[1] + medians[2]) / 3.0f;
      for (std::size_t c = 0; c < 3; ++c) {
        LevelsChannel& ch = levels.per_channel[c];
        // A floor against division by zero. black_white already leaves at least 1 / 255 between
        // the points.
        const float range = std::max(ch.in_white - ch.in_black, 0.001f);
        // Both positions are held inside 0.02..0.98, because the logarithm of 0 is infinite and
        // that of 1 is 0, which would break the quotient below.
        const float n = std::clamp((medians[c] - ch.in_black) / range, 0.02f, 0.98f);
        const float q = std::clamp((target - ch.in_black) / range, 0.02f, 0.98f);
        // Solves n^(1 / gamma) = q, where n is the median's place in the channel's range and q the
        // target's. With n = 0.25 and q = 0.5 the gamma is 2, and the square root of 0.25 is
        // indeed 0.5. The extreme pair n = 0.02, q = 0.98 would give about 194 and is held at
        // 9.99.
        ch.gamma = std::clamp(std::log(n) / std::log(q), 0.1f, 9.99f);
      }
    }
  }
  return levels;
}

namespace {

// ---- run functions of the table ----

Result<json::Value> run_cut(Session& s, const json::Value&, const RunCtx& run) {
  auto copied = copy(s, false);
  if (!copied) return copied;
  auto layer = active_id(s);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const LayerId id = *layer;
  // The layer id and the background colour are fetched before the edit, whose callback is handed
  // only the document and the active layer slot.
  const Rgba background = s.tool.background;
  auto cleared = s.edit(run, "Cut Pixels", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    if (auto r = clear_selected(doc, id, background); !r) return std::unexpected(std::move(r.error()));
    return json::Value{};
  });
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  return copied;
}
// This and the other thin wrappers give the shared functions the one signature the table needs and
// fix the argument that tells two commands apart.
Result<json::Value> run_copy(Session& s, const json::Value&, const RunCtx&) { return copy(s, false); }
Result<json::Value> run_copy_merged(Session& s, const json::Value&, const RunCtx&) { return copy(s, true); }
Result<json::Value> run_paste(Session& s, const json::Value& p, const RunCtx& run) { return paste(s, p, run, false); }
Result<json::Value> run_paste_in_place(Session& s, const json::Value& p, const RunCtx& run) {
  return paste(s, p, run, true);
}
Result<json::Value> run_new_from_clipboard(Session& s, const json::Value&, const RunCtx&) {
  return new_from_clipboard(s);
}
Result<json::Value> run_via_copy(Session& s, const json::Value&, const RunCtx& run) { return layer_via(s, run, false); }
Result<json::Value> run_via_cut(Session& s, const json::Value&, const RunCtx& run) { return layer_via(s, run, true); }
Result<json::Value> run_merge_visible(Session& s, const json::Value&, const RunCtx& run) {
  return merge_visible(s, run);
}
Result<json::Value> run_auto_tone(Session& s, const json::Value&, const RunCtx& run) {
  return auto_adjust(s, run, "tone");
}
Result<json::Value> run_auto_contrast(Session& s, const json::Value&, const RunCtx& run) {
  return auto_adjust(s, run, "contrast");
}
Result<json::Value> run_auto_color(Session& s, const json::Value&, const RunCtx& run) {
  return auto_adjust(s, run, "color");
}
// Undoes when there is nothing to redo and otherwise redoes, so repeated calls flip between the
// last two states. After two separate undos it first redoes both steps, one for each call, and
// only then starts to flip.
Result<json::Value> run_toggle(Session& s, const json::Value&, const RunCtx&) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  return json::Value(d->history.future().empty() ? s.undo() : s.redo());
}
// Repeats the newest Free Transform through the dispatch, so that its own step, rule and journal
// entry follow and a further repeat compounds the map.
Result<json::Value> run_transform_again(Session& s, const json::Value&, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const json::Value params, transform_again_params(s));
  return commands::run_and_wait(s, "edit.transform", params);
}
// Step and repeat: the active layer duplicated and the newest Free Transform repeated on the copy,
// one undo step "Transform Again"; a failed transform takes the duplicate back.
Result<json::Value> run_transform_again_copy(Session& s, const json::Value&, const RunCtx&) {
  // The parameters are worked out before the duplicate is made, so a missing or unrepeatable
  // transform fails with the document unchanged.
  CORVANTHEL_TRY_ASSIGN(const json::Value params, transform_again_params(s));
  const DocState* d = s.active_doc();
  if (!d || !d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
  CORVANTHEL_TRY(commands::run_and_wait(
      s, "layer.duplicate",
      json::Value(json::Object{{"layer", json::Value(d->active_layer()->value)}})));
  // The parameters name no layer, so this relies on the duplicate being the active layer by now.
  auto moved = commands::run_and_wait(s, "edit.transform", params);
  if (!moved) {
    // The duplicate is taken back as an undo takes it back, the layer and the layers selected
    // before it included, with nothing left to redo.
    if (s.undo()) s.active_doc()->history.drop_future();
    return moved;
  }
  // The state is looked up again, since `d` was fetched before two dispatched commands ran. Those
  // commands left two history steps, which are folded into one and relabelled so that a single
  // undo removes both the copy and its transform.
  if (DocState* after = s.active_doc()) {
    (void)after->history.purge_last();
    after->history.set_current_label("Transform Again");
  }
  return moved;
}
Result<json::Value> run_new_guide(Session& s, const json::Value& p, const RunCtx& run) {
  return guide_cmd(s, p, run, "new");
}
Result<json::Value> run_move_guide(Session& s, const json::Value& p, const RunCtx& run) {
  return guide_cmd(s, p, run, "move");
}
Result<json::Value> run_delete_guide(Session& s, const json::Value& p, const RunCtx& run) {
  return guide_cmd(s, p, run, "delete");
}
Result<json::Value> run_clear_guides(Session& s, const json::Value& p, const RunCtx& run) {
  return guide_cmd(s, p, run, "clear");
}

}  // namespace

Result<json::Value> merge_visible(Session& session, const RunCtx& run) {
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  return session.edit(run, "Merge Visible", merge_visible_in);
}

// Measures the active layer first and then applies the resulting Levels in one undoable edit. The
// settings are fixed before the edit starts, so its own changes can't feed back into the
// measurement.
Result<json::Value> auto_adjust(Session& session, const RunCtx& run, std::string_view mode) {
  const DocState* d = session.active_doc();
  if (!d || !d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
  const Document& doc = *d->doc;
  const LayerId id = *d->active_layer();
  const corvanthel_doc::Layer* layer = doc.layer(id);
  const Surface* pixels = layer ? layer->content.pixels() : nullptr;
  if (!pixels) return std::unexpected(EngineError::failed("the active layer has no pixels"));
  const Rect canvas = more_canvas_of(doc);
  // Only the selection's bounding rectangle is measured, so pixels inside it but outside the
  // selected shape count too. If it misses the canvas, the region is empty and the settings come
  // out neutral: points 0 and 1, and gamma 1 in "color" mode.
  const Rect region = doc.selection ? doc.selection->content_bounds().intersect(canvas) : canvas;
  const Adjustment adjustment{auto_levels(histograms(*pixels, region), mode)};
  const std::string_view label = mode == "contrast" ? "Auto Contrast" : mode == "color" ? "Auto Color" : "Auto Tone";
  return session.edit(run, label, [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
    corvanthel_doc::Layer* target = clone.layer_mut(id);
    // The layer is looked up again by id in the document the edit hands over, because the pointer
    // from above belongs to the document that was only read.
    Surface* surface = target ? target->content.as_raster() : nullptr;
    if (!surface) return std::unexpected(EngineError::no_such_layer(id));
    // Here the selection itself is passed on, not just its bounds as in the measurement.
    pixels::adjust_surface(*surface, adjustment, clone.selection, clone.mode);
    return json::Value{};
  });
}

// Builds the parameters that repeat the newest "edit.transform" on the active layer as it is now.
// The old rect-to-quad pair is turned into a map, and that map is applied to the layer's present
// bounds. If 0..100 was moved to 10..110, the next repeat starts from 10..110 and gives 20..120.
Result<json::Value> transform_again_params(const Session& session) {
  const json::Value* last = nullptr;
  // Walks the journal from its newest entry, so the first match is the latest transform.
  for (auto it = session.journal.rbegin(); it != session.journal.rend(); ++it)
    if (it->first == "edit.transform") {
      last = &it->second;
      break;
    }
  if (!last) return std::unexpected(EngineError::failed("there is no transform to repeat"));
  const auto cannot = [] { return std::unexpected(EngineError::failed("the last transform can't be repeated")); };
  const json::Value* interpolation = last->is_object() ? last->find("interpolation") : nullptr;
  json::Object out{{"interpolation", interpolation ? *interpolation : json::Value("bicubic")}};
  const json::Value* rect = last->is_object() ? last->find("rect") : nullptr;
  const json::Value* quad = last->is_object() ? last->find("quad") : nullptr;
  // A transform given as a matrix doesn't depend on the layer's bounds, so it is passed on
  // unchanged. This path returns before the document or the active layer is looked at.
  if (!rect || !quad) {
    const json::Value* matrix = last->is_object() ? last->find("matrix") : nullptr;
    if (!matrix) return cannot();
    out.insert_or_assign("matrix", *matrix);
    return json::Value(std::move(out));
  }
  // Entries that aren't numbers are left out, which shortens the list; the length checks below
  // then turn down a list that has become too short.
  const auto numbers = [](const json::Value& v) {
    std::vector<double> list;
    if (v.is_array())
      for (const json::Value& e : v.as_array())
        if (e.is_number()) list.push_back(commands::number_of(e));
    return list;
  };
  const std::vector<double> r = numbers(*rect);
  std::vector<std::vector<double>> points;
  if (quad->is_array())
    for (const json::Value& p : quad->as_array()) points.push_back(numbers(p));
  if (r.size() != 4 || points.size() != 4) return cannot();
  // The corners are stored as x, y pairs in the order of the quad: corner i sits at 2 * i and 2 *
  // i + 1.
  std::array<double, 8> corners{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (points[i].size() < 2) return cannot();
    corners[2 * i] = points[i][0];
    corners[2 * i + 1] = points[i][1];
  }
  const auto map = corvanthel_algo::Homography::rect_to_quad(r[0], r[1], r[2], r[3], corners);
  // A quad collapsed onto a segment gives a singular map, which cannot be repeated either.
  if (!map || !corvanthel_algo::Homography::inverse(*map)) return cannot();
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (!d->active_layer() || !d->doc->layer(*d->active_layer()))
    return std::unexpected(EngineError::failed("no active layer"));
  const Rect frame = transform_cmds::transform_bounds(*d->doc, *d->active_layer());
  if (frame.is_empty()) return std::unexpected(EngineError::failed("nothing to transform"));
  const double x0 = frame.x0, y0 = frame.y0, x1 = frame.x1, y1 = frame.y1;
  // The nine coefficients of the 3 x 3 map, row by row.
  const auto& h = map->h;
  json::Array mapped;
  // The corners run top left, top right, bottom right, bottom left. The order has to match the
  // quad's, or the repeated shape would come out twisted or mirrored.
  for (const auto& [u, v] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
    // The projective divisor. It is the same for all corners when the map is affine, and differs
    // between them under perspective.
    const double w = h[6] * u + h[7] * v + h[8];
    mapped.push_back(json::Value(json::Array{json::Value((h[0] * u + h[1] * v + h[2]) / w),
                                             json::Value((h[3] * u + h[4] * v + h[5]) / w)}));
  }
  out.insert_or_assign("quad", json::Value(std::move(mapped)));
  // The new rect is the frame the quad was computed from, written as two opposite corners and not
  // as a width and height. Both must go out together, since the next repeat derives its map from
  // this pair.
  out.insert_or_assign("rect", json::Value(json::Array{json::Value(x0), json::Value(y0), json::Value(x1), json::Value(y1)}));
  return json::Value(std::move(out));
}

// The guide commands' parameters: a guide runs horizontally unless "vertical" is given.
constexpr std::string_view kOrientations[] = {"horizontal", "vertical"};
constexpr params::Decl kOrientation = params::choice("orientation", kOrientations);
constexpr params::Decl kPosition = params::typed("position", "px");
constexpr params::Decl kIndex = params::typed("index", "n");
// The command table lists these declarations and guide_cmd reads by the same objects, so a key is
// spelled in one place only.
constexpr params::Decl kNewGuide[] = {kOrientation, kPosition};
constexpr params::Decl kMoveGuide[] = {kOrientation, kIndex, kPosition};
constexpr params::Decl kDeleteGuide[] = {kOrientation, kIndex};

// Serves all four guide commands. The parameters are read leniently up front, and a missing or
// mistyped one is reported only by the action that needs it.
Result<json::Value> guide_cmd(Session& session, const json::Value& params, const RunCtx& run, std::string_view action) {
  bool vertical = false;
  std::optional<float> position;
  std::optional<std::uint64_t> index;
  if (params.is_object()) {
    if (const json::Value* v = params::value_of(params, kOrientation); v && v->is_string())
      vertical = v->as_string() == kOrientations[1];
    if (const json::Value* v = params::value_of(params, kPosition); v && v->is_number())
      position = static_cast<float>(commands::number_of(*v));
    // The index may arrive as an unsigned or a signed integer. A negative or fractional value
    // leaves it unset, which ends in "no such guide" below.
    if (const json::Value* v = params::value_of(params, kIndex)) {
      if (v->kind() == json::Kind::UInt) index = v->as_uint();
      else if (v->kind() == json::Kind::Int && v->as_int() >= 0) index = static_cast<std::uint64_t>(v->as_int());
    }
  }
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const std::string_view label = action == "new"      ? "New Guide"
                                 : action == "move"   ? "Move Guide"
                                 : action == "delete" ? "Delete Guide"
                                                      : "Clear Guides";
  return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    std::vector<float>& list = vertical ? doc.guides.vertical : doc.guides.horizontal;
    // Clearing empties both directions whatever the orientation, and is handled before the index
    // check because it takes no index.
    if (action == "clear") {
      doc.guides.horizontal.clear();
      doc.guides.vertical.clear();
      return json::Value{};
    }
    if (action == "new") {
      if (!position) return std::unexpected(EngineError::failed("missing `position`"));
      // A new guide goes to the end of its list, so the indices of the existing guides don't
      // change.
      list.push_back(*position);
      return json::Value{};
    }
    // Shared by move and delete. An index is valid only within the list of the chosen orientation.
    if (!index || *index >= list.size()) return std::unexpected(EngineError::failed("no such guide"));
    if (action == "move") {
      if (!position) return std::unexpected(EngineError::failed("missing `position`"));
      list[*index] = *position;
    } else {
      // Later guides move down by one: deleting index 1 from 10, 20, 30 leaves 30 at index 1, so
      // indices a caller has kept may be out of date.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    return json::Value{};
  });
}

constexpr params::Decl kPaste[] = {edit_cmds::kPasteCenter.noted(
    "(view centre; default keeps the position when it overlaps the canvas)")};

// The rule in each row is a coarse test. "edit.transform.again", for one, asks only for a
// document, and whether there is a transform to repeat comes out when it runs. Rows marked
// kDeclared list their parameter declarations, and the others describe their parameters in the
// text.
std::vector<CommandSpec> specs() {
  return {
      {"edit.cut", "Cut", kEdit, "{}", has_pixels, run_cut, "Cmd+X", true},
      {"edit.copy", "Copy", kEdit, "{}", has_layer_pixels, run_copy, "Cmd+C", true},
      {"edit.copyMerged", "Copy Merged", kEdit, "{}", color_cmds::has_doc, run_copy_merged,
       "Cmd+Shift+C", true},
      {"edit.paste", "Paste", kEdit, kDeclared, has_clip_only, run_paste, "Cmd+V", true, kPaste,
       "(with no document open: a new document from the clipboard)"},
      {"file.newFromClipboard", "New from Clipboard", kFile,
       "{} (a new document the size of the clipboard image, holding it as one layer)",
       has_clip_only, run_new_from_clipboard, std::nullopt, true},
      {"edit.pasteSpecial.pasteInPlace", "Paste in Place", kEditPasteSpecial, "{}", has_clip,
       run_paste_in_place, "Cmd+Shift+V", true},
      {"layer.new.layerViaCopy", "Layer via Copy", kLayerNew, "{}", color_cmds::has_doc,
       run_via_copy, "Cmd+J", true},
      {"layer.new.layerViaCut", "Layer via Cut", kLayerNew, "{}", has_pixels, run_via_cut,
       "Cmd+Shift+J", true},
      {"layer.mergeVisible", "Merge Visible", kLayer, "{}", color_cmds::has_doc, run_merge_visible,
       "Cmd+Shift+E", true},
      {"image.autoTone", "Auto Tone", kImage, "{}", has_pixels, run_auto_tone, "Cmd+Shift+L", true},
      {"image.autoContrast", "Auto Contrast", kImage, "{}", has_pixels, run_auto_contrast,
       "Cmd+Alt+Shift+L", true},
      {"image.autoColor", "Auto Color", kImage, "{}", has_pixels, run_auto_color, "Cmd+Shift+B",
       true},
      {"edit.toggleLastState", "Toggle Last State", kEdit, "{}", color_cmds::has_doc, run_toggle,
       "Cmd+Alt+Z", true},
      {"edit.transform.again", "Again", kEditTransform, "{}", color_cmds::has_doc,
       run_transform_again, "Cmd+Shift+T", true},
      {"edit.transform.againCopy", "Transform Again on a Copy", kNone,
       "{} (duplicates the active layer and repeats the last transform on the copy: step and "
       "repeat)",
       color_cmds::has_doc, run_transform_again_copy, "Cmd+Alt+Shift+T", true},
      {"view.newGuide", "New Guide…", kView, kDeclared, color_cmds::has_doc, run_new_guide,
       std::nullopt, true, kNewGuide},
      {"view.moveGuide", "Move Guide", kNone, kDeclared, color_cmds::has_doc, run_move_guide,
       std::nullopt, true, kMoveGuide},
      {"view.deleteGuide", "Delete Guide", kNone, kDeclared, color_cmds::has_doc, run_delete_guide,
       std::nullopt, true, kDeleteGuide},
      {"view.clearGuides", "Clear Guides", kView, "{}", color_cmds::has_doc, run_clear_guides,
       std::nullopt, true},
  };
}

}  // namespace corvanthel_engine::edit_cmds
