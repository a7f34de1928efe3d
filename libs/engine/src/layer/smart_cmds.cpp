// Smart-object contents and their rendering, and the conversion of a layer into an embedded
// smart object.
#include "layer/smart_cmds.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "core/band_write.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_algo/stack.hpp"
#include "corvanthel_algo/warp.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_format/native.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "corvanthel_platform/blake3.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "file/file_cmds.hpp"
#include "filter/filters.hpp"
#include "image/canvas_geom.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::smart_cmds {

namespace {

using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Rect;

// The stack is rendered and combined in bands of whole rows holding about this many bytes of the
// layers' rendered pixels, so that only a band of every layer is held at a time.
constexpr double kBandBytes = 16777216.0;

// The canvas has its origin at (0, 0), both for the document that holds a smart object and for the
// decoded contents. stack_image counts on this when it numbers rows from zero.
Rect canvas_of(const Document& doc) {
  return Rect::from_size(0, 0, doc.size.width, doc.size.height);
}

// The smallest whole-pixel rectangle holding the images of `bounds`' corners under `map`, or
// nothing when a corner is not finite or the rectangle leaves the 32-bit coordinate range.
template <typename Map>
std::optional<Rect> mapped_bounds(const Rect& bounds, const Map& map) {
  // An inside-out rectangle to start from: the first corner replaces all four sides.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [x, y] : {std::pair{bounds.x0, bounds.y0}, std::pair{bounds.x1, bounds.y0},
                             std::pair{bounds.x1, bounds.y1}, std::pair{bounds.x0, bounds.y1}}) {
    const auto p = map(corvanthel_geom::Point{double(x), double(y)});
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // The range is tested while the values are still doubles, because converting a double outside
  // the 32-bit range to an integer is undefined.
  constexpr double lo = -2147483648.0, hi = 2147483647.0;
  if (std::floor(x0) < lo || std::floor(y0) < lo || std::ceil(x1) > hi || std::ceil(y1) > hi)
    return std::nullopt;
  // Low sides round down and high sides round up, so partly covered pixels are included: 1.2 to
  // 4.5 becomes 1 to 5.
  return Rect{static_cast<std::int32_t>(std::floor(x0)), static_cast<std::int32_t>(std::floor(y0)),
              static_cast<std::int32_t>(std::ceil(x1)), static_cast<std::int32_t>(std::ceil(y1))};
}

// The source image moved into document coordinates by the smart object's placement, after its
// warp: whole tiles moved for a whole-pixel translation, otherwise resampled bicubically. The
// placed bounds of the source's frame estimate the memory first.
Result<Surface> place(const SourceImage& image, const LayerContent::Smart& smart,
                      const Rect& canvas) {
  // A perspective placement wins over the affine one. The affine keeps its x and y coefficients in
  // pairs, so they are reordered into rows: {1, 0, 0, 1, 30, 20}, a move by (30, 20), becomes {1,
  // 0, 30, 0, 1, 20, 0, 0, 1}.
  const corvanthel_algo::Homography h{smart.perspective.value_or(std::array<double, 9>{
      smart.transform.m[0], smart.transform.m[2], smart.transform.m[4], smart.transform.m[1],
      smart.transform.m[3], smart.transform.m[5], 0, 0, 1})};
  // These bounds leave the warp out: they are where the unbent frame lands, and the warp's reach
  // is added to the limit separately below.
  const std::optional<Rect> target =
      mapped_bounds(image.bounds, [&](corvanthel_geom::Point p) { return h.map(p); });
  if (!target)
    return std::unexpected(EngineError::failed("the smart object's placement is out of range"));
  // The source's working values and the placed ones, each as 32-bit floats.
  const double spp = image.surface.format().samples_per_pixel();
  if (auto fits = memory::fits(*target, spp * 4, "placing the smart object", "over"); !fits)
    return std::unexpected(fits.error());
  // Only the source's pixels are placed: a warp followed outside its own bounds runs away from
  // them, and transparent contents place nothing.
  const Rect content = image.surface.content_bounds();
  // What a warp makes of the contents is made only where it can matter: on the canvas, over the
  // contents' placed frame, and wherever the warp takes the points of its own bounds. Contents
  // outside those bounds follow the preset's polynomial outwards without limit; with every
  // content pixel inside them nothing is cut.
  std::optional<Rect> limit;
  // Without a warp, or with one that bends nothing, the limit stays unset.
  if (smart.warp && !smart.warp->is_identity()) {
    const corvanthel_algo::warp::PointMap bend = corvanthel_algo::warp::point_map(*smart.warp);
    limit = canvas.union_(*target);
    // The map bends first and places second, so the reach comes out in document coordinates and
    // can be joined with the canvas and the target. When no reach is found, the limit stays at
    // those two.
    if (const auto reach = corvanthel_algo::warp::mesh_reach(
            content, [&](corvanthel_geom::Point p) { return h.map(bend(p)); },
            smart.warp->bounds))
      limit = limit->union_(*reach);
  }
  // With a perspective, `smart.transform` is just the affine that set_placement derives from three
  // points, so the full homography is passed instead.
  if (smart.perspective)
    return corvanthel_algo::warp::place_source_projective(image.surface, content, h, smart.warp,
                                                          limit);
  return corvanthel_algo::warp::place_source(image.surface, content, smart.transform, smart.warp,
                                             limit);
}

// The key's pixel format also serves to work out the entry's size when cache_put looks for room.
struct CacheEntry {
  CacheKey key;
  SourceImage image;
};

// Least recently used first. Entries are never changed once stored: a surface handed out stays
// valid for its holder after eviction.
struct SourceCache {
  // Lookups need the lock as well as stores, since a hit reorders the entries.
  std::mutex lock;
  std::vector<CacheEntry> entries;
};

// One cache for the whole process, made on first use; the language makes that first use safe
// between threads. Documents holding the same contents in the same pixel format share an entry.
SourceCache& source_cache() {
  static SourceCache cache;
  return cache;
}

