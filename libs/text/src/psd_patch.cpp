// Keeping a stored Txt2 tree in step with the type-tool blocks written for its layers: objects
// are rewritten from copies of their own runs so that keys we do not read travel along, new
// objects and frames are copied from kept ones, and the TextIndex of a block is rewritten.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_psd/io.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"
#include "engine_values.hpp"

namespace corvanthel_text::psd {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using corvanthel_geom::Affine;
using engine_data::Value;
using namespace values;  // the tree-reading helpers shared with the other type-data sources

namespace {

// Run and paragraph lengths are counted in UTF-16 units, not bytes, so a character outside the
// Basic Multilingual Plane counts as 2. The signed type lets the result be summed and compared
// with run lengths directly.
std::int64_t utf16_units(std::string_view text) { return static_cast<std::int64_t>(utf16_length(text)); }

// The EngineData names and the Txt2 key of one kind of run.
struct KindNames {
  std::string_view runs;        // under EngineDict
  std::string_view sheet;       // sheet of a run
  std::string_view attributes;  // attributes of a sheet
  std::string_view sheet_set;   // sheet list in the resources
  std::string_view normal;      // index of the normal sheet in the resources
  std::string_view property;    // Txt2 property dictionary of a run
};

constexpr KindNames kStyleNames{"StyleRun", "StyleSheet", "StyleSheetData", "StyleSheetSet", "TheNormalStyleSheet",
                                "6"};
constexpr KindNames kParagraphNames{"ParagraphRun",      "ParagraphSheet",          "Properties",
                                    "ParagraphSheetSet", "TheNormalParagraphSheet", "5"};

const KindNames& names_of(RunKind kind) { return kind == RunKind::Style ? kStyleNames : kParagraphNames; }

// The Txt2 keys of the attributes that map one to one.
struct AttributeKey {
  std::string_view name;
  std::string_view key;
};

// Names absent from this table are not lost: set_txt2_attr handles FontName, Underline, the two
// colours and AutoKerning by hand. The array size is written out, so a new row needs the count
// raised with it. A count that is too high would leave rows with empty names.
constexpr std::array<AttributeKey, 23> kStyleKeys{{
    {"FontSize", "1"},        {"FauxBold", "2"},           {"FauxItalic", "3"},        {"AutoLeading", "4"},
    {"Leading", "5"},         {"HorizontalScale", "6"},    {"VerticalScale", "7"},     {"Tracking", "8"},
    {"BaselineShift", "9"},   {"FontCaps", "12"},          {"FontBaseline", "13"},     {"Strikethrough", "15"},
    {"Ligatures", "18"},      {"DLigatures", "19"},        {"BaselineDirection", "35"}, {"StyleRunAlignment", "37"},
    {"ContextualLigatures", "20"}, {"Fractions", "23"},    {"Ordinals", "24"},         {"Swash", "25"},
    {"Titling", "26"},        {"StylisticAlternates", "28"}, {"Ornaments", "29"},
}};

// AutoLeading appears in both tables with different keys, "7" here and "4" for styles, which is
// why a lookup needs the run kind as well as the name.
constexpr std::array<AttributeKey, 16> kParagraphKeys{{
    {"Justification", "0"},      {"FirstLineIndent", "1"}, {"StartIndent", "2"},        {"EndIndent", "3"},
    {"SpaceBefore", "4"},        {"SpaceAfter", "5"},      {"AutoLeading", "7"},        {"AutoHyphenate", "9"},
    {"HyphenatedWordSize", "10"}, {"PreHyphen", "11"},     {"PostHyphen", "12"},        {"ConsecutiveHyphens", "13"},
    {"Zone", "14"},              {"WordSpacing", "17"},    {"LetterSpacing", "18"},     {"GlyphSpacing", "19"},
}};

std::optional<std::string_view> txt2_key(std::string_view name, RunKind kind) {
  const std::span<const AttributeKey> table =
      kind == RunKind::Style ? std::span<const AttributeKey>(kStyleKeys) : std::span<const AttributeKey>(kParagraphKeys);
  for (const auto& [n, key] : table) {
    if (n == name) return key;
  }
  // An empty result means there is no one-to-one key; for a style run the caller still tries its
  // special cases.
  return std::nullopt;
}

// If a name occurs twice, the first entry wins. The pointer refers into the list and is valid as
// long as the list is unchanged.
const Value* first_attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& [n, v] : attributes) {
    if (n == name) return &v;
  }
  return nullptr;
}

// The EngineData tree of a block.
std::optional<Value> engine_root(std::span<const std::uint8_t> block) {
  const auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  return engine_data_of(tysh->text);
}

// The font list of a Txt2 tree: "0" / "1" / "0" under non-empty dictionaries.
const Value::Array* font_list(const Value& tree) {
  const Value* resources = tree.get("0");
  if (!non_empty_dict(&tree) || !non_empty_dict(resources)) return nullptr;
  const Value* part = resources->get("1");
  if (!non_empty_dict(part)) return nullptr;
  return array_of(part->get("0"));
}

// The cast is sound because the caller's tree is itself mutable; the const overload does the walk,
// so both versions accept the same shapes.
Value::Array* font_list(Value& tree) { return const_cast<Value::Array*>(font_list(std::as_const(tree))); }

// The TextIndex of a block is a position in this list, so entries are replaced in place or
// appended, never reordered.
const Value::Array* object_list(const Value& tree) {
  const Value* part = tree.get("1");
  return is_dict(part) ? array_of(part->get("1")) : nullptr;
}

Value::Array* object_list(Value& tree) { return const_cast<Value::Array*>(object_list(std::as_const(tree))); }

// object_frame returns positions in this list, and set_object_frame stores them.
const Value::Array* frame_list(const Value& tree) { return array_of(tree.path({"0", "8", "0"})); }

Value::Array* frame_list(Value& tree) { return const_cast<Value::Array*>(frame_list(std::as_const(tree))); }

