// Type layers to type-tool blocks: the EngineData tree rebuilt over the stored one (runs in
// UTF-16 units, pair kerning, fonts, shapes, resources) and the text descriptor around it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_psd/io.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"
#include "engine_values.hpp"

namespace corvanthel_text::psd {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using engine_data::Value;

namespace {

// The start is the sum of the lengths before the run, in UTF-16 units of the stored text. The
// element points into the stored tree and owns nothing, so that tree must stay unchanged while the
// run is in use.
struct StoredRun {
  std::uint64_t start = 0;
  const Value* element = nullptr;
};

// Pairs the two arrays of a stored run dictionary up to the shorter one; a missing array gives no
// runs. Lengths 5, 3 and 4 give starts 0, 5 and 8. A length that is negative or not a number
// counts as 0, so the next run starts at the same place.
std::vector<StoredRun> stored_runs(const Value* run) {
  std::vector<StoredRun> out;
  if (run == nullptr) return out;
  const Value* a = run->get("RunArray");
  const Value* l = run->get("RunLengthArray");
  const auto* elements = a != nullptr ? a->as<Value::Array>() : nullptr;
  const auto* lengths = l != nullptr ? l->as<Value::Array>() : nullptr;
  if (elements == nullptr || lengths == nullptr) return out;
  std::uint64_t start = 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (std::size_t i = 0; i < std::min(elements->size(), lengths->size()); ++i) {
    out.push_back(StoredRun{start, &(*elements)[i]});
    std::uint64_t len = 0;
    if (const auto* n = (*lengths)[i].as<std::int64_t>()) {
      len = *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
    } else if (const auto* d = (*lengths)[i].as<double>()) {
      const double t = std::trunc(*d);
      // Bounded before the cast, because converting a double beyond the integer's range is
      // undefined. A NaN fails t > 0 and gives 0.
      len = t > 0 ? (t >= 9.2e18 ? kMax : static_cast<std::uint64_t>(t)) : 0;
    }
    start = std::min(kMax, start + std::min(len, kMax));
  }
  return out;
}

// Merges `element` over the last stored run that starts at or before `position`.
Value over_stored(const std::vector<StoredRun>& stored, std::size_t& cursor, std::uint64_t position,
                  Value element) {
  while (cursor < stored.size() && stored[cursor].start <= position) ++cursor;
  // The cursor stands one past the chosen run and moves only forward, so positions must not fall
  // from call to call. With starts 0, 5 and 8, position 6 leaves it at 2 and picks element 1. The
  // first start is 0, so a cursor of 0 means that nothing is stored.
  if (cursor == 0) return element;
  return engine_data::merge_at(*stored[cursor - 1].element, std::move(element), 0);
}

Value floats(std::initializer_list<double> values) {
  Value::Array out;
  for (double v : values) out.push_back(Value::real(v));
  return Value(std::move(out));
}

// ShapeType is 1 for a box and 0 for any other shape; vertical text gives Procession 1 and
// WritingDirection 2. Box edges go out as left, top, right and bottom, so x 10, y 20, width 100
// and height 50 become 10, 20, 110 and 70.
Value rendered(const T::TextLayer& layer) {
  const auto* box = std::get_if<T::TextShape::Box>(&layer.shape.value);
  const std::int64_t n = box != nullptr ? 1 : 0;
  const std::int64_t o = layer.orientation == T::Orientation::Vertical ? 1 : 0;
  Value::Dict cookie{{"ShapeType", Value::integer(n)}};
  if (box != nullptr) {
    cookie.push_back({"BoxBounds", floats({box->x, box->y, static_cast<double>(box->x + box->width),
                                           static_cast<double>(box->y + box->height)})});
  } else {
    cookie.push_back({"PointBase", floats({0.0, 0.0})});
  }
  cookie.push_back({"Base", Value(Value::Dict{{"ShapeType", Value::integer(n)},
                                              {"TransformPoint0", floats({1.0, 0.0})},
                                              {"TransformPoint1", floats({0.0, 1.0})},
                                              {"TransformPoint2", floats({0.0, 0.0})}})});
  Value::Dict child{
      {"ShapeType", Value::integer(n)},
      {"Procession", Value::integer(o)},
      {"Lines", Value(Value::Dict{{"WritingDirection", Value::integer(2 * o)}, {"Children", Value::array()}})},
      {"Cookie", Value(Value::Dict{{"Duruzuvaz", Value(std::move(cookie))}})},
  };
  return Value(Value::Dict{
      {"Version", Value::integer(1)},
      {"Shapes", Value(Value::Dict{{"WritingDirection", Value::integer(2 * o)},
                                   {"Children", Value(Value::Array{Value(std::move(child))})}})},
  });
}

// The new "Rendered" over the stored one when the shape type is unchanged; the stored text
// transform points survive.
Value rendered_over(const Value* stored, Value fresh, std::int64_t n) {
  const Value* first = nullptr;
  if (stored != nullptr && stored->as<Value::Dict>() != nullptr) {
    const Value* children = stored->path({"Shapes", "Children"});
    const auto* a = children != nullptr ? children->as<Value::Array>() : nullptr;
    if (a != nullptr && !a->empty() && (*a)[0].as<Value::Dict>() != nullptr) first = &(*a)[0];
  }
  const Value* type = first != nullptr ? first->get("ShapeType") : nullptr;
  std::optional<std::int64_t> stored_n;
  if (type != nullptr) {
    if (const auto* i = type->as<std::int64_t>()) stored_n = *i;
    if (const auto* d = type->as<double>(); d && std::isfinite(*d) && std::fabs(*d) < 9e18) {
      stored_n = static_cast<std::int64_t>(std::trunc(*d));
    }
  }
  // An empty stored_n equals no number, so a stored tree without a readable shape type also ends
  // here. Past this line stored and first are known to be non-null.
  if (stored_n != n) return fresh;
  Value out = engine_data::merge_at(*stored, std::move(fresh), 0);
  // Put back after the merge, because the fresh tree brings a Base of its own with unit points.
  if (const Value* base = first->path({"Cookie", "Duruzuvaz", "Base"})) {
    Value* children = out.path_mut({"Shapes", "Children"});
    auto* a = children != nullptr ? children->as<Value::Array>() : nullptr;
    if (a != nullptr && !a->empty()) {
      if (Value* target = (*a)[0].path_mut({"Cookie", "Duruzuvaz"})) target->set("Base", *base);
    }
  }
  return out;
}

std::int64_t antialias_code(T::AntiAlias a) {
  switch (a) {
    case T::AntiAlias::None: return 0;
    case T::AntiAlias::Crisp: return 1;
    case T::AntiAlias::Strong: return 2;
    case T::AntiAlias::Smooth: return 3;
    case T::AntiAlias::Sharp: return 4;
    case T::AntiAlias::Windows: return 5;
    case T::AntiAlias::WindowsLcd: return 6;
  }
  return 3;
}

constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);

// One style run to be written: run indexes the layer's character runs, the kerning fields come
// from the characters before, and units is the length in UTF-16 units.
struct Entry {
  std::size_t run = kNoRun;
  bool auto_kerning = true;
  std::int64_t kern = 0;
  std::uint64_t units = 0;
};


// The layer's characters as entries of one run with the pair-kerning switches of the previous
// two characters, neighbours alike merged; each entry counts its UTF-16 units.
std::vector<Entry> kerning_entries(const std::vector<std::pair<std::size_t, T::CharStyle>>& runs,
                                   const std::string& engine_text) {
  std::vector<std::size_t> run_end;
  std::size_t total = 0;
  for (const auto& [len, style] : runs) run_end.push_back(total += len);
  auto kern_of = [&](std::size_t r) -> std::int64_t {
    return r != kNoRun ? kerning_units(runs[r].second.kern) : 0;
  };
  std::vector<Entry> entries;
  std::size_t prev = kNoRun;
  std::size_t prev2 = kNoRun;
  std::size_t run = 0;
  std::size_t c = 0;
  for (std::size_t i = 0; i < engine_text.size(); ++c) {
    std::size_t r = kNoRun;
    // The run index moves forward with i, past empty runs and those already ended. Characters
    // beyond the last run, such as the return added at the end, take the last run's style.
    if (!runs.empty()) {
      while (run < runs.size() && (run_end[run] <= i || runs[run].first == 0)) ++run;
      r = run < runs.size() ? run : runs.size() - 1;
      if (run >= runs.size()) run = runs.size();
    }
    std::size_t skip = 0;
    std::size_t len = corvanthel_base::utf8_sequence(engine_text, i, skip);
    // Four UTF-8 bytes make a surrogate pair. Taken before len is replaced, so a sequence reported
    // with length 0 counts one unit however many bytes are skipped; the minimum of one byte keeps
    // the loop moving.
    const std::uint64_t units = len == 4 ? 2 : 1;
    if (len == 0) len = std::max<std::size_t>(skip, 1);
    i += len;
    bool auto_kerning = true;
    std::int64_t kern = 0;
    // A character's kern is written on the one after it, so the first character gets 0. From the
    // third on, automatic kerning is off when the character two back has Kerning::Off and no kern,
    // or when both previous characters have a kern.
    if (c == 1) {
      kern = kern_of(prev);
      auto_kerning = kern == 0;
    } else if (c >= 2) {
      kern = kern_of(prev);
      const std::int64_t kq = kern_of(prev2);
      auto_kerning = !(prev2 != kNoRun && ((runs[prev2].second.kerning == T::Kerning::Off && kq == 0) || (kq != 0 && kern != 0)));
    }
    // One run whose kern comes to 20, over four letters and the final return, gives two entries: 1
    // unit with kern 0 and automatic kerning on, then 4 units with kern 20 and automatic kerning
    // off.
    if (!entries.empty() && entries.back().run == r && entries.back().auto_kerning == auto_kerning &&
        entries.back().kern == kern) {
      entries.back().units += units;
    } else {
      entries.push_back(Entry{r, auto_kerning, kern, units});
    }
    prev2 = prev;
    prev = r;
  }
  return entries;
}

// The character data the import lets runs inherit: the stored normal sheet, else the default
// one made from the first run.
Value normal_sheet_data(const Value& root, const T::CharStyle& first, float scale) {
  Value normal_data = style_sheet_data(first, 0, scale);
  if (const Value* resources = root.get("ResourceDict"); resources != nullptr && resources->get("StyleSheetSet") != nullptr) {
    // A stored sheet set displaces the default even when it is empty or its sheet holds no data;
    // runs then inherit nothing.
    normal_data = Value::dict();
    const Value* set = resources->get("StyleSheetSet");
    if (const auto* sheets = set->as<Value::Array>(); sheets != nullptr && !sheets->empty()) {
      const Value* index = resources->get("TheNormalStyleSheet");
      const auto* i = index != nullptr ? index->as<std::int64_t>() : nullptr;
      const Value& sheet = i != nullptr && *i >= 0 && static_cast<std::uint64_t>(*i) < sheets->size()
                               ? (*sheets)[static_cast<std::size_t>(*i)]
                               : sheets->front();
      if (const Value* data = sheet.get("StyleSheetData")) normal_data = *data;
    }
  }
  return normal_data;
}

// The paragraph runs over the stored ones, with their lengths in UTF-16 units (the last one
// holding the final return).
void paragraph_runs(const T::TextLayer& layer, const std::string& text, const std::vector<StoredRun>& stored_para,
                    float scale, Value::Array& para_array, Value::Array& para_lengths) {
  const auto paragraphs = layer.paragraph_runs();
  std::size_t offset = 0;
  std::uint64_t written = 0;
  std::size_t cursor = 0;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    const auto& [len, style] = paragraphs[k];
    std::uint64_t units = values::utf16_length(std::string_view(text).substr(std::min(offset, text.size()), len));
    offset += len;
    // Counts the return that build_engine_data appends. Paragraphs of 3 and 2 ASCII bytes, the
    // first with its own return, give 3 and 3 units, the 6 units of the engine text.
    if (k + 1 == paragraphs.size()) ++units;
    Value properties = paragraph_properties(style, scale);
    auto& d = *properties.as<Value::Dict>();
    // Removed from the new properties so that the merge leaves a stored value alone and adds none
    // where there was none.
    std::erase_if(d, [](const engine_data::Entry& e) { return e.key == "LeadingType"; });
    Value element(Value::Dict{{"ParagraphSheet", Value(Value::Dict{{"DefaultStyleSheet", Value::integer(0)},
                                                                    {"Properties", std::move(properties)}})}});
    element = over_stored(stored_para, cursor, written, std::move(element));
    para_array.push_back(std::move(element));
    para_lengths.push_back(Value::integer(static_cast<std::int64_t>(units)));
    written += units;
  }
}

}  // namespace