// Both limits apply at once: 32 images, and 1 GiB counted by cache_entry_bytes. The newest image
// is exempt from the byte limit.
constexpr std::size_t kCacheEntries = 32;
constexpr std::uint64_t kCacheBytes = 1073741824;

// Keys for renderings that depend on more than the bytes and the format. The tag keeps the kinds
// apart, and the suffix carries the setting, so one file stacked by two modes takes two entries.
CacheKey derived_key(std::span<const std::uint8_t> bytes,
                     const corvanthel_color::PixelFormat& format, std::string_view tag,
                     std::span<const std::uint8_t> suffix) {
  namespace b3 = corvanthel_platform::blake3;
  // The contents are reduced to a digest first, so the second hash runs over a few bytes: digest,
  // tag, suffix. The digest's length is fixed, so the tag starts at the same place whatever the
  // contents.
  const b3::Digest inner = b3::hash(bytes);
  std::vector<std::uint8_t> joined(inner.begin(), inner.end());
  joined.insert(joined.end(), tag.begin(), tag.end());
  joined.insert(joined.end(), suffix.begin(), suffix.end());
  return CacheKey{b3::hash(joined), format};
}

// Digests of the blobs hashed lately, each under the blob itself (the stored bytes object, not
// its address alone), so that rendering a smart object again does not read all its bytes again.
// Blobs are never changed once stored; an entry whose blob is gone matches nothing and is dropped.
struct DigestMemo {
  // Held for looking up and storing, but not while a blob is being hashed.
  std::mutex lock;
  std::vector<std::pair<std::weak_ptr<const std::vector<std::uint8_t>>,
                        corvanthel_platform::blake3::Digest>>
      entries;
};
// When the memo is full, the entry stored longest ago goes first; a hit does not move an entry
// back.
constexpr std::size_t kDigestEntries = 64;

// BLAKE3 of the blob's bytes, hashed once while the blob lives.
corvanthel_platform::blake3::Digest blob_digest(const SharedBytes& blob) {
  // The blob must not be null, as its bytes are read without a test; render checks this before
  // calling. The memo holds weak pointers, so it does not keep a blob's bytes in memory.
  static DigestMemo memo;
  // Two pointers share an owner when neither orders before the other. The address is compared too,
  // because pointers with one owner can point at different objects, and an expired entry gives
  // null, which matches no live blob.
  const auto same = [&](const std::weak_ptr<const std::vector<std::uint8_t>>& kept) {
    return !kept.owner_before(blob) && !blob.owner_before(kept) && kept.lock().get() == blob.get();
  };
  {
    // The inner scope frees the lock before the hashing below, so one large blob does not hold up
    // lookups of others.
    const std::lock_guard hold(memo.lock);
    for (const auto& [kept, digest] : memo.entries)
      if (same(kept)) return digest;
  }
  // Two threads may hash the same new blob at the same time. Both get the same digest, and the
  // second look under the lock keeps the blob from being stored twice.
  const auto digest = corvanthel_platform::blake3::hash_parallel(*blob);
  const std::lock_guard hold(memo.lock);
  // Dead entries go before the size is tested, so a live one is dropped only when 64 live blobs
  // are remembered.
  std::erase_if(memo.entries, [](const auto& e) { return e.first.expired(); });
  if (std::ranges::none_of(memo.entries, [&](const auto& e) { return same(e.first); })) {
    if (memo.entries.size() >= kDigestEntries) memo.entries.erase(memo.entries.begin());
    memo.entries.emplace_back(blob, digest);
  }
  return digest;
}

// `source_image` under a key already made.
Result<SourceImage> keyed_source_image(std::string_view name, std::span<const std::uint8_t> bytes,
                                       const corvanthel_color::PixelFormat& format,
                                       const CacheKey& key);

// Looks through nested groups at any depth and stops at the first smart object found.
bool holds_smart(const Layer& layer) {
  if (std::holds_alternative<LayerContent::Smart>(layer.content.kind)) return true;
  if (const auto* children = layer.children())
    for (const Layer& child : *children)
      if (holds_smart(child)) return true;
  return false;
}

}  // namespace

// This must stay the same digest that blob_digest takes. render and layer_to_smart build their
// keys from blob_digest, and source_image builds its key here; with equal digests they all share
// the cached images.
CacheKey plain_key(std::span<const std::uint8_t> bytes,
                   const corvanthel_color::PixelFormat& format) {
  return CacheKey{corvanthel_platform::blake3::hash_parallel(bytes), format};
}

CacheKey stack_key(std::span<const std::uint8_t> bytes, const corvanthel_color::PixelFormat& format,
                   corvanthel_doc::StackMode mode) {
  // The mode's id is its name with the first letter in lower case ("standardDeviation").
  std::string id(corvanthel_doc::name(mode));
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold.
  if (!id.empty()) id[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(id[0])));
  // The tag keeps a stacked image apart from the plain rendering of the same bytes and from one
  // made for a dpi.
  return derived_key(bytes, format, "stack:",
                     std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
}

CacheKey pdf_key(std::span<const std::uint8_t> bytes, const corvanthel_color::PixelFormat& format,
                 float dpi) {
  // The float enters the key by its exact bits, so any change in the dpi, however small, makes
  // another key.
  const auto bits = std::bit_cast<std::uint32_t>(dpi);
  // The bytes are laid out lowest first by shifting, so the key does not depend on the machine's
  // byte order. 72 dpi has the bits 0x42900000 and gives 00 00 90 42.
  const std::array<std::uint8_t, 4> le{
      static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
      static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  return derived_key(bytes, format, "dpi:", le);
}

// Counts four bytes for each sample at any bit depth, over the full bounds, even where the surface
// is transparent. Three colour channels with alpha at 1000 by 500 pixels count as 4 * 1000 * 500 *
// 4 = 8,000,000 bytes.
std::uint64_t cache_entry_bytes(const corvanthel_color::PixelFormat& format, const Rect& bounds) {
  const std::uint64_t samples = corvanthel_color::channels(format.mode) + (format.alpha ? 1 : 0);
  // A negative side counts as zero; cast to unsigned as it is, it would become an enormous size.
  const auto side = [](std::int64_t v) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0));
  };
  return samples * side(bounds.width()) * side(bounds.height()) * 4;
}

