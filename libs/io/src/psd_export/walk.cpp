// PSD export layer tree walk: the layer tree as the flat record list of a PSD file, lowest layer
// first, each group as its closing divider record, its children and its own record; fill layers
// rendered, filtered smart-object pixels unmixed through the filter mask.
#include <algorithm>

#include "comps_map.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "psd_export/ex.hpp"

namespace corvanthel_io::psd_export {

namespace {

// A valid cache is returned as it is. Otherwise the fill is rendered over the canvas bounds, or
// over the smaller part that the layer mask can let through, and an empty surface comes back when
// nothing remains to render.
Surface fill_pixels(const Ex& ex, const Layer& layer, const corvanthel_doc::Fill& fill) {
  if (const auto* cache = layer.valid_fill_cache()) return cache->surface;
  corvanthel_raster::Rect rect = ex.bounds;
  if (layer.mask) {
    const auto& m = *layer.mask;
    const auto def = m.surface.default_pixel();
    // Just a mask that is enabled, at full density, without feather and 0 outside its tiles hides
    // everything beyond its content, so the fill can be cut to that content. At density 0.5, for
    // instance, the fill would still show outside, and cutting it would lose pixels.
    if (m.enabled && m.density >= 1.0f && m.feather <= 0.0f && !def.empty() && def[0] <= 0.0f) {
      const auto c = m.surface.content_bounds();
      rect = {std::max(rect.x0, c.x0), std::max(rect.y0, c.y0), std::min(rect.x1, c.x1),
              std::min(rect.y1, c.y1)};
      // Rectangles that lie apart intersect to crossed edges: a canvas of 0 to 100 and mask
      // content of 120 to 150 give x0 120 and x1 100. They become the plain empty rectangle.
      if (rect.is_empty()) rect = {0, 0, 0, 0};
    }
  }
  Surface out(ex.format);
  if (rect.is_empty()) return out;
  const std::size_t spp = ex.format.samples_per_pixel();
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(rect.area()) * spp);
  // CMYK fills take their ink values straight from the renderer; the other modes are rendered as
  // RGBA and then converted to the working format.
  if (ex.doc.mode == corvanthel_color::ColorMode::Cmyk) {
    const auto inks = corvanthel_compose::render_fill_inks(layer, fill, rect, ex.doc.patterns);
    for (const auto& p : inks)
      for (std::size_t c = 0; c < spp; ++c) values.push_back(p[c]);
  } else {
    const corvanthel_compose::pattern::PreparedPatterns patterns(
        ex.doc.patterns, corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
    // The frame comes from the whole canvas bounds and not from the cut rectangle, so a mask that
    // shrinks the rendered area does not shift or rescale the fill.
    const auto frame = corvanthel_compose::fill_frame(layer, ex.bounds);
    const auto buffer = corvanthel_compose::render_fill(fill, rect, frame, patterns);
    for (const auto& p : buffer.pixels) {
      const auto v = corvanthel_raster::from_rgba(ex.format, p);
      values.insert(values.end(), v.begin(), v.end());
    }
  }
  // Brings the buffer to exactly one value per sample of the rectangle, with zeros for pixels the
  // renderer did not give.
  values.resize(static_cast<std::size_t>(rect.area()) * spp, 0.0f);
  out.write_region(rect, values);
  out.prune();
  return out;
}

// The array type takes four letters and the closing null, so a key literal of another length does
// not compile.
psd::TaggedBlock walk_tagged(const char (&key)[5], Bytes data) {
  psd::TaggedBlock b;
  b.key = psd::key_of(key);
  b.data = std::move(data);
  return b;
}

// The pixels a layer holds as they are written: a raster layer's own, a text or shape layer's
// rendered cache; null for the others.
const Surface* kept_pixels(const Layer& layer) {
  const auto& kind = layer.content.kind;
  if (const auto* raster = layer.content.as_raster()) return raster;
  // The pointer leads into the layer itself and holds while the layer is neither changed nor
  // destroyed.
  if (const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&kind))
    return text->cache ? &*text->cache : nullptr;
  if (const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&kind))
    return shape->cache ? &*shape->cache : nullptr;
  return nullptr;
}

}  // namespace

