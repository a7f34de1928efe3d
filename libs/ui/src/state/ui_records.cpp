/*
 * Names and starts transform sessions, and converts the interface's records to and from JSON.
 * Panels, dock tabs and the colour panel each have one field list that the reader runs, and the
 * first two are written from theirs as well; the view and the transform session are only written,
 * field by field. Reading from text goes through parse_record_text, which rejects repeated known
 * keys before the tree reaches from_json.
 */
#include "corvanthel_ui/ui_records.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "corvanthel_base/json_mapping.hpp"

namespace corvanthel_ui {

TransformMode transform_mode_for_command(std::string_view id) {
  if (id == "edit.transform.skew") return TransformMode::Skew;
  if (id == "edit.transform.distort") return TransformMode::Distort;
  if (id == "edit.transform.perspective") return TransformMode::Perspective;
  // Any other id, including an unknown one, starts a free transform.
  return TransformMode::Free;
}

std::string_view name(TransformMode mode) {
  switch (mode) {
    case TransformMode::Free: return "free";
    case TransformMode::Skew: return "skew";
    case TransformMode::Distort: return "distort";
    case TransformMode::Perspective: return "perspective";
  }
  return "free";
}

std::string_view name(MadeLayer made) { return made == MadeLayer::Copy ? "copy" : "place"; }

// Starts with the quad lying exactly on the rectangle and the pivot at its middle; the members not
// set here keep their defaults.
TransformSession TransformSession::begin(std::uint64_t session, std::uint64_t layer,
                                         std::array<double, 4> rect) {
  TransformSession s;
  s.session = session;
  s.layer = layer;
  s.rect = rect;
  // Corners go round from (rect[0], rect[1]). A rect of {10, 20, 110, 70} gives (10,20), (110,20),
  // (110,70), (10,70) and the pivot (60,45).
  s.quad = {Point2{rect[0], rect[1]}, Point2{rect[2], rect[1]}, Point2{rect[2], rect[3]},
            Point2{rect[0], rect[3]}};
  s.pivot = {(rect[0] + rect[2]) / 2.0, (rect[1] + rect[3]) / 2.0};
  return s;
}

namespace json_forms {

namespace {

template <typename IO>
void panels_mapping(IO& io, Panels& v) {
  io.field("layers", v.layers);
  io.field("history", v.history);
  io.field("properties", v.properties);
  io.field("color", v.color);
  io.field("navigator", v.navigator);
  io.field("toolbar", v.toolbar);
  io.field("options_bar", v.options_bar);
  io.field("status_bar", v.status_bar);
  // These last two are read as defaulted, unlike the eight keys above.
  io.defaulted("brush_settings", v.brush_settings);
  io.defaulted("character", v.character);
}
constexpr auto kPanels = [](auto& io, auto& v) { panels_mapping(io, v); };

template <typename IO>
void dock_tabs_mapping(IO& io, DockTabs& v) {
  io.defaulted("properties", v.properties);
  io.defaulted("color", v.color);
  io.defaulted("layers", v.layers);
  io.defaulted("navigator", v.navigator);
  io.defaulted("history", v.history);
  io.defaulted("character", v.character);
}
constexpr auto kDockTabs = [](auto& io, auto& v) { dock_tabs_mapping(io, v); };

template <typename IO>
void color_panel_mapping(IO& io, ColorPanelState& v) {
  io.defaulted("background", v.background);
}
constexpr auto kColorPanel = [](auto& io, auto& v) { color_panel_mapping(io, v); };

json::Value point(const Point2& p) { return json::Array{json::Value(p[0]), json::Value(p[1])}; }

}  // namespace

json::Value to_json(const Panels& v) { return json::tree_record(v, kPanels); }
json::Value to_json(const DockTabs& v) { return json::tree_record(v, kDockTabs); }

json::Value to_json(const View& v) {
  return json::Object{
      {"center", json::Array{json::tree_value(v.center[0]), json::tree_value(v.center[1])}},
      {"doc_size", json::Array{json::Value(v.doc_size[0]), json::Value(v.doc_size[1])}},
      {"fit_pending", v.fit_pending},
      {"zoom", json::tree_value(v.zoom)},
  };
}

json::Value to_json(const TransformSession& v) {
  json::Array quad;
  for (const Point2& p : v.quad) quad.push_back(point(p));
  return json::Object{
      {"interpolation", v.interpolation},
      {"layer", v.layer},
      {"made", v.made ? json::Value(name(*v.made)) : json::Value()},
      {"mode", name(v.mode)},
      {"pivot", point(v.pivot)},
      {"quad", std::move(quad)},
      {"rect", json::Array{json::Value(v.rect[0]), json::Value(v.rect[1]), json::Value(v.rect[2]),
                           json::Value(v.rect[3])}},
      {"selection", v.selection},
      {"session", v.session},
      {"target", v.target.value_or(json::Value())},
      {"warp", v.warp.value_or(json::Value())},
  };
}

json::Status from_json(const json::Value& v, json::Source source, Panels& out) {
  return json::read_record(v, source, "struct Panels", out, kPanels);
}
json::Status from_json(const json::Value& v, json::Source source, DockTabs& out) {
  return json::read_record(v, source, "struct DockTabs", out, kDockTabs);
}
json::Status from_json(const json::Value& v, json::Source source, ColorPanelState& out) {
  return json::read_record(v, source, "struct ColorPanelState", out, kColorPanel);
}

// Parses the text, then scans it again for a repeated top-level key, since the finished tree no
// longer shows repeats. Only keys found in `fields` count; its values are ignored. Repeats inside
// nested objects and of unknown keys pass.
json::Result<json::Value> parse_record_text(std::string_view text, const json::Value& fields) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Without an object on both sides there are no keys to compare; the value goes back as it is for
  // from_json to judge.
  if (!tree->is_object() || !fields.is_object()) return tree;
  // The text is well-formed: only strings, brackets and commas need telling apart.
  std::vector<std::string> seen;
  std::size_t depth = 0, line = 1, line_start = 0;
  bool expecting_key = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
      // The outermost bracket is known to be an object's, so depth 1 means that a key comes next.
      // Anything nested is deeper and expects none.
      expecting_key = depth == 1;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',') {
      // A comma back at depth 1 separates two members, so the next string is a key again.
      expecting_key = depth == 1;
    } else if (c == '"') {
      const std::size_t start = i;
      // Skips to the closing quote, stepping over the character after a backslash, so an escaped
      // quote doesn't end the string and brackets inside it aren't counted.
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      if (!expecting_key) continue;
      // Cleared at once, so that a string value after the colon isn't taken for a key.
      expecting_key = false;
      // Parsed with its quotes to resolve escapes; a key spelled with an escape still equals its
      // plain spelling.
      const auto key = json::parse(text.substr(start, i + 1 - start));
      if (!key || !key->is_string() || !fields.as_object().contains(key->as_string())) continue;
      if (std::find(seen.begin(), seen.end(), key->as_string()) != seen.end())
        return std::unexpected(
            json::Error{"duplicate field `" + key->as_string() + "`", line, i + 1 - line_start});
      seen.push_back(key->as_string());
    }
  }
  return tree;
}

namespace {
template <typename T>
json::Status read_text(std::string_view text, T& out) {
  // A default T is written out just for its key names, so T needs both a to_json and a from_json
  // overload.
  auto tree = parse_record_text(text, to_json(T{}));
  if (!tree) return std::unexpected(std::move(tree.error()));
  return from_json(*tree, json::Source::Tree, out);
}
}  // namespace

json::Status from_text(std::string_view text, Panels& out) { return read_text(text, out); }
json::Status from_text(std::string_view text, DockTabs& out) { return read_text(text, out); }
json::Status from_text(std::string_view text, ColorPanelState& out) {
  // ColorPanelState has no to_json above, so its key is listed by hand. A field added to
  // color_panel_mapping must be added here too, or its repeats go unnoticed.
  auto tree = parse_record_text(text, json::Value(json::Object{{"background", false}}));
  if (!tree) return std::unexpected(std::move(tree.error()));
  return from_json(*tree, json::Source::Tree, out);
}

}  // namespace json_forms

}  // namespace corvanthel_ui
