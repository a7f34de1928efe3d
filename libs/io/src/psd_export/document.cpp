// Document to PSD structure: the PSB choice and size estimate, the colour mode and depth the file
// declares, the layer walk, the merged image with its alpha channels, the image resources in
// their fixed order, the global blocks and the layer information; Multichannel documents as ink
// planes, and Indexed and Bitmap documents written in their own mode.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "annotations_map.hpp"
#include "channel_map.hpp"
#include "comps_map.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/orientation.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_psd/hdr.hpp"
#include "psd_export/ex.hpp"
#include "psd_import.hpp"
#include "slices_map.hpp"

namespace corvanthel_io::psd_export {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
namespace convert = corvanthel_color::convert;

constexpr std::uint32_t kMaxPsdSide = 30000;

psd::ColorMode psd_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap: return psd::ColorMode::Bitmap;
    case ColorMode::Grayscale: return psd::ColorMode::Grayscale;
    case ColorMode::Indexed: return psd::ColorMode::Indexed;
    case ColorMode::Rgb: return psd::ColorMode::Rgb;
    case ColorMode::Cmyk: return psd::ColorMode::Cmyk;
    case ColorMode::Lab: return psd::ColorMode::Lab;
    case ColorMode::Multichannel: return psd::ColorMode::Multichannel;
    case ColorMode::Duotone: return psd::ColorMode::Duotone;
  }
  return psd::ColorMode::Rgb;
}

// The mode layer and merged pixels are written in.
ColorMode export_pixel_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Indexed: return ColorMode::Rgb;
    default: return mode;
  }
}

psd::ImageResource resource(std::uint16_t id, Bytes data) {
  psd::ImageResource r;
  r.id = id;
  r.data = std::move(data);
  return r;
}

Bytes be_i32(double v) {
  Bytes out;
  std::int32_t i = 0;
  if (!std::isnan(v)) {
    const double r = std::round(v);
    i = r >= 2147483647.0    ? 2147483647
        : r <= -2147483648.0 ? std::numeric_limits<std::int32_t>::min()
                             : static_cast<std::int32_t>(r);
  }
  psd::put_i32(out, i);
  return out;
}

const corvanthel_doc::PsdResource* kept_resource(const Document& doc, std::uint16_t id) {
  for (const auto& r : doc.metadata.psd_resources)
    if (r.id == id) return &r;
  return nullptr;
}

// The legacy and Unicode names of the transparency (when `transparency`) and alpha channels,
// and their ids, the stored ones kept.
void channel_name_resources(const Document& doc, const std::vector<std::string>& names,
                            bool transparency, std::vector<psd::ImageResource>& res) {
  res.push_back(resource(1006, pascal_names_resource(names)));
  res.push_back(resource(1045, unicode_names_resource(names)));
  const auto* ids = kept_resource(doc, 1053);
  res.push_back(
      resource(1053, psd_import::alpha_ids_resource(
                         ids && ids->data ? std::optional<std::span<const std::uint8_t>>(*ids->data)
                                          : std::nullopt,
                         transparency, names.size())));
}

// Rows of `len` bytes packed as RLE image data, the rows of each of `ranges` on a thread of its
// own; nothing when a range cannot be packed.
std::optional<RleBands> rle_bands(std::span<const std::uint8_t> planes, std::size_t len, bool psb,
                                  std::span<const std::pair<std::size_t, std::size_t>> ranges) {
  auto parts = pixels::par_map(ranges, [&](const std::pair<std::size_t, std::size_t>& r) {
    return psd::encode_rle_rows(
        r.second - r.first, len, psb, [&](std::uint64_t row, std::span<std::uint8_t>) {
          return planes.subspan((r.first + static_cast<std::size_t>(row)) * len, len);
        });
  });
  RleBands bands;
  bands.entry = psb ? 4 : 2;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i]) return std::nullopt;
    bands.parts.push_back(std::move(*parts[i]));
    bands.rows.push_back(ranges[i].second - ranges[i].first);
  }
  return bands;
}

// The planes' RLE data in bands of rows packed on threads of their own. Nothing on a single
// processor, where the planes are packed as one band.
std::optional<RleBands> encode_rle_in_bands(const Bytes& planes, const psd::Header& header) {
  const psd::PlaneLayout layout{header.channels, header.width, header.height, header.depth,
                                header.psb};
  const auto total = layout.total_bytes();
  const auto row_len = layout.row_bytes();
  if (!total || !row_len || *total != planes.size() || *row_len == 0) return std::nullopt;
  const std::size_t len = static_cast<std::size_t>(*row_len);
  const auto ranges = pixels::bands(planes.size() / len);
  if (ranges.size() < 2) return std::nullopt;
  return rle_bands(planes, len, header.psb, ranges);
}

// The merged image's RLE data packed band by band as the render makes its rows, so that the
// image's planes are never held whole (nor their fresh pages cleared): the rows of each plane in
// a band are cut into runs packed on threads of their own, and each plane's runs are kept in row
// order until it is known whether the transparency plane is written.
class MergedPacker {
 public:
  MergedPacker(std::uint32_t height, bool psb) : height_(height), psb_(psb) {}

