/*
 * Answers questions about a tool number from its table row, and turns text or a shortcut letter
 * back into tool numbers. The table is read anew on each call, so extra tools count while they
 * live.
 */
#include "corvanthel_ui/tool.hpp"

#include <string>

#include "corvanthel_ui/icons.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui {

// Every tool has its icon in the icon table.
static_assert(icons::kToolIconCount == kToolCount);

namespace {

// ASCII letters to lower case; other bytes as they are.
std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

std::string without(std::string s, std::string_view part) {
  // Searches again from the start after each erase until nothing is left to remove. The part must
  // not be empty, since an empty string is always found.
  for (auto at = s.find(part); at != std::string::npos; at = s.find(part)) s.erase(at, part.size());
  return s;
}

std::string strip(std::string_view text, std::string_view drop) {
  std::string out;
  for (char c : text)
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}
}  // namespace

std::string_view label(Tool tool) { return tools::spec(tool).label; }
std::string_view name(Tool tool) { return tools::spec(tool).name; }
char key(Tool tool) { return tools::spec(tool).key; }

std::vector<Tool> all_tools() {
  std::vector<Tool> out;
  const auto rows = tools::table();
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(static_cast<Tool>(i));
  return out;
}

std::optional<Tool> tool_from_name(std::string_view text) {
  // Case, spaces, hyphens and underscores don't matter: "spot_healing" becomes "spothealing" and
  // matches the name SpotHealing, while "Spot Healing Brush Tool" matches through the label.
  const std::string wanted = strip(fold(text), " -_");
  if (wanted.empty()) return std::nullopt;
  const auto rows = tools::table();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string id = fold(rows[i]->name);
    // The first row that matches wins. The name is only folded, not stripped, so a name holding a
    // separator could not match here.
    if (wanted == id || wanted == without(id, "marquee") ||
        wanted == strip(fold(rows[i]->label), " "))
      return static_cast<Tool>(i);
  }
  return std::nullopt;
}

std::vector<Tool> key_group(Tool tool) {
  std::vector<Tool> out;
  const char k = key(tool);
  // Without this check, all tools lacking a letter would form one group.
  if (k == 0) return out;
  const auto rows = tools::table();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->key == k) out.push_back(static_cast<Tool>(i));
  return out;
}

corvanthel_base::json::Value to_json(Tool tool) { return corvanthel_base::json::Value(name(tool)); }

}  // namespace corvanthel_ui
