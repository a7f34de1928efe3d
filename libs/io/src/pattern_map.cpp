// Document patterns to and from PSD pattern records, global pattern blocks and PAT files.
#include "corvanthel_io/pattern_map.hpp"

#include <algorithm>
#include <bit>
#include <new>

#include "corvanthel_io/pixels.hpp"

namespace corvanthel_io::pattern_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Pattern;

bool is_pattern_key(const corvanthel_doc::BlockKey& key) {
  return key == psd::key_of("Patt") || key == psd::key_of("Pat2") || key == psd::key_of("Pat3");
}

corvanthel_doc::BlockKey key_for(SampleType depth) {
  switch (depth) {
    case SampleType::U16: return psd::key_of("Pat2");
    case SampleType::F32: return psd::key_of("Pat3");
    default: return psd::key_of("Patt");
  }
}

std::uint16_t depth_bits(SampleType s) {
  return s == SampleType::U16 ? 16 : s == SampleType::F32 ? 32 : 8;
}

// A 1-bit plane as one byte a pixel: a set bit is black (0), a clear bit or a missing byte white.
psd::Bytes expand_bits(const psd::Bytes& plane, std::uint32_t width, std::uint32_t height) {
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  psd::Bytes out(static_cast<std::size_t>(width) * height, 255);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t start = y * row;
    if (start >= plane.size()) break;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t at = start + x / 8;
      if (at >= plane.size()) break;
      if (plane[at] & (0x80u >> (x % 8))) out[y * width + x] = 0;
    }
  }
  return out;
}

std::optional<Pattern> convert_from(const psd::PsdPattern& p) {
  constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;  // the surface's signed 32-bit coordinates
  if (p.width == 0 || p.height == 0 || p.width > kMaxSide || p.height > kMaxSide)
    return std::nullopt;
  const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
  std::uint16_t depth = p.depth;
  std::vector<psd::Bytes> expanded;
  const std::vector<psd::Bytes>* planes = &p.planes;
  std::optional<psd::Bytes> alpha = p.alpha;
  if (depth == 1) {
    for (const auto& plane : p.planes) expanded.push_back(expand_bits(plane, p.width, p.height));
    if (alpha) alpha = expand_bits(*alpha, p.width, p.height);
    planes = &expanded;
    depth = 8;
  }
  const SampleType sample = depth == 16   ? SampleType::U16
                            : depth == 32 ? SampleType::F32
                                          : SampleType::U8;
  const std::size_t bps = pixels::bytes_per_sample(sample);
  ColorMode mode = ColorMode::Grayscale;
  std::size_t needed = 1;
  bool invert = false;
  std::vector<psd::Bytes> from_palette;
  switch (p.mode) {
    case 2: {
      if (!p.color_table || planes->empty()) return std::nullopt;
      const psd::Bytes& idx = (*planes)[0];
      const psd::Bytes& pal = *p.color_table;
      from_palette.assign(3, psd::Bytes(pixels * bps, 0));
      // Indices are read from the first byte of each sample; the 8-bit palette entries are
      // widened to the sample type (v × 257, or v / 255 as a float).
      for (std::size_t i = 0; i < pixels && i * bps < idx.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) {
          const std::size_t at = 3 * static_cast<std::size_t>(idx[i * bps]) + c;
          const std::uint8_t v = at < pal.size() ? pal[at] : 0;
          std::uint8_t* d = from_palette[c].data() + i * bps;
          if (bps == 4) {
            const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v) / 255.0f);
            for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
          } else {
            std::fill(d, d + bps, v);
          }
        }
      planes = &from_palette;
      mode = ColorMode::Rgb;
      needed = 3;
      break;
    }
    case 3: mode = ColorMode::Rgb, needed = 3; break;
    case 4: mode = ColorMode::Cmyk, needed = 4, invert = true; break;
    case 9: mode = ColorMode::Lab, needed = 3; break;
    default: break;
  }
  if (planes->size() < needed) return std::nullopt;
  std::vector<pixels::Plane> views;
  std::vector<std::vector<std::uint8_t>> fallbacks;
  std::vector<bool> inverts;
  for (std::size_t c = 0; c < needed; ++c) {
    views.emplace_back((*planes)[c]);
    fallbacks.emplace_back(bps, 0);
    inverts.push_back(invert);
  }
  if (alpha) {
    views.emplace_back(*alpha);
    fallbacks.push_back(pixels::max_sample(sample));
    inverts.push_back(false);
  }
  auto samples = pixels::interleave(views, fallbacks, pixels, sample, inverts);
  if (mode == ColorMode::Lab && sample == SampleType::U16)
    pixels::lab16_chroma(samples, views.size(), true);
  const PixelFormat format{mode, sample, alpha.has_value()};
  const corvanthel_geom::Rect rect{0, 0, static_cast<std::int32_t>(p.width),
                                   static_cast<std::int32_t>(p.height)};
  Pattern out(p.name, corvanthel_raster::Surface::from_interleaved(format, rect, samples), p.width,
              p.height);
  out.id = p.id;
  return out;
}

}  // namespace

