// Split Channels and Merge Channels: the documents made, their names and pixels, the documents
// closed, and refusals that open and close nothing.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "select/channel_cmds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace channel_split_test {
namespace {

using namespace testing;

// A w × h Grayscale document named `name` whose one layer is grey `v` everywhere.
Document gray(std::string name, float v, std::uint32_t w = 8, std::uint32_t h = 8) {
  return Document::with_background(std::move(name), w, h, ColorMode::Grayscale, SampleType::U8,
                                   corvanthel_color::Color{ColorMode::Grayscale, {v, 0, 0, 0}, 1});
}

// The first value of the first layer's pixel (x, y) of open document `i`.
float pixel(const Session& s, std::size_t i, std::size_t c, std::int32_t x = 3,
            std::int32_t y = 3) {
  // The layer is dereferenced unchecked, so document i must be open and its first layer must be a
  // raster. The buffer takes the format's samples per pixel and c picks one of them, so c must
  // stay below that count: index 3 of an RGB pixel is its alpha.
  const Surface& px = *s.documents[i].doc->layers[0].content.as_raster();
  std::vector<float> v(px.format().samples_per_pixel());
  px.read_pixel(x, y, v);
  return v[c];
}

// The order is that of s.documents, so a comparison with a list of names checks the indices as
// well as which documents are open.
std::vector<std::string> names(const Session& s) {
  std::vector<std::string> out;
  for (const DocState& d : s.documents) out.push_back(d.doc->name);
  return out;
}

TEST(ChannelSplitTest, SplitMakesOneDocumentPerChannelAndClosesTheSource) {
  Session s;
  Document photo = small_document(16, 16);
  photo.name = "photo";
  photo.resolution_dpi = 300;
  s.add_document(std::move(photo), std::nullopt);
  // The saved selection becomes an alpha channel, so the split has four channels to deal with:
  // three colours and "Mask". The rectangle covers columns and rows 0 and 1, hence a mask of 1 at
  // (1, 1) and 0 at (5, 5).
  run(s, "select.rect", R"({"x":0,"y":0,"width":2,"height":2})");
  run(s, "select.saveSelection", R"({"name":"Mask"})");
  // The reply holds indices as they stand after the source has closed: photo was document 0, and
  // its four successors take 0 to 3.
  EXPECT_EQ(json::write_compact(run(s, "channel.split")), R"({"documents":[0,1,2,3]})");
  EXPECT_EQ(names(s), (std::vector<std::string>{"photo_R", "photo_G", "photo_B", "photo_Mask"}));
  // The last document made ends up active.
  EXPECT_EQ(s.active, 3u);
  for (const DocState& d : s.documents) {
    EXPECT_EQ(d.doc->mode, ColorMode::Grayscale);
    EXPECT_EQ(d.doc->size.width, 16u);
    EXPECT_EQ(d.doc->resolution_dpi, 300.0f);
    // The new documents start with an empty history, so there is no undo step leading back to the
    // source.
    EXPECT_EQ(d.history.past().size(), 0u);
  }
  // The red square over white: red 1, green and blue 0 at (5, 5); the mask 1 at (1, 1) only.
  EXPECT_EQ(pixel(s, 0, 0, 5, 5), 1.0f);
  EXPECT_EQ(pixel(s, 1, 0, 5, 5), 0.0f);
  // Blue is read from the white area here. A blue document that was 0 throughout would pass the
  // check at (5, 5) but fail this one.
  EXPECT_EQ(pixel(s, 2, 0, 0, 0), 1.0f);
  EXPECT_EQ(pixel(s, 3, 0, 1, 1), 1.0f);
  EXPECT_EQ(pixel(s, 3, 0, 5, 5), 0.0f);

  // Only the value false keeps the source open.
  for (const auto& [params, open] : {std::pair{R"({"closeOriginal":false})", true},
                                     std::pair{R"({"closeOriginal":0})", false}}) {
    Session t;
    // The layer's surface has no pixels written to it, which is enough because this part checks
    // names alone. The suffix B stands for blue in an RGB split and for the fourth ink here.
    Document cmyk("ink", 4, 4, ColorMode::Cmyk, SampleType::U8);
    cmyk.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(Surface(PixelFormat{
                                               ColorMode::Cmyk, SampleType::U8, true})));
    t.add_document(std::move(cmyk), std::nullopt);
    run(t, "channel.split", params);
    std::vector<std::string> want = {"ink_C", "ink_M", "ink_Y", "ink_B"};
    // A source that stays open keeps index 0, ahead of the four documents appended after it.
    if (open) want.insert(want.begin(), "ink");
    EXPECT_EQ(names(t), want) << params;
  }
  // A grayscale document without alpha channels has a single channel. The refusal comes from the
  // availability check, not from the parameters.
  Session u;
  u.add_document(gray("g", 0.5f), std::nullopt);
  EXPECT_EQ(run_error(u, "channel.split"),
            "command `channel.split` is not available right now: only one channel to split");
}

