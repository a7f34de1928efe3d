// Compiles one entry point's GLSL with glslangValidator, the reference front end, independent of
// the driver: an empty result when it compiles, else the validator's output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "corvanthel_gfx/gfx.hpp"

namespace gfx_test {

inline std::string glslang_check(const corvanthel_gfx::ShaderModule& module,
                                 const corvanthel_gfx::PipelineLayout& layout, bool vertex,
                                 const std::string& entry) {
  const std::string base = "/tmp/corvanthel-glslang-" + std::to_string(getpid()) + "-" + entry;
  const std::string src = base + (vertex ? ".vert" : ".frag");
  const std::string log = base + ".log";
  std::ofstream(src) << corvanthel_gfx::stage_source(module, layout, vertex, entry);
  // Appended in place: g++ 12 with precompiled standard headers warns falsely of an overflow in
  // a chain of concatenated temporaries.
  std::string cmd = GLSLANG_VALIDATOR;
  cmd.append(" ").append(src).append(" > ").append(log).append(" 2>&1");
  const int rc = std::system(cmd.c_str());
  std::stringstream out;
  out << std::ifstream(log).rdbuf();
  std::remove(src.c_str());
  std::remove(log.c_str());
  return rc == 0 ? std::string() : "exit " + std::to_string(rc) + ": " + out.str();
}

}  // namespace gfx_test
