// One composite: the plan and the effect check, the chunks and draw tiles of the view, the layer
// textures each chunk needs, every pass recorded per draw tile into the accumulators, submissions
// in the middle of large composites, and the cache upkeep at the end.
#include <algorithm>
#include <new>
#include <set>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_gpu/fx_maps.hpp"
#include "corvanthel_gpu/fx_program.hpp"
#include "corvanthel_raster/surface.hpp"
#include "key_hasher.hpp"
#include "residency.hpp"

namespace corvanthel_gpu {

namespace {

namespace gfx = corvanthel_gfx;
using corvanthel_geom::Rect;
using plan::Kernel;

constexpr std::uint64_t kSlot = 256;  // bytes between uniform records
constexpr std::uint64_t kMaxWork = std::uint64_t{1} << 30;
constexpr std::uint64_t kMinThreshold = 16ull << 20, kMaxThreshold = 512ull << 20;
constexpr std::uint64_t kScratchAge = 240;

std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int64_t floor_div(std::int64_t a, std::int64_t n) {
  return a >= 0 ? a / n : -((-a + n - 1) / n);
}

Rect cell_rect(const Cell& cell, std::int64_t n) {
  return {sat32(cell.first * n), sat32(cell.second * n), sat32((cell.first + 1) * n),
          sat32((cell.second + 1) * n)};
}

bool draws(Kernel k) {
  return k != Kernel::Clear && k != Kernel::CopyRect && k != Kernel::CopyFull;
}

void put_i32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

plan::Unsupported named(std::string_view before, const std::string& name, std::string_view after) {
  return plan::Unsupported{std::string(before) + "`" + name + "`" + std::string(after)};
}

// What the passes read, prepared once per composite.
struct PassInputs {
  Rect content_bounds, mask_bounds;
  LutInput lut;
  gfx::TextureView pattern;
  // Whether the block holds the fused Levels mix's results per byte after its three rows.
  bool byte_levels = false;
};

// What the passes read in one chunk.
struct ChunkInputs {
  std::optional<Synced> content, mask;
  gfx::TextureView map;
  std::optional<Rect> map_rect;
};

}  // namespace

namespace {

float noise_of(const corvanthel_doc::effects::Effect& effect) {
  namespace dfx = corvanthel_doc::effects;
  return std::visit(
      [](const auto& e) -> float {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_base_of_v<dfx::Shadow, T> || std::is_base_of_v<dfx::Glow, T>)
          return e.noise;
        else
          return 0.0f;
      },
      effect.kind);
}

}  // namespace

std::int32_t Compositor::fx_apron(const corvanthel_doc::Document& document,
                                  const corvanthel_doc::Layer& layer) {
  const auto programs = fx::programs_of(document, layer, fx::local_coverage(layer), {0.0, 0.0});
  if (programs.empty()) return 2;
  const auto reaches = fx::field_reaches(programs);
  std::int64_t most = 0;
  for (const auto& p : programs) {
    const auto reach = p.stage_reach(reaches);
    for (std::size_t i = 0; i < p.stages.size(); ++i)
      if (p.stages[i].out) most = std::max<std::int64_t>(most, reach[i]);
  }
  return sat32(most + 2);
}

std::optional<plan::Unsupported> Compositor::check_fx(const corvanthel_doc::Document& document,
                                                      const plan::Plan& plan) const {
  if (!maps_ok && !plan.effect_layers.empty())
    return plan::Unsupported{
        "layer effects need float effect-map render targets, which this GPU lacks"};
  for (const plan::FxLayer& entry : plan.effect_layers) {
    const corvanthel_doc::Layer& layer = *entry.layer;
    const bool per_cell = entry.region.width() > std::int64_t(texture_limit) ||
                          entry.region.height() > std::int64_t(texture_limit);
    if (per_cell &&
        std::int64_t(device_limit) - chunk < 2 * std::int64_t(fx_apron(document, layer)))
      return named("effects of ", layer.name, " reach too far to build per page");
    if (!layer.effects.enabled) continue;
    for (const auto& effect : layer.effects.items) {
      if (!effect.enabled()) continue;
      if (noise_of(effect) > 0.0f)
        return named("effect noise on ", layer.name, " uses the CPU path");
      const auto program =
          fx::program_with(effect, false, document.patterns, document.global_light.angle,
                           document.global_light.altitude, {0.0, 0.0});
      for (const auto& stage : program.stages)
        if (stage.row && stage.row->size() > plan::kLutWidth)
          return named("effect blur on ", layer.name, " too wide for the GPU path");
    }
  }
  for (const plan::Pass& pass : plan.passes)
    if (pass.pattern && (pass.pattern->width > device_limit || pass.pattern->height > device_limit))
      return named("pattern ", pass.pattern->name, " larger than the GPU texture limit");
  return std::nullopt;
}

std::optional<plan::Unsupported> Compositor::supports(
    const corvanthel_doc::Document& document) const {
  const auto planned =
      plan::plan(document, hide_under_opaque ? &opaque_tiles : nullptr, std::nullopt, false);
  if (!planned) return planned.error();
  if (auto declined = check_fx(document, *planned)) return declined;
  return plan::precision_shortfall(document);
}