// A one-layer document of pseudo-random 8-bit pixels over two tile rows and columns with a
// ragged edge; the pixels of `clear` get alpha 100 instead of 255.
Document noise(std::string name, ColorMode mode, std::uint32_t seed, const Rect& clear = {}) {
  constexpr std::int32_t w = 300, h = 270;
  const PixelFormat format{mode, SampleType::U8, true};
  const std::size_t bpp = format.bytes_per_pixel();
  std::vector<std::uint8_t> bytes(std::size_t(w) * h * bpp);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The product wraps modulo 2^32, which is well defined for unsigned integers. Equal seeds give
    // equal bytes, so the masked and unmasked runs start from the same picture.
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    bytes[i] = static_cast<std::uint8_t>(x >> 24);
    // Alpha is the last byte of a pixel. With 4 bytes per pixel that is i = 3, 7, 11 and so on;
    // with 2 bytes, for grayscale, it is the odd indices.
    if (i % bpp == bpp - 1) {
      const auto px = static_cast<std::int32_t>(i / bpp);
      // px counts pixels row by row, so px % w is the column and px / w the row: px 301 is (1, 1).
      // The far edges are exclusive, so {250, 10, 280, 200} covers columns 250 to 279 and rows 10
      // to 199.
      const bool in = px % w >= clear.x0 && px % w < clear.x1 && px / w >= clear.y0 &&
                      px / w < clear.y1;
      bytes[i] = in ? 100 : 255;
    }
  }
  Document doc(std::move(name), w, h, mode, SampleType::U8);
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(Surface::from_interleaved(
                                            format, Rect{0, 0, w, h}, bytes)));
  return doc;
}

// The first layer's stored bytes of every document open in `s`, and its alpha channels' pixels.
std::vector<Surface> surfaces(const Session& s) {
  // The surfaces are returned by value because the callers' sessions end before the results are
  // compared.
  std::vector<Surface> out;
  for (const DocState& d : s.documents) {
    out.push_back(*d.doc->layers[0].content.as_raster());
    for (const auto& ch : d.doc->channels) out.push_back(ch.surface);
  }
  return out;
}

