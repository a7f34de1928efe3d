// The Filter Gallery workspace: the effect stack and its edits, rendering and display
// reduction, the background full-size render, the preview pass, automation and commit.
#include "corvanthel_ui/gallery_ui.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <pthread.h>

#include <fmt/format.h>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_base/siphash.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/gallery_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/context.hpp"
#include "widgets/numbers.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::gallery_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace art = corvanthel_algo::artistic;
using GRect = corvanthel_geom::Rect;

// One name serves three uses: commit runs it, open searches the journal for it and menu answers to
// it. If they differed, open would no longer find the last committed stack.
constexpr std::string_view kGalleryCommand = "filter.filterGallery";

// Counts renders begun and is never lowered, unlike g_running, which returns to zero when they
// finish.
std::atomic<std::uint64_t> g_started{0};
std::atomic<std::uint64_t> g_running{0};

// Made with the first render, so destroyed at exit before the statics that were made earlier and
// that a render still running uses (the raster library's tile pool among them): it lets such a
// render finish first, for at most half a minute.
struct RendersDrainedAtExit {
  RendersDrainedAtExit() = default;
  RendersDrainedAtExit(const RendersDrainedAtExit&) = delete;
  RendersDrainedAtExit& operator=(const RendersDrainedAtExit&) = delete;
  ~RendersDrainedAtExit() {
    // Polls every 5 ms and stops as soon as the count reaches zero; 6000 rounds make up the half
    // minute.
    for (int i = 0; i < 6000 && g_running.load() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// JSON has no notation for infinity or NaN, so such a number is written as null.
json::Value gallery_finite_or_null(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

json::Value colour_json(const std::array<float, 4>& c) {
  return json::Array{json::Value(double(c[0])), json::Value(double(c[1])),
                     json::Value(double(c[2])), json::Value(double(c[3]))};
}


// The position of a filter's family in GalleryDialog::expanded.
std::size_t family_index(GalleryFilter f) { return static_cast<std::size_t>(art::family(f)); }

namespace pd = corvanthel_engine::params;

// An automation request to the Filter Gallery, the "ui" object of its command: commit or cancel
// the open gallery, or edit it (select, add, delete, show or hide and move effect layers; the
// selected layer's filter and parameters; the zoom, a number or "fit").
constexpr pd::Decl kMoveDecls[] = {pd::typed("from", "u64"), pd::typed("to", "u64")};
// kRequestFields refers to these entries by index, so a new one belongs at the end, or the indices
// there have to move with it.
constexpr pd::Decl kRequestDecls[] = {pd::flag("commit"),
                                      pd::flag("cancel"),
                                      pd::typed("select", "u64"),
                                      pd::flag("add"),
                                      pd::flag("delete"),
                                      pd::typed("toggle", "u64"),
                                      pd::record("move", kMoveDecls),
                                      pd::text("filter"),
                                      pd::json("params"),
                                      pd::json("zoom")};

// An empty optional or null pointer means the key was not given. The pointers and the filter's
// text refer into the request's JSON, which therefore has to outlive this struct.
struct GalleryRequest {
  bool commit = false;
  bool cancel = false;
  std::optional<std::uint64_t> select;
  bool add = false;
  bool delete_ = false;
  std::optional<std::uint64_t> toggle;
  const json::Value* move = nullptr;  // {"from", "to"}
  std::optional<std::string_view> filter;
  const json::Value* params = nullptr;  // the keys set on the selected layer's parameters
  const json::Value* zoom = nullptr;
};
constexpr pd::Field<GalleryRequest> kRequestFields[] = {
    pd::field<&GalleryRequest::commit>(kRequestDecls[0]),
    pd::field<&GalleryRequest::cancel>(kRequestDecls[1]),
    pd::field<&GalleryRequest::select>(kRequestDecls[2]),
    pd::field<&GalleryRequest::add>(kRequestDecls[3]),
    pd::field<&GalleryRequest::delete_>(kRequestDecls[4]),
    pd::field<&GalleryRequest::toggle>(kRequestDecls[5]),
    pd::field<&GalleryRequest::move>(kRequestDecls[6]),
    pd::field<&GalleryRequest::filter>(kRequestDecls[7]),
    pd::field<&GalleryRequest::params>(kRequestDecls[8]),
    pd::field<&GalleryRequest::zoom>(kRequestDecls[9])};

// Both ends are optional so that control can tell an incomplete move from one to position 0, and
// leave the stack alone.
struct MoveRequest {
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
};
constexpr pd::Field<MoveRequest> kMoveFields[] = {pd::field<&MoveRequest::from>(kMoveDecls[0]),
                                                  pd::field<&MoveRequest::to>(kMoveDecls[1])};

}  // namespace

// ---- the stack ----

EffectLayer EffectLayer::of(GalleryFilter filter) {
  EffectLayer layer;
  layer.filter = filter;
  json::Object params;
  // Defaults are written out in full, so the JSON sent to the renderer and to the command carries
  // explicit values even for parameters nobody has touched.
  for (const filter_dialog::Param& p : filter_dialog::parse_spec(art::grammar(filter))) {
    switch (p.kind) {
      case filter_dialog::Kind::Range:
        params.insert_or_assign(p.name, gallery_finite_or_null(double(p.fallback)));
        break;
      case filter_dialog::Kind::Int:
        params.insert_or_assign(p.name, json::Value(p.integer));
        break;
      case filter_dialog::Kind::Choice:
        // The first option listed is the default; a choice without options gets no key.
        if (!p.options.empty()) params.insert_or_assign(p.name, json::Value(p.options.front()));
        break;
      case filter_dialog::Kind::Bool:
        params.insert_or_assign(p.name, json::Value(p.flag));
        break;
      default:
        break;
    }
  }
  // Stays an object even for a filter without parameters; the panel and control call as_object()
  // on it without asking.
  layer.params = std::move(params);
  return layer;
}

// Hidden layers are written too, with their flag, so that open can bring back the complete stack
// from the journal.
json::Value EffectLayer::to_json() const {
  return json::Object{{"filter", std::string(art::key(filter))},
                      {"params", params.is_object() ? params : json::Value(json::Object{})},
                      {"visible", visible}};
}

// Duplicates the selected layer, parameters included, just above itself and selects the copy: with
// layer 1 of three selected, the copy lands at index 2.
void GalleryDialog::add() {
  if (effects.empty()) return;
  const std::size_t from = std::min(selected, effects.size() - 1);
  const std::size_t at = std::min(effects.size(), selected + 1);
  // Passing an element of the same vector is allowed; the standard library copies it correctly
  // even when the insertion reallocates.
  effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), effects[from]);
  selected = at;
}

// The target is the index the layer has afterwards, not a gap between layers: moving A from 0 to 2
// in A B C first leaves B C, then gives B C A. Invalid or equal positions change nothing, not even
// the selection.
void GalleryDialog::move_to(std::size_t from, std::size_t to) {
  if (from >= effects.size() || to >= effects.size() || from == to) return;
  EffectLayer moved = std::move(effects[from]);
  effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(from));
  effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  selected = to;
}