corvanthel_base::Expected<Stats, GpuError> Compositor::encode_inner(
    gfx::Device& device, gfx::Queue& queue, gfx::CommandEncoder& encoder,
    const corvanthel_doc::Document& document, const Rect& view, const TileCallback& callback,
    bool split, const TileSink* sink, std::span<const Rect> parts) {
  if (health)
    if (const auto fault = health->fault())
      return std::unexpected(GpuError{GpuErrorCode::Device, fault->display()});
  namespace cv = corvanthel_color::convert;
  std::optional<cv::Restore> restore;
  cmyk_key = 0;
  if (document.mode == corvanthel_color::ColorMode::Cmyk) {
    auto space = cv::CmykSpace::for_profile(document.icc_profile);
    if (space) {
      cmyk_key = space->profile_hash;
      restore.emplace(cv::activate_cmyk(std::move(space)));
    } else if (cv::active_cmyk()) {
      restore.emplace(cv::activate_cmyk(nullptr));
    }
  }
  try {
    auto result =
        encode_scoped(device, queue, encoder, document, view, callback, split, sink, parts);
    if (result) return *result;
    if (const auto* declined = std::get_if<plan::Unsupported>(&result.error()))
      return std::unexpected(GpuError{GpuErrorCode::Declined, declined->text()});
    return std::unexpected(GpuError{GpuErrorCode::Device, std::get<std::string>(result.error())});
  } catch (const std::bad_alloc&) {
    return std::unexpected(GpuError{GpuErrorCode::OutOfMemory, "not enough memory"});
  }
}

namespace {

// The work of one composite shared by its steps: the plan, what its passes read, and which effect
// layers are built per chunk cell (with the apron of each).
struct Composite {
  Compositor& c;
  gfx::Device& device;
  gfx::Queue& queue;
  gfx::CommandEncoder& encoder;
  const corvanthel_doc::Document& document;
  const plan::Plan& p;
  Stats& stats;
  std::uint64_t doc = 0;
  std::vector<std::optional<std::int32_t>> tiled;
  std::vector<PassInputs> inputs;
  // A content pass whose accumulator only the blend pass after it reads is left out (`skipped`),
  // the blend reading the layer itself (`fused`: the content pass's inputs with the blend's mode,
  // opacity and backdrop); so is an adjust pass that only the adjustment mix after it reads, the
  // mix adjusting its base itself (the mix with the adjust pass's kind, parameters and lookup
  // rows). Every pass is drawn as `at` gives it.
  std::vector<bool> skipped;
  std::vector<std::optional<plan::Pass>> fused;
  // The held layer's first pass, and the slots that layer's passes and those above it read as
  // the passes under it left them (the result among them when nothing after writes it whole); no
  // pass draws across the cut. None when nothing is held.
  std::optional<std::size_t> cut;
  std::vector<std::uint32_t> live;
  // The caller's display textures, and the pass that writes them itself where it draws a whole
  // draw tile (`choose_direct`).
  const TileSink* sink = nullptr;
  std::optional<std::size_t> direct;
  // The pixels of the view to draw where the sink takes a draw tile (empty: all of them).
  std::vector<Rect> parts;

  bool crosses(std::size_t from, std::size_t to) const { return cut && from < *cut && to >= *cut; }

  const plan::Pass& at(std::size_t j) const { return fused[j] ? *fused[j] : p.passes[j]; }

  // Whether slot `s` is read after pass `j` before a pass writes it again (the plan's result is
  // read at the end).
  bool read_later(std::size_t j, std::uint32_t s) const {
    for (std::size_t k = j + 1; k < p.passes.size(); ++k) {
      const plan::Pass& q = p.passes[k];
      if (q.a == s || q.b == s || q.c == s || q.d == s) return true;
      if (q.target == s) return false;
    }
    return p.result == s;
  }

  // The content pass before the blend `j` drawn by that blend, when it can be.
  std::optional<plan::Pass> content_in_blend(std::size_t j) const {
    const plan::Pass& content = p.passes[j - 1];
    const plan::Pass& blend = p.passes[j];
    if (content.kernel != Kernel::Content || blend.kernel != Kernel::Blend ||
        blend.b != content.target || blend.a == content.target || content.a || content.b ||
        content.c || content.d || content.map || content.pattern || content.bounds != blend.bounds)
      return std::nullopt;
    plan::Pass merged = content;
    merged.kernel = Kernel::Blend;
    merged.mode = blend.mode;
    merged.opacity = blend.opacity;
    merged.kind = blend.kind;
    merged.p4 = blend.p4;
    merged.flags = content.flags | blend.flags | shader::F_FUSED;
    merged.a = blend.a;
    merged.target = blend.target;
    return merged;
  }

  // The adjust pass before the adjustment mix `j` drawn by that mix, when it can be: the adjust
  // pass reads the mix's base alone and nothing of either pass reads another texture.
  std::optional<plan::Pass> adjust_in_mix(std::size_t j) const {
    const plan::Pass& adjust = p.passes[j - 1];
    const plan::Pass& mix = p.passes[j];
    if (adjust.kernel != Kernel::Adjust || mix.kernel != Kernel::AdjMix || !adjust.a ||
        mix.a != adjust.a || mix.b != adjust.target || mix.a == adjust.target || adjust.b ||
        adjust.c || adjust.d || adjust.content || adjust.mask || adjust.map || adjust.pattern ||
        adjust.flags != 0 || mix.c || mix.d || mix.content || mix.map || mix.pattern ||
        !mix.luts.empty() || adjust.bounds != mix.bounds)
      return std::nullopt;
    plan::Pass merged = mix;
    merged.kind = adjust.kind;
    merged.p0 = adjust.p0;
    merged.p1 = adjust.p1;
    merged.p2 = adjust.p2;
    merged.p3 = adjust.p3;
    merged.luts = adjust.luts;
    merged.b.reset();
    merged.flags = mix.flags | shader::F_ADJUST_HERE;
    return merged;
  }