  // Takes rows [y0, y1) of every plane; a render that starts again from row 0 replaces the rows
  // taken before. False when a run cannot be packed.
  bool take(const MergedRows& rows) {
    const std::size_t h = rows.y1 - rows.y0;
    if (h == 0 || rows.plane_bytes == 0 || rows.plane_bytes % h != 0) return false;
    const std::size_t len = rows.plane_bytes / h;
    const std::size_t planes = rows.planes.size() / rows.plane_bytes;
    if (rows.y0 == 0) {
      parts_.assign(planes, RleBands{{}, {}, psb_ ? std::size_t{4} : std::size_t{2}});
      done_ = 0;
    }
    if (rows.y0 != done_ || planes != parts_.size()) return false;
    const auto runs = pixels::bands(h);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t c = 0; c < planes; ++c)
      for (const auto& [first, last] : runs) ranges.emplace_back(c * h + first, c * h + last);
    auto packed = rle_bands(rows.planes, len, psb_, ranges);
    if (!packed) return false;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      RleBands& plane = parts_[i / runs.size()];
      plane.parts.push_back(std::move(packed->parts[i]));
      plane.rows.push_back(packed->rows[i]);
    }
    done_ = rows.y1;
    return true;
  }

  // Whether every row of the image was taken.
  [[nodiscard]] bool complete() const { return done_ == height_ && !parts_.empty(); }
  [[nodiscard]] std::size_t planes() const { return parts_.size(); }

  // The image data's bands: those of the first `planes` planes in plane order.
  [[nodiscard]] RleBands take_bands(std::size_t planes) && {
    RleBands out{{}, {}, psb_ ? std::size_t{4} : std::size_t{2}};
    for (std::size_t c = 0; c < std::min(planes, parts_.size()); ++c) {
      for (Bytes& part : parts_[c].parts) out.parts.push_back(std::move(part));
      out.rows.insert(out.rows.end(), parts_[c].rows.begin(), parts_[c].rows.end());
    }
    return out;
  }

 private:
  std::uint32_t height_;
  bool psb_;
  std::vector<RleBands> parts_;  // per plane
  std::size_t done_ = 0;
};

