// Channel planes: any channel, mask, selection or composite of an open document as one float per
// canvas pixel, the source descriptions that name them, and planes turned back into surfaces.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_vector/vector.hpp"
#include "select/channel_cmds.hpp"
#include "select/channel_params.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;

// The format in which the document's channels are read: its mode reduced by `native_mode`, its own
// depth, and an alpha sample after the colours.
PixelFormat native_format(const Document& doc) {
  return PixelFormat{native_mode(doc.mode), doc.depth, true};
}

using memory::pixel_count;

const corvanthel_doc::Layer* find_layer(const Document& doc, LayerId id) { return doc.layer(id); }

// The layer's own pixels: a pixel layer's surface or the rendered pixels a type, shape or smart
// object keeps.
const Surface* own_pixels(const corvanthel_doc::Layer& layer) { return layer.content.pixels(); }

// The colour planes of `count` merged pixels `px`, into entries `at` on of `planes`: every
// colour of the composite, or colour `ref.index` alone of a colour channel.
void merged_into_planes(const PixelFormat& native, std::size_t colors, const ChannelRef& ref,
                        const corvanthel_compose::Rgba* px, std::size_t count,
                        std::vector<Plane>& planes, std::size_t at) {
  using K = ChannelRef::Kind;
  // An RGB pixel's colours are the merged values themselves (those `from_rgba_into` gives).
  if (native.mode == corvanthel_color::ColorMode::Rgb && colors == 3) {
    // A single colour goes to planes[0] whatever its index, because the callers allot one plane
    // for it. They also check that the index is below the colour count before coming here.
    if (ref.kind == K::Color) {
      float* const plane = planes[0].data() + at;
      for (std::size_t i = 0; i != count; ++i) plane[i] = px[i][ref.index];
      return;
    }
    float* const r = planes[0].data() + at;
    float* const g = planes[1].data() + at;
    float* const b = planes[2].data() + at;
    for (std::size_t i = 0; i != count; ++i) {
      r[i] = px[i][0];
      g[i] = px[i][1];
      b[i] = px[i][2];
    }
    return;
  }
  // Room for four colours and alpha.
  float v[5];
  for (std::size_t i = 0; i != count; ++i) {
    const std::size_t k = corvanthel_raster::from_rgba_into(native, px[i], v);
    // `out` counts the planes filled and `c` the colours looked at. For colour 2 alone, 0 and 1
    // are skipped without advancing `out`, so the value still lands in planes[0]. A colour the
    // conversion did not give becomes 0.
    for (std::size_t c = 0, out = 0; c < colors; ++c) {
      if (ref.kind == K::Color && c != ref.index) continue;
      planes[out++][at + i] = c < k ? v[c] : 0.0f;
    }
  }
}

}  // namespace

Rect canvas(const Document& doc) { return Rect::from_size(0, 0, doc.size.width, doc.size.height); }

PixelFormat channel_format(const Document& doc) {
  return PixelFormat{ColorMode::Grayscale, doc.depth, false};
}

// Bitmap and duotone documents are read as gray, indexed and multichannel ones as RGB.
// `native_format` and `gray_plane` both go through this, so the planes split by one can be put
// together again by the other.
ColorMode native_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return ColorMode::Rgb;
    default: return mode;
  }
}

// Keeps the first sample of each pixel and drops the rest, so it suits one-channel surfaces such
// as masks. Values are in row order from the rectangle's corner: for the rectangle from (10, 20)
// to (14, 23), w is 4 and pixel (12, 21) lands at 1 * 4 + 2 = 6.
Plane read_plane(const Surface& surface, const Rect& rect) {
  const std::size_t spp = surface.format().samples_per_pixel();
  Plane out;
  if (rect.is_empty()) return out;
  out.resize(pixel_count(rect));
  // Row by row, so only one row of the surface's pixels is held besides the plane.
  std::vector<float> row;
  const auto w = static_cast<std::size_t>(rect.width());
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    surface.read_region_into(Rect{rect.x0, y, rect.x1, y + 1}, row);
    float* dst = out.data() + static_cast<std::size_t>(y - rect.y0) * w;
    for (std::size_t x = 0; x < w; ++x) dst[x] = row[x * spp];
  }
  return out;
}

