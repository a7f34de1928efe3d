// Stock widgets driven by synthetic input on the null backend.
#include "corvanthel_uikit/widgets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

using testing::in_root;
using testing::root;
constexpr Rect kWidgetsRegion{{10, 20}, {410, 420}};

TEST(Button, ClicksOnceOnReleaseAndOnlyWithItsButton) {
  NullBackend b;
  int primary = 0, secondary = 0;
  bool hovered = false;
  Rect rect;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    Response r = ui.button("Apply");
    rect = r.rect;
    hovered = r.hovered();
    primary += r.clicked();
    secondary += r.secondary_clicked();
  });
  b.frame(ui_fn);
  b.click(rect.center(), ui_fn);
  EXPECT_EQ(primary, 1);
  EXPECT_TRUE(hovered);
  b.click(rect.center(), ui_fn, PointerButton::Secondary);
  EXPECT_EQ(primary, 1);
  EXPECT_EQ(secondary, 1);
  // A press that drags off the button before release is no click.
  b.move_to(rect.center());
  b.frame(ui_fn);
  b.press();
  b.frame(ui_fn);
  b.move_to({500, 500});
  b.release();
  b.frame(ui_fn);
  EXPECT_EQ(primary, 1);
  // Outside the button: not hovered, no click.
  b.click({5, 5}, ui_fn);
  EXPECT_FALSE(hovered);
  EXPECT_EQ(primary, 1);
}

TEST(Button, DisabledButtonIgnoresClicks) {
  NullBackend b;
  int clicks = 0;
  Rect rect;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    ui.add_enabled_ui(false, [&](Ui& ui) {
      Response r = ui.button("Off");
      rect = r.rect;
      clicks += r.clicked();
    });
  });
  b.frame(ui_fn);
  b.click(rect.center(), ui_fn);
  EXPECT_EQ(clicks, 0);
}

TEST(Checkbox, ClickTogglesAndReportsChange) {
  NullBackend b;
  bool on = false;
  int changes = 0;
  Rect rect;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    Response r = ui.checkbox(on, "Snap");
    rect = r.rect;
    changes += r.changed();
  });
  b.frame(ui_fn);
  b.click(rect.center(), ui_fn);
  EXPECT_TRUE(on);
  b.click(rect.center(), ui_fn);
  EXPECT_FALSE(on);
  EXPECT_EQ(changes, 2);
}

TEST(Slider, PressSetsTheValueUnderThePointerWithinTheRange) {
  NullBackend b;
  double v = 50;
  Rect rect;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    ui.horizontal([&](Ui& ui) { rect = ui.add(Slider(v, 0, 100).with_show_value(false)).rect; });
  });
  b.frame(ui_fn);
  b.click({rect.max.x + 30, rect.center().y}, ui_fn);  // not on the slider
  EXPECT_EQ(v, 50);
  b.click({rect.min.x - 0.5f + 1, rect.center().y}, ui_fn);
  EXPECT_EQ(v, 0);
  b.drag({rect.center().x, rect.center().y}, {rect.max.x + 200, rect.center().y}, ui_fn);
  EXPECT_EQ(v, 100);
}

struct DragValueFixture {
  NullBackend b;
  double value = 10;
  Rect rect;
  int changes = 0;
  std::function<DragValue(double&)> make = [](double& v) { return DragValue(v).with_speed(0.5); };
  void frame() {
    b.frame([&](Context& ctx) {
      root(ctx, kWidgetsRegion, [&](Ui& ui) {
        Response r = ui.add(make(value));
        rect = r.rect;
        changes += r.changed();
      });
    });
  }
  void click(Vec2 p) {
    b.move_to(p);
    frame();
    b.press();
    frame();
    b.release();
    frame();
  }
};

TEST(DragValue, DraggingChangesByPointerDistanceTimesSpeed) {
  DragValueFixture f;
  f.frame();
  f.b.drag(f.rect.center(), f.rect.center() + Vec2{30, 0}, [&](Context& ctx) {
    root(ctx, kWidgetsRegion, [&](Ui& ui) {
      f.changes += ui.add(DragValue(f.value).with_speed(0.5).with_range(0, 20)).changed();
    });
  });
  EXPECT_EQ(f.value, 20);  // 10 + 15 clamped to 20
  EXPECT_GT(f.changes, 0);
}

TEST(DragValue, ClickThenTypeReplacesTheValue) {
  DragValueFixture f;
  f.frame();
  f.click(f.rect.center());
  f.frame();
  // The field is a focused text edit with all of "10" selected.
  EXPECT_TRUE(f.b.ctx().wants_keyboard_input());
  f.b.text("42.5");
  f.frame();
  EXPECT_EQ(f.value, 10);  // not applied while typing
  f.b.key(Key::Enter);
  f.frame();
  EXPECT_EQ(f.value, 42.5);
  EXPECT_FALSE(f.b.ctx().wants_keyboard_input());
}

TEST(DragValue, UnparsableTextAndEscapeKeepTheValue) {
  DragValueFixture f;
  f.frame();
  f.click(f.rect.center());
  f.frame();
  f.b.text("abc");
  f.b.key(Key::Enter);
  f.frame();
  EXPECT_EQ(f.value, 10);
  f.frame();
  f.click(f.rect.center());
  f.frame();
  f.b.text("99");
  f.b.key(Key::Escape);
  f.frame();
  EXPECT_EQ(f.value, 10);
}

TEST(DragValue, CustomParserAndFormatter) {
  DragValueFixture f;
  f.value = 0.25;
  std::string shown;
  std::function<std::string(double)> percent = [](double x) {
    return format_number(x * 100, 0) + "%";
  };
  std::function<std::optional<double>(std::string_view)> from_percent =
      [](std::string_view t) -> std::optional<double> {
    if (!t.ends_with("%")) return std::nullopt;
    auto n = parse_number(t.substr(0, t.size() - 1));
    return n ? std::optional<double>(*n / 100) : std::nullopt;
  };
  f.make = [&](double& v) {
    return DragValue(v).custom_formatter(percent).custom_parser(from_percent);
  };
  f.frame();
  f.click(f.rect.center());
  f.frame();
  // The editor starts with the formatted text, all selected.
  auto st = f.b.ctx().data().get_temp<TextEditState>(
      Id::from("root").with(std::uint64_t(0)).with("edit"));
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->cursor, 3u);
  f.b.text("60%");
  f.b.key(Key::Enter);
  f.frame();
  EXPECT_DOUBLE_EQ(f.value, 0.6);
}

