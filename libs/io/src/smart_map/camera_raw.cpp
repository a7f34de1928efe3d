// Camera Raw smart filters: the "Fltr" settings of the PSD filter item to and from the JSON form
// of the development record. Only the processing versions and value types that convert exactly
// are read; an export starts from the item that was read and rewrites only what changed.
#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_algo/camera_raw_json.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "internal.hpp"

namespace corvanthel_io::smart_map::camera_raw {
namespace {

namespace psd = corvanthel_psd;
namespace raw = corvanthel_algo::camera_raw;
using detail::finite_number;

constexpr std::string_view kClass = "Tavel Camera Raw Filter";
// Written by builtin_template and demanded of a stored template in export_item, so both must keep
// using the same number.
constexpr std::int32_t kFilterId = 2783;
constexpr std::size_t kMostItemBytes = 0x100000;
// Hex takes two characters per byte, so this allows a template of 0x100000 bytes, 1 MiB.
constexpr std::size_t kMostHexChars = 0x200000;

// The param side is a path as get_param takes it: a plain member name, or outer and inner name
// joined by one dot.
struct Row {
  std::string_view param;
  std::string_view psd;
};

// The numbers both directions walk, in this order.
constexpr std::array<Row, 46> kNumbers = {{
    {"temperature", "Temp"},
    {"tint", "Tint"},
    {"exposure", "Ex12"},
    {"contrast", "Cr12"},
    {"highlights", "Hi12"},
    {"shadows", "Sh12"},
    {"whites", "Wh12"},
    {"blacks", "Bk12"},
    {"texture", "CrTx"},
    {"clarity", "Cl12"},
    {"dehaze", "Dhze"},
    {"vibrance", "Vibr"},
    {"saturation", "Strt"},
    {"curveShadows", "PC_S"},
    {"curveDarks", "PC_D"},
    {"curveLights", "PC_L"},
    {"curveHighlights", "PC_H"},
    {"sharpenAmount", "Shrp"},
    {"sharpenRadius", "ShpR"},
    {"sharpenDetail", "ShpD"},
    {"sharpenMasking", "ShpM"},
    {"noiseLuminance", "LNR "},
    {"noiseLuminanceDetail", "LNRD"},
    {"noiseColor", "CNR "},
    {"noiseColorDetail", "CNRD"},
    {"gradeShadows.hue", "STSH"},
    {"gradeShadows.sat", "STSS"},
    {"gradeShadows.lum", "CgSL"},
    {"gradeMidtones.hue", "CgMH"},
    {"gradeMidtones.sat", "CgMS"},
    {"gradeMidtones.lum", "CgML"},
    {"gradeHighlights.hue", "STHH"},
    {"gradeHighlights.sat", "STHS"},
    {"gradeHighlights.lum", "CgHL"},
    {"gradeGlobal.hue", "CgGH"},
    {"gradeGlobal.sat", "CgGS"},
    {"gradeGlobal.lum", "CgGL"},
    {"gradeBlending", "CgBl"},
    {"gradeBalance", "STB "},
    {"grainAmount", "GRNA"},
    {"grainSize", "GRNS"},
    {"grainRoughness", "GRNF"},
    {"vignetteAmount", "PCVA"},
    {"vignetteMidpoint", "PCVM"},
    {"vignetteFeather", "PCVF"},
    {"vignetteRoundness", "PCVR"},
}};

constexpr std::array<Row, 4> kCurves = {{{"pointCurve", "Crv "},
                                         {"pointCurveRed", "CrvR"},
                                         {"pointCurveGreen", "CrvG"},
                                         {"pointCurveBlue", "CrvB"}}};

// The position is the index in the JSON array: PC_1 belongs to curveSplits[0], PC_3 to
// curveSplits[2].
constexpr std::array<std::string_view, 3> kSplitKeys = {"PC_1", "PC_2", "PC_3"};
// Runs parallel to kHslPrefixes, so the same band index has to pick matching entries in both.
constexpr std::array<std::string_view, 3> kHslParams = {"hslHue", "hslSat", "hslLum"};
constexpr std::array<std::string_view, 3> kHslPrefixes = {"HA_", "SA_", "LA_"};
// The order fixes which array element each key belongs to; reordering it would move settings from
// one colour to another.
constexpr std::array<char, 8> kHslSuffixes = {'R', 'O', 'Y', 'G', 'A', 'B', 'P', 'M'};
constexpr std::array<std::string_view, 4> kWheels = {"gradeShadows", "gradeMidtones",
                                                     "gradeHighlights", "gradeGlobal"};

// A filter may lack such a key, but if present it must be an Integer with exactly this value, or
// descriptor_params refuses the filter. Export does not write these keys itself; they travel along
// in the template.
struct Fixed {
  std::string_view key;
  std::int32_t value;
};
// Keys accepted only with the one value the mapping can stand behind.
constexpr std::array<Fixed, 9> kFixed = {{{"LNRC", 0},
                                          {"CNRS", 50},
                                          {"MDis", 0},
                                          {"VigA", 0},
                                          {"VigM", 50},
                                          {"crfs", 100},
                                          {"TMMs", 0},
                                          {"PGTM", 0},
                                          {"RGBt", 0}}};

// Band 0 with index 0 gives "HA_R", band 2 with index 7 gives "LA_M".
std::string hsl_key(std::size_t band, std::size_t i) {
  return std::string(kHslPrefixes[band]) + kHslSuffixes[i];
}

// These two are stored as Double, the other numeric settings as Integer. Reader and writer both
// ask here, so they agree on the type.
bool is_double_key(std::string_view key) { return key == "Ex12" || key == "ShpR"; }
// Hues range from 0 to 360 and wrap, so write_number stores 360 as 0.
bool is_hue_key(std::string_view key) {
  return key == "STSH" || key == "STHH" || key == "CgMH" || key == "CgGH";
}

// A view into the id's own bytes, valid only while the id lives and is unchanged.
std::string_view key_text(const psd::Id& id) {
  return {reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()};
}

// The list of keys a filter may contain. One key outside it makes descriptor_params give up, so a
// setting that cannot be shown is not lost without a word.
bool accepted_key(std::string_view key) {
  if (key == "CrVe" || key == "PrVN" || key == "PrVe" || key == "WBal") return true;
  const auto in = [&](const auto& rows) {
    return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.psd == key; });
  };
  if (in(kNumbers) || in(kCurves)) return true;
  if (std::find(kSplitKeys.begin(), kSplitKeys.end(), key) != kSplitKeys.end()) return true;
  if (std::any_of(kFixed.begin(), kFixed.end(), [&](const Fixed& f) { return f.key == key; }))
    return true;
  // The length test guards key[3]. "HA_R" passes, "HA_Z" does not, because Z is not among the
  // suffixes.
  if (key.size() == 4)
    for (std::size_t band = 0; band < 3; ++band)
      if (key.starts_with(kHslPrefixes[band]) &&
          std::find(kHslSuffixes.begin(), kHslSuffixes.end(), key[3]) != kHslSuffixes.end())
        return true;
  return false;
}

