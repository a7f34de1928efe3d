/*
 * Turns a planned pass into what the compose shader takes: a fixed block of parameter bytes, the
 * flags that say which inputs are bound, a lookup row for 8-bit sources, and shader source
 * specialised for one mode, kind and flag set. op_words() writes the block through Words and gets
 * its flags from op_flags(), so the flags agree with the places written beside them. The order of
 * the writes is the layout of the block, and a change to it has to be made in the shader too.
 */
#include "corvanthel_gpu/shader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_gpu/plan.hpp"

namespace corvanthel_gpu::shader {

namespace {

// Appends 32-bit words little-endian, whatever the host order.
class Words {
 public:
  // The cursor is not checked against the end of the array, so the writes for one block must add
  // up to no more than kOpBytes.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void vec4(const plan::Vec4& v) {
    for (float x : v) f32(x);
  }
  // A missing place is still written, as four zeros, so that the fields after it keep their
  // offsets.
  void place(const std::optional<TexPlace>& p) {
    i32(p ? p->x : 0);
    i32(p ? p->y : 0);
    i32(p ? p->width : 0);
    i32(p ? p->height : 0);
  }
  [[nodiscard]] const std::array<std::uint8_t, kOpBytes>& bytes() const { return bytes_; }
  [[nodiscard]] std::size_t at() const { return at_; }

 private:
  std::array<std::uint8_t, kOpBytes> bytes_{};
  std::size_t at_ = 0;
};

}  // namespace

std::uint32_t op_flags(const plan::Pass& pass, bool layer, bool mask) {
  std::uint32_t flags = pass.flags;
  if (layer) flags |= F_TEX;
  if (pass.gradient) flags |= F_GRADIENT;
  if (pass.luts.size() > kLutBlockRows) flags |= F_LUT_TEX;
  // F_MASK says that the pass has a mask, F_MASK_TEX that a texture is bound for it. A mask
  // without tiles has the first alone and is described by its default value.
  if (pass.mask) {
    flags |= F_MASK;
    if (mask) flags |= F_MASK_TEX;
  }
  return flags;
}

// Packs three 256-entry tables side by side in one row: byte 10 of channel 1 is at 1 * 256 + 10 =
// 266. The row must hold at least 768 values; channels without a table stay zero.
std::vector<float> byte_levels_row(std::span<const std::vector<float>> rows) {
  std::vector<float> out(plan::kLutWidth, 0.0f);
  for (std::size_t ch = 0; ch < 3 && ch < rows.size(); ++ch)
    for (int k = 0; k < 256; ++k) {
      // The program's lookup, which is the CPU compositor's, at the value the texel fetch gives
      // for byte k: the byte times the float nearest 1 / 255, as the software rasteriser
      // converts it (not always the quotient).
      out[ch * 256 + std::size_t(k)] =
          corvanthel_compose::adjust::lerp_table(rows[ch], float(k) * (1.0f / 255.0f));
    }
  return out;
}

// The definitions come before the shared source so that its preprocessor conditions see them.
std::string specialised_source(std::int32_t mode, std::int32_t kind, std::uint32_t flags) {
  const std::string sink =
      (flags & F_SINK) != 0
          ? fmt::format("#define SINK 1\n#define ENCODE_SRGB {}\n#define SINK_KEEP_ABOVE_ONE {}\n",
                        (flags & F_SINK_SRGB) != 0 ? 1 : 0, (flags & F_SINK_HIGH) != 0 ? 1 : 0)
          : std::string();
  return fmt::format("#define FIXED_MODE {}\n#define FIXED_KIND {}\n#define FIXED_FLAGS {}u\n{}{}",
                     mode, kind, flags, sink, compose_source());
}

std::array<std::uint8_t, kOpBytes> op_words(const plan::Pass& pass,
                                            const std::optional<TexPlace>& layer,
                                            const std::optional<TexPlace>& mask,
                                            const std::optional<corvanthel_geom::Rect>& map) {
  // Eight scalar words take 32 bytes, the two places reach 64, the colour and p0 to p3 reach 144,
  // the map 160 and p4 176. The zero words fill up their groups, so each group of four starts at a
  // multiple of 16 bytes.
  Words w;
  w.i32(pass.mode);
  w.i32(pass.kind);
  w.u32(op_flags(pass, layer.has_value(), mask.has_value()));
  w.u32(0);
  w.f32(pass.opacity);
  // Without a mask use the shader's mask value is 1 - 0 × (1 - 1) = 1 whatever the flags say.
  w.f32(pass.mask ? pass.mask->density : 0.0f);
  w.f32(pass.mask ? pass.mask->default_value : 1.0f);
  w.f32(0.0f);
  w.place(layer);
  w.place(pass.mask ? mask : std::nullopt);
  w.vec4(pass.color);
  w.vec4(pass.p0);
  w.vec4(pass.p1);
  w.vec4(pass.p2);
  w.vec4(pass.p3);
  if (map) {
    w.i32(map->x0);
    w.i32(map->y0);
    // Subtracted in 64 bits: an x0 of -2000000000 with an x1 of 2000000000 overflows 32 bits and
    // is held at INT32_MAX. An inverted rectangle gives 0.
    w.i32(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t(map->x1) - map->x0, 0, INT32_MAX)));
    w.i32(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t(map->y1) - map->y0, 0, INT32_MAX)));
  } else {
    w.place(std::nullopt);
  }
  w.vec4(pass.p4);
  return w.bytes();
}

}  // namespace corvanthel_gpu::shader
