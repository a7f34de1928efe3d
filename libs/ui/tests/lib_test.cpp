#include "corvanthel_ui/lib.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <bit>
#include <cstdio>
#include <fstream>

// Under the address sanitizer the heap is its own: the bytes allocated are asked of it.
#if defined(__SANITIZE_ADDRESS__)
#define LIB_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIB_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(LIB_TEST_SANITIZER_HEAP)
#include <sanitizer/allocator_interface.h>
#endif

#include "app_fixture.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/fonts.hpp"
#include "widget_fixture.hpp"

namespace lib_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

corvanthel_doc::Document document(std::string name, std::uint32_t w = 64, std::uint32_t h = 48) {
  return corvanthel_doc::Document::with_background(
      std::move(name), w, h, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8,
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1});
}

TEST(FrameLoop, FirstFrameSetsUpAndDrawsNothing) {
  Harness h;
  h.frame();
  EXPECT_EQ(h.app.frame_count, 1u);
  EXPECT_TRUE(h.app.context_ready);
  EXPECT_FALSE(h.app.drawing_enabled);
  EXPECT_TRUE(h.backend.last_output().shapes.empty());
  h.frame();
  EXPECT_TRUE(h.app.drawing_enabled);
  EXPECT_FALSE(h.backend.last_output().shapes.empty());
}

TEST(FrameLoop, UnknownLanguagePreferenceSelectsTheFirstCatalog) {
  Harness h;
  h.app.engine.prefs.interface.language = "xx-nowhere";
  h.frame();
  EXPECT_EQ(corvanthel_ui::i18n::CURRENT.load(), 0u);
}

TEST(FrameLoop, SyntheticInputArrivesOneStepPerFrameAndAfterFrameRepliesWait) {
  Harness h;
  h.frame();
  h.frame();
  const uik::Modifiers none;
  h.app.synthetic_events = {
      uik::event::KeyEvent{uik::Key::A, true, false, none},
      uik::event::KeyEvent{uik::Key::A, false, false, none},
      uik::event::PointerMoved{{10.0f, 10.0f}},
      uik::event::PointerButtonEvent{{10.0f, 10.0f}, uik::PointerButton::Primary, true, none},
      uik::event::PointerButtonEvent{{10.0f, 10.0f}, uik::PointerButton::Primary, false, none},
  };
  auto [tx, rx] = corvanthel_base::channel<json::Value>();
  h.app.after_frame_replies.push_back(tx);

  std::vector<std::size_t> steps;
  h.backend.frame([&](uik::Context& c) {
    steps.push_back(c.input().events.size());
    EXPECT_TRUE(h.app.synthetic_input);
    h.app.logic(c);
    h.app.ui(c);
  });
  EXPECT_FALSE(h.app.synthetic_input);  // cleared at the end of drawing
  EXPECT_EQ(h.app.synthetic_events.size(), 3u);
  EXPECT_FALSE(rx.try_recv()) << "the reply waits while input is queued";
  h.frame();
  EXPECT_TRUE(h.app.synthetic_events.empty());
  auto reply = rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, parse(R"({"ok":true,"result":null})"));
  EXPECT_EQ(steps, (std::vector<std::size_t>{2}));
}

// Files handed over by the system: bytes under a lock, opened in order, a failure reported in
// the status line and as an error notice; paths from a system event, after which the window is
// asked to take focus.
TEST(FrameLoop, OpensFilesHandedOverByTheSystem) {
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  services.importer = [](std::string_view name, std::span<const std::uint8_t> bytes)
      -> corvanthel_base::Expected<ImportedDocument, corvanthel_ui::UiError> {
    if (bytes.empty())
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::File, "not an image"});
    return ImportedDocument{document(std::string(name), 8, 8), {}};
  };
  services.opened_files = std::make_shared<OpenedFiles>();
  services.opened_files->files = {{"one.png", {1}}, {"two.png", {2}}, {"empty.png", {}}};
  auto events = std::make_shared<std::vector<SystemEvent>>();
  services.system_events = [events] { return std::exchange(*events, {}); };
  Harness h(services);
  h.frame();
  ASSERT_EQ(h.app.engine.documents.size(), 2u);
  EXPECT_EQ(h.app.engine.documents[0].doc->name, "one.png");
  EXPECT_EQ(h.app.engine.documents[1].doc->name, "two.png");
  EXPECT_EQ(h.app.ui_state.views.size(), 2u);
  EXPECT_TRUE(h.app.services.opened_files->files.empty());
  EXPECT_EQ(h.app.ui_state.status, "Couldn't open empty.png: not an image");
  EXPECT_TRUE(h.app.ui_state.status_error);
  ASSERT_EQ(h.app.ui_state.notices.size(), 1u);
  EXPECT_EQ(h.app.ui_state.notices[0].title, "Couldn't open empty.png: not an image");
  EXPECT_TRUE(h.app.ui_state.notices[0].error);

  const auto asked_focus = [&] {
    return std::ranges::count_if(h.backend.last_output().viewport_commands, [](const auto& c) {
      return c.kind == uik::ViewportCommand::Kind::Focus;
    });
  };
  h.frame();
  EXPECT_EQ(asked_focus(), 0);
  events->push_back(system_event::OpenPaths{{"/no/such/file.png"}});
  h.frame();
  EXPECT_EQ(asked_focus(), 1);
  EXPECT_EQ(h.backend.last_output().repaint_after, std::optional<double>(0.0));
  EXPECT_EQ(h.app.ui_state.notices.size(), 2u) << "the missing file is reported";
}

