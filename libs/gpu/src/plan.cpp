// The plan data model, the slot allocator, the decline rules checked before the walk and the
// entry point.
#include <array>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/stack.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "corvanthel_raster/surface.hpp"
#include "planner.hpp"

namespace corvanthel_gpu::plan {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::BlendMode;
namespace dfx = corvanthel_doc::effects;

constexpr std::size_t kMaxClippingDepth = 64;

constexpr std::array<std::string_view, 24> kKernelNames = {
    "Clear",       "Content",  "Mask",     "Blend",       "Atop",    "Adjust",
    "AdjMix",      "Lerp",     "FxInit",   "FxPaint",     "FxMerge", "FxStroke",
    "FxStrokeEnd", "CopyRect", "CopyFull", "MShift",      "MDilate", "MBlur",
    "MGlow",       "MFinish",  "MBevelH",  "MBevelShade", "MStroke", "MBevelTex"};

bool effects_on(const Layer& layer) {
  return corvanthel_compose::effects::has_effects(layer.effects);
}

// Every Stroke Emboss bevel needs an inside stroke to emboss, and only the first stroke that is
// switched on counts: the CPU compositor embosses that one, and without one it draws no emboss.
bool stroke_emboss_without_inside_stroke(const Layer& layer) {
  const dfx::Effect::Stroke* first = nullptr;
  for (const auto& e : layer.effects.items)
    if (e.enabled() && (first = std::get_if<dfx::Effect::Stroke>(&e.kind))) break;
  if (first && first->position == dfx::StrokePosition::Inside) return false;
  for (const auto& e : layer.effects.items) {
    const auto* bevel = std::get_if<dfx::Effect::BevelEmboss>(&e.kind);
    if (bevel && bevel->enabled && bevel->style == dfx::BevelStyle::StrokeEmboss) return true;
  }
  return false;
}

Unsupported named(std::string_view before, const std::string& name, std::string_view after) {
  return Unsupported{std::string(before) + "`" + name + "`" + std::string(after)};
}

// Whether the effect's strength comes from a map, which the GPU keeps in half floats: every kind
// but the overlays, which cover the layer's own pixels.
bool mapped(const dfx::Effect& e) {
  return e.enabled() && !std::holds_alternative<dfx::Effect::ColorOverlay>(e.kind) &&
         !std::holds_alternative<dfx::Effect::GradientOverlay>(e.kind) &&
         !std::holds_alternative<dfx::Effect::PatternOverlay>(e.kind);
}

// The gradient an effect paints with, if any.
const dfx::Gradient* gradient_of(const dfx::Effect& e) {
  const dfx::FxPaint* paint = nullptr;
  if (const auto* o = std::get_if<dfx::Effect::GradientOverlay>(&e.kind)) return &o->gradient;
  if (const auto* s = std::get_if<dfx::Effect::Stroke>(&e.kind)) paint = &s->paint;
  if (const auto* g = std::get_if<dfx::Effect::OuterGlow>(&e.kind)) paint = &g->paint;
  if (const auto* g = std::get_if<dfx::Effect::InnerGlow>(&e.kind)) paint = &g->paint;
  return paint ? std::get_if<dfx::Gradient>(&paint->kind) : nullptr;
}

bool plain(BlendMode m) { return m == BlendMode::Normal || m == BlendMode::PassThrough; }

// The stacks whose result depends on precision that the GPU's half-float effect maps, lookup rows
// and layer textures do not hold, found in compositing order (bottom up, a group's children
// before its own effects):
// - at 8 bits, an adjustment's result is rounded to whole steps, so a value that a half-float
//   map has moved by a hair can come out a step away, and a later adjustment or blend can
//   widen that step;
// - at 16 and 32 bits, an outside stroke on a filled shape takes the share of an edge pixel
//   that the shape's own alpha leaves, which a half-float texture rounds to 1 near full cover;
//   only a blend other than Normal shows the stroke beneath;
// - an effect gradient whose stops lie so close that its lookup rows cut the corners.
class PrecisionCheck {
 public:
  explicit PrecisionCheck(const Document& d) : document_(d) {}