  // The content pass `k` drawn by the adjustment mix `mix` that adjusts its base itself, when the
  // mix's base is that pass's alone: a layer texture or colour without a mask of its own.
  std::optional<plan::Pass> content_in_mix(std::size_t k, const plan::Pass& mix) const {
    const plan::Pass& content = p.passes[k];
    if (content.kernel != Kernel::Content || mix.a != content.target || content.a || content.b ||
        content.c || content.d || content.mask || content.map || content.pattern ||
        content.gradient || !content.luts.empty() || content.flags != 0 ||
        content.bounds != mix.bounds)
      return std::nullopt;
    plan::Pass merged = mix;
    merged.content = content.content;
    merged.color = content.color;
    merged.a.reset();
    merged.flags |= shader::F_FUSED;
    return merged;
  }

  void fuse_passes() {
    skipped.assign(p.passes.size(), false);
    fused.assign(p.passes.size(), std::nullopt);
    for (std::size_t j = 1; c.fuse_passes && j < p.passes.size(); ++j) {
      if (skipped[j - 1] || fused[j - 1] || read_later(j, p.passes[j - 1].target) ||
          crosses(j - 1, j))
        continue;
      auto merged = content_in_blend(j);
      if (!merged) {
        merged = adjust_in_mix(j);
        // The content pass before the left-out adjust pass, when only the two read it.
        if (const std::size_t k = j - 2; merged && j >= 2 && !crosses(k, j) && !skipped[k] &&
                                         !fused[k] && !read_later(j, p.passes[k].target))
          if (auto with = content_in_mix(k, *merged)) {
            merged = std::move(with);
            skipped[k] = true;
            ++stats.fused;
          }
      }
      if (!merged) continue;
      fused[j] = std::move(merged);
      skipped[j - 1] = true;
      ++stats.fused;
    }
    for (std::size_t k = 0; c.fuse_passes && k < p.passes.size(); ++k) clear_in_blend(k);
  }

  // Whether the cleared slot `s` is read after pass `j` anywhere a pass has not written it whole
  // again: a write within bounds leaves the zeros around it.
  bool zeros_read_later(std::size_t j, std::uint32_t s) const {
    for (std::size_t k = j + 1; k < p.passes.size(); ++k) {
      const plan::Pass& q = p.passes[k];
      if (q.a == s || q.b == s || q.c == s || q.d == s) return true;
      if (q.target == s) return q.bounds.has_value() || q.kernel == Kernel::CopyRect;
    }
    return p.result == s;
  }

  // A clear whose slot the next blend drawn after it reads as its backdrop alone, and nothing
  // later, is left out: that blend reads transparent black itself.
  void clear_in_blend(std::size_t k) {
    const plan::Pass& clear = p.passes[k];
    if (clear.kernel != Kernel::Clear || skipped[k]) return;
    const std::uint32_t t = clear.target;
    for (std::size_t j = k + 1; j < p.passes.size(); ++j) {
      if (skipped[j]) continue;
      const plan::Pass& next = at(j);
      const bool reads = next.a == t || next.b == t || next.c == t || next.d == t;
      if (!reads && next.target != t) continue;
      if (next.kernel != Kernel::Blend || next.a != t || next.b == t || next.c == t ||
          next.d == t || next.target == t || zeros_read_later(j, t) || crosses(k, j))
        return;
      plan::Pass zero = next;
      zero.flags |= shader::F_CLEAR_A;
      fused[j] = std::move(zero);
      skipped[k] = true;
      ++stats.fused;
      return;
    }
  }

  // Holds the composite under the plan's held layer when that pays: the passes under it read no
  // effect map or pattern (whose textures the fingerprint does not follow) and draw more passes
  // than copying the slots back costs.
  void hold() {
    fuse_passes();
    if (!c.keep_under || !p.held_from || *p.held_from == 0 || *p.held_from >= p.passes.size())
      return;
    for (std::size_t j = 0; j < *p.held_from; ++j)
      if (p.passes[j].map || p.passes[j].pattern) return;
    cut = p.held_from;
    stats.fused = 0;
    fuse_passes();
    std::set<std::uint32_t> dead, read;
    const auto use = [&](const std::optional<std::uint32_t>& s) {
      if (s && !dead.contains(*s)) read.insert(*s);
    };
    for (std::size_t j = *cut; j < p.passes.size(); ++j) {
      if (skipped[j]) continue;
      const plan::Pass& q = at(j);
      use(q.a);
      use(q.b);
      use(q.c);
      use(q.d);
      // A write inside bounds keeps what lies around them.
      const bool whole = q.kernel == Kernel::Clear || (!q.bounds && q.kernel != Kernel::CopyRect);
      if (!whole) use(q.target);
      if (!read.contains(q.target)) dead.insert(q.target);
    }
    use(p.result);
    live.assign(read.begin(), read.end());
    std::size_t drawn = 0;
    for (std::size_t j = 0; j < *cut; ++j) drawn += !skipped[j] && draws(at(j).kernel);
    if (drawn > live.size()) {
      // One document's composites are held at a time.
      std::erase_if(c.held, [&](const auto& e) { return e.second.doc != doc; });
      return;
    }
    cut.reset();
    live.clear();
    stats.fused = 0;
    fuse_passes();
  }

  // The last pass writes the sink when it is the pass that writes the result (nothing is drawn
  // after it) with a program of the compositing kernels, and the accumulators hold exact floats:
  // the callback would read its value as it is, so encoding it in the same program gives the
  // same texels.
  void choose_direct() {
    if (!sink || !sink->targets || !c.direct_tiles ||
        c.acc_format != gfx::TextureFormat::Rgba32Float)
      return;
    for (std::size_t j = p.passes.size(); j-- > 0;) {
      if (skipped[j]) continue;
      const plan::Pass& q = at(j);
      if (q.target == p.result && draws(q.kernel) && q.kernel < Kernel::FxInit) direct = j;
      return;
    }
  }