// The reverse of `read_plane`: the plane's values become the first sample of each pixel, and
// further samples stay 0. The plane must be laid out for the same `rect`, since only its width
// tells where a row begins.
Surface plane_surface(const Plane& plane, const Rect& rect, const PixelFormat& format) {
  Surface out(format);
  if (rect.is_empty()) return out;
  const std::size_t spp = format.samples_per_pixel();
  const auto w = static_cast<std::size_t>(rect.width());
  std::vector<float> row;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::size_t base = static_cast<std::size_t>(y - rect.y0) * w;
    // A plane shorter than the rectangle is allowed. With w = 4 and 10 values, rows 0 and 1 are
    // full, row 2 gets two values and two zeros, and the loop stops at row 3.
    if (base >= plane.size()) break;
    row.assign(w * spp, 0.0f);
    bool any = false;
    for (std::size_t x = 0; x < w && base + x < plane.size(); ++x) {
      const float v = plane[base + x];
      // NaN is caught first because `std::clamp` does not bring it into range.
      const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      row[x * spp] = c;
      any = any || c != 0.0f;
    }
    // A row of zeros is skipped, which relies on a new surface reading as 0 where nothing was
    // written.
    if (any) out.write_region(Rect{rect.x0, y, rect.x1, y + 1}, row);
  }
  out.prune();
  return out;
}

// Returns interleaved samples and the number per pixel, alpha included, so a caller after colours
// must step over the alpha. With a layer it reads that layer's own pixels; without one it renders
// the merged image. A layer without pixels is an error here.
Result<std::pair<std::vector<float>, std::size_t>> native_pixels(const Document& doc,
                                                                 std::optional<LayerId> layer,
                                                                 std::optional<Rect> area) {
  const Rect r = area.value_or(canvas(doc));
  const PixelFormat native = native_format(doc);
  const std::size_t spp = native.samples_per_pixel();
  // Counts the output samples plus four floats for a merged RGBA pixel. For RGB with alpha that is
  // (4 + 4) * 4 = 32 bytes a pixel, checked before anything is allocated.
  CORVANTHEL_TRY(
      memory::fits(r, static_cast<double>(spp + 4) * sizeof(float), "reading the channels", "of"));
  std::vector<float> out;
  if (layer) {
    const corvanthel_doc::Layer* l = find_layer(doc, *layer);
    if (!l) return std::unexpected(EngineError::no_such_layer(*layer));
    const Surface* px = own_pixels(*l);
    if (!px)
      return std::unexpected(
          EngineError::failed(fmt::format("layer \"{}\" has no pixels", l->name)));
    // Pixels already in the native format are returned as read, with no trip through RGBA.
    if (px->format() == native) return std::make_pair(px->read_region(r), spp);
    const PixelFormat from = px->format();
    const std::vector<float> values = px->read_region(r);
    const std::size_t fspp = from.samples_per_pixel();
    out.resize(pixel_count(r) * spp);
    for (std::size_t i = 0; i < pixel_count(r); ++i) {
      const auto rgba =
          corvanthel_raster::to_rgba(from, std::span<const float>(values).subspan(i * fspp, fspp));
      const auto v = corvanthel_raster::from_rgba(native, rgba);
      // The shorter length is copied so that a pixel never spills into the next one; samples not
      // supplied keep the 0 from `resize`.
      std::copy_n(v.begin(), std::min(v.size(), spp),
                  out.begin() + static_cast<std::ptrdiff_t>(i * spp));
    }
    return std::make_pair(std::move(out), spp);
  }
  const auto merged = corvanthel_compose::render_tiled(doc, r, 256);
  out.resize(merged.pixels.size() * spp);
  corvanthel_base::pool_for_runs(
      0, merged.pixels.size(), 65536, [&](std::size_t first, std::size_t last) {
        // Each run has its own scratch pixel and writes only the samples of its own pixels, so the
        // runs share no element of `out`.
        float v[5];
        for (std::size_t i = first; i != last; ++i) {
          const std::size_t k = corvanthel_raster::from_rgba_into(native, merged.pixels[i], v);
          std::copy_n(v, std::min(k, spp), out.data() + i * spp);
        }
      });
  return std::make_pair(std::move(out), spp);
}

