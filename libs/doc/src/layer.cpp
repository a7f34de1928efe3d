/*
 * Implements layers and their content as values: how they are compared, copied, given new ids and
 * printed for debugging. LayerContent wraps one variant, `kind`, and its functions dispatch on the
 * alternative held there. A group holds a LayerList of further layers, so comparing or renumbering
 * a layer descends into its whole subtree. Copying a Layer copies its id as well; code that wants
 * a separate layer calls reassign_ids() on the copy. Computed pixels sit in optional caches, which
 * pixels() and valid_fill_cache() hand out as borrowed pointers.
 */
#include "corvanthel_doc/layer.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/variant_assign.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc {

namespace {

// tag() indexes this with kind.index(), so the texts must stand in the order of the variant's
// alternatives, one for each. An alternative added without a text would shift the others or be
// read past the end.
constexpr std::string_view kTags[] = {"raster", "group", "adjustment", "fill", "text", "shape", "smart"};

}  // namespace

// The children compare as LayerLists, which skip chunks that both lists share, so a group and a
// lightly edited copy of it compare quickly.
bool operator==(const LayerContent::Group& a, const LayerContent::Group& b) {
  return a.children == b.children && a.expanded == b.expanded && a.artboard == b.artboard &&
         a.divider_blocks == b.divider_blocks;
}

// The cache counts as part of the value: two smart layers with the same source differ when just
// one of them has its pixels computed.
bool operator==(const LayerContent::Smart& a, const LayerContent::Smart& b) {
  return a.source == b.source && a.transform == b.transform && a.smart_filters == b.smart_filters &&
         a.cache == b.cache && same_bytes(a.psd_raw, b.psd_raw) && a.filters_enabled == b.filters_enabled &&
         a.filter_mask == b.filter_mask && a.warp == b.warp && a.stack_mode == b.stack_mode &&
         a.perspective == b.perspective;
}

bool operator==(const LayerContent& a, const LayerContent& b) { return a.kind == b.kind; }

// A class with its own destructor gets no implicit moves, so they are spelled out; without them a
// move would fall back to copying.
LayerContent::LayerContent(const LayerContent&) = default;
LayerContent::LayerContent(LayerContent&&) noexcept = default;
// Both assignments swap the content through replace_variant and not through the variant's own
// operator=; a change to one belongs in the other too.
LayerContent& LayerContent::operator=(const LayerContent& other) {
  corvanthel_base::replace_variant(kind, other.kind);
  return *this;
}
LayerContent& LayerContent::operator=(LayerContent&& other) noexcept {
  corvanthel_base::replace_variant(kind, std::move(other.kind));
  return *this;
}
// Runs for moved-from contents as well: a variant moved from still holds its Surface alternative,
// so clear_tiles() must cope with a surface whose tiles have gone.
LayerContent::~LayerContent() {
  // A raster's tiles go back to the tile memory as one batch, which costs less than one by one.
  if (Surface* surface = as_raster()) surface->clear_tiles();
}

LayerContent LayerContent::raster(Surface surface) { return {std::move(surface)}; }

LayerContent LayerContent::group() { return group(LayerList{}); }

// Sets the children alone; expanded, artboard and divider_blocks keep the defaults of Group.
LayerContent LayerContent::group(LayerList children) {
  Group g;
  g.children = std::move(children);
  return {std::move(g)};
}

// A raster always has pixels; text, shape and smart layers have them only while their cache is
// filled. Group, adjustment and fill end in the catch-all and give null, as would a newly added
// alternative, without a compile error. The pointer leads into this content, so it must not be
// kept across an assignment to it.
const Surface* LayerContent::pixels() const {
  return std::visit(
      corvanthel_base::overloaded{
          [](const Surface& s) -> const Surface* { return &s; },
          [](const text::TextLayer& t) -> const Surface* { return t.cache ? &*t.cache : nullptr; },
          [](const vector::ShapeLayer& s) -> const Surface* {
            return s.cache ? &*s.cache : nullptr;
          },
          [](const Smart& s) -> const Surface* { return s.cache ? &*s.cache : nullptr; },
          [](const auto&) -> const Surface* { return nullptr; },
      },
      kind);
}

// A newly made layer draws its own id here; the copy operations below carry the source's id over
// instead.
Layer::Layer(std::string name_, LayerContent content_)
    : id{next_id()}, name(std::move(name_)), effects{}, content(std::move(content_)) {}
Layer::Layer(const Layer&) = default;
Layer::Layer(Layer&&) noexcept = default;
Layer& Layer::operator=(const Layer&) = default;
Layer& Layer::operator=(Layer&&) noexcept = default;
Layer::~Layer() = default;
// Compares every member, id and fill_cache included, so a copy no longer equals its source once it
// has been given another id.
bool operator==(const Layer&, const Layer&) = default;

// Renumbers this layer first and then, by recursion, everything inside it, so that a duplicated
// group shares no id with its source at any depth.
void Layer::reassign_ids() {
  id = LayerId{next_id()};
  // Kept, this would leave the source and its copy carrying the same psd_id.
  psd_id.reset();
  // List nodes may be shared between trees, so the children are reached through the list's
  // writable access; writing to a shared node directly would renumber the other tree too.
  if (auto* kids = children())
    for (Layer& child : kids->mut_all()) child.reassign_ids();
}