  std::optional<Unsupported> run() { return list(document_.layers); }

 private:
  std::optional<Unsupported> list(corvanthel_doc::LayerSpan layers) {
    for (const Layer& l : layers) {
      if (!l.visible) continue;
      if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(l.content.kind) &&
          document_.depth == SampleType::U8 && effects_below_)
        return named("8-bit rounding of ", l.name,
                     " after layer effects (their half-float maps can move a value across a step; "
                     "composited on the CPU)");
      if (const auto* children = l.children())
        if (auto r = list(*children)) return r;
      if (!effects_on(l)) continue;
      for (const auto& e : l.effects.items) {
        if (const auto* g = e.enabled() ? gradient_of(e) : nullptr) {
          const corvanthel_compose::effects::PreparedGradient prepared(*g);
          std::vector<float> bends;
          for (const auto& stop : g->stops) bends.push_back(stop.first);
          for (const auto& stop : g->opacity_stops) bends.push_back(stop.first);
          if (!follows_ramp([&](float t) { return prepared.sample(t); }, gradient_rows(*g), bends))
            return named("effect gradient of ", l.name,
                         " turns between stops closer than its lookup rows resolve (composited "
                         "on the CPU)");
        }
        if (mapped(e)) effects_below_ = true;
      }
      if (document_.mode != ColorMode::Lab && document_.depth != SampleType::U8 &&
          !plain(l.blend) && corvanthel_compose::effects::vector_shape_condition(l) &&
          std::ranges::any_of(l.effects.items, [](const dfx::Effect& e) {
            const auto* s = std::get_if<dfx::Effect::Stroke>(&e.kind);
            return e.enabled() && s && s->size > 0.0f && s->position != dfx::StrokePosition::Inside;
          }))
        return named("outside stroke of ", l.name,
                     " under a blended shape (its share of edge pixels needs more than half "
                     "floats; composited on the CPU)");
    }
    return std::nullopt;
  }

  const Document& document_;
  bool effects_below_ = false;
};

}  // namespace

std::optional<Unsupported> precision_shortfall(const Document& document) {
  return PrecisionCheck(document).run();
}

namespace {

constexpr std::int64_t kTileSide = 256;

// Whether every pixel of the tile's `part` (in the tile's own coordinates) has an alpha of 1.
bool tile_opaque(const corvanthel_raster::Tile& tile, const corvanthel_color::PixelFormat& format,
                 const Rect& part) {
  const std::size_t bpp = format.bytes_per_pixel();
  const std::size_t alpha = format.samples_per_pixel() - 1;
  const std::span<const std::uint8_t> bytes = tile.data;
  for (std::int32_t y = part.y0; y < part.y1; ++y) {
    const std::size_t row = std::size_t(y) * kTileSide * bpp;
    if (format.sample == SampleType::U8) {
      for (std::int32_t x = part.x0; x < part.x1; ++x)
        if (bytes[row + std::size_t(x) * bpp + alpha] != 255) return false;
      continue;
    }
    for (std::int32_t x = part.x0; x < part.x1; ++x)
      if (corvanthel_color::read_sample(bytes.subspan(row + std::size_t(x) * bpp, bpp),
                                        format.sample, alpha) != 1.0f)
        return false;
  }
  return true;
}

// A raster layer drawn over what lies under it as it is: where its pixels are opaque, nothing
// under it shows.
bool raster_occludes_below(const Planner& planner, const Layer& l, OpaqueTiles& opaque) {
  const Surface* pixels = l.content.as_raster();
  if (!pixels || !l.visible || l.clipped || l.blend != BlendMode::Normal || !(l.opacity >= 1.0f) ||
      !(l.fill_opacity >= 1.0f) || l.excluded_channels != 0 || effects_on(l) ||
      (l.mask && l.mask->enabled) || (l.vector_mask && l.vector_mask->enabled))
    return false;
  const auto mode = planner.document.mode;
  if ((mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Duotone) &&
      !l.blend_if.is_default())
    return false;
  if (planner.mask_use(l)) return false;
  return opaque.opaque(*pixels, planner.canvas);
}

// Whether a layer clipped to an opaque raster keeps its pixels opaque and finite: one not drawn,
// or an adjustment mixed back in Normal mode whose program keeps values inside [0, 1] (lookup
// rows, inverting, the clamped legacy Brightness/Contrast line and channel mix).
bool keeps_opaque_and_finite(const Planner& planner, const Layer& c) {
  if (!c.visible) return true;
  const auto* a = std::get_if<corvanthel_doc::adjust::Adjustment>(&c.content.kind);
  if (!a || c.blend != BlendMode::Normal) return false;
  const auto kind =
      adjustment_program(*a, planner.transfer, planner.document.depth, planner.gamma).kind;
  return kind == 1 || kind == 4 || kind == 7 || kind == 10;
}

}  // namespace

