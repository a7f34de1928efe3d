// Levels and Curves smart filters: the command's parameters to and from the "Adjs" list of the
// filter descriptor, one channel object per channel. Numbers pass through unscaled.
#include <fmt/format.h>
#include <array>
#include <cmath>

#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "internal.hpp"

namespace corvanthel_io::smart_map {
namespace {

namespace psd = corvanthel_psd;
namespace json = corvanthel_base::json;
using detail::finite_number;
using detail::round_i32;

// Ties a channel's JSON key to its PSD code. The codes are padded with spaces to four bytes, and
// channel_key refuses any other length.
struct Channel {
  std::string_view key;  // empty for the composite
  const char* psd;
};
// This order is also the order of the channel objects in the exported list, composite first.
constexpr std::array<Channel, 4> kChannels = {
    {{"", "Cmps"}, {"red", "Rd  "}, {"green", "Grn "}, {"blue", "Bl  "}}};
constexpr std::array<std::string_view, 5> kLevelKeys = {"inBlack", "inWhite", "gamma", "outBlack",
                                                        "outWhite"};

// The form channel_key reads back: one enumerated item whose value names the channel.
Value channel_ref(const char* channel) {
  psd::ReferenceItem item;
  item.value = psd::ReferenceItem::Enumerated{psd::Class{psd::UnicodeString{{0}}, psd::Id("Chnl")},
                                              psd::Id("Chnl"), psd::Id(channel)};
  return Value{Value::Reference{{std::move(item)}}};
}

Value pair_of(double a, double b) {
  return Value{
      Value::List{{Value{Value::Integer{round_i32(a)}}, Value{Value::Integer{round_i32(b)}}}}};
}

// A value that is not an object counts as one without members. {"inBlack": 10} gives the input
// pair 10, 255 and gamma 1.0.
Descriptor levels_channel(const Channel& channel, const json::Value& value) {
  const json::Object* o = value.is_object() ? &value.as_object() : nullptr;
  const auto member = [&](std::string_view key, double def) {
    return o ? finite_number(o->find(key)).value_or(def) : def;
  };
  Descriptor d({}, psd::Id("LvlA"));
  d.with("Chnl", channel_ref(channel.psd))
      .with("Inpt", pair_of(member("inBlack", 0), member("inWhite", 255)))
      .with("Gmm ", Value{Value::Double{member("gamma", 1.0)}});
  // The output pair is written only if one of its ends was given; the other end then takes its
  // default, 0 or 255.
  if (o && (o->contains("outBlack") || o->contains("outWhite")))
    d.with("Otpt", pair_of(member("outBlack", 0), member("outWhite", 255)));
  return d;
}

// Two Integers of a List.
std::optional<std::pair<std::int32_t, std::int32_t>> integer_pair(const Value* v) {
  const auto* l = v ? v->as<Value::List>() : nullptr;
  if (!l || l->values.size() != 2) return std::nullopt;
  const auto* a = l->values[0].as<Value::Integer>();
  const auto* b = l->values[1].as<Value::Integer>();
  if (!a || !b) return std::nullopt;
  return std::pair{a->value, b->value};
}

}  // namespace

// Builds one object for each channel present in the parameters; an empty parameter object gives an
// empty list, not an error.
corvanthel_base::Expected<Value, MapError> adjustments(const json::Value& params, bool curves) {
  if (!params.is_object()) return detail::unwritable("parameters are not an object");
  const json::Object& o = params.as_object();
  for (const auto& [key, value] : o) {
    // These keys are not filter settings, so they are passed over rather than refused.
    if (key == "layer" || key.starts_with("__")) continue;
    const bool channel = key == "red" || key == "green" || key == "blue";
    // The accepted keys depend on the command: "points" is refused for Levels and "gamma" for
    // Curves. Refusing an unknown key keeps a setting from being dropped silently.
    const bool known = channel || (curves ? key == "points"
                                          : std::find(kLevelKeys.begin(), kLevelKeys.end(), key) !=
                                                kLevelKeys.end());
    if (!known)
      return detail::unwritable(fmt::format("setting `{}` has no Duruzuvaz equivalent", key));
  }
  std::vector<Value> out;
  for (const Channel& channel : kChannels) {
    if (!curves) {
      if (channel.key.empty()) {
        // The composite's members lie directly on the parameter object, so that object itself
        // serves as the channel value, and only when it has at least one of them.
        if (std::none_of(kLevelKeys.begin(), kLevelKeys.end(),
                         [&](auto k) { return o.contains(k); }))
          continue;
        out.push_back(Value{Value::Object{levels_channel(channel, params)}});
      } else if (const json::Value* v = o.find(channel.key)) {
        out.push_back(Value{Value::Object{levels_channel(channel, *v)}});
      }
      continue;
    }
    const json::Value* points =
        o.find(channel.key.empty() ? std::string_view("points") : channel.key);
    // A channel without a point array adds no object.
    if (!points || !points->is_array()) continue;
    std::vector<Value> list;
    for (const json::Value& p : points->as_array()) {
      const auto* pair = p.is_array() ? &p.as_array() : nullptr;
      // The length is tested before indexing. [64, 80] becomes Hrzn 64 and Vrtc 80; elements after
      // the second are not read, and one bad point fails the whole conversion.
      const auto in = pair && pair->size() >= 2 ? finite_number(&(*pair)[0]) : std::nullopt;
      const auto out_v = pair && pair->size() >= 2 ? finite_number(&(*pair)[1]) : std::nullopt;
      if (!in || !out_v) return detail::unwritable("a curve point is not [input, output]");
      Descriptor point({}, psd::Id("Pnt "));
      point.with("Hrzn", Value{Value::Double{*in}}).with("Vrtc", Value{Value::Double{*out_v}});
      list.push_back(Value{Value::Object{std::move(point)}});
    }
    Descriptor d({}, psd::Id("CrvA"));
    d.with("Chnl", channel_ref(channel.psd)).with("Crv ", Value{Value::List{std::move(list)}});
    out.push_back(Value{Value::Object{std::move(d)}});
  }
  return Value{Value::List{std::move(out)}};
}

// An empty string is a valid result and means the composite; nullopt means that no known channel
// was found. Callers have to tell the two apart.
std::optional<std::string> channel_key(Items items) {
  const Value* chnl = blocks::get(items, "Chnl");
  const auto* ref = chnl ? chnl->as<Value::Reference>() : nullptr;
  if (!ref || ref->items.empty()) return std::nullopt;
  const auto* e = std::get_if<psd::ReferenceItem::Enumerated>(&ref->items[0].value);
  if (!e || e->value.bytes.size() != 4) return std::nullopt;
  for (const Channel& c : kChannels)
    if (e->value.matches(c.psd)) return std::string(c.key);
  return std::nullopt;
}

// The pointers refer into the given items and are valid only as long as those are. A list entry
// that is not an object fails the whole list, while an empty list is a valid result.
std::optional<std::vector<const Descriptor*>> adjustment_list(Items items) {
  const Value* adjs = blocks::get(items, "Adjs");
  const auto* list = adjs ? adjs->as<Value::List>() : nullptr;
  if (!list) return std::nullopt;
  std::vector<const Descriptor*> out;
  for (const Value& v : list->values) {
    const auto* o = v.as<Value::Object>();
    if (!o) return std::nullopt;
    out.push_back(&o->descriptor);
  }
  return out;
}

// Members missing from the descriptor are left out, not filled with defaults. A red channel with
// input 10, 240 and gamma 1.2 gives {"red": {"inBlack": 10, "inWhite": 240, "gamma": 1.2}}.
std::optional<json::Value> levels_params(Items items) {
  const auto list = adjustment_list(items);
  if (!list) return std::nullopt;
  json::Object result;
  for (const Descriptor* d : *list) {
    const auto key = channel_key(d->items);
    if (!key) return std::nullopt;
    json::Object channel;
    if (const auto in = integer_pair(blocks::get(d->items, "Inpt"))) {
      channel.insert_or_assign("inBlack", json::Value(in->first));
      channel.insert_or_assign("inWhite", json::Value(in->second));
    }
    if (const auto g = px(d->items, "Gmm ")) channel.insert_or_assign("gamma", json::Value(*g));
    if (const auto out = integer_pair(blocks::get(d->items, "Otpt"))) {
      channel.insert_or_assign("outBlack", json::Value(out->first));
      channel.insert_or_assign("outWhite", json::Value(out->second));
    }
    if (key->empty()) {
      // A later composite replaces the earlier one whole, also the members it lacks.
      for (const std::string_view k : kLevelKeys) result.erase(k);
      // The composite goes flat onto the result, the same layout adjustments() expects.
      for (auto& [k, v] : channel) result.insert_or_assign(k, std::move(v));
    } else {
      // If a colour channel occurs twice, the later object replaces the earlier one whole.
      result.insert_or_assign(*key, json::Value(std::move(channel)));
    }
  }
  return json::Value(std::move(result));
}

// Stricter than the Levels reader: a missing curve, or a point without both coordinates, fails the
// whole filter instead of being left out.
std::optional<json::Value> curves_params(Items items) {
  const auto list = adjustment_list(items);
  if (!list) return std::nullopt;
  json::Object result;
  for (const Descriptor* d : *list) {
    const auto key = channel_key(d->items);
    if (!key || d->items.empty()) return std::nullopt;
    const Value* crv = blocks::get(d->items, "Crv ");
    const auto* points = crv ? crv->as<Value::List>() : nullptr;
    if (!points) return std::nullopt;
    json::Array array;
    for (const Value& p : points->values) {
      const auto* o = p.as<Value::Object>();
      if (!o) return std::nullopt;
      const auto h = px(o->descriptor.items, "Hrzn"), v = px(o->descriptor.items, "Vrtc");
      if (!h || !v) return std::nullopt;
      array.push_back(json::Value(json::Array{json::Value(*h), json::Value(*v)}));
    }
    // The composite's empty key becomes "points", mirroring the lookup in adjustments().
    result.insert_or_assign(key->empty() ? std::string_view("points") : std::string_view(*key),
                            json::Value(std::move(array)));
  }
  return json::Value(std::move(result));
}

}  // namespace corvanthel_io::smart_map
