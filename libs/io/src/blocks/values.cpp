// Typed readings of descriptor items, the colour descriptor and the descriptor merge.
#include "corvanthel_io/blocks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanthel_io::blocks {

namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;

// The first match wins when a key occurs twice. The pointer leads into the items and must not be
// used after they change or go away.
const Value* get(Items items, std::string_view key) {
  for (const auto& [id, value] : items)
    if (id.matches(key)) return &value;
  return nullptr;
}

// Accepts null so that it can be wrapped directly around get. The unit of a UnitFloat is dropped,
// so a caller that cares about it has to look for itself.
std::optional<double> num(const Value* value) {
  if (!value) return std::nullopt;
  if (const auto* d = value->as<Value::Double>()) return d->value;
  if (const auto* u = value->as<Value::UnitFloat>()) return u->value;
  if (const auto* i = value->as<Value::Integer>()) return static_cast<double>(i->value);
  return std::nullopt;
}

// Returns the value of the enumeration without its type.
std::optional<std::string> enum_of(Items items, std::string_view key) {
  const Value* v = get(items, key);
  if (!v) return std::nullopt;
  const auto* e = v->as<Value::Enum>();
  if (!e) return std::nullopt;
  return std::string(e->value.bytes.begin(), e->value.bytes.end());
}

// The result is not clamped: 150 gives 1.5. A caller that needs 0 to 1 has to limit it.
float percent_value(Items items, std::string_view key, float def) {
  const auto n = num(get(items, key));
  return n ? static_cast<float>(*n) / 100.0f : def;
}

float fraction_4096(Items items, std::string_view key, float def) {
  const auto n = num(get(items, key));
  // Divides in double precision and narrows afterwards. A stored 2048 gives 0.5.
  return n ? static_cast<float>(*n / 4096.0) : def;
}

bool bool_value(Items items, std::string_view key, bool def) {
  const Value* v = get(items, key);
  const auto* b = v ? v->as<Value::Boolean>() : nullptr;
  return b ? b->value : def;
}

// Accepts both kinds of object value. The pointer stays owned by the items, as with get.
const Descriptor* object_value(Items items, std::string_view key) {
  const Value* v = get(items, key);
  if (!v) return nullptr;
  if (const auto* o = v->as<Value::Object>()) return &o->descriptor;
  if (const auto* g = v->as<Value::GlobalObject>()) return &g->descriptor;
  return nullptr;
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t round_i32(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);
  // Converting a float outside the integer range is undefined, so both limits are tested before
  // the cast. The bound is 2 to the power 31 because the largest 32-bit integer itself has no
  // exact float form.
  if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

namespace {

Value dbl(float v) { return Value{Value::Double{static_cast<double>(v)}}; }

// Numbers of the named items, narrowed to single precision; nothing when one is missing.
template <std::size_t N>
std::optional<std::array<float, N>> numbers(Items items,
                                            const std::array<std::string_view, N>& keys) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto n = num(get(items, keys[i]));
    if (!n) return std::nullopt;
    out[i] = static_cast<float>(*n);
  }
  return out;
}

// The alpha is fixed at 1, as the colour descriptors read here supply none.
Color make(ColorMode mode, float c0, float c1, float c2, float c3 = 0.0f) {
  return Color{mode, {c0, c1, c2, c3}, 1.0f};
}

// Stricter than get, which matches the key in whichever form it is stored.
bool has_name_key(Items items, std::string_view key) {
  return std::any_of(items.begin(), items.end(), [&](const auto& item) {
    return item.first.form == psd::Id::Form::Name && item.first.matches(key);
  });
}

// The float items already run from 0 to 1, the others from 0 to 255. The two forms are not mixed:
// one missing item of the chosen form gives nothing.
std::optional<Color> rgb_from(Items items, bool float_form) {
  if (float_form) {
    const auto v = numbers<3>(items, {"redFloat", "greenFloat", "blueFloat"});
    if (!v) return std::nullopt;
    return make(ColorMode::Rgb, (*v)[0], (*v)[1], (*v)[2]);
  }
  const auto v = numbers<3>(items, {"Rd  ", "Grn ", "Bl  "});
  if (!v) return std::nullopt;
  return make(ColorMode::Rgb, (*v)[0] / 255.0f, (*v)[1] / 255.0f, (*v)[2] / 255.0f);
}

}  // namespace