// Split and Merge read an opaque plain layer's bytes directly and composite the rest: the
// documents they make are those made through the compositor (forced by a mask that hides
// nothing), and opaque pixels keep their exact bytes.
TEST(ChannelSplitTest, PlainLayersGiveTheCompositedResultByteForByte) {
  const Rect clear{250, 10, 280, 200};  // half-transparent pixels in one tile only
  const auto split = [&](bool masked) {
    Session s;
    Document doc = noise("n", ColorMode::Rgb, 7, clear);
    // The mask changes no pixel but makes the layer no longer plain, so this run takes the other
    // path.
    if (masked) doc.layers.mut(0).mask = corvanthel_doc::LayerMask::reveal_all();
    // The source bytes must be taken now: the document is moved into the session next, and the
    // split then closes it.
    const std::vector<std::uint8_t> src = doc.layers[0].content.as_raster()->to_interleaved(
        Rect{0, 0, 300, 270});
    s.add_document(std::move(doc), std::nullopt);
    run(s, "channel.split");
    for (std::size_t c = 0; c < 3; ++c) {
      const auto grey = s.documents[c].doc->layers[0].content.as_raster()->to_interleaved(
          Rect{0, 0, 300, 270});
      // Mismatches are summed into one number, so a failure prints a single line per channel
      // instead of up to 81000.
      std::size_t differ = 0;
      // The source has 4 bytes per pixel and the grey result 2. Pixel 5 of channel 2 compares
      // src[22] with grey[10], provided the alpha in src[23] is 255.
      for (std::size_t i = 0; i < 300 * 270; ++i)
        differ += src[i * 4 + 3] == 255 && grey[i * 2] != src[i * 4 + c];
      EXPECT_EQ(differ, 0u) << "channel " << c << (masked ? " through the compositor" : "");
    }
    return surfaces(s);
  };
  // This comparison also covers the half-transparent pixels, which the byte count above leaves
  // out.
  EXPECT_EQ(split(false), split(true));

  const auto merge = [&](bool masked) {
    Session s;
    std::vector<std::vector<std::uint8_t>> src;
    for (std::uint32_t k = 0; k < 3; ++k) {
      // Different seeds make the three sources differ, so swapped channels would show up. The
      // half-transparent rectangle goes into the second source and the mask into the third.
      Document doc = noise("g", ColorMode::Grayscale, 11 + k, k == 1 ? clear : Rect{});
      if (masked && k == 2) doc.layers.mut(0).mask = corvanthel_doc::LayerMask::reveal_all();
      src.push_back(doc.layers[0].content.as_raster()->to_interleaved(Rect{0, 0, 300, 270}));
      s.add_document(std::move(doc), std::nullopt);
    }
    run(s, "channel.merge", R"({"documents":[0,1,2]})");
    const auto rgb =
        s.documents[0].doc->layers[0].content.as_raster()->to_interleaved(Rect{0, 0, 300, 270});
    std::size_t differ = 0;
    // A pixel is skipped for the three channels together when the second source's alpha is not
    // 255, since that is the source given the half-transparent rectangle.
    for (std::size_t i = 0; i < 300 * 270; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        differ += src[1][i * 2 + 1] == 255 && rgb[i * 4 + c] != src[c][i * 2];
    EXPECT_EQ(differ, 0u) << (masked ? "through the compositor" : "");
    return surfaces(s);
  };
  EXPECT_EQ(merge(false), merge(true));
}

// Three documents of equal size with different greys, so a merged channel's value tells which
// document it came from.
class ChannelMergeTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override {
    s.add_document(gray("zero", 0.0f), std::nullopt);
    // 128/255 is a value that 8 bits store exactly, which lets the tests compare with EXPECT_EQ;
    // 0.5 would fall between 127 and 128.
    s.add_document(gray("half", 128.0f / 255), std::nullopt);
    s.add_document(gray("full", 1.0f), std::nullopt);
  }
};

TEST_F(ChannelMergeTest, ListedOrderGivesTheChannels) {
  // Documents 2, 0 and 1 become red, green and blue, giving (1, 0, 128/255). A mode that is not a
  // string is ignored, leaving the default RGB.
  EXPECT_EQ(json::write_compact(run(s, "channel.merge", R"({"documents":[2,0,1],"mode":5})")),
            R"({"document":0})");
  ASSERT_EQ(s.documents.size(), 1u);
  const Document& doc = *s.documents[0].doc;
  EXPECT_EQ(doc.name, "Untitled");
  EXPECT_EQ(doc.mode, ColorMode::Rgb);
  EXPECT_EQ(pixel(s, 0, 0), 1.0f);
  EXPECT_EQ(pixel(s, 0, 1), 0.0f);
  EXPECT_EQ(pixel(s, 0, 2), 128.0f / 255);
  EXPECT_EQ(pixel(s, 0, 3), 1.0f);
  EXPECT_EQ(s.documents[0].history.past().size(), 0u);
}

