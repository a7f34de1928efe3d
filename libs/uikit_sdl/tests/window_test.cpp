// SDL events become the toolkit's input; repaint requests wake the loop from other threads; a
// presented frame lands on the window the right way up; the renderer keeps texture updates; a
// frame drawn over the last one only where it changed gives what drawing it whole gives.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "window_fixture.hpp"

namespace {

namespace gfx = corvanthel_gfx;
namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;

TEST(EventLoop, SdlEventsBecomeToolkitEvents) {
  auto window = sdl_test::shared_window();
  ASSERT_TRUE(window);
  sdl::EventLoop loop;
  (void)loop.wait(0.0);
  (void)loop.take_input(*window);
  const Uint32 id = window->id();

  std::vector<SDL_Event> in;
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION, e.motion.windowID = id, e.motion.x = 12, e.motion.y = 34;
  in.push_back(e);
  e = {}, e.type = SDL_MOUSEBUTTONDOWN, e.button.windowID = id, e.button.button = SDL_BUTTON_RIGHT,
  e.button.x = 5, e.button.y = 6;
  in.push_back(e);
  e = {}, e.type = SDL_MOUSEWHEEL, e.wheel.windowID = id, e.wheel.preciseY = 1.0f, e.wheel.y = 1;
  in.push_back(e);
  e = {}, e.type = SDL_KEYDOWN, e.key.windowID = id, e.key.keysym.sym = SDLK_z,
  e.key.keysym.mod = KMOD_LSHIFT;
  in.push_back(e);
  e = {}, e.type = SDL_TEXTEDITING, e.edit.windowID = id;
  std::strcpy(e.edit.text, "ka");
  in.push_back(e);
  e = {}, e.type = SDL_TEXTINPUT, e.text.windowID = id;
  std::strcpy(e.text.text, "か");
  in.push_back(e);
  e = {}, e.type = SDL_TEXTINPUT, e.text.windowID = id;
  std::strcpy(e.text.text, "q");
  in.push_back(e);
  for (auto& ev : in) ASSERT_EQ(SDL_PushEvent(&ev), 1);
  // A dropped file: SDL frees the path it owns, so hand it a copy of its own.
  e = {}, e.type = SDL_DROPFILE, e.drop.windowID = id, e.drop.file = SDL_strdup("/tmp/a b.png");
  ASSERT_EQ(SDL_PushEvent(&e), 1);

  ASSERT_TRUE(loop.wait(0.0));
  const ui::RawInput input = loop.take_input(*window);
  ASSERT_EQ(input.events.size(), 9u);
  const auto& ev = input.events;
  EXPECT_EQ(std::get<ui::event::PointerMoved>(ev[0]).pos, ui::Vec2(12, 34));
  const auto& button = std::get<ui::event::PointerButtonEvent>(ev[1]);
  EXPECT_EQ(button.button, ui::PointerButton::Secondary);
  EXPECT_TRUE(button.pressed);
  EXPECT_EQ(button.pos, ui::Vec2(5, 6));
  EXPECT_GT(std::get<ui::event::Scroll>(ev[2]).delta.y, 0.0f);  // away from the user: content down
  const auto& key = std::get<ui::event::KeyEvent>(ev[3]);
  EXPECT_EQ(key.key, ui::Key::Z);
  EXPECT_TRUE(key.pressed && key.modifiers.shift && !key.modifiers.ctrl);
  EXPECT_EQ(std::get<ui::event::Ime>(ev[4]).kind, ui::event::Ime::Kind::Enabled);
  EXPECT_EQ(std::get<ui::event::Ime>(ev[5]).text, "ka");
  const auto& commit = std::get<ui::event::Ime>(ev[6]);
  EXPECT_EQ(commit.kind, ui::event::Ime::Kind::Commit);
  EXPECT_EQ(commit.text, "か");
  EXPECT_EQ(std::get<ui::event::Text>(ev[7]).text, "q");
  EXPECT_EQ(std::get<ui::event::FileDropped>(ev[8]).path, "/tmp/a b.png");
  EXPECT_EQ(input.screen_rect->max, ui::Vec2(320, 240));
  EXPECT_EQ(input.pixels_per_point, 1.0f);
  // Taken once.
  EXPECT_TRUE(loop.take_input(*window).events.empty());
}

TEST(EventLoop, ClipboardKeysComeAsTheirEventsInPlaceOfThePress) {
  auto window = sdl_test::shared_window();
  ASSERT_TRUE(window);
  sdl::EventLoop loop;
  (void)loop.wait(0.0);
  (void)loop.take_input(*window);
  const Uint32 id = window->id();
  const auto key = [&](SDL_Keycode k, Uint16 mod, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  const auto kinds = [](const ui::RawInput& input) {
    std::vector<std::string> out;
    for (const ui::Event& e : input.events) {
      if (const auto* k = std::get_if<ui::event::KeyEvent>(&e)) {
        out.push_back(std::to_string(int(k->key)) + (k->pressed ? " down" : " up"));
      } else if (const auto* p = std::get_if<ui::event::Paste>(&e)) {
        out.push_back("paste " + p->text);
      } else if (std::holds_alternative<ui::event::Copy>(e)) {
        out.emplace_back("copy");
      } else {
        out.emplace_back("other");
      }
    }
    return out;
  };
  const std::string v = std::to_string(int(ui::Key::V));
  const std::string ctrl = std::to_string(int(ui::Key::ControlLeft));
  // The text comes while a text field takes typing (the frame's output asks for text input).
  ui::PlatformOutput typing;
  typing.ime = ui::ImeOutput{};
  loop.apply(*window, typing, 1.0f);
  ASSERT_EQ(SDL_SetClipboardText("words"), 0);
  key(SDLK_LCTRL, KMOD_LCTRL, true);
  key(SDLK_v, KMOD_LCTRL | KMOD_LSHIFT, true);
  key(SDLK_v, KMOD_LCTRL | KMOD_LSHIFT, false);
  key(SDLK_c, KMOD_LCTRL, true);
  ASSERT_TRUE(loop.wait(0.0));
  EXPECT_EQ(kinds(loop.take_input(*window)),
            (std::vector<std::string>{ctrl + " down", "paste words", v + " up", "copy"}));
  // Without one the clipboard is not asked for text: the paste is the image paste's.
  loop.apply(*window, ui::PlatformOutput{}, 1.0f);
  key(SDLK_v, KMOD_LCTRL, true);
  ASSERT_TRUE(loop.wait(0.0));
  EXPECT_EQ(kinds(loop.take_input(*window)), (std::vector<std::string>{"paste "}));
  // Nothing but an image on the clipboard: the press comes as a paste without text, also when
  // Ctrl is let go before V (the release of V then says nothing of a paste).
  ASSERT_EQ(SDL_SetClipboardText(""), 0);
  key(SDLK_v, KMOD_LCTRL, true);
  key(SDLK_v, KMOD_LCTRL, false);
  key(SDLK_LCTRL, KMOD_LCTRL, true);
  key(SDLK_v, KMOD_LCTRL, true);
  key(SDLK_LCTRL, KMOD_NONE, false);
  key(SDLK_v, KMOD_NONE, false);
  ASSERT_TRUE(loop.wait(0.0));
  EXPECT_EQ(kinds(loop.take_input(*window)),
            (std::vector<std::string>{"paste ", v + " up", ctrl + " down", "paste ", ctrl + " up",
                                      v + " up"}));
}

TEST(EventLoop, FullScreenIsTheDesktopsAndLeavesAgain) {
  // Its own window: the shared one is not resizable, which some window systems refuse to make
  // full screen.
  auto window =
      sdl::Window::open({.title = "full screen", .width = 200, .height = 150, .hidden = true});
  ASSERT_TRUE(window);
  sdl::EventLoop loop;
  SDL_Window* w = SDL_GetWindowFromID((*window)->id());
  ASSERT_NE(w, nullptr);
  const auto desktop = [w] {
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  };
  EXPECT_FALSE(desktop());
  loop.apply(**window, {{ui::ViewportCommand::Kind::Fullscreen, {}, true}});
  EXPECT_TRUE(desktop());
  loop.apply(**window, {{ui::ViewportCommand::Kind::Fullscreen, {}, false}});
  EXPECT_FALSE(desktop());
}

// Keys typed at once after a click come in the same batch as the click; their text is made as
// SDL takes them, so text input goes on at the press, before any frame has read it, and stays on
// until a frame that read the press and its release gave no field the focus.
TEST(EventLoop, APressTurnsTextInputOnUntilAFrameReadsTheClick) {
  auto window = sdl_test::shared_window();
  ASSERT_TRUE(window);
  sdl::EventLoop loop;
  const auto frame = [&](bool field_focused) {
    (void)loop.wait(0.0);
    (void)loop.take_input(*window);
    ui::PlatformOutput out;
    if (field_focused) out.ime = ui::ImeOutput{};
    loop.apply(*window, out, 1.0f);
  };
  const auto button = [&](bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window->id();
    e.button.button = SDL_BUTTON_LEFT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  frame(false);
  EXPECT_FALSE(SDL_IsTextInputActive());
  button(true);
  EXPECT_TRUE(SDL_IsTextInputActive()) << "on at the press";
  frame(false);
  EXPECT_TRUE(SDL_IsTextInputActive()) << "on while the button is held";
  button(false);
  loop.apply(*window, ui::PlatformOutput{}, 1.0f);
  EXPECT_TRUE(SDL_IsTextInputActive()) << "on until a frame has read the release";
  frame(true);
  EXPECT_TRUE(SDL_IsTextInputActive()) << "a field took the focus";
  frame(false);
  EXPECT_FALSE(SDL_IsTextInputActive()) << "the field let it go";
  // A click that gives no field the focus turns it off once read.
  button(true);
  button(false);
  frame(false);
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(EventLoop, ARepaintRequestFromAnotherThreadWakesTheWait) {
  sdl::EventLoop loop;
  while (loop.wait(0.0)) {}
  EXPECT_FALSE(loop.wait(0.01));  // nothing pending: the wait times out
  const sdl::RepaintHandle handle = loop.repaint_handle();
  std::thread t([handle] { handle.request(); });
  t.join();
  EXPECT_TRUE(loop.wait(30.0));
}

TEST(WindowPainter, PresentPutsTheFrameOnTheWindowTheRightWayUp) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::WindowPainter painter(window, device);
  // A red band over the top 10 points of a blue frame.
  ui::Context ctx;
  ui::FullOutput out = ctx.run({}, [](ui::Context& c) {
    auto painter = c.layer_painter(ui::LayerId::background());
    painter.rect_filled(ui::Rect::from_min_size({0, 0}, {320, 10}), {},
                        ui::Color32::from_rgb(255, 0, 0));
  });
  painter.paint(ctx, out, nullptr, {0, 0, 1, 1});
  auto frame = sdl::read_pixels(device, painter.last_frame());
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->at(5, 0), ui::Color32::from_rgb(255, 0, 0));
  EXPECT_EQ(frame->at(5, 239), ui::Color32::from_rgb(0, 0, 255));
  // The window's framebuffer counts rows from the bottom: its last row is the frame's first.
  // (llvmpipe keeps the back buffer through the swap; other drivers need not.)
  std::uint8_t top[4] = {}, bottom[4] = {};
  glNamedFramebufferReadBuffer(0, GL_BACK);
  glReadPixels(5, 239, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
  glReadPixels(5, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(top[2], 0);
  EXPECT_EQ(bottom[0], 0);
  EXPECT_EQ(bottom[2], 255);
}

// Draws the whole of texture `id` over `r` on the background layer.
void image_over(ui::Context& c, ui::TextureId id, ui::Rect r) {
  c.layer_painter(ui::LayerId::background())
      .image(id, r, ui::Rect::from_min_max({0, 0}, {1, 1}), ui::Color32::white());
}

TEST(WindowPainter, ASkippedFrameLeavesTheWindowAndKeepsItsTextures) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::WindowPainter painter(window, device);
  ui::Context ctx;
  const ui::Rect band = ui::Rect::from_min_size({0, 0}, {320, 10});
  // A blue frame is drawn.
  painter.paint(ctx, ctx.run({}, [](ui::Context&) {}), nullptr, {0, 0, 1, 1});
  // The next frame uploads a green texture and shows it over the band; it is not drawn.
  std::optional<ui::TextureHandle> green;
  const ui::FullOutput skipped = ctx.run({}, [&](ui::Context& c) {
    green = c.load_texture("green", ui::ColorImage(2, 2, ui::Color32::from_rgb(0, 255, 0)));
    image_over(c, green->id(), band);
  });
  ASSERT_FALSE(skipped.textures_delta.set.empty());
  painter.skip(skipped);
  auto shown = sdl::read_pixels(device, painter.last_frame());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->at(5, 5), ui::Color32::from_rgb(0, 0, 255));
  // A later frame that uses the texture, with no texture changes of its own, draws it.
  const ui::FullOutput later = ctx.run({}, [&](ui::Context& c) {
    image_over(c, green->id(), band);
  });
  ASSERT_TRUE(later.textures_delta.set.empty());
  painter.paint(ctx, later, nullptr, {0, 0, 1, 1});
  shown = sdl::read_pixels(device, painter.last_frame());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->at(5, 5), ui::Color32::from_rgb(0, 255, 0));
  EXPECT_EQ(shown->at(5, 100), ui::Color32::from_rgb(0, 0, 255));
}

// Whether the window already shows a frame: only the same shapes over the same textures as the
// last frame drawn.
TEST(WindowPainter, ShowsAFrameOnlyWhileNothingItDrawsHasChanged) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::WindowPainter painter(window, device);
  ui::Context ctx;
  const ui::Rect band = ui::Rect::from_min_size({0, 0}, {320, 10});
  std::optional<ui::TextureHandle> tex;
  const auto with_texture = [&](ui::Color32 fill) {
    return ctx.run({}, [&](ui::Context& c) {
      if (!tex) {
        tex = c.load_texture("t", ui::ColorImage(2, 2, fill));
      } else {
        tex->set(ui::ColorImage(2, 2, fill));
      }
      image_over(c, tex->id(), band);
    });
  };
  const auto using_texture = [&](ui::Rect r) {
    return ctx.run({}, [&](ui::Context& c) {
      image_over(c, tex->id(), r);
    });
  };
  EXPECT_FALSE(painter.shows(ctx.run({}, [](ui::Context&) {})));  // nothing drawn yet