// Numbers formatted again and again, in turn with others of the same bits or decimals (a
// negative zero, a NaN, neighbours one bit apart), each give the text made from them alone.
TEST(NumberText, TextsMadeAgainAreThoseOfTheirOwnValue) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.1, -1, "0.1"},    {0.1, 0, "0"},       {0.1, 2, "0.10"},
      {-0.0, -1, "0"},     {0.0, 2, "0.00"},    {-0.004, 2, "0.00"},
      {12.5, 1, "12.5"},   {12.4, 0, "12"},     {std::nextafter(12.5, 13.0), 0, "13"},
      {1e21, -1, "1e+21"}, {-3.26, 1, "-3.3"},  {NAN, -1, "nan"},
      {100.0, 0, "100"},   {99.99, 1, "100.0"}, {0.4, 0, "0"},
  };
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[(i * 7 + std::size_t(round)) % std::size(cases)];
      EXPECT_EQ(format_number(c.v, c.decimals), c.text) << c.v << " with " << c.decimals;
    }
}

TEST(NumberText, FormatsAndParses) {
  EXPECT_EQ(format_number(0.1, -1), "0.1");
  EXPECT_EQ(format_number(2.0, -1), "2");
  EXPECT_EQ(format_number(1.005, 2), "1.00");  // the binary value is below 1.005
  EXPECT_EQ(format_number(-0.001, 2), "0.00");
  EXPECT_EQ(parse_number(" +3.5e2 "), 350.0);
  EXPECT_EQ(parse_number("-7"), -7.0);
  EXPECT_FALSE(parse_number("").has_value());
  EXPECT_FALSE(parse_number("1.2.3").has_value());
  EXPECT_FALSE(parse_number("inf").has_value());
}

struct TextEditFixture {
  NullBackend b;
  std::string text;
  Rect rect;
  bool multiline = false;
  int changes = 0;
  void frame() {
    b.frame([&](Context& ctx) {
      root(ctx, kWidgetsRegion, [&](Ui& ui) {
        TextEdit e = multiline ? TextEdit::multiline_(text) : TextEdit::singleline(text);
        Response r = ui.add(e.with_id(Id::from("field")));
        rect = r.rect;
        changes += r.changed();
      });
    });
  }
  void focus() {
    frame();
    b.move_to(rect.center());
    frame();
    b.press();
    frame();
    b.release();
    frame();
  }
  TextEditState state() {
    return b.ctx().data().get_temp<TextEditState>(Id::from("field")).value();
  }
};

TEST(TextEdit, TypingAndEditingKeys) {
  TextEditFixture f;
  f.focus();
  f.b.text("hello");
  f.frame();
  EXPECT_EQ(f.text, "hello");
  f.b.key(Key::Backspace);
  f.b.key(Key::ArrowLeft);
  f.b.key(Key::ArrowLeft);
  f.b.text("X");
  f.frame();
  EXPECT_EQ(f.text, "heXll");
  f.b.key(Key::Home);
  f.b.key(Key::Delete);
  f.b.key(Key::End);
  f.b.text("\xC3\xA9\n");  // é; a single-line field drops the newline
  f.frame();
  EXPECT_EQ(f.text, "eXll\xC3\xA9");
  // Backspace removes the whole two-byte character.
  f.b.key(Key::Backspace);
  f.frame();
  EXPECT_EQ(f.text, "eXll");
  // Select all, then typing replaces the selection.
  f.b.key(Key::A, Modifiers{false, true, false, true});
  f.b.text("new");
  f.frame();
  EXPECT_EQ(f.text, "new");
  EXPECT_GT(f.changes, 0);
  // Shift+Left selects; Copy gives the selection to the platform; Cut removes it.
  f.b.key(Key::ArrowLeft, Modifiers{false, false, true, false});
  f.b.key(Key::ArrowLeft, Modifiers{false, false, true, false});
  f.b.push(event::Copy{});
  f.frame();
  EXPECT_EQ(f.b.last_output().platform_output.copied_text, "ew");
  f.b.push(event::Cut{});
  f.b.push(event::Paste{"ow"});
  f.frame();
  EXPECT_EQ(f.text, "now");
}

// Two fields, the first with the focus: in one frame, text, a click on the second field (or a
// number drawn as a drag value, whose editor opens on the click) and more text. What was typed
// before the click stays with the first field, what came after goes to the second.
TEST(TextEdit, KeysInTheFrameOfAFocusingClickGoOnEitherSideOfIt) {
  for (const bool number : {false, true}) {
    SCOPED_TRACE(number);
    NullBackend b;
    std::string first = "a", second = "b";
    double value = 5;
    Rect first_rect, second_rect;
    const auto frame = [&] {
      b.frame([&](Context& ctx) {
        root(ctx, kWidgetsRegion, [&](Ui& ui) {
          first_rect = ui.add(TextEdit::singleline(first).with_id(Id::from("first"))).rect;
          second_rect = number
                            ? ui.add(DragValue(value).with_range(0, 1000)).rect
                            : ui.add(TextEdit::singleline(second).with_id(Id::from("second"))).rect;
        });
      });
    };
    frame();
    b.move_to(first_rect.center());
    b.press();
    b.release();
    frame();
    b.key(Key::End);
    b.text("1");
    b.move_to(second_rect.center());
    b.press();
    b.release();
    b.key(Key::A, Modifiers{false, true, false, true});
    b.text("7");
    b.text("2");
    frame();
    b.key(Key::Enter);
    frame();
    EXPECT_EQ(first, "a1");
    if (number)
      EXPECT_EQ(value, 72.0);
    else
      EXPECT_EQ(second, "72");
  }
}

