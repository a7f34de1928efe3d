#include "corvanthel_compose/ctx.hpp"

#include <utility>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_vector/vector.hpp"

namespace corvanthel_compose {

struct RenderVectorMasks::Entry {
  explicit Entry(const corvanthel_doc::vector::VectorMask& m) : mask(m) {}
  // The record the entry was compiled from. Layer copies made during a render (a layer without
  // the masks that hide its style, the children of a pass-through group) die before the render
  // ends, so an address may come back holding another mask; the record tells them apart.
  corvanthel_doc::vector::VectorMask mask;
  std::once_flag once;
  std::optional<corvanthel_vector::CompiledVectorMask> compiled;
};

RenderVectorMasks::RenderVectorMasks() = default;
RenderVectorMasks::~RenderVectorMasks() = default;

std::vector<float> RenderVectorMasks::values(const corvanthel_doc::vector::VectorMask& mask, const Rect& rect) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard guard(lock_);
    auto& slot = entries_[&mask];
    if (!slot || !(slot->mask == mask)) slot = std::make_shared<Entry>(mask);
    entry = slot;
  }
  // Concurrent tiles wait here for the one that compiles the mask.
  std::call_once(entry->once, [&] { entry->compiled.emplace(mask); });
  return entry->compiled->render(rect);
}

std::shared_ptr<const effects::FxMaps> RenderFxMaps::find(std::uint64_t key) {
  std::lock_guard guard(lock_);
  const auto it = maps_.find(key);
  return it == maps_.end() ? nullptr : it->second;
}

std::shared_ptr<const effects::FxMaps> RenderFxMaps::insert(std::uint64_t key,
                                                            std::shared_ptr<const effects::FxMaps> maps) {
  std::lock_guard guard(lock_);
  auto [it, inserted] = maps_.emplace(key, std::move(maps));
  return it->second;
}

Ctx::Ctx(std::optional<float> adjust_gamma_, const pattern::PreparedPatterns& patterns_, Rect canvas_,
         std::pair<float, float> global_light_, SampleType depth_, ColorMode mode_)
    : adjust_gamma(adjust_gamma_),
      patterns(patterns_),
      canvas(canvas_),
      global_light(global_light_),
      depth(depth_),
      mode(mode_) {}

Ctx Ctx::for_doc(const corvanthel_doc::Document& document, const pattern::PreparedPatterns& patterns) {
  std::optional<float> gamma;
  if (document.depth == SampleType::F32)
    gamma = 1.0f;
  else if (document.mode == ColorMode::Bitmap || document.mode == ColorMode::Grayscale ||
           document.mode == ColorMode::Duotone)
    gamma = 1.732f;
  const Rect canvas = Rect::from_size(0, 0, document.size.width, document.size.height);
  return Ctx(gamma, patterns, canvas, {document.global_light.angle, document.global_light.altitude},
             document.depth, document.mode);
}

}  // namespace corvanthel_compose
