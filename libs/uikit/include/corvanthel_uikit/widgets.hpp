// Stock widgets. Each is a small builder: configure it, then `ui.add(Widget(...))`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_uikit {

// Text; wraps at the available width in a top-down region unless told otherwise.
struct Label {
  std::string text;
  std::optional<TextStyle> style;
  std::optional<Color32> color;
  std::optional<bool> wrap;
  Sense sense = Sense::hover();

  explicit Label(std::string t) : text(std::move(t)) {}
  Label& text_style(TextStyle s) {
    style = s;
    return *this;
  }
  Label& text_color(Color32 c) {
    color = c;
    return *this;
  }
  Label& wrap_mode(bool w) {
    wrap = w;
    return *this;
  }
  Label& with_sense(Sense s) {
    sense = s;
    return *this;
  }
  Response ui(Ui& ui) const;
};

struct Button {
  std::string text;
  std::optional<Color32> fill;
  std::optional<Stroke> stroke;
  std::optional<Rounding> rounding;
  Vec2 min_size;
  bool small = false;
  bool frame = true;
  bool selected = false;
  Sense sense = Sense::click_();
  // A shortcut shown at the right end in the weak text colour (menu rows).
  std::string shortcut_text;
  // The text at the left edge instead of the middle (menu rows).
  bool left_aligned = false;
  // The text and the shortcut already laid out in the button's font, the text in the text colour
  // and the shortcut in the weak one (rows that keep their texts between frames); they stand for
  // `text` and `shortcut_text`.
  std::shared_ptr<const Galley> galley, shortcut_galley;

  explicit Button(std::string t) : text(std::move(t)) {}
  Button& with_galleys(std::shared_ptr<const Galley> text_galley,
                       std::shared_ptr<const Galley> shortcut) {
    galley = std::move(text_galley);
    shortcut_galley = std::move(shortcut);
    return *this;
  }
  Button& with_shortcut_text(std::string s) {
    shortcut_text = std::move(s);
    return *this;
  }
  Button& with_left_aligned(bool l = true) {
    left_aligned = l;
    return *this;
  }
  Button& with_fill(Color32 c) {
    fill = c;
    return *this;
  }
  Button& with_stroke(Stroke s) {
    stroke = s;
    return *this;
  }
  Button& with_rounding(Rounding r) {
    rounding = r;
    return *this;
  }
  Button& with_min_size(Vec2 s) {
    min_size = s;
    return *this;
  }
  Button& with_small(bool s = true) {
    small = s;
    return *this;
  }
  Button& with_frame(bool f) {
    frame = f;
    return *this;
  }
  Button& with_selected(bool s) {
    selected = s;
    return *this;
  }
  Button& with_sense(Sense s) {
    sense = s;
    return *this;
  }
  Response ui(Ui& ui) const;
};

struct Checkbox {
  bool* checked;
  std::string text;
  Checkbox(bool& c, std::string t) : checked(&c), text(std::move(t)) {}
  Response ui(Ui& ui) const;
};

struct RadioButton {
  bool checked;
  std::string text;
  RadioButton(bool c, std::string t) : checked(c), text(std::move(t)) {}
  Response ui(Ui& ui) const;
};

struct SelectableLabel {
  bool selected;
  std::string text;
  SelectableLabel(bool s, std::string t) : selected(s), text(std::move(t)) {}
  Response ui(Ui& ui) const;
};

struct Separator {
  float spacing = 6.0f;
  Response ui(Ui& ui) const;
};

struct Image {
  TextureId texture;
  Vec2 size;
  Rect uv = {{0, 0}, {1, 1}};
  Color32 tint = Color32::white();
  Rounding rounding;
  Sense sense = Sense::hover();
  Image(TextureId t, Vec2 s) : texture(t), size(s) {}
  // An image loaded through the context's image loaders ("bytes://..."), at `size` points.
  static std::optional<Image> from_uri(const Context& ctx, std::string_view uri, Vec2 size);
  Image& with_tint(Color32 c) {
    tint = c;
    return *this;
  }
  Image& with_uv(Rect r) {
    uv = r;
    return *this;
  }
  Response ui(Ui& ui) const;
};

// A horizontal slider over a range.
struct Slider {
  double* value;
  double min, max;
  std::string text;
  bool show_value = true;
  int decimals = -1;  // -1: as many as the range needs
  bool logarithmic = false;
  std::optional<double> step;

  Slider(double& v, double lo, double hi) : value(&v), min(lo), max(hi) {}
  Slider& with_text(std::string t) {
    text = std::move(t);
    return *this;
  }
  Slider& with_show_value(bool s) {
    show_value = s;
    return *this;
  }
  Slider& with_step(double s) {
    step = s;
    return *this;
  }
  Slider& with_decimals(int d) {
    decimals = d;
    return *this;
  }
  Response ui(Ui& ui) const;
};