// Refuses to delete the last layer, since other code takes size() - 1 and indexes with it. The
// selection moves to the layer below: deleting 2 of three selects 1, and deleting 0 selects the
// layer that drops into its place.
void GalleryDialog::remove() {
  if (effects.size() < 2) return;
  const std::size_t at = std::min(selected, effects.size() - 1);
  effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(at));
  selected = std::min(effects.size() - 1, selected > 0 ? selected - 1 : 0);
}

// Serves as input for the preview, the command and the preview's hash. A setting that affects the
// pixels has to appear here or the preview would not notice its change; selection and zoom are
// left out so that they cause no new full render.
json::Value GalleryDialog::params() const {
  json::Array list;
  for (const EffectLayer& e : effects) list.push_back(e.to_json());
  return json::Object{{"background", colour_json(background)},
                      {"effects", std::move(list)},
                      {"foreground", colour_json(foreground)}};
}

// The state returned to automation. A zoom of 0 is reported as "fit", a form that control accepts
// back.
json::Value GalleryDialog::describe() const {
  json::Array list;
  for (const EffectLayer& e : effects) list.push_back(e.to_json());
  return json::Object{
      {"effects", std::move(list)},
      {"layer", layer.value},
      {"previewMs", gallery_finite_or_null(preview_ms)},
      {"selected", std::uint64_t{selected}},
      {"zoom", zoom > 0.0f ? gallery_finite_or_null(double(zoom)) : json::Value("fit")}};
}

