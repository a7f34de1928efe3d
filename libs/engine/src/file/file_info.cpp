// "file.fileInfo": the descriptive metadata of the active document in its XMP packet.
#include "file/file_info.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

// Names the RDF container that wraps a property's items in the packet. It also selects the JSON
// shape: Bag reads as an array, Seq as one joined text, Alt and None as a single text.
enum class Container : std::uint8_t { Alt, Seq, Bag, None };

// Ties a JSON key to the qualified property name as it is spelled in the packet. The scanner
// compares that name literally, prefix included.
struct Row {
  std::string_view key;
  std::string_view property;
  Container container;
};

// The six properties with one value each, in the order they are written.
constexpr std::array<Row, 6> kRows = {{
    {decls::kTitle.key, "dc:title", Container::Alt},
    {decls::kAuthor.key, "dc:creator", Container::Seq},
    {decls::kDescription.key, "dc:description", Container::Alt},
    {decls::kKeywords.key, "dc:subject", Container::Bag},
    {decls::kCopyright.key, "dc:rights", Container::Alt},
    {decls::kAuthorTitle.key, "duruzuvaz:AuthorsPosition", Container::None},
}};

// Stays out of kRows because its content maps to status words instead of being passed through as
// text. It must still be in the removal list of write_file_info, or old copies would survive an
// edit.
constexpr std::string_view kMarked = "xmpRights:Marked";
constexpr std::string_view kWebStatement = "xmpRights:WebStatement";

// Serves twice in write_file_info: its presence decides whether a packet is kept, and its last
// occurrence marks where the new block goes.
constexpr std::string_view kRdfEnd = "</rdf:RDF>";

// An empty packet: the processing instructions, the meta element and an empty RDF element.
const std::string& packet_template() {
  // Built on the first call and shared by later ones; callers copy it before editing.
  static const std::string text =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"tavel:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  return text;
}

// Declares the prefixes used by the property names, so the written elements do not depend on
// declarations elsewhere in the packet. The rdf prefix comes from the enclosing RDF element.
constexpr std::string_view kDescriptionStart =
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:duruzuvaz=\"http://ns.tavel.com/duruzuvaz/1.0/\""
    " xmlns:xmpRights=\"http://ns.tavel.com/xap/1.0/rights/\">\n";
// The trailing newline and blank indent the "</rdf:RDF>" that follows again, since the block is
// inserted directly before that tag and after its old indentation.
constexpr std::string_view kDescriptionEnd = "  </rdf:Description>\n ";

std::string_view trim(std::string_view text) {
  return corvanthel_base::trim_unicode_whitespace(text);
}

// Lists what may follow a name in a start tag. Without this test, a search for "dc:title" would
// also accept "<dc:titles>".
bool is_tag_end(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

// Works in one pass from left to right and does not search inserted text again. `from` must not be
// empty, because the position advances by its length.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// The items of a property: the "rdf:li" entries of its element, the element's plain text, or the
// value of an attribute of that name when there is no element.
std::vector<std::string> read_items(std::string_view packet, std::string_view property) {
  std::vector<std::string> items;
  if (const auto element = find_element(packet, property)) {
    const std::string_view content = element->text;
    // Offsets in a match are relative to the searched tail, so its end is added to `at`. In
    // "<rdf:li>a</rdf:li><rdf:li>b</rdf:li>" each item takes 18 bytes, so `at` goes 0, 18, 36, and
    // the last search sees empty text. The bound keeps substr within range.
    for (std::size_t at = 0; at <= content.size();) {
      const auto item = find_element(content.substr(at), "rdf:li");
      if (!item) break;
      items.push_back(xml_unescape(trim(item->text)));
      at += item->end;
    }
    // Plain text counts only when the content holds no tag at all, so an empty container yields no
    // items instead of its own markup.
    if (items.empty() && content.find('<') == std::string_view::npos && !trim(content).empty()) {
      items.push_back(xml_unescape(trim(content)));
    }
    // An element that exists settles the result even when it is empty; the attribute form is not
    // consulted then.
    return items;
  }
  if (const auto attr = find_attr(packet, property)) items.push_back(xml_unescape(attr->text));
  return items;
}

json::Value items_value(std::vector<std::string> items, Container container) {
  switch (container) {
    case Container::Bag: {
      json::Array out;
      out.reserve(items.size());
      for (std::string& item : items) out.emplace_back(std::move(item));
      return json::Value(std::move(out));
    }
    // Joins the entries into one text: "Ana" and "Bo" read as "Ana; Bo", which write_items splits
    // and trims back into the same two items.
    case Container::Seq: {
      std::string joined;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += items[i];
      }
      return json::Value(std::move(joined));
    }
    case Container::Alt:
    case Container::None: break;
  }
  // Only the first item is reported for single-valued properties; no items give the empty text.
  return json::Value(items.empty() ? std::string() : std::move(items.front()));
}