// Three fields, the first with the focus: in one frame, a click on the second field (a text
// field, or a number drawn as a drag value, whose editor opens on the click), Ctrl+A, digits and
// Tab. The Tab moves on from the field the click focused, in a frame the click's frame asks for
// at once: frames with no further input end with every digit in the second field and the focus
// on the third.
TEST(TextEdit, ATabTypedBehindAFocusingClickMovesOnFromTheClickedField) {
  for (const bool number : {false, true}) {
    SCOPED_TRACE(number);
    NullBackend b;
    std::string first = "a", second = "b", third = "c";
    double value = 5;
    Rect first_rect, second_rect;
    const auto frame = [&] {
      return b.frame([&](Context& ctx) {
        root(ctx, kWidgetsRegion, [&](Ui& ui) {
          first_rect = ui.add(TextEdit::singleline(first).with_id(Id::from("first"))).rect;
          second_rect =
              ui.push_id("second", [&](Ui& cell) {
                  return number ? cell.add(DragValue(value).with_range(0, 1000)).rect
                                : cell.add(TextEdit::singleline(second).with_id(Id::from("second")))
                                      .rect;
                }).inner;
          ui.add(TextEdit::singleline(third).with_id(Id::from("third")));
        });
      });
    };
    frame();
    b.move_to(first_rect.center());
    b.press();
    b.release();
    frame();
    ASSERT_TRUE(b.ctx().memory().has_focus(Id::from("first")));
    b.move_to(second_rect.center());
    b.press();
    b.release();
    b.key(Key::A, Modifiers{false, true, false, true});
    b.text("7");
    b.text("2");
    b.key(Key::Tab);
    EXPECT_EQ(frame().repaint_after, std::optional<double>(0.0)) << "the Tab's frame is asked for";
    std::optional<double> asked = 0.0;
    for (int i = 0; i < 3 && asked; ++i) asked = frame().repaint_after;
    EXPECT_FALSE(asked) << "the frames end asking for none";
    EXPECT_TRUE(b.ctx().memory().has_focus(Id::from("third")));
    EXPECT_EQ(first, "a");
    if (number)
      EXPECT_EQ(value, 72.0);
    else
      EXPECT_EQ(second, "72");
    EXPECT_EQ(third, "c");
  }
}

// Two numbers side by side in one ui: each is clicked, Ctrl+A and digits typed, in the frames
// after the click, in the click's frame, or both numbers' clicks and keys in one input; Enter
// ends the second. Each editor stays its number's while the other opens and closes around it,
// and each number takes its own digits.
TEST(DragValue, NumbersSideBySideTakeTheirOwnDigits) {
  enum class Typed { AfterTheClick, WithTheClick, BothInOneInput };
  for (const Typed typed : {Typed::AfterTheClick, Typed::WithTheClick, Typed::BothInOneInput}) {
    SCOPED_TRACE(static_cast<int>(typed));
    NullBackend b;
    double width = 1920, height = 1080;
    Rect width_rect, height_rect;
    const auto frame = [&] {
      return b.frame([&](Context& ctx) {
        root(ctx, kWidgetsRegion, [&](Ui& ui) {
          width_rect = ui.add(DragValue(width).with_range(0, 100000)).rect;
          height_rect = ui.add(DragValue(height).with_range(0, 100000)).rect;
        });
      });
    };
    const auto click_and_type = [&](Rect at, std::string_view digits) {
      b.move_to(at.center());
      b.press();
      b.release();
      if (typed == Typed::AfterTheClick) frame();
      b.key(Key::A, Modifiers{false, true, false, true});
      for (const char c : digits) b.text(std::string(1, c));
      if (typed != Typed::BothInOneInput) frame();
    };
    frame();
    click_and_type(width_rect, "801");
    click_and_type(height_rect, "601");
    b.key(Key::Enter);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(width, 801.0);
    EXPECT_EQ(height, 601.0);
  }
}

