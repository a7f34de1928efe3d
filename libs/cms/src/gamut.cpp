// The gamut check and display lookup tables.
#include "corvanthel_cms/gamut.hpp"

#include <fmt/format.h>
#include <corvanthel_base/panic.hpp>

#include <cmath>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/lut3d.hpp"
#include "corvanthel_cms/transform.hpp"
#include "numeric.hpp"
#include "transform/core.hpp"

namespace corvanthel_cms::gamut {

using pipeline::Pipeline;
using pipeline::Stage;
using profile::ColorSpace;

namespace {

Pipeline make(std::vector<Stage> stages, std::size_t inputs) {
  Pipeline p;
  p.inputs = inputs;
  // Has to run before the stages are moved away in the next statement.
  p.outputs = pipeline::walk_outputs(stages, inputs);
  p.stages = std::move(stages);
  return p;
}

// The grid of the delta E table and the channels it reads, by source colour space.
std::pair<std::vector<std::size_t>, std::size_t> table_shape(const ColorSpace& cs) {
  const std::size_t n = cs.channels();
  if (cs.is<ColorSpace::Unknown>()) return {{}, 0};
  if (cs.is<ColorSpace::Color>()) {
    if (n == 1) return {{256}, 1};
    if (n == 4) return {{17, 17, 17, 17}, 4};
    if (n == 3) return {{33, 33, 33}, 3};
    return {{}, n};
  }
  if (cs.is<ColorSpace::Gray>()) return {{256}, 1};
  if (cs.is<ColorSpace::Cmyk>()) return {{17, 17, 17, 17}, 4};
  return {{33, 33, 33}, 3};
}

}  // namespace

// Compares two routes from source to Lab: one direct, one through the destination and back. Where
// the destination can't reproduce a colour the routes part, and the distance between them is the
// delta E.
corvanthel_base::Expected<GamutCheck, CmsError> GamutCheck::create(
    const profile::Profile& source, const profile::Profile& destination, float threshold) {
  const profile::Profile& lab = builtin::profile(builtin::Builtin::LabD50);
  const Intent rel = Intent::RelativeColorimetric;
  auto direct = transform::link_stages(source, lab, rel, false);
  if (!direct) return std::unexpected(direct.error());
  auto there = transform::link_stages(source, destination, rel, false);
  if (!there) return std::unexpected(there.error());
  auto back = transform::link_stages(destination, lab, rel, false);
  if (!back) return std::unexpected(back.error());
  std::vector<Stage> via = std::move(*there);
  // This clamp cuts off what the destination can't hold. Without it, out-of-range device values
  // could pass through and convert back unharmed, hiding the loss.
  via.emplace_back(Stage::Clamp{});
  via.insert(via.end(), std::make_move_iterator(back->begin()),
             std::make_move_iterator(back->end()));

  const std::size_t inputs = source.color_space.channels();
  GamutCheck check;
  check.direct = make(std::move(*direct), inputs);
  check.via_destination = make(std::move(via), inputs);
  check.threshold = threshold;
  auto [grid, channels] = table_shape(source.color_space);
  check.channels = channels;
  if (!grid.empty()) {
    // Reads the two pipelines stored in check just above, so they must be set before the table is
    // sampled.
    const auto node = [&](std::span<const float> in) {
      std::array<float, 16> a{};
      std::array<float, 16> b{};
      check.direct.eval(in, a);
      check.via_destination.eval(in, b);
      // The Lab outputs are encoded in 0..1, so differences are scaled by 100 for L and 255 for a
      // and b. The offset of 128 cancels out in a difference.
      const float dl = 100.0f * (a[0] - b[0]);
      const float da = 255.0f * (a[1] - b[1]);
      const float db = 255.0f * (a[2] - b[2]);
      return std::sqrt((dl * dl + da * da) + db * db);
    };
    check.table = clut::Clut::sample(grid, node);
  }
  return check;
}

// Looks the result up in the table when there is one, which gives an interpolated value. Otherwise
// it runs both pipelines for the exact one.
float GamutCheck::delta_e(std::span<const float> values) const {
  if (table) {
    if (values.size() < channels) {
      corvanthel_base::panic(fmt::format("index out of bounds: the len is {} but the index is {}",
                                         values.size(), channels - 1));
    }
    std::array<float, 16> in{};
    // Copies only the channels that the table reads; values may hold more, and the extra ones are
    // ignored.
    for (std::size_t i = 0; i < channels && i < 16; ++i) in[i] = detail::clamp01(values[i]);
    std::array<float, 16> out{};
    table->eval(in, out);
    return out[0];
  }
  std::array<float, 16> a{};
  std::array<float, 16> b{};
  direct.eval(values, a);
  via_destination.eval(values, b);
  return std::hypot(std::hypot(100.0f * (a[0] - b[0]), 255.0f * (a[1] - b[1])),
                    255.0f * (a[2] - b[2]));
}

}  // namespace corvanthel_cms::gamut

namespace corvanthel_cms::lut3d {

Lut3d Lut3d::from_transform(const transform::Transform& t, std::size_t size) {
  if (t.in_channels() != 3 || (t.out_channels() != 1 && t.out_channels() != 3)) {
    corvanthel_base::panic("display LUTs need a 3\u21923 or 3\u21921 transform");
  }
  // Two nodes are the minimum, because last below would be 0 for a single one and the coordinates
  // would divide by it.
  if (size < 2) corvanthel_base::panic("LUT size");
  Lut3d lut;
  lut.size = size;
  lut.data.resize(size * size * size);
  const float last = static_cast<float>(size - 1);
  std::array<float, 16> out{};
  for (std::size_t b = 0; b < size; ++b) {
    for (std::size_t g = 0; g < size; ++g) {
      for (std::size_t r = 0; r < size; ++r) {
        const std::array<float, 3> in{static_cast<float>(r) / last, static_cast<float>(g) / last,
                                      static_cast<float>(b) / last};
        t.pipeline().eval(in, out);
        // Red varies fastest and blue slowest: with size 33, r = 1, g = 2, b = 0 lands in entry
        // 67.
        auto& e = lut.data[(b * size + g) * size + r];
        // A single output channel is spread over red, green and blue, so the result is grey. The
        // fourth value is a constant 1.
        e = t.out_channels() == 1 ? std::array<float, 4>{out[0], out[0], out[0], 1.0f}
                                  : std::array<float, 4>{out[0], out[1], out[2], 1.0f};
      }
    }
  }
  return lut;
}

// Writes four bytes per entry in the order of the table, so red still varies fastest.
std::vector<std::uint8_t> Lut3d::to_rgba8() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size() * 4);
  for (const auto& e : data) {
    for (float v : e) bytes.push_back(detail::encode_u8(v));
  }
  return bytes;
}

}  // namespace corvanthel_cms::lut3d
