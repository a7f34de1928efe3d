// The envelope of smart filter items ("filterFX"), their blend options and the small descriptor
// and hexadecimal helpers the smart-object mapping shares.
#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/effects_map.hpp"
#include "corvanthel_io/smart_map.hpp"

namespace corvanthel_io::smart_map {
namespace {

namespace psd = corvanthel_psd;

// By blend mode number.
constexpr std::array<std::string_view, 28> kBlendKeys = {
    "passThrough",  "normal",      "dissolve",   "darken",    "multiply",         "colorBurn",
    "linearBurn",   "darkerColor", "lighten",    "screen",    "colorDodge",       "linearDodge",
    "lighterColor", "overlay",     "softLight",  "hardLight", "vividLight",       "linearLight",
    "pinLight",     "hardMix",     "difference", "exclusion", "blendSubtraction", "blendDivide",
    "hue",          "saturation",  "color",      "luminosity"};

// Ids are raw bytes, so this decodes them leniently. read_envelope stores the result as
// filter_class, which filters.cpp compares with its class names.
std::string id_text(const psd::Id& id) {
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}

// Takes both letter cases and gives -1 for every other character, which from_hex treats as
// failure.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The enum's number indexes kBlendKeys, so the table must stay in enum order. A number of 28 or
// more gives "normal".
std::string_view blend_key(BlendMode blend) {
  const auto i = static_cast<std::size_t>(blend);
  return i < kBlendKeys.size() ? kBlendKeys[i] : "normal";
}

// Opacity goes from the 0 to 1 range to a percentage: 0.25 becomes 25 and 1.5 is clamped to 100.
// NaN and infinity count as fully opaque.
Value blend_options(BlendMode blend, float opacity) {
  const double percent =
      std::isfinite(opacity) ? static_cast<double>(std::clamp(opacity, 0.0f, 1.0f)) * 100 : 100;
  Descriptor d({}, psd::Id("blendOptions"));
  d.with("Opct", Value{Value::UnitFloat{psd::key_of("#Prc"), percent}})
      .with("Md  ",
            Value{Value::Enum{psd::Id("BlnM"), psd::Id::name(Bytes(blend_key(blend).begin(),
                                                                   blend_key(blend).end()))}});
  return Value{Value::Object{std::move(d)}};
}

// An empty filter leaves out "Fltr" and sets "hasoptions" to false. The colours are fixed at black
// foreground and white background, since rgbc_from gets no JSON value and fills in its default.
Descriptor filter_item(std::string_view name, BlendMode blend, float opacity, bool visible,
                       std::optional<Descriptor> filter, std::int32_t filter_id) {
  Descriptor d({}, psd::Id("filterFX"));
  d.with("Nm  ", Value{Value::Text{psd::UnicodeString::new_nul(name)}})
      .with("blendOptions", blend_options(blend, opacity))
      .with("enab", Value{Value::Boolean{visible}})
      .with("hasoptions", Value{Value::Boolean{filter.has_value()}})
      .with("FrgC", gallery::rgbc_from(nullptr, 0))
      .with("BckC", gallery::rgbc_from(nullptr, 255));
  if (filter) d.with("Fltr", Value{Value::Object{std::move(*filter)}});
  d.with("filterID", Value{Value::Integer{filter_id}});
  return d;
}

// Reads each entry on its own: one that is missing or of the wrong type leaves that field at the
// Envelope's default, so this cannot fail.
Envelope read_envelope(const Descriptor& item) {
  Envelope e;
  if (const Descriptor* options = blocks::object_value(item.items, "blendOptions")) {
    // The reverse of blend_options: 25 percent reads as 0.25, and values outside 0 to 100 are
    // clamped.
    const auto opct = blocks::num(blocks::get(options->items, "Opct"));
    if (opct && std::isfinite(*opct))
      e.opacity = static_cast<float>(std::clamp(*opct / 100, 0.0, 1.0));
    if (const auto md = blocks::enum_of(options->items, "Md  "))
      e.blend = effects_map::blend_from_id(*md).value_or(BlendMode::Normal);
  }
  if (const Value* enab = blocks::get(item.items, "enab"))
    if (const auto* b = enab->as<Value::Boolean>()) e.visible = b->value;
  if (const Descriptor* f = blocks::object_value(item.items, "Fltr")) {
    e.filter = *f;
    e.filter_class = id_text(f->class_id);
  }
  if (const Value* id = blocks::get(item.items, "filterID"))
    if (const auto* i = id->as<Value::Integer>()) e.filter_id = i->value;
  return e;
}

// Replaces the first matching entry in place, so the order of the items is kept, and appends the
// entry only when no key matches.
void set(Descriptor& desc, std::string_view key, Value value) {
  const auto it = std::find_if(desc.items.begin(), desc.items.end(),
                               [&](const auto& item) { return item.first.matches(key); });
  if (it != desc.items.end())
    it->second = std::move(value);
  else
    desc.items.emplace_back(psd::Id(key), std::move(value));
}

// A non-finite number is reported like a missing one, so callers need a single check.
std::optional<double> px(Items items, std::string_view key) {
  const auto n = blocks::num(blocks::get(items, key));
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Odd length or any non-hex character rejects the whole text, while empty text gives empty bytes
// rather than nothing. For example "3f" gives 3 << 4 | 15, which is 63.
std::optional<Bytes> from_hex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace corvanthel_io::smart_map