std::optional<SourceImage> cache_get(const CacheKey& key) {
  SourceCache& cache = source_cache();
  const std::lock_guard hold(cache.lock);
  const auto it = std::ranges::find(cache.entries, key, &CacheEntry::key);
  if (it == cache.entries.end()) return std::nullopt;
  // The hit moves to the back, the most recently used end, and the rest keep their order: a hit on
  // A turns A, B, C into B, C, A. cache_put evicts from the front.
  std::rotate(it, it + 1, cache.entries.end());
  return cache.entries.back().image;
}

void cache_put(const CacheKey& key, SourceImage image) {
  SourceCache& cache = source_cache();
  const std::lock_guard hold(cache.lock);
  auto& entries = cache.entries;
  // An older entry under the same key is replaced, which happens when two threads miss together
  // and both decode. Without this its bytes would count twice.
  std::erase_if(entries, [&](const CacheEntry& e) { return e.key == key; });
  entries.push_back({key, std::move(image)});
  std::uint64_t total = 0;
  for (const CacheEntry& e : entries) total += cache_entry_bytes(e.key.format, e.image.bounds);
  std::size_t drop = 0;
  // Eviction runs from the least recently used end. The count limit has no exception, but the byte
  // limit applies only while two or more entries are left, so a single image above 1 GiB is still
  // kept until the next one arrives.
  while (entries.size() - drop > kCacheEntries ||
         (entries.size() - drop >= 2 && total > kCacheBytes)) {
    total -= cache_entry_bytes(entries[drop].key.format, entries[drop].image.bounds);
    ++drop;
  }
  // The dropped entries are counted first and erased in one go, so the remaining ones are moved
  // down once.
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
}

// Finds the contents' file name and bytes. Embedded bytes are shared with the document, not
// copied. Nothing is returned when a linked file has no path or cannot be read; render treats that
// as having nothing to show, not as an error.
std::optional<std::pair<std::string, SharedBytes>> source_bytes(
    const Document& document, const corvanthel_doc::SmartSource& source) {
  if (const auto* embedded = std::get_if<corvanthel_doc::SmartSource::Embedded>(&source.kind))
    return std::pair{embedded->file_name, embedded->blob};
  const auto& path = std::get<corvanthel_doc::SmartSource::Linked>(source.kind).path;
  if (path.empty()) return std::nullopt;
  // A copy kept in the document's metadata wins over the file on disk. Linked bytes are put in a
  // new object on each call, so blob_digest does not recognise them from the last render and
  // hashes them again.
  if (auto kept = corvanthel_io::linked::find_linked_file(document.metadata, path))
    return std::pair{kept->name,
                     std::make_shared<const std::vector<std::uint8_t>>(std::move(kept->data))};
  // The path comes from a document, maybe from someone else's file: only a regular file is read
  // (a FIFO or a device named there neither hangs nor floods the render), within the memory the
  // machine has.
  const std::optional<double> memory = memory::machine_memory();
  // When the machine's memory can't be told, no size limit is set.
  const std::uintmax_t limit = memory ? static_cast<std::uintmax_t>(*memory)
                                      : std::numeric_limits<std::uintmax_t>::max();
  // A missing file, one that is not regular and one above the limit all end the same way; the
  // reason is not passed on.
  auto bytes = file_cmds::read_regular_file(path, limit, "too large");
  if (!bytes) return std::nullopt;
  return std::pair{file_cmds::file_name(path),
                   std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes))};
}

// The name goes to the importer together with the bytes, and is quoted in the error so that the
// user can tell which contents failed.
Result<Document> decode_source(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto result = corvanthel_io::import_with(name, bytes, corvanthel_io::ImportHooks{});
  if (!result)
    return std::unexpected(
        EngineError::failed(fmt::format("can't read smart object contents \"{}\": {}", name,
                                        corvanthel_io::to_string(result.error()))));
  return std::move(result->document);
}

// The counterpart of decode_source. Contents are written in the application's own format, and just
// the bytes of the result are kept.
Result<std::vector<std::uint8_t>> encode_source(const Document& document) {
  corvanthel_format::store::ZorvikWriter writer;
  auto encoded = corvanthel_format::save_to_bytes(writer, document);
  if (!encoded)
    return std::unexpected(EngineError::failed("can't encode smart object contents: " +
                                               corvanthel_format::to_string(encoded.error())));
  return std::move(encoded->first);
}

// Turns a composite, one run of straight rows, into a surface in `format`. The surface keeps the
// buffer's position, so its coordinates are those of `buffer.rect`.
Surface buffer_to_surface(const corvanthel_compose::Buffer& buffer,
                          const corvanthel_color::PixelFormat& format) {
  Surface out(format);
  const Rect& at = buffer.rect;
  const auto width = static_cast<std::size_t>(std::max<std::int64_t>(0, at.width()));
  bands::write_in_bands(out, at, [&](Surface& part, const Rect& band) {
    // The buffer's first pixel belongs to row `at.y0`, so a band starts after the pixels of the
    // rows above it. With the buffer starting at row 10 and 100 pixels wide, a band from row 74
    // starts at 64 * 100 = 6400.
    const auto from = static_cast<std::size_t>(band.y0 - at.y0) * width;
    layer_menu_cmds::write_rgba(
        part, band, std::span(buffer.pixels).subspan(from, std::size_t(band.height()) * width));
    part.prune();
  });
  return out;
}

Result<SourceImage> source_image(std::string_view name, std::span<const std::uint8_t> bytes,
                                 const corvanthel_color::PixelFormat& format) {
  // For callers that have bytes but no shared blob: they are hashed on each call, even when the
  // image turns out to be cached.
  return keyed_source_image(name, bytes, format, plain_key(bytes, format));
}

