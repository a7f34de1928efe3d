/*
 * Turns licence text in a small Markdown subset into a flat list of display lines, each with a
 * fixed height, so the drawing can find the visible ones by position. parse walks the text line by
 * line, picks a kind for each, and passes the text of headings, paragraphs, bullets and table
 * cells through inline_, which splits it into link, code, bold and plain spans. Column widths are
 * estimated from character counts while rows are read, without measuring fonts. A last pass adds
 * up height_of, so the positions hold as long as the drawing uses the same heights.
 */
#include "dialogs/notices_ui.hpp"

#include <algorithm>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel_ui::notices_ui {

namespace {

std::string_view trim(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
  // counts as one.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

float cell_width(const Spans& spans) {
  float w = 20.0f;
  // Estimated points per character: "MIT" as plain text gives 20 + 3 * 6.6 = 39.8. The cap at 380
  // limits what one long cell can claim; text beyond it is clipped when drawn.
  for (const Span& s : spans) w += float(chars(s.text)) * (s.code ? 7.2f : 6.6f);
  return std::min(w, 380.0f);
}

}  // namespace

// The search in body_of assumes that no line is taller than 40 points; the tallest here is 34. A
// height above 40 would make lines vanish while still partly in view.
float height_of(const Line& l) {
  return std::visit(corvanthel_base::overloaded{
                        [](const line::Heading& h) {
                          return h.level == 1 ? 34.0f : h.level == 2 ? 30.0f : 25.0f;
                        },
                        [](const line::Para&) { return 18.0f; },
                        [](const line::Bullet&) { return 18.0f; },
                        [](const line::Row&) { return 21.0f; },
                        [](const line::Code&) { return 15.0f; },
                        [](const line::Rule&) { return 15.0f; },
                        [](const line::Blank&) { return 8.0f; },
                    },
                    l);
}

Spans inline_(std::string_view t) {
  Spans spans;
  std::string plain;
  const auto flush = [&] {
    if (!plain.empty()) spans.push_back({std::move(plain), std::nullopt, false, false});
    // A moved-from string has an unspecified value, so it is cleared before more text is added.
    plain.clear();
  };
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '[') {
      const std::size_t mid = t.find("](", i + 1);
      const std::size_t end = mid == std::string_view::npos ? mid : t.find(')', mid + 2);
      if (end != std::string_view::npos) {
        flush();
        std::string_view text = t.substr(i + 1, mid - i - 1);
        bool code = false;
        if (text.size() > 1 && text.front() == '`' && text.back() == '`') {
          text = text.substr(1, text.size() - 2);
          code = true;
        }
        const std::string_view address = t.substr(mid + 2, end - mid - 2);
        std::optional<std::string> link;
        // Any other address, such as a relative path, leaves the link empty and the text is shown
        // without it.
        if (address.starts_with("http://") || address.starts_with("https://"))
          link = std::string(address);
        spans.push_back({std::string(text), std::move(link), code, false});
        i = end + 1;
        continue;
      }
    }
    if (t.substr(i, 2) == "**") {
      const std::size_t close = t.find("**", i + 2);
      if (close != std::string_view::npos) {
        flush();
        spans.push_back({std::string(t.substr(i + 2, close - i - 2)), std::nullopt, false, true});
        i = close + 2;
        continue;
      }
    }
    if (t[i] == '`') {
      const std::size_t close = t.find('`', i + 1);
      if (close != std::string_view::npos) {
        flush();
        spans.push_back({std::string(t.substr(i + 1, close - i - 1)), std::nullopt, true, false});
        i = close + 1;
        continue;
      }
    }
    // Also reached by an opening mark that has no closing one, which then shows as ordinary text.
    plain += t[i++];
  }
  flush();
  return spans;
}

Doc parse(std::string_view text) {
  Doc doc;
  bool in_code = false;
  bool last_was_row = false;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (lf != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    // The tests below use the trimmed text, while code lines are built from raw to keep their
    // indentation.
    const std::string_view t = trim(raw);
    bool row = false;
    if (t.starts_with("```")) {
      // The fence gives no display line of its own. One left open makes the rest of the text code.
      in_code = !in_code;
    } else if (in_code) {
      std::string code;
      for (char c : raw) code += c == '\t' ? std::string("    ") : std::string(1, c);
      while (!code.empty() && (code.back() == ' ' || code.back() == '\t' || code.back() == '\r'))
        code.pop_back();
      doc.lines.push_back(line::Code{std::move(code)});
    } else if (t.empty()) {
      // Runs of blank lines collapse into one, and blanks before the first line are dropped.
      if (!doc.lines.empty() && !std::holds_alternative<line::Blank>(doc.lines.back()))
        doc.lines.push_back(line::Blank{});
    } else if (t == "---" || t == "***") {
      doc.lines.push_back(line::Rule{});
    } else if (t.size() >= 4 && t.starts_with("<!--")) {
      // A one-line comment.
    } else if (const std::size_t sp = t.find(' '); sp != std::string_view::npos && sp >= 1 &&
                                                   sp <= 4 && t.find_first_not_of('#') == sp) {
      // In "## Terms" the first space and the first character other than '#' are both at 2, which
      // gives level 2. Five or more marks fall through to a paragraph.
      doc.lines.push_back(line::Heading{inline_(t.substr(sp + 1)), int(sp)});
    } else if (t.starts_with('|')) {
      std::string_view body = t.substr(
          t.find_first_not_of('|') == std::string_view::npos ? t.size() : t.find_first_not_of('|'));
      if (body.ends_with('|')) body.remove_suffix(1);
      if (body.empty()) {
        row = last_was_row;  // an empty row neither shows nor interrupts the table
      } else if (body.find_first_not_of("-: |") == std::string_view::npos) {
        row = last_was_row;  // the separator under a header row
      } else {
        row = true;
        // The first row after anything that is not a row opens a new table with its own widths.
        const bool header = !last_was_row;
        if (header) doc.widths.emplace_back();
        std::vector<float>& widths = doc.widths.back();
        line::Row r{{}, doc.widths.size() - 1, header};
        std::string_view rest = body;
        while (true) {
          const std::size_t bar = rest.find('|');
          r.cells.push_back(inline_(trim(rest.substr(0, bar))));
          const std::size_t col = r.cells.size() - 1;
          const float w = cell_width(r.cells.back());
          if (col < widths.size())
            widths[col] = std::max(widths[col], w);
          else
            widths.push_back(w);
          if (bar == std::string_view::npos) break;
          rest.remove_prefix(bar + 1);
        }
        doc.lines.push_back(std::move(r));
      }
    } else if (t.size() > 1 && (t.starts_with("- ") || t.starts_with("* "))) {
      doc.lines.push_back(line::Bullet{inline_(t.substr(2))});
    } else {
      doc.lines.push_back(line::Para{inline_(t)});
    }
    last_was_row = row;
  }
  float top = 0.0f;
  // Each height is positive, so tops rises steadily; body_of needs that order for its binary
  // search.
  for (const Line& l : doc.lines) {
    doc.tops.push_back(top);
    top += height_of(l);
  }
  doc.height = top;
  return doc;
}

}  // namespace corvanthel_ui::notices_ui