// The image data of the bands as one buffer; nothing when there is no memory for it.
std::optional<psd::ImageData> joined(const RleBands& bands) {
  Bytes data;
  try {
    data.reserve(bands.size());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  bands.append_to(data);
  return psd::ImageData{psd::Compression::Rle, std::move(data), std::nullopt};
}

// Planes encoded as asked, raw when that fails, the planes themselves when that fails too.
psd::ImageData encode_image(psd::Compression compression, const Bytes& planes,
                            const psd::Header& header) {
  if (compression.kind == psd::Compression::Rle)
    if (const auto bands = encode_rle_in_bands(planes, header))
      if (auto data = joined(*bands)) return std::move(*data);
  if (auto data = psd::ImageData::encode(compression, planes, header)) return std::move(*data);
  if (auto raw = psd::ImageData::encode(psd::Compression::Uncompressed, planes, header))
    return std::move(*raw);
  return psd::ImageData{psd::Compression::Uncompressed, planes, std::nullopt};
}

// The same for planes no longer needed: raw data of the layout's size keeps them, uncopied.
psd::ImageData encode_image(psd::Compression compression, Bytes&& planes,
                            const psd::Header& header) {
  if (compression == psd::Compression::Uncompressed) {
    const psd::PlaneLayout layout{header.channels, header.width, header.height, header.depth,
                                  header.psb};
    if (const auto total = layout.total_bytes(); total && *total == planes.size())
      return psd::ImageData{compression, std::move(planes), std::nullopt};
  }
  return encode_image(compression, std::as_const(planes), header);
}

// The PSB choice; the notice when the file had to become PSB.
bool choose_psb(const Document& doc, bool requested, std::vector<std::string>& notices) {
  if (requested) return true;
  if (doc.size.width > kMaxPsdSide || doc.size.height > kMaxPsdSide) {
    notices.push_back("document exceeds 30000 px; written as PSB");
    return true;
  }
  if (psd_size_exceeds_limit(doc)) {
    notices.push_back("estimated encoded size exceeds 2 GB; written as PSB");
    return true;
  }
  return false;
}

// The kept resources copied back with legacy-safe names, but for those `skip` refuses.
template <typename Skip>
void copy_kept(const Document& doc, std::vector<psd::ImageResource>& out, Skip skip) {
  for (const auto& r : doc.metadata.psd_resources) {
    if (skip(r)) continue;
    psd::ImageResource copy;
    copy.id = r.id;
    copy.name = legacy_name(r.name);
    if (r.data) copy.data.assign(r.data->begin(), r.data->end());
    out.push_back(std::move(copy));
  }
}

bool clip_name_matches(const Document& doc, const corvanthel_doc::PsdResource& r) {
  if (!doc.clipping_path || !r.data || r.data->empty()) return false;
  const auto& d = *r.data;
  if (d[0] >= d.size()) return doc.clipping_path->name.empty();
  std::string name(d.begin() + 1, d.begin() + 1 + d[0]);
  return corvanthel_base::utf8_lossy(name) == doc.clipping_path->name;
}

std::optional<Bytes> upright_xmp(const Document& doc) {
  if (!doc.metadata.xmp) return std::nullopt;
  if (auto fixed = corvanthel_codecs::upright_xmp(*doc.metadata.xmp))
    return Bytes(fixed->begin(), fixed->end());
  return Bytes(doc.metadata.xmp->begin(), doc.metadata.xmp->end());
}

std::optional<Bytes> upright_exif(const Document& doc) {
  if (!doc.metadata.exif) return std::nullopt;
  if (auto fixed = corvanthel_codecs::upright_exif(*doc.metadata.exif)) return std::move(*fixed);
  return Bytes(doc.metadata.exif->begin(), doc.metadata.exif->end());
}

// ---- Multichannel ----

Converted multichannel(const Document& doc, const PsdExportOptions& options) {
  Converted out;
  auto& notices = out.notices;
  const bool f32 = doc.depth == SampleType::F32;
  if (f32)
    notices.push_back(
        "32-bit Multichannel written as 16 bits/channel (Duruzuvaz has no 32-bit Multichannel)");
  if (!doc.layers.empty())
    notices.push_back("Multichannel documents have no layers: the layers were not written");
  if (doc.channels.size() > kMaxChannels)
    notices.push_back("only 56 channels fit in PSD; the rest were dropped");
  const bool psb = choose_psb(doc, options.psb, notices);
  const std::size_t count = std::min(doc.channels.size(), kMaxChannels);
  const bool sixteen = doc.depth != SampleType::U8;
  const std::size_t w = doc.size.width, h = doc.size.height;
  const std::size_t bps = sixteen ? 2 : 1;
  Bytes planes;
  const corvanthel_raster::Rect rect{0, 0, static_cast<std::int32_t>(w),
                                     static_cast<std::int32_t>(h)};
  for (std::size_t i = 0; i < count; ++i) {
    const auto& ch = doc.channels[i];
    const auto values = ch.surface.read_region(rect);
    const std::size_t stride = ch.surface.format().samples_per_pixel();
    for (std::size_t p = 0; p < w * h; ++p) {
      const float v = stride ? values[p * stride] : 0.0f;
      const float s = std::clamp(1.0f - v, 0.0f, 1.0f);
      if (sixteen) {
        const auto q =
            static_cast<std::uint16_t>(std::min(65535.0f, std::trunc(s * 65535.0f + 0.5f)));
        psd::put_u16(planes, q);
      } else {
        planes.push_back(
            static_cast<std::uint8_t>(std::min(255.0f, std::trunc(s * 255.0f + 0.5f))));
      }
    }
  }
  if (count == 0) planes.assign(w * h * bps, 0xFF);
  auto& f = out.file;
  f.header.color_mode = psd::ColorMode::Multichannel;
  f.header.width = doc.size.width;
  f.header.height = doc.size.height;
  f.header.channels = static_cast<std::uint16_t>(std::max<std::size_t>(count, 1));
  f.header.depth = sixteen ? 16 : 8;
  f.header.psb = psb;
  f.image_data = encode_image(psd::Compression::Rle, planes, f.header);

  auto& res = f.resources;
  res.push_back(resource(1005, resolution_resource(doc)));
  res.push_back(resource(1037, be_i32(doc.global_light.angle)));
  res.push_back(resource(1049, be_i32(doc.global_light.altitude)));
  res.push_back(resource(1032, guides_resource(doc)));
  if (count > 0) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(doc.channels[i].name);
    channel_name_resources(doc, names, false, res);
    res.push_back(resource(
        1077, channel_map::display_info(false, std::span(doc.channels).subspan(0, count))));
  }
  for (auto& r : path_resources(doc, notices)) res.push_back(std::move(r));
  Bytes seed;
  psd::put_u32(seed, kept_seed(doc));
  res.push_back(resource(1044, std::move(seed)));
  if (auto xmp = upright_xmp(doc)) res.push_back(resource(1060, std::move(*xmp)));
  if (auto exif = upright_exif(doc)) res.push_back(resource(1058, std::move(*exif)));
  std::vector<std::uint16_t> written;
  for (const auto& r : res) written.push_back(r.id);
  copy_kept(doc, res, [&](const corvanthel_doc::PsdResource& r) {
    static constexpr std::array<std::uint16_t, 6> kSkipped = {1024, 1026, 1044, 1053, 1069, 1072};
    if (std::find(kSkipped.begin(), kSkipped.end(), r.id) != kSkipped.end()) return true;
    if (std::find(written.begin(), written.end(), r.id) != written.end()) return true;
    if (r.id == 1057) return true;
    return r.id == 2999 && !clip_name_matches(doc, r);
  });
  res.push_back(psd::version_info_resource(true));

  for (const auto& b : doc.metadata.psd_global_blocks) {
    if (key_is(b.key, "Layr") || key_is(b.key, "Lr16") || key_is(b.key, "Lr32")) continue;
    psd::TaggedBlock t;
    t.signature = key_is(b.signature, "8B64") && !psb ? psd::key_of("8BIM") : b.signature;
    t.key = b.key;
    if (b.data) t.data.assign(b.data->begin(), b.data->end());
    t.padding = Bytes((4 - t.data.size() % 4) % 4, 0);
    f.global_blocks.push_back(std::move(t));
  }
  return out;
}

// ---- Indexed and Bitmap in their own mode ----