// The central area's backdrop follows the canvas colour preference.
TEST(FrameLoop, BackdropFollowsTheCanvasColourPreference) {
  const auto backdrop = [](Harness& h) {
    for (const auto& clipped : h.backend.last_output().shapes)
      if (const auto* r = std::get_if<uik::shape::RectShape>(&clipped.shape.v))
        if (r->rect == h.backend.ctx().screen_rect()) return r->fill;
    ADD_FAILURE() << "no backdrop";
    return uik::Color32{};
  };
  using corvanthel_engine::prefs::CanvasColor;
  struct Row {
    CanvasColor color;
    const char* custom;
    uik::Color32 want;
  };
  const Row rows[] = {
      {CanvasColor::Black, "", uik::Color32::from_rgb(0, 0, 0)},
      {CanvasColor::DarkGray, "", uik::Color32::from_rgb(0x28, 0x28, 0x28)},
      {CanvasColor::MediumGray, "", uik::Color32::from_rgb(0x53, 0x53, 0x53)},
      {CanvasColor::LightGray, "", uik::Color32::from_rgb(0xB8, 0xB8, 0xB8)},
      {CanvasColor::Custom, "#123456", uik::Color32::from_rgb(0x12, 0x34, 0x56)},
      {CanvasColor::Custom, "not a colour", uik::Color32::from_rgb(0xA0, 0xA0, 0xA0)},
  };
  Harness h;
  h.frame();
  h.frame();
  EXPECT_EQ(backdrop(h), Tokens::get(h.backend.ctx()).backdrop);
  for (const Row& row : rows) {
    h.app.engine.prefs.interface.canvas_color = row.color;
    h.app.engine.prefs.interface.canvas_custom_color = row.custom;
    h.frame();
    EXPECT_EQ(backdrop(h), row.want) << row.custom;
  }
}

// A theme switch frees the canvas's checkerboard texture, which the next frame makes again.
TEST(FrameLoop, ThemeSwitchFreesTheCheckerboard) {
  Harness h;
  h.add_document("a");
  h.frame();
  h.frame();
  ASSERT_TRUE(h.app.checker.exists);
  const auto builds = h.app.checker.builds;
  h.frame();
  EXPECT_EQ(h.app.checker.builds, builds);
  h.app.set_theme(h.backend.ctx(), ThemeKind::Pearl);
  EXPECT_FALSE(h.app.checker.exists);
  EXPECT_EQ(h.app.ui_state.theme, ThemeKind::Pearl);
  h.frame();
  EXPECT_TRUE(h.app.checker.exists);
  EXPECT_EQ(h.app.checker.builds, builds + 1);
}

TEST(FrameLoop, TakeSyntheticStepWithoutAReleaseTakesTheWholeQueue) {
  Harness h;
  h.app.synthetic_events = {uik::event::PointerMoved{{1.0f, 1.0f}}, uik::event::Text{"ab"}};
  EXPECT_EQ(h.app.take_synthetic_step().size(), 2u);
  EXPECT_TRUE(h.app.synthetic_input);
  h.app.synthetic_input = false;
  EXPECT_TRUE(h.app.take_synthetic_step().empty());
  EXPECT_FALSE(h.app.synthetic_input);
}

// An edit that a release commits (a stroke, a marquee) shows in the History list and on the
// canvas in the frame after the release: the window system draws that frame at once only when
// the release's frame asks for it, else it waits for the next input.
TEST(FrameLoop, AnEditCommittedByAReleaseShowsInTheNextFrame) {
  struct Case {
    const char* what;
    Tool tool;
  };
  for (const Case& c : {Case{"a brush stroke", Tool::Brush}, Case{"a marquee", Tool::RectMarquee}}) {
    SCOPED_TRACE(c.what);
    Harness h(uik::Vec2{1024.0f, 700.0f});
    h.add_document("doc", 64, 48);
    h.app.ui_state.panels.history = true;
    h.app.ui_state.tool = c.tool;
    for (int i = 0; i < 6; ++i) h.frame();
    ASSERT_TRUE(h.app.canvas_rect);
    const auto rows_shown = [&] {
      const auto list =
          h.backend.ctx().data().get_persisted<uik::ScrollState>(uik::Id::from("history-rows"));
      return list ? std::size_t(std::lround(list->content_size.y / panels::kHistoryRowHeight))
                  : std::size_t{0};
    };
    const auto steps = [&] { return panels::history_states(h.app.engine.active_doc()->history).count; };
    const std::size_t before = steps();
    ASSERT_EQ(rows_shown(), before);
    const uik::Vec2 centre = h.app.canvas_rect->center();
    h.backend.drag(centre - uik::Vec2{100.0f, 80.0f}, centre + uik::Vec2{100.0f, 80.0f},
                   [&](uik::Context& ctx) {
                     h.app.logic(ctx);
                     h.app.ui(ctx);
                   });
    ASSERT_EQ(steps(), before + 1) << "the release commits the edit";
    if (rows_shown() != steps()) {
      const std::optional<double> after = h.backend.last_output().repaint_after;
      EXPECT_TRUE(after) << "the release's frame asks for no frame after it";
      if (after) {
        EXPECT_LE(*after, 1.0 / 60.0);
      }
    }
    h.frame();
    EXPECT_EQ(rows_shown(), steps());
    const corvanthel_engine::DocState& doc = *h.app.engine.active_doc();
    if (c.tool == Tool::Brush) {
      const canvas::CanvasCache* shown = h.app.cpu_canvas.entry(doc.doc->id.value, 0);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->revision, doc.revision);
    } else {
      const outline::Cache& ants = h.app.outline_cache;
      EXPECT_TRUE(ants.valid && ants.doc == doc.doc->id.value && ants.segments &&
                  !ants.segments->empty());
    }
  }
}