namespace {

// The key must belong to these bytes and this format. Nothing here compares them, and a key made
// from other bytes would return or store the wrong picture.
Result<SourceImage> keyed_source_image(std::string_view name, std::span<const std::uint8_t> bytes,
                                       const corvanthel_color::PixelFormat& format,
                                       const CacheKey& key) {
  if (auto hit = cache_get(key)) return std::move(*hit);
  auto decoded = decode_source(name, bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // Only the contents' own canvas is rendered, so whatever lies past its edges does not show in
  // the smart object.
  const Rect bounds = canvas_of(*decoded);
  // Sixteen bytes are the composite's four 32-bit floats per pixel; the encoded surface is added
  // because both exist together during the conversion.
  if (auto fits = memory::fits(bounds, 16 + format.bytes_per_pixel(),
                               "rendering the smart object's contents", "of");
      !fits)
    return std::unexpected(fits.error());
  SourceImage image{
      buffer_to_surface(corvanthel_compose::render_tiled(*decoded, bounds, 256), format), bounds};
  // Failures are not cached, so contents that could not be read are tried again at the next
  // render.
  cache_put(key, image);
  return image;
}

}  // namespace

// Renders each visible layer of the contents on its own and lets `mode` combine them pixel by
// pixel, in place of the usual blending. Bands of rows run in parallel to bound the memory, and
// the result is cached under a key of its own.
Result<SourceImage> stack_image(std::string_view name, std::span<const std::uint8_t> bytes,
                                const corvanthel_color::PixelFormat& format,
                                corvanthel_doc::StackMode mode) {
  const CacheKey key = stack_key(bytes, format, mode);
  if (auto hit = cache_get(key)) return std::move(*hit);
  auto decoded = decode_source(name, bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  const corvanthel_doc::LayerList* list = &decoded->layers;
  // A lone group at the top is opened and its children are stacked. The group's own visibility,
  // opacity and blend mode are then not applied.
  if (list->size() == 1 && list->front().is_group()) list = list->front().children();
  std::vector<Layer> layers;
  for (const Layer& layer : *list) {
    if (!layer.visible) continue;
    // The copy is changed because each layer is rendered with nothing beneath it, so a blend mode
    // or a clipping base would have nothing to work on. Its opacity still counts.
    Layer alone = layer;
    alone.blend = BlendMode::Normal;
    alone.clipped = false;
    layers.push_back(std::move(alone));
  }
  if (layers.empty())
    return std::unexpected(
        EngineError::failed("the smart object's contents have no visible layers"));
  const Rect bounds = canvas_of(*decoded);
  const std::int64_t width = bounds.width(), height = bounds.height();
  // Each worker holds one band of every layer's rendered pixels, of the combined ones and of
  // their working values; the result holds the encoded pixels.
  const double band_pixel =
      16.0 * static_cast<double>(layers.size() + 1) + 4.0 * format.samples_per_pixel();
  // Four layers and four samples need 16 * 5 + 4 * 4 = 96 bytes per pixel, so at a width of 4000
  // the band is 16777216 / 384000 = 43 rows. At least one row is taken however wide the canvas is,
  // and the width test avoids a division by zero.
  const std::int64_t rows =
      width > 0 ? std::clamp<std::int64_t>(
                      static_cast<std::int64_t>(kBandBytes / (band_pixel * width)), 1, height)
                : 1;
  const double workers = tbb::this_task_arena::max_concurrency();
  // The worst case: the whole result plus one band for every thread that may run at once.
  const double need = static_cast<double>(memory::pixel_count(bounds)) * format.bytes_per_pixel() +
                      workers * band_pixel * static_cast<double>(rows) * static_cast<double>(width);
  if (auto refused = memory::refuse_beyond(need, "stacking the smart object's layers"))
    return std::unexpected(std::move(*refused));
  Surface out(format);
  // An empty canvas skips the work and gives an empty surface.
  if (!bounds.is_empty()) {
    // Rounded up so that the last rows get a band too: 100 rows in bands of 43 make three, of 43,
    // 43 and 14 rows.
    const auto bands = static_cast<std::size_t>((height + rows - 1) / rows);
    std::mutex writing;
    corvanthel_base::pool_for_runs(
        0, bands, 1, [&](std::size_t first, std::size_t last) {
          // These buffers belong to one run of bands, so workers share none of them, and they are
          // reused from band to band within the run.
          std::vector<corvanthel_compose::Buffer> rendered(layers.size());
          std::vector<std::span<const corvanthel_algo::stack::Rgba>> views(layers.size());
          std::vector<corvanthel_algo::stack::Rgba> combined;
          for (std::size_t band = first; band != last; ++band) {
            // The product is taken in 64 bits. Rows count from zero, which is right because the
            // canvas starts there.
            const auto y0 = static_cast<std::int32_t>(static_cast<std::int64_t>(band) * rows);
            const Rect rect{bounds.x0, y0, bounds.x1,
                            static_cast<std::int32_t>(std::min<std::int64_t>(y0 + rows, height))};
            for (std::size_t i = 0; i < layers.size(); ++i) {
              rendered[i] = corvanthel_compose::render_layer(layers[i], rect);
              // The view must be set again after each rendering, since the buffer it pointed into
              // has just been replaced.
              views[i] = rendered[i].pixels;
            }
            combined.resize(static_cast<std::size_t>(rect.area()));
            corvanthel_algo::stack::combine_into(views, mode, combined);
            // Rendering and combining run side by side; only the writing into the shared surface
            // is done one worker at a time.
            const std::lock_guard lock(writing);
            layer_menu_cmds::write_rgba(out, rect, combined);
          }
        });
    out.prune();
  }
  SourceImage image{std::move(out), bounds};
  cache_put(key, image);
  return image;
}

// Ends in one of three ways: an error, an empty optional when the contents can't be found, or the
// finished surface in document coordinates. The order is fixed: contents, placement with warp,
// then filters.
Result<std::optional<Surface>> render(const Document& document, const LayerContent::Smart& smart,
                                      const std::function<bool()>& cancel) {
  const auto contents = source_bytes(document, smart.source);
  if (!contents || !contents->second) return std::optional<Surface>{};
  // Contents are rendered in the pixel format of the document that shows them, so the same file
  // used in documents of two formats is cached once for each.
  const auto format = commands::layer_pixel_format(document);
  const auto& [name, bytes] = *contents;
  // The plain rendering takes its digest from the memo, so an unchanged embedded blob is not read
  // again to find its image. The stacked one hashes the bytes inside stack_image.
  auto image = smart.stack_mode
                   ? stack_image(name, *bytes, format, *smart.stack_mode)
                   : keyed_source_image(name, *bytes, format, CacheKey{blob_digest(bytes), format});
  if (!image) return std::unexpected(std::move(image.error()));
  auto placed = place(*image, smart, canvas_of(document));
  if (!placed) return std::unexpected(std::move(placed.error()));
  Surface filtered = apply_smart_filters(*placed, smart, canvas_of(document), cancel);
  // This test has to follow the filters: a cancelled chain returns what it had so far as an
  // ordinary surface, which would otherwise be stored as the finished picture.
  if (cancel && cancel()) return std::unexpected(EngineError::cancelled());
  return std::optional<Surface>{std::move(filtered)};
}

namespace {

// Rows of one band of the filter blend: a band's straight pixels of both surfaces are held.
constexpr std::int32_t kBlendRows = 256;

// `filtered` mixed over `current` by the filter's blend mode and opacity, in straight RGBA.
Surface blend_filtered(const Surface& current, const Surface& filtered,
                       const corvanthel_doc::SmartFilter& filter) {
  // Outside both contents there is nothing to mix, so the bands run over their joint bounds.
  const Rect area = current.content_bounds().union_(filtered.content_bounds());
  Surface out = current;
  const float opacity = std::clamp(filter.opacity, 0.0f, 1.0f);
  for (std::int32_t y0 = area.y0; y0 < area.y1; y0 += kBlendRows) {
    const Rect band{area.x0, y0, area.x1, std::min(area.y1, y0 + kBlendRows)};
    std::vector<corvanthel_raster::Rgba> base = layer_menu_cmds::read_rgba(current, band);
    const std::vector<corvanthel_raster::Rgba> top = layer_menu_cmds::read_rgba(filtered, band);
    for (std::size_t i = 0; i < base.size(); ++i) {
      auto& b = base[i];
      const auto& t = top[i];
      const float o = opacity * t[3];
      // Where the filter left nothing, the pixel below stays as it was. Blending therefore does
      // not erase; see the direct replacement in apply_smart_filters.
      if (o <= 0) continue;
      const float ab = b[3];
      const auto mixed =
          corvanthel_color::blend::blend_rgb(filter.blend, {b[0], b[1], b[2]}, {t[0], t[1], t[2]});
      // The coverage of one layer over another. With both at 0.5 the result is 0.5 + 0.5 * 0.5 =
      // 0.75.
      const float ar = o + ab * (1 - o);
      if (ar <= 0) {
        b = {0, 0, 0, 0};
        continue;
      }
      // The colour is a mean of three parts: the base where it is alone, the filtered pixel where
      // it is alone, and the blended colour where they overlap. With both coverages at 0.5 each
      // part weighs 0.25, and division by 0.75 gives each a third. The division makes the colour
      // straight again.
      for (std::size_t c = 0; c < 3; ++c)
        b[c] = (b[c] * ab * (1 - o) + t[c] * (1 - ab) * o + mixed[c] * ab * o) / ar;
      b[3] = ar;
    }
    layer_menu_cmds::write_rgba(out, band, base);
  }
  out.prune();
  return out;
}

}  // namespace

// Runs the visible filters in stored order, each on the result of the one before, so their order
// changes the picture. On cancellation the unfinished result comes back without a sign of it; the
// caller has to ask `cancel` itself.
Surface apply_smart_filters(const Surface& placed, const LayerContent::Smart& smart,
                            const Rect& canvas, const std::function<bool()>& cancel) {
  const auto& chain = smart.smart_filters;
  // With no filter to run, the placed surface is returned as it is, and the filter mask is not
  // looked at either.
  if (!smart.filters_enabled ||
      std::ranges::none_of(chain, [](const auto& f) { return f.visible; }))
    return placed;
  // Taken from the surface before the first filter and passed unchanged to all of them, so parts
  // hanging over the canvas edge are included.
  const Rect region = canvas.union_(placed.content_bounds());
  Surface current = placed;
  for (const corvanthel_doc::SmartFilter& filter : chain) {
    if (!filter.visible) continue;
    if (cancel && cancel()) return current;
    auto filtered = filters::apply_filter_to_surface(filter.command, filter.params, current, canvas,
                                                     nullptr, region, cancel);
    // A filter that fails is left out and the chain goes on with the previous result, so one
    // unusable filter does not hide the whole object.
    if (!filtered) continue;
    // At Normal and full opacity the filtered surface replaces the current one. This is more than
    // a shortcut: blend_filtered would keep the old pixel wherever the filter made it transparent,
    // so a blurred or moved shape would still show its former outline.
    if (filter.blend == BlendMode::Normal && filter.opacity >= 1)
      current = std::move(*filtered);
    else
      current = blend_filtered(current, *filtered, filter);
  }
  // The mask is applied once, to the result of the whole chain against the unfiltered `placed`,
  // not after each filter.
  if (smart.filter_mask && smart.filter_mask->enabled)
    return corvanthel_io::smart_map::mask_combine(placed, current, *smart.filter_mask, false);
  return current;
}

// Renders the smart object again and stores the picture in its cache. False means that the
// contents could not be found and the old cache was kept.
Result<bool> refresh(Document& document, LayerId id, const std::function<bool()>& cancel) {
  const Layer* layer = document.layer(id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  const auto* smart = std::get_if<LayerContent::Smart>(&layer->content.kind);
  if (!smart) return std::unexpected(EngineError::failed("the layer is not a smart object"));
  auto rendered = render(document, *smart, cancel);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  if (!*rendered) return false;
  // The single change to the document, made after everything that can fail; an error or a
  // cancellation leaves the previous picture in place.
  std::get<LayerContent::Smart>(document.layer_mut(id)->content.kind).cache = std::move(**rendered);
  return true;
}

// The extent of a layer with everything inside it, in document coordinates. Hidden children count
// as well, while masks and effects are not considered; layer_to_smart makes room for effects
// itself.
Rect subtree_bounds(const Layer& layer, const Rect& canvas) {
  return std::visit(
      [&](const auto& content) -> Rect {
        using K = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<K, Surface>) {
          return content.content_bounds();
        } else if constexpr (std::is_same_v<K, LayerContent::Group>) {
          Rect out{};
          for (const Layer& child : content.children) {
            const Rect r = subtree_bounds(child, canvas);
            // Empty children are passed over and the first filled one is taken as it is, so the
            // empty starting rectangle does not count: one child from 100 to 200 gives 100 to 200,
            // not 0 to 200.
            if (r.is_empty()) continue;
            out = out.is_empty() ? r : out.union_(r);
          }
          return out;
        } else if constexpr (std::is_same_v<K, corvanthel_doc::adjust::Adjustment> ||
                             std::is_same_v<K, corvanthel_doc::Fill>) {
          // Adjustments and fills have no edges of their own, so they count as covering the
          // canvas.
          return canvas;
        } else {
          // The other kinds are measured by their last rendered picture; one not rendered yet
          // counts as empty.
          return content.cache ? content.cache->content_bounds() : Rect{};
        }
      },
      layer.content.kind);
}

// Tests the layer before its children and stops at the first match, so `holds` may not be called
// for every layer.
bool any_layer(const Layer& layer, const std::function<bool(const Layer&)>& holds) {
  if (holds(layer)) return true;
  if (const auto* children = layer.children())
    for (const Layer& child : *children)
      if (any_layer(child, holds)) return true;
  return false;
}

namespace {

// The tight rectangle of every pixel of `buffer` with some coverage (empty when there is none).
Rect covered_rect(const corvanthel_compose::Buffer& buffer) {
  const Rect& at = buffer.rect;
  const auto width = static_cast<std::size_t>(std::max<std::int64_t>(0, at.width()));
  // An empty buffer gives zero rows and so zero bands, and the result stays inside out, which the
  // caller sees as empty.
  const auto rows = at.is_empty() ? std::int32_t{0} : static_cast<std::int32_t>(at.height());
  // Each band of rows finds its own extent; the bands' extents then join in order.
  constexpr std::int32_t kBandRows = 64;
  // Rounded up: 130 rows make (130 + 63) / 64 = 3 bands, the last with two rows.
  const std::int32_t bands = (rows + kBandRows - 1) / kBandRows;
  // Each band writes to its own slot, so the workers need no lock.
  std::vector<Rect> found(static_cast<std::size_t>(bands));
  corvanthel_base::pool_for(std::int32_t{0}, bands, [&](std::int32_t b) {
    // Starts inside out. A band without a covered pixel stays that way, and the joining loop below
    // skips it.
    std::int32_t x0 = at.x1, y0 = at.y1, x1 = at.x0, y1 = at.y0;
    const std::int32_t end = std::min(rows, (b + 1) * kBandRows);
    for (std::int32_t r = b * kBandRows; r < end; ++r) {
      const auto* row = buffer.pixels.data() + std::size_t(r) * width;
      // The tests are written as "not above zero" so that a NaN coverage counts as uncovered.
      std::size_t first = 0;
      while (first < width && !(row[first][3] > 0)) ++first;
      if (first == width) continue;
      // The backward scan needs no lower bound, because the forward one has already found a
      // covered pixel in this row. `last` ends one past the final covered pixel, which suits an
      // exclusive right side.
      std::size_t last = width;
      while (!(row[last - 1][3] > 0)) --last;
      x0 = std::min(x0, at.x0 + static_cast<std::int32_t>(first));
      x1 = std::max(x1, at.x0 + static_cast<std::int32_t>(last));
      y0 = std::min(y0, at.y0 + r);
      // Rows are visited downwards, so the latest covered row is also the lowest and no maximum is
      // needed.
      y1 = at.y0 + r + 1;
    }
    found[static_cast<std::size_t>(b)] = Rect{x0, y0, x1, y1};
  });
  Rect out{at.x1, at.y1, at.x0, at.y0};
  for (const Rect& r : found) {
    if (r.x0 >= r.x1 || r.y0 >= r.y1) continue;
    out = Rect{std::min(out.x0, r.x0), std::min(out.y0, r.y0), std::max(out.x1, r.x1),
               std::max(out.y1, r.y1)};
  }
  return out;
}

}  // namespace

// Puts a copy of the layer into a document of its own, composites it to find the covered pixels,
// crops the contents to them and returns a new layer whose placement moves them back. The given
// document is not changed; replacing the old layer is up to the caller.
Result<Layer> layer_to_smart(const Document& document, const Layer& layer) {
  const bool background = commands::is_background(document, layer.id);

  // The copy inside the contents: shown as it is, whatever the layer's own place in the stack.
  Layer copy = layer;
  // Opacity, visibility, clipping and blend mode move to the new outer layer at the end, so they
  // are reset here or they would act twice: a layer at 50% would show at 25%.
  copy.visible = true;
  copy.opacity = 1.0f;
  copy.locks = {};
  copy.clipped = false;
  // A group set to PassThrough keeps that mode, since Normal would isolate its children and change
  // how they blend with each other.
  if (!(copy.is_group() && copy.blend == BlendMode::PassThrough)) copy.blend = BlendMode::Normal;
  if (background) copy.name = "Layer 0";

  // The contents start at the document's full size, so the layer keeps its coordinates while it is
  // composited. They shrink to the covered area afterwards.
  Document contents(layer.name + ".zorvik", document.size.width, document.size.height,
                    document.mode, document.depth);
  contents.resolution_dpi = document.resolution_dpi;
  contents.icc_profile = document.icc_profile;
  contents.global_light = document.global_light;
  // Linked sources that name a block kept from a PSD file still resolve inside the contents.
  if (holds_smart(layer)) contents.metadata.psd_global_blocks = document.metadata.psd_global_blocks;
  contents.layers.push_back(std::move(copy));

  // The area composited: the layer's extent with the canvas, and room for effects drawn past it.
  const Rect canvas = canvas_of(document);
  const Rect extent = subtree_bounds(layer, canvas);
  // The canvas is included even when the layer is smaller, and an empty side is left out of the
  // union.
  Rect area = extent.is_empty() ? canvas : canvas.is_empty() ? extent : extent.union_(canvas);
  const bool effects = any_layer(layer, [](const Layer& l) {
    return l.effects.enabled && !l.effects.items.empty();
  });
  if (effects) {
    // The sum is made in 64 bits and held at the 32-bit limits, so a layer near the edge of the
    // range does not wrap round: 2147483600 + 256 gives 2147483647.
    const auto grown = [](std::int32_t v, std::int64_t by) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(
          std::int64_t{v} + by, std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max()));
    };
    // Effects such as shadows are drawn outside the layer's pixels, so 256 pixels are added on
    // each side. What reaches farther than this is not in the composite and does not count towards
    // the covered area.
    area = Rect{grown(area.x0, -256), grown(area.y0, -256), grown(area.x1, 256),
                grown(area.y1, 256)};
  }
  const auto format = commands::layer_pixel_format(document);
  constexpr std::string_view kEmpty = "the layer is empty, so there is nothing to convert";
  if (area.is_empty()) return std::unexpected(EngineError::failed(std::string(kEmpty)));
  if (auto fits = memory::fits(area, 16 + format.bytes_per_pixel(),
                               "converting the layer to a smart object", "over");
      !fits)
    return std::unexpected(fits.error());
  // This has to come before the shift below: `area` is in document coordinates, and the contents
  // are still in them here.
  const corvanthel_compose::Buffer composite = corvanthel_compose::render_tiled(contents, area, 256);