// ---- rendering ----

corvanthel_raster::Surface render(const corvanthel_raster::Surface& surface,
                                  const json::Value& params) {
  // Parameters that cannot be read are treated as an empty list of effects.
  auto effects = corvanthel_engine::gallery_cmds::effects_from_json(params);
  std::vector<art::GalleryEffect> list = effects ? std::move(*effects) : std::vector<art::GalleryEffect>{};
  const GRect content = surface.content_bounds();
  // The target starts at the origin, whatever the content's own corner is, and is at least 1 × 1.
  // Content from (30, 20) to (200, 100) gives a target of 200 × 100.
  const GRect target = content.is_empty()
                           ? GRect{0, 0, 1, 1}
                           : GRect{0, 0, std::max(content.x1, 1), std::max(content.y1, 1)};
  // Has to be read before the list is moved into the filter parameters on the next line.
  const bool empty = list.empty();
  corvanthel_algo::FilterParams fp{corvanthel_algo::FilterParams::FilterGallery{std::move(list)}};
  // With effects present the edge keeps the largest 32-bit value, which no side of the target can
  // exceed; the smaller edges below apply to an empty list only.
  std::int32_t edge = 2147483647;
  if (empty) {
    const corvanthel_algo::Halo halo = fp.halo();
    if (halo.whole) {
      edge = 256;
    } else {
      const std::int64_t twice = 2 * std::int64_t{halo.margin};
      // Twice the margin, rounded up to a multiple of 64 and held between 256 and 2048: a margin
      // of 150 gives 300, then 320, while 10 gives 64 and is raised to 256. The 64-bit type leaves
      // room for the doubling.
      edge = static_cast<std::int32_t>(std::clamp<std::int64_t>((twice + 63) / 64 * 64, 256, 2048));
    }
  }
  return corvanthel_algo::apply_tiled(surface, fp, target, target, nullptr, edge, target);
}