TEST(TextEdit, InputMethodPreeditShowsUntilCommitted) {
  TextEditFixture f;
  f.focus();
  f.b.text("ab");
  f.b.key(Key::ArrowLeft);
  f.frame();
  f.b.ime(event::Ime::Kind::Enabled);
  f.b.ime(event::Ime::Kind::Preedit, "\xE3\x81\xAB");  // に
  f.frame();
  EXPECT_EQ(f.text, "ab");
  EXPECT_EQ(f.state().preedit, "\xE3\x81\xAB");
  // The backend is told where the caret is, for the candidate window.
  ASSERT_TRUE(f.b.last_output().platform_output.ime.has_value());
  EXPECT_TRUE(f.rect.contains_rect(f.b.last_output().platform_output.ime->cursor_rect));
  f.b.ime(event::Ime::Kind::Commit, "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  f.frame();
  EXPECT_EQ(f.text,
            "a\xE6\x97\xA5\xE6\x9C\xAC"
            "b");
  EXPECT_TRUE(f.state().preedit.empty());
  EXPECT_EQ(f.state().cursor, 7u);
}

TEST(TextEdit, UndoAndRedoStepThroughRunsOfTypingAndSingleEdits) {
  TextEditFixture f;
  f.focus();
  const Modifiers cmd{false, true, false, true}, cmd_shift{false, true, true, true};
  auto step = [&](Key k, Modifiers m) {
    f.b.key(k, m);
    f.frame();
  };
  // A run of typing over several frames is one step; a caret move ends it.
  for (const char* t : {"he", "llo", " wo"}) {
    f.b.text(t);
    f.frame();
  }
  f.b.key(Key::ArrowLeft);
  f.b.key(Key::ArrowRight);
  f.b.text("rld");
  f.frame();
  // A paste is a step of its own; so is a run of backspaces.
  f.b.push(event::Paste{"!!"});
  f.frame();
  f.b.key(Key::Backspace);
  f.b.key(Key::Backspace);
  f.b.key(Key::Backspace);
  f.frame();
  ASSERT_EQ(f.text, "hello worl");
  const std::vector<std::string> back = {"hello world!!", "hello world", "hello wo", ""};
  for (const std::string& want : back) {
    step(Key::Z, cmd);
    EXPECT_EQ(f.text, want);
  }
  step(Key::Z, cmd);  // nothing left to undo
  EXPECT_EQ(f.text, "");
  step(Key::Z, cmd_shift);
  EXPECT_EQ(f.text, "hello wo");
  step(Key::Y, cmd);
  EXPECT_EQ(f.text, "hello world");
  EXPECT_EQ(f.state().cursor, f.text.size());
  // A new edit drops what was undone.
  f.b.text("?");
  f.frame();
  step(Key::Y, cmd);
  EXPECT_EQ(f.text, "hello world?");
  // A pause of more than a second starts a new step within typing.
  f.b.advance_time(2.0);
  f.b.text("x");
  f.frame();
  step(Key::Z, cmd);
  EXPECT_EQ(f.text, "hello world?");
  // Text the program sets is not undone into the field's earlier states.
  f.text = "set by the program";
  f.frame();
  step(Key::Z, cmd);
  EXPECT_EQ(f.text, "set by the program");
}

TEST(TextEdit, UndoHistoryOfLargeTextsKeepsWithinItsByteBudget) {
  // Each paste is a step holding the whole text before it: the history drops its oldest steps to
  // stay within the field's budget (lowered here from its 16 MiB), and the newest still undoes.
  TextEditFixture f;
  f.multiline = true;
  f.focus();
  f.b.ctx().data().get_temp_mut_or_default<TextEditState>(Id::from("field")).max_undo_bytes =
      20'000;
  const std::string block(1000, 'x');
  for (int i = 0; i < 8; ++i) {
    f.b.push(event::Paste{block});
    f.frame();
  }
  const TextEditState st = f.state();
  std::size_t bytes = 0;
  for (const TextEditSnapshot& u : st.undo) bytes += u.text.size();
  EXPECT_LE(bytes, 20'000u);
  // The steps hold the texts before each paste, 0 to 7,000 bytes, 28,000 together: the newest
  // three (7,000 + 6,000 + 5,000) fit.
  EXPECT_EQ(st.undo.size(), 3u);
  f.b.key(Key::Z, Modifiers{false, true, false, true});
  f.frame();
  EXPECT_EQ(f.text.size(), 7 * block.size());
}

TEST(TextEdit, CaretMovesAndDeletesWholeGraphemeClusters) {
  // e + combining acute (3 bytes), a thumbs-up with a skin tone (8), the flag of France (two
  // regional indicators, 8), "x": the boundaries after each cluster by the rules of UAX #29.
  const std::string text =
      "e\xCC\x81"
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
      "x";
  const std::vector<std::size_t> stops = {0, 3, 11, 19, 20};
  TextEditFixture f;
  f.text = text;
  f.focus();
  f.b.key(Key::Home);
  f.frame();
  for (std::size_t i = 1; i < stops.size(); ++i) {
    f.b.key(Key::ArrowRight);
    f.frame();
    EXPECT_EQ(f.state().cursor, stops[i]);
  }
  for (std::size_t i = stops.size() - 1; i-- > 0;) {
    f.b.key(Key::ArrowLeft);
    f.frame();
    EXPECT_EQ(f.state().cursor, stops[i]);
  }
  // Delete from the start takes "e" with its accent; backspace from the end takes "x" and then
  // the whole flag.
  f.b.key(Key::Delete);
  f.frame();
  EXPECT_EQ(f.text, text.substr(3));
  f.b.key(Key::End);
  f.b.key(Key::Backspace);
  f.b.key(Key::Backspace);
  f.frame();
  EXPECT_EQ(f.text, text.substr(3, 8));
  // A click inside a cluster puts the caret at its start, never between its code points.
  f.text = text;
  f.frame();
  for (int k = 0; k < 40; ++k) {
    f.b.move_to({f.rect.min.x + 4.0f + float(k), f.rect.center().y});
    f.b.press();
    f.frame();
    f.b.release();
    f.frame();
    std::size_t c = f.state().cursor;
    EXPECT_TRUE(std::find(stops.begin(), stops.end(), c) != stops.end()) << c;
  }
}

TEST(Focus, TabAndShiftTabWalkTheFocusableWidgetsInOrderAndWrap) {
  NullBackend b;
  std::string texts[3];
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    ui.add(TextEdit::singleline(texts[0]).with_id(Id::from("a")));
    ui.label("not a stop");
    ui.add(TextEdit::singleline(texts[1]).with_id(Id::from("b")));
    ui.button("button");
    ui.add(TextEdit::singleline(texts[2]).with_id(Id::from("c")));
  });
  const Modifiers shift{false, false, true, false};
  auto tab = [&](Modifiers m = {}) {
    b.key(Key::Tab, m);
    b.frame(ui_fn);
    b.frame(ui_fn);
  };
  b.frame(ui_fn);
  EXPECT_FALSE(b.ctx().memory().focused().has_value());
  tab();  // no focus yet: the first stop
  EXPECT_EQ(b.ctx().memory().focused(), Id::from("a"));
  b.text("one");
  b.frame(ui_fn);
  tab();
  EXPECT_EQ(b.ctx().memory().focused(), Id::from("b"));
  tab();  // the button is a stop too
  Id button_id = *b.ctx().memory().focused();
  EXPECT_NE(button_id, Id::from("b"));
  EXPECT_NE(button_id, Id::from("c"));
  tab();
  EXPECT_EQ(b.ctx().memory().focused(), Id::from("c"));
  b.text("three");
  b.frame(ui_fn);
  tab();  // past the last: back to the first
  EXPECT_EQ(b.ctx().memory().focused(), Id::from("a"));
  tab(shift);  // before the first: the last
  EXPECT_EQ(b.ctx().memory().focused(), Id::from("c"));
  tab(shift);
  EXPECT_EQ(b.ctx().memory().focused(), button_id);
  tab(shift);
  EXPECT_EQ(b.ctx().memory().focused(), Id::from("b"));
  b.text("two");
  b.frame(ui_fn);
  EXPECT_EQ(texts[0], "one");
  EXPECT_EQ(texts[1], "two");
  EXPECT_EQ(texts[2], "three");
  // With no focus, shift+Tab starts from the last stop.
  b.key(Key::Escape);
  b.frame(ui_fn);
  tab(shift);
  EXPECT_EQ(b.ctx().memory().focused(), Id::from("c"));
}

