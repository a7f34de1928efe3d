// The descriptor form of the effects' records: the members the document library lists once for
// every form, placed in descriptor keys by one table per effect kind. A table lists its kind's keys
// in the order the descriptor holds them, which is not the members' order, and the fixed value
// that a missing key reads as; a writer and a reader walk the records' one mapping through it.
#include "corvanthel_io/effects_map.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_doc/effects_mapping.hpp"
#include "gradient_bake.hpp"

// Its own namespace: the helpers' short names would meet the other effects sources' in a batch.
namespace corvanthel_io::effects_map::desc_form {
namespace {

namespace psd = corvanthel_psd;
namespace fx = corvanthel_doc::effects;
using corvanthel_color::ColorMode;
using psd::Id;
using Item = std::pair<Id, Value>;

// How one member is coded in its key.
enum class Code : std::uint8_t {
  Constant,         // no member: the key always holds true
  Flag,             // a Boolean
  Angle,            // "#Ang" degrees
  AngleUnlessZero,  // "#Ang" degrees, left out when zero
  Pixels,           // "#Pxl"
  Percent,          // a fraction as "#Prc" percent
  PixelPercent,     // a fraction written as "#Pxl" percent, read as any number / 100
  Colour,           // a colour descriptor; the default 0 is black, 1 white
  Contour,          // a "ShpC" curve
  Blend,            // a "BlnM" value
  Choice,           // an enumeration (or a flag) through the row's value ids
  GradientType,     // the gradient style as a "GrdT" value
  Stops,            // the colour stops of the "Grad" object, written with the next row
  OpacityStops,     // its opacity stops, written together with the previous row
  Offset,           // a "Pnt " of percents
  Phase,            // a "Pnt " of plain numbers
  PatternName,      // the "Ptrn" reference's name, written with the next row
  PatternId,        // its id, left out when empty
  PatternIdKept,    // its id, kept even when empty
  Present,          // whether an optional record is there; its members follow in this table
  Record,           // a record whose keys are the row's own table, in this row's place
  GlowPaint,        // a colour, or a gradient when the "Grad" object is there
  StrokePaint,      // the paint named by a "FrFl" value: colour, gradient or pattern
};

// The value ids of an enumeration in its declaration order (for a flag, false then true).
struct Choices {
  std::string_view type;
  std::span<const std::string_view> ids;
};

// One member: its path among the records' members (empty for a key that always holds the same),
// its key (empty for a member the descriptor does not hold, which reads as `missing`), and what
// it reads as when the key is absent or of another kind of value.
struct Row {
  std::string_view member;
  std::string_view key;
  Code code;
  double missing = 0.0;
  const Choices* choices = nullptr;
  std::span<const struct Row> table = {};
};

template <typename E>
constexpr double as_missing(E e) {
  return static_cast<double>(static_cast<unsigned>(e));
}

constexpr std::string_view kTechniqueIds[] = {"SfBL", "PrBL"};
constexpr Choices kGlowTechnique{"BETE", kTechniqueIds};
constexpr std::string_view kSourceIds[] = {"SrcC", "SrcE"};
constexpr Choices kGlowSource{"IGSr", kSourceIds};
constexpr std::string_view kPositionIds[] = {"OutF", "InsF", "CtrF"};
constexpr Choices kStrokePosition{"FStl", kPositionIds};
constexpr std::string_view kBevelTechniqueIds[] = {"SfBL", "PrBL", "Slmt"};
constexpr Choices kBevelTechnique{"bvlT", kBevelTechniqueIds};
constexpr std::string_view kBevelStyleIds[] = {"OtrB", "InrB", "Embs", "PlEb", "strokeEmboss"};
constexpr Choices kBevelStyle{"BESl", kBevelStyleIds};
constexpr std::string_view kDirectionIds[] = {"Out ", "In  "};
constexpr Choices kDirection{"BESs", kDirectionIds};
constexpr std::string_view kPaintIds[] = {"SClr", "GrFl", "Ptrn"};
constexpr Choices kPaintKind{"FrFl", kPaintIds};

// The settings most kinds share; their blend mode and opacity read as the kind's own defaults.
constexpr std::array<Row, 5> common_rows(BlendMode blend, float opacity) {
  return {{{"enabled", "enab", Code::Flag, 1},
           {"", "present", Code::Constant},
           {"", "showInDialog", Code::Constant},
           {"blend", "Md  ", Code::Blend, as_missing(blend)},
           {"opacity", "Opct", Code::Percent, opacity}}};
}
constexpr auto kCommonShadow = common_rows(BlendMode::Multiply, 0.75f);
constexpr auto kCommonGlow = common_rows(BlendMode::Screen, 0.75f);
constexpr auto kCommonSatin = common_rows(BlendMode::Multiply, 0.5f);
constexpr auto kCommonFill = common_rows(BlendMode::Normal, 1.0f);

constexpr Row kGradientRows[] = {
    {"stops", "Grad", Code::Stops},      {"opacity_stops", "Grad", Code::OpacityStops},
    {"angle", "Angl", Code::Angle, 90},  {"style", "Type", Code::GradientType},
    {"reverse", "Rvrs", Code::Flag, 0},  {"align", "Algn", Code::Flag, 1},
    {"scale", "Scl ", Code::Percent, 1}, {"offset", "Ofst", Code::Offset},
};

constexpr Row kStrokePatternRows[] = {
    {"name", "Ptrn", Code::PatternName},
    {"id", "Ptrn", Code::PatternIdKept},
    {"scale", "Scl ", Code::Percent, 1},
};

// A drop shadow may knock out; an inner shadow never does.
constexpr std::array<Row, 11> shadow_rows(std::string_view knocks_out_key, double knocks_out) {
  return {{
      {"common", "", Code::Record, 0, nullptr, kCommonShadow},
      {"color", "Clr ", Code::Colour, 0},
      {"use_global_light", "uglg", Code::Flag, 1},
      {"angle", "lagl", Code::Angle, 120},
      {"distance", "Dstn", Code::Pixels, 5},
      {"spread", "Ckmt", Code::PixelPercent, 0},
      {"size", "blur", Code::Pixels, 5},
      {"noise", "Nose", Code::Percent, 0},
      {"anti_alias", "AntA", Code::Flag, 0},
      {"contour", "TrnS", Code::Contour},
      {"knocks_out", knocks_out_key, Code::Flag, knocks_out},
  }};
}
constexpr auto kDropShadow = shadow_rows("layerConceals", 1);
constexpr auto kInnerShadow = shadow_rows("", 0);

// An inner glow chooses its source; an outer glow spreads from the edge.
constexpr std::array<Row, 11> glow_rows(std::string_view source_key) {
  return {{
      {"common", "", Code::Record, 0, nullptr, kCommonGlow},
      {"paint", "", Code::GlowPaint},
      {"technique", "GlwT", Code::Choice, as_missing(fx::GlowTechnique::Softer), &kGlowTechnique},
      {"spread", "Ckmt", Code::PixelPercent, 0},
      {"size", "blur", Code::Pixels, 5},
      {"noise", "Nose", Code::Percent, 0},
      {"jitter", "ShdN", Code::Percent, 0},
      {"anti_alias", "AntA", Code::Flag, 0},
      {"contour", "TrnS", Code::Contour},
      {"range", "Inpr", Code::Percent, 0.5},
      {"source", source_key, Code::Choice, as_missing(fx::GlowSource::Edge), &kGlowSource},
  }};
}
constexpr auto kOuterGlow = glow_rows("");
constexpr auto kInnerGlow = glow_rows("glwS");

// The highlight and shadow tones are always on; their colours stand between their modes and
// opacities. The contour and texture members follow their presence flags.
constexpr Row kBevel[] = {
    {"enabled", "enab", Code::Flag, 1},
    {"", "present", Code::Constant},
    {"", "showInDialog", Code::Constant},
    {"highlight.enabled", "", Code::Flag, 1},
    {"highlight.blend", "hglM", Code::Blend, as_missing(BlendMode::Screen)},
    {"highlight_color", "hglC", Code::Colour, 1},
    {"highlight.opacity", "hglO", Code::Percent, 0.75},
    {"shadow.enabled", "", Code::Flag, 1},
    {"shadow.blend", "sdwM", Code::Blend, as_missing(BlendMode::Multiply)},
    {"shadow_color", "sdwC", Code::Colour, 0},
    {"shadow.opacity", "sdwO", Code::Percent, 0.75},
    {"technique", "bvlT", Code::Choice, as_missing(fx::BevelTechnique::Smooth), &kBevelTechnique},
    {"style", "bvlS", Code::Choice, as_missing(fx::BevelStyle::InnerBevel), &kBevelStyle},
    {"use_global_light", "uglg", Code::Flag, 1},
    {"angle", "lagl", Code::Angle, 120},
    {"altitude", "Lald", Code::Angle, 30},
    {"depth", "srgR", Code::Percent, 1},
    {"size", "blur", Code::Pixels, 5},
    {"up", "bvlD", Code::Choice, 1, &kDirection},
    {"gloss_contour", "TrnS", Code::Contour},
    {"soften", "Sftn", Code::Pixels, 0},
    {"contour", "useShape", Code::Present},
    {"contour.contour", "MpgS", Code::Contour},
    {"contour.anti_alias", "AntA", Code::Flag, 0},
    {"contour.range", "Inpr", Code::Percent, 0.5},
    {"texture", "useTexture", Code::Present},
    {"texture.invert", "InvT", Code::Flag, 0},
    {"texture.scale", "Scl ", Code::Percent, 1},
    {"texture.depth", "textureDepth", Code::Percent, 1},
    {"texture.name", "Ptrn", Code::PatternName},
    {"texture.id", "Ptrn", Code::PatternId},
    {"texture.link", "Algn", Code::Flag, 1},
    {"texture.phase", "phase", Code::Phase},
};

constexpr Row kSatin[] = {
    {"common", "", Code::Record, 0, nullptr, kCommonSatin},
    {"color", "Clr ", Code::Colour, 0},
    {"anti_alias", "AntA", Code::Flag, 0},
    {"invert", "Invr", Code::Flag, 0},
    {"angle", "lagl", Code::Angle, 19},
    {"distance", "Dstn", Code::Pixels, 11},
    {"size", "blur", Code::Pixels, 14},
    {"contour", "MpgS", Code::Contour},
};

constexpr Row kColorOverlay[] = {
    {"common", "", Code::Record, 0, nullptr, kCommonFill},
    {"color", "Clr ", Code::Colour, 0},
};

constexpr Row kGradientOverlay[] = {
    {"common", "", Code::Record, 0, nullptr, kCommonFill},
    {"gradient", "", Code::Record, 0, nullptr, kGradientRows},
    {"dither", "Dthr", Code::Flag, 0},
};

constexpr Row kPatternOverlay[] = {
    {"common", "", Code::Record, 0, nullptr, kCommonFill},
    {"name", "Ptrn", Code::PatternName},
    {"id", "Ptrn", Code::PatternId},
    {"scale", "Scl ", Code::Percent, 1},
    {"angle", "Angl", Code::AngleUnlessZero, 0},
    {"link", "Algn", Code::Flag, 1},
    {"phase", "phase", Code::Phase},
};

constexpr Row kStroke[] = {
    {"common", "", Code::Record, 0, nullptr, kCommonFill},
    {"position", "Styl", Code::Choice, as_missing(fx::StrokePosition::Outside), &kStrokePosition},
    {"size", "Sz  ", Code::Pixels, 3},
    {"paint", "PntT", Code::StrokePaint, 0, &kPaintKind},
};

// The tables by row of the kind table.
constexpr std::span<const Row> kForms[] = {
    kDropShadow, kInnerShadow,  kOuterGlow,       kInnerGlow,      kBevel,
    kSatin,      kColorOverlay, kGradientOverlay, kPatternOverlay, kStroke};
static_assert(std::size(kForms) == kKinds.size());

template <typename IO, typename T>
concept MappedRecord = requires(IO& io, T& v) {
  fx::mapping(io, v, fx::OwnMembers{});
};

const Row* find_row(std::span<const Row> table, std::string_view path) {
  for (const Row& row : table)
    if (!row.member.empty() && row.member == path) return &row;
  return nullptr;
}

std::string joined(std::string_view prefix, std::string_view key) {
  std::string path(prefix);
  path += key;
  return path;
}

[[noreturn]] void no_code(const Row& row) {
  corvanthel_base::panic(
      fmt::format("effects form: member `{}` has no coding for its type", row.member));
}

Value unit(const char (&u)[5], double v) { return Value{Value::UnitFloat{psd::key_of(u), v}}; }
Value boolean(bool b) { return Value{Value::Boolean{b}}; }
Value object(Descriptor d) { return Value{Value::Object{std::move(d)}}; }
Value text_value(std::string_view t) { return Value{Value::Text{psd::UnicodeString::new_nul(t)}}; }
Value choice(const Choices& c, std::size_t index) {
  return Value{Value::Enum{Id(c.type), Id(c.ids[index % c.ids.size()])}};
}
Value point(std::pair<float, float> p, float scale, bool percent) {
  Descriptor d({}, Id("Pnt "));
  const auto coded = [&](float v) {
    return percent ? unit("#Prc", static_cast<double>(v * scale))
                   : Value{Value::Double{static_cast<double>(v)}};
  };
  d.with("Hrzn", coded(p.first));
  d.with("Vrtc", coded(p.second));
  return object(std::move(d));
}
fx::Color tone(double missing) {
  const float v = missing != 0.0 ? 1.0f : 0.0f;
  return fx::Color{ColorMode::Rgb, {v, v, v, 0}, 1.0f};
}
// The colour of a colour descriptor, `missing` when there is none or it does not read.
fx::Color colour_or(const Descriptor* d, const fx::Color& missing) {
  const auto c = d ? blocks::color_from_desc(*d) : std::nullopt;
  return c ? *c : missing;
}

// The walk of a record's mapping through a table that a writer and a reader share: the path of
// each member (`a.b` for member `b` of member `a`), its row, and the records nested in the
// members. `Io` answers for the rows: `paint`, `record` (a row of its own table), `optional`
// and `leaf`.
template <typename Io>
class DescWalk {
 public:
  explicit DescWalk(std::span<const Row> table) : table_(table) {}