  // A layer can have an extent and still show nothing, so emptiness is tested again on the
  // composited pixels.
  const Rect tight = covered_rect(composite);
  if (tight.is_empty()) return std::unexpected(EngineError::failed(std::string(kEmpty)));

  // The cropped picture stays in document coordinates, as the new layer's cache needs; the copy
  // put in the source cache is moved to the contents' origin.
  Surface cache = corvanthel_algo::resample::crop_surface(buffer_to_surface(composite, format), tight);
  cache.prune();

  // For covered pixels from (40, 25) to (140, 85) the layer moves by (-40, -25), the contents
  // become 100 by 60, and the transform set below moves them back by (40, 25).
  shift_layer(contents.layers.mut_front(), -tight.x0, -tight.y0);
  contents.size = {static_cast<std::uint32_t>(tight.width()),
                   static_cast<std::uint32_t>(tight.height())};
  auto encoded = encode_source(contents);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  auto blob = std::make_shared<const std::vector<std::uint8_t>>(std::move(*encoded));
  // The first render of the new layer finds its contents decoded already.
  cache_put(CacheKey{blob_digest(blob), format},
            SourceImage{corvanthel_algo::resample::translate_surface(cache, -tight.x0, -tight.y0),
                        Rect::from_size(0, 0, tight.width(), tight.height())});

