// Every pass (repetition) of every row, kept by the peer reporter, and the figures of a pair of
// rows drawn from them: ours ÷ peer in real time and in processor time of the whole process (all
// its threads, the peer's own included), the number of passes and the spread of the per-pass
// ratio. On a shared machine the wall clock also counts the neighbours; processor time does not.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvanthel_bench {

// One pass of a row, in seconds an iteration; `process_cpu` is negative when the row does not
// count its process's processor time (UsageCounters).
struct Pass {
  double real = 0, process_cpu = -1;
};

// The passes by row name, in the order they ran; filled by PeerReporter.
inline std::map<std::string, std::vector<Pass>>& passes() {
  static std::map<std::string, std::vector<Pass>> all;
  return all;
}

namespace pair_detail {

struct Spread {
  double median = 0, min = 0, max = 0;
  int passes = 0;
};

// The per-pass ratios of `ours` to `peer` (pass i against pass i, which ran closest in time),
// by `field`; no passes when either side lacks it.
inline Spread ratios(const std::vector<Pass>& ours, const std::vector<Pass>& peer,
                     double Pass::*field) {
  std::vector<double> r;
  for (std::size_t i = 0; i < std::min(ours.size(), peer.size()); ++i)
    if (ours[i].*field > 0 && peer[i].*field > 0) r.push_back(ours[i].*field / peer[i].*field);
  if (r.empty()) return {};
  std::sort(r.begin(), r.end());
  return {r[r.size() / 2], r.front(), r.back(), int(r.size())};
}

inline std::string format(const char* what, const Spread& s) {
  char buf[96];
  if (s.passes > 1)
    std::snprintf(buf, sizeof buf, "%s %.2fx (%.2f-%.2f)", what, s.median, s.min, s.max);
  else
    std::snprintf(buf, sizeof buf, "%s %.2fx", what, s.median);
  return buf;
}

}  // namespace pair_detail

// How a pair's peer runs: in our process (its processor time counts in ours) or as another
// program, whose time only the wall clock sees.
enum class Peer { InProcess, OtherProgram };

// "[ours/peer wall 0.52x (0.48-0.61), cpu 0.45x (0.44-0.46), 7 passes]": the median per-pass
// ratio by real time and, for a peer in the process whose rows both count it, by processor time,
// each with its range over the passes; empty when either row has no pass.
inline std::string pair_figures(const std::string& ours, const std::string& peer,
                                Peer where = Peer::InProcess) {
  const auto a = passes().find(ours), b = passes().find(peer);
  if (a == passes().end() || b == passes().end()) return {};
  const pair_detail::Spread wall = pair_detail::ratios(a->second, b->second, &Pass::real);
  if (wall.passes == 0) return {};
  std::string out = "[ours/peer " + pair_detail::format("wall", wall);
  const pair_detail::Spread cpu = pair_detail::ratios(a->second, b->second, &Pass::process_cpu);
  if (where == Peer::InProcess && cpu.passes > 0)
    out += ", " + pair_detail::format("cpu", cpu);
  else if (where == Peer::InProcess)
    out += ", cpu not counted";
  out += ", " + std::to_string(wall.passes) + (wall.passes == 1 ? " pass]" : " passes]");
  return out;
}

// Prints the figures of a pair on a line of their own, indented under the line it belongs to.
inline void print_pair_figures(const std::string& ours, const std::string& peer,
                               Peer where = Peer::InProcess) {
  const std::string f = pair_figures(ours, peer, where);
  if (!f.empty()) std::printf("    %s\n", f.c_str());
}

}  // namespace corvanthel_bench
