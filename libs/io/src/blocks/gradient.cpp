// Gradient objects ("Grdn"): colour and transparency stops with PSD midpoints and locations in
// 1/4096, the stable sort of stops, and the gradient style of the holding descriptor.
#include "corvanthel_io/blocks.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include "gradient_bake.hpp"
#include "noise_gradient.hpp"

namespace corvanthel_io::blocks {
namespace {

namespace psd = corvanthel_psd;

// A key whose unsigned order is the IEEE total order of single-precision numbers.
std::uint32_t total_order_key(float v) {
  // Flipping all bits of a negative number makes larger magnitudes sort lower, and setting the top
  // bit lifts the others above them. So -1.0 (0xBF800000) gives 0x407FFFFF and 1.0 (0x3F800000)
  // gives 0xBF800000, while -0.0 falls just below +0.0. NaN gets a fixed place too, which keeps
  // the order strict as std::stable_sort requires.
  const auto bits = std::bit_cast<std::uint32_t>(v);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

Value text(std::string_view s) { return Value{Value::Text{psd::UnicodeString::new_nul(s)}}; }
Value enumv(std::string_view type, std::string_view value) {
  return Value{Value::Enum{psd::Id(type), psd::Id(value)}};
}
Value integer(std::int32_t v) { return Value{Value::Integer{v}}; }

// The index is the style code that gradient_style returns and gradient_style_id takes, so
// reordering the entries changes both directions. Entry 0 doubles as the fallback.
constexpr std::string_view kStyleIds[5] = {"Lnr ", "Rdl ", "Angl", "Rflc", "Dmnd"};

}  // namespace

// Returns indices instead of sorted values, so that a caller can put several parallel arrays in
// the same order. Locations {0.5, 0.0, 0.5} give {1, 0, 2}: equal locations keep their input
// order, which decides the side of a hard edge a stop lies on.
std::vector<std::size_t> sorted_order(std::span<const float> locations) {
  std::vector<std::size_t> order(locations.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(locations[a]) < total_order_key(locations[b]);
  });
  return order;
}

// Same key and same stability as sorted_order, but the stops are moved in place.
void sort_stops(std::vector<ColorStop>& stops) {
  std::stable_sort(stops.begin(), stops.end(), [](const ColorStop& a, const ColorStop& b) {
    return total_order_key(a.first) < total_order_key(b.first);
  });
}

// Writes the stops in the form gradient_stops_raw reads. The midpoints are not reordered along
// with the stops, so they must already follow the sorted order: midpoints[i - 1] lies between
// sorted stops i - 1 and i.
Descriptor gradient_desc_with(std::span<const ColorStop> stops,
                              std::span<const OpacityStop> opacity_stops,
                              std::span<const float> midpoints) {
  std::vector<ColorStop> copy(stops.begin(), stops.end());
  // Without midpoints the stops are written in the order given.
  if (!midpoints.empty() && copy.size() > 1) sort_stops(copy);
  Value::List clrs;
  clrs.values.reserve(copy.size());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    Descriptor stop({}, psd::Id("Clrt"));
    stop.with("Clr ", Value{Value::Object{color_to_desc(copy[i].second)}});
    stop.with("Type", enumv("Clry", "UsrS"));
    // A location of 0.5 becomes 2048. round_i32 also turns NaN into 0 and holds huge values at the
    // integer limits.
    stop.with("Lctn", integer(round_i32(copy[i].first * 4096.0f)));
    // A stop holds the midpoint of the interval before it, so the first one has none and gets a
    // plain 50. A midpoint list that is too short is filled up with 0.5.
    const float mid = i == 0 ? 0.5f : (i - 1 < midpoints.size() ? midpoints[i - 1] : 0.5f);
    // The clamp keeps the written percentage within 5 to 95: 0.25 is written as 25, 0.02 as 5.
    stop.with("Mdpn", integer(i == 0 ? 50 : round_i32(std::clamp(mid, 0.05f, 0.95f) * 100.0f)));
    clrs.values.push_back(Value{Value::Object{std::move(stop)}});
  }
  // Declared outside the branch because opacity_stops may become a view of it and is read in the
  // loop further down.
  std::vector<OpacityStop> own;
  if (opacity_stops.empty()) {
    // With no opacity stops given, the alpha of the colours supplies them, at the same locations
    // and in the order of the written colour stops. color_to_desc does not write alpha, so it
    // would be lost otherwise.
    for (const auto& [loc, c] : copy) own.emplace_back(loc, c.alpha);
    opacity_stops = own;
  }
  Value::List trns;
  trns.values.reserve(opacity_stops.size());
  for (const auto& [loc, opacity] : opacity_stops) {
    Descriptor stop({}, psd::Id("TrnS"));
    stop.with("Opct",
              Value{Value::UnitFloat{psd::key_of("#Prc"), static_cast<double>(opacity * 100.0f)}});
    stop.with("Lctn", integer(round_i32(loc * 4096.0f)));
    stop.with("Mdpn", integer(50));
    trns.values.push_back(Value{Value::Object{std::move(stop)}});
  }
  Descriptor grad({}, psd::Id("Grdn"));
  grad.with("Nm  ", text("Custom"));
  grad.with("GrdF", enumv("GrdF", "CstS"));
  grad.with("Intr", Value{Value::Double{0.0}});
  grad.with("Clrs", Value{std::move(clrs)});
  grad.with("Trns", Value{std::move(trns)});
  return grad;
}

