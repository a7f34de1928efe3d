/*
 * Reads the gradients out of a gradient file: a signature and version, then a descriptor whose
 * "GrdL" list holds one object per gradient. parse checks the fixed start and passes each list
 * element to gradient, which collects colour stops through color_stop and builds the transparency
 * stops itself. The small lookup helpers return null, nullopt or a default when a key is missing
 * or has another type, so an incomplete entry is skipped or filled in rather than failing the
 * whole file.
 */
#include "corvanthel_psd/grd.hpp"

#include "corvanthel_base/try.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

namespace corvanthel_psd::grd {
namespace {

// These caps count list elements looked at, including those that are then skipped; elements past
// them are ignored without an error.
constexpr std::size_t kMaxGradients = 10000;
constexpr std::size_t kMaxStops = 1000;

using Items = std::vector<std::pair<Id, Value>>;

// With duplicate keys the earliest entry wins. The pointer refers into items, so it is valid only
// while that vector is left unchanged.
const Value* first(const Items& items, std::string_view key) {
  for (const auto& [id, value] : items)
    if (id.matches(key)) return &value;
  return nullptr;
}

// Accepts any of four numeric value types and drops the unit of a UnitFloat. Infinities and NaN
// count as missing, so callers fall back to their defaults and unit never clamps a NaN.
std::optional<double> number(const Value* v) {
  if (!v) return std::nullopt;
  double d = 0;
  if (const auto* i = v->as<Value::Integer>())
    d = i->value;
  else if (const auto* l = v->as<Value::LargeInteger>())
    d = static_cast<double>(l->value);
  else if (const auto* x = v->as<Value::Double>())
    d = x->value;
  else if (const auto* u = v->as<Value::UnitFloat>())
    d = u->value;
  else
    return std::nullopt;
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

float unit(double v) { return std::clamp(static_cast<float>(v), 0.0f, 1.0f); }

bool enum_is(const Items& items, std::string_view key, std::string_view value) {
  const Value* v = first(items, key);
  const auto* e = v ? v->as<Value::Enum>() : nullptr;
  return e && e->value.matches(value);
}

const Descriptor* object(const Value* v) {
  if (!v) return nullptr;
  if (const auto* o = v->as<Value::Object>()) return &o->descriptor;
  if (const auto* g = v->as<Value::GlobalObject>()) return &g->descriptor;
  return nullptr;
}

const std::vector<Value>* list(const Items& items, std::string_view key) {
  const Value* v = first(items, key);
  const auto* l = v ? v->as<Value::List>() : nullptr;
  return l ? &l->values : nullptr;
}

// Positions are stored in 4096ths: 2048 becomes 0.5, and a missing one becomes 0.
float location(const Items& items) {
  return unit(number(first(items, "Lctn")).value_or(0) * (1.0 / 4096));
}
// Stored as a percentage; a missing midpoint is taken as 50, giving 0.5.
float midpoint(const Items& items) { return unit(number(first(items, "Mdpn")).value_or(50) / 100); }

// Builds one colour stop, or nullopt when it has no colour object or one of an unhandled class.
// Foreground and background stops carry no colour of their own, so "Clr " is not looked up for
// them.
std::optional<GrdStop> color_stop(const Items& items) {
  GrdStop stop;
  if (enum_is(items, "Type", "FrgC")) {
    stop.form = GrdStop::Form::Foreground;
  } else if (enum_is(items, "Type", "BckC")) {
    stop.form = GrdStop::Form::Background;
  } else {
    const Descriptor* c = object(first(items, "Clr "));
    if (!c) return std::nullopt;
    const Items& ci = c->items;
    const Id& cls = c->class_id;
    if (cls.matches("RGBC")) {
      stop.form = GrdStop::Form::Rgb;
      // Components are divided by their stored range, so 255 becomes 1, but are not clamped.
      // Missing ones read as 0 through f.
      stop.color = {f(ci, "Rd  ") / 255, f(ci, "Grn ") / 255, f(ci, "Bl  ") / 255, 0};
    } else if (cls.matches("HSBC")) {
      stop.form = GrdStop::Form::Hsb;
      // Hue keeps its stored scale while the other two go from percent to fractions.
      stop.color = {f(ci, "H   "), f(ci, "Strt") / 100, f(ci, "Brgh") / 100, 0};
    } else if (cls.matches("CMYC")) {
      stop.form = GrdStop::Form::Cmyk;
      stop.color = {f(ci, "Cyn ") / 100, f(ci, "Mgnt") / 100, f(ci, "Ylw ") / 100,
                    f(ci, "Blck") / 100};
    } else if (cls.matches("LbCl")) {
      stop.form = GrdStop::Form::Lab;
      // Lab components are kept as stored, without scaling.
      stop.color = {f(ci, "Lmnc"), f(ci, "A   "), f(ci, "B   "), 0};
    } else if (cls.matches("Grsc")) {
      stop.form = GrdStop::Form::Gray;
      stop.color = {f(ci, "Gry ") / 100, 0, 0, 0};
    } else {
      return std::nullopt;
    }
  }
  stop.location = location(items);
  stop.midpoint = midpoint(items);
  return stop;
}

// The list element wraps the real gradient under "Grad". Nullopt means that this structure is
// absent; a missing name or missing stop lists still give a gradient, with those parts left at
// their defaults.
std::optional<GrdGradient> gradient(const Value& element) {
  const auto* o = element.as<Value::Object>();
  if (!o || o->descriptor.items.empty()) return std::nullopt;
  const Descriptor* g = object(first(o->descriptor.items, "Grad"));
  if (!g) return std::nullopt;
  const Items& items = g->items;
  GrdGradient out;
  if (const Value* n = first(items, "Nm  "))
    if (const auto* t = n->as<Value::Text>()) out.name = t->text.to_string_lossy();
  out.noise = enum_is(items, "GrdF", "ClNs");
  if (const auto* stops = list(items, "Clrs")) {
    const std::size_t n = std::min(stops->size(), kMaxStops);
    for (std::size_t i = 0; i < n; ++i) {
      const auto* s = (*stops)[i].as<Value::Object>();
      if (!s || s->descriptor.items.empty()) continue;
      if (auto stop = color_stop(s->descriptor.items)) out.stops.push_back(*stop);
    }
  }
  if (const auto* stops = list(items, "Trns")) {
    const std::size_t n = std::min(stops->size(), kMaxStops);
    for (std::size_t i = 0; i < n; ++i) {
      const auto* s = (*stops)[i].as<Value::Object>();
      if (!s) continue;
      const Items& si = s->descriptor.items;
      // Each object in the list gives a stop even if its keys are missing: location 0, opacity 100
      // / 100 = 1 and midpoint 0.5.
      out.transparency.push_back(
          {location(si), unit(number(first(si, "Opct")).value_or(100) / 100), midpoint(si)});
    }
  }
  return out;
}

}  // namespace

// Defined outside the unnamed namespace, so it has external linkage, unlike the helpers it calls.
// A missing or non-numeric key yields 0.
float f(const Items& items, std::string_view key) {
  return static_cast<float>(number(first(items, key)).value_or(0));
}

Result<std::vector<GrdGradient>> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::unexpected(PsdError::eof(0, 4));
  const Key signature{bytes[0], bytes[1], bytes[2], bytes[3]};
  if (signature != key_of("8BGR"))
    return std::unexpected(PsdError::bad_signature(signature, "8BGR"));
  if (bytes.size() < 6) return std::unexpected(PsdError::eof(4, 2));
  // The version is big-endian: bytes 00 05 give 5.
  const std::uint16_t version = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  if (version != 5)
    return std::unexpected(PsdError::unsupported(
        fmt::format("gradient file version {} (only version 5, Duruzuvaz 6 and later)", version)));
  // The reader spans the whole file and skips the six bytes already checked, so its positions
  // count from the start of the file.
  Reader r(bytes);
  CORVANTHEL_TRY(r.skip(6));
  CORVANTHEL_TRY_ASSIGN(const VersionedDescriptor vd, VersionedDescriptor::read(r));
  std::vector<GrdGradient> out;
  if (const auto* elements = list(vd.descriptor.items, "GrdL")) {
    const std::size_t n = std::min(elements->size(), kMaxGradients);
    for (std::size_t i = 0; i < n; ++i)
      if (auto g = gradient((*elements)[i])) out.push_back(std::move(*g));
  }
  // Skipped elements leave no trace, so a missing list and a list with no usable gradient both end
  // in this error.
  if (out.empty())
    return std::unexpected(PsdError::invalid("the gradient file holds no gradients"));
  return out;
}

}  // namespace corvanthel_psd::grd
