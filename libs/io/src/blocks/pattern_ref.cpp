// Pattern references ("Ptrn") and pattern placements ("Angl", "Algn", "phase").
#include "corvanthel_io/blocks.hpp"

namespace corvanthel_io::blocks {
namespace {

namespace psd = corvanthel_psd;

// A missing item and one of another type both give an empty string, which a caller cannot tell
// from a stored empty text.
std::string text_of(Items items, std::string_view key) {
  const Value* v = get(items, key);
  const auto* t = v ? v->as<Value::Text>() : nullptr;
  return t ? t->text.to_string_lossy() : std::string();
}

}  // namespace

// The pair is name first, identifier second, the order pattern_ref_desc takes them in. Both are
// empty when there is no "Ptrn" object.
std::pair<std::string, std::string> pattern_ref(Items items) {
  const Descriptor* ref = object_value(items, "Ptrn");
  if (!ref) return {};
  return {text_of(ref->items, "Nm  "), text_of(ref->items, "Idnt")};
}

Descriptor pattern_ref_desc(std::string_view name, std::string_view id) {
  Descriptor d({}, psd::Id("Ptrn"));
  d.with("Nm  ", Value{Value::Text{psd::UnicodeString::new_nul(name)}});
  // An empty identifier is left out, and text_of reads the missing item back as empty.
  if (!id.empty()) d.with("Idnt", Value{Value::Text{psd::UnicodeString::new_nul(id)}});
  return d;
}

// Items that are missing or not numeric leave the defaults of PatternPlacement in place, except
// that the link defaults to true here.
PatternPlacement pattern_placement(Items items) {
  PatternPlacement p;
  // num ignores the unit, so a plain number and a "#Ang" value read alike.
  if (const auto a = num(get(items, "Angl"))) p.angle = static_cast<float>(*a);
  p.link = bool_value(items, "Algn", true);
  if (const Descriptor* phase = object_value(items, "phase")) {
    if (const auto x = num(get(phase->items, "Hrzn"))) p.phase_x = static_cast<float>(*x);
    if (const auto y = num(get(phase->items, "Vrtc"))) p.phase_y = static_cast<float>(*y);
  }
  return p;
}

Descriptor with_pattern_placement(Descriptor desc, bool link, float angle, float phase_x,
                                  float phase_y) {
  // A zero angle adds no "Angl" item, while the link and the phase are written whatever their
  // values.
  if (angle != 0.0f)
    desc.with("Angl", Value{Value::UnitFloat{psd::key_of("#Ang"), static_cast<double>(angle)}});
  desc.with("Algn", Value{Value::Boolean{link}});
  Descriptor phase({}, psd::Id("Pnt "));
  phase.with("Hrzn", Value{Value::Double{static_cast<double>(phase_x)}});
  phase.with("Vrtc", Value{Value::Double{static_cast<double>(phase_y)}});
  desc.with("phase", Value{Value::Object{std::move(phase)}});
  return desc;
}

}  // namespace corvanthel_io::blocks
