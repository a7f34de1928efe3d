// Filter-effects items written by the smart-object mapping, read by psd-tools: the same unique
// id, rectangle, depth and planes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "corvanthel_io/smart_map.hpp"
#include "interop_file.hpp"

namespace {

using namespace interop;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_raster::Surface;
using psd_test::run;
using psd_test::TempDir;
using psd_test::write_file;
using psd_test::write_text;

// psd-tools: one line per filter-effects item of the file argv[1]: its id, version, rectangle
// (top, left, bottom, right), depth and channel count; then per written plane slot its index,
// compression and data in hexadecimal; then the mask's rectangle, compression and data.
constexpr const char* kPsdToolsFilterEffects = R"PY(
import sys
from psd_tools.psd import PSD
from psd_tools.constants import Tag
with open(sys.argv[1], 'rb') as f:
    psd = PSD.read(f)
blocks = psd.layer_and_mask_information.tagged_blocks
for fx in blocks.get_data(Tag.FILTER_EFFECTS1):
    parts = [fx.uuid, str(fx.version), ','.join(map(str, fx.rectangle)), str(fx.depth), str(fx.max_channels)]
    for i, c in enumerate(fx.channels):
        if c.is_written:
            parts.append('%d:%d:%s' % (i, c.compression, c.data.hex()))
    e = fx.extra
    if e is not None and e.is_written:
        parts.append('mask:%s:%d:%s' % (','.join(map(str, e.rectangle)), e.compression, e.data.hex()))
    print(' '.join(parts))
)PY";

std::string hex(const std::vector<std::uint8_t>& b) {
  std::string out;
  for (const auto v : b) out += fmt::format("{:02x}", v);
  return out;
}

// What psd-tools should list for an item.
std::string expected_line(const corvanthel_psd::FilterEffectsItem& item) {
  std::string line =
      fmt::format("{} {} {},{},{},{} {} {}", item.id, item.version, item.rect.top, item.rect.left,
                  item.rect.bottom, item.rect.right, item.depth, item.max_channels);
  for (std::size_t i = 0; i < item.planes.size(); ++i)
    if (item.planes[i])
      line +=
          fmt::format(" {}:{}:{}", i, item.planes[i]->compression.code, hex(item.planes[i]->data));
  if (item.mask)
    line += fmt::format(" mask:{},{},{},{}:{}:{}", item.mask->first.top, item.mask->first.left,
                        item.mask->first.bottom, item.mask->first.right,
                        item.mask->second.compression.code, hex(item.mask->second.data));
  return line + "\n";
}

TEST(SmartInterop, PsdToolsReadsOurFilterEffectsItems) {
  if (!have_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Surface source(rgba8);
  source.write_interleaved({2, 1, 5, 3}, Bytes{10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255,
                                               1,  2,  3,  4,   5,  6,  7,  8, 9,  10, 11, 12});
  Surface mask = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                                       std::vector<float>{1.0f});
  mask.write_interleaved({3, 1, 5, 2}, Bytes{0, 90});
  const PixelFormat rgba16{ColorMode::Rgb, SampleType::U16, true};
  const auto first =
      corvanthel_io::smart_map::feid_item("placed-one", source, mask, {0, 0, 6, 4}, rgba8);
  const auto second =
      corvanthel_io::smart_map::feid_item("placed-two", source, std::nullopt, {}, rgba16);
  ASSERT_TRUE(first && second);
  const corvanthel_psd::FilterEffects fx{1, {*first, *second}};
  TempDir dir;
  write_file(dir / "fx.psd",
             psd_file({{"smart", {}}}, {even_block(psd::key_of("FXid"), fx.to_bytes())}));
  write_text(dir / "dump.py", kPsdToolsFilterEffects);
  const std::string out =
      run(fmt::format("{} {} {} 2>&1", kPython, dir / "dump.py", dir / "fx.psd"));
  EXPECT_EQ(out, expected_line(*first) + expected_line(*second));
}

}  // namespace
