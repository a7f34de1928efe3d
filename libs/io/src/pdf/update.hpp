// An incremental update of a PDF file written on its text: the base bytes stay untouched, new
// objects and new versions of objects follow them, and a cross-reference section and trailer
// point back to the base file's through "Prev". Existing objects are never re-serialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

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
  using Fill = std::function<void(std::size_t offset, std::span<std::uint8_t> out)>;
  std::uint64_t stream(std::string_view entries, std::size_t size, const Fill& fill);
  // A new version of page object `page`: its dictionary text with `entries` added at its end.
  [[nodiscard]] corvanthel_base::Expected<void, IoError> replace_page(std::uint64_t page,
                                                                      std::string_view page_text,
                                                                      std::string_view entries);
  // The cross-reference section and the trailer written; the whole file.
  [[nodiscard]] std::vector<std::uint8_t> finish() &&;

 private:
  Update() = default;
  void append(std::string_view text);
  std::uint64_t packed_stream(std::string_view entries, std::span<const std::uint8_t> packed);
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

// A time in seconds since 1970-01-01 00:00:00 UTC as a PDF date text, "D:YYYYMMDDHHmmSSZ";
// earlier times count as the epoch.
[[nodiscard]] std::string pdf_date(std::int64_t seconds);
// The system clock's time as a PDF date text.
[[nodiscard]] std::string pdf_date();

}  // namespace corvanthel_io::pdf::duruzuvaz
