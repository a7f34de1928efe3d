/*
 * Counts tonal histograms of a document, keeps them while the picture is unchanged, and draws them
 * with their statistics. Both users go through compute_histograms, which composes a thumbnail of a
 * private copy and hands its bytes to count_pixels. The histograms function serves requests for a
 * given layer and colour mode from one cache, and histogram_panel keeps its own RGB result in
 * another, refreshed at a limited rate. Both caches compare document id and revision, and both
 * carry a result over a revision that changed no pixels.
 */
#include "corvanthel_ui/tone.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::tone {

namespace uik = corvanthel_uikit;

namespace {

// A fraction 0..1 (clamped, NaN as 0) as a bin: times 255, halves away from zero.
std::size_t bin_of(float v) {
  // NaN is caught first because clamp would let it through, and converting it to an integer is
  // undefined.
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return std::size_t(std::round(c * 255.0f));
}

// Only a dirty rectangle that is present and empty counts. A missing one says nothing about the
// change, so it is treated as if pixels may have changed.
bool changed_no_pixels(const corvanthel_engine::DocState& state) {
  return state.dirty_rect.has_value() && state.dirty_rect->is_empty();
}

// Milliseconds since the interface's start instant, on its clock.
double interface_now_ms(const AppInterface& ui) {
  if (ui.clock_ms) return ui.clock_ms();
  // Without a supplied clock, time starts at the first call. That is enough here, because the
  // panel uses only differences between readings.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The computing time is recorded under "histogram". The result is shared as const, so caches and
// callers can hold the same object.
HistogramsPtr timed_compute(AppCanvas& canvas, const corvanthel_doc::Document& doc,
                            bool selected_layer_only, std::uint64_t layer, std::uint8_t code) {
  const auto started = std::chrono::steady_clock::now();
  auto made = std::make_shared<const Histograms>(
      compute_histograms(doc, selected_layer_only, layer, code));
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
          .count();
  canvas.gpu_info.span("histogram", ms);
  return made;
}

constexpr std::pair<std::uint32_t, std::string_view> kPanelChannels[] = {
    {0, "RGB"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};

}  // namespace

// Packs a request into one number: bit 60 or 61 tells the two modes apart, and `code` is mixed in
// from bit 56, staying below those bits as long as it is under 16. Multiplying by an odd constant
// maps different layer ids to different products.
std::uint64_t request_key(bool selected_layer_only, std::uint64_t layer, std::uint8_t code) {
  const std::uint64_t base = selected_layer_only ? (std::uint64_t(1) << 61)
                                                 : (std::uint64_t(1) << 60);
  return base ^ (layer * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(code) << 56);
}

// Shows only the layer `id` and the groups that lead to it, and returns whether it was found. For
// A and a group G holding B and C, asking for B hides A and C and shows G and B. Children of the
// matching layer keep their own visibility. If the id is absent, everything is hidden.
bool isolate(corvanthel_doc::LayerList& layers, std::uint64_t id) {
  bool any = false;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    corvanthel_doc::Layer& layer = layers.mut(i);
    bool visible = layer.id.value == id;
    if (!visible) {
      // The group's visibility comes from its children, so they must be settled before it is
      // assigned.
      if (auto* children = layer.children()) visible = isolate(*children, id);
    }
    layer.visible = visible;
    any = any || visible;
  }
  return any;
}

// Channel 0 is the composite for RGB and CMYK, with the single channels after it; any other code
// is counted as Lab with three channels. Empty input gives channels filled with zeros.
Histograms count_pixels(std::span<const std::uint8_t> rgba, std::uint8_t code) {
  Histograms out;
  const std::size_t n = code == kRgb ? 4 : code == kCmyk ? 5 : 3;
  out.channels.assign(n, Counts{});
  auto& ch = out.channels;
  // The bound leaves out an incomplete pixel at the end of the span.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    // Fully transparent pixels are left out; a partly transparent one counts as much as an opaque
    // one.
    if (rgba[i + 3] == 0) continue;
    const std::uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
    if (code == kRgb) {
      // The composite is the plain average, cut to an integer: (10, 20, 40) falls in bin 70 / 3 =
      // 23.
      ++ch[0][(unsigned(r) + g + b) / 3];
      ++ch[1][r];
      ++ch[2][g];
      ++ch[3][b];
    } else if (code == kCmyk) {
      const auto ink = corvanthel_color::convert::rgb_to_cmyk(float(r) / 255.0f, float(g) / 255.0f,
                                                              float(b) / 255.0f);
      // Ink is inverted so that light tones lie on the right as in RGB: no ink falls in bin 255,
      // full ink in bin 0.
      ++ch[0][bin_of(1.0f - (ink[0] + ink[1] + ink[2] + ink[3]) / 4.0f)];
      for (std::size_t k = 0; k < 4; ++k) ++ch[k + 1][bin_of(1.0f - ink[k])];
    } else {
      const auto lab = corvanthel_color::convert::srgb_to_lab(float(r) / 255.0f, float(g) / 255.0f,
                                                              float(b) / 255.0f);
      ++ch[0][bin_of(lab[0] / 100.0f)];
      // The colour axes are shifted by 128 to fit the bins, so a neutral value of 0 falls in bin
      // 128.
      ++ch[1][bin_of((lab[1] + 128.0f) / 255.0f)];
      ++ch[2][bin_of((lab[2] + 128.0f) / 255.0f)];
    }
  }
  return out;
}