void write_native(const Document& doc, psd::PsdFile& f) {
  const auto flat = corvanthel_compose::flatten(doc);
  const std::size_t w = doc.size.width, h = doc.size.height;
  Bytes data;
  psd::Header header = f.header;
  header.channels = 1;
  if (doc.mode == ColorMode::Indexed) {
    const auto& table = *doc.color_table;
    std::vector<std::array<float, 3>> palette;
    for (const auto& c : table.colors)
      palette.push_back({c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f});
    const std::size_t white = flat_modes::nearest(palette, {1, 1, 1});
    data.reserve(w * h);
    for (std::size_t p = 0; p < w * h; ++p) {
      const auto px =
          p < flat.pixels.size() ? flat.pixels[p] : corvanthel_compose::Rgba{0, 0, 0, 0};
      const float a = std::clamp(px[3], 0.0f, 1.0f);
      if (a >= 0.5f) {
        std::array<float, 3> c{};
        for (int i = 0; i < 3; ++i) c[i] = px[i] * a + 1.0f - a;
        const std::optional<std::size_t> skip =
            table.transparent ? std::optional<std::size_t>(*table.transparent) : std::nullopt;
        data.push_back(static_cast<std::uint8_t>(flat_modes::nearest(palette, c, skip)));
      } else {
        data.push_back(table.transparent ? *table.transparent : static_cast<std::uint8_t>(white));
      }
    }
    Bytes cmd(768, 0);
    for (std::size_t i = 0; i < std::min<std::size_t>(table.colors.size(), 256); ++i)
      for (std::size_t c = 0; c < 3; ++c) cmd[c * 256 + i] = table.colors[i][c];
    f.color_mode_data = std::move(cmd);
    header.color_mode = psd::ColorMode::Indexed;
    header.depth = 8;
  } else {
    const std::size_t row = (w + 7) / 8;
    data.assign(row * h, 0);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t p = y * w + x;
        const auto px =
            p < flat.pixels.size() ? flat.pixels[p] : corvanthel_compose::Rgba{0, 0, 0, 0};
        const float a = std::clamp(px[3], 0.0f, 1.0f);
        if (a < 0.5f) continue;
        const float r = px[0] * a + 1 - a, g = px[1] * a + 1 - a, b = px[2] * a + 1 - a;
        if (0.299f * r + 0.587f * g + 0.114f * b < 0.5f)
          data[y * row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    f.color_mode_data.clear();
    header.color_mode = psd::ColorMode::Bitmap;
    header.depth = 1;
  }
  f.image_data = encode_image(psd::Compression::Rle, data, header);
  f.header = header;
  f.layer_info.reset();
  f.global_mask_info.reset();
  std::erase_if(f.global_blocks, [](const psd::TaggedBlock& b) {
    return key_is(b.key, "Layr") || key_is(b.key, "Lr16") || key_is(b.key, "Lr32");
  });
  static constexpr std::array<std::uint16_t, 10> kDropped = {1006, 1024, 1026, 1045, 1046,
                                                             1047, 1053, 1069, 1072, 1077};
  std::erase_if(f.resources, [](const psd::ImageResource& r) {
    return std::find(kDropped.begin(), kDropped.end(), r.id) != kDropped.end();
  });
  if (doc.mode == ColorMode::Indexed) {
    if (doc.color_table->colors.size() < 256) {
      Bytes n;
      psd::put_u16(n, static_cast<std::uint16_t>(doc.color_table->colors.size()));
      f.resources.push_back(resource(1046, std::move(n)));
    }
    if (doc.color_table->transparent) {
      Bytes t;
      psd::put_u16(t, *doc.color_table->transparent);
      f.resources.push_back(resource(1047, std::move(t)));
    }
  }
}

bool plain_single_layer(const Document& doc) {
  if (doc.layers.size() != 1 || !doc.channels.empty() || doc.quick_mask) return false;
  const auto& l = doc.layers.front();
  return l.visible && l.content.as_raster() && l.opacity >= 1.0f && l.fill_opacity >= 1.0f &&
         l.blend == corvanthel_doc::BlendMode::Normal && !l.mask && !l.vector_mask &&
         l.effects.items.empty();
}

// Whether the conservative estimate of the encoded file passes 2 GiB, with the pixels of each
// layer, fill and mask counted over `bounds` of their surface.
template <typename Bounds>
bool size_exceeds_limit(const Document& doc, const Bounds& bounds) {
  using U = unsigned __int128;
  const U limit = U{1} << 31;
  const std::uint64_t b = corvanthel_color::bytes(doc.depth);
  const std::uint64_t width = doc.size.width, height = doc.size.height;
  U pixel = 0, rows = 0, meta = 1048576;
  if (doc.mode == ColorMode::Multichannel) {
    const std::uint64_t t = std::clamp<std::uint64_t>(doc.channels.size(), 1, 56);
    pixel = U{width} * height * t * (doc.depth == SampleType::U8 ? 1 : 2);
    rows = U{t} * height;
  } else {
    const std::uint64_t colours = corvanthel_color::channels(export_pixel_mode(doc.mode));
    const std::uint64_t m = colours + 1;
    const std::uint64_t slots = 56 - colours - 1;
    for (const auto& e : doc.walk()) {
      const Layer& l = *e.layer;
      meta += 65536 + l.name.size();
      for (const auto& blk : l.psd_blocks) meta += blk.data ? blk.data->size() : 0;
      std::optional<corvanthel_geom::Rect> area;
      if (const auto* fill = std::get_if<corvanthel_doc::Fill>(&l.content.kind)) {
        (void)fill;
        if (const auto* cache = l.valid_fill_cache()) {
          const auto c = bounds(cache->surface);
          const std::int64_t aw = c.is_empty() ? width : std::max<std::int64_t>(c.width(), width);
          const std::int64_t ah =
              c.is_empty() ? height : std::max<std::int64_t>(c.height(), height);
          area = corvanthel_geom::Rect{
              0, 0, static_cast<std::int32_t>(std::min<std::int64_t>(aw, INT32_MAX)),
              static_cast<std::int32_t>(std::min<std::int64_t>(ah, INT32_MAX))};
        } else {
          area = corvanthel_geom::Rect::from_size(0, 0, doc.size.width, doc.size.height);
        }
      } else if (!l.is_group()) {
        if (const auto* px = l.content.pixels()) area = bounds(*px);
      }
      if (area && !area->is_empty()) {
        pixel += U{static_cast<std::uint64_t>(area->width())} *
                 static_cast<std::uint64_t>(area->height()) * m * b;
        rows += U{static_cast<std::uint64_t>(area->height())} * m;
      }
      if (l.mask) {
        const auto c = bounds(l.mask->surface);
        pixel += U{c.area()} * b;
        rows += static_cast<std::uint64_t>(c.height());
      }
      if (const auto* s = std::get_if<corvanthel_doc::LayerContent::Smart>(&l.content.kind))
        if (const auto* emb = std::get_if<corvanthel_doc::SmartSource::Embedded>(&s->source.kind))
          meta += emb->blob ? emb->blob->size() : 0;
    }
    std::uint64_t n = std::min<std::uint64_t>(doc.channels.size(), slots);
    if (doc.channels.size() < slots && doc.quick_mask) n += 1;
    const std::uint64_t f = m + n;
    pixel += U{width} * height * f * b;
    rows += U{f} * height;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, doc.channels.size()); ++i)
      meta += doc.channels[i].name.size();
  }
  meta += doc.icc_profile ? doc.icc_profile->size() : 0;
  meta += doc.metadata.xmp ? doc.metadata.xmp->size() : 0;
  meta += doc.metadata.exif ? doc.metadata.exif->size() : 0;
  for (const auto& r : doc.metadata.psd_resources)
    meta += r.name.size() + (r.data ? r.data->size() : 0);
  for (const auto& g : doc.metadata.psd_global_blocks) meta += g.data ? g.data->size() : 0;
  if (pixel > U{~std::uint64_t{0}} - 64) return true;
  if (rows >= U{1} << 61) return true;
  const U total = pixel + (pixel + 63) / 64 + rows * 8 + meta;
  return total > limit;
}

}  // namespace

