// The planes of a smart object's filter-effects item: its smart filter mask and its unfiltered
// pixels.
#include <fmt/format.h>
#include <cstring>
#include <new>

#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/packbits.hpp"

namespace corvanthel_io::smart_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_raster::Rect;
using corvanthel_raster::Surface;

constexpr std::int64_t kLargestSide = 300000;
constexpr std::size_t kTransparencySlot = 25;

std::uint32_t depth_of(SampleType sample) {
  switch (sample) {
    case SampleType::U8: return 8;
    case SampleType::U16: return 16;
    case SampleType::F32: return 32;
  }
  return 8;
}

std::size_t colour_planes(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

// Whether a stored alpha sample (native order) is at most 0.
bool transparent(const std::uint8_t* sample, SampleType type) {
  switch (type) {
    case SampleType::U8: return sample[0] == 0;
    case SampleType::U16: return sample[0] == 0 && sample[1] == 0;
    case SampleType::F32: {
      float v;
      std::memcpy(&v, sample, sizeof v);
      return v <= 0.0f;
    }
  }
  return false;
}

Rect document_rect(const psd::layer::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
psd::layer::Rect file_rect(const Rect& r) { return {r.y0, r.x0, r.y1, r.x1}; }

// A plane compressed as filter-effects items store them: PackBits at 8 and 16 bits, ZIP with
// prediction at 32; raw when that fails, and the samples as they are when raw fails too. Their
// PackBits rows are counted in 4 bytes, as in large documents.
psd::EffectsPlane compressed(std::vector<std::uint8_t> plane, const Rect& rect,
                             std::uint16_t depth) {
  const psd::PlaneLayout layout{1, static_cast<std::uint64_t>(rect.width()),
                                static_cast<std::uint64_t>(rect.height()), depth, true};
  const psd::Compression method =
      depth == 32 ? psd::Compression::ZipPredicted : psd::Compression::Rle;
  if (auto packed = psd::encode_planes(method, plane, layout)) return {std::move(*packed), method};
  if (auto raw = psd::encode_planes(psd::Compression::Uncompressed, plane, layout))
    return {std::move(*raw), psd::Compression::Uncompressed};
  return {std::move(plane), psd::Compression::Uncompressed};
}

// Splits `count` stored pixels of `Spp` samples at `src` into the big-endian planes at `dst`
// (sample i of plane c at dst[c] + i × the sample size). With `white` (the samples of one pixel),
// the colour samples of pixels whose alpha code is 0 come from it; `flip` is XORed into each
// channel's codes (all ones for an inverted channel).
template <typename Code, std::size_t Spp>
void split_run(const std::uint8_t* src, std::size_t count, const Code* white, const Code* flip,
               std::uint8_t* const* dst) {
  constexpr std::size_t kColours = Spp - 1;
  for (std::size_t x = 0; x < count; ++x) {
    Code codes[Spp];
    std::memcpy(codes, src + x * Spp * sizeof(Code), sizeof codes);
    if (white && codes[kColours] == 0) std::memcpy(codes, white, kColours * sizeof(Code));
    for (std::size_t c = 0; c < Spp; ++c) {
      const Code v = static_cast<Code>(codes[c] ^ flip[c]);
      if constexpr (sizeof(Code) == 2) {
        dst[c][2 * x] = static_cast<std::uint8_t>(v >> 8);
        dst[c][2 * x + 1] = static_cast<std::uint8_t>(v);
      } else {
        dst[c][x] = v;
      }
    }
  }
}

template <typename Code>
using SplitRun = void (*)(const std::uint8_t*, std::size_t, const Code*, const Code*,
                          std::uint8_t* const*);

template <typename Code>
SplitRun<Code> split_for(std::size_t spp) {
  switch (spp) {
    case 1: return split_run<Code, 1>;
    case 2: return split_run<Code, 2>;
    case 3: return split_run<Code, 3>;
    case 4: return split_run<Code, 4>;
    case 5: return split_run<Code, 5>;
    case 6: return split_run<Code, 6>;
    case 7: return split_run<Code, 7>;
    default: return split_run<Code, 8>;
  }
}

// A PackBits plane written a row at a time: a table of 4-byte big-endian row lengths, then the
// packed rows, the bytes `encode_planes` gives for the whole plane with 4-byte row counts. Room
// for the largest result is reserved but only the bytes written are touched.
class PackedPlane {
 public:
  PackedPlane(std::size_t rows, std::size_t row_len)
      : scratch_(psd::packbits::max_packed(row_len)) {
    // Address space only; when even that cannot be had the plane grows as it is written.
    try {
      out_.reserve(rows * 4 + rows * scratch_.size());
    } catch (const std::bad_alloc&) {}
    out_.resize(rows * 4);
  }
  // Adds `row`, `times` times over; it is packed once.
  void add(std::span<const std::uint8_t> row, std::size_t times = 1) {
    const std::size_t n = psd::packbits::encode_row(row, scratch_.data());
    for (std::size_t k = 0; k < times; ++k) {
      std::uint8_t* e = out_.data() + row_ * 4;
      for (int i = 0; i < 4; ++i) e[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
      out_.insert(out_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n));
      ++row_;
    }
  }
  [[nodiscard]] psd::EffectsPlane finish() && { return {std::move(out_), psd::Compression::Rle}; }

 private:
  std::size_t row_ = 0;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> out_;
};

// Whether a plane of `rect` is packed a row at a time: its rows fit the 4-byte row lengths and
// the whole plane the limit `encode_planes` keeps.
bool packs_by_rows(const Rect& rect, std::uint16_t depth) {
  const psd::PlaneLayout layout{1, static_cast<std::uint64_t>(rect.width()),
                                static_cast<std::uint64_t>(rect.height()), depth, true};
  const auto row = layout.row_bytes();
  return layout.total_bytes().has_value() && row &&
         psd::packbits::max_packed(static_cast<std::size_t>(*row)) <= 0xFFFFFFFFull;
}

// The planes of `rect` of an 8- or 16-bit surface, PackBits-compressed as `compressed` does,
// split straight from the stored samples a row at a time so that no whole plane is held
// unpacked: with `white` (the bytes of one pixel), the colour samples of pixels whose alpha is 0
// come from it; flagged channels are complemented.
template <typename Code>
std::vector<psd::EffectsPlane> packed_planes(const Surface& s, const Rect& rect,
                                             const std::uint8_t* white,
                                             const std::vector<bool>& invert) {
  const std::size_t spp = s.format().samples_per_pixel();
  const std::size_t bpp = spp * sizeof(Code);
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const std::size_t rows = static_cast<std::size_t>(rect.height());
  Code flip[8] = {};
  for (std::size_t c = 0; c < spp; ++c) flip[c] = invert[c] ? static_cast<Code>(~Code{0}) : Code{0};
  Code white_codes[8] = {};
  if (white) std::memcpy(white_codes, white, bpp);
  const Code* white_arg = white && s.format().alpha ? white_codes : nullptr;
  const SplitRun<Code> split = split_for<Code>(spp);
  // A row of the default pixel, for the parts of the rectangle without tiles.
  const auto def = s.default_bytes();
  std::vector<std::uint8_t> default_row(256 * bpp);
  for (std::size_t x = 0; x < 256; ++x) std::memcpy(default_row.data() + x * bpp, def.data(), bpp);

  std::vector<PackedPlane> packed;
  packed.reserve(spp);
  for (std::size_t c = 0; c < spp; ++c) packed.emplace_back(rows, width * sizeof(Code));
  std::vector<std::vector<std::uint8_t>> row_planes(
      spp, std::vector<std::uint8_t>(width * sizeof(Code)));
  std::uint8_t* dst[8] = {};
  std::vector<const std::uint8_t*> tile_row;  // the stored bytes of each tile of a tile row
  std::int32_t tile_row_y = 0;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::int32_t ty = corvanthel_geom::TileCoord::of_pixel(rect.x0, y).ty;
    if (tile_row.empty() || ty != tile_row_y) {
      tile_row.clear();
      tile_row_y = ty;
      for (const auto t : Rect{rect.x0, y, rect.x1, y + 1}.tiles()) {
        const auto it = s.tiles().find(t);
        tile_row.push_back(it == s.tiles().end() ? nullptr : it->second->data.data());
      }
    }
    std::size_t i = 0;
    for (const auto t : Rect{rect.x0, y, rect.x1, y + 1}.tiles()) {
      const Rect whole = corvanthel_geom::tile_rect(t);
      const std::int32_t x0 = std::max(whole.x0, rect.x0), x1 = std::min(whole.x1, rect.x1);
      const std::uint8_t* src = tile_row[i++];
      const std::uint8_t* row = src ? src + (static_cast<std::size_t>(y - whole.y0) * 256 +
                                             static_cast<std::size_t>(x0 - whole.x0)) *
                                                bpp
                                    : default_row.data();
      const std::size_t at = static_cast<std::size_t>(x0 - rect.x0) * sizeof(Code);
      for (std::size_t c = 0; c < spp; ++c) dst[c] = row_planes[c].data() + at;
      split(row, static_cast<std::size_t>(x1 - x0), white_arg, flip, dst);
    }
    for (std::size_t c = 0; c < spp; ++c) packed[c].add(row_planes[c]);
  }
  std::vector<psd::EffectsPlane> out;
  out.reserve(spp);
  for (PackedPlane& p : packed) out.push_back(std::move(p).finish());
  return out;
}

// Whether `packed_planes` serves a format over `rect`: 8 or 16 bits, and not 16-bit Lab, whose
// chroma is stored rescaled.
bool plain_codes(const PixelFormat& format, const Rect& rect) {
  return format.samples_per_pixel() <= 8 &&
         (format.sample == SampleType::U8 ||
          (format.sample == SampleType::U16 && format.mode != ColorMode::Lab)) &&
         packs_by_rows(rect, static_cast<std::uint16_t>(depth_of(format.sample)));
}

std::vector<psd::EffectsPlane> stored_planes(const Surface& s, const Rect& rect,
                                             const std::uint8_t* white,
                                             const std::vector<bool>& invert) {
  if (s.format().sample == SampleType::U16)
    return packed_planes<std::uint16_t>(s, rect, white, invert);
  return packed_planes<std::uint8_t>(s, rect, white, invert);
}

// A smart filter mask that does not read, with the reason.
std::unexpected<MapError> unreadable_mask(std::string reason) {
  return std::unexpected(MapError{MapErrorCode::Unreadable, std::move(reason)});
}

}  // namespace