// Gives one plane for each colour of a composite and a single plane for any other reference. Kinds
// that need no layer return inside the switch; transparency, layer mask and vector mask go on to
// the layer lookup below it. `active` serves only those three: a composite or colour without
// `layer` means the merged image, not the active layer.
Result<std::vector<Plane>> ref_planes(const Document& doc, std::optional<LayerId> layer,
                                      std::optional<LayerId> active, const ChannelRef& ref,
                                      std::optional<Rect> area) {
  using K = ChannelRef::Kind;
  const Rect r = area.value_or(canvas(doc));
  const std::size_t n = pixel_count(r);
  switch (ref.kind) {
    case K::Composite:
    case K::Color: {
      const std::size_t colors = color_count(doc);
      // Checked before any pixel is read, because `merged_into_planes` uses the index unchecked.
      if (ref.kind == K::Color && ref.index >= colors)
        return std::unexpected(EngineError::failed(fmt::format("no colour channel {}", ref.index)));
      if (!layer) {
        // The merged image straight into the planes, without an interleaved copy of it.
        const PixelFormat native = native_format(doc);
        CORVANTHEL_TRY(memory::fits(r, static_cast<double>(colors + 4) * sizeof(float),
                                    "reading the channels", "of"));
        const auto merged = corvanthel_compose::render_tiled(doc, r, 256);
        std::vector<Plane> planes(ref.kind == K::Color ? 1 : colors);
        for (Plane& p : planes) p.resize(n);
        corvanthel_base::pool_for_runs(0, n, 65536, [&](std::size_t first, std::size_t last) {
          // `first` is both the offset into the merged pixels and the place in the planes, so each
          // run fills the same stretch it reads.
          merged_into_planes(native, colors, ref, merged.pixels.data() + first, last - first,
                             planes, first);
        });
        return planes;
      }
      CORVANTHEL_TRY_ASSIGN(auto native, native_pixels(doc, layer, r));
      const auto& [values, spp] = native;
      std::vector<Plane> planes;
      for (std::size_t c = 0; c < colors; ++c) {
        if (ref.kind == K::Color && c != ref.index) continue;
        Plane p(n);
        // Picks colour `c` out of the interleaved pixels: with four samples a pixel, green of
        // pixel 2 is at 2 * 4 + 1 = 9. The loop ends at the colour count, so alpha is not turned
        // into a plane.
        for (std::size_t i = 0; i < n; ++i) p[i] = c < spp ? values[i * spp + c] : 0.0f;
        planes.push_back(std::move(p));
      }
      return planes;
    }
    case K::Alpha:
      if (ref.index >= doc.channels.size())
        return std::unexpected(EngineError::failed(fmt::format("no alpha channel {}", ref.index)));
      CORVANTHEL_TRY(memory::fits(r, sizeof(float), "reading the channel", "of"));
      return std::vector<Plane>{
          read_plane(doc.channels[static_cast<std::size_t>(ref.index)].surface, r)};
    case K::QuickMask:
      if (!doc.quick_mask) return std::unexpected(EngineError::failed("not in Quick Mask mode"));
      CORVANTHEL_TRY(memory::fits(r, sizeof(float), "reading the quick mask", "of"));
      return std::vector<Plane>{read_plane(doc.quick_mask->surface, r)};
    case K::Selection:
      CORVANTHEL_TRY(memory::fits(r, sizeof(float), "reading the selection", "of"));
      return std::vector<Plane>{corvanthel_algo::selection::mask_from_surface(doc.selection, r)};
    default: break;
  }
  // An explicitly named layer wins over the active one.
  const std::optional<LayerId> id = layer ? layer : active;
  if (!id) {
    if (ref.kind == K::Transparency)
      return std::unexpected(EngineError::failed("transparency needs a layer"));
    if (ref.kind == K::LayerMask)
      return std::unexpected(EngineError::failed("layer mask needs a layer"));
    return std::unexpected(EngineError::failed("vector mask needs a layer"));
  }
  const corvanthel_doc::Layer* l = find_layer(doc, *id);
  if (!l) return std::unexpected(EngineError::no_such_layer(*id));
  // Four floats for an RGBA pixel and one for the plane, the need of the transparency branch; the
  // two mask kinds are held to the same limit.
  CORVANTHEL_TRY(memory::fits(r, 5.0 * sizeof(float), "reading the layer", "of"));
  if (ref.kind == K::Transparency) {
    const Surface* px = own_pixels(*l);
    // A layer without pixels of its own counts as fully opaque here, whereas `native_pixels`
    // refuses it.
    if (!px) return std::vector<Plane>{Plane(n, 1.0f)};
    std::vector<corvanthel_raster::Rgba> rgba(n);
    px->read_rgba_with(r, rgba, corvanthel_raster::to_rgba);
    Plane p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = rgba[i][3];
    return std::vector<Plane>{std::move(p)};
  }
  if (ref.kind == K::LayerMask) {
    if (!l->mask)
      return std::unexpected(EngineError::failed(fmt::format("layer \"{}\" has no mask", l->name)));
    return std::vector<Plane>{read_plane(l->mask->surface, r)};
  }
  if (!l->vector_mask)
    return std::unexpected(
        EngineError::failed(fmt::format("layer \"{}\" has no vector mask", l->name)));
  // Works on a copy with full density, so the plane holds the mask's own values and the document's
  // mask keeps its setting.
  corvanthel_doc::vector::VectorMask full = *l->vector_mask;
  full.density = 1.0f;
  return std::vector<Plane>{corvanthel_vector::vector_mask_values(full, r)};
}

