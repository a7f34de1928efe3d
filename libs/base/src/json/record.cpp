/*
 * Finds which variant of a list a JSON value names, and returns its index. Two spellings are
 * accepted: a bare string holding the name, or an object with one member whose key is the name and
 * whose value is the variant's data. One reader serves lists in which no variant carries data; the
 * other also checks the data against the variant's kind and hands back a pointer to it undecoded.
 * Mismatches are returned as errors, and a buffered source is allowed a few more data shapes.
 */
#include "corvanthel_base/json_record.hpp"

namespace corvanthel_base::json {

namespace {

std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

bool empty_object(const Value& v) { return v.is_object() && v.as_object().empty(); }

// The data under a unit variant's name: null, or from the buffered copy also {}.
Status check_unit_data(const Value& data, Source source, std::string_view unit_expected) {
  if (data.is_null() || (source == Source::Buffered && empty_object(data))) return {};
  return std::unexpected(invalid_type(data, unit_expected));
}

}  // namespace

Result<std::size_t> read_unit_variant(const Value& v, Source source, std::span<const std::string_view> names,
                                      std::string_view unit_expected) {
  if (v.is_string()) {
    auto i = index_of(names, v.as_string());
    if (!i) return std::unexpected(unknown_variant(v.as_string(), names));
    return *i;
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    // Checked before the first member is read, since an empty object has none.
    if (o.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    const auto& [key, data] = *o.begin();
    auto i = index_of(names, key);
    if (!i) return std::unexpected(unknown_variant(key, names));
    // The name is resolved first, so an unknown name with bad data is reported as an unknown
    // variant.
    CORVANTHEL_TRY(check_unit_data(data, source, unit_expected));
    return *i;
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

Result<Tagged> read_external(const Value& v, Source source, std::span<const Variant> variants,
                             std::string_view unit_expected) {
  // Built in the order of `variants`, so an index found in `names` also selects the variant.
  std::vector<std::string_view> names;
  names.reserve(variants.size());
  for (const Variant& var : variants) names.push_back(var.name);

  if (v.is_string()) {
    auto i = index_of(names, v.as_string());
    if (!i) return std::unexpected(unknown_variant(v.as_string(), names));
    // A bare string has no room for data, so only a unit variant can be written this way.
    switch (variants[*i].data) {
      case VariantData::Unit: return Tagged{*i, nullptr};
      case VariantData::Newtype: return std::unexpected(invalid_type_text("unit variant", "newtype variant"));
      case VariantData::Tuple: return std::unexpected(invalid_type_text("unit variant", "tuple variant"));
      case VariantData::Struct: return std::unexpected(invalid_type_text("unit variant", "struct variant"));
    }
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    const auto& [key, data] = *o.begin();
    auto i = index_of(names, key);
    if (!i) return std::unexpected(unknown_variant(key, names));
    switch (variants[*i].data) {
      case VariantData::Unit:
        CORVANTHEL_TRY(check_unit_data(data, source, unit_expected));
        // Same result as for the bare string: "A" and {"A": null} both give a null data pointer.
        return Tagged{*i, nullptr};
      case VariantData::Struct:
        // With a variant P, {"P": [1, 2]} passes from a buffered source and is an error otherwise.
        // The pointer returned leads into `v`, which must outlive the result.
        if (data.is_object() || (source == Source::Buffered && data.is_array())) return Tagged{*i, &data};
        return std::unexpected(invalid_type(data, "struct variant"));
      case VariantData::Newtype:
      // The data goes on unchecked, even when it is null.
      case VariantData::Tuple: return Tagged{*i, &data};
    }
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

}  // namespace corvanthel_base::json
