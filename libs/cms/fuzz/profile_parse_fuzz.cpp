// Feeds arbitrary bytes to the ICC profile parser. A profile that parses is also turned into its
// pipelines (evaluated at a few points), written, and parsed again: the writer's output must
// always read back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/write.hpp"

using corvanthel_cms::Intent;
using corvanthel_cms::pipeline::Pipeline;
using corvanthel_cms::pipeline::walk_outputs;
using corvanthel_cms::profile::Profile;

namespace {

void evaluate(const Profile& p, Intent intent) {
  const std::size_t channels = p.color_space.channels();
  if (auto fwd = p.device_to_pcs(intent); fwd && channels > 0) {
    const Pipeline pipe{fwd->first, channels, walk_outputs(fwd->first, channels)};
    std::array<float, 16> in{}, out{};
    for (float v : {0.0f, 0.37f, 1.0f}) {
      in.fill(v);
      if (pipe.outputs <= 16) pipe.eval(in, out);
    }
  }
  if (auto back = p.pcs_to_device(intent)) {
    const Pipeline pipe{back->first, 3, walk_outputs(back->first, 3)};
    std::array<float, 16> in{50.0f, 10.0f, -20.0f}, out{};
    if (pipe.outputs <= 16) pipe.eval(in, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = Profile::parse(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation}) {
    evaluate(*parsed, intent);
  }
  const auto written = corvanthel_cms::write::encode(*parsed);
  const auto again = Profile::parse(written);
  if (!again) std::abort();
  if (corvanthel_cms::write::encode(*again) != written) std::abort();
  (void)parsed->content_hash();
  return 0;
}
