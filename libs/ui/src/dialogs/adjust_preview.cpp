// The adjustment dialog's live canvas preview: keys, the preview base, the region, the GPU proxy.
#include "corvanthel_ui/adjust_preview.hpp"

#include <algorithm>
#include <array>

#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/perf.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::adjust_preview {

namespace {

namespace json = corvanthel_base::json;
namespace adj = corvanthel_doc::adjust;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;

// Joined with the adjustment kind in update to form the command name that with_mask_target is
// asked about.
constexpr std::string_view kCommandPrefix = "image.adjustments.";

// Writes v lowest byte first with shifts, so the hashed bytes do not depend on the host's byte
// order. The caller keeps at + 8 within the 25 bytes.
void put_u64(std::array<std::uint8_t, 25>& out, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The adjustments a grayscale document can show through its single channel.
bool grey_kind(const adj::Adjustment& a) {
  // Hue/Saturation fits a single channel unless it colorizes, because colorizing produces a tint
  // that one grey channel cannot hold.
  if (const auto* hs = std::get_if<adj::Adjustment::HueSaturation>(&a.kind)) return !hs->colorize;
  return std::holds_alternative<adj::Adjustment::BrightnessContrast>(a.kind) ||
         std::holds_alternative<adj::Adjustment::Levels>(a.kind) ||
         std::holds_alternative<adj::Adjustment::Curves>(a.kind) ||
         std::holds_alternative<adj::Adjustment::Exposure>(a.kind) ||
         std::holds_alternative<adj::Adjustment::Invert>(a.kind) ||
         std::holds_alternative<adj::Adjustment::Posterize>(a.kind) ||
         std::holds_alternative<adj::Adjustment::Threshold>(a.kind);
}

// Turns any empty rectangle into the one default value, so leftover coordinates of a failed
// intersection are not carried into later arithmetic.
Rect zero_if_empty(const Rect& r) { return r.is_empty() ? Rect{} : r; }

// The first open dialog whose form carries "__adjust".
const json::Object* adjust_form(const DialogContext& c) {
  // The returned pointer refers into the dialog list, so it holds only while that list is left
  // unchanged.
  for (const Dialog& d : c.ui.ui_state.dialogs)
    if (d.fields.contains("__adjust")) return &d.fields;
  return nullptr;
}

// The GPU canvas decides for itself when there is one. Otherwise the pixel count is limited,
// multiplied in 64 bits so that large sides do not wrap.
bool fits_canvas(const DialogContext& c, const Document& base) {
  if (c.canvas.gpu_canvas) return c.canvas.gpu_canvas->supports(base);
  return std::uint64_t(base.size.width) * base.size.height <= kCpuPixelLimit;
}

}  // namespace

// FNV-1a: xor a byte, then multiply, with unsigned wraparound intended. Passing an earlier result
// as hash continues it, which is how params_key joins several pieces into one key.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
  for (const std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Identifies everything the preview base is built from: document, revision, target layer and
// whether the command is redirected. Three 8-byte numbers and one flag byte fill the 25 bytes.
std::uint64_t base_key(std::uint64_t doc_id, std::uint64_t revision, std::uint64_t target,
                       bool redirected) {
  std::array<std::uint8_t, 25> bytes{};
  put_u64(bytes, 0, doc_id);
  put_u64(bytes, 8, revision);
  put_u64(bytes, 16, target);
  bytes[24] = redirected ? 1 : 0;
  // Setting the lowest bit keeps the key from being 0, at the cost of one bit of the hash.
  return fnv1a(bytes) | 1u;
}

// Hashes kind, compact JSON and the preview switch in that order. Because the switch is part of
// the key, toggling it alone makes update recompute the result. The key is odd, so it differs from
// the 0 that update stores when no adjustment is open.
std::uint64_t params_key(std::string_view kind, const json::Value& params, bool on) {
  std::uint64_t h = fnv1a(bytes_of(kind));
  h = fnv1a(bytes_of(json::write_compact(params)), h);
  const std::uint8_t flag = on ? 1 : 0;
  return fnv1a(std::span(&flag, 1), h) | 1u;
}

// Packs both keys into one: bit 59 marks a preview, bits 40 to 58 hold the low 19 bits of base,
// and bits 0 to 39 the low 40 bits of params. Base 3 with params 5 gives (1 << 59) | (3 << 40) |
// 5. same_base relies on this layout.
std::uint64_t display_key(std::uint64_t base, std::uint64_t params) {
  constexpr std::uint64_t low40 = (std::uint64_t{1} << 40) - 1;
  constexpr std::uint64_t low19 = (std::uint64_t{1} << 19) - 1;
  return (std::uint64_t{1} << 59) | ((base & low19) << 40) | (params & low40);
}

// True when two display keys differ at most in their parameters. Shifting by 40 drops the
// parameter bits and leaves the marker and the base bits. A key of 0 matches any preview key, but
// two zeros do not match.
bool same_base(std::uint64_t a, std::uint64_t b) {
  const auto preview = [](std::uint64_t k) { return (k >> 59) == 1; };
  if (a == 0) return preview(b);
  if (b == 0) return preview(a);
  return preview(a) && (a >> 40) == (b >> 40);
}

// Gives the reason the target cannot be previewed through a clipped adjustment layer, or nullopt
// when it can. base_document passes the reason on as its error.
std::optional<std::string> unsupported(const Document& document, LayerId target) {
  using corvanthel_color::ColorMode;
  if (document.mode != ColorMode::Grayscale && document.mode != ColorMode::Rgb)
    return "colour mode composites through display RGB";
  const corvanthel_doc::Layer* layer = document.layer(target);
  if (layer == nullptr) return "no target layer";
  const corvanthel_raster::Surface* surface = layer->content.as_raster();
  if (surface == nullptr) return "not a pixel layer";
  if (layer->clipped) return "the target is clipped";
  if (!layer->blend_if.is_default()) return "Blend If";
  // With a transparent default pixel, areas without stored content show nothing, so the content
  // need not cover the canvas and the bounds check below is skipped.
  if (surface->format().alpha) {
    const std::vector<float> def = surface->default_pixel();
    if (!def.empty() && def.back() <= 0.0f) return std::nullopt;
  }
  const std::uint32_t w = document.size.width, h = document.size.height;
  // An opaque default pixel would show wherever content is missing, so the content must cover the
  // whole canvas. On a 100 by 50 canvas, bounds ending at x1 = 99 are refused, while bounds
  // reaching past the canvas pass.
  if (w >= 1 && h >= 1) {
    const Rect b = surface->content_bounds();
    if (b.x0 > 0 || b.y0 > 0 || b.x1 < std::int64_t(w) || b.y1 < std::int64_t(h))
      return "untouched area is visible";
  }
  return std::nullopt;
}

// Builds the document that the preview varies: a copy with one adjustment layer clipped to the
// target. The given document is left as it is.
corvanthel_base::Expected<Document, std::string> base_document(const Document& document,
                                                               LayerId target) {
  if (auto reason = unsupported(document, target)) return std::unexpected(std::move(*reason));
  // Invert is a placeholder. set_adjustment replaces it with the dialog's real adjustment before a
  // result is handed out.
  corvanthel_doc::Layer layer(
      std::string(i18n::tr(i18n::Lang::current(), "Adjustment Preview")),
      corvanthel_doc::LayerContent(adj::Adjustment{adj::Adjustment::Invert{}}));
  // The fixed id is how set_adjustment finds this layer again, so it must match the id used in
  // update and, with the proxy bit flipped, in gpu_proxy.
  layer.id = LayerId{kPreviewLayerId};
  layer.opacity = 1.0f;
  layer.fill_opacity = 1.0f;
  layer.visible = true;
  layer.clipped = true;
  // The selection becomes the layer's mask, which confines the adjustment to the selected pixels.
  // Density 1 and feather 0 leave the selection's own values unaltered.
  if (document.selection) {
    corvanthel_doc::LayerMask mask{*document.selection};
    mask.enabled = true;
    mask.linked = false;
    mask.density = 1.0f;
    mask.feather = 0.0f;
    layer.mask = std::move(mask);
  }
  Document copy = document;
  (void)copy.insert_above(target, std::move(layer));
  return copy;
}

// Returns a copy of the document in which the given layer holds the adjustment described by kind
// and params. Bad parameters, a colour result in a grayscale document or a missing layer give an
// error text instead.
corvanthel_base::Expected<Document, std::string> set_adjustment(const Document& document,
                                                                LayerId layer,
                                                                std::string_view kind,
                                                                const json::Value& params) {
  auto adjustment =
      corvanthel_engine::adjust_params::from_params(kind, params, nullptr, document.mode);
  if (!adjustment) return std::unexpected(corvanthel_engine::to_string(adjustment.error()));
  if (document.mode == corvanthel_color::ColorMode::Grayscale && !grey_kind(*adjustment))
    return std::unexpected(std::string("colour result in a grayscale document"));
  Document copy = document;
  corvanthel_doc::Layer* found = copy.layer_mut(layer);
  if (found == nullptr) return std::unexpected(std::string("no preview layer"));
  found->content = corvanthel_doc::LayerContent(std::move(*adjustment));
  return copy;
}

// The canvas area the adjustment may change: the target's content cut to the canvas and the
// selection, then grown by the reach of layer effects. A target without pixels, or with nothing
// left after cutting, gives an empty rectangle.
Rect region(const Document& document, LayerId target) {
  const corvanthel_doc::Layer* layer = document.layer(target);
  const corvanthel_raster::Surface* surface = layer ? layer->content.pixels() : nullptr;
  if (surface == nullptr) return {};
  const Rect canvas = Rect::from_size(0, 0, document.size.width, document.size.height);
  Rect r = zero_if_empty(surface->content_bounds().intersect(canvas));
  if (!r.is_empty() && document.selection)
    r = zero_if_empty(r.intersect(document.selection->content_bounds()));
  if (r.is_empty()) return {};
  // Effects such as shadows can draw beyond the changed pixels. Content from 10 to 20 with a reach
  // of 5 grows to 5 to 25, and is then clamped to the canvas. The additions saturate so that
  // extreme coordinates do not wrap.
  const std::int32_t reach = canvas::effect_reach(document.layers);
  using corvanthel_geom::saturating_add;
  r = Rect{std::max(saturating_add(r.x0, -reach), 0), std::max(saturating_add(r.y0, -reach), 0),
           std::min(saturating_add(r.x1, reach), canvas.x1),
           std::min(saturating_add(r.y1, reach), canvas.y1)};
  return zero_if_empty(r);
}

// The largest power of two from 2 to 64 for which factor times scale stays at or below 1, so the
// reduced document still has at least one pixel per screen pixel. Scale 0.2 gives 4, as 4 × 0.2 is
// 0.8 and 8 × 0.2 is 1.6. Above 0.5, and for zero, negative or NaN scales, there is no factor.
std::optional<std::int32_t> proxy_factor(float scale) {
  if (!(scale > 0.0f) || 2.0f * scale > 1.0f) return std::nullopt;
  std::int32_t factor = 2;
  while (factor < 64 && 2.0f * float(factor) * scale <= 1.0f) factor *= 2;
  return factor;
}

// Maps a full-size rectangle to reduced pixels, rounding outward so that partly covered pixels are
// included. With factor 4, 5 to 9 becomes 1 to 3, which covers 4 to 12.
Rect proxy_rect(const Rect& region, std::int32_t factor, std::uint32_t width,
                std::uint32_t height) {
  // Floor division, because C++ division truncates toward zero: -5 with factor 4 must give -2, not
  // -1.
  const auto down = [factor](std::int32_t v) {
    return std::int32_t(std::int64_t(v) >= 0 ? v / factor
                                             : -((-std::int64_t(v) + factor - 1) / factor));
  };
  const std::int64_t l = std::max(down(region.x0), 0), t = std::max(down(region.y0), 0);
  const std::int64_t r = std::min<std::int64_t>(std::int64_t(down(region.x1)) + 1, width);
  const std::int64_t b = std::min<std::int64_t>(std::int64_t(down(region.y1)) + 1, height);
  if (l >= r || t >= b) return {};
  return {std::int32_t(l), std::int32_t(t), std::int32_t(r), std::int32_t(b)};
}

// Flips one bit in the id of each layer, nested ones included, so the reduced document's layers do
// not share ids with the full-size ones. A second call would restore the ids.
void flip_ids(corvanthel_doc::LayerList& layers) {
  for (corvanthel_doc::Layer& layer : layers.mut_all()) {
    layer.id = LayerId{layer.id.value ^ kProxyLayerBit};
    if (corvanthel_doc::LayerList* children = layer.children()) flip_ids(*children);
  }
}

Document proxy_base(const Document& document, std::int32_t factor) {
  Document proxy = corvanthel_compose::proxy::proxy_document(document, std::uint32_t(factor));
  proxy.id = corvanthel_doc::DocId{proxy.id.value ^ kProxyDocBit};
  flip_ids(proxy.layers);
  return proxy;
}

// Brings the stored preview in line with the open dialog and returns it, or null when there is
// nothing to preview. Work is redone in two stages: a changed base key rebuilds the whole record,
// a changed parameter key only the adjusted result.
AdjustPreview* update(const DialogContext& c, std::size_t index) {
  if (!c.docs.engine.active || *c.docs.engine.active != index) return nullptr;
  std::optional<AdjustPreview>& record = adjust_preview::record(c.ui);
  const json::Object* form = adjust_form(c);
  const json::Object none;
  const widgets::FormRead read(form != nullptr ? *form : none, widgets::kDialogFields);
  if (!read->adjust) {
    // With no adjustment open, the result goes but the base stays, so reopening on the same
    // revision can reuse it. The key 0 cannot equal a real one, which forces a recompute then, and
    // retained_proxy reads it as no preview.
    if (record) {
      record->params_key = 0;
      record->live = false;
      record->result.reset();
    }
    return nullptr;
  }
  const std::string kind = *read->adjust;
  const bool on = read->preview.value_or(true);
  const json::Value params(filter_dialog::params_of(*form));
  if (index >= c.docs.engine.documents.size()) return nullptr;
  const corvanthel_engine::DocState& state = c.docs.engine.documents[index];
  const auto target = state.doc ? state.active_layer() : std::nullopt;
  if (!target) return nullptr;
  const Document& doc = *state.doc;
  // The command would act on something other than the layer's pixels here: a channel view, the
  // quick mask or a mask. No base is built in that case.
  const bool redirected =
      state.channel_view.target.kind !=
          corvanthel_engine::channel_cmds::ViewTarget::Kind::Composite ||
      doc.quick_mask.has_value() ||
      !c.shell.with_mask_target(std::string(kCommandPrefix) + kind, json::Value()).is_null();
  const std::uint64_t bkey = base_key(doc.id.value, state.revision, target->value, redirected);
  const std::uint64_t pkey = params_key(kind, params, on);
  if (record && record->doc_id == doc.id.value && record->base_key == bkey &&
      record->params_key == pkey)
    return &*record;
  // Starting from a fresh record also drops the GPU proxy and the drawn area, which belong to the
  // old base.
  if (!(record && record->doc_id == doc.id.value && record->base_key == bkey)) {
    AdjustPreview fresh;
    fresh.doc_id = doc.id.value;
    fresh.revision = state.revision;
    fresh.base_key = bkey;
    // A failed build leaves base empty, but the record is stored with its key all the same, so the
    // attempt is not repeated until the key changes.
    if (!redirected) {
      if (auto built = base_document(doc, *target); built && fits_canvas(c, *built)) {
        fresh.base = std::make_shared<const Document>(std::move(*built));
        fresh.region = region(doc, *target);
      }
    }
    fresh.updated_ms = now_ms();
    record = std::move(fresh);
  }
  AdjustPreview& r = *record;
  r.live = false;
  r.result.reset();
  if (r.base) {
    // live tells that the adjustment can be previewed even while the preview switch is off. result
    // exists only while it is on.
    if (auto applied = set_adjustment(*r.base, LayerId{kPreviewLayerId}, kind, params)) {
      r.live = true;
      if (on)
        r.result = std::pair{std::make_shared<const Document>(std::move(*applied)),
                             display_key(bkey, pkey)};
    }
  }
  // Stored after a failure too, so unusable parameters are not tried again on the next call.
  r.params_key = pkey;
  r.updated_ms = now_ms();
  r.kind = kind;
  r.params = params;
  return &r;
}

// Offers a reduced copy of the preview for zoomed-out views. It calls update first, so base, kind
// and params are current before the proxy is derived from them.
std::optional<GpuProxyView> gpu_proxy(const DialogContext& c, std::size_t index, float scale) {
  if (!c.canvas.gpu_canvas) return std::nullopt;
  AdjustPreview* r = update(c, index);
  if (r == nullptr || !r->result || !r->base) return std::nullopt;
  const auto factor = proxy_factor(scale);
  if (!factor) return std::nullopt;
  const Document& base = *r->base;
  if (std::uint64_t(base.size.width) * base.size.height <= kProxyPixelFloor ||
      !corvanthel_compose::proxy::proxy_faithful(base))
    return std::nullopt;
  // A new zoom factor needs a new reduced base. The old adjusted key is carried over, but adjusted
  // starts as null, so the step below still recomputes it.
  if (!r->gpu || r->gpu->factor != *factor) {
    Document reduced = proxy_base(base, *factor);
    if (!c.canvas.gpu_canvas->supports(reduced)) return std::nullopt;
    const std::uint64_t kept = r->gpu ? r->gpu->adjusted_key : 0;
    r->gpu = GpuProxy{std::nullopt, std::make_shared<const Document>(std::move(reduced)), kept,
                      nullptr, *factor};
  }
  GpuProxy& g = *r->gpu;
  if (!g.adjusted || g.adjusted_key != r->params_key) {
    // proxy_base flipped the layer ids, so the preview layer must be looked up with the same bit
    // flipped.
    auto applied =
        set_adjustment(*g.base, LayerId{kPreviewLayerId ^ kProxyLayerBit}, r->kind, r->params);
    if (!applied) return std::nullopt;
    g.adjusted = std::make_shared<const Document>(std::move(*applied));
    g.adjusted_key = r->params_key;
  }
  return GpuProxyView{g.adjusted,
                      r->params_key,
                      g.rendered_key.has_value(),
                      proxy_rect(r->region, g.factor, g.base->size.width, g.base->size.height),
                      g.factor,
                      g.rendered_key != r->params_key};
}

// Returns the visible part of the region when the drawn area does not contain it, and marks it as
// drawn at once, so the caller has to draw what it receives. The new area replaces the old one:
// with 0 to 50 drawn and 40 to 80 visible, 40 to 80 is returned and remembered.
std::optional<Rect> uncovered(const DialogContext& c, std::uint64_t doc_id, std::uint64_t key,
                              const Rect& visible) {
  std::optional<AdjustPreview>& r = adjust_preview::record(c.ui);
  if (!r || r->doc_id != doc_id || r->shown_key != key) return std::nullopt;
  const Rect i = r->region.intersect(visible);
  if (i.is_empty() || r->drawn.contains(i)) return std::nullopt;
  r->drawn = i;
  return i;
}

// One slot for the whole interface, so a preview of another document replaces the previous one.
std::optional<AdjustPreview>& record(AppInterface& ui) {
  return ui.rows.row<std::optional<AdjustPreview>>("adjust_record");
}
const std::optional<AdjustPreview>& record(const AppInterface& ui) {
  return ui.rows.row<std::optional<AdjustPreview>>("adjust_record");
}

// The id of the reduced document while its preview is in use. It also discards the record once no
// open document carries its id, which releases the record's hold on the copies.
std::optional<std::uint64_t> retained_proxy(const DocumentsContext& c) {
  std::optional<AdjustPreview>& preview = record(c.ui);
  if (!preview) return std::nullopt;
  if (std::ranges::none_of(c.docs.engine.documents, [&](const corvanthel_engine::DocState& s) {
        return s.doc && s.doc->id.value == preview->doc_id;
      })) {
    preview.reset();
    return std::nullopt;
  }
  if (preview->gpu && preview->params_key != 0) return preview->gpu->base->id.value;
  return std::nullopt;
}

}  // namespace corvanthel_ui::adjust_preview
