// The layer tree of a PSD file: one layer per node of the tree the section dividers give, its
// content chosen by the keys of its blocks, and the properties every record carries.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "adjust_map.hpp"
#include "comps_map.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/effects_map.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "psd_import/ctx.hpp"

namespace corvanthel_io::psd_import {
namespace {

using corvanthel_doc::KeptBlock;
using corvanthel_doc::LayerContent;

// The order is a preference: `first_of` tries the keys from left to right, whatever the order of
// the record's blocks.
constexpr std::array<std::string_view, 3> kFillKeys = {"SoCo", "GdFl", "PtFl"};
// The placed descriptors come before "PlLd", so a record that carries both is read from its
// descriptor, and `smart_content` takes the "PlLd" path when neither descriptor is there.
constexpr std::array<std::string_view, 3> kSmartKeys = {"SoLd", "SoLE", "PlLd"};

// The length is tested first because memcmp reads four bytes of `text`; a shorter key would be
// read past its end.
bool key_is(const psd::Key& key, std::string_view text) {
  return text.size() == 4 && std::memcmp(key.data(), text.data(), 4) == 0;
}

// The list decides, not the file: with keys {"SoLd", "SoLE", "PlLd"} and a record holding "PlLd"
// then "SoLd", the result is the "SoLd" block.
template <std::size_t N>
const psd::TaggedBlock* first_of(const psd::LayerRecord& record,
                                 const std::array<std::string_view, N>& keys) {
  for (auto key : keys)
    if (const auto* b = find_block(record, key)) return b;
  return nullptr;
}

bool in(const psd::Key& key, std::initializer_list<std::string_view> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](auto k) { return key_is(key, k); });
}

// Blocks keep their file order, and repeated keys are all kept, so the list can stand for the
// record's remaining blocks as they were.
std::vector<KeptBlock> keep_except(const std::vector<psd::TaggedBlock>& blocks,
                                   std::initializer_list<std::string_view> dropped) {
  std::vector<KeptBlock> out;
  for (const auto& b : blocks)
    if (!in(b.key, dropped)) out.push_back({b.key, corvanthel_doc::share_bytes(b.data)});
  return out;
}

// The kept block with the key, shared rather than copied again.
corvanthel_doc::SharedBytes kept(const Layer& layer, std::string_view key) {
  // Searches the layer's `psd_blocks`, so these must be filled before the call; a key that
  // `preserved_blocks` drops gives null here.
  for (const auto& b : layer.psd_blocks)
    if (key_is(b.key, key)) return b.data;
  return nullptr;
}

// An absent block, a failed parse and a parse without a result all become nullopt, so that callers
// have one test and leave the layer's default in place.
std::optional<psd::ParsedBlock> parsed(const psd::TaggedBlock* block) {
  if (!block) return std::nullopt;
  auto p = block->parsed();
  if (!p || !*p) return std::nullopt;
  return std::move(**p);
}

std::optional<psd::SectionDivider> divider_of(const psd::LayerRecord& record) {
  return record.section_divider();
}

// Shifting the bytes in, most significant first, gives the same number on any host byte order, and
// memcpy then takes the bits as a double: 3F F0 followed by six zero bytes is 1.0. Nothing is
// checked here; the caller must make sure that `at + 8` bytes exist.
double be_f64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[at + i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// A key read from a file can hold any four bytes, so it is made valid UTF-8 before it goes into a
// message.
std::string quoted_key(const psd::Key& key) {
  return "\"" +
         corvanthel_base::utf8_lossy(
             std::string_view(reinterpret_cast<const char*>(key.data()), 4)) +
         "\"";
}

// The sides are unsigned 32-bit and the rectangle's edges signed, so larger values are clamped;
// 0x80000000 would otherwise turn into a negative edge.
corvanthel_raster::Rect canvas(const Ctx& ctx) {
  return {0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(ctx.width, 0x7FFFFFFF)),
          static_cast<std::int32_t>(std::min<std::uint32_t>(ctx.height, 0x7FFFFFFF))};
}

// The sides are taken in 64 bits because `right - left` can overflow 32: left -2147483648 and
// right 2147483647 are 4294967295 apart. Inverted rectangles and those with a side over `kMaxSide`
// also count as empty, so callers that test this first can use the sides as positive, bounded
// sizes.
bool rect_empty(const psd::layer::Rect& r) {
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  return w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide;
}