// Null stands both for an absent key and for one of another type.
const Value::Integer* integer_item(Items items, std::string_view key) {
  const Value* v = blocks::get(items, key);
  return v ? v->as<Value::Integer>() : nullptr;
}

// The one white balance value that descriptor_params accepts, so a filter exported with it can be
// read again.
Value wbal_custom() { return Value{Value::Enum{psd::Id("WBal"), psd::Id("Cst ")}}; }

// The starting point for an export without a stored item. It holds no settings, so it reads as the
// defaults. Its version pair must stay one that descriptor_params accepts, since export_item reads
// the template back before writing into it.
Descriptor builtin_template() {
  Descriptor fltr({}, psd::Id(kClass));
  fltr.with("CrVe", Value{Value::Text{psd::UnicodeString::new_nul("18.4")}})
      .with("PrVN", Value{Value::Integer{6}})
      .with("PrVe", Value{Value::Integer{0x0F040000}});
  Descriptor item({}, psd::Id("filterFX"));
  item.with("Nm  ", Value{Value::Text{psd::UnicodeString::new_nul("Camera Raw Filter")}})
      .with("hasoptions", Value{Value::Boolean{true}})
      .with("FrgC", gallery::rgbc_from(nullptr, 0))
      .with("BckC", gallery::rgbc_from(nullptr, 255))
      .with("Fltr", Value{Value::Object{std::move(fltr)}})
      .with("filterID", Value{Value::Integer{kFilterId}});
  return item;
}