// Averages blocks of factor × factor pixels into one, rounding the output size up. A 10 × 5
// rectangle at factor 4 becomes 3 × 2, and the last column averages blocks only 2 pixels wide.
uik::ColorImage shrink(const corvanthel_raster::Surface& surface, const GRect& rect,
                       std::uint32_t factor) {
  const std::uint64_t f = std::max<std::uint32_t>(factor, 1);
  // The subtraction is done in 64 bits because the difference of two 32-bit coordinates may not
  // fit. An inverted rectangle counts as empty and still yields one output pixel.
  const std::uint64_t w = rect.x1 > rect.x0 ? std::uint64_t(std::int64_t(rect.x1) - rect.x0) : 0;
  const std::uint64_t h = rect.y1 > rect.y0 ? std::uint64_t(std::int64_t(rect.y1) - rect.y0) : 0;
  const std::uint64_t ow = std::max<std::uint64_t>((w + f - 1) / f, 1);
  const std::uint64_t oh = std::max<std::uint64_t>((h + f - 1) / f, 1);
  uik::ColorImage image(static_cast<std::size_t>(ow), static_cast<std::size_t>(oh));
  struct Sum {
    // The count is kept per block, since blocks on the right and bottom edges can hold fewer
    // pixels than the others.
    std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
  };
  std::vector<Sum> sums(static_cast<std::size_t>(ow * oh));
  std::vector<std::array<std::uint8_t, 4>> row(static_cast<std::size_t>(w));
  // Reads one row at a time, so the byte buffer stays as small as a single line of the rectangle.
  for (std::uint64_t y = 0; y < h; ++y) {
    const auto sy = static_cast<std::int32_t>(rect.y0 + std::int64_t(y));
    surface.read_rgba8_into(GRect{rect.x0, sy, rect.x1, sy + 1}, row);
    for (std::uint64_t x = 0; x < w; ++x) {
      // At factor 4 with three output columns, the pixel at x 9, y 5 falls in block 1 * 3 + 2 = 5.
      Sum& s = sums[static_cast<std::size_t>((y / f) * ow + x / f)];
      const auto& p = row[static_cast<std::size_t>(x)];
      s.r += p[0];
      s.g += p[1];
      s.b += p[2];
      s.a += p[3];
      ++s.n;
    }
  }
  const bool alpha = surface.format().alpha;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    const Sum& s = sums[i];
    // An empty rectangle leaves a count of 0, which must not become the divisor.
    const std::uint64_t n = std::max<std::uint64_t>(s.n, 1);
    const auto r = static_cast<unsigned>(s.r / n), g = static_cast<unsigned>(s.g / n),
               b = static_cast<unsigned>(s.b / n), a = static_cast<unsigned>(s.a / n);
    const auto byte = [](unsigned v) { return static_cast<std::uint8_t>(v); };
    if (!alpha || a == 255) {
      image.pixels[i] = uik::Color32::from_rgba_premultiplied(byte(r), byte(g), byte(b), 255);
    } else if (a != 0) {
      // The same integer rounding of c * a / 255 as the thumbnails use: 255 at alpha 128 gives
      // 128, so a colour never exceeds its alpha.
      const auto pre = [a](unsigned c) {
        const unsigned t = c * a + 128;
        return static_cast<std::uint8_t>((t + t / 256) / 256);
      };
      image.pixels[i] = uik::Color32::from_rgba_premultiplied(pre(r), pre(g), pre(b), byte(a));
    }
  }
  return image;
}

// Everything is taken by value and moved into the thread, so the dialog may be edited or closed
// while the render runs.
void full_render(corvanthel_raster::Surface source, json::Value params,
                 corvanthel_base::Sender<corvanthel_raster::Surface> tx, Renderer renderer) {
  static RendersDrainedAtExit drained;
  g_started.fetch_add(1);
  // Raised before the thread starts, so there is no moment at which a launched render goes
  // uncounted.
  g_running.fetch_add(1);
  std::thread([source = std::move(source), params = std::move(params), tx = std::move(tx),
               renderer = std::move(renderer)]() mutable {
    (void)pthread_setname_np(pthread_self(), "gallery-preview");
    // A renderer supplied by the dialog replaces the normal one; an empty one falls back to
    // render.
    corvanthel_raster::Surface out = renderer ? renderer(source, params) : render(source, params);
    // An unbounded channel: the send never waits, and fails once the workspace stopped listening.
    (void)tx.send(std::move(out));
    { auto dropped = std::move(tx); }
    // Lowered after the send and after the sender is gone, so once the count is back at zero the
    // result is already waiting in the channel.
    g_running.fetch_sub(1);
  }).detach();
}

std::uint64_t renders_started() { return g_started.load(); }
std::uint64_t renders_running() { return g_running.load(); }

// ---- zoom and title ----

