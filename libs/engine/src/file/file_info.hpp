// File Info: the title, author, author's position, description, keywords, copyright notice,
// copyright status and copyright URL of a document, read from and written into its XMP packet.
//
// The packet is handled as text by a small scanner that takes the first matching tag and the
// first matching end tag; it is never parsed as a whole XML tree, so everything in the packet
// other than these properties stays byte for byte as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::file_cmds {

namespace json = corvanthel_base::json;

// A piece of the scanned text: `start` and `end` are byte offsets, `text` the element's content
// (between its start and end tags) or the attribute's value (between its quotes).
struct XmlMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;
  friend bool operator==(const XmlMatch&, const XmlMatch&) = default;
};

// The first element named `name`: from its "<" to just past its end tag (or past the ">" of an
// empty-element tag), with its content. None when the start tag has no ">" or no end tag follows.
[[nodiscard]] std::optional<XmlMatch> find_element(std::string_view text, std::string_view name);
// The first attribute ` name="value"` anywhere in the text: from the blank before the name to
// just past the closing quote, with the value. None without a closing quote.
[[nodiscard]] std::optional<XmlMatch> find_attr(std::string_view text, std::string_view name);
// The text with "&lt;", "&gt;", "&quot;", "&apos;" and then "&amp;" replaced; numeric
// references stay as they are.
[[nodiscard]] std::string xml_unescape(std::string_view text);

// The eight values of a packet ("title", "author", "authorTitle", "description", "keywords",
// "copyright", "copyrightStatus", "copyrightUrl"); no packet reads as the empty text.
[[nodiscard]] json::Value read_file_info(const std::optional<std::string>& packet);
// The packet with the values of `params` merged into the current ones and every one of the eight
// properties written anew; a packet without "</rdf:RDF>" is replaced by a new one.
[[nodiscard]] std::string write_file_info(const std::optional<std::string>& packet,
                                          const json::Value& params);

}  // namespace corvanthel_engine::file_cmds