// The smart filters of the record's placed descriptor with the id of its filter-effects item.
struct SmartFiltersRead {
  smart_map::SmartFilterStack stack;
  std::string placed_id;
};

// The smart filter stack of the record's placed descriptor ("SoLd", else "SoLE"); nothing for a
// record without one or whose descriptor holds no filters.
std::optional<SmartFiltersRead> smart_filters(const psd::LayerRecord& record) {
  // The first block found settles the matter: when "SoLd" is present but unreadable or without
  // filters, "SoLE" is not tried.
  for (auto key : {"SoLd", "SoLE"}) {
    const auto* block = find_block(record, key);
    if (!block) continue;
    auto placed = smart_map::parse_sold(block->data);
    if (!placed || !placed->filters) return std::nullopt;
    return SmartFiltersRead{std::move(*placed->filters), std::move(placed->placed_id)};
  }
  return std::nullopt;
}

}  // namespace

// The pointer refers into `record.blocks` and holds as long as that vector is not changed. Of
// several blocks with one key, the first is returned.
const psd::TaggedBlock* find_block(const psd::LayerRecord& record, std::string_view key) {
  for (const auto& b : record.blocks)
    if (key_is(b.key, key)) return &b;
  return nullptr;
}

// The dropped keys include those that `apply_common` turns into layer fields, such as "lclr"
// (label), "lspf" (locks), "lyid" (id) and "iOpa" (fill opacity); "lfx2" and "lfxs" go to the
// effects' own raw bytes. Keys such as "TySh", "SoLd" and "vmsk" must stay, since `build_leaf`
// fetches their bytes back through `kept`.
std::vector<KeptBlock> preserved_blocks(const std::vector<psd::TaggedBlock>& blocks) {
  return keep_except(blocks,
                     {"luni", "lsdk", "lclr", "lsct", "lfxs", "lyid", "lspf", "lfx2", "iOpa"});
}

// The same list without "lyid": a closing divider record becomes no layer of its own, so its id
// has no field to go to and stays among the blocks.
std::vector<KeptBlock> divider_preserved(const std::vector<psd::TaggedBlock>& blocks) {
  return keep_except(blocks, {"lsct", "lfxs", "lsdk", "lclr", "lspf", "luni", "lfx2", "iOpa"});
}

// One layer is made for each node, in node order, which `apply_link_groups` relies on to match the
// two lists by position.
std::vector<Layer> Ctx::build(const std::vector<psd::LayerNode>& nodes, std::size_t depth,
                              bool& cancelled) {
  std::vector<Layer> out;
  for (const auto& node : nodes) {
    // The flag is shared by all levels of the recursion: once it is set, each level returns what
    // it has so far without asking the hook again. The result is then partial, and the caller has
    // to look at `cancelled` to know.
    if (cancelled || hooks.cancel()) {
      cancelled = true;
      return out;
    }
    if (const auto* g = std::get_if<psd::LayerNode::Group>(&node.value))
      out.push_back(build_group(*g, depth, cancelled));
    else
      out.push_back(
          build_leaf(psd.layer_info->records[std::get<psd::LayerNode::Layer>(node.value).index]));
  }
  return out;
}

// Lists the leaf records worth decoding before `build` reaches them, in the order `build` visits
// them. `ahead.order` holds record indexes, and `ahead.position` maps a record index back to its
// place in that list, with size_t(-1) for a record that is not planned.
void Ctx::plan_ahead(const std::vector<psd::LayerNode>& nodes, std::size_t depth) {
  if (!psd.layer_info) return;
  const auto& records = psd.layer_info->records;
  // Sized on the first call; the recursive calls find the sizes equal and keep what is already
  // planned.
  if (ahead.position.size() != records.size()) {
    ahead.position.assign(records.size(), std::size_t(-1));
    ahead.prepared.resize(records.size());
  }
  for (const auto& node : nodes) {
    if (const auto* g = std::get_if<psd::LayerNode::Group>(&node.value)) {
      // The same limit as in `build_group`: children below it are not imported, so decoding them
      // would be wasted.
      if (depth < kMaxGroupDepth) plan_ahead(g->children, depth + 1);
      continue;
    }
    const std::size_t index = std::get<psd::LayerNode::Layer>(node.value).index;
    // A record named by two nodes is planned once, and an index outside the records is passed
    // over.
    if (index >= records.size() || ahead.position[index] != std::size_t(-1)) continue;
    const auto& record = records[index];
    // Adjustment layers have no pixels; the largest layers are decoded alone, each with every
    // thread, so that several of them never need their memory at once.
    const auto& r = record.rect;
    // `rect_empty` has to come before the product: two negative sides would multiply to a positive
    // area.
    if (first_of(record, adjust_map::kBlockKeys) || rect_empty(r) ||
        (std::int64_t{r.right} - r.left) * (std::int64_t{r.bottom} - r.top) > kAheadMaxPixels)
      continue;
    // The position is taken before the push, so it is the slot the push fills: with three records
    // planned, this one gets position 3.
    ahead.position[index] = ahead.order.size();
    ahead.order.push_back(index);
  }
}