  painter.paint(ctx, with_texture(ui::Color32::from_rgb(0, 255, 0)), nullptr);
  EXPECT_TRUE(painter.shows(using_texture(band)));
  EXPECT_FALSE(painter.shows(using_texture(band), {0, 0, 1, 1}));  // another clear colour
  EXPECT_FALSE(painter.shows(using_texture(band.translate({0, 1}))));
  // A frame that changes the texture is not shown, and once skipped, neither is a frame with
  // the shapes drawn before: they would now sample red.
  const ui::FullOutput red = with_texture(ui::Color32::from_rgb(255, 0, 0));
  ASSERT_FALSE(red.textures_delta.empty());
  EXPECT_FALSE(painter.shows(red));
  painter.skip(red);
  const ui::FullOutput same_shapes = using_texture(band);
  EXPECT_FALSE(painter.shows(same_shapes));
  painter.paint(ctx, same_shapes, nullptr);
  EXPECT_TRUE(painter.shows(using_texture(band)));
  // A skipped frame without texture changes leaves the window as it shows.
  painter.skip(using_texture(band.translate({0, 1})));
  EXPECT_TRUE(painter.shows(using_texture(band)));
}

TEST(WindowPainter, ViewportsOpenDrawAndCloseTheirOwnWindows) {
  auto window = sdl_test::shared_window();
  sdl::EventLoop loop;
  (void)loop.wait(0.0);
  (void)loop.take_input(*window);
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::WindowPainter painter(window, device);
  ui::Context ctx;
  const ui::ViewportId id = ui::ViewportId::from("extra");
  bool show = true, close_seen = false;
  auto frame = [&] {
    ui::RawInput in = loop.take_input(*window);
    loop.add_viewport_input(in, painter.viewport_windows());
    ui::FullOutput out = ctx.run(std::move(in), [&](ui::Context& c) {
      if (!show) return;
      c.show_viewport_immediate(id, {"extra window", {160, 120}},
                                [&](ui::Ui& ui, ui::ViewportClass cls) {
                                  EXPECT_EQ(cls, ui::ViewportClass::Immediate);
                                  close_seen |= ui.ctx().viewport_close_requested();
                                  ui.painter().rect_filled(
                                      ui::Rect::from_min_size({0, 0}, {160, 20}), {},
                                      ui::Color32::from_rgb(255, 0, 0));
                                });
    });
    painter.paint(ctx, out, &loop, {0, 0, 1, 1});
    (void)loop.wait(0.0);
  };
  frame();
  // The frame opened a window of the size and title asked for, and drew into it: red over its
  // top 20 points, the panel below.
  auto open = painter.viewport_windows();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].first, id);
  const std::uint32_t sdl_id = open[0].second->id();
  SDL_Window* w = SDL_GetWindowFromID(sdl_id);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(w), "extra window");
  EXPECT_EQ(open[0].second->size_points(), (std::array<float, 2>{160, 120}));
  open.clear();  // the painter alone keeps the window
  auto pixels = sdl::read_pixels(device, painter.viewport_frame(id));
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->at(5, 5), ui::Color32::from_rgb(255, 0, 0));
  EXPECT_EQ(pixels->at(5, 100), ctx.style().visuals.panel_fill);
  // The main window's frame does not show the extra window's contents.
  auto main = sdl::read_pixels(device, painter.last_frame());
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->at(5, 5), ui::Color32::from_rgb(0, 0, 255));
  frame();
  EXPECT_EQ(painter.viewport_windows().size(), 1u);  // kept while shown
  EXPECT_FALSE(close_seen);

  // The window system asks to close it: the contents see it; a frame without it closes it.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = sdl_id;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
  (void)loop.wait(0.0);
  frame();
  EXPECT_TRUE(close_seen);
  show = false;
  frame();
  EXPECT_TRUE(painter.viewport_windows().empty());
  EXPECT_EQ(SDL_GetWindowFromID(sdl_id), nullptr);
}

