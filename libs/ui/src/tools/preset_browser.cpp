// The preset browser of the Shapes, Styles, Patterns and Gradients panels: the rename row, the
// groups with their items as a grid of thumbnails or a list, context menus, dragging onto
// group headers or the canvas, and the footer.
#include <algorithm>
#include <cmath>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/preset_browser.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::preset_panels {

namespace uik = corvanthel_uikit;

namespace {

// Sizes up to this value are drawn as a list. The footer's slider starts at 20, so its bottom end
// gives the list, while a size of 21 already gives a grid.
constexpr float kListLimit = 20.5f;
constexpr float kHeaderHeight = 22.0f;
// Marks a rename key as that of a group. group_header puts it in front of the name and rename_row
// strips it again, so "group:Basics" renames the group Basics and a key without it is taken as an
// item id.
constexpr std::string_view kGroupKey = "group:";

// All four premultiplied channels scaled by `f`, rounded and clamped.
uik::Color32 scaled(uik::Color32 c, float f) {
  const auto s = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(float(v) * f)));
  };
  return uik::Color32::from_rgba_premultiplied(s(c.r), s(c.g), s(c.b), s(c.a));
}

// A drag that ended outside its own cell. It is kept until all groups are drawn, because a header
// further down has no known rectangle while the cell is being handled.
struct Pending {
  std::string id;
  uik::Vec2 at;
};

// What one call collects beside its events.
struct Frame {
  std::vector<Ev> events;
  // Each header's rectangle with its group's name, in drawing order; closed groups are included,
  // so an item can be dropped on them too.
  std::vector<std::pair<uik::Rect, std::string>> headers;
  std::optional<Pending> drop;
};

void rename_row(uik::Ui& ui, PresetUi& state, const Tokens& t, Frame& f) {
  RenameState& rename = *state.renaming;
  // Decided inside the row but acted on after it, because resetting state.renaming destroys the
  // object that `rename` refers to.
  enum class End : std::uint8_t { Undecided, Cancel, Commit } end = End::Undecided;
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t("Name:"))).text_color(t.text_muted));
    const uik::Response field =
        row.add(uik::TextEdit::singleline(rename.text)
                    .with_desired_width(std::max(row.available_width() - 4.0f, 20.0f))
                    .with_id(row.id().with("preset-rename").with(rename.kind)));
    // Focus is requested until the field has it, but not in the call where it is lost; otherwise
    // the field would take the focus back just as the rename ends.
    if (!field.has_focus() && !field.lost_focus()) field.request_focus();
    // Only Enter commits. Losing the focus in any other way, such as by a click elsewhere,
    // cancels.
    if (field.lost_focus())
      end = row.ctx().input().key_pressed(uik::Key::Enter) ? End::Commit : End::Cancel;
  });
  if (end == End::Undecided) return;
  // Copied before the reset, since `rename` dangles afterwards and the key and text are still
  // needed.
  const RenameState done = rename;
  state.renaming.reset();
  if (end != End::Commit) return;
  // Trims spaces and tabs at both ends, so "  Sky " becomes "Sky". A name of blanks alone sends no
  // event, and the old name stays. The view points into `done`, which lives to the end of the
  // function.
  std::string_view name = done.text;
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty()) return;
  if (std::string_view(done.key).starts_with(kGroupKey))
    f.events.emplace_back(
        ev::RenameGroup{done.key.substr(kGroupKey.size()), std::string(name)});
  else
    f.events.emplace_back(ev::Rename{done.key, std::string(name)});
}

