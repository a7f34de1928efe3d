// The signature that opens an XMP APP1 segment of a JPEG file: the XMP namespace identifier
// followed by a zero byte, 29 bytes. Readers and writers of the segment share it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_codecs::jpeg {

inline constexpr std::size_t kXmpSignatureSize = 29;
inline constexpr std::uint8_t kXmpSignature[kXmpSignatureSize] = {
    0x68, 0x74, 0x74, 0x70, 0x3A, 0x2F, 0x2F, 0x6E, 0x73, 0x2E, 0x61, 0x64, 0x6F, 0x62, 0x65,
    0x2E, 0x63, 0x6F, 0x6D, 0x2F, 0x78, 0x61, 0x70, 0x2F, 0x31, 0x2E, 0x30, 0x2F, 0x00};

}  // namespace corvanthel_codecs::jpeg