// Depending on the flag, counts the layer alone or the document without that layer. An id the
// document does not hold leaves the picture whole in the second case and hides everything in the
// first.
Histograms compute_histograms(const corvanthel_doc::Document& document, bool selected_layer_only,
                              std::uint64_t layer, std::uint8_t code) {
  // Visibility is changed on this copy, so the caller's document keeps its own.
  corvanthel_doc::Document copy = document;
  if (selected_layer_only) {
    (void)isolate(copy.layers, layer);
  } else if (copy.path_of(corvanthel_doc::LayerId{layer})) {
    if (auto* hidden = copy.layer_mut(corvanthel_doc::LayerId{layer})) hidden->visible = false;
  }
  // The counts come from this thumbnail, so totals are not the document's full pixel count.
  const auto rgba = corvanthel_compose::thumbnail_buffer(copy, kHistogramSide).to_rgba8();
  Histograms out = count_pixels(rgba, code);
  out.key = request_key(selected_layer_only, layer, code);
  return out;
}

// Keeps a single result, so alternating between two requests recomputes each time. Without an
// active document the result has no channels at all, which callers must allow for before indexing.
HistogramsPtr histograms(const CanvasContext& c, bool selected_layer_only, std::uint64_t layer,
                         std::uint8_t code) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::make_shared<const Histograms>();
  EditorCache& cache = editor_cache(c.ui);
  const std::uint64_t doc = state->doc->id.value;
  const std::uint64_t key = request_key(selected_layer_only, layer, code);
  // The dirty rectangle describes the latest change only, so at most one revision can be bridged.
  // A cache at revision 5 serves revision 6 if that changed no pixels, but not revision 7.
  const bool same_revision =
      cache.revision == state->revision ||
      (cache.revision + 1 == state->revision && changed_no_pixels(*state));
  if (cache.histograms && cache.doc == doc && cache.layer == layer &&
      cache.histograms->key == key && same_revision) {
    // Moving the revision along lets the next change without pixels be bridged as well.
    cache.revision = state->revision;
    return cache.histograms;
  }
  const std::shared_ptr<const corvanthel_doc::Document> snapshot = state->doc;
  cache = {doc, layer, state->revision,
           timed_compute(c.canvas, *snapshot, selected_layer_only, layer, code)};
  return cache.histograms;
}