// The items a merged value writes: texts of lists split at ";" and ",", other texts whole, the
// non-empty strings of an array; nothing for any other value.
std::vector<std::string> write_items(const json::Value& value, Container container) {
  std::vector<std::string> items;
  if (value.is_string()) {
    const std::string_view text = value.as_string();
    if (container == Container::Bag || container == Container::Seq) {
      std::size_t from = 0;
      while (true) {
        // For "a; b,,c" the pieces are "a", " b", "" and "c", which become the three items "a",
        // "b" and "c". A separator at the very end leaves `from` equal to the size, which substr
        // still accepts as an empty piece.
        const std::size_t cut = text.find_first_of(";,", from);
        const std::string_view piece =
            trim(text.substr(from, cut == std::string_view::npos ? cut : cut - from));
        if (!piece.empty()) items.emplace_back(piece);
        if (cut == std::string_view::npos) break;
        from = cut + 1;
      }
    } else if (!text.empty()) {
      items.emplace_back(text);
    }
  } else if (value.is_array()) {
    // Array elements are taken whole, neither trimmed nor split, so a keyword given this way may
    // contain a comma.
    for (const json::Value& element : value.as_array())
      if (element.is_string() && !element.as_string().empty()) items.push_back(element.as_string());
  }
  return items;
}

std::string_view container_name(Container container) {
  switch (container) {
    case Container::Alt: return "Alt";
    case Container::Seq: return "Seq";
    case Container::Bag: return "Bag";
    case Container::None: break;
  }
  return "";
}

// Deletes what `find` matches, again and again until it matches nothing, with the result of
// searching the whole edited text from its start each time. Text before a deletion held no match,
// and only a match that starts within `reach` bytes of the join can appear there afterwards, so
// each search starts that far back, and the text is compacted in one pass instead of being moved
// by every deletion.
template <typename Find>
void erase_all(std::string& text, std::size_t reach, const Find& find) {
  std::size_t kept = 0;  // text[0, kept) stays
  std::size_t next = 0;  // text[next, size) is not searched yet; the bytes between are deleted
  // Holds kept <= next throughout. With reach 0 and "X" as the match, "aXbXc" goes from (0, 0) to
  // (1, 2) to (2, 4); the remaining "c" then moves to offset 2 and the text is cut to "abc". The
  // live length shrinks by each match, so the loop ends as long as matches are not empty.
  while (true) {
    // Put the last kept bytes back in front of the unsearched text, so the search sees the join.
    const std::size_t back = std::min(reach, kept);
    // Source and destination overlap when the deleted gap is shorter than `back`, hence memmove.
    // The kept bytes this may overwrite are handed back to the unsearched part by the two
    // subtractions that follow.
    if (back > 0 && next != kept) std::memmove(&text[next - back], &text[kept - back], back);
    kept -= back;
    next -= back;
    const auto match = find(std::string_view(text).substr(next));
    if (!match) break;
    // Closes the gap for the text before the match. This must happen before the counters move,
    // because the match offsets are relative to the current `next`.
    if (match->start > 0 && next != kept) std::memmove(&text[kept], &text[next], match->start);
    kept += match->start;
    next += match->end;
  }
  const std::size_t rest = text.size() - next;
  if (rest > 0 && next != kept) std::memmove(&text[kept], &text[next], rest);
  text.resize(kept + rest);
}

// One File Info key for which value_of returns a pointer is enough to make the command an edit.
// Parameters that are not an object count as a read.
bool names_file_info(const json::Value& params) {
  if (!params.is_object()) return false;
  return std::any_of(std::begin(decls::kFileInfo), std::end(decls::kFileInfo),
                     [&](const params::Decl& d) { return params::value_of(params, d) != nullptr; });
}

}  // namespace

