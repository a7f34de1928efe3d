// Tagged blocks: runs of signature, key, length and data, with the padding found in the file kept
// so that an unchanged run writes back byte for byte; the typed form of the small blocks the
// import reads; and the constructors of the blocks the export writes from scratch.
#pragma once

#include "corvanthel_psd/io.hpp"

#include "corvanthel_color/blend.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvanthel_psd {

// A blend-mode key: one of the 28 known keys (in the order of BlendMode) or any other 4 bytes,
// kept as read.
struct BlendKey {
  Key bytes{};

  [[nodiscard]] static BlendKey of(corvanthel_color::blend::BlendMode mode);
  // The mode whose key equals all four bytes, or nothing.
  [[nodiscard]] std::optional<corvanthel_color::blend::BlendMode> mode() const;
  friend bool operator==(const BlendKey&, const BlendKey&) = default;
};

// The kind of a section divider; OtherValue keeps any other 32-bit value.
struct SectionKind {
  enum Kind : std::uint8_t { AnyOther, OpenGroup, ClosedGroup, BoundingDivider, OtherValue };
  Kind kind = AnyOther;
  std::uint32_t value = 0;  // the stored number (0 to 3 for the named kinds)

  constexpr SectionKind() = default;
  constexpr SectionKind(Kind k) : kind(k), value(k) {}
  [[nodiscard]] static constexpr SectionKind from_value(std::uint32_t v) {
    SectionKind s;
    s.kind = v <= 3 ? static_cast<Kind>(v) : OtherValue;
    s.value = v;
    return s;
  }
  friend bool operator==(const SectionKind&, const SectionKind&) = default;
};

struct SectionDivider {
  SectionKind kind;
  std::optional<BlendKey> blend;
  std::optional<std::uint32_t> sub_type;
  friend bool operator==(const SectionDivider&, const SectionDivider&) = default;
};

struct ParsedBlock {
  struct UnicodeName {
    std::string text;
    friend bool operator==(const UnicodeName&, const UnicodeName&) = default;
  };
  struct Section {  // "lsct", "lsdk"
    SectionDivider divider;
    friend bool operator==(const Section&, const Section&) = default;
  };
  struct LayerId {
    std::uint32_t id = 0;
    friend bool operator==(const LayerId&, const LayerId&) = default;
  };
  struct NameSource {
    Key source{};
    friend bool operator==(const NameSource&, const NameSource&) = default;
  };
  struct BlendClipping {
    bool on = false;
    friend bool operator==(const BlendClipping&, const BlendClipping&) = default;
  };
  struct BlendInterior {
    bool on = false;
    friend bool operator==(const BlendInterior&, const BlendInterior&) = default;
  };
  struct Knockout {
    std::uint8_t value = 0;
    friend bool operator==(const Knockout&, const Knockout&) = default;
  };
  struct Protection {
    std::uint32_t flags = 0;
    friend bool operator==(const Protection&, const Protection&) = default;
  };
  struct SheetColor {
    std::uint16_t code = 0;
    friend bool operator==(const SheetColor&, const SheetColor&) = default;
  };
  struct FillOpacity {
    std::uint8_t value = 0;
    friend bool operator==(const FillOpacity&, const FillOpacity&) = default;
  };
  struct Metadata {
    Bytes data;
    friend bool operator==(const Metadata&, const Metadata&) = default;
  };
  std::variant<UnicodeName, Section, LayerId, NameSource, BlendClipping, BlendInterior, Knockout,
               Protection, SheetColor, FillOpacity, Metadata>
      value;
  friend bool operator==(const ParsedBlock&, const ParsedBlock&) = default;
};

struct TaggedBlock {
  Key signature = key_of("8BIM");
  Key key{};
  Bytes data;
  // None: the writer pads by itself (one zero byte after odd data). Present: exactly these bytes
  // follow the data, possibly none.
  std::optional<Bytes> padding;

  // Nothing for a key without a typed form.
  [[nodiscard]] Result<std::optional<ParsedBlock>> parsed() const;

  [[nodiscard]] static TaggedBlock section_divider(SectionKind kind, std::optional<BlendKey> blend,
                                                   std::optional<std::uint32_t> sub_type);
  [[nodiscard]] static TaggedBlock unicode_name(std::string_view text);
  [[nodiscard]] static TaggedBlock sheet_color(std::uint16_t code);

  friend bool operator==(const TaggedBlock&, const TaggedBlock&) = default;
};

// True only in PSB files for the keys whose length field takes 8 bytes.
[[nodiscard]] bool uses_long_length(bool psb, const Key& key);

// Blocks until the reader is exhausted; what no block starts from is the tail.
[[nodiscard]] Result<std::pair<std::vector<TaggedBlock>, Bytes>> read_blocks(Reader& r, bool psb);
[[nodiscard]] Result<void> write_blocks(Bytes& out, const std::vector<TaggedBlock>& blocks,
                                        bool psb);

[[nodiscard]] Result<SectionDivider> parse_section(std::span<const std::uint8_t> data);

}  // namespace corvanthel_psd
