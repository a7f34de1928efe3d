// PSD export content blocks: a layer's kept blocks written back byte for byte while they still
// read back as the layer, regenerated from the model (over the stored descriptor where the
// mapping can) when it changed; fill, adjustment, text, shape and blend-option blocks.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "adjust_map.hpp"
#include "comps_map.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"
#include "psd_export/ex.hpp"

namespace corvanthel_io::psd_export {

namespace {

using corvanthel_doc::adjust::Adjustment;

constexpr std::array<std::string_view, 3> kFillKeys = {"SoCo", "GdFl", "PtFl"};

template <std::size_t N>
bool key_in(const psd::Key& key, const std::array<std::string_view, N>& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](auto k) { return key_is(key, k); });
}

void remove_all(BlockList& list, std::string_view key) {
  std::erase_if(list, [&](const BlockEntry& e) { return key_is(e.first, key); });
}

// Replaces the first block with the key or appends it.
void replace_or_append(BlockList& list, std::string_view key, Bytes bytes) {
  if (auto* e = first(list, key))
    e->second = std::move(bytes);
  else
    list.emplace_back(key_of(key), std::move(bytes));
}

std::string_view adjustment_label(const Adjustment& a) {
  return corvanthel_doc::adjust::kind_row(a).name;
}

void fill_step(const corvanthel_doc::Fill& fill, BlockList& kept, BlockList& generated) {
  for (const auto& e : kept) {
    if (!key_in(e.first, kFillKeys)) continue;
    if (auto parsed = blocks::parse_fill(e.first, e.second); parsed && *parsed == fill) return;
  }
  std::optional<std::pair<blocks::BlockKey, std::span<const std::uint8_t>>> base;
  for (const auto& e : kept)
    if (key_in(e.first, kFillKeys)) {
      base.emplace(e.first, std::span<const std::uint8_t>(e.second));
      break;
    }
  auto [key, desc] = blocks::fill_to_desc_onto(fill, base);
  std::erase_if(kept, [](const BlockEntry& e) { return key_in(e.first, kFillKeys); });
  psd::VersionedDescriptor vd{16, std::move(desc)};
  Bytes bytes = vd.to_bytes();
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  generated.emplace_back(key, std::move(bytes));
}

// An outline as its block holds it: its records have no fill rule, which travels in the layer's
// fill-rules block, and read back they give the non-zero rule.
corvanthel_doc::vector::Path stored_path(const corvanthel_doc::vector::Path& path) {
  corvanthel_doc::vector::Path p = path;
  p.fill_rule = corvanthel_doc::vector::FillRule::NonZero;
  return p;
}

corvanthel_doc::vector::VectorMask stored_mask(const corvanthel_doc::vector::VectorMask& mask) {
  corvanthel_doc::vector::VectorMask m = mask;
  m.path.fill_rule = corvanthel_doc::vector::FillRule::NonZero;
  return m;
}

// The content blocks of one layer while they are edited: the kept blocks, written back unless
// the layer changed what they hold, and the blocks generated from the model, which come first.
struct ContentParts {
  Ex& ex;
  const Layer& layer;
  BlockList kept;
  BlockList generated;

  [[nodiscard]] std::uint32_t width() const { return ex.doc.size.width; }
  [[nodiscard]] std::uint32_t height() const { return ex.doc.size.height; }

  // The layer's stored blocks, less those every record writes afresh (and the effects blocks
  // when the effects changed).
  void stored_blocks() {
    for (const auto& b : layer.psd_blocks) {
      static constexpr std::array<std::string_view, 9> kDropped = {
          "luni", "lsdk", "lclr", "lsct", "lfxs", "lyid", "lspf", "lfx2", "iOpa"};
      if (key_in(b.key, kDropped)) continue;
      kept.emplace_back(b.key, b.data ? Bytes(b.data->begin(), b.data->end()) : Bytes{});
    }
    if (effects_unchanged(layer) == EffectsState::Changed) {
      remove_all(kept, "lmfx");
      remove_all(kept, "lrFX");
    }
  }