  // The flags that make the last pass's program write the sink.
  std::uint32_t sink_flags() const {
    return shader::F_SINK | (sink->srgb ? shader::F_SINK_SRGB : 0u) |
           (sink->keep_above_one ? shader::F_SINK_HIGH : 0u);
  }

  // The sink's textures over each draw tile that the last pass draws whole (none for the others,
  // and none at all when no pass writes the sink).
  std::vector<std::vector<SinkTarget>> sink_targets(const std::vector<Rect>& tiles) const {
    std::vector<std::vector<SinkTarget>> out(tiles.size());
    if (!direct) return out;
    const plan::Pass& last = at(*direct);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      if (last.bounds && !last.bounds->contains(tiles[i])) continue;
      for (SinkTarget& t : sink->targets(tiles[i]))
        if (t.view && t.rect.intersects(tiles[i])) out[i].push_back(std::move(t));
    }
    return out;
  }

  // The fingerprint of what the passes under the held layer draw in cell `cell`: the document's
  // size and space, the passes as recorded (their records, programs, slots, bounds and lookup
  // rows) and the version of every layer texture they read.
  std::uint64_t held_key(const std::vector<ChunkInputs>& here, const Cell& cell) const {
    fx::KeyHasher h;
    h.u64(doc);
    h.u32(document.size.width);
    h.u32(document.size.height);
    h.u32(static_cast<std::uint32_t>(c.acc_format));
    h.u64(c.cmyk_key);
    h.i32(cell.first);
    h.i32(cell.second);
    h.u64(*cut);
    for (const std::uint32_t s : live) h.u32(s);
    const auto slot = [&](const std::optional<std::uint32_t>& s) {
      h.i32(s ? std::int32_t(*s) : -1);
    };
    const auto texture = [&](const std::optional<Synced>& s) {
      h.u8(s ? 1 : 0);
      if (!s) return;
      h.u64(s->key.layer.value);
      h.u8(static_cast<std::uint8_t>(s->key.role));
      h.u64(c.resident.at(s->key).version);
    };
    const auto place = [](const std::optional<Synced>& s) {
      return s ? std::optional(s->place) : std::nullopt;
    };
    for (std::size_t j = 0; j < *cut; ++j) {
      h.u8(skipped[j] ? 0 : 1);
      if (skipped[j]) continue;
      const plan::Pass& q = at(j);
      h.u8(static_cast<std::uint8_t>(q.kernel));
      h.u32(q.target);
      slot(q.a);
      slot(q.b);
      slot(q.c);
      slot(q.d);
      h.u8(q.bounds ? 1 : 0);
      if (q.bounds)
        for (const std::int32_t v : {q.bounds->x0, q.bounds->y0, q.bounds->x1, q.bounds->y1})
          h.i32(v);
      h.u32(shader::op_flags(q, here[j].content.has_value(), here[j].mask.has_value()));
      for (const std::uint8_t b :
           shader::op_words(q, place(here[j].content), place(here[j].mask), here[j].map_rect))
        h.u8(b);
      h.u64(q.luts.size());
      for (const plan::LutRow& row : q.luts) {
        h.u64(row.size());
        for (const float v : row) h.f32(v);
      }
      texture(here[j].content);
      texture(here[j].mask);
    }
    return h.finish();
  }

  // Effect layers: the maps of a layer that fits one texture are brought up to date now, those of
  // a larger one per chunk cell, each cell's over the cell grown by the layer's apron.
  void sync_whole_effects() {
    tiled.resize(p.effect_layers.size());
    for (std::size_t i = 0; i < p.effect_layers.size(); ++i) {
      const plan::FxLayer& fl = p.effect_layers[i];
      const auto side = [](std::int64_t v) { return v > 0 ? v : 0; };
      if (side(fl.region.width()) > std::int64_t(c.texture_limit) ||
          side(fl.region.height()) > std::int64_t(c.texture_limit))
        tiled[i] = Compositor::fx_apron(document, *fl.layer);
      else
        c.sync_fx(device, queue, encoder, document, fl, {fl.layer->id, std::nullopt}, fl.region,
                  stats);
    }
  }

  void prepare_inputs(const Rect& canvas) {
    inputs.resize(p.passes.size());
    for (std::size_t j = 0; j < p.passes.size(); ++j) {
      if (skipped[j]) continue;
      const plan::Pass& pass = at(j);
      if (pass.content) inputs[j].content_bounds = upload_bounds(*pass.content->surface, canvas);
      if (pass.mask) inputs[j].mask_bounds = upload_bounds(*pass.mask->surface, canvas);
      constexpr std::uint32_t kFusedHere = shader::F_FUSED | shader::F_ADJUST_HERE;
      inputs[j].byte_levels =
          c.lut_blocks && pass.kernel == Kernel::AdjMix && pass.kind == 7 &&
          (pass.flags & kFusedHere) == kFusedHere && pass.content && pass.luts.size() == 3 &&
          std::ranges::all_of(
              pass.luts, [](const plan::LutRow& row) { return row.size() == plan::kLutWidth; });
      if (inputs[j].byte_levels) {
        std::vector<plan::LutRow> rows = pass.luts;
        rows.push_back(shader::byte_levels_row(pass.luts));
        inputs[j].lut = c.lut_input(device, queue, rows);
      } else {
        inputs[j].lut = c.lut_input(device, queue, pass.luts);
      }
      if (pass.pattern) inputs[j].pattern = c.pattern_view(device, queue, *pass.pattern);
    }
  }