psd::PsdPattern to_psd(const Pattern& pattern) {
  corvanthel_raster::Surface surface = pattern.surface;
  PixelFormat format = surface.format();
  std::uint32_t mode_number = 3;
  switch (format.mode) {
    case ColorMode::Grayscale: mode_number = 1; break;
    case ColorMode::Rgb: mode_number = 3; break;
    case ColorMode::Cmyk: mode_number = 4; break;
    case ColorMode::Lab: mode_number = 9; break;
    default:
      format.mode = ColorMode::Rgb;
      surface = surface.convert(format);
      break;
  }
  const corvanthel_geom::Rect rect{0, 0, static_cast<std::int32_t>(pattern.width),
                                   static_cast<std::int32_t>(pattern.height)};
  auto samples = surface.to_interleaved(rect);
  const std::size_t colour = corvanthel_color::channels(format.mode);
  const std::size_t total = colour + (format.alpha ? 1 : 0);
  if (format.mode == ColorMode::Lab && format.sample == SampleType::U16)
    pixels::lab16_chroma(samples, total, false);
  std::vector<bool> invert(total, false);
  if (format.mode == ColorMode::Cmyk)
    for (std::size_t c = 0; c < colour; ++c) invert[c] = true;
  auto planes = pixels::deinterleave(samples, total, format.sample, invert);
  psd::PsdPattern out;
  out.name = pattern.name;
  out.id = pattern.id;
  out.mode = mode_number;
  out.width = pattern.width;
  out.height = pattern.height;
  out.depth = depth_bits(format.sample);
  if (format.alpha && !planes.empty()) {
    out.alpha = std::move(planes.back());
    planes.pop_back();
  }
  out.planes = std::move(planes);
  return out;
}

std::optional<Pattern> from_psd(const psd::PsdPattern& p) {
  try {
    return convert_from(p);
  } catch (const std::bad_alloc&) {
    // A pattern too large for memory is skipped like any other unreadable pattern.
    return std::nullopt;
  }
}

std::vector<Pattern> from_global_blocks(const corvanthel_doc::Document& doc) {
  std::vector<Pattern> out;
  for (const auto& block : doc.metadata.psd_global_blocks) {
    if (!is_pattern_key(block.key) || !block.data) continue;
    auto parsed = psd::parse_pattern_block(*block.data);
    if (!parsed) continue;
    for (const auto& p : *parsed)
      if (auto pattern = from_psd(p)) out.push_back(std::move(*pattern));
  }
  return out;
}

std::vector<corvanthel_doc::PsdGlobalBlock> export_global_blocks(
    const corvanthel_doc::Document& doc) {
  const auto stored = from_global_blocks(doc);
  const auto same = [](const Pattern& a, const Pattern& b) {
    return a.width == b.width && a.height == b.height && a.id == b.id && a.name == b.name &&
           a.surface == b.surface;
  };
  if (stored.size() == doc.patterns.size() &&
      std::equal(stored.begin(), stored.end(), doc.patterns.begin(), same))
    return doc.metadata.psd_global_blocks;
  std::vector<psd::PsdPattern> psd_patterns;
  psd_patterns.reserve(doc.patterns.size());
  for (const auto& p : doc.patterns) psd_patterns.push_back(to_psd(p));
  auto written = psd::write_pattern_block(psd_patterns);
  const auto bytes = corvanthel_doc::share_bytes(written ? std::move(*written) : psd::Bytes{});
  const corvanthel_doc::PsdGlobalBlock fresh{psd::key_of("8BIM"), key_for(doc.depth), bytes};
  std::vector<corvanthel_doc::PsdGlobalBlock> out;
  bool placed = false;
  for (const auto& block : doc.metadata.psd_global_blocks) {
    if (!is_pattern_key(block.key)) {
      out.push_back(block);
    } else if (!placed) {
      out.push_back(fresh);
      placed = true;
    }
  }
  if (!placed && !doc.patterns.empty()) out.push_back(fresh);
  return out;
}

corvanthel_base::Expected<std::vector<Pattern>, MapError> read_pat(
    std::span<const std::uint8_t> bytes) {
  auto parsed = psd::parse_pat_file(bytes);
  if (!parsed)
    return std::unexpected(MapError{MapErrorCode::Unreadable,
                                    "not a readable .pat file: " + psd::to_string(parsed.error())});
  std::vector<Pattern> out;
  for (const auto& p : *parsed)
    if (auto pattern = from_psd(p)) out.push_back(std::move(*pattern));
  return out;
}

corvanthel_base::Expected<std::vector<std::uint8_t>, MapError> write_pat(
    std::span<const Pattern> patterns) {
  std::vector<psd::PsdPattern> psd_patterns;
  psd_patterns.reserve(patterns.size());
  for (const auto& p : patterns) psd_patterns.push_back(to_psd(p));
  auto bytes = psd::write_pat_file(psd_patterns);
  if (!bytes)
    return std::unexpected(MapError{MapErrorCode::Unwritable, psd::to_string(bytes.error())});
  return std::move(*bytes);
}

}  // namespace corvanthel_io::pattern_map
