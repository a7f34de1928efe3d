// The compositor's creation on a device: the program, its layouts, the pipelines (the effect-map
// ones inside error scopes of their own), the placeholder texture and the texture sizes.
#include "corvanthel_gpu/compositor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_gpu {

namespace {

namespace gfx = corvanthel_gfx;
using plan::Kernel;

// The kernels that write the accumulators and those that write single-channel effect maps, in
// `Kernel` order.
constexpr Kernel kAccumulatorKernels[] = {Kernel::Content, Kernel::Mask,     Kernel::Blend,
                                          Kernel::Atop,    Kernel::Adjust,   Kernel::AdjMix,
                                          Kernel::Lerp,    Kernel::FxInit,   Kernel::FxPaint,
                                          Kernel::FxMerge, Kernel::FxStroke, Kernel::FxStrokeEnd};
// Each of these is built twice, for R32Float and for R16Float targets, where an accumulator kernel
// is built for the compositor's one accumulator format. A kernel added to either list needs its
// fragment entry at the matching place in `shader::kEntries`.
constexpr Kernel kMapKernels[] = {Kernel::MShift,      Kernel::MDilate, Kernel::MBlur,
                                  Kernel::MGlow,       Kernel::MFinish, Kernel::MBevelH,
                                  Kernel::MBevelShade, Kernel::MStroke, Kernel::MBevelTex};

// The fragment entry of a drawing kernel: the entries follow the kernels' order, skipping the
// two copies between `FxStrokeEnd` and `MShift`.
std::string entry_of(Kernel kernel) {
  auto i = static_cast<std::size_t>(kernel);
  // The two copies run as texture copies and have no fragment entry, so from `MShift` on an entry
  // sits two places before its kernel's number. New kernels without an entry change this offset.
  if (kernel >= Kernel::MShift) i -= 2;
  return std::string(shader::kEntries.at(i));
}

// One vertex entry serves every kernel; the fragment entry and the target format make the
// difference. The entry's name is also the label.
gfx::RenderPipeline pipeline(gfx::Device& device, const gfx::ShaderModule& module,
                             const gfx::PipelineLayout& layout, Kernel kernel,
                             gfx::TextureFormat format) {
  const std::string entry = entry_of(kernel);
  return device.create_render_pipeline(
      {.label = entry,
       .layout = layout,
       .vertex = {module, "vs", {}},
       .fragment = gfx::FragmentState{module, entry, {{.format = format}}}});
}

// The error a pair of scopes caught (pushed validation, then internal), popped in reverse; the
// internal one wins when both caught one.
std::optional<gfx::GpuError> pop_scopes(gfx::Device& device) {
  // Both scopes are popped before either result is looked at, so an internal error can't leave the
  // validation scope on the device's stack.
  auto internal = device.pop_error_scope();
  auto validation = device.pop_error_scope();
  // The outer test asks whether the pop gave a result, the inner one whether that result holds an
  // error.
  if (internal && *internal) return **internal;
  if (validation && *validation) return **validation;
  return std::nullopt;
}

// Each call needs one `pop_scopes` after the work it watches. Pairs nest: an error caught by an
// inner pair does not reach the outer one.
void push_scopes(gfx::Device& device) {
  device.push_error_scope(gfx::ErrorFilter::Validation);
  device.push_error_scope(gfx::ErrorFilter::Internal);
}

// The program's text as a device compiles it: reading every lookup row from the texture where
// its uniform blocks cannot hold the `Luts` block.
std::string device_source(bool lut_blocks, std::string text) {
  // The switch goes in front of the text so that it holds for all that follows. Every module of
  // one compositor must be made with the same `lut_blocks`, since `lut_input` picks block or
  // texture by it.
  return lut_blocks ? text : std::string(shader::kLutInTexture) + text;
}

}  // namespace

// Half floats are the fallback where full ones can't be rendered to. With them `choose_direct`
// finds no pass to write a sink, so every tile goes through the callback.
gfx::TextureFormat Compositor::preferred_acc_format(const gfx::Adapter& adapter) {
  const auto features = adapter.texture_format_features(gfx::TextureFormat::Rgba32Float);
  return (features.allowed_usages & gfx::texture_usage::RenderAttachment) != 0
             ? gfx::TextureFormat::Rgba32Float
             : gfx::TextureFormat::Rgba16Float;
}