void group_header(uik::Ui& ui, PresetUi& state, std::string_view kind, const GroupView& group,
                  bool open, const Tokens& t, Frame& f) {
  const auto [rect, r] =
      ui.allocate_exact_size({ui.available_width(), kHeaderHeight}, uik::Sense::click_());
  const uik::Painter& p = ui.painter();
  if (r.hovered()) p.rect_filled(rect, uik::Rounding::same(2.0f), scaled(t.control_hover, 0.5f));
  const float cy = rect.center().y;
  icons::image(ui, open ? "chevron-down" : "chevron-right", t.text_muted,
               uik::Rect::from_center_size({rect.min.x + 9.0f, cy}, {10.0f, 10.0f}));
  icons::image(ui, open ? "folder-open" : "folder", t.text,
               uik::Rect::from_center_size({rect.min.x + 25.0f, cy}, {12.0f, 12.0f}));
  p.text({rect.min.x + 37.0f, cy}, uik::Align2::left_center(), group.name,
         {11.5f, uik::FontFamily::proportional()}, t.text);
  // The kind is part of the key, as in "gradients/Basics", so groups of the same name in two
  // panels fold independently. browser builds the same key to decide whether a group is open, so
  // both must change together.
  const std::string key = std::string(kind) + "/" + group.name;
  if (r.clicked()) {
    // Being in the set means that the group differs from its default state, not that it is closed;
    // see how browser computes `open`. A click therefore just flips the membership.
    if (state.collapsed.contains(key))
      state.collapsed.erase(key);
    else
      state.collapsed.insert(key);
  }
  r.context_menu([&](uik::Ui& menu) {
    if (menu.button(std::string(i18n::t("Rename Group\u2026"))).clicked()) {
      // The rename row stands above the groups and has already been passed in this call, so it
      // appears with the next one.
      state.renaming =
          RenameState{std::string(kind), std::string(kGroupKey) + group.name, group.name};
      menu.close_menu();
    }
    if (menu.button(std::string(i18n::t("Delete Group"))).clicked()) {
      f.events.emplace_back(ev::DeleteGroup{group.name});
      menu.close_menu();
    }
  });
  f.headers.emplace_back(rect, group.name);
}

// Draws the marker in an area of its own in tooltip order. The offset of 14 is half of the 28
// point box, which centres it on the pointer.
void drag_marker(uik::Context ctx, uik::Vec2 at, const Tokens& t) {
  uik::Area(uik::Id::from("preset-drag-marker"))
      .with_order(uik::Order::Tooltip)
      .with_fixed_pos({at.x - 14.0f, at.y - 14.0f})
      .show(ctx, [&](uik::Ui& ui) {
        const auto [rect, r] = ui.allocate_exact_size({28.0f, 28.0f}, uik::Sense::hover());
        (void)r;
        const uik::Painter& p = ui.painter();
        p.rect(rect, uik::Rounding::same(3.0f), scaled(t.surface_bg, 0.8f), {1.0f, t.accent});
        p.text(rect.center(), uik::Align2::center_center(), "+",
               {16.0f, uik::FontFamily::proportional()}, t.accent);
      });
}

// `group_id` is the area's id with the kind and the group's index, made once for its cells.
void item_cell(uik::Ui& ui, PresetUi& state, std::string_view kind,
               const std::vector<GroupView>& groups, std::size_t g, std::size_t k, uik::Id group_id,
               uik::Rect cell, bool list, const std::optional<std::string>& selection,
               const PaintItem& paint_item, const Tokens& t, Frame& f) {
  const ItemView& item = groups[g].items[k];
  // The id comes from the item's position in its group, not from its name, so it holds no text and
  // cells stay distinct even where labels repeat.
  const uik::Id id = group_id.with(std::uint64_t(k));
  uik::Response r = ui.interact(cell, id, uik::Sense::click_and_drag());
  const bool selected = selection && *selection == item.id;
  const uik::Painter& p = ui.painter();
  if (list) {
    if (selected)
      p.rect_filled(cell, uik::Rounding{}, t.control_active);
    else if (r.hovered())
      p.rect_filled(cell, uik::Rounding{}, scaled(t.control_hover, 0.5f));
    // A list row is 24 high, so a 20 point thumbnail leaves 2 above and below. It spans x 24 to
    // 44, and the label starts 8 further on at 52.
    paint_item(ui, uik::Rect::from_min_size(cell.min + uik::Vec2{24.0f, 2.0f}, {20.0f, 20.0f}),
               g, k);
    p.text({cell.min.x + 52.0f, cell.center().y}, uik::Align2::left_center(), item.label,
           {11.5f, uik::FontFamily::proportional()}, t.text);
  } else {
    paint_item(ui, cell, g, k);
    // The selected outline lies outside the cell and uses part of the 4 point gap between cells;
    // the resting outline lies inside it.
    if (selected)
      p.rect_stroke(cell.expand(2.0f), uik::Rounding::same(2.0f), {2.0f, t.accent});
    else if (r.hovered())
      p.rect_stroke(cell.expand(1.0f), uik::Rounding::same(2.0f), {1.0f, t.text_muted});
    else
      p.rect_stroke(cell.shrink(1.0f), uik::Rounding::same(2.0f), {1.0f, t.border});
    // The label is looked up only when its tooltip shows.
    r = r.on_hover_ui([&](uik::Ui& tip) { tip.label(std::string(i18n::t(item.label))); });
  }
  // The double click is tested first, so a call that reports both kinds of click sends Activate
  // alone and not Select.
  if (r.double_clicked())
    f.events.emplace_back(ev::Activate{item.id});
  else if (r.clicked())
    f.events.emplace_back(ev::Select{item.id});
  const auto pos = ui.ctx().input().pointer.pos;
  if (r.dragged() && pos) drag_marker(ui.ctx(), *pos, t);
  // A release inside the item's own cell counts as no drop. Without a pointer position there is
  // neither a marker nor a drop.
  if (r.drag_stopped() && pos && !cell.contains(*pos)) f.drop = Pending{item.id, *pos};
  r.context_menu([&](uik::Ui& menu) {
    if (menu.button(std::string(i18n::t("Rename\u2026"))).clicked()) {
      state.renaming = RenameState{std::string(kind), item.id, item.label};
      menu.close_menu();
    }
    if (menu.button(std::string(i18n::t("Delete"))).clicked()) {
      f.events.emplace_back(ev::Delete{item.id});
      menu.close_menu();
    }
    (void)uik::menu_button(menu, std::string(i18n::t("Move to")), [&](uik::Ui& sub) {
      // The item's own group is left out, so Move from this menu always names another entry of the
      // list.
      for (std::size_t other = 0; other < groups.size(); ++other) {
        if (other == g) continue;
        if (sub.button(groups[other].name).clicked()) {
          f.events.emplace_back(ev::Move{item.id, groups[other].name});
          sub.close_menu();
        }
      }
    });
  });
}

