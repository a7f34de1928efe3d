// The kinds of soft proof a "view.proofSetup." menu entry names: a proof through a profile, one
// working plate, the working cyan, magenta and yellow plates together, the legacy Macintosh RGB
// gamma and the two colour-blindness simulations, and the 32-bit preview options of a document.
// Plain values, safe from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanthel_engine::proof_sim {

struct ProofKind {
  enum class Kind : std::uint8_t {
    Profile,
    WorkingPlate,
    WorkingCmyPlate,
    LegacyMacintoshRgb,
    ColorBlindnessProtanopia,
    ColorBlindnessDeuteranopia,
  };
  Kind kind = Kind::Profile;
  // The plate of a working plate: 0 cyan, 1 magenta, 2 yellow, 3 black; 0 for the other kinds.
  std::uint8_t plate = 0;
  friend bool operator==(const ProofKind&, const ProofKind&) = default;

  // The kind the text after "view.proofSetup." names ("profile", "workingCyanPlate", …); none
  // for any other text.
  [[nodiscard]] static std::optional<ProofKind> from_id(std::string_view suffix);
  // The name the kind reports: "profile", "workingCyanPlate", …, "colorBlindnessDeuteranopia".
  [[nodiscard]] std::string_view id() const;
};

// How a document of 32-bit float samples is viewed: an exposure in stops (-20..20) and a gamma
// (0.1..9.99) applied before the display conversion, or highlight compression (which the canvas
// lookup table leaves alone).
struct HdrPreview {
  enum class Method : std::uint8_t { ExposureGamma, HighlightCompression };
  float exposure = 0.0f;
  float gamma = 1.0f;
  Method method = Method::ExposureGamma;
  friend bool operator==(const HdrPreview&, const HdrPreview&) = default;
};

// "exposureGamma", "highlightCompression".
[[nodiscard]] std::string_view name(HdrPreview::Method method);

}  // namespace corvanthel_engine::proof_sim