// Names outside the table, such as "rgb", get the theme's text colour.
uik::Color32 channel_color(std::string_view name, const Tokens& tokens) {
  struct Row {
    std::string_view name;
    uik::Color32 color;
  };
  static constexpr Row kColors[] = {
      {"red", uik::Color32::from_rgb(0xeb, 0x50, 0x50)},
      {"green", uik::Color32::from_rgb(0x50, 0xcd, 0x5f)},
      {"blue", uik::Color32::from_rgb(0x5a, 0x8c, 0xff)},
      {"cyan", uik::Color32::from_rgb(0x28, 0xc8, 0xe6)},
      {"magenta", uik::Color32::from_rgb(0xe1, 0x46, 0xc8)},
      {"yellow", uik::Color32::from_rgb(0xeb, 0xd2, 0x28)},
      {"a", uik::Color32::from_rgb(0xdc, 0x5a, 0x8c)},
      {"b", uik::Color32::from_rgb(0xc8, 0xb4, 0x3c)},
  };
  for (const Row& r : kColors)
    if (r.name == name) return r.color;
  return tokens.text;
}

namespace {

// The mesh of one histogram: a quad per bin, its height the bin over 1.1 times the 251st
// smallest bin (a selection, not a whole sort), cut at the top.
std::shared_ptr<const uik::Mesh> histogram_mesh(uik::Rect rect, const Counts& counts,
                                                uik::Color32 color) {
  // The selection reorders its input, and the bars need the counts in bin order, so it works on a
  // copy.
  Counts sorted = counts;
  std::ranges::nth_element(sorted, sorted.begin() + 250);
  // Leaving the five tallest bins out of the scale keeps a few spikes from flattening the rest. If
  // the selected bin holds 1000, the scale is 1100: a bin of 550 reaches half height and one of
  // 5000 is cut at the top. The minimum of 1 avoids dividing by zero when most bins are empty.
  const double scale = double(std::max<std::uint32_t>(sorted[250], 1)) * 1.1;
  const float w = rect.width();
  const float h = rect.height();
  const auto top_of = [&](std::size_t i) {
    const double f = std::min(double(counts[i]) / scale, 1.0);
    return uik::Vec2{rect.min.x + w * (float(i) + 0.5f) / 256.0f, rect.max.y - float(f) * h};
  };
  auto mesh = std::make_shared<uik::Mesh>();
  // Quad i uses vertex pairs i and i + 1, so 256 bins need 257 pairs. Even indices lie on the
  // baseline, odd ones on the curve.
  mesh->vertices.resize(257 * 2);
  uik::Vertex* v = mesh->vertices.data();
  for (std::size_t i = 0; i < 256; ++i) {
    const uik::Vec2 top = top_of(i);
    v[2 * i] = {{top.x, rect.max.y}, {}, color};
    v[2 * i + 1] = {top, {}, color};
  }
  // After the last bin: the bottom-right corner.
  v[512] = {{rect.max.x, rect.max.y}, {}, color};
  // Both vertices of the final pair share the corner, so the curve slopes down to the baseline
  // after the last bin.
  v[513] = {{rect.max.x, rect.max.y}, {}, color};
  mesh->indices.resize(256 * 6);
  std::uint32_t* k = mesh->indices.data();
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint32_t a = 2 * i, next = 2 * (i + 1);
    // Two triangles per bin: bottom, top, next top, then bottom, next top, next bottom.
    const std::uint32_t quad[6] = {a, a + 1, next + 1, a, next + 1, next};
    std::copy(quad, quad + 6, k + 6 * i);
  }
  return mesh;
}

}  // namespace