// A group can have two records: `group.record` gives the name, blocks and properties, and the
// optional `group.divider` gives just its preserved blocks.
Layer Ctx::build_group(const psd::LayerNode::Group& group, std::size_t depth, bool& cancelled) {
  const auto& record = psd.layer_info->records[group.record];
  LayerContent::Group content;
  if (group.divider)
    content.divider_blocks = divider_preserved(psd.layer_info->records[*group.divider].blocks);
  // At the limit the group itself is still made, with its name and properties but no children, and
  // a warning tells of the loss. This also bounds the recursion between `build` and `build_group`.
  if (depth < kMaxGroupDepth) {
    content.children = build(group.children, depth + 1, cancelled);
  } else {
    warn(fmt::format("group `{}` nests deeper than {} groups; its contents were not imported",
                     record.name(), kMaxGroupDepth));
  }
  const auto divider = divider_of(record);
  // A group without a readable section divider counts as open.
  content.expanded = !(divider && divider->kind.kind == psd::SectionKind::ClosedGroup);
  for (const auto* key : comps_map::kArtboardKeys)
    if (const auto* b = find_block(record, key)) {
      content.artboard = comps_map::parse_artboard(b->data);
      break;
    }
  Layer layer(record.name(), LayerContent(std::move(content)));
  layer.psd_blocks = preserved_blocks(record.blocks);
  // The blend mode in the section divider, when there is one, goes before the record's own.
  apply_common(layer, record, divider ? divider->blend : std::nullopt);
  apply_vector_mask(layer, record);
  return layer;
}

