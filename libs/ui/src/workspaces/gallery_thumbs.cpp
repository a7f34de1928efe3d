// The Filter Gallery thumbnails: their size and signature, the cache file's reading and
// writing, and the rendering of missing thumbnails over the sample photograph.
#include "corvanthel_ui/gallery_thumbs.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/version.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_paint/tile.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/gallery_ui.hpp"
#include "gallery_sample_jpg.hpp"

namespace corvanthel_ui::gallery_thumbs {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace art = corvanthel_algo::artistic;
namespace codecs = corvanthel_codecs;
using TRect = corvanthel_geom::Rect;

// Computes c * a / 255 rounded, with integers only. For c 200 and a 128, t is 25728, t / 256 is
// 100, and 25828 / 256 gives 100, where the exact value is 100.39.
std::uint8_t thumb_pre(unsigned c, unsigned a) {
  const unsigned t = c * a + 128;
  return static_cast<std::uint8_t>((t + t / 256) / 256);
}

// Straight 8-bit RGBA bytes as a premultiplied image.
std::shared_ptr<const uik::ColorImage> premultiplied(std::span<const std::uint8_t> rgba,
                                                     std::uint32_t w, std::uint32_t h,
                                                     bool alpha) {
  // The caller must supply four bytes for each of the w × h pixels, since the loop is bounded by
  // the image and not by the span.
  auto image = std::make_shared<uik::ColorImage>(w, h);
  for (std::size_t i = 0; i < image->pixels.size(); ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    // Without alpha the fourth byte is ignored and the pixel is opaque.
    const unsigned a = alpha ? p[3] : 255u;
    if (a == 0) continue;
    image->pixels[i] = a == 255 ? uik::Color32::from_rgba_premultiplied(p[0], p[1], p[2], 255)
                                : uik::Color32::from_rgba_premultiplied(
                                      thumb_pre(p[0], a), thumb_pre(p[1], a), thumb_pre(p[2], a),
                                      static_cast<std::uint8_t>(a));
  }
  return image;
}

ThumbSet empty_set(const std::string& signature) {
  ThumbSet set;
  set.signature = signature;
  return set;
}

// The set of a sound cache file, or none.
std::optional<ThumbSet> load(const std::string& signature, const std::string& path) {
  // The signature begins with the size, up to the first hyphen: "160x112-r2-..." gives "160x112",
  // hence w 160 and h 112.
  const std::string size = signature.substr(0, signature.find('-'));
  const std::size_t x = size.find('x');
  if (x == std::string::npos) return std::nullopt;
  std::uint32_t w = 0, h = 0;
  // std::stoul throws on text that is not a number or is too large; either way the cache counts as
  // absent.
  try {
    w = static_cast<std::uint32_t>(std::stoul(size.substr(0, x)));
    h = static_cast<std::uint32_t>(std::stoul(size.substr(x + 1)));
  } catch (...) {
    return std::nullopt;
  }
  // A sound file holds one base64 PNG of w × h per effect: no larger than its pixels stored
  // uncompressed with every row's filter byte and the blocks' headers, a third over for base64.
  // Anything larger is not one, and is not read into memory.
  const std::uint64_t png_bound =
      std::uint64_t(w) * h * 4 + h + (std::uint64_t(w) * h * 4 / 65535 + 1) * 5 + 1024;
  // For 80 × 56 thumbnails the PNG bound is 17920 + 56 + 5 + 1024 = 19005 bytes, which makes 25340
  // + 256 = 25596 per effect, plus 65536 once for the file.
  const std::uint64_t file_bound = kThumbs * (png_bound * 4 / 3 + 256) + 65536;
  std::error_code ec;
  // The overload with an error code reports a missing file without throwing, which is the normal
  // case on a first run.
  const std::uintmax_t file_size = std::filesystem::file_size(path, ec);
  if (ec || file_size > file_bound) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* sig = parsed->find("signature");
  const json::Value* thumbs = parsed->find("thumbnails");
  // The whole signature must match, so a file written for another size, package version or list of
  // effects is refused, and a later store overwrites it.
  if (sig == nullptr || !sig->is_string() || sig->as_string() != signature) return std::nullopt;
  if (thumbs == nullptr || !thumbs->is_object()) return std::nullopt;
  // Each image is decoded only up to the thumbnails' own size.
  codecs::Limits limits;
  limits.max_width = w;
  limits.max_height = h;
  limits.max_pixels = std::uint64_t(w) * h;
  ThumbSet set = empty_set(signature);
  // One missing or undecodable entry rejects the whole file, so a set from here is complete and
  // nothing is left for render_some to do.
  for (std::size_t i = 0; i < kThumbs; ++i) {
    const json::Value* entry = thumbs->find(art::key(static_cast<art::GalleryFilter>(i)));
    if (entry == nullptr || !entry->is_string()) return std::nullopt;
    const auto bytes = corvanthel_paint::tile::b64_decode(entry->as_string());
    if (!bytes) return std::nullopt;
    auto image = codecs::decode_as_with(codecs::Format::Png, *bytes, limits);
    // The limits only cap the size from above, so a smaller image is turned away here.
    if (!image || image->width != w || image->height != h) return std::nullopt;
    const codecs::Bytes rgba = image->to_rgba8();
    set.images[i] = premultiplied(rgba, w, h, true);
  }
  // The set equals the file it came from, so store has no reason to write it again.
  set.saved = true;
  return set;
}

// The sample cut to `w` × `h` after scaling it to cover that size.
std::optional<corvanthel_raster::Surface> make_sample(std::uint32_t w, std::uint32_t h) {
  const auto bytes = sample_jpeg();
  const auto format = codecs::format::detect(bytes);
  if (!format) return std::nullopt;
  auto image = codecs::decode_as_with(*format, bytes, codecs::Limits{});
  // An empty picture would divide by zero in the scale factor below.
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  const codecs::Bytes rgba = image->to_rgba8();
  const corvanthel_color::PixelFormat rgba8{corvanthel_color::ColorMode::Rgb,
                                            corvanthel_color::SampleType::U8, true};
  corvanthel_raster::Surface picture(rgba8);
  std::vector<float> values(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) values[i] = float(rgba[i]) / 255.0f;
  picture.write_region(TRect::from_size(0, 0, image->width, image->height), values);
  // The larger ratio makes both sides cover the target. A 600 × 400 picture for 80 × 56 has ratios
  // 0.133 and 0.14; 0.14 gives 84 × 56, and the narrower side is not left short.
  const double factor = std::max(double(w) / image->width, double(h) / image->height);
  const corvanthel_raster::Surface scaled = corvanthel_algo::resample::resize(
      picture, corvanthel_algo::resample::ResizeFilter::Bicubic, std::nullopt, factor, factor);
  const TRect content = scaled.content_bounds();
  // Takes the cut from the middle, measured from the content's own corner: 84 pixels for 80 leave
  // 2 off on the left.
  const std::int32_t ox = content.x0 + (content.width() - std::int32_t(w)) / 2;
  const std::int32_t oy = content.y0 + (content.height() - std::int32_t(h)) / 2;
  corvanthel_raster::Surface out(rgba8);
  out.write_region(TRect::from_size(0, 0, w, h),
                   scaled.read_region(TRect::from_size(ox, oy, w, h)));
  return out;
}

}  // namespace

