// "view.newGuideLayout", "view.newGuidesFromShape" and "view.clearCanvasGuides": ruler guides of
// the active document added or removed in one undoable step each.
#include "file/guide_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

// Turns layout parameters, a shape's bounds or the artboard rectangles into lists of guide
// positions and stores them in the active document. Each command works out its positions before it
// calls session.edit, so a refusal up to that point changes nothing. For a layout, read_layout
// resolves the defaults, layout_lines places the band edges of one axis, and the edit merges the
// finished lists into the document. New positions pass through add_guide, which drops near
// duplicates both inside a layout and against guides already there. Clearing works the other way
// and writes back just the guides it keeps.
constexpr std::string_view kLayoutId = "view.newGuideLayout";
// Limit for columns and for rows. A band has two edges, so one axis gets at most 2000 band guides,
// and add_guide scans the list for each of them. layout_lines itself sets no limit on its count.
constexpr std::uint64_t kMaxBands = 1000;

// Adds `position`, rounded to 32 bits, unless a guide of the list lies closer than 0.01.
void add_guide(std::vector<float>& list, double position) {
  // Rounding comes before the comparison, so the test sees the values as stored. From 131072 on,
  // neighbouring floats are more than 0.01 apart and only equal positions count as duplicates.
  const auto p = static_cast<float>(position);
  for (const float existing : list)
    if (std::fabs(existing - p) < 0.01f) return;
  list.push_back(p);
}

// What a guide layout reads of its parameters. The counts are unsigned integers (0 for any
// other value), at most 1000; sizes count when finite and above 0; gutters when finite.
struct LayoutArgs {
  // The optional members keep "not given" apart from 0: an absent width selects bands that share
  // the space, and an absent row gutter follows the column gutter.
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> gutter;
  std::optional<double> row_gutter;
  std::optional<params::Sides> margin;
  bool center = false;
  bool clear_existing = false;
};
// Ties each declared parameter to the member it fills. A new option needs a member, a row here and
// a line in read_layout that carries it over.
const params::Field<LayoutArgs> kLayoutFields[] = {
    params::at_most<&LayoutArgs::columns, kMaxBands>(decls::kGuideColumns),
    params::at_most<&LayoutArgs::rows, kMaxBands>(decls::kGuideRows),
    params::field<&LayoutArgs::margin>(decls::kGuideMargin),
    params::positive<&LayoutArgs::width>(decls::kGuideWidth),
    params::positive<&LayoutArgs::height>(decls::kGuideHeight),
    params::finite<&LayoutArgs::gutter>(decls::kGuideGutter),
    params::finite<&LayoutArgs::row_gutter>(decls::kGuideRowGutter),
    params::field<&LayoutArgs::center>(decls::kGuideCenter),
    params::field<&LayoutArgs::clear_existing>(decls::kGuideClear),
};

// The layout with its defaults settled: absent margins are 0 and both gutters have a value. Width
// and height stay optional because their absence chooses how layout_lines sizes the bands.
struct Layout {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::optional<double> width;
  std::optional<double> height;
  double gutter = 0;
  double row_gutter = 0;
  double top = 0, left = 0, bottom = 0, right = 0;
  bool center = false;
  bool clear_existing = false;
};

Result<Layout> read_layout(const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<LayoutArgs>(kLayoutId, params, kLayoutFields));
  Layout out;
  out.columns = args.columns;
  out.rows = args.rows;
  if (args.margin) {
    out.top = args.margin->top;
    out.left = args.margin->left;
    out.bottom = args.margin->bottom;
    out.right = args.margin->right;
  }
  out.width = args.width;
  out.height = args.height;
  out.gutter = args.gutter.value_or(decls::kGuideGutter.fallback);
  // Uses the gutter settled on the line before, so the order matters: a gutter of 20 without a row
  // gutter gives 20 on both axes.
  out.row_gutter = args.row_gutter.value_or(out.gutter);
  out.center = args.center;
  out.clear_existing = args.clear_existing;
  return out;
}

}  // namespace

void layout_lines(std::uint32_t count, bool has_size, bool center, std::vector<float>& list,
                  double start, double end, double size, double gutter) {
  if (count == 0) return;
  const double span = end - start;
  // The NaN test is needed because std::max would return a NaN first argument. Margins wider than
  // the document give a negative span, which counts as no space.
  const double avail = std::isnan(span) ? 0.0 : std::max(span, 0.0);
  const double gutters = gutter * static_cast<double>(count - 1);
  double width = 0;
  double origin = start;
  if (has_size) {
    width = size;
    // Half the leftover space goes before the first band: three bands of 200 with gutters of 50
    // take 700 of 1000, so they begin at start + 150. Bands wider than the space begin before
    // `start`.
    if (center) origin = start + (avail - (size * static_cast<double>(count) + gutters)) * 0.5;
  } else {
    // The gutters come off first: two bands in 800 with a gutter of 20 are 390 wide. When the
    // gutters use up the space the width is 0, and both edges of a band become one guide.
    width = std::max((avail - gutters) / static_cast<double>(count), 0.0);
  }
  const double step = width + gutter;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Computed from the index rather than by repeated adding, so rounding errors do not build up
    // over many bands.
    const double x = origin + step * static_cast<double>(i);
    add_guide(list, x);
    // With a gutter of 0 this edge meets the next band's leading edge and add_guide keeps one:
    // four columns across 1000 give 0, 250, 500, 750 and 1000.
    add_guide(list, x + width);
  }
}

