// Reference frames drawn through SDL2 and the GPU layer (llvmpipe under Xvfb) match the stored
// PNGs in golden/ within a small tolerance. CORVANTHEL_UPDATE_GOLDEN=1 rewrites them; look at
// every rewritten image before committing it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "window_fixture.hpp"

namespace {

namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;

// Used twice: fonts_with_cjk goes on without this font when it cannot be loaded, while the test of
// the three scripts skips itself when the path does not exist.
constexpr const char* kCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Adds the CJK font at the end of the proportional family, behind the default fonts. Without it
// the defaults come back unchanged.
ui::FontDefinitions fonts_with_cjk() {
  auto defs = ui::FontDefinitions::default_();
  if (auto cjk = ui::FontData::from_file(kCjkFont)) {
    defs.font_data["cjk"] = *cjk;
    defs.families[ui::FontFamily::proportional()].push_back("cjk");
  }
  return defs;
}

// Draws two frames of `scene` (the first lays out, the second is the one kept) and reads the
// second back.
ui::ColorImage draw(const std::function<void(ui::Ui&)>& scene, bool dark) {
  auto window = sdl_test::shared_window();
  auto device = sdl_test::new_device();
  // The empty image is no silent pass: expect_matches_golden fails on a width of 0.
  if (!window || !device) return {};
  sdl::WindowPainter painter(window, device);
  sdl::EventLoop loop;
  ui::Context ctx;
  ui::Style style = ctx.style();
  style.visuals = dark ? ui::Visuals::dark() : ui::Visuals::light();
  ctx.set_style(style);
  ctx.set_fonts(fonts_with_cjk());
  for (int frame = 0; frame < 2; ++frame) {
    ui::RawInput input = loop.take_input(*window);
    // The window is shared by the tests of this executable, so events left for it, a pointer move
    // for example, could otherwise change how a widget is drawn.
    input.events.clear();
    input.time = frame / 60.0;  // frames must not depend on the clock
    ui::FullOutput out = ctx.run(std::move(input), [&](ui::Context& c) {
      ui::Ui root(c, ui::LayerId::background(), ui::Id::from("golden"), c.screen_rect(),
                  c.screen_rect());
      ui::Frame f = ui::Frame::window(c.style());
      f.show(root, scene);
    });
    painter.paint(ctx, out, &loop, {0, 0, 0, 1});
  }
  auto img = sdl::read_pixels(device, painter.last_frame());
  return img ? *img : ui::ColorImage{};
}

// Relative to the working directory, so the tests must run from the directory that holds golden/.
std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path("golden") / (name + ".png");
}

// The ASSERTs here leave only this function; after a failure the caller still goes on to read
// whatever file is at the path.
void write_png(const ui::ColorImage& img, const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes(img.pixels.size() * 4);
  // Relies on Color32 being four bytes in the order r, g, b, a. A 320 × 240 frame has 76,800
  // pixels and gives 307,200 bytes.
  std::memcpy(bytes.data(), img.pixels.data(), bytes.size());
  auto raw = corvanthel_codecs::Image::from_raw(
      static_cast<std::uint32_t>(img.width()), static_cast<std::uint32_t>(img.height()),
      corvanthel_codecs::ChannelLayout::Rgba, corvanthel_codecs::SampleType::U8, std::move(bytes));
  ASSERT_TRUE(raw.has_value());
  auto png = corvanthel_codecs::encode(*raw, corvanthel_codecs::Format::Png, {});
  ASSERT_TRUE(png.has_value());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

std::optional<corvanthel_codecs::Image> read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto img = corvanthel_codecs::decode(bytes);
  if (!img) return std::nullopt;
  return *img;
}

