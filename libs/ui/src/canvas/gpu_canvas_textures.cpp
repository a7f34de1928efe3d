// The GPU canvas's document textures: the tiles with their mip levels and uniforms, writing
// pixels into them, and regenerating the mip levels of a changed rectangle.
#include <algorithm>
#include <cstring>

#include "corvanthel_ui/gpu_canvas.hpp"

namespace corvanthel_ui::gpu_canvas {

// Builds one texture per rectangle that tile_rects returns for the document size, each with its
// own mip chain. Levels start without content from here: write fills level 0 and regenerate_mips
// derives the rest from it.
DocTextures DocTextures::create(gfx::Device& device, const Resources& resources,
                                std::array<std::uint32_t, 2> size, std::uint32_t tile,
                                gfx::TextureFormat format) {
  DocTextures out;
  out.size = size;
  out.format = format;
  for (const TileRect& rect : tile_rects(size[0], size[1], tile)) {
    Tile t;
    t.rect = rect;
    const std::uint32_t levels = mip_levels(rect.width, rect.height);
    gfx::TextureDescriptor d;
    d.label = "zv_canvas_tile";
    d.size = {rect.width, rect.height, 1};
    d.mip_level_count = levels;
    d.format = format;
    // RenderAttachment is needed because regenerate_mips draws into the smaller levels, and
    // TextureBinding because it samples the level above while doing so. CopyDst serves the uploads
    // in write.
    d.usage = gfx::texture_usage::CopySrc | gfx::texture_usage::CopyDst |
              gfx::texture_usage::TextureBinding | gfx::texture_usage::RenderAttachment;
    t.texture = device.create_texture(d);
    // One view per level lets a mip pass read level i - 1 while rendering into level i of the same
    // texture. The view made after the loop spans the whole chain and goes into the bind group.
    for (std::uint32_t i = 0; i < levels; ++i) {
      gfx::TextureViewDescriptor vd;
      vd.label = "zv_canvas_tile";
      vd.base_mip_level = i;
      vd.mip_level_count = 1;
      t.levels.push_back(t.texture.create_view(vd));
    }
    t.view = t.texture.create_view();
    // The uniform holds the tile's place in document pixels as x, y, width, height: four floats,
    // 16 bytes.
    const std::array<float, 4> floats{float(rect.x), float(rect.y), float(rect.width),
                                      float(rect.height)};
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), floats.data(), 16);
    t.uniform = init_buffer(device, "zv_canvas_tile", bytes);
    t.bind_group = device.create_bind_group(
        {"zv_canvas_tile",
         resources.tile_layout,
         {{0, t.view}, {1, gfx::BufferBinding{t.uniform, 0, std::nullopt}}}});
    out.tiles.push_back(std::move(t));
  }
  return out;
}

// Copies a block of pixels into level 0 of the tiles it overlaps, clipped to each one. The smaller
// levels stay as they were until regenerate_mips runs. row_width is the source stride in texels,
// not bytes.
void DocTextures::write(gfx::Queue& queue, std::array<std::uint32_t, 2> origin,
                        std::array<std::uint32_t, 2> size, std::uint32_t row_width,
                        std::span<const std::uint8_t> bytes) const {
  const std::uint64_t bpp = gfx::bytes_per_texel(format);
  // The sums are done in 64 bits so that origin plus size cannot wrap around.
  const std::uint64_t x = origin[0], y = origin[1], w = size[0], h = size[1];
  for (const Tile& t : tiles) {
    const std::uint64_t ix0 = std::max<std::uint64_t>(x, t.rect.x),
                        iy0 = std::max<std::uint64_t>(y, t.rect.y);
    const std::uint64_t ix1 =
                            std::min<std::uint64_t>(x + w, std::uint64_t(t.rect.x) + t.rect.width),
                        iy1 =
                            std::min<std::uint64_t>(y + h, std::uint64_t(t.rect.y) + t.rect.height);
    if (ix0 >= ix1 || iy0 >= iy1) continue;
    // Finds the first source texel belonging to this tile. With x = 100, a tile starting at 256
    // and 4 bytes per texel, the first row begins 156 texels in, at byte 624.
    const std::uint64_t offset = ((iy0 - y) * row_width + (ix0 - x)) * bpp;
    // subspan needs an offset within the data, so a tile whose part begins past the end is
    // skipped.
    if (offset >= bytes.size()) continue;
    queue.write_texture(
        {t.texture, 0, {std::uint32_t(ix0 - t.rect.x), std::uint32_t(iy0 - t.rect.y), 0}},
        bytes.subspan(offset), {0, std::uint32_t(row_width * bpp), std::nullopt},
        {std::uint32_t(ix1 - ix0), std::uint32_t(iy1 - iy0), 1});
  }
}