bool psd_size_exceeds_limit(const Document& doc) {
  // The estimate only grows with the areas counted, and a surface's content lies within its
  // tiles: an estimate over the tiles that stays below the limit settles it without reading a
  // pixel, which the layer records read again for their own bounds.
  if (!size_exceeds_limit(doc, [](const Surface& s) { return s.tile_bounds(); })) return false;
  return size_exceeds_limit(doc, [](const Surface& s) { return s.content_bounds(); });
}

namespace {

// The parts of one PSD or PSB file written from a document, in file order: the colour mode the
// header declares, the layer records, the merged image with the alpha channels, the image
// resources and the layer information.
struct FileParts {
  const Document& doc;
  const PsdExportOptions& options;
  Ex& ex;
  const ColorMode pixel_mode = export_pixel_mode(doc.mode);
  const std::size_t colours = corvanthel_color::channels(pixel_mode);
  psd::PsdFile f;
  Bytes color_mode_data;
  // An Indexed or Bitmap document written in its own mode.
  bool native = false;
  Thumb thumb = Thumb::for_size(doc.size.width, doc.size.height);
  bool transparency = false;
  // The alpha channels written, then the quick mask.
  std::vector<const corvanthel_doc::AlphaChannel*> written;
  std::size_t alpha_count = 0;
  bool quick = false;
  // The merged image's data when it is left for the writer to append (see `Converted`).
  std::optional<RleBands> merged_bands;
  // The composite's planes from `render_merged` until `merged_image` encodes them.
  Merged merged;
  // Or their RLE data, packed as the rows were made.
  std::optional<MergedPacker> packer;

  FileParts(const Document& d, const PsdExportOptions& o, Ex& e) : doc(d), options(o), ex(e) {}

  // The mode the header declares: Duotone and single-layer Indexed and Bitmap documents keep
  // theirs when asked, other modes are written in the mode of their pixels (with a notice).
  void header_mode() {
    f.header.color_mode = psd_mode(pixel_mode);
    if (options.keep_special_modes) {
      if (doc.mode == ColorMode::Duotone && doc.depth != SampleType::F32 && doc.duotone &&
          doc.duotone->psd_raw) {
        color_mode_data.assign(doc.duotone->psd_raw->begin(), doc.duotone->psd_raw->end());
        f.header.color_mode = psd::ColorMode::Duotone;
      } else if (doc.depth == SampleType::U8 && plain_single_layer(doc) &&
                 ((doc.mode == ColorMode::Indexed && doc.color_table &&
                   !doc.color_table->colors.empty()) ||
                  doc.mode == ColorMode::Bitmap)) {
        native = true;
      }
    }
    if (pixel_mode != doc.mode && f.header.color_mode != psd::ColorMode::Duotone && !native)
      ex.notices.push_back(fmt::format("{} document written as {}",
                                       corvanthel_color::name(doc.mode),
                                       corvanthel_color::name(pixel_mode)));
  }