// Names of a million characters, a document's and its active layer's, each ending in letters of
// its own, cost a frame of the whole window what their rows show: the layers panel, the
// Properties header, the document tab, the title bar, the history panel and the masks' rows of
// the Channels and Paths panels lay out only the head that shows, so no glyph of the final
// letters is rasterised and no text drawn holds the name.
TEST(FrameLoop, AMillionCharacterNameIsLaidOutOnlyAsFarAsItShows) {
  Harness h(uik::Vec2{1024.0f, 700.0f});
  h.app.ui_state.panels.history = true;
  h.add_document("poster");
  for (int i = 0; i < 4; ++i) h.frame();
  const auto letters = [](char32_t first) {
    std::string out;
    for (char32_t c = first; c < first + 0x80; ++c) corvanthel_base::append_utf8(out, c);
    return out;
  };
  h.add_document(std::string(1'000'000, 'd') + letters(0x100));
  ASSERT_TRUE(h.app.run("layer.new.layer",
                        json::Object{{"name", std::string(1'000'000, 'n') + letters(0x400)}}));
  ASSERT_TRUE(h.app.run("layer.layerMask.revealAll", json::Object{}));
  ASSERT_TRUE(h.app.run("layer.vectorMask.revealAll", json::Object{}));
  const std::size_t glyphs = h.backend.ctx().fonts()->glyph_count();
  // The Layers, Channels and Paths tabs in turn.
  for (std::uint32_t tab = 0; tab < 3; ++tab) {
    SCOPED_TRACE(tab);
    h.app.ui_state.dock_tabs.layers = tab;
    for (int i = 0; i < 3; ++i) h.frame();
    std::size_t document_names = 0, layer_names = 0;
    for (const auto& [text, at] : widget_fixture::texts(h.backend.last_output())) {
      EXPECT_LT(text.size(), 4096u) << text.substr(0, 40);
      document_names += text.starts_with("dddddddddd");
      layer_names += text.starts_with("nnnnnnnnnn");
    }
    EXPECT_GE(document_names, 1u);
    // The layers panel's row and the Properties header; the Paths panel's vector mask row.
    EXPECT_GE(layer_names, tab == 1 ? 1u : 2u);
  }
  EXPECT_LT(h.backend.ctx().fonts()->glyph_count(), glyphs + 64);
}

// The status line shows the last command that changed a document, by the name History gives
// its step (a command that records none by its label), or the last failure; a command that only
// reads leaves it.
TEST(CommandDoor, StatusLineShowsTheLastCommandOrFailure) {
  Harness h;
  const auto failed = h.app.run_command("select.all", json::Value());
  ASSERT_FALSE(failed);
  EXPECT_EQ(h.app.ui_state.status, failed.error().message);
  EXPECT_TRUE(h.app.ui_state.status_error);
  EXPECT_TRUE(h.app.ui_state.notices.empty());  // the door reports in the status line only
  h.add_document("a");
  ASSERT_TRUE(h.app.run_command("select.all", json::Value()));
  EXPECT_EQ(h.app.ui_state.status, "Select All");
  EXPECT_FALSE(h.app.ui_state.status_error);
  EXPECT_EQ(h.app.gpu_info.last_command, "select.all");
  ASSERT_TRUE(h.app.run_command("document.inspect", json::Value()));
  EXPECT_EQ(h.app.ui_state.status, "Select All");
  ASSERT_TRUE(h.app.run_command("image.imageSize", parse(R"({"width": 8, "height": 8})")));
  EXPECT_EQ(h.app.ui_state.status, "Image Size");
  ASSERT_TRUE(h.app.run_command("edit.undo", json::Value()));
  EXPECT_EQ(h.app.ui_state.status, "Undo");
}

TEST(CommandDoor, AutomationGateRefusalChangesNothing) {
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  std::vector<std::string> asked;
  services.ui_command_gate = [&](std::string_view id,
                                 const json::Value&) -> std::optional<std::string> {
    asked.emplace_back(id);
    return "not allowed here";
  };
  Harness h(services);
  h.add_document("a");
  h.app.ui_state.status = "before";
  // Without automation input the gate is not asked.
  ASSERT_TRUE(h.app.run_command("select.all", json::Value()));
  EXPECT_TRUE(asked.empty());
  h.app.ui_state.status = "before";
  h.app.synthetic_input = true;
  const auto refused = h.app.run_command("select.none", json::Value());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (UiError{UiErrorCode::Command, "not allowed here"}));
  EXPECT_EQ(h.app.ui_state.status, "before");
  EXPECT_FALSE(h.app.ui_state.status_error);
  EXPECT_EQ(asked, (std::vector<std::string>{"select.none"}));
}

TEST(CommandDoor, ScriptEventsAreOffDuringAutomationCommandsAndOnAfter) {
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  CorvanthelApp* app = nullptr;
  std::vector<bool> seen;
  services.engine_command_gate =
      [&](std::string_view, const json::Value&) -> std::optional<corvanthel_engine::EngineError> {
    seen.push_back(app->engine.prefs.script_events.enabled);
    return std::nullopt;
  };
  Harness h(services);
  app = &h.app;
  h.add_document("a");
  h.app.engine.prefs.script_events.enabled = true;
  const auto revision = h.app.engine.prefs_revision;
  h.app.synthetic_input = true;
  ASSERT_TRUE(h.app.run("select.all", json::Value()));
  EXPECT_EQ(seen, (std::vector<bool>{false}));
  EXPECT_TRUE(h.app.engine.prefs.script_events.enabled);
  EXPECT_EQ(h.app.engine.prefs_revision, revision + 2);
  EXPECT_FALSE(h.app.engine.authorize) << "the gate is removed after the call";
  // Also on a failure.
  ASSERT_FALSE(h.app.run("no.such.command", json::Value()));
  EXPECT_TRUE(h.app.engine.prefs.script_events.enabled);
  EXPECT_EQ(h.app.engine.prefs_revision, revision + 4);
}

