// The Zuruvov workspace's state: opening, strokes over the live field, undo and redo, the
// whole-field operations, keys, automation and commit.
#include "corvanthel_ui/zuruvov_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_uikit/context.hpp"
#include "widgets/numbers.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::zuruvov_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace zur = corvanthel_algo::zuruvov;
using DocRect = corvanthel_geom::Rect;

// Names the command that commit runs and also keys the remembered options in the preferences, so
// open, remember and commit all have to use the same string.
constexpr std::string_view kCommand = "filter.zuruvov";
// Indexed by the options' mesh_size: apply turns these names into 0, 1 and 2, and to_json turns
// the number back, so the order is fixed.
constexpr std::array<std::string_view, 3> kMeshNames = {"small", "medium", "large"};

// JSON has no way to write NaN or infinity, so such a value goes out as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// A finite number of `value`'s member `key`.
std::optional<double> finite_member(const json::Value& value, std::string_view key) {
  const auto n = widgets::json_number(value.find(key));
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

namespace pd = corvanthel_engine::params;

// An automation request to the open dialog besides its options: commit or cancel it, undo, redo,
// restore all, reconstruct all by an amount, mask all, none, or invert the mask.
constexpr pd::Decl kRequestDecls[] = {
    pd::flag("commit"),  pd::flag("cancel"),     pd::flag("undo"),
    pd::flag("redo"),    pd::flag("restoreAll"), pd::json("reconstruct"),
    pd::flag("maskAll"), pd::flag("maskNone"),   pd::flag("invertMask")};
struct ZuruvovRequest {
  bool commit = false;
  bool cancel = false;
  bool undo = false;
  bool redo = false;
  bool restore_all = false;
  // Optional so that a request to reconstruct by 0 can be told from a request that doesn't ask for
  // it.
  std::optional<double> reconstruct;
  bool mask_all = false;
  bool mask_none = false;
  bool invert_mask = false;
};
// Each entry is paired with its declaration by index, so a flag inserted or moved in kRequestDecls
// needs the same change here.
constexpr pd::Field<ZuruvovRequest> kRequestFields[] = {
    pd::field<&ZuruvovRequest::commit>(kRequestDecls[0]),
    pd::field<&ZuruvovRequest::cancel>(kRequestDecls[1]),
    pd::field<&ZuruvovRequest::undo>(kRequestDecls[2]),
    pd::field<&ZuruvovRequest::redo>(kRequestDecls[3]),
    pd::field<&ZuruvovRequest::restore_all>(kRequestDecls[4]),
    pd::field<&ZuruvovRequest::reconstruct>(kRequestDecls[5]),
    pd::field<&ZuruvovRequest::mask_all>(kRequestDecls[6]),
    pd::field<&ZuruvovRequest::mask_none>(kRequestDecls[7]),
    pd::field<&ZuruvovRequest::invert_mask>(kRequestDecls[8])};

// Covers only the brush tools that paint the mask dab by dab. The lasso and the whole-field
// operations set mask_dirty themselves.
bool changes_mask(ZuruvovTool tool) {
  return tool == ZuruvovTool::Freeze || tool == ZuruvovTool::Thaw;
}

// The time taken since `started_ms` on the steady clock.
double since(double started_ms) { return now_ms() - started_ms; }

}  // namespace

std::string_view tool_name(ZuruvovTool tool) {
  return corvanthel_engine::records::kToolNames.name(tool);
}

// ---- options ----

ZuruvovOpts ZuruvovOpts::defaults(std::uint32_t width, std::uint32_t height) {
  // The brush starts at a tenth of the longer side, held to 10..1500: a 4000 by 3000 document
  // gives 400, a 64 by 64 one gives 10 rather than 6, and a 20000 wide one gives 1500.
  ZuruvovOpts o;
  const double tenth = std::round(static_cast<double>(std::max(width, height)) / 10.0);
  o.size = static_cast<float>(std::clamp(tenth, 10.0, 1500.0));
  return o;
}