namespace {
// Ascending order matters: zoom_in takes the first step above the current zoom and zoom_out, going
// backwards, the first one below.
constexpr std::array<float, 7> kZoomSteps = {0.0f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
}

// From fit, 0, the next step is 0.125, and from 0.3 it is 0.5. The small tolerance keeps a zoom
// that is a hair off its step from landing on that same step again.
float zoom_in(float zoom) {
  const float z = std::max(zoom, 0.0f);
  for (const float step : kZoomSteps)
    if (step > z + 0.001f) return step;
  return kZoomSteps.back();
}

// From 0.3 the result is 0.25, from 0.125 it is fit, and fit stays as it is.
float zoom_out(float zoom) {
  const float z = std::max(zoom, 0.0f);
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < z - 0.001f) return *it;
  return kZoomSteps.front();
}

std::string title(const GalleryDialog& d) {
  // A selection past the end gives an empty effect name, so the title can be made without clamping
  // first.
  const std::string_view effect =
      d.selected < d.effects.size() ? art::name(d.effects[d.selected].filter) : std::string_view();
  const std::string zoom = d.zoom > 0.0f
                               ? fmt::format("{}%", std::nearbyint(double(d.zoom) * 100.0))
                               : std::string(i18n::t("Fit"));
  return fmt::format("{} ({}, {})", i18n::t(effect), d.layer_name, zoom);
}

// ---- the preview ----