// Works on a copy of the stored tree, so keys that are not set here survive. The stored runs and
// fonts are read first, the new arrays are built beside the tree, and only then is the copy
// edited, because the stored runs point into it. A null or non-dictionary stored tree is replaced
// by two empty dictionaries.
Value build_engine_data(const T::TextLayer& layer, const Value* stored, float resolution) {
  // A resolution of 300 gives 0.24 and 72 gives 1. Zero, negative and NaN resolutions also give 1.
  const float scale = resolution > 0.0f ? 72.0f / resolution : 1.0f;
  Value root(Value::Dict{{"EngineDict", Value::dict()}, {"ResourceDict", Value::dict()}});
  if (stored != nullptr && stored->as<Value::Dict>() != nullptr) root = *stored;
  {
    const Value* e = root.get("EngineDict");
    if (e == nullptr || e->as<Value::Dict>() == nullptr) root.set("EngineDict", Value::dict());
  }
  const Value& engine = *root.get("EngineDict");
  const auto stored_style = stored_runs(engine.get("StyleRun"));
  const auto stored_para = stored_runs(engine.get("ParagraphRun"));

  std::string text = layer.text;
  // Swaps one byte for one byte, so the layer's run lengths still fit the text.
  std::replace(text.begin(), text.end(), '\n', '\r');
  const std::string engine_text = text + '\r';

  // Stored fonts keep their places and indices.
  std::vector<Value> stored_fonts;
  // Parallel to stored_fonts, with an empty string for a font without a name, so that a position
  // here is the font index written in the style runs. New names go on the end.
  std::vector<std::string> names;
  if (const Value* resources = root.get("ResourceDict")) {
    if (const Value* set = resources->get("FontSet"); set != nullptr && set->as<Value::Array>() != nullptr) {
      stored_fonts = *set->as<Value::Array>();
    }
  }
  for (const auto& font : stored_fonts) {
    const Value* name = font.get("Name");
    auto s = name != nullptr ? name->as_str() : std::nullopt;
    names.emplace_back(s ? std::string(*s) : std::string());
  }

  // Characters to runs, with the pair-kerning switches of the previous two characters.
  const auto runs = layer.char_runs();
  const std::vector<Entry> entries = kerning_entries(runs, engine_text);

  // The character data the import lets runs inherit: the stored normal sheet, else the default
  // one made from the first run. A feature it enables is written false on runs without it.
  const T::CharStyle first = runs.empty() ? T::CharStyle{} : runs.front().second;
  const Value normal_data = normal_sheet_data(root, first, scale);

  // Style runs.
  Value::Array style_array;
  Value::Array style_lengths;
  std::uint64_t position = 0;
  std::size_t cursor = 0;
  for (const auto& entry : entries) {
    // Only a layer without character runs has such an entry; there is no style to write, so the
    // StyleRun arrays stay empty.
    if (entry.run == kNoRun) continue;
    const auto& style = runs[entry.run].second;
    const std::string name = postscript_for(style);
    auto found = std::find(names.begin(), names.end(), name);
    // For an unknown name this is names.size(), the place push_back is about to fill: after two
    // known fonts a new one gets index 2. It is computed first because push_back may invalidate
    // the iterator.
    const auto font = static_cast<std::int64_t>(found - names.begin());
    if (found == names.end()) names.push_back(name);
    Value data = style_sheet_data(style, font, scale);
    data.set("AutoKerning", Value::boolean(entry.auto_kerning));
    data.set("Kerning", Value::integer(entry.kern));
    Value element(Value::Dict{{"StyleSheet", Value(Value::Dict{{"StyleSheetData", std::move(data)}})}});
    element = over_stored(stored_style, cursor, position, std::move(element));
    // The merge brings in keys of the stored run, so a feature since switched off could return
    // through it. Such a key is written false, as is one inherited as on; a feature found in
    // neither place is left out.
    if (Value* merged_data = element.path_mut({"StyleSheet", "StyleSheetData"})) {
      for (const auto& [key, tag] : kFeatureKeys) {
        const bool on = std::any_of(style.features.begin(), style.features.end(),
                                    [&](const T::FontFeature& f) { return f.tag == tag && f.value != 0; });
        const Value* inherited = normal_data.get(key);
        const bool inherited_on = inherited != nullptr && inherited->as<bool>() != nullptr && *inherited->as<bool>();
        if (!on && (merged_data->get(key) != nullptr || inherited_on)) merged_data->set(key, Value::boolean(false));
      }
    }
    style_array.push_back(std::move(element));
    style_lengths.push_back(Value::integer(static_cast<std::int64_t>(entry.units)));
    position = std::min<std::uint64_t>(position + entry.units, std::numeric_limits<std::int64_t>::max());
  }

  // Paragraph runs.
  Value::Array para_array;
  Value::Array para_lengths;
  paragraph_runs(layer, text, stored_para, scale, para_array, para_lengths);

  // The font set: stored elements by name first, new entries after.
  Value::Array font_set;
  // One element per name in the same order, which keeps the indices in the style runs valid.
  // Stored fonts that share a name each get the first of them, and the count stays the same.
  for (const auto& name : names) {
    auto same = std::find_if(stored_fonts.begin(), stored_fonts.end(), [&](const Value& f) {
      const Value* n = f.as<Value::Dict>() != nullptr ? f.get("Name") : nullptr;
      if (n == nullptr) return false;
      const auto text = n->as_str();
      return text.has_value() && *text == name;
    });
    font_set.push_back(same != stored_fonts.end() ? *same : font_entry(name));
  }

  // From here the tree is edited, so the engine reference and the stored runs must no longer be
  // used.
  Value* e = root.get_mut("EngineDict");
  auto updated = [&](std::string_view key) {
    Value out = Value::dict();
    if (const Value* v = e->get(key)) out = *v;
    return out;
  };
  Value editor = updated("Editor");
  editor.set("Text", Value::string(engine_text));
  e->set("Editor", std::move(editor));
  auto run_dict = [&](std::string_view key, Value::Array array, Value::Array lengths, std::int64_t joinable) {
    Value d = updated(key);
    d.set("RunArray", Value(std::move(array)));
    d.set("RunLengthArray", Value(std::move(lengths)));
    if (d.get("IsJoinable") == nullptr) d.set("IsJoinable", Value::integer(joinable));
    e->set(key, std::move(d));
  };
  run_dict("ParagraphRun", std::move(para_array), std::move(para_lengths), 1);
  run_dict("StyleRun", std::move(style_array), std::move(style_lengths), 2);
  e->set("AntiAlias", Value::integer(antialias_code(layer.antialias)));
  if (e->get("UseFractionalGlyphWidths") == nullptr) e->set("UseFractionalGlyphWidths", Value::boolean(true));
  const std::int64_t n = std::holds_alternative<T::TextShape::Box>(layer.shape.value) ? 1 : 0;
  e->set("Rendered", rendered_over(e->get("Rendered"), rendered(layer), n));

  // Resources, with default sheets where the stored tree has none.
  const Value sheets(Value::Array{Value(Value::Dict{{"Name", Value::string("Normal RGB")},
                                                    {"StyleSheetData", style_sheet_data(first, 0, scale)}})});
  const Value para_sheets(Value::Array{Value(Value::Dict{{"Name", Value::string("Normal RGB")},
                                                         {"DefaultStyleSheet", Value::integer(0)},
                                                         {"Properties", paragraph_properties(T::ParagraphStyle{}, scale)}})});
  // The font set is replaced in both resource dictionaries, because the style runs now index the
  // new one. The sheets and their indices are filled in only where missing.
  auto fill = [&](Value& resources) {
    if (resources.as<Value::Dict>() == nullptr) return;
    resources.set("FontSet", Value(font_set));
    if (resources.get("StyleSheetSet") == nullptr) resources.set("StyleSheetSet", sheets);
    if (resources.get("ParagraphSheetSet") == nullptr) resources.set("ParagraphSheetSet", para_sheets);
    if (resources.get("TheNormalStyleSheet") == nullptr) resources.set("TheNormalStyleSheet", Value::integer(0));
    if (resources.get("TheNormalParagraphSheet") == nullptr) resources.set("TheNormalParagraphSheet", Value::integer(0));
  };
  if (Value* resources = root.get_mut("ResourceDict")) fill(*resources);
  // Copied after ResourceDict has been filled, so a new one starts out equal to it; a stored one
  // keeps its own sheets. The pointer e is not used past this point, as adding a key may move what
  // it points to.
  if (root.get("DocumentResources") == nullptr) {
    Value copy = Value::dict();
    if (const Value* resources = root.get("ResourceDict")) copy = *resources;
    root.set("DocumentResources", std::move(copy));
  }
  fill(*root.get_mut("DocumentResources"));
  return root;
}