// The order of the branches is the rule for records that carry several kinds of block: adjustment,
// then text, smart object, shape, fill, and plain pixels last. The layer starts as an empty raster
// with its preserved blocks already set, because the text, smart and shape branches share bytes
// out of them through `kept`.
Layer Ctx::build_leaf(const psd::LayerRecord& record) {
  const std::string name = record.name();
  Layer layer(name, LayerContent::raster(Surface(format)));
  layer.psd_blocks = preserved_blocks(record.blocks);
  const auto* fill_block = first_of(record, kFillKeys);
  const auto* vmask_block =
      find_block(record, "vsms") ? find_block(record, "vsms") : find_block(record, "vmsk");
  const auto* adjust_block = first_of(record, adjust_map::kBlockKeys);
  const auto* smart_block = first_of(record, kSmartKeys);
  const bool has_stroke = find_block(record, "vstk") != nullptr;
  const bool has_content = find_block(record, "vscg") != nullptr;
  const auto parse_fill = [&]() -> std::optional<corvanthel_doc::Fill> {
    return fill_block ? blocks::parse_fill(fill_block->key, fill_block->data) : std::nullopt;
  };
  // The fill from the fill block is set before `shape_from_blocks` runs on the shape. The path and
  // stroke must be read before the cache is settled, since a record without pixels but with an
  // outline or stroke gets its cache rendered over the whole canvas instead.
  const auto shape = [&](std::optional<corvanthel_doc::Fill> fill) {
    corvanthel_doc::vector::ShapeLayer s;
    s.fill = std::move(fill);
    s.cache = record_surface(record, name);
    const vector_map::BlockLookup lookup =
        [&](const blocks::BlockKey& key) -> std::optional<psd::Bytes> {
      for (const auto& b : record.blocks)
        if (b.key == key) return b.data;
      return std::nullopt;
    };
    vector_map::shape_from_blocks(s, lookup, width, height, resolution);
    if (vmask_block)
      s.psd_raw =
          kept(layer, std::string_view(reinterpret_cast<const char*>(vmask_block->key.data()), 4));
    if (rect_empty(record.rect) && (!s.path.subpaths.empty() || s.stroke))
      s.cache = corvanthel_vector::render_shape(s, format, canvas(*this));
    return LayerContent(std::move(s));
  };
  // The fill is copied into the content first and moved into the cache after; the other order
  // would leave the layer an emptied fill. `cached` false keeps the record's pixels out of the
  // layer.
  const auto fill_layer = [&](corvanthel_doc::Fill fill, bool cached) {
    layer.content = LayerContent(fill);
    if (cached && !rect_empty(record.rect))
      layer.fill_cache = corvanthel_doc::FillCache{std::move(fill), record_surface(record, name)};
  };

  if (adjust_block) {
    const auto* cged = find_block(record, "CgEd");
    const auto mode = adjust_map::mode_class(format.mode);
    layer.content = LayerContent(adjust_map::parse(
        adjust_block->key, adjust_block->data,
        cged ? std::optional<std::span<const std::uint8_t>>(cged->data) : std::nullopt, mode));
  } else if (const auto* tysh = find_block(record, "TySh")) {
    auto text = corvanthel_text::psd::text_layer_from_tysh(tysh->data, resolution);
    // When the full reading fails, the simpler one still gives the string and the six numbers of
    // the transform. If that fails too, the layer remains a text layer with its raw "TySh" bytes
    // and whatever pixels the record has.
    if (!text) {
      text.emplace();
      if (auto minimal = blocks::parse_tysh(tysh->data)) {
        text->text = minimal->first;
        const auto& m = minimal->second;
        text->transform = corvanthel_geom::Affine{{m[0], m[1], m[2], m[3], m[4], m[5]}};
      }
    }
    if (txt2) {
      corvanthel_text::psd::apply_txt2(*text, tysh->data, *txt2);
      corvanthel_text::psd::apply_txt2_frame(*text, tysh->data, *txt2);
    }
    Surface pixels = record_surface(record, name);
    const bool empty = pixels.content_bounds().x1 <= pixels.content_bounds().x0;
    // Empty pixels are stored as the cache just when the text itself is blank. For text with
    // characters but no pixels the cache stays unset, so that the layer is not taken for one that
    // draws nothing.
    if (!(empty && !corvanthel_text::psd::engine_text_is_blank(tysh->data)))
      text->cache = std::move(pixels);
    text->psd_raw = kept(layer, "TySh");
    layer.content = LayerContent(std::move(*text));
  } else if (smart_block) {
    layer.content = smart_content(record, *smart_block, name);
    layer.content = [&] {
      auto c = std::move(layer.content);
      if (auto* s = std::get_if<corvanthel_doc::LayerContent::Smart>(&c.kind))
        s->psd_raw = kept(
            layer, std::string_view(reinterpret_cast<const char*>(smart_block->key.data()), 4));
      return c;
    }();
  } else if (vmask_block && (has_stroke || has_content)) {
    layer.content = shape(parse_fill());
  } else if (has_content) {
    // Shape content without a vector mask block: the same reading, but `psd_raw` stays unset as
    // there is no outline block to share.
    layer.content = shape(parse_fill());
  } else if (vmask_block && fill_block) {
    auto fill = parse_fill();
    const auto* m = record.mask.mask();
    const auto* params = m && m->parameters ? &*m->parameters : nullptr;
    // A vector mask density, even a full one, or a feather makes it a fill layer with a vector
    // mask rather than a shape.
    const bool soft = params && (params->vector_density ||
                                 (params->vector_feather && *params->vector_feather > 0));
    // Reached with neither "vstk" nor "vscg", so the fill and the mask parameters decide: an
    // unreadable fill gives a shape without one, a soft mask a fill layer without cached pixels, a
    // pattern a fill layer with them, and any other fill a shape. `apply_vector_mask` later reads
    // the same block as a mask for the fill layers and as an outline for the shapes.
    if (!fill) {
      layer.content = shape(std::nullopt);
    } else if (soft) {
      fill_layer(std::move(*fill), false);
    } else if (std::holds_alternative<corvanthel_doc::Fill::Pattern>(fill->kind)) {
      fill_layer(std::move(*fill), true);
    } else {
      layer.content = shape(std::move(fill));
    }
  } else if (fill_block) {
    if (auto fill = parse_fill()) {
      fill_layer(std::move(*fill), true);
    } else {
      layer_warn(name, fmt::format("unreadable {} fill; imported as pixels",
                                   std::string_view(
                                       reinterpret_cast<const char*>(fill_block->key.data()), 4)));
      layer.content = LayerContent::raster(record_surface(record, name));
    }
  } else {
    layer.content = LayerContent::raster(record_surface(record, name));
  }
  // These two must run in this order and after the content is chosen: `apply_vector_mask` tests
  // whether the content is a shape, and may remove the pixel mask that `apply_common` sets.
  apply_common(layer, record, std::nullopt);
  apply_vector_mask(layer, record);
  return layer;
}