  // A member that may be missing from the record form is no different here: the table holds
  // what a missing key reads as.
  template <typename T, typename D>
  void defaulted_to(std::string_view key, T& v, D&&) {
    field(key, v);
  }

  template <typename T>
  void field(std::string_view key, T& v) {
    Io& io = static_cast<Io&>(*this);
    const std::string path = joined(prefix_, key);
    const Row* row = find_row(table_, path);
    if constexpr (std::is_same_v<T, fx::FxPaint>) {
      io.paint(*row, v);
    } else if constexpr (MappedRecord<Io, T>) {
      if (row && row->code == Code::Record)
        io.record(*row, v);
      else
        nested(path, v);
    } else if constexpr (requires { v.has_value(); }) {
      io.optional(*row, path, v);
    } else {
      if (!row) no_code(Row{path, "", Code::Constant});
      io.leaf(*row, v);
    }
  }

 protected:
  // The members of `v`, a record nested in the member `path` whose keys stand in this table.
  template <typename T>
  void nested(const std::string& path, T& v) {
    std::string outer = std::exchange(prefix_, path + ".");
    fx::mapping(static_cast<Io&>(*this), v, fx::OwnMembers{});
    prefix_ = std::move(outer);
  }

  std::span<const Row> table_;

 private:
  std::string prefix_;
};

// ---- Writing -----------------------------------------------------------------------------------

class DescWriter : public DescWalk<DescWriter> {
 public:
  explicit DescWriter(std::span<const Row> table) : DescWalk(table), slots_(table.size()) {
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i].code == Code::Constant) slots_[i].emplace_back(Id(table[i].key), boolean(true));
  }