// Only errors of the effect-map pipelines are handled here; others go to whatever scope the caller
// has open, which is what `try_new_with_format` relies on.
Compositor Compositor::new_with_format(gfx::Device& device, gfx::TextureFormat format) {
  Compositor c;
  c.acc_format = format;
  // Set before the first module is made, because the program text depends on it, and kept for the
  // specialised programs built later.
  c.lut_blocks = device.limits().max_uniform_buffer_binding_size >= shader::kLutBlockBytes;
  const auto module = device.create_shader_module(
      {"zv_compose", device_source(c.lut_blocks, std::string(shader::compose_source()))});
  // The programs built for one kind of pass read the blocks' per-pass fields in their vertex
  // stage too (passed on to the fragments as flat inputs).
  constexpr auto kBoth = gfx::shader_stage::Vertex | gfx::shader_stage::Fragment;
  // Both bindings take dynamic offsets, so one buffer serves a whole chunk: binding 0 points at a
  // draw tile's record, binding 1 at a pass's. With 4 draw tiles, pass 2 is record 6, at byte 6 *
  // 256 = 1536.
  c.kit.uniforms = device.create_bind_group_layout(
      {"zv_compose_uniforms",
       {{0, kBoth, gfx::BufferBindingLayout{true, shader::kChunkBytes}},
        {1, kBoth, gfx::BufferBindingLayout{true, shader::kOpBytes}}}});
  std::vector<gfx::BindGroupLayoutEntry> textures;
  for (std::uint32_t b = 0; b < 8; ++b)
    textures.push_back({b, gfx::shader_stage::Fragment,
                        gfx::TextureBindingLayout{gfx::TextureSampleType::UnfilterableFloat}});
  // Binding 8 follows the eight textures at 0 to 7; `texture_group` fills the same nine numbers,
  // so the two must change together.
  textures.push_back(
      {8, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{false, shader::kLutBlockBytes}});
  c.kit.textures = device.create_bind_group_layout({"zv_compose_textures", std::move(textures)});
  // The order fixes the group numbers: uniforms are group 0 and textures group 1, as `draw_tiles`
  // sets them. Specialised pipelines share this layout, so the same bind groups fit both kinds.
  c.kit.layout = device.create_pipeline_layout({"zv_compose", {c.kit.uniforms, c.kit.textures}});
  for (Kernel k : kAccumulatorKernels)
    c.kit.pipelines[{k, format}] = pipeline(device, module, c.kit.layout, k, format);

  // This pair keeps a failure of the map formats from failing the whole compositor: `maps_ok`
  // stays false and `check_fx` then declines only plans that have effect layers.
  push_scopes(device);
  // Held apart until the scopes are popped, so the kit gets all 18 (9 kernels in 2 formats) or
  // none.
  std::vector<std::pair<std::pair<Kernel, gfx::TextureFormat>, gfx::RenderPipeline>> maps;
  for (Kernel k : kMapKernels)
    for (auto f : {gfx::TextureFormat::R32Float, gfx::TextureFormat::R16Float})
      maps.push_back({{k, f}, pipeline(device, module, c.kit.layout, k, f)});
  if (const auto error = pop_scopes(device)) {
    std::fprintf(stderr,
                 "[info corvanthel_gpu] GPU compositor: no effect-map pipelines (%s); layer "
                 "effects use the CPU\n",
                 error->message.c_str());
  } else {
    for (auto& [key, p] : maps) c.kit.pipelines[key] = std::move(p);
    c.maps_ok = true;
  }

  // A bind group must fill every binding of its layout; this texel fills the ones a pass has no
  // texture for.
  c.kit.dummy_texture =
      Tex::create(device, "zv_compose_dummy", 1, 1, gfx::TextureFormat::Rgba8Unorm,
                  gfx::texture_usage::TextureBinding);
  c.kit.dummy = c.kit.dummy_texture.view;
  gfx::Queue queue = device.queue();
  // No rows are written, so the block reads as zeros. `lut_input` hands it out whenever a pass has
  // no rows in a block, because binding 8 must still be filled.
  c.kit.dummy_luts = lut_block(device, queue, {});
  // Must be set before `set_texture_limit`, which clamps the request to it.
  c.device_limit = device.limits().max_texture_dimension_2d;
  c.set_texture_limit(c.device_limit);
  return c;
}