  void sync_cell_effects(const Cell& cell, const Rect& cell_area) {
    for (std::size_t i = 0; i < p.effect_layers.size(); ++i) {
      const plan::FxLayer& fl = p.effect_layers[i];
      if (!tiled[i] || !fl.region.intersects(cell_area)) continue;
      Rect region = cell_area.intersect(fl.region);
      region = Rect{sat32(std::int64_t(region.x0) - *tiled[i]),
                    sat32(std::int64_t(region.y0) - *tiled[i]),
                    sat32(std::int64_t(region.x1) + *tiled[i]),
                    sat32(std::int64_t(region.y1) + *tiled[i])}
                   .intersect(fl.region);
      if (region.is_empty()) region = Rect{0, 0, 0, 0};
      c.sync_fx(device, queue, encoder, document, fl, {fl.layer->id, cell}, region, stats);
    }
  }

  // The layer and mask textures of the cell, synchronised, and the effect map each pass reads.
  std::vector<ChunkInputs> chunk_inputs(const Cell& cell, const Rect& cell_area) {
    std::vector<ChunkInputs> here(p.passes.size());
    for (std::size_t j = 0; j < p.passes.size(); ++j) {
      if (skipped[j]) continue;
      const plan::Pass& pass = at(j);
      if (pass.content)
        here[j].content =
            c.sync(device, queue, encoder, doc, {pass.content->layer, pass.content->role, cell},
                   *pass.content->surface, inputs[j].content_bounds.intersect(cell_area), stats);
      if (pass.mask)
        here[j].mask =
            c.sync(device, queue, encoder, doc, {pass.mask->layer, plan::Role::Mask, cell},
                   *pass.mask->surface, inputs[j].mask_bounds.intersect(cell_area), stats);
      if (pass.map && pass.map->layer < p.effect_layers.size()) {
        const plan::FxLayer& fl = p.effect_layers[pass.map->layer];
        const FxKey key{fl.layer->id, tiled[pass.map->layer] ? std::optional(cell) : std::nullopt};
        if (const auto found = c.fx_cache.find(key); found != c.fx_cache.end()) {
          const FxEntry& e = found->second;
          const Tex* map = nullptr;
          if (pass.map->effect < 0) {
            map = &e.shape_tex;
          } else if (std::size_t(pass.map->effect) < e.states.size()) {
            const auto& maps = e.states[std::size_t(pass.map->effect)].maps;
            if (pass.map->output < maps.size() && maps[pass.map->output])
              map = &*maps[pass.map->output];
          }
          if (map) {
            here[j].map = map->view;
            here[j].map_rect = e.region;
          }
        }
      }
    }
    return here;
  }