// A reference that gives one plane returns it untouched. Several colours are converted to RGB and
// weighted into one value; the weights add up to 1, so white stays 1, and pure red gives 0.299.
Result<Plane> gray_plane(const Document& doc, std::optional<LayerId> layer,
                         std::optional<LayerId> active, const ChannelRef& ref,
                         std::optional<Rect> area) {
  CORVANTHEL_TRY_ASSIGN(auto planes, ref_planes(doc, layer, active, ref, area));
  if (planes.size() == 1) return std::move(planes[0]);
  if (planes.empty()) return Plane{};
  // Without alpha, unlike `native_format`, because the planes hold colours only and `px` has one
  // sample for each.
  const PixelFormat format{native_mode(doc.mode), doc.depth, false};
  const std::size_t n = planes[0].size();
  Plane out(n);
  std::vector<float> px(planes.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < planes.size(); ++c) px[c] = planes[c][i];
    const auto rgb = corvanthel_raster::to_rgba(format, px);
    out[i] = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
  }
  return out;
}

Result<std::size_t> doc_index(const Session& session, const json::Value& description) {
  std::optional<std::size_t> index;
  if (const json::Value* d = params::value_of(description, decls::kSourceDocument);
      d && d->is_number()) {
    const double v = commands::number_of(*d);
    if (std::isfinite(v) && v >= 0.0) {
      const double r = std::round(v);
      // Converting a double beyond the range of size_t is undefined, and 1.8e19 lies just below
      // 2^64. Such a number becomes SIZE_MAX, which the bounds check below then refuses.
      index = r >= 1.8e19 ? SIZE_MAX : static_cast<std::size_t>(r);
    }
  }
  if (!index) {
    if (!session.active) return std::unexpected(EngineError::no_document());
    return *session.active;
  }
  if (*index >= session.documents.size())
    return std::unexpected(EngineError::failed(fmt::format("no open document {}", *index)));
  return *index;
}