  // The layer walk, under the document's CMYK space.
  void layer_records() {
    std::shared_ptr<const convert::CmykSpace> space;
    if (doc.mode == ColorMode::Cmyk && doc.icc_profile)
      space = convert::CmykSpace::for_profile(doc.icc_profile);
    const auto restore = convert::activate_cmyk(space);
    ex.find_bounds(doc.layers);
    ex.emit(doc.layers);
  }

  // The composite's planes, rendered before the layer records so that whatever the caller does
  // with its rows as they are made (see `PsdExportOptions::merged_rows`) goes on while the
  // records are written. Without a caller's sink, the RLE data of an image without alpha
  // channels that is left for the writer is packed from the rows as they are made.
  void render_merged() {
    MergedRowsSink rows = options.merged_rows;
    if (!rows && !native && options.encode_when_written && doc.depth != SampleType::F32 &&
        psd::Compression::from_code(options.compression).kind == psd::Compression::Rle &&
        doc.channels.empty() && !doc.quick_mask) {
      packer.emplace(doc.size.height, ex.psb);
      rows = [this](const MergedRows& r) { return packer->take(r); };
    }
    merged = merged_planes(doc, ex.format, ex.invert, options.matte_white, &thumb, rows);
    transparency = merged.has_transparency;
    if (!transparency && options.matte_white && merged.alpha_below_one)
      merged = merged_planes(doc, ex.format, ex.invert, false, nullptr, rows);
    if (packer && !(merged.taken && packer->complete() && packer->planes() == colours + 1))
      packer.reset();
    // The packed rows stand in for the planes, which no caller took.
    if (packer) merged.taken = false;
  }

  // The merged image (with its transparency only when the composite has any), the alpha
  // channels that fit and the quick mask, encoded under the header.
  void merged_image() {
    const std::size_t bps = corvanthel_color::bytes(doc.depth);
    const std::size_t plane = bps * std::size_t{doc.size.width} * doc.size.height;
    if (!transparency && !merged.taken && !packer) merged.planes.resize(plane * colours);
    alpha_channels(merged.planes);

    f.header.width = doc.size.width;
    f.header.height = doc.size.height;
    f.header.channels =
        static_cast<std::uint16_t>(colours + (transparency ? 1 : 0) + written.size());
    f.header.depth = depth_bits(doc.depth);
    f.header.psb = ex.psb;
    if (merged.taken) {
      f.image_data = psd::ImageData{psd::Compression::Uncompressed, {}, std::nullopt};
      return;
    }
    if (packer) {
      f.image_data = psd::ImageData{psd::Compression::Rle, {}, std::nullopt};
      merged_bands = std::move(*packer).take_bands(colours + (transparency ? 1 : 0));
      packer.reset();
      return;
    }
    const psd::Compression compression = doc.depth == SampleType::F32
                                             ? psd::Compression::Uncompressed
                                             : psd::Compression::from_code(options.compression);
    if (options.encode_when_written && compression.kind == psd::Compression::Rle)
      if (auto bands = encode_rle_in_bands(merged.planes, f.header)) {
        f.image_data = psd::ImageData{compression, {}, std::nullopt};
        merged_bands = std::move(*bands);
        return;
      }
    f.image_data = encode_image(compression, std::move(merged.planes), f.header);
  }

  // The planes of the alpha channels that fit in the channel limit, then the quick mask's.
  void alpha_channels(Bytes& planes) {
    const std::size_t free_slots = kMaxChannels - colours - (transparency ? 1 : 0);
    alpha_count = doc.channels.size();
    if (alpha_count > free_slots) {
      ex.notices.push_back(
          fmt::format("only {} alpha channels fit in PSD; the rest were dropped", free_slots));
      alpha_count = free_slots;
    }
    quick = doc.quick_mask && doc.channels.size() < free_slots;
    if (doc.quick_mask && !quick)
      ex.notices.push_back("Quick Mask was dropped because the PSD channel limit was reached");
    for (std::size_t i = 0; i < alpha_count; ++i) written.push_back(&doc.channels[i]);
    if (quick) written.push_back(&*doc.quick_mask);
    if (merged.taken) return;
    for (const auto* ch : written) {
      std::optional<Surface> converted;
      const Surface* s = &ch->surface;
      if (s->format() != ex.mask_format) {
        converted = s->convert(ex.mask_format);
        s = &*converted;
      }
      const auto samples = s->to_interleaved(ex.bounds);
      auto alpha = pixels::deinterleave(samples, 1, doc.depth, {false});
      planes.insert(planes.end(), alpha[0].begin(), alpha[0].end());
    }
  }

