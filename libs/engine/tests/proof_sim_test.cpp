// The proof kinds of the "view.proofSetup." menu entries.
#include "corvanthel_engine/proof_sim.hpp"

#include <gtest/gtest.h>

namespace proof_sim_test {
namespace {

using corvanthel_engine::proof_sim::ProofKind;
using K = ProofKind::Kind;

// The second field is the plate, counted from 0 for cyan to 3 for black. Kinds without a plate
// hold 0 there, so comparing whole values checks both.
TEST(ProofKindFromId, TheNineSuffixesNameTheirKindAndPlate) {
  struct Row {
    std::string_view suffix;
    ProofKind want;
  };
  const Row rows[] = {
      {"profile", {K::Profile, 0}},
      {"workingCyanPlate", {K::WorkingPlate, 0}},
      {"workingMagentaPlate", {K::WorkingPlate, 1}},
      {"workingYellowPlate", {K::WorkingPlate, 2}},
      {"workingBlackPlate", {K::WorkingPlate, 3}},
      {"workingCmyPlate", {K::WorkingCmyPlate, 0}},
      {"legacyMacintoshRgb", {K::LegacyMacintoshRgb, 0}},
      {"colorBlindnessProtanopia", {K::ColorBlindnessProtanopia, 0}},
      {"colorBlindnessDeuteranopia", {K::ColorBlindnessDeuteranopia, 0}},
  };
  for (const Row& r : rows) {
    const auto got = ProofKind::from_id(r.suffix);
    // Stops the test on an empty result, which the next line must not dereference.
    ASSERT_TRUE(got) << r.suffix;
    EXPECT_EQ(*got, r.want) << r.suffix;
  }
}

TEST(ProofKindFromId, OtherTextsNameNoKind) {
  // The match is exact: a change of case or a trailing space is enough to fail. The whole menu id
  // fails too, so a caller must cut the prefix off first.
  for (std::string_view text : {"", "custom", "workingCmyk", "monitorRgb", "Profile",
                                "workingcyanplate", "profile ", "view.proofSetup.profile"})
    EXPECT_FALSE(ProofKind::from_id(text)) << text;
}

}  // namespace
}  // namespace proof_sim_test
