#include "corvanthel_text/psd.hpp"

#include <bit>
#include <cmath>

#include "corvanthel_psd/io.hpp"

namespace corvanthel_text::psd {

namespace P = corvanthel_psd;

namespace {

constexpr std::size_t kTextDescriptorOffset = 52;

double read_f64(std::span<const std::uint8_t> d, std::size_t at) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = (bits << 8) | d[at + i];
  return std::bit_cast<double>(bits);
}

}  // namespace

P::Descriptor default_warp_descriptor() {
  P::Descriptor warp(P::UnicodeString::new_nul(""), P::Id("warp"));
  warp.with("warpStyle", P::Value{P::Value::Enum{P::Id("warpStyle"), P::Id("warpNone")}});
  warp.with("warpValue", P::Value{P::Value::Double{0.0}});
  warp.with("warpPerspective", P::Value{P::Value::Double{0.0}});
  warp.with("warpPerspectiveOther", P::Value{P::Value::Double{0.0}});
  warp.with("warpRotate", P::Value{P::Value::Enum{P::Id("Ornt"), P::Id("Hrzn")}});
  return warp;
}

std::optional<TySh> parse_tysh(std::span<const std::uint8_t> data) {
  if (data.size() < kTextDescriptorOffset) return std::nullopt;
  TySh out;
  for (std::size_t i = 0; i < 6; ++i) out.transform.m[i] = read_f64(data, 2 + 8 * i);
  auto text = P::VersionedDescriptor::parse_prefix(data.subspan(kTextDescriptorOffset));
  if (!text) return std::nullopt;
  out.text = std::move(text->first.descriptor);
  std::size_t pos = kTextDescriptorOffset + text->second;
  if (data.size() - pos >= 2) {
    if (auto warp = P::VersionedDescriptor::parse_prefix(data.subspan(pos + 2))) {
      out.warp = std::move(warp->first.descriptor);
      pos += 2 + warp->second;
    }
  }
  for (auto& b : out.bounds) {
    if (data.size() - pos < 4) break;
    const std::uint32_t bits = (std::uint32_t{data[pos]} << 24) | (std::uint32_t{data[pos + 1]} << 16) |
                               (std::uint32_t{data[pos + 2]} << 8) | data[pos + 3];
    b = std::bit_cast<float>(bits);
    pos += 4;
  }
  return out;
}

P::Bytes write_tysh(const TySh& block) {
  P::Bytes out;
  P::put_u16(out, 1);
  for (double v : block.transform.m) P::put_f64(out, v);
  P::put_u16(out, 50);
  // Each descriptor as a versioned one (version 16), written in place rather than copied.
  P::put_u32(out, 16);
  block.text.write(out);
  P::put_u16(out, 1);
  P::put_u32(out, 16);
  if (block.warp) {
    block.warp->write(out);
  } else {
    default_warp_descriptor().write(out);
  }
  for (float b : block.bounds) P::put_u32(out, std::bit_cast<std::uint32_t>(b));
  return out;
}

std::optional<corvanthel_geom::Affine> tysh_delta(std::span<const std::uint8_t> old_block,
                                                  std::span<const std::uint8_t> new_block) {
  const auto a = parse_tysh(old_block);
  const auto b = parse_tysh(new_block);
  if (!a || !b) return std::nullopt;
  const auto [xx, xy, yx, yy, tx, ty] = a->transform.m;
  const auto [nxx, nxy, nyx, nyy, ntx, nty] = b->transform.m;
  const double det = xx * yy - xy * yx;
  // A placement too close to singular has no usable inverse. A NaN determinant is refused as
  // well (the comparison is written so that it fails): it comes from a stored transform holding a
  // NaN or an infinity, whose inverse would be NaN throughout, and a delta built from it would
  // write NaN into every point of the frame it moves. Without a delta the caller moves no frame
  // by it: it gives up that patch or tries another candidate, as for a singular placement.
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const double i = 1.0 / det;
  const double h = i * (yx * ty - yy * tx);
  const double k = i * (xy * tx - xx * ty);
  return corvanthel_geom::Affine{{yy * i * nxx - xy * i * nyx, yy * i * nxy - xy * i * nyy,
                                  -yx * i * nxx + xx * i * nyx, -yx * i * nxy + xx * i * nyy,
                                  ntx + h * nxx + k * nyx, nty + h * nxy + k * nyy}};
}

}  // namespace corvanthel_text::psd