std::span<const std::uint8_t> sample_jpeg() {
  return {gallery_sample_jpg, gallery_sample_jpg_size};
}

// The pixel density is held between 0.5 and 4, and one that is not finite counts as 1. A density
// of 1.5 gives 120 × 84, and 8 is treated as 4, giving 320 × 224.
std::pair<std::uint32_t, std::uint32_t> thumb_size(float pixels_per_point) {
  const float s = std::isfinite(pixels_per_point) ? std::clamp(pixels_per_point, 0.5f, 4.0f) : 1.0f;
  const auto side = [s](float points) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(points * s)), 1);
  };
  return {side(80.0f), side(56.0f)};
}

// A 64-bit FNV-1a hash over the effect keys in order. Adding, renaming or reordering an effect
// changes it, and with it the signature, so older cache files no longer match.
std::uint64_t catalogue_hash() {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  };
  for (std::size_t i = 0; i < kThumbs; ++i) {
    for (const char ch : art::key(static_cast<art::GalleryFilter>(i)))
      mix(static_cast<std::uint8_t>(ch));
    // The zero byte ends each key, so that "ab" followed by "c" does not hash like "a" followed by
    // "bc".
    mix(0);
  }
  return hash;
}

// The size has to stay first and be followed by a hyphen, because load reads the dimensions back
// from there.
std::string signature(std::uint32_t width, std::uint32_t height) {
  return fmt::format("{}x{}-r2-{}-{:016x}", width, height, corvanthel_base::kPackageVersion,
                     catalogue_hash());
}

ThumbSet take(std::optional<ThumbSet> previous, const std::string& signature,
              const std::optional<std::string>& path) {
  // A matching set in memory wins even when it is incomplete, which preserves the images and the
  // sample made in earlier frames.
  if (previous && previous->signature == signature) return std::move(*previous);
  if (!path) return empty_set(signature);
  if (auto loaded = load(signature, *path)) return std::move(*loaded);
  return empty_set(signature);
}

