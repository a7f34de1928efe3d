#include "state/hold_keys.hpp"

#include <gtest/gtest.h>

#include <map>

#include "corvanthel_uikit/null_backend.hpp"
#include "widgets/shortcuts.hpp"

namespace hold_keys_test {
namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;
using hold_keys::Temporary;
using ui::Key;

// Frames with keys held and the primary button as given; each frame asks `fn`.
struct Keys {
  ui::NullBackend backend;
  std::map<std::string, std::string, std::less<>> overrides;
  hold_keys::Overrides lookup() {
    return [this](std::string_view id) -> std::optional<std::string> {
      auto it = overrides.find(id);
      if (it == overrides.end()) return std::nullopt;
      return it->second;
    };
  }
  void down(Key k) { backend.push(ui::event::KeyEvent{k, true, false, mods}); }
  void up(Key k) { backend.push(ui::event::KeyEvent{k, false, false, mods}); }
  void set(ui::Modifiers m) {
    mods = m;
    backend.set_modifiers(m);
  }
  template <class F>
  auto run(F f) {
    decltype(f(backend.ctx())) result{};
    backend.frame([&](ui::Context& ctx) { result = f(ctx); });
    return result;
  }
  std::optional<Temporary> held() {
    return run([&](ui::Context& c) { return hold_keys::held_tool(c, lookup()); });
  }
  std::optional<Temporary> frame(bool suppress = false) {
    return run([&](ui::Context& c) { return hold_keys::for_frame(c, lookup(), suppress); });
  }
  ui::Modifiers mods;
};

constexpr ui::Modifiers kCmd{.ctrl = true, .command = true};
constexpr ui::Modifiers kCmdAlt{.alt = true, .ctrl = true, .command = true};

TEST(HeldTool, PicksTheBindingWithTheMostModifiers) {
  struct Case {
    ui::Modifiers mods;
    std::vector<Key> keys;
    std::map<std::string, std::string, std::less<>> overrides;
    std::optional<Temporary> want;
  } cases[] = {
      {{}, {Key::Space}, {}, Temporary::Hand},
      {kCmd, {Key::Space}, {}, Temporary::ZoomIn},
      {kCmdAlt, {Key::Space}, {}, Temporary::ZoomOut},
      {{.alt = true}, {Key::Space}, {}, Temporary::Hand},
      {{.shift = true}, {Key::Space}, {}, Temporary::Hand},
      {{.ctrl = true, .shift = true, .command = true}, {Key::Space}, {}, Temporary::ZoomIn},
      {{}, {Key::A}, {}, std::nullopt},
      // An empty override disables the binding; the others still work.
      {{}, {Key::Space}, {{"tools.temporary.hand", ""}}, std::nullopt},
      {kCmd, {Key::Space}, {{"tools.temporary.hand", ""}}, Temporary::ZoomIn},
      // "Z" gives Zoom In; Space + Z is a tie, and the first found (Hand) stays.
      {{}, {Key::Z}, {{"tools.temporary.zoomIn", "Z"}}, Temporary::ZoomIn},
      {{}, {Key::Space, Key::Z}, {{"tools.temporary.zoomIn", "Z"}}, Temporary::Hand},
      // An override that does not parse removes only its binding.
      {kCmd, {Key::Space}, {{"tools.temporary.zoomIn", "Cmd+Nope"}}, Temporary::Hand},
  };
  for (const Case& c : cases) {
    Keys k;
    k.overrides = c.overrides;
    k.set(c.mods);
    for (Key key : c.keys) k.down(key);
    EXPECT_EQ(k.held(), c.want) << c.keys.size() << " keys, " << c.overrides.size() << " overrides";
  }
}

TEST(HeldTool, NothingWhileAWidgetHasKeyboardFocus) {
  Keys k;
  k.down(Key::Space);
  auto r = k.run([&](ui::Context& c) {
    c.memory().request_focus(ui::Id::from("field"));
    return std::pair{hold_keys::held_tool(c, k.lookup()),
                     hold_keys::reposition_held(c, k.lookup())};
  });
  EXPECT_EQ(r.first, std::nullopt);
  EXPECT_FALSE(r.second);
}

TEST(ForFrame, AToolEngagedWithTheButtonDownStaysUntilTheButtonIsUp) {
  Keys k;
  k.down(Key::Space);
  EXPECT_EQ(k.frame(), Temporary::Hand);
  k.backend.press();
  EXPECT_EQ(k.frame(), Temporary::Hand);
  k.up(Key::Space);  // let go of Space mid-drag: the Hand stays
  EXPECT_EQ(k.frame(), Temporary::Hand);
  EXPECT_EQ(k.frame(), Temporary::Hand);
  k.backend.release();
  EXPECT_EQ(k.frame(), std::nullopt);
  // A tap with the button up engages only while the key is down.
  k.down(Key::Space);
  EXPECT_EQ(k.frame(), Temporary::Hand);
  k.up(Key::Space);
  EXPECT_EQ(k.frame(), std::nullopt);
}

TEST(ForFrame, KeysDuringADragAndSuppression) {
  // Dragging with the brush, then Space: the frame switches to the Hand.
  Keys brush;
  brush.backend.press();
  EXPECT_EQ(brush.frame(), std::nullopt);
  brush.down(Key::Space);
  EXPECT_EQ(brush.frame(), Temporary::Hand);
  // Suppressed (a marquee drag): Space engages nothing, before or after the first frame.
  Keys marquee;
  marquee.down(Key::Space);
  marquee.backend.press();
  EXPECT_EQ(marquee.frame(true), std::nullopt);
  EXPECT_EQ(marquee.frame(true), std::nullopt);
  // ... but repositions, with Cmd held too.
  marquee.set(kCmd);
  EXPECT_TRUE(
      marquee.run([&](ui::Context& c) { return hold_keys::reposition_held(c, marquee.lookup()); }));
  // A held tool engaged before the suppression persists while the button is down.
  Keys engaged;
  engaged.down(Key::Space);
  engaged.backend.press();
  EXPECT_EQ(engaged.frame(), Temporary::Hand);
  EXPECT_EQ(engaged.frame(true), Temporary::Hand);
}

TEST(RepositionHeld, FollowsTheHandKeyAlone) {
  Keys k;
  k.down(Key::Space);
  k.set(kCmdAlt);
  EXPECT_TRUE(k.run([&](ui::Context& c) { return hold_keys::reposition_held(c, k.lookup()); }));
  k.overrides["tools.temporary.hand"] = "";
  EXPECT_FALSE(k.run([&](ui::Context& c) { return hold_keys::reposition_held(c, k.lookup()); }));
  k.overrides["tools.temporary.hand"] = "H";
  EXPECT_FALSE(k.run([&](ui::Context& c) { return hold_keys::reposition_held(c, k.lookup()); }));
  k.down(Key::H);
  EXPECT_TRUE(k.run([&](ui::Context& c) { return hold_keys::reposition_held(c, k.lookup()); }));
}

}  // namespace
}  // namespace hold_keys_test