void update_preview(GalleryDialog& d, uik::Context& ctx, uik::Vec2 area) {
  const auto started = std::chrono::steady_clock::now();
  const double iw = std::max<double>(double(d.bounds.width()), 1.0);
  const double ih = std::max<double>(double(d.bounds.height()), 1.0);
  double scale = d.zoom;
  // Written as a negation so that a NaN zoom ends up in fit mode as well.
  if (!(d.zoom > 0.0f)) {
    scale = std::clamp(std::min((double(area.x) - 24.0) / iw, (double(area.y) - 24.0) / ih), 0.005,
                       1.0);
    // Fit mode forgets earlier panning, and a later step to a fixed zoom starts from the middle of
    // the document.
    d.centre = {static_cast<float>(iw / 2.0), static_cast<float>(ih / 2.0)};
  }
  // Clamped as a double before the cast, because converting a value outside the 32-bit range would
  // be undefined.
  const auto clip = [](double v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, double(lo), double(hi)));
  };
  // The document pixels under the preview, rounded outwards so that partly shown ones are
  // included. With centre (500, 400), an area of 400 × 300 and scale 2, it runs from 400 to 600
  // across and from 325 to 475 down.
  const GRect visible{
      clip(std::floor(d.centre.x - area.x / 2.0 / scale), d.bounds.x0, d.bounds.x1),
      clip(std::floor(d.centre.y - area.y / 2.0 / scale), d.bounds.y0, d.bounds.y1),
      clip(std::ceil(d.centre.x + area.x / 2.0 / scale), d.bounds.x0, d.bounds.x1),
      clip(std::ceil(d.centre.y + area.y / 2.0 / scale), d.bounds.y0, d.bounds.y1)};
  // Never below 1: a scale of 0.3 gives 4, and a zoom of 2 gives 1, so enlarging is left to the
  // drawing.
  const auto factor =
      static_cast<std::uint32_t>(std::max(std::ceil(1.0 / scale), 1.0));
  const json::Value params = d.params();
  const std::string text = json::write_compact(params);
  const auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  corvanthel_base::SipHasher full_hash(0, 0);
  full_hash.write(bytes(text));
  // The marker separates the text from the numbers hashed after it; the byte 0xFF does not occur
  // in UTF-8.
  const std::uint8_t marker = 0xFF;
  full_hash.write(std::span(&marker, 1));
  // Covers effects and colours but not the view, so panning and zooming can reuse a finished
  // full-size render.
  const std::uint64_t full_key = full_hash.finish();
  // Continues from a copy of the hash state, adding the visible rectangle and the factor to what
  // was hashed already.
  corvanthel_base::SipHasher key_hash = full_hash;
  for (const std::int32_t v : {visible.x0, visible.y0, visible.x1, visible.y1,
                               static_cast<std::int32_t>(factor)}) {
    const auto u = static_cast<std::uint32_t>(v);
    const std::uint8_t le[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16),
                                std::uint8_t(u >> 24)};
    key_hash.write(le);
  }
  const std::uint64_t key = key_hash.finish();
  // This runs every frame, and an equal key means the texture already shows this state. The source
  // pixels are not hashed, as the dialog works on the ones it was opened with.
  if (d.preview_key == key) return;

  const bool any_visible =
      std::ranges::any_of(d.effects, [](const EffectLayer& e) { return e.visible; });
  std::optional<uik::ColorImage> image;
  // With no visible effect only the part on screen is processed, directly in this call, with no
  // thread and no full-size result.
  if (!any_visible) {
    const GRect at_origin{0, 0, visible.x1 - visible.x0, visible.y1 - visible.y0};
    // The part is copied to the origin because render begins its target there and not at the
    // content's corner.
    corvanthel_raster::Surface part(d.source.format());
    if (!at_origin.is_empty()) part.write_region(at_origin, d.source.read_region(visible));
    image = shrink(render(part, params), at_origin, factor);
  } else {
    const corvanthel_raster::Surface* result = nullptr;
    // A finished render for the same effects and colours serves any view of the document.
    if (d.full && d.full->first == full_key) {
      result = &d.full->second;
    } else if (d.pending) {
      // Does not wait: until the thread has sent its result this reports an error and the frame
      // goes on.
      auto got = d.pending->try_recv();
      if (got) {
        // Filed under the key it was started with, since the parameters may have been edited
        // meanwhile. A result that no longer matches is not shown, and a new render starts below.
        d.full = std::pair{d.pending_key, std::move(*got)};
        d.pending.reset();
        if (d.full->first == full_key) result = &d.full->second;
      } else if (got.error() == corvanthel_base::RecvError::Disconnected) {
        d.pending.reset();
        d.full = std::pair{full_key, d.renderer ? d.renderer(d.source, params)
                                                : render(d.source, params)};
        result = &d.full->second;
      }
    }
    // One render at a time: edits made during a run start nothing, and when it ends only the
    // latest parameters are rendered, skipping the states in between.
    if (result == nullptr && !d.pending) {
      auto [tx, rx] = corvanthel_base::channel<corvanthel_raster::Surface>();
      d.pending = std::move(rx);
      d.pending_key = full_key;
      full_render(d.source, params, std::move(tx), d.renderer);
    }
    if (result == nullptr) {
      // The old preview stays until the render arrives; ask for the frame that shows it.
      ctx.request_repaint();
      return;
    }
    image = shrink(*result, visible, factor);
  }
  // Replaces the pixels of the existing texture, so that one handle lasts as long as the dialog
  // does.
  if (d.preview_texture) {
    d.preview_texture.set(std::move(*image));
  } else {
    d.preview_texture = ctx.load_texture("gallery-preview", std::move(*image));
  }
  // Recorded only now that the texture is set. The early return above leaves the old key, and that
  // makes the next frame look for the result again.
  d.preview_key = key;
  // Measures this call alone; the time a background render took in its own thread is not part of
  // it.
  d.preview_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// ---- the workspace ----