namespace {

// Sets the first item whose key has these bytes, else appends one.
void set_item(P::Descriptor& d, std::string_view key, P::Value value) {
  for (auto& [id, v] : d.items) {
    if (id.matches(key)) {
      v = std::move(value);
      return;
    }
  }
  d.items.emplace_back(P::Id(key), std::move(value));
}

// A stored rectangle object that is not all zeros.
std::optional<std::array<float, 4>> usable_rect(const P::Descriptor* stored, std::string_view key) {
  if (stored == nullptr) return std::nullopt;
  const P::Value* v = stored->get(key);
  const auto* object = v != nullptr ? v->as<P::Value::Object>() : nullptr;
  if (object == nullptr) return std::nullopt;
  std::array<float, 4> out{};
  const std::string_view keys[] = {"Left", "Top ", "Rght", "Btom"};
  for (std::size_t i = 0; i < 4; ++i) {
    const P::Value* item = object->descriptor.get(keys[i]);
    if (item == nullptr) return std::nullopt;
    if (const auto* d = item->as<P::Value::Double>()) {
      out[i] = static_cast<float>(d->value);
    } else if (const auto* u = item->as<P::Value::UnitFloat>()) {
      out[i] = static_cast<float>(u->value);
    } else {
      return std::nullopt;
    }
  }
  if (out == std::array<float, 4>{}) return std::nullopt;
  return out;
}

// Writes all four edges in the unit of the stored Left edge, so a changed rectangle keeps the unit
// it had. Without a stored unit value the unit is points.
P::Value rect_object(const P::Descriptor* stored, std::string_view key, const std::array<float, 4>& r) {
  P::Key unit{'#', 'P', 'n', 't'};
  if (stored != nullptr) {
    const P::Value* v = stored->get(key);
    const auto* object = v != nullptr ? v->as<P::Value::Object>() : nullptr;
    const P::Value* left = object != nullptr ? object->descriptor.get("Left") : nullptr;
    if (const auto* u = left != nullptr ? left->as<P::Value::UnitFloat>() : nullptr) unit = u->unit;
  }
  P::Descriptor d(P::UnicodeString::new_nul(""), P::Id(key));
  const std::string_view keys[] = {"Left", "Top ", "Rght", "Btom"};
  for (std::size_t i = 0; i < 4; ++i) d.with(keys[i], P::Value{P::Value::UnitFloat{unit, r[i]}});
  return P::Value{P::Value::Object{std::move(d)}};
}

}  // namespace