// The params read as a development record and written back, or the reader's message.
corvanthel_base::Expected<json::Value, MapError> normalised(const json::Value& params) {
  // Both the settings read from a template and the ones to export pass through here, so
  // export_item compares values of the same form.
  raw::CameraRaw record;
  if (auto ok = raw::from_json(params, json::Source::Tree, record); !ok)
    return detail::unwritable("bad Camera Raw parameters: " + ok.error().message);
  if (auto error = record.validate()) return detail::unwritable(*error);
  json::Value out = raw::to_json(record);
  if (!out.is_object()) return detail::unwritable("cannot encode Camera Raw parameters");
  return out;
}

const Descriptor* fltr_object(const Descriptor& item) {
  return blocks::object_value(item.items, "Fltr");
}

}  // namespace

// Serves as the base that a filter's keys are laid over when reading, and as the list of known
// settings when exporting.
json::Value default_params() { return raw::to_json(raw::CameraRaw{}); }

// The limits are inclusive and shared by read_number and write_number, so a value that one accepts
// is in range for the other. Keys not named here, such as "Temp" and "Cr12", get -100 to 100.
std::pair<double, double> number_range(std::string_view key) {
  if (key == "Ex12") return {-5, 5};
  if (key == "ShpR") return {0.5, 3};
  if (key == "Shrp") return {0, 150};
  if (is_hue_key(key)) return {0, 360};
  static constexpr std::array<std::string_view, 19> kPercent = {
      "PC_1", "PC_2", "PC_3", "ShpD", "ShpM", "LNR ", "LNRD", "CNR ", "CNRD", "STSS",
      "STHS", "CgMS", "CgGS", "CgBl", "GRNA", "GRNS", "GRNF", "PCVM", "PCVF"};
  if (std::find(kPercent.begin(), kPercent.end(), key) != kPercent.end()) return {0, 100};
  return {-100, 100};
}

// Gives nullopt for an absent key, a wrong type and a value out of range alike. A caller that
// allows absent keys has to look for the key first.
std::optional<double> read_number(Items items, std::string_view key) {
  const Value* v = blocks::get(items, key);
  if (!v) return std::nullopt;
  double d = 0;
  // The type is strict: an Integer under "Ex12" is refused, as is a Double under "Cr12".
  if (is_double_key(key)) {
    const auto* x = v->as<Value::Double>();
    if (!x) return std::nullopt;
    d = x->value;
  } else {
    const auto* x = v->as<Value::Integer>();
    if (!x) return std::nullopt;
    d = x->value;
  }
  const auto [low, high] = number_range(key);
  // The finite test is needed for NaN, for which both range comparisons are false.
  if (!std::isfinite(d) || d < low || d > high) return std::nullopt;
  return d;
}