// The path matches the shape of the entries that add_txt2_fonts builds. An entry without a string
// at that place matches no name.
bool font_named(const Value& entry, std::string_view name) {
  if (!is_dict(&entry)) return false;
  const Value* n = entry.path({"0", "0", "0"});
  return n != nullptr && n->as_str() == name;
}

// The names in which two attribute lists differ, sorted by their bytes.
std::vector<std::string> difference(const Attributes& a, const Attributes& b) {
  std::vector<std::string> all;
  for (const auto& [n, v] : a) all.push_back(n);
  for (const auto& [n, v] : b) all.push_back(n);
  std::sort(all.begin(), all.end());
  // A name present in both lists was collected twice. It must count once, because txt2_runs uses
  // the size of the result as the distance between two lists.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<std::string> out;
  for (auto& name : all) {
    const Value* x = first_attribute(a, name);
    const Value* y = first_attribute(b, name);
    // A name that only one list has also counts as a difference. For {FontSize 12, Tracking 0}
    // against {FontSize 12, Leading 14} the result is Leading and Tracking, a distance of 2.
    if (x != nullptr && y != nullptr && same_value(*x, *y)) continue;
    out.push_back(std::move(name));
  }
  return out;
}

// A boolean switch given as a boolean or an integer (on when not 0).
std::optional<bool> switch_of(const Value& v) {
  if (const auto* b = v.as<bool>()) return *b;
  if (const auto* i = v.as<std::int64_t>()) return *i != 0;
  return std::nullopt;
}

// Kind 1 marks a box frame. A missing kind compares unequal to 1, so such a frame is not taken for
// a box.
bool is_box_frame(const Value* data) { return data != nullptr && index_of(data->path({"2", "0"})) == 1; }

// The text of a stored object matches the layer's: one final CR dropped, CR read as LF.
bool text_matches(std::string_view object_text, std::string_view layer_text) {
  // At most one CR goes: "ab\r\r" becomes "ab\r" and then matches a layer text of "ab\n".
  if (!object_text.empty() && object_text.back() == '\r') object_text.remove_suffix(1);
  // CR and LF are one byte each, so reading one as the other keeps the length and unequal sizes
  // can be rejected at once.
  if (object_text.size() != layer_text.size()) return false;
  for (std::size_t i = 0; i < object_text.size(); ++i) {
    const char c = object_text[i] == '\r' ? '\n' : object_text[i];
    if (c != layer_text[i]) return false;
  }
  return true;
}

// Counts paragraphs, including an empty last one: "a\nb\n" gives 3 and an empty text gives 1.
std::size_t piece_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Dense ids of attribute lists: equal lists (same names, structurally equal values, in order)
// share an id. The lists must outlive the ids.
class DistinctAttributes {
 public:
  // The serialized list only selects a bucket; the exact comparison inside the bucket decides. New
  // ids are handed out as 0, 1, 2 and so on, which lets callers use them as vector positions and
  // grow the vector when a new id appears.
  std::size_t id(const Attributes& attributes) {
    std::string key;
    for (const auto& [name, value] : attributes) {
      key += name;
      // The zero bytes keep name and value apart, so that a name ending in a digit does not run
      // into the number that follows it.
      key += '\0';
      engine_data::write_compact(value, key);
      key += '\0';
    }
    auto& bucket = buckets_[key];
    for (const std::size_t i : bucket) {
      if (*lists_[i] == attributes) return i;
    }
    // The address is stored, not a copy, so a list that moved or died would leave a dangling
    // pointer for later comparisons.
    lists_.push_back(&attributes);
    bucket.push_back(lists_.size() - 1);
    return lists_.size() - 1;
  }

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> buckets_;
  std::vector<const Attributes*> lists_;
};

}  // namespace

// Compares by meaning rather than by stored type: integer 12 equals real 12.0, and dictionaries
// match in whatever order their entries stand. Booleans are not numbers here, so true and 1 go to
// the exact comparison at the end.
bool same_value(const Value& a, const Value& b) {
  const bool a_number = a.as<std::int64_t>() != nullptr || a.as<double>() != nullptr;
  const bool b_number = b.as<std::int64_t>() != nullptr || b.as<double>() != nullptr;
  if (a_number && b_number) {
    const double x = *a.as_f64();
    const double y = *b.as_f64();
    // The tolerance is relative, with a floor of 0.0001 for small numbers. For 12 and 12.001 it is
    // about 0.0012, so they are the same; 12 and 12.01 differ. A NaN fails the comparison and so
    // differs from every number.
    return std::fabs(x - y) <= std::max({std::fabs(x), std::fabs(y), 1.0}) * 0.0001;
  }
  const auto* da = a.as<Value::Dict>();
  const auto* db = b.as<Value::Dict>();
  if (da != nullptr && db != nullptr) {
    // With the sizes equal, it is enough to look for a partner for each entry of the first
    // dictionary. Nested values go through the same tolerant comparison.
    if (da->size() != db->size()) return false;
    return std::all_of(da->begin(), da->end(), [&](const engine_data::Entry& e) {
      return std::any_of(db->begin(), db->end(), [&](const engine_data::Entry& f) {
        return f.key == e.key && same_value(e.value, f.value);
      });
    });
  }
  const auto* aa = a.as<Value::Array>();
  const auto* ab = b.as<Value::Array>();
  if (aa != nullptr && ab != nullptr) {
    if (aa->size() != ab->size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i) {
      if (!same_value((*aa)[i], (*ab)[i])) return false;
    }
    return true;
  }
  return a == b;
}