  template <typename T>
  void record(const Row& row, T& v) {
    DescWriter inner(row.table);
    fx::mapping(inner, v, fx::OwnMembers{});
    for (auto& item : std::move(inner).items()) slot(row).push_back(std::move(item));
  }
  template <typename T>
  void optional(const Row& row, const std::string& path, std::optional<T>& v) {
    slot(row).emplace_back(Id(row.key), boolean(v.has_value()));
    if (v) nested(path, *v);
  }
  template <typename T>
  void leaf(const Row& row, T& v) {
    if (row.key.empty()) return;
    if (auto value = encode(row, v)) slot(row).emplace_back(Id(row.key), std::move(*value));
  }

  // The items in the table's order.
  std::vector<Item> items() && {
    std::vector<Item> out;
    for (auto& s : slots_)
      for (auto& item : s) out.push_back(std::move(item));
    return out;
  }

 private:
  friend class DescWalk<DescWriter>;

  std::vector<Item>& slot(const Row& row) {
    return slots_[static_cast<std::size_t>(&row - table_.data())];
  }

  // A paint's keys: a colour in "Clr ", a gradient's in the gradient table's; the pattern of a
  // glow, which the descriptor cannot hold, as transparent white.
  void paint(const Row& row, fx::FxPaint& p) {
    auto& out = slot(row);
    if (row.choices) out.emplace_back(Id(row.key), choice(*row.choices, p.kind.index()));
    const auto splice = [&](std::span<const Row> table, auto& record) {
      DescWriter inner(table);
      fx::mapping(inner, record, fx::OwnMembers{});
      for (auto& item : std::move(inner).items()) out.push_back(std::move(item));
    };
    std::visit(corvanthel_base::overloaded{
                   [&](fx::Color& c) { out.emplace_back(Id("Clr "), colour_value(c)); },
                   [&](fx::Gradient& g) { splice(kGradientRows, g); },
                   [&](fx::FxPaint::Pattern& pattern) {
                     if (row.code == Code::StrokePaint)
                       splice(kStrokePatternRows, pattern);
                     else
                       out.emplace_back(Id("Clr "), colour_value(tone(1)));
                   }},
               p.kind);
  }