void draw_histogram(const uik::Painter& painter, uik::Rect rect, const Counts& counts,
                    uik::Color32 color) {
  // This runs every frame, mostly with what the frame before drew: the meshes of the last few
  // histograms drawn on this thread are kept (the painter shares them, never changes them).
  struct Kept {
    Counts counts;
    uik::Rect rect;
    uik::Color32 color;
    std::shared_ptr<const uik::Mesh> mesh;
  };
  constexpr std::size_t kKept = 8;
  thread_local std::array<std::optional<Kept>, kKept> kept;
  thread_local std::size_t next = 0;
  // Position and colour are compared too, since both are baked into the vertices; a moved or
  // recoloured panel needs a new mesh.
  for (const std::optional<Kept>& k : kept)
    if (k && k->rect == rect && k->color == color && k->counts == counts) {
      painter.mesh(k->mesh);
      return;
    }
  std::optional<Kept>& slot = kept[next];
  // Slots are replaced in the order they were filled, and a hit does not renew its slot. Nine
  // different histograms drawn in rotation would therefore rebuild every mesh.
  next = (next + 1) % kKept;
  slot = Kept{counts, rect, color, histogram_mesh(rect, counts, color)};
  painter.mesh(slot->mesh);
}

// Returns nothing when no pixel was counted, which also keeps the divisions below from running
// with zero. One pixel in bin 10 and three in bin 20 give mean 17.5, deviation about 4.33 and
// median 20.
std::optional<Stats> stats(const Counts& counts) {
  Stats s;
  double sum = 0.0;
  for (std::size_t i = 0; i < 256; ++i) {
    s.total += counts[i];
    sum += double(i) * double(counts[i]);
  }
  if (s.total == 0) return std::nullopt;
  const double n = double(s.total);
  s.mean = sum / n;
  double var = 0.0;
  for (std::size_t i = 0; i < 256; ++i) {
    const double d = double(i) - s.mean;
    var += d * d * double(counts[i]);
  }
  // Divides by n rather than n - 1: the bins are taken as the whole population, not a sample.
  s.std_dev = std::sqrt(var / n);
  std::uint64_t run = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    run += counts[i];
    // Takes the first bin that reaches half the total. With two pixels in bin 10 and two in bin 20
    // the median is 10, not a value between them.
    if (2 * run >= s.total) {
      s.median = std::uint32_t(i);
      break;
    }
  }
  return s;
}

// Level 1 means the longer side fits kHistogramSide; each further doubling adds one, rounded up,
// so a side three times as long gives ceil(1.58) + 1 = 3. The floor of 1.0 also covers a size of
// zero.
std::uint32_t cache_level(std::uint32_t width, std::uint32_t height) {
  const double ratio = std::max(1.0, double(std::max(width, height)) / double(kHistogramSide));
  return std::uint32_t(std::ceil(std::log2(ratio))) + 1;
}