// A number changed by dragging horizontally, or typed after a click. The formatter turns the
// value into text, the parser text into a value (none: the text is rejected).
struct DragValue {
  double* value;
  double speed = 1.0;
  double min = -1e300, max = 1e300;
  std::string prefix, suffix;
  int decimals = -1;
  std::function<std::string(double)> formatter;
  std::function<std::optional<double>(std::string_view)> parser;
  // Opens the text editor in this frame as a click on the value does (a click on a box drawn
  // around it).
  bool open_editor = false;

  explicit DragValue(double& v) : value(&v) {}
  DragValue& with_editor_opened(bool open) {
    open_editor = open;
    return *this;
  }
  DragValue& with_speed(double s) {
    speed = s;
    return *this;
  }
  DragValue& with_range(double lo, double hi) {
    min = lo;
    max = hi;
    return *this;
  }
  DragValue& with_prefix(std::string p) {
    prefix = std::move(p);
    return *this;
  }
  DragValue& with_suffix(std::string s) {
    suffix = std::move(s);
    return *this;
  }
  DragValue& with_decimals(int d) {
    decimals = d;
    return *this;
  }
  DragValue& custom_formatter(std::function<std::string(double)> f) {
    formatter = std::move(f);
    return *this;
  }
  DragValue& custom_parser(std::function<std::optional<double>(std::string_view)> p) {
    parser = std::move(p);
    return *this;
  }
  Response ui(Ui& ui) const;
};

// Editable text. While focused it takes typed text, editing keys, clipboard events and input
// method composition (the pre-edit text shows underlined at the caret until it is committed).
struct TextEdit {
  std::string* text;
  bool multiline = false;
  std::optional<float> desired_width;
  int desired_rows = 1;
  std::string hint_text;
  bool password = false;
  std::optional<TextStyle> font;
  std::optional<Id> id;
  std::size_t char_limit = SIZE_MAX;

  static TextEdit singleline(std::string& t) { return TextEdit(t, false); }
  static TextEdit multiline_(std::string& t) {
    TextEdit e(t, true);
    e.desired_rows = 4;
    return e;
  }
  TextEdit& with_desired_width(float w) {
    desired_width = w;
    return *this;
  }
  TextEdit& with_hint_text(std::string h) {
    hint_text = std::move(h);
    return *this;
  }
  TextEdit& with_password(bool p) {
    password = p;
    return *this;
  }
  TextEdit& with_font(TextStyle s) {
    font = s;
    return *this;
  }
  TextEdit& with_id(Id i) {
    id = i;
    return *this;
  }
  TextEdit& with_char_limit(std::size_t n) {
    char_limit = n;
    return *this;
  }
  Response ui(Ui& ui) const;

 private:
  TextEdit(std::string& t, bool m) : text(&t), multiline(m) {}
};

// A text edit's text with its caret and selection, as undo and redo restore it.
struct TextEditSnapshot {
  std::string text;
  std::size_t cursor = 0;
  std::optional<std::size_t> anchor;
};

// The cursor state of a text edit, kept in memory under its id.
struct TextEditState {
  std::size_t cursor = 0;             // byte offset, always on a grapheme cluster boundary
  std::optional<std::size_t> anchor;  // the other end of the selection
  std::string preedit;                // input-method composition in progress

  // Undo history: the states before each edit step (oldest first, at most kMaxUndo of them and
  // of `max_undo_bytes` of text together, but always the newest), and the states undone since
  // the last edit.
  static constexpr std::size_t kMaxUndo = 100;
  std::size_t max_undo_bytes = std::size_t(16) << 20;
  std::vector<TextEditSnapshot> undo, redo;
  // The last edit, so that a run of typing (or of deleting) with the caret where the run left
  // it and no pause of a second becomes one step.
  enum class EditKind : std::uint8_t { None, Typing, Deleting, Other };
  EditKind last_edit = EditKind::None;
  std::size_t last_edit_cursor = 0;
  double last_edit_time = 0.0;
  // The text as the field left it; a different text at the next frame was set by the program,
  // which starts the history afresh.
  std::string seen_text;
};

// Colour picking: a button showing the colour that opens a picker pop-up; and the picker itself.
// Colours are straight (unmultiplied) sRGB with alpha.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
Response color_edit_button(Ui& ui, Rgba& color, bool alpha = true);
// The picker: saturation-value square, hue bar, optional alpha bar and hex field; true when
// the colour changed.
bool color_picker(Ui& ui, Rgba& color, bool alpha = true);
void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v);
void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b);
[[nodiscard]] Color32 to_color32(const Rgba& c);

// Text of a number with `decimals` decimals (-1: the shortest text that reads back the same).
[[nodiscard]] std::string format_number(double v, int decimals);
// A number from text: decimal with optional sign, exponent and surrounding spaces.
[[nodiscard]] std::optional<double> parse_number(std::string_view text);

}  // namespace corvanthel_uikit
