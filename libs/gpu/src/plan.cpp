// The plan data model, the slot allocator, the decline rules checked before the walk and the
// entry point.
#include <array>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/stack.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "planner.hpp"

namespace corvanthel_gpu::plan {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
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

// Every Stroke Emboss bevel needs an inside stroke to emboss, and only the first stroke counts.
bool stroke_emboss_without_inside_stroke(const Layer& layer) {
  const dfx::Effect::Stroke* first = nullptr;
  for (const auto& e : layer.effects.items)
    if ((first = std::get_if<dfx::Effect::Stroke>(&e.kind))) break;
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

}  // namespace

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
              static_cast<std::uint32_t>(refs_.size()), result};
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

corvanthel_base::Expected<Plan, Unsupported> plan(const Document& document) {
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
      // The CPU restricts the inks themselves, which the screen colours no longer hold.
      if (only->excluded_channels != 0)
        return std::unexpected(
            Unsupported{"channel restrictions on CMYK inks (composited in CMYK on the CPU)"});
      // A fill drawn from its record goes through the document's inks on the CPU; only its
      // cached pixels already have.
      const auto* fill = std::get_if<corvanthel_vector::Fill>(&only->content.kind);
      if (fill && !only->valid_fill_cache()) {
        using corvanthel_vector::Fill;
        const char* kind = std::holds_alternative<Fill::Gradient>(fill->kind) ? "gradient"
                           : std::holds_alternative<Fill::Solid>(fill->kind)  ? "solid"
                                                                              : "pattern";
        return std::unexpected(
            Unsupported{std::string("native CMYK ") + kind + " fill (composited on the CPU)"});
      }
    }
  }

  Planner planner(document);
  const std::uint32_t clear = planner.emit(Pass{});
  // Everything below the topmost top-level layer that hides what lies under it is never seen.
  const auto& layers = document.layers;
  std::size_t start = 0;
  for (std::size_t i = layers.size(); i-- > 0;)
    if (corvanthel_compose::occludes_below(layers[i], document.mode)) {
      start = i;
      break;
    }
  const auto result =
      planner.stack(corvanthel_doc::LayerSpan(layers).subspan(layers.empty() ? 0 : start), clear);
  if (!result) return std::unexpected(result.error());
  return std::move(planner).finish(*result);
}

}  // namespace corvanthel_gpu::plan
