/*
 * Wraps the text styles' own JSON members in the from_json and to_json overloads that the other
 * records use, so the styles keep their parsing rules to themselves.
 */
#include "corvanthel_engine/records/text.hpp"

#include "common.hpp"
#include "corvanthel_doc/text_path_json.hpp"

namespace corvanthel_engine::records {

namespace text = corvanthel_doc::text;

namespace {

// Turns a returned value-or-error into a status and an output: on failure the error is moved on
// and `out` stays as it was.
template <typename Style>
json::Status read_style(const json::Value& v, Style& out) {
  auto read = Style::from_json(v);
  if (!read) return std::unexpected(std::move(read.error()));
  out = std::move(*read);
  return {};
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source, text::CharStyle& out) { return read_style(v, out); }
json::Status from_json(const json::Value& v, json::Source, text::ParagraphStyle& out) { return read_style(v, out); }
json::Value to_json(const text::CharStyle& style) { return style.to_json(); }
json::Value to_json(const text::ParagraphStyle& style) { return style.to_json(); }

// A missing warp is written as null.
json::Value to_json(const std::optional<text::TextWarp>& warp) {
  return warp ? to_json(*warp) : json::Value();
}

}  // namespace corvanthel_engine::records