corvanthel_base::Expected<Compositor, GpuError> Compositor::try_new_with_format(
    gfx::Device& device, gfx::TextureFormat format) {
  // These scopes enclose the inner pair of `new_with_format`, so missing effect-map pipelines
  // still count as success here, while an error in the rest of the setup discards the compositor.
  push_scopes(device);
  Compositor c = new_with_format(device, format);
  if (const auto error = pop_scopes(device))
    return std::unexpected(GpuError{
        GpuErrorCode::Pipelines, "couldn't build the compositor's pipelines: " + error->message});
  return c;
}

// Gives null only when the kernel has no general pipeline in this format, which `draw_tiles`
// treats as a panic. A specialised program that is missing or failed just falls back to the
// general one.
const gfx::RenderPipeline* Compositor::pass_pipeline(gfx::Device& device, Kernel kernel,
                                                     gfx::TextureFormat format, std::int32_t mode,
                                                     std::int32_t kind, std::uint32_t flags) {
  const auto general = kit.pipelines.find({kernel, format});
  const gfx::RenderPipeline* fallback = general != kit.pipelines.end() ? &general->second : nullptr;
  if (fallback == nullptr) return nullptr;
  const gfx::RenderPipeline* special = special_pipeline(device, kernel, format, mode, kind, flags);
  return special ? special : fallback;
}

// The key holds all that the specialised text and its target depend on. `draw_tiles` keeps the
// returned pointers while later calls add entries, so `kit.special` must not move its values when
// it grows.
const gfx::RenderPipeline* Compositor::special_pipeline(gfx::Device& device, Kernel kernel,
                                                        gfx::TextureFormat format,
                                                        std::int32_t mode, std::int32_t kind,
                                                        std::uint32_t flags) {
  const auto key = std::tuple{kernel, format, mode, kind, flags};
  auto found = kit.special.find(key);
  if (found == kit.special.end()) {
    // Nothing is dropped to make room: once full, known keys are still served and new ones get
    // null. A pass then uses its general pipeline, and a sink write goes back to the callback.
    if (kit.special.size() >= kMaxSpecial) return nullptr;
    const auto module = device.create_shader_module(
        {"zv_compose_special",
         device_source(lut_blocks, shader::specialised_source(mode, kind, flags))});
    push_scopes(device);
    gfx::RenderPipeline built = pipeline(device, module, kit.layout, kernel, format);
    // A failed build is stored as an empty pipeline, so the same key is not compiled again on each
    // chunk; it takes up one of the `kMaxSpecial` places.
    if (pop_scopes(device)) built = {};
    found = kit.special.emplace(key, std::move(built)).first;
  }
  return found->second ? &found->second : nullptr;
}

void Compositor::set_texture_limit(std::uint32_t limit) {
  // Clamped against the device's limit and not the current `texture_limit`, so a lowered limit can
  // be raised again.
  const TextureLimits sizes = texture_limits(device_limit, limit);
  texture_limit = sizes.texture_limit;
  chunk = sizes.chunk;
  draw_tile = sizes.draw_tile;
  // All of these depend on the sizes just changed: accumulators are one draw tile in size and are
  // only created when too few exist, and the layer textures are keyed by chunk cell. Kept lookup
  // blocks have a fixed size and stay.
  accumulators.clear();
  resident.clear();
  fx_cache.clear();
  fx_scratch.clear();
  held.clear();
}

// The views go to bindings 0 to 7 in the order `texture_groups` lists them: slots a and b, layer,
// mask, lookup texture, slot c, effect map, pattern.
gfx::BindGroup texture_group(gfx::Device& device, const gfx::BindGroupLayout& layout,
                             const std::array<gfx::TextureView, 8>& views,
                             const gfx::Buffer& luts) {
  std::vector<gfx::BindGroupEntry> entries;
  for (std::uint32_t b = 0; b < 8; ++b) entries.push_back({b, views[b]});
  entries.push_back({8, gfx::BufferBinding{luts, 0, shader::kLutBlockBytes}});
  return device.create_bind_group({"zv_compose_pass", layout, std::move(entries)});
}