TEST(TextEdit, UnfocusedFieldIgnoresTypingAndMultilineKeepsNewlines) {
  TextEditFixture f;
  f.frame();
  f.b.text("ignored");
  f.frame();
  EXPECT_EQ(f.text, "");
  EXPECT_FALSE(f.b.last_output().platform_output.ime.has_value());
  TextEditFixture m;
  m.multiline = true;
  m.focus();
  m.b.text("one");
  m.b.key(Key::Enter);
  m.b.text("two");
  m.frame();
  EXPECT_EQ(m.text, "one\ntwo");
  m.b.key(Key::Home);
  m.b.text(">");
  m.frame();
  EXPECT_EQ(m.text, "one\n>two");
  // Up from just after ">" lands after the first character of the row above; down again
  // returns, and down from the last row goes to the end.
  m.b.key(Key::ArrowUp);
  m.b.text("|");
  m.frame();
  EXPECT_EQ(m.text, "o|ne\n>two");
  m.b.key(Key::ArrowDown);
  m.b.key(Key::ArrowDown);
  m.b.text("!");
  m.frame();
  EXPECT_EQ(m.text, "o|ne\n>two!");
}

TEST(ComboBox, OpensAndSelectsAChoice) {
  NullBackend b;
  std::size_t selected = 0;
  Rect box;
  std::vector<Rect> items;
  bool changed = false;
  const std::vector<std::string> names = {"normal", "fixedRatio", "fixedSize"};
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    items.clear();
    auto r = ComboBox(Id::from("style"), names[selected]).show_ui(ui, [&](Ui& ui) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        Response it = ui.selectable_label(i == selected, names[i]);
        items.push_back(it.rect);
        if (it.clicked()) {
          changed = true;
          selected = i;
          ui.close_menu();
        }
      }
    });
    box = r.response.rect;
  });
  b.frame(ui_fn);
  b.click(box.center(), ui_fn);
  b.frame(ui_fn);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_GE(items[0].min.y, box.max.y);  // below the box
  b.click(items[2].center(), ui_fn);
  EXPECT_TRUE(changed);
  EXPECT_EQ(selected, 2u);
  b.frame(ui_fn);
  EXPECT_TRUE(items.empty());  // closed
}

TEST(Popup, ClosesOnEscapeAndOnClickOutside) {
  NullBackend b;
  Rect opener;
  bool shown = false;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, kWidgetsRegion, [&](Ui& ui) {
      Response r = ui.button("Menu");
      opener = r.rect;
      Id pid = Id::from("popup");
      if (r.clicked()) ctx.memory().toggle_popup(pid);
      shown = false;
      popup_below_widget(ui, pid, r, [&](Ui& ui) {
        shown = true;
        ui.label("inside");
      });
    });
  };
  b.frame(ui_fn);
  b.click(opener.center(), ui_fn);
  EXPECT_TRUE(shown);
  b.key(Key::Escape);
  b.frame(ui_fn);
  b.frame(ui_fn);
  EXPECT_FALSE(shown);
  b.click(opener.center(), ui_fn);
  EXPECT_TRUE(shown);
  b.click({700, 500}, ui_fn);
  b.frame(ui_fn);
  EXPECT_FALSE(shown);
  // A second click on the opener closes it.
  b.click(opener.center(), ui_fn);
  EXPECT_TRUE(shown);
  b.click(opener.center(), ui_fn);
  b.frame(ui_fn);
  EXPECT_FALSE(shown);
}

TEST(Menu, ButtonInsideRunsAndClosesTheMenu) {
  NullBackend b;
  Rect file, open_item;
  int opened = 0;
  bool menu_open = false;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    menu_bar(ui, [&](Ui& ui) {
      auto m = menu_button(ui, "File", [&](Ui& ui) {
        Response r = ui.button("Open");
        open_item = r.rect;
        if (r.clicked()) {
          ++opened;
          ui.close_menu();
        }
      });
      file = m.response.rect;
      menu_open = m.inner;
    });
  });
  b.frame(ui_fn);
  b.click(file.center(), ui_fn);
  EXPECT_TRUE(menu_open);
  b.click(open_item.center(), ui_fn);
  EXPECT_EQ(opened, 1);
  b.frame(ui_fn);
  EXPECT_FALSE(menu_open);
}

TEST(Menu, ClosesInTheFrameItsItemIsChosenAndLeavesTheNextPressToWhatLiesBeneath) {
  // A button in the background right under the menu's item: once the item is chosen, the menu
  // is neither drawn in that frame nor in the way of the next press.
  NullBackend b;
  Rect file, open_item;
  std::optional<Rect> beneath_at;
  int opened = 0, beneath = 0;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, kWidgetsRegion, [&](Ui& ui) {
      menu_bar(ui, [&](Ui& ui) {
        file = menu_button(ui, "File", [&](Ui& ui) {
                 Response r = ui.button("Open");
                 open_item = r.rect;
                 if (r.clicked()) {
                   ++opened;
                   ui.close_menu();
                 }
               }).response.rect;
      });
    });
    if (beneath_at) {
      root(ctx, *beneath_at, [&](Ui& ui) { beneath += ui.button("Beneath").clicked() ? 1 : 0; });
    }
  };
  b.frame(ui_fn);
  b.click(file.center(), ui_fn);
  beneath_at = Rect::from_min_size(open_item.center() - Vec2{4.0f, 4.0f}, {200.0f, 100.0f});
  b.frame(ui_fn);
  const ColorImage closed_look = [&] {
    NullBackend other;
    auto only_beneath = [&](Context& ctx) {
      root(ctx, kWidgetsRegion, [&](Ui& ui) {
        menu_bar(ui, [&](Ui& ui) { (void)menu_button(ui, "File", [](Ui&) {}); });
      });
      root(ctx, *beneath_at, [&](Ui& ui) { (void)ui.button("Beneath"); });
    };
    other.frame(only_beneath);
    other.frame(only_beneath);
    return other.render(Color32::white());
  }();
  const Vec2 at = open_item.center();
  b.click(at, ui_fn);
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(beneath, 0);
  // Below the bar (its title still shows the menu open: it was drawn before the choice).
  const ColorImage chosen_look = b.render(Color32::white());
  std::size_t differing = 0;
  for (auto y = std::size_t(std::ceil(file.max.y)); y < closed_look.height(); ++y)
    for (std::size_t x = 0; x < closed_look.width(); ++x)
      differing += chosen_look.at(x, y) != closed_look.at(x, y);
  EXPECT_EQ(differing, 0u);
  // One press and release where the item was, with no frame of hovering first.
  b.press();
  b.frame(ui_fn);
  b.release();
  b.frame(ui_fn);
  EXPECT_EQ(beneath, 1);
  EXPECT_EQ(opened, 1);
}

