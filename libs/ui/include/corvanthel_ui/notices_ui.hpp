// The markup of the licence notices documents: a small Markdown subset parsed into display
// lines of fixed heights, so that a long document scrolls without laying out every line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanthel_ui::notices_ui {

struct Span {
  std::string text;
  std::optional<std::string> link;  // http:// and https:// addresses only
  bool code = false;
  bool bold = false;
  friend bool operator==(const Span&, const Span&) = default;
};
using Spans = std::vector<Span>;

namespace line {
struct Heading {
  Spans spans;
  int level = 1;
};
struct Para {
  Spans spans;
};
struct Bullet {
  Spans spans;
};
struct Row {
  std::vector<Spans> cells;
  std::size_t table = 0;
  bool header = false;
};
struct Code {
  std::string text;
};
struct Rule {};
struct Blank {};
}  // namespace line

using Line = std::variant<line::Heading, line::Para, line::Bullet, line::Row, line::Code,
                          line::Rule, line::Blank>;

// The height of a line in points.
[[nodiscard]] float height_of(const Line& line);

struct Doc {
  std::vector<Line> lines;
  std::vector<float> tops;                 // top of each line from the document start
  std::vector<std::vector<float>> widths;  // per table, its column widths
  float height = 0.0f;
};

[[nodiscard]] Doc parse(std::string_view text);
// Links, bold and code runs of one line of text.
[[nodiscard]] Spans inline_(std::string_view text);

}  // namespace corvanthel_ui::notices_ui