corvanthel_base::Expected<std::optional<corvanthel_doc::LayerMask>, MapError> mask_from_item(
    const psd::FilterEffectsItem& item, SampleType sample, const SmartFilterStack& stack) {
  if (!item.mask) return std::nullopt;
  const auto decoded = item.decoded_mask();
  if (!decoded) return unreadable_mask("the smart filter mask could not be decoded");
  if (item.depth != depth_of(sample))
    return unreadable_mask(fmt::format("the smart filter mask is {}-bit in a {} document",
                                       item.depth, corvanthel_color::name(sample)));
  const Rect rect = document_rect(decoded->first);
  const std::size_t pixels = static_cast<std::size_t>(rect.area());
  const std::array<pixels::Plane, 1> planes = {std::span<const std::uint8_t>(decoded->second)};
  const std::array<std::vector<std::uint8_t>, 1> fallbacks = {pixels::max_sample(sample)};
  const auto samples = pixels::interleave(planes, fallbacks, pixels, sample, {false});
  Surface surface =
      Surface::with_default({ColorMode::Grayscale, sample, false}, std::vector<float>{1.0f});
  if (pixels) surface.write_interleaved(rect, samples);
  surface.prune();
  if (surface.content_bounds().is_empty()) return std::nullopt;
  corvanthel_doc::LayerMask mask{std::move(surface)};
  mask.density = 1.0f;
  mask.feather = 0.0f;
  mask.enabled = stack.mask_enabled;
  mask.linked = stack.mask_linked;
  return mask;
}

