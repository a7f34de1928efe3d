// Export context preparation: the PSD background, the PSD layer id of every layer (imported ids
// kept, never 0 nor repeated), the owners of the kept text objects, the smart-object seeds and
// whether the layer comps must be rewritten.
#include <algorithm>
#include <cstring>

#include "comps_map.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_text/psd.hpp"
#include "psd_export/ex.hpp"

namespace corvanthel_io::psd_export {

// Small helpers match four-character block keys, read big-endian numbers and turn floats into
// bytes, and Ex::prepare uses some of them to fill the state that the layer walk and the resource
// writers read later. document_to_psd_nested calls prepare before any layer record is made,
// because those steps look up ids in kept_ids. Ids are settled in order: imported layer ids, then
// imported divider ids, then fresh ones, all claimed through the shared used_ids set.
bool key_is(const psd::Key& key, std::string_view text) {
  return text.size() == 4 && std::memcmp(key.data(), text.data(), 4) == 0;
}

psd::Key key_of(std::string_view text) {
  psd::Key k{};
  std::memcpy(k.data(), text.data(), 4);
  return k;
}

BlockEntry* first(BlockList& list, std::string_view key) {
  for (auto& e : list)
    if (key_is(e.first, key)) return &e;
  return nullptr;
}

// Overwrites the block of the first candidate found in the list, leaving its key and position
// alone; when none is present, appends one under the first candidate. The candidates must
// therefore not be empty.
void set_block(BlockList& list, std::initializer_list<std::string_view> candidates, Bytes bytes) {
  for (auto key : candidates)
    if (auto* e = first(list, key)) {
      e->second = std::move(bytes);
      return;
    }
  list.emplace_back(key_of(*candidates.begin()), std::move(bytes));
}

// The caller must have checked that four bytes exist from `at`. Bytes 00 00 01 02 give 258.
std::uint32_t be32(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) << 24 |
         static_cast<std::uint32_t>(data[at + 1]) << 16 |
         static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

std::uint32_t kept_seed(const Document& doc) {
  // The first 1044 resource decides: if it has no data or fewer than 4 bytes the seed is 0, and
  // later ones are not tried.
  for (const auto& r : doc.metadata.psd_resources)
    if (r.id == 1044) return r.data && r.data->size() >= 4 ? be32(*r.data, 0) : 0;
  return 0;
}

std::uint8_t unit_byte(float v) {
  // NaN has to be caught here, since clamp would pass it on to the integer cast. 0.5 becomes 127.5
  // and rounds to 128.
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(c * 255.0f)));
}

Bytes padded_fx(const psd::FilterEffects& fx) {
  Bytes out = fx.to_bytes();
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

std::uint32_t Ex::fresh_id() {
  // Advances before testing, so the search starts past the highest id in use that prepare left in
  // next_id.
  do next_id = advance_id(next_id);
  while (used_ids.contains(next_id));
  used_ids.insert(next_id);
  return next_id;
}

void Ex::layer_notice(std::string_view name, std::string_view message) {
  notices.push_back("layer \"" + std::string(name) + "\": " + std::string(message));
}

void Ex::prepare() {
  // The background: the lowest top-level layer when it is a plain locked raster layer.
  if (!doc.layers.empty()) {
    const Layer& l = doc.layers.front();
    if (l.content.as_raster() && l.locks.transparency && l.locks.position &&
        l.blend == corvanthel_doc::BlendMode::Normal && l.opacity >= 1.0f &&
        l.fill_opacity >= 1.0f && !l.clipped && !l.mask && !l.vector_mask &&
        l.effects.items.empty())
      background = l.id;
  }

  const auto walk = doc.walk();
  // When two layers carry the same imported id, the first in walk order keeps it and the other
  // gets a fresh one below.
  for (const auto& e : walk)
    if (e.layer->psd_id && !used_ids.contains(*e.layer->psd_id)) {
      used_ids.insert(*e.layer->psd_id);
      kept_ids[e.layer->id] = *e.layer->psd_id;
    }
  for (const auto& e : walk) {
    const auto* group = e.layer->content.as_group();
    if (!group) continue;
    for (const auto& b : group->divider_blocks)
      if (key_is(b.key, "lyid") && b.data && b.data->size() >= 4) {
        const std::uint32_t id = be32(*b.data, 0);
        if (id != 0 && !used_ids.contains(id)) {
          used_ids.insert(id);
          kept_divider_ids[e.layer->id] = id;
        }
        // Only the first usable "lyid" block counts, even when its id was 0 or already taken.
        break;
      }
  }
  next_id = kept_seed(doc);
  // With a seed of 5 and used ids 3 and 7, next_id becomes 7. Fresh ids must wait until every
  // imported id is claimed, or one could collide with an id still to be kept.
  for (auto id : used_ids) next_id = std::max(next_id, id);
  for (const auto& e : walk)
    if (!kept_ids.contains(e.layer->id)) kept_ids[e.layer->id] = fresh_id();

  // Text owners of a kept "Txt2" block.
  for (const auto& b : doc.metadata.psd_global_blocks) {
    if (!key_is(b.key, "Txt2") || !b.data) continue;
    const auto count = corvanthel_text::psd::txt2_object_count(*b.data);
    if (!count) continue;
    text_sync.has_text_data = true;
    text_sync.base_count = *count;
    for (const auto& e : walk) {
      const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&e.layer->content.kind);
      if (!text || !text->psd_raw) continue;
      const auto index = corvanthel_text::psd::text_index(*text->psd_raw);
      if (!index || *index < 0 || static_cast<std::size_t>(*index) >= *count) continue;
      // Several layers may point at the same text object; the smallest layer id owns it, whatever
      // the walk order.
      auto [it, inserted] = text_sync.owners.emplace(*index, e.layer->id);
      if (!inserted) it->second = std::min(it->second, e.layer->id);
    }
    break;
  }

  // Smart-object seeds.
  for (const auto& b : doc.metadata.psd_global_blocks) {
    if (!b.data) continue;
    if (key_is(b.key, "lnk2") || key_is(b.key, "lnk3") || key_is(b.key, "lnkD") ||
        key_is(b.key, "lnkE"))
      for (auto& id : linked::block_uuids(*b.data)) smart.preserved_ids.insert(std::move(id));
  }
  smart.kept_filter_items = linked::preserved_fx_items(doc.metadata.psd_global_blocks);
  smart.prune_links = true;

  // A filled comps makes kept_resources write resource 1065 anew and leave out the stored copy.
  if (!comps_map::comps_unchanged(doc)) comps.emplace(doc.layer_comps, doc.last_document_state);
}

}  // namespace corvanthel_io::psd_export
