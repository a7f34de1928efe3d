// The licence notices viewer: its two documents (the works the program carries and the
// libraries it links) in a small Markdown subset parsed into display lines of fixed heights, so
// that a long document scrolls without laying out every line, and the viewer's drawing. The
// drawing runs on the interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_base::json {
class Object;
}  // namespace corvanthel_base::json

namespace corvanthel_uikit {
class Painter;
class Ui;
}  // namespace corvanthel_uikit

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

// The two documents the program carries, parsed on first use: the notices of the works of
// others, then the licences of the linked libraries.
[[nodiscard]] const std::pair<Doc, Doc>& docs();

// The fields the notices dialog opens with: {"notices": true}.
[[nodiscard]] corvanthel_base::json::Object fields();

// Draws spans on one line from `pos.x`, centred on `pos.y`, through `painter`; code spans one
// point smaller in the monospace family, bold spans in the semibold family, links in the
// accent colour. The address of a link clicked this frame.
std::optional<std::string> spans(corvanthel_uikit::Ui& ui, const corvanthel_uikit::Painter& painter,
                                 corvanthel_uikit::Id salt, const Spans& spans,
                                 corvanthel_uikit::Vec2 pos, float size,
                                 corvanthel_uikit::Color32 colour);

// The viewer: two tabs (the selected one kept in the field "__tab" as 0 or 1) over a scrolled
// document of which only the visible lines are drawn. The address of a link clicked this frame.
std::optional<std::string> body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields);
// The same over given documents.
std::optional<std::string> body_of(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields,
                                   const std::pair<Doc, Doc>& documents);

}  // namespace corvanthel_ui::notices_ui