// A system clipboard kept in memory, counting its reads.
struct SystemClipboard {
  std::optional<ClipboardImage> image;
  int reads = 0;
  bool refuse_put = false;
  // Why a read fails, when it does.
  std::optional<std::string> unreadable;
  // The files it names (a file manager's copy).
  std::vector<std::string> files;
};

Services clipboard_services(std::shared_ptr<SystemClipboard> board) {
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  services.clipboard_get =
      [board]() -> corvanthel_base::Expected<std::optional<ClipboardImage>, std::string> {
    ++board->reads;
    if (board->unreadable) return std::unexpected(*board->unreadable);
    return board->image;
  };
  services.clipboard_files = [board] { return board->files; };
  services.clipboard_put = [board](std::uint32_t w, std::uint32_t h,
                                   const std::vector<std::uint8_t>& rgba)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    if (board->refuse_put)
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::Platform, "the clipboard is busy"});
    board->image = ClipboardImage{w, h, rgba};
    return {};
  };
  return services;
}

TEST(CommandDoor, PastingWithNoImageAnywhere) {
  auto board = std::make_shared<SystemClipboard>();
  Harness h(clipboard_services(board));
  h.add_document("a");
  h.app.engine.prefs.script_events.enabled = true;
  const auto revision = h.app.engine.prefs_revision;
  h.app.synthetic_input = true;
  for (const char* id : {"edit.paste", "edit.pasteSpecial.pasteInPlace", "file.newFromClipboard"}) {
    const auto result = h.app.run_command(id, json::Value(json::Object{}));
    ASSERT_TRUE(result) << id;
    EXPECT_EQ(*result, parse(R"({"pasted": false})")) << id;
    EXPECT_EQ(h.app.ui_state.status, "Nothing to paste: the clipboard holds no image");
    EXPECT_FALSE(h.app.ui_state.status_error);
  }
  EXPECT_EQ(board->reads, 3);
  EXPECT_TRUE(h.app.engine.prefs.script_events.enabled) << "switched on again after each";
  EXPECT_EQ(h.app.engine.prefs_revision, revision + 6);
  EXPECT_EQ(h.app.engine.documents.size(), 1u);
}

// A transfer that fails is no empty clipboard: the paste says why in the error style, and the
// engine's own older copy is not pasted in place of the image that did not arrive.
TEST(CommandDoor, PastingWhenTheClipboardCannotBeRead) {
  auto board = std::make_shared<SystemClipboard>();
  Harness h(clipboard_services(board));
  h.add_document("a");
  ASSERT_TRUE(h.app.run_command("select.all", json::Value(json::Object{})));
  ASSERT_TRUE(h.app.run_command("edit.copy", json::Value(json::Object{})));
  board->image.reset();
  board->unreadable = "the clipboard's owner stopped sending";
  const std::size_t layers = h.app.engine.active_doc()->doc->layers.size();
  for (const char* id : {"edit.paste", "edit.pasteSpecial.pasteInPlace", "file.newFromClipboard"}) {
    const auto result = h.app.run_command(id, json::Value(json::Object{}));
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().message, "Couldn't paste: the clipboard's owner stopped sending");
    EXPECT_EQ(h.app.ui_state.status, result.error().message);
    EXPECT_TRUE(h.app.ui_state.status_error);
  }
  EXPECT_EQ(h.app.engine.documents.size(), 1u);
  EXPECT_EQ(h.app.engine.active_doc()->doc->layers.size(), layers);
}

TEST(CommandDoor, PastingIsOfferedWhileAnotherProgramHoldsTheClipboard) {
  auto board = std::make_shared<SystemClipboard>();
  auto services = clipboard_services(board);
  bool elsewhere = false;
  services.clipboard_held_elsewhere = [&elsewhere] { return elsewhere; };
  Harness h(std::move(services));
  const auto enabled = [&](const char* id) { return menus::is_enabled(h.app, id); };
  EXPECT_FALSE(enabled("edit.paste"));
  EXPECT_FALSE(enabled("file.newFromClipboard"));
  elsewhere = true;
  EXPECT_TRUE(enabled("edit.paste"));
  EXPECT_TRUE(enabled("file.newFromClipboard"));
  EXPECT_FALSE(enabled("edit.pasteSpecial.pasteInPlace")) << "needs a document";
  h.add_document("a");
  EXPECT_TRUE(enabled("edit.pasteSpecial.pasteInPlace"));
  // Paste Into and Paste Outside need a selection too.
  EXPECT_FALSE(enabled("edit.pasteSpecial.pasteInto"));
  EXPECT_FALSE(enabled("edit.pasteSpecial.pasteOutside"));
  ASSERT_TRUE(h.app.run_command("select.all", json::Value()));
  EXPECT_TRUE(enabled("edit.pasteSpecial.pasteInto"));
  EXPECT_TRUE(enabled("edit.pasteSpecial.pasteOutside"));
  EXPECT_EQ(board->reads, 0) << "the state asks nothing of the clipboard's contents";
  elsewhere = false;
  EXPECT_FALSE(enabled("edit.paste"));
  EXPECT_FALSE(enabled("edit.pasteSpecial.pasteInto"));
}

