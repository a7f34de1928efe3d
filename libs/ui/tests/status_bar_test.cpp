// The status bar: the info choices and mode labels, document sizes and their text, the profile
// texts with real profiles (also a hostile description), and the zoom field in the window.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "app_fixture.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "widget_fixture.hpp"

namespace status_bar_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_doc::Document;

// Makes an 8-bit document with one background layer. The tests below count on both: one byte per
// channel in the sizes, "(8bpc)" after the profile name, and a layer count that starts at 1.
Document status_doc(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb) {
  return Document::with_background("doc", w, h, mode, corvanthel_doc::SampleType::U8,
                                   corvanthel_color::Color{mode, {1, 1, 1, 1}, 1});
}

// Reads a whole file as raw bytes. A path that cannot be opened gives an empty vector and no
// error, so the caller has to check for emptiness.
std::vector<std::uint8_t> read_profile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
constexpr const char* kSrgb = "/usr/share/color/icc/colord/sRGB.icc";

TEST(StatusBarTables, ChoicesAndModeLabels) {
  using Choice = chrome_ui::InfoChoice;
  const auto got = chrome_ui::info_choices();
  // Comparing whole vectors pins the order of the choices as well as their keys and labels, so a
  // new or moved choice has to be entered here too.
  EXPECT_EQ(std::vector<Choice>(got.begin(), got.end()),
            (std::vector<Choice>{{"sizes", "Document Sizes"},
                                 {"profile", "Document Profile"},
                                 {"dimensions", "Document Dimensions"},
                                 {"measurementScale", "Measurement Scale"},
                                 {"scratch", "Scratch Sizes"},
                                 {"efficiency", "Efficiency"},
                                 {"tool", "Current Tool"},
                                 {"layers", "Layer Count"}}));
  const std::pair<ColorMode, std::string_view> labels[] = {
      {ColorMode::Bitmap, "Bitmap"},
      {ColorMode::Grayscale, "Gray"},
      {ColorMode::Indexed, "Indexed"},
      {ColorMode::Rgb, "RGB"},
      {ColorMode::Cmyk, "CMYK"},
      {ColorMode::Lab, "Lab"},
      {ColorMode::Multichannel, "Multichannel"},
      {ColorMode::Duotone, "Duotone"}};
  for (const auto& [mode, label] : labels) EXPECT_EQ(chrome_ui::mode_label(mode), label);
}

TEST(StatusBarTexts, SizesAndTheInfoOfEachKey) {
  // One 1920 × 1080 layer whose tiles cover the canvas: 2048 × 1280 of tiles, clipped.
  Document doc = status_doc(1920, 1080);
  const auto [flat, layered] = chrome_ui::document_sizes(doc);
  // The flat size has three channels per pixel, 6,220,800 bytes. The layered size has a fourth for
  // alpha, 8,294,400 bytes. Unclipped tiles would give 2048 × 1280 × 4 = 10,485,760 instead.
  EXPECT_EQ(flat, 1920ull * 1080 * 3);
  EXPECT_EQ(layered, 1920ull * 1080 * 4);
  // In units of 1,048,576 bytes the two sizes are 5.93 and 7.91. The scratch text shows the
  // layered one alone.
  EXPECT_EQ(chrome_ui::status_info_text(doc, "sizes", "", ""), "Doc: 5.9M/7.9M");
  EXPECT_EQ(chrome_ui::status_info_text(doc, "scratch", "", ""), "Scratch: 7.9M");
  // Without raster layers the layered size is the flat one.
  Document none("n", 100, 100, ColorMode::Cmyk, corvanthel_doc::SampleType::U16);
  // 100 × 100 pixels × 4 channels × 2 bytes per 16-bit sample is 80,000.
  EXPECT_EQ(chrome_ui::document_sizes(none),
            (std::pair<std::uint64_t, std::uint64_t>{80000, 80000}));
  // The unit is picked from the byte count before rounding: 1,048,575 is one byte short of a
  // megabyte, so it stays in K and rounds up to 1024.0K. Zero is shown in K as well.
  for (const auto& [bytes, text] :
       std::vector<std::pair<std::uint64_t, std::string>>{{1048576, "1.0M"},
                                                          {1048575, "1024.0K"},
                                                          {0, "0.0K"},
                                                          {1ull << 30, "1.0G"},
                                                          {1536, "1.5K"}})
    EXPECT_EQ(chrome_ui::size_text(bytes), text) << bytes;

  // 72.25 has an exact binary value, so this is a true tie and has to round up to 72.3. Rounding
  // half to even, as printf commonly does, would give 72.2.
  doc.resolution_dpi = 72.25f;
  EXPECT_EQ(chrome_ui::status_info_text(doc, "dimensions", "", ""), "1920 px x 1080 px (72.3 ppi)");
  // 299.96 rounds to 300.0 at one decimal, and the zero decimal is then dropped.
  doc.resolution_dpi = 299.96f;
  // An empty or unknown key falls back to the dimensions, so a stale stored choice still shows
  // something useful.
  EXPECT_EQ(chrome_ui::status_info_text(doc, "", "", ""), "1920 px x 1080 px (300 ppi)");
  EXPECT_EQ(chrome_ui::status_info_text(doc, "no such key", "", ""), "1920 px x 1080 px (300 ppi)");
  // The tool's name and the profile's name are passed in by the caller. For the profile, the bit
  // depth is added from the document.
  EXPECT_EQ(chrome_ui::status_info_text(doc, "tool", "Brush Tool", ""), "Brush Tool");
  EXPECT_EQ(chrome_ui::status_info_text(doc, "efficiency", "", ""), "Efficiency: 100%");
  EXPECT_EQ(chrome_ui::status_info_text(doc, "measurementScale", "", ""),
            "1 pixel = 1.0000 pixels");
  EXPECT_EQ(chrome_ui::status_info_text(doc, "profile", "", "sRGB IEC61966-2.1"),
            "sRGB IEC61966-2.1 (8bpc)");
  EXPECT_EQ(chrome_ui::status_info_text(doc, "layers", "", ""), "1 Layer");
  // An empty group counts as a layer, which also moves the text from singular to plural.
  doc.layers.emplace_back(corvanthel_doc::Layer("g", corvanthel_doc::LayerContent::group()));
  EXPECT_EQ(chrome_ui::status_info_text(doc, "layers", "", ""), "2 Layers");
}