// Merges the members present in `value` into these options; missing ones, or ones of the wrong
// type, leave the current setting alone. Only a bad tool is an error, and as it is read last, the
// other members have taken effect by then.
std::optional<std::string> ZuruvovOpts::apply(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto number = [&](std::string_view key, float& out, double lo, double hi) {
    // Out-of-range numbers are clamped, not refused: a density of 250 becomes 100.
    if (const auto n = finite_member(value, key)) out = static_cast<float>(std::clamp(*n, lo, hi));
  };
  number("size", size, 1.0, 15000.0);
  number("density", density, 0.0, 100.0);
  number("pressure", pressure, 0.0, 100.0);
  number("rate", rate, 0.0, 100.0);
  number("backdropOpacity", backdrop_opacity, 0.0, 100.0);
  const auto flag = [&](std::string_view key, bool& out) {
    if (const json::Value* v = value.find(key); v != nullptr && v->is_bool()) out = v->as_bool();
  };
  flag("showMesh", show_mesh);
  flag("showMask", show_mask);
  flag("showBackdrop", show_backdrop);
  if (const json::Value* v = value.find("meshSize"); v != nullptr && v->is_string()) {
    const std::string& text = v->as_string();
    // Any string other than "small" or "large" selects medium.
    mesh_size = text == "small" ? 0 : text == "large" ? 2 : 1;
  }
  if (const json::Value* v = value.find("tool")) {
    // Reads into a copy, so a tool that fails to parse leaves the selected one as it was.
    ZuruvovTool read = tool;
    if (auto status = corvanthel_engine::records::from_json(*v, json::Source::Tree, read); !status)
      return "bad tool: " + json::to_string(status.error());
    tool = read;
  }
  return std::nullopt;
}

json::Value ZuruvovOpts::to_json() const {
  // Writes the same member names that apply reads, so the remembered options can be loaded back by
  // open. A mesh_size above 2 is written as medium, which keeps the array index in range.
  return json::Object{{"backdropOpacity", finite_or_null(backdrop_opacity)},
                      {"density", finite_or_null(density)},
                      {"meshSize", kMeshNames[mesh_size <= 2 ? mesh_size : 1]},
                      {"pressure", finite_or_null(pressure)},
                      {"rate", finite_or_null(rate)},
                      {"showBackdrop", show_backdrop},
                      {"showMask", show_mask},
                      {"showMesh", show_mesh},
                      {"size", finite_or_null(size)},
                      {"tool", tool_name(tool)}};
}

// ---- the state ----

ZuruvovDialog::ZuruvovDialog(corvanthel_doc::LayerId id, std::string name, const DocRect& rect,
                             zur::ProxyImage proxy_image, ZuruvovOpts options)
    : layer(id),
      layer_name(std::move(name)),
      bounds(rect),
      cell(cell_for(static_cast<double>(rect.width()), static_cast<double>(rect.height()))),
      field(rect, cell),
      proxy(std::move(proxy_image)),
      display(proxy.width * proxy.height, std::array<std::uint8_t, 4>{0, 0, 0, 0}),
      opts(options) {
  // The centre is measured from the layer rect's own corner, not in document coordinates; the two
  // agree for the rect that open passes, which starts at 0, 0.
  view.centre = {static_cast<double>(rect.width()) / 2.0, static_cast<double>(rect.height()) / 2.0};
}

double ZuruvovDialog::cell_for(double width, double height) {
  // Small areas get the finer spacing of 2, larger ones 4, which keeps the number of mesh nodes
  // down. 2000 by 2000 is 4.0 million and gives 2; 3000 by 2000 is 6.0 million and gives 4.
  // Negative sides count as 0.
  return std::max(width, 0.0) * std::max(height, 0.0) <= 4'200'000.0 ? 2.0 : 4.0;
}