  static Value colour_value(const fx::Color& c) { return object(blocks::color_to_desc(c)); }

  std::optional<Value> encode(const Row& row, float v) {
    switch (row.code) {
      case Code::Angle: return unit("#Ang", v);
      case Code::AngleUnlessZero:
        if (v == 0.0f) return std::nullopt;
        return unit("#Ang", v);
      case Code::Pixels: return unit("#Pxl", v);
      case Code::Percent: return unit("#Prc", static_cast<double>(v * 100.0f));
      case Code::PixelPercent: return unit("#Pxl", static_cast<double>(v * 100.0f));
      default: no_code(row);
    }
  }
  std::optional<Value> encode(const Row& row, bool v) {
    if (row.code == Code::Choice) return choice(*row.choices, v ? 1 : 0);
    if (row.code != Code::Flag) no_code(row);
    return boolean(v);
  }
  template <typename E>
    requires std::is_enum_v<E> std::optional<Value> encode(const Row& row, E v) {
      if constexpr (std::is_same_v<E, BlendMode>) {
        if (row.code == Code::Blend) return blend_value(v);
      } else if constexpr (std::is_same_v<E, corvanthel_doc::GradientStyle>) {
        if (row.code == Code::GradientType)
          return Value{
              Value::Enum{Id("GrdT"), Id(blocks::gradient_style_id(static_cast<std::uint8_t>(v)))}};
      } else {
        if (row.code == Code::Choice) return choice(*row.choices, static_cast<std::size_t>(v));
      }
      no_code(row);
    }
  std::optional<Value> encode(const Row& row, const fx::Color& v) {
    if (row.code != Code::Colour) no_code(row);
    return colour_value(v);
  }
  std::optional<Value> encode(const Row& row, const fx::Contour& v) {
    if (row.code != Code::Contour) no_code(row);
    return contour_value(v);
  }
  std::optional<Value> encode(const Row& row, const std::pair<float, float>& v) {
    if (row.code == Code::Offset) return point(v, 100.0f, true);
    if (row.code == Code::Phase) return point(v, 1.0f, false);
    no_code(row);
  }
  std::optional<Value> encode(const Row& row, const std::string& v) {
    switch (row.code) {
      case Code::PatternName: pattern_name_ = &v; return std::nullopt;
      case Code::PatternId:
      case Code::PatternIdKept: {
        if (!pattern_name_) no_code(row);
        Descriptor ref = blocks::pattern_ref_desc(*pattern_name_, v);
        if (row.code == Code::PatternIdKept && v.empty()) ref.with("Idnt", text_value(v));
        pattern_name_ = nullptr;
        return object(std::move(ref));
      }
      default: no_code(row);
    }
  }
  std::optional<Value> encode(const Row& row, const std::vector<corvanthel_doc::ColorStop>& v) {
    if (row.code != Code::Stops) no_code(row);
    stops_ = &v;
    return std::nullopt;
  }
  std::optional<Value> encode(const Row& row, const std::vector<corvanthel_doc::OpacityStop>& v) {
    if (row.code != Code::OpacityStops || !stops_) no_code(row);
    Value grad = object(blocks::gradient_desc_with(*stops_, v, {}));
    stops_ = nullptr;
    return grad;
  }