std::optional<Surface> unfiltered_from_item(const psd::FilterEffectsItem& item,
                                            const PixelFormat& format) {
  const Rect rect = document_rect(item.rect);
  const std::int64_t width = std::int64_t{item.rect.right} - item.rect.left;
  const std::int64_t height = std::int64_t{item.rect.bottom} - item.rect.top;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide ||
      item.depth != depth_of(format.sample))
    return std::nullopt;
  const auto depth = static_cast<std::uint16_t>(item.depth);
  const std::size_t n = colour_planes(format.mode);
  std::vector<std::vector<std::uint8_t>> decoded;
  for (std::size_t c = 0; c < n; ++c) {
    if (c >= item.planes.size() || !item.planes[c]) return std::nullopt;
    auto plane = item.planes[c]->decode(static_cast<std::uint64_t>(width),
                                        static_cast<std::uint64_t>(height), depth);
    if (!plane) return std::nullopt;
    decoded.push_back(std::move(*plane));
  }
  std::optional<std::vector<std::uint8_t>> transparency;
  if (item.planes.size() > kTransparencySlot && item.planes[kTransparencySlot])
    if (auto plane = item.planes[kTransparencySlot]->decode(
            static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), depth))
      transparency = std::move(*plane);
  std::vector<pixels::Plane> planes(decoded.begin(), decoded.end());
  std::vector<bool> invert(n, format.mode == ColorMode::Cmyk);
  if (format.alpha) {
    planes.push_back(transparency ? pixels::Plane(*transparency) : pixels::Plane());
    invert.push_back(false);
  }
  std::vector<std::vector<std::uint8_t>> fallbacks(planes.size(),
                                                   pixels::max_sample(format.sample));
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto samples = pixels::interleave(planes, fallbacks, count, format.sample, invert);
  if (format.mode == ColorMode::Lab && format.sample == SampleType::U16)
    pixels::lab16_chroma(samples, planes.size(), true);
  Surface out = Surface::from_interleaved(format, rect, samples);
  out.prune();
  return out;
}

