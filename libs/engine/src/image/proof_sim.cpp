#include "corvanthel_engine/proof_sim.hpp"

#include <array>

namespace corvanthel_engine::proof_sim {

namespace {

struct ProofSuffix {
  std::string_view suffix;
  ProofKind kind;
};

using K = ProofKind::Kind;
constexpr std::array<ProofSuffix, 9> kProofSuffixes = {{
    {"profile", {K::Profile, 0}},
    {"workingCyanPlate", {K::WorkingPlate, 0}},
    {"workingMagentaPlate", {K::WorkingPlate, 1}},
    {"workingYellowPlate", {K::WorkingPlate, 2}},
    {"workingBlackPlate", {K::WorkingPlate, 3}},
    {"workingCmyPlate", {K::WorkingCmyPlate, 0}},
    {"legacyMacintoshRgb", {K::LegacyMacintoshRgb, 0}},
    {"colorBlindnessProtanopia", {K::ColorBlindnessProtanopia, 0}},
    {"colorBlindnessDeuteranopia", {K::ColorBlindnessDeuteranopia, 0}},
}};

}  // namespace

std::optional<ProofKind> ProofKind::from_id(std::string_view suffix) {
  for (const ProofSuffix& row : kProofSuffixes) {
    if (row.suffix == suffix) return row.kind;
  }
  return std::nullopt;
}

}  // namespace corvanthel_engine::proof_sim