const Ctx::Source* Ctx::source(const std::string& unique_id) {
  // The global blocks are parsed on the first request and the table is kept, even when it is
  // empty. Where two linked files have the same id, the first one stays.
  if (!sources) {
    sources.emplace();
    for (const auto& b : psd.global_blocks) {
      if (!key_is(b.key, "lnk2") && !key_is(b.key, "lnk3") && !key_is(b.key, "lnkD")) continue;
      for (auto& f : linked::parse_linked_files(b.data))
        if (!sources->contains(f.id))
          sources->emplace(std::move(f.id),
                           Source{std::move(f.name), corvanthel_doc::share_bytes(std::move(f.data))});
    }
  }
  const auto it = sources->find(unique_id);
  return it == sources->end() ? nullptr : &it->second;
}

LayerContent Ctx::smart_content(const psd::LayerRecord& record, const psd::TaggedBlock& block,
                                std::string_view name) {
  LayerContent::Smart smart{corvanthel_doc::SmartSource{corvanthel_doc::SmartSource::Embedded{}},
                            {},
                            {},
                            std::nullopt,
                            nullptr,
                            true,
                            std::nullopt,
                            std::nullopt,
                            std::nullopt,
                            std::nullopt};
  std::string unique_id;
  std::optional<blocks::Corners> corners;
  std::optional<corvanthel_geom::warp::Warp> warp;
  // Turned off when the "PlLd" record or its warp is unreadable; then neither the source nor its
  // size is looked up, and the smart object has just its pixels.
  bool contents = true;
  if (key_is(block.key, "PlLd")) {
    auto rec = blocks::plld_record(block.data);
    if (!rec) {
      layer_warn(name,
                 "its placed-layer data (PlLd) could not be read; the smart object's contents are "
                 "unavailable");
      contents = false;
    } else {
      // "PlLd" gives corners rather than a matrix, and the transform from them needs the source's
      // size and the warp, so it is worked out further down, once both are known.
      unique_id = rec->unique_id;
      corners = rec->corners;
      const auto w = blocks::parse_plld_warp(block.data);
      if (const auto* warped = std::get_if<blocks::PlacedWarp::Warped>(&w.kind))
        warp = warped->warp;
      if (std::holds_alternative<blocks::PlacedWarp::Unreadable>(w.kind)) {
        layer_warn(name,
                   "its smart object warp (PlLd) could not be read; the layer keeps its warped "
                   "pixels but its contents are unavailable");
        contents = false;
      }
    }
  } else {
    auto [id, affine] = blocks::parse_smart(block.key, block.data);
    unique_id = std::move(id);
    smart.transform = affine;
    if (auto h = blocks::parse_smart_perspective(block.key, block.data)) smart.perspective = h->h;
    warp = blocks::parse_placed_warp(block.key, block.data);
  }
  smart.warp = warp;
  // The source, shared by every smart object with its unique id, and its size, measured once.
  std::optional<std::pair<double, double>> size;
  if (contents && !unique_id.empty()) {
    const Source* found = source(unique_id);
    if (found)
      smart.source.kind = corvanthel_doc::SmartSource::Embedded{found->name, found->data};
    // The size is remembered by id even when nothing could be measured, so a missing or unreadable
    // source is probed once and not again for each smart object that uses it.
    auto it = sizes.find(unique_id);
    if (it == sizes.end()) {
      std::optional<std::pair<double, double>> measured;
      if (found) {
        const auto probed = linked::source_size_probe(*found->data);
        if (probed && probed->first > 0 && probed->second > 0) measured = probed;
      }
      it = sizes.emplace(unique_id, measured).first;
    }
    size = it->second;
  }
  if (corners) {
    const auto placed = blocks::plld_transform(*corners, size, warp);
    smart.transform = placed.affine;
    if (placed.perspective) smart.perspective = placed.perspective->h;
  }
  Surface pixels = record_surface(record, name);
  // Smart filters come with the placed descriptor; its filter mask and unfiltered pixels sit in
  // the file's filter-effects items under the layer's placed id.
  if (const auto read = smart_filters(record)) {
    smart.smart_filters = read->stack.filters;
    smart.filters_enabled = read->stack.enabled;
    if (!read->placed_id.empty()) {
      const auto item = std::find_if(fx_items.begin(), fx_items.end(),
                                     [&](const auto& i) { return i.id == read->placed_id; });
      if (item != fx_items.end()) {
        auto mask = smart_map::mask_from_item(*item, format.sample, read->stack);
        // There are three outcomes: an error, which is reported; no mask, which is passed over
        // silently; and a mask. With a mask, the stored pixels are replaced by a combination of
        // the unfiltered and the record's pixels under it; without readable unfiltered pixels they
        // stay as they were.
        if (!mask) {
          layer_warn(name, fmt::format("{}; the filter mask was ignored", mask.error()));
        } else if (*mask) {
          smart.filter_mask = **mask;
          if (auto unfiltered = smart_map::unfiltered_from_item(*item, format))
            pixels = smart_map::mask_combine(*unfiltered, pixels, **mask, false);
        }
      }
    }
  }
  smart.cache = std::move(pixels);
  return LayerContent(std::move(smart));
}

