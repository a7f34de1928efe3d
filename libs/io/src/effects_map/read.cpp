// Layer effects descriptors read into the document's layer style.
#include "corvanthel_io/effects_map.hpp"

namespace corvanthel_io::effects_map {
namespace {

namespace psd = corvanthel_psd;
namespace fx = corvanthel_doc::effects;
using blocks::bool_value;
using blocks::get;
using blocks::object_value;

// Many modes have two spellings, a short id and a long one: "Mltp" and "multiply" both give
// Multiply. Padding spaces count, as in "H   ".
constexpr std::pair<std::string_view, BlendMode> kBlendIds[] = {
    {"Nrml", BlendMode::Normal},
    {"Dslv", BlendMode::Dissolve},
    {"Drkn", BlendMode::Darken},
    {"Mltp", BlendMode::Multiply},
    {"CBrn", BlendMode::ColorBurn},
    {"linearBurn", BlendMode::LinearBurn},
    {"darkerColor", BlendMode::DarkerColor},
    {"Lghn", BlendMode::Lighten},
    {"Scrn", BlendMode::Screen},
    {"CDdg", BlendMode::ColorDodge},
    {"linearDodge", BlendMode::LinearDodge},
    {"lighterColor", BlendMode::LighterColor},
    {"Ovrl", BlendMode::Overlay},
    {"SftL", BlendMode::SoftLight},
    {"HrdL", BlendMode::HardLight},
    {"vividLight", BlendMode::VividLight},
    {"linearLight", BlendMode::LinearLight},
    {"pinLight", BlendMode::PinLight},
    {"hardMix", BlendMode::HardMix},
    {"Dfrn", BlendMode::Difference},
    {"Xclu", BlendMode::Exclusion},
    {"blendSubtraction", BlendMode::Subtract},
    {"blendDivide", BlendMode::Divide},
    {"H   ", BlendMode::Hue},
    {"Strt", BlendMode::Saturation},
    {"Clr ", BlendMode::Color},
    {"Lmns", BlendMode::Luminosity},
    {"passThrough", BlendMode::PassThrough},
    {"normal", BlendMode::Normal},
    {"dissolve", BlendMode::Dissolve},
    {"darken", BlendMode::Darken},
    {"multiply", BlendMode::Multiply},
    {"colorBurn", BlendMode::ColorBurn},
    {"lighten", BlendMode::Lighten},
    {"screen", BlendMode::Screen},
    {"colorDodge", BlendMode::ColorDodge},
    {"overlay", BlendMode::Overlay},
    {"softLight", BlendMode::SoftLight},
    {"hardLight", BlendMode::HardLight},
    {"difference", BlendMode::Difference},
    {"exclusion", BlendMode::Exclusion},
    {"hue", BlendMode::Hue},
    {"saturation", BlendMode::Saturation},
    {"color", BlendMode::Color},
    {"luminosity", BlendMode::Luminosity},
};

// `def` stands in both for a key that is absent and for a value that is not numeric.
float number(Items items, std::string_view key, float def) {
  const auto n = blocks::num(get(items, key));
  return n ? static_cast<float>(*n) : def;
}
// An absent key and a value of another type both give an empty string, so callers cannot tell them
// from empty text.
std::string text(Items items, std::string_view key) {
  const Value* v = get(items, key);
  const auto* t = v ? v->as<Value::Text>() : nullptr;
  return t ? t->text.to_string_lossy() : std::string();
}
}  // namespace

// A kind's single and multi keys lead to the same row, which write_lfx2_onto relies on to handle
// both at once. The check for an empty multi key stops an empty `key` from matching kinds that
// have none.
std::optional<std::size_t> kind_index(std::string_view key) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i].single == key || (!kKinds[i].multi.empty() && kKinds[i].multi == key)) return i;
  return std::nullopt;
}

std::size_t kind_of(const Effect& effect) {
  // Effect variants in declaration order to their kind-table rows.
  constexpr std::size_t kRows[] = {0, 1, 2, 3, 9, 6, 7, 8, 5, 4};
  // The table is tied to the order of the variant's alternatives: index 4 maps to row 9 and index
  // 8 to row 5. Adding or moving an alternative means changing the table too.
  return kRows[effect.kind.index()];
}

// Unlike the reader of the legacy block, this reports an unknown id as nothing and leaves the
// fallback to the caller.
std::optional<BlendMode> blend_from_id(std::string_view id) {
  for (const auto& [name, mode] : kBlendIds)
    if (name == id) return mode;
  return std::nullopt;
}

std::optional<Style> parse_lfx2(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  // The first four bytes are skipped unread; lfx2_data writes zeros there.
  psd::Reader r(bytes.subspan(4));
  auto vd = psd::VersionedDescriptor::read(r);
  if (!vd) return std::nullopt;
  return effects_from_desc(vd->descriptor.items);
}

// Effects come out grouped in kKinds order, whatever order the descriptor's items have.
Style effects_from_desc(Items items) {
  Style out{bool_value(items, "masterFXSwitch", true), {}};
  for (const Kind& kind : kKinds) {
    std::vector<const Descriptor*> found;
    const Value* multi = kind.multi.empty() ? nullptr : get(items, kind.multi);
    // A list under the multi key wins even when it is empty; the single key is looked at only when
    // there is no such list.
    if (const auto* list = multi ? multi->as<Value::List>() : nullptr) {
      for (const Value& v : list->values)
        if (const auto* o = v.as<Value::Object>()) found.push_back(&o->descriptor);
    } else if (const Descriptor* one = object_value(items, kind.single)) {
      found.push_back(one);
    }
    for (const Descriptor* d : found) {
      // An absent "present" counts as true. Instances that merge_lists retired carry false and are
      // left out here.
      if (!bool_value(d->items, "present", true)) continue;
      // The single key names the kind even for an instance taken from the multi list. An instance
      // that cannot be parsed is dropped without affecting the rest.
      if (auto e = parse_one(kind.single, *d)) out.second.push_back(std::move(*e));
    }
  }
  return out;
}

// Coordinates are stored as 0 to 255 and scaled to 0 to 1, so 51 becomes 0.2. A contour that is
// absent or has no usable points becomes Linear.
Contour contour(Items items, std::string_view key) {
  const Descriptor* d = object_value(items, key);
  if (!d) return Contour{Contour::Linear{}};
  Contour::Custom custom;
  custom.name = text(d->items, "Nm  ");
  const Value* crv = get(d->items, "Crv ");
  const auto* list = crv ? crv->as<Value::List>() : nullptr;
  if (!list) return Contour{Contour::Linear{}};
  for (const Value& v : list->values) {
    const auto* o = v.as<Value::Object>();
    if (!o) continue;
    custom.points.push_back({number(o->descriptor.items, "Hrzn", 0.0f) / 255.0f,
                             number(o->descriptor.items, "Vrtc", 0.0f) / 255.0f});
  }
  if (custom.points.empty()) return Contour{Contour::Linear{}};
  // Exact comparison works because 0/255 and 255/255 are exactly 0 and 1 in floating point.
  const bool identity = custom.points.size() == 2 && custom.points[0].input == 0.0f &&
                        custom.points[0].output == 0.0f && custom.points[1].input == 1.0f &&
                        custom.points[1].output == 1.0f;
  // A straight line under another name stays Custom, which keeps its name for writing back.
  if (identity && (custom.name.empty() || custom.name == "Linear"))
    return Contour{Contour::Linear{}};
  return Contour{std::move(custom)};
}

std::optional<Effect> parse_one(std::string_view key, const Descriptor& desc) {
  return form_effect(key, desc.items);
}

}  // namespace corvanthel_io::effects_map
