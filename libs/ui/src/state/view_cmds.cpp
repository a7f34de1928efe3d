// The view settings' records and the JSON form of the extras they show.
#include "corvanthel_ui/view_cmds.hpp"

#include "corvanthel_base/json_mapping.hpp"

namespace corvanthel_ui::view_cmds {

namespace {

namespace json = corvanthel_base::json;

template <typename IO>
void show_mapping(IO& io, Show& v) {
  for (const ShowItem& item : SHOW_ITEMS) io.defaulted(item.key, v.*item.member);
}
constexpr auto kShowMapping = [](auto& io, auto& v) { show_mapping(io, v); };

}  // namespace

json::Value to_json(const Show& v) { return json::tree_record(v, kShowMapping); }

json::Status from_json(const json::Value& v, json::Source source, Show& out) {
  // Only the object form: a list of thirteen flags by position would be read without names.
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct Show"));
  return json::read_record(v, source, "struct Show", out, kShowMapping);
}

}  // namespace corvanthel_ui::view_cmds