bool OpaqueTiles::opaque(const Surface& surface, const Rect& area) {
  const auto& format = surface.format();
  if (!format.alpha || area.is_empty()) return true;
  const auto& tiles = surface.tiles();
  std::optional<bool> default_opaque;
  for (const corvanthel_geom::TileCoord tc : area.tiles()) {
    const std::int64_t x0 = std::int64_t(tc.tx) * kTileSide, y0 = std::int64_t(tc.ty) * kTileSide;
    const Rect part{std::int32_t(std::max<std::int64_t>(area.x0, x0) - x0),
                    std::int32_t(std::max<std::int64_t>(area.y0, y0) - y0),
                    std::int32_t(std::min<std::int64_t>(area.x1, x0 + kTileSide) - x0),
                    std::int32_t(std::min<std::int64_t>(area.y1, y0 + kTileSide) - y0)};
    const auto found = tiles.find(tc);
    if (found == tiles.end()) {
      if (!default_opaque)
        default_opaque = corvanthel_color::read_sample(surface.default_bytes(), format.sample,
                                                       format.samples_per_pixel() - 1) == 1.0f;
      if (!*default_opaque) return false;
      continue;
    }
    const corvanthel_raster::Tile* tile = found->second.get();
    std::optional<bool> known;
    for (auto [it, end] = known_.equal_range(tile); it != end; ++it)
      if (it->second.format == format && it->second.part == part) {
        known = it->second.opaque;
        break;
      }
    if (!known) {
      known = tile_opaque(*tile, format, part);
      known_.emplace(tile, Known{found->second, format, part, *known});
    }
    if (!*known) return false;
  }
  return true;
}

void OpaqueTiles::trim() {
  std::erase_if(known_, [](const auto& entry) { return entry.second.tile.use_count() == 1; });
}

std::string_view name(Kernel kernel) {
  const auto i = static_cast<std::size_t>(kernel);
  return i < kKernelNames.size() ? kKernelNames[i] : std::string_view("?");
}

Pass pass_of(Kernel kernel, std::optional<std::uint32_t> a, std::optional<std::uint32_t> b,
             std::optional<std::uint32_t> c) {
  Pass pass;
  pass.kernel = kernel;
  pass.a = a;
  pass.b = b;
  pass.c = c;
  return pass;
}

std::string Unsupported::text() const { return "GPU compositor: " + reason; }

Planner::Planner(const Document& doc)
    : document(doc),
      canvas(Rect::from_size(0, 0, doc.size.width, doc.size.height)),
      transfer(doc.depth == SampleType::F32 || doc.mode == ColorMode::Bitmap ||
               doc.mode == ColorMode::Grayscale || doc.mode == ColorMode::Duotone),
      gamma(doc.depth == SampleType::F32 ? 1.0f : 1.732f) {}

std::uint32_t Planner::take_slot() {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(refs_.size());
    refs_.push_back(0);
  }
  refs_[slot] = 1;
  return slot;
}

