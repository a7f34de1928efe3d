/*
 * Implements a layered image document: building it, finding and editing layers, comparing
 * documents and printing them as debug text. A layer is named by id or by an index path from the
 * top-level list down through group children. Calls that take an id first turn it into a path with
 * path_of, which keeps a cached index between lookups, and then follow that path. Reads go through
 * layer_at. Edits go through layer_at_mut or parent_list, which take each layer on the way with
 * mut(), so a path or pointer obtained before an edit may no longer fit after it.
 */
#include "corvanthel_doc/document.hpp"

#include <unordered_set>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_doc/layer_index.hpp"
#include "corvanthel_raster/free_memory.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc {

namespace {

// Two spellings of the same values: this table feeds name() and so the debug text, the next one
// feeds serialized_name() and the parser.
constexpr auto kIndicatesNames =
    corvanthel_base::enum_names<ColorIndicates>("MaskedAreas", "SelectedAreas");
constexpr auto kIndicatesSerialized =
    corvanthel_base::enum_names<ColorIndicates>("maskedAreas", "selectedAreas");

// Visits a layer before its children, in list order. `path` is shared by the whole recursion and
// is pushed and popped around each layer, so it returns to the caller unchanged. The second child
// of the first top-level layer is recorded with path {0, 1} and depth 1.
void walk_list(const LayerList& list, IndexPath& path, std::vector<WalkEntry>& out) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    path.push_back(i);
    const Layer& layer = list[i];
    out.push_back({path, path.size() - 1, &layer});
    if (const auto* kids = layer.children()) walk_list(*kids, path, out);
    path.pop_back();
  }
}

// A lookup that looked at this many layers the index does not cover rebuilds it: enough that
// the rebuild, which visits every layer, pays for itself over the lookups after it.
constexpr std::size_t kReindexAfter = 32;

}  // namespace

std::string_view name(ColorIndicates v) { return kIndicatesNames.name(v); }
std::string_view serialized_name(ColorIndicates v) { return kIndicatesSerialized.name(v); }
// Looks in the serialized table only, so it reads back what serialized_name() gives; a text that
// is not found yields no value.
std::optional<ColorIndicates> parse_color_indicates(std::string_view serialized) {
  return kIndicatesSerialized.parse(serialized);
}

Document::Document(std::string name_, std::uint32_t width, std::uint32_t height, ColorMode mode_,
                   SampleType depth_)
    : id{next_id()}, name(std::move(name_)), size{width, height}, mode(mode_), depth(depth_) {}
// The copy is defaulted and does not call next_id(), so no fresh id is drawn for it; operator==
// below compares ids as well as content.
Document::Document(const Document&) = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(const Document&) = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() {
  // The tiles of every layer and channel go back to the tile memory as one batch, which keeps
  // for the next tiles the blocks that would otherwise cost a call each to give back.
  const corvanthel_raster::TileReleaseBatch batch;
  // The members are emptied here because they would otherwise be destroyed after this body, when
  // the local batch has already ended. The batch must therefore stay declared before these lines.
  layers = LayerList{};
  channels.clear();
  quick_mask.reset();
  selection.reset();
}

Document Document::with_background(std::string name, std::uint32_t width, std::uint32_t height, ColorMode mode,
                                   SampleType depth, const Color& background) {
  // Makes a document with one layer whose surface is filled over the full document rectangle. The
  // pixel is converted with the same format the surface was made with, so both agree on mode and
  // depth.
  Document doc(std::move(name), width, height, mode, depth);
  const corvanthel_raster::PixelFormat format{corvanthel_color::pixel_mode(mode), depth, true};
  Surface surface(format);
  const auto rgb = background.to_rgb();
  const std::vector<float> pixel = corvanthel_raster::from_rgba(format, {rgb[0], rgb[1], rgb[2], background.alpha});
  surface.fill_rect(Rect::from_size(0, 0, width, height), pixel);
  Layer layer("Background", LayerContent::raster(std::move(surface)));
  // The bottom layer starts with its transparency and position locked.
  layer.locks.transparency = true;
  layer.locks.position = true;
  doc.layers.push_back(std::move(layer));
  return doc;
}

// The entries point at the layers inside this document, so they are good only while the layer tree
// stays as it is.
std::vector<WalkEntry> Document::walk() const {
  std::vector<WalkEntry> out;
  IndexPath path;
  walk_list(layers, path, out);
  return out;
}

