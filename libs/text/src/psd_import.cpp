// Type layers from their type-tool blocks: plain and engine text, runs measured in UTF-16 units,
// styles through the sheets they inherit from, the kerning pass, box frames and warps.
#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_psd/io.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"

namespace corvanthel_text::psd {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using engine_data::Value;

namespace {

// Finds the first item whose id is in name form and matches the key. Ids of other forms are passed
// over even if they match, which is what sets this lookup apart from any_item(). The pointer goes
// into the items, so it lasts only as long as they do.
const P::Value* name_item(const DescriptorItems& items, std::string_view key) {
  for (const auto& [id, value] : items) {
    if (id.form == P::Id::Form::Name && id.matches(key)) return &value;
  }
  return nullptr;
}

// Like name_item(), but accepts an id of whatever form as long as it matches.
const P::Value* any_item(const DescriptorItems& items, std::string_view key) {
  for (const auto& [id, value] : items) {
    if (id.matches(key)) return &value;
  }
  return nullptr;
}

// Reads the three numeric kinds as one double. The unit of a UnitFloat is dropped, so callers get
// the bare amount. A null pointer or another kind gives none, which lets lookups be passed in
// unchecked.
std::optional<double> descriptor_number(const P::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* d = v->as<P::Value::Double>()) return d->value;
  if (const auto* u = v->as<P::Value::UnitFloat>()) return u->value;
  if (const auto* i = v->as<P::Value::Integer>()) return i->value;
  return std::nullopt;
}

// The plain text of "Txt " without trailing zero units, CR kept; none when it is no text.
std::optional<std::string> plain_text(const DescriptorItems& items) {
  const P::Value* v = any_item(items, "Txt ");
  const auto* text = v != nullptr ? v->as<P::Value::Text>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return P::utf16_lossy_trimmed(text->text.units);
}

// Swaps one byte for one byte, so byte lengths measured on the CR text still fit the LF text.
std::string cr_to_lf(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

// Reads an index stored as an integer or as a real. Reals are cut toward zero, so 2.7 becomes 2
// and -0.5 becomes 0, and NaN counts as 0.
std::optional<std::int64_t> index_value(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->as<std::int64_t>()) return *i;
  if (const auto* d = v->as<double>()) {
    if (std::isnan(*d)) return 0;
    const double t = std::trunc(*d);
    // Converting a double outside the 64-bit range is undefined in C++, so both ends saturate
    // before the cast. The limit 9.2e18 lies just inside the range.
    if (t <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    if (t >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(t);
  }
  return std::nullopt;
}

// Gives an index only if it can be used on a set of the given size. With size 3, a value of 2
// passes, while 3 and -1 give none. The sign is tested first because the cast to unsigned would
// turn a negative index into a huge one.
std::optional<std::size_t> index_below(const Value* v, std::size_t size) {
  auto i = index_value(v);
  if (!i || *i < 0 || static_cast<std::uint64_t>(*i) >= size) return std::nullopt;
  return static_cast<std::size_t>(*i);
}

// Views the elements of an array without copying them, so the tree must outlive the span. Null or
// a value that is no array gives an empty span, and loops over it simply do nothing.
std::span<const Value> array_items(const Value* v) {
  const auto* a = v != nullptr ? v->as<Value::Array>() : nullptr;
  return a != nullptr ? std::span<const Value>(*a) : std::span<const Value>();
}

// Items that are not numbers are dropped and the rest close up, so the result can be shorter than
// the array and positions can shift. Callers that need a fixed count check the size.
std::vector<double> numbers_of(const Value* v) {
  std::vector<double> out;
  for (const auto& item : array_items(v)) {
    if (auto d = item.as_f64()) out.push_back(*d);
  }
  return out;
}

bool is_non_empty_dict(const Value* v) {
  const auto* d = v != nullptr ? v->as<Value::Dict>() : nullptr;
  return d != nullptr && !d->empty();
}

// Element 0 of "EngineDict" / "Rendered" / "Shapes" / "Children", when it is a non-empty dictionary.
const Value* first_shape(const Value& root) {
  const auto children = array_items(root.path({"EngineDict", "Rendered", "Shapes", "Children"}));
  if (children.empty() || !is_non_empty_dict(&children[0])) return nullptr;
  return &children[0];
}

// The "BoxBounds" of a box-text child as exactly four numbers.
std::optional<std::array<double, 4>> box_of(const Value& root) {
  const Value* child = first_shape(root);
  if (child == nullptr) return std::nullopt;
  const Value* type = child->get("ShapeType");
  // A type that holds no number also compares unequal to 1.0 and is turned away here.
  if (type == nullptr || type->as_f64() != 1.0) return std::nullopt;
  const auto n = numbers_of(child->path({"Cookie", "Duruzuvaz", "BoxBounds"}));
  if (n.size() != 4) return std::nullopt;
  return std::array<double, 4>{n[0], n[1], n[2], n[3]};
}

// Lets lookups be chained without a check at each step, since a missing holder gives a missing
// value.
const Value* data_of(const Value* holder, std::string_view key) {
  return holder != nullptr ? holder->get(key) : nullptr;
}

// The sheets of a run dictionary's "RunArray" elements that have one, its lengths in UTF-16
// units and those lengths in bytes of the engine text.
struct RunTable {
  std::vector<const Value*> sheets;
  // Kept as read, so fractions and negative values are possible. The paragraph search in
  // apply_engine_data() works on these and not on the bytes.
  std::vector<double> units;
  // Has one entry for each entry of units.
  std::vector<std::size_t> bytes;
};

// Sheets and lengths are collected independently, so their counts can differ. Callers pair them by
// position and stop at the shorter list. A missing run dictionary leaves all three lists empty.
RunTable run_table(const Value& tree, std::string_view run_key, std::string_view sheet_key,
                   std::string_view engine_text) {
  const Value* run = tree.path({"EngineDict", run_key});
  RunTable out;
  for (const auto& item : array_items(data_of(run, "RunArray"))) {
    if (const Value* ref = item.get(sheet_key)) out.sheets.push_back(ref);
  }
  out.units = numbers_of(data_of(run, "RunLengthArray"));
  out.bytes = utf16_to_byte_lengths(engine_text, out.units);
  return out;
}

// The merged properties are owned here, while default_sheet points into the engine tree and is
// null when no valid index names one.
struct ParagraphRecord {
  Value properties;
  const Value* default_sheet = nullptr;
};

// Kerning facts of one style run, kept beside the runs because kerning_pass() applies them to
// earlier characters than those of the run itself. The length is in bytes.
struct KernRecord {
  std::size_t len = 0;
  bool auto_kerning = true;
  float kerning = 0.0f;
};

// Moves manual kerning onto the character before the one that carries it, and a pair's
// auto-kerning switch onto the character two back, then joins equal neighbours.
std::vector<T::TextRun> kerning_pass(const std::string& text,
                                     const std::vector<std::pair<std::size_t, T::CharStyle>>& runs,
                                     const std::vector<KernRecord>& records) {
  std::vector<std::size_t> offsets;
  // Collects the byte offset at which each character starts. An invalid sequence is stepped over
  // by at least one byte, so the loop always ends.
  for (std::size_t i = 0; i < text.size();) {
    offsets.push_back(i);
    std::size_t skip = 0;
    const std::size_t len = corvanthel_base::utf8_sequence(text, i, skip);
    i += len != 0 ? len : std::max<std::size_t>(skip, 1);
  }
  const std::size_t n = offsets.size();
  // The end of the text is added as a sentinel, so that offsets[j + 1] exists for the last
  // character.
  offsets.push_back(text.size());
  std::vector<float> kern(n, 0.0f);
  std::vector<bool> off(n, false);
  std::size_t r = 0;
  std::size_t start = 0;
  // Runs one step past the last character on purpose. A record can reach beyond the text, for
  // instance over a final paragraph mark that was trimmed off, and its kerning then still lands on
  // the last character.
  for (std::size_t j = 0; j <= n; ++j) {
    // Moves on to the record that covers this offset. Records of length zero are skipped here as
    // well, so they have no effect.
    while (r < records.size() && offsets[j] >= start + records[r].len) {
      start += records[r].len;
      ++r;
    }
    if (r >= records.size()) break;
    // In "AVA" with a kerning of -50 on the V, j is 1, so the first A gets -50 and loses automatic
    // kerning, while the V keeps 0 unless the next character carries a value. The first character
    // has nothing before it, so its own value is dropped.
    if (records[r].kerning != 0.0f && j >= 1) {
      kern[j - 1] = records[r].kerning;
      off[j - 1] = true;
    }
    // In "ABCD" with the switch off only for C, j is 2 and A is the character marked.
    if (!records[r].auto_kerning && j >= 2) off[j - 2] = true;
  }
  std::vector<T::TextRun> out;
  std::size_t run = 0;
  std::size_t run_end = runs.empty() ? 0 : runs[0].first;
  for (std::size_t j = 0; j < n; ++j) {
    // Text beyond the summed run lengths stays with the last run. The index is not checked for an
    // empty list, so the caller must pass at least one run when the text has characters.
    while (run + 1 < runs.size() && offsets[j] >= run_end) {
      ++run;
      run_end += runs[run].first;
    }
    T::CharStyle style = runs[run].second;
    style.kerning = off[j] ? T::Kerning::Off : T::Kerning::Metrics;
    style.kern = kern[j];
    const std::size_t len = offsets[j + 1] - offsets[j];
    // Kerning is set before this comparison, so characters of one source run split where their
    // kerning differs, and neighbours from different runs join when nothing else differs.
    if (!out.empty() && out.back().style == style) {
      out.back().len += len;
    } else {
      out.push_back(T::TextRun{len, std::move(style)});
    }
  }
  return out;
}

void apply_engine_data(const Value& root, const std::optional<std::string>& plain, float scale,
                       T::TextLayer& layer) {
  // Stands in for missing dictionaries below. It is a named local because tree and own may refer
  // to it for the whole function.
  const Value empty = Value::dict();
  const bool is_dict = root.as<Value::Dict>() != nullptr;
  const Value& tree = is_dict ? root : empty;

  std::string engine_text;
  if (const Value* t = tree.path({"EngineDict", "Editor", "Text"})) {
    if (auto s = t->as_str()) engine_text = std::string(*s);
  }
  // The plain text wins whenever it is present, even if empty. Otherwise the engine text is used
  // less one final CR, so "AB\rCD\r" becomes two lines, "AB" and "CD".
  if (plain) {
    layer.text = cr_to_lf(*plain);
  } else if (!engine_text.empty()) {
    std::string t = engine_text;
    if (t.back() == '\r') t.pop_back();
    layer.text = cr_to_lf(std::move(t));
  } else {
    layer.text.clear();
  }

  // Resources: the font list and the sheet sets.
  const Value* resources = tree.get("ResourceDict");
  // The second key is tried only when the first is absent. A "ResourceDict" that is empty or no
  // dictionary does not fall back, and the layer is then read without resources.
  if (resources == nullptr) resources = tree.get("DocumentResources");
  if (!is_non_empty_dict(resources)) resources = nullptr;
  std::vector<std::string> fonts;
  for (const auto& font : array_items(data_of(resources, "FontSet"))) {
    const Value* name = font.get("Name");
    auto text = name != nullptr ? name->as_str() : std::nullopt;
    // A font without a name still takes a place as an empty string, so positions in the list
    // remain those of "FontSet".
    fonts.emplace_back(text ? std::string(*text) : std::string());
  }
  const auto char_sheets = array_items(data_of(resources, "StyleSheetSet"));
  const auto para_sheets = array_items(data_of(resources, "ParagraphSheetSet"));
  // Picks the sheet that the resource key points to, or the first of the set when that index is
  // missing or out of range. Only an empty set gives null.
  auto normal = [&](std::span<const Value> set, std::string_view key) -> const Value* {
    if (auto i = index_below(data_of(resources, key), set.size())) return &set[*i];
    return set.empty() ? nullptr : &set[0];
  };
  const Value* normal_char = normal(char_sheets, "TheNormalStyleSheet");
  const Value* normal_para = normal(para_sheets, "TheNormalParagraphSheet");
  auto sheet_in = [&](std::span<const Value> set, const Value& ref) -> const Value* {
    auto i = sheet_index(set, ref);
    return i ? &set[*i] : nullptr;
  };

  // Paragraph runs.
  const auto [para_refs, para_units, para_lens] = run_table(tree, "ParagraphRun", "ParagraphSheet", engine_text);
  std::vector<ParagraphRecord> paragraphs;
  for (const Value* ref : para_refs) {
    const Value* base = sheet_in(para_sheets, *ref);
    // Order is precedence, as merged() keeps the first value of a key: the named sheet comes
    // before the normal one. The run's own properties are not merged in but go to para_style()
    // separately.
    const Value* sources[] = {data_of(base, "Properties"), data_of(normal_para, "Properties")};
    ParagraphRecord record{merged(sources), nullptr};
    // The run's own index is preferred, and the one on its paragraph sheet is used when that is
    // missing or out of range.
    if (auto i = index_below(ref->get("DefaultStyleSheet"), char_sheets.size())) {
      record.default_sheet = &char_sheets[*i];
    } else if (const Value* d = data_of(base, "DefaultStyleSheet")) {
      if (auto k = index_below(d, char_sheets.size())) record.default_sheet = &char_sheets[*k];
    }
    paragraphs.push_back(std::move(record));
  }
  layer.paragraphs.clear();
  for (std::size_t i = 0; i < std::min(para_lens.size(), paragraphs.size()); ++i) {
    const Value* own = para_refs[i]->get("Properties");
    layer.paragraphs.push_back(
        T::ParagraphRun{para_lens[i], para_style(&paragraphs[i].properties, own ? *own : empty, scale)});
  }

  // Character runs, each inheriting from its sheet, its paragraph's default sheet and the
  // normal sheet.
  const auto [style_refs, style_units, style_lens] = run_table(tree, "StyleRun", "StyleSheet", engine_text);
  std::vector<T::TextRun> runs;
  std::vector<KernRecord> kerning;
  // Running maxima of the paragraph totals: the first total above a run's start is the first
  // maximum above it, and maxima can be searched whatever the signs of the lengths.
  std::vector<double> para_max;
  double total = 0.0;
  // Lengths 5, -2 and 4 give totals 5, 3 and 7 and maxima 5, 5 and 7. A style run that starts at 5
  // then finds the third paragraph, whose total is the first above 5.
  for (double units : para_units) {
    total += units;
    para_max.push_back(para_max.empty() || total > para_max.back() ? total : para_max.back());
  }
  double start_units = 0.0;
  const std::size_t count = std::min(style_lens.size(), style_refs.size());
  for (std::size_t k = 0; k < count; ++k) {
    // Adds the length of the run before, so start_units is where run k begins. It counts UTF-16
    // units, as para_max does, and byte lengths would not be comparable with it.
    if (k > 0) start_units += style_units[k - 1];
    std::optional<std::size_t> para;
    if (!para_max.empty()) {
      const auto it = std::upper_bound(para_max.begin(), para_max.end(), start_units);
      // A run that starts at or after the end of the last paragraph belongs to that last
      // paragraph.
      para = it == para_max.end() ? para_max.size() - 1 : static_cast<std::size_t>(it - para_max.begin());
    }
    const Value* default_sheet =
        para && *para < paragraphs.size() ? paragraphs[*para].default_sheet : nullptr;
    const Value* sources[] = {data_of(sheet_in(char_sheets, *style_refs[k]), "StyleSheetData"),
                              data_of(default_sheet, "StyleSheetData"),
                              data_of(normal_char, "StyleSheetData")};
    const Value inherited = merged(sources);
    const Value* own_data = style_refs[k]->get("StyleSheetData");
    const Value& own = own_data != nullptr && style_refs[k]->as<Value::Dict>() ? *own_data : empty;
    KernRecord record{style_lens[k], true, 0.0f};
    // The run's own entry hides the inherited one merely by being there. A value of another type
    // than boolean or integer leaves automatic kerning on.
    const Value* ak = own.get("AutoKerning");
    if (ak == nullptr) ak = inherited.get("AutoKerning");
    if (ak != nullptr) {
      if (const auto* b = ak->as<bool>()) record.auto_kerning = *b;
      if (const auto* i = ak->as<std::int64_t>()) record.auto_kerning = *i != 0;
    }
    const Value* kv = own.get("Kerning");
    if (kv == nullptr) kv = inherited.get("Kerning");
    if (kv != nullptr) {
      // A value that is no number, or not finite as a float, leaves the kerning at 0.
      if (auto d = kv->as_f64(); d && std::isfinite(static_cast<float>(*d))) record.kerning = static_cast<float>(*d);
    }
    kerning.push_back(record);
    runs.push_back(T::TextRun{style_lens[k], char_style(&inherited, own, fonts, scale)});
  }
  // char_runs() works on the layer, so the raw runs have to be stored before the call. Its result
  // then replaces them.
  layer.runs = std::move(runs);
  const auto normalised = layer.char_runs();
  layer.runs.clear();
  for (const auto& [len, style] : normalised) layer.runs.push_back(T::TextRun{len, style});
  // kerning_pass() needs both a text and at least one run. Without them the normalised runs stay
  // as they are.
  if (!layer.text.empty() && !normalised.empty()) layer.runs = kerning_pass(layer.text, normalised, kerning);

  if (auto box = box_of(tree)) {
    // The bounds are two corners while the shape wants an origin and a size, so 10, 20, 110, 70
    // becomes a box at 10, 20 that is 100 wide and 50 high.
    const auto [x0, y0, x1, y1] = *box;
    layer.shape.value = T::TextShape::Box{static_cast<float>(x0), static_cast<float>(y0),
                                          static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
  }
}

// Shifts the origin of point text by the corner of its bounding box when both lie far out and the
// shift brings the origin nearer to zero. Each check that fails leaves the transform untouched.
void repair_point_origin(const DescriptorItems& items, const Value& root, T::TextLayer& layer) {
  if (!is_non_empty_dict(&root)) return;
  const Value* child = first_shape(root);
  if (child == nullptr) return;
  const Value* cookie = child->get("Cookie");
  if (!is_non_empty_dict(cookie)) return;
  const Value* ps = cookie->get("Duruzuvaz");
  if (!is_non_empty_dict(ps)) return;
  const auto base = array_items(ps->get("PointBase"));
  // Applies only to a point base of exactly 0, 0. Values that are not numbers compare unequal and
  // end it too.
  if (base.size() != 2 || base[0].as_f64() != 0.0 || base[1].as_f64() != 0.0) return;
  const auto rect = descriptor_rect(items, "boundingBox");
  if (!rect) return;
  auto& m = layer.transform.m;
  for (double v : m) {
    if (!std::isfinite(v)) return;
  }
  const double l = (*rect)[0];
  const double t = (*rect)[1];
  const double big = std::max(std::fabs(l), std::fabs(t));
  const double far = std::max(std::fabs(m[4]), std::fabs(m[5]));
  if (!(big > 1024 && far > 4096)) return;
  // Maps the top left corner through the whole matrix. With no scaling or rotation, a corner at
  // -4900, 0 and an origin at 5000, 0 give 100, which is below 5000, so the origin becomes 100, 0.
  const double moved = std::max(std::fabs(m[0] * l + m[2] * t + m[4]), std::fabs(m[1] * l + m[3] * t + m[5]));
  if (moved < far) {
    m[4] += m[0] * l + m[2] * t;
    m[5] += m[1] * l + m[3] * t;
  }
}

// Several settings are accepted in a long and a short spelling. A missing or unknown one counts as
// smooth.
T::AntiAlias antialias_of(const std::optional<std::string>& v) {
  if (!v) return T::AntiAlias::Smooth;
  if (*v == "antiAliasNone" || *v == "Anno") return T::AntiAlias::None;
  if (*v == "antiAliasSharp" || *v == "AnSh") return T::AntiAlias::Sharp;
  if (*v == "antiAliasCrisp" || *v == "AnCr") return T::AntiAlias::Crisp;
  if (*v == "antiAliasStrong" || *v == "AnSt") return T::AntiAlias::Strong;
  if (*v == "antiAliasPlatformGray") return T::AntiAlias::Windows;
  if (*v == "antiAliasPlatformLCD") return T::AntiAlias::WindowsLcd;
  return T::AntiAlias::Smooth;
}

// Gives none when the item is absent, is not raw data or does not parse. The root can be a value
// of some other kind than a dictionary, so callers test for that themselves.
std::optional<Value> engine_tree(const DescriptorItems& items) {
  const P::Value* v = name_item(items, "EngineData");
  const auto* raw = v != nullptr ? v->as<P::Value::RawData>() : nullptr;
  if (raw == nullptr) return std::nullopt;
  engine_data::Parser parser(raw->bytes);
  auto parsed = parser.value(0);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<Value> engine_data_of(const P::Descriptor& text) { return engine_tree(text.items); }

std::optional<std::string> enum_value(const DescriptorItems& items, std::string_view key) {
  const P::Value* v = any_item(items, key);
  const auto* e = v != nullptr ? v->as<P::Value::Enum>() : nullptr;
  if (e == nullptr) return std::nullopt;
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(e->value.bytes.data()), e->value.bytes.size()));
}

// Returns left, top, right, bottom in that order. One missing or non-finite edge voids the whole
// rectangle, as does a width or height that is zero or negative.
std::optional<std::array<double, 4>> descriptor_rect(const DescriptorItems& items, std::string_view key) {
  const P::Value* v = name_item(items, key);
  const auto* object = v != nullptr ? v->as<P::Value::Object>() : nullptr;
  if (object == nullptr) return std::nullopt;
  std::array<double, 4> out{};
  const std::string_view keys[] = {"Left", "Top ", "Rght", "Btom"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = descriptor_number(object->descriptor.get(keys[i]));
    if (!n || !std::isfinite(*n)) return std::nullopt;
    out[i] = *n;
  }
  if (!(out[0] < out[2] && out[1] < out[3])) return std::nullopt;
  return out;
}

// Walks the text once, with pos carried from one length to the next, so the results never overlap.
// For "aé😀b" the lengths 2, 2, 1 give 3, 4 and 1 bytes. Lengths that reach past the end get what
// is left, then 0.
std::vector<std::size_t> utf16_to_byte_lengths(std::string_view text, std::span<const double> lengths) {
  std::vector<std::size_t> out;
  out.reserve(lengths.size());
  std::size_t pos = 0;
  for (double length : lengths) {
    // Clamped below at 0 and saturated; a NaN counts 0.
    const double units = std::isnan(length) ? 0.0 : std::clamp(std::trunc(length), 0.0, 1e18);
    auto n = static_cast<std::uint64_t>(units);
    std::size_t bytes = 0;
    while (n > 0 && pos < text.size()) {
      std::size_t skip = 0;
      std::size_t len = corvanthel_base::utf8_sequence(text, pos, skip);
      // An invalid sequence counts as one unit and takes at least one byte, which keeps the walk
      // moving.
      if (len == 0) len = std::max<std::size_t>(skip, 1);
      const std::uint64_t need = len == 4 ? 2 : 1;
      bytes += len;
      pos += len;
      // A length that ends inside a surrogate pair takes the whole character, since UTF-8 cannot
      // be cut there. The next length starts after it.
      n = need >= n ? 0 : n - need;
    }
    out.push_back(bytes);
  }
  return out;
}

// Builds one dictionary in which earlier sources win: {A 1} followed by {A 2, B 3} gives {A 1, B
// 3}. Values are taken whole, so nested dictionaries are not combined. Null sources and those that
// are no dictionaries are skipped.
Value merged(std::span<const Value* const> sources) {
  Value::Dict out;
  for (const Value* source : sources) {
    const auto* d = source != nullptr ? source->as<Value::Dict>() : nullptr;
    if (d == nullptr) continue;
    for (const auto& e : *d) {
      const bool seen = std::any_of(out.begin(), out.end(), [&](const engine_data::Entry& o) { return o.key == e.key; });
      if (!seen) out.push_back(e);
    }
  }
  return Value(std::move(out));
}

std::optional<std::size_t> sheet_index(std::span<const Value> set, const Value& ref) {
  if (ref.as<Value::Dict>() == nullptr) return std::nullopt;
  // The index comes first. If it is missing or out of range, the first sheet with the same name is
  // taken.
  if (auto i = index_below(ref.get("Parent"), set.size())) return i;
  const Value* name = ref.get("Name");
  auto text = name != nullptr ? name->as_str() : std::nullopt;
  if (!text) return std::nullopt;
  for (std::size_t i = 0; i < set.size(); ++i) {
    const Value* other = set[i].get("Name");
    if (other != nullptr && other->as_str() == text) return i;
  }
  return std::nullopt;
}

std::optional<T::TextLayer> text_layer_from_tysh(std::span<const std::uint8_t> block, float resolution) {
  auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  // Converts pixels at the given resolution to points, so 144 gives 0.5. Zero, a negative number
  // or NaN leaves sizes unscaled.
  const float scale = resolution > 0.0f ? 72.0f / resolution : 1.0f;
  const auto& items = tysh->text.items;
  T::TextLayer layer;
  layer.transform = tysh->transform;
  layer.antialias = T::AntiAlias::Smooth;
  const auto plain = plain_text(items);
  const auto orientation = enum_value(items, "Ornt");
  layer.orientation = orientation == "Vrtc" ? T::Orientation::Vertical : T::Orientation::Horizontal;
  layer.antialias = antialias_of(enum_value(items, "AntA"));
  if (tysh->warp) {
    const auto& w = tysh->warp->items;
    const auto style = enum_value(w, "warpStyle");
    // A warp block without a style, or with the style "warpNone", leaves the layer without a warp.
    // Missing amounts count as 0.
    if (style && *style != "warpNone") {
      auto amount = [&](std::string_view key) {
        return static_cast<float>(descriptor_number(name_item(w, key)).value_or(0.0));
      };
      // The last field is true unless the value is "Vrtc", so a missing "warpRotate" gives true.
      layer.warp = T::TextWarp{*style, amount("warpValue"), amount("warpPerspective"),
                               amount("warpPerspectiveOther"), enum_value(w, "warpRotate") != "Vrtc"};
    }
  }
  const auto root = engine_tree(items);
  if (!root) {
    layer.text = plain ? cr_to_lf(*plain) : std::string();
  } else {
    // Only a text without an "Ornt" item takes its orientation from the engine data; a mistyped
    // one stays horizontal.
    if (any_item(items, "Ornt") == nullptr && root->as<Value::Dict>() != nullptr) {
      const Value* dir = root->path({"EngineDict", "Rendered", "Shapes", "WritingDirection"});
      if (dir != nullptr && dir->as_f64() == 2.0) layer.orientation = T::Orientation::Vertical;
    }
    apply_engine_data(*root, plain, scale, layer);
    if (!items.empty()) repair_point_origin(items, *root, layer);
  }
  // Comes last on both paths, when text, runs, shape and transform have their final values.
  layer.sync_summary();
  return layer;
}

// True only when the engine text could be read and holds nothing but whitespace, or nothing at
// all. False therefore also covers a block that does not parse, has no engine text or has invalid
// UTF-8, and does not prove that there is visible text.
bool engine_text_is_blank(std::span<const std::uint8_t> block) {
  auto tysh = parse_tysh(block);
  if (!tysh) return false;
  const auto root = engine_tree(tysh->text.items);
  if (!root) return false;
  const Value* text = root->path({"EngineDict", "Editor", "Text"});
  auto s = text != nullptr ? text->as_str() : std::nullopt;
  if (!s || !corvanthel_base::is_valid_utf8(*s)) return false;
  return corvanthel_base::trim_unicode_whitespace(*s).empty();
}

// Gives the "bounds" rectangle as left, top, right, bottom, but only if the block still holds the
// given text. The comparison drops one final CR and turns the others into LF, so a stored "Hi\r"
// matches "Hi".
std::optional<std::array<float, 4>> tysh_text_box(std::span<const std::uint8_t> block, std::string_view text) {
  auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  auto plain = plain_text(tysh->text.items);
  if (!plain) return std::nullopt;
  if (!plain->empty() && plain->back() == '\r') plain->pop_back();
  if (cr_to_lf(std::move(*plain)) != text) return std::nullopt;
  const auto rect = descriptor_rect(tysh->text.items, "bounds");
  if (!rect) return std::nullopt;
  return std::array<float, 4>{static_cast<float>((*rect)[0]), static_cast<float>((*rect)[1]),
                              static_cast<float>((*rect)[2]), static_cast<float>((*rect)[3])};
}

// Adds to box_of() the demand that all four bounds are finite and enclose an area, so callers can
// subtract the edges and get a positive size.
std::optional<std::array<double, 4>> box_bounds(std::span<const std::uint8_t> block) {
  auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  const auto root = engine_tree(tysh->text.items);
  if (!root || root->as<Value::Dict>() == nullptr) return std::nullopt;
  const auto box = box_of(*root);
  if (!box) return std::nullopt;
  for (double v : *box) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (!((*box)[0] < (*box)[2] && (*box)[1] < (*box)[3])) return std::nullopt;
  return box;
}

}  // namespace corvanthel_text::psd