// A request of 1000 on a device allowing 16384 gives a limit of 1000, chunks of 512 (1024 would
// not fit) and draw tiles of 512. A request of 16384 gives chunks of 2048 and draw tiles of 1024.
TextureLimits texture_limits(std::uint32_t device_limit, std::uint32_t requested) {
  TextureLimits out;
  out.texture_limit = std::max<std::uint32_t>(256, std::min(device_limit, requested));
  out.chunk = 256;
  while (out.chunk < 2048 && out.chunk * 2 <= out.texture_limit) out.chunk *= 2;
  // Both sizes are powers of two and the tile is no larger than the chunk, so draw tiles divide a
  // chunk evenly.
  out.draw_tile = std::min<std::uint32_t>(out.chunk, 1024);
  return out;
}

Tex Tex::create(corvanthel_gfx::Device& device, std::string label, std::uint32_t width,
                std::uint32_t height, corvanthel_gfx::TextureFormat format, std::uint32_t usage) {
  Tex t;
  // The descriptor stays with the texture because callers read it later, as `byte_levels_flag`
  // does for the format. A zero side becomes 1, since a texture can't be empty.
  t.descriptor = {
      .label = std::move(label),
      .size = {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), 1},
      .format = format,
      .usage = usage};
  t.texture = device.create_texture(t.descriptor);
  t.view = t.texture.create_view();
  return t;
}

namespace {

// Little-endian bytes of 32-bit floats.
std::vector<std::uint8_t> le_bytes(std::span<const float> values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(values[i]);
    // The lowest byte goes first on any host: 1.0f, bits 0x3F800000, becomes 00 00 80 3F.
    for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return out;
}

}  // namespace

// `values` are the rectangle's rows from the top, packed without gaps; extra ones are ignored. The
// origin is the document position of texel (0, 0), so the rectangle must not start left of or
// above it, or the unsigned casts wrap. With origin_x 100, a rectangle from x 110 is written from
// texel 10.
void Tex::write_r32(corvanthel_gfx::Queue& queue, const Tex& tex, std::int32_t origin_x,
                    std::int32_t origin_y, const corvanthel_geom::Rect& rect,
                    std::span<const float> values) {
  if (rect.is_empty()) return;
  const auto w = static_cast<std::uint32_t>(rect.width()),
             h = static_cast<std::uint32_t>(rect.height());
  if (values.size() < std::size_t(w) * h)
    corvanthel_base::panic("gpu: fewer map values than the rectangle holds");
  const std::int64_t x = std::int64_t(rect.x0) - origin_x, y = std::int64_t(rect.y0) - origin_y;
  queue.write_texture(
      {tex.texture, 0, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0}},
      le_bytes(values.first(std::size_t(w) * h)), {.bytes_per_row = 4 * w, .rows_per_image = h},
      {w, h, 1});
}

// Row r of the lookup becomes texel row r. Entries past `kLutWidth` are cut, which is why
// `check_fx` declines effect stages with longer rows.
Tex lut_texture(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
                std::span<const plan::LutRow> rows) {
  namespace tu = corvanthel_gfx::texture_usage;
  Tex t = Tex::create(device, "zv_compose_lut", plan::kLutWidth,
                      static_cast<std::uint32_t>(rows.size()),
                      corvanthel_gfx::TextureFormat::Rgba32Float, tu::CopyDst | tu::TextureBinding);
  if (rows.empty()) return t;
  // Texel i of a row holds entry i and, beside it, entry i + 1 (the last entry again at the end),
  // the two ends of the step a lookup interpolates.
  std::vector<float> values(rows.size() * plan::kLutWidth * 4, 0.0f);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t n = std::min(rows[r].size(), plan::kLutWidth);
    float* out = values.data() + r * plan::kLutWidth * 4;
    for (std::size_t i = 0; i < plan::kLutWidth; ++i) {
      out[4 * i] = i < n ? rows[r][i] : 0.0f;
      const std::size_t j = std::min(i + 1, plan::kLutWidth - 1);
      // The last entry repeats only in a full row; a shorter one steps down to zero. A row of 0.2,
      // 0.5, 0.9 gives the pairs (0.2, 0.5), (0.5, 0.9), (0.9, 0), then zeros.
      out[4 * i + 1] = j < n ? rows[r][j] : 0.0f;
    }
  }
  // A texel is four floats, hence 16 bytes per texel in a row; the last two channels stay zero.
  queue.write_texture({t.texture, 0, {}}, le_bytes(values),
                      {.bytes_per_row = std::uint32_t(plan::kLutWidth * 16),
                       .rows_per_image = std::uint32_t(rows.size())},
                      {std::uint32_t(plan::kLutWidth), std::uint32_t(rows.size()), 1});
  return t;
}