// A const lookup that may still replace the cached index. The search itself uses the local
// `lookup` from start to end, so a store made after it affects later calls only.
std::optional<IndexPath> Document::path_of(LayerId wanted) const {
  auto lookup = layer_index_.load();
  if (lookup && lookup->stamp != layers.stamp()) {
    // The top level changed since the last lookup: compare it with the index once, for the
    // lookups until the next change.
    lookup = make_layer_lookup(layers, lookup->index);
    layer_index_.store(lookup);
  }
  IndexPath path;
  IndexProbe probe;
  const bool found = find_layer_path(layers, lookup.get(), wanted, path, probe);
  // Checked whether or not the layer was found, since a failed search can also have passed many
  // uncovered layers. With 31 such layers the index stays as it is, with 32 it is rebuilt.
  if (probe.uncovered >= kReindexAfter)
    layer_index_.store(make_layer_lookup(layers, build_layer_index(layers)));
  if (found) return path;
  return std::nullopt;
}

// Follows one index per level: {2, 0} takes layers[2] and then the first of its children. An empty
// path, an index past the end or a step into a layer without children gives null.
const Layer* Document::layer_at(const IndexPath& path) const {
  if (path.empty()) return nullptr;
  const LayerList* list = &layers;
  const Layer* current = nullptr;
  for (std::size_t index : path) {
    // The first index applies to the top-level list; from the second on, the list comes from the
    // layer just reached.
    if (current) {
      list = current->children();
      if (!list) return nullptr;
    }
    if (index >= list->size()) return nullptr;
    current = &(*list)[index];
  }
  return current;
}

Layer* Document::layer_at_mut(const IndexPath& path) {
  if (!layer_at(path)) return nullptr;  // copies nothing for a path that does not resolve
  LayerList* list = &layers;
  Layer* current = nullptr;
  for (std::size_t index : path) {
    // The check at the top has shown that the whole path resolves, so children() is not null here
    // and the index is in range. The walk must go from the top down, as each next list is reached
    // through the layer that mut() returned.
    if (current) list = current->children();
    current = &list->mut(index);
  }
  return current;
}

const Layer* Document::layer(LayerId id_) const {
  const auto path = path_of(id_);
  return path ? layer_at(*path) : nullptr;
}

Layer* Document::layer_mut(LayerId id_) {
  // The id is resolved by the const lookup first, so an unknown id ends here before any layer is
  // taken for writing.
  const auto path = path_of(id_);
  return path ? layer_at_mut(*path) : nullptr;
}

// Gives the list that holds the layer at `path`: {3} gives the top-level list, {3, 0} the children
// of layers[3]. The last index is not checked against that list, and the parent is taken for
// writing even if the caller then changes nothing.
LayerList* Document::parent_list(const IndexPath& path) {
  if (path.empty()) return nullptr;
  if (path.size() == 1) return &layers;
  Layer* parent = layer_at_mut(IndexPath(path.begin(), path.end() - 1));
  return parent ? parent->children() : nullptr;
}

LayerId Document::insert_above(std::optional<LayerId> anchor, Layer layer) {
  // The id is read before the layer is moved away, as it is the return value on both ways out.
  const LayerId inserted = layer.id;
  if (anchor) {
    if (const auto path = path_of(*anchor)) {
      if (auto* list = parent_list(*path)) {
        // One past the anchor, because later positions in a list lie above earlier ones: an anchor
        // at {2, 0} puts the new layer at {2, 1}.
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(path->back() + 1), std::move(layer));
        return inserted;
      }
    }
  }
  // Without an anchor, or with one that is not in the document, the layer goes on top of the
  // top-level list.
  layers.push_back(std::move(layer));
  return inserted;
}

std::optional<Layer> Document::remove(LayerId id_) {
  const auto path = path_of(id_);
  if (!path) return std::nullopt;
  auto* list = parent_list(*path);
  if (!list || path->back() >= list->size()) return std::nullopt;
  return list->take(path->back());
}

