// Global tagged blocks of a PSD export: the kept blocks with patterns and notes settled for the
// document, filter-effects and linked-file blocks pruned to what the written layers use and
// extended with new entries, and the text engine data kept only while its objects still match
// the written type layers.
#include <algorithm>
#include <set>

#include "annotations_map.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_io/pattern_map.hpp"
#include "corvanthel_text/engine_data.hpp"
#include "corvanthel_text/psd.hpp"
#include "psd_export/ex.hpp"

namespace corvanthel_io::psd_export {

namespace {

// A working copy of one tagged block that owns its bytes, so the steps below can replace or drop
// it before the final blocks are padded.
struct Entry {
  psd::Key signature;
  psd::Key key;
  Bytes data;
};

// The four linked-file keys are pruned alike in global_blocks, though only "lnk2" is given new
// files.
bool is_link_key(const psd::Key& key) {
  return key_is(key, "lnk2") || key_is(key, "lnk3") || key_is(key, "lnkD") || key_is(key, "lnkE");
}

// The text data settled for the written type layers; nothing when it must be dropped.
std::optional<Bytes> settle_txt2(const Bytes& data, const TextSync& sync, float resolution) {
  namespace tp = corvanthel_text::psd;
  // When the object count can't be read, the upper bound below is skipped and the other checks
  // still apply.
  const auto count = tp::txt2_object_count(data);
  std::set<std::int64_t> seen;
  for (auto index : sync.used_indices) {
    // A used index must lie in [0, count + appends): with 5 objects and 2 appends, 0 to 6 pass and
    // 7 drops the block.
    if (index < 0) return std::nullopt;
    if (count && static_cast<std::uint64_t>(index) >= *count + sync.appends.size())
      return std::nullopt;
    // Two layers pointing at the same text object also drop the block.
    if (!seen.insert(index).second) return std::nullopt;
  }
  // With nothing to patch or append the bytes go back as they came, without being parsed and
  // rewritten.
  if (sync.edits.empty() && sync.appends.empty()) return data;
  auto tree = tp::parse_txt2(data);
  if (!tree) return std::nullopt;
  for (const auto& edit : sync.edits) {
    const auto index = tp::text_index(edit.data);
    // The index inside the edit's own data has to agree with the one recorded for the layer, or
    // the patch would land on another layer's text object.
    if (!index || !edit.index || *index != *edit.index) return std::nullopt;
    if (!edit.imported) return std::nullopt;
    if (!tp::patch_txt2(*tree, edit.layer, *edit.imported, edit.data, resolution))
      return std::nullopt;
  }
  // This copy is taken after the edits and before the first append, so each append is given the
  // same tree, without the objects appended ahead of it.
  const auto parsed = *tree;
  for (const auto& append : sync.appends) {
    std::vector<psd::Bytes> candidates;
    // The layer's own imported data goes first in the candidates, ahead of the originals.
    if (append.imported) candidates.push_back(*append.imported);
    for (const auto& o : sync.originals) candidates.push_back(o);
    if (!tp::append_txt2(*tree, parsed, append.layer, candidates, append.data, resolution))
      return std::nullopt;
  }
  const std::string text = corvanthel_text::engine_data::write_txt2(*tree);
  return Bytes(text.begin(), text.end());
}

}  // namespace

std::vector<psd::TaggedBlock> global_blocks(Ex& ex) {
  std::vector<Entry> list;
  for (const auto& b :
       annotations_map::export_blocks(ex.doc, pattern_map::export_global_blocks(ex.doc)))
    list.push_back({b.signature, b.key, b.data ? Bytes(b.data->begin(), b.data->end()) : Bytes{}});

  auto& smart = ex.smart;
  // New entries must be written once: the first filter-effects block that parses takes the filter
  // items and the first "lnk2" block takes the linked files. A flag still false after the loop
  // means a block has to be made for them.
  bool fx_taken = false, links_taken = false;
  std::vector<Entry> out;
  for (auto& e : list) {
    if (key_is(e.key, "FEid") || key_is(e.key, "FXid")) {
      auto parsed = psd::FilterEffects::parse(e.data);
      // An unreadable block is kept as it is and leaves fx_taken false, so a later block or a new
      // one receives the filter items.
      if (!parsed) {
        out.push_back(std::move(e));
        continue;
      }
      const std::size_t before = parsed->items.size();
      std::erase_if(parsed->items,
                    [&](const auto& item) { return !smart.kept_filter_ids.contains(item.id); });
      const bool removed = parsed->items.size() != before;
      bool appended = false;
      if (!fx_taken) {
        fx_taken = true;
        for (const auto& item : smart.filter_items) parsed->items.push_back(item);
        appended = !smart.filter_items.empty();
      }
      // A block with nothing removed or added keeps its original bytes instead of being encoded
      // again; one left without items is dropped.
      if (!removed && !appended) {
        out.push_back(std::move(e));
      } else if (!parsed->items.empty()) {
        e.data = padded_fx(*parsed);
        out.push_back(std::move(e));
      }
      continue;
    }
    if (is_link_key(e.key)) {
      // Stays empty for the other link keys and for a second "lnk2", which are then only pruned.
      std::span<const linked::LinkedFile> added;
      if (key_is(e.key, "lnk2") && !links_taken) {
        links_taken = true;
        added = smart.linked_files;
      }
      auto rebuilt = linked::rebuild_block(
          e.data, [&](std::string_view id) { return smart.keep(id); }, added);
      // No result keeps the entry as it stands, while an empty result drops the block.
      if (!rebuilt) {
        out.push_back(std::move(e));
      } else if (!rebuilt->empty()) {
        e.data = std::move(*rebuilt);
        out.push_back(std::move(e));
      }
      continue;
    }
    out.push_back(std::move(e));
  }
  // This waits for the end of the loop, since a "lnk2" block could be the last entry. The encoded
  // files simply follow one another in the data.
  if (!smart.linked_files.empty() && !links_taken) {
    Entry e{psd::key_of("8BIM"), psd::key_of("lnk2"), {}};
    for (const auto& f : smart.linked_files) {
      const Bytes item = linked::encode_linked_file(f);
      e.data.insert(e.data.end(), item.begin(), item.end());
    }
    out.push_back(std::move(e));
  }
  if (!smart.filter_items.empty() && !fx_taken) {
    psd::FilterEffects fx;
    fx.version = 3;
    fx.items = smart.filter_items;
    out.push_back({psd::key_of("8BIM"), psd::key_of("FEid"), padded_fx(fx)});
    // A mask block already among the kept ones is left alone, so the output doesn't get a second
    // one from here.
    if (std::none_of(out.begin(), out.end(), [](const Entry& e) { return key_is(e.key, "FMsk"); }))
      out.push_back({psd::key_of("8BIM"),
                     psd::key_of("FMsk"),
                     {0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x32}});
  }

  // Text engine data.
  std::vector<Entry> settled;
  for (auto& e : out) {
    if (key_is(e.key, "Txt2")) {
      auto data = settle_txt2(e.data, ex.text_sync, ex.resolution);
      // Only the text block is dropped here; the other blocks go on in their order.
      if (!data) continue;
      e.data = std::move(*data);
    }
    settled.push_back(std::move(e));
  }

  std::vector<psd::TaggedBlock> blocks;
  for (auto& e : settled) {
    psd::TaggedBlock b;
    // The "8B64" signature belongs to the large document format, so a plain PSD gets "8BIM"
    // instead.
    b.signature = key_is(e.signature, "8B64") && !ex.psb ? psd::key_of("8BIM") : e.signature;
    b.key = e.key;
    b.data = std::move(e.data);
    // Pads to a multiple of 4: 5 bytes get 3 more, and the outer modulo turns the 4 that 8 bytes
    // would give into 0. The size is read from b.data because e.data has just been moved from.
    b.padding = Bytes((4 - b.data.size() % 4) % 4, 0);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

}  // namespace corvanthel_io::psd_export