  LayerContent::Smart smart;
  // The blob is given away here, so its digest has to be taken before, as the cache entry above
  // does.
  smart.source.kind = corvanthel_doc::SmartSource::Embedded{contents.name, std::move(blob)};
  smart.transform = corvanthel_geom::Affine{{1, 0, 0, 1, double(tight.x0), double(tight.y0)}};
  smart.cache = std::move(cache);

  // Only the properties copied below pass to the outer layer. The original's mask and effects stay
  // on the copy inside the contents and are already part of the picture.
  Layer out(background ? "Layer 0" : layer.name, LayerContent{std::move(smart)});
  out.visible = layer.visible;
  out.opacity = layer.opacity;
  out.clipped = layer.clipped;
  out.label = layer.label;
  if (!background) out.locks = layer.locks;
  // PassThrough has a meaning for groups alone, and the new layer is not one.
  out.blend = layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
  return out;
}

namespace {

// Removes rounding noise left by matrix arithmetic: 40.0000000001 becomes 40, while 40.5 stays. A
// move by whole pixels is thus still recognised as one, and the picture is not resampled.
double snapped(double v) {
  const double r = std::round(v);
  return std::abs(v - r) <= 1e-9 ? r : v;
}

corvanthel_geom::Affine snapped(const corvanthel_geom::Affine& a) {
  corvanthel_geom::Affine out;
  for (std::size_t i = 0; i < 6; ++i) out.m[i] = snapped(a.m[i]);
  return out;
}

}  // namespace