void footer(uik::Ui& ui, PresetUi& state, std::string_view kind, const BrowserOptions& options,
            float size, const std::optional<std::string>& selection, Frame& f) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    // The slider edits this local copy. Comparing it with `size` afterwards shows whether it was
    // moved, so an untouched slider stores nothing. A new size is used from the next call on, as
    // browser has already read the old one.
    double value = size;
    row.scope([&](uik::Ui& slot) {
      slot.set_width(90.0f);
      slot.spacing_mut().slider_width = 90.0f;
      slot.spacing_mut().interact_size.y = 18.0f;
      (void)slot.add(uik::Slider(value, 20.0, 96.0).with_show_value(false))
          .on_hover_text(std::string(i18n::t("Thumbnail size (smallest: list)")));
    });
    if (std::fabs(value - double(size)) > 0.01)
      state.thumb_size.insert_or_assign(std::string(kind), float(value));
    if (options.import_tip &&
        icons::button(row, "folder-open", false, i18n::t(*options.import_tip), 24.0f).clicked())
      f.events.emplace_back(ev::Import{});
    // The rest of the row is filled from the right: trash at the edge, then plus, then folder-plus
    // to its left.
    uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                               uik::Layout::right_to_left(uik::Align::Center));
    if (icons::button(end, "trash", false, i18n::t("Delete"), 24.0f).clicked() && selection)
      f.events.emplace_back(ev::Delete{*selection});
    if (icons::button(end, "plus", false, i18n::t(options.new_tip), 24.0f).clicked())
      f.events.emplace_back(ev::New{});
    if (icons::button(end, "folder-plus", false, i18n::t("Create new group"), 24.0f).clicked())
      f.events.emplace_back(ev::NewGroup{});
    // The buttons were laid out in a separate child, so the row is told about the space they take.
    row.expand_to_include_rect(end.min_rect());
  });
}

}  // namespace

// Computes columns, cell size and total height for n items. With width 200, size 48 and 10 items,
// floor((200 - 8 + 4) / 52) gives 3 columns, 4 rows and a height of 4 * 52 + 2 = 210. The 4 is
// added to the width because the last column needs no gap after it.
GridLayout grid_layout(float width, float size, std::size_t n) {
  GridLayout out;
  if (size <= kListLimit) {
    out.columns = 1;
    out.cell_w = width;
    out.cell_h = 24.0f;
  } else {
    // At least one column is kept, even in a panel narrower than one cell. The inner limit also
    // stops a negative quotient from being cast to an unsigned type, and the row count below
    // divides by the result.
    out.columns = std::max<std::size_t>(
        static_cast<std::size_t>(std::max(std::floor((width - 8.0f + 4.0f) / (size + 4.0f)), 1.0f)),
        1);
    out.cell_w = out.cell_h = size;
    out.gap = 4.0f;
    out.inset = 8.0f;
  }
  // Division rounded up: 10 items in 3 columns need 4 rows. No items give no rows and a height of
  // 2.
  const std::size_t rows = (n + out.columns - 1) / out.columns;
  out.height = float(rows) * (out.cell_h + out.gap) + 2.0f;
  return out;
}