corvanthel_base::Expected<void, MapError> write_number(Descriptor& fltr, std::string_view key,
                                                       const json::Value& value) {
  const auto d = finite_number(&value);
  if (!d) return detail::unwritable(fmt::format("Camera Raw {} must be finite", key));
  // The range is tested before rounding. The limits of the Integer keys are whole numbers, so
  // rounding cannot carry a value past them.
  const auto [low, high] = number_range(key);
  if (*d < low || *d > high)
    return detail::unwritable(fmt::format("Camera Raw {} is outside the supported range", key));
  Value item;
  if (is_double_key(key))
    item = Value{Value::Double{*d}};
  else if (is_hue_key(key))
    item = Value{Value::Integer{detail::round_i32(*d) % 360}};
  else
    item = Value{Value::Integer{detail::round_i32(*d)}};
  set(fltr, key, std::move(item));
  return {};
}

// The list is flat, x and y in turn: 0, 0, 128, 140, 255, 255 is a curve of three points.
std::optional<json::Value> read_curve(const Value& value) {
  const auto* list = value.as<Value::List>();
  if (!list) return std::nullopt;
  const std::size_t n = list->values.size();
  // An even count from 4 to 32 means 2 to 16 points; export_item applies the same upper limit.
  if (n % 2 || n < 4 || n > 32) return std::nullopt;
  std::vector<std::array<float, 2>> points;
  for (std::size_t i = 0; i < n; i += 2) {
    const auto* x = list->values[i].as<Value::Integer>();
    const auto* y = list->values[i + 1].as<Value::Integer>();
    if (!x || !y) return std::nullopt;
    points.push_back({static_cast<float>(x->value), static_cast<float>(y->value)});
  }
  // A result here is an error message, so a true condition means the curve is bad.
  if (raw::validate_curve(points)) return std::nullopt;
  json::Array out;
  // The straight line from 0, 0 to 255, 255 is represented by an empty array, which export_item
  // turns back into these two points.
  if (points.size() == 2 && points[0] == std::array{0.0f, 0.0f} &&
      points[1] == std::array{255.0f, 255.0f})
    return json::Value(std::move(out));
  for (const auto& [x, y] : points) out.push_back(json::Value(json::Array{x, y}));
  return json::Value(std::move(out));
}

// "gradeShadows.hue" looks up gradeShadows and then hue inside it. Null means a missing member or
// an outer value that is not an object. The pointer leads into params and is valid only while that
// is unchanged.
const json::Value* get_param(const json::Value& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  const auto dot = key.find('.');
  if (dot == std::string_view::npos) return params.as_object().find(key);
  const json::Value* outer = params.as_object().find(key.substr(0, dot));
  if (!outer || !outer->is_object()) return nullptr;
  return outer->as_object().find(key.substr(dot + 1));
}

// Finds existing members and does not add any, so callers must start from a tree that already
// holds them, such as default_params().
json::Value* get_param_mut(json::Value& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  const auto dot = key.find('.');
  if (dot == std::string_view::npos) return params.as_object().find(key);
  json::Value* outer = params.as_object().find(key.substr(0, dot));
  if (!outer || !outer->is_object()) return nullptr;
  return outer->as_object().find(key.substr(dot + 1));
}

// Requires exactly three rising percentages: 25, 50, 75 passes, 25, 25, 75 fails.
corvanthel_base::Expected<void, MapError> validate_splits(const json::Value& params) {
  const json::Value* splits = params.is_object() ? params.as_object().find("curveSplits") : nullptr;
  if (!splits || !splits->is_array() || splits->as_array().size() != 3)
    return detail::unwritable("curveSplits must contain three numbers");
  double previous = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto v = finite_number(&splits->as_array()[i]);
    if (!v || *v < 0 || *v > 100)
      return detail::unwritable("curve splits must be finite percentages");
    // The first split has no predecessor, so it may be 0.
    if (i > 0 && !(*v > previous))
      return detail::unwritable("curve splits must be strictly increasing");
    previous = *v;
  }
  return {};
}