std::optional<XmlMatch> find_element(std::string_view text, std::string_view name) {
  const std::string open = fmt::format("<{}", name);
  std::size_t from = 0;
  while (true) {
    const std::size_t start = text.find(open, from);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t after = start + open.size();
    // Moves past this candidate before testing it, so a longer name with the same beginning is
    // skipped instead of being found again forever.
    from = after;
    // The size check comes first, because a name at the very end of the text has no following
    // character to inspect.
    if (after == text.size() || !is_tag_end(text[after])) continue;
    const std::size_t gt = text.find('>', start);
    if (gt == std::string_view::npos) return std::nullopt;
    // An empty-element tag has no end tag to look for, so it returns a zero-length view placed at
    // its ">".
    if (text[gt - 1] == '/') return XmlMatch{start, gt + 1, text.substr(gt, 0)};
    const std::string close = fmt::format("</{}>", name);
    const std::size_t end_tag = text.find(close, gt);
    // An element without its end tag stops the search; later candidates of the same name are not
    // tried.
    if (end_tag == std::string_view::npos) return std::nullopt;
    return XmlMatch{start, end_tag + close.size(), text.substr(gt + 1, end_tag - gt - 1)};
  }
}

std::optional<XmlMatch> find_attr(std::string_view text, std::string_view name) {
  // The leading blank keeps the name from matching the tail of a longer one, and being part of the
  // match it disappears with the attribute: removing dc:title from <a dc:title="x" b="1"> leaves
  // <a b="1">.
  const std::string pattern = fmt::format(" {}=\"", name);
  const std::size_t start = text.find(pattern);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t value = start + pattern.size();
  const std::size_t quote = text.find('"', value);
  if (quote == std::string_view::npos) return std::nullopt;
  return XmlMatch{start, quote + 1, text.substr(value, quote - value)};
}

std::string xml_unescape(std::string_view text) {
  std::string out(text);
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  // Must come last. The text "&amp;lt;" stands for the literal "&lt;"; replacing the ampersand
  // first would turn it into "<".
  replace_all(out, "&amp;", "&");
  return out;
}

json::Value read_file_info(const std::optional<std::string>& packet) {
  // A missing packet becomes an empty view in which every search fails, so the result still has
  // all eight keys. write_file_info relies on that when it dereferences its lookups unchecked.
  const std::string_view text = packet ? std::string_view(*packet) : std::string_view();
  json::Object out;
  for (const Row& row : kRows)
    out.insert_or_assign(row.key, items_value(read_items(text, row.property), row.container));

  std::string_view marked;
  if (const auto element = find_element(text, kMarked)) {
    marked = trim(element->text);
  } else if (const auto attr = find_attr(text, kMarked)) {
    marked = attr->text;
  }
  using decls::CopyrightStatus;
  // The comparison is exact and case-sensitive; an absent property or any other word, such as
  // "true", reads as Unknown.
  const CopyrightStatus status = marked == "True"    ? CopyrightStatus::Copyrighted
                                 : marked == "False" ? CopyrightStatus::PublicDomain
                                                     : CopyrightStatus::Unknown;
  out.insert_or_assign(decls::kCopyrightStatus.key,
                       json::Value(decls::kCopyrightStatuses[std::size_t(status)]));

  std::string url;
  if (const auto element = find_element(text, kWebStatement)) {
    url = xml_unescape(trim(element->text));
  } else if (const auto attr = find_attr(text, kWebStatement)) {
    url = xml_unescape(attr->text);
  }
  out.insert_or_assign(decls::kCopyrightUrl.key, json::Value(std::move(url)));
  return json::Value(std::move(out));
}