TEST(StatusBarTexts, SizesOfFiveThousandLayersCountEachStoredTileOnce) {
  // 5,000 layers: the background's tiles and 4,999 layers with one 256 × 256 tile each at the
  // canvas's corner, clipped to the 100 × 80 canvas.
  Document doc = status_doc(100, 80);
  // Counting starts at 1 because the background is already the first of the 5,000 layers.
  for (int i = 1; i < 5000; ++i) {
    corvanthel_raster::Surface s(corvanthel_color::PixelFormat{
        corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Filling a single pixel is enough to store a whole tile, and it is the tile's clipped area
    // that counts, not the painted pixel.
    s.fill_rect(corvanthel_geom::Rect{0, 0, 1, 1}, grey);
    doc.layers.emplace_back("L", corvanthel_doc::LayerContent::raster(std::move(s)));
  }
  const auto [flat, layered] = chrome_ui::document_sizes(doc);
  EXPECT_EQ(flat, 100ull * 80 * 3);
  // Each layer gives 100 × 80 × 4 = 32,000 bytes, together 160,000,000 or 152.6M. The flat 24,000
  // bytes are 23.4K.
  EXPECT_EQ(layered, 5000ull * 100 * 80 * 4);
  EXPECT_EQ(chrome_ui::status_info_text(doc, "sizes", "", ""), "Doc: 23.4K/152.6M");
}

TEST(StatusBarProfiles, RealProfilesAndHostileDescriptions) {
  const auto bytes = read_profile(kSrgb);
  // Stops here when the system has no such profile, since everything below is built from these
  // bytes.
  ASSERT_FALSE(bytes.empty()) << kSrgb;
  auto parsed = corvanthel_cms::profile::Profile::parse(bytes);
  ASSERT_TRUE(parsed);

  Document rgb = status_doc(8, 8);
  EXPECT_EQ(chrome_ui::profile_text(rgb), "Untagged RGB");
  rgb.icc_profile = corvanthel_base::share_bytes(bytes);
  // The expected text comes from the parsed profile, so the test does not depend on how the
  // installed file describes itself.
  EXPECT_EQ(chrome_ui::profile_text(rgb), parsed->description);
  Document lab = status_doc(8, 8, ColorMode::Lab);
  lab.icc_profile = corvanthel_base::share_bytes(bytes);
  // These bytes parse well, but they are an RGB profile in a Lab document. Bytes that cannot be
  // parsed get the same wording, with the label of the document's own mode.
  EXPECT_EQ(chrome_ui::profile_text(lab), "Invalid Lab profile");
  rgb.icc_profile = corvanthel_base::share_bytes({1, 2, 3});
  EXPECT_EQ(chrome_ui::profile_text(rgb), "Invalid RGB profile");

  // The same profile with another description, written by the profile's own encoder.
  const auto described = [&](std::string description) {
    // Each call edits a fresh copy, so descriptions do not build up. The description is set before
    // encoding because the encoded bytes have to carry it.
    corvanthel_cms::profile::Profile p = *parsed;
    p.description = std::move(description);
    return std::move(p).with_encoded_bytes().to_bytes();
  };
  // Nothing is left once control characters are removed and spaces trimmed, so the fallback name
  // is used.
  rgb.icc_profile = described(" \t\x01\x1f \x7f  ");
  EXPECT_EQ(chrome_ui::profile_text(rgb), "Unnamed RGB profile");
  // The bell is removed without a space in its place. The bytes c2 85 are the UTF-8 form of the
  // control character U+0085, so removal has to work on characters beyond ASCII, and the spaces
  // around it are trimmed afterwards.
  rgb.icc_profile = described("  My\x07 Profile \xc2\x85 ");
  EXPECT_EQ(chrome_ui::profile_text(rgb), "My Profile");
  // A megabyte of control characters around a name: cut to 128 characters after removal.
  std::string hostile(1 << 20, '\x02');
  hostile += std::string(200, 'x');
  rgb.icc_profile = described(hostile);
  EXPECT_EQ(chrome_ui::profile_text(rgb), std::string(128, 'x'));
}

// The strip alone along the bottom of the window, over a document.
TEST(StatusBarRoads, TypingFiftyInTheZoomFieldZoomsToHalfAndEndsFitting) {
  app_fixture::Harness h;
  h.add_document("doc", 200, 100);
  h.frame();
  // This reference is used only until the next frame is drawn. Later lines index views again, as a
  // reference would dangle if the vector reallocated.
  auto& view = h.app.ui_state.views[0];
  view.fit_pending = true;
  view.zoom = 1.0f;
  const auto draw = [&](uik::Context& c) { panels::status_bar(h.app, c); };
  // The field is the strip's first item, 10 points in; the strip is 24 points high.
  const uik::Vec2 field{10.0f + 20.0f, 600.0f - 12.0f};
  // A zoom beyond the field's range, set elsewhere, is shown limited and left as it is.
  view.zoom = 64.0f;
  // Drawing must not write the limited value back: the zoom stays 64 and fitting stays pending,
  // because nobody edited the field.
  h.backend.frame(draw);
  h.backend.frame(draw);
  EXPECT_FLOAT_EQ(h.app.ui_state.views[0].zoom, 64.0f);
  EXPECT_TRUE(h.app.ui_state.views[0].fit_pending);
  h.app.ui_state.views[0].zoom = 1.0f;
  h.backend.frame(draw);
  h.backend.click(field, draw);
  h.backend.click(field, draw);
  // Selects the shown zoom so that the typed digits replace it and do not join it.
  h.backend.key(uik::Key::A, uik::Modifiers{.command = true});
  h.backend.frame(draw);
  h.backend.text("50");
  h.backend.frame(draw);
  EXPECT_FLOAT_EQ(h.app.ui_state.views[0].zoom, 1.0f);  // nothing while typing
  // Enter commits the text as a percentage, so 50 becomes a zoom of 0.5, and an explicit zoom also
  // ends the pending fit.
  h.backend.key(uik::Key::Enter);
  h.backend.frame(draw);
  EXPECT_FLOAT_EQ(h.app.ui_state.views[0].zoom, 0.5f);
  EXPECT_FALSE(h.app.ui_state.views[0].fit_pending);
  // The dimensions are the info shown by default; a failed command's message follows.
  h.app.ui_state.status = "could not fill";
  h.app.ui_state.status_error = true;
  h.backend.frame(draw);
  std::vector<std::string> texts;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output())) texts.push_back(t);
  // The strip draws other texts too, so each expected one is looked up in the list.
  EXPECT_NE(std::ranges::find(texts, "200 px x 100 px (72 ppi)"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "could not fill"), texts.end());
}