TEST(Popup, SizesToItsContentsNotToTheWindowEdge) {
  // On an 800-point screen, menus opened near the left edge: a menu of short items takes the
  // menu width, one with a long item the long item's width, and every item fills that width.
  struct Case {
    const char* name;
    std::vector<std::string> items;
    bool menu_width;  // every item fits the menu width
  };
  const std::vector<Case> cases = {
      {"short", {"Open", "Save"}, true},
      {"long", {"Open", "Export a flattened copy as a picture"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NullBackend b;
    Rect file;
    std::vector<Rect> items;
    auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
      items.clear();
      auto m = menu_button(ui, "File", [&](Ui& ui) {
        for (const std::string& it : c.items) items.push_back(ui.button(it).rect);
      });
      file = m.response.rect;
    });
    b.frame(ui_fn);
    b.click(file.center(), ui_fn);
    b.frame(ui_fn);
    ASSERT_EQ(items.size(), c.items.size());
    const float menu_width = Style{}.spacing.menu_width;
    float widest = 0.0f;
    for (const Rect& r : items) widest = std::max(widest, r.width());
    EXPECT_GE(widest, menu_width);
    EXPECT_LT(items[0].max.x, 500.0f);
    for (const Rect& r : items) {
      EXPECT_EQ(r.min.x, items[0].min.x);
      EXPECT_EQ(r.max.x, items[0].max.x);
    }
    if (c.menu_width) {
      EXPECT_EQ(widest, menu_width);
    }
  }
}

TEST(ComboBox, ListIsAsWideAsTheBoxOrItsWidestChoice) {
  // Short choices: the list takes the menu width; a long one: the list grows to show it whole.
  const std::vector<std::vector<std::string>> cases = {
      {"normal", "fixedRatio"}, {"normal", "a fixed size taken from the front image"}};
  for (const auto& names : cases) {
    SCOPED_TRACE(names[1]);
    NullBackend b;
    Rect box;
    float widest = 0.0f;
    auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
      box = ComboBox(Id::from("style"), names[0])
                .show_ui(ui,
                         [&](Ui& ui) {
                           for (std::size_t i = 0; i < names.size(); ++i)
                             widest = std::max(widest,
                                               ui.selectable_label(i == 0, names[i]).rect.width());
                         })
                .response.rect;
    });
    b.frame(ui_fn);
    b.click(box.center(), ui_fn);
    b.frame(ui_fn);
    const Id area = Id::from("style").with("popup").with("area");
    std::optional<AreaState> st;
    b.frame([&](Context& ctx) {
      ui_fn(ctx);
      st = ctx.data().get_persisted<AreaState>(area);
    });
    ASSERT_TRUE(st.has_value());
    // The box's width, the menu width or the widest choice, plus the frame's margins.
    const Style style;
    const float margins = style.spacing.menu_margin.sum().x;
    const float expected =
        std::max({box.width(), style.spacing.menu_width + margins, widest + margins});
    EXPECT_NEAR(st->size.x, expected, 0.5f);
    EXPECT_LT(st->size.x, 500.0f);
  }
}

TEST(Window, MovesCollapsesAndCloses) {
  NullBackend b;
  bool open = true;
  std::optional<InnerResponse<bool>> shown;
  float title_h = 0;
  auto ui_fn = [&](Context& ctx) {
    title_h = ctx.fonts()->row_height(ctx.style().font(TextStyle::Heading));
    shown = Window("Layers")
                .with_open(open)
                .with_default_pos({64, 64})
                .with_default_size({200, 100})
                .show(ctx, [](Ui& ui) { ui.label("body"); });
  };
  b.frame(ui_fn);
  ASSERT_TRUE(shown.has_value());
  Rect r0 = shown->response.rect;
  EXPECT_EQ(r0.min, Vec2(64, 64));
  // The content starts inside the 6-point margin; the title row is the heading's height.
  float title_y = 70 + std::max(title_h, 18.0f) / 2;
  // Drag on the title text (not a widget that senses the pointer): the window follows.
  b.drag({120, title_y}, {220, title_y + 50}, ui_fn);
  b.frame(ui_fn);
  EXPECT_EQ(shown->response.rect.min, Vec2(164, 114));
  // The collapse toggle is the first item of the title row.
  b.click({170 + 7, title_y + 50}, ui_fn);
  b.frame(ui_fn);
  EXPECT_FALSE(shown->inner);
  EXPECT_LT(shown->response.rect.height(), r0.height());
  // The close button sits at the right end of the title row (200 wide from x = 170).
  b.click({170 + 200 - 3, title_y + 50}, ui_fn);
  EXPECT_FALSE(open);
  b.frame(ui_fn);
  EXPECT_FALSE(shown.has_value());
}