  // An adjustment's blocks stay while one of them reads back as the adjustment; else they are
  // written afresh (a CMYK document's colour mixer with its CMYK matrix).
  void adjustment_blocks(const Adjustment& adj) {
    std::optional<Bytes> cged;
    if (auto* e = first(kept, "CgEd")) cged = e->second;
    const auto mode = adjust_map::mode_class(ex.doc.mode);
    for (const auto& e : kept) {
      if (!key_in(e.first, adjust_map::kBlockKeys)) continue;
      const auto parsed = adjust_map::parse(
          e.first, e.second,
          cged ? std::optional<std::span<const std::uint8_t>>(*cged) : std::nullopt, mode);
      if (parsed == adj) return;
    }
    std::erase_if(kept, [](const BlockEntry& e) {
      return key_in(e.first, adjust_map::kBlockKeys) || key_is(e.first, "CgEd");
    });
    Adjustment written = adj;
    if (auto* mixer = std::get_if<Adjustment::ChannelMixer>(&written.kind);
        mixer && ex.doc.mode == corvanthel_color::ColorMode::Cmyk && !mixer->monochrome &&
        !mixer->cmyk) {
      std::array<std::array<float, 5>, 4> m{};
      for (std::size_t r = 0; r < 3; ++r)
        m[r] = {mixer->matrix[r][0], mixer->matrix[r][1], mixer->matrix[r][2], 0.0f,
                mixer->matrix[r][3]};
      m[3] = {0, 0, 0, 1, 0};
      mixer->cmyk = m;
    }
    auto blocks = adjust_map::write(written);
    if (blocks.empty())
      ex.layer_notice(layer.name, fmt::format("{} adjustment is not yet written to PSD",
                                              adjustment_label(adj)));
    for (auto& b : blocks) generated.push_back(std::move(b));
  }

  // The text block with its style sheets, and the text layer's part in the document's text
  // data: an edit of the text it owns, or an appended copy under a fresh index.
  void text_blocks(const corvanthel_doc::text::TextLayer& text) {
    namespace tp = corvanthel_text::psd;
    const Document& doc = ex.doc;
    TextSync& text_sync = ex.text_sync;
    Bytes data = text.psd_raw ? Bytes(text.psd_raw->begin(), text.psd_raw->end())
                              : tp::build_tysh(text, std::nullopt, ex.resolution);
    if (!doc.text_styles.paragraph.empty() || !doc.text_styles.character.empty() ||
        (!data.empty() && tp::has_named_sheets(data)))
      if (auto styled = tp::write_style_sheets(data, text, doc.text_styles, ex.resolution))
        data = std::move(*styled);
    std::optional<Bytes> imported;
    if (auto* e = first(kept, "TySh")) imported = e->second;
    bool owns = true;
    if (text_sync.has_text_data) {
      owns = false;
      if (text.psd_raw)
        if (auto index = tp::text_index(*text.psd_raw)) {
          auto it = text_sync.owners.find(*index);
          owns = it != text_sync.owners.end() && it->second == layer.id;
        }
    }
    if (!data.empty()) {
      if (!owns) {
        const auto next =
            static_cast<std::int64_t>(text_sync.base_count + text_sync.appends.size());
        if (auto reindexed = tp::set_text_index(data, next)) {
          data = std::move(*reindexed);
          text_sync.appends.push_back({text, data, imported});
        }
      } else {
        if (imported) text_sync.originals.push_back(*imported);
        if (!imported || *imported != data) {
          std::optional<std::int64_t> index;
          if (auto i = tp::text_index(data)) index = *i;
          text_sync.edits.push_back({index, text, data, imported});
        }
      }
      if (auto i = tp::text_index(data)) text_sync.used_indices.push_back(*i);
      set_block(kept, {"TySh"}, std::move(data));
    }
    if (!first(kept, "TySh"))
      ex.layer_notice(layer.name, "text layer written as pixels (no TySh data)");
  }

  // The shape blocks, and the fill block of a shape stored with its fill in a fill block rather
  // than in "vscg".
  void shape_blocks(const corvanthel_doc::vector::ShapeLayer& shape) {
    const bool had_fill =
        !first(kept, "vscg") && std::any_of(kept.begin(), kept.end(), [](const BlockEntry& e) {
          return key_in(e.first, kFillKeys);
        });
    if (shape.path.fill_rule == corvanthel_doc::vector::FillRule::NonZero) {
      vector_map::shape_blocks(shape, kept, width(), height(), ex.resolution);
    } else {
      vector_map::ShapeLayer stored = shape;
      stored.path = stored_path(shape.path);
      vector_map::shape_blocks(stored, kept, width(), height(), ex.resolution);
    }
    if (had_fill && shape.fill) fill_step(*shape.fill, kept, generated);
  }

