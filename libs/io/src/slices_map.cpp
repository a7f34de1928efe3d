// Web slices to and from the PSD slices resource.
#include "slices_map.hpp"

#include <algorithm>
#include <limits>

#include "corvanthel_psd/slices.hpp"

namespace corvanthel_io::slices_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_doc::Document;
using corvanthel_doc::slices::Slice;
using corvanthel_doc::slices::SliceKind;
using corvanthel_doc::slices::SliceOrigin;
using corvanthel_doc::slices::Slices;

// The first resource 1050 decides, even when it has no data. The span points into the document's
// storage, so it must not be used after that resource is changed or freed.
std::optional<std::span<const std::uint8_t>> stored(const Document& document) {
  for (const auto& r : document.metadata.psd_resources)
    if (r.id == 1050) {
      if (!r.data) return std::nullopt;
      return std::span<const std::uint8_t>(*r.data);
    }
  return std::nullopt;
}

// The export keeps the stored resource when this finds no difference, so a field added to Slice
// has to be compared here too, or an edit to it would not be written.
bool same_slice(const Slice& a, const Slice& b) {
  return a.id == b.id && a.groupId == b.groupId && a.cellTextIsHtml == b.cellTextIsHtml &&
         a.horizontalAlign == b.horizontalAlign && a.verticalAlign == b.verticalAlign &&
         a.origin == b.origin && a.layer == b.layer && a.name == b.name && a.rect == b.rect &&
         a.kind == b.kind && a.url == b.url && a.target == b.target && a.message == b.message &&
         a.alt == b.alt && a.cellText == b.cellText && a.background == b.background &&
         a.outsets == b.outsets;
}

// The reverse of the mapping in slices_from_psd, where codes other than 0 and 2 read as image;
// such a slice is therefore written as 1 when the resource is rebuilt.
std::int32_t kind_code(SliceKind k) {
  return k == SliceKind::noImage ? 0 : k == SliceKind::table ? 2 : 1;
}

}  // namespace

Slices slices_from_psd(std::optional<std::span<const std::uint8_t>> bytes,
                       const Document& document) {
  Slices out;
  if (!bytes) return out;
  auto res = psd::SlicesResource::from_bytes(*bytes);
  if (!res) return out;
  std::unordered_map<std::uint32_t, corvanthel_doc::LayerId> by_psd_id;
  // If two layers carry the same PSD id, the one met later in the walk takes the slices.
  for (const auto& e : document.walk())
    if (e.layer->psd_id) by_psd_id[*e.layer->psd_id] = e.layer->id;
  for (const auto& r : res->slices) {
    // Skipping origin 0 also keeps automatic slices out of the comparison in unchanged().
    if (r.origin == 0) continue;
    Slice s;
    // The casts keep the bits: a stored id of -1 becomes 4294967295 here and -1 again on export.
    s.id = static_cast<std::uint32_t>(r.slice_id);
    s.groupId = static_cast<std::uint32_t>(r.group_id);
    s.name = r.name;
    s.url = r.url;
    s.target = r.target;
    s.message = r.message;
    s.alt = r.alt_tag;
    s.cellText = r.cell_text;
    s.cellTextIsHtml = r.cell_text_is_html;
    s.horizontalAlign = static_cast<std::uint32_t>(r.horizontal_align);
    s.verticalAlign = static_cast<std::uint32_t>(r.vertical_align);
    s.outsets = r.outsets;
    s.rect = {r.bounds[0], r.bounds[1], r.bounds[2], r.bounds[3]};
    s.origin = SliceOrigin::user;
    // A slice starts as a user slice and becomes a layer slice only when its layer id is found in
    // this document, so an unknown id leaves no dangling binding.
    if (r.origin == 1 && r.layer_id) {
      if (auto it = by_psd_id.find(static_cast<std::uint32_t>(*r.layer_id));
          it != by_psd_id.end()) {
        s.origin = SliceOrigin::layer;
        s.layer = it->second;
      }
    }
    s.kind = r.kind == 0 ? SliceKind::noImage : r.kind == 2 ? SliceKind::table : SliceKind::image;
    // A zero first byte means no background. Export writes four zeros for a slice without one,
    // which reads back as none.
    if (r.color[0] != 0) s.background = r.color;
    out.list.push_back(std::move(s));
  }
  out.groupName = res->group_name;
  return out;
}

void import(Document& document) { document.slices = slices_from_psd(stored(document), document); }

// Both sides are compared as parsed slices, not as bytes. Layers are looked up afresh, so removing
// a bound layer can also make this false. Unreadable or absent bytes equal a document with no
// slices and no group name.
bool unchanged(const Document& document) {
  const Slices read = slices_from_psd(stored(document), document);
  const Slices& now = document.slices;
  return read.groupName == now.groupName && read.list.size() == now.list.size() &&
         std::equal(read.list.begin(), read.list.end(), now.list.begin(), same_slice);
}

