// An incremental update of a PDF file written on its text: the base bytes stay untouched, new
// objects and new versions of objects follow them, and a cross-reference section and trailer
// point back to the base file's through "Prev". Existing objects are never re-serialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

// Content from this size on is compressed in pieces side by side: each piece is deflated with
// the 32 KiB before it as its dictionary and ends on a byte boundary (the last one ends the
// stream), so that the pieces join into one zlib stream that any reader inflates as a whole.
inline constexpr std::size_t kPiecesFrom = std::size_t{1} << 20;

// Writes bytes [offset, offset + out.size()) of some content into `out`; may run on several
// threads at once.
using Fill = std::function<void(std::size_t offset, std::span<std::uint8_t> out)>;

// A zlib stream of content of a known size that is made in order while it is compressed: each
// piece, cut as `Update::stream` cuts it, is deflated on background threads as soon as its bytes
// are made, so that the compression overlaps the making. The finished stream has the bytes
// `Update::stream` writes for the same content.
class PendingStream {
 public:
  explicit PendingStream(std::size_t size);
  PendingStream(PendingStream&&) noexcept;
  PendingStream& operator=(PendingStream&&) noexcept;
  // Pieces still being deflated when the stream is dropped finish on their own.
  ~PendingStream();

  [[nodiscard]] std::size_t size() const;
  // The bytes made so far: [0, made()).
  [[nodiscard]] std::size_t made() const;
  // Bytes [made(), upto) are now made; `fill` gives them during the call only.
  void advance(std::size_t upto, const Fill& fill);
  // Waits for the pieces, deflating those not yet started on this thread; the zlib stream,
  // empty when the content was not all made or a piece failed.
  [[nodiscard]] std::vector<std::uint8_t> finish();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class Update {
 public:
  // The update of `base`, which must end with a classic cross-reference table: a "startxref"
  // with its offset and a "trailer" dictionary with a "Size" before it.
  [[nodiscard]] static corvanthel_base::Expected<Update, IoError> create(
      std::span<const std::uint8_t> base);

  // Writes an object of this body text under the next free number; gives the number.
  std::uint64_t object(std::string_view body);
  // Writes a compressed stream with the extra dictionary entries under the next free number
  // ("null" when it cannot be compressed); gives the number.
  std::uint64_t stream(std::string_view entries, std::span<const std::uint8_t> content);
  // The same for content of `size` bytes made piece by piece, possibly on several threads at
  // once: `fill(offset, out)` writes its bytes [offset, offset + out.size()) into `out`. Large
  // content is never held whole.
  std::uint64_t stream(std::string_view entries, std::size_t size, const Fill& fill);
  // The same for a zlib stream compressed beforehand, such as a pending stream's ("null" when
  // `packed` is empty).
  std::uint64_t packed_stream(std::string_view entries, std::span<const std::uint8_t> packed);
  // A new version of page object `page`: its dictionary text with `entries` added at its end.
  [[nodiscard]] corvanthel_base::Expected<void, IoError> replace_page(std::uint64_t page,
                                                                      std::string_view page_text,
                                                                      std::string_view entries);
  // The cross-reference section and the trailer written; the whole file.
  [[nodiscard]] std::vector<std::uint8_t> finish() &&;

 private:
  Update() = default;
  void append(std::string_view text);
  std::vector<std::uint8_t> out_;
  std::string trailer_rest_;
  std::vector<std::pair<std::uint64_t, std::size_t>> entries_;
  std::uint64_t prev_ = 0;
  std::uint64_t next_ = 0;
};

// The unsigned number that follows `key` (such as "/Size") in a dictionary's inner text, keys
// inside string literals and longer keys not taken, and the text without the key and number.
struct TakenNumber {
  std::optional<std::uint64_t> number;
  std::string text;
};
[[nodiscard]] TakenNumber take_number(std::string_view text, std::string_view key);

// zlib's Adler-32 of `bytes` continued from `adler` (1 for none), sixteen bytes a step.
[[nodiscard]] std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes);

// A time in seconds since 1970-01-01 00:00:00 UTC as a PDF date text, "D:YYYYMMDDHHmmSSZ";
// earlier times count as the epoch.
[[nodiscard]] std::string pdf_date(std::int64_t seconds);
// The system clock's time as a PDF date text.
[[nodiscard]] std::string pdf_date();

}  // namespace corvanthel_io::pdf::duruzuvaz
