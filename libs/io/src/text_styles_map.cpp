// Style sheets of PSD type layers as document style definitions.
#include "text_styles_map.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_text/psd_styles.hpp"

namespace corvanthel_io::text_styles_map {
namespace {

namespace ts = corvanthel_doc::text_styles;
using corvanthel_doc::Layer;
using corvanthel_doc::text::TextLayer;

// The name as a string literal: double quotes, with quotes, backslashes and control characters
// escaped.
std::string quoted_style(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
    // make them pass the test for control characters below 0x20. UTF-8 sequences are therefore
    // copied through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", u);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Takes the map by value, so the caller's copy stays as it was; erasing a name that is absent does
// nothing.
ts::AttrMap without_postscript(ts::AttrMap attrs) {
  attrs.erase("postscript_name");
  return attrs;
}

// One above the largest id in use, so gaps are not refilled: ids 1 and 7 give 8. An empty list
// starts at 1, and a list that already holds the largest 32-bit value gives no id, because adding
// one would wrap to 0.
template <typename Def>
std::optional<std::uint32_t> next_id(const std::vector<Def>& list) {
  std::uint32_t largest = 0;
  for (const auto& d : list) largest = std::max(largest, d.id);
  if (list.empty()) return 1;
  if (largest == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return largest + 1;
}

}  // namespace

std::vector<std::string> import(corvanthel_doc::Document& document) {
  std::vector<std::string> notices;
  // The definitions are worked on outside the document and moved back at the end. Until then
  // document.text_styles is in a moved-from state, so an early return added in between would lose
  // the styles.
  ts::TextStyles styles = std::move(document.text_styles);
  std::unordered_map<std::string, std::uint32_t> char_ids, para_ids;
  // If two existing definitions share a name, the later one in the list is the one that sheets get
  // matched to.
  for (const auto& d : styles.character) char_ids[d.name] = d.id;
  for (const auto& d : styles.paragraph) para_ids[d.name] = d.id;

  // Ids are gathered before a layer is edited, so no walk entry is still in use while layers are
  // changed through layer_at_mut.
  std::vector<corvanthel_doc::LayerId> text_layers;
  for (const auto& e : document.walk())
    if (std::holds_alternative<TextLayer>(e.layer->content.kind))
      text_layers.push_back(e.layer->id);

  for (const auto id : text_layers) {
    const auto path = document.path_of(id);
    if (!path) continue;
    Layer* layer = document.layer_at_mut(*path);
    auto* text = layer ? std::get_if<TextLayer>(&layer->content.kind) : nullptr;
    if (!text || !text->psd_raw) continue;
    const auto raw = text->psd_raw;  // kept alive while the layer changes
    if (!corvanthel_text::psd::has_named_sheets(*raw)) continue;
    const auto sheets = corvanthel_text::psd::read_style_sheets(*raw, document.resolution_dpi);
    if (!sheets) continue;

    // Sheet indexes belong to one layer's type data, so these maps start empty for each layer. The
    // name maps above live across layers, which is how two layers naming the same sheet end up
    // sharing one definition.
    std::map<std::size_t, std::uint32_t> char_map, para_map;
    for (const auto& sheet : sheets->chars) {
      // A definition that already has this name wins, and the sheet's own attributes are not
      // compared with it or merged into it.
      if (auto it = char_ids.find(sheet.name); it != char_ids.end()) {
        char_map[sheet.index] = it->second;
        continue;
      }
      const auto new_id = next_id(styles.character);
      if (!new_id) {
        notices.push_back(
            fmt::format("character style {} was not imported: style id space exhausted",
                        quoted_style(sheet.name)));
        // The sheet gets no entry in char_map, so sheet_of later gives no style sheet for the runs
        // that refer to it.
        continue;
      }
      // The definition holds the sheet's difference from the layer's basic character style, not
      // the full attribute set.
      styles.character.push_back(
          {*new_id, sheet.name,
           without_postscript(ts::diff_attrs(sheet.style, sheets->basic_char))});
      // Recording the name at once lets a later sheet with the same name, in this layer or
      // another, reuse the new id.
      char_ids[sheet.name] = *new_id;
      char_map[sheet.index] = *new_id;
    }
    for (const auto& sheet : sheets->paras) {
      if (auto it = para_ids.find(sheet.name); it != para_ids.end()) {
        para_map[sheet.index] = it->second;
        continue;
      }
      const auto new_id = next_id(styles.paragraph);
      if (!new_id) {
        notices.push_back(
            fmt::format("paragraph style {} was not imported: style id space exhausted",
                        quoted_style(sheet.name)));
        continue;
      }
      // Stays empty when the paragraph sheet has no default character style.
      ts::AttrMap char_attrs;
      if (sheet.default_char)
        char_attrs = without_postscript(ts::diff_attrs(*sheet.default_char, sheets->basic_char));
      styles.paragraph.push_back({*new_id, sheet.name,
                                  ts::diff_attrs(sheet.style, sheets->basic_para),
                                  std::move(char_attrs)});
      para_ids[sheet.name] = *new_id;
      para_map[sheet.index] = *new_id;
    }

    // An absent reference and a reference to a sheet that was not mapped both end as no style
    // sheet.
    const auto sheet_of =
        [](const std::map<std::size_t, std::uint32_t>& map,
           const std::optional<std::size_t>& ref) -> std::optional<std::uint32_t> {
      if (!ref) return std::nullopt;
      auto it = map.find(*ref);
      if (it == map.end()) return std::nullopt;
      return it->second;
    };
    const auto& refs = sheets->char_refs;
    const auto& lengths = sheets->char_lengths;
    // The document's runs need not be cut where the stored spans are, so runs are matched by
    // position. With stored lengths 5 and 3, a run starting at 0 takes reference 0, a run starting
    // at 5 or 6 takes reference 1, and a run starting at 8 or later falls back to the last one.
    if (!refs.empty() && refs.size() == lengths.size()) {
      std::size_t start = 0;
      for (auto& run : text->runs) {
        // The search restarts from the first span for each run. The preset choice covers a run
        // that starts past the end of the spans, and the subtraction relies on refs not being
        // empty.
        std::size_t end = 0, chosen = refs.size() - 1;
        for (std::size_t k = 0; k < lengths.size(); ++k) {
          // The lengths come from the file, so the sum stops at the largest value instead of
          // wrapping to a small one.
          end = end > std::numeric_limits<std::size_t>::max() - lengths[k]
                    ? std::numeric_limits<std::size_t>::max()
                    : end + lengths[k];
          // The strict comparison skips zero-length spans and gives a run that starts on a
          // boundary to the span after it.
          if (end > start) {
            chosen = k;
            break;
          }
        }
        run.style.style_sheet = sheet_of(char_map, refs[chosen]);
        start = start > std::numeric_limits<std::size_t>::max() - run.len
                    ? std::numeric_limits<std::size_t>::max()
                    : start + run.len;
      }
    } else if (!refs.empty() && text->runs.size() == refs.size()) {
      // Without usable lengths, references are paired with runs by index, and this is done just
      // when the counts agree. Otherwise the runs keep the style sheet they had.
      for (std::size_t i = 0; i < refs.size(); ++i)
        text->runs[i].style.style_sheet = sheet_of(char_map, refs[i]);
    }
    // Paragraph references are matched by index alone; if the counts differ, the paragraphs are
    // left untouched.
    const auto& prefs = sheets->para_refs;
    if (!prefs.empty() && text->paragraphs.size() == prefs.size())
      for (std::size_t i = 0; i < prefs.size(); ++i)
        text->paragraphs[i].style.style_sheet = sheet_of(para_map, prefs[i]);
  }
  document.text_styles = std::move(styles);
  return notices;
}

}  // namespace corvanthel_io::text_styles_map