// Yields colour stops sorted by location with one midpoint fewer than stops, and opacity stops in
// stored order. A noise gradient is tried first and returns early, leaving midpoints and
// smoothness at their initial state.
RawStops gradient_stops_raw(Items items) {
  RawStops out;
  if (const auto noise = noise_gradient::Noise::from_desc(items)) {
    auto [stops, opacity] = noise->stops();
    out.stops = std::move(stops);
    out.opacity_stops = std::move(opacity);
    out.noise = true;
    return out;
  }
  std::vector<ColorStop> read;
  std::vector<float> mids;
  if (const Value* v = get(items, "Clrs")) {
    if (const auto* list = v->as<Value::List>()) {
      for (const Value& e : list->values) {
        const auto* obj = e.as<Value::Object>();
        if (!obj || obj->descriptor.items.empty()) continue;
        const Items stop = obj->descriptor.items;
        const Descriptor* cd = object_value(stop, "Clr ");
        const auto colour = cd ? color_from_desc(*cd) : std::nullopt;
        // A stop whose colour does not read is dropped before either push, so read and mids keep
        // the same length and indices.
        if (!colour) continue;
        read.emplace_back(fraction_4096(stop, "Lctn", 0.0f), *colour);
        mids.push_back(percent_value(stop, "Mdpn", 0.5f));
      }
    }
  }
  std::vector<float> locs;
  locs.reserve(read.size());
  for (const auto& s : read) locs.push_back(s.first);
  const auto order = sorted_order(locs);
  for (std::size_t k = 0; k < order.size(); ++k) {
    out.stops.push_back(read[order[k]]);
    // The midpoint of the first sorted stop has no interval before it and is dropped. Stops stored
    // at 4096 and 0 with midpoints 30 and 50 give the order {1, 0} and the single midpoint 0.3.
    if (k > 0) out.midpoints.push_back(mids[order[k]]);
  }
  out.smoothness = fraction_4096(items, "Intr", 0.0f);
  if (const Value* v = get(items, "Trns")) {
    if (const auto* list = v->as<Value::List>()) {
      for (const Value& e : list->values) {
        const auto* obj = e.as<Value::Object>();
        if (!obj) continue;
        const Items stop = obj->descriptor.items;
        // A missing location reads as 0 and a missing opacity as fully opaque. Unlike the colour
        // stops, these are not sorted here.
        out.opacity_stops.emplace_back(fraction_4096(stop, "Lctn", 0.0f),
                                       percent_value(stop, "Opct", 1.0f));
      }
    }
  }
  return out;
}

// Sends the opacities through the colour baking by dressing them up as greys, so that midpoints
// and smoothness shape transparency by the same routine as colour. The result is empty when there
// is no "Trns" list.
std::vector<OpacityStop> smoothed_opacity_stops(const Descriptor& gradient) {
  const Items items = gradient.items;
  const Value* v = get(items, "Trns");
  const auto* list = v ? v->as<Value::List>() : nullptr;
  if (!list) return {};
  std::vector<ColorStop> grey;
  std::vector<float> mids, locs;
  for (const Value& e : list->values) {
    const auto* obj = e.as<Value::Object>();
    if (!obj) continue;
    const Items stop = obj->descriptor.items;
    const float loc = fraction_4096(stop, "Lctn", 0.0f);
    const float o = percent_value(stop, "Opct", 1.0f);
    grey.emplace_back(loc, Color{corvanthel_color::ColorMode::Rgb, {o, o, o, 0.0f}, 1.0f});
    mids.push_back(percent_value(stop, "Mdpn", 0.5f));
    locs.push_back(loc);
  }
  std::vector<float> midpoints;
  const auto order = sorted_order(locs);
  // Starts at 1 for the same reason as in gradient_stops_raw: the first sorted stop has no
  // interval before it. The greys themselves are handed to the baking in stored order.
  for (std::size_t k = 1; k < order.size(); ++k) midpoints.push_back(mids[order[k]]);
  const float smooth = fraction_4096(items, "Intr", 0.0f);
  // A single stop has no interval to smooth and passes through unchanged.
  if (grey.size() >= 2)
    grey = gradient_bake::bake(std::move(grey), midpoints, gradient_bake::Method::Classic, smooth);
  std::vector<OpacityStop> out;
  out.reserve(grey.size());
  // The opacity went into the three colour channels alike, so the first one is enough to get it
  // back.
  for (const auto& [loc, c] : grey) out.emplace_back(loc, c.to_rgb()[0]);
  return out;
}

std::uint8_t gradient_style(Items items) {
  const Value* v = get(items, "Type");
  const auto* e = v ? v->as<Value::Enum>() : nullptr;
  // A missing item, another type or an identifier that is not four bytes long reads as style 0,
  // the same result as for an unknown identifier.
  if (!e || e->value.bytes.size() != 4) return 0;
  for (std::uint8_t code = 1; code < 5; ++code)
    if (e->value.matches(kStyleIds[code])) return code;
  return 0;
}

// A code of 5 or more falls back to the identifier of style 0 instead of reading past the table.
std::string_view gradient_style_id(std::uint8_t code) { return kStyleIds[code < 5 ? code : 0]; }

}  // namespace corvanthel_io::blocks