TEST(Window, PressBringsItToTheFrontForHitTesting) {
  NullBackend b;
  int clicks_a = 0, clicks_b = 0;
  auto ui_fn = [&](Context& ctx) {
    Window("A").with_default_pos({50, 50}).with_resizable(false).with_title_bar(false).show(
        ctx, [&](Ui& ui) {
          clicks_a += ui.add(Button("a").with_min_size({100, 100})).clicked();
        });
    Window("B")
        .with_default_pos({100, 100})
        .with_resizable(false)
        .with_title_bar(false)
        .show(ctx, [&](Ui& ui) {
          clicks_b += ui.add(Button("b").with_min_size({100, 100})).clicked();
        });
  };
  b.frame(ui_fn);
  b.frame(ui_fn);
  // The overlap: B was shown last, so it is on top.
  b.click({140, 140}, ui_fn);
  EXPECT_EQ(clicks_b, 1);
  EXPECT_EQ(clicks_a, 0);
  // A press on A's free part raises it; then the overlap belongs to A.
  b.click({60, 60}, ui_fn);
  EXPECT_EQ(clicks_a, 1);
  b.click({140, 140}, ui_fn);
  EXPECT_EQ(clicks_a, 2);
  EXPECT_EQ(clicks_b, 1);
}

TEST(ColorPicker, SquareAndHueBarSetTheColour) {
  NullBackend b;
  Rgba c{1, 0, 0, 1};
  bool changed = false;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) { changed |= color_picker(ui, c, true); });
  b.frame(ui_fn);
  // The square spans (10, 20)-(130, 140): the middle of its left edge is grey 0.5.
  b.click({10, 80}, ui_fn);
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(c.r, 0.5f);
  EXPECT_FLOAT_EQ(c.g, 0.5f);
  EXPECT_FLOAT_EQ(c.b, 0.5f);
  // The top-right corner is the full hue, still red although the grey had no hue of its own.
  b.click({130, 20}, ui_fn);
  EXPECT_EQ(c, (Rgba{1, 0, 0, 1}));
  // The hue bar below (3 points of spacing): its middle is cyan.
  b.click({70, 151}, ui_fn);
  EXPECT_FLOAT_EQ(c.r, 0.0f);
  EXPECT_FLOAT_EQ(c.g, 1.0f);
  EXPECT_FLOAT_EQ(c.b, 1.0f);
  // The alpha bar below that: a quarter of the way gives alpha 0.25.
  b.click({40, 170}, ui_fn);
  EXPECT_FLOAT_EQ(c.a, 0.25f);
  EXPECT_EQ(to_color32(c), Color32::from_rgba_unmultiplied(0, 255, 255, 64));
}

TEST(ColorPicker, HsvRoundTrips) {
  const float samples[][3] = {
      {1, 0, 0}, {0.2f, 0.4f, 0.6f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0.9f, 0.1f, 0.8f}};
  for (const auto& s : samples) {
    float h, sat, v, r, g, bl;
    rgb_to_hsv(s[0], s[1], s[2], h, sat, v);
    hsv_to_rgb(h, sat, v, r, g, bl);
    EXPECT_NEAR(r, s[0], 1e-6);
    EXPECT_NEAR(g, s[1], 1e-6);
    EXPECT_NEAR(bl, s[2], 1e-6);
  }
}

TEST(DragAndDrop, PayloadArrivesAtTheZoneItIsReleasedOver) {
  NullBackend b;
  std::vector<Rect> sources(2);
  Rect zone;
  std::optional<int> dropped;
  bool dragging_seen = false;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, kWidgetsRegion, [&](Ui& ui) {
      for (int i = 0; i < 2; ++i) {
        sources[std::size_t(i)] =
            ui.dnd_drag_source(Id::from("item").with(i), i + 100, [&](Ui& ui) {
                ui.add(Label("item " + std::to_string(i)).wrap_mode(false));
              }).rect;
      }
      ui.add_space(40);
      auto [r, payload] = ui.dnd_drop_zone<int>([](Ui& ui) {
        ui.add(Button("drop here").with_min_size({200, 60}));
      });
      zone = r.rect;
      if (payload) dropped = payload;
      dragging_seen |= ctx.dragged_payload<int>().has_value();
    });
  };
  b.frame(ui_fn);
  b.drag(sources[1].center(), zone.center(), ui_fn);
  EXPECT_TRUE(dragging_seen);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(*dropped, 101);
  // Released elsewhere: nothing is dropped, and the payload is gone.
  dropped.reset();
  b.drag(sources[0].center(), {700, 10}, ui_fn);
  EXPECT_FALSE(dropped.has_value());
  EXPECT_FALSE(b.ctx().dragged_payload<int>().has_value());
}

TEST(Tooltip, ShowsAfterTheDelay) {
  NullBackend b;
  Rect rect;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, kWidgetsRegion,
         [&](Ui& ui) { rect = ui.button("Hover me").on_hover_text("Explains").rect; });
  };
  auto has_tooltip = [&] {
    for (const ClippedShape& s : b.last_output().shapes) {
      if (auto* t = std::get_if<shape::TextShape>(&s.shape.v); t && t->galley->text == "Explains")
        return true;
    }
    return false;
  };
  b.frame(ui_fn);
  b.move_to(rect.center());
  const FullOutput& out = b.frame(ui_fn);
  EXPECT_FALSE(has_tooltip());
  EXPECT_TRUE(out.repaint_after.has_value());  // to show it when the delay is over
  b.advance_time(0.6);
  b.frame(ui_fn);
  EXPECT_TRUE(has_tooltip());
}

}  // namespace
}  // namespace corvanthel_uikit

namespace corvanthel_uikit {
namespace {

TEST(Window, CornerGripResizes) {
  NullBackend b;
  Rect rect;
  auto ui_fn = [&](Context& ctx) {
    rect = Window("Resizable")
               .with_default_pos({100, 100})
               .with_default_size({200, 100})
               .with_title_bar(false)
               .show(ctx, [](Ui&) {})
               ->response.rect;
  };
  b.frame(ui_fn);
  b.frame(ui_fn);
  Rect before = rect;
  b.drag(before.max - Vec2{2, 2}, before.max + Vec2{48, 28}, ui_fn);
  b.frame(ui_fn);
  EXPECT_EQ(rect.min, before.min);
  EXPECT_FLOAT_EQ(rect.width(), before.width() + 50);
  EXPECT_FLOAT_EQ(rect.height(), before.height() + 30);
}

TEST(Containers, CollapsingHeaderTogglesItsBody) {
  NullBackend b;
  Rect header;
  bool body = false;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    body = false;
    header = collapsing_header(ui, "Advanced", false, [&](Ui& ui) {
               body = true;
               ui.label("inside");
             }).response.rect;
  });
  b.frame(ui_fn);
  EXPECT_FALSE(body);
  b.click(header.center(), ui_fn);
  b.frame(ui_fn);
  EXPECT_TRUE(body);
  b.click(header.center(), ui_fn);
  b.frame(ui_fn);
  EXPECT_FALSE(body);
}