std::optional<psd::FilterEffectsItem> feid_item(std::string_view id, const Surface& source,
                                                const std::optional<Surface>& mask,
                                                const Rect& bounds, const PixelFormat& format) {
  std::optional<Surface> converted;
  if (!(source.format() == format)) converted = source.convert(format);
  const Surface& src = converted ? *converted : source;
  const Rect content = src.content_bounds();
  if (content.is_empty()) return std::nullopt;
  const Rect rect = bounds.is_empty() ? content : content.union_(bounds);

  // Fully transparent pixels get opaque white in their colour channels, patched in the stored
  // samples (decoding and encoding them again would give the same codes).
  const std::size_t spp = format.samples_per_pixel();
  const std::size_t colours = format.alpha ? spp - 1 : spp;
  std::vector<std::uint8_t> white_bytes;
  if (format.alpha) {
    const Surface white = Surface::with_default({ColorMode::Rgb, SampleType::F32, true},
                                                std::vector<float>{1, 1, 1, 1})
                              .convert(format);
    const auto bytes = white.default_bytes();
    white_bytes.assign(bytes.begin(), bytes.end());
  }
  std::vector<bool> invert(spp, false);
  if (format.mode == ColorMode::Cmyk) std::fill(invert.begin(), invert.begin() + colours, true);
  psd::FilterEffectsItem item;
  item.id = std::string(id);
  item.version = 1;
  item.rect = file_rect(rect);
  item.depth = depth_of(format.sample);
  item.max_channels = 24;
  item.planes.resize(kTransparencySlot + 1);
  const auto depth = static_cast<std::uint16_t>(item.depth);
  if (plain_codes(format, rect)) {
    auto planes = stored_planes(src, rect, format.alpha ? white_bytes.data() : nullptr, invert);
    for (std::size_t c = 0; c < colours; ++c) item.planes[c] = std::move(planes[c]);
    if (format.alpha) item.planes[kTransparencySlot] = std::move(planes[colours]);
  } else {
    auto interleaved = src.to_interleaved(rect);
    if (format.alpha) {
      const std::size_t bps = corvanthel_color::bytes(format.sample), bpp = spp * bps,
                        alpha_at = colours * bps;
      for (std::size_t p = 0; p + bpp <= interleaved.size(); p += bpp)
        if (transparent(interleaved.data() + p + alpha_at, format.sample))
          std::copy(white_bytes.begin(),
                    white_bytes.begin() + static_cast<std::ptrdiff_t>(alpha_at),
                    interleaved.begin() + static_cast<std::ptrdiff_t>(p));
    }
    if (format.mode == ColorMode::Lab && format.sample == SampleType::U16)
      pixels::lab16_chroma(interleaved, spp, false);
    auto planes = pixels::deinterleave(interleaved, spp, format.sample, invert);
    for (std::size_t c = 0; c < colours; ++c)
      item.planes[c] = compressed(std::move(planes[c]), rect, depth);
    if (format.alpha)
      item.planes[kTransparencySlot] = compressed(std::move(planes[colours]), rect, depth);
  }

  Rect mask_rect = bounds;
  std::optional<Surface> grey;
  if (mask) {
    const PixelFormat grey_format{ColorMode::Grayscale, format.sample, false};
    grey = mask->format() == grey_format ? *mask : mask->convert(grey_format);
    const Rect mask_content = grey->content_bounds();
    mask_rect = mask_content.is_empty() ? bounds
                : bounds.is_empty()     ? mask_content
                                        : mask_content.union_(bounds);
  }
  if (mask_rect.is_empty()) mask_rect = {0, 0, 1, 1};
  if (grey && plain_codes(grey->format(), mask_rect)) {
    item.mask = std::pair{file_rect(mask_rect),
                          std::move(stored_planes(*grey, mask_rect, nullptr, {false})[0])};
  } else if (grey) {
    item.mask = std::pair{file_rect(mask_rect),
                          compressed(std::move(pixels::deinterleave(grey->to_interleaved(mask_rect),
                                                                    1, format.sample, {false})[0]),
                                     mask_rect, depth)};
  } else if (depth != 32 && packs_by_rows(mask_rect, depth)) {
    // All revealed: every row is the same, packed once.
    std::vector<std::uint8_t> row;
    for (std::int64_t i = 0; i < mask_rect.width(); ++i) pixels::encode_be(format.sample, row);
    PackedPlane plane(static_cast<std::size_t>(mask_rect.height()), row.size());
    plane.add(row, static_cast<std::size_t>(mask_rect.height()));
    item.mask = std::pair{file_rect(mask_rect), std::move(plane).finish()};
  } else {
    std::vector<std::uint8_t> mask_plane;
    for (std::uint64_t i = 0; i < mask_rect.area(); ++i)
      pixels::encode_be(format.sample, mask_plane);
    item.mask =
        std::pair{file_rect(mask_rect), compressed(std::move(mask_plane), mask_rect, depth)};
  }
  return item;
}

}  // namespace corvanthel_io::smart_map