// Measures the content bounds of the tree's kept pixels ahead of the writing: the surfaces are
// gathered first, then measured in parallel, then entered for bounds_of. Surfaces of another
// format than the export's are left out.
void Ex::find_bounds(const corvanthel_doc::LayerList& layers) {
  std::vector<const Surface*> surfaces;
  const auto gather = [&](const auto& self, const corvanthel_doc::LayerList& list) -> void {
    for (const auto& layer : list) {
      if (const auto* group = layer.content.as_group()) self(self, group->children);
      const Surface* pixels = kept_pixels(layer);
      if (pixels && pixels->format() == format && !known_bounds.contains(pixels)) {
        // The empty entry marks the surface as seen, so a second meeting does not queue it again;
        // the real bounds replace it below.
        known_bounds.emplace(pixels, corvanthel_raster::Rect{});
        surfaces.push_back(pixels);
      }
    }
  };
  gather(gather, layers);
  std::vector<corvanthel_raster::Rect> bounds(surfaces.size());
  // Each task writes its own slot of a vector sized beforehand, and the shared map is filled
  // afterwards on one thread, so no lock is needed.
  corvanthel_base::pool_for(std::size_t(0), surfaces.size(),
                            [&](std::size_t i) { bounds[i] = surfaces[i]->content_bounds(); });
  for (std::size_t i = 0; i < surfaces.size(); ++i) known_bounds[surfaces[i]] = bounds[i];
}

// The lookup goes by address, so an entry holds just for the same unchanged surface object.
// Surfaces made during the export, such as rendered fills, are measured here.
corvanthel_raster::Rect Ex::bounds_of(const Surface& surface) const {
  const auto it = known_bounds.find(&surface);
  return it != known_bounds.end() ? it->second : surface.content_bounds();
}

// Appends to records and calls itself for groups. A group G holding A and B, with A lowest, gives
// four records: divider, A, B, G.
void Ex::emit(const corvanthel_doc::LayerList& layers) {
  for (const auto& layer : layers) {
    const auto& kind = layer.content.kind;
    if (const auto* group = layer.content.as_group()) {
      const auto kept_divider = kept_divider_ids.find(layer.id);
      const std::uint32_t divider_id =
          kept_divider != kept_divider_ids.end() ? kept_divider->second : fresh_id();
      std::vector<KeptBlock> divider_blocks;
      // The kept layer id block is dropped because one with divider_id is written below; the
      // divider would otherwise carry two.
      for (const auto& b : group->divider_blocks)
        if (!key_is(b.key, "lyid")) divider_blocks.push_back(b);
      if (comps) comps_map::set_cmls(divider_blocks, std::nullopt);

      psd::LayerRecord divider;
      static constexpr std::string_view kName = "</Layer group>";
      divider.channels = empty_channels();
      divider.blend_mode = psd::BlendKey::of(corvanthel_doc::BlendMode::Normal);
      divider.opacity = 255;
      divider.flags = 24;
      divider.blending_ranges.bytes = blocks::ranges_from_blend_if({}, channels);
      divider.pascal_name.assign(kName.begin(), kName.end());
      divider.blocks.push_back(psd::TaggedBlock::unicode_name(kName));
      Bytes id;
      psd::put_u32(id, divider_id);
      divider.blocks.push_back(walk_tagged("lyid", std::move(id)));
      divider.blocks.push_back(walk_tagged("lsct", {0, 0, 0, 3}));
      divider.blocks.push_back(walk_tagged("lspf", {0, 0, 0, 0}));
      divider.blocks.push_back(psd::TaggedBlock::sheet_color(0));
      for (const auto& b : divider_blocks) {
        psd::TaggedBlock t;
        t.key = b.key;
        // A kept block without bytes is still written, with its key and an empty payload.
        if (b.data) t.data.assign(b.data->begin(), b.data->end());
        divider.blocks.push_back(std::move(t));
      }
      records.push_back(std::move(divider));

      // The group's own content blocks are built before its children's, as the walk visits it.
      auto content = content_blocks(layer);
      emit(group->children);
      std::vector<psd::TaggedBlock> blocks;
      blocks.push_back(psd::TaggedBlock::section_divider(
          group->expanded ? psd::SectionKind::OpenGroup : psd::SectionKind::ClosedGroup,
          psd::BlendKey::of(layer.blend), 0));
      for (auto& b : content) blocks.push_back(std::move(b));
      // A group has no pixels of its own, hence the null; its open or closed state and its blend
      // mode travel in the section block put first.
      records.push_back(record(layer, std::move(blocks), nullptr));
      continue;
    }
    auto content = content_blocks(layer);
    // Holds pixels made for this layer alone. It must outlive the call to record, since pixels may
    // point into it.
    std::optional<Surface> owned;
    const Surface* pixels = kept_pixels(layer);
    if (const auto* fill = std::get_if<corvanthel_doc::Fill>(&kind)) {
      owned = fill_pixels(*this, layer, *fill);
      pixels = &*owned;
    } else if (const auto* smart = std::get_if<corvanthel_doc::LayerContent::Smart>(&kind)) {
      owned = smart_pixels(layer, *smart);
      if (owned) pixels = &*owned;
    }
    records.push_back(record(layer, std::move(content), pixels));
  }
}

}  // namespace corvanthel_io::psd_export
