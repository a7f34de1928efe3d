// A compositor on a fresh device per test, a composite read back to floats, and the comparison
// of a GPU composite with the CPU compositor's `render_tiled` of the same document.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "gpu_fixture.hpp"

namespace gpu_test {

namespace gfx = corvanthel_gfx;
using corvanthel_compose::Rgba;
using corvanthel_geom::Rect;
using corvanthel_gpu::Compositor;
using corvanthel_gpu::GpuError;
using corvanthel_gpu::GpuErrorCode;
using corvanthel_gpu::Stats;

inline float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16, exp = (h >> 10) & 0x1Fu, man = h & 0x3FFu;
  if (exp == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(man), -24);
  if (exp == 31) return std::bit_cast<float>(sign | 0x7F800000u | (man << 13));
  return std::bit_cast<float>(sign | ((exp + 112) << 23) | (man << 13));
}

class CompositorTest : public gfx_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!device) return;
    auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
    ASSERT_TRUE(c.has_value()) << c.error();
    compositor = std::move(*c);
  }

  struct Result {
    corvanthel_base::Expected<Stats, GpuError> stats;
    std::vector<Rgba> pixels;  // the view clipped to the document, row by row
    std::vector<Rect> tiles;   // draw tiles in callback order
  };

  // One composite of `view` submitted and read back.
  Result composite(Compositor& c, const corvanthel_doc::Document& d, const Rect& view,
                   bool split = true) {
    const Rect v = view.intersect(Rect::from_size(0, 0, d.size.width, d.size.height));
    const auto w = std::uint32_t(std::max<std::int64_t>(v.width(), 1)),
               h = std::uint32_t(std::max<std::int64_t>(v.height(), 1));
    auto out =
        device.create_texture({.label = "zv_test_view",
                               .size = {w, h, 1},
                               .format = c.acc_format,
                               .usage = gfx::texture_usage::CopyDst | gfx::texture_usage::CopySrc});
    Result r;
    auto encoder = device.create_command_encoder("zv_test");
    const corvanthel_gpu::TileCallback callback =
        [&](gfx::CommandEncoder& e, const corvanthel_gpu::Tex& acc, const Rect& tile) {
          r.tiles.push_back(tile);
          e.copy_texture_to_texture(
              {acc.texture, 0, {}},
              {out, 0, {std::uint32_t(tile.x0 - v.x0), std::uint32_t(tile.y0 - v.y0), 0}},
              {std::uint32_t(tile.width()), std::uint32_t(tile.height()), 1});
        };
    r.stats = c.encode_inner(device, queue, encoder, d, view, callback, split);
    if (!r.stats || v.is_empty()) return r;
    queue.submit({encoder.finish()});
    const auto bytes = read_texture(out, 0, {}, {w, h, 1});
    r.pixels.resize(std::size_t(w) * h);
    if (c.acc_format == gfx::TextureFormat::Rgba32Float) {
      if (bytes.size() == r.pixels.size() * 16)
        std::memcpy(r.pixels.data(), bytes.data(), bytes.size());
    } else if (bytes.size() == r.pixels.size() * 8) {
      for (std::size_t i = 0; i < r.pixels.size() * 4; ++i) {
        std::uint16_t bits;
        std::memcpy(&bits, bytes.data() + 2 * i, 2);
        r.pixels[i / 4][i % 4] = half_to_float(bits);
      }
    }
    return r;
  }
  Result composite(const corvanthel_doc::Document& d, const Rect& view, bool split = true) {
    return composite(compositor, d, view, split);
  }
  Result composite(const corvanthel_doc::Document& d) {
    return composite(d, Rect::from_size(0, 0, d.size.width, d.size.height));
  }

  // The whole document on the GPU against `render_tiled`, premultiplied, within `tolerance` per
  // channel; the number of pixels that differ by more.
  std::size_t differing(const corvanthel_doc::Document& d, float tolerance, const std::string& what,
                        Compositor* c = nullptr) {
    const Rect canvas = Rect::from_size(0, 0, d.size.width, d.size.height);
    const auto gpu = composite(c ? *c : compositor, d, canvas);
    EXPECT_TRUE(gpu.stats.has_value())
        << what << ": " << (gpu.stats ? "" : gpu.stats.error().message);
    if (!gpu.stats) return canvas.area();
    const auto cpu = corvanthel_compose::render_tiled(d, canvas, 64);
    return apart(gpu.pixels, cpu.pixels, d.size.width, what, tolerance);
  }

  // The number of pixels of `got` (rows of `width`) that differ from `want` by more than
  // `tolerance` in alpha or a premultiplied channel; the first three are reported.
  static std::size_t apart(std::span<const Rgba> got, std::span<const Rgba> want,
                           std::uint32_t width, const std::string& what,
                           float tolerance = 1.0f / 255.0f) {
    EXPECT_EQ(got.size(), want.size()) << what;
    std::size_t bad = 0;
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
      const Rgba& g = got[i];
      const Rgba& k = want[i];
      bool ok = std::abs(g[3] - k[3]) <= tolerance;
      for (std::size_t ch = 0; ch < 3; ++ch)
        ok = ok && std::abs(g[ch] * g[3] - k[ch] * k[3]) <= tolerance;
      if (!ok && bad++ < 3)
        ADD_FAILURE() << what << ": pixel (" << i % width << ", " << i / width << ") got " << g[0]
                      << " " << g[1] << " " << g[2] << " " << g[3] << ", want " << k[0] << " "
                      << k[1] << " " << k[2] << " " << k[3];
    }
    return bad;
  }

  Compositor compositor;
};

}  // namespace gpu_test