// Grows the one pending proxy box to cover a changed document area. The box is left, top, right,
// bottom: {10, 10, 20, 20} joined with {15, 5, 30, 12} becomes {10, 5, 30, 20}.
void ZuruvovDialog::add_dirty(const DocRect& changed) {
  if (changed.is_empty()) return;
  const auto r = proxy.proxy_rect(changed);
  // A change that covers no proxy pixel must not enter the union, where its edges could still
  // stretch the box.
  if (r[0] >= r[2] || r[1] >= r[3]) return;
  if (!dirty) {
    dirty = r;
    return;
  }
  auto& d = *dirty;
  d = {std::min(d[0], r[0]), std::min(d[1], r[1]), std::max(d[2], r[2]), std::max(d[3], r[3])};
}

// Redraws the pending box from the field into `display` but leaves `dirty` set, because upload
// still needs the box to know which pixels to send to the texture.
void ZuruvovDialog::render_dirty() {
  if (dirty) proxy.render(field, *dirty, display);
}

// Moves the stroke being drawn, if there is one, into the history. Its effect is already in the
// field, so nothing is applied here.
void ZuruvovDialog::record_current() {
  if (current) strokes.push_back(std::move(current->stroke));
  current.reset();
}

// Carries the stroke in progress on to a new sample: the field is warped along the segment from
// the last sample, then the sample is recorded so that a replay can follow the same path.
void ZuruvovDialog::extend(const std::array<double, 3>& sample, double time_ms) {
  if (!current) return;
  const double started = now_ms();
  const zur::StrokePoint from{current->last[0], current->last[1], current->last[2]};
  const zur::StrokePoint to{sample[0], sample[1], sample[2]};
  const DocRect changed = field.stroke_segment(current->stroke, from, to);
  current->stroke.points.push_back({sample[0], sample[1], sample[2]});
  add_dirty(changed);
  if (changes_mask(current->stroke.tool)) mask_dirty = true;
  render_dirty();
  dab_ms = since(started);
  // Moved on only after the segment has been applied, since `from` is read from it.
  current->last = sample;
  last_sample_ms = time_ms;
}

// A stroke still being drawn is recorded first, so undo in the middle of a drag takes back that
// stroke. The field is then rebuilt by replaying the strokes that remain, so the cost grows with
// the length of the history.
void ZuruvovDialog::undo() {
  record_current();
  if (strokes.empty()) return;
  // At the limit the oldest undone stroke, at the front, is dropped; redo takes from the back.
  if (redo_list.size() >= kRedoLimit) redo_list.erase(redo_list.begin());
  redo_list.push_back(std::move(strokes.back()));
  strokes.pop_back();
  rebuild();
}

// Needs no rebuild: the field already holds the result of `strokes`, so applying the one stroke on
// top is enough. Since a press empties the redo list, calling this during a drag only ends the
// stroke.
void ZuruvovDialog::redo() {
  record_current();
  if (redo_list.empty()) return;
  ZuruvovStroke stroke = std::move(redo_list.back());
  redo_list.pop_back();
  add_dirty(field.apply_stroke(stroke));
  strokes.push_back(std::move(stroke));
  // The stroke may be of any kind, including one that changes the mask, so the mask is refreshed
  // without checking.
  mask_dirty = true;
  render_dirty();
}

// Clears both lists, so this can't itself be undone or redone.
void ZuruvovDialog::restore_all() {
  current.reset();
  lasso.reset();
  strokes.clear();
  redo_list.clear();
  rebuild();
}

// Stores a whole-field operation as a stroke without points, so that undo, redo and commit treat
// it like a brush stroke. `amount` is given for reconstruct and left empty for the mask
// operations.
void ZuruvovDialog::global(ZuruvovTool tool, std::optional<double> amount) {
  record_current();
  redo_list.clear();
  ZuruvovStroke stroke;
  stroke.tool = tool;
  stroke.size = 1.0;
  stroke.density = 50.0;
  stroke.pressure = 100.0;
  stroke.rate = 80.0;
  stroke.amount = amount;
  add_dirty(field.apply_stroke(stroke));
  strokes.push_back(std::move(stroke));
  mask_dirty = true;
  render_dirty();
}