  std::vector<std::vector<Item>> slots_;
  const std::string* pattern_name_ = nullptr;
  const std::vector<corvanthel_doc::ColorStop>* stops_ = nullptr;
};

// ---- Reading -----------------------------------------------------------------------------------

class DescReader : public DescWalk<DescReader> {
 public:
  DescReader(std::span<const Row> table, Items items) : DescWalk(table), items_(items) {}

  template <typename T>
  void record(const Row& row, T& v) {
    DescReader inner(row.table, items_);
    fx::mapping(inner, v, fx::OwnMembers{});
  }
  template <typename T>
  void optional(const Row& row, const std::string& path, std::optional<T>& v) {
    if (!blocks::bool_value(items_, row.key, false)) {
      v.reset();
      return;
    }
    v.emplace();
    nested(path, *v);
  }
  template <typename T>
  void leaf(const Row& row, T& v) {
    decode(row, v);
  }

 private:
  friend class DescWalk<DescReader>;

  const Value* get(const Row& row) const {
    return row.key.empty() ? nullptr : blocks::get(items_, row.key);
  }

  void paint(const Row& row, fx::FxPaint& p) {
    std::size_t kind = 0;
    if (row.choices) {
      const Value* v = get(row);
      const auto* e = v ? v->as<Value::Enum>() : nullptr;
      for (std::size_t i = 0; e && i < row.choices->ids.size(); ++i)
        if (e->value.matches(row.choices->ids[i])) kind = i;
    } else if (blocks::get(items_, "Grad")) {
      kind = 1;
    }
    const auto read = [&](std::span<const Row> table, auto record) {
      DescReader inner(table, items_);
      fx::mapping(inner, record, fx::OwnMembers{});
      p.kind = std::move(record);
    };
    if (kind == 1)
      read(kGradientRows, fx::Gradient{});
    else if (kind == 2)
      read(kStrokePatternRows, fx::FxPaint::Pattern{});
    else
      p.kind = colour_or(blocks::object_value(items_, "Clr "), tone(0));
  }