std::optional<std::string> open(const EditContext& c) {
  // On failure the function returns the message, so an empty optional means the gallery has been
  // opened.
  auto pixels = layer_pixels::active_pixels(c);
  if (!pixels) return std::move(pixels.error());
  const auto& engine = c.docs.engine;
  const auto* state = engine.active_doc();
  if (state == nullptr) return std::string("no document");
  const corvanthel_doc::Document& doc = *state->doc;
  GalleryDialog d(pixels->surface);
  d.layer = pixels->layer;
  if (const auto path = doc.path_of(pixels->layer)) {
    if (const corvanthel_doc::Layer* layer = doc.layer_at(*path)) d.layer_name = layer->name;
  }
  // Searched from the newest entry back, so the gallery resumes the stack of the last recorded
  // gallery command. The search ends at the first match even if none of its effects can be used.
  for (auto it = engine.journal.rbegin(); it != engine.journal.rend(); ++it) {
    if (it->first != kGalleryCommand) continue;
    const json::Value* list = it->second.is_object() ? it->second.find("effects") : nullptr;
    if (list != nullptr && list->is_array()) {
      for (const json::Value& element : list->as_array()) {
        const json::Value* name = element.is_object() ? element.find("filter") : nullptr;
        // Entries without a filter name, or with one that is unknown, are passed over while the
        // remaining ones are kept.
        if (name == nullptr || !name->is_string()) continue;
        const auto filter = art::from_key(name->as_string());
        if (!filter) continue;
        // Starts from the defaults and lays the recorded values over them, so a parameter absent
        // from the record still has a value.
        EffectLayer layer = EffectLayer::of(*filter);
        if (const json::Value* params = element.find("params"); params && params->is_object())
          for (const auto& [k, v] : params->as_object()) layer.params.as_object().insert_or_assign(k, v);
        if (const json::Value* visible = element.find("visible"); visible && visible->is_bool())
          layer.visible = visible->as_bool();
        d.effects.push_back(std::move(layer));
      }
    }
    break;
  }
  // Establishes the rule that the stack is never empty, which remove then upholds.
  if (d.effects.empty()) d.effects.push_back(EffectLayer::of(GalleryFilter::ColoredPencil));
  d.selected = d.effects.size() - 1;
  // Opens the family of the selected effect, which shows its thumbnail in the browser and puts
  // that family first in the rendering order.
  d.expanded[family_index(d.effects.back().filter)] = true;
  // The colours are copied once; changing the tool's colours later does not affect a gallery that
  // is already open.
  d.foreground = engine.tool.foreground;
  d.background = engine.tool.background;
  // Negative sizes become 0 before the cast, which would otherwise turn them into huge unsigned
  // numbers. The bounds are those of the document, not of the layer's content.
  const auto w = static_cast<std::uint32_t>(std::max<std::int64_t>(doc.size.width, 0));
  const auto h = static_cast<std::uint32_t>(std::max<std::int64_t>(doc.size.height, 0));
  d.bounds = GRect::from_size(0, 0, w, h);
  d.centre = {float(w) / 2.0f, float(h) / 2.0f};
  // Takes the place of a gallery that was still open, whose edits are dropped.
  distort_ui::distort(c.ui).gallery.emplace(std::move(d));
  return std::nullopt;
}