TEST(StatusBarRoads, WithoutADocumentOnlyItSaysSo) {
  app_fixture::Harness h;
  h.frame();
  // A message is set to show that it stays hidden while no document is open. The whole list is
  // compared below, so one extra text would fail.
  h.app.ui_state.status = "something";
  h.backend.frame([&](uik::Context& c) { panels::status_bar(h.app, c); });
  std::vector<std::string> texts;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output())) texts.push_back(t);
  EXPECT_EQ(texts, std::vector<std::string>{"No document"});
}

// The strip is drawn again from its kept output while nothing it shows changed: after each
// change made without input the strip draws as the same strip with the pointer resting on its
// empty right part, which builds it every frame.
TEST(StatusBarRoads, AKeptStripFollowsEveryChangeMadeWithoutInput) {
  // Both harnesses go through the same steps. One may reuse its kept output, while the other is
  // made to build the strip each frame and serves as the reference.
  app_fixture::Harness kept, built;
  for (app_fixture::Harness* h : {&kept, &built}) {
    h->add_document("doc", 200, 100);
    h->frame();
  }
  const uik::Vec2 empty_right{700.0f, 600.0f - 12.0f};
  using Change = std::function<void(app_fixture::Harness&)>;
  // The changes add up in this order, and some rely on earlier ones: the error flag needs the
  // message still set, another tool shows only once the tool is the chosen info, and the added
  // layer only once layers are.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](app_fixture::Harness&) {}},
      {"the zoom", [](app_fixture::Harness& h) { h.app.ui_state.views[0].zoom = 2.0f; }},
      {"a zoom beyond the field's range",
       [](app_fixture::Harness& h) { h.app.ui_state.views[0].zoom = 64.0f; }},
      {"a message", [](app_fixture::Harness& h) { h.app.ui_state.status = "Filled"; }},
      {"the message an error", [](app_fixture::Harness& h) { h.app.ui_state.status_error = true; }},
      {"no message", [](app_fixture::Harness& h) { h.app.ui_state.status.clear(); }},
      {"the sizes shown", [](app_fixture::Harness& h) { h.app.ui_state.status_info = "sizes"; }},
      {"the tool shown", [](app_fixture::Harness& h) { h.app.ui_state.status_info = "tool"; }},
      {"another tool", [](app_fixture::Harness& h) { h.app.ui_state.tool = Tool::Lasso; }},
      {"the layers shown", [](app_fixture::Harness& h) { h.app.ui_state.status_info = "layers"; }},
      {"a layer added",
       [](app_fixture::Harness& h) {
         // A failed ASSERT returns from this lambda only; the loop below goes on, with the failure
         // recorded.
         ASSERT_TRUE(h.app.run("layer.new.layer", corvanthel_base::json::Object{}));
       }},
      {"the profile shown",
       [](app_fixture::Harness& h) { h.app.ui_state.status_info = "profile"; }},
      {"another document", [](app_fixture::Harness& h) { h.add_document("other", 30, 20); }},
      {"the theme",
       [](app_fixture::Harness& h) { h.app.set_theme(h.backend.ctx(), ThemeKind::Pearl); }},
  };
  const auto draw = [](app_fixture::Harness& h) {
    return [&h](uik::Context& c) { panels::status_bar(h.app, c); };
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      // Only the reference gets pointer input. Moving the pointer over the kept strip as well
      // would make it rebuild and hide a missed change.
      built.backend.move_to(empty_right);
      kept.backend.frame(draw(kept));
      built.backend.frame(draw(built));
      EXPECT_TRUE(widget_fixture::same_primitives(kept.backend.last_primitives(),
                                                  built.backend.last_primitives()))
          << "frame " << i;
    }
    // The info text is the one made afresh from the document, the choice and the tool.
    const corvanthel_doc::Document& doc = *kept.app.engine.active_doc()->doc;
    const std::string& key = kept.app.ui_state.status_info;
    // Two strips that were wrong in the same way would still match each other, so the text is also
    // checked against a fresh result. The profile is read only when its key is chosen.
    const std::string info = chrome_ui::status_info_text(
        doc, key, i18n::t(label(kept.app.ui_state.tool)),
        key == "profile" ? chrome_ui::profile_text(doc) : std::string());
    EXPECT_TRUE(std::ranges::any_of(widget_fixture::texts(kept.backend.last_output()),
                                    [&](const auto& t) { return t.first == info; }))
        << info;
  }
}

}  // namespace
}  // namespace status_bar_test