TEST_F(ChannelMergeTest, ExtraDocumentsBecomeAlphaChannelsAndRepeatsCloseOnce) {
  // RGB takes the first three listed documents, so this fourth one is left over and becomes the
  // alpha channel.
  s.add_document(gray("mask", 1.0f), std::nullopt);
  run(s, "channel.merge", R"({"documents":[0,1,2,3],"name":"m"})");
  ASSERT_EQ(names(s), (std::vector<std::string>{"m"}));
  ASSERT_EQ(s.documents[0].doc->channels.size(), 1u);
  EXPECT_EQ(s.documents[0].doc->channels[0].name, "Alpha 1");
  EXPECT_EQ(value_at(s.documents[0].doc->channels[0].surface, 2, 2), 1.0f);

  Session t;
  t.add_document(gray("a", 0.25f), std::nullopt);
  t.add_document(gray("b", 0.75f), std::nullopt);
  // One document may fill several channels. It is closed once, so "b" moves from index 1 to 0 and
  // the merged document follows it.
  run(t, "channel.merge", R"({"documents":[0,0,0]})");
  EXPECT_EQ(names(t), (std::vector<std::string>{"b", "Untitled"}));
  EXPECT_EQ(pixel(t, 1, 0), pixel(t, 1, 2));
}

TEST_F(ChannelMergeTest, RefusalsOpenAndCloseNothing) {
  s.add_document(gray("small", 0.5f, 4, 4), std::nullopt);
  // With an 8 × 8 document active the command is available, so the cases below get as far as their
  // parameter checks.
  run(s, "document.activate", R"({"document":0})");
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({"mode":"RGB"})", "unknown mode `RGB`"},
      {R"({"documents":[0,1]})", "Rgb needs 3 grayscale documents, got 2"},
      {R"({"documents":[0,1,2],"mode":"cmyk"})", "Cmyk needs 4 grayscale documents, got 3"},
      {R"({"documents":[0,-1,2]})", "bad document index"},
      {R"({"documents":[0,1,9]})", "bad document index"},
      {R"({"documents":[0,1,3]})", "\"small\" is not a grayscale document of the same size"},
  };
  // Mode names are case-sensitive: "RGB" is unknown while "cmyk" is accepted. Index 9 lies beyond
  // the four open documents, and -1 gets the same message.
  for (const auto& c : cases)
    EXPECT_EQ(run_error(s, "channel.merge", c.params),
              std::string("invalid parameters for `channel.merge`: ") + c.error)
        << c.params;
  EXPECT_EQ(names(s), (std::vector<std::string>{"zero", "half", "full", "small"}));
  // Two mergeable documents enable the command, and the default list is then too short.
  Session t;
  // With one document open the command is unavailable, and that is reported before the parameters
  // are looked at.
  t.add_document(gray("a", 0.25f), std::nullopt);
  EXPECT_EQ(run_error(t, "channel.merge"),
            "command `channel.merge` is not available right now: Merge Channels needs at least two "
            "open grayscale documents of the same size");
  t.add_document(gray("b", 0.75f), std::nullopt);
  EXPECT_EQ(run_error(t, "channel.merge"),
            "invalid parameters for `channel.merge`: Rgb needs 3 grayscale documents, got 2");
  // The list does not run in index order: the document added last comes first.
  EXPECT_EQ(channel_cmds::mergeable(t), (std::vector<std::size_t>{1, 0}));
}

}  // namespace
}  // namespace channel_split_test
}  // namespace corvanthel_engine