Result<json::Value> new_guide_layout(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  auto layout = read_layout(params);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const auto w = static_cast<double>(state->doc->size.width);
  const auto h = static_cast<double>(state->doc->size.height);

  std::vector<float> vertical;
  std::vector<float> horizontal;
  // One non-zero side is enough to place guides for all four: a top margin of 50 on a 1000 by 800
  // document gives verticals at 0 and 1000 and horizontals at 50 and 800.
  if (layout->top != 0 || layout->left != 0 || layout->bottom != 0 || layout->right != 0) {
    add_guide(vertical, layout->left);
    add_guide(vertical, w - layout->right);
    add_guide(horizontal, layout->top);
    add_guide(horizontal, h - layout->bottom);
  }
  // The list may already hold the margin guides, so the outer edges of bands that fill the space
  // are not added twice.
  layout_lines(layout->columns, layout->width.has_value(), layout->center, vertical, layout->left,
               w - layout->right, layout->width.value_or(0.0), layout->gutter);
  layout_lines(layout->rows, layout->height.has_value(), layout->center, horizontal, layout->top,
               h - layout->bottom, layout->height.value_or(0.0), layout->row_gutter);
  // Reached with no bands and no margin. A request that only asks to clear the existing guides is
  // refused here too, before any edit begins.
  if (vertical.empty() && horizontal.empty()) {
    return std::unexpected(EngineError::invalid_params(std::string(kLayoutId),
                                                       R"(give "columns", "rows" or a "margin")"));
  }

  const bool clear = layout->clear_existing;
  auto done = session.edit(run, "New Guide Layout",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             // Must come before the loops, since add_guide compares with the
                             // guides still in the document.
                             if (clear) doc.guides = {};
                             for (const float x : vertical) add_guide(doc.guides.vertical, x);
                             for (const float y : horizontal) add_guide(doc.guides.horizontal, y);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  // Counts the positions of the layout, including those the document already had a guide for.
  return json::Value(
      json::Object{{"vertical", json::Value(static_cast<std::uint64_t>(vertical.size()))},
                   {"horizontal", json::Value(static_cast<std::uint64_t>(horizontal.size()))}});
}

Result<json::Value> guides_from_shape(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Confirms that the id is in the active document before the layer pointer below is dereferenced
  // without a null test.
  if (!state->doc->path_of(*id)) return std::unexpected(EngineError::no_such_layer(*id));
  const corvanthel_doc::Layer* layer = state->doc->layer(*id);
  const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer->content.kind);
  if (shape == nullptr)
    return std::unexpected(EngineError::failed("the layer is not a shape layer"));
  const auto bounds = shape->path.control_bounds();
  if (!bounds) return std::unexpected(EngineError::failed("the shape has no path"));
  const auto [x0, y0, x1, y1] = *bounds;

  auto done = session.edit(run, "New Guides From Shape",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             // Both edges and the middle on each axis: bounds from 100 to 300 give
                             // 100, 200 and 300. A shape without width gives a single vertical
                             // guide.
                             add_guide(doc.guides.vertical, x0);
                             add_guide(doc.guides.vertical, (x0 + x1) * 0.5);
                             add_guide(doc.guides.vertical, x1);
                             add_guide(doc.guides.horizontal, y0);
                             add_guide(doc.guides.horizontal, (y0 + y1) * 0.5);
                             add_guide(doc.guides.horizontal, y1);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(
      json::Object{{"bounds", json::Value(json::Array{finite_or_null(x0), finite_or_null(y0),
                                                      finite_or_null(x1), finite_or_null(y1)})}});
}

Result<json::Value> clear_canvas_guides(Session& session, const json::Value&, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Without artboards this stays empty, on_board is false for every position, and all guides are
  // cleared.
  std::vector<corvanthel_geom::Rect> boards;
  for (const auto& entry : state->doc->artboards())
    if (entry.artboard != nullptr) boards.push_back(entry.artboard->rect);

  // A guide strictly inside an artboard's span on its axis belongs to that artboard.
  const auto on_board = [&](float position, bool vertical) {
    const auto p = static_cast<double>(position);
    // Only the guide's own axis is tested. For an artboard from 0 to 500, a guide at 250 stays
    // while guides at 0 and 500 are cleared.
    return std::any_of(boards.begin(), boards.end(), [&](const corvanthel_geom::Rect& r) {
      return vertical ? static_cast<double>(r.x0) < p && p < static_cast<double>(r.x1)
                      : static_cast<double>(r.y0) < p && p < static_cast<double>(r.y1);
    });
  };
  const auto keep = [&](const std::vector<float>& list, bool vertical) {
    std::vector<float> kept;
    for (const float p : list)
      if (on_board(p, vertical)) kept.push_back(p);
    return kept;
  };
  const corvanthel_doc::Guides& guides = state->doc->guides;
  std::vector<float> vertical = keep(guides.vertical, true);
  std::vector<float> horizontal = keep(guides.horizontal, false);
  // Taken before the edit moves the kept lists away. Each kept list is no longer than its source,
  // so the unsigned arithmetic cannot wrap.
  const std::size_t cleared =
      guides.vertical.size() - vertical.size() + guides.horizontal.size() - horizontal.size();
  // Nothing to remove is a success that returns without calling session.edit.
  if (cleared == 0) return json::Value(json::Object{{"cleared", json::Value(std::uint64_t{0})}});

  auto done = session.edit(run, "Clear Canvas Guides",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             doc.guides.vertical = std::move(vertical);
                             doc.guides.horizontal = std::move(horizontal);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"cleared", json::Value(static_cast<std::uint64_t>(cleared))}});
}

}  // namespace corvanthel_engine::file_cmds
