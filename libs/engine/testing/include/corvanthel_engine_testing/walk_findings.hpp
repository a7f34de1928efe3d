// What a fuzz target does with a run that broke an invariant of the command walk: the input is
// kept in the findings folder (CORVANTHEL_WALK_FINDINGS, else ./walk-findings) under its digest,
// and the first input of each command and broken invariant is reported, so that one long run
// collects every finding instead of ending at the first. Crashes, and runs far past their bounds
// (the watchdog's and the fuzzer's own limits), still end the run as the fuzzer's findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel_engine::walk {

// Fixes the findings folder as an absolute path before the walk leaves the working folder.
void settle_findings_folder();

void keep_finding(const std::uint8_t* data, std::size_t size, std::string_view id, std::string_view what,
                  std::string_view scene, const std::vector<std::string>& broken);

}  // namespace corvanthel_engine::walk