// Writes the form color_from_desc reads back. Alpha is left out, and modes without a case of their
// own are converted to RGB.
Descriptor color_to_desc(const Color& color) {
  const auto& c = color.c;
  switch (color.mode) {
    case ColorMode::Grayscale: {
      Descriptor d({}, psd::Id("Grsc"));
      // The scale is reversed: a component of 0.25 is written as 75.
      d.with("Gry ", dbl((1.0f - c[0]) * 100.0f));
      return d;
    }
    case ColorMode::Cmyk: {
      Descriptor d({}, psd::Id("CMYC"));
      d.with("Cyn ", dbl(c[0] * 100.0f));
      d.with("Mgnt", dbl(c[1] * 100.0f));
      d.with("Ylw ", dbl(c[2] * 100.0f));
      d.with("Blck", dbl(c[3] * 100.0f));
      return d;
    }
    case ColorMode::Lab: {
      Descriptor d({}, psd::Id("LbCl"));
      d.with("Lmnc", dbl(c[0] * 100.0f));
      // The two colour axes are shifted by 128, so a component of 128 / 255 is written as about 0.
      d.with("A   ", dbl(c[1] * 255.0f - 128.0f));
      d.with("B   ", dbl(c[2] * 255.0f - 128.0f));
      return d;
    }
    default: break;
  }
  const auto rgb = color.to_rgb();
  Descriptor d({}, psd::Id("RGBC"));
  d.with("Rd  ", dbl(rgb[0] * 255.0f));
  d.with("Grn ", dbl(rgb[1] * 255.0f));
  d.with("Bl  ", dbl(rgb[2] * 255.0f));
  return d;
}

// Undoes the scaling of color_to_desc and returns nothing when a component is missing. A class
// that is not known is still tried as RGB.
std::optional<Color> color_from_desc(const Descriptor& desc) {
  const Items items = desc.items;
  const auto& cls = desc.class_id;
  if (cls.bytes.size() == 4) {
    if (cls.matches("CMYC")) {
      const auto v = numbers<4>(items, {"Cyn ", "Mgnt", "Ylw ", "Blck"});
      if (!v) return std::nullopt;
      return make(ColorMode::Cmyk, (*v)[0] / 100.0f, (*v)[1] / 100.0f, (*v)[2] / 100.0f,
                  (*v)[3] / 100.0f);
    }
    if (cls.matches("Grsc")) {
      const auto v = numbers<1>(items, {"Gry "});
      if (!v) return std::nullopt;
      // Reverses the grey scale again: 75 gives -0.75 + 1 = 0.25.
      return make(ColorMode::Grayscale, (*v)[0] / -100.0f + 1.0f, 0.0f, 0.0f);
    }
    if (cls.matches("HSBC")) {
      const auto v = numbers<3>(items, {"H   ", "Strt", "Brgh"});
      if (!v) return std::nullopt;
      // These colours become RGB at once, so writing them back with color_to_desc gives an "RGBC"
      // descriptor.
      const auto rgb = hsb_to_rgb((*v)[0], (*v)[1] / 100.0f, (*v)[2] / 100.0f);
      return make(ColorMode::Rgb, rgb[0], rgb[1], rgb[2]);
    }
    if (cls.matches("LbCl")) {
      const auto v = numbers<3>(items, {"Lmnc", "A   ", "B   "});
      if (!v) return std::nullopt;
      return make(ColorMode::Lab, (*v)[0] / 100.0f, ((*v)[1] + 128.0f) / 255.0f,
                  ((*v)[2] + 128.0f) / 255.0f);
    }
    if (cls.matches("RGBC")) return rgb_from(items, get(items, "redFloat") != nullptr);
  }
  // With an unknown class the float form is chosen only if "redFloat" is stored as a name key,
  // while an "RGBC" class accepts whatever get matches.
  return rgb_from(items, has_name_key(items, "redFloat"));
}

