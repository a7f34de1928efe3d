// The planner's state for one `plan` call: the pass list, the effect layers and the slot
// allocator with its reference counts, shared by the walk, the adjustment step and the content
// step.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_gpu/plan.hpp"

namespace corvanthel_gpu::plan {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;

// A slot, or the reason that ends planning.
using Slot = corvanthel_base::Expected<std::uint32_t, Unsupported>;

// A pass of `kernel` reading the given slots, every other field at its default.
[[nodiscard]] Pass pass_of(Kernel kernel, std::optional<std::uint32_t> a = std::nullopt,
                           std::optional<std::uint32_t> b = std::nullopt,
                           std::optional<std::uint32_t> c = std::nullopt);

// Whether lookup rows made from `sample` (red, green, blue and alpha at i / 4095) give the ramp
// within a hair at `bends`, the positions where the ramp changes slope (its stops): between
// entries the rows are read linearly, which cuts the corner of a bend, by more the steeper the
// ramp turns there (stops close together).
[[nodiscard]] bool follows_ramp(const std::function<corvanthel_compose::Rgba(float)>& sample,
                                std::span<const LutRow> rows, std::span<const float> bends);

class Planner {
 public:
  explicit Planner(const Document& document);

  // Appends `pass` writing a fresh slot and releases its sources; returns the slot.
  std::uint32_t emit(Pass pass);
  void retain(std::uint32_t slot);
  void release(std::uint32_t slot);
  // Copies `result` into `accumulator` inside `rect` (first copying the accumulator aside when
  // another step still reads it); returns the slot holding the combination.
  std::uint32_t write_back(std::uint32_t accumulator, std::uint32_t result, const Rect& rect);

  // The layer stack walk.
  Slot stack(corvanthel_doc::LayerSpan layers, std::uint32_t x);
  Slot layer_any(const Layer& base, std::span<const Layer* const> clipped, std::uint32_t x);
  Slot layer_plain(const Layer& base, std::span<const Layer* const> clipped, std::uint32_t x);
  Slot content(const Layer& layer);
  Slot atop(const Layer& layer, std::uint32_t base);
  Slot atop_any(const Layer& layer, std::uint32_t base);
  [[nodiscard]] std::optional<MaskUse> mask_use(const Layer& layer) const;
  std::uint32_t shape_part(corvanthel_doc::LayerId id, Role role, Surface surface);
  // One Adjust pass of `adjustment` over `a`.
  Slot adjust(const corvanthel_doc::adjust::Adjustment& adjustment, std::uint32_t a);
  // The layer's effects over the backdrop `k`, with the layers clipped to it.
  Slot effects(const Layer& layer, std::span<const Layer* const> clipped, std::uint32_t k,
               bool clipped_mode);

  // Registers a layer whose effect maps the plan needs; returns its index.
  std::uint32_t add_effect_layer(FxLayer layer);
  [[nodiscard]] std::size_t pass_count() const { return passes_.size(); }
  std::vector<Pass>& passes() { return passes_; }

  [[nodiscard]] Plan finish(std::uint32_t result) &&;

  // The layer whose first pass the plan records, and that pass once it is emitted.
  std::optional<corvanthel_doc::LayerId> hold;
  std::optional<std::size_t> held_from;
  // Records the next pass as the first of `layer` when it is the held layer.
  void mark(const Layer& layer) {
    if (hold && layer.id == *hold && !held_from) held_from = passes_.size();
  }

  const Document& document;
  const Rect canvas;
  const bool transfer;  // the document blends adjustments at `gamma`
  const float gamma;

 private:
  // The colour an artboard's background paints (in a CMYK document the screen colour of its
  // inks); none when it paints nothing.
  [[nodiscard]] std::optional<Vec4> artboard_background(
      const corvanthel_doc::comps::ArtboardBackground& background) const;
  // `atop_any` without the artboard of a clipped artboard group.
  Slot atop_unboarded(const Layer& layer, std::uint32_t base);
  // A reason when `layer`'s Blend If ranges need the CPU compositor.
  [[nodiscard]] std::optional<Unsupported> blend_if_reason(const Layer& layer) const;
  // Emits the mix of an adjusted copy `adjusted` of `x` back over `x` in the layer's mode,
  // opacity and mask.
  std::uint32_t adjmix(const Layer& layer, std::uint32_t x, std::uint32_t adjusted);
  // Emits the channel-restricted mix of `y` over `x`.
  std::uint32_t channel_lerp(std::uint32_t x, std::uint32_t y, const Vec4& weights);
  // Red, green and blue weights of the layer's channel restriction; none when every channel
  // takes part.
  [[nodiscard]] std::optional<Vec4> channel_weights(const Layer& layer) const;

  // The most recently freed slot, or a new one; its reference count becomes 1.
  std::uint32_t take_slot();

  std::vector<Pass> passes_;
  std::vector<FxLayer> effect_layers_;
  std::vector<std::uint32_t> refs_;
  std::vector<std::uint32_t> free_;
};

}  // namespace corvanthel_gpu::plan