std::uint32_t Planner::emit(Pass pass) {
  const std::uint32_t slot = take_slot();
  pass.target = slot;
  if (document.mode == ColorMode::Lab) pass.flags |= shader::F_LAB;
  const std::array<std::optional<std::uint32_t>, 4> sources = {pass.a, pass.b, pass.c, pass.d};
  passes_.push_back(std::move(pass));
  for (const auto& s : sources)
    if (s) release(*s);
  return slot;
}

void Planner::retain(std::uint32_t slot) {
  if (slot >= refs_.size()) corvanthel_base::panic("gpu plan: slot out of range");
  ++refs_[slot];
}

void Planner::release(std::uint32_t slot) {
  if (slot >= refs_.size() || refs_[slot] == 0)
    corvanthel_base::panic("gpu plan: slot out of range");
  if (--refs_[slot] == 0) free_.push_back(slot);
}

std::uint32_t Planner::write_back(std::uint32_t x, std::uint32_t result, const Rect& rect) {
  if (x >= refs_.size()) corvanthel_base::panic("gpu plan: slot out of range");
  if (refs_[x] != 1) {
    // Another step still reads the old accumulator: copy it to a slot of our own first.
    const std::uint32_t y = take_slot();
    Pass copy;
    copy.kernel = Kernel::CopyFull;
    copy.a = x;
    copy.target = y;
    passes_.push_back(std::move(copy));
    release(x);
    x = y;
  }
  Pass copy;
  copy.kernel = Kernel::CopyRect;
  copy.a = result;
  copy.target = x;
  copy.bounds = rect;
  passes_.push_back(std::move(copy));
  release(result);
  return x;
}

std::optional<Unsupported> Planner::blend_if_reason(const Layer& layer) const {
  const auto mode = document.mode;
  if ((mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Duotone) &&
      !layer.blend_if.is_default())
    return named("Blend If on ", layer.name, " (composited on the CPU)");
  return std::nullopt;
}

std::optional<Vec4> Planner::channel_weights(const Layer& layer) const {
  const auto bits = layer.excluded_channels;
  auto w = [&](unsigned bit) { return (bits >> bit) & 1u ? 0.0f : 1.0f; };
  Vec4 weights;
  switch (document.mode) {
    case ColorMode::Grayscale:
    case ColorMode::Duotone: weights = {w(0), w(0), w(0), 1.0f}; break;
    case ColorMode::Rgb: weights = {w(0), w(1), w(2), 1.0f}; break;
    default: return std::nullopt;
  }
  if (weights[0] != 0.0f && weights[1] != 0.0f && weights[2] != 0.0f) return std::nullopt;
  return weights;
}

Plan Planner::finish(std::uint32_t result) && {
  return Plan{std::move(passes_), std::move(effect_layers_),
              static_cast<std::uint32_t>(refs_.size()), result, held_from};
}

std::optional<Unsupported> cpu_clipping(corvanthel_doc::LayerSpan layers, std::size_t depth) {
  if (depth > kMaxClippingDepth) return std::nullopt;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    if (!l.visible) continue;
    bool clipped_visible = false;
    for (std::size_t j = i + 1; j < layers.size() && layers[j].clipped; ++j)
      clipped_visible |= layers[j].visible;
    if (clipped_visible && !l.clipped && (l.fill_opacity < 1.0f || !l.blend_clipped))
      return named("layers clipped to ", l.name,
                   " (faded or ungrouped base, composited on the CPU)");
    if (stroke_emboss_without_inside_stroke(l))
      return named("Stroke Emboss on ", l.name, " (composited on the CPU)");
    if (corvanthel_compose::effects_unmasked(l))
      return named("masks of ", l.name, " hide its effects (composited on the CPU)");
    if (l.blend_interior && l.fill_opacity < 1.0f && effects_on(l))
      return named("interior effects of ", l.name, " blended as a group (composited on the CPU)");
    if (const auto* children = l.children())
      if (auto reason = cpu_clipping(*children, depth + 1)) return reason;
  }
  return std::nullopt;
}