// Moves a layer within its own list and never into or out of a group. A target outside the list is
// refused with false and leaves the order as it was; a delta of zero succeeds without a change.
bool Document::shift(LayerId id_, std::int32_t delta) {
  const auto path = path_of(id_);
  if (!path) return false;
  auto* list = parent_list(*path);
  if (!list) return false;
  // Signed 64-bit values let a negative delta give a negative target, which an unsigned index
  // would turn into a huge one.
  const auto i = static_cast<std::int64_t>(path->back());
  const auto n = static_cast<std::int64_t>(list->size());
  const std::int64_t t = i + delta;
  if (t < 0 || t >= n) return false;
  if (t == i) return true;
  // The node is taken before the erase, which closes the gap. The target needs no correction for
  // that: with four layers, i = 1 and delta = 2, the erase leaves three, and inserting at 3 puts
  // the layer last, at index 3.
  LayerList::Node moving = list->node(static_cast<std::size_t>(i));
  list->erase(list->begin() + i);
  list->insert(list->begin() + t, std::move(moving));
  return true;
}

// Combines the locks of every layer on the path, groups included, so a lock on a group also holds
// for what is inside it. For {1, 0} the prefixes {1} and {1, 0} are looked up in turn. An empty
// path gives the default locks.
Locks Document::locks_at(const IndexPath& path) const {
  Locks result;
  for (std::size_t len = 1; len <= path.size(); ++len) {
    if (const Layer* l = layer_at(IndexPath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(len))))
      result = result | l->locks;
  }
  return result;
}

Locks Document::effective_locks(LayerId id_) const {
  const auto path = path_of(id_);
  // An id that is not in the document gives the default locks, not an error.
  return path ? locks_at(*path) : Locks{};
}

// The top level counts as 0, and a group adds a level only if it has children: a group holding a
// group that holds a layer gives 2, but with the inner group empty it gives 1. An explicit stack
// takes the place of recursion.
std::size_t Document::max_group_depth() const {
  std::size_t best = 0;
  std::vector<std::pair<const LayerList*, std::size_t>> stack{{&layers, 0}};
  while (!stack.empty()) {
    const auto [list, depth] = stack.back();
    stack.pop_back();
    // Only the top-level list can be empty here, since child lists are pushed only when they hold
    // something.
    if (list->empty()) continue;
    best = std::max(best, depth);
    for (const Layer& l : *list)
      if (const auto* kids = l.children(); kids && !kids->empty()) stack.push_back({kids, depth + 1});
  }
  return best;
}

// Counts groups and the layers nested in them alike, and builds the full walk for each call.
std::size_t Document::layer_count() const { return walk().size(); }

std::string Document::next_layer_name(std::string_view base) const {
  const auto entries = walk();
  // Views into the layers' own names, which stay put because nothing here changes the document.
  std::unordered_set<std::string_view> names;
  for (const WalkEntry& e : entries) names.insert(e.layer->name);
  const std::size_t n = entries.size();
  // Takes the lowest free number: with "Layer 1" and "Layer 3" present, the base "Layer" gives
  // "Layer 2". Names at every depth count as taken.
  for (std::size_t k = 1; k <= n + 1; ++k) {
    std::string candidate = std::string(base) + " " + std::to_string(k);
    if (!names.contains(candidate)) return candidate;
  }
  return std::string(base) + " " + std::to_string(n + 1);  // not reached: n names block n + 1 numbers
}

std::vector<ArtboardEntry> Document::artboards() const {
  std::vector<ArtboardEntry> out;
  // Looks at the top level only, so an artboard on a nested group is not listed. The entries hold
  // pointers into the layers and must not outlive a change to them.
  for (const Layer& l : layers) {
    const auto* g = l.content.as_group();
    if (g && g->artboard) out.push_back({l.name, l.id, &*g->artboard});
  }
  return out;
}

std::string debug_string(ColorIndicates v) { return std::string(name(v)); }

std::string debug_string(const AlphaChannel& v) {
  return detail::Rec("AlphaChannel")
      .f("name", v.name)
      .f("surface", v.surface)
      .f("spot", v.spot)
      .f("color", v.color)
      .f("opacity", v.opacity)
      .f("indicates", v.indicates)
      .done();
}

std::string debug_string(const Guides& v) {
  return detail::Rec("Guides").f("horizontal", v.horizontal).f("vertical", v.vertical).done();
}

