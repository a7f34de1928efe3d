// The GPU canvas's device side: its pipelines and record in the renderer's store, uploads into
// the document tiles, composites through the GPU compositor, and the paint callback.
#include "corvanthel_ui/gpu_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"

namespace corvanthel_ui::gpu_canvas {

namespace ui = corvanthel_uikit;
namespace health = corvanthel_gpu::health;
using corvanthel_geom::Rect;

namespace {

// Why a composite stays off the GPU this time.
std::unexpected<UiError> declined(std::string why) {
  // Every refusal in composite goes through here; refresh copies the message into its report and
  // goes on with the CPU path.
  return std::unexpected(UiError{UiErrorCode::Gpu, std::move(why)});
}

// Tells an unset variable from one that is set. The switches tested for mere presence, such as
// CORVANTHEL_CPU_COMPOSE, are therefore on even when their value is "0".
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string_view>(v) : std::nullopt;
}

std::uint32_t bpp_of(gfx::TextureFormat f) { return gfx::bytes_per_texel(f); }

bool high_depth(const corvanthel_doc::Document& d) {
  return d.depth != corvanthel_color::SampleType::U8;
}

// Blending for premultiplied colours: the source is added to the target scaled by 1 - source
// alpha. The alpha equation, s (1 - d) + d, is the same value as s + d (1 - s), so an opaque
// target stays opaque: s = 0.5 over d = 1 gives 1.
gfx::ColorTargetState window_target(gfx::TextureFormat format) {
  gfx::BlendState blend;
  blend.color = {gfx::BlendFactor::One, gfx::BlendFactor::OneMinusSrcAlpha,
                 gfx::BlendOperation::Add};
  blend.alpha = {gfx::BlendFactor::OneMinusDstAlpha, gfx::BlendFactor::One,
                 gfx::BlendOperation::Add};
  return {format, blend, gfx::color_writes::All};
}

// The tile programs write alpha 1 at every pixel they draw, with which blending gives their
// colour exactly: written without it, the rasteriser need not read the target first.
gfx::ColorTargetState tile_target(gfx::TextureFormat format) {
  return {format, std::nullopt, gfx::color_writes::All};
}

// No vertex buffers are declared, and no pass in this code binds one: the draws give just a vertex
// count, and the vertex programs must work out positions from the index and the bind groups.
gfx::RenderPipeline pipeline(gfx::Device& device, std::string label,
                             const gfx::PipelineLayout& layout, const gfx::ShaderModule& module,
                             const char* vs, const char* fs, gfx::ColorTargetState target) {
  gfx::RenderPipelineDescriptor d;
  d.label = std::move(label);
  d.layout = layout;
  d.vertex = {module, vs, {}};
  d.fragment = gfx::FragmentState{module, fs, {target}};
  return device.create_render_pipeline(d);
}

gfx::BindGroupLayoutEntry buffer_entry(std::uint32_t binding, std::uint64_t min_size) {
  return {binding, gfx::shader_stage::Vertex | gfx::shader_stage::Fragment,
          gfx::BufferBindingLayout{false, min_size}};
}
gfx::BindGroupLayoutEntry texture_entry(std::uint32_t binding, gfx::TextureSampleType type,
                                        gfx::TextureDimension dim,
                                        std::optional<std::uint32_t> sampler,
                                        std::optional<std::uint32_t> sampler_group) {
  return {binding, gfx::shader_stage::Fragment,
          gfx::TextureBindingLayout{type, dim, sampler, sampler_group}};
}
gfx::BindGroupLayoutEntry sampler_entry(std::uint32_t binding) {
  return {binding, gfx::shader_stage::Fragment, gfx::SamplerBindingLayout{true}};
}

// Copies the four words in the machine's byte order into exactly the 16 bytes that init_buffer
// takes.
std::array<std::uint8_t, 16> words(std::array<std::uint32_t, 4> w) {
  std::array<std::uint8_t, 16> out{};
  std::memcpy(out.data(), w.data(), 16);
  return out;
}

// `parts` less what `cut` covers of them: each part it meets becomes at most four rectangles
// around it.
void cut_away(std::vector<Rect>& parts, const Rect& cut) {
  std::vector<Rect> rest;
  for (const Rect& r : parts) {
    const Rect in = r.intersect(cut);
    if (in.is_empty()) {
      rest.push_back(r);
      continue;
    }
    // The strips above and below take the full width, and the side strips only the rows of the
    // cut, so the pieces never overlap. Cutting (3, 3, 6, 6) out of (0, 0, 10, 10) leaves areas
    // 30, 40, 9 and 12: 91, which is 100 less the 9 removed.
    if (in.y0 > r.y0) rest.push_back({r.x0, r.y0, r.x1, in.y0});
    if (r.y1 > in.y1) rest.push_back({r.x0, in.y1, r.x1, r.y1});
    if (in.x0 > r.x0) rest.push_back({r.x0, in.y0, in.x0, in.y1});
    if (r.x1 > in.x1) rest.push_back({in.x1, in.y0, r.x1, in.y1});
  }
  parts.swap(rest);
}

// Pixels `drawn` of `textures` written with what the document holds there now: no longer owed.
void settle(DocTextures& textures, const Rect& drawn) {
  // Once nothing is owed, the reference to the document it would be drawn from is let go, so the
  // textures do not keep an old document alive.
  cut_away(textures.owed, drawn);
  if (textures.owed.empty()) textures.owed_from.reset();
}

// At most `most` rectangles: more become the one around them all.
void at_most(std::vector<Rect>& rects, std::size_t most) {
  // The one rectangle may cover pixels that no entry held. For what is owed or seen that costs
  // extra drawing but loses nothing, while the list stays short.
  if (rects.size() <= most) return;
  Rect all = rects.front();
  for (const Rect& r : rects) all = all.union_(r);
  rects.assign(1, all);
}

// Composites `rects` of `document` into its tiles `textures` with `comp`, in one composite (a
// draw tile's pass writing a texture once for all of them), and rebuilds the sampled mip levels
// over them: the compositor's statistics, or why it failed.
corvanthel_base::Expected<corvanthel_gpu::Stats, corvanthel_gpu::GpuError> draw_composite(
    gfx::Device& device, gfx::Queue& queue, Resources& r, corvanthel_gpu::Compositor& comp,
    const corvanthel_doc::Document& document, DocTextures& textures, std::span<const Rect> rects,
    bool linear) {
  // The tile format and the encoding must go together: half-float tiles use the 16f pipelines, and
  // index 1 is the variant built with encode_source(true).
  const bool half = textures.format == gfx::TextureFormat::Rgba16Float;
  const gfx::RenderPipeline& encode =
      (half ? r.encode_pipelines_16f : r.encode_pipelines)[linear ? 1 : 0];
  // Copies one finished chunk of the compositor's accumulation texture into every tile it meets,
  // one render pass for each. A chunk on a tile border is thus written to both neighbours, each
  // getting its own part.
  const corvanthel_gpu::TileCallback step = [&](gfx::CommandEncoder& enc,
                                                const corvanthel_gpu::Tex& acc, const Rect& chunk) {
    for (const Tile& t : textures.tiles) {
      const Rect tr{
          std::int32_t(t.rect.x), std::int32_t(t.rect.y),
          corvanthel_geom::saturating_add(std::int32_t(t.rect.x), std::int32_t(t.rect.width)),
          corvanthel_geom::saturating_add(std::int32_t(t.rect.y), std::int32_t(t.rect.height))};
      const Rect in = chunk.intersect(tr);
      if (in.is_empty()) continue;
      // The first two words are the chunk's origin relative to the tile. A chunk that begins 96
      // pixels left of its tile gives -96, which travels as the unsigned bits 4294967200.
      const auto bytes = words(
          {std::uint32_t(chunk.x0 - tr.x0), std::uint32_t(chunk.y0 - tr.y0), 0u, half ? 1u : 0u});
      // Each pass needs a buffer of its own. init_buffer writes through the queue at once, while
      // the passes run only when the encoder is submitted after the last chunk, so a shared buffer
      // would show every pass the last chunk's words.
      gfx::Buffer buffer = init_buffer(device, "zv_encode", bytes);
      gfx::BindGroup group = device.create_bind_group(
          {"zv_encode",
           r.encode_layout,
           {{0, acc.view}, {1, gfx::BufferBinding{buffer, 0, std::nullopt}}}});
      // The tile's present pixels are loaded, because the scissor below lets this pass touch only
      // the part of the chunk inside the tile; clearing would wipe the rest of the tile.
      gfx::RenderPass pass = enc.begin_render_pass(
          {"zv_encode", {{t.levels[0], gfx::LoadOp::Load, gfx::StoreOp::Store, {}}}});
      pass.set_pipeline(encode);
      pass.set_bind_group(0, group);
      pass.set_scissor_rect(std::uint32_t(in.x0 - tr.x0), std::uint32_t(in.y0 - tr.y0),
                            std::uint32_t(in.width()), std::uint32_t(in.height()));
      pass.draw(3);
      pass.end();
    }
  };
  // The last pass of a draw tile writes the tiles itself where it can; `step` takes the rest.
  corvanthel_gpu::TileSink sink;
  // These settings repeat the choices made for `encode`, so that a pixel is encoded alike whether
  // the sink or `step` writes it. Change one and the other must follow.
  sink.format = textures.format;
  sink.srgb = linear;
  sink.keep_above_one = half;
  sink.targets = [&](const Rect& chunk) {
    std::vector<corvanthel_gpu::SinkTarget> out;
    for (const Tile& t : textures.tiles) {
      const Rect tr{
          std::int32_t(t.rect.x), std::int32_t(t.rect.y),
          corvanthel_geom::saturating_add(std::int32_t(t.rect.x), std::int32_t(t.rect.width)),
          corvanthel_geom::saturating_add(std::int32_t(t.rect.y), std::int32_t(t.rect.height))};
      if (chunk.intersects(tr)) out.push_back({t.levels[0], tr});
    }
    return out;
  };
  gfx::CommandEncoder encoder = device.create_command_encoder("zv_compose");
  // The compositor gets both the bounds of all rectangles and the list itself, so that it can plan
  // once and still keep to the parts asked for.
  Rect around;
  for (const Rect& area : rects) around = around.union_(area);
  auto result =
      comp.encode_inner(device, queue, encoder, document, around, step, true, &sink, rects);
  // On failure this encoder is dropped without being submitted, and the mip levels are left as
  // they were.
  if (!result) return result;
  queue.submit({encoder.finish()});
  // The mip levels are built from level 0, so the composite is submitted first. The casts need
  // coordinates of zero or more, which holds because the callers clip to the document. Rebuilding
  // stops at the level the views last sampled; deeper ones wait for prepare.
  std::vector<std::array<std::uint32_t, 4>> levels;
  for (const Rect& area : rects)
    if (!area.is_empty())
      levels.push_back({std::uint32_t(area.x0), std::uint32_t(area.y0), std::uint32_t(area.x1),
                        std::uint32_t(area.y1)});
  if (!levels.empty()) textures.regenerate_mips(device, queue, r, levels, textures.sampled);
  return result;
}

// The paint callback the canvas view adds each frame.
class CanvasPaint final : public ui::PaintCallback {
 public:
  explicit CanvasPaint(const CanvasCallback& cb) : cb_(cb) {}

