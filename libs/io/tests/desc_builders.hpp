// Small builders for descriptor fixtures in the PSD mapping tests.
#pragma once

#include <string_view>

#include "corvanthel_psd/descriptor.hpp"

namespace desc_builders {

namespace psd = corvanthel_psd;
using psd::Descriptor;
using psd::Value;

inline Descriptor desc(std::string_view cls) { return Descriptor({}, psd::Id(cls)); }
inline Value dbl(double v) { return Value{Value::Double{v}}; }
inline Value unit(const char (&u)[5], double v) {
  return Value{Value::UnitFloat{psd::key_of(u), v}};
}
inline Value integer(std::int32_t v) { return Value{Value::Integer{v}}; }
inline Value boolean(bool b) { return Value{Value::Boolean{b}}; }
inline Value obj(Descriptor d) { return Value{Value::Object{std::move(d)}}; }
inline Value global(Descriptor d) { return Value{Value::GlobalObject{std::move(d)}}; }
inline Value text(std::string_view s) { return Value{Value::Text{psd::UnicodeString::new_nul(s)}}; }
inline Value enumv(std::string_view type, std::string_view v) {
  return Value{Value::Enum{psd::Id(type), psd::Id(v)}};
}
inline Value list(std::vector<Value> values) { return Value{Value::List{std::move(values)}}; }
// An item keyed by a name even when the key has four bytes.
inline Descriptor& with_name(Descriptor& d, std::string_view key, Value v) {
  d.items.emplace_back(psd::Id::name(psd::Bytes(key.begin(), key.end())), std::move(v));
  return d;
}
// The keys of a descriptor's items as texts, in order.
inline std::vector<std::string> keys(const Descriptor& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : d.items) out.emplace_back(k.bytes.begin(), k.bytes.end());
  return out;
}
// The bytes of a versioned descriptor.
inline psd::Bytes versioned(const Descriptor& d) {
  return psd::VersionedDescriptor{16, d}.to_bytes();
}

}  // namespace desc_builders