std::vector<Ev> browser(uik::Ui& ui, PresetUi& state, std::string_view kind,
                        const std::vector<GroupView>& groups, const BrowserOptions& options,
                        const PaintItem& paint_item) {
  const Tokens t = paint_util::tokens_of(ui);
  const float size = state.thumb_size_of(kind);
  const bool list = size <= kListLimit;
  const std::optional<std::string> selection = state.selected_of(kind);
  Frame f;
  if (state.renaming && state.renaming->kind == kind) rename_row(ui, state, t, f);
  uik::ScrollArea(uik::Id::from("preset-scroll").with(kind))
      .with_max_height(options.max_height)
      .show(ui, [&](uik::Ui& area) {
        area.spacing_mut().item_spacing = {0.0f, 2.0f};
        for (std::size_t g = 0; g < groups.size(); ++g) {
          const GroupView& group = groups[g];
          // The first group is open by default and the others are closed; an entry in the set
          // reverses that. With its key in the set, group 0 is closed, whereas group 1 is open.
          const bool open =
              (g == 0) != state.collapsed.contains(std::string(kind) + "/" + group.name);
          group_header(area, state, kind, group, open, t, f);
          if (!open) continue;
          const float width = area.available_width();
          const GridLayout grid = grid_layout(width, size, group.items.size());
          // Space for all rows is reserved although only some are drawn, so the scroll length does
          // not depend on the scroll position.
          const auto [rect, unused] =
              area.allocate_exact_size({width, grid.height}, uik::Sense::hover());
          (void)unused;
          // Only the rows in view are laid out, and only their items ask for a thumbnail.
          const uik::Rect visible = area.clip_rect();
          const float row_h = grid.cell_h + grid.gap;
          // With rows of 52 and a view from 120 to 420 below the block's top, first is 2 and last
          // is 9; in 3 columns that draws items 6 to 26. A block wholly below the view has both
          // limits held at 0, and one above it starts past its last item, so neither draws a cell.
          const auto first = static_cast<std::size_t>(
              std::max(0.0f, std::floor((visible.min.y - rect.min.y) / row_h)));
          const auto last = static_cast<std::size_t>(
              std::max(0.0f, std::ceil((visible.max.y - rect.min.y) / row_h)));
          const std::size_t n = group.items.size();
          const uik::Id group_id = area.id().with(kind).with(std::uint64_t(g));
          for (std::size_t k = first * grid.columns; k < std::min(n, last * grid.columns); ++k) {
            const float left = rect.min.x + grid.inset +
                               float(k % grid.columns) * (grid.cell_w + grid.gap);
            const float top = rect.min.y + float(k / grid.columns) * row_h;
            item_cell(area, state, kind, groups, g, k, group_id,
                      uik::Rect::from_min_size({left, top}, {grid.cell_w, grid.cell_h}), list,
                      selection, paint_item, t, f);
          }
        }
      });
  // Runs after the scroll area so that all headers are known. A header wins over the drop
  // rectangle, edges count as inside for both, and a release anywhere else is dropped without an
  // event.
  if (f.drop) {
    const auto header = std::ranges::find_if(f.headers, [&](const auto& h) {
      const uik::Rect& r = h.first;
      return f.drop->at.x >= r.min.x && f.drop->at.x <= r.max.x && f.drop->at.y >= r.min.y &&
             f.drop->at.y <= r.max.y;
    });
    const uik::Rect& d = options.drop_rect;
    if (header != f.headers.end())
      f.events.emplace_back(ev::Move{f.drop->id, header->second});
    else if (f.drop->at.x >= d.min.x && f.drop->at.x <= d.max.x && f.drop->at.y >= d.min.y &&
             f.drop->at.y <= d.max.y)
      f.events.emplace_back(ev::Drop{{f.drop->at.x, f.drop->at.y}, f.drop->id});
  }
  ui.add_space(4.0f);
  footer(ui, state, kind, options, size, selection, f);
  // The explicit move is needed because a member of a local object is otherwise copied on return.
  return std::move(f.events);
}

}  // namespace corvanthel_ui::preset_panels
