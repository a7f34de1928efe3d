/*
 * Turns variable definitions, their values and data sets into text. Enum names and their parsing
 * go through the shared name tables, while type() and kind() look up a label by the index of the
 * alternative the variant holds. The debug_string overloads nest: printing a Variables record
 * prints its definitions and data sets, and those in turn print their kinds and values.
 */
#include "corvanthel_doc/variables.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::variables {

namespace {
// Entries stand in the order of the variant's alternatives, since type() uses the variant's index
// as the subscript: index 2 gives "pixelReplacement".
constexpr std::string_view kVarKindTypes[] = {"visibility", "textReplacement", "pixelReplacement"};
constexpr std::string_view kValueKinds[] = {"visibility", "text", "pixels"};
}  // namespace

std::string_view name(PixelMethod v) { return kPixelMethodNames.name(v); }
std::string_view name(PixelAlign v) { return kPixelAlignNames.name(v); }
std::optional<PixelMethod> parse_pixel_method(std::string_view text) {
  return kPixelMethodNames.parse(text);
}
std::optional<PixelAlign> parse_pixel_align(std::string_view text) {
  return kPixelAlignNames.parse(text);
}

std::string_view VarKind::type() const { return kVarKindTypes[value.index()]; }
std::string_view Value::kind() const { return kValueKinds[value.index()]; }

std::string debug_string(PixelMethod v) { return std::string(name(v)); }
std::string debug_string(PixelAlign v) { return std::string(name(v)); }

std::string debug_string(const VarKind& v) {
  // Just this kind has settings to print; the other two print as their bare type name, such as
  // "visibility".
  if (const auto* p = std::get_if<VarKind::pixelReplacement>(&v.value))
    return detail::Rec("pixelReplacement").f("method", p->method).f("align", p->align).f("clip", p->clip).done();
  return std::string(v.type());
}

std::string debug_string(const VariableDef& v) {
  return detail::Rec("VariableDef").f("name", v.name).f("layer", v.layer).f("kind", v.kind).done();
}

std::string debug_string(const Value& v) {
  // With no catch-all handler, a new alternative needs its own lambda here before the visit
  // compiles.
  return std::visit(
      corvanthel_base::overloaded{
          [](const Value::visibility& x) { return "visibility(" + detail::dbg(x.value) + ")"; },
          [](const Value::text& x) { return "text(" + detail::dbg(x.value) + ")"; },
          [](const Value::pixels& x) { return "pixels(" + detail::dbg(x.value) + ")"; },
      },
      v.value);
}

std::string debug_string(const DataValue& v) {
  return detail::Rec("DataValue").f("variable", v.variable).f("value", v.value).done();
}

std::string debug_string(const DataSet& v) {
  return detail::Rec("DataSet").f("name", v.name).f("values", v.values).done();
}

std::string debug_string(const Variables& v) {
  return detail::Rec("Variables").f("defs", v.defs).f("data_sets", v.data_sets).f("active", v.active).done();
}

}  // namespace corvanthel_doc::variables