std::string write_file_info(const std::optional<std::string>& packet, const json::Value& params) {
  // Starting from the current values lets an edit that names one key keep the other seven,
  // although all the properties are removed and written again below.
  json::Value merged = read_file_info(packet);
  if (params.is_object()) {
    for (const params::Decl& d : decls::kFileInfo)
      if (const json::Value* given = params::value_of(params, d))
        merged.as_object().insert_or_assign(d.key, *given);
  }

  // The old values have already been read into `merged`, so those found in a packet without the
  // RDF end tag carry over into the new one.
  std::string text =
      packet && packet->find(kRdfEnd) != std::string::npos ? *packet : packet_template();

  // Every copy of the properties goes, as elements and as attributes (with the blank before them).
  std::vector<std::string_view> properties;
  for (const Row& row : kRows) properties.push_back(row.property);
  properties.push_back(kMarked);
  properties.push_back(kWebStatement);
  for (const std::string_view property : properties) {
    // A start tag is recognised by "<", the name and one more character, so a match formed by a
    // deletion can begin at most the name's length plus one before the join.
    erase_all(text, property.size() + 1,
              [&](std::string_view rest) { return find_element(rest, property); });
    // The pattern is a blank, the name, an equals sign and a quote, which makes the name's length
    // plus three bytes.
    erase_all(text, property.size() + 3,
              [&](std::string_view rest) { return find_attr(rest, property); });
  }

  std::string lines;
  for (const Row& row : kRows) {
    const std::vector<std::string> items = write_items(*merged.find(row.key), row.container);
    // An empty value leaves the property out, which is how a caller deletes it. A value that is
    // neither text nor array has the same effect.
    if (items.empty()) continue;
    if (row.container == Container::None) {
      lines +=
          fmt::format("   <{0}>{1}</{0}>\n", row.property, web_cmds::html_escape(items.front()));
      continue;
    }
    std::string joined;
    for (const std::string& item : items) {
      joined += row.container == Container::Alt
                    ? fmt::format("<rdf:li xml:lang=\"x-default\">{}</rdf:li>",
                                  web_cmds::html_escape(item))
                    : fmt::format("<rdf:li>{}</rdf:li>", web_cmds::html_escape(item));
    }
    // Keywords "a" and "b" become
    // <dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>.
    lines += fmt::format("   <{0}><rdf:{1}>{2}</rdf:{1}></{0}>\n", row.property,
                         container_name(row.container), joined);
  }
  if (const json::Value& status = *merged.find(decls::kCopyrightStatus.key); status.is_string()) {
    using decls::CopyrightStatus;
    const auto word = [](CopyrightStatus s) { return decls::kCopyrightStatuses[std::size_t(s)]; };
    // No element is written for "unknown" or an unrecognised word, and read_file_info reports that
    // absence as "unknown" again.
    if (status.as_string() == word(CopyrightStatus::PublicDomain))
      lines += "   <xmpRights:Marked>False</xmpRights:Marked>\n";
    if (status.as_string() == word(CopyrightStatus::Copyrighted))
      lines += "   <xmpRights:Marked>True</xmpRights:Marked>\n";
  }
  if (const json::Value& url = *merged.find(decls::kCopyrightUrl.key);
      url.is_string() && !url.as_string().empty()) {
    lines += fmt::format("   <xmpRights:WebStatement>{}</xmpRights:WebStatement>\n",
                         web_cmds::html_escape(url.as_string()));
  }

  if (!lines.empty()) {
    std::string block = fmt::format("{}{}{}", kDescriptionStart, lines, kDescriptionEnd);
    // Searched only after the deletions, since they shift offsets. If a deleted element took the
    // end tag with it, the block goes to the end of the text.
    const std::size_t at = text.rfind(kRdfEnd);
    text.insert(at == std::string::npos ? text.size() : at, block);
  }
  return text;
}

Result<json::Value> file_info(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  if (names_file_info(params)) {
    // The packet is complete before the edit begins. The callback moves it into the document, so
    // it can deliver the text only once.
    std::string packet = write_file_info(state->doc->metadata.xmp, params);
    auto done = session.edit(run, "File Info",
                             [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                               doc.metadata.xmp = std::move(packet);
                               return json::Value{};
                             });
    if (!done) return std::unexpected(std::move(done.error()));
    // Fetches the state again, so that no pointer from before the edit is used after it.
    state = session.active_doc();
  }
  // Answers from the stored packet, not from the parameters, so the caller sees the normalised
  // values: an author given as "A,B" comes back as "A; B".
  return read_file_info(state->doc->metadata.xmp);
}

}  // namespace corvanthel_engine::file_cmds