// Converts a scalar to the type already stored under a key, so that a rewrite does not change that
// type. For 12.6 an integer slot receives 13, a real slot 12.6 and a boolean slot true. Strings,
// names, arrays and dictionaries give no result.
std::optional<Value> typed_like(const Value& value, const Value* current) {
  double v = 0.0;
  if (const auto* i = value.as<std::int64_t>()) {
    v = static_cast<double>(*i);
  } else if (const auto* d = value.as<double>()) {
    v = *d;
  } else if (const auto* b = value.as<bool>()) {
    v = *b ? 1.0 : 0.0;
  } else {
    return std::nullopt;
  }
  // Infinity and NaN are refused before the rounding and the integer cast below, which have no
  // meaningful result for NaN.
  if (!std::isfinite(v)) return std::nullopt;
  // With nothing stored yet there is no type to follow, and the value keeps its own.
  if (current == nullptr) return value;
  if (current->as<std::int64_t>() != nullptr) {
    // The clamp keeps the number well inside the 64-bit range, since casting an out-of-range
    // double to an integer is undefined. Halves round away from zero, so 2.5 becomes 3.
    return Value::integer(static_cast<std::int64_t>(std::clamp(std::round(v), -1e15, 1e15)));
  }
  if (current->as<double>() != nullptr) return Value::real(v);
  if (current->as<bool>() != nullptr) return Value::boolean(v != 0.0);
  return value;
}