// Reads the settings all or nothing: one unknown key, wrong type or value out of range gives
// nullopt. That lets export_item use it both to check a template and to learn the values the
// template holds.
std::optional<json::Value> descriptor_params(const Descriptor& fltr) {
  if (fltr.class_id.form != psd::Id::Form::Name || !fltr.class_id.matches(kClass))
    return std::nullopt;
  const Value* prvn_item = blocks::get(fltr.items, "PrVN");
  const auto* prvn = prvn_item ? prvn_item->as<Value::Integer>() : nullptr;
  const auto* prve = integer_item(fltr.items, "PrVe");
  if (!prve || !prvn) return std::nullopt;
  // The two numbers are accepted as pairs only; 6 together with 0x0B000000 is refused.
  if (!(prvn->value == 6 && prve->value == 0x0F040000) &&
      !(prvn->value == 5 && prve->value == 0x0B000000))
    return std::nullopt;
  const Value* crve = blocks::get(fltr.items, "CrVe");
  // The text has to be present, but its content is not compared.
  if (!crve || !crve->as<Value::Text>()) return std::nullopt;
  for (const auto& [key, value] : fltr.items)
    if (!accepted_key(key_text(key))) return std::nullopt;
  if (const Value* wbal = blocks::get(fltr.items, "WBal")) {
    const auto* e = wbal->as<Value::Enum>();
    if (!e || !e->type_id.matches("WBal") || !e->value.matches("Cst ")) return std::nullopt;
  }
  for (const Fixed& f : kFixed)
    if (const Value* v = blocks::get(fltr.items, f.key)) {
      const auto* i = v->as<Value::Integer>();
      if (!i || i->value != f.value) return std::nullopt;
    }

  // Keys that the filter lacks keep the default value set here.
  json::Value params = default_params();
  for (const Row& row : kNumbers) {
    // Has to come before read_number, whose nullopt would not tell an absent key from a bad one.
    if (!blocks::get(fltr.items, row.psd)) continue;
    const auto n = read_number(fltr.items, row.psd);
    json::Value* member = get_param_mut(params, row.param);
    if (!n || !member) return std::nullopt;
    *member = json::Value(*n);
  }
  for (const Row& row : kCurves) {
    const Value* v = blocks::get(fltr.items, row.psd);
    if (!v) continue;
    auto curve = read_curve(*v);
    json::Value* member = get_param_mut(params, row.param);
    if (!curve || !member) return std::nullopt;
    *member = std::move(*curve);
  }
  // True means that the key was absent or its value was stored; false means a bad value or an
  // array too short for the index.
  const auto replace_element = [&](std::string_view param, std::size_t i,
                                   std::string_view key) -> bool {
    if (!blocks::get(fltr.items, key)) return true;
    const auto n = read_number(fltr.items, key);
    json::Value* array = get_param_mut(params, param);
    if (!n || !array || !array->is_array() || array->as_array().size() <= i) return false;
    array->as_array()[i] = json::Value(*n);
    return true;
  };
  for (std::size_t i = 0; i < kSplitKeys.size(); ++i)
    if (!replace_element("curveSplits", i, kSplitKeys[i])) return std::nullopt;
  for (std::size_t band = 0; band < 3; ++band)
    for (std::size_t i = 0; i < kHslSuffixes.size(); ++i)
      if (!replace_element(kHslParams[band], i, hsl_key(band, i))) return std::nullopt;
  // Checked only after the three replacements, because a single stored split may be in order only
  // together with the others.
  if (!validate_splits(params)) return std::nullopt;
  auto out = normalised(params);
  if (!out) return std::nullopt;
  return std::move(*out);
}

