// Drawing of the notices viewer; the markup parser is in notices_ui.cpp.
#include <algorithm>
#include <cmath>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "dialogs/notices_ui.hpp"
#include "libraries_md.hpp"
#include "notices_md.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_ui::notices_ui {

namespace ui = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace pd = corvanthel_engine::params;
using paint_util::scaled;
using paint_util::tokens_of;

namespace {

// The width is shared by the viewer and its tab strip. A document taller than kMaxBodyHeight
// scrolls.
constexpr float kWidth = 760.0f;
constexpr float kTabsHeight = 28.0f;
constexpr float kMaxBodyHeight = 520.0f;
// The tab titles, translated by the tab strip when drawn.
static constexpr std::string_view kNoticesTab = "Notices";
static constexpr std::string_view kLibrariesTab = "Open-source libraries";

// The view borrows the embedded bytes. parse copies what it keeps into strings, so the parsed
// documents hold no pointer into them.
std::string_view text_of(const std::uint8_t* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// The dialog's own field: the tab shown. A positive whole number selects the second tab;
// anything else the first.
constexpr pd::Decl kTabDecl = pd::json("__tab");
struct NoticesForm {
  std::optional<std::uint64_t> tab;
};
constexpr pd::Field<NoticesForm> kNoticesFields[] = {pd::field<&NoticesForm::tab>(kTabDecl)};

// The result is a valid index for the two tabs whatever number is stored: 7 gives 1, and an unset
// value gives 0.
std::size_t tab_of(json::Object& fields) {
  return widgets::read_form(fields, kNoticesFields).tab.value_or(0) > 0 ? 1 : 0;
}

// Takes a copy, so making a heading bold for drawing leaves the parsed document unchanged.
Spans all_bold(Spans spans) {
  for (Span& s : spans) s.bold = true;
  return spans;
}

}  // namespace

const std::pair<Doc, Doc>& docs() {
  // A function-local static: the first call parses both documents, later calls return the same
  // pair, and the language runs the initialisation once even if several threads arrive together.
  static const std::pair<Doc, Doc> kDocs{parse(text_of(notices_md, notices_md_size)),
                                         parse(text_of(libraries_md, libraries_md_size))};
  return kDocs;
}

json::Object fields() { return json::Object{{"notices", true}}; }

// Lays the spans out from left to right, each starting where the one before it ended. Nothing
// wraps, so text past the clip rectangle is cut. If more than one link reports a click, the first
// is returned.
std::optional<std::string> spans(ui::Ui& u, const ui::Painter& painter, ui::Id salt,
                                 const Spans& list, ui::Vec2 pos, float size, ui::Color32 colour) {
  const Tokens t = tokens_of(u);
  std::optional<std::string> clicked;
  float x = pos.x;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Span& s = list[i];
    const ui::FontId font = s.code   ? ui::FontId{size - 1.0f, ui::FontFamily::monospace()}
                            : s.bold ? ui::FontId{size, ui::FontFamily::named("semibold")}
                                     : ui::FontId{size, ui::FontFamily::proportional()};
    const ui::Color32 c = s.link ? t.accent : s.code ? t.text : colour;
    auto galley = painter.layout_no_wrap(s.text, font, c);
    // pos.y is the middle of the text, so a galley 16 points high starts 8 points above it. This
    // also centres the smaller code text against its neighbours.
    const ui::Rect rect =
        ui::Rect::from_min_size({x, pos.y - galley->size().y * 0.5f}, galley->size());
    // Painted before the text so that it lies behind it.
    if (s.code)
      painter.rect_filled(
          {{rect.min.x - 3.0f, rect.min.y - 1.0f}, {rect.max.x + 3.0f, rect.max.y + 1.0f}},
          ui::Rounding::same(3.0f), t.field_bg);
    if (s.link) {
      // Cutting the area to the clip rectangle keeps the hidden part of a link from reacting to
      // the pointer. The span's index gives each link in the list its own id.
      ui::Response r =
          u.interact(rect.intersect(painter.clip_rect()), salt.with(i), ui::Sense::click_());
      if (r.hovered()) {
        ui::Context(u.ctx()).set_cursor_icon(ui::CursorIcon::PointingHand);
        painter.hline(rect.min.x, rect.max.x, rect.max.y, {1.0f, t.accent});
        r = r.on_hover_text(*s.link);
      }
      if (r.clicked() && !clicked) clicked = *s.link;
    }
    painter.galley(rect.min, galley, c);
    // The background reaches 3 points past the code text, so a step of 6 leaves 3 points clear
    // before the next span.
    x = rect.max.x + (s.code ? 6.0f : 0.0f);
  }
  return clicked;
}