  // The image resources written from the document, in their fixed order.
  void image_resources() {
    auto& res = f.resources;
    res.push_back(resource(1005, resolution_resource(doc)));
    res.push_back(resource(1037, be_i32(doc.global_light.angle)));
    res.push_back(resource(1049, be_i32(doc.global_light.altitude)));
    if (auto t = thumbnail_resource(thumb)) res.push_back(resource(1036, std::move(*t)));
    if (doc.icc_profile)
      res.push_back(resource(1039, Bytes(doc.icc_profile->begin(), doc.icc_profile->end())));
    res.push_back(resource(1032, guides_resource(doc)));
    channel_resources();
    for (auto& r : path_resources(doc, ex.notices)) res.push_back(std::move(r));
    std::vector<std::optional<std::uint64_t>> groups;
    link_group_walk(doc.layers, groups);
    groups.resize(ex.records.size());
    res.push_back(resource(1026, link_group_resource(groups)));
    layer_resources();
    if (auto xmp = upright_xmp(doc)) res.push_back(resource(1060, std::move(*xmp)));
    if (auto exif = upright_exif(doc)) res.push_back(resource(1058, std::move(*exif)));
  }

  // The names, ids and display of the transparency and the alpha channels, and the quick
  // mask's channel index.
  void channel_resources() {
    auto& res = f.resources;
    if (transparency || !written.empty()) {
      std::vector<std::string> names;
      if (transparency) names.emplace_back("Transparency");
      for (const auto* ch : written) names.push_back(ch->name);
      channel_name_resources(doc, names, transparency, res);
      std::vector<corvanthel_doc::AlphaChannel> shown;
      for (const auto* ch : written) shown.push_back(*ch);
      res.push_back(resource(1077, channel_map::display_info(transparency, shown)));
    }
    if (quick) {
      const std::size_t quick_index = colours + (transparency ? 1 : 0) + alpha_count;
      Bytes q;
      psd::put_u16(q, static_cast<std::uint16_t>(quick_index));
      q.push_back(0);
      res.push_back(resource(1022, std::move(q)));
    }
  }

  // The layer id seed, and with layers the target layer, the selected layers' ids and the
  // layer states.
  void layer_resources() {
    auto& res = f.resources;
    std::uint32_t seed = kept_seed(doc);
    for (const auto& r : ex.records)
      if (auto id = r.layer_id()) seed = std::max(seed, *id);
    Bytes seed_bytes;
    psd::put_u32(seed_bytes, seed);
    res.push_back(resource(1044, std::move(seed_bytes)));
    if (ex.records.empty()) return;
    std::vector<std::uint32_t> ids;
    std::optional<std::size_t> target;
    for (const auto& layer : options.selected_layers) {
      const auto it = ex.kept_ids.find(layer);
      if (it == ex.kept_ids.end()) continue;
      for (std::size_t i = 0; i < ex.records.size(); ++i) {
        const auto& r = ex.records[i];
        const auto div = r.section_divider();
        if (r.layer_id() == it->second &&
            !(div && div->kind.kind == psd::SectionKind::BoundingDivider)) {
          ids.push_back(it->second);
          if (!target) target = i;
          break;
        }
      }
    }
    if (!target) {
      target = ex.records.size() - 1;
      if (auto id = ex.records.back().layer_id()) ids.push_back(*id);
    }
    Bytes t;
    psd::put_u16(t, static_cast<std::uint16_t>(std::min<std::size_t>(*target, 65535)));
    res.push_back(resource(1024, std::move(t)));
    if (!ids.empty()) {
      Bytes sel;
      const std::size_t n = std::min<std::size_t>(ids.size(), 65535);
      psd::put_u16(sel, static_cast<std::uint16_t>(n));
      for (std::size_t i = 0; i < n; ++i) psd::put_u32(sel, ids[i]);
      res.push_back(resource(1069, std::move(sel)));
    }
    res.push_back(resource(1072, Bytes(ex.records.size(), 1)));
  }

  // The kept resources copied back, but for those written afresh (comps, slices, count and
  // measurement scale, a clipping path's name that no longer matches), then the fresh ones and
  // the version info.
  void kept_resources() {
    auto& res = f.resources;
    std::optional<Bytes> comps_resource;
    if (ex.comps) comps_resource = comps_map::write_comps_resource(doc);
    const auto slices = slices_map::export_resource(doc, ex.kept_ids);
    std::optional<Bytes> slices_resource;
    if (const auto* fresh = std::get_if<slices_map::NewResource>(&slices)) {
      slices_resource = fresh->bytes;
      if (fresh->notice) ex.notices.push_back(*fresh->notice);
    }
    const bool counted =
        std::any_of(doc.measurement.count_groups.begin(), doc.measurement.count_groups.end(),
                    [](const auto& g) { return !g.points.empty(); });
    const bool keep_scale = annotations_map::keep_raw_scale(doc);
    bool scale_kept = false;
    copy_kept(doc, res, [&](const corvanthel_doc::PsdResource& r) {
      if (r.id == 1065 && ex.comps) return true;
      if (r.id == 1050 && !std::holds_alternative<slices_map::KeepStored>(slices)) return true;
      if (r.id == 1005 || r.id == 1044 || r.id == 1053) return true;
      if (r.id == 1080 && counted) return true;
      if (r.id == 1074) {
        if (!keep_scale) return true;
        scale_kept = true;
      }
      if (r.id == 2999 && !clip_name_matches(doc, r)) return true;
      return false;
    });
    if (!scale_kept && !doc.measurement.scale.is_default())
      res.push_back(resource(1074, annotations_map::write_scale_resource(doc.measurement.scale)));
    if (comps_resource) res.push_back(resource(1065, std::move(*comps_resource)));
    if (slices_resource) res.push_back(resource(1050, std::move(*slices_resource)));
    res.push_back(psd::version_info_resource(true));
  }

