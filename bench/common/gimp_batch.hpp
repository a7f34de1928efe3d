// GIMP as a benchmark peer: a Script-Fu expression run by the console program in batch mode,
// timed inside the script so that the program's start-up is left out.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

namespace corvanthel_bench {

// `setup` (let-bindings and calls that prepare the image, written as Script-Fu after `(let* (`)
// and `timed` (the expression measured) become one script; each iteration runs it once and takes
// the time between the script's two clock readings as its time.
inline void run_gimp_timed(benchmark::State& state, const std::string& bindings,
                           const std::string& setup, const std::string& timed) {
  const std::string script =
      "(let* (" + bindings + ")" + setup +
      "  (let* ((t0 (gettimeofday)))"
      "    " +
      timed +
      "    (let* ((t1 (gettimeofday)))"
      "      (gimp-message (string-append \"elapsed-us \" (number->string"
      "        (+ (* (- (car t1) (car t0)) 1000000) (- (cadr t1) (cadr t0)))))))))";
  // One expression a batch command: the quit follows as a second one.
  const std::string command =
      "gimp-console-2.10 -i -n -f -b '" + script + "' -b '(gimp-quit 0)' 2>&1";
  for (auto _ : state) {
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
      state.SkipWithError("GIMP did not start");
      break;
    }
    std::string text;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), int(buf.size()), out)) text += buf.data();
    const int rc = pclose(out);
    const auto at = text.find("elapsed-us ");
    if (rc != 0 || at == std::string::npos) {
      std::fprintf(stderr, "%s\n", text.c_str());
      state.SkipWithError("GIMP's script did not finish");
      break;
    }
    state.SetIterationTime(std::stod(text.substr(at + 11)) * 1e-6);
  }
}

}  // namespace corvanthel_bench
