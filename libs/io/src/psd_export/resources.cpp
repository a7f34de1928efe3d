// The image resources a PSD export builds from the document: resolution, guides, channel names,
// saved paths with the work and clipping paths, link groups and the thumbnail. Stored bytes are
// reused while the model still reads back from them.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/web.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "corvanthel_psd/io.hpp"
#include "corvanthel_psd/resources.hpp"

namespace corvanthel_io::psd_export {

namespace psd = corvanthel_psd;

namespace {

// Rounds to 16.16 fixed point, so 72 becomes 4718592. The negated test sends NaN, zero and
// negatives to 0, and large values stop at the 32-bit maximum, because casting an out-of-range
// double to an integer is undefined.
std::uint32_t fixed_16_16(double v) {
  const double r = std::round(v * 65536.0);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// Rounds to a signed 32-bit value. NaN becomes 0 and anything beyond either end is pinned to that
// end before the cast, which would be undefined for such values.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// Writes the 16 bytes of the resolution resource in their fixed order: horizontal value, its unit,
// width unit, then the same three for the vertical. The arguments are plain integers, so a swapped
// pair compiles without complaint.
void put_resolution(Bytes& out, std::uint32_t h, std::uint16_t hu, std::uint16_t wu,
                    std::uint32_t v, std::uint16_t vu, std::uint16_t htu) {
  psd::put_u32(out, h);
  psd::put_u16(out, hu);
  psd::put_u16(out, wu);
  psd::put_u32(out, v);
  psd::put_u16(out, vu);
  psd::put_u16(out, htu);
}

// The name of a stored clipping-path resource: a length byte and that many bytes of text.
std::string stored_clip_name(std::span<const std::uint8_t> data) {
  // The text needs one byte more than its length says, so a length of 5 requires at least 6 bytes.
  // Empty or cut-off data gives an empty name instead of reading past the end.
  if (data.empty() || data[0] >= data.size()) return {};
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(data.data() + 1), data[0]));
}

}  // namespace

// Reduces UTF-8 to at most 255 bytes, so the length fits the single byte its callers put in front.
// Each character outside printable ASCII becomes one '?', whatever its encoded length: "Café"
// gives "Caf?".
Bytes legacy_name(std::string_view name) {
  Bytes out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < name.size() && count < 255; ++count) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::size_t len = 1;
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    out.push_back(c >= 32 && c <= 126 ? c : static_cast<std::uint8_t>('?'));
    // Steps over the whole sequence announced by the lead byte. The step is limited to what
    // remains, so a sequence cut off at the end still yields one '?' and ends the loop.
    i += std::min(len, name.size() - i);
  }
  return out;
}

// The first 1005 resource with data decides: it is copied whole while both axes still match the
// document's resolution, and otherwise rewritten with its own units kept. Without one, or when it
// can't be parsed, both axes are written per inch.
Bytes resolution_resource(const corvanthel_doc::Document& document) {
  const double dpi = document.resolution_dpi;
  for (const auto& r : document.metadata.psd_resources) {
    if (r.id != 1005 || !r.data) continue;
    const auto info = psd::ResolutionInfo::from_bytes(*r.data);
    if (!info) break;
    // Unit 2 counts pixels per centimetre, so it is scaled by 2.54 before comparing: 118.11 per
    // centimetre is 299.9994 per inch, within 0.001 of a document at 300.
    const auto ppi = [](std::uint32_t v, std::uint16_t unit) {
      return static_cast<double>(v) / 65536.0 * (unit == 2 ? 2.54 : 1.0);
    };
    if (std::abs(ppi(info->h_res, info->h_res_unit) - dpi) < 0.001 &&
        std::abs(ppi(info->v_res, info->v_res_unit) - dpi) < 0.001)
      return Bytes(r.data->begin(), r.data->end());
    // The reverse conversion: the document's value goes back to the unit each axis was stored in,
    // so the unit fields can be written unchanged.
    const auto value = [&](std::uint16_t unit) {
      return fixed_16_16(unit == 2 ? dpi / 2.54 : dpi);
    };
    Bytes out;
    put_resolution(out, value(info->h_res_unit), info->h_res_unit, info->width_unit,
                   value(info->v_res_unit), info->v_res_unit, info->height_unit);
    return out;
  }
  Bytes out;
  const std::uint32_t v = fixed_16_16(dpi);
  put_resolution(out, v, 1, 1, v, 1, 1);
  return out;
}

