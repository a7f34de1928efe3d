// The built-in English word list: gzip data assembled into the library at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_text::spell {

[[nodiscard]] const std::uint8_t* spell_words_data();
[[nodiscard]] std::size_t spell_words_size();

}  // namespace corvanthel_text::spell