void Ctx::apply_common(Layer& layer, const psd::LayerRecord& record,
                       const std::optional<psd::BlendKey>& divider_blend) {
  // The bit means hidden, so a clear bit is a visible layer.
  layer.visible = (record.flags & 2) == 0;
  layer.opacity = static_cast<float>(record.opacity) / 255.0f;
  if (auto p = parsed(find_block(record, "iOpa")))
    if (const auto* f = std::get_if<psd::ParsedBlock::FillOpacity>(&p->value))
      layer.fill_opacity = static_cast<float>(f->value) / 255.0f;
  layer.clipped = record.clipping != 0;
  const psd::BlendKey key = divider_blend ? *divider_blend : record.blend_mode;
  if (auto mode = key.mode()) {
    layer.blend = *mode;
  } else {
    layer.blend = corvanthel_doc::BlendMode::Normal;
    layer_warn(layer.name,
               fmt::format("unknown blend mode {}; using Normal", quoted_key(key.bytes)));
  }
  if (auto p = parsed(find_block(record, "lspf")))
    if (const auto* f = std::get_if<psd::ParsedBlock::Protection>(&p->value)) {
      layer.locks.transparency = (f->flags & 1u) != 0;
      layer.locks.pixels = (f->flags & 2u) != 0;
      layer.locks.position = (f->flags & 4u) != 0;
      layer.locks.artboard = (f->flags & 24u) != 0;
      layer.locks.all = (f->flags & 0x80000000u) != 0;
    }
  // Comes after "lspf" and can just add the lock, so a record flag is not undone by a block that
  // lacks it.
  if (record.flags & 1) layer.locks.transparency = true;
  if (auto p = parsed(find_block(record, "lclr")))
    if (const auto* s = std::get_if<psd::ParsedBlock::SheetColor>(&p->value))
      layer.label = s->code < 8 ? static_cast<corvanthel_doc::LabelColor>(s->code)
                                : corvanthel_doc::LabelColor::None;

  const auto* lmfx = find_block(record, "lmfx");
  const auto* lfx2 = find_block(record, "lfx2");
  const auto* lfxs = find_block(record, "lfxs");
  // The effects are read from the first of "lmfx", "lfx2" and "lfxs" that is present, but the raw
  // bytes come from "lfx2" or "lfxs": "lmfx" is already among the preserved blocks. When the
  // reading fails, at least the on/off state is taken.
  const auto* fx = lmfx ? lmfx : lfx2 ? lfx2 : lfxs;
  if (fx) {
    if (auto style = effects_map::parse_lfx2(fx->data)) {
      layer.effects.enabled = style->first;
      layer.effects.items = std::move(style->second);
    } else {
      layer.effects.enabled = blocks::effects_enabled(fx->data);
    }
    if (const auto* stored = lfx2 ? lfx2 : lfxs)
      layer.effects.psd_raw = corvanthel_doc::share_bytes(stored->data);
  } else if (const auto* lrfx = find_block(record, "lrFX")) {
    const auto divider = divider_of(record);
    const bool folder = divider && (divider->kind.kind == psd::SectionKind::OpenGroup ||
                                    divider->kind.kind == psd::SectionKind::ClosedGroup);
    // For a group's record "lrFX" is not turned into effects; the block itself stays among the
    // preserved ones.
    if (!folder)
      if (auto style = effects_map::parse_lrfx(lrfx->data)) {
        layer.effects.enabled = style->first;
        layer.effects.items = std::move(style->second);
      }
  }
  if (const auto* fxrp = find_block(record, "fxrp"); fxrp && fxrp->data.size() >= 16)
    layer.effects.reference = std::pair{be_f64(fxrp->data, 0), be_f64(fxrp->data, 8)};
  if (const auto* brst = find_block(record, "brst")) {
    // The block is a list of big-endian 32-bit channel numbers, gathered into a bit set: 00000000
    // 00000002 gives bits 0 and 2, that is 5. Numbers from 32 up are skipped, as shifting by them
    // is undefined, and a tail shorter than four bytes is ignored.
    std::uint32_t bits = 0;
    for (std::size_t at = 0; at + 4 <= brst->data.size(); at += 4) {
      const std::uint32_t i = static_cast<std::uint32_t>(brst->data[at]) << 24 |
                              brst->data[at + 1] << 16 | brst->data[at + 2] << 8 |
                              brst->data[at + 3];
      if (i < 32) bits |= 1u << i;
    }
    layer.excluded_channels = bits;
  }
  if (const auto* knko = find_block(record, "knko"); knko && !knko->data.empty())
    layer.knockout = knko->data[0] == 1   ? corvanthel_doc::Knockout::Shallow
                     : knko->data[0] == 2 ? corvanthel_doc::Knockout::Deep
                                          : corvanthel_doc::Knockout::None;
  // A missing or empty block leaves the field at its default, so absence is not the same as a
  // stored zero.
  const auto flag = [&](std::string_view key, bool& field) {
    if (const auto* b = find_block(record, key); b && !b->data.empty()) field = b->data[0] != 0;
  };
  flag("clbl", layer.blend_clipped);
  flag("infx", layer.blend_interior);
  flag("lmgm", layer.mask_hides_effects);
  flag("vmgm", layer.vector_mask_hides_effects);
  layer.blend_if.ranges = blocks::blend_if_from_ranges(record.blending_ranges.bytes);
  if (auto p = parsed(find_block(record, "lyid")))
    if (const auto* id = std::get_if<psd::ParsedBlock::LayerId>(&p->value)) layer.psd_id = id->id;

  const auto* m = record.mask.mask();
  // From here on the method deals with the pixel mask alone and may return early; a property set
  // below would be missed for layers without a mask.
  if (!m) return;
  const auto lists = [&](std::int16_t id) {
    return std::any_of(record.channels.begin(), record.channels.end(),
                       [&](const auto& c) { return c.id == id; });
  };
  std::int16_t id = 0;
  psd::layer::Rect rect;
  std::uint8_t background = 0, flags = 0;
  // Channel -3 is the user's own mask where -2 holds one combined with the vector mask, so it goes
  // first, but it needs both the channel and its `real` rectangle. Otherwise -2 is used, and
  // without either channel there is no mask.
  if (lists(-3) && m->real) {
    id = -3;
    rect = m->real->rect;
    background = m->real->background;
    flags = m->real->flags;
  } else if (lists(-2)) {
    id = -2;
    rect = m->rect;
    background = m->default_color;
    flags = m->flags;
  } else {
    return;
  }
  // The background is the mask's value outside its rectangle: 255 becomes 1.0 and 0 becomes 0.0.
  // With an empty rectangle or an unreadable channel, the mask is this one value everywhere.
  const std::vector<float> fill = {static_cast<float>(background) / 255.0f};
  corvanthel_doc::LayerMask mask{Surface::with_default(channel_format, fill)};
  if (!rect_empty(rect))
    if (auto plane = channel_plane(record, id, layer.name)) {
      const std::array<pixels::Plane, 1> planes = {
          pixels::Plane(std::span<const std::uint8_t>(*plane))};
      const std::array<std::vector<std::uint8_t>, 1> fallbacks = {
          std::vector<std::uint8_t>(pixels::bytes_per_sample(channel_format.sample), 0)};
      const auto w = static_cast<std::size_t>(std::int64_t{rect.right} - rect.left);
      const auto h = static_cast<std::size_t>(std::int64_t{rect.bottom} - rect.top);
      const auto samples =
          pixels::interleave(planes, fallbacks, w * h, channel_format.sample, {false});
      mask.surface.write_interleaved({rect.left, rect.top, rect.right, rect.bottom}, samples);
    }
  mask.surface.prune();
  // Both bits are negative: 2 set means disabled, 1 set means not linked to the layer.
  mask.enabled = (flags & 2) == 0;
  mask.linked = (flags & 1) == 0;
  const auto* params = m->parameters ? &*m->parameters : nullptr;
  // Absent parameters mean full density and no feather, so the mask works unchanged.
  mask.density =
      params && params->user_density ? static_cast<float>(*params->user_density) / 255.0f : 1.0f;
  mask.feather = params && params->user_feather ? static_cast<float>(*params->user_feather) : 0.0f;
  layer.mask = std::move(mask);
}