corvanthel_base::Expected<json::Value, std::string> commit(const EditContext& c) {
  // Empties the slot before anything else, so the gallery is closed whatever the outcome, a failed
  // command included.
  auto taken = std::exchange(distort_ui::distort(c.ui).gallery, std::nullopt);
  if (!taken) return std::unexpected(std::string("the Filter Gallery is not open"));
  // With every layer hidden there is nothing to apply, so no command is run and the answer says
  // so.
  if (std::ranges::none_of(taken->effects, [](const EffectLayer& e) { return e.visible; }))
    return json::Value(json::Object{{"committed", false}});
  json::Value params = taken->params();
  // Names the layer the gallery was opened on, so the command does not depend on which layer is
  // active by now.
  params.as_object().insert_or_assign("layer", json::Value(taken->layer.value));
  auto result = c.door.run(kGalleryCommand, params);
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

corvanthel_base::Expected<json::Value, std::string> control(const EditContext& c,
                                                            const json::Value& params) {
  const GalleryRequest r = widgets::read_request(params, kRequestFields);
  // Commit is looked at first and cancel second; either one ends the request, and edits sent along
  // with it are ignored.
  if (r.commit) {
    auto done = commit(c);
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(json::Object{{"committed", true}, {"result", std::move(*done)}});
  }
  // Succeeds also when no gallery is open, as resetting an empty slot does nothing.
  if (r.cancel) {
    distort_ui::distort(c.ui).gallery.reset();
    return json::Value(json::Object{{"cancelled", true}});
  }
  if (!distort_ui::distort(c.ui).gallery)
    return std::unexpected(std::string("the Filter Gallery is not open"));
  GalleryDialog& d = *distort_ui::distort(c.ui).gallery;
  // An empty request is a query and returns the state unchanged.
  if (!params.is_object() || params.as_object().empty()) return d.describe();
  if (r.select)
    d.selected = std::min<std::size_t>(d.effects.size() - 1, static_cast<std::size_t>(*r.select));
  // The edits run in a fixed order, each on the result of the one before: a request with select 0,
  // add and a filter copies layer 0 and changes the copy.
  if (r.add) d.add();
  if (r.delete_) d.remove();
  // A position outside the stack is ignored.
  if (r.toggle && *r.toggle < d.effects.size())
    d.effects[*r.toggle].visible = !d.effects[*r.toggle].visible;
  if (r.move != nullptr && r.move->is_object()) {
    const MoveRequest m = widgets::read_request(*r.move, kMoveFields);
    if (m.from && m.to)
      d.move_to(static_cast<std::size_t>(*m.from), static_cast<std::size_t>(*m.to));
  }
  // Worked out only after the selection, deletion and move, so the filter and parameters go to the
  // layer that is selected now.
  const std::size_t at = std::min(d.selected, d.effects.size() - 1);
  if (r.filter) {
    const auto filter = art::from_key(*r.filter);
    // Leaves before the parameters and the zoom are looked at; the edits above have been made by
    // then.
    if (!filter) return std::unexpected(fmt::format("unknown gallery filter `{}`", *r.filter));
    // Naming the filter already in use keeps its parameters; a different one brings its own
    // defaults, as a click in the browser does.
    if (*filter != d.effects[at].filter) {
      const bool visible = d.effects[at].visible;
      d.effects[at] = EffectLayer::of(*filter);
      d.effects[at].visible = visible;
    }
  }
  if (r.params != nullptr && r.params->is_object())
    for (const auto& [k, v] : r.params->as_object())
      d.effects[at].params.as_object().insert_or_assign(k, v);
  if (r.zoom != nullptr) {
    if (const auto z = widgets::json_number(r.zoom)) {
      // The lower bound keeps a number from meaning fit: 0 becomes 0.01, and only the text "fit"
      // selects that mode.
      d.zoom = std::clamp(static_cast<float>(*z), 0.01f, 32.0f);
    } else if (r.zoom->is_string() && r.zoom->as_string() == "fit") {
      d.zoom = 0.0f;
    }
  }
  return d.describe();
}

std::optional<corvanthel_base::Expected<json::Value, std::string>> menu(const EditContext& c,
                                                                        std::string_view id,
                                                                        const json::Value& params) {
  // An empty result means the request is not handled here, which is different from an error.
  if (id != kGalleryCommand) return std::nullopt;
  const bool given = params.is_object() && !params.as_object().empty();
  if (!given) {
    // The optional returned by open holds the reason for a refusal, so a value in it is the
    // failure case.
    if (auto refused = open(c)) return std::unexpected(std::move(*refused));
    return json::Value(json::Object{{"gallery", distort_ui::distort(c.ui).gallery->describe()}});
  }
  const widgets::UiRequest r = widgets::read_request(params, widgets::kUiFields);
  // Parameters without a "ui" object, such as those commit passes to the command, are left to the
  // caller.
  if (r.ui == nullptr) return std::nullopt;
  return control(c, *r.ui);
}

}  // namespace corvanthel_ui::gallery_ui