// Stores a placement given as a 3 by 3 matrix in rows, as an affine where possible. It keeps the
// rule that `perspective` is set only for a true perspective, while `transform` is always filled.
void set_placement(LayerContent::Smart& smart, const std::array<double, 9>& h_in) {
  std::array<double, 9> h = h_in;
  // Matrices that differ by a factor describe the same map, so the last entry is brought to 1
  // before the bottom row is tested: {2, 0, 80, 0, 2, 50, 0, 0, 2} becomes {1, 0, 40, 0, 1, 25, 0,
  // 0, 1}. A last entry close to zero is left, as dividing by it would blow up the rest.
  if (std::abs(h[8]) > 1e-12)
    for (double& v : h) v /= h_in[8];
  // A bottom row without x and y terms means no perspective. An earlier one must be cleared,
  // because place prefers it to the transform.
  if (std::abs(h[6]) < 1e-12 && std::abs(h[7]) < 1e-12) {
    smart.perspective.reset();
    smart.transform = snapped(corvanthel_geom::Affine{{h[0], h[3], h[1], h[4], h[2], h[5]}});
    return;
  }
  smart.perspective = h;
  const corvanthel_algo::Homography p{h};
  // The affine that agrees with the perspective at (0, 0), (1, 0) and (0, 1), for code that reads
  // only `transform`. Farther out the two drift apart.
  const auto o = p.map({0, 0}), x = p.map({1, 0}), y = p.map({0, 1});
  smart.transform = corvanthel_geom::Affine{{x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y}};
}

