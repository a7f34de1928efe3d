#include "spell_words.hpp"

// The gzip word list made by scripts/spell_words.py; its path comes from the build.
__asm__(
    ".pushsection .rodata\n.balign 16\n.globl corvanthel_spell_words\ncorvanthel_spell_words:\n"
    ".incbin \"" CORVANTHEL_SPELL_WORDS
    "\"\n.globl corvanthel_spell_words_end\n"
    "corvanthel_spell_words_end:\n.popsection\n");
extern "C" const std::uint8_t corvanthel_spell_words[];
extern "C" const std::uint8_t corvanthel_spell_words_end[];

namespace corvanthel_text::spell {

const std::uint8_t* spell_words_data() { return corvanthel_spell_words; }
std::size_t spell_words_size() {
  return static_cast<std::size_t>(corvanthel_spell_words_end - corvanthel_spell_words);
}

}  // namespace corvanthel_text::spell
