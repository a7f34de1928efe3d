/*
 * Embeds four font files in the executable with the assembler's `.incbin` and hands them out as
 * byte spans. Each macro use defines a start symbol and an `_end` symbol around one file, and
 * `blob` turns such a pair into a span. Nothing is copied, so the spans stay valid for the whole
 * run.
 */
#include "builtin_fonts.hpp"

// The font files are assembled into read-only data; their paths come from the build.
#define CORVANTHEL_FONT_BLOB(sym, path)                                                   \
  __asm__(".pushsection .rodata\n.balign 16\n.globl " #sym "\n" #sym ":\n.incbin \"" path \
          "\"\n.globl " #sym "_end\n" #sym "_end:\n.popsection\n");                       \
  extern "C" const std::uint8_t sym[];                                                    \
  extern "C" const std::uint8_t sym##_end[];

// C linkage keeps the declared names unmangled, so they match the labels written by the assembler
// block.
CORVANTHEL_FONT_BLOB(corvanthel_font_inter_regular, CORVANTHEL_FONT_INTER_REGULAR)
CORVANTHEL_FONT_BLOB(corvanthel_font_inter_medium, CORVANTHEL_FONT_INTER_MEDIUM)
CORVANTHEL_FONT_BLOB(corvanthel_font_inter_semibold, CORVANTHEL_FONT_INTER_SEMIBOLD)
CORVANTHEL_FONT_BLOB(corvanthel_font_mono_regular, CORVANTHEL_FONT_MONO_REGULAR)

namespace corvanthel_text::fonts {

namespace {
// The `_end` label directly follows the last byte, so the pointer difference is the exact file
// size.
std::span<const std::uint8_t> blob(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::array<std::span<const std::uint8_t>, 4> builtin_fonts() {
  return {blob(corvanthel_font_inter_regular, corvanthel_font_inter_regular_end),
          blob(corvanthel_font_inter_medium, corvanthel_font_inter_medium_end),
          blob(corvanthel_font_inter_semibold, corvanthel_font_inter_semibold_end),
          blob(corvanthel_font_mono_regular, corvanthel_font_mono_regular_end)};
}

}  // namespace corvanthel_text::fonts