TEST(Containers, ContextMenuOpensOnSecondaryClickAtThePointer) {
  NullBackend b;
  Rect target, item;
  int chosen = 0;
  auto ui_fn = in_root(kWidgetsRegion, [&](Ui& ui) {
    Response r = ui.add(Button("Layer").with_sense(Sense::click_()).with_min_size({200, 40}));
    target = r.rect;
    item = Rect::nothing();
    r.context_menu([&](Ui& ui) {
      Response close = ui.button("Close");
      item = close.rect;
      if (close.clicked()) {
        ++chosen;
        ui.close_menu();
      }
    });
  });
  b.frame(ui_fn);
  b.click(target.center(), ui_fn);
  b.frame(ui_fn);
  EXPECT_FALSE(item.is_positive());  // a primary click opens nothing
  b.click(target.center() + Vec2{30, 5}, ui_fn, PointerButton::Secondary);
  b.frame(ui_fn);
  ASSERT_TRUE(item.is_positive());
  // The menu's frame starts at the pointer; its first item sits inside the menu margin.
  EXPECT_FLOAT_EQ(item.min.x, target.center().x + 30 + 6);
  b.click(item.center(), ui_fn);
  b.frame(ui_fn);
  EXPECT_EQ(chosen, 1);
  EXPECT_FALSE(item.is_positive());
}

TEST(Containers, ASubmenuOfAMenuAtTheRightEdgeOpensToTheLeftOnScreen) {
  // An 800-point screen; the menu opens 120 points from its right edge, too close for the
  // submenu beside it.
  NullBackend b;
  Rect target, title, sub_item;
  int chosen = 0;
  auto ui_fn = in_root(Rect{{0, 0}, {800, 600}}, [&](Ui& ui) {
    ui.add_space(100.0f);
    Response r = ui.add(Button("Row").with_sense(Sense::click_()).with_min_size({790, 40}));
    target = r.rect;
    title = sub_item = Rect::nothing();
    r.context_menu([&](Ui& menu) {
      const auto opened = submenu_button(menu, "More", [&](Ui& sub) {
        Response pick = sub.button("Pick");
        sub_item = pick.rect;
        if (pick.clicked()) {
          ++chosen;
          sub.close_menu();
        }
      });
      title = opened.response.rect;
    });
  });
  b.frame(ui_fn);
  b.click({680.0f, target.center().y}, ui_fn, PointerButton::Secondary);
  b.frame(ui_fn);
  ASSERT_TRUE(title.is_positive());
  b.click(title.center(), ui_fn);
  b.frame(ui_fn);
  ASSERT_TRUE(sub_item.is_positive());
  EXPECT_LE(sub_item.max.x, 800.0f);
  EXPECT_LE(sub_item.max.x, title.min.x);  // to the left of the menu
  b.click(sub_item.center(), ui_fn);
  b.frame(ui_fn);
  EXPECT_EQ(chosen, 1);
}

TEST(Hyperlink, ClickAsksThePlatformToOpenIt) {
  NullBackend b;
  Rect rect;
  auto ui_fn = in_root(kWidgetsRegion,
                       [&](Ui& ui) { rect = ui.hyperlink("https://example.org/help").rect; });
  b.frame(ui_fn);
  b.move_to(rect.center());
  b.frame(ui_fn);
  b.press();
  b.frame(ui_fn);
  b.release();
  const FullOutput& out = b.frame(ui_fn);
  EXPECT_EQ(out.platform_output.open_url, "https://example.org/help");
  EXPECT_EQ(out.platform_output.cursor_icon, CursorIcon::PointingHand);
}

// A line of text anchored at its left is laid out only as far as its painter's clip shows; what
// is anchored elsewhere, or holds several lines, is laid out whole.
TEST(Painter, LineAnchoredLeftIsLaidOutAsFarAsTheClipShows) {
  const std::string line(20'000, 'n');
  const std::string lines = std::string(2000, 'n') + "\n" + std::string(2000, 'm');
  struct Case {
    const char* what;
    const std::string* text;
    Align2 anchor;
    float x;
    std::size_t bytes;
  };
  // A clip 200 points wide, a font of 10 points: 64 characters more than 32 to each em.
  const Case cases[] = {
      {"from the clip's left edge", &line, Align2::left_center(), 0.0f, 64 + 32 * 20},
      {"from its middle", &line, Align2::left_top(), 100.0f, 64 + 32 * 10},
      {"past its right edge", &line, Align2::left_center(), 250.0f, 64},
      {"anchored at its right", &line, Align2::right_center(), 200.0f, line.size()},
      {"centred", &line, Align2::center_center(), 100.0f, line.size()},
      {"several lines", &lines, Align2::left_top(), 0.0f, lines.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NullBackend b;
    Rect drawn;
    const FullOutput& out = b.frame([&](Context& ctx) {
      const Painter p(ctx, LayerId::background(), Rect{{0, 0}, {200, 100}});
      drawn = p.text({c.x, 50}, c.anchor, *c.text, {10.0f, FontFamily::proportional()},
                     Color32::white());
    });
    std::vector<const shape::TextShape*> texts;
    for (const auto& cs : out.shapes)
      if (const auto* t = std::get_if<shape::TextShape>(&cs.shape.v)) texts.push_back(t);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->galley->text, c.text->substr(0, c.bytes));
    EXPECT_NEAR(drawn.width(), texts[0]->galley->size().x, 0.01f);
  }
}

}  // namespace
}  // namespace corvanthel_uikit