void Ctx::apply_vector_mask(Layer& layer, const psd::LayerRecord& record) {
  const auto* vsms = find_block(record, "vsms");
  const auto* vmsk = find_block(record, "vmsk");
  const auto* vector_data = vsms ? vsms : vmsk;
  if (!vector_data) return;
  // A shape's outline is its "vsms" block (or, in files that keep a shape's fill in a fill block,
  // its "vmsk"), and only a "vmsk" beside a "vsms" outline is a vector mask of its own: read from
  // the outline's block, the mask would be a copy that stays behind when the outline moves and
  // cuts off an outside stroke. Other layers keep their mask in "vmsk", or in "vsms" in older
  // files.
  const bool shape = std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind);
  // Three cases: a shape with both blocks takes its mask from "vmsk", a shape with one block has
  // an outline and no mask, and any other layer takes the preferred block.
  const auto* block = shape ? (vsms ? vmsk : nullptr) : vector_data;
  if (block) {
    auto read = vector_map::path_from_vmsk(block->data, width, height);
    // An unreadable path ends the method before the pixel mask is touched, since nothing could
    // then draw in its place.
    if (!read) return;
    corvanthel_doc::vector::VectorMask vm;
    vm.path = std::move(read->first);
    if (const auto* rules = find_block(record, vector_map::kFillRulesKey))
      vm.path.fill_rule = vector_map::fill_rules_from_block(rules->data).mask;
    vm.enabled = (read->second & 4u) == 0;
    vm.linked = (read->second & 2u) == 0;
    const auto* m = record.mask.mask();
    const auto* params = m && m->parameters ? &*m->parameters : nullptr;
    vm.density = params && params->vector_density
                     ? static_cast<float>(*params->vector_density) / 255.0f
                     : 1.0f;
    vm.feather =
        params && params->vector_feather ? static_cast<float>(*params->vector_feather) : 0.0f;
    layer.vector_mask = std::move(vm);
  } else if (!vector_map::path_from_vmsk(vector_data->data, width, height)) {
    return;
  }
  // A pixel mask rendered from the vector data goes; the vector data draws it.
  const auto* m = record.mask.mask();
  if (m && (m->flags & 8u) != 0) {
    // With a `real` mask and a channel -3, `apply_common` took the user's own mask rather than the
    // rendered one, so it must not be removed.
    const bool real = m->real && std::any_of(record.channels.begin(), record.channels.end(),
                                             [](const auto& c) { return c.id == -3; });
    if (!real) layer.mask.reset();
  }
}