  std::optional<double> number(const Row& row) const { return blocks::num(get(row)); }

  void decode(const Row& row, float& v) {
    const auto n = number(row);
    switch (row.code) {
      case Code::Angle:
      case Code::AngleUnlessZero:
      case Code::Pixels: v = n ? static_cast<float>(*n) : static_cast<float>(row.missing); return;
      case Code::Percent:
      case Code::PixelPercent:
        v = n ? static_cast<float>(*n) / 100.0f : static_cast<float>(row.missing);
        return;
      default: no_code(row);
    }
  }
  void decode(const Row& row, bool& v) {
    if (row.code == Code::Choice) {
      std::size_t i = row.missing != 0.0 ? 1 : 0;
      choose(row, i);
      v = i == 1;
      return;
    }
    if (row.code != Code::Flag) no_code(row);
    const Value* value = get(row);
    const auto* b = value ? value->as<Value::Boolean>() : nullptr;
    v = b ? b->value : row.missing != 0.0;
  }
  // The index of the row's value id the key holds; `index` unchanged otherwise.
  void choose(const Row& row, std::size_t& index) const {
    const Value* value = get(row);
    const auto* e = value ? value->as<Value::Enum>() : nullptr;
    if (!e) return;
    for (std::size_t i = 0; i < row.choices->ids.size(); ++i)
      if (e->value.bytes.size() == row.choices->ids[i].size() &&
          e->value.matches(row.choices->ids[i]))
        index = i;
  }
  template <typename E>
    requires std::is_enum_v<E>
  void decode(const Row& row, E& v) {
    if constexpr (std::is_same_v<E, BlendMode>) {
      if (row.code != Code::Blend) no_code(row);
      const auto id = get(row) ? blocks::enum_of(items_, row.key) : std::nullopt;
      const auto mode = id ? blend_from_id(*id) : std::nullopt;
      v = mode ? *mode : static_cast<E>(static_cast<unsigned>(row.missing));
    } else if constexpr (std::is_same_v<E, corvanthel_doc::GradientStyle>) {
      if (row.code != Code::GradientType) no_code(row);
      v = static_cast<E>(blocks::gradient_style(items_));
    } else {
      if (row.code != Code::Choice) no_code(row);
      auto i = static_cast<std::size_t>(row.missing);
      choose(row, i);
      v = static_cast<E>(i);
    }
  }
  void decode(const Row& row, fx::Color& v) {
    if (row.code != Code::Colour) no_code(row);
    v = colour_or(blocks::object_value(items_, row.key), tone(row.missing));
  }
  void decode(const Row& row, fx::Contour& v) {
    if (row.code != Code::Contour) no_code(row);
    v = contour(items_, row.key);
  }
  void decode(const Row& row, std::pair<float, float>& v) {
    v = {0.0f, 0.0f};
    const Descriptor* d = blocks::object_value(items_, row.key);
    if (!d) return;
    if (row.code == Code::Offset) {
      v = {blocks::percent_value(d->items, "Hrzn", 0.0f),
           blocks::percent_value(d->items, "Vrtc", 0.0f)};
    } else if (row.code == Code::Phase) {
      if (const auto x = blocks::num(blocks::get(d->items, "Hrzn")))
        v.first = static_cast<float>(*x);
      if (const auto y = blocks::num(blocks::get(d->items, "Vrtc")))
        v.second = static_cast<float>(*y);
    } else {
      no_code(row);
    }
  }
  void decode(const Row& row, std::string& v) {
    auto [name, id] = blocks::pattern_ref(items_);
    if (row.code == Code::PatternName)
      v = std::move(name);
    else if (row.code == Code::PatternId || row.code == Code::PatternIdKept)
      v = std::move(id);
    else
      no_code(row);
  }
  // The stops baked by the interpolation method the descriptor names; black to white when it
  // has none.
  void decode(const Row& row, std::vector<corvanthel_doc::ColorStop>& v) {
    if (row.code != Code::Stops) no_code(row);
    v.clear();
    opacity_.clear();
    if (const Descriptor* grad = blocks::object_value(items_, row.key)) {
      blocks::RawStops raw = blocks::gradient_stops_raw(grad->items);
      const Value* named = blocks::get(items_, "gradientsInterpolationMethod");
      const auto id = named && named->as<Value::Enum>()
                          ? blocks::enum_of(items_, "gradientsInterpolationMethod")
                          : blocks::enum_of(items_, "gs99");
      const auto method =
          gradient_bake::method_from_code(id ? std::optional<std::string_view>(*id) : std::nullopt);
      if (raw.stops.size() >= 2 && !raw.noise)
        raw.stops =
            gradient_bake::bake(std::move(raw.stops), raw.midpoints, method, raw.smoothness);
      v = std::move(raw.stops);
      opacity_ = std::move(raw.opacity_stops);
    }
    if (v.empty()) v = {{0.0f, tone(0)}, {1.0f, tone(1)}};
  }
  void decode(const Row& row, std::vector<corvanthel_doc::OpacityStop>& v) {
    if (row.code != Code::OpacityStops) no_code(row);
    v = std::move(opacity_);
    opacity_.clear();
  }