// An object under `key` is returned as it stands and the flat keys are not looked at. Otherwise
// they are gathered into the same shape: with prefix "source", `sourceLayer` 4 becomes
// {"layer":4}. Nothing usable gives nullopt, so a caller can tell an absent source from an empty
// one.
std::optional<json::Value> source_spec(const json::Value& params, std::string_view key,
                                       std::string_view prefix) {
  if (const json::Value* v = params.find(key)) return *v;
  json::Object out;
  for (const auto& [name, suffix] :
       {std::pair<std::string_view, std::string_view>{decls::kSourceDocument.key, "Document"},
        {decls::kSourceLayer.key, "Layer"},
        {decls::kSourceChannel.key, "Channel"},
        {decls::kSourceInvert.key, "Invert"}}) {
    const json::Value* v = params.find(std::string(prefix) + std::string(suffix));
    if (!v || v->is_null()) continue;
    if (v->is_string() && v->as_string().empty()) continue;
    // "merged" means the same as no layer, so the key is left out. Given alone, it therefore
    // yields nullopt.
    if (name == decls::kSourceLayer.key && v->is_string() && v->as_string() == "merged") continue;
    out.insert_or_assign(std::string(name), *v);
  }
  if (out.empty()) return std::nullopt;
  return json::Value(std::move(out));
}

namespace {

// What a source description names: the document, the channel, the layer, and whether the values
// are inverted.
struct SourceRef {
  // Points into the session's list of open documents, so it must not be kept across a change of
  // that list.
  const DocState* from = nullptr;
  ChannelRef ref;
  // Empty means the merged image for a composite or colour, and the source document's active layer
  // for transparency and masks.
  std::optional<LayerId> layer;
  bool invert = false;
};

// Resolves a description without reading pixels, so `source` and `source_into` share the same
// checks and errors.
Result<SourceRef> source_ref(const Session& session, const json::Value& description,
                             std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, doc_index(session, description));
  const DocState* active = session.active_doc();
  if (!active) return std::unexpected(EngineError::no_document());
  SourceRef out;
  out.from = &session.documents[index];
  const Document& doc = *out.from->doc;
  // Source and target are matched pixel for pixel with one rectangle, with no scaling or offset,
  // so their sizes must be equal.
  if (doc.size.width != active->doc->size.width || doc.size.height != active->doc->size.height)
    return std::unexpected(
        bad(command, fmt::format("source document \"{}\" is {}×{}; it must match the target size",
                                 doc.name, doc.size.width, doc.size.height)));
  if (const json::Value* c = params::value_of(description, decls::kSourceChannel)) {
    // The channel is looked up in the source document, whose names and count may differ from the
    // active one's.
    auto parsed = parse_ref(*c, doc);
    if (!parsed) return std::unexpected(bad(command, "unknown `channel`"));
    out.ref = *parsed;
  }
  if (const json::Value* l = params::value_of(description, decls::kSourceLayer);
      l && l->kind() == json::Kind::UInt)
    out.layer = LayerId{l->as_uint()};
  const json::Value* inv = params::value_of(description, decls::kSourceInvert);
  // Only a true boolean inverts; a number or a string does not.
  out.invert = inv && inv->is_bool() && inv->as_bool();
  return out;
}

}  // namespace

// With `gray` the result is exactly one plane; otherwise a composite gives one for each colour.
// The fallback layer is the active layer of the source document, not of the session's active
// document.
Result<std::vector<Plane>> source(const Session& session, const json::Value& description,
                                  std::string_view command, bool gray, std::optional<Rect> area) {
  CORVANTHEL_TRY_ASSIGN(const SourceRef s, source_ref(session, description, command));
  const Document& doc = *s.from->doc;
  std::vector<Plane> planes;
  if (gray) {
    CORVANTHEL_TRY_ASSIGN(Plane p, gray_plane(doc, s.layer, s.from->active_layer(), s.ref, area));
    planes.push_back(std::move(p));
  } else {
    CORVANTHEL_TRY_ASSIGN(planes, ref_planes(doc, s.layer, s.from->active_layer(), s.ref, area));
    if (planes.empty()) return std::unexpected(bad(command, "the source has no channels"));
  }
  // Inversion comes after any folding to gray and does not clamp: 0.25 becomes 0.75.
  if (s.invert)
    for (Plane& p : planes)
      for (float& v : p) v = 1.0f - v;
  return planes;
}