std::string debug_string(const Metadata& v) {
  // Resources and blocks are formatted by hand as parenthesized triples, then joined; an empty
  // list prints as [].
  std::vector<std::string> resources, blocks;
  for (const auto& r : v.psd_resources)
    resources.push_back("(" + std::to_string(r.id) + ", " + detail::quote(r.name) + ", " + detail::dbg(r.data) + ")");
  for (const auto& b : v.psd_global_blocks)
    blocks.push_back("(" + detail::quote(std::string(b.signature.begin(), b.signature.end())) + ", " +
                     detail::quote(std::string(b.key.begin(), b.key.end())) + ", " + detail::dbg(b.data) + ")");
  auto join = [](const std::vector<std::string>& parts) {
    std::string s = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
    return s + "]";
  };
  return detail::Rec("Metadata")
      .f("xmp", v.xmp)
      .f("exif", v.exif)
      .raw("psd_resources", join(resources))
      .raw("psd_global_blocks", join(blocks))
      .done();
}

std::string debug_string(const ColorTable& v) {
  return detail::Rec("ColorTable").f("colors", v.colors).f("transparent", v.transparent).done();
}

std::string debug_string(const Timeline& v) {
  return detail::Rec("Timeline")
      .f("fps", v.fps)
      .f("duration", v.duration)
      .f("current", v.current)
      .f("work_start", v.work_start)
      .f("work_end", v.work_end)
      .done();
}

// The id is compared first, so documents with equal content but different ids are unequal and the
// layers are not compared for them. The cached layer index is left out, as it only speeds up
// lookups.
bool operator==(const Document& a, const Document& b) {
  return a.id == b.id && a.name == b.name && a.size == b.size &&
         a.resolution_dpi == b.resolution_dpi && a.mode == b.mode && a.depth == b.depth &&
         same_bytes(a.icc_profile, b.icc_profile) && a.layers == b.layers &&
         a.channels == b.channels && a.guides == b.guides && a.selection == b.selection &&
         a.metadata == b.metadata && a.global_light == b.global_light && a.paths == b.paths &&
         a.work_path == b.work_path && a.clipping_path == b.clipping_path &&
         a.quick_mask == b.quick_mask && a.patterns == b.patterns &&
         a.color_table == b.color_table && a.duotone == b.duotone &&
         a.layer_comps == b.layer_comps && a.last_applied_comp == b.last_applied_comp &&
         a.last_document_state == b.last_document_state && a.measurement == b.measurement &&
         a.notes == b.notes && a.text_styles == b.text_styles && a.slices == b.slices &&
         a.variables == b.variables && a.timeline == b.timeline;
}

std::string debug_string(const Document& v) {
  std::vector<std::string> paths;
  // Paths are formatted here through vector::debug_string, named outright, and handed to the
  // record as finished text; the work path below is treated the same way.
  for (const auto& p : v.paths) paths.push_back(vector::debug_string(p));
  std::string path_list = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) path_list += (i ? ", " : "") + paths[i];
  path_list += "]";
  return detail::Rec("Document")
      .f("id", v.id)
      .f("name", v.name)
      .raw("size", corvanthel_geom::debug_string(v.size))
      .raw("resolution_dpi", detail::dbg(v.resolution_dpi))
      .raw("mode", std::string(corvanthel_color::name(v.mode)))
      .raw("depth", std::string(corvanthel_color::name(v.depth)))
      .f("icc_profile", v.icc_profile)
      .f("layers", v.layers)
      .f("channels", v.channels)
      .f("guides", v.guides)
      .f("selection", v.selection)
      .f("metadata", v.metadata)
      .f("global_light", v.global_light)
      .raw("paths", path_list)
      .raw("work_path", v.work_path ? "Some(" + vector::debug_string(*v.work_path) + ")" : "None")
      .f("clipping_path", v.clipping_path)
      .f("quick_mask", v.quick_mask)
      .f("patterns", v.patterns)
      .f("color_table", v.color_table)
      .f("duotone", v.duotone)
      .f("layer_comps", v.layer_comps)
      .f("last_applied_comp", v.last_applied_comp)
      .f("last_document_state", v.last_document_state)
      .f("measurement", v.measurement)
      .f("notes", v.notes)
      .f("text_styles", v.text_styles)
      .f("slices", v.slices)
      .f("variables", v.variables)
      .f("timeline", v.timeline)
      .done();
}

}  // namespace corvanthel_doc