// Redraws levels 1 to last inside the given rectangles, which are {x0, y0, x1, y1} in document
// pixels with exclusive ends. Larger levels are remembered in stale_from and stale for a later
// call to catch up on.
void DocTextures::regenerate_mips(gfx::Device& device, gfx::Queue& queue,
                                  const Resources& resources,
                                  std::span<const std::array<std::uint32_t, 4>> rects,
                                  std::uint32_t last) {
  const bool half = format == gfx::TextureFormat::Rgba16Float;
  // A render pipeline is tied to its target format, so half-float tiles need their own.
  const gfx::RenderPipeline& pipe = half ? resources.mip_pipeline_16f : resources.mip_pipeline;
  if (!pipe) return;
  const auto empty = [](const std::array<std::uint32_t, 4>& r) {
    return r[0] >= r[2] || r[1] >= r[3];
  };
  const auto join = [&](const std::array<std::uint32_t, 4>& a,
                        const std::array<std::uint32_t, 4>& b) {
    // Empty inputs are dropped, since an all-zero rectangle would stretch the bounds to the
    // document origin.
    if (empty(a)) return b;
    if (empty(b)) return a;
    return std::array{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]),
                      std::max(a[3], b[3])};
  };
  std::size_t levels = 1;
  for (const Tile& t : tiles) levels = std::max(levels, t.levels.size());
  std::vector<std::array<std::uint32_t, 4>> areas;
  std::array<std::uint32_t, 4> around{};
  for (const auto& r : rects)
    if (!empty(r)) {
      areas.push_back(r);
      around = join(around, r);
    }
  // What a change left stale of the levels rebuilt now is rebuilt with them; what stays behind
  // after them is the change and what was stale before.
  const std::array<std::uint32_t, 4> behind = join(around, stale_from != 0 ? stale : around);
  if (stale_from != 0 && stale_from <= last && !empty(stale)) areas.push_back(stale);
  // stale_from is the first level left behind, with 0 meaning none. With 6 levels and last = 2 it
  // becomes 3; a following call with last = 4 adds the stale area to its work and moves it to 5.
  if (std::uint64_t(last) + 1 < levels) {
    stale_from = last + 1;
    stale = behind;
  } else {
    stale_from = 0;
  }
  // This comes after the bookkeeping, so a call with last = 0 still records its change as stale
  // from level 1.
  if (areas.empty() || last == 0) return;
  gfx::CommandEncoder encoder = device.create_command_encoder("zv_mips");
  std::vector<std::vector<LevelSpan>> spans;
  for (const Tile& t : tiles) {
    if (t.levels.size() < 2) continue;
    spans.clear();
    for (const auto& rect : areas) {
      const std::uint64_t ix0 = std::max<std::uint64_t>(rect[0], t.rect.x),
                          iy0 = std::max<std::uint64_t>(rect[1], t.rect.y);
      const std::uint64_t ix1 = std::min<std::uint64_t>(rect[2],
                                                        std::uint64_t(t.rect.x) + t.rect.width),
                          iy1 = std::min<std::uint64_t>(rect[3],
                                                        std::uint64_t(t.rect.y) + t.rect.height);
      if (ix0 >= ix1 || iy0 >= iy1) continue;
      // Spans are in tile coordinates: a rectangle from x = 200 to 300 covers 0 to 44 in a tile
      // starting at 256.
      spans.push_back(mip_spans({std::uint32_t(ix0 - t.rect.x), std::uint32_t(iy0 - t.rect.y)},
                                {std::uint32_t(ix1 - t.rect.x), std::uint32_t(iy1 - t.rect.y)},
                                {t.rect.width, t.rect.height}, std::uint32_t(t.levels.size())));
    }
    if (spans.empty()) continue;
    // Levels go in ascending order, each in its own pass, because level i is sampled from the
    // freshly drawn level i - 1.
    for (std::size_t i = 1; i < t.levels.size() && i <= last; ++i) {
      gfx::BindGroup group = device.create_bind_group(
          {"zv_mip", resources.mip_layout, {{0, t.levels[i - 1]}, {1, resources.mip_sampler}}});
      // Load keeps the pixels outside the scissor rectangles, which are still valid.
      gfx::RenderPass pass = encoder.begin_render_pass(
          {"zv_mip", {{t.levels[i], gfx::LoadOp::Load, gfx::StoreOp::Store, {}}}});
      bool bound = false;
      for (const auto& level : spans) {
        // The entry at i - 1 belongs to level i, as level 0 is never redrawn.
        const LevelSpan& s = level[i - 1];
        if (s.hi[0] <= s.lo[0] || s.hi[1] <= s.lo[1]) continue;
        if (!bound) {
          pass.set_pipeline(pipe);
          pass.set_bind_group(0, group);
          bound = true;
        }
        pass.set_scissor_rect(s.lo[0], s.lo[1], s.hi[0] - s.lo[0], s.hi[1] - s.lo[1]);
        pass.draw(3);
      }
      pass.end();
    }
  }
  queue.submit({encoder.finish()});
}

}  // namespace corvanthel_ui::gpu_canvas