// Replays `strokes` into a fresh field of the same bounds and cell. A stroke held in `current`
// would be lost from the field, so callers record or reset it first.
void ZuruvovDialog::rebuild() {
  field = zur::ZuruvovField::from_strokes(bounds, strokes, cell);
  // The new field may differ from the old one anywhere, so the whole proxy is redrawn.
  dirty = std::array<std::uint64_t, 4>{0, 0, proxy.width, proxy.height};
  mask_dirty = true;
  render_dirty();
}

// Draws the mask as a translucent red image with one pixel per field node, to be stretched over
// the view.
uik::ColorImage ZuruvovDialog::mask_image() const {
  uik::ColorImage image(static_cast<std::size_t>(field.cols), static_cast<std::size_t>(field.rows));
  const auto premultiply = [](unsigned c, unsigned v) {
    // Integer form of c * v / 255, rounded. For c = 230 and v = 140, u is 32328, u / 256 is 126,
    // and 32454 >> 8 gives 126.
    const unsigned u = c * v + 128;
    return static_cast<std::uint8_t>((u + u / 256) >> 8);
  };
  for (std::size_t i = 0; i < image.pixels.size() && i < field.frozen.size(); ++i) {
    const float m = std::clamp(field.frozen[i], 0.0f, 1.0f);
    // A fully frozen node gets alpha 140 of 255, so the picture shows through. Values under 1/140
    // floor to 0 and are skipped.
    const auto v = static_cast<unsigned>(std::floor(m * 140.0f));
    if (v == 0) continue;
    image.pixels[i] = uik::Color32::from_rgba_premultiplied(
        premultiply(230, v), premultiply(40, v), premultiply(40, v), static_cast<std::uint8_t>(v));
  }
  return image;
}

// Sends pending changes to the textures and clears both dirty marks. It expects `display` to be up
// to date within the dirty box, which render_dirty sees to after each change.
void ZuruvovDialog::upload(uik::Context& ctx) {
  // Taken before the branches, so the box is also cleared when the first, full upload makes it
  // redundant.
  const auto taken = std::exchange(dirty, std::nullopt);
  const auto w = static_cast<std::size_t>(proxy.width);
  const auto h = static_cast<std::size_t>(proxy.height);
  const auto image_of = [&](std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
    uik::ColorImage image(x1 - x0, y1 - y0);
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = x0; x < x1; ++x) {
        const auto& p = display[y * w + x];
        image.at(x - x0, y - y0) = uik::Color32::from_rgba_premultiplied(p[0], p[1], p[2], p[3]);
      }
    return image;
  };
  if (!preview_texture) {
    // Nothing has been drawn into `display` when the dialog opens, so the first upload renders the
    // full proxy.
    proxy.render(field, {0, 0, proxy.width, proxy.height}, display);
    preview_texture = ctx.load_texture("zuruvov-proxy", image_of(0, 0, w, h));
  } else if (taken) {
    const std::size_t x0 = std::min<std::size_t>((*taken)[0], w);
    const std::size_t y0 = std::min<std::size_t>((*taken)[1], h);
    const std::size_t x1 = std::min<std::size_t>((*taken)[2], w);
    const std::size_t y1 = std::min<std::size_t>((*taken)[3], h);
    if (x0 < x1 && y0 < y1) preview_texture.set_partial({x0, y0}, image_of(x0, y0, x1, y1));
  }
  if (!mask_texture || mask_dirty) {
    mask_dirty = false;
    if (!mask_texture) {
      mask_texture = ctx.load_texture("zuruvov-mask", mask_image());
    } else {
      mask_texture.set(mask_image());
    }
  }
}

// The state reported to automation. "meshSize" here is the cell spacing in numbers, not the small,
// medium or large of the options, and "strokes" counts the one in progress.
json::Value ZuruvovDialog::describe() const {
  return json::Object{
      {"dabMs", finite_or_null(dab_ms)},
      {"layer", layer.value},
      {"maxDisplacement", finite_or_null(field.max_displacement())},
      {"meshSize", finite_or_null(cell)},
      {"proxy", json::Array{json::Value(proxy.width), json::Value(proxy.height)}},
      {"redo", std::uint64_t{redo_list.size()}},
      {"size", finite_or_null(opts.size)},
      {"strokes", std::uint64_t{strokes.size() + (current ? 1 : 0)}},
      {"tool", tool_name(opts.tool)},
  };
}