// Rebuilds the block over the one in psd_raw when that parses, and from nothing otherwise. The
// EngineData tree is made first, then the descriptor's items, the bounds and the warp are set, and
// write_tysh turns the result into bytes. The transform is the layer's own, not the stored one.
P::Bytes build_tysh(const T::TextLayer& layer, const std::optional<std::array<float, 4>>& rect, float resolution) {
  std::optional<TySh> stored;
  if (layer.psd_raw) stored = parse_tysh(*layer.psd_raw);
  std::optional<Value> stored_tree;
  if (stored) {
    // EngineData that is missing, not raw data or unparsable leaves stored_tree empty: the tree is
    // then built afresh, while the rest of the stored descriptor is still kept.
    if (const P::Value* v = stored->text.get("EngineData")) {
      if (const auto* raw = v->as<P::Value::RawData>()) {
        engine_data::Parser parser(raw->bytes);
        if (auto parsed = parser.value(0)) stored_tree = std::move(*parsed);
      }
    }
  }
  const Value tree = build_engine_data(layer, stored_tree ? &*stored_tree : nullptr, resolution);
  // Points into the stored block and not at the copy in out.text, so the rectangles can still be
  // read as stored while out.text changes.
  const P::Descriptor* old = stored ? &stored->text : nullptr;

  TySh out;
  out.text = old != nullptr ? *old : P::Descriptor(P::UnicodeString{}, P::Id("TxLr"));
  std::string text = layer.text;
  std::replace(text.begin(), text.end(), '\n', '\r');
  set_item(out.text, "Txt ", P::Value{P::Value::Text{P::UnicodeString::new_nul(text)}});
  if (out.text.get("textGridding") == nullptr) {
    set_item(out.text, "textGridding", P::Value{P::Value::Enum{P::Id("textGridding"), P::Id("None")}});
  }
  set_item(out.text, "Ornt",
           P::Value{P::Value::Enum{P::Id("Ornt"), P::Id(layer.orientation == T::Orientation::Vertical ? "Vrtc" : "Hrzn")}});
  // Indexed by the enumerator's own value, so order and length must follow the declaration of
  // T::AntiAlias. The numbers in EngineData come from antialias_code instead; a new enumerator
  // needs a place in both.
  static constexpr std::string_view kAntiAlias[] = {"Anno", "antiAliasSharp", "AnCr", "AnSt", "AnSm",
                                                    "antiAliasPlatformGray", "antiAliasPlatformLCD"};
  set_item(out.text, "AntA",
           P::Value{P::Value::Enum{P::Id("Annt"), P::Id(kAntiAlias[static_cast<std::size_t>(layer.antialias)])}});

  // A box gives its own edges, else the caller's rectangle is used, else the stored ones. Only in
  // the last case can the two rectangles differ: with stored bounds all zero and a usable
  // boundingBox, bounds stays zero and boundingBox is kept.
  std::array<float, 4> bounds{};
  std::optional<std::array<float, 4>> bounding;
  if (const auto* box = std::get_if<T::TextShape::Box>(&layer.shape.value)) {
    bounds = {box->x, box->y, box->x + box->width, box->y + box->height};
    bounding = bounds;
  } else if (rect) {
    bounds = *rect;
    bounding = bounds;
  } else {
    bounds = usable_rect(old, "bounds").value_or(std::array<float, 4>{});
    bounding = usable_rect(old, "boundingBox").value_or(bounds);
  }
  set_item(out.text, "bounds", rect_object(old, "bounds", bounds));
  set_item(out.text, "boundingBox", rect_object(old, "boundingBox", *bounding));
  if (out.text.get("TextIndex") == nullptr) set_item(out.text, "TextIndex", P::Value{P::Value::Integer{0}});
  std::string engine_bytes = "\n\n";
  engine_data::write_value(tree, 0, engine_bytes);
  set_item(out.text, "EngineData", P::Value{P::Value::RawData{P::Bytes(engine_bytes.begin(), engine_bytes.end())}});
  out.bounds = bounds;

  // With no warp on the layer, a stored one is kept only if its style is warpNone; any other would
  // bring back a warp the layer does not have. When out.warp stays empty, write_tysh writes the
  // default descriptor, which is also warpNone.
  if (layer.warp) {
    const auto& w = *layer.warp;
    P::Descriptor warp(P::UnicodeString::new_nul(""), P::Id("warp"));
    warp.with("warpStyle", P::Value{P::Value::Enum{P::Id("warpStyle"), P::Id(w.style)}});
    warp.with("warpValue", P::Value{P::Value::Double{w.value}});
    warp.with("warpPerspective", P::Value{P::Value::Double{w.horizontal_distortion}});
    warp.with("warpPerspectiveOther", P::Value{P::Value::Double{w.vertical_distortion}});
    warp.with("warpRotate", P::Value{P::Value::Enum{P::Id("Ornt"), P::Id(w.horizontal ? "Hrzn" : "Vrtc")}});
    out.warp = std::move(warp);
  } else if (stored && stored->warp && enum_value(stored->warp->items, "warpStyle") == "warpNone") {
    out.warp = stored->warp;
  }
  out.transform = layer.transform;
  return write_tysh(out);
}

}  // namespace corvanthel_text::psd