ExportedSlices export_resource(
    const Document& document,
    const std::unordered_map<corvanthel_doc::LayerId, std::uint32_t>& psd_ids) {
  // This test comes before the empty one: a document that never had slices gives KeepStored, and
  // NoResource needs an empty list where the stored resource reads differently.
  if (unchanged(document)) return KeepStored{};
  const auto& list = document.slices.list;
  if (list.empty()) return NoResource{};
  psd::SlicesResource res;
  res.version = 6;
  // The canvas size is unsigned but the resource holds signed numbers, so it is capped at the
  // largest positive one.
  const auto w =
      static_cast<std::int32_t>(std::min<std::uint32_t>(document.size.width, 0x7FFFFFFF));
  const auto h =
      static_cast<std::int32_t>(std::min<std::uint32_t>(document.size.height, 0x7FFFFFFF));
  res.bounds = {0, 0, h, w};
  res.group_name = document.slices.groupName.empty() ? corvanthel_doc::slices::base_name(document)
                                                     : document.slices.groupName;
  std::vector<corvanthel_geom::Rect> taken;
  std::uint32_t largest = 0;
  for (const auto& s : list) {
    psd::SliceRecord r;
    r.slice_id = static_cast<std::int32_t>(s.id);
    r.group_id = static_cast<std::int32_t>(s.groupId);
    r.origin = s.origin == SliceOrigin::auto_ ? 0 : s.origin == SliceOrigin::layer ? 1 : 2;
    if (s.origin == SliceOrigin::layer) {
      // A layer slice without a layer, or whose layer has no PSD id in the map, is written as a
      // user slice with origin 2 and no layer id.
      const auto it = s.layer ? psd_ids.find(*s.layer) : psd_ids.end();
      if (it == psd_ids.end())
        r.origin = 2;
      else
        r.layer_id = static_cast<std::int32_t>(it->second);
    }
    r.name = s.name;
    r.kind = kind_code(s.kind);
    r.bounds = {s.rect.x0, s.rect.y0, s.rect.x1, s.rect.y1};
    r.url = s.url;
    r.target = s.target;
    r.message = s.message;
    r.alt_tag = s.alt;
    r.cell_text_is_html = s.cellTextIsHtml;
    r.cell_text = s.cellText;
    r.horizontal_align = static_cast<std::int32_t>(s.horizontalAlign);
    r.vertical_align = static_cast<std::int32_t>(s.verticalAlign);
    r.color = s.background.value_or(std::array<std::uint8_t, 4>{0, 0, 0, 0});
    r.outsets = s.outsets;
    res.slices.push_back(std::move(r));
    taken.push_back(s.rect);
    largest = std::max(largest, s.id);
  }
  std::optional<std::string> notice;
  const auto autos = corvanthel_doc::slices::auto_slices({0, 0, w, h}, taken);
  // Looks at the records built so far, including automatic ones already added, so ids stay unique
  // among them.
  const auto used = [&](std::uint32_t id) {
    return std::any_of(res.slices.begin(), res.slices.end(),
                       [&](const auto& r) { return static_cast<std::uint32_t>(r.slice_id) == id; });
  };
  // New ids start after the largest one: with slices 3 and 7 the automatic ones get 8, 9 and so
  // on. If 4294967295 is taken, the search starts at 1 and fills gaps. The 64-bit counter can pass
  // the 32-bit limit instead of wrapping to 0.
  std::uint64_t candidate =
      largest == std::numeric_limits<std::uint32_t>::max() ? 1 : largest + 1ull;
  for (std::size_t i = 0; i < autos.size(); ++i) {
    while (candidate <= std::numeric_limits<std::uint32_t>::max() &&
           used(static_cast<std::uint32_t>(candidate)))
      ++candidate;
    // Automatic slices added before this point stay in the resource; the remaining ones are left
    // out and the notice tells the caller.
    if (candidate > std::numeric_limits<std::uint32_t>::max()) {
      notice = "auto slices omitted because the slice id space is exhausted";
      break;
    }
    psd::SliceRecord r;
    // Id, kind and bounds are set here; the other members keep the record's defaults.
    r.slice_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(candidate));
    r.kind = 1;
    r.bounds = {autos[i].x0, autos[i].y0, autos[i].x1, autos[i].y1};
    res.slices.push_back(std::move(r));
    ++candidate;
  }
  return NewResource{res.to_bytes(), std::move(notice)};
}

}  // namespace corvanthel_io::slices_map