std::optional<std::string> body_of(ui::Ui& u, json::Object& fields,
                                   const std::pair<Doc, Doc>& documents) {
  const Tokens t = tokens_of(u);
  u.set_width(kWidth);
  // The tab strip and the document frame are to touch; vertical item spacing would open a gap
  // between them.
  u.spacing_mut().item_spacing.y = 0.0f;

  auto [strip, strip_response] = u.allocate_exact_size({kWidth, kTabsHeight}, ui::Sense::hover());
  (void)strip_response;
  u.painter().rect_filled(strip, {3.0f, 3.0f, 0.0f, 0.0f}, t.header_bg);
  std::size_t tab = tab_of(fields);
  const std::vector<std::string> titles{std::string(kNoticesTab), std::string(kLibrariesTab)};
  (void)tab_strip::pro_tabs(u, ui::Id::from("notices").with("tabs"), strip, titles, tab, false,
                            strip.max.x);
  // Stored after the strip has run and before the document is picked, so the field and the
  // document shown agree within the frame.
  fields["__tab"] = json::Value(static_cast<std::int64_t>(tab));
  const Doc& doc = tab == 0 ? documents.first : documents.second;

  std::optional<std::string> clicked;
  ui::Frame frame;
  frame.inner_margin = {16.0f, 16.0f, 10.0f, 10.0f};
  frame.fill = t.surface_bg;
  frame.show(u, [&](ui::Ui& inner) {
    // The tab is part of the id, so the two documents do not share one scroll state.
    ui::ScrollArea(ui::Id::from("notices-body").with(tab))
        .with_max_height(kMaxBodyHeight)
        .with_auto_shrink(false)
        .show(inner, [&](ui::Ui& content) {
          // Reserves the whole document as one block, which gives the scroll area its true length
          // although just the lines in view are painted.
          auto [area, r] = content.allocate_exact_size({content.available_width(), doc.height},
                                                       ui::Sense::hover());
          (void)r;
          const ui::Painter& painter = content.painter();
          // The edges of the view measured from the document's top, as doc.tops is. With view_top
          // at 100 a line at 59 is skipped, since 59 + 40 < 100 and at 34 points or less it has
          // ended by 93; a line at 60 is kept.
          const float view_top = content.clip_rect().min.y - area.min.y;
          const float view_bottom = content.clip_rect().max.y - area.min.y;
          // The first line whose top + 40 reaches the top of the view.
          const auto first = std::ranges::lower_bound(
              doc.tops, view_top, [](float top, float v) { return top + 40.0f < v; });
          const float left = area.min.x, right = area.max.x;
          for (std::size_t i = std::size_t(first - doc.tops.begin()); i < doc.lines.size(); ++i) {
            // The tops ascend, so no later line can be in view either.
            if (doc.tops[i] > view_bottom) break;
            const float top = area.min.y + doc.tops[i];
            const float bottom = top + height_of(doc.lines[i]);
            const float centre = (top + bottom) * 0.5f;
            // Built from the line's index in the document and not from its place on screen, so a
            // link keeps its id while the text scrolls.
            const ui::Id salt = ui::Id::from("notices-line").with(tab).with(i);
            std::optional<std::string> link = std::visit(
                corvanthel_base::overloaded{
                    [&](const line::Heading& h) -> std::optional<std::string> {
                      const float size = h.level == 1 ? 19.0f : h.level == 2 ? 15.5f : 13.5f;
                      // Placed from the bottom edge, which leaves the spare height above the
                      // heading: at level 1 the middle of the text is 0.75 * 19 = 14.25 points
                      // above the bottom of a 34 point line.
                      return spans(content, painter, salt, all_bold(h.spans),
                                   {left, bottom - 0.75f * size}, size, t.text_strong);
                    },
                    [&](const line::Para& p) {
                      return spans(content, painter, salt, p.spans, {left, centre}, 12.5f, t.text);
                    },
                    [&](const line::Bullet& b) {
                      painter.circle_filled({left + 5.0f, centre}, 2.0f, t.text_muted);
                      return spans(content, painter, salt, b.spans, {left + 16.0f, centre}, 12.5f,
                                   t.text);
                    },
                    [&](const line::Row& row) {
                      std::optional<std::string> hit;
                      float x = left;
                      for (std::size_t c = 0; c < row.cells.size(); ++c) {
                        const auto& widths = doc.widths;
                        // parse records a width for each cell it reads; the 120 serves documents
                        // put together in another way and handed to body_of.
                        const float w = row.table < widths.size() && c < widths[row.table].size()
                                            ? widths[row.table][c]
                                            : 120.0f;
                        // The cell ends 8 points before the next column and its text starts 6
                        // points in. Both come out of the 20 points that cell_width adds.
                        const ui::Rect cell{{x, top}, {x + w - 8.0f, bottom}};
                        const ui::Painter clipped =
                            painter.with_clip_rect(cell.intersect(painter.clip_rect()));
                        Spans cell_spans = row.cells[c];
                        // The kind of row alone decides the weight: header cells are bold, other
                        // cells regular even where the text was marked with **.
                        for (Span& s : cell_spans) s.bold = row.header;
                        // The column goes into the id because the span numbers start from 0 again
                        // in each cell.
                        auto got =
                            spans(content, clipped, salt.with(c), cell_spans, {x + 6.0f, centre},
                                  12.0f, row.header ? t.text_strong : t.text);
                        if (!hit) hit = std::move(got);
                        x += w;
                      }
                      painter.hline(left, right, bottom,
                                    {1.0f, row.header ? t.hairline : scaled(t.hairline, 0.5f)});
                      return hit;
                    },
                    [&](const line::Code& code) -> std::optional<std::string> {
                      painter.rect_filled({{left, top}, {right, bottom}}, {}, t.field_bg);
                      // Drawn as one string without passing through spans, so marks such as ** in
                      // code show as they are.
                      painter.text({left + 10.0f, centre}, ui::Align2::left_center(), code.text,
                                   {11.0f, ui::FontFamily::monospace()}, t.text);
                      return std::nullopt;
                    },
                    [&](const line::Rule&) -> std::optional<std::string> {
                      painter.hline(left, right, centre, {1.0f, t.hairline});
                      return std::nullopt;
                    },
                    [&](const line::Blank&) -> std::optional<std::string> { return std::nullopt; },
                },
                doc.lines[i]);
            if (link && !clicked) clicked = std::move(link);
          }
        });
  });
  return clicked;
}

std::optional<std::string> body(ui::Ui& u, json::Object& fields) {
  return body_of(u, fields, docs());
}

}  // namespace corvanthel_ui::notices_ui