// ---- the workspace ----

double clock_ms(const AppInterface& ui) { return ui.clock_ms ? ui.clock_ms() : now_ms(); }

// Returns an error text, or nothing on success. A failure comes before the slot is touched, so a
// dialog already open stays as it was.
std::optional<std::string> open(const EditContext& c, uik::Context& ctx) {
  auto pixels = layer_pixels::active_pixels(c);
  if (!pixels) return std::move(pixels.error());
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::string("no document");
  const corvanthel_doc::Document& doc = *state->doc;
  const std::uint32_t w = doc.size.width;
  const std::uint32_t h = doc.size.height;
  const corvanthel_doc::Layer* found = doc.layer(pixels->layer);
  const DocRect bounds = DocRect::from_size(0, 0, w, h);
  ZuruvovOpts opts = ZuruvovOpts::defaults(w, h);
  const auto& remembered = c.docs.engine.prefs.dialogs;
  if (const auto at = remembered.find(kCommand); at != remembered.end())
    (void)opts.apply(at->second);
  auto& slot = distort_ui::distort(c.ui).zuruvov;
  // Emptied before the new proxy is built, so the old dialog's buffers and the new ones don't
  // exist side by side. Its strokes are dropped.
  slot.reset();
  slot.emplace(pixels->layer, found != nullptr ? found->name : std::string(), bounds,
               zur::ProxyImage(pixels->surface, bounds, 1600), opts);
  slot->upload(ctx);
  return std::nullopt;
}

void pointer(const EditContext& c, const PointerEvent& event, uik::Modifiers modifiers) {
  auto& slot = distort_ui::distort(c.ui).zuruvov;
  if (!slot) return;
  ZuruvovDialog& d = *slot;
  // Sample times follow the interface's clock where one is set, while dab_ms is always measured on
  // now_ms.
  const double t = clock_ms(c.ui);
  switch (event.kind) {
    case PointerEvent::Kind::Press: {
      if (d.opts.tool == ZuruvovTool::LassoMask) {
        d.lasso = LassoDraft{{{event.x, event.y}}, modifiers};
        return;
      }
      const double started = now_ms();
      // A new stroke starts a new branch of history, so the undone strokes no longer apply.
      d.redo_list.clear();
      ZuruvovStroke stroke;
      stroke.tool = d.opts.tool;
      stroke.size = d.opts.size;
      stroke.density = d.opts.density;
      stroke.pressure = d.opts.pressure;
      stroke.rate = d.opts.rate;
      stroke.points = {{event.x, event.y, static_cast<double>(event.pressure)}};
      // Starts the field's path at this press, so that position and distance left from an earlier
      // stroke don't carry over.
      d.field.last = {event.x, event.y};
      d.field.travelled = 0.0;
      // These two tools work from the pointer's motion, which is zero at the press, so they wait
      // for the first move. The others place a dab at once, and a click without a drag has an
      // effect.
      if (stroke.tool != ZuruvovTool::ForwardWarp && stroke.tool != ZuruvovTool::PushLeft) {
        const double p = std::clamp(static_cast<double>(event.pressure), 0.0, 1.0);
        d.add_dirty(d.field.dab(stroke, event.x, event.y, 0.0, 0.0, p));
        if (changes_mask(stroke.tool)) d.mask_dirty = true;
        d.render_dirty();
      }
      d.dab_ms = since(started);
      d.current = CurrentStroke{std::move(stroke), {event.x, event.y, event.pressure}};
      d.last_sample_ms = t;
      return;
    }
    case PointerEvent::Kind::Move:
      d.hover = std::array<double, 2>{event.x, event.y};
      if (d.lasso) {
        const corvanthel_geom::Point p{event.x, event.y};
        // Skips a repeat of the last point, which would add an edge of no length.
        if (d.lasso->points.back() != p) d.lasso->points.push_back(p);
      } else if (d.current) {
        d.extend({event.x, event.y, event.pressure}, t);
      }
      return;
    case PointerEvent::Kind::Release: {
      auto lasso = std::exchange(d.lasso, std::nullopt);
      if (!lasso) {
        if (d.current) {
          const auto& last = d.current->last;
          // The last sample's pressure is kept in place of the release event's, so the stroke's
          // end isn't altered by the pen lifting.
          if (last[0] != event.x || last[1] != event.y) d.extend({event.x, event.y, last[2]}, t);
          d.record_current();
        }
        return;
      }
      // Two points or fewer enclose no area, so the draft is dropped and the redo list survives.
      if (lasso->points.size() <= 2) return;
      auto& pts = lasso->points;
      // Closes the outline when its ends lie more than 0.5 apart on either axis. From (10, 10) to
      // (10.3, 10.4) counts as closed; ending at (10, 11) adds the first point again.
      if (std::abs(pts.front().x - pts.back().x) > 0.5 ||
          std::abs(pts.front().y - pts.back().y) > 0.5)
        pts.push_back(pts.front());
      d.redo_list.clear();
      ZuruvovStroke stroke;
      stroke.tool = ZuruvovTool::LassoMask;
      stroke.size = d.opts.size;
      stroke.density = d.opts.density;
      stroke.pressure = d.opts.pressure;
      stroke.rate = d.opts.rate;
      for (const auto& p : pts) stroke.points.push_back({p.x, p.y});
      // Alt makes the lasso clear the mask instead of setting it. The modifiers are those held at
      // the press, so letting go of Alt during the drag changes nothing.
      stroke.amount = lasso->modifiers.alt ? 0.0 : 1.0;
      d.add_dirty(d.field.apply_stroke(stroke));
      d.strokes.push_back(std::move(stroke));
      d.mask_dirty = true;
      d.render_dirty();
      return;
    }
  }
}