// Refuses what cannot be mapped, picks a template, normalises the parameters, and writes only the
// settings that differ from the template's own. Everything else in the template is carried over as
// it was.
corvanthel_base::Expected<Descriptor, MapError> export_item(const json::Value& params) {
  using std::unexpected;
  if (!params.is_object()) return detail::unwritable("Camera Raw parameters must be an object");
  const json::Object& given = params.as_object();
  const json::Value defaults = default_params();
  for (const auto& [key, value] : given) {
    // Keys with two leading underscores are not settings; "__cameraRawPsd", read below, is one of
    // them.
    if (key == "layer" || key.starts_with("__")) continue;
    if (!defaults.as_object().contains(key))
      return detail::unwritable(
          fmt::format("Camera Raw setting `{}` has no verified PSD mapping", key));
  }
  // Looks at the parameters as given, before normalising, so that the error can name the wheel.
  for (const std::string_view wheel : kWheels) {
    const json::Value* w = given.find(wheel);
    if (!w || !w->is_object()) continue;
    for (const auto& [member, value] : w->as_object())
      if (member != "hue" && member != "sat" && member != "lum")
        return detail::unwritable(
            fmt::format("Camera Raw `{}` contains an unknown wheel setting", wheel));
  }
  for (const Row& row : kCurves) {
    const json::Value* c = given.find(row.param);
    // Sixteen points make 32 integers, the longest list read_curve accepts.
    if (c && c->is_array() && c->as_array().size() > 16)
      return detail::unwritable(fmt::format("Camera Raw `{}` has too many points", row.param));
  }

  Descriptor item;
  if (const json::Value* stored = given.find("__cameraRawPsd")) {
    if (!stored->is_string()) return detail::unwritable("Camera Raw PSD template must be hex text");
    // Tested before decoding, so oversized text is not converted at all.
    if (stored->as_string().size() > kMostHexChars)
      return detail::unwritable("Camera Raw PSD template is too large");
    const auto bytes = from_hex(stored->as_string());
    if (!bytes) return detail::unwritable("Camera Raw PSD template is not valid hex");
    auto read = Descriptor::from_bytes(*bytes);
    if (!read)
      return detail::unwritable("bad Camera Raw PSD template: " +
                                corvanthel_psd::to_string(read.error()));
    item = std::move(*read);
    const auto* id = integer_item(item.items, "filterID");
    const Descriptor* f = fltr_object(item);
    // The template has to be a filter that this code can read in full; otherwise its settings
    // could not be compared with the new ones.
    if (item.class_id.form != psd::Id::Form::Name || !item.class_id.matches("filterFX") || !id ||
        id->value != kFilterId || !f || !descriptor_params(*f))
      return detail::unwritable("Camera Raw PSD template is not a supported Camera Raw filter");
  } else {
    item = builtin_template();
  }

  auto norm = normalised(params);
  if (!norm) return unexpected(std::move(norm.error()));
  for (const auto& [key, value] : norm->as_object()) {
    // For the wheels only the part before the dot is compared, so "gradeShadows" matches through
    // "gradeShadows.hue". Without a dot, find gives npos and the whole name is used.
    const bool mapped =
        key == "hslHue" || key == "hslSat" || key == "hslLum" || key == "curveSplits" ||
        std::any_of(kCurves.begin(), kCurves.end(), [&](const Row& r) { return r.param == key; }) ||
        std::any_of(kNumbers.begin(), kNumbers.end(),
                    [&](const Row& r) { return r.param.substr(0, r.param.find('.')) == key; });
    if (mapped) continue;
    const json::Value* def = defaults.as_object().find(key);
    // A setting without a PSD key may pass only at its default, where leaving it out loses
    // nothing.
    if (!def || !(*def == value))
      return detail::unwritable(
          fmt::format("Camera Raw setting `{}` has no verified PSD mapping", key));
  }
  if (auto ok = validate_splits(*norm); !ok) return unexpected(std::move(ok.error()));

  const Descriptor* stored_fltr = fltr_object(item);
  if (!stored_fltr) return detail::unwritable("Camera Raw PSD template has no filter settings");
  // A working copy; the item keeps its stored settings until the finished copy replaces them at
  // the end.
  Descriptor fltr = *stored_fltr;
  // The values already in the template. If it holds contrast 20 and the parameters say 20, the key
  // is left alone; at 35 it is rewritten.
  const auto own = descriptor_params(fltr);
  if (!own) return detail::unwritable("unsupported Camera Raw processing version or settings");

  for (const Row& row : kNumbers) {
    const json::Value* value = get_param(*norm, row.param);
    if (!value) return detail::unwritable("missing Camera Raw parameter");
    const json::Value* before = get_param(*own, row.param);
    if (before && *before == *value) continue;
    if (auto ok = write_number(fltr, row.psd, *value); !ok)
      return unexpected(std::move(ok.error()));
    // A changed temperature or tint no longer fits another white balance mode, so the custom one
    // is set along with it.
    if (row.psd == "Temp" || row.psd == "Tint") set(fltr, "WBal", wbal_custom());
  }
  for (const Row& row : kCurves) {
    const json::Value* curve = get_param(*norm, row.param);
    if (!curve) return detail::unwritable("missing Camera Raw curve");
    const json::Value* before = get_param(*own, row.param);
    if (before && *before == *curve) continue;
    if (!curve->is_array()) return detail::unwritable("Camera Raw curve must be an array");
    std::vector<std::array<float, 2>> points;
    std::vector<std::int32_t> levels;
    if (curve->as_array().empty()) {
      points = {{0, 0}, {255, 255}};
    } else {
      for (const json::Value& p : curve->as_array()) {
        if (!p.is_array() || p.as_array().size() != 2)
          return detail::unwritable("Camera Raw curve point must contain two coordinates");
        std::array<float, 2> point{};
        for (std::size_t i = 0; i < 2; ++i) {
          const auto c = finite_number(&p.as_array()[i]);
          if (!c || *c < 0 || *c > 255)
            return detail::unwritable("Camera Raw curve coordinates must be levels 0–255");
          // The PSD list holds integers, so fractions are cut off: 127.9 becomes 127.
          point[i] = static_cast<float>(std::trunc(*c));
        }
        points.push_back(point);
      }
    }
    // Checked after the cut, because points at 10.2 and 10.8 both end up at 10.
    if (auto error = raw::validate_curve(points))
      return detail::unwritable(fmt::format("Camera Raw `{}`: {}", row.param, *error));
    std::vector<Value> list;
    for (const auto& [x, y] : points) {
      list.push_back(Value{Value::Integer{static_cast<std::int32_t>(x)}});
      list.push_back(Value{Value::Integer{static_cast<std::int32_t>(y)}});
    }
    set(fltr, row.psd, Value{Value::List{std::move(list)}});
  }
  // The array counterpart of the number loop: each element has its own PSD key, so changing one
  // colour rewrites just that key.
  const auto write_element =
      [&](std::string_view param, std::size_t i,
          std::string_view key) -> corvanthel_base::Expected<void, MapError> {
    const json::Value* array = get_param(*norm, param);
    if (!array || !array->is_array() || array->as_array().size() <= i)
      return detail::unwritable("missing Camera Raw array parameter");
    const json::Value& value = array->as_array()[i];
    const json::Value* before = get_param(*own, param);
    // An element equal to the template's is left as stored.
    if (before && before->is_array() && before->as_array().size() > i &&
        before->as_array()[i] == value)
      return {};
    return write_number(fltr, key, value);
  };
  // The order of the splits was checked above on the complete array, so they can be written one at
  // a time here.
  for (std::size_t i = 0; i < kSplitKeys.size(); ++i)
    if (auto ok = write_element("curveSplits", i, kSplitKeys[i]); !ok)
      return unexpected(std::move(ok.error()));
  for (std::size_t band = 0; band < 3; ++band)
    for (std::size_t i = 0; i < kHslSuffixes.size(); ++i)
      if (auto ok = write_element(kHslParams[band], i, hsl_key(band, i)); !ok)
        return unexpected(std::move(ok.error()));

  set(item, "Fltr", Value{Value::Object{std::move(fltr)}});
  // Members of the item other than the settings, such as its name and colours, are still those of
  // the template.
  return item;
}

}  // namespace corvanthel_io::smart_map::camera_raw