TEST(Renderer, PartialTextureUpdatesLandInPlace) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::Renderer renderer(device);
  const ui::TextureId id = ui::TextureId::managed(7);
  ui::TexturesDelta whole;
  whole.set.push_back({id,
                       {std::make_shared<ui::ColorImage>(4, 4, ui::Color32::from_rgb(0, 255, 0)),
                        {ui::TextureFilter::Nearest, ui::TextureFilter::Nearest},
                        std::nullopt}});
  ui::TexturesDelta patch;
  patch.set.push_back({id,
                       {std::make_shared<ui::ColorImage>(2, 1, ui::Color32::from_rgb(255, 0, 0)),
                        {},
                        std::array<std::size_t, 2>{1, 2}}});
  renderer.update_textures(whole);
  renderer.update_textures(patch);
  // A 4 × 4 quad sampling the texture texel for texel.
  ui::Mesh mesh;
  mesh.texture_id = id;
  const ui::Color32 white = ui::Color32::white();
  mesh.vertices = {{{0, 0}, {0, 0}, white},
                   {{4, 0}, {1, 0}, white},
                   {{4, 4}, {1, 1}, white},
                   {{0, 4}, {0, 1}, white}};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  auto target = device.create_texture(
      {.label = "t",
       .size = {4, 4, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  renderer.render(target, {{ui::Rect::from_min_size({0, 0}, {4, 4}), mesh}}, 1.0f,
                  gfx::Color{0, 0, 0, 1});
  auto img = sdl::read_pixels(device, target);
  ASSERT_TRUE(img.has_value());
  for (std::size_t y = 0; y < 4; ++y) {
    for (std::size_t x = 0; x < 4; ++x) {
      const bool red = y == 2 && (x == 1 || x == 2);
      EXPECT_EQ(img->at(x, y),
                red ? ui::Color32::from_rgb(255, 0, 0) : ui::Color32::from_rgb(0, 255, 0))
          << x << "," << y;
    }
  }
}

// A rectangle of `color` over `r` sampling a white texture.
ui::ClippedPrimitive quad(ui::Rect r, ui::Color32 color, ui::TextureId white,
                          ui::Rect clip = ui::Rect::everything()) {
  ui::Mesh m;
  m.texture_id = white;
  m.vertices = {{r.min, {0, 0}, color},
                {{r.max.x, r.min.y}, {1, 0}, color},
                {r.max, {1, 1}, color},
                {{r.min.x, r.max.y}, {0, 1}, color}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return {clip, m};
}

// One mesh of rectangles, each of its colour, sampling a white texture.
ui::ClippedPrimitive quads(const std::vector<std::pair<ui::Rect, ui::Color32>>& rects,
                           ui::TextureId white) {
  ui::Mesh m;
  m.texture_id = white;
  for (const auto& [r, color] : rects) {
    const auto first = std::uint32_t(m.vertices.size());
    const ui::Mesh one = std::get<ui::Mesh>(quad(r, color, white).primitive);
    m.vertices.insert(m.vertices.end(), one.vertices.begin(), one.vertices.end());
    for (const std::uint32_t i : one.indices) m.indices.push_back(first + i);
  }
  return {ui::Rect::everything(), m};
}

// The delta that sets texture `id` to one texel of `color` (white by default, which the quads
// above take on as it is).
ui::TexturesDelta white_texel(ui::TextureId id, ui::Color32 color = ui::Color32::white()) {
  ui::TexturesDelta delta;
  delta.set.push_back({id,
                       {std::make_shared<ui::ColorImage>(1, 1, color),
                        {ui::TextureFilter::Nearest, ui::TextureFilter::Nearest},
                        std::nullopt}});
  return delta;
}

struct NoPaint final : ui::PaintCallback {
  void paint(const ui::PaintCallbackInfo&, const ui::CallbackResources&, void*) override {}
};

TEST(KeptFrame, TheChangedAreaCoversThePrimitivesThatDiffer) {
  const ui::TextureId white = ui::TextureId::managed(1);
  const ui::Color32 red = ui::Color32::from_rgb(255, 0, 0), blue = ui::Color32::from_rgb(0, 0, 255);
  const ui::Rect field = ui::Rect::from_min_size({40, 4}, {20, 8});
  const ui::Rect label = ui::Rect::from_min_size({4, 30}, {16, 6});
  const ui::ClippedPrimitive background =
      quad(ui::Rect::from_min_size({0, 0}, {64, 48}), blue, white);
  const ui::ClippedPrimitive callback{
      ui::Rect::from_min_size({0, 20}, {30, 20}),
      ui::CallbackPrimitive{ui::Rect::from_min_size({0, 0}, {64, 48}),
                            std::make_shared<NoPaint>()}};
  struct Case {
    std::string what;
    std::vector<ui::ClippedPrimitive> a, b;
    std::optional<ui::Rect> area;
    std::vector<ui::TextureId> changed_textures = {};
    std::vector<std::size_t> repeated = {};
    std::vector<std::pair<std::size_t, std::array<std::uint32_t, 4>>> changes = {};
    float pixels_per_point = 1.0f;
  };
  ui::ClippedPrimitive moved = callback;
  moved.clip_rect = callback.clip_rect.translate({4, 0});
  const std::vector<Case> cases = {
      {"the same meshes",
       {background, quad(field, red, white)},
       {background, quad(field, red, white)},
       ui::Rect::nothing()},
      {"a mesh of another colour: its bounds",
       {background, quad(field, red, white)},
       {background, quad(field, blue, white)},
       field},
      {"a mesh moved: where it was and where it is",
       {background, quad(field, red, white)},
       {background, quad(field.translate({0, 10}), red, white)},
       field.union_with(field.translate({0, 10}))},
      {"a mesh that keeps its triangles: those whose vertices changed",
       {background, quads({{field, red}, {label, red}}, white)},
       {background, quads({{field, red}, {label, blue}}, white)},
       label},
      {"a mesh whose triangles moved apart: where they were and are",
       {background, quads({{field, red}, {label, red}}, white)},
       {background, quads({{field, red}, {label.translate({0, 10}), red}}, white)},
       label.union_with(label.translate({0, 10}))},
      {"a mesh of other triangles: its bounds",
       {background, quads({{field, red}, {label, red}}, white)},
       {background, quads({{label, red}, {field, red}}, white)},
       field.union_with(label)},
      {"a mesh under a narrower clip: its bounds within the clips",
       {background, quad(field, red, white)},
       {background, quad(field, red, white, ui::Rect::from_min_size({0, 0}, {50, 48}))},
       field},
      {"a paint callback, even the same one: its clip",
       {background, callback},
       {background, callback},
       callback.clip_rect},
      {"a mesh over a registered texture, whose texels may have changed",
       {background, quad(field, red, ui::TextureId::user(1))},
       {background, quad(field, red, ui::TextureId::user(1))},
       field},
      {"a mesh over a texture set or freed since",
       {background, quad(field, red, ui::TextureId::managed(2))},
       {background, quad(field, red, ui::TextureId::managed(2))},
       field,
       {ui::TextureId::managed(2)}},
      {"a paint callback that repeats what it drew: nothing",
       {background, callback},
       {background, callback},
       ui::Rect::nothing(),
       {},
       {1}},
      {"a repeating callback under another clip: both clips",
       {background, callback},
       {background, moved},
       callback.clip_rect.union_with(moved.clip_rect),
       {},
       {1}},
      {"a repeating callback where a mesh was: both",
       {background, quad(field, red, white)},
       {background, callback},
       field.union_with(callback.clip_rect),
       {},
       {1}},
      {"a callback that changes some of its pixels: those in points, within its clip",
       {background, callback},
       {background, callback},
       ui::Rect::from_min_max({5, 20}, {30, 30}),
       {},
       {},
       {{1, {10, 30, 100, 30}}},
       2.0f},
      {"such a callback under another clip: both clips",
       {background, callback},
       {background, moved},
       callback.clip_rect.union_with(moved.clip_rect),
       {},
       {},
       {{1, {10, 30, 100, 30}}}},
      {"pixels changed outside its clip: nothing",
       {background, callback},
       {background, callback},
       ui::Rect::nothing(),
       {},
       {},
       {{1, {0, 0, 64, 20}}}},
      {"a primitive more: all of the frame",
       {background},
       {background, quad(field, red, white)},
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        sdl::changed_area(c.a, c.b, c.changed_textures, c.repeated, c.changes, c.pixels_per_point),
        c.area)
        << c.what;
}

// A callback that says whether it repeats what it drew, and records the clips it is painted in.
struct Repeating final : ui::PaintCallback {
  bool repeats = false;
  std::vector<ui::Rect> painted;
  const void* target = nullptr;
  void prepare(const ui::PaintCallbackInfo&, ui::CallbackResources&, void* t) override {
    auto& ct = *static_cast<sdl::CallbackTarget*>(t);
    ct.repeats = repeats;
    target = ct.target_id;
  }
  void paint(const ui::PaintCallbackInfo& info, const ui::CallbackResources&, void*) override {
    painted.push_back(info.clip_rect);
  }
};

// A kept frame leaves a callback that repeats what it drew as it is, and paints it only where
// what lies over it changed, within its clip cut to that part; one that does not repeat is
// painted in all of its clip.
TEST(KeptFrame, ACallbackThatRepeatsIsPaintedOnlyWhereWhatIsOverItChanged) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::Renderer renderer(device);
  const ui::TextureId white = ui::TextureId::managed(1);
  renderer.update_textures(white_texel(white));
  const ui::Rect clip = ui::Rect::from_min_max({0, 0}, {40, 30});
  const ui::Rect band = ui::Rect::from_min_max({30, 10}, {60, 20});
  const auto callback = std::make_shared<Repeating>();
  const auto frame = [&](ui::Color32 band_color) {
    return std::vector<ui::ClippedPrimitive>{{clip, ui::CallbackPrimitive{clip, callback}},
                                             quad(band, band_color, white)};
  };
  const ui::Color32 red = ui::Color32::from_rgb(255, 0, 0), blue = ui::Color32::from_rgb(0, 0, 255);
  ui::FullOutput plain;
  plain.pixels_per_point = 1.0f;
  struct Step {
    std::string what;
    bool repeats;
    ui::Color32 band;
    std::optional<ui::Rect> area;
    std::vector<ui::Rect> painted;
  };
  const std::vector<Step> steps = {
      {"the first frame, whole", true, red, std::nullopt, {clip}},
      {"nothing changes", true, red, ui::Rect::nothing(), {}},
      {"the band over it changes", true, blue, band, {clip.intersect(band)}},
      {"the callback does not repeat", false, blue, clip, {clip}},
  };
  const gfx::Texture target = device.create_texture(
      {.label = "t",
       .size = {64, 48, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  sdl::KeptFrame kept;
  for (const Step& s : steps) {
    callback->repeats = s.repeats;
    callback->painted.clear();
    kept.draw(renderer, target, plain, frame(s.band), gfx::Color{0, 0, 0, 1});
    EXPECT_EQ(callback->target, target.s_.get()) << s.what;
    EXPECT_EQ(kept.last_area(), s.area) << s.what;
    EXPECT_EQ(callback->painted, s.painted) << s.what;
  }
}

// Frames drawn over the last one into a kept target against the same frames drawn whole into a
// fresh one: every texel the same, and only the changed part drawn again when nothing else
// asks for the whole frame.
TEST(KeptFrame, AFrameDrawnOnlyWhereItChangedGivesWhatDrawingItWholeGives) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::Renderer renderer(device);
  const ui::TextureId white = ui::TextureId::managed(1);
  const ui::TexturesDelta upload = white_texel(white);
  renderer.update_textures(upload);
  // A spot over a texture of its own, which a frame's delta sets to another texel.
  const ui::TextureId spot_texture = ui::TextureId::managed(2);
  const ui::Rect spot = ui::Rect::from_min_size({4, 36}, {12, 8});
  const ui::TexturesDelta spot_grey =
                              white_texel(spot_texture, ui::Color32::from_rgb(128, 128, 128)),
                          spot_blue = white_texel(spot_texture, ui::Color32::from_rgb(0, 0, 255));
  renderer.update_textures(spot_grey);
  const auto target = [&] {
    return device.create_texture(
        {.label = "t",
         .size = {64, 48, 1},
         .format = gfx::TextureFormat::Rgba8Unorm,
         .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  };
  const gfx::Color clear{0.2, 0.4, 0.6, 1};
  const ui::Rect field = ui::Rect::from_min_size({40, 4}, {20, 8});
  // A half-transparent panel, a half-transparent field on it and a half-transparent band over
  // both: each blends again with what lies under it wherever the field is drawn again, down to
  // the clear colour.
  const auto frame = [&](ui::Color32 field_color, bool band = true) {
    std::vector<ui::ClippedPrimitive> p{
        quad(ui::Rect::from_min_size({2, 2}, {60, 30}),
             ui::Color32::from_rgba_premultiplied(45, 45, 45, 128), white),
        quad(field, field_color, white),
        quad(spot, ui::Color32::from_rgba_premultiplied(128, 128, 128, 128), spot_texture)};
    if (band)
      p.push_back(quad(ui::Rect::from_min_size({0, 8}, {64, 6}),
                       ui::Color32::from_rgba_premultiplied(0, 60, 0, 120), white));
    return p;
  };
  const ui::Color32 red = ui::Color32::from_rgba_premultiplied(128, 0, 0, 128),
                    green = ui::Color32::from_rgba_premultiplied(0, 100, 0, 128);
  ui::FullOutput plain;
  plain.pixels_per_point = 1.0f;
  ui::FullOutput with_delta = plain;
  with_delta.textures_delta = upload;
  ui::FullOutput spot_turns_blue = plain;
  spot_turns_blue.textures_delta = spot_blue;
  ui::FullOutput scaled = plain;
  scaled.pixels_per_point = 2.0f;
  struct Step {
    std::string what;
    const ui::FullOutput& output;
    std::vector<ui::ClippedPrimitive> primitives;
    std::optional<ui::Rect> area;  // what the kept frame draws again (none: all of it)
  };
  const std::vector<Step> steps = {
      {"the first frame", plain, frame(red), std::nullopt},
      {"the field changes", plain, frame(green), field},
      {"nothing changes", plain, frame(green), ui::Rect::nothing()},
      {"a texture changed: the meshes over it", with_delta, frame(red),
       ui::Rect::from_min_max({0, 2}, {64, 32})},
      {"another texture changed: the mesh over it", spot_turns_blue, frame(red), spot},
      {"another scale", scaled, frame(green), std::nullopt},
      {"back at the first scale", plain, frame(red), std::nullopt},
      {"the band goes", plain, frame(red, false), std::nullopt},
  };
  sdl::KeptFrame kept;
  const gfx::Texture kept_target = target();
  for (const Step& s : steps) {
    renderer.update_textures(s.output.textures_delta);
    kept.draw(renderer, kept_target, s.output, s.primitives, clear);
    EXPECT_EQ(kept.last_area(), s.area) << s.what;
    const gfx::Texture whole = target();
    renderer.render(whole, s.primitives, s.output.pixels_per_point, clear);
    auto got = sdl::read_pixels(device, kept_target), want = sdl::read_pixels(device, whole);
    ASSERT_TRUE(got.has_value() && want.has_value());
    EXPECT_EQ(got->pixels, want->pixels) << s.what;
  }
  // Another target holds nothing drawn yet: all of it is drawn.
  kept.draw(renderer, target(), plain, frame(red), clear);
  EXPECT_EQ(kept.last_area(), std::nullopt);
}

// A callback that says it covers `covers` and draws nothing: what the meshes before it would draw
// there is left out, and the rest of them is drawn, as is what comes after it. A frame drawn in
// part clears only the pixels it does not cover, which keep what the target held before.
struct Covering final : ui::PaintCallback {
  std::optional<std::array<std::uint32_t, 4>> covers;
  void prepare(const ui::PaintCallbackInfo&, ui::CallbackResources&, void* target) override {
    static_cast<sdl::CallbackTarget*>(target)->covers = covers;
  }
  void paint(const ui::PaintCallbackInfo&, const ui::CallbackResources&, void*) override {}
};

TEST(Renderer, MeshesBeforeACallbackAreLeftOutWhereItCovers) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::Renderer renderer(device);
  const ui::TextureId white = ui::TextureId::managed(1);
  const ui::TexturesDelta upload = white_texel(white);
  renderer.update_textures(upload);
  const ui::Color32 grey = ui::Color32::from_rgb(90, 90, 90),
                    red = ui::Color32::from_rgb(255, 0, 0), black = ui::Color32::from_rgb(0, 0, 0),
                    blue = ui::Color32::from_rgb(0, 0, 255);
  const ui::Rect panel = ui::Rect::from_min_max({4, 4}, {28, 20});  // under the callback
  const ui::Rect band = ui::Rect::from_min_max({0, 10}, {32, 12});  // over it
  // The part drawn again of a frame drawn in part.
  const ui::Rect part = ui::Rect::from_min_max({2, 0}, {30, 22});
  using Covers = std::optional<std::array<std::uint32_t, 4>>;
  const Covers cases[] = {std::nullopt,
                          std::array<std::uint32_t, 4>{8, 6, 10, 8},    // inside the panel
                          std::array<std::uint32_t, 4>{20, 0, 12, 9},   // across its corner
                          std::array<std::uint32_t, 4>{0, 0, 32, 24}};  // all of it
  for (const bool in_part : {false, true}) {
    for (const Covers& covers : cases) {
      auto callback = std::make_shared<Covering>();
      callback->covers = covers;
      const ui::Rect all = ui::Rect::from_min_max({0, 0}, {32, 24});
      const std::vector<ui::ClippedPrimitive> prims{quad(panel, grey, white),
                                                    {all, ui::CallbackPrimitive{all, callback}},
                                                    quad(band, red, white)};
      auto target = device.create_texture(
          {.label = "t",
           .size = {32, 24, 1},
           .format = gfx::TextureFormat::Rgba8Unorm,
           .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
      if (in_part) {
        // The last frame left the target blue.
        renderer.render(target, {}, 1.0f, gfx::Color{0, 0, 1, 1});
        renderer.render(target, prims, 1.0f, gfx::Color{0, 0, 0, 1}, part);
      } else {
        renderer.render(target, prims, 1.0f, gfx::Color{0, 0, 0, 1});
      }
      auto img = sdl::read_pixels(device, target);
      ASSERT_TRUE(img.has_value());
      std::size_t bad = 0;
      for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
          const ui::Vec2 centre{float(x) + 0.5f, float(y) + 0.5f};
          const bool covered = covers && x >= (*covers)[0] && x < (*covers)[0] + (*covers)[2] &&
                               y >= (*covers)[1] && y < (*covers)[1] + (*covers)[3];
          const bool kept = in_part && (!part.contains(centre) || covered);
          const ui::Color32 want = kept && !(part.contains(centre) && band.contains(centre)) ? blue
                                   : band.contains(centre)                                   ? red
                                   : panel.contains(centre) && !covered                      ? grey
                                                                        : black;
          if (img->at(x, y) != want && bad++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << (covers ? " with a cover" : "")
                          << (in_part ? " in part" : "");
        }
      EXPECT_EQ(bad, 0u);
    }
  }
}

// A mesh of many overlapping half-transparent rectangles and of thin triangles across the target,
// drawn before a callback that covers part of it and so drawn over the parts around the cover:
// outside the cover every pixel is what the mesh gives drawn whole, at whole and fractional
// scales, whether the cover cuts the mesh into pieces, leaves it one strip or hides it but for
// one row of pixels, and when the frame is drawn again only in part.
TEST(Renderer, AMeshDrawnAroundACoverGivesWhatItGivesDrawnWhole) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::Renderer renderer(device);
  const ui::TextureId white = ui::TextureId::managed(1);
  renderer.update_textures(white_texel(white));
  constexpr std::uint32_t kW = 48, kH = 36;
  std::vector<std::pair<ui::Rect, ui::Color32>> rects;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x)
      rects.push_back({ui::Rect::from_min_size({float(x) * 2.7f, float(y) * 2.6f}, {5.3f, 4.9f}),
                       ui::Color32::from_rgba_premultiplied(std::uint8_t(20 * x), 0,
                                                            std::uint8_t(25 * y), 100)});
  ui::ClippedPrimitive mesh = quads(rects, white);
  // Thin triangles from one corner to the other: each reaches pixels all along its length.
  auto& m = std::get<ui::Mesh>(mesh.primitive);
  for (const auto& [a, b, c] : {std::array<ui::Vec2, 3>{{{0, 0}, {32, 24}, {31, 24}}},
                                std::array<ui::Vec2, 3>{{{32, 0}, {0, 23.5f}, {0.5f, 24}}}}) {
    const auto first = std::uint32_t(m.vertices.size());
    for (const ui::Vec2 p : {a, b, c})
      m.vertices.push_back({p, {0, 0}, ui::Color32::from_rgba_premultiplied(0, 120, 0, 160)});
    m.indices.insert(m.indices.end(), {first, first + 1, first + 2});
  }
  using Cover = std::array<std::uint32_t, 4>;
  const struct {
    float ppp;
    std::vector<Cover> covers;
  } cases[] = {{1.0f, {{10, 8, 12, 9}}},
               {1.0f, {{0, 10, 48, 3}}},
               {1.0f, {{0, 0, 48, 23}}},
               // Two covers one under the other: the strips beside them meet.
               {1.0f, {{10, 5, 12, 10}, {10, 15, 16, 6}}},
               {1.5f, {{13, 11, 17, 14}}},
               {1.5f, {{5, 0, 40, 35}}},
               {1.5f, {{6, 4, 9, 9}, {6, 13, 9, 9}, {15, 4, 9, 18}}},
               {2.0f, {{20, 0, 9, 36}}}};
  const auto target = [&] {
    return device.create_texture(
        {.label = "t",
         .size = {kW, kH, 1},
         .format = gfx::TextureFormat::Rgba8Unorm,
         .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  };
  const gfx::Color clear{0.2, 0.4, 0.6, 1};
  for (const auto& [ppp, covers] : cases)
    for (const bool in_part : {false, true}) {
      const ui::Rect all = ui::Rect::from_min_max({0, 0}, {float(kW) / ppp, float(kH) / ppp});
      std::vector<ui::ClippedPrimitive> covered{mesh}, open{mesh};
      for (const Cover& cover : covers) {
        auto covering = std::make_shared<Covering>();
        covering->covers = cover;
        covered.push_back({all, ui::CallbackPrimitive{all, covering}});
        open.push_back({all, ui::CallbackPrimitive{all, std::make_shared<Covering>()}});
      }
      const gfx::Texture got_target = target(), want_target = target();
      if (in_part)
        renderer.render(got_target, covered, ppp, clear,
                        ui::Rect::from_min_max({1, 1}, {float(kW) / ppp - 1, float(kH) / ppp}));
      else
        renderer.render(got_target, covered, ppp, clear);
      renderer.render(want_target, open, ppp, clear);
      auto got = sdl::read_pixels(device, got_target), want = sdl::read_pixels(device, want_target);
      ASSERT_TRUE(got.has_value() && want.has_value());
      std::size_t bad = 0;
      for (std::uint32_t y = in_part ? std::uint32_t(ppp) : 0; y < kH; ++y)
        for (std::uint32_t x = in_part ? std::uint32_t(ppp) : 0;
             x < (in_part ? kW - std::uint32_t(ppp) : kW); ++x) {
          const bool hidden = std::ranges::any_of(covers, [&](const Cover& c) {
            return x >= c[0] && x < c[0] + c[2] && y >= c[1] && y < c[1] + c[3];
          });
          if (!hidden && got->at(x, y) != want->at(x, y) && bad++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " at scale " << ppp
                          << (in_part ? " in part" : "");
        }
      EXPECT_EQ(bad, 0u) << "scale " << ppp << " covers " << covers.size();
    }
}

// A callback that paints every pixel of the clip it is given half-transparent red over what lies
// under it, so that a pixel painted twice or missed shows, and records those clips.
struct Tinting final : ui::PaintCallback {
  gfx::RenderPipeline pipeline;
  std::vector<ui::Rect> painted;
  void paint(const ui::PaintCallbackInfo& info, const ui::CallbackResources&, void* t) override {
    painted.push_back(info.clip_rect);
    auto& ct = *static_cast<sdl::CallbackTarget*>(t);
    const float ppp = info.pixels_per_point;
    const float x0 = std::floor(info.clip_rect.min.x * ppp),
                y0 = std::floor(info.clip_rect.min.y * ppp);
    const float x1 = std::ceil(info.clip_rect.max.x * ppp),
                y1 = std::ceil(info.clip_rect.max.y * ppp);
    if (!ct.pass || !pipeline || !(x1 > x0 && y1 > y0)) return;
    ct.pass->set_viewport(0, 0, info.screen_size_px.x, info.screen_size_px.y);
    ct.pass->set_scissor_rect(std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0),
                              std::uint32_t(y1 - y0));
    ct.pass->set_pipeline(pipeline);
    ct.pass->draw(3);
  }
};

gfx::RenderPipeline tint_pipeline(gfx::Device& device) {
  const auto module = device.create_shader_module({"tint", R"(
#ifdef ENTRY_vs
void main() {
  vec2 uv = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef ENTRY_fs
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(0.5, 0.0, 0.0, 0.5); }
#endif
)"});
  return device.create_render_pipeline(
      {.label = "tint",
       .layout = device.create_pipeline_layout({"tint", {}}),
       .vertex = {module, "vs", {}},
       .fragment =
           gfx::FragmentState{module,
                              "fs",
                              {{gfx::TextureFormat::Rgba8Unorm, gfx::BlendState::premultiplied(),
                                gfx::color_writes::All}}}});
}

// A convex fill of the untextured kind: a fan over `points` with the font atlas's uv origin.
ui::ClippedPrimitive fill(std::vector<ui::Vec2> points, ui::Color32 color, ui::Vec2 uv = {0, 0}) {
  ui::Mesh m;
  for (const ui::Vec2& p : points) m.vertices.push_back({p, uv, color});
  for (std::uint32_t i = 2; i < points.size(); ++i)
    m.indices.insert(m.indices.end(), {0, i - 1, i});
  return {ui::Rect::everything(), m};
}

// A callback under an opaque untextured fill is not asked to paint what the fill hides, and the
// frame is the frame painted whole (as drawn when the atlas repeats, which the renderer does not
// take as giving its white texel as it is).
TEST(Renderer, ACallbackIsNotPaintedWhereAnOpaqueFillOverItHidesIt) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  const ui::Color32 grey = ui::Color32::from_rgb(90, 90, 90);
  const ui::Color32 see_through = ui::Color32::from_rgba_premultiplied(90, 90, 90, 254);
  // A square with cut corners, as a rounded rectangle's fill is, from (20, 10) to (100, 80): the
  // larger rectangle inside it is the one between its top and bottom edges.
  const std::vector<ui::Vec2> octagon{{30, 10}, {90, 10}, {100, 20}, {100, 70},
                                      {90, 80}, {30, 80}, {20, 70},  {20, 20}};
  const std::vector<ui::Vec2> square{{20, 10}, {100, 10}, {100, 80}, {20, 80}};
  struct Case {
    const char* what;
    ui::ClippedPrimitive cover;
    bool before = false;  // drawn before the callback
    float ppp = 1.0f;
    std::optional<ui::Rect> part;
    // The pixels (x0, y0, x1, y1) the callback is not to paint; none: all of its clip.
    std::optional<std::array<std::uint32_t, 4>> hidden;
  };
  const Case cases[] = {
      {"a square",
       fill(square, grey),
       false,
       1.0f,
       {},
       std::array<std::uint32_t, 4>{20, 10, 100, 80}},
      {"cut corners",
       fill(octagon, grey),
       false,
       1.0f,
       {},
       std::array<std::uint32_t, 4>{30, 10, 90, 80}},
      {"in part", fill(square, grey), false, 1.0f, ui::Rect::from_min_max({10, 0}, {90, 96}),
       std::array<std::uint32_t, 4>{20, 10, 90, 80}},
      {"at 1.5 pixels a point",
       fill(square, grey),
       false,
       1.5f,
       {},
       std::array<std::uint32_t, 4>{30, 15, 150, 120}},
      {"see-through", fill(square, see_through)},
      {"textured", fill(square, grey, {0.5f, 0.5f})},
      {"under the callback", fill(square, grey), true},
  };
  // One renderer whose atlas is clamped at its edges, one whose atlas repeats.
  std::unique_ptr<sdl::Renderer> renderers[2];
  for (const bool clamped : {true, false}) {
    auto& renderer = renderers[clamped ? 0 : 1];
    renderer = std::make_unique<sdl::Renderer>(device);
    ui::TexturesDelta atlas = white_texel(ui::kFontTexture);
    atlas.set[0].second.options.wrap =
        clamped ? ui::TextureWrap::ClampToEdge : ui::TextureWrap::Repeat;
    renderer->update_textures(atlas);
  }
  const gfx::RenderPipeline pipeline = tint_pipeline(device);
  for (const Case& c : cases) {
    std::optional<ui::ColorImage> images[2];
    std::vector<ui::Rect> painted;
    for (const bool clamped : {true, false}) {
      sdl::Renderer& renderer = *renderers[clamped ? 0 : 1];
      auto tint = std::make_shared<Tinting>();
      tint->pipeline = pipeline;
      const ui::Rect all = ui::Rect::from_min_max({0, 0}, {128, 96});
      const ui::ClippedPrimitive callback{all, ui::CallbackPrimitive{all, tint}};
      std::vector<ui::ClippedPrimitive> prims;
      if (c.before) prims.push_back(c.cover);
      prims.push_back(callback);
      if (!c.before) prims.push_back(c.cover);
      const auto size = [&](float v) { return std::uint32_t(std::lround(v * c.ppp)); };
      auto target = device.create_texture(
          {.label = "t",
           .size = {size(128), size(96), 1},
           .format = gfx::TextureFormat::Rgba8Unorm,
           .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
      renderer.render(target, {}, c.ppp, gfx::Color{0, 0, 1, 1});
      renderer.render(target, prims, c.ppp, gfx::Color{0, 0, 0, 1}, c.part);
      auto img = sdl::read_pixels(device, target);
      ASSERT_TRUE(img.has_value());
      images[clamped ? 0 : 1] = std::move(*img);
      if (clamped) painted = tint->painted;
    }
    EXPECT_EQ(images[0]->pixels, images[1]->pixels) << c.what;
    EXPECT_EQ(painted.size() > 1, c.hidden.has_value()) << c.what;
    if (!c.hidden) continue;
    // The clips given cover all of the callback's but the hidden pixels, each pixel once.
    const std::uint32_t w = images[0]->width(), h = images[0]->height();
    std::vector<int> times(std::size_t(w) * h, 0);
    for (const ui::Rect& r : painted) {
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          if (r.contains({(float(x) + 0.5f) / c.ppp, (float(y) + 0.5f) / c.ppp}))
            ++times[y * w + x];
    }
    const auto& [hx0, hy0, hx1, hy1] = *c.hidden;
    std::size_t bad = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const ui::Vec2 centre{(float(x) + 0.5f) / c.ppp, (float(y) + 0.5f) / c.ppp};
        const bool drawn = !c.part || c.part->contains(centre);
        const bool hidden = x >= hx0 && x < hx1 && y >= hy0 && y < hy1;
        const int want = drawn && !hidden ? 1 : 0;
        if (times[y * w + x] != want && bad++ < 3)
          ADD_FAILURE() << c.what << ": pixel " << x << "," << y << " painted " << times[y * w + x];
      }
    EXPECT_EQ(bad, 0u) << c.what;
  }
}

// A tinting callback whose prepare step says that only `changes` of its pixels may differ from
// what it last drew.
struct TintingInPart final : ui::PaintCallback {
  Tinting tint;
  std::array<std::uint32_t, 4> changes{};
  void prepare(const ui::PaintCallbackInfo&, ui::CallbackResources&, void* t) override {
    static_cast<sdl::CallbackTarget*>(t)->changes = changes;
  }
  void paint(const ui::PaintCallbackInfo& info, const ui::CallbackResources& store,
             void* t) override {
    tint.paint(info, store, t);
  }
};

// A kept frame whose callback changes under an opaque panel leaves the panel's pixels as the
// target holds them, unless what lies on the panel changed there too: a mark written into the
// target inside the panel stays, and every other pixel is what drawing the frame whole gives.
TEST(KeptFrame, WhatAnOpaquePanelHidesOfAChangedCallbackIsKept) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  ASSERT_TRUE(device);
  sdl::Renderer renderer(device);
  // The atlas clamped at its edges, so that the panel gives its colour as it is.
  ui::TexturesDelta atlas = white_texel(ui::kFontTexture);
  atlas.set[0].second.options.wrap = ui::TextureWrap::ClampToEdge;
  renderer.update_textures(atlas);
  const ui::Color32 grey = ui::Color32::from_rgb(90, 90, 90),
                    mark = ui::Color32::from_rgb(0, 255, 0);
  const ui::Rect all = ui::Rect::from_min_max({0, 0}, {128, 96});
  // Large enough for the renderer to take as hiding what lies under it.
  const ui::Rect panel = ui::Rect::from_min_max({60, 8}, {124, 88});
  const ui::Rect field = ui::Rect::from_min_max({68, 16}, {88, 28});
  const std::array<std::uint32_t, 4> marked{100, 60, 8, 8};  // inside the panel, off the field
  auto callback = std::make_shared<TintingInPart>();
  callback->tint.pipeline = tint_pipeline(device);
  const ui::Rect wide_field = ui::Rect::from_min_max({68, 16}, {116, 76});  // over the mark
  const auto frame = [&](const ui::Rect& field_rect, ui::Color32 field_color,
                         std::array<std::uint32_t, 4> changes) {
    callback->changes = changes;
    const auto corners = [](const ui::Rect& r) {
      return std::vector<ui::Vec2>{r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}};
    };
    return std::vector<ui::ClippedPrimitive>{{all, ui::CallbackPrimitive{all, callback}},
                                             fill(corners(panel), grey),
                                             fill(corners(field_rect), field_color)};
  };
  const auto target = [&] {
    return device.create_texture({.label = "t",
                                  .size = {128, 96, 1},
                                  .format = gfx::TextureFormat::Rgba8Unorm,
                                  .usage = gfx::texture_usage::RenderAttachment |
                                           gfx::texture_usage::CopySrc |
                                           gfx::texture_usage::CopyDst});
  };
  ui::FullOutput plain;
  plain.pixels_per_point = 1.0f;
  struct Step {
    const char* what;
    ui::Rect field_rect;
    ui::Color32 field;
    std::array<std::uint32_t, 4> changes;
    bool kept;  // the mark stays
  };
  const ui::Color32 red = ui::Color32::from_rgb(200, 0, 0), blue = ui::Color32::from_rgb(0, 0, 200);
  const std::array<std::uint32_t, 4> everywhere{0, 0, 128, 96}, beside{0, 0, 40, 96};
  const Step steps[] = {
      {"the callback changes all over", field, red, everywhere, true},
      {"and the field on the panel", field, blue, everywhere, true},
      {"the callback changes beside the panel", field, blue, beside, true},
      {"the field grows over the mark", wide_field, blue, everywhere, false},
  };
  sdl::KeptFrame kept;
  const gfx::Texture kept_target = target();
  kept.draw(renderer, kept_target, plain, frame(field, red, everywhere), gfx::Color{0, 0, 0, 1});
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < marked[2] * marked[3]; ++i)
    bytes.insert(bytes.end(), {mark.r, mark.g, mark.b, mark.a});
  for (const Step& s : steps) {
    device.queue().write_texture({kept_target, 0, {marked[0], marked[1], 0}}, bytes,
                                 {0, marked[2] * 4, marked[3]}, {marked[2], marked[3], 1});
    const auto prims = frame(s.field_rect, s.field, s.changes);
    kept.draw(renderer, kept_target, plain, prims, gfx::Color{0, 0, 0, 1});
    const gfx::Texture whole = target();
    renderer.render(whole, prims, 1.0f, gfx::Color{0, 0, 0, 1});
    auto got = sdl::read_pixels(device, kept_target), want = sdl::read_pixels(device, whole);
    ASSERT_TRUE(got.has_value() && want.has_value());
    std::size_t bad = 0;
    for (std::uint32_t y = 0; y < 96; ++y)
      for (std::uint32_t x = 0; x < 128; ++x) {
        const bool in_mark = x >= marked[0] && x < marked[0] + marked[2] && y >= marked[1] &&
                             y < marked[1] + marked[3];
        const ui::Color32 expected = in_mark && s.kept ? mark : want->at(x, y);
        if (got->at(x, y) != expected && bad++ < 3)
          ADD_FAILURE() << s.what << ": pixel " << x << "," << y;
      }
    EXPECT_EQ(bad, 0u) << s.what;
  }
}

}  // namespace