namespace {

// Takes the presses of `key` for which `matches` holds of their modifiers.
bool take_key(uik::Context& ctx, uik::Key key, bool (*matches)(const uik::Modifiers&)) {
  // Matching presses are removed from the input, so later readers of the same events don't act on
  // them again. Several presses in one batch count as one.
  auto& events = ctx.input_mut().events;
  const std::size_t before = events.size();
  std::erase_if(events, [&](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed && k->key == key && matches(k->modifiers);
  });
  return events.size() != before;
}

bool with_command(const uik::Modifiers& m) { return m.command; }
bool with_shift_command(const uik::Modifiers& m) { return m.command && m.shift; }
// Shift and Alt don't matter here; only shortcuts with Command or Ctrl are kept from acting as
// tool keys.
bool plain(const uik::Modifiers& m) { return !m.command && !m.ctrl; }

struct ToolKey {
  uik::Key key;
  ZuruvovTool tool;
};
constexpr std::array<ToolKey, 10> kToolKeys = {{
    {uik::Key::W, ZuruvovTool::ForwardWarp},
    {uik::Key::R, ZuruvovTool::Reconstruct},
    {uik::Key::E, ZuruvovTool::Smooth},
    {uik::Key::C, ZuruvovTool::TwirlCw},
    {uik::Key::S, ZuruvovTool::Pucker},
    {uik::Key::B, ZuruvovTool::Bloat},
    {uik::Key::O, ZuruvovTool::PushLeft},
    {uik::Key::F, ZuruvovTool::Freeze},
    {uik::Key::D, ZuruvovTool::Thaw},
    {uik::Key::L, ZuruvovTool::LassoMask},
}};

}  // namespace

