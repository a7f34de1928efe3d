// The PDF reader's context and document as one owned record, shared by the page access, the
// renderer and the import of this folder.
//
// MuPDF reports errors by `longjmp` out of `fz_try`: no C++ exception may cross one of its frames
// and no object with a destructor may live across a `fz_try` block, so every call into it that
// can throw is wrapped in a small function of plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "corvanthel_io/pdf.hpp"

namespace corvanthel_io::pdf {

// The most memory one reader context may hold at once: a hostile file cannot take the machine.
inline constexpr std::size_t kReaderMemoryLimit = std::size_t{3} << 30;

struct Pages::State {
  std::vector<std::uint8_t> bytes;  // the reader's stream reads these
  fz_context* ctx = nullptr;
  fz_stream* stream = nullptr;
  pdf_document* doc = nullptr;
  int pages = 0;
  std::size_t used = 0;  // bytes the context holds (the allocator's count)

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();
};

// The page loaded, or null (never throws).
[[nodiscard]] pdf_page* load_page(fz_context* ctx, pdf_document* doc, int index);

// The page's dictionary, or null (never throws).
[[nodiscard]] pdf_obj* page_object(const Pages::State& state, std::size_t page);

}  // namespace corvanthel_io::pdf