  Items items_;
  std::vector<corvanthel_doc::OpacityStop> opacity_;  // read with the colour stops
};

template <std::size_t I = 0>
std::optional<Effect> read_kind(std::size_t row, Items items) {
  if constexpr (I == std::variant_size_v<decltype(Effect::kind)>) {
    return std::nullopt;
  } else {
    using Kind = std::variant_alternative_t<I, decltype(Effect::kind)>;
    Effect probe{Kind{}};
    if (kind_of(probe) != row) return read_kind<I + 1>(row, items);
    Kind kind{};
    DescReader reader(kForms[row], items);
    fx::mapping(reader, kind, fx::OwnMembers{});
    return Effect{std::move(kind)};
  }
}

}  // namespace
}  // namespace corvanthel_io::effects_map::desc_form

namespace corvanthel_io::effects_map {

Descriptor form_descriptor(const Effect& effect) {
  const std::size_t row = kind_of(effect);
  Descriptor d({}, corvanthel_psd::Id(kKinds[row].single));
  desc_form::DescWriter writer(desc_form::kForms[row]);
  // The writer only reads the record; the mapping's signature serves readers as well.
  std::visit(
      [&](const auto& kind) {
        corvanthel_doc::effects::mapping(writer, const_cast<std::decay_t<decltype(kind)>&>(kind),
                                         corvanthel_doc::effects::OwnMembers{});
      },
      effect.kind);
  d.items = std::move(writer).items();
  return d;
}

std::optional<Effect> form_effect(std::string_view key, Items items) {
  for (std::size_t row = 0; row < kKinds.size(); ++row)
    if (kKinds[row].single == key) return desc_form::read_kind(row, items);
  return std::nullopt;
}

}  // namespace corvanthel_io::effects_map
