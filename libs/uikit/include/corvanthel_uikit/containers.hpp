// Containers: frames, areas (free-floating layers), windows, pop-ups and menus, combo boxes,
// scroll areas (with row virtualisation), collapsing headers and tooltips.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_uikit/fn_ref.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_uikit {

// A background with margins, rounding, outline and shadow around its contents.
struct Frame {
  Margin inner_margin;
  Margin outer_margin;
  Rounding rounding;
  Shadow shadow;
  Color32 fill;
  Stroke stroke;

  static Frame none() { return {}; }
  static Frame window(const Style& style);
  static Frame popup(const Style& style);
  static Frame group(const Style& style);
  InnerResponse<bool> show(Ui& ui, FnRef<void(Ui&)> add_contents) const;
};

// A layer at a position, above the background; windows, pop-ups and tooltips are areas.
struct Area {
  Id id;
  Order order = Order::Middle;
  std::optional<Vec2> fixed_pos;
  Vec2 default_pos{32.0f, 32.0f};
  Align2 pivot = Align2::left_top();
  bool movable = true;
  bool interactable = true;
  bool constrain = true;  // kept on the screen

  explicit Area(Id i) : id(i) {}
  // An area left where it is put, even partly off the screen.
  Area& with_constrain(bool c) {
    constrain = c;
    return *this;
  }
  Area& with_order(Order o) {
    order = o;
    return *this;
  }
  Area& with_fixed_pos(Vec2 p) {
    fixed_pos = p;
    return *this;
  }
  Area& with_default_pos(Vec2 p) {
    default_pos = p;
    return *this;
  }
  Area& with_pivot(Align2 p) {
    pivot = p;
    return *this;
  }
  Area& with_movable(bool m) {
    movable = m;
    return *this;
  }
  Area& with_interactable(bool i) {
    interactable = i;
    return *this;
  }
  InnerResponse<bool> show(const Context& ctx, FnRef<void(Ui&)> add_contents) const;
  [[nodiscard]] LayerId layer() const { return {order, id}; }
};

// What an area remembers between frames.
struct AreaState {
  Vec2 pos;
  Vec2 size;
};

// A movable, collapsible, resizable window with a title bar and an optional close button.
struct Window {
  std::string title;
  Id id;
  bool* open = nullptr;
  bool collapsible = true;
  bool resizable = true;
  bool title_bar = true;
  Vec2 default_pos{64.0f, 64.0f};
  Vec2 default_size{320.0f, 240.0f};
  std::optional<Frame> frame;

  explicit Window(std::string t) : title(std::move(t)), id(Id::from(title)) {}
  Window& with_open(bool& o) {
    open = &o;
    return *this;
  }
  Window& with_id(Id i) {
    id = i;
    return *this;
  }
  Window& with_collapsible(bool c) {
    collapsible = c;
    return *this;
  }
  Window& with_resizable(bool r) {
    resizable = r;
    return *this;
  }
  Window& with_title_bar(bool t) {
    title_bar = t;
    return *this;
  }
  Window& with_default_pos(Vec2 p) {
    default_pos = p;
    return *this;
  }
  Window& with_default_size(Vec2 s) {
    default_size = s;
    return *this;
  }
  Window& with_frame(Frame f) {
    frame = f;
    return *this;
  }
  // None when closed; `inner` is false when collapsed.
  std::optional<InnerResponse<bool>> show(const Context& ctx, FnRef<void(Ui&)> add_contents) const;
};

// Pop-ups: at most one is open at a time (Memory::popup). They close on Escape, on a click
// outside them, or through Ui::close_menu.
void show_popup_at(const Context& ctx, Id popup_id, Vec2 pos, FnRef<void(Ui&)> add_contents);
// Shows the pop-up below `widget` while it is open; gives the contents' result.
std::optional<InnerResponse<bool>> popup_below_widget(Ui& ui, Id popup_id, const Response& widget,
                                                      FnRef<void(Ui&)> add_contents);
void show_tooltip(const Context& ctx, Id id, FnRef<void(Ui&)> add_contents);

// Menus: a horizontal bar of menu buttons; each opens its pop-up menu.
InnerResponse<bool> menu_bar(Ui& ui, FnRef<void(Ui&)> add_contents);
InnerResponse<bool> menu_button(Ui& ui, const std::string& title, FnRef<void(Ui&)> add_contents);
// The title button of `menu_button` alone: a click opens or closes its menu, and the pointer
// moving onto it while another menu of a bar is open opens it. A bar that shows the open menu
// itself (`popup_below_widget` with `menu_popup_id`) draws its titles with it.
Response menu_title(Ui& ui, const std::string& title);
// The pop-up id under which `menu_button(ui, title, ...)` records that its menu is open.
[[nodiscard]] Id menu_popup_id(const Ui& ui, std::string_view title);