corvanthel_base::Expected<Plan, Unsupported> plan(const Document& document, OpaqueTiles* opaque,
                                                  std::optional<corvanthel_doc::LayerId> hold,
                                                  bool precision) {
  if (document.mode == ColorMode::Multichannel)
    return std::unexpected(Unsupported{"Multichannel inks (printed on the CPU)"});
  if (auto reason = cpu_clipping(document.layers, 0)) return std::unexpected(*reason);
  const auto all = document.walk();
  for (const auto& entry : all)
    if (entry.layer->visible && entry.layer->knockout != corvanthel_doc::Knockout::None)
      return std::unexpected(Unsupported{"knockout (composited on the CPU)"});
  if (document.mode == ColorMode::Cmyk) {
    const Unsupported blending{"CMYK blending (composited in CMYK on the CPU)"};
    const Layer* only = nullptr;
    for (const auto& entry : all) {
      if (!entry.layer->visible) continue;
      if (only) return std::unexpected(blending);
      only = entry.layer;
    }
    if (only && effects_on(*only)) return std::unexpected(blending);
    if (only) {
      // A fill drawn from its record goes through the document's inks on the CPU, pixel by
      // pixel for a gradient or a pattern; only its cached pixels already have. A solid fill's
      // one colour is converted through the inks by the planner.
      using corvanthel_vector::Fill;
      const auto* fill = std::get_if<Fill>(&only->content.kind);
      const bool native = fill && !only->valid_fill_cache();
      if (native && std::holds_alternative<Fill::Gradient>(fill->kind))
        return std::unexpected(Unsupported{"native CMYK gradient fill (composited on the CPU)"});
      // The CPU restricts the inks themselves, which the screen colours no longer hold.
      if (only->excluded_channels != 0)
        return std::unexpected(
            Unsupported{"channel restrictions on CMYK inks (composited in CMYK on the CPU)"});
      if (native && std::holds_alternative<Fill::Pattern>(fill->kind))
        return std::unexpected(Unsupported{"native CMYK pattern fill (composited on the CPU)"});
    }
  }

  Planner planner(document);
  planner.hold = hold;
  // Everything below the topmost top-level layer that hides what lies under it is never seen.
  const auto& layers = document.layers;
  if (opaque) opaque->trim();
  std::size_t start = 0;
  bool opaque_raster = false;
  for (std::size_t i = layers.size(); i-- > 0;) {
    if (corvanthel_compose::occludes_below(layers[i], document.mode)) {
      start = i;
      break;
    }
    if (opaque && raster_occludes_below(planner, layers[i], *opaque)) {
      start = i;
      opaque_raster = true;
      break;
    }
  }
  const auto shown = corvanthel_doc::LayerSpan(layers).subspan(layers.empty() ? 0 : start);
  Slot result = 0u;
  // An opaque raster of 8- or 16-bit samples over nothing is its content pass: its blend over
  // transparent black gives every pixel back as it is (the backdrop has no share at alpha 1, and
  // the samples are finite), so the passes above read the layer's texture straight away and an
  // adjustment over it can draw it in the same pass. The same holds with adjustments clipped to
  // it that keep its pixels opaque and finite.
  std::size_t unit = 1;
  while (opaque_raster && unit < shown.size() && shown[unit].clipped &&
         keeps_opaque_and_finite(planner, shown[unit]))
    ++unit;
  if (opaque_raster && shown.front().content.as_raster()->format().sample != SampleType::F32 &&
      (unit == shown.size() || !shown[unit].clipped)) {
    result = planner.content(shown.front());
    for (std::size_t i = 1; result && i < unit; ++i)
      if (shown[i].visible) result = planner.atop(shown[i], *result);
    if (result) result = planner.stack(shown.subspan(unit), *result);
  } else {
    result = planner.stack(shown, planner.emit(Pass{}));
  }
  if (!result) return std::unexpected(result.error());
  // After every reason of the walk: these stacks could be planned, only not to the precision
  // their result needs.
  if (precision)
    if (auto reason = precision_shortfall(document)) return std::unexpected(*reason);
  return std::move(planner).finish(*result);
}

}  // namespace corvanthel_gpu::plan
