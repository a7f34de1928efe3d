// PSD export of smart objects: the placed-layer blocks written back while the layer still
// matches them and regenerated otherwise, each source embedded once per file under a unique id,
// native documents nested as PSB entries down to a fixed depth.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "corvanthel_algo/warp.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/native.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "psd_export/ex.hpp"

namespace corvanthel_io::psd_export {

namespace {

using Smart = corvanthel_doc::LayerContent::Smart;

// Exact equality, with no tolerance: the slightest change in a coefficient counts as an edit and
// makes the caller regenerate the block.
bool same_affine(const corvanthel_geom::Affine& a, const corvanthel_geom::Affine& b) {
  return a == b;
}

// Cuts at the last slash or backslash, so paths written in either style work on any platform. A
// path without a separator is returned whole.
std::string file_name_of(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Drops only the last extension: "logo.v2.png" gives "logo.v2". Ex::embed builds the .psb name of
// a nested document from this.
std::string stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Whether the layer's source is the preserved linked file `id`: linked to it, or embedded with
// exactly its bytes (as an imported smart object is).
bool is_preserved_source(const corvanthel_doc::Document& doc, const Smart& s,
                         const std::set<std::string>& preserved, const std::string& id) {
  if (!preserved.contains(id)) return false;
  if (const auto* link = std::get_if<corvanthel_doc::SmartSource::Linked>(&s.source.kind))
    return link->path == id;
  const auto& e = std::get<corvanthel_doc::SmartSource::Embedded>(s.source.kind);
  if (!e.blob) return false;
  const auto file = linked::find_linked_file(doc.metadata, id);
  // Compares contents and not pointers, so a separate copy of the same bytes still counts as the
  // preserved file.
  return file && file->data == *e.blob;
}

}  // namespace

// Width, height and resolution of a source from its bytes, or why not.
std::variant<std::array<double, 3>, std::string> source_geometry(
    std::span<const std::uint8_t> bytes, double fallback_resolution) {
  // PSD and PSB sources are measured from the header and the resource list alone, without decoding
  // any layers. Other formats go through a full import below.
  if (bytes.size() >= 4 && bytes[0] == '8' && bytes[1] == 'B' && bytes[2] == 'P' &&
      bytes[3] == 'S') {
    if (bytes.size() < 22) return std::string("truncated PSD header");
    const double height = be32(bytes, 14), width = be32(bytes, 18);
    double resolution = 72;
    // Colour-mode data, then the image resources.
    const std::uint16_t version = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    (void)version;
    // The header is 26 bytes long, and the length of the colour-mode section follows it. If the
    // data ends before the resource list, the size is still returned, with the default resolution
    // of 72.
    std::size_t at = 26;
    if (at + 4 <= bytes.size()) {
      at += 4 + std::size_t{be32(bytes, at)};
      if (at + 4 <= bytes.size()) {
        const std::size_t end = std::min(bytes.size(), at + 4 + std::size_t{be32(bytes, at)});
        at += 4;
        // Twelve bytes is the smallest resource: signature, id, an empty padded name and the data
        // length. Every later read is checked against end, so a damaged list stops the scan and
        // keeps what was found.
        while (at + 12 <= end) {
          if (!(bytes[at] == '8' && bytes[at + 1] == 'B')) break;
          const std::uint16_t id = static_cast<std::uint16_t>(bytes[at + 4] << 8 | bytes[at + 5]);
          std::size_t p = at + 6;
          const std::size_t name = bytes[p];
          // The name's length byte and text together are padded to an even size: an empty name
          // takes 2 bytes, three letters take 4 and four letters take 6.
          p += (name + 2) & ~std::size_t{1};
          if (p + 4 > end) break;
          const std::size_t len = be32(bytes, p);
          p += 4;
          if (p + len > end) break;
          // The resolution data starts with the horizontal value in 16.16 fixed point, so 19660800
          // reads as 300. A zero leaves the default, and the scan ends here either way.
          if (id == 1005 && len >= 4) {
            const double r = be32(bytes, p) / 65536.0;
            if (r > 0) resolution = r;
            break;
          }
          // The data is padded to an even length too, and the padding isn't counted in len.
          // Without the rounding, the next signature would be missed after odd-sized data.
          at = p + ((len + 1) & ~std::size_t{1});
        }
      }
    }
    return std::array<double, 3>{width, height, resolution};
  }
  auto imported = import_with("source", bytes, ImportHooks{});
  if (!imported) return to_string(imported.error());
  const auto& d = imported->document;
  (void)fallback_resolution;
  return std::array<double, 3>{static_cast<double>(d.size.width),
                               static_cast<double>(d.size.height),
                               static_cast<double>(d.resolution_dpi)};
}

namespace {

// Estimates the source size by mapping the corners of the layer's pixels back through the inverse
// transform and taking the largest x and y. With a scale of 0.5 and an offset of 10, pixels from
// (10, 10) to (60, 40) give 100 by 60. No pixels, or a transform that can't be inverted, gives 1
// by 1.
std::pair<double, double> size_from_layer(const Smart& s) {
  if (!s.cache) return {1, 1};
  const auto b = s.cache->content_bounds();
  if (b.is_empty()) return {1, 1};
  const auto& m = s.transform.m;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (std::abs(det) < 1e-12) return {1, 1};
  const auto inv = s.transform.inverse();
  if (!inv) return {1, 1};
  double w = 1, h = 1;
  for (auto [x, y] : {std::pair<double, double>{double(b.x0), double(b.y0)},
                      {double(b.x1), double(b.y0)},
                      {double(b.x1), double(b.y1)},
                      {double(b.x0), double(b.y1)}}) {
    const auto p = inv->apply({x, y});
    w = std::max(w, std::round(p.x));
    h = std::max(h, std::round(p.y));
  }
  return {w, h};
}

}  // namespace

// Returns the id, size and resolution of a source, adding its file entry on first use, or a
// message saying why it can't be written. Native documents are converted to PSB first and other
// bytes are stored unchanged. Failures are cached as well, so later layers with the same source
// get the same message without another attempt.
SourceResult Ex::embed(std::string_view name, const corvanthel_base::SharedBytes& shared,
                       const void* identity) {
  // A null blob is treated as empty bytes. The static object gives the reference something that
  // outlives the call.
  static const Bytes kEmpty;
  const Bytes& bytes = shared ? *shared : kEmpty;
  const std::string hash = corvanthel_format::store::hash_bytes(bytes);
  // The key pairs content with identity: layers sharing one blob share an entry, while equal bytes
  // held in two separate blobs are embedded under two ids. Linked files pass a null identity, so
  // links with equal content share one.
  const auto cache_key = std::pair{hash, identity};
  if (auto it = smart.sources.find(cache_key); it != smart.sources.end()) return it->second;

  SourceResult result;
  linked::LinkedFile entry;
  std::optional<Document> nested_doc;
  if (corvanthel_format::is_zorvik(bytes)) {
    // Checked before loading, because converting a native document can embed further ones. The
    // nested export below runs one level deeper, which is what brings the recursion to an end.
    if (smart.nesting_depth >= kMaxNesting) {
      result = fmt::format("smart objects nest more than {} deep", kMaxNesting);
      smart.sources.emplace(cache_key, result);
      return result;
    }
    corvanthel_format::LoadOptions limits;
    limits.max_manifest_bytes = 268'435'456;
    limits.max_blob_bytes = 1'073'741'824;
    limits.max_total_bytes = 17'179'869'184;
    limits.keep_ids = true;
    auto loaded = corvanthel_format::load_document_from_bytes(bytes, limits);
    if (!loaded) {
      result = fmt::format("its contents can't be read: {}",
                           corvanthel_format::to_string(loaded.error()));
      smart.sources.emplace(cache_key, result);
      return result;
    }
    PsdExportOptions options;
    options.psb = true;
    options.matte_white = true;
    options.keep_special_modes = true;
    options.compression = 1;
    auto converted = document_to_psd_nested(*loaded, options, smart.nesting_depth + 1);
    auto written = converted.file.to_bytes();
    if (!written) {
      result = fmt::format("its contents can't be written: {}", psd::to_string(written.error()));
      smart.sources.emplace(cache_key, result);
      return result;
    }
    const std::string stem = stem_of(name);
    // Notices from the nested export carry the smart object's name, so the user can tell which
    // document they refer to.
    for (const auto& n : converted.notices)
      notices.push_back(fmt::format("smart object {}: {}", stem, n));
    entry.name = stem + ".psb";
    entry.data = std::move(*written);
    // The size comes from the loaded document, so the PSB just written needn't be parsed again.
    Source s;
    s.width = loaded->size.width;
    s.height = loaded->size.height;
    s.resolution = loaded->resolution_dpi;
    result = s;
    nested_doc = std::move(*loaded);
  } else {
    Source s;
    const auto geometry = source_geometry(bytes, resolution);
    if (const auto* g = std::get_if<std::array<double, 3>>(&geometry)) {
      s.width = (*g)[0];
      s.height = (*g)[1];
      s.resolution = (*g)[2];
    } else {
      // Bytes that can't be measured are still embedded. Only the resolution is filled in, from
      // the export itself, and the width and height keep their initial values.
      s.resolution = resolution;
    }
    entry.name = std::string(name);
    entry.data = bytes;
    result = s;
  }
  // The id is derived from the bytes that end up in the file, which for a native document are
  // those of the converted PSB and not the original.
  std::string id = smart_map::uuid_from(entry.data);
  const std::string entry_hash = corvanthel_format::store::hash_bytes(entry.data);
  for (std::uint32_t counter = 1;; ++counter) {
    const auto assigned = smart.assigned_ids.find(id);
    // An id is taken when a different identity already holds it. A blob must also avoid the ids of
    // preserved files, whereas a linked file, with its null identity, may settle on a preserved id
    // and reuse that entry.
    const bool taken = (assigned != smart.assigned_ids.end() && assigned->second != identity) ||
                       (identity && smart.preserved_ids.contains(id));
    if (!taken) break;
    // Each retry hashes the content hash plus the counter as four little-endian bytes, so the new
    // id depends on the content and the number of collisions and not on chance.
    Bytes seed = smart_map::from_hex(entry_hash).value_or(Bytes{});
    for (int i = 0; i < 4; ++i) seed.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
    id = smart_map::uuid_from(seed);
  }
  smart.assigned_ids[id] = identity;
  // The failure branches have returned by now, so the result holds a Source. The id has to go in
  // before the result is cached, or later layers would receive a source without one.
  std::get<Source>(result).id = id;
  // Kept so that flattened_source can render the native document directly and needn't import the
  // PSB made from it.
  if (nested_doc) smart.nested.insert_or_assign(id, std::move(*nested_doc));
  entry.id = id;
  // An id already present among the preserved or linked files must not be added again, since
  // placed layers find their source by id.
  if (!smart.preserved_ids.contains(id) &&
      std::none_of(smart.linked_files.begin(), smart.linked_files.end(),
                   [&](const auto& f) { return f.id == id; }))
    smart.linked_files.push_back(std::move(entry));
  smart.sources.emplace(cache_key, result);
  return result;
}

// Renders a source once per id, in the exported document's format and colour mode. It looks in the
// nested documents, then the files added by this export, then the preserved ones. An empty result
// is cached too, so an unreadable source isn't tried again.
const std::optional<Surface>& Ex::flattened_source(const std::string& id) {
  if (auto it = smart.flattened.find(id); it != smart.flattened.end()) return it->second;
  std::optional<Document> loaded;
  if (auto n = smart.nested.find(id); n != smart.nested.end()) {
    loaded = n->second;
  } else {
    std::optional<Bytes> bytes;
    for (const auto& f : smart.linked_files)
      if (f.id == id) {
        bytes = f.data;
        break;
      }
    if (!bytes)
      if (auto file = linked::find_linked_file(doc.metadata, id)) bytes = std::move(file->data);
    if (bytes)
      if (auto imported = import_with(id, *bytes, ImportHooks{}))
        loaded = std::move(imported->document);
  }
  std::optional<Surface> out;
  if (loaded && loaded->size.width > 0 && loaded->size.height > 0) {
    const Document& d = *loaded;
    Surface surface(format);
    const corvanthel_compose::pattern::PreparedPatterns patterns(
        d.patterns, corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
    const corvanthel_compose::Ctx ctx = corvanthel_compose::Ctx::for_doc(d, patterns);
    const std::size_t width = d.size.width;
    // Renders in bands of about 8388608 pixels to bound the memory used, with heights in multiples
    // of 256 to match the tile size passed to the renderer. A width of 4000 gives 2304 rows; very
    // wide sources get 256.
    const std::size_t rows =
        width > 8388608 ? 256 : std::max<std::size_t>(256, (8388608 / width + 255) / 256 * 256);
    const std::size_t spp = format.samples_per_pixel();
    for (std::size_t y0 = 0; y0 < d.size.height; y0 += rows) {
      const std::size_t h = std::min<std::size_t>(rows, d.size.height - y0);
      const auto band = corvanthel_geom::Rect::from_size(
          0, static_cast<std::int32_t>(y0), d.size.width, static_cast<std::uint32_t>(h));
      const auto buffer = corvanthel_compose::render_tiled_with(d, band, 256, ctx);
      std::vector<float> values;
      values.reserve(buffer.pixels.size() * spp);
      for (const auto& p : buffer.pixels) {
        // The channels follow the mode of the document being exported and not that of the source,
        // because the surface is stored alongside the exported layer's own data.
        switch (doc.mode) {
          case corvanthel_color::ColorMode::Grayscale:
          case corvanthel_color::ColorMode::Bitmap:
          case corvanthel_color::ColorMode::Duotone:
            values.push_back(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
            break;
          case corvanthel_color::ColorMode::Cmyk: {
            const auto k = corvanthel_color::convert::rgb_to_cmyk(p[0], p[1], p[2]);
            values.insert(values.end(), k.begin(), k.end());
            break;
          }
          case corvanthel_color::ColorMode::Lab: {
            const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
            // Scales Lab into the 0 to 1 range of the other channels: lightness is divided by 100,
            // and a and b are shifted by 128 first, so a neutral 0 lands near 0.502.
            values.push_back(lab[0] / 100.0f);
            values.push_back((lab[1] + 128.0f) / 255.0f);
            values.push_back((lab[2] + 128.0f) / 255.0f);
            break;
          }
          default: values.insert(values.end(), p.begin(), p.begin() + 3); break;
        }
        // Alpha comes last for each pixel, so the number of values pushed must equal
        // samples_per_pixel for the chosen mode, or write_region would receive shifted data.
        if (format.alpha) values.push_back(p[3]);
      }
      surface.write_region(band, values);
    }
    surface.prune();
    out = std::move(surface);
  }
  return smart.flattened.insert_or_assign(id, std::move(out)).first->second;
}

namespace {

using SmartFilterStack = smart_map::SmartFilterStack;

// The placed-layer blocks of one smart object layer: the stored block written back while the
// layer still matches it; else the source found or embedded, and the blocks generated over the
// stored descriptor with the layer's instance id, size and smart filters.
struct PlacedParts {
  // Everything is held by reference and used only during one smart_blocks call. Changes go
  // straight into the exporter's shared state and the layer's block list.
  Ex& ex;
  const Layer& layer;
  const Smart& s;
  BlockList& kept;
  // The stored placed descriptor, when the stored block is one ("SoLd" or "SoLE").
  std::optional<smart_map::Placed> stored_desc;

  // A stored block that does not read as a placed descriptor stays byte for byte while it names
  // no preserved file, or while the layer still shows that file as it was placed. Returns
  // whether it was written back.
  bool write_back_stored() {
    const std::span<const std::uint8_t> raw(*s.psd_raw);
    const auto rec = blocks::plld_record(raw);
    // A block with no readable record, or one naming an id outside the preserved files, can't be
    // compared with the layer, so it is kept. Only a preserved id leads to the checks below.
    bool write_back = !rec || !ex.smart.preserved_ids.contains(rec->unique_id);
    if (!write_back) {
      const auto w = blocks::parse_plld_warp(raw);
      std::optional<corvanthel_geom::warp::Warp> stored_warp;
      if (const auto* warped = std::get_if<blocks::PlacedWarp::Warped>(&w.kind))
        stored_warp = warped->warp;
      // This kind of block is compared on source and warp alone, so any smart filter or filter
      // mask on the layer rules it out.
      bool same = is_preserved_source(ex.doc, s, ex.smart.preserved_ids, rec->unique_id) &&
                  stored_warp == s.warp && s.smart_filters.empty() && !s.filter_mask;
      if (same) {
        // The block stores corner positions, which become a transform only once the source size is
        // known. The result is either perspective or affine, and the layer must be of the same
        // kind with equal values.
        const auto size =
            linked::source_size_in_blocks(ex.doc.metadata.psd_global_blocks, rec->unique_id);
        const auto placed = blocks::plld_transform(rec->corners, size, stored_warp);
        if (placed.perspective)
          same = s.perspective && *s.perspective == placed.perspective->h;
        else
          same = same_affine(placed.affine, s.transform) && !s.perspective;
      }
      write_back = same;
    }
    if (!write_back) return false;
    // The caller returns after this without recording an id in placed_ids, so the list of used
    // sources is no longer complete and pruning by it is turned off.
    ex.smart.prune_links = false;
    Bytes bytes(raw.begin(), raw.end());
    // The first four bytes show which block the data came from and so choose the keys passed to
    // set_block. Data with neither signature is offered all three keys.
    const bool sold =
        raw.size() >= 4 && raw[0] == 's' && raw[1] == 'o' && raw[2] == 'L' && raw[3] == 'D';
    const bool plcl =
        raw.size() >= 4 && raw[0] == 'p' && raw[1] == 'l' && raw[2] == 'c' && raw[3] == 'L';
    if (sold)
      set_block(kept, {"SoLd", "SoLE"}, std::move(bytes));
    else if (plcl)
      set_block(kept, {"PlLd"}, std::move(bytes));
    else
      set_block(kept, {"SoLd", "PlLd", "SoLE"}, std::move(bytes));
    return true;
  }

  // The source the blocks name: a preserved file under its own id, a linked file read and
  // embedded, or the embedded source under an id of its own; or why it cannot be written.
  SourceResult find_source() {
    // A link always yields a kept source, its path, which may be a preserved id or a real file. An
    // embedded source yields one only if it matches the file named by the stored descriptor.
    const auto* link = std::get_if<corvanthel_doc::SmartSource::Linked>(&s.source.kind);
    // An embedded source holding exactly the bytes of the preserved file its stored descriptor
    // names is that file: it keeps its id, and the file stays where it is.
    const std::optional<std::string> kept_source =
        link ? std::optional<std::string>(link->path)
        : stored_desc &&
                is_preserved_source(ex.doc, s, ex.smart.preserved_ids, stored_desc->unique_id)
            ? std::optional<std::string>(stored_desc->unique_id)
            : std::nullopt;
    if (!kept_source) {
      const auto& e = std::get<corvanthel_doc::SmartSource::Embedded>(s.source.kind);
      // The blob's address serves as the identity, so layers sharing a blob share one entry in the
      // file.
      return ex.embed(e.file_name, e.blob, e.blob.get());
    }
    // A link that equals the stored descriptor's id is kept even when no preserved file has that
    // id, so the reference survives without its data.
    if (ex.smart.preserved_ids.contains(*kept_source) ||
        (stored_desc && stored_desc->unique_id == *kept_source))
      return preserved_source(*kept_source);
    // Only links get this far: an embedded source has a kept id only when that id is preserved,
    // and the branch above has returned for those. That makes the dereference valid.
    return embedded_link(link->path);
  }

  // A preserved source keeps its id; its size is the stored one, else that of the file, else
  // the one the layer's pixels show.
  Source preserved_source(const std::string& id) const {
    Source src;
    src.id = id;
    src.resolution = ex.resolution;
    std::optional<std::pair<double, double>> size;
    if (stored_desc && stored_desc->unique_id == id)
      size = smart_map::stored_size(stored_desc->descriptor);
    if (size) {
      src.width = size->first;
      src.height = size->second;
    } else if (auto file = linked::find_linked_file(ex.doc.metadata, id);
               file && std::holds_alternative<std::array<double, 3>>(
                           source_geometry(file->data, ex.resolution))) {
      const auto g = std::get<std::array<double, 3>>(source_geometry(file->data, ex.resolution));
      src.width = g[0];
      src.height = g[1];
      src.resolution = g[2];
    } else {
      // The last resort when neither the descriptor nor the file gives a size. The resolution
      // stays that of the export.
      const auto [w, h] = size_from_layer(s);
      src.width = w;
      src.height = h;
    }
    return src;
  }

  // A linked file is read and embedded: the file keeps no external links.
  SourceResult embedded_link(const std::string& path) {
    Bytes bytes;
    std::string error;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::uint8_t chunk[65536];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
      // fread returns 0 both at the end of the file and on an error, so ferror tells them apart.
      // The message is taken before fclose, which could change errno.
      if (std::ferror(f)) error = std::strerror(errno);
      std::fclose(f);
    } else {
      error = std::strerror(errno);
    }
    if (!error.empty()) return fmt::format("the linked file {} can't be read: {}", path, error);
    const std::string name = file_name_of(path);
    ex.notices.push_back(fmt::format(
        "the linked smart object {} was embedded (PSD export keeps no external links)", name));
    // The null identity lets several links to equal content share one embedded file, or reuse a
    // preserved file with the same derived id.
    return ex.embed(name, corvanthel_doc::share_bytes(std::move(bytes)), nullptr);
  }

  [[nodiscard]] SmartFilterStack filter_stack() const {
    SmartFilterStack stack;
    stack.filters = s.smart_filters;
    stack.enabled = s.filters_enabled;
    stack.mask_enabled = s.filter_mask ? s.filter_mask->enabled : true;
    stack.mask_linked = s.filter_mask ? s.filter_mask->linked : false;
    return stack;
  }

  // The stored descriptor stays byte for byte while the layer's transform, warp, smart filters
  // and filter mask still equal it (and no other layer took its instance id). Returns whether
  // it was written back.
  bool write_back_unchanged(const smart_map::Placed& base, const SmartFilterStack& stack) {
    // Call this only when no other layer has claimed the stored instance id, as it claims that id
    // on success. On failure it changes nothing, and regenerate carries on.
    const auto key = psd::key_of("SoLd");
    const auto stored_warp = blocks::parse_placed_warp(key, *s.psd_raw);
    bool same = same_affine(base.transform, s.transform) && stored_warp == s.warp;
    const SmartFilterStack stored_stack = base.filters.value_or(SmartFilterStack{});
    // The filter counts must match before the loop runs, since it indexes both lists with the same
    // i.
    if (same)
      same = stored_stack.enabled == stack.enabled &&
             stored_stack.mask_enabled == stack.mask_enabled &&
             stored_stack.mask_linked == stack.mask_linked &&
             stored_stack.filters.size() == stack.filters.size();
    if (same)
      for (std::size_t i = 0; i < stack.filters.size() && same; ++i) {
        const auto& a = stored_stack.filters[i];
        const auto& b = stack.filters[i];
        same = a.opacity == b.opacity && a.blend == b.blend && a.command == b.command &&
               a.params == b.params && a.visible == b.visible;
      }
    const psd::FilterEffectsItem* item = nullptr;
    for (const auto& i : ex.smart.kept_filter_items)
      if (i.id == base.placed_id) {
        item = &i;
        break;
      }
    // The stored mask lives in the filter-effects item and not in the descriptor. With no item, or
    // an unreadable one, the stored mask counts as absent and matches only a layer without a mask.
    if (same && !stack.filters.empty()) {
      std::optional<corvanthel_doc::LayerMask> stored_mask;
      if (item)
        if (auto m = smart_map::mask_from_item(*item, ex.format.sample, stack); m) stored_mask = *m;
      same = stored_mask == s.filter_mask;
    }
    if (!same) return false;
    ex.smart.instance_ids.insert(base.placed_id);
    Bytes bytes(s.psd_raw->begin(), s.psd_raw->end());
    if (auto* e = first(kept, "SoLd"))
      e->second = std::move(bytes);
    else if (auto* e2 = first(kept, "SoLE"))
      e2->second = std::move(bytes);
    else
      kept.emplace_back(key_of("SoLd"), std::move(bytes));
    // The stored filter-effects item belongs to this instance id, so it is marked as kept. Its
    // pixels are handed to smart_pixels through pending_unfiltered.
    if (!stack.filters.empty()) {
      ex.smart.kept_filter_ids.insert(base.placed_id);
      if (item) ex.pending_unfiltered = *item;
    }
    return true;
  }

  // The stored instance id while no other layer took it, else one derived from the source id
  // and the layer id.
  std::string instance_id(const Source& src, const smart_map::Placed* base) {
    // An instance id must be unique among layers, even when they share a source. A duplicated
    // layer finds the stored id taken and gets one derived from "source:layer", which its own
    // layer id makes different.
    std::string instance;
    if (base && !base->placed_id.empty() && !ex.smart.instance_ids.contains(base->placed_id)) {
      instance = base->placed_id;
    } else {
      const std::string text = fmt::format("{}:{}", src.id, layer.id.value);
      instance = smart_map::uuid_from(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    ex.smart.instance_ids.insert(instance);
    return instance;
  }

  // The placed size: the stored one, else the source's, else the one the layer's pixels show.
  [[nodiscard]] std::pair<double, double> placed_size(const Source& src,
                                                      const smart_map::Placed* base) const {
    double width = src.width, height = src.height;
    if (base)
      if (auto size = smart_map::stored_size(base->descriptor)) {
        width = size->first;
        height = size->second;
      }
    // The negated comparisons also catch NaN. If either side is unusable both are replaced, so the
    // two never come from different measurements.
    if (!(width > 0) || !(height > 0)) return size_from_layer(s);
    return {width, height};
  }

  // Puts the generated "PlLd" block before the descriptor block, which keeps the stored key
  // ("SoLE" when only that one was stored over the descriptor).
  void set_placed_blocks(Bytes sold, Bytes plld, bool has_base) {
    const bool sole = has_base && first(kept, "SoLE") && !first(kept, "SoLd");
    const std::string_view key = sole ? "SoLE" : "SoLd";
    const std::string_view other = sole ? "SoLd" : "SoLE";
    // Removing the other descriptor key first leaves the layer with one descriptor, and not a
    // stale copy beside the new one.
    std::erase_if(kept, [&](const BlockEntry& e) { return key_is(e.first, other); });
    if (auto* e = first(kept, "PlLd")) {
      e->second = std::move(plld);
    } else {
      // With no descriptor in the list the search ends at the end, so "PlLd" is appended and the
      // descriptor added after it. The order is the same in both cases.
      auto it = std::find_if(kept.begin(), kept.end(),
                             [&](const BlockEntry& e) { return key_is(e.first, key); });
      kept.insert(it, BlockEntry{key_of("PlLd"), std::move(plld)});
    }
    // Looked up after the insertion above, which may move the entries and invalidate a pointer
    // taken earlier.
    if (auto* e = first(kept, key))
      e->second = std::move(sold);
    else
      kept.emplace_back(key_of(key), std::move(sold));
  }

  // The filter-effects item of smart filters: the unfiltered source placed on the canvas, and
  // the filter mask.
  void filter_item(const Source& src, const std::string& instance) {
    // Starts from the export bounds and grows to include layer pixels outside them: bounds (0, 0,
    // 100, 100) with content (-20, 10, 80, 130) give (-20, 0, 100, 130). Without this, content
    // beyond the canvas would be cut from the item.
    corvanthel_raster::Rect rect = ex.bounds;
    if (s.cache) {
      const auto c = s.cache->content_bounds();
      if (!c.is_empty())
        rect = {std::min(rect.x0, c.x0), std::min(rect.y0, c.y0), std::max(rect.x1, c.x1),
                std::max(rect.y1, c.y1)};
    }
    const std::optional<Surface>& flat = ex.flattened_source(src.id);
    std::optional<psd::FilterEffectsItem> item;
    if (flat) {
      const Surface placed = s.perspective
                                 ? corvanthel_algo::warp::place_source_projective(
                                       *flat, flat->content_bounds(),
                                       corvanthel_algo::Homography{*s.perspective}, s.warp)
                                 : corvanthel_algo::warp::place_source(
                                       *flat, flat->content_bounds(), s.transform, s.warp);
      std::optional<Surface> mask;
      if (s.filter_mask) mask = s.filter_mask->surface;
      item = smart_map::feid_item(instance, placed, mask, rect, ex.format);
    }
    if (item) {
      // Copied for smart_pixels before the item is moved into the shared list; the other way round
      // would leave it with an emptied item.
      ex.pending_unfiltered = *item;
      ex.smart.filter_items.push_back(std::move(*item));
    } else if (s.filter_mask) {
      ex.layer_notice(layer.name, "the smart filter mask was not written to PSD");
    }
  }

  // Warnings become notices, a repeat of the one before dropped; those about a layer by name
  // stand as they are.
  void warnings_to_notices(const std::vector<std::string>& warnings) {
    std::string last;
    for (auto& w : warnings) {
      // Only neighbouring repeats are dropped: A, A, B, A is reported as A, B, A.
      if (w == last) continue;
      last = w;
      if (w.starts_with("layer "))
        ex.notices.push_back(w);
      else
        ex.layer_notice(layer.name, w);
    }
  }

  // The blocks generated for the layer, over the stored descriptor when it names the same
  // source.
  void regenerate() {
    // Clears what an earlier layer may have left, so that smart_pixels can't combine this layer
    // with another one's unfiltered pixels.
    ex.pending_unfiltered.reset();
    const SourceResult source = find_source();
    // A source that cannot be written leaves the pixels alone.
    if (const auto* message = std::get_if<std::string>(&source)) {
      // All three placed-layer blocks go, because a remaining one would still describe a smart
      // object whose source isn't in the file.
      std::erase_if(kept, [](const BlockEntry& e) {
        return key_is(e.first, "PlLd") || key_is(e.first, "SoLd") || key_is(e.first, "SoLE");
      });
      ex.layer_notice(layer.name, fmt::format("smart object written as pixels ({})", *message));
      return;
    }
    const Source& src = std::get<Source>(source);
    ex.smart.placed_ids.insert(src.id);
    // If the source now has another id, the stored descriptor describes something else. It is then
    // ignored for the instance id, the size and the fields carried over.
    const smart_map::Placed* base =
        stored_desc && stored_desc->unique_id == src.id ? &*stored_desc : nullptr;
    const SmartFilterStack stack = filter_stack();
    if (base && !ex.smart.instance_ids.contains(base->placed_id) &&
        write_back_unchanged(*base, stack))
      return;

    const std::string instance = instance_id(src, base);
    const auto [width, height] = placed_size(src, base);
    std::vector<std::string> warnings;
    smart_map::SmartPlacement placement;
    if (s.perspective) placement.perspective = corvanthel_algo::Homography{*s.perspective};
    if (!s.smart_filters.empty())
      placement.filter_fx = smart_map::filter_fx(stack, layer.name, warnings);
    placement.unique_id = src.id;
    placement.placed_id = instance;
    placement.transform = s.transform;
    placement.width = width;
    placement.height = height;
    placement.resolution = src.resolution;
    placement.warp = s.warp;
    const std::optional<psd::Descriptor> base_desc =
        base ? std::optional<psd::Descriptor>(base->descriptor) : std::nullopt;
    // The descriptor is built first because plld_bytes reads it; both are moved into the block
    // list only afterwards.
    Bytes sold = smart_map::sold_bytes(base_desc, placement, warnings);
    Bytes plld = smart_map::plld_bytes(placement, sold, warnings);
    set_placed_blocks(std::move(sold), std::move(plld), base != nullptr);
    // Comes after instance_id, as the filter-effects item is tied to the descriptor by that same
    // instance id.
    if (!s.smart_filters.empty()) filter_item(src, instance);
    warnings_to_notices(warnings);
  }
};

}  // namespace

// Stored bytes that parse as a descriptor go to regenerate, which may still keep them unchanged.
// Other stored bytes are first offered to write_back_stored. Must run before smart_pixels for the
// same layer, since it sets the pending filter item.
void Ex::smart_blocks(const Layer& layer, const Smart& s, BlockList& kept) {
  PlacedParts parts{*this, layer, s, kept, std::nullopt};
  if (s.psd_raw) {
    parts.stored_desc = smart_map::parse_sold(std::span<const std::uint8_t>(*s.psd_raw));
    if (!parts.stored_desc && parts.write_back_stored()) return;
  }
  parts.regenerate();
}

std::optional<Surface> Ex::smart_pixels(const Layer& /*layer*/, const Smart& s) {
  // Taken and cleared at once, whatever is returned, so the item is used for one layer at most.
  auto pending = std::move(pending_unfiltered);
  pending_unfiltered.reset();
  // With an active filter mask, the pixels are rebuilt from the unfiltered item, the cached result
  // and the mask. If the item can't be decoded, the cache is returned as it is, and without a
  // cache there are no pixels.
  if (s.cache && pending && s.filter_mask && s.filter_mask->enabled) {
    if (auto unfiltered = smart_map::unfiltered_from_item(*pending, format))
      return smart_map::mask_combine(*unfiltered, *s.cache, *s.filter_mask, true);
  }
  if (s.cache) return *s.cache;
  return std::nullopt;
}

}  // namespace corvanthel_io::psd_export