namespace {

// Rows `first` up to `rows.size()` of a `Luts` block written into `block`, then zeros up to row
// `clear` (the rows an earlier write left there).
void write_lut_rows(gfx::Queue& queue, const gfx::Buffer& block, std::span<const plan::LutRow> rows,
                    std::size_t clear) {
  // With 2 new rows over 5 old ones, 5 rows are written and rows 2 to 4 become zero; with 5 over
  // 2, the new rows cover the old ones.
  const std::size_t n = std::max(rows.size(), clear);
  if (n == 0) return;
  std::vector<float> values(n * plan::kLutWidth, 0.0f);
  for (std::size_t r = 0; r < rows.size(); ++r)
    std::copy_n(rows[r].begin(), std::min(rows[r].size(), plan::kLutWidth),
                values.begin() + std::ptrdiff_t(r * plan::kLutWidth));
  // On a little-endian host the floats already lie in the byte order the buffer needs, so they go
  // out without a second copy.
  if constexpr (std::endian::native == std::endian::little)
    queue.write_buffer(block, 0,
                       {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4});
  else
    queue.write_buffer(block, 0, le_bytes(values));
}

// Beyond this many, a new block is not kept for reuse and lasts only as long as something else
// holds it.
constexpr std::size_t kKeptLutBlocks = 4;

}  // namespace

gfx::Buffer lut_block(gfx::Device& device, gfx::Queue& queue, std::span<const plan::LutRow> rows) {
  if (rows.size() > shader::kLutBlockRows)
    corvanthel_base::panic("gpu: more lookup rows than the block holds");
  // Full size whatever the row count, since `texture_group` binds all `kLutBlockBytes` of it.
  auto block = device.create_buffer({"zv_compose_luts", shader::kLutBlockBytes,
                                     gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
  // A new block reads as zeros already.
  write_lut_rows(queue, block, rows, 0);
  return block;
}

LutInput Compositor::lut_input(gfx::Device& device, gfx::Queue& queue,
                               std::span<const plan::LutRow> rows) {
  if (rows.empty()) return {std::nullopt, kit.dummy_luts};
  if (!lut_blocks || rows.size() > shader::kLutBlockRows)
    return {lut_texture(device, queue, rows), kit.dummy_luts};
  // Two blocks at least before one is written again: the last pass's block may still be read.
  for (std::size_t i = 0; kept_luts.size() >= 2 && i < kept_luts.size(); ++i) {
    // The search starts at `next_luts` and wraps. With three blocks and `next_luts` at 2 it tries
    // 2, 0, 1; if 0 is the one free, the next search starts at 1.
    KeptLuts& kept = kept_luts[(next_luts + i) % kept_luts.size()];
    // A count of 1 means only this list holds the block. One that a pass's `LutInput` still holds
    // is passed over: a queue write takes effect before commands submitted later, so rewriting it
    // would change rows that pass has yet to draw with.
    if (kept.block.s_.use_count() != 1) continue;
    next_luts = (next_luts + i + 1) % kept_luts.size();
    write_lut_rows(queue, kept.block, rows, kept.rows);
    // Updated only after the write, which needs the old count to zero the rows left over.
    kept.rows = rows.size();
    return {std::nullopt, kept.block};
  }
  gfx::Buffer block = lut_block(device, queue, rows);
  // The list and the caller share one buffer, so the block counts as in use until the caller's
  // handle is gone.
  if (kept_luts.size() < kKeptLutBlocks) kept_luts.push_back({block, rows.size()});
  return {std::nullopt, block};
}

}  // namespace corvanthel_gpu
