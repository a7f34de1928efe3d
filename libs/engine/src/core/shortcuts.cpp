// Shortcut bindings and the shortcut listing, walked over the command table and the
// temporary tools.
#include "corvanthel_engine/shortcuts.hpp"

#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine::shortcuts {

namespace {

namespace json = corvanthel_base::json;

constexpr std::string_view kTemporaryMenu[] = {"Tools", "Temporary"};

// Changes the bytes A to Z and leaves the rest, so UTF-8 sequences in a label pass through whole.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

json::Value text_or_null(std::optional<std::string_view> v) { return v ? json::Value(*v) : json::Value{}; }

}  // namespace

// Keeps the command table's order and puts the three temporary tools after it. Their hold flag is
// true, which a command's is not.
std::vector<BindableItem> bindable_items() {
  std::vector<BindableItem> items;
  for (const CommandSpec& spec : command_specs()) items.push_back({spec.id, spec.label, spec.menu, spec.shortcut, false});
  items.push_back({"tools.temporary.hand", "Hand Tool (hold)", kTemporaryMenu, "Space", true});
  items.push_back({"tools.temporary.zoomIn", "Zoom In (hold, drag to scrub)", kTemporaryMenu, "Cmd+Space", true});
  items.push_back({"tools.temporary.zoomOut", "Zoom Out (hold)", kTemporaryMenu, "Cmd+Alt+Space", true});
  return items;
}

// An override wins over the item's own shortcut, and an empty override unbinds the item: with
// "Space" as its default and "" as its override, the hand tool gets no entry. Override ids that
// match no item are ignored, since the walk goes over the items.
std::vector<std::pair<std::string, std::string>> effective_bindings(const Overrides& overrides) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const BindableItem& item : bindable_items()) {
    if (auto it = overrides.find(item.id); it != overrides.end()) {
      if (!it->second.empty()) out.emplace_back(std::string(item.id), it->second);
    } else if (item.shortcut) {
      out.emplace_back(std::string(item.id), std::string(*item.shortcut));
    }
  }
  return out;
}

// The filter is compared as it comes with lowered ids and labels, so the caller must pass it in
// lower case: "Zoom" would match nothing, "zoom" finds both zoom tools.
std::vector<json::Value> listing(const Overrides& overrides,
                                 const std::optional<std::string>& filter, bool list_all) {
  std::vector<json::Value> rows;
  for (const BindableItem& item : bindable_items()) {
    if (filter && ascii_lower(item.id).find(*filter) == std::string::npos &&
        ascii_lower(item.label).find(*filter) == std::string::npos)
      continue;
    const auto over = overrides.find(item.id);
    // With neither a filter nor list_all, the rows are just the overridden items, including those
    // unbound by an empty override.
    if (!list_all && !filter && over == overrides.end()) continue;
    json::Array menu;
    for (std::string_view segment : item.menu) menu.emplace_back(segment);
    json::Value shortcut = text_or_null(item.shortcut);
    // Null here means unbound. The row's "default" still shows the item's own shortcut, so the two
    // can be compared.
    if (over != overrides.end()) shortcut = over->second.empty() ? json::Value{} : json::Value(over->second);
    json::Object row{{"default", text_or_null(item.shortcut)},
                     {"id", json::Value(item.id)},
                     {"label", json::Value(item.label)},
                     {"menu", json::Value(std::move(menu))},
                     {"shortcut", std::move(shortcut)}};
    if (item.hold) row.insert_or_assign("hold", json::Value(true));
    rows.emplace_back(std::move(row));
  }
  return rows;
}

}  // namespace corvanthel_engine::shortcuts