void apply_link_groups(const std::vector<psd::LayerNode>& nodes, corvanthel_doc::LayerList& layers,
                       const std::vector<std::uint16_t>& ids, std::size_t depth) {
  // Nodes and layers are matched by position, and a cancelled `build` leaves fewer layers than
  // nodes; the shorter list sets the bound.
  const std::size_t n = std::min(nodes.size(), layers.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t index = 0;
    if (const auto* g = std::get_if<psd::LayerNode::Group>(&nodes[i].value)) {
      Layer& layer = layers.mut(i);
      // Below the limit `build_group` made no children, so there is nothing to match.
      if (auto* children = layer.children(); children && depth < kMaxGroupDepth)
        apply_link_groups(g->children, *children, ids, depth + 1);
      index = g->record;
    } else {
      index = std::get<psd::LayerNode::Layer>(nodes[i].value).index;
    }
    Layer& layer = layers.mut(i);
    // `ids` is indexed by record, and 0 means not linked: ids {0, 7, 7} put the layers of records
    // 1 and 2 in group 7 and leave record 0 without one. A record past the end of `ids` also gets
    // none.
    layer.link_group = index < ids.size() && ids[index] != 0
                           ? std::optional<std::uint64_t>(ids[index])
                           : std::nullopt;
  }
}

}  // namespace corvanthel_io::psd_import
