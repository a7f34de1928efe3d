/*
 * Gives paragraph and character styles free to_json and from_json overloads that forward to the
 * styles' own members, one template serving both reads.
 */
#include "corvanthel_engine/codecs.hpp"

#include "corvanthel_doc/text_styles.hpp"

namespace corvanthel_engine::codecs {

namespace text = corvanthel_doc::text;

json::Value to_json(const text::ParagraphStyle& style) { return style.to_json(); }
json::Value to_json(const text::CharStyle& style) { return style.to_json(); }

namespace {

template <typename Style>
json::Status read_style(const json::Value& value, Style& out) {
  auto read = Style::from_json(value);
  // The caller's style is assigned only after the whole value has been read, so a failed read
  // returns the error and leaves it untouched.
  if (!read) return std::unexpected(std::move(read.error()));
  out = std::move(*read);
  return {};
}

}  // namespace

json::Status from_json(const json::Value& value, text::ParagraphStyle& out) { return read_style(value, out); }
json::Status from_json(const json::Value& value, text::CharStyle& out) { return read_style(value, out); }

bool keep_differing(std::string_view key, const json::Value& value, const json::Object& base) {
  return corvanthel_doc::text_styles::keep_differing(key, value, base);
}

}  // namespace corvanthel_engine::codecs