// Splits the hue circle into six sectors of 60 degrees and blends within one. Hue 30 with full
// saturation and brightness gives e = 0.5, sector 0 and t = 0.5, so the result is {1, 0.5, 0}.
std::array<float, 3> hsb_to_rgb(float h, float s, float b) {
  float e = 0.0f;
  // A hue that is not finite counts as 0, because casting such a value to an integer is undefined.
  if (std::isfinite(h)) {
    float hp = std::fmod(h, 360.0f);
    // std::fmod keeps the sign of the hue, so negative results are shifted up: -60 becomes 300,
    // which is sector 5.
    if (hp < 0.0f) hp += 360.0f;
    e = hp / 60.0f;
  }
  const auto sector = static_cast<unsigned>(e);
  const float f = e - std::floor(e);
  const float v = std::clamp(b, 0.0f, 1.0f);
  const float sat = std::clamp(s, 0.0f, 1.0f);
  const float p = v * (1.0f - sat);
  const float q = v * (1.0f - sat * f);
  const float t = v * (1.0f - sat * (1.0f - f));
  switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

namespace {

bool in_keep(const psd::Id& key, std::span<const std::string_view> keep) {
  return std::any_of(keep.begin(), keep.end(), [&](std::string_view k) { return key.matches(k); });
}

}  // namespace

// Updates stored in place: paired items take the fresh value unless their key is in keep, items
// that fresh lacks stay, and new ones go to the end. Stored {A: 1, B: 2} and fresh {B: 3, C: 4}
// give {A: 1, B: 3, C: 4}, or B: 2 if B is in keep.
void merge_desc_into(Descriptor& stored, Descriptor fresh, std::span<const std::string_view> keep,
                     unsigned depth) {
  // Limits the recursion: below this depth the fresh descriptor replaces the stored one whole, and
  // keep no longer applies.
  if (depth > 32) {
    stored = std::move(fresh);
    return;
  }
  stored.name = std::move(fresh.name);
  stored.class_id = std::move(fresh.class_id);
  // Which fresh items are paired already: a word for the usual short descriptors.
  std::uint64_t small_taken = 0;
  // Left empty for up to 64 items, and being empty is what tells the two helpers below to use the
  // word. A shift by 64 or more would be undefined, hence the limit.
  std::vector<bool> big_taken(fresh.items.size() > 64 ? fresh.items.size() : 0, false);
  const auto is_taken = [&](std::size_t j) {
    return big_taken.empty() ? (small_taken >> j) & 1 : big_taken[j];
  };
  const auto take = [&](std::size_t j) {
    if (big_taken.empty())
      small_taken |= std::uint64_t{1} << j;
    else
      big_taken[j] = true;
  };
  for (auto& [key, value] : stored.items) {
    // Skipping taken items pairs repeated keys in order: the second stored item of a key meets the
    // second fresh one.
    std::size_t j = 0;
    while (j < fresh.items.size() && (is_taken(j) || !(fresh.items[j].first == key))) ++j;
    if (j == fresh.items.size()) continue;
    // Marked before the keep test, so that the fresh counterpart of a kept item is not appended as
    // a duplicate at the end.
    take(j);
    if (!in_keep(key, keep)) merge_value_into(value, std::move(fresh.items[j].second), keep, depth + 1);
  }
  stored.items.reserve(stored.items.size() + fresh.items.size());
  for (std::size_t j = 0; j < fresh.items.size(); ++j)
    if (!is_taken(j)) stored.items.push_back(std::move(fresh.items[j]));
}

// Merges objects of the same class and lists of the same length from the inside, and replaces the
// stored value in other cases. With lists of different length there is no telling which elements
// belong together.
void merge_value_into(Value& stored, Value fresh, std::span<const std::string_view> keep,
                      unsigned depth) {
  auto* so = std::get_if<Value::Object>(&stored.value);
  if (auto* fo = std::get_if<Value::Object>(&fresh.value);
      so && fo && so->descriptor.class_id == fo->descriptor.class_id) {
    // The depth is passed on unchanged because merge_desc_into adds one for the values of its
    // items.
    merge_desc_into(so->descriptor, std::move(fo->descriptor), keep, depth);
    return;
  }
  auto* sl = std::get_if<Value::List>(&stored.value);
  if (auto* fl = std::get_if<Value::List>(&fresh.value);
      sl && fl && sl->values.size() == fl->values.size()) {
    for (std::size_t i = 0; i < sl->values.size(); ++i)
      merge_value_into(sl->values[i], std::move(fl->values[i]), keep, depth + 1);
    return;
  }
  // Also reached when the types differ, so the fresh type wins along with the value.
  stored = std::move(fresh);
}

// Leaves stored untouched by merging into a copy.
Descriptor merge_desc(const Descriptor& stored, Descriptor fresh,
                      std::span<const std::string_view> keep, unsigned depth) {
  // Gives the same result as merge_desc_into at this depth, without first copying stored.
  if (depth > 32) return fresh;
  Descriptor out = stored;
  merge_desc_into(out, std::move(fresh), keep, depth);
  return out;
}

// The copying form of merge_value_into, for a caller that must keep its stored value.
Value merge_value(const Value& stored, Value fresh, std::span<const std::string_view> keep,
                  unsigned depth) {
  Value out = stored;
  merge_value_into(out, std::move(fresh), keep, depth);
  return out;
}

}  // namespace corvanthel_io::blocks