void keys(const EditContext& c, uik::Context& ctx) {
  auto& slot = distort_ui::distort(c.ui).zuruvov;
  if (!slot) return;
  ZuruvovDialog& d = *slot;
  // Must come before the undo line: with_command also accepts Command+Shift, so undo would
  // otherwise take the redo shortcut.
  if (take_key(ctx, uik::Key::Z, with_shift_command)) d.redo();
  if (take_key(ctx, uik::Key::Z, with_command)) d.undo();
  if (take_key(ctx, uik::Key::H, with_command)) d.opts.show_mask = !d.opts.show_mask;
  if (take_key(ctx, uik::Key::I, with_command)) d.global(ZuruvovTool::InvertFreeze, std::nullopt);
  if (take_key(ctx, uik::Key::D, with_command)) d.global(ZuruvovTool::ThawAll, std::nullopt);
  // Steps by a tenth of the current size, 100 to 90 or to 110, within the same 1..15000 range that
  // apply enforces.
  if (take_key(ctx, uik::Key::OpenBracket, plain)) d.opts.size = std::max(d.opts.size * 0.9f, 1.0f);
  if (take_key(ctx, uik::Key::CloseBracket, plain))
    d.opts.size = std::min(d.opts.size * 1.1f, 15000.0f);
  for (const ToolKey& k : kToolKeys)
    if (take_key(ctx, k.key, plain)) d.opts.tool = k.tool;
}

void remember(const EditContext& c, const ZuruvovOpts& opts) {
  // The revision is raised with the change so that a watcher of it can tell the preferences are
  // different.
  ++c.docs.engine.prefs_revision;
  c.docs.engine.prefs.dialogs.insert_or_assign(std::string(kCommand), opts.to_json());
}

void commit(const EditContext& c) {
  // Empties the slot first, so the dialog is already closed while the command runs.
  auto taken = std::exchange(distort_ui::distort(c.ui).zuruvov, std::nullopt);
  if (!taken) return;
  // Comes before the check for strokes, so the options are kept even when there is nothing to
  // apply.
  remember(c, taken->opts);
  taken->record_current();
  taken->lasso.reset();
  if (taken->strokes.empty()) return;
  json::Array strokes;
  strokes.reserve(taken->strokes.size());
  for (const ZuruvovStroke& s : taken->strokes)
    strokes.push_back(corvanthel_engine::records::to_json(s));
  // The door reports a failure itself.
  (void)c.door.run(kCommand, json::Object{{"layer", taken->layer.value},
                                          {"meshSize", finite_or_null(taken->cell)},
                                          {"strokes", std::move(strokes)}});
}

// Drops the strokes without running the command, but still remembers the options.
void cancel(const EditContext& c) {
  auto taken = std::exchange(distort_ui::distort(c.ui).zuruvov, std::nullopt);
  if (taken) remember(c, taken->opts);
}

corvanthel_base::Expected<json::Value, std::string> control(const EditContext& c,
                                                            const json::Value& request) {
  const ZuruvovRequest read = widgets::read_request(request, kRequestFields);
  // Commit and cancel end the dialog, so they are handled first and the rest of the request is
  // ignored; commit wins if both are set.
  if (read.commit) {
    commit(c);
    return json::Value(json::Object{{"committed", true}});
  }
  if (read.cancel) {
    cancel(c);
    return json::Value(json::Object{{"cancelled", true}});
  }
  auto& slot = distort_ui::distort(c.ui).zuruvov;
  if (!slot) return std::unexpected(std::string(i18n::t("Zuruvov is not open")));
  ZuruvovDialog& d = *slot;
  // Options go in before the actions, and a bad tool returns here, before any undo or mask
  // operation has run.
  if (auto error = d.opts.apply(request)) return std::unexpected(std::move(*error));
  if (read.undo) d.undo();
  if (read.redo) d.redo();
  if (read.restore_all) d.restore_all();
  if (read.reconstruct)
    d.global(ZuruvovTool::ReconstructAll,
             static_cast<double>(static_cast<float>(*read.reconstruct)));
  if (read.mask_all) d.global(ZuruvovTool::FreezeAll, std::nullopt);
  if (read.mask_none) d.global(ZuruvovTool::ThawAll, std::nullopt);
  if (read.invert_mask) d.global(ZuruvovTool::InvertFreeze, std::nullopt);
  return d.describe();
}

}  // namespace corvanthel_ui::zuruvov_ui