void expect_matches_golden(const ui::ColorImage& frame, const std::string& name) {
  ASSERT_GT(frame.width(), 0u) << "no frame was drawn";
  const auto path = golden_path(name);
  // Only the variable's presence counts, so a value of 0 rewrites the files too. The new file is
  // then read back and compared, which also checks the trip through the PNG codec.
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) write_png(frame, path);
  auto golden = read_png(path);
  ASSERT_TRUE(golden.has_value()) << path << " is missing (CORVANTHEL_UPDATE_GOLDEN=1 writes it)";
  // The loop below finds a channel at i * 4 + c, so the layout and both dimensions must agree
  // before it runs.
  ASSERT_EQ(golden->layout, corvanthel_codecs::ChannelLayout::Rgba);
  ASSERT_EQ(golden->width, frame.width());
  ASSERT_EQ(golden->height, frame.height());
  // Tolerance: rasterisers may round edges and glyph coverage slightly differently between
  // Mesa versions; a moved or missing shape exceeds both limits at once.
  int worst = 0;
  double total = 0;
  std::size_t off = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const ui::Color32 p = frame.pixels[i];
    const std::uint8_t got[4] = {p.r, p.g, p.b, p.a};
    int pixel_worst = 0;
    for (int c = 0; c < 4; ++c) {
      const int d = std::abs(int(got[c]) - int(golden->data[i * 4 + static_cast<std::size_t>(c)]));
      // Channel differences of 3, 20, 0 and 0 add 23 to the total, make the pixel's worst 20 and
      // so count it once in `off`.
      pixel_worst = std::max(pixel_worst, d);
      total += d;
    }
    worst = std::max(worst, pixel_worst);
    off += pixel_worst > 16;
  }
  const double mean = total / (frame.pixels.size() * 4.0);
  // Catches a faint change over the whole frame: every channel off by 1 gives a mean of 1, though
  // no pixel passes the limit of 16.
  EXPECT_LE(mean, 0.5) << name;
  // The division is whole: 76,800 pixels allow 76 to be off, and a frame below 1000 pixels allows
  // none.
  EXPECT_LE(off, frame.pixels.size() / 1000) << name << ": worst channel difference " << worst;
}

void widgets(ui::Ui& ui) {
  // Static because the widgets take them by reference and the scene runs once per frame. With the
  // events cleared no input edits them, so both themes start from the same values.
  static bool checked = true;
  static double value = 0.6;
  static int choice = 1;
  static std::string text = "Layer 1";
  ui.heading("Layer properties");
  ui.label("Blend mode and opacity of the layer.");
  ui.checkbox(checked, "Visible");
  ui.radio_value(choice, 0, "Normal");
  ui.radio_value(choice, 1, "Multiply");
  ui.add(ui::Slider(value, 0.0, 1.0).with_text("Opacity"));
  ui.text_edit_singleline(text);
  ui.button("Apply");
  ui.separator();
  ui.hyperlink("https://example.org/help");
}

TEST(GoldenFrames, WidgetsInTheDarkTheme) {
  expect_matches_golden(draw(widgets, true), "widgets_dark");
}

TEST(GoldenFrames, WidgetsInTheLightTheme) {
  expect_matches_golden(draw(widgets, false), "widgets_light");
}

TEST(GoldenFrames, LatinCjkAndArabicText) {
  // Without the font the CJK line could not match the stored image, so the test is skipped rather
  // than failed.
  if (!std::filesystem::exists(kCjkFont)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  expect_matches_golden(draw(
                            [](ui::Ui& ui) {
                              ui.heading("Ondrel: layers & masks");
                              ui.label("The quick brown fox jumps over the lazy dog.");
                              ui.label("图层和蒙版 · 画像を編集する · 레이어 편집");
                              ui.label("طبقات الصورة والأقنعة");
                              // Left-to-right and right-to-left text with two sets of digits share
                              // this line, so the order of the runs is compared as well as the
                              // glyphs.
                              ui.label("Mixed: opacity 75% — الشفافية ٧٥٪");
                            },
                            true),
                        "text_scripts");
}

}  // namespace
