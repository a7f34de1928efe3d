// The kinds of soft proof a "view.proofSetup." menu entry names: a proof through a profile, one
// working plate, the working cyan, magenta and yellow plates together, the legacy Macintosh RGB
// gamma and the two colour-blindness simulations. Plain values, safe from several threads.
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
};

}  // namespace corvanthel_engine::proof_sim