// A 16-byte header followed by five bytes per guide: the position in 1/32 pixel, then 0 for
// vertical or 1 for horizontal. A guide at 10.5 is stored as 336. The count in the header must
// equal the entries written by the two loops.
Bytes guides_resource(const corvanthel_doc::Document& document) {
  Bytes out;
  psd::put_u32(out, 1);
  psd::put_u32(out, 576);
  psd::put_u32(out, 576);
  const auto& g = document.guides;
  psd::put_u32(out, static_cast<std::uint32_t>(g.vertical.size() + g.horizontal.size()));
  for (float p : g.vertical) {
    psd::put_i32(out, saturate_i32(static_cast<double>(p) * 32.0));
    out.push_back(0);
  }
  for (float p : g.horizontal) {
    psd::put_i32(out, saturate_i32(static_cast<double>(p) * 32.0));
    out.push_back(1);
  }
  return out;
}

// The names follow one another with no padding, each behind a length byte. The cast can't lose
// anything because legacy_name stops at 255 bytes.
Bytes pascal_names_resource(std::span<const std::string> names) {
  Bytes out;
  for (const auto& name : names) {
    const Bytes t = legacy_name(name);
    out.push_back(static_cast<std::uint8_t>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

// Each count includes the terminating zero unit, so "Ab" is written as 3 followed by three 16-bit
// units.
Bytes unicode_names_resource(std::span<const std::string> names) {
  Bytes out;
  for (const auto& name : names) {
    auto units = psd::utf16_units(name);
    units.push_back(0);
    psd::put_u32(out, static_cast<std::uint32_t>(units.size()));
    for (auto u : units) psd::put_u16(out, u);
  }
  return out;
}

// Appends the saved paths first, then the work path, the clipping path name and the fill rules.
// Saved paths take consecutive ids from 2000, and a cut at kMaxPaths is reported in notices.
std::vector<psd::ImageResource> path_resources(const corvanthel_doc::Document& document,
                                               std::vector<std::string>& notices) {
  std::vector<psd::ImageResource> out;
  const std::uint32_t w = document.size.width, h = document.size.height;
  if (document.paths.size() > kMaxPaths)
    notices.push_back(
        fmt::format("only {} saved paths fit in PSD; the rest were dropped", kMaxPaths));
  const std::size_t count = std::min(document.paths.size(), kMaxPaths);
  std::vector<corvanthel_doc::vector::FillRule> rules;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& p = document.paths[i];
    psd::ImageResource r;
    r.id = static_cast<std::uint16_t>(2000 + i);
    r.name = legacy_name(p.name);
    std::optional<corvanthel_doc::vector::Path> stored;
    if (p.psd_raw) stored = vector_map::path_from_resource(*p.psd_raw, w, h);
    // The records hold no fill rule: the path's travels in the fill-rules resource.
    if (stored) stored->fill_rule = p.path.fill_rule;
    // The stored records are decoded at the current canvas size, so they are reused only if they
    // still give the model's path at that size. An edit to the path makes the comparison fail and
    // the records are rebuilt.
    if (stored && *stored == p.path)
      r.data.assign(p.psd_raw->begin(), p.psd_raw->end());
    else
      r.data = vector_map::path_to_records(p.path, w, h);
    out.push_back(std::move(r));
    rules.push_back(p.path.fill_rule);
  }
  if (document.work_path) {
    psd::ImageResource r;
    r.id = 1025;
    r.data = vector_map::path_to_records(*document.work_path, w, h);
    out.push_back(std::move(r));
  }
  if (document.clipping_path) {
    const corvanthel_doc::PsdResource* stored = nullptr;
    for (const auto& r : document.metadata.psd_resources)
      if (r.id == 2999) {
        stored = &r;
        break;
      }
    // When the stored name still matches, nothing is added here for id 2999. A caller that
    // replaces resources by id has to leave the stored one in place.
    const bool kept =
        stored && stored->data && stored_clip_name(*stored->data) == document.clipping_path->name;
    if (!kept) {
      psd::ImageResource r;
      r.id = 2999;
      const Bytes t = legacy_name(document.clipping_path->name);
      r.data.push_back(static_cast<std::uint8_t>(t.size()));
      r.data.insert(r.data.end(), t.begin(), t.end());
      const double f = document.clipping_path->flatness;
      std::uint32_t fixed = 0;
      if (!std::isnan(f)) {
        // Flatness is 16.16 fixed point, truncated and not rounded: 1.5 becomes 98304. Negatives
        // and NaN end as 0, and the top is capped before the cast.
        const double v = std::trunc(std::max(f, 0.0) * 65536.0);
        fixed = v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
      }
      psd::put_u32(r.data, fixed);
      out.push_back(std::move(r));
    }
  }
  // Entry i of rules belongs to the path with id 2000 + i, so rules must grow in step with the
  // saved paths above. The resource is left out when the mapper returns none.
  if (auto data = vector_map::path_fill_rules_resource(rules)) {
    psd::ImageResource r;
    r.id = vector_map::kPathFillRulesId;
    r.data = std::move(*data);
    out.push_back(std::move(r));
  }
  return out;
}

// Follows the order of PSD layer records, where a group takes two: an unlinked divider before its
// children and the group itself after them. A group G holding A gives none, A, G. The entries must
// stay aligned with the records.
void link_group_walk(const corvanthel_doc::LayerList& layers,
                     std::vector<std::optional<std::uint64_t>>& out) {
  for (const auto& layer : layers) {
    if (const auto* children = layer.children()) {
      out.push_back(std::nullopt);
      link_group_walk(*children, out);
    }
    out.push_back(layer.link_group);
  }
}

Bytes link_group_resource(std::span<const std::optional<std::uint64_t>> groups) {
  Bytes out;
  // Zero means unlinked in the output, so an id of 0 or above 65535 can't be stored as it is. One
  // such id renumbers every group by first appearance, as mixing old and new numbers could merge
  // groups: 70000, 5, 70000 becomes 1, 2, 1.
  const bool fits = std::all_of(groups.begin(), groups.end(),
                                [](const auto& g) { return !g || (*g >= 1 && *g <= 65535); });
  std::vector<std::uint64_t> seen;
  for (const auto& g : groups) {
    if (!g) {
      psd::put_u16(out, 0);
    } else if (fits) {
      psd::put_u16(out, static_cast<std::uint16_t>(*g));
    } else {
      auto it = std::find(seen.begin(), seen.end(), *g);
      if (it == seen.end()) {
        seen.push_back(*g);
        it = seen.end() - 1;
      }
      const std::size_t number = static_cast<std::size_t>(it - seen.begin()) + 1;
      psd::put_u16(out, static_cast<std::uint16_t>(std::min<std::size_t>(number, 65535)));
    }
  }
  return out;
}

// Puts a 28-byte header before the JPEG data. Returns nothing if encoding fails or a size exceeds
// its 32-bit field.
std::optional<Bytes> thumbnail_resource(const Thumb& thumb) {
  const Bytes rgb = thumb.rgb8();
  auto jpeg = corvanthel_codecs::web::encode_jpeg_rgb8(
      thumb.width, thumb.height, rgb, 85, false, false, std::nullopt, std::nullopt, std::nullopt);
  if (!jpeg) return std::nullopt;
  // Rows of 24-bit pixels are padded to four bytes: a width of 101 needs 303 bytes and is given as
  // 304. The arithmetic is 64-bit so that the limits below test the true sizes.
  const std::uint64_t row_bytes = (24ull * thumb.width + 31) / 32 * 4;
  const std::uint64_t total = row_bytes * thumb.height;
  if (row_bytes > 0xFFFFFFFFull || total > 0xFFFFFFFFull || jpeg->size() > 0xFFFFFFFFull)
    return std::nullopt;
  Bytes out;
  psd::put_u32(out, 1);
  psd::put_u32(out, thumb.width);
  psd::put_u32(out, thumb.height);
  psd::put_u32(out, static_cast<std::uint32_t>(row_bytes));
  psd::put_u32(out, static_cast<std::uint32_t>(total));
  psd::put_u32(out, static_cast<std::uint32_t>(jpeg->size()));
  psd::put_u16(out, 24);
  psd::put_u16(out, 1);
  out.insert(out.end(), jpeg->begin(), jpeg->end());
  return out;
}

}  // namespace corvanthel_io::psd_export