// Width and height must be those of the set's signature: the sample is made once, at the size of
// the first call, and is reused for the rest of the set.
std::size_t render_some(ThumbSet& set, std::uint32_t width, std::uint32_t height,
                        std::span<const std::size_t> wanted, std::size_t limit) {
  if (!set.sample) {
    set.sample = make_sample(width, height);
    if (!set.sample) return 0;
  }
  // Wanted effects come first and all others follow. With 5 and 6 wanted the order is 5, 6, 0, 1
  // and so on; when 5 comes round again its image exists and it is skipped without counting.
  std::vector<std::size_t> order(wanted.begin(), wanted.end());
  for (std::size_t i = 0; i < kThumbs; ++i) order.push_back(i);
  std::size_t rendered = 0;
  for (const std::size_t i : order) {
    if (rendered >= limit) break;
    if (i >= kThumbs || set.images[i]) continue;
    // Fixed black and white are used in place of the tool's colours, so a saved thumbnail stays
    // valid whatever colours are chosen later.
    const json::Value params = json::Object{
        {"effects",
         json::Array{json::Object{{"filter", std::string(art::key(static_cast<art::GalleryFilter>(i)))}}}},
        {"foreground", json::Array{json::Value(0), json::Value(0), json::Value(0), json::Value(1)}},
        {"background", json::Array{json::Value(1), json::Value(1), json::Value(1), json::Value(1)}}};
    const corvanthel_raster::Surface out = gallery_ui::render(*set.sample, params);
    std::vector<std::array<std::uint8_t, 4>> px(std::size_t{width} * height);
    out.read_rgba8_into(TRect::from_size(0, 0, width, height), px);
    set.images[i] = premultiplied(
        std::span(reinterpret_cast<const std::uint8_t*>(px.data()), px.size() * 4), width, height,
        out.format().alpha);
    ++rendered;
  }
  return rendered;
}

void store(ThumbSet& set, const std::optional<std::string>& path) {
  if (set.saved || !path) return;
  // A partial set is not written, since load would reject it for its first missing entry.
  if (std::ranges::any_of(set.images, [](const auto& image) { return !image; })) return;
  // Set before the encoding starts, so a failure further down is not repeated on every frame.
  set.saved = true;
  json::Object thumbs;
  for (std::size_t i = 0; i < kThumbs; ++i) {
    const uik::ColorImage& image = *set.images[i];
    codecs::Bytes rgba(image.pixels.size() * 4);
    for (std::size_t p = 0; p < image.pixels.size(); ++p) {
      const uik::Color32 c = image.pixels[p];
      const unsigned a = c.a;
      // Undoes the premultiplication, as PNG holds straight colours: 100 at alpha 128 becomes 199.
      // Alpha 0 is left alone to avoid a division by zero.
      const auto straight = [a](unsigned v) {
        if (a == 0 || a == 255) return static_cast<std::uint8_t>(v);
        return static_cast<std::uint8_t>(
            std::min(255u, static_cast<unsigned>(std::floor(double(v) * 255.0 / a + 0.5))));
      };
      rgba[p * 4] = straight(c.r);
      rgba[p * 4 + 1] = straight(c.g);
      rgba[p * 4 + 2] = straight(c.b);
      rgba[p * 4 + 3] = c.a;
    }
    auto made = codecs::Image::from_raw(static_cast<std::uint32_t>(image.size[0]),
                                        static_cast<std::uint32_t>(image.size[1]),
                                        codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                        std::move(rgba));
    if (!made) return;
    auto png = codecs::encode(*made, codecs::Format::Png, codecs::EncodeOptions{});
    if (!png) return;
    thumbs.insert_or_assign(std::string(art::key(static_cast<art::GalleryFilter>(i))),
                            corvanthel_paint::tile::b64_encode(*png));
  }
  // The file is opened only after every image has been encoded, so an early return above leaves an
  // existing cache untouched.
  const std::string text = json::write_compact(
      json::Object{{"signature", set.signature}, {"thumbnails", std::move(thumbs)}});
  std::error_code ec;
  const std::filesystem::path file(*path);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// The set is held in the interface's rows and not in the dialog, so reopening the gallery can find
// the thumbnails already rendered.
std::optional<ThumbSet>& thumbs(AppInterface& ui) {
  return ui.rows.row<std::optional<ThumbSet>>("gallery_thumbs");
}
const std::optional<ThumbSet>& thumbs(const AppInterface& ui) {
  return ui.rows.row<std::optional<ThumbSet>>("gallery_thumbs");
}
// With no path set, take and store leave the disk alone and the thumbnails live in memory only.
std::optional<std::string>& cache_path(AppInterface& ui) {
  return ui.rows.row<std::optional<std::string>>("gallery_thumbs_path");
}
const std::optional<std::string>& cache_path(const AppInterface& ui) {
  return ui.rows.row<std::optional<std::string>>("gallery_thumbs_path");
}

}  // namespace corvanthel_ui::gallery_thumbs