  // The layer information (8-bit documents in its own section, deep ones in a leading global
  // block), and the colour mode data.
  void layer_information() {
    if (!ex.records.empty()) {
      psd::LayerInfo info;
      info.records = std::move(ex.records);
      info.merged_alpha = transparency;
      if (doc.depth == SampleType::U8) {
        (void)info.pad_to(ex.psb, 4);
        f.layer_info = std::move(info);
      } else {
        // Deep documents carry their layers in a leading "Lr16" or "Lr32" global block, followed
        // by zeros up to a multiple of 4 bytes.
        // The padding follows the body as it is written (which may end on a filler byte).
        Bytes body;
        const std::size_t pad = info.write_body(body, ex.psb) ? (4 - body.size() % 4) % 4 : 0;
        f.layer_info_origin = psd::LayerInfoOrigin{
            0, psd::key_of("8BIM"), psd::key_of(doc.depth == SampleType::U16 ? "Lr16" : "Lr32"),
            Bytes(pad, 0)};
        f.layer_info = std::move(info);
      }
    }
    if (f.layer_info || !f.global_blocks.empty()) f.global_mask_info = Bytes{};
    if (doc.depth == SampleType::F32)
      f.color_mode_data = psd::default_toning_data();
    else
      f.color_mode_data = std::move(color_mode_data);
    if (native) {
      write_native(doc, f);
      merged_bands.reset();
    }
  }
};

}  // namespace

Converted document_to_psd_nested(const Document& doc, const PsdExportOptions& options,
                                 std::uint32_t nesting_depth) {
  if (doc.mode == ColorMode::Multichannel) return multichannel(doc, options);

  Ex ex(doc);
  ex.smart.nesting_depth = nesting_depth;
  FileParts parts{doc, options, ex};
  ex.psb = choose_psb(doc, options.psb, ex.notices);

  ex.prepare();
  ex.channels = parts.colours;
  ex.bounds = corvanthel_raster::Rect::from_size(0, 0, doc.size.width, doc.size.height);
  ex.format = {parts.pixel_mode, doc.depth, true};
  ex.mask_format = {ColorMode::Grayscale, doc.depth, false};
  ex.invert = parts.pixel_mode == ColorMode::Cmyk;
  ex.resolution = doc.resolution_dpi;
  ex.defer_channels = options.encode_when_written && doc.depth == SampleType::U8;

  parts.header_mode();
  parts.render_merged();
  parts.layer_records();
  parts.merged_image();
  parts.image_resources();
  // Global blocks (they also settle the text data).
  parts.f.global_blocks = global_blocks(ex);
  parts.kept_resources();
  parts.layer_information();

  Converted out;
  out.file = std::move(parts.f);
  out.notices = std::move(ex.notices);
  out.deferred = std::move(ex.deferred);
  out.merged_bands = std::move(parts.merged_bands);
  out.merged_taken = parts.merged.taken;
  return out;
}

std::size_t RleBands::size() const {
  std::size_t n = 0;
  for (const Bytes& part : parts) n += part.size();
  return n;
}

void RleBands::append_to(Bytes& out) const {
  for (std::size_t i = 0; i < parts.size(); ++i)
    out.insert(out.end(), parts[i].begin(),
               parts[i].begin() + static_cast<std::ptrdiff_t>(rows[i] * entry));
  for (std::size_t i = 0; i < parts.size(); ++i)
    out.insert(out.end(), parts[i].begin() + static_cast<std::ptrdiff_t>(rows[i] * entry),
               parts[i].end());
}

psd::Result<void> RleBands::write_to(psd::Output& out) const {
  for (std::size_t i = 0; i < parts.size(); ++i)
    CORVANTHEL_TRY(out.put(std::span<const std::uint8_t>(parts[i]).first(rows[i] * entry)));
  // Parts too short to be handed on as they are gather in the held bytes, handed on a band's
  // worth at a time rather than held until the file ends.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    CORVANTHEL_TRY(out.put(std::span<const std::uint8_t>(parts[i]).subspan(rows[i] * entry)));
    CORVANTHEL_TRY(out.checkpoint());
  }
  return {};
}

psd::Result<void> write_to(const Converted& converted, psd::Output& out) {
  psd::ChannelWriter writer = channel_writer(converted);
  const std::size_t merged = converted.merged_bands ? converted.merged_bands->size() : 0;
  // In memory the bands follow the writer's bytes in the same allocation.
  writer.size_bound += merged;
  CORVANTHEL_TRY(converted.file.write_to(out, &writer));
  if (converted.merged_bands) {
    if (!out.streaming()) psd::fault_in_room(out.bytes(), merged);
    CORVANTHEL_TRY(converted.merged_bands->write_to(out));
  }
  return out.flush();
}

psd::Result<Bytes> to_bytes(const Converted& converted) {
  psd::Output out;
  CORVANTHEL_TRY(write_to(converted, out));
  return out.take();
}

}  // namespace corvanthel_io::psd_export