void histogram_panel(const CanvasContext& c, uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    ui.add(uik::Label(std::string(i18n::t("No document"))).text_color(t.text_muted));
    return;
  }
  const std::shared_ptr<const corvanthel_doc::Document> doc = state->doc;
  PanelCache& cache = panel_cache(c.ui);
  const std::uint64_t id = doc->id.value;
  const double now = interface_now_ms(c.ui);
  // A change without pixels moves the cached revision along, so it neither marks the histogram
  // stale nor triggers a recount.
  if (changed_no_pixels(*state) && cache.histograms && cache.doc == id &&
      cache.revision + 1 == state->revision)
    cache.revision = state->revision;
  const bool stale = !cache.histograms || cache.doc != id || cache.revision != state->revision;
  if (stale) {
    const bool other = !cache.histograms || cache.doc != id;
    // A missing histogram or another document is counted at once. For the same document, counting
    // waits until more than 250 ms have passed since the last one, so continuous edits do not
    // recount every frame.
    if (other || now - cache.time_ms > 250.0) {
      const std::uint64_t revision = state->revision;
      auto made = timed_compute(c.canvas, *doc, false, kNoLayer, kRgb);
      cache = {id, revision, now, std::move(made), cache.computed + 1};
    } else {
      uik::Context ctx = ui.ctx();
      // Slightly longer than the 250 ms limit, so the repaint finds the wait over and refreshes
      // even if no input follows.
      ctx.request_repaint_after(0.26);
    }
  }
  const std::uint32_t level = cache_level(doc->size.width, doc->size.height);

  const uik::Id channel_id = uik::Id::from("histogram-channel");
  uik::Context ctx = ui.ctx();
  // The chosen channel is kept in the context's temporary data between frames, starting with the
  // composite.
  std::uint32_t channel = ctx.data().get_temp<std::uint32_t>(channel_id).value_or(0);
  ui.horizontal([&](uik::Ui& row) {
    const auto galley = row.painter().layout_no_wrap(
        std::string(i18n::t("Channel:")), {12.0f, uik::FontFamily::proportional()}, t.text_muted);
    const auto [rect, resp] = row.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)resp;
    row.painter().galley(rect.min, galley, t.text_muted);
    if (widgets::dropdown(row, "histogram-channel", channel, kPanelChannels, 110.0f))
      ctx.data().insert_temp(channel_id, channel);
  });

  const auto [area, resp] =
      ui.allocate_exact_size({ui.available_width(), 100.0f}, uik::Sense::hover());
  (void)resp;
  ui.painter().rect_filled(area, {}, t.field_bg);
  static const Counts kEmpty{};
  // Never null here: a cache without histograms counts as stale and is filled above without
  // waiting.
  const auto& channels = cache.histograms->channels;
  const Counts& counts = channel < channels.size() ? channels[channel] : kEmpty;
  constexpr std::string_view kNames[] = {"rgb", "red", "green", "blue"};
  // The composite has no colour of its own, so it takes a light or dark gray that stands out from
  // the panel.
  const bool dark = luminance(t.panel_bg) < 0.5f;
  const uik::Color32 color =
      channel == 0 ? (dark ? uik::Color32::from_gray(0xbe) : uik::Color32::from_gray(0x46))
                   : channel_color(kNames[std::min<std::size_t>(channel, 3)], t);
  draw_histogram(ui.painter().with_clip_rect(area), area, counts, color);
  if (stale) {
    const uik::Vec2 c{area.max.x - 10.0f, area.min.y + 10.0f};
    icons::image(ui, "triangle-alert", t.warning,
                 uik::Rect{{c.x - 6.0f, c.y - 6.0f}, {c.x + 6.0f, c.y + 6.0f}});
  }
  const auto s = stats(counts);
  if (!s) return;
  ui.add_space(4.0f);
  const auto row = [&](std::string_view label, const std::string& value) {
    ui.horizontal([&](uik::Ui& r) {
      r.spacing_mut().item_spacing.x = 12.0f;
      const uik::FontId font{11.5f, uik::FontFamily::proportional()};
      const auto lg = r.painter().layout_no_wrap(std::string(i18n::t(label)), font, t.text_muted);
      // Each label gets the same 90-wide cell whatever its text, so the values line up in a
      // column.
      const auto [lr, lresp] = r.allocate_exact_size({90.0f, lg->size().y}, uik::Sense::hover());
      (void)lresp;
      r.painter().galley(lr.min, lg, t.text_muted);
      const auto vg = r.painter().layout_no_wrap(value, font, t.text);
      const auto [vr, vresp] = r.allocate_exact_size(vg->size(), uik::Sense::hover());
      (void)vresp;
      r.painter().galley(vr.min, vg, t.text);
    });
    ui.add_space(2.0f);
  };
  row("Mean:", fmt::format("{:.2f}", s->mean));
  row("Std Dev:", fmt::format("{:.2f}", s->std_dev));
  row("Median:", fmt::format("{}", s->median));
  // This is the document's full size, not s->total, which counts thumbnail pixels that are not
  // fully transparent. The cast widens before multiplying, as 70000 by 70000 would overflow 32
  // bits.
  row("Pixels:", fmt::format("{}", std::uint64_t(doc->size.width) * doc->size.height));
  row("Cache Level:", fmt::format("{}", level));
}

// The two caches sit in separate rows, so a layer request through histograms does not push out the
// panel's result.
EditorCache& editor_cache(AppInterface& ui) { return ui.rows.row<EditorCache>("tone.editor"); }
PanelCache& panel_cache(AppInterface& ui) { return ui.rows.row<PanelCache>("tone.panel"); }

}  // namespace corvanthel_ui::tone