TEST(CommandDoor, CopiedPixelsGoToTheSystemClipboardAndNewImagesComeBack) {
  auto board = std::make_shared<SystemClipboard>();
  Harness h(clipboard_services(board));
  h.add_document("a");
  ASSERT_TRUE(
      h.app.run_command("select.rect", parse(R"({"x": 2, "y": 3, "width": 4, "height": 5})")));
  ASSERT_TRUE(h.app.run_command("edit.copy", json::Value(json::Object{})));
  ASSERT_TRUE(board->image);
  EXPECT_EQ(board->image->width, 4u);
  EXPECT_EQ(board->image->height, 5u);
  EXPECT_EQ(board->image->rgba, std::vector<std::uint8_t>(4 * 5 * 4, 255));  // white, opaque
  EXPECT_EQ(h.app.clipboard_hash, clipboard_fingerprint(4, 5, board->image->rgba));
  EXPECT_FALSE(h.app.clipboard_from_os);

  // The system clipboard still holds what was copied: the engine's copy, at its place, is pasted.
  ASSERT_TRUE(h.app.run_command("edit.paste", json::Value(json::Object{})));
  EXPECT_EQ(board->reads, 1);
  EXPECT_EQ(h.app.engine.clipboard->bounds, (corvanthel_geom::Rect{2, 3, 6, 8}));
  EXPECT_FALSE(h.app.clipboard_from_os);

  // Another program put an image there: it replaces the engine's clipboard at the origin.
  board->image = ClipboardImage{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  ASSERT_TRUE(h.app.run_command("edit.pasteSpecial.pasteInPlace", json::Value(json::Object{})));
  EXPECT_EQ(h.app.engine.clipboard->bounds, (corvanthel_geom::Rect{0, 0, 2, 1}));
  EXPECT_TRUE(h.app.clipboard_from_os);
  EXPECT_EQ(h.app.clipboard_hash, clipboard_fingerprint(2, 1, board->image->rgba));
  const auto& doc = *h.app.engine.active_doc()->doc;
  const auto* pasted = doc.layer(*h.app.engine.active_doc()->active_layer());
  ASSERT_TRUE(pasted && pasted->content.pixels());
  std::array<std::array<std::uint8_t, 4>, 2> got{};
  pasted->content.pixels()->read_rgba8_into({0, 0, 2, 1}, got);
  EXPECT_EQ(got[0], (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(got[1], (std::array<std::uint8_t, 4>{0, 0, 255, 128}));

  // The menu's paste entry read the system clipboard itself: the next command does not.
  h.app.skip_clipboard_import = true;
  ASSERT_TRUE(h.app.run_command("edit.paste", json::Value(json::Object{})));
  EXPECT_EQ(board->reads, 2);
  EXPECT_FALSE(h.app.skip_clipboard_import);
  // Malformed system images are ignored.
  board->image = ClipboardImage{3, 3, {1, 2, 3}};
  ASSERT_TRUE(h.app.run_command("edit.paste", json::Value(json::Object{})));
  EXPECT_EQ(h.app.engine.clipboard->bounds, (corvanthel_geom::Rect{0, 0, 2, 1}));

  // A refused put keeps the fingerprint and the command's success.
  board->refuse_put = true;
  const auto before = h.app.clipboard_hash;
  ASSERT_TRUE(h.app.run_command("select.all", json::Value()));
  ASSERT_TRUE(h.app.run_command("edit.copyMerged", json::Value(json::Object{})));
  EXPECT_EQ(h.app.clipboard_hash, before);
  EXPECT_EQ(h.app.engine.clipboard->bounds, (corvanthel_geom::Rect{0, 0, 64, 48}));
}

// What a paste takes as the system clipboard changes hands: this program's own copy only while
// the system clipboard still offers it (nobody copied since), another program's image only while
// that program still offers it, and nothing once the clipboard offers no image, whatever the
// engine took before.
TEST(CommandDoor, APastePastesOnlyWhatTheSystemClipboardStillOffers) {
  const std::string text_file = ::testing::TempDir() + "lib_test_notes.txt";
  std::ofstream(text_file) << "not an image\n";
  const ClipboardImage other{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  const ClipboardImage later{1, 2, {0, 255, 0, 255, 10, 20, 30, 40}};
  enum class Step : std::uint8_t {
    Copy,       // this program copies a 4 x 5 area of the white canvas at (2, 3)
    Other,      // another program copies `other`
    Later,      // another program copies `later`
    Gone,       // the clipboard's owner quits, or another program copies text
    TextFile,   // a file manager copies a text file
    Select,     // the whole canvas is selected
    Paste,      // edit.paste
    PasteInto,  // edit.pasteSpecial.pasteInto
  };
  // What the last paste of a case pasted: this program's copy, `other`, `later` or nothing.
  enum class Pasted : std::uint8_t { Own, Other, Later, Nothing };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Pasted pasted;
  };
  using enum Step;
  const Case cases[] = {
      {"own copy, still offered", {Copy, Paste}, Pasted::Own},
      {"own copy, pasted twice", {Copy, Paste, Paste}, Pasted::Own},
      {"own copy, then another program's text", {Copy, Gone, Paste}, Pasted::Nothing},
      {"own copy, then a copied text file", {Copy, TextFile, Paste}, Pasted::Nothing},
      {"own copy, then another program's image", {Copy, Other, Paste}, Pasted::Other},
      {"another program's image, still offered", {Other, Paste, Paste}, Pasted::Other},
      {"another program's image, then its owner quit",
       {Other, Paste, Gone, Paste},
       Pasted::Nothing},
      {"another program's image, then a copied text file",
       {Other, Paste, TextFile, Paste},
       Pasted::Nothing},
      {"another program's image, then a newer one", {Other, Paste, Later, Paste}, Pasted::Later},
      {"another program's image, then an own copy", {Other, Paste, Copy, Paste}, Pasted::Own},
      {"own copy, then another program's image that went away",
       {Copy, Other, Gone, Paste},
       Pasted::Nothing},
      {"paste into, another program's image that went away",
       {Other, Paste, Gone, Select, PasteInto},
       Pasted::Nothing},
      {"paste into, another program's image over an own copy",
       {Copy, Other, Select, PasteInto},
       Pasted::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto board = std::make_shared<SystemClipboard>();
    Harness h(clipboard_services(board));
    h.add_document("a");
    // What another program that takes the clipboard offers.
    const auto offered_elsewhere = [&board](std::optional<ClipboardImage> image,
                                            std::vector<std::string> files) {
      board->image = std::move(image);
      board->files = std::move(files);
    };
    std::size_t layers = 0;
    for (const Step step : c.steps) {
      layers = h.app.engine.active_doc()->doc->layers.size();
      switch (step) {
        case Copy:
          ASSERT_TRUE(h.app.run_command("select.rect",
                                        parse(R"({"x": 2, "y": 3, "width": 4, "height": 5})")));
          ASSERT_TRUE(h.app.run_command("edit.copyMerged", json::Value(json::Object{})));
          board->files.clear();
          break;
        case Other: offered_elsewhere(other, {}); break;
        case Later: offered_elsewhere(later, {}); break;
        case Gone: offered_elsewhere(std::nullopt, {}); break;
        case TextFile: offered_elsewhere(std::nullopt, {text_file}); break;
        case Select: ASSERT_TRUE(h.app.run_command("select.all", json::Value())); break;
        case Paste:
        case PasteInto: {
          h.app.ui_state.status.clear();
          const auto done = h.app.run_command(
              step == Paste ? "edit.paste" : "edit.pasteSpecial.pasteInto", json::Object{});
          ASSERT_TRUE(done) << done.error().message;
          break;
        }
      }
    }
    const auto& doc = *h.app.engine.active_doc()->doc;
    if (c.pasted == Pasted::Nothing) {
      EXPECT_EQ(doc.layers.size(), layers);
      EXPECT_EQ(h.app.ui_state.status, "Nothing to paste: the clipboard holds no image");
      EXPECT_FALSE(h.app.engine.clipboard) << "nothing is kept to be pasted later";
      EXPECT_FALSE(menus::is_enabled(h.app, "edit.paste"));
      continue;
    }
    ASSERT_EQ(doc.layers.size(), layers + 1);
    ASSERT_TRUE(h.app.engine.clipboard);
    const corvanthel_geom::Rect bounds = h.app.engine.clipboard->bounds;
    if (c.pasted == Pasted::Own) {
      EXPECT_EQ(bounds, (corvanthel_geom::Rect{2, 3, 6, 8}));
      continue;
    }
    const ClipboardImage& want = c.pasted == Pasted::Other ? other : later;
    ASSERT_EQ(bounds,
              (corvanthel_geom::Rect{0, 0, std::int32_t(want.width), std::int32_t(want.height)}));
    std::vector<std::array<std::uint8_t, 4>> got(std::size_t{want.width} * want.height);
    h.app.engine.clipboard->surface.read_rgba8_into(bounds, got);
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], (std::array<std::uint8_t, 4>{want.rgba[4 * i], want.rgba[4 * i + 1],
                                                     want.rgba[4 * i + 2], want.rgba[4 * i + 3]}))
          << i;
  }
  std::remove(text_file.c_str());
}

TEST(CommandDoor, MaskTargetIsAddedToRoutedCommandsOnLayersWithAMask) {
  Harness h;
  auto with_mask = document("masked");
  with_mask.layers.mut(0).mask = corvanthel_doc::LayerMask::reveal_all();
  h.app.engine.add_document(std::move(with_mask), std::nullopt);
  h.app.ui_state.mask_target = true;
  EXPECT_EQ(h.app.with_mask_target("filter.gaussianBlur", json::Value()),
            parse(R"({"target":"mask"})"));
  EXPECT_EQ(h.app.with_mask_target("filter.gaussianBlur", parse(R"({"radius":2})")),
            parse(R"({"radius":2,"target":"mask"})"));
  EXPECT_EQ(h.app.with_mask_target("filter.gaussianBlur", parse(R"({"target":"pixels"})")),
            parse(R"({"target":"pixels"})"));
  EXPECT_EQ(h.app.with_mask_target("select.all", json::Value()), json::Value());  // not routed
  h.app.ui_state.mask_target = false;
  EXPECT_EQ(h.app.with_mask_target("filter.gaussianBlur", json::Value()), json::Value());

  h.add_document("plain");  // active, no mask
  h.app.ui_state.mask_target = true;
  EXPECT_EQ(h.app.with_mask_target("filter.gaussianBlur", json::Value()), json::Value());
}

TEST(ViewSync, ViewsAndWindowsFollowClosedAndReorderedDocuments) {
  Harness h;
  for (const char* n : {"a", "b", "c"}) h.add_document(n);
  ASSERT_EQ(h.app.ui_state.views.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) h.app.ui_state.views[i].zoom = float(i + 1);
  h.app.ui_state.windows = {DocWindow{10, 1, {}, true}, DocWindow{11, 2, {}, true}};

  (void)h.app.engine.close(1);
  h.app.sync_views();
  ASSERT_EQ(h.app.ui_state.views.size(), 2u);
  EXPECT_EQ(h.app.ui_state.views[0].zoom, 1.0f);
  EXPECT_EQ(h.app.ui_state.views[1].zoom, 3.0f);
  ASSERT_EQ(h.app.ui_state.windows.size(), 1u);
  EXPECT_EQ(h.app.ui_state.windows[0].id, 11u);
  EXPECT_EQ(h.app.ui_state.windows[0].document, 1u);

  (void)h.app.engine.move_document(0, 1);
  h.app.sync_views();
  EXPECT_EQ(h.app.ui_state.views[0].zoom, 3.0f);
  EXPECT_EQ(h.app.ui_state.views[1].zoom, 1.0f);
  EXPECT_EQ(h.app.ui_state.windows[0].document, 0u);

  h.add_document("d");
  ASSERT_EQ(h.app.ui_state.views.size(), 3u);
  EXPECT_EQ(h.app.ui_state.views[2], View{});
}

// Rounds of four documents made, drawn (with a channel view) and closed: after each round the
// interface and the session keep nothing for them, and the heap comes back to where the first
// round left it, within one and a half documents' display textures: the shared pool's threads
// keep scratch storage of their own, which differs with the threads a busy machine woke, while
// a round that kept even one of its four documents' textures would be past it by its third
// round.
TEST(ViewSync, ClosedDocumentsLeaveNothingBehind) {
  Harness h;
  h.frame();
  h.frame();
  constexpr std::uint32_t kWidth = 2000, kHeight = 1500;
  constexpr std::size_t kTextureBytes = std::size_t{kWidth} * kHeight * 4;
  const auto heap = []() -> std::size_t {
#if defined(LIB_TEST_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
  };
  std::size_t after_first = 0;
  for (int round = 0; round < 4; ++round) {
    std::vector<std::uint64_t> made;
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(h.app.run("file.new", json::Object{{"width", kWidth}, {"height", kHeight}}));
      corvanthel_engine::DocState& state = *h.app.engine.active_doc();
      made.push_back(state.doc->id.value);
      state.channel_view.hidden_colors = {false, false, true};
      h.app.save_hints.insert_or_assign(state.doc->id.value, SaveHints{});
      (void)h.app.engine.color.proof_mut(state.doc->id);
      h.frame();
    }
    // A Magnetic Lasso outline begun on the last document holds its edge image.
    magnetic_ui::magnetic(h.app) = magnetic_ui::Magnetic{};
    magnetic_ui::magnetic(h.app)->document = made.back();
    magnetic_ui::magnetic(h.app)->edges =
        std::make_shared<const corvanthel_algo::livewire::EdgeImage>(
            magnetic_ui::edge_image(*h.app.engine.active_doc()->doc));
    // Each document was drawn with its channel view.
    for (const std::uint64_t id : made) {
      ASSERT_NE(h.app.cpu_canvas.entry(id, 0), nullptr);
      ASSERT_TRUE(h.app.channel_views.contains(id));
    }
    ASSERT_TRUE(h.app.run("file.closeAll", json::Object{}));
    h.frame();
    h.frame();
    EXPECT_EQ(h.app.cpu_canvas.size(), 0u) << round;
    EXPECT_TRUE(h.app.channel_views.empty()) << round;
    EXPECT_TRUE(h.app.thumbs.empty()) << round;
    EXPECT_TRUE(h.app.save_hints.empty()) << round;
    EXPECT_TRUE(h.app.engine.color.proof_views.empty()) << round;
    EXPECT_FALSE(magnetic_ui::magnetic(h.app)) << round;
    if (round == 0)
      after_first = heap();
    else
      EXPECT_LT(heap(), after_first + kTextureBytes * 3 / 2) << round;
  }
}

TEST(Thumbnails, RebuiltOnlyWhenATileOrTheCanvasChanges) {
  Harness h;
  h.add_document("a", 300, 200);
  auto& ctx = h.backend.ctx();
  const auto doc = h.app.engine.documents[0].doc;
  const corvanthel_doc::Layer& layer = doc->layers[0];
  const auto first = h.app.layer_thumb(ctx, *doc, layer);
  const auto key = std::make_pair(layer.id.value, std::uint8_t{0});
  const std::uint64_t fingerprint = h.app.thumbs.at(key).fingerprint;
  EXPECT_EQ(h.app.layer_thumb(ctx, *doc, layer).id(), first.id());
  EXPECT_EQ(h.app.thumbs.at(key).fingerprint, fingerprint);

  // A copy shares its tiles: same fingerprint.
  auto edited = std::make_shared<corvanthel_doc::Document>(*doc);
  EXPECT_EQ(tile_fingerprint(*edited->layers[0].content.pixels()),
            tile_fingerprint(*layer.content.pixels()));
  // Painting one pixel writes one tile.
  edited->layers.mut(0).content.as_raster()->write_pixel(5, 5, std::array<float, 4>{0, 0, 0, 1});
  (void)h.app.layer_thumb(ctx, *edited, edited->layers[0]);
  EXPECT_NE(h.app.thumbs.at(key).fingerprint, fingerprint);
  EXPECT_EQ(h.app.thumbs.size(), 1u) << "rebuilt in place";

  // Only the canvas height changes.
  auto taller = std::make_shared<corvanthel_doc::Document>(*doc);
  taller->size.height += 1;
  (void)h.app.layer_thumb(ctx, *doc, layer);
  const std::uint64_t back = h.app.thumbs.at(key).fingerprint;
  (void)h.app.layer_thumb(ctx, *taller, taller->layers[0]);
  EXPECT_NE(h.app.thumbs.at(key).fingerprint, back);

  // The thumbnail of a closed document's layer goes at the next synchronisation.
  (void)h.app.engine.close(0);
  h.app.sync_views();
  EXPECT_TRUE(h.app.thumbs.empty());
}

TEST(Thumbnails, PixelsAreCentredAndPremultiplied) {
  Harness h;
  auto& ctx = h.backend.ctx();
  auto doc = document("wide", 128, 64);  // white background, scale 2
  auto& surface = *doc.layers.mut(0).content.as_raster();
  surface.write_pixel(1, 1, std::array<float, 4>{1, 0, 0, 0.5f});
  (void)h.app.layer_thumb(ctx, doc, doc.layers[0]);
  h.frame();
  const auto& textures = h.backend.textures();
  const auto it = textures.find(h.app.thumbs.begin()->second.texture.id());
  ASSERT_NE(it, textures.end());
  const uik::ColorImage& img = *it->second;
  // The document fills rows 16..47; thumbnail pixel (0, 16) samples document pixel (1, 1).
  EXPECT_EQ(img.at(0, 0), uik::Color32{});
  EXPECT_EQ(img.at(0, 16), (uik::Color32{128, 0, 0, 128}));
  EXPECT_EQ(img.at(10, 30), (uik::Color32{255, 255, 255, 255}));
  EXPECT_EQ(img.at(10, 48), uik::Color32{});
}

// Thumbnails of documents far wider than the thumbnail sample one pixel in 64; mask thumbnails
// show the mask's value as an opaque grey.
TEST(Thumbnails, WideDocumentsAndMasks) {
  Harness h;
  auto& ctx = h.backend.ctx();
  // 4096 × 64: scale 64, one thumbnail row (31) lies on the document, at document row 0;
  // thumbnail column i samples document column 64 × i + 32.
  auto doc = document("wide", 4096, 64);
  doc.layers.mut(0).content.as_raster()->write_pixel(3 * 64 + 32, 0,
                                                     std::array<float, 4>{1, 0, 0, 1});
  corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::reveal_all();
  mask.surface.write_pixel(5 * 64 + 32, 0, std::array<float, 1>{0.5f});
  doc.layers.mut(0).mask = std::move(mask);
  const auto pixels = h.app.layer_thumb(ctx, doc, doc.layers[0]);
  const auto masked =
      h.app.mask_thumb(ctx, doc, doc.layers[0].id.value, doc.layers[0].mask->surface);
  h.frame();
  const auto image = [&](const uik::TextureHandle& t) -> const uik::ColorImage& {
    return *h.backend.textures().at(t.id());
  };
  EXPECT_EQ(image(pixels).at(3, 31), (uik::Color32{255, 0, 0, 255}));
  EXPECT_EQ(image(pixels).at(4, 31), (uik::Color32{255, 255, 255, 255}));
  EXPECT_EQ(image(pixels).at(3, 30), uik::Color32{});
  EXPECT_EQ(image(pixels).at(3, 32), uik::Color32{});
  EXPECT_EQ(image(masked).at(5, 31), (uik::Color32{128, 128, 128, 255}));
  EXPECT_EQ(image(masked).at(6, 31), (uik::Color32{255, 255, 255, 255}));
  EXPECT_EQ(image(masked).at(5, 0), uik::Color32{});
}

TEST(BoundsCache, The257thIdEmptiesTheCache) {
  Harness h;
  const auto doc = document("a", 20, 20);
  const auto& surface = *doc.layers[0].content.pixels();
  for (std::uint64_t id = 0; id < 256; ++id) (void)h.app.cached_bounds(id, surface);
  EXPECT_EQ(h.app.bounds_cache.size(), 256u);
  EXPECT_EQ(h.app.cached_bounds(3, surface), surface.content_bounds());  // a hit adds nothing
  EXPECT_EQ(h.app.bounds_cache.size(), 256u);
  // A changed surface under a known id replaces its entry without emptying the cache.
  const auto other = document("b", 30, 10);
  const auto& wider = *other.layers[0].content.pixels();
  EXPECT_EQ(h.app.cached_bounds(5, wider), wider.content_bounds());
  EXPECT_EQ(h.app.bounds_cache.size(), 256u);
  EXPECT_EQ(h.app.cached_bounds(999, surface), surface.content_bounds());
  EXPECT_EQ(h.app.bounds_cache.size(), 1u);
  EXPECT_TRUE(h.app.bounds_cache.contains(999));
}

TEST(ClipboardFingerprint, SizeThenOneByteIn997) {
  std::vector<std::uint8_t> bytes(2000, 0);
  bytes[0] = 7;
  bytes[996] = 99;  // not sampled
  bytes[997] = 3;
  bytes[1994] = 5;
  std::uint64_t want = (std::uint64_t{10} << 32) | 50;
  for (std::uint8_t b : {std::uint8_t{7}, std::uint8_t{3}, std::uint8_t{5}})
    want = std::rotl(want, 5) ^ b;
  EXPECT_EQ(clipboard_fingerprint(10, 50, bytes), want);
  EXPECT_EQ(clipboard_fingerprint(4, 3, {}), (std::uint64_t{4} << 32) | 3);
}

}  // namespace
}  // namespace lib_test
