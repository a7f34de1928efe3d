// One run of an effect-map program: the rectangle each stage must be drawn over for the outputs
// to be right inside the run rectangle, scratch targets shared by stages whose lifetimes do not
// overlap and borrowed from the compositor's pool, and one render pass per stage drawn.
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_gpu/fx_program.hpp"
#include "corvanthel_gpu/shader.hpp"

namespace corvanthel_gpu {

namespace {

namespace gfx = corvanthel_gfx;
using corvanthel_geom::Rect;
using fx::MapInput;

// Both parts of a block start at multiples of 256, the alignment the dynamic offsets in
// `run_program` are built from. Draw 3, for instance, has its `Chunk` at byte 1536 and its `Op` at
// byte 1792.
constexpr std::uint64_t kDraw = 512;  // bytes of uniforms a draw: `Chunk` at 0, `Op` at 256
constexpr std::uint64_t kOpAt = 256;

// Saturates instead of wrapping, so a rectangle near the edge of the 32-bit range keeps its
// corners in order after growing.
std::int32_t fx_sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The sums are made in 64 bits and then clamped. {10,10,20,20} grown by 5 within {0,0,22,22} gives
// {5,5,22,22}. `r` should not be empty: {0,0,0,0} grown by 3 would turn into a real 6 by 6
// rectangle, which is why `stage_needs` skips empty needs before growing them.
Rect grown_within(const Rect& r, std::int64_t by, const Rect& region) {
  const Rect g{fx_sat32(std::int64_t(r.x0) - by), fx_sat32(std::int64_t(r.y0) - by),
               fx_sat32(std::int64_t(r.x1) + by), fx_sat32(std::int64_t(r.y1) + by)};
  const Rect out = g.intersect(region);
  return out.is_empty() ? Rect{0, 0, 0, 0} : out;
}

// The empty operand has to be handled apart: {0,0,0,0} taken into the min and max would stretch
// the result to the origin.
Rect bounding(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Writes the low byte first whatever the host's byte order. `bytes` must already reach to `at +
// 4`, since nothing here resizes it.
void fx_put_i32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// What each stage must cover: the outputs the run rectangle grown by their reach, every other
// stage whatever its readers read.
std::vector<Rect> stage_needs(const FxEntry& entry, const fx::MapProgram& program,
                              const Rect& run) {
  const Rect& region = entry.region;
  const auto& stages = program.stages;
  const std::size_t n = stages.size();
  // `first` is the reach a cached field was computed with. `sync_fx` keeps a field whose reach is
  // larger than the one now wanted, so the reach is read from the entry and not from the program.
  std::map<fx::FieldKey, std::int32_t> field_reach;
  for (const auto& [key, f] : entry.fields) field_reach[key] = f.first;
  const auto reach = program.stage_reach(field_reach);

  // An empty rectangle means that the stage is not needed, and `run_program` then draws nothing
  // for it.
  std::vector<Rect> need(n, Rect{0, 0, 0, 0});
  for (std::size_t i = 0; i < n; ++i)
    if (stages[i].out) need[i] = grown_within(run, reach[i], region);
  // Walks from the last stage to the first, so the need of a stage is final before it is passed on
  // to its inputs. This relies on stages reading only stages listed before them. If stage 2 needs
  // {10,10,20,20} and has reach 3, the stage it reads must cover {7,7,23,23}, cut to the region;
  // several readers add up to the bounding rectangle of their needs.
  for (std::size_t j = n; j-- > 0;) {
    if (need[j].is_empty()) continue;
    for (const auto& in : {stages[j].a, stages[j].b, stages[j].c})
      if (in && in->kind == MapInput::Kind::Stage && in->value < n)
        need[in->value] = bounding(need[in->value], grown_within(need[j], stages[j].reach, region));
  }
  return need;
}

// Scratch textures for the slots, best fit by area from the compositor's pool, else new: the
// pool entry of each slot.
std::vector<std::size_t> borrow_scratch(Compositor& c, gfx::Device& device, const Rect& region,
                                        const std::vector<std::optional<std::uint32_t>>& slots) {
  // Slots are numbered from 0, so the highest number plus one is the count. Stages without a slot
  // do not take part.
  std::uint32_t slot_count = 0;
  for (const auto& s : slots)
    if (s) slot_count = std::max(slot_count, *s + 1);
  std::vector<std::size_t> pool_of(slot_count);
  // Runs parallel to `fx_scratch` and keeps two slots of this run from getting the same texture.
  // It is local to the call, so a later run may borrow the same textures again and must not expect
  // its own contents in them.
  std::vector<bool> taken(c.fx_scratch.size(), false);
  for (std::uint32_t s = 0; s < slot_count; ++s) {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < c.fx_scratch.size(); ++k) {
      if (taken[k]) continue;
      const auto& size = c.fx_scratch[k].first.descriptor.size;
      // A texture may be larger than the region, since drawing uses just its top left part, but it
      // must not be smaller in either direction.
      if (size.width < region.width() || size.height < region.height()) continue;
      const auto area = std::uint64_t(size.width) * size.height;
      if (!best) {
        best = k;
        continue;
      }
      const auto& b = c.fx_scratch[*best].first.descriptor.size;
      // The strict comparison keeps the earlier texture on a tie. For a 100 by 100 region, a pool
      // of 256 by 256 and 128 by 128 yields the second.
      if (area < std::uint64_t(b.width) * b.height) best = k;
    }
    if (!best) {
      // Growing the pool can move its elements, so this function hands out indices, and pointers
      // into the pool are taken after it has returned.
      c.fx_scratch.push_back(
          {Tex::create(device, "zv_fx_temp", std::uint32_t(region.width()),
                       std::uint32_t(region.height()), gfx::TextureFormat::R32Float,
                       gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst |
                           gfx::texture_usage::RenderAttachment),
           c.composite_count});
      best = c.fx_scratch.size() - 1;
      // Keeps `taken` as long as the pool, so the index just added is valid in it for the next
      // slot.
      taken.push_back(true);
    }
    taken[*best] = true;
    // Marks the composite in which the texture was last borrowed, for reused and new textures
    // alike.
    c.fx_scratch[*best].second = c.composite_count;
    pool_of[s] = *best;
  }
  return pool_of;
}

// A stage drawn into its target over the scissor rectangle.
struct Draw {
  std::size_t stage;
  const Tex* target;
  Rect scissor;
};

// The uniform records of the draws, one `kDraw` block each: the region's chunk, then the
// stage's operation.
std::vector<std::uint8_t> draw_records(const std::vector<fx::Stage>& stages,
                                       const std::vector<Draw>& draws, const Rect& region) {
  // Starts zeroed, so the bytes between the chunk and the operation, and those after it, have a
  // defined value.
  std::vector<std::uint8_t> records(draws.size() * kDraw, 0);
  for (std::size_t d = 0; d < draws.size(); ++d) {
    const fx::Stage& stage = stages[draws[d].stage];
    const std::size_t at = d * kDraw;
    // The chunk is four 32-bit integers, origin then size. It describes the whole region and not
    // the scissor, because texel (0, 0) of a target stands for the region's corner.
    fx_put_i32(records, at, region.x0);
    fx_put_i32(records, at + 4, region.y0);
    fx_put_i32(records, at + 8, fx_sat32(region.width()));
    fx_put_i32(records, at + 12, fx_sat32(region.height()));
    plan::Pass pass;
    pass.kernel = stage.kernel;
    pass.p0 = stage.p0;
    pass.p1 = stage.p1;
    pass.p3 = stage.p3;
    pass.p4 = stage.p4;
    if (draws[d].target->descriptor.format == gfx::TextureFormat::R16Float)
      pass.flags |= shader::F_HALF_MAP;
    // The stage is recast as a `plan::Pass` so that the same packing serves here; fields not set
    // above keep their defaults. The result must fit in the 256 bytes left in the block, or it
    // would run into the next draw's chunk.
    const auto words = shader::op_words(pass, std::nullopt, std::nullopt, std::nullopt);
    std::ranges::copy(words, records.begin() + std::ptrdiff_t(at + kOpAt));
  }
  return records;
}

}  // namespace

// Expects the coverage texture, the fields and `state.maps` to be up to date, as `sync_fx` leaves
// them. The draws are collected first, so that one uniform buffer can hold all their records, and
// then recorded in stage order, so that inputs are written before they are sampled.
void Compositor::run_program(gfx::Device& device, gfx::Queue& queue, gfx::CommandEncoder& encoder,
                             const FxEntry& entry, const fx::MapProgram& program,
                             FxEntry::ProgState& state, const Rect& run, Stats& stats) {
  ++stats.fx_program_runs;
  const Rect& region = entry.region;
  const auto& stages = program.stages;
  const std::size_t n = stages.size();

  std::vector<gfx::TextureView> pattern_views(n);
  for (std::size_t i = 0; i < n; ++i)
    if (stages[i].pattern) pattern_views[i] = pattern_view(device, queue, *stages[i].pattern);

  const std::vector<Rect> need = stage_needs(entry, program, run);

  const auto slots = fx::scratch_slots(program);
  // Sized by the region and not by `run`, since a scratch texture uses the same texel origin as
  // the output maps.
  const std::vector<std::size_t> pool_of = borrow_scratch(*this, device, region, slots);

  // The target of each stage: its output map or its slot's scratch texture.
  auto target_of = [&](std::size_t i) -> const Tex* {
    // An output goes to its own map, even if the stage also has a slot. With no map there, the
    // null target makes the loop below leave the stage out.
    if (stages[i].out) {
      const auto o = *stages[i].out;
      return o < state.maps.size() && state.maps[o] ? &*state.maps[o] : nullptr;
    }
    return slots[i] ? &fx_scratch[pool_of[*slots[i]]].first : nullptr;
  };
  auto view_of = [&](const std::optional<MapInput>& in) -> gfx::TextureView {
    // Each binding needs some view, so an absent input, field or stage target is replaced by the
    // dummy.
    if (!in) return kit.dummy;
    switch (in->kind) {
      case MapInput::Kind::Shape: return entry.shape_tex.view;
      case MapInput::Kind::Field: {
        const auto it = entry.fields.find(in->field_key());
        return it == entry.fields.end() ? kit.dummy : it->second.second.view;
      }
      case MapInput::Kind::Stage: {
        const Tex* t = in->value < n ? target_of(in->value) : nullptr;
        return t ? t->view : kit.dummy;
      }
    }
    return kit.dummy;
  };

  std::vector<Draw> draws;
  for (std::size_t i = 0; i < n; ++i) {
    if (need[i].is_empty()) continue;
    stats.fx_map_pixels += std::uint64_t(need[i].area());
    const Tex* target = target_of(i);
    if (!target) continue;
    // Holds a pointer into `state.maps` or `fx_scratch`, so neither may be resized until the
    // passes are recorded.
    draws.push_back({i, target, need[i]});
  }
  // Returns before a buffer of zero bytes would be created.
  if (draws.empty()) return;

  const std::vector<std::uint8_t> records = draw_records(stages, draws, region);
  auto uniforms = device.create_buffer(
      {"zv_fx_uniforms", records.size(), gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
  queue.write_buffer(uniforms, 0, records);
  // Both bindings start at offset 0 and span one record; the offsets given with each pass move
  // them to that draw's block.
  const auto records_group =
      device.create_bind_group({"zv_compose_uniforms",
                                kit.uniforms,
                                {{0, gfx::BufferBinding{uniforms, 0, shader::kChunkBytes}},
                                 {1, gfx::BufferBinding{uniforms, 0, shader::kOpBytes}}}});

  for (std::size_t d = 0; d < draws.size(); ++d) {
    const fx::Stage& stage = stages[draws[d].stage];
    LutInput lut{std::nullopt, kit.dummy_luts};
    if (stage.row) {
      // A shorter row is padded with zeros and a longer one cut at `kLutWidth`.
      plan::LutRow row(plan::kLutWidth, 0.0f);
      std::copy_n(stage.row->begin(), std::min(stage.row->size(), plan::kLutWidth), row.begin());
      lut = lut_input(device, queue, std::span<const plan::LutRow>(&row, 1));
    }
    const gfx::TextureView pat = pattern_views[draws[d].stage];
    const auto group = texture_group(
        device, kit.textures,
        {view_of(stage.a), view_of(stage.b), view_of(stage.c), kit.dummy,
         lut.texture ? lut.texture->view : kit.dummy, kit.dummy, kit.dummy, pat ? pat : kit.dummy},
        lut.block);
    const Tex& target = *draws[d].target;
    // The format is part of the key because one kernel may draw into an R32Float scratch texture
    // or an R16Float output map.
    const auto found = kit.pipelines.find({stage.kernel, target.descriptor.format});
    if (found == kit.pipelines.end()) continue;  // the effect check keeps this from happening
    const Rect& s = draws[d].scissor;
    // Loading keeps what the target holds outside the scissor. A partial run depends on it: the
    // rest of an output map is still valid from earlier runs.
    auto rp = encoder.begin_render_pass(
        {"zv_fx_map", {{target.view, gfx::LoadOp::Load, gfx::StoreOp::Store, gfx::Color{}}}});
    rp.set_pipeline(found->second);
    // Scissors count from the target's corner: with a region starting at x = -40, a rectangle
    // starting at -10 begins at texel 30. The difference cannot be negative, because the needs
    // were cut to the region.
    rp.set_scissor_rect(std::uint32_t(std::int64_t(s.x0) - region.x0),
                        std::uint32_t(std::int64_t(s.y0) - region.y0), std::uint32_t(s.width()),
                        std::uint32_t(s.height()));
    const std::uint32_t offsets[2] = {std::uint32_t(d * kDraw), std::uint32_t(d * kDraw + kOpAt)};
    rp.set_bind_group(0, records_group, offsets);
    rp.set_bind_group(1, group);
    // No vertex buffer is bound; the three vertices come from the shader, and the scissor limits
    // which pixels are written.
    rp.draw(3);
    rp.end();
  }
}

}  // namespace corvanthel_gpu