// Applies `t` after the present placement, so it works in document coordinates. The warp needs no
// change, since it bends the source before it is placed.
void transform_placement(LayerContent::Smart& smart, const corvanthel_geom::Affine& t) {
  if (smart.perspective) {
    const corvanthel_algo::Homography tm{{t.m[0], t.m[2], t.m[4], t.m[1], t.m[3], t.m[5], 0, 0, 1}};
    // The new matrix stands on the left of the product, so points go through the old placement
    // first. set_placement then normalises the result and drops the perspective if none is left.
    set_placement(
        smart,
        corvanthel_algo::Homography::mul(tm, corvanthel_algo::Homography{*smart.perspective}).h);
    return;
  }
  smart.transform = snapped(smart.transform.then(t));
}

// The placement, the cached picture and the filter mask must move together; otherwise the old
// picture would show in the wrong place, or the mask would cover other pixels at the next render.
// Moving the cache saves a new render.
void shift_smart(LayerContent::Smart& smart, std::int32_t dx, std::int32_t dy) {
  transform_placement(smart, corvanthel_geom::Affine{{1, 0, 0, 1, double(dx), double(dy)}});
  if (smart.cache) smart.cache = layer_multi_cmds::shift_surface(*smart.cache, dx, dy);
  if (smart.filter_mask) smart.filter_mask->surface = layer_multi_cmds::shift_surface(smart.filter_mask->surface, dx, dy);
}

// Moves a layer and everything attached to it by whole pixels, with cached pictures moved along
// instead of rendered again. Adjustments and fills have no position in their content, so for them
// only the masks and the fill cache move.
void shift_layer(Layer& layer, std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  using corvanthel_algo::resample::translate_surface;
  const corvanthel_geom::Affine by{{1, 0, 0, 1, double(dx), double(dy)}};
  if (layer.mask) layer.mask->surface = translate_surface(layer.mask->surface, dx, dy);
  if (layer.fill_cache)
    layer.fill_cache->surface = translate_surface(layer.fill_cache->surface, dx, dy);
  if (layer.vector_mask) layer.vector_mask->path = layer.vector_mask->path.transform(by);
  std::visit(
      [&](auto& content) {
        using K = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<K, Surface>) {
          content = translate_surface(content, dx, dy);
        } else if constexpr (std::is_same_v<K, LayerContent::Group>) {
          // Each child moves its own masks and caches through the same function, at any depth.
          for (Layer& child : content.children.mut_all()) shift_layer(child, dx, dy);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::vector::ShapeLayer>) {
          vector_cmds::transform_shape(content, by);
          if (content.cache) content.cache = translate_surface(*content.cache, dx, dy);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::text::TextLayer>) {
          // Text is placed by its transform, so changing the translation entries is enough; the
          // text itself is not laid out again.
          content.transform.m[4] += dx;
          content.transform.m[5] += dy;
          if (content.cache) content.cache = translate_surface(*content.cache, dx, dy);
        } else if constexpr (std::is_same_v<K, LayerContent::Smart>) {
          shift_smart(content, dx, dy);
        }
      },
      layer.content.kind);
}

// Removes the PSD placement data kept with this layer: the raw data of a smart object, and the
// blocks under the three keys below. Blocks under other keys stay, and children of a group are not
// touched.
void detach_psd(Layer& layer) {
  if (auto* smart = std::get_if<LayerContent::Smart>(&layer.content.kind)) smart->psd_raw = {};
  constexpr std::array<corvanthel_doc::BlockKey, 3> kPlacement = {
      {{'S', 'o', 'L', 'd'}, {'S', 'o', 'L', 'E'}, {'P', 'l', 'L', 'd'}}};
  std::erase_if(layer.psd_blocks, [&](const corvanthel_doc::KeptBlock& b) {
    return std::ranges::find(kPlacement, b.key) != kPlacement.end();
  });
}

// The pointer leads into the session's document and is good only while that layer stays in place
// unchanged. The error is text meant for the user.
std::expected<const LayerContent::Smart*, std::string> active_smart(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return std::unexpected(to_string(layer.error()));
  const auto* smart = std::get_if<LayerContent::Smart>(&(*layer)->content.kind);
  if (!smart)
    return std::unexpected(
        fmt::format("the active layer is a {} layer, not a smart object", kind_name(**layer)));
  return smart;
}

// Like the three checks after it, this returns the reason why a command is unavailable, and
// nothing when it may run, so a filled result means no.
std::optional<std::string> has_smart(const Session& session) {
  auto smart = active_smart(session);
  if (!smart) return std::move(smart.error());
  return std::nullopt;
}

std::optional<std::string> has_linked(const Session& session) {
  auto smart = active_smart(session);
  if (!smart) return std::move(smart.error());
  if (!std::holds_alternative<corvanthel_doc::SmartSource::Linked>((*smart)->source.kind))
    return "the smart object is embedded";
  return std::nullopt;
}

// Any kind of active layer will do, a smart object included; not_smart is the stricter check.
std::optional<std::string> convertible(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  return std::nullopt;
}

std::optional<std::string> not_smart(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  if (std::holds_alternative<LayerContent::Smart>((*layer)->content.kind))
    return "the layer is already a smart object";
  return std::nullopt;
}

EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

}  // namespace corvanthel_engine::smart_cmds