  // Does all the work that changes resources before the canvas is painted: the view's uniform and
  // bind group, the tile pipeline, late mip levels, owed pixels and the hints for the renderer.
  // `paint` then only looks things up, so anything it needs must be made here.
  void prepare(const ui::PaintCallbackInfo& info, ui::CallbackResources& store,
               void* target) override {
    Resources* r = store.get<Resources>();
    if (!r || !target || r->health.faulted()) return;
    auto& ct = *static_cast<corvanthel_uikit_sdl::CallbackTarget*>(target);
    const std::array<std::uint32_t, 2> screen{std::uint32_t(info.screen_size_px.x),
                                              std::uint32_t(info.screen_size_px.y)};
    const ViewBlock block =
        view_block(cb_, screen, info.pixels_per_point, r->style, r->srgb_target);
    auto it = r->views.find(cb_.view_key);
    if (it == r->views.end()) {
      ViewGpu v;
      // The 112 bytes must match the minimum size in the view layout and the length of the write
      // at the end of this method.
      v.uniform = ct.device.create_buffer(
          {"zv_canvas_view", 112, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
      v.bind_group = ct.device.create_bind_group(
          {"zv_canvas_view",
           r->view_layout,
           {{0, gfx::BufferBinding{v.uniform, 0, std::nullopt}}, {1, r->trilinear_sampler}}});
      // NaN compares unequal to everything, itself included, so the comparison below fails for a
      // new view and its uniform gets written the first time.
      v.last.fill(std::nanf(""));
      it = r->views.emplace(cb_.view_key, std::move(v)).first;
    }
    const std::uint32_t variant = tile_variant(block);
    if (!r->tile_variants.contains(variant)) {
      const auto module =
          ct.device.create_shader_module({"zv_canvas_special", tile_source(variant)});
      // The variant is built inside a validation scope. If that reports an error, or cannot be
      // read, an empty pipeline is stored: the build is then not repeated each frame, and `paint`
      // falls back to the general tile pipeline.
      ct.device.push_error_scope(gfx::ErrorFilter::Validation);
      gfx::RenderPipeline built = pipeline(ct.device, "zv_canvas_tile", r->canvas_layout, module,
                                           "vs_tile", "fs_tile", tile_target(r->target_format));
      const auto error = ct.device.pop_error_scope();
      r->tile_variants[variant] = error && !*error ? std::move(built) : gfx::RenderPipeline{};
    }
    it->second.variant = variant;
    // The deepest mip level this view samples (a trilinear tap at the level of detail reads the
    // one below it too), rebuilt first where a change left it behind.
    if (const auto doc = r->docs.find(cb_.document);
        doc != r->docs.end() && doc->second.size == cb_.document_size) {
      // A level of detail of 1.3 reads levels 1 and 2, so deepest = floor(1.3) + 1 = 2. At 0 or
      // below only the full-size level is needed. The cap at 64 keeps the float within the range
      // of the integer cast.
      const float mode = block[8], lod = block[9];
      const std::uint32_t deepest =
          mode < 0.5f && lod > 0.0f ? std::uint32_t(std::min(std::floor(lod), 64.0f)) + 1 : 0;
      DocTextures& textures = doc->second;
      // Stored for the next composite, which rebuilds mip levels only this far down.
      textures.sampled = deepest;
      // Here 0 means that no level is behind. With levels stale from 3 on and a view that reads
      // down to 2, nothing is done; zooming out until level 3 is read triggers the rebuild.
      if (textures.stale_from != 0 && textures.stale_from <= deepest) {
        textures.regenerate_mips(ct.device, ct.queue, *r, textures.stale, deepest);
        r->changed();
      }
      show(info, screen, ct, *r, textures, deepest);
    }
    // Looked up again after `show`, which may have dropped the document's textures; in that case
    // no pixel is reported as covered.
    ct.covers = covered(info, screen, *r);
    // Taken after `show` and the mip rebuild, so that the generation includes what they changed.
    // Read earlier, it would make the next frame look changed once more.
    const ViewGpu::Drawn drawn{
        cb_,
        {info.rect.min.x, info.rect.min.y, info.rect.max.x, info.rect.max.y},
        {info.clip_rect.min.x, info.clip_rect.min.y, info.clip_rect.max.x, info.clip_rect.max.y},
        info.pixels_per_point,
        {info.screen_size_px.x, info.screen_size_px.y},
        ct.target_id,
        r->generation.load(std::memory_order_relaxed),
        block};
    ct.repeats = ct.target_id && it->second.drawn == drawn;
    // Drawn as before but for what the canvas's textures hold (a composite, new mip levels, a
    // display table): only the tiles may differ, the shadow and what lies beside the page not.
    if (const auto& last = it->second.drawn; !ct.repeats && ct.target_id && last) {
      // The old generation is put into a copy of the new record. If the two are then equal, the
      // textures' contents are the sole difference, and the change can be limited to the page's
      // pixels.
      ViewGpu::Drawn same = drawn;
      same.generation = last->generation;
      if (*last == same) ct.changes = page_pixels(info, screen);
    }
    it->second.drawn = drawn;
    // A block equal to the one last written is not uploaded again. Everything that must happen
    // each frame therefore stands above this early return.
    bool same = true;
    for (std::size_t i = 0; i < block.size(); ++i) same = same && block[i] == it->second.last[i];
    if (same) return;
    ct.queue.write_buffer(it->second.uniform, 0,
                          {reinterpret_cast<const std::uint8_t*>(block.data()), 112});
    it->second.last = block;
    ++r->view_writes;
  }

  // Records the document pixels this view shows (the page inside the clip, less what meshes over
  // it hide, widened by what sampling level `deepest` reads around a pixel), and first draws what
  // a composite left owed there.
  void show(const ui::PaintCallbackInfo& info, std::array<std::uint32_t, 2> screen,
            corvanthel_uikit_sdl::CallbackTarget& ct, Resources& r, DocTextures& textures,
            std::uint32_t deepest) const {
    // Works from the screen back to the document: the page's visible pixels, less the hidden
    // rectangles, are turned into document rectangles. An empty page records nothing as seen, so
    // composites draw nothing for this view's sake.
    const auto page = page_pixels(info, screen);
    if (page[2] == 0 || page[3] == 0) return;
    std::vector<Rect> parts{Rect::from_size(std::int32_t(page[0]), std::int32_t(page[1]),
                                            std::int32_t(page[2]), std::int32_t(page[3]))};
    for (const auto& h : ct.hidden)
      cut_away(parts, Rect::from_size(std::int32_t(h[0]), std::int32_t(h[1]), std::int32_t(h[2]),
                                      std::int32_t(h[3])));
    const auto origin = document_origin(cb_, info.pixels_per_point);
    const float scale = info.pixels_per_point * cb_.zoom;
    // The margin in document pixels doubles with each level: deepest = 2 gives 2^3 + 2 = 10. The
    // cap at 16 bounds it for extreme levels.
    const float reach = std::ldexp(1.0f, int(std::min<std::uint32_t>(deepest, 16)) + 1) + 2.0f;
    const Rect doc = Rect::from_size(0, 0, std::int32_t(cb_.document_size[0]),
                                     std::int32_t(cb_.document_size[1]));
    std::vector<Rect> shown;
    for (const Rect& p : parts) {
      const auto at = [&](float v, float o) { return (v - o) / scale; };
      // With scale 2, origin 100 and a margin of 10, screen pixel 300 maps to (300 - 100) / 2 - 10
      // = 90. The limits of -1 and 1e9 apply before the casts, as a float outside the integer's
      // range must not be converted; the intersection then trims to the document.
      const Rect d{std::int32_t(std::max(std::floor(at(float(p.x0), origin[0]) - reach), -1.0f)),
                   std::int32_t(std::max(std::floor(at(float(p.y0), origin[1]) - reach), -1.0f)),
                   std::int32_t(std::min(std::ceil(at(float(p.x1), origin[0]) + reach), 1e9f)),
                   std::int32_t(std::min(std::ceil(at(float(p.y1), origin[1]) + reach), 1e9f))};
      if (const Rect in = d.intersect(doc); !in.is_empty()) shown.push_back(in);
    }
    // Several views of one document add to the same list until composite takes it, so a composite
    // draws what any of them showed.
    textures.seen.insert(textures.seen.end(), shown.begin(), shown.end());
    at_most(textures.seen, 32);
    // What is owed where the view shows the document is drawn now, before the view paints it.
    std::vector<Rect> due;
    // The predicate also collects: an owed rectangle that a view touches moves to `due` whole,
    // even if only a corner is visible. The others stay owed.
    std::erase_if(textures.owed, [&](const Rect& o) {
      const bool seen = std::ranges::any_of(shown, [&](const Rect& v) { return v.intersects(o); });
      if (seen) due.push_back(o);
      return seen;
    });
    if (due.empty()) return;
    r.changed();
    bool drawn = false;
    if (textures.owed_from && r.compositor && !r.health.faulted()) {
      try {
        // An earlier composite may have set this for its held layer; the catch-up drawing runs
        // without it.
        r.compositor->keep_under.reset();
        drawn = draw_composite(ct.device, ct.queue, r, *r.compositor, *textures.owed_from, textures,
                               due, textures.owed_linear)
                    .has_value();
      } catch (...) {
        // The renderer calls this method, so the exception is turned into a lost-device fault
        // here. `drawn` stays false, and the textures are dropped below.
        r.health.mark(health::Fault::lost("the GPU compositor stopped (internal error)"));
      }
    }
    // Textures that cannot be brought up to date are dropped rather than shown stale: the canvas
    // draws the document again.
    if (!drawn) {
      // This destroys the object that `textures` refers to, so neither this method nor its caller
      // may use that reference afterwards.
      r.docs.erase(cb_.document);
      return;
    }
    if (textures.owed.empty()) textures.owed_from.reset();
  }

  // The pixels the tiles may touch: the page's bounds widened to whole pixels, within the clip
  // and the target.
  std::array<std::uint32_t, 4> page_pixels(const ui::PaintCallbackInfo& info,
                                           std::array<std::uint32_t, 2> screen) const {
    // Rounds outwards: a page from 10.4 to 210.4 gives pixels 10 to 211, a width of 201. Too large
    // a rectangle merely repaints a little more, while too small a one would leave old pixels at
    // the edge.
    const float ppp = info.pixels_per_point;
    const auto origin = document_origin(cb_, ppp);
    const float scale = ppp * cb_.zoom;
    const float x0 =
                    std::max({std::floor(origin[0]), std::floor(info.clip_rect.min.x * ppp), 0.0f}),
                y0 =
                    std::max({std::floor(origin[1]), std::floor(info.clip_rect.min.y * ppp), 0.0f});
    const float x1 = std::min({std::ceil(origin[0] + float(cb_.document_size[0]) * scale),
                               std::ceil(info.clip_rect.max.x * ppp), float(screen[0])}),
                y1 = std::min({std::ceil(origin[1] + float(cb_.document_size[1]) * scale),
                               std::ceil(info.clip_rect.max.y * ppp), float(screen[1])});
    // Written as a negation so that a NaN from the page's origin also ends as the empty rectangle,
    // before the casts to unsigned.
    if (!(x1 > x0 && y1 > y0)) return {0, 0, 0, 0};
    return {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
  }

  // The pixels `paint` will draw tiles over: an opaque colour with alpha 1 whatever lies under
  // them. Those inside the page (a pixel in from its edges, which a pixel's centre may miss) and
  // inside the clip, while the document's textures are there to draw.
  std::optional<std::array<std::uint32_t, 4>> covered(const ui::PaintCallbackInfo& info,
                                                      std::array<std::uint32_t, 2> screen,
                                                      const Resources& r) const {
    // Rounds inwards, the opposite of page_pixels: a page from 10.4 to 210.4 covers pixels 12 to
    // 209. Claiming too little costs some work; claiming a pixel that the tiles leave bare would
    // let the renderer skip what belongs under it.
    const auto doc = r.docs.find(cb_.document);
    if (doc == r.docs.end() || doc->second.size != cb_.document_size) return std::nullopt;
    const float ppp = info.pixels_per_point;
    const auto origin = document_origin(cb_, ppp);
    const float scale = ppp * cb_.zoom;
    const float x0 = std::max(
                    {std::ceil(origin[0]) + 1.0f, std::floor(info.clip_rect.min.x * ppp), 0.0f}),
                y0 = std::max(
                    {std::ceil(origin[1]) + 1.0f, std::floor(info.clip_rect.min.y * ppp), 0.0f});
    const float x1 = std::min({std::floor(origin[0] + float(cb_.document_size[0]) * scale) - 1.0f,
                               std::ceil(info.clip_rect.max.x * ppp), float(screen[0])}),
                y1 = std::min({std::floor(origin[1] + float(cb_.document_size[1]) * scale) - 1.0f,
                               std::ceil(info.clip_rect.max.y * ppp), float(screen[1])});
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    return std::array{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0),
                      std::uint32_t(y1 - y0)};
  }

  // Draws with what `prepare` made and creates nothing. The cast removes const just to call `get`;
  // the record is then held through a const pointer.
  void paint(const ui::PaintCallbackInfo& info, const ui::CallbackResources& store,
             void* target) override {
    const Resources* r = const_cast<ui::CallbackResources&>(store).get<Resources>();
    if (!r || !target || r->health.faulted() || r->views.empty()) return;
    auto& ct = *static_cast<corvanthel_uikit_sdl::CallbackTarget*>(target);
    if (!ct.pass) return;
    const auto view = r->views.find(cb_.view_key);
    if (view == r->views.end()) return;
    const float ppp = info.pixels_per_point;
    const auto sw = std::uint32_t(info.screen_size_px.x), sh = std::uint32_t(info.screen_size_px.y);
    const float left = std::floor(info.clip_rect.min.x * ppp),
                top = std::floor(info.clip_rect.min.y * ppp);
    const float right = std::min(std::ceil(info.clip_rect.max.x * ppp), float(sw)),
                bottom = std::min(std::ceil(info.clip_rect.max.y * ppp), float(sh));
    const float l = std::max(left, 0.0f), t = std::max(top, 0.0f);
    // A clip outside the target gives a negative extent, which would wrap to a huge number in the
    // unsigned casts below, so it leaves here.
    if (right - l < 1.0f || bottom - t < 1.0f || sw == 0 || sh == 0) return;
    gfx::RenderPass& pass = *ct.pass;
    // The viewport spans the whole target, since the positions are reckoned in target pixels; the
    // scissor alone confines the drawing to the clip.
    pass.set_viewport(0, 0, float(sw), float(sh));
    pass.set_scissor_rect(std::uint32_t(l), std::uint32_t(t), std::uint32_t(right - l),
                          std::uint32_t(bottom - t));
    pass.set_bind_group(0, view->second.bind_group);
    // The shadow goes first, so that the opaque tiles lie over it. It also needs no textures, so
    // it is drawn even when the document's are absent or of another size.
    if (cb_.shadow) {
      pass.set_pipeline(r->shadow_pipeline);
      pass.draw(24);
    }
    const auto doc = r->docs.find(cb_.document);
    if (doc == r->docs.end() || doc->second.size != cb_.document_size) return;
    const auto special = r->tile_variants.find(view->second.variant);
    // A variant that failed to build is stored as an empty pipeline, hence the second test before
    // the general one is chosen.
    pass.set_pipeline(special != r->tile_variants.end() && special->second ? special->second
                                                                           : r->tile_pipeline);
    // Without a table for this document and display, the identity table is bound, so group 2 is
    // filled in either case.
    const auto lut = r->luts.find({cb_.document, cb_.lut_variant});
    pass.set_bind_group(2, lut != r->luts.end() ? lut->second : r->default_lut);
    const auto origin = document_origin(cb_, ppp);
    const float scale = ppp * cb_.zoom;
    for (const Tile& tile : doc->second.tiles) {
      const float x0 = origin[0] + float(tile.rect.x) * scale,
                  y0 = origin[1] + float(tile.rect.y) * scale;
      const float x1 = x0 + float(tile.rect.width) * scale,
                  y1 = y0 + float(tile.rect.height) * scale;
      // Tiles wholly outside the clip are skipped. One that just touches the edge is still drawn,
      // and the scissor cuts it.
      if (x0 > right || y0 > bottom || l > x1 || t > y1) continue;
      pass.set_bind_group(1, tile.bind_group);
      pass.draw(6);
    }
  }

 private:
  CanvasCallback cb_;
};

}  // namespace

std::optional<std::string> fault_text(const health::DeviceHealth& h) {
  if (auto f = h.fault()) return f->display();
  return std::nullopt;
}

gfx::Buffer init_buffer(gfx::Device& device, std::string label,
                        std::span<const std::uint8_t, 16> bytes) {
  gfx::Buffer b = device.create_buffer(
      {std::move(label), 16, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
  device.queue().write_buffer(b, 0, bytes);
  return b;
}

// The caller must pass n * n * n * 4 bytes, tightly packed: n = 2 takes 32 bytes in rows of 8,
// with two rows to a slice. The identity table has that size by construction, and set_display_lut
// checks it.
gfx::BindGroup lut_bind_group(gfx::Device& device, gfx::Queue& queue,
                              const gfx::BindGroupLayout& layout, std::uint32_t n,
                              std::span<const std::uint8_t> bytes) {
  gfx::TextureDescriptor d;
  d.label = "zv_display_lut";
  d.size = {n, n, n};
  d.dimension = gfx::TextureDimension::D3;
  d.format = gfx::TextureFormat::Rgba8Unorm;
  d.usage = gfx::texture_usage::CopyDst | gfx::texture_usage::TextureBinding;
  gfx::Texture texture = device.create_texture(d);
  queue.write_texture({texture, 0, {}}, bytes, {0, n * 4, n}, {n, n, n});
  return device.create_bind_group({"zv_display_lut", layout, {{0, texture.create_view()}}});
}

RenderState render_state(const gfx::Adapter& adapter, gfx::Device device,
                         gfx::TextureFormat target_format, ui::CallbackResources& resources) {
  const gfx::TextureFormatFeatures f =
      adapter.texture_format_features(gfx::TextureFormat::Rgba16Float);
  // Half-float tiles are filled by uploads, drawn into and sampled with a linear filter, so the
  // format counts as usable only if it is filterable and allows all these usages together.
  const std::uint32_t all = gfx::texture_usage::CopySrc | gfx::texture_usage::CopyDst |
                            gfx::texture_usage::TextureBinding |
                            gfx::texture_usage::RenderAttachment;
  RenderState s;
  // The queue is fetched before the device is moved from on the next line; the other way round it
  // would be asked of a moved-from object.
  s.queue = device.queue();
  s.device = std::move(device);
  s.target_format = target_format;
  s.resources = &resources;
  s.f16_usable = f.filterable && (f.allowed_usages & all) == all;
  s.acc_format = corvanthel_gpu::Compositor::preferred_acc_format(adapter);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The canvas

GpuCanvas GpuCanvas::with_tile(const RenderState& state, std::optional<std::uint32_t> tile) {
  GpuCanvas c;
  c.state_ = state;
  gfx::Device& device = c.state_.device;
  // The environment variable, the caller's wish and the device's largest texture side all go into
  // the tile size. It is fixed for this canvas, and every document texture is created with it.
  c.tile_ = tile_size(env("CORVANTHEL_GPU_TILE"), tile, device.limits().max_texture_dimension_2d);
  c.high_ = high_policy(state.f16_usable, env("CORVANTHEL_CANVAS_F16"));
  c.health_ = health::DeviceHealth::watch(device);

  auto r = std::make_shared<Resources>();
  r->health = c.health_;
  r->acc_format = state.acc_format;
  const auto module = device.create_shader_module({"zv_canvas", std::string(canvas_source())});
  r->view_layout =
      device.create_bind_group_layout({"zv_canvas_view", {buffer_entry(0, 112), sampler_entry(1)}});
  r->tile_layout = device.create_bind_group_layout(
      {"zv_canvas_tile",
       {texture_entry(0, gfx::TextureSampleType::Float, gfx::TextureDimension::D2, 1, 0),
        buffer_entry(1, 16)}});
  r->lut_layout = device.create_bind_group_layout(
      {"zv_display_lut",
       {texture_entry(0, gfx::TextureSampleType::Float, gfx::TextureDimension::D3, 1, 0)}});
  // The position in this list is the group number used when painting: 0 for the view, 1 for the
  // tile, 2 for the display table. The variant pipelines made in prepare use the same layout, so
  // the bind groups fit them too.
  r->canvas_layout =
      device.create_pipeline_layout({"zv_canvas", {r->view_layout, r->tile_layout, r->lut_layout}});
  const auto& canvas_layout = r->canvas_layout;
  r->target_format = state.target_format;
  const auto shadow_layout = device.create_pipeline_layout({"zv_canvas_shadow", {r->view_layout}});
  r->shadow_pipeline = pipeline(device, "zv_canvas_shadow", shadow_layout, module, "vs_shadow",
                                "fs_shadow", window_target(state.target_format));
  r->tile_pipeline = pipeline(device, "zv_canvas_tile", canvas_layout, module, "vs_tile", "fs_tile",
                              tile_target(state.target_format));
  gfx::SamplerDescriptor tri;
  tri.label = "zv_canvas_trilinear";
  tri.mag_filter = tri.min_filter = tri.mipmap_filter = gfx::FilterMode::Linear;
  r->trilinear_sampler = device.create_sampler(tri);

  const auto mip_module = device.create_shader_module({"zv_mip", std::string(mip_source())});
  r->mip_layout = device.create_bind_group_layout(
      {"zv_mip",
       {texture_entry(0, gfx::TextureSampleType::Float, gfx::TextureDimension::D2, 1, std::nullopt),
        sampler_entry(1)}});
  const auto mip_layout = device.create_pipeline_layout({"zv_mip", {r->mip_layout}});
  const gfx::ColorTargetState rgba8{gfx::TextureFormat::Rgba8Unorm, std::nullopt,
                                    gfx::color_writes::All};
  const gfx::ColorTargetState rgba16{gfx::TextureFormat::Rgba16Float, std::nullopt,
                                     gfx::color_writes::All};
  r->mip_pipeline = pipeline(device, "zv_mip", mip_layout, mip_module, "vs", "fs", rgba8);
  // Half-float pipelines exist only if the policy can choose that format. Left empty otherwise,
  // they are caught by the pipeline test in composite.
  if (c.high_ != HighPolicy::Off) {
    r->mip_pipeline_16f =
        pipeline(device, "zv_mip_16f", mip_layout, mip_module, "vs", "fs", rgba16);
  }
  gfx::SamplerDescriptor ms;
  ms.label = "zv_mip";
  ms.mag_filter = ms.min_filter = gfx::FilterMode::Linear;
  ms.mipmap_filter = gfx::FilterMode::Nearest;
  r->mip_sampler = device.create_sampler(ms);

  r->encode_layout = device.create_bind_group_layout(
      {"zv_encode",
       {texture_entry(0, gfx::TextureSampleType::UnfilterableFloat, gfx::TextureDimension::D2,
                      std::nullopt, std::nullopt),
        buffer_entry(1, 16)}});
  const auto enc_layout = device.create_pipeline_layout({"zv_encode", {r->encode_layout}});
  // The bool is also the index: 0 for false and 1 for true, which is how draw_composite and
  // composite pick the pipeline from `linear`.
  for (const bool srgb : {false, true}) {
    const auto enc_module = device.create_shader_module({"zv_encode", encode_source(srgb)});
    r->encode_pipelines[srgb] =
        pipeline(device, "zv_encode", enc_layout, enc_module, "vs", "fs", rgba8);
    if (c.high_ != HighPolicy::Off) {
      r->encode_pipelines_16f[srgb] =
          pipeline(device, "zv_encode_16f", enc_layout, enc_module, "vs", "fs", rgba16);
    }
  }

  // The identity table: texel (r, g, b) holds (255 r, 255 g, 255 b, 0).
  std::array<std::uint8_t, 32> identity{};
  // Bit 0 of the texel number is red, bit 1 green and bit 2 blue, so red runs fastest, as the rows
  // of the upload do. Texel 5 = 1 + 4 becomes (255, 0, 255, 0).
  for (std::uint32_t i = 0; i < 8; ++i) {
    identity[4 * i] = (i & 1) ? 255 : 0;
    identity[4 * i + 1] = (i & 2) ? 255 : 0;
    identity[4 * i + 2] = (i & 4) ? 255 : 0;
  }
  r->default_lut = lut_bind_group(device, c.state_.queue, r->lut_layout, 2, identity);
  const gfx::TextureFormat tf = state.target_format;
  r->srgb_target = tf == gfx::TextureFormat::Rgba8UnormSrgb;
  // The canvas and the shared store hold the same record. The canvas's own pointer serves later to
  // tell whether the store still holds this record or another canvas's.
  c.record_ = r;
  if (state.resources) {
    std::unique_lock lock(state.resources->lock);
    state.resources->insert(r);
  }
  return c;
}

// Takes no lock, so callers must hold the store's lock for as long as they use the pointer. If the
// store has been given another canvas's record, the result is null and this canvas leaves it
// alone.
Resources* GpuCanvas::resources() const {
  if (!state_.resources) return nullptr;
  Resources* r = state_.resources->get<Resources>();
  return r == record_.get() ? r : nullptr;
}

gfx::TextureFormat GpuCanvas::format_for(const corvanthel_doc::Document& d) const {
  return texture_format(high_, high_depth(d), d.size.width, d.size.height);
}

// Like the other queries here, this takes the lock itself. std::shared_mutex is not recursive, so
// none of them may be called while the same thread holds the lock.
std::optional<std::uint64_t> GpuCanvas::memory_budget() const {
  if (!state_.resources) return std::nullopt;
  std::shared_lock lock(state_.resources->lock);
  const Resources* r = resources();
  return r ? r->budget : std::nullopt;
}

// Only stores the number. The next composite splits it between layers and effects and hands the
// shares to the compositor; focus and hold are picked up there in the same way.
void GpuCanvas::set_memory_budget(std::uint64_t bytes) const {
  if (!state_.resources) return;
  std::unique_lock lock(state_.resources->lock);
  if (Resources* r = resources()) r->budget = bytes;
}

void GpuCanvas::set_focus(std::optional<DocRect> focus) const {
  if (!state_.resources) return;
  std::unique_lock lock(state_.resources->lock);
  if (Resources* r = resources()) r->focus = focus;
}

void GpuCanvas::set_hold(std::optional<std::uint64_t> layer) const {
  if (!state_.resources) return;
  std::unique_lock lock(state_.resources->lock);
  if (Resources* r = resources()) r->hold = layer;
}

// `prepare` builds the view block from the stored style every frame, so a change reaches the
// uniform the next time a view is prepared.
void GpuCanvas::set_style(const CanvasStyle& style) const {
  if (!state_.resources) return;
  std::unique_lock lock(state_.resources->lock);
  if (Resources* r = resources()) r->style = style;
}

bool GpuCanvas::has(std::uint64_t key, std::array<std::uint32_t, 2> size) const {
  if (!state_.resources) return false;
  std::shared_lock lock(state_.resources->lock);
  const Resources* r = resources();
  if (!r) return false;
  const auto it = r->docs.find(key);
  return it != r->docs.end() && it->second.size == size;
}

std::optional<gfx::TextureFormat> GpuCanvas::format_of(std::uint64_t key) const {
  if (!state_.resources) return std::nullopt;
  std::shared_lock lock(state_.resources->lock);
  const Resources* r = resources();
  if (!r) return std::nullopt;
  const auto it = r->docs.find(key);
  return it == r->docs.end() ? std::nullopt : std::optional(it->second.format);
}

// Drops what belongs to documents not listed; an empty list drops every document. The table maps
// are keyed by document and display, so the document is the first half of their key.
void GpuCanvas::retain(std::span<const std::uint64_t> keys) const {
  if (!state_.resources) return;
  std::unique_lock lock(state_.resources->lock);
  Resources* r = resources();
  if (!r) return;
  const auto kept = [&](std::uint64_t k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
  };
  for (auto it = r->docs.begin(); it != r->docs.end();) {
    if (kept(it->first)) {
      ++it;
      continue;
    }
    // The compositor keeps data of its own for a document, so it is told before the textures go.
    if (r->compositor) r->compositor->forget_doc(it->first);
    it = r->docs.erase(it);
    r->changed();
  }
  if (std::erase_if(r->luts, [&](const auto& e) { return !kept(e.first.first); }) > 0) r->changed();
  std::erase_if(r->lut_records, [&](const auto& e) { return !kept(e.first.first); });
}

// Setting `released` is what makes this lasting: composite and supports refuse from then on, and
// no new compositor is built. A device fault, if there is one, is kept as the reason instead of
// the plain text.
void GpuCanvas::release() const {
  if (!state_.resources) return;
  std::unique_lock lock(state_.resources->lock);
  Resources* r = resources();
  if (!r) return;
  r->changed();
  r->compositor.reset();
  r->released = fault_text(health_).value_or("GPU canvas released");
  r->docs.clear();
  r->luts.clear();
  r->lut_records.clear();
  r->views.clear();
}

bool GpuCanvas::supports(const corvanthel_doc::Document& document) const {
  if (env("CORVANTHEL_CPU_COMPOSE") || document.size.width == 0 || document.size.height == 0 ||
      !state_.resources) {
    return false;
  }
  std::shared_lock lock(state_.resources->lock);
  const Resources* r = resources();
  if (!r || r->released) return false;
  // The compositor answers with a reason for refusal, so no value means yes. Before the first
  // composite there is none to ask, and the plan alone decides, without building a compositor for
  // a mere query.
  if (r->compositor) return !r->compositor->supports(document).has_value();
  return corvanthel_gpu::plan::plan(document).has_value();
}

// Goes through the grounds for refusal first, then picks the area, draws it and settles what is
// owed. Returns the number of tiles uploaded. Textures already in use are replaced only after the
// support and budget checks, so those refusals leave them standing.
corvanthel_base::Expected<std::uint64_t, UiError> GpuCanvas::composite(
    const corvanthel_doc::Document& document, DocRect rect, bool linear,
    std::shared_ptr<const corvanthel_doc::Document> shared) const {
  const std::uint32_t W = document.size.width, H = document.size.height;
  if (W == 0 || H == 0) return declined("empty document");
  if (env("CORVANTHEL_CPU_COMPOSE")) {
    return declined("disabled by CORVANTHEL_CPU_COMPOSE");
  }
  if (auto f = fault_text(health_)) return declined(*f);
  if (!state_.resources) return declined("no GPU canvas");
  std::unique_lock lock(state_.resources->lock);
  Resources* r = resources();
  if (!r) return declined("no GPU canvas");
  if (r->released) return declined(*r->released);
  // Whatever follows may write the tiles (all of it under the lock).
  r->changed();
  gfx::Device& device = const_cast<gfx::Device&>(state_.device);
  gfx::Queue& queue = const_cast<gfx::Queue&>(state_.queue);

  // The compositor is moved out of the record for the length of the call and given back by PutBack
  // below.
  std::shared_ptr<corvanthel_gpu::Compositor> comp = std::move(r->compositor);
  if (!comp) {
    auto made = corvanthel_gpu::Compositor::try_new_with_format(device, r->acc_format);
    if (!made) {
      // A compositor that could not be built is not tried again: the message is stored as the
      // release reason, and later calls stop at the check above.
      r->released = made.error().message;
      return declined(made.error().message);
    }
    comp = std::make_shared<corvanthel_gpu::Compositor>(std::move(*made));
  }
  struct PutBack {
    Resources* r;
    std::shared_ptr<corvanthel_gpu::Compositor>* comp;
    // Runs on every way out, while the lock is still held, since it was declared after the lock.
    // The catch block empties `comp`, so a compositor that threw is not put back.
    ~PutBack() {
      if (*comp) r->compositor = std::move(*comp);
    }
  } put_back{r, &comp};
  comp->set_health(health_);
  std::optional<BudgetSplit> split;
  if (r->budget) {
    split = budget_split(*r->budget);
    comp->resident_budget = split->layers;
    comp->fx_budget = split->fx;
  }
  // Both are assigned each time, to no value when nothing is set, so that a hold or focus from an
  // earlier composite does not linger.
  comp->keep_under = r->hold ? std::optional(corvanthel_doc::LayerId{*r->hold}) : std::nullopt;
  comp->focus =
      r->focus ? std::optional(Rect{(*r->focus)[0], (*r->focus)[1], (*r->focus)[2], (*r->focus)[3]})
               : std::nullopt;

  const gfx::TextureFormat format = format_for(document);
  const std::uint64_t id = document.id.value;
  Rect area = Rect::from_size(0, 0, W, H);
  bool fresh = false;
  const auto existing = r->docs.find(id);
  // Textures of the same size and format are kept, and only the given rectangle is redrawn. Any
  // other case needs new ones, and then the whole document is drawn whatever rectangle was passed.
  if (existing != r->docs.end() && existing->second.size == std::array{W, H} &&
      existing->second.format == format) {
    area = Rect{rect[0], rect[1], rect[2], rect[3]}.intersect(area);
    if (area.is_empty()) area = Rect{};
  } else {
    if (auto refusal = comp->supports(document)) return declined(refusal->text());
    fresh = true;
  }
  const bool whole = area == Rect::from_size(0, 0, W, H);
  // Only a refresh of the whole document is refused for its size; a partial one goes ahead even
  // when the layers exceed their share.
  if (whole && split && comp->working_set(document, area) > split->layers) {
    return declined("layers exceed the GPU memory budget; full refresh on the CPU");
  }
  if (fresh) {
    r->docs.erase(id);
    r->docs.emplace(id, DocTextures::create(device, *r, {W, H}, tile_, format));
  }
  const bool half = format == gfx::TextureFormat::Rgba16Float;
  const gfx::RenderPipeline& encode =
      (half ? r->encode_pipelines_16f : r->encode_pipelines)[linear ? 1 : 0];
  const auto docs_it = r->docs.find(id);
  if (!encode || docs_it == r->docs.end()) {
    return declined(fmt::format("no {} canvas texture or pipeline", gfx::name(format)));
  }
  DocTextures& textures = docs_it->second;
  // With the document shared, only what the views showed of it in their last frames is drawn
  // when they told (the rest is owed, drawn from it when a view shows it); else what is owed is
  // drawn too.
  std::vector<Rect> rects{area};
  // The list is taken and emptied, so it next holds what the views show after this composite. With
  // no views recorded there is nothing to tell visible from hidden, and the whole area is drawn.
  const std::vector<Rect> seen = std::exchange(textures.seen, {});
  if (fresh) {
    textures.owed.clear();
    textures.owed_from.reset();
  } else if (shared && !area.is_empty() && !seen.empty()) {
    // Apart from each other, so that no pixel is drawn twice.
    rects.clear();
    // Seen (0, 0, 10, 10) and (5, 0, 15, 10) become (0, 0, 10, 10) and (10, 0, 15, 10): each new
    // rectangle loses what the earlier ones already cover.
    for (const Rect& v : seen) {
      std::vector<Rect> parts{v.intersect(area)};
      for (const Rect& d : rects) cut_away(parts, d);
      for (const Rect& q : parts)
        if (!q.is_empty()) rects.push_back(q);
    }
    // What was owed inside the rectangle is owed again unless drawn now.
    cut_away(textures.owed, area);
    // The whole area is added as owed, then what is drawn now is cut out of it: for an area of (0,
    // 0, 100, 100) with (0, 0, 40, 100) drawn, (40, 0, 100, 100) stays owed.
    textures.owed.push_back(area);
    for (const Rect& d : rects) cut_away(textures.owed, d);
    at_most(textures.owed, 16);
    // Older debts outside the area now point to this document too, so they will be drawn from its
    // newer state.
    textures.owed_from = shared;
    textures.owed_linear = linear;
  } else {
    rects.insert(rects.end(), textures.owed.begin(), textures.owed.end());
  }
  corvanthel_base::Expected<corvanthel_gpu::Stats, corvanthel_gpu::GpuError> result;
  try {
    result = draw_composite(device, queue, *r, *comp, document, textures, rects, linear);
  } catch (...) {
    // After an exception, neither the half-written tiles nor the compositor can be relied on. Both
    // are dropped, and the fault makes later composites refuse at once.
    health_.mark(health::Fault::lost("the GPU compositor stopped (internal error)"));
    r->docs.erase(id);
    comp.reset();
    return declined("GPU device lost");
  }
  // A device fault may arrive through the health record rather than as an exception or an error
  // result, so it is looked for even after a draw that seemed to work. New textures hold nothing
  // worth showing and are erased; `textures` must not be used after that.
  if (auto f = fault_text(health_)) {
    if (fresh) r->docs.erase(id);
    return declined(*f);
  }
  if (!result) {
    if (fresh) r->docs.erase(id);
    return declined(result.error().message);
  }
  // Nothing was put off in this case, so the debts were drawn together with the area and can be
  // cleared.
  if (!shared || seen.empty()) {
    textures.owed.clear();
    textures.owed_from.reset();
  }
  if (env("CORVANTHEL_GPU_SYNC")) (void)health_.wait(device);
  return result->tiles_uploaded;
}

// Tries three ways in order: the GPU composite, a CPU render of just the damaged rectangle, and a
// CPU render of the whole document. The report names the way that was taken, and `reason` says why
// the GPU was passed over.
RefreshReport GpuCanvas::refresh(std::uint64_t key, const corvanthel_doc::Document& document,
                                 std::optional<DocRect> damage,
                                 const corvanthel_engine::display_color::CanvasDisplay* display,
                                 std::shared_ptr<const corvanthel_doc::Document> shared) const {
  RefreshReport out;
  if (auto f = fault_text(health_)) {
    out.reason = *f;
    out.kind = "lost";
    return out;
  }
  const std::uint32_t W = document.size.width, H = document.size.height;
  const gfx::TextureFormat format = format_for(document);
  // A damage rectangle is of use only if textures of the right size and format already hold the
  // rest of the picture; otherwise everything is redrawn.
  const bool partial = damage && has(key, {W, H}) && format_of(key) == format;
  DocRect rect{0, 0, std::int32_t(W), std::int32_t(H)};
  if (partial) {
    // Damage is clipped to the document, and damage wholly outside it becomes empty. The refresh
    // then ends below with no pixels touched and no error.
    rect = {std::max((*damage)[0], 0), std::max((*damage)[1], 0),
            std::min((*damage)[2], std::int32_t(W)), std::min((*damage)[3], std::int32_t(H))};
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) rect = {0, 0, 0, 0};
  }
  const double start = now_ms();
  const std::uint64_t area =
      std::uint64_t(std::max(rect[2] - rect[0], 0)) * std::uint64_t(std::max(rect[3] - rect[1], 0));
  if (partial && area == 0) {
    out.kind = "rect";
    return out;
  }
  // composite files its textures under the document's own id, so a preview kept under another key
  // would end in the wrong entry. Such a key takes the CPU path.
  if (key == document.id.value) {
    auto done = composite(document, rect, display && display->linear, std::move(shared));
    if (done) {
      out.kind = partial ? "gpu-rect" : "gpu-full";
      out.pixels = area;
      out.compose_ms = now_ms() - start;
      out.gpu_uploads = *done;
      return out;
    }
    out.reason = done.error().message;
  } else {
    out.reason = "preview texture";
  }
  if (partial) {
    corvanthel_compose::Buffer buffer =
        corvanthel_compose::render_tiled(document, Rect{rect[0], rect[1], rect[2], rect[3]}, 256);
    const double t1 = now_ms();
    if (display) buffer = display->texture_buffer(std::move(buffer));
    // False here means that the textures vanished or changed size or format since the check above,
    // for instance when a failed composite erased them. The full upload below then creates them
    // anew.
    if (upload_buffer_rect(key, buffer)) {
      out.kind = "rect";
      out.pixels = area;
      out.compose_ms = t1 - start;
      out.upload_ms = now_ms() - t1;
      return out;
    }
  }
  upload_composite(key, document, display);
  out.kind = "full";
  out.pixels = std::uint64_t(W) * H;
  out.compose_ms = now_ms() - start;
  return out;
}

std::shared_ptr<ui::PaintCallback> paint_callback(const CanvasCallback& callback) {
  return std::make_shared<CanvasPaint>(callback);
}

void GpuCanvas::paint(const ui::Painter& painter, ui::Rect rect, const CanvasCallback& callback) {
  painter.add_callback(rect, paint_callback(callback));
}

bool GpuCanvas::upload_rect(std::uint64_t key, std::array<std::uint32_t, 2> origin,
                            std::array<std::uint32_t, 2> size,
                            std::span<const std::uint8_t> bytes) const {
  if (health_.faulted() || !state_.resources) return false;
  std::unique_lock lock(state_.resources->lock);
  Resources* r = resources();
  if (!r) return false;
  const auto it = r->docs.find(key);
  if (it == r->docs.end()) return false;
  DocTextures& t = it->second;
  // 64-bit, so that neither the byte count nor origin + size can wrap and slip past the two checks
  // below.
  const std::uint64_t w = size[0], h = size[1];
  if (bytes.size() != w * h * bpp_of(t.format)) return false;
  if (origin[0] + w > t.size[0] || origin[1] + h > t.size[1]) return false;
  if (w == 0 || h == 0) return true;
  gfx::Queue& queue = const_cast<gfx::Queue&>(state_.queue);
  r->changed();
  t.write(queue, origin, size, size[0], bytes);
  // The pixels are current now, so they are taken off the debts; otherwise a later catch-up would
  // paint the older document over them.
  settle(t, Rect::from_size(std::int32_t(origin[0]), std::int32_t(origin[1]), std::int32_t(w),
                            std::int32_t(h)));
  t.regenerate_mips(
      const_cast<gfx::Device&>(state_.device), queue, *r,
      {origin[0], origin[1], std::uint32_t(origin[0] + w), std::uint32_t(origin[1] + h)});
  return true;
}

bool GpuCanvas::upload_buffer_rect(std::uint64_t key,
                                   const corvanthel_compose::Buffer& buffer) const {
  // The lock is released between this query and the upload. If the format changes meanwhile, the
  // byte count no longer fits when the bytes per pixel differ, and upload_rect refuses. A negative
  // origin is turned away because the cast would wrap it.
  const auto format = format_of(key);
  if (!format || buffer.rect.x0 < 0 || buffer.rect.y0 < 0) return false;
  std::vector<std::uint8_t> bytes;
  convert_texels(*format, buffer.pixels, bytes);
  return upload_rect(key, {std::uint32_t(buffer.rect.x0), std::uint32_t(buffer.rect.y0)},
                     {std::uint32_t(std::max<std::int64_t>(buffer.rect.width(), 0)),
                      std::uint32_t(std::max<std::int64_t>(buffer.rect.height(), 0))},
                     bytes);
}

void GpuCanvas::upload_buffer_full(std::uint64_t key, const corvanthel_compose::Buffer& buffer,
                                   bool high) const {
  const auto w = std::uint32_t(std::max<std::int64_t>(buffer.rect.width(), 0)),
             h = std::uint32_t(std::max<std::int64_t>(buffer.rect.height(), 0));
  const gfx::TextureFormat format = texture_format(high_, high, w, h);
  std::vector<std::uint8_t> bytes;
  // Converted before the lock is taken, so that painting and other users of the store do not wait
  // for it.
  convert_texels(format, buffer.pixels, bytes);
  if (w == 0 || h == 0 || bytes.size() != std::uint64_t(w) * h * bpp_of(format) ||
      health_.faulted() || !state_.resources) {
    return;
  }
  std::unique_lock lock(state_.resources->lock);
  Resources* r = resources();
  if (!r) return;
  gfx::Device& device = const_cast<gfx::Device&>(state_.device);
  gfx::Queue& queue = const_cast<gfx::Queue&>(state_.queue);
  auto it = r->docs.find(key);
  if (it == r->docs.end() || it->second.size != std::array{w, h} || it->second.format != format) {
    r->docs.erase(key);
    it = r->docs.emplace(key, DocTextures::create(device, *r, {w, h}, tile_, format)).first;
  }
  r->changed();
  it->second.write(queue, {0, 0}, {w, h}, w, bytes);
  settle(it->second, Rect::from_size(0, 0, std::int32_t(w), std::int32_t(h)));
  it->second.regenerate_mips(device, queue, *r, {0, 0, w, h});
}

// Renders and uploads the document in horizontal bands, so that just one band of pixels is in
// memory at a time. The lock is held for each upload but not during rendering, and the record is
// therefore looked up anew each time.
void GpuCanvas::upload_composite(
    std::uint64_t key, const corvanthel_doc::Document& document,
    const corvanthel_engine::display_color::CanvasDisplay* display) const {
  const std::uint32_t W = document.size.width, H = document.size.height;
  if (W == 0 || H == 0 || health_.faulted() || !state_.resources) return;
  const gfx::TextureFormat format = format_for(document);
  gfx::Device& device = const_cast<gfx::Device&>(state_.device);
  gfx::Queue& queue = const_cast<gfx::Queue&>(state_.queue);
  {
    std::unique_lock lock(state_.resources->lock);
    Resources* r = resources();
    if (!r) return;
    r->changed();
    auto it = r->docs.find(key);
    if (it == r->docs.end() || it->second.size != std::array{W, H} || it->second.format != format) {
      r->docs.erase(key);
      r->docs.emplace(key, DocTextures::create(device, *r, {W, H}, tile_, format));
    }
    // The debts are cancelled before the first band, since every pixel is about to be rewritten
    // and a view painted in between must not draw the older document over new bands.
    settle(r->docs.at(key), Rect::from_size(0, 0, std::int32_t(W), std::int32_t(H)));
  }
  const std::int64_t band = corvanthel_compose::band_rows(W);
  const corvanthel_compose::pattern::PreparedPatterns patterns(
      document.patterns, corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
  // Prepared once and used for all the bands; it refers to `patterns`, which must outlive the
  // loop.
  const corvanthel_compose::Ctx ctx = corvanthel_compose::Ctx::for_doc(document, patterns);
  std::vector<std::uint8_t> bytes;
  for (std::int64_t y = 0; y < H; y += band) {
    // The last band may be shorter: with 1000 rows to a band, a height of 2500 gives 0 to 1000,
    // 1000 to 2000 and 2000 to 2500.
    const std::int64_t y1 = std::min<std::int64_t>(y + band, H);
    corvanthel_compose::Buffer buffer = corvanthel_compose::render_tiled_with(
        document, Rect{0, std::int32_t(y), std::int32_t(W), std::int32_t(y1)}, 256, ctx);
    if (health_.faulted()) return;
    if (display) buffer = display->texture_buffer(std::move(buffer));
    convert_texels(format, buffer.pixels, bytes);
    {
      // Between bands, another thread may have removed the textures; the upload then stops without
      // an error.
      std::shared_lock lock(state_.resources->lock);
      const Resources* r = resources();
      if (!r) return;
      const auto it = r->docs.find(key);
      if (it == r->docs.end()) return;
      it->second.write(queue, {0, std::uint32_t(y)}, {W, std::uint32_t(y1 - y)}, W, bytes);
      r->changed();
    }
    // The empty submission sends each band's write on its way instead of letting them pile up, and
    // the poll lets a fault show before the next band is uploaded.
    queue.submit({});
    health_.poll(device);
  }
  if (health_.faulted()) return;
  std::unique_lock lock(state_.resources->lock);
  Resources* r = resources();
  if (!r) return;
  r->changed();
  const auto it = r->docs.find(key);
  // The mip levels are rebuilt once, after the last band, as each would otherwise be built again
  // for every band.
  if (it != r->docs.end()) it->second.regenerate_mips(device, queue, *r, {0, 0, W, H});
}

// Stores the colour table for one document on one display. No bytes means no table, and painting
// falls back to the identity.
void GpuCanvas::set_display_lut(std::uint64_t key, std::uint32_t display, std::uint32_t n,
                                std::optional<std::span<const std::uint8_t>> bytes) const {
  if (health_.faulted() || !state_.resources) return;
  std::unique_lock lock(state_.resources->lock);
  Resources* r = resources();
  if (!r) return;
  r->changed();
  r->lut_records.erase({key, display});
  if (!bytes) {
    r->luts.erase({key, display});
    return;
  }
  // A table needs at least two steps per axis and exactly n * n * n * 4 bytes: 17 steps take
  // 19652. The product is 64-bit because n = 1024 would already give 2^32 and wrap to 0 in 32
  // bits.
  if (n > 1 && bytes->size() == std::uint64_t(n) * n * n * 4) {
    r->luts[{key, display}] =
        lut_bind_group(const_cast<gfx::Device&>(state_.device),
                       const_cast<gfx::Queue&>(state_.queue), r->lut_layout, n, *bytes);
  }
}

}  // namespace corvanthel_ui::gpu_canvas
