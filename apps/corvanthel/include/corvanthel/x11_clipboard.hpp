// The image clipboard of the X window system (X11 and XWayland). The window toolkit's clipboard
// carries text only; images go through the CLIPBOARD selection on a connection of our own:
// reading asks the owner for the best image type it offers ("image/png" first) and decodes the
// bytes with the program's codecs within their limits; copying takes the selection and offers
// the image as "image/png" to every program that asks, in pieces (INCR) when it is large.
//
// A file manager's copy names files instead: `files` gives their paths, for the interface to read.
//
// Threads: a thread of the clipboard's own answers the other programs' requests for as long as
// the clipboard lives, so that they are served while the interface is busy, and makes the PNG of
// a copy when the first of them asks for it; `read`, `own` and `offer` are called on the UI
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel::x11_clipboard {

// The most bytes taken from another program for one image.
inline constexpr std::size_t kMaxTransfer = std::size_t{256} << 20;

// The image types read, best first.
[[nodiscard]] const std::vector<std::string_view>& image_types();
// The best of `offered` (the owner's targets) that is an image type read here; none without one.
[[nodiscard]] std::optional<std::string> best_image_type(const std::vector<std::string>& offered);

// The types in which a file manager offers copied files, best first: its own list (a first line
// "copy" or "cut", then one URI a line) and the plain list of URIs.
[[nodiscard]] const std::vector<std::string_view>& file_list_types();
// The local files that a list of `type` names, in order: the paths of its "file:" URIs on this
// machine (no host, or "localhost"), their escapes decoded; other URIs and comments are passed
// over. A path that is UTF-8 loses carriage returns at its end; one that is not stays bytes.
[[nodiscard]] std::vector<std::string> file_paths(std::string_view type,
                                                  std::span<const std::uint8_t> bytes);

// An image as the interface takes it: its size and 8-bit RGBA bytes.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
// The bytes of a clipboard image of any type the codecs read, decoded within their limits.
[[nodiscard]] corvanthel_base::Expected<Rgba, std::string> decode(
    std::span<const std::uint8_t> bytes);

// An image's PNG file, or why it cannot be made.
using Encoder =
    std::function<corvanthel_base::Expected<std::vector<std::uint8_t>, std::string>(const Rgba&)>;

// What the selection's owner gave: the type and its bytes.
struct Offered {
  std::string type;
  std::vector<std::uint8_t> bytes;
};

class Clipboard {
 public:
  // Connects to the display named by DISPLAY; the failure's text when there is none.
  [[nodiscard]] static corvanthel_base::Expected<Clipboard, std::string> open();
  Clipboard(Clipboard&&) noexcept;
  Clipboard& operator=(Clipboard&&) noexcept;
  ~Clipboard();

  // The best image the clipboard's owner offers, waiting at most `timeout` for each of its
  // answers: none when the clipboard holds no image; the failure's text when the owner does not
  // answer, answers wrongly or sends more than kMaxTransfer bytes.
  [[nodiscard]] corvanthel_base::Expected<std::optional<Offered>, std::string> read(
      std::chrono::milliseconds timeout);
  // The files another program's clipboard names (a file manager's copy), waiting at most
  // `timeout` for each of its answers: none when it names none or when this program owns the
  // clipboard; the failure's text when the owner does not answer or answers wrongly.
  [[nodiscard]] corvanthel_base::Expected<std::vector<std::string>, std::string> files(
      std::chrono::milliseconds timeout);
  // Takes the clipboard, offering `image` as "image/png": `encode` makes the PNG when a program
  // first asks for it, on the clipboard's thread. The failure's text when the X server did not
  // give this program the selection.
  [[nodiscard]] corvanthel_base::Expected<void, std::string> offer(Rgba image, Encoder encode);
  // The image this program offers while it owns the clipboard.
  [[nodiscard]] std::optional<Rgba> own();
  // Whether another program owns the clipboard (one short request to the X server).
  [[nodiscard]] bool held_elsewhere();

  struct State;

 private:
  explicit Clipboard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvanthel::x11_clipboard
