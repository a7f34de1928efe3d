/*
 * Draws a body for a number of frames in an SDL window, reads the last one back from the GPU, and
 * compares it pixel by pixel with a stored PNG. The two halves meet in the ColorImage: a failure
 * to draw yields an empty one, which the comparison rejects first. In update mode the frame is
 * written out and then read back through the same decode path, so a rewritten PNG is still
 * checked.
 */
#include "golden_frames.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"

namespace corvanthel_ui::golden {

namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;
namespace codecs = corvanthel_codecs;

namespace {

// Flattens the pixels to four bytes each in R, G, B, A order, the layout expect_matches later
// indexes. Returns an empty vector when the image cannot be built or encoded.
std::vector<std::uint8_t> png_of(const ui::ColorImage& img) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(img.pixels.size() * 4);
  for (const ui::Color32 p : img.pixels) rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
  auto raw = codecs::Image::from_raw(
      static_cast<std::uint32_t>(img.width()), static_cast<std::uint32_t>(img.height()),
      codecs::ChannelLayout::Rgba, codecs::SampleType::U8, std::move(rgba));
  if (!raw) return {};
  auto png = codecs::encode(*raw, codecs::Format::Png, {});
  return png ? *png : std::vector<std::uint8_t>{};
}

}  // namespace

ui::ColorImage draw_frames(const std::shared_ptr<sdl::Window>& window, const char* label,
                           ui::Context& ctx, int frames,
                           const std::function<void(ui::Context&)>& body) {
  if (!window) return {};
  auto device = sdl::request_device(window, label);
  if (!device) return {};
  sdl::WindowPainter painter(window, *device);
  sdl::EventLoop loop;
  for (int frame = 0; frame < frames; ++frame) {
    ui::RawInput input = loop.take_input(*window);
    // Events that reached the real window are dropped, so a stray pointer or key cannot alter the
    // frame.
    input.events.clear();
    input.time = frame / 60.0;
    ui::FullOutput out = ctx.run(std::move(input), body);
    painter.paint(ctx, out, &loop, {0, 0, 0, 1});
  }
  auto img = sdl::read_pixels(*device, painter.last_frame());
  return img ? *img : ui::ColorImage{};
}

void expect_matches(const ui::ColorImage& frame, const std::string& name) {
  ASSERT_GT(frame.width(), 0u) << "no frame was drawn";
  const std::filesystem::path path = std::filesystem::path("golden") / (name + ".png");
  // Only the variable's presence counts: any value, even 0, turns the rewriting on.
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) {
    const auto png = png_of(frame);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto stored = codecs::decode(bytes);
  ASSERT_TRUE(stored) << path << " is missing (CORVANTHEL_UPDATE_GOLDEN=1 writes it)";
  // The loop below reads four bytes a pixel at i * 4 + c, so layout and size must match first.
  ASSERT_EQ(stored->layout, codecs::ChannelLayout::Rgba);
  ASSERT_EQ(stored->width, frame.width());
  ASSERT_EQ(stored->height, frame.height());
  int worst = 0;
  std::size_t off = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const ui::Color32 p = frame.pixels[i];
    const std::uint8_t got[4] = {p.r, p.g, p.b, p.a};
    int pixel = 0;
    for (std::size_t c = 0; c < 4; ++c)
      pixel = std::max(pixel, std::abs(int(got[c]) - int(stored->data[i * 4 + c])));
    worst = std::max(worst, pixel);
    // A pixel counts once, by its worst channel: stored 100 against drawn 102 passes, 103 adds one
    // to `off`.
    off += pixel > 2;
  }
  EXPECT_EQ(off, 0u) << path << ": worst channel difference " << worst;
}

}  // namespace corvanthel_ui::golden