Result<void> source_into(const Session& session, const json::Value& description,
                         std::string_view command, const Rect& area, std::vector<Plane>& planes) {
  CORVANTHEL_TRY_ASSIGN(const SourceRef s, source_ref(session, description, command));
  const Document& doc = *s.from->doc;
  using K = ChannelRef::Kind;
  const std::size_t colors = color_count(doc);
  // A colour index out of range does not count as merged, so it goes to `source`, which reports
  // the error.
  const bool merged = !s.layer && (s.ref.kind == K::Composite ||
                                   (s.ref.kind == K::Color && s.ref.index < colors));
  if (!merged || colors == 0 || area.is_empty()) {
    CORVANTHEL_TRY_ASSIGN(planes, source(session, description, command, false, area));
    return {};
  }
  // The merged image unit by unit as it is rendered, each unit's pixels converted (and
  // inverted) at once into the planes, without a buffer of the whole merged area. The values are
  // those `source` gives: the compositor's pixels do not depend on how the area is cut into
  // units, and each pixel goes through the same conversion and the same inversion.
  CORVANTHEL_TRY(memory::fits(area, static_cast<double>(colors + 4) * sizeof(float),
                              "reading the channels", "of"));
  const PixelFormat native = native_format(doc);
  // `resize` lets a caller pass the same planes again and reuse their memory when the area has not
  // grown.
  planes.resize(s.ref.kind == K::Color ? 1 : colors);
  for (Plane& p : planes) p.resize(pixel_count(area));
  const auto width = static_cast<std::size_t>(area.width());
  corvanthel_compose::render_in_units(doc, area, [&](const corvanthel_compose::Buffer& unit) {
    const std::size_t w = unit.width();
    for (std::int32_t y = unit.rect.y0; y < unit.rect.y1; ++y) {
      // Turns canvas coordinates into a place in the planes. With the area starting at (100, 50)
      // and 300 wide, row 52 of a unit starting at x = 164 begins at 2 * 300 + 64 = 664.
      const std::size_t at = static_cast<std::size_t>(y - area.y0) * width +
                             static_cast<std::size_t>(unit.rect.x0 - area.x0);
      merged_into_planes(native, colors, s.ref,
                         unit.pixels.data() + static_cast<std::size_t>(y - unit.rect.y0) * w, w,
                         planes, at);
      // Only the stretch just written is inverted. Going over the whole plane here would flip the
      // pixels of earlier units again.
      if (s.invert)
        for (Plane& p : planes)
          for (std::size_t i = at; i != at + w; ++i) p[i] = 1.0f - p[i];
    }
  });
  return {};
}

// Builds a one-layer grayscale document with the size, depth and resolution of `like`. The plane
// must cover the whole canvas in row order; where it is too short the pixels are black.
Document gray_document(std::string name, const Document& like, const Plane& plane) {
  Document doc(std::move(name), like.size.width, like.size.height, ColorMode::Grayscale,
               like.depth);
  doc.resolution_dpi = like.resolution_dpi;
  const PixelFormat format{ColorMode::Grayscale, like.depth, true};
  Surface s(format);
  const Rect r = canvas(doc);
  const auto w = static_cast<std::size_t>(r.width());
  std::vector<float> row;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    const std::size_t base = static_cast<std::size_t>(y) * w;
    // Each pixel is a gray and alpha pair. Filling with 1 makes the row opaque, and the loop then
    // overwrites only the gray samples: pixel 3 has its gray at 6 and its alpha at 7.
    row.assign(w * 2, 1.0f);
    for (std::size_t x = 0; x < w; ++x) {
      const float v = base + x < plane.size() ? plane[base + x] : 0.0f;
      row[x * 2] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    }
    s.write_region(Rect{r.x0, y, r.x1, y + 1}, row);
  }
  s.prune();
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(s)));
  return doc;
}

}  // namespace corvanthel_engine::channel_cmds
