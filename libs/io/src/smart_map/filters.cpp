// Smart filters to and from PSD filter items: the classic filters PSD files name by class id, the
// Filter Gallery, Camera Raw, and the items kept as they were read so that they are written back
// unchanged.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "internal.hpp"

namespace corvanthel_io::smart_map {

// Each row holds the command, the class id, the item's display name and the filter id. Export
// finds a row by command and import by class id, so both must stay unique. The class id also
// selects the branch in fltr_for and classic_params, so a new row needs a branch in each.
const std::array<PsdFilter, 14> PSD_FILTERS = {{
    {"filter.blur.gaussianBlur", "GsnB", "Gaussian Blur...", 1198747202},
    {"filter.blur.boxBlur", "boxblur", "Box Blur...", 840},
    {"filter.blur.motionBlur", "MtnB", "Motion Blur...", 1299476034},
    {"filter.sharpen.unsharpMask", "UnsM", "Unsharp Mask...", 1433301837},
    {"filter.noise.addNoise", "AdNs", "Add Noise...", 1097092723},
    {"filter.noise.median", "Mdn ", "Median...", 1298427424},
    {"filter.other.highPass", "HghP", "High Pass...", 1214736464},
    {"filter.other.maximum", "Mxm ", "Maximum...", 1299737888},
    {"filter.other.minimum", "Mnm ", "Minimum...", 1299082528},
    {"filter.pixelate.mosaic", "Msc ", "Mosaic...", 1299407648},
    {"filter.stylize.emboss", "Embs", "Emboss...", 1164796531},
    {"image.adjustments.levels", "Lvls", "Levels...", 1282829427},
    {"image.adjustments.curves", "Crvs", "Curves...", 1131574899},
    {"image.adjustments.shadowsHighlights", "adaptCorrect", "Shado&ws/Highlights...", 781},
}};

namespace {

namespace psd = corvanthel_psd;
namespace json = corvanthel_base::json;
using corvanthel_doc::SmartFilter;
using detail::finite_number;

// The command given to items that could not be mapped. item_for_filter sends it back to kept_item,
// so kept_raw and kept_item must agree on the "psd" member.
constexpr std::string_view kUnsupported = "psd.unsupportedFilter";
constexpr std::string_view kCameraRawClass = "Tavel Camera Raw Filter";
// The limit is 1,048,576 bytes of serialized item, measured before hex encoding doubles the
// length.
constexpr std::size_t kMostCameraRawBytes = 0x100000;

// These six classes carry a single setting, "Rds ". Reading and writing share this test, so a
// class added here changes both directions.
bool is_radius_class(std::string_view c) {
  return c == "GsnB" || c == "boxblur" || c == "Mdn " || c == "HghP" || c == "Mxm " || c == "Mnm ";
}

// Reads settings by key only from an object.
struct Params {
  // Borrowed from the JSON value given to the constructor, which must outlive this object. Null
  // when that value is not an object, and then every lookup finds nothing and every number takes
  // its default.
  const json::Object* object;
  explicit Params(const json::Value& v) : object(v.is_object() ? &v.as_object() : nullptr) {}
  const json::Value* find(std::string_view key) const {
    return object ? object->find(key) : nullptr;
  }
  double number(std::string_view key, double def) const {
    return finite_number(find(key)).value_or(def);
  }
};

// Taking the key as an array of five characters makes the compiler reject any literal that is not
// four characters plus the terminator.
Value unit(const char (&unit_key)[5], double v) {
  return Value{Value::UnitFloat{psd::key_of(unit_key), v}};
}
Value integer(double v) { return Value{Value::Integer{detail::round_i32(v)}}; }

// Null when the command is not in the table. The row returned is static, so the pointer stays
// valid.
const PsdFilter* row_of_command(std::string_view command) {
  for (const PsdFilter& r : PSD_FILTERS)
    if (r.command == command) return &r;
  return nullptr;
}

// The kept item with its blending and switch set to the smart filter's own.
corvanthel_base::Expected<Descriptor, MapError> kept_item(const SmartFilter& filter) {
  // Undoes kept_raw: the hex text in "psd" becomes bytes and then a descriptor again. Params that
  // are not an object, a member that is not a string and bad hex all end in the same error.
  // Blending and visibility are then overwritten, because kept_raw stored neutral values and the
  // user may have changed them since.
  const json::Value* hex = filter.params.is_object() ? filter.params.find("psd") : nullptr;
  const auto bytes = hex && hex->is_string() ? from_hex(hex->as_string()) : std::nullopt;
  if (!bytes) return detail::unwritable("its Duruzuvaz data is missing");
  auto item = Descriptor::from_bytes(*bytes);
  if (!item)
    return detail::unwritable(fmt::format("its Duruzuvaz data is unreadable ({})",
                                          corvanthel_psd::to_string(item.error())));
  set(*item, "blendOptions", blend_options(filter.blend, filter.opacity));
  set(*item, "enab", Value{Value::Boolean{filter.visible}});
  return std::move(*item);
}

// Only blending, opacity and visibility come from the envelope here. Its filter and filter id must
// be put into params by the caller if they matter.
SmartFilter with_envelope(std::string command, json::Value params, const Envelope& e) {
  SmartFilter out;
  out.command = std::move(command);
  out.params = std::move(params);
  out.blend = e.blend;
  out.opacity = e.opacity;
  out.visible = e.visible;
  return out;
}

// The item as it was read, its blending and switch neutral (the smart filter holds them).
Descriptor neutral_copy(const Descriptor& item, bool append) {
  Descriptor copy = item;
  // With append, both entries are present afterwards even if the item lacked them. Without it only
  // existing entries are changed, so an item that had no "enab" is stored without one.
  if (append) {
    set(copy, "blendOptions", blend_options(BlendMode::Normal, 1.0f));
    set(copy, "enab", Value{Value::Boolean{true}});
    return copy;
  }
  for (auto& [key, value] : copy.items) {
    // The blend options are replaced only where the key is stored in name form, whereas the "enab"
    // test accepts whatever form matches. Unlike set, this loop changes every match and not just
    // the first.
    if (key.form == psd::Id::Form::Name && key.matches("blendOptions"))
      value = blend_options(BlendMode::Normal, 1.0f);
    else if (key.matches("enab"))
      value = Value{Value::Boolean{true}};
  }
  return copy;
}

// The fallback for every item that filter_from_item cannot map. It keeps the whole item as hex,
// along with a readable name and the filter id.
SmartFilter kept_raw(const Descriptor& item, const Envelope& e) {
  std::string name;
  if (const Value* nm = blocks::get(item.items, "Nm  "))
    if (const auto* text = nm->as<Value::Text>()) name = text->text.to_string_lossy();
  // Drops the menu accelerator marks: "Shado&ws/Highlights..." becomes "Shadows/Highlights...".
  std::erase(name, '&');
  const Bytes bytes = neutral_copy(item, false).to_bytes();
  json::Object params{{"name", json::Value(std::move(name))},
                      {"filterID", json::Value(e.filter_id)},
                      {"psd", json::Value(to_hex(bytes))}};
  return with_envelope(std::string(kUnsupported), json::Value(std::move(params)), e);
}

// Accepts only a value stored as an integer; a double or unit value counts as missing and is not
// converted.
std::optional<std::int32_t> integer_of(Items items, std::string_view key) {
  const Value* v = blocks::get(items, key);
  const auto* i = v ? v->as<Value::Integer>() : nullptr;
  if (!i) return std::nullopt;
  return i->value;
}

// The params of a classic filter's descriptor; nothing when a required value does not read.
std::optional<json::Value> classic_params(std::string_view c, Items items) {
  json::Object o;
  // Copies one setting under its JSON name and reports whether it was readable, so that the &&
  // chains below stop at the first failure. Whatever was already inserted is thrown away with the
  // object when ok is false.
  const auto number = [&](std::string_view key, std::string_view psd_key) {
    const auto v = px(items, psd_key);
    if (v) o.insert_or_assign(key, json::Value(*v));
    return v.has_value();
  };
  const auto whole = [&](std::string_view key, std::string_view psd_key) {
    const auto v = integer_of(items, psd_key);
    if (v) o.insert_or_assign(key, json::Value(*v));
    return v.has_value();
  };
  bool ok = true;
  if (is_radius_class(c)) {
    ok = number("radius", "Rds ");
  } else if (c == "MtnB") {
    ok = whole("angle", "Angl") && number("distance", "Dstn");
  } else if (c == "UnsM") {
    ok = number("amount", "Amnt") && number("radius", "Rds ") && whole("threshold", "Thsh");
  } else if (c == "AdNs") {
    const auto dstr = blocks::enum_of(items, "Dstr");
    const Value* mnch = blocks::get(items, "Mnch");
    const auto* mono = mnch ? mnch->as<Value::Boolean>() : nullptr;
    // Any other distribution, or a missing monochromatic flag, fails the whole read. The caller
    // then keeps the item raw instead of importing it with a guessed setting.
    if (!dstr || (*dstr != "Unfr" && *dstr != "Gsn ") || !mono) return std::nullopt;
    o.insert_or_assign("distribution", json::Value(*dstr == "Gsn " ? "gaussian" : "uniform"));
    o.insert_or_assign("monochromatic", json::Value(mono->value));
    ok = number("amount", "Nose");
    // The seed is the one optional value here: if it is missing or not an integer it becomes 0 and
    // the read still succeeds.
    o.insert_or_assign("seed", json::Value(integer_of(items, "FlRs").value_or(0)));
  } else if (c == "Msc ") {
    ok = number("cellSize", "ClSz");
  } else if (c == "Embs") {
    ok = whole("angle", "Angl") && whole("height", "Hght") && whole("amount", "Amnt");
  } else if (c == "Lvls") {
    // Levels and curves build their own params, so their result is returned directly and the
    // object above stays unused.
    return levels_params(items);
  } else if (c == "Crvs") {
    return curves_params(items);
  } else {
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return json::Value(std::move(o));
}

std::optional<SmartFilter> camera_raw_filter(const Descriptor& item, const Envelope& e) {
  // Comparing an optional with a number also covers a missing id, since an empty optional differs
  // from 2783.
  if (integer_of(item.items, "filterID") != 2783) return std::nullopt;
  const Descriptor* fltr = blocks::object_value(item.items, "Fltr");
  if (!fltr) return std::nullopt;
  auto params = camera_raw::descriptor_params(*fltr);
  if (!params || !params->is_object()) return std::nullopt;
  // Appending gives the stored copy both envelope entries, even when the item came without them.
  const Bytes bytes = neutral_copy(item, true).to_bytes();
  // An item over the limit is not lost: the caller falls back to kept_raw, which stores it without
  // a limit.
  if (bytes.size() > kMostCameraRawBytes) return std::nullopt;
  // The serialized item travels beside the readable settings, under a key whose "__" prefix
  // has_settings would not count as a setting.
  params->as_object().insert_or_assign("__cameraRawPsd", json::Value(to_hex(bytes)));
  return with_envelope("filter.cameraRaw", std::move(*params), e);
}

}  // namespace

// "layer" and keys starting with "__" are bookkeeping. An object holding only those counts as
// having default settings.
bool has_settings(const json::Object& params) {
  return std::any_of(params.begin(), params.end(), [](const auto& member) {
    return member.first != "layer" && !member.first.starts_with("__");
  });
}

// There are three outcomes: an error when the filter cannot be written, an empty optional when it
// is written without a "Fltr" entry, and otherwise the descriptor. Callers must check for the
// error before looking at the optional. Missing settings take the defaults given in each branch.
corvanthel_base::Expected<std::optional<Descriptor>, MapError> fltr_for(const PsdFilter& row,
                                                                        const json::Value& params) {
  const Params p(params);
  const std::string_view c = row.class_id;
  Descriptor d({}, psd::Id(c));
  if (is_radius_class(c)) {
    // Only the value "roundness" stops the export; a missing or different "preserve" is passed
    // over.
    const json::Value* preserve = p.find("preserve");
    if (preserve && preserve->is_string() && preserve->as_string() == "roundness")
      return detail::unwritable("\u201Cpreserve roundness\u201D has no Duruzuvaz equivalent");
    d.with("Rds ", unit("#Pxl", p.number("radius", 1.0)));
  } else if (c == "MtnB") {
    d.with("Angl", integer(p.number("angle", 0)))
        .with("Dstn", unit("#Pxl", p.number("distance", 10.0)));
  } else if (c == "UnsM") {
    d.with("Amnt", unit("#Prc", p.number("amount", 50.0)))
        .with("Rds ", unit("#Pxl", p.number("radius", 1.0)))
        .with("Thsh", integer(p.number("threshold", 0)));
  } else if (c == "AdNs") {
    const json::Value* dist = p.find("distribution");
    // Everything other than the string "gaussian", including a missing value, is written as
    // uniform.
    const bool gaussian = dist && dist->is_string() && dist->as_string() == "gaussian";
    const json::Value* mono = p.find("monochromatic");
    d.with("Dstr", Value{Value::Enum{psd::Id("Dstr"), psd::Id(gaussian ? "Gsn " : "Unfr")}})
        .with("Nose", unit("#Prc", p.number("amount", 12.5)))
        .with("Mnch", Value{Value::Boolean{mono && mono->is_bool() && mono->as_bool()}})
        .with("FlRs", integer(p.number("seed", 0)));
  } else if (c == "Msc ") {
    d.with("ClSz", unit("#Pxl", p.number("cellSize", 10.0)));
  } else if (c == "Embs") {
    d.with("Angl", integer(p.number("angle", 135)))
        .with("Hght", integer(p.number("height", 3)))
        .with("Amnt", integer(p.number("amount", 100)));
  } else if (c == "Lvls" || c == "Crvs") {
    // The flag tells adjustments whether to build curves (true) or levels (false).
    auto list = adjustments(params, c == "Crvs");
    if (!list) return std::unexpected(std::move(list.error()));
    d.with("Adjs", std::move(*list));
  } else if (c == "adaptCorrect") {
    if (p.object && has_settings(*p.object))
      return detail::unwritable("only default Shadows/Highlights settings are written to PSD");
    // Success without a descriptor. filter_item then writes "hasoptions" as false and no "Fltr",
    // and filter_from_item recognises such an item by its filter id 781.
    return std::optional<Descriptor>();
  } else {
    return detail::unwritable("not a Duruzuvaz filter");
  }
  return std::optional<Descriptor>(std::move(d));
}

// The special commands are tested first because they have no row in PSD_FILTERS; past them, a
// missing row means the filter cannot be written.
corvanthel_base::Expected<Descriptor, MapError> item_for_filter(const SmartFilter& filter) {
  const std::string_view command = filter.command;
  if (command == "filter.cameraRaw") {
    // The item is built from the params, and then the smart filter's current blending and
    // visibility are set over whatever the item holds.
    auto item = camera_raw::export_item(filter.params);
    if (!item) return item;
    set(*item, "blendOptions", blend_options(filter.blend, filter.opacity));
    set(*item, "enab", Value{Value::Boolean{filter.visible}});
    return item;
  }
  if (command == "filter.filterGallery" || command.starts_with("filter.gallery."))
    return gallery::item_for_filter(filter);
  if (command == kUnsupported) return kept_item(filter);
  const PsdFilter* row = row_of_command(command);
  if (!row) return detail::unwritable("Duruzuvaz has no equivalent filter");
  auto fltr = fltr_for(*row, filter.params);
  if (!fltr) return std::unexpected(std::move(fltr.error()));
  return filter_item(row->name, filter.blend, filter.opacity, filter.visible, std::move(*fltr),
                     row->filter_id);
}

// Always returns a filter. Each mapping that fails falls back to kept_raw, so an unknown or partly
// unreadable item can still be written back from its stored bytes.
SmartFilter filter_from_item(const Descriptor& item) {
  const Envelope e = read_envelope(item);
  if (!e.filter) {
    // Without a "Fltr" entry the class is unknown, so only the filter id can identify the filter.
    // 781 is the id in the Shadows/Highlights row.
    if (e.filter_id == 781)
      return with_envelope("image.adjustments.shadowsHighlights", json::Value(json::Object{}), e);
    return kept_raw(item, e);
  }
  if (e.filter_class == "GEfc") {
    if (auto f = gallery::gallery_from_item(item, *e.filter, e)) return std::move(*f);
    return kept_raw(item, e);
  }
  if (e.filter_class == kCameraRawClass) {
    if (auto f = camera_raw_filter(item, e)) return std::move(*f);
    return kept_raw(item, e);
  }
  for (const PsdFilter& row : PSD_FILTERS) {
    // Shadows/Highlights with a "Fltr" entry carries settings that classic_params does not read,
    // so its row is skipped and the item is kept raw.
    if (row.class_id != e.filter_class || row.class_id == "adaptCorrect") continue;
    if (auto params = classic_params(row.class_id, e.filter->items))
      return with_envelope(std::string(row.command), std::move(*params), e);
    // Class ids are unique in the table, so once the settings of the matching row fail to read no
    // later row can help.
    break;
  }
  return kept_raw(item, e);
}

}  // namespace corvanthel_io::smart_map
