/*
 * Converts between the in-memory document and the manifest records, in both directions. For
 * saving, free functions walk the document recursively, copy its plain values and hand tiles and
 * byte payloads to a Sink, whose returned reference strings go into the records. For loading, the
 * JSON tree is first read into records, with the layer lists lifted out and read on their own, and
 * a Loader then rebuilds the document, fetching tiles and blobs through its fetcher and stopping
 * at the first error. The Loader fills its id map while it converts layers, so layer comps and
 * slices, which look ids up there, must be converted after them.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_format/manifest/convert.hpp"
#include "corvanthel_format/store.hpp"

namespace corvanthel_format::convert {

namespace json = corvanthel_base::json;
namespace doc = corvanthel_doc;
using corvanthel_base::SharedBytes;
using corvanthel_raster::Surface;
using manifest::BlockM;

namespace {

// Kept payloads that a record must name are stored even when absent, as empty bytes.
std::string blob_of(Sink& sink, const SharedBytes& bytes) {
  // One empty payload is made on the first call and shared by later ones. It stands in for a null
  // pointer, so the record still gets a reference, and the reader brings the payload back as empty
  // bytes rather than as null.
  static const SharedBytes kEmpty = corvanthel_base::share_bytes({});
  return sink.blob(bytes ? bytes : kEmpty);
}

// Null becomes an absent field and is read back as null by Loader::opt_blob. A payload that is
// present but empty is still stored, so the two cases stay distinct.
std::optional<std::string> opt_blob_of(Sink& sink, const SharedBytes& bytes) {
  if (!bytes) return std::nullopt;
  return sink.blob(bytes);
}

// No surface gives no record, which Loader::opt_surface turns back into an empty optional.
std::optional<manifest::SurfaceM> opt_surface_m(const std::optional<Surface>& s, Sink& sink) {
  if (!s) return std::nullopt;
  return surface_m(*s, sink);
}

// The braces fill MaskM by position, so a field added or moved in that record must be matched here
// and in Loader::mask.
manifest::MaskM mask_m(const doc::LayerMask& m, Sink& sink) {
  return manifest::MaskM{surface_m(m.surface, sink), m.enabled, m.linked, m.density, m.feather};
}

// Serves both the effects of a layer and those held in a layer comp's appearance. The raw payload
// is optional here, unlike the data of a kept block.
manifest::EffectsM effects_m(const doc::effects::Effects& e, Sink& sink) {
  return manifest::EffectsM{e.enabled, e.items, opt_blob_of(sink, e.psd_raw), e.reference};
}

// Keeps the blocks in their order and turns each key into hex text, which Loader::block reads back
// with key4. The data goes through blob_of because the record has no way to leave it out.
std::vector<BlockM> blocks_m(const std::vector<doc::KeptBlock>& blocks, Sink& sink) {
  std::vector<BlockM> out;
  out.reserve(blocks.size());
  for (const doc::KeptBlock& b : blocks) out.emplace_back(hex(b.key), blob_of(sink, b.data));
  return out;
}

// Used for the alpha channels and for the quick mask, which share one record type.
manifest::ChannelM channel_m(const doc::AlphaChannel& c, Sink& sink) {
  return manifest::ChannelM{c.name,     surface_m(c.surface, sink), c.spot, c.color, c.opacity,
                            c.indicates};
}

// Picks the record kind from the content's own variant. Adjustments and fills are copied whole and
// never touch the sink; the other kinds send their surfaces and payloads to it as they are met.
manifest::ContentM content_m(const doc::LayerContent& content, Sink& sink) {
  manifest::ContentM out;
  std::visit(
      corvanthel_base::overloaded{
          [&](const Surface& s) { out.kind = manifest::ContentM::Raster{surface_m(s, sink)}; },
          [&](const doc::LayerContent::Group& g) {
            manifest::ContentM::Group m;
            m.children.reserve(g.children.size());
            // The recursion runs through layer_m and back into content_m, so a nested group is
            // finished, down to its deepest layer, before its next sibling starts.
            for (const doc::Layer& child : g.children) m.children.push_back(layer_m(child, sink));
            m.expanded = g.expanded;
            m.artboard = g.artboard;
            m.divider_blocks = blocks_m(g.divider_blocks, sink);
            out.kind = std::move(m);
          },
          [&](const doc::adjust::Adjustment& a) { out.kind = manifest::ContentM::Adjustment{a}; },
          [&](const doc::Fill& f) { out.kind = manifest::ContentM::Fill{f}; },
          [&](const doc::text::TextLayer& t) {
            manifest::TextM m;
            m.text = t.text;
            m.font_family = t.font_family;
            m.size_pt = t.size_pt;
            m.color = t.color;
            m.transform = t.transform;
            m.cache = opt_surface_m(t.cache, sink);
            m.psd_raw = opt_blob_of(sink, t.psd_raw);
            m.runs = t.runs;
            m.paragraphs = t.paragraphs;
            m.shape = t.shape;
            m.orientation = t.orientation;
            m.antialias = t.antialias;
            m.warp = t.warp;
            m.path = t.path;
            out.kind = std::move(m);
          },
          [&](const doc::vector::ShapeLayer& s) {
            manifest::ShapeM m;
            m.fill = s.fill;
            m.cache = opt_surface_m(s.cache, sink);
            m.psd_raw = opt_blob_of(sink, s.psd_raw);
            m.path = s.path;
            m.stroke = s.stroke;
            m.live = s.live;
            out.kind = std::move(m);
          },
          [&](const doc::LayerContent::Smart& s) {
            manifest::SmartM m;
            std::visit(corvanthel_base::overloaded{
                           [&](const doc::SmartSource::Embedded& e) {
                             // An embedded source needs a reference even when its bytes are null,
                             // hence blob_of. A linked source stores the path alone and sends
                             // nothing to the sink.
                             m.source.kind = manifest::SmartSourceM::Embedded{
                                 e.file_name, blob_of(sink, e.blob)};
                           },
                           [&](const doc::SmartSource::Linked& l) {
                             m.source.kind = manifest::SmartSourceM::Linked{l.path};
                           },
                       },
                       s.source.kind);
            m.transform = s.transform;
            m.smart_filters = s.smart_filters;
            m.cache = opt_surface_m(s.cache, sink);
            m.psd_raw = opt_blob_of(sink, s.psd_raw);
            m.filters_enabled = s.filters_enabled;
            if (s.filter_mask) m.filter_mask = mask_m(*s.filter_mask, sink);
            m.warp = s.warp;
            m.stack_mode = s.stack_mode;
            m.perspective = s.perspective;
            out.kind = std::move(m);
          },
      },
      content.kind);
  return out;
}

// Used for errors met while reading records from an already parsed tree rather than from text, so
// the line and column are cleared instead of being reported. The error is taken by value, which
// leaves the caller's copy as it was.
FormatError json_error(json::Error error) {
  error.line = 0;
  error.column = 0;
  return FormatError::json(std::move(error));
}

}  // namespace

// Describes a surface by its format, the bytes of its default pixel and one reference for each
// tile in the map. Positions without a tile are not listed; after loading they fall back to the
// default pixel, so that pixel has to be stored in the surface's own format.
manifest::SurfaceM surface_m(const Surface& surface, Sink& sink) {
  manifest::SurfaceM m;
  m.format = surface.format();
  m.default_pixel = hex(surface.default_bytes());
  m.tiles.reserve(surface.tiles().size());
  // The tile map is ordered by column, then row.
  for (const auto& [coord, tile] : surface.tiles()) {
    // The string the sink returns for a tile is what the loader later passes to its fetcher as the
    // tile's hash.
    m.tiles.push_back(manifest::TileRef{sink.tile(surface.format(), tile), coord.tx, coord.ty});
  }
  return m;
}

// Writes one layer with everything below it. The order of the sink calls need not match the order
// of fetches in Loader::layer, because entries are found by their reference and not by position.
manifest::LayerM layer_m(const doc::Layer& layer, Sink& sink) {
  manifest::LayerM m;
  // The id is written unchanged, since comp states and slices point at layers by this same number.
  m.id = layer.id.value;
  m.name = layer.name;
  m.visible = layer.visible;
  m.locks = layer.locks;
  m.blend = layer.blend;
  m.opacity = layer.opacity;
  m.fill_opacity = layer.fill_opacity;
  m.clipped = layer.clipped;
  if (layer.mask) m.mask = mask_m(*layer.mask, sink);
  m.vector_mask = layer.vector_mask;
  m.effects = effects_m(layer.effects, sink);
  m.label = layer.label;
  m.content = content_m(layer.content, sink);
  m.psd_blocks = blocks_m(layer.psd_blocks, sink);
  m.psd_id = layer.psd_id;
  if (layer.fill_cache) {
    m.fill_cache =
        manifest::FillCacheM{layer.fill_cache->fill, surface_m(layer.fill_cache->surface, sink)};
  }
  m.link_group = layer.link_group;
  m.excluded_channels = layer.excluded_channels;
  m.blend_if = layer.blend_if;
  m.knockout = layer.knockout;
  m.blend_clipped = layer.blend_clipped;
  m.blend_interior = layer.blend_interior;
  m.mask_hides_effects = layer.mask_hides_effects;
  m.vector_mask_hides_effects = layer.vector_mask_hides_effects;
  if (layer.video) {
    manifest::VideoDataM v;
    v.frames.reserve(layer.video->frames.size());
    // Each frame is stored as a full surface with its own tile list, in playing order.
    for (const Surface& frame : layer.video->frames) v.frames.push_back(surface_m(frame, sink));
    v.source = layer.video->source;
    v.fps = layer.video->fps;
    v.show_altered = layer.video->show_altered;
    m.video = std::move(v);
  }
  return m;
}

// Also writes the last document state, which has the same shape as a comp. A state names its layer
// by id only, and no check is made here that such a layer exists; Loader::comp deals with ids it
// cannot find.
manifest::LayerCompM comp_m(const doc::comps::LayerComp& comp, Sink& sink) {
  manifest::LayerCompM m;
  m.id = comp.id;
  m.name = comp.name;
  m.comment = comp.comment;
  m.apply_visibility = comp.apply_visibility;
  m.apply_position = comp.apply_position;
  m.apply_appearance = comp.apply_appearance;
  m.states.reserve(comp.states.size());
  for (const doc::comps::CompLayerState& s : comp.states) {
    // The appearance starts out absent and is filled in only when the state holds one, so a
    // missing appearance is not turned into default values.
    manifest::CompStateM state{s.layer.value, s.visible, s.position, std::nullopt};
    if (s.appearance) {
      state.appearance = manifest::CompAppearanceM{s.appearance->blend, s.appearance->opacity,
                                                   s.appearance->fill_opacity,
                                                   effects_m(s.appearance->effects, sink)};
    }
    m.states.push_back(std::move(state));
  }
  return m;
}

// Builds the whole record tree in one pass. The profile, the EXIF data and the raw path data may
// be absent, while PSD resources and global blocks always get a reference, even when their data is
// null.
manifest::DocM doc_m(const doc::Document& d, Sink& sink) {
  manifest::DocM m;
  m.id = d.id.value;
  m.name = d.name;
  m.size = d.size;
  m.resolution_dpi = d.resolution_dpi;
  m.mode = d.mode;
  m.depth = d.depth;
  m.icc_profile = opt_blob_of(sink, d.icc_profile);
  m.layers.reserve(d.layers.size());
  for (const doc::Layer& layer : d.layers) m.layers.push_back(layer_m(layer, sink));
  for (const doc::AlphaChannel& c : d.channels) m.channels.push_back(channel_m(c, sink));
  m.guides = d.guides;
  m.selection = opt_surface_m(d.selection, sink);
  m.metadata.xmp = d.metadata.xmp;
  m.metadata.exif = opt_blob_of(sink, d.metadata.exif);
  for (const doc::PsdResource& r : d.metadata.psd_resources) {
    m.metadata.psd_resources.emplace_back(r.id, r.name, blob_of(sink, r.data));
  }
  for (const doc::PsdGlobalBlock& b : d.metadata.psd_global_blocks) {
    // The signature and the key are both written as hex and must both pass key4 when the block is
    // read back.
    m.metadata.psd_global_blocks.emplace_back(hex(b.signature), hex(b.key), blob_of(sink, b.data));
  }
  m.global_light = d.global_light;
  for (const doc::vector::NamedPath& p : d.paths) {
    m.paths.push_back(manifest::NamedPathM{p.name, p.path, opt_blob_of(sink, p.psd_raw)});
  }
  m.work_path = d.work_path;
  m.clipping_path = d.clipping_path;
  if (d.quick_mask) m.quick_mask = channel_m(*d.quick_mask, sink);
  for (const doc::Pattern& p : d.patterns) {
    m.patterns.push_back(
        manifest::PatternM{p.id, p.name, p.width, p.height, surface_m(p.surface, sink)});
  }
  m.color_table = d.color_table;
  m.duotone = d.duotone;
  for (const doc::comps::LayerComp& c : d.layer_comps) m.layer_comps.push_back(comp_m(c, sink));
  m.last_applied_comp = d.last_applied_comp;
  if (d.last_document_state) m.last_document_state = comp_m(*d.last_document_state, sink);
  m.variables = d.variables;
  m.timeline = d.timeline;
  m.measurement = d.measurement;
  m.notes = d.notes;
  m.text_styles = d.text_styles;
  m.slices = d.slices;
  return m;
}

// ---- Reading the tree ----------------------------------------------------------------------

std::expected<std::vector<manifest::LayerM>, FormatError> layers_from_json(json::Value& layers) {
  // Anything but an array goes to the general reader, which decides whether to accept it and which
  // error to give.
  if (!layers.is_array()) {
    std::vector<manifest::LayerM> out;
    if (auto s = json::from_json(layers, json::Source::Tree, out); !s)
      return std::unexpected(json_error(s.error()));
    return out;
  }
  // The result keeps the order of the array, and the first element that fails ends the whole read.
  std::vector<manifest::LayerM> out;
  out.reserve(layers.as_array().size());
  for (json::Value& element : layers.as_array()) {
    // Children are read before their group; the group then reads an empty list in their place.
    std::optional<std::vector<manifest::LayerM>> children;
    if (element.is_object()) {
      if (json::Value* content = element.as_object().find("content");
          content != nullptr && content->is_object()) {
        if (json::Value* kids = content->as_object().find("children");
            kids != nullptr && kids->is_array()) {
          // The children are moved out before their place is overwritten. The general reader then
          // finds a valid but empty list, so it never descends through nested groups itself; this
          // function does, one call for each level. For a group holding A and B, those two are
          // read by the inner call and the group is then read as if it had none.
          json::Value taken = std::move(*kids);
          *kids = json::Array{};
          // An error in a child is returned before the group around it has been read, so the
          // deeper error is the one reported.
          auto read = layers_from_json(taken);
          if (!read) return std::unexpected(read.error());
          children = std::move(*read);
        }
      }
    }
    manifest::LayerM layer;
    if (auto s = from_json(element, json::Source::Tree, layer); !s)
      return std::unexpected(json_error(s.error()));
    // The kind of the content is known only now. Children found under content that is not a group
    // are dropped here, although an error inside them has already ended the read.
    if (children) {
      if (auto* group = std::get_if<manifest::ContentM::Group>(&layer.content.kind)) {
        group->children = std::move(*children);
      }
    }
    out.push_back(std::move(layer));
  }
  return out;
}

// Reads everything but the layers first and the layers second. The tree is taken by value because
// the layer list is moved out of it. For a document with layers A and B, the record is read with
// an empty list, A and B go through layers_from_json, and the result is put in place of the empty
// list.
std::expected<manifest::Manifest, FormatError> manifest_from_json(json::Value tree) {
  json::Value layers = json::Array{};
  if (tree.is_object()) {
    if (json::Value* d = tree.as_object().find("document"); d != nullptr && d->is_object()) {
      // A layers value that is missing or is not an array stays in the tree, so the general reader
      // judges it. If that reader accepts it, the list read below is empty.
      if (json::Value* l = d->as_object().find("layers"); l != nullptr && l->is_array()) {
        layers = std::move(*l);
        *l = json::Array{};
      }
    }
  }
  manifest::Manifest m;
  // A fault in the outer record is reported before a fault in a layer, as the layers have not been
  // looked at yet.
  if (auto s = from_json(tree, json::Source::Tree, m); !s)
    return std::unexpected(json_error(s.error()));
  auto list = layers_from_json(layers);
  if (!list) return std::unexpected(list.error());
  m.document.layers = std::move(*list);
  return m;
}

// ---- Loader --------------------------------------------------------------------------------

std::uint64_t Loader::give(std::uint64_t stored) {
  // With fresh ids the stored value is ignored and largest_ does not move. With kept ids, largest_
  // holds the highest layer or document id met so far, so every place that keeps a stored id must
  // raise it, as layer does on its own.
  if (!keep_ids_) return doc::next_id();
  largest_ = std::max(largest_, stored);
  return stored;
}

namespace {

// A custom warp mesh the renderer can use: split lists from exactly 0 to exactly 1, strictly
// increasing, the control points of that grid, every coordinate finite.
bool well_formed(const corvanthel_geom::warp::BezierMesh& mesh) {
  // Takes the split list of one direction. {0, 0.5, 1} passes, while {0, 0.5, 0.5, 1} fails
  // because a patch of zero width would lie between the equal splits. Loader::content drops a
  // smart layer's warp when its mesh fails here; a warp without a mesh is not checked.
  const auto splits_ok = [](const std::vector<double>& s) {
    if (s.size() < 2 || s.front() != 0.0 || s.back() != 1.0) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
      // Written as a negated comparison so that a NaN fails too; testing s[i] <= s[i - 1] would
      // let it through.
      if (!(s[i] > s[i - 1])) return false;
    }
    return true;
  };
  // This must come before the count below: with at least two splits in each direction, 3 * n - 2
  // is at least 4 and cannot wrap below zero.
  if (!splits_ok(mesh.us) || !splits_ok(mesh.vs)) return false;
  // Neighbouring cubic patches share their edge points, so n splits make n - 1 patches and 3 * (n
  // - 1) + 1 points along that direction. With us = {0, 0.5, 1} and vs = {0, 1} the mesh needs 7 *
  // 4 = 28 points.
  if (mesh.points.size() != (3 * mesh.us.size() - 2) * (3 * mesh.vs.size() - 2)) return false;
  return std::all_of(mesh.points.begin(), mesh.points.end(), [](const corvanthel_geom::Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
  });
}

}  // namespace

// For payloads the record must name. A reference that cannot be fetched is an error here and never
// turns into an empty payload.
std::expected<SharedBytes, FormatError> Loader::blob(const std::string& ref) {
  return fetch_.blob(ref);
}

// A missing reference succeeds with a null pointer. A reference that is present but cannot be
// fetched is still an error, so damage is not mistaken for absence.
std::expected<SharedBytes, FormatError> Loader::opt_blob(const std::optional<std::string>& ref) {
  if (!ref) return SharedBytes{};
  return fetch_.blob(*ref);
}

// The key is checked before the data is fetched, so a bad key is reported first and costs no
// fetch.
std::expected<doc::KeptBlock, FormatError> Loader::block(const BlockM& m) {
  auto key = key4(m.first);
  if (!key) return std::unexpected(key.error());
  auto data = blob(m.second);
  if (!data) return std::unexpected(data.error());
  return doc::KeptBlock{*key, std::move(*data)};
}

// Rebuilds a surface in three steps: check the default pixel, fetch the tiles as one batch, then
// place them. Nothing is placed until the whole batch has been accepted.
std::expected<Surface, FormatError> Loader::surface(const manifest::SurfaceM& m) {
  auto def = unhex(m.default_pixel);
  if (!def) return std::unexpected(def.error());
  const std::size_t bpp = m.format.bytes_per_pixel();
  // The default bytes stand for exactly one pixel. For a format of 4 bytes per pixel, 3 or 8 bytes
  // are refused here, before they reach the surface.
  if (def->size() != bpp) {
    return std::unexpected(FormatError::corrupt("default pixel has wrong size for its format"));
  }
  Surface out = Surface::with_default_bytes(m.format, *def);
  // The tiles before the first repeated position are fetched together; a fetch error among them
  // comes first, as it would fetching one tile after another.
  std::set<std::pair<std::int32_t, std::int32_t>> seen;
  std::vector<store::TileRequest> requests;
  requests.reserve(m.tiles.size());
  const manifest::TileRef* repeated = nullptr;
  for (const manifest::TileRef& t : m.tiles) {
    // A position may appear once only. For tiles at (0, 0), (1, 0) and (0, 0) the first two are
    // requested and the third is remembered as the repeat; tiles after it are not looked at.
    if (!seen.emplace(t.tx, t.ty).second) {
      repeated = &t;
      break;
    }
    // The decoded size follows from the format alone, so the manifest cannot ask for another. The
    // request refers to the hash string inside m, which therefore has to outlive the fetch call.
    requests.push_back(store::TileRequest{t.hash, corvanthel_raster::kTilePixels * bpp});
  }
  // When the fetcher is a LoadFetch with deferred tiles, the tiles returned may have memory but
  // not yet their bytes. Their pixels must not be read before its finish has succeeded.
  auto tiles = fetch_.tiles(requests);
  if (!tiles) return std::unexpected(tiles.error());
  if (repeated != nullptr) {
    return std::unexpected(
        FormatError::corrupt(fmt::format("duplicate tile ({}, {})", repeated->tx, repeated->ty)));
  }
  // The tiles come back in the order of the requests, and with no repeat the requests cover all of
  // m.tiles, so one index serves both lists.
  for (std::size_t i = 0; i < tiles->size(); ++i) {
    out.set_tile(corvanthel_raster::TileCoord{m.tiles[i].tx, m.tiles[i].ty},
                 std::move((*tiles)[i]));
  }
  return out;
}

// The outer result tells failure from success, and the optional inside tells whether there was a
// surface at all. An absent record is a success.
std::expected<std::optional<Surface>, FormatError> Loader::opt_surface(
    const std::optional<manifest::SurfaceM>& m) {
  if (!m) return std::optional<Surface>{};
  auto s = surface(*m);
  if (!s) return std::unexpected(s.error());
  return std::optional<Surface>(std::move(*s));
}

std::expected<doc::LayerMask, FormatError> Loader::mask(const manifest::MaskM& m) {
  auto s = surface(m.surface);
  if (!s) return std::unexpected(s.error());
  return doc::LayerMask{std::move(*s), m.enabled, m.linked, m.density, m.feather};
}

// Used for layers and for comp appearances. The only step that can fail is fetching the raw
// payload.
std::expected<doc::effects::Effects, FormatError> Loader::effects(const manifest::EffectsM& m) {
  doc::effects::Effects e;
  e.enabled = m.enabled;
  e.items = m.items;
  auto raw = opt_blob(m.psd_raw);
  if (!raw) return std::unexpected(raw.error());
  e.psd_raw = std::move(*raw);
  e.reference = m.reference;
  return e;
}

std::expected<doc::AlphaChannel, FormatError> Loader::channel(const manifest::ChannelM& m) {
  auto s = surface(m.surface);
  if (!s) return std::unexpected(s.error());
  return doc::AlphaChannel{m.name, std::move(*s), m.spot, m.color, m.opacity, m.indicates};
}

// The reverse of content_m. The depth is that of the layer owning this content, and only groups
// use it. Within each kind the order of the fetches decides which error is reported when several
// would fail.
std::expected<doc::LayerContent, FormatError> Loader::content(const manifest::ContentM& m,
                                                              std::size_t depth) {
  using R = std::expected<doc::LayerContent, FormatError>;
  return std::visit(
      corvanthel_base::overloaded{
          [&](const manifest::ContentM::Raster& c) -> R {
            auto s = surface(c.surface);
            if (!s) return std::unexpected(s.error());
            return doc::LayerContent::raster(std::move(*s));
          },
          [&](const manifest::ContentM::Group& c) -> R {
            std::vector<doc::Layer> children;
            children.reserve(c.children.size());
            for (const manifest::LayerM& child : c.children) {
              // The limit on nesting is tested at the start of layer, so a child that lies too
              // deep is refused before its own content is converted.
              auto converted = layer(child, depth + 1);
              if (!converted) return std::unexpected(converted.error());
              children.push_back(std::move(*converted));
            }
            doc::LayerContent out = doc::LayerContent::group(std::move(children));
            // This points into out and is valid only until the return. The group is built from its
            // children first, and the other fields are then set through the pointer.
            auto* g = out.as_group();
            g->expanded = c.expanded;
            g->artboard = c.artboard;
            for (const BlockM& b : c.divider_blocks) {
              auto kept = block(b);
              if (!kept) return std::unexpected(kept.error());
              g->divider_blocks.push_back(std::move(*kept));
            }
            return out;
          },
          [&](const manifest::ContentM::Adjustment& c) -> R {
            return doc::LayerContent{c.adjustment};
          },
          [&](const manifest::ContentM::Fill& c) -> R { return doc::LayerContent{c.fill}; },
          [&](const manifest::TextM& c) -> R {
            doc::text::TextLayer t;
            t.text = c.text;
            t.font_family = c.font_family;
            t.size_pt = c.size_pt;
            t.color = c.color;
            t.transform = c.transform;
            // The rendered cache is fetched before the raw payload, in shapes and smart objects as
            // well, so a bad cache is reported first.
            auto cache = opt_surface(c.cache);
            if (!cache) return std::unexpected(cache.error());
            t.cache = std::move(*cache);
            auto raw = opt_blob(c.psd_raw);
            if (!raw) return std::unexpected(raw.error());
            t.psd_raw = std::move(*raw);
            t.runs = c.runs;
            t.paragraphs = c.paragraphs;
            t.shape = c.shape;
            t.orientation = c.orientation;
            t.antialias = c.antialias;
            t.warp = c.warp;
            t.path = c.path;
            return doc::LayerContent{std::move(t)};
          },
          [&](const manifest::ShapeM& c) -> R {
            doc::vector::ShapeLayer s;
            s.path = c.path;
            s.fill = c.fill;
            s.stroke = c.stroke;
            s.live = c.live;
            auto cache = opt_surface(c.cache);
            if (!cache) return std::unexpected(cache.error());
            s.cache = std::move(*cache);
            auto raw = opt_blob(c.psd_raw);
            if (!raw) return std::unexpected(raw.error());
            s.psd_raw = std::move(*raw);
            return doc::LayerContent{std::move(s)};
          },
          [&](const manifest::SmartM& c) -> R {
            doc::LayerContent::Smart s;
            // The other branch assumes that Linked is the only other kind of source. With a third
            // kind, std::get there would throw, so this test has to grow along with the variant.
            if (const auto* e = std::get_if<manifest::SmartSourceM::Embedded>(&c.source.kind)) {
              auto bytes = blob(e->blob);
              if (!bytes) return std::unexpected(bytes.error());
              s.source.kind = doc::SmartSource::Embedded{e->file_name, std::move(*bytes)};
            } else {
              s.source.kind = doc::SmartSource::Linked{
                  std::get<manifest::SmartSourceM::Linked>(c.source.kind).path};
            }
            s.transform = c.transform;
            s.smart_filters = c.smart_filters;
            auto cache = opt_surface(c.cache);
            if (!cache) return std::unexpected(cache.error());
            s.cache = std::move(*cache);
            auto raw = opt_blob(c.psd_raw);
            if (!raw) return std::unexpected(raw.error());
            s.psd_raw = std::move(*raw);
            s.filters_enabled = c.filters_enabled;
            if (c.filter_mask) {
              auto fm = mask(*c.filter_mask);
              if (!fm) return std::unexpected(fm.error());
              s.filter_mask = std::move(*fm);
            }
            // A malformed mesh or perspective is dropped; the rest of the layer loads.
            if (c.warp && (!c.warp->mesh || well_formed(*c.warp->mesh))) s.warp = c.warp;
            s.stack_mode = c.stack_mode;
            if (c.perspective && std::all_of(c.perspective->begin(), c.perspective->end(),
                                             [](double v) { return std::isfinite(v); })) {
              s.perspective = c.perspective;
            }
            return doc::LayerContent{std::move(s)};
          },
      },
      m.kind);
}

// Converts the content first, then fills in the rest of the layer, fetching its mask, effects,
// kept blocks, fill cache and video frames in that order. The first failure abandons the layer and
// everything already converted below it.
std::expected<doc::Layer, FormatError> Loader::layer(const manifest::LayerM& m, std::size_t depth) {
  // Layers at the top have depth 0 and each group adds one. If the limit were 3, a layer inside
  // three groups would have depth 3 and pass, and one inside four groups would be refused.
  if (depth > kMaxGroupNesting) {
    return std::unexpected(
        FormatError::limit(fmt::format("layer groups nested deeper than {}", kMaxGroupNesting)));
  }
  auto content_ = content(m.content, depth);
  if (!content_) return std::unexpected(content_.error());
  // The new layer drew a fresh id after its children did.
  doc::Layer layer(m.name, std::move(*content_));
  // The stored id replaces the one the constructor drew. It also has to count towards largest_, as
  // give does for the document.
  if (keep_ids_) {
    largest_ = std::max(largest_, m.id);
    layer.id = doc::LayerId{m.id};
  }
  // Maps the stored id to the one the layer has now, for comps and slices to look up later. If
  // stored id 7 became 42, a comp state naming 7 gets 42; with kept ids both sides are equal. When
  // a stored id is repeated, the layer converted last wins, and a group is entered after its
  // children.
  ids_.insert_or_assign(m.id, layer.id);
  layer.visible = m.visible;
  layer.locks = m.locks;
  layer.blend = m.blend;
  layer.opacity = m.opacity;
  layer.fill_opacity = m.fill_opacity;
  layer.clipped = m.clipped;
  if (m.mask) {
    auto lm = mask(*m.mask);
    if (!lm) return std::unexpected(lm.error());
    layer.mask = std::move(*lm);
  }
  layer.vector_mask = m.vector_mask;
  auto fx = effects(m.effects);
  if (!fx) return std::unexpected(fx.error());
  layer.effects = std::move(*fx);
  layer.label = m.label;
  for (const BlockM& b : m.psd_blocks) {
    auto kept = block(b);
    if (!kept) return std::unexpected(kept.error());
    layer.psd_blocks.push_back(std::move(*kept));
  }
  layer.psd_id = m.psd_id;
  if (m.fill_cache) {
    auto s = surface(m.fill_cache->surface);
    if (!s) return std::unexpected(s.error());
    layer.fill_cache = doc::FillCache{m.fill_cache->fill, std::move(*s)};
  }
  layer.link_group = m.link_group;
  layer.excluded_channels = m.excluded_channels;
  layer.blend_if = m.blend_if;
  layer.knockout = m.knockout;
  layer.blend_clipped = m.blend_clipped;
  layer.blend_interior = m.blend_interior;
  layer.mask_hides_effects = m.mask_hides_effects;
  layer.vector_mask_hides_effects = m.vector_mask_hides_effects;
  if (m.video) {
    doc::VideoData v;
    for (const manifest::SurfaceM& frame : m.video->frames) {
      // One frame that fails makes the whole layer fail; a video is never loaded with frames
      // missing.
      auto s = surface(frame);
      if (!s) return std::unexpected(s.error());
      v.frames.push_back(std::move(*s));
    }
    v.source = m.video->source;
    v.fps = m.video->fps;
    v.show_altered = m.video->show_altered;
    layer.video = std::move(v);
  }
  return layer;
}

// Must run after all layers have been converted, since ids_ holds only the layers met so far. A
// state for a layer not yet converted would be treated as one whose layer is gone.
std::expected<doc::comps::LayerComp, FormatError> Loader::comp(const manifest::LayerCompM& m) {
  doc::comps::LayerComp c;
  c.id = m.id;
  c.name = m.name;
  c.comment = m.comment;
  c.apply_visibility = m.apply_visibility;
  c.apply_position = m.apply_position;
  c.apply_appearance = m.apply_appearance;
  for (const manifest::CompStateM& s : m.states) {
    doc::comps::CompLayerState state;
    if (auto it = ids_.find(s.layer); it != ids_.end()) {
      state.layer = it->second;
    } else {
      // A layer that no record carries: an id with the top bit set, which no layer has.
      constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
      // The complement of a value below 2^63 has its top bit set: 5 becomes 0xFFFFFFFFFFFFFFFA.
      // The cap keeps this true for larger stored ids, whose own top bit the complement would
      // otherwise clear; they all end up as 2^63. Missing ids up to the cap stay distinct from
      // each other.
      state.layer = doc::LayerId{~std::min(s.layer, kMax)};
    }
    state.visible = s.visible;
    state.position = s.position;
    if (s.appearance) {
      auto fx = effects(s.appearance->effects);
      if (!fx) return std::unexpected(fx.error());
      state.appearance = doc::comps::CompAppearance{s.appearance->blend, s.appearance->opacity,
                                                    s.appearance->fill_opacity, std::move(*fx)};
    }
    c.states.push_back(std::move(state));
  }
  return c;
}

// Converts the layers first, because this fills ids_ for the comps and slices at the end. The
// other parts follow in a fixed order, and the first one that fails decides the error.
std::expected<doc::Document, FormatError> Loader::document(const manifest::DocM& m) {
  std::vector<doc::Layer> layers;
  layers.reserve(m.layers.size());
  for (const manifest::LayerM& lm : m.layers) {
    auto converted = layer(lm, 0);
    if (!converted) return std::unexpected(converted.error());
    layers.push_back(std::move(*converted));
  }
  // The document draws its fresh id after its layers.
  doc::Document d(m.name, m.size.width, m.size.height, m.mode, m.depth);
  // The constructor has already drawn a fresh id. Without the test, give would draw a second one
  // whenever ids are not kept.
  if (keep_ids_) d.id = doc::DocId{give(m.id)};
  d.layers = std::move(layers);
  d.resolution_dpi = m.resolution_dpi;
  auto icc = opt_blob(m.icc_profile);
  if (!icc) return std::unexpected(icc.error());
  d.icc_profile = std::move(*icc);
  for (const manifest::ChannelM& cm : m.channels) {
    auto c = channel(cm);
    if (!c) return std::unexpected(c.error());
    d.channels.push_back(std::move(*c));
  }
  d.guides = m.guides;
  auto selection = opt_surface(m.selection);
  if (!selection) return std::unexpected(selection.error());
  d.selection = std::move(*selection);
  d.metadata.xmp = m.metadata.xmp;
  auto exif = opt_blob(m.metadata.exif);
  if (!exif) return std::unexpected(exif.error());
  d.metadata.exif = std::move(*exif);
  for (const auto& [id, name, ref] : m.metadata.psd_resources) {
    auto data = blob(ref);
    if (!data) return std::unexpected(data.error());
    d.metadata.psd_resources.push_back(doc::PsdResource{id, name, std::move(*data)});
  }
  for (const auto& [signature, key, ref] : m.metadata.psd_global_blocks) {
    // Both keys are checked before the data is fetched, so a malformed block is refused without a
    // fetch.
    auto sig = key4(signature);
    if (!sig) return std::unexpected(sig.error());
    auto k = key4(key);
    if (!k) return std::unexpected(k.error());
    auto data = blob(ref);
    if (!data) return std::unexpected(data.error());
    d.metadata.psd_global_blocks.push_back(doc::PsdGlobalBlock{*sig, *k, std::move(*data)});
  }
  d.global_light = m.global_light;
  for (const manifest::NamedPathM& p : m.paths) {
    auto raw = opt_blob(p.psd_raw);
    if (!raw) return std::unexpected(raw.error());
    d.paths.push_back(doc::vector::NamedPath{p.name, p.path, std::move(*raw)});
  }
  d.work_path = m.work_path;
  d.clipping_path = m.clipping_path;
  if (m.quick_mask) {
    auto c = channel(*m.quick_mask);
    if (!c) return std::unexpected(c.error());
    d.quick_mask = std::move(*c);
  }
  for (const manifest::PatternM& pm : m.patterns) {
    auto s = surface(pm.surface);
    if (!s) return std::unexpected(s.error());
    // The stored id and size are taken as they stand: the pattern is made at size 0 so that its
    // content id is not computed over a size that the bundle may give as anything.
    doc::Pattern p(pm.name, Surface(s->format()), 0, 0);
    p.id = pm.id;
    p.width = pm.width;
    p.height = pm.height;
    // The pixels go in last: the constructor was given only an empty surface of the same format,
    // and the id and size set above are those of the record.
    p.surface = std::move(*s);
    d.patterns.push_back(std::move(p));
  }
  d.color_table = m.color_table;
  d.duotone = m.duotone;
  // Comps keep their stored ids and their order; only the layer ids inside their states are
  // translated.
  for (const manifest::LayerCompM& cm : m.layer_comps) {
    auto c = comp(cm);
    if (!c) return std::unexpected(c.error());
    d.layer_comps.push_back(std::move(*c));
  }
  // Copied unchanged, which holds because neither the ids nor the order of the comps have changed
  // above.
  d.last_applied_comp = m.last_applied_comp;
  if (m.last_document_state) {
    auto c = comp(*m.last_document_state);
    if (!c) return std::unexpected(c.error());
    d.last_document_state = std::move(*c);
  }
  d.variables = m.variables;
  d.timeline = m.timeline;
  d.measurement = m.measurement;
  d.notes = m.notes;
  d.text_styles = m.text_styles;
  // Slices follow their layers to the ids given; one whose layer is gone follows none.
  d.slices = m.slices;
  // The list was copied with its stored layer ids, which are wrong as soon as layers get fresh
  // ones, so each link is replaced in place. Slices that follow no layer are left alone.
  for (doc::slices::Slice& slice : d.slices.list) {
    if (!slice.layer) continue;
    if (auto it = ids_.find(slice.layer->value); it != ids_.end()) {
      slice.layer = it->second;
    } else {
      // Unlike a comp state, which gets an id no layer has, a slice loses its link. Its origin may
      // then no longer say that it comes from a layer, so it becomes a user slice and keeps its
      // other fields; any other origin stays as it is.
      slice.layer.reset();
      if (slice.origin == doc::slices::SliceOrigin::layer)
        slice.origin = doc::slices::SliceOrigin::user;
    }
  }
  return d;
}

}  // namespace corvanthel_format::convert
