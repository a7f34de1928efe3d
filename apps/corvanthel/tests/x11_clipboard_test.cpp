#include "corvanthel/x11_clipboard.hpp"

#include <gtest/gtest.h>

namespace corvanthel::x11_clipboard {
namespace {

TEST(X11Clipboard, BestImageTypeOfTheOffered) {
  struct Case {
    std::vector<std::string> offered;
    std::optional<std::string> best;
  };
  const Case cases[] = {
      // A browser's copied image: text and markup beside the pictures.
      {{"TARGETS", "MULTIPLE", "text/html", "image/bmp", "image/png", "image/jpeg"}, "image/png"},
      {{"TARGETS", "image/jpeg", "image/bmp"}, "image/bmp"},
      {{"image/gif", "image/jpeg"}, "image/jpeg"},
      {{"TARGETS", "image/x-MS-bmp"}, "image/x-MS-bmp"},
      // Types the codecs do not read, and text, are no image to paste.
      {{"TARGETS", "UTF8_STRING", "text/plain", "image/svg+xml", "image/avif"}, std::nullopt},
      {{}, std::nullopt},
      // Types are compared as they are spelt.
      {{"IMAGE/PNG", "image/png "}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(best_image_type(c.offered), c.best);
}

// The lists of copied files that file managers offer, read into local paths.
TEST(X11Clipboard, FilePathsOfTheCopiedFilesLists) {
  const std::string_view uris = "text/uri-list", gnome = "x-special/gnome-copied-files";
  struct Case {
    std::string_view type;
    std::string text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      // CR LF between the entries, as the list's rules want, escapes decoded.
      {uris,
       "file:///home/a/photo%201.png\r\nfile:///tmp/b.jpg\r\n",
       {"/home/a/photo 1.png", "/tmp/b.jpg"}},
      // Comments, other schemes and other hosts are passed over; "localhost" is this machine.
      {uris,
       "# a comment\nhttps://example.org/c.png\nfile://elsewhere/d.png\n"
       "file://localhost/e.png\nFILE:/f.png",
       {"/e.png", "/f.png"}},
      // A file manager's own list says "copy" or "cut" first; plain lists have no such line.
      {gnome, "copy\nfile:///a.png\nfile:///b.png", {"/a.png", "/b.png"}},
      {gnome, "cut\nfile:///a.png", {"/a.png"}},
      {uris, "copy\nfile:///a.png", {"/a.png"}},
      // Escaped bytes that are not UTF-8 stay bytes; an escaped carriage return at the end of a
      // UTF-8 path goes.
      {uris, "file:///x%FF.png\nfile:///y.png%0D", {"/x\xFF.png", "/y.png"}},
      // A broken escape is kept as written.
      {uris, "file:///50%.png\nfile:///%zz", {"/50%.png", "/%zz"}},
      {uris, "", {}},
      {uris, "file:relative.png\nfile://", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text.data());
    EXPECT_EQ(file_paths(c.type, {bytes, c.text.size()}), c.paths);
  }
}

TEST(X11Clipboard, DecodesWhatTheCodecsRead) {
  // A 2 x 1 BMP of 24-bit pixels, written out by hand: blue-green-red per pixel, rows padded to
  // four bytes, bottom row first.
  // clang-format off
  const std::vector<std::uint8_t> bmp = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,              // file header
      40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,            // size, width, height, planes, bits
      0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0,  // no compression, 8 bytes
      0, 0, 0, 0, 0, 0, 0, 0,                                      // colours
      0x30, 0x20, 0x10, 0xff, 0x00, 0x80, 0, 0};                   // pixels, padding
  // clang-format on
  const auto image = decode(bmp);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 255, 0x80, 0x00, 0xff, 255}));

  EXPECT_FALSE(decode(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'}));
  // A PNG header that promises more pixels than the limits allow is refused before its pixels.
  std::vector<std::uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
                                    0,    13,  'I', 'H', 'D',  'R',  0,    4,    0, 0,
                                    0,    4,   0,   0,   8,    6,    0,    0,    0};
  huge.insert(huge.end(), {0, 0, 0, 0});  // the chunk's CRC, unchecked here
  EXPECT_FALSE(decode(huge));
  EXPECT_EQ(decode(std::vector<std::uint8_t>(kMaxTransfer + 1)).error(),
            "a clipboard image of more than 268435456 bytes");
}

}  // namespace
}  // namespace corvanthel::x11_clipboard
