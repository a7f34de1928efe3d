// The texture sizes the compositor derives from its device's limit and a requested limit.
#include "corvanthel_gpu/compositor.hpp"

#include <gtest/gtest.h>

namespace {

using corvanthel_gpu::texture_limits;
using corvanthel_gpu::TextureLimits;

TEST(TextureLimits, FromDeviceAndRequest) {
  const struct {
    std::uint32_t device, requested;
    TextureLimits want;
  } cases[] = {
      {8192, 8192, {8192, 2048, 1024}}, {300, 300, {300, 256, 256}},
      {8192, 100, {256, 256, 256}},     {16384, 1024, {1024, 1024, 1024}},
      {16384, 1023, {1023, 512, 512}},  {2048, 4096, {2048, 2048, 1024}},
      {0, 0, {256, 256, 256}},
  };
  for (const auto& c : cases) {
    const auto got = texture_limits(c.device, c.requested);
    EXPECT_EQ(got.texture_limit, c.want.texture_limit) << c.device << " " << c.requested;
    EXPECT_EQ(got.chunk, c.want.chunk) << c.device << " " << c.requested;
    EXPECT_EQ(got.draw_tile, c.want.draw_tile) << c.device << " " << c.requested;
  }
}

}  // namespace