  // The fill rules of the layer's outlines, which their records cannot hold: kept in place
  // while they still say the same, written for an even-odd outline and removed otherwise.
  void fill_rules() {
    vector_map::FillRules rules;
    if (const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind))
      rules.outline = shape->path.fill_rule;
    if (layer.vector_mask) rules.mask = layer.vector_mask->path.fill_rule;
    if (auto bytes = vector_map::fill_rules_block(rules)) {
      auto* e = first(kept, vector_map::kFillRulesKey);
      if (!e || vector_map::fill_rules_from_block(e->second) != rules)
        replace_or_append(kept, vector_map::kFillRulesKey, std::move(*bytes));
    } else {
      remove_all(kept, vector_map::kFillRulesKey);
    }
  }

  // The effects reference point.
  void reference_point() {
    if (layer.effects.reference) {
      Bytes b;
      psd::put_f64(b, layer.effects.reference->first);
      psd::put_f64(b, layer.effects.reference->second);
      replace_or_append(kept, "fxrp", std::move(b));
    } else {
      remove_all(kept, "fxrp");
    }
  }

  // The blend options, each added only when it differs from the default, and the excluded
  // channels.
  void blend_options() {
    const auto option = [&](std::string_view key, std::uint8_t value, bool append) {
      if (auto* e = first(kept, key))
        e->second = {value, 0, 0, 0};
      else if (append)
        kept.emplace_back(key_of(key), Bytes{value, 0, 0, 0});
    };
    const auto knockout = static_cast<std::uint8_t>(layer.knockout);
    option("knko", knockout, knockout != 0);
    option("clbl", layer.blend_clipped ? 1 : 0, !layer.blend_clipped);
    option("infx", layer.blend_interior ? 1 : 0, layer.blend_interior);
    option("lmgm", layer.mask_hides_effects ? 1 : 0, layer.mask_hides_effects);
    option("vmgm", layer.vector_mask_hides_effects ? 1 : 0, layer.vector_mask_hides_effects);

    if (auto brst = blocks::brst_data(layer.excluded_channels))
      replace_or_append(kept, "brst", std::move(*brst));
    else
      remove_all(kept, "brst");
  }

  // A shape layer's vector mask. The shape's own block ("vsms", else "vmsk") holds its outline and
  // never its mask, which is a "vmsk" block of its own beside a "vsms" outline, even when it
  // follows the outline: a shape kept in a "vmsk" block moves its outline to "vsms" first.
  void shape_vector_mask() {
    const std::uint32_t w = width(), h = height();
    const auto at = [&](std::string_view key) {
      return std::find_if(kept.begin(), kept.end(),
                          [&](const BlockEntry& e) { return key_is(e.first, key); });
    };
    auto own = at("vsms");
    const bool own_is_vsms = own != kept.end();
    if (!own_is_vsms) own = at("vmsk");
    if (own == kept.end()) return;
    // The separate mask: the first "vmsk" beside a "vsms" outline.
    auto separate = own_is_vsms ? at("vmsk") : kept.end();
    if (!layer.vector_mask) {
      if (separate != kept.end()) kept.erase(separate);
      return;
    }
    const auto vm = stored_mask(*layer.vector_mask);
    if (separate != kept.end()) {
      if (!vector_map::vector_mask_block_matches(separate->second, vm, w, h))
        separate->second = vector_map::vector_mask_bytes(vm, w, h);
      return;
    }
    own->first = key_of("vsms");
    kept.emplace_back(key_of("vmsk"), vector_map::vector_mask_bytes(vm, w, h));
  }

  // The vector mask block, kept while it still reads back as the mask.
  void vector_mask() {
    if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind))
      return shape_vector_mask();
    const std::uint32_t w = width(), h = height();
    BlockEntry* vm = nullptr;
    for (auto& e : kept)
      if (key_is(e.first, "vmsk") || key_is(e.first, "vsms")) {
        vm = &e;
        break;
      }
    if (vm && !layer.vector_mask) {
      std::erase_if(kept, [](const BlockEntry& e) {
        return key_is(e.first, "vmsk") || key_is(e.first, "vsms");
      });
    } else if (vm) {
      const auto mask = stored_mask(*layer.vector_mask);
      if (!vector_map::vector_mask_block_matches(vm->second, mask, w, h))
        vm->second = vector_map::vector_mask_bytes(mask, w, h);
    } else if (layer.vector_mask) {
      kept.emplace_back(key_of("vmsk"), vector_map::vector_mask_bytes(*layer.vector_mask, w, h));
    }
  }

  // The artboard block of an artboard group, kept while it reads back as the artboard.
  void artboard() {
    const auto* group = layer.content.as_group();
    if (!group || !group->artboard) {
      std::erase_if(kept, [](const BlockEntry& e) {
        return std::ranges::any_of(comps_map::kArtboardKeys,
                                   [&](const char* key) { return key_is(e.first, key); });
      });
      return;
    }
    // The block the import read the artboard from: the first "artb", failing that the first
    // "artd", failing that the first "abdd". Comparing any other would rewrite an unedited group
    // that carries more than one of them.
    BlockEntry* found = nullptr;
    for (const auto* key : comps_map::kArtboardKeys) {
      const auto at = std::find_if(kept.begin(), kept.end(),
                                   [&](const BlockEntry& e) { return key_is(e.first, key); });
      if (at != kept.end()) {
        found = &*at;
        break;
      }
    }
    const auto parsed = found ? comps_map::parse_artboard(found->second) : std::nullopt;
    if (parsed && *parsed == *group->artboard) return;
    const auto guides = comps_map::guides_in(ex.doc.guides, group->artboard->rect);
    Bytes bytes = comps_map::write_artboard(*group->artboard, guides);
    if (found) {
      found->first = key_of("artb");
      found->second = std::move(bytes);
    } else {
      kept.emplace_back(key_of("artb"), std::move(bytes));
    }
  }

  // The layer's state in each layer comp, when the comps changed since import.
  void layer_comps() {
    if (!ex.comps) return;
    const auto it = ex.kept_ids.find(layer.id);
    const auto cmls =
        comps_map::write_cmls(ex.comps->first, ex.comps->second, layer,
                              static_cast<std::int32_t>(it == ex.kept_ids.end() ? 0 : it->second));
    std::vector<KeptBlock> shared;
    for (auto& e : kept)
      shared.push_back({e.first, corvanthel_doc::share_bytes(std::move(e.second))});
    comps_map::set_cmls(shared, cmls);
    kept.clear();
    for (auto& b : shared)
      kept.emplace_back(b.key, b.data ? Bytes(b.data->begin(), b.data->end()) : Bytes{});
  }

  // The generated blocks, then the kept ones.
  [[nodiscard]] std::vector<psd::TaggedBlock> tagged_blocks() {
    std::vector<psd::TaggedBlock> out;
    for (auto* list : {&generated, &kept})
      for (auto& e : *list) {
        psd::TaggedBlock b;
        b.key = e.first;
        b.data = std::move(e.second);
        out.push_back(std::move(b));
      }
    return out;
  }
};

}  // namespace

std::vector<psd::TaggedBlock> Ex::content_blocks(const Layer& layer) {
  ContentParts parts{*this, layer, {}, {}};
  parts.stored_blocks();
  const auto& kind = layer.content.kind;
  if (const auto* fill = std::get_if<corvanthel_doc::Fill>(&kind))
    fill_step(*fill, parts.kept, parts.generated);
  else if (const auto* adj = std::get_if<Adjustment>(&kind))
    parts.adjustment_blocks(*adj);
  else if (const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&kind))
    parts.text_blocks(*text);
  else if (const auto* smart = std::get_if<corvanthel_doc::LayerContent::Smart>(&kind))
    smart_blocks(layer, *smart, parts.kept);
  else if (const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&kind))
    parts.shape_blocks(*shape);
  parts.reference_point();
  parts.blend_options();
  parts.vector_mask();
  parts.fill_rules();
  parts.artboard();
  parts.layer_comps();
  return parts.tagged_blocks();
}

}  // namespace corvanthel_io::psd_export