// The cache stores the fill it was made from and counts only while that equals the current one.
// Editing the fill thus retires the cache without anyone clearing it, and setting the old fill
// back makes it valid again. A layer whose content is not a fill gets null even if fill_cache is
// set.
const FillCache* Layer::valid_fill_cache() const {
  const auto* fill = std::get_if<Fill>(&content.kind);
  if (!fill || !fill_cache || !(fill_cache->fill == *fill)) return nullptr;
  return &*fill_cache;
}

// Name and parse go through one table, so the two directions cannot drift apart.
std::string_view name(StackMode v) { return kStackModeNames.name(v); }
std::optional<StackMode> parse_stack_mode(std::string_view text) {
  return kStackModeNames.parse(text);
}
// The view points at a string literal, so it stays valid after the layer is gone.
std::string_view tag(const LayerContent& v) { return kTags[v.kind.index()]; }

std::string debug_string(StackMode v) { return std::string(name(v)); }

std::string debug_string(const SmartSource& v) {
  return std::visit(corvanthel_base::overloaded{
                        [](const SmartSource::Embedded& e) {
                          return detail::Rec("Embedded").f("file_name", e.file_name).f("blob", e.blob).done();
                        },
                        [](const SmartSource::Linked& l) {
                          return detail::Rec("Linked").f("path", l.path).done();
                        },
                    },
                    v.kind);
}

std::string debug_string(const SmartFilter& v) {
  return detail::Rec("SmartFilter")
      .f("command", v.command)
      .raw("params", corvanthel_base::json::write_compact(v.params))
      .f("blend", v.blend)
      .f("opacity", v.opacity)
      .f("visible", v.visible)
      .done();
}

std::string debug_string(const FillCache& v) {
  return detail::Rec("FillCache").f("fill", v.fill).f("surface", v.surface).done();
}

std::string debug_string(const VideoSource& v) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const VideoSource::Blank&) { return std::string("Blank"); },
          [](const VideoSource::File& f) { return detail::Rec("File").f("path", f.path).done(); },
      },
      v.kind);
}

std::string debug_string(const VideoData& v) {
  return detail::Rec("VideoData")
      .f("frames", v.frames)
      .f("source", v.source)
      .f("fps", v.fps)
      .f("show_altered", v.show_altered)
      .done();
}

// The leading words repeat those of kTags by hand; a renamed tag has to be changed in both places
// to keep them alike.
std::string debug_string(const LayerContent& v) {
  return std::visit(corvanthel_base::overloaded{
                        [](const Surface& s) { return "raster(" + detail::dbg(s) + ")"; },
                        [](const LayerContent::Group& g) {
                          return detail::Rec("group")
                              .f("children", g.children)
                              .f("expanded", g.expanded)
                              .f("artboard", g.artboard)
                              .f("divider_blocks", g.divider_blocks)
                              .done();
                        },
                        [](const adjust::Adjustment& a) {
                          return "adjustment(" + adjust::debug_string(a) + ")";
                        },
                        [](const Fill& f) { return "fill(" + debug_string(f) + ")"; },
                        [](const text::TextLayer& t) {
                          return "text(" + text::debug_string(t) + ")";
                        },
                        [](const vector::ShapeLayer& s) {
                          return "shape(" + vector::debug_string(s) + ")";
                        },
                        [](const LayerContent::Smart& s) {
                          // The warp prints only as present or absent, so two contents that differ
                          // just in their warp values look the same here although == tells them
                          // apart.
                          return detail::Rec("smart")
                              .f("source", s.source)
                              .f("transform", s.transform)
                              .f("smart_filters", s.smart_filters)
                              .f("cache", s.cache)
                              .f("psd_raw", s.psd_raw)
                              .f("filters_enabled", s.filters_enabled)
                              .f("filter_mask", s.filter_mask)
                              .raw("warp", s.warp ? std::string("Some(Warp)") : std::string("None"))
                              .f("stack_mode", s.stack_mode)
                              .f("perspective", s.perspective)
                              .done();
                        },
                    },
                    v.kind);
}

// The fields are listed by hand while == is defaulted: a new member takes part in comparisons at
// once but shows up here only when a line is added.
std::string debug_string(const Layer& v) {
  return detail::Rec("Layer")
      .f("id", v.id)
      .f("name", v.name)
      .f("visible", v.visible)
      .f("locks", v.locks)
      .f("blend", v.blend)
      .f("opacity", v.opacity)
      .f("fill_opacity", v.fill_opacity)
      .f("clipped", v.clipped)
      .f("mask", v.mask)
      .f("vector_mask", v.vector_mask)
      .f("effects", v.effects)
      .f("label", v.label)
      .f("content", v.content)
      .f("psd_blocks", v.psd_blocks)
      .f("psd_id", v.psd_id)
      .f("fill_cache", v.fill_cache)
      .f("link_group", v.link_group)
      .f("excluded_channels", v.excluded_channels)
      .f("blend_if", v.blend_if)
      .f("knockout", v.knockout)
      .f("blend_clipped", v.blend_clipped)
      .f("blend_interior", v.blend_interior)
      .f("mask_hides_effects", v.mask_hides_effects)
      .f("vector_mask_hides_effects", v.vector_mask_hides_effects)
      .f("video", v.video)
      .done();
}

}  // namespace corvanthel_doc