  // The uniform records of a chunk: one per draw tile, then one per pass, then one per sink
  // texture of each draw tile (the tile's, shifted to the texture); the buffer is kept with the
  // bind group that reads it.
  struct Records {
    gfx::Buffer buffer;
    gfx::BindGroup group;
    std::vector<std::size_t> sink_first;  // per draw tile, the record of its first sink texture
  };
  Records chunk_records(const std::vector<Rect>& tiles, const std::vector<ChunkInputs>& here,
                        const std::vector<std::vector<SinkTarget>>& sinks) {
    const std::size_t n_tiles = tiles.size();
    std::vector<std::size_t> sink_first(n_tiles);
    std::size_t n = n_tiles + p.passes.size();
    for (std::size_t i = 0; i < n_tiles; ++i) {
      sink_first[i] = n;
      n += sinks[i].size();
    }
    std::vector<std::uint8_t> records(n * kSlot, 0);
    const auto tile_record = [&](std::size_t at, const Rect& tile, std::int64_t dx,
                                 std::int64_t dy) {
      put_i32(records, at * kSlot, tile.x0);
      put_i32(records, at * kSlot + 4, tile.y0);
      put_i32(records, at * kSlot + 8, sat32(tile.width()));
      put_i32(records, at * kSlot + 12, sat32(tile.height()));
      put_i32(records, at * kSlot + 16, sat32(dx));
      put_i32(records, at * kSlot + 20, sat32(dy));
    };
    for (std::size_t i = 0; i < n_tiles; ++i) {
      tile_record(i, tiles[i], 0, 0);
      for (std::size_t k = 0; k < sinks[i].size(); ++k)
        tile_record(sink_first[i] + k, tiles[i], std::int64_t(sinks[i][k].rect.x0) - tiles[i].x0,
                    std::int64_t(sinks[i][k].rect.y0) - tiles[i].y0);
    }
    for (std::size_t j = 0; j < p.passes.size(); ++j) {
      const auto place = [](const std::optional<Synced>& s) {
        return s ? std::optional(s->place) : std::nullopt;
      };
      const auto words =
          shader::op_words(at(j), place(here[j].content), place(here[j].mask), here[j].map_rect);
      std::ranges::copy(words, records.begin() + std::ptrdiff_t((n_tiles + j) * kSlot));
    }
    auto uniforms = device.create_buffer({"zv_compose_uniforms", records.size(),
                                          gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
    queue.write_buffer(uniforms, 0, records);
    auto records_group =
        device.create_bind_group({"zv_compose_uniforms",
                                  c.kit.uniforms,
                                  {{0, gfx::BufferBinding{uniforms, 0, shader::kChunkBytes}},
                                   {1, gfx::BufferBinding{uniforms, 0, shader::kOpBytes}}}});
    return {std::move(uniforms), std::move(records_group), std::move(sink_first)};
  }

  // The textures each drawing pass reads in the chunk.
  std::vector<gfx::BindGroup> texture_groups(const std::vector<ChunkInputs>& here) {
    std::vector<gfx::BindGroup> groups(p.passes.size());
    for (std::size_t j = 0; j < p.passes.size(); ++j) {
      const plan::Pass& pass = at(j);
      if (skipped[j] || !draws(pass.kernel)) continue;
      const auto slot = [&](const std::optional<std::uint32_t>& s) {
        return s ? c.accumulators.at(*s).view : c.kit.dummy;
      };
      auto resident_view = [&](const std::optional<Synced>& s) -> gfx::TextureView {
        return s ? c.resident.at(s->key).texture.view : gfx::TextureView{};
      };
      gfx::TextureView layer = resident_view(here[j].content);
      if (!layer) layer = slot(pass.d);
      gfx::TextureView mask = resident_view(here[j].mask);
      const LutInput& lut = inputs[j].lut;
      groups[j] = texture_group(device, c.kit.textures,
                                {slot(pass.a), slot(pass.b), layer, mask ? mask : c.kit.dummy,
                                 lut.texture ? lut.texture->view : c.kit.dummy, slot(pass.c),
                                 here[j].map ? here[j].map : c.kit.dummy,
                                 inputs[j].pattern ? inputs[j].pattern : c.kit.dummy},
                                lut.block);
    }
    return groups;
  }

  // F_BYTE_LUT for pass `j` when its block holds the results per byte and its layer texture is
  // 8-bit and covers all the pass draws of `tiles`.
  std::uint32_t byte_levels_flag(std::size_t j, const std::vector<Rect>& tiles,
                                 const ChunkInputs& here) const {
    if (!inputs[j].byte_levels || !here.content ||
        c.resident.at(here.content->key).texture.descriptor.format !=
            gfx::TextureFormat::Rgba8Unorm)
      return 0;
    const shader::TexPlace& t = here.content->place;
    const Rect texture{t.x, t.y, sat32(std::int64_t(t.x) + t.width),
                       sat32(std::int64_t(t.y) + t.height)};
    const std::optional<Rect>& bounds = at(j).bounds;
    for (const Rect& tile : tiles)
      if (const Rect drawn = bounds ? bounds->intersect(tile) : tile;
          !drawn.is_empty() && !texture.contains(drawn))
        return 0;
    return shader::F_BYTE_LUT;
  }

  // Every pass over each draw tile, then the tile to the callback.
  void draw_tiles(const std::vector<Rect>& tiles, const Records& records,
                  const std::vector<gfx::BindGroup>& groups, const std::vector<ChunkInputs>& here,
                  const std::vector<std::vector<SinkTarget>>& sinks, const Cell& cell,
                  const TileCallback& callback) {
    const gfx::BindGroup& records_group = records.group;
    const std::size_t n_tiles = tiles.size();
    std::vector<const gfx::RenderPipeline*> programs(p.passes.size(), nullptr);
    for (std::size_t j = 0; j < p.passes.size(); ++j) {
      const plan::Pass& pass = at(j);
      if (skipped[j] || !draws(pass.kernel)) continue;
      programs[j] = c.pass_pipeline(
          device, pass.kernel, c.acc_format, pass.mode, pass.kind,
          shader::op_flags(pass, here[j].content.has_value(), here[j].mask.has_value()) |
              byte_levels_flag(j, tiles, here[j]));
      if (programs[j] == nullptr) corvanthel_base::panic("gpu: no pipeline for a planned pass");
    }
    // The last pass's program that writes the sink; without one the callback takes every tile.
    const gfx::RenderPipeline* sink_program = nullptr;
    if (direct) {
      const plan::Pass& last = at(*direct);
      sink_program =
          c.special_pipeline(device, last.kernel, sink->format, last.mode, last.kind,
                             shader::op_flags(last, here[*direct].content.has_value(),
                                              here[*direct].mask.has_value()) |
                                 byte_levels_flag(*direct, tiles, here[*direct]) | sink_flags());
    }
    const std::uint64_t chunk_key = cut ? held_key(here, cell) : 0;
    // The sink's render pass stays open while the draws after it write the same texture: the
    // draw tiles of a chunk that write one texture write it in one pass.
    gfx::TextureView sink_view;
    std::optional<gfx::RenderPass> sink_pass;
    const auto end_sink = [&] {
      if (sink_pass) sink_pass->end();
      sink_pass.reset();
      sink_view = {};
    };
    std::vector<Rect> scissors;
    for (std::size_t i = 0; i < n_tiles; ++i) {
      const Rect& tile = tiles[i];
      std::size_t from = 0;
      Held* keep = nullptr;
      bool sunk = false;
      // What this draw tile draws: all of it, or what the parts cover when the sink takes it.
      std::vector<Rect> areas{tile};
      if (!parts.empty() && !sinks[i].empty()) {
        areas.clear();
        for (const Rect& part : parts)
          if (const Rect in = part.intersect(tile); !in.is_empty()) areas.push_back(in);
        if (areas.empty()) continue;
      }
      const auto clip = [&](const std::optional<Rect>& bounds) {
        scissors.clear();
        for (const Rect& a : areas)
          if (const Rect in = bounds ? bounds->intersect(a) : a; !in.is_empty())
            scissors.push_back(in);
      };
      const auto copy = [&](const Tex& src, const Tex& dst) {
        end_sink();
        encoder.copy_texture_to_texture(
            {src.texture, 0, {}}, {dst.texture, 0, {}},
            {std::uint32_t(tile.width()), std::uint32_t(tile.height()), 1});
      };
      if (cut) {
        fx::KeyHasher h;
        h.u64(chunk_key);
        for (const Rect& a : areas)
          for (const std::int32_t v : {a.x0, a.y0, a.x1, a.y1}) h.i32(v);
        const std::uint64_t key = h.finish();
        const auto at = std::tuple{doc, tile.x0, tile.y0};
        const auto found = c.held.find(at);
        if (found != c.held.end() && found->second.key == key &&
            found->second.slots.size() == live.size()) {
          for (const auto& [s, tex] : found->second.slots) copy(tex, c.accumulators.at(s));
          found->second.composite_stamp = c.composite_count;
          from = *cut;
          ++stats.held;
        } else {
          if (found != c.held.end()) c.held.erase(found);
          std::uint64_t bytes = 0;
          for (const auto& [k, e] : c.held) bytes += e.bytes();
          const std::uint64_t need = std::uint64_t(live.size()) * tile.area() * 16;
          if (bytes + need <= c.resident_budget / 4) {
            keep = &c.held[at];
            keep->key = key;
            keep->doc = doc;
            keep->composite_stamp = c.composite_count;
          }
        }
      }
      for (std::size_t j = from; j < p.passes.size(); ++j) {
        if (cut && j == *cut && keep)
          for (const std::uint32_t s : live) {
            keep->slots.emplace_back(
                s, Tex::create(device, "zv_compose_held", std::uint32_t(tile.width()),
                               std::uint32_t(tile.height()), c.acc_format,
                               gfx::texture_usage::CopySrc | gfx::texture_usage::CopyDst));
            copy(c.accumulators.at(s), keep->slots.back().second);
          }
        if (skipped[j]) continue;
        const plan::Pass& pass = at(j);
        clip(pass.bounds);
        if (scissors.empty()) continue;
        // Scissor rectangle `r` in the texture whose texel (0, 0) is at `origin`.
        const auto scissor_in = [](gfx::RenderPass& rp, const Rect& r, const Rect& origin) {
          rp.set_scissor_rect(static_cast<std::uint32_t>(std::int64_t(r.x0) - origin.x0),
                              static_cast<std::uint32_t>(std::int64_t(r.y0) - origin.y0),
                              static_cast<std::uint32_t>(r.width()),
                              static_cast<std::uint32_t>(r.height()));
        };
        if (sink_program && j == *direct && !sinks[i].empty()) {
          for (std::size_t k = 0; k < sinks[i].size(); ++k) {
            const SinkTarget& t = sinks[i][k];
            if (std::ranges::none_of(scissors, [&](const Rect& s) { return s.intersects(t.rect); }))
              continue;
            if (!sink_pass || sink_view.s_ != t.view.s_) {
              end_sink();
              sink_pass = encoder.begin_render_pass(
                  {"zv_compose_sink", {{t.view, gfx::LoadOp::Load, gfx::StoreOp::Store, {}}}});
              sink_view = t.view;
            }
            gfx::RenderPass& rp = *sink_pass;
            rp.set_pipeline(*sink_program);
            const std::uint32_t offsets[2] = {std::uint32_t((records.sink_first[i] + k) * kSlot),
                                              std::uint32_t((n_tiles + j) * kSlot)};
            rp.set_bind_group(0, records_group, offsets);
            rp.set_bind_group(1, groups[j]);
            for (const Rect& s : scissors)
              if (const Rect in = s.intersect(t.rect); !in.is_empty()) {
                scissor_in(rp, in, t.rect);
                rp.draw(3);
              }
          }
          sunk = true;
          ++stats.direct;
          continue;
        }
        end_sink();
        const Tex& target = c.accumulators.at(pass.target);
        if (pass.kernel == Kernel::CopyRect || pass.kernel == Kernel::CopyFull) {
          if (pass.a)
            for (const Rect& s : scissors) {
              const auto sx = static_cast<std::uint32_t>(std::int64_t(s.x0) - tile.x0);
              const auto sy = static_cast<std::uint32_t>(std::int64_t(s.y0) - tile.y0);
              encoder.copy_texture_to_texture({c.accumulators.at(*pass.a).texture, 0, {sx, sy, 0}},
                                              {target.texture, 0, {sx, sy, 0}},
                                              {static_cast<std::uint32_t>(s.width()),
                                               static_cast<std::uint32_t>(s.height()), 1});
            }
          continue;
        }
        const bool clear = pass.kernel == Kernel::Clear;
        auto rp = encoder.begin_render_pass(
            {"zv_compose_pass",
             {{target.view, clear ? gfx::LoadOp::Clear : gfx::LoadOp::Load, gfx::StoreOp::Store,
               gfx::Color{0, 0, 0, 0}}}});
        if (!clear) {
          rp.set_pipeline(*programs[j]);
          const std::uint32_t offsets[2] = {std::uint32_t(i * kSlot),
                                            std::uint32_t((n_tiles + j) * kSlot)};
          rp.set_bind_group(0, records_group, offsets);
          rp.set_bind_group(1, groups[j]);
          for (const Rect& s : scissors) {
            scissor_in(rp, s, tile);
            rp.draw(3);
          }
        }
        rp.end();
      }
      if (!sunk) {
        end_sink();
        callback(encoder, c.accumulators.at(p.result), tile);
      }
    }
    end_sink();
  }

  // Layers deleted from the document lose their textures; hidden ones keep them until evicted.
  // Scratch targets unused for a while go too, and so do the document's held composites of draw
  // tiles this composite did not draw from or keep (all of them when it held nothing).
  void forget_deleted_layers() {
    std::erase_if(c.held, [&](const auto& e) {
      return e.second.doc == doc &&
             (!cut || e.second.composite_stamp != c.composite_count || e.second.slots.empty());
    });
    std::set<corvanthel_doc::LayerId> ids;
    for (const auto& entry : document.walk()) ids.insert(entry.layer->id);
    std::erase_if(c.resident, [&](const auto& e) {
      return e.second.doc == doc && e.second.composite_stamp != c.composite_count &&
             !ids.contains(e.first.layer);
    });
    std::erase_if(c.fx_cache, [&](const auto& e) {
      return e.second.doc_id == doc && e.second.composite_stamp != c.composite_count &&
             !ids.contains(e.first.first);
    });
    stats.evicted += c.evict().first;
    std::erase_if(c.fx_scratch, [&](const auto& e) {
      return c.composite_count - std::min(e.second, c.composite_count) >= kScratchAge;
    });
  }
};

}  // namespace

corvanthel_base::Expected<Stats, EncodeFailure> Compositor::encode_scoped(
    gfx::Device& device, gfx::Queue& queue, gfx::CommandEncoder& encoder,
    const corvanthel_doc::Document& document, const Rect& view, const TileCallback& callback,
    bool split, const TileSink* sink, std::span<const Rect> parts) {
  const Rect canvas = Rect::from_size(0, 0, document.size.width, document.size.height);
  Rect v = view.intersect(canvas);
  std::vector<Rect> only;
  if (!parts.empty()) {
    Rect around;
    for (const Rect& r : parts)
      if (const Rect in = r.intersect(v); !in.is_empty()) {
        only.push_back(in);
        around = around.union_(in);
      }
    v = around;
  }
  const auto planned =
      plan::plan(document, hide_under_opaque ? &opaque_tiles : nullptr, keep_under, false);
  if (!planned) return std::unexpected(planned.error());
  if (auto declined = check_fx(document, *planned)) return std::unexpected(std::move(*declined));
  if (auto short_of = plan::precision_shortfall(document))
    return std::unexpected(std::move(*short_of));
  const plan::Plan& p = *planned;
  Stats stats;
  stats.passes = p.passes.size();
  stats.slots = p.slots;
  if (v.is_empty()) return stats;

  if (composite_count == 0) queue.submit({});
  ++composite_count;
  ++chunk_count;
  pending_upload = 0;
  Composite run{*this, device, queue, encoder, document, p, stats, document.id.value, {}, {}};
  run.sink = sink;
  run.parts = std::move(only);
  run.hold();
  run.choose_direct();
  run.sync_whole_effects();
  run.prepare_inputs(canvas);

  auto chunks = grid_rects(v, chunk);
  const auto off_parts = [&](const Rect& r) {
    return !run.parts.empty() &&
           std::ranges::none_of(run.parts, [&](const Rect& q) { return q.intersects(r); });
  };
  std::erase_if(chunks, off_parts);
  stats.chunks = chunks.size();
  if (composite_count % 2 == 0) std::ranges::reverse(chunks);
  auto cell_of = [&](const Rect& c) {
    return Cell{sat32(floor_div(c.x0, chunk)), sat32(floor_div(c.y0, chunk))};
  };
  if (focus)
    std::ranges::stable_partition(
        chunks, [&](const Rect& c) { return !cell_rect(cell_of(c), chunk).intersects(*focus); });

  const std::uint64_t budget =
      resident_budget > UINT64_MAX - fx_budget ? UINT64_MAX : resident_budget + fx_budget;
  const std::uint64_t threshold = std::clamp(budget / 8, kMinThreshold, kMaxThreshold);
  std::uint64_t work = 0, freed = 0;
  std::optional<gfx::SubmissionIndex> previous;

  for (const Rect& c : chunks) {
    ++chunk_count;
    const Cell cell = cell_of(c);
    const Rect cell_area = cell_rect(cell, chunk);
    run.sync_cell_effects(cell, cell_area);
    auto tiles = grid_rects(c, draw_tile);
    std::erase_if(tiles, off_parts);
    stats.draw_tiles += tiles.size();

    const std::vector<ChunkInputs> here = run.chunk_inputs(cell, cell_area);
    while (accumulators.size() < p.slots)
      accumulators.push_back(Tex::create(
          device, "zv_compose_chunk", draw_tile, draw_tile, acc_format,
          gfx::texture_usage::CopySrc | gfx::texture_usage::CopyDst |
              gfx::texture_usage::TextureBinding | gfx::texture_usage::RenderAttachment));

    const auto sinks = run.sink_targets(tiles);
    const auto records = run.chunk_records(tiles, here, sinks);
    const std::vector<gfx::BindGroup> groups = run.texture_groups(here);
    run.draw_tiles(tiles, records, groups, here, sinks, cell, callback);

    const auto [removed, bytes_freed] = evict();
    stats.evicted += removed;
    work += p.passes.size() * c.area();
    freed += bytes_freed;
    if (split && (work >= kMaxWork || freed >= threshold || pending_upload >= threshold)) {
      auto next = device.create_command_encoder("zv_compose");
      std::swap(encoder, next);
      const auto submitted = queue.submit({next.finish()});
      if (previous) {
        if (health)
          health->wait(device, *previous);
        else
          device.poll(true, *previous);
      }
      pending_upload = 0;
      work = 0;
      freed = 0;
      ++stats.submits;
      if (health)
        if (const auto fault = health->fault()) return std::unexpected(fault->display());
      previous = submitted;
    }
  }

  run.forget_deleted_layers();
  return stats;
}

}  // namespace corvanthel_gpu
