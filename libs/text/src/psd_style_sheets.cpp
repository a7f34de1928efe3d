// Style sheets of type-tool blocks: the normal and named character and paragraph sheets read
// into styles, and the document's named styles written into a block with its runs pointing at
// them.
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_psd/io.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"
#include "engine_values.hpp"

namespace corvanthel_text::psd {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using engine_data::Value;
using namespace values;  // the tree-reading helpers shared with the other type-data sources

namespace {

// An index read for a normal-sheet entry: negative values, other kinds and absence give 0.
std::size_t normal_index(const Value* v) {
  const auto i = index_of(v);
  return i && *i > 0 ? static_cast<std::size_t>(*i) : 0;
}

// Factor from the block's pixel sizes to points: 72 / 300 gives 0.24, so a FontSize of 50 reads as
// 12 pt. Zero, negative, NaN and infinite resolutions give 1, which also keeps the writers, which
// divide by this factor, from dividing by zero.
float scale_of(float resolution) {
  return resolution > 0.0f && std::isfinite(resolution) ? 72.0f / resolution : 1.0f;
}

// A missing Name and one that is not a string both give an empty string, so callers can't tell
// these from a sheet whose name is empty.
std::string name_of(const Value& element) {
  const Value* name = element.get("Name");
  const auto text = name != nullptr ? name->as_str() : std::nullopt;
  return text ? std::string(*text) : std::string();
}

std::string engine_text(const Value& root) {
  const Value* text = root.path({"EngineDict", "Editor", "Text"});
  const auto s = text != nullptr ? text->as_str() : std::nullopt;
  return s ? std::string(*s) : std::string();
}

// The run array of "EngineDict" / `runs`, under non-empty dictionaries.
const Value* run_part(const Value& root, std::string_view runs) {
  const Value* engine = root.get("EngineDict");
  if (!non_empty_dict(engine)) return nullptr;
  const Value* part = engine->get(runs);
  return non_empty_dict(part) ? part : nullptr;
}

// RunLengthArray counts UTF-16 units, while the layer's runs are measured in bytes. The block's
// own text is needed for the conversion, since the byte length of a unit depends on the character
// it belongs to.
std::vector<std::size_t> byte_lengths(const Value& root, const Value* style_run) {
  const auto lengths = arr_f(style_run != nullptr ? style_run->get("RunLengthArray") : nullptr);
  return utf16_to_byte_lengths(engine_text(root), lengths);
}

// The position (counting from 1) of the first definition with `id`.
template <typename Def>
std::optional<std::int64_t> definition_position(const std::vector<Def>& definitions, std::optional<std::uint32_t> id) {
  // Element 0 of a written sheet list is the normal sheet, so the first definition is element 1.
  // An id that no definition carries gives none, and the run is then written without a Parent.
  if (!id) return std::nullopt;
  for (std::size_t k = 0; k < definitions.size(); ++k) {
    if (definitions[k].id == *id) return static_cast<std::int64_t>(k + 1);
  }
  return std::nullopt;
}

// A copy of the normal sheet of `set` to head the new list: element `normal`, or element 0 when
// that is past the end. A set without sheets gets an empty one when definitions follow, so that
// the normal sheet stays at 0 and definition k at k.
Value::Array normal_sheet_list(const Value* set, std::size_t normal, bool definitions_follow) {
  Value::Array out;
  const auto* sheets = array_of(set);
  if (sheets != nullptr && !sheets->empty()) {
    // The sheet is copied, not moved, because `set` still belongs to the resources that
    // write_sheets is reading from.
    out.push_back(normal < sheets->size() ? (*sheets)[normal] : sheets->front());
  } else if (definitions_follow) {
    out.push_back(Value::dict());
  }
  return out;
}

// Replaces both sheet sets with the normal sheet followed by the definitions, in their order.
// Sheets that were named in the block before are dropped, so every run reference into the old sets
// must be cleared or rewritten afterwards; write_style_sheets does this in its run loops.
void write_sheets(Value& resources, const corvanthel_doc::text_styles::TextStyles& styles, float scale) {
  auto fonts = names(resources.get("FontSet"));
  // Both indexes have to be read before the two keys are reset to 0 below, or the wrong element
  // could be copied as the normal sheet.
  const std::size_t normal_char = normal_index(resources.get("TheNormalStyleSheet"));
  const std::size_t normal_para = normal_index(resources.get("TheNormalParagraphSheet"));

  Value::Array chars = normal_sheet_list(resources.get("StyleSheetSet"), normal_char, !styles.character.empty());
  for (const auto& def : styles.character) {
    const T::CharStyle style = styles.resolve_char(std::nullopt, def.id, "Inter");
    const std::string postscript = postscript_for(style);
    // Fonts are only ever appended, so the Font indexes already stored in the normal sheet and in
    // the runs keep their meaning. With two fonts listed, a new one gets index 2, and a later
    // definition with the same font finds it there.
    auto at = std::find(fonts.begin(), fonts.end(), postscript);
    if (at == fonts.end()) at = fonts.insert(fonts.end(), postscript);
    // Parent 0 points at the normal sheet, which normal_sheet_list has put at the head of this
    // list.
    chars.push_back(Value(Value::Dict{
        {"Name", Value::string(def.name)},
        {"Parent", Value::integer(0)},
        {"StyleSheetData", style_sheet_data(style, at - fonts.begin(), scale)},
    }));
  }
  Value::Array paras =
      normal_sheet_list(resources.get("ParagraphSheetSet"), normal_para, !styles.paragraph.empty());
  for (const auto& def : styles.paragraph) {
    paras.push_back(Value(Value::Dict{
        {"Name", Value::string(def.name)},
        {"DefaultStyleSheet", Value::integer(0)},
        {"Parent", Value::integer(0)},
        {"Properties", paragraph_properties(styles.resolve_para(def.id), scale)},
    }));
  }
  // The font list is rebuilt from names alone, in the same order as `fonts`, so the indexes handed
  // out above match the entries written here.
  Value::Array font_set;
  font_set.reserve(fonts.size());
  for (const auto& name : fonts) font_set.push_back(font_entry(name));
  // The sets are stored only after both new lists are complete, because normal_sheet_list reads
  // its source from these same keys.
  resources.set("StyleSheetSet", Value(std::move(chars)));
  resources.set("ParagraphSheetSet", Value(std::move(paras)));
  resources.set("TheNormalStyleSheet", Value::integer(0));
  resources.set("TheNormalParagraphSheet", Value::integer(0));
  resources.set("FontSet", Value(std::move(font_set)));
}

}  // namespace

// Gives one name per element, with an empty string for an element that is no usable dictionary.
// Nothing is skipped, so a position in the result is also the sheet or font index.
std::vector<std::string> names(const Value* value) {
  std::vector<std::string> out;
  if (const auto* elements = array_of(value)) {
    out.reserve(elements->size());
    for (const auto& element : *elements) out.push_back(non_empty_dict(&element) ? name_of(element) : std::string());
  }
  return out;
}

// Resolves a run's sheet reference to an index in `names`, or none when it points at the normal
// sheet or nowhere. With four names and normal 0, Parent 2 gives 2, while Parent 0 and Parent 7
// give none.
std::optional<std::size_t> reference(const Value* ref, std::span<const std::string> names, std::size_t normal) {
  if (!is_dict(ref)) return std::nullopt;
  // A Parent of zero or more decides the outcome alone, even when it is out of range. Name is
  // consulted only when Parent is absent, unreadable or negative.
  if (const auto parent = index_of(ref->get("Parent")); parent && *parent >= 0) {
    const auto i = static_cast<std::uint64_t>(*parent);
    if (i != normal && i < names.size()) return static_cast<std::size_t>(i);
    return std::nullopt;
  }
  const Value* name = ref->get("Name");
  const auto text = name != nullptr ? name->as_str() : std::nullopt;
  if (!text || names.empty()) return std::nullopt;
  // Among sheets sharing a name the first one counts. If that is the normal sheet the result is
  // none, even when a later sheet has the same name.
  const auto at = std::find(names.begin(), names.end(), *text);
  if (at == names.end()) return std::nullopt;
  const auto i = static_cast<std::size_t>(at - names.begin());
  if (i == normal) return std::nullopt;
  return i;
}

// Merges `source` into the dictionary under `key`, creating it when absent. Entries already there
// win, so a run keeps its own values and gains only the missing ones. `source` is taken by value
// so that its entries can be moved out. Nothing changes when `source`, `dict` or the existing
// value under `key` is not a dictionary.
void fill_missing(Value& dict, std::string_view key, Value source) {
  auto* from = source.as<Value::Dict>();
  if (from == nullptr || !is_dict(&dict)) return;
  if (dict.get(key) == nullptr) dict.set(key, Value::dict());
  auto* into = dict.get_mut(key)->as<Value::Dict>();
  if (into == nullptr) return;
  for (auto& entry : *from) {
    const bool present =
        std::any_of(into->begin(), into->end(), [&](const engine_data::Entry& e) { return e.key == entry.key; });
    if (!present) into->push_back(std::move(entry));
  }
}

void remove_key(Value& dict, std::string_view key) {
  auto* entries = dict.as<Value::Dict>();
  if (entries == nullptr) return;
  // A dictionary is a list of entries and may hold a key twice, so all matches are erased;
  // otherwise a second Parent could surface once the first is gone.
  std::erase_if(*entries, [&](const engine_data::Entry& e) { return e.key == key; });
}

// Reads the normal sheets as the basic styles, the other sheets as named styles, and each run's
// reference to them. Gives none when the block or its engine data can't be parsed, or when neither
// resource dictionary is present. Missing sheet sets are no failure: the basic styles then come
// from an empty dictionary.
std::optional<PsdStyleSheets> read_style_sheets(std::span<const std::uint8_t> block, float resolution) {
  const auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  const auto root = engine_data_of(tysh->text);
  if (!root || !non_empty_dict(&*root)) return std::nullopt;
  const Value* resources = root->get("ResourceDict");
  // The second dictionary is a fallback for absence only. A ResourceDict that is present but empty
  // is still the one used, and leads to empty sets.
  if (resources == nullptr) resources = root->get("DocumentResources");
  if (resources == nullptr) return std::nullopt;
  const float scale = scale_of(resolution);

  const auto fonts = names(resources->get("FontSet"));
  // These spans view arrays inside `root`, so they are valid only while `root` lives and is left
  // unmodified.
  std::span<const Value> char_set;
  std::span<const Value> para_set;
  std::size_t normal_char = 0;
  std::size_t normal_para = 0;
  if (non_empty_dict(resources)) {
    if (const auto* a = array_of(resources->get("StyleSheetSet"))) char_set = *a;
    if (const auto* a = array_of(resources->get("ParagraphSheetSet"))) para_set = *a;
    normal_char = normal_index(resources->get("TheNormalStyleSheet"));
    normal_para = normal_index(resources->get("TheNormalParagraphSheet"));
  }
  auto data_at = [](std::span<const Value> set, std::size_t i, std::string_view key) -> const Value* {
    return i < set.size() && is_dict(&set[i]) ? set[i].get(key) : nullptr;
  };
  // A named object, because it stands in for missing sheet data that is passed by reference.
  const Value empty = Value::dict();
  const Value* normal_data = data_at(char_set, normal_char, "StyleSheetData");
  const Value* normal_props = data_at(para_set, normal_para, "Properties");

  PsdStyleSheets out;
  out.basic_char = char_style(nullptr, normal_data != nullptr ? *normal_data : empty, fonts, scale);
  out.basic_para = para_style(nullptr, normal_props != nullptr ? *normal_props : empty, scale);
  // The stored index is the sheet's place in the block, not in `out.chars`. With three sheets and
  // normal 1, the entries carry 0 and 2, the same numbers that `char_refs` uses.
  for (std::size_t i = 0; i < char_set.size(); ++i) {
    if (i == normal_char) continue;
    const Value* own = data_at(char_set, i, "StyleSheetData");
    out.chars.push_back({i, name_of(char_set[i]), char_style(normal_data, own != nullptr ? *own : empty, fonts, scale)});
  }
  for (std::size_t j = 0; j < para_set.size(); ++j) {
    if (j == normal_para) continue;
    const Value* own = data_at(para_set, j, "Properties");
    std::optional<T::CharStyle> default_char;
    const auto d = is_dict(&para_set[j]) ? index_of(para_set[j].get("DefaultStyleSheet")) : std::nullopt;
    // A paragraph sheet gets a default character style only when it names a valid sheet other than
    // the normal one. Otherwise the field stays empty, which leaves callers to fall back on the
    // basic style.
    if (d && *d >= 0 && static_cast<std::uint64_t>(*d) < char_set.size() && static_cast<std::size_t>(*d) != normal_char) {
      const Value* data = data_at(char_set, static_cast<std::size_t>(*d), "StyleSheetData");
      default_char = char_style(normal_data, data != nullptr ? *data : empty, fonts, scale);
    }
    out.paras.push_back({j, name_of(para_set[j]), para_style(normal_props, own != nullptr ? *own : empty, scale),
                         std::move(default_char)});
  }

  // The full name lists, normal sheet included, are needed here so that the indexes in the
  // references agree with those in the block.
  const auto char_names = names(resources->get("StyleSheetSet"));
  const auto para_names = names(resources->get("ParagraphSheetSet"));
  if (const Value* style_run = run_part(*root, "StyleRun")) {
    if (const auto* elements = array_of(style_run->get("RunArray"))) {
      for (const auto& element : *elements) {
        // One element is added per run, none included, so that references stay aligned with the
        // run lengths.
        out.char_refs.push_back(reference(element.get("StyleSheet"), char_names, normal_char));
      }
      out.char_lengths = byte_lengths(*root, style_run);
    }
  }
  if (const Value* para_run = run_part(*root, "ParagraphRun")) {
    if (const auto* elements = array_of(para_run->get("RunArray"))) {
      for (const auto& element : *elements) {
        out.para_refs.push_back(reference(element.get("ParagraphSheet"), para_names, normal_para));
      }
    }
  }
  return out;
}

// True when either set has at least two sheets. A single sheet counts as the normal one, not as a
// named style. Unlike read_style_sheets, this looks at ResourceDict only.
bool has_named_sheets(std::span<const std::uint8_t> block) {
  const auto tysh = parse_tysh(block);
  if (!tysh) return false;
  const auto root = engine_data_of(tysh->text);
  if (!root) return false;
  const Value* resources = root->get("ResourceDict");
  if (!non_empty_dict(resources)) return false;
  const auto* chars = array_of(resources->get("StyleSheetSet"));
  if (chars != nullptr && chars->size() >= 2) return true;
  const auto* paras = array_of(resources->get("ParagraphSheetSet"));
  return paras != nullptr && paras->size() >= 2;
}

// Order matters here: the sheets and fonts are written first, then the runs are pointed at them,
// and last the tree is serialized back into the block. Gives none when the block or its engine
// data can't be parsed. A root that is not a dictionary skips the edits but is still written out.
std::optional<std::vector<std::uint8_t>> write_style_sheets(std::span<const std::uint8_t> block,
                                                            const T::TextLayer& layer,
                                                            const corvanthel_doc::text_styles::TextStyles& styles,
                                                            float resolution) {
  auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  auto parsed = engine_data_of(tysh->text);
  if (!parsed) return std::nullopt;
  Value& root = *parsed;
  const float scale = scale_of(resolution);

  if (is_dict(&root)) {
    for (std::string_view key : {"ResourceDict", "DocumentResources"}) {
      if (Value* resources = root.get_mut(key); is_dict(resources)) write_sheets(*resources, styles, scale);
    }

    // Font names are read back after write_sheets, so they include the fonts it appended. The
    // first dictionary with a FontSet supplies the indexes for runs.
    std::vector<std::string> run_fonts;
    for (std::string_view key : {"ResourceDict", "DocumentResources"}) {
      const Value* resources = root.get(key);
      if (non_empty_dict(resources) && resources->get("FontSet") != nullptr) {
        run_fonts = names(resources->get("FontSet"));
        break;
      }
    }

    const auto runs = layer.char_runs();
    if (const Value* style_run = run_part(root, "StyleRun"); style_run != nullptr) {
      const auto lengths = byte_lengths(root, style_run);
      auto* elements = array_of(root.path_mut({"EngineDict", "StyleRun", "RunArray"}));
      std::size_t start = 0;
      for (std::size_t i = 0; elements != nullptr && i < elements->size(); ++i) {
        // `start` is the byte offset of element i, the sum of the lengths before it: lengths 3, 4,
        // 2 put element 2 at 7. It must advance before any `continue`, or the elements after a
        // skipped one would be matched to the wrong text.
        if (i > 0 && i - 1 < lengths.size()) start += lengths[i - 1];
        Value* sheet = (*elements)[i].get_mut("StyleSheet");
        if (sheet == nullptr) continue;
        // Old references index the sheet list that was just replaced. They go even when the layer
        // has no runs, and both keys go, since reference() would fall back on Name once Parent is
        // missing.
        remove_key(*sheet, "Parent");
        remove_key(*sheet, "Name");
        if (runs.empty()) continue;
        std::size_t end = 0;
        // The last run is the fallback for an element starting at or past the end of the layer's
        // text.
        std::size_t r = runs.size() - 1;
        for (std::size_t k = 0; k < runs.size(); ++k) {
          end += runs[k].first;
          // Picks the first run that ends after `start`. With runs of 5 and 4 bytes, start 4 gives
          // the first and start 5 the second; runs of zero length are passed over.
          if (end > start) {
            r = k;
            break;
          }
        }
        const T::CharStyle& style = runs[r].second;
        if (const auto k = definition_position(styles.character, style.style_sheet)) {
          sheet->set("Parent", Value::integer(*k));
        }
        const auto font = std::find(run_fonts.begin(), run_fonts.end(), postscript_for(style));
        const std::int64_t font_index = font != run_fonts.end() ? font - run_fonts.begin() : 0;
        // The font index computed above takes effect only when the run has no Font of its own.
        fill_missing(*sheet, "StyleSheetData", style_sheet_data(style, font_index, scale));
      }
    }

    const auto paragraphs = layer.paragraph_runs();
    if (run_part(root, "ParagraphRun") != nullptr) {
      auto* elements = array_of(root.path_mut({"EngineDict", "ParagraphRun", "RunArray"}));
      for (std::size_t i = 0; elements != nullptr && i < elements->size(); ++i) {
        Value* sheet = (*elements)[i].get_mut("ParagraphSheet");
        if (sheet == nullptr) continue;
        remove_key(*sheet, "Parent");
        remove_key(*sheet, "Name");
        // Paragraphs are matched by position, not by length. Elements beyond the layer's last
        // paragraph lose their references and get nothing in return.
        if (i >= paragraphs.size()) continue;
        const T::ParagraphStyle& style = paragraphs[i].second;
        if (const auto k = definition_position(styles.paragraph, style.style_sheet)) {
          sheet->set("Parent", Value::integer(*k));
        }
        fill_missing(*sheet, "Properties", paragraph_properties(style, scale));
      }
    }
  }

  std::string text = "\n\n";
  engine_data::write_value(root, 0, text);
  // Only the first EngineData item is replaced; the block's other items go back to write_tysh as
  // they were parsed.
  for (auto& [id, value] : tysh->text.items) {
    if (id.form == P::Id::Form::Name && id.matches("EngineData")) {
      value = P::Value{P::Value::RawData{P::Bytes(text.begin(), text.end())}};
      break;
    }
  }
  return write_tysh(*tysh);
}

}  // namespace corvanthel_text::psd