// Resolves the runs of a block into complete attribute lists: the normal sheet supplies the
// defaults, the run's own sheet overrides them, and fonts are given by name. Because the lists are
// complete, runs of two different blocks can be compared attribute by attribute.
std::optional<std::vector<EdRun>> ed_runs(std::span<const std::uint8_t> block, RunKind kind) {
  const KindNames& kind_names = names_of(kind);
  const auto root = engine_root(block);
  if (!root) return std::nullopt;

  // DocumentResources is consulted only when the key ResourceDict is absent, not when its value
  // has the wrong type.
  const Value* resources = root->get("ResourceDict");
  if (resources == nullptr) resources = root->get("DocumentResources");

  const auto fonts = is_dict(resources) ? names(resources->get("FontSet")) : std::vector<std::string>();

  const Value* base = nullptr;
  if (is_dict(resources)) {
    // A missing or negative index of the normal sheet is read as 0, and one past the end of the
    // sheet list falls back to the first sheet below. With 2 sheets, index 5 therefore selects
    // sheet 0.
    const std::int64_t w = std::max<std::int64_t>(index_of(resources->get(kind_names.normal)).value_or(0), 0);
    if (const auto* sheets = array_of(resources->get(kind_names.sheet_set)); sheets != nullptr && !sheets->empty()) {
      const Value& sheet = static_cast<std::uint64_t>(w) < sheets->size() ? (*sheets)[static_cast<std::size_t>(w)]
                                                                           : sheets->front();
      base = is_dict(&sheet) ? sheet.get(kind_names.attributes) : nullptr;
      if (!is_dict(base)) base = nullptr;
    }
  }

  const Value* engine = root->get("EngineDict");
  const Value* run = is_dict(engine) ? engine->get(kind_names.runs) : nullptr;
  if (!is_dict(run)) return std::nullopt;
  const auto* lengths = array_of(run->get("RunLengthArray"));
  const auto* elements = array_of(run->get("RunArray"));
  if (lengths == nullptr || elements == nullptr) return std::nullopt;

  std::vector<EdRun> out;
  // A length without an element, or an element without a length, has no partner and is ignored.
  const std::size_t count = std::min(lengths->size(), elements->size());
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto length = (*lengths)[i].as_f64();
    // Writing the range test as a negation also rejects NaN. The upper bound protects the cast and
    // keeps the sums of run ends in txt2_runs small. One bad length discards the whole result,
    // since every later run would start at the wrong place.
    if (!length || !(*length >= 0.0 && *length <= 1e9)) return std::nullopt;
    EdRun r;
    r.length = static_cast<std::int64_t>(*length);
    // The defaults go in first so that the run's own values can replace them: a default FontSize
    // of 12 with an own FontSize of 24 leaves a single entry of 24.
    if (base != nullptr) {
      for (const auto& e : *base->as<Value::Dict>()) r.attributes.emplace_back(e.key, e.value);
    }
    const Value& element = (*elements)[i];
    const Value* sheet = is_dict(&element) ? element.get(kind_names.sheet) : nullptr;
    const Value* own = is_dict(sheet) ? sheet->get(kind_names.attributes) : nullptr;
    if (is_dict(own)) {
      for (const auto& e : *own->as<Value::Dict>()) {
        auto at = std::find_if(r.attributes.begin(), r.attributes.end(), [&](const auto& p) { return p.first == e.key; });
        if (at != r.attributes.end()) {
          at->second = e.value;
        } else {
          r.attributes.emplace_back(e.key, e.value);
        }
      }
    }
    // A font index has meaning only within the FontSet of its own block. Replacing it with
    // FontName lets old and new runs be compared even when their font sets are ordered
    // differently.
    if (kind == RunKind::Style) {
      auto font = std::find_if(r.attributes.begin(), r.attributes.end(), [](const auto& p) { return p.first == "Font"; });
      if (font != r.attributes.end()) {
        const auto index = index_of(&font->second);
        std::string name;
        // An index outside the font set leaves the name empty, and add_txt2_fonts skips empty
        // names.
        if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < fonts.size()) {
          name = fonts[static_cast<std::size_t>(*index)];
        }
        // The index has to be read before this point, because erasing invalidates the iterator.
        // The name is then added at the end of the list.
        r.attributes.erase(font);
        r.attributes.emplace_back("FontName", Value::string(std::move(name)));
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Appends the fonts that the block's runs use and the tree does not have yet. Nothing is inserted
// or reordered, so font indices already stored in the tree keep their meaning. Every failing
// return comes before the first append, which leaves the list untouched on failure.
bool add_txt2_fonts(Value& tree, std::span<const std::uint8_t> block) {
  const auto root = engine_root(block);
  if (!root) return false;
  const Value::Array* descriptions = nullptr;
  if (const Value* resources = root->get("ResourceDict"); non_empty_dict(resources)) {
    descriptions = array_of(resources->get("FontSet"));
  }
  const auto runs = ed_runs(block, RunKind::Style);
  if (!runs) return false;
  Value::Array* list = font_list(tree);
  if (list == nullptr) return false;
  for (const auto& run : *runs) {
    const Value* wanted = first_attribute(run.attributes, "FontName");
    const auto name = wanted != nullptr ? wanted->as_str() : std::nullopt;
    if (!name || name->empty()) continue;
    // The search covers entries appended in earlier rounds too, so two runs with the same new font
    // add it once.
    if (std::any_of(list->begin(), list->end(), [&](const Value& e) { return font_named(e, *name); })) continue;
    // Type 1 stands when no description carries this name or when its FontType is not a number.
    std::int64_t type = 1;
    if (descriptions != nullptr) {
      for (const auto& d : *descriptions) {
        const Value* n = non_empty_dict(&d) ? d.get("Name") : nullptr;
        if (n == nullptr || n->as_str() != name) continue;
        if (const Value* t = d.get("FontType")) {
          if (const auto* i = t->as<std::int64_t>()) {
            type = *i;
          } else if (const auto* f = t->as<double>()) {
            type = corvanthel_base::saturating_cast<std::int64_t>(*f);
          }
        }
        // The first description with the right name decides, even if it has no usable FontType.
        break;
      }
    }
    // The name sits at "0" / "0" / "0", where font_named looks for it; set_txt2_attr depends on
    // that to find the new font.
    list->push_back(Value(Value::Dict{
        {"0", Value(Value::Dict{{"99", Value::name("CoolTypeFont")},
                                {"0", Value(Value::Dict{{"0", Value::string(std::string(*name))},
                                                        {"2", Value::integer(type)}})}})}}));
  }
  return true;
}

// Writes one EngineData attribute into the property dictionary of a Txt2 run. False means the
// attribute cannot be expressed there, and txt2_runs then gives up the whole rewrite rather than
// storing a run that disagrees with its block. The tree is needed only to look up fonts.
bool set_txt2_attr(Value& properties, std::string_view name, const Value& value, RunKind kind, const Value& tree) {
  // Only a dictionary can take the attribute.
  if (!is_dict(&properties)) return false;
  if (const auto key = txt2_key(name, kind)) {
    // Arrays, such as the three values of a spacing attribute, are stored as they are, because
    // typed_like accepts scalars only.
    if (value.as<Value::Array>() != nullptr) {
      properties.set(*key, value);
      return true;
    }
    auto converted = typed_like(value, properties.get(*key));
    if (!converted) return false;
    properties.set(*key, std::move(*converted));
    return true;
  }
  // The special cases below belong to style runs, so a paragraph attribute missing from the table
  // ends here.
  if (kind == RunKind::Paragraph) return false;
  if (name == "FontName") {
    const auto text = value.as_str();
    const Value::Array* list = font_list(tree);
    if (!text || list == nullptr) return false;
    const auto at = std::find_if(list->begin(), list->end(), [&](const Value& e) { return font_named(e, *text); });
    // The font has to be in the list already, so add_txt2_fonts must have run on the list this
    // tree holds before any run is rewritten.
    if (at == list->end()) return false;
    properties.set("0", Value::integer(at - list->begin()));
    return true;
  }
  if (name == "Underline") {
    const auto on = switch_of(value);
    if (!on) return false;
    // On is written as 2 and off as 0, then fitted to the stored type: over a boolean, 2 becomes
    // true, and over a real it becomes 2.0.
    auto converted = typed_like(Value::integer(*on ? 2 : 0), properties.get("16"));
    if (!converted) return false;
    properties.set("16", std::move(*converted));
    return true;
  }
  if (name == "FillColor" || name == "StrokeColor") {
    // A colour is changed in place and never created, so a run without a stored colour dictionary
    // makes the attribute fail.
    Value* colour = properties.get_mut(name == "FillColor" ? "53" : "54");
    Value* inner = is_dict(colour) ? colour->get_mut("0") : nullptr;
    const Value* values = value.get("Values");
    // The colour is written into the inner dictionary; anything else could not take it.
    if (!is_dict(inner) || values == nullptr) return false;
    inner->set("1", *values);
    // Type is optional in the new value; without it the stored "0" stays.
    if (const Value* type = value.get("Type")) inner->set("0", *type);
    return true;
  }
  if (name == "AutoKerning") {
    const auto on = switch_of(value);
    if (!on) return false;
    // Switching on keeps a stored mode of 2 or more and otherwise writes 1. A stored 2 stays 2
    // when on; switching off writes 0, after which switching on again gives 1.
    std::int64_t mode = index_of(properties.get("11")).value_or(1);
    if (mode < 2) mode = 1;
    properties.set("11", Value::integer(*on ? mode : 0));
    return true;
  }
  return false;
}

// Builds the stored runs for the new text. Each new run starts as a copy of the stored run whose
// old attributes are closest to the new ones, and only the differing attributes are written into
// it. One failure discards the whole array, so the caller never receives a partial one.
std::optional<Value::Array> txt2_runs(const Value& tree, std::span<const Value> stored, RunKind kind,
                                      std::span<const std::uint8_t> old_block, std::span<const std::uint8_t> new_block,
                                      const std::optional<std::vector<std::int64_t>>& paragraph_lengths,
                                      std::int64_t expected_total) {
  const KindNames& kind_names = names_of(kind);
  const auto old = ed_runs(old_block, kind);
  if (!old) return std::nullopt;

  // Each stored run with the attributes of the old run at its start. Stored runs whose old
  // attributes are equal differ alike from every new run, and the earliest of them wins a tie,
  // so only the first of each is kept.
  struct Record {
    // Both pointers refer into data owned elsewhere, the resolved old runs and the caller's stored
    // runs, and neither may change while records are in use.
    const Attributes* attributes;
    const Value* run;
  };
  std::vector<Record> records;
  DistinctAttributes old_lists;
  std::vector<bool> recorded;
  std::vector<std::int64_t> old_ends;
  std::int64_t end = 0;
  // Each entry is the position just past its run, so lengths 3 and 4 give the ends 3 and 7.
  for (const auto& r : *old) old_ends.push_back(end += r.length);  // each length is at most 1e9
  std::int64_t p = 0;
  for (const auto& run : stored) {
    // Tested inside the loop, so an empty old list is a failure only when there is a stored run to
    // match with it.
    if (old->empty()) return std::nullopt;
    // Finds the first run ending after p. With ends 3 and 7, position 2 lies in run 0 and position
    // 3 in run 1; runs of length zero are passed over. A position past the last end uses the last
    // run.
    const auto at = std::upper_bound(old_ends.begin(), old_ends.end(), p);
    const std::size_t k = at == old_ends.end() ? old->size() - 1 : static_cast<std::size_t>(at - old_ends.begin());
    const std::size_t id = old_lists.id((*old)[k].attributes);
    if (id >= recorded.size()) recorded.resize(id + 1, false);
    if (!recorded[id]) {
      records.push_back(Record{&(*old)[k].attributes, &run});
      recorded[id] = true;
    }
    const auto length = is_dict(&run) ? index_of(run.get("1")) : std::nullopt;
    // A stored run without a valid length makes the positions of all later ones unknown, so
    // matching cannot continue.
    if (!length || *length < 0 || __builtin_add_overflow(p, *length, &p)) return std::nullopt;
  }

  auto fresh = ed_runs(new_block, kind);
  if (!fresh) return std::nullopt;
  // Paragraph runs are recut to one run per paragraph of the new text, each with the attributes
  // found at its start. Block runs of 6 and 4 units with paragraphs of 3, 3 and 4 start at 0, 3
  // and 6 and take runs 0, 0 and 1. Style runs keep the lengths from the block.
  if (kind == RunKind::Paragraph && paragraph_lengths) {
    std::vector<std::int64_t> ends;
    end = 0;
    for (const auto& r : *fresh) ends.push_back(end += r.length);
    std::vector<EdRun> cut;
    std::int64_t q = 0;
    for (const std::int64_t length : *paragraph_lengths) {
      // With no runs to take attributes from, the cut stays empty and the sum check at the end
      // rejects it for any text total above zero.
      if (fresh->empty()) break;
      const auto at = std::upper_bound(ends.begin(), ends.end(), q);
      const std::size_t k = at == ends.end() ? fresh->size() - 1 : static_cast<std::size_t>(at - ends.begin());
      cut.push_back(EdRun{length, (*fresh)[k].attributes});
      q = corvanthel_base::saturating_add(q, length);
    }
    *fresh = std::move(cut);
  }

  // The rewritten run of each distinct list of new attributes, made once.
  DistinctAttributes new_lists;
  std::vector<std::optional<Value>> rewritten;
  Value::Array out;
  std::int64_t sum = 0;
  for (const auto& [length, attributes] : *fresh) {
    // A run of length zero covers no text and would add an entry without effect on the sum.
    if (length == 0) continue;
    if (records.empty()) return std::nullopt;
    const std::size_t id = new_lists.id(attributes);
    if (id >= rewritten.size()) rewritten.resize(id + 1);
    if (!rewritten[id]) {
      const Record* best = nullptr;
      std::vector<std::string> best_difference;
      for (const auto& record : records) {
        auto d = difference(*record.attributes, attributes);
        // The strict comparison keeps the earliest record on a tie: for distances 2, 1 and 1 the
        // second record is chosen.
        if (best == nullptr || d.size() < best_difference.size()) {
          best = &record;
          best_difference = std::move(d);
        }
      }
      // The whole run is copied, including keys that appear in neither table, and this is how they
      // survive the rewrite.
      Value run = *best->run;
      for (const auto& name : best_difference) {
        const Value* wanted = first_attribute(attributes, name);
        // An attribute that the old run had and the new one lacks has no value to write, so the
        // copied run keeps what it stored.
        if (wanted == nullptr) continue;
        Value* content = non_empty_dict(&run) ? run.get_mut("0") : nullptr;
        Value* holder = non_empty_dict(content) ? content->get_mut("0") : nullptr;
        if (!is_dict(holder)) return std::nullopt;
        // A run may lack the property dictionary; an empty one is added so that the attributes
        // have a place to go.
        if (holder->get(kind_names.property) == nullptr) {
          holder->as<Value::Dict>()->push_back(engine_data::Entry{std::string(kind_names.property), Value::dict()});
        }
        if (!set_txt2_attr(*holder->get_mut(kind_names.property), name, *wanted, kind, tree)) return std::nullopt;
      }
      rewritten[id] = std::move(run);
    }
    // The cached run is copied again because runs with equal attributes can still differ in
    // length.
    Value copy = *rewritten[id];
    copy.set("1", Value::integer(length));
    if (__builtin_add_overflow(sum, length, &sum)) return std::nullopt;
    out.push_back(std::move(copy));
  }
  // The runs must cover the text exactly, including its final CR. A mismatch means that the block
  // and the text do not belong together.
  if (sum != expected_total) return std::nullopt;
  return out;
}

// Returns the position and a rewritten copy of the object that the old block names; the given tree
// is not modified. The old block explains the stored runs and the new block supplies the wanted
// attributes. The fonts of the new block must already be in the tree's list.
std::optional<std::pair<std::size_t, Value>> patched_object(const Value& tree, std::string_view new_text,
                                                            std::span<const std::uint8_t> old_block,
                                                            std::span<const std::uint8_t> new_block, float resolution) {
  const auto index = text_index(old_block);
  if (!index || *index < 0) return std::nullopt;
  auto layer = text_layer_from_tysh(old_block, resolution);
  if (!layer) return std::nullopt;
  apply_txt2(*layer, old_block, tree);

  const auto* objects = object_list(tree);
  const auto i = static_cast<std::size_t>(*index);
  if (!is_dict(&tree) || objects == nullptr || i >= objects->size() || !non_empty_dict(&(*objects)[i])) {
    return std::nullopt;
  }
  Value object = (*objects)[i];
  Value* content = object.get_mut("0");
  if (!non_empty_dict(content)) return std::nullopt;
  const Value* stored_text = content->get("0");
  const auto text = stored_text != nullptr ? stored_text->as_str() : std::nullopt;
  // The index alone does not prove that the object belongs to this layer. If the texts disagree,
  // rewriting could overwrite another layer's object, so nothing is returned.
  if (!text || !text_matches(*text, layer->text)) return std::nullopt;

  // The extra unit is the CR that ends the stored text: "ab" gives 3 and an empty text gives 1.
  const std::int64_t total = utf16_units(new_text) + 1;
  std::vector<std::int64_t> paragraphs;
  for (std::size_t start = 0;;) {
    const std::size_t lf = new_text.find('\n', start);
    // Each paragraph includes its own terminator, so "ab\ncd" gives 3 and 3, which adds up to the
    // total of 6. A trailing LF opens an empty paragraph of length 1.
    paragraphs.push_back(utf16_units(new_text.substr(start, lf == std::string_view::npos ? lf : lf - start)) + 1);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }

  // The stored runs are read through pointers into the copied object, so both new arrays are
  // finished before anything in that object is overwritten.
  const auto* stored_style = array_of(content->path({"6", "0"}));
  if (stored_style == nullptr) return std::nullopt;
  auto style = txt2_runs(tree, *stored_style, RunKind::Style, old_block, new_block, std::nullopt, total);
  if (!style) return std::nullopt;
  const auto* stored_para = array_of(content->path({"5", "0"}));
  if (stored_para == nullptr) return std::nullopt;
  auto para = txt2_runs(tree, *stored_para, RunKind::Paragraph, old_block, new_block, paragraphs, total);
  if (!para) return std::nullopt;

  std::string written(new_text);
  // This reverses the reading in text_matches: LF is stored as CR, and one final CR is added.
  std::replace(written.begin(), written.end(), '\n', '\r');
  written += '\r';
  content->set("0", Value::string(std::move(written)));
  content->get_mut("6")->set("0", Value(std::move(*style)));
  Value* para_part = content->get_mut("5");
  if (para_part == nullptr) return std::nullopt;
  para_part->set("0", Value(std::move(*para)));

  Value* layout = object.get_mut("1");
  if (layout == nullptr) return std::nullopt;
  // The layout may hold one entry per paragraph. Where that list is absent it is left so; where it
  // is present it must agree with the new paragraphs.
  if (Value* lines_part = layout->get_mut("1"); lines_part != nullptr && lines_part->get("0") != nullptr) {
    const auto* lines = array_of(lines_part->get("0"));
    // The count must fit the old text, since otherwise the entries could not be paired with
    // paragraphs by position.
    if (lines == nullptr || lines->size() != piece_count(layer->text) || lines->empty()) return std::nullopt;
    Value::Array rewritten;
    rewritten.reserve(paragraphs.size());
    for (std::size_t k = 0; k < paragraphs.size(); ++k) {
      // Additional paragraphs repeat the last stored entry and surplus entries are dropped: 2
      // stored entries and 3 paragraphs use entries 0, 1 and 1.
      Value line = (*lines)[std::min(k, lines->size() - 1)];
      line.set("1", Value::integer(paragraphs[k]));
      rewritten.push_back(std::move(line));
    }
    lines_part->set("0", Value(std::move(rewritten)));
  }
  return std::pair<std::size_t, Value>{i, std::move(object)};
}

// Follows the first link of the first placement to the frame index. The result is not checked
// against the frame list, so callers compare it with the list size before using it.
std::optional<std::size_t> object_frame(const Value& object) {
  const Value* layout = object.get("1");
  const auto* placements = is_dict(layout) ? array_of(layout->get("2")) : nullptr;
  if (placements == nullptr || placements->empty() || !is_dict(&placements->front())) return std::nullopt;
  const auto* links = array_of(placements->front().get("6"));
  if (links == nullptr || links->empty() || !is_dict(&links->front())) return std::nullopt;
  const auto frame = index_of(links->front().get("10"));
  if (!frame || *frame < 0) return std::nullopt;
  return static_cast<std::size_t>(*frame);
}

// The frame index is stored twice, in the list under "0" and in the link that object_frame reads,
// and both must agree. A late failure can leave the first one already changed, so the object
// should be dropped when this returns false.
bool set_object_frame(Value& object, std::int64_t index) {
  if (index < 0) return false;
  Value* layout = is_dict(&object) ? object.get_mut("1") : nullptr;
  if (layout == nullptr) return false;
  layout->set("0", Value(Value::Array{Value(Value::Dict{{"0", Value::integer(index)}})}));
  auto* placements = array_of(layout->get_mut("2"));
  if (placements == nullptr || placements->empty() || !is_dict(&placements->front())) return false;
  auto* links = array_of(placements->front().get_mut("6"));
  // A link that is no dictionary could not take the index, and the object would not name it.
  if (links == nullptr || links->empty() || !is_dict(&links->front())) return false;
  links->front().set("10", Value::integer(index));
  return true;
}

// Builds a frame for when no kept frame of the right kind exists. A box is marked with kind 1,
// while a point frame has no kind entry, which append_txt2 reads as 0.
Value new_frame(bool box) {
  const double n = box ? -2.0 : -1.0;
  Value::Dict geometry;
  if (box) geometry.push_back({"0", Value::integer(1)});
  geometry.push_back({"6", Value(Value::Array{Value::real(n), Value::real(n)})});
  geometry.push_back({"11", Value(Value::Dict{{"4", Value::integer(static_cast<std::int64_t>(n))},
                                              {"18", Value::real(n)},
                                              {"22", Value::real(0.025)}})});
  Value::Dict data;
  // The empty outline is a placeholder: append_txt2 needs this dictionary to exist so that it can
  // store the box points in it.
  if (box) data.push_back({"1", Value(Value::Dict{{"0", Value::array()}})});
  data.push_back({"2", Value(std::move(geometry))});
  return Value(Value::Dict{{"0", Value(std::move(data))}});
}

// Describes each of the four edges by its start twice and its end twice, 4 points per edge and 32
// numbers in all. For the box 0, 0, 10, 5 the first edge is 0, 0, 0, 0, 10, 0, 10, 0.
Value box_frame_points(double x0, double y0, double x1, double y1) {
  const std::array<std::array<double, 2>, 4> corners{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  Value::Array out;
  out.reserve(32);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& a = corners[i];
    // The remainder leads the last edge back to the first corner and closes the outline.
    const auto& b = corners[(i + 1) % 4];
    for (const auto* point : {&a, &a, &b, &b}) {
      out.push_back(Value::real((*point)[0]));
      out.push_back(Value::real((*point)[1]));
    }
  }
  return Value(std::move(out));
}

// Moves the outline of a path frame, kind 2, by delta. True also covers frames that need no move:
// other kinds, entries of another shape and an identity delta. All failing returns come before the
// first write, so a refused entry is unchanged.
bool move_path_frame(Value& entry, const Affine& delta) {
  if (delta == Affine::identity() || !is_dict(&entry)) return true;
  Value* data = entry.get_mut("0");
  if (!is_dict(data)) return true;
  const Value* kind_part = data->get("2");
  if (!is_dict(kind_part) || index_of(kind_part->get("0")) != 2) return true;

  const auto [xx, xy, yx, yy, tx, ty] = delta.m;
  const double det = xx * yy - xy * yx;
  // A determinant near zero has no usable inverse. The negated form also catches NaN.
  if (!(std::fabs(det) >= 1e-12)) return false;
  // For a scale of 2 with a shift of 10 in x, delta is 2, 0, 0, 2, 10, 0 and the determinant 4.
  // The inverse is then 0.5, 0, 0, 0.5, -5, 0, which takes x = 10 back to 0.
  const Affine inverse{{yy / det, -xy / det, -yx / det, xx / det, (yx * ty - yy * tx) / det, (xy * tx - xx * ty) / det}};

  std::vector<double> outline;
  if (const Value* part = data->get("1"); is_dict(part) && array_of(part->get("0")) != nullptr) {
    outline = arr_f(part->get("0"));
  }
  // The numbers are x and y pairs, so an odd count cannot be an outline, and the loop below would
  // read past the end.
  if (outline.size() % 2 != 0) return false;
  Value::Array moved;
  moved.reserve(outline.size());
  for (std::size_t i = 0; i < outline.size(); i += 2) {
    const auto p = delta.apply({outline[i], outline[i + 1]});
    moved.push_back(Value::real(p.x));
    moved.push_back(Value::real(p.y));
  }
  Value* outline_part = data->get_mut("1");
  if (outline_part == nullptr) return false;
  outline_part->set("0", Value(std::move(moved)));

  const auto matrix = arr_f(data->path({"2", "2"}));
  if (matrix.size() == 6) {
    // The points have taken delta, so the frame's matrix takes the inverse. A matrix that does not
    // have six numbers is left alone.
    const Affine m = Affine::mul(Affine{{matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]}}, inverse);
    Value::Array six;
    for (double v : m.m) six.push_back(Value::real(v));
    data->get_mut("2")->set("2", Value(std::move(six)));
  }
  return true;
}

// Brings the object of an existing layer, and its frame, in step with the new block. All changes
// go into a copy that replaces the tree in the last step, so false leaves the tree as it was.
bool patch_txt2(Value& tree, const T::TextLayer& layer, std::span<const std::uint8_t> old_block,
                std::span<const std::uint8_t> new_block, float resolution) {
  Value work = tree;
  // Fonts come first, because rewriting the runs looks up each font by name in this list.
  if (!add_txt2_fonts(work, new_block)) return false;
  auto patched = patched_object(work, layer.text, old_block, new_block, resolution);
  if (!patched) return false;
  auto& [i, object] = *patched;

  const auto old_box = box_bounds(old_block);
  const auto new_box = box_bounds(new_block);
  // The outline is rewritten only when both blocks have a box and the bounds differ. In that case
  // the object must lead to a box frame, or the patch fails.
  if (old_box && new_box && *old_box != *new_box) {
    const auto* objects = object_list(work);
    if (objects == nullptr || objects->size() <= i) return false;
    const auto f = object_frame((*objects)[i]);
    auto* frames = frame_list(work);
    if (!f || frames == nullptr || frames->size() <= *f) return false;
    Value* data = (*frames)[*f].get_mut("0");
    if (data == nullptr || !is_box_frame(data)) return false;
    Value* outline = data->get_mut("1");
    if (!is_dict(outline)) return false;
    const auto [x0, y0, x1, y1] = *new_box;
    outline->set("0", box_frame_points(x0, y0, x1, y1));
  }

  if (const auto* objects = object_list(work); objects != nullptr && objects->size() > i) {
    if (const auto f = object_frame((*objects)[i])) {
      // An object with a frame needs a usable delta whatever the kind of that frame, although only
      // a path frame is then moved. An object that names no frame skips this step.
      const auto delta = tysh_delta(old_block, new_block);
      auto* frames = frame_list(work);
      if (!delta || frames == nullptr || frames->size() <= *f || !move_path_frame((*frames)[*f], *delta)) return false;
    }
  }

  auto* objects = object_list(work);
  if (objects == nullptr || objects->size() <= i) return false;
  (*objects)[i] = std::move(object);
  tree = std::move(work);
  return true;
}

// Adds an object and a frame for a new layer, modelled on one that a candidate block names in the
// template tree. The first candidate that works is used, and its new object index is returned. The
// tree changes only on success.
std::optional<std::size_t> append_txt2(Value& tree, const Value& template_tree, const T::TextLayer& layer,
                                       std::span<const P::Bytes> candidates, std::span<const std::uint8_t> new_block,
                                       float resolution) {
  const auto* objects = is_dict(&tree) ? object_list(tree) : nullptr;
  const auto new_index = text_index(new_block);
  // The new object goes to the end of the list, so the block must already carry the current object
  // count as its TextIndex; with 3 objects it has to be 3.
  if (objects == nullptr || !new_index || *new_index < 0 || static_cast<std::size_t>(*new_index) != objects->size()) {
    return std::nullopt;
  }
  const std::size_t count = objects->size();
  const bool box = std::holds_alternative<T::TextShape::Box>(layer.shape.value);
  // A path takes precedence over the shape, so a layer with a path wants kind 2 even if its shape
  // is a box.
  const std::int64_t wanted_kind = layer.path ? 2 : box ? 1 : 0;

  // The first pass accepts candidates whose frame has the wanted kind, the second accepts the
  // others. A candidate that brings a fitting frame is thus preferred over an earlier one that
  // does not.
  for (const bool same_kind : {true, false}) {
    for (const auto& candidate : candidates) {
      const auto j = text_index(candidate);
      const auto* template_objects = object_list(template_tree);
      if (!j || *j < 0 || template_objects == nullptr || template_objects->size() <= static_cast<std::size_t>(*j)) {
        continue;
      }
      const auto f = object_frame((*template_objects)[static_cast<std::size_t>(*j)]);
      const auto* template_frames = frame_list(template_tree);
      if (!f || template_frames == nullptr || template_frames->size() <= *f) continue;
      Value frame = (*template_frames)[*f];
      const std::int64_t kind = index_of(frame.path({"0", "2", "0"})).value_or(0);
      if ((kind == wanted_kind) != same_kind) continue;
      if (layer.path) {
        // A path outline cannot be made up from nothing, so a layer on a path depends on a
        // candidate with a path frame.
        if (!same_kind) continue;
        const auto delta = tysh_delta(candidate, new_block);
        if (!delta || !move_path_frame(frame, *delta)) continue;
      } else if (!same_kind) {
        // The candidate still supplies the object, but its frame is of the wrong kind and is
        // replaced by a new one.
        frame = new_frame(box);
      }

      Value work = tree;
      // This depends on the tree and the new block, not on the candidate, so another candidate
      // could not succeed and the search ends.
      if (!add_txt2_fonts(work, new_block)) return std::nullopt;
      Value source = template_tree;
      // The template copy takes over the font part of the receiving tree. Font names looked up
      // during the rewrite then give positions in the list of the tree that will hold the object.
      if (const Value* resources = work.get("0"); resources != nullptr && resources->get("1") != nullptr) {
        Value* target = source.get_mut("0");
        if (target == nullptr) return std::nullopt;
        target->set("1", *resources->get("1"));
      }
      auto patched = patched_object(source, layer.text, candidate, new_block, resolution);
      if (!patched) continue;
      Value& object = patched->second;

      if (wanted_kind == 1) {
        const auto bounds = box_bounds(new_block);
        Value* outline = frame.path_mut({"0", "1"});
        if (!bounds || outline == nullptr) return std::nullopt;
        const auto [x0, y0, x1, y1] = *bounds;
        // A copied box frame still has the outline of its former layer, and a new one has none, so
        // both receive the bounds of the new block.
        outline->set("0", box_frame_points(x0, y0, x1, y1));
      }

      auto* frames = frame_list(work);
      if (frames == nullptr) return std::nullopt;
      frames->push_back(std::move(frame));
      // The frame was just appended, so its index is the new size less one.
      if (!set_object_frame(object, static_cast<std::int64_t>(frames->size() - 1))) return std::nullopt;
      auto* list = object_list(work);
      if (list == nullptr) return std::nullopt;
      list->push_back(std::move(object));
      tree = std::move(work);
      return count;
    }
  }
  return std::nullopt;
}

// Writes a new TextIndex into a block. Where the stored integer can be located without doubt, its
// four bytes are replaced and all others stay the same; otherwise the block is parsed and written
// anew.
std::optional<P::Bytes> set_text_index(std::span<const std::uint8_t> block, std::int64_t index) {
  // The field is a signed 32-bit integer, so a wider index is refused rather than cut off.
  if (index < std::numeric_limits<std::int32_t>::min() || index > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  // The pattern is the name length 9 in four bytes, the name and the type tag of an integer, 17
  // bytes together. The value follows directly after it.
  static constexpr std::array<std::uint8_t, 17> kPattern{0, 0, 0, 9, 'T', 'e', 'x', 't', 'I', 'n',
                                                         'd', 'e', 'x', 'l', 'o', 'n', 'g'};
  std::optional<std::size_t> found;
  std::size_t occurrences = 0;
  for (auto at = std::search(block.begin(), block.end(), kPattern.begin(), kPattern.end()); at != block.end();
       at = std::search(at + 1, block.end(), kPattern.begin(), kPattern.end())) {
    found = static_cast<std::size_t>(at - block.begin());
    // Two matches are enough to know that the place is ambiguous, for instance when the same bytes
    // also occur inside other data of the block.
    if (++occurrences > 1) break;
  }
  if (occurrences == 1) {
    const std::size_t p = *found;
    // The value takes the bytes at offsets 17 to 20 from the match, so a block that ends earlier
    // has no complete field.
    if (p + 21 > block.size()) return std::nullopt;
    P::Bytes out(block.begin(), block.end());
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(index));
    // The highest byte goes first: index 258 is written as 0, 0, 1, 2. The unsigned conversion
    // above gives negative values their two's complement form.
    for (std::size_t k = 0; k < 4; ++k) out[p + 17 + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    return out;
  }
  // Reached when the pattern occurs not at all or more than once; the parsed descriptor tells
  // which item is meant.
  auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  const P::Value value{P::Value::Integer{static_cast<std::int32_t>(index)}};
  auto& items = tysh->text.items;
  const auto at = std::find_if(items.begin(), items.end(), [](const auto& item) {
    return item.first.form == P::Id::Form::Name && item.first.matches("TextIndex");
  });
  if (at != items.end()) {
    at->second = value;
  } else {
    // A block without the item receives one, so the result carries the index in either case.
    tysh->text.with("TextIndex", value);
  }
  return write_tysh(*tysh);
}

}  // namespace corvanthel_text::psd
