// A fresh device per test on the hidden test window of the window backend's tests, whose GL
// context every GPU test of this executable shares.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "corvanthel_gfx/gfx.hpp"
#include "window_fixture.hpp"

namespace gfx_test {

namespace gfx = corvanthel_gfx;

using sdl_test::new_device;
using sdl_test::shared_window;

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new_device();
    ASSERT_TRUE(device) << "no OpenGL 4.5 device (run under scripts/gpu-test)";
    queue = device.queue();
  }

  // Reads `size` texels of mip `level` of `texture` back through a buffer copy, rows packed.
  std::vector<std::uint8_t> read_texture(const gfx::Texture& texture, std::uint32_t level,
                                         gfx::Origin3d origin, gfx::Extent3d size) {
    const std::uint32_t bpp = gfx::bytes_per_texel(texture.format());
    const std::uint32_t row = (size.width * bpp + 255) / 256 * 256;
    const std::uint64_t total = std::uint64_t{row} * size.height * size.depth_or_array_layers;
    auto buffer =
        device.create_buffer({.label = "readback",
                              .size = total,
                              .usage = gfx::buffer_usage::CopyDst | gfx::buffer_usage::MapRead});
    auto enc = device.create_command_encoder("readback");
    enc.copy_texture_to_buffer({texture, level, origin},
                               {buffer, {.bytes_per_row = row, .rows_per_image = size.height}},
                               size);
    queue.submit({enc.finish()});
    auto bytes = buffer.read(0, total);
    if (!bytes) return {};
    std::vector<std::uint8_t> packed;
    for (std::uint32_t z = 0; z < size.depth_or_array_layers; ++z) {
      for (std::uint32_t y = 0; y < size.height; ++y) {
        const auto* start = bytes->data() + (std::uint64_t{z} * size.height + y) * row;
        packed.insert(packed.end(), start, start + std::uint64_t{size.width} * bpp);
      }
    }
    return packed;
  }

  gfx::Device device;
  gfx::Queue queue;
};

}  // namespace gfx_test