// Submenus: a row of an open menu that opens a list of its own beside it. Every menu container
// (a menu's pop-up or a submenu, `Ui::menu_container`) records which one of its submenus is open;
// a record not shown in the previous frame counts as closed.
[[nodiscard]] Id submenu_id(Id button);
// Where a submenu's contents say how tall they want to be (a float in temporary memory, the
// menu's margins included): the submenu moves up by it to stay on the screen.
[[nodiscard]] Id submenu_height_id(Id sub);
[[nodiscard]] Id open_submenu(const Context& ctx, Id container);
// Opens `sub` in `container` (closing the one open there); a null id closes it.
void set_open_submenu(Context& ctx, Id container, Id sub);
// Keeps the open record of `sub` fresh for this frame.
void mark_submenu_shown(Context& ctx, Id container, Id sub);
// A submenu button: its title with an arrow; a click or a moving pointer opens the submenu, whose
// contents then show beside the button. Gives the submenu's rectangle when it is shown in this
// frame, and the button's response (its id is the one `submenu_id` derives from).
InnerResponse<std::optional<Rect>> submenu_button(Ui& ui, const std::string& title,
                                                  FnRef<void(Ui&)> add_contents);
// The same with the button's text laid out already: the title and the room for the arrow
// (`submenu_text`), in the button font and the text colour, as a menu that keeps its rows'
// texts between frames gives it.
InnerResponse<std::optional<Rect>> submenu_button(Ui& ui, std::shared_ptr<const Galley> text,
                                                  FnRef<void(Ui&)> add_contents);
// A submenu button's text for `title`.
[[nodiscard]] std::string submenu_text(std::string_view title);
// The row of `submenu_button` alone, its text laid out already, shown selected while its
// submenu is open; a click or a moving pointer opens the submenu. `show_submenu` shows it,
// after the rows of the menu that holds it were drawn.
Response submenu_opener(Ui& ui, std::shared_ptr<const Galley> text);
// Shows beside the row `opener` (its id and rectangle, as `submenu_opener` placed it in a menu
// container) its submenu while it is the one open there, `ui` being any region of that container
// with its spacing. Gives the submenu's rectangle when it is shown.
std::optional<Rect> show_submenu(Ui& ui, Id opener, Rect at, FnRef<void(Ui&)> add_contents);

// A drop-down selection: shows `selected_text`, opens the list of choices.
struct ComboBox {
  Id id;
  std::string label;
  std::string selected_text;
  std::optional<float> width;
  std::optional<float> height;

  ComboBox(Id i, std::string sel) : id(i), selected_text(std::move(sel)) {}
  static ComboBox from_label(const std::string& label, std::string sel) {
    ComboBox c(Id::from(label), std::move(sel));
    c.label = label;
    return c;
  }
  ComboBox& with_width(float w) {
    width = w;
    return *this;
  }
  ComboBox& with_height(float h) {
    height = h;
    return *this;
  }
  InnerResponse<bool> show_ui(Ui& ui, FnRef<void(Ui&)> menu_contents) const;
  // Shows `count` choices by `text_of(i)`; true when the selection changed.
  bool show_index(Ui& ui, std::size_t& selected, std::size_t count,
                  const std::function<std::string(std::size_t)>& text_of) const;
};

// A scrolled region. show_rows builds only the rows that are visible.
struct ScrollArea {
  Id id;
  bool vertical = true;
  bool horizontal = false;
  float max_height = 1e30f;
  float max_width = 1e30f;
  bool auto_shrink = true;
  bool stick_to_bottom = false;

  explicit ScrollArea(Id i) : id(i) {}
  static ScrollArea vertical_(Id i) { return ScrollArea(i); }
  static ScrollArea both(Id i) {
    ScrollArea s(i);
    s.horizontal = true;
    return s;
  }
  ScrollArea& with_max_height(float h) {
    max_height = h;
    return *this;
  }
  ScrollArea& with_max_width(float w) {
    max_width = w;
    return *this;
  }
  ScrollArea& with_auto_shrink(bool a) {
    auto_shrink = a;
    return *this;
  }
  ScrollArea& with_stick_to_bottom(bool s) {
    stick_to_bottom = s;
    return *this;
  }
  InnerResponse<bool> show(Ui& ui, FnRef<void(Ui&)> add_contents) const;
  // Rows of equal height `row_height`: `add_rows` gets the range [first, last) to build.
  InnerResponse<bool> show_rows(Ui& ui, float row_height, std::size_t total_rows,
                                FnRef<void(Ui&, std::size_t, std::size_t)> add_rows) const;
};

struct ScrollState {
  Vec2 offset;
  Vec2 content_size;
  Vec2 viewport_size;
  // The vertical bar's track as last drawn; empty when the area had no bar.
  Rect bar = Rect::nothing();
};

// A header that shows or hides its body when clicked; the open flag lives in memory.
InnerResponse<bool> collapsing_header(Ui& ui, const std::string& title, bool default_open,
                                      FnRef<void(Ui&)> add_body);

}  // namespace corvanthel_uikit
