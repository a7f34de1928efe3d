// The compositing program compiles in glslangValidator, the reference GLSL front end, for every
// entry point, and its uniform records have the std140 layout the `Op` encoding
// writes, read back from the front end's reflection.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "corvanthel_gpu/shader.hpp"

namespace {

namespace sh = corvanthel_gpu::shader;

// `status` is the raw value of `std::system`, so 0 means the shell ran the front end and it exited
// with 0. `output` holds its standard output and error together, as the failure messages print it.
struct Validated {
  int status = 0;
  std::string output;
};

// The module as the GL layer assembles one stage of it, with binding defines of our own choice.
Validated glslang(const std::string& entry, const std::string& flags) {
  // The front end takes the stage from the file's extension, so the extension and the stage define
  // below have to agree.
  const bool vertex = entry == "vs";
  // The process id keeps test processes running side by side apart. Within one process, two calls
  // for the same entry share a path and must not overlap.
  const std::string base = "/tmp/corvanthel-gpu-glsl-" + std::to_string(getpid()) + "-" + entry;
  const std::string src = base + (vertex ? ".vert" : ".frag"), log = base + ".log";
  {
    // The block ends the stream's life before the command runs. Without it the front end could
    // read a file whose tail is still in the buffer.
    std::ofstream out(src);
    out << "#version 450 core\n" << (vertex ? "#define GFX_VERTEX\n" : "#define GFX_FRAGMENT\n");
    out << "#define ENTRY_" << entry << "\n";
    // Uniform blocks and textures have separate binding points in GL, so the block at 2 does not
    // clash with the texture at 2.
    out << "#define GFX_G0_B0 0\n#define GFX_G0_B1 1\n#define GFX_G1_B8 2\n";
    for (int b = 0; b < 8; ++b) out << "#define GFX_G1_B" << b << " " << b << "\n";
    out << sh::compose_source();
  }
  const std::string cmd =
      std::string(GLSLANG_VALIDATOR) + " " + flags + " " + src + " > " + log + " 2>&1";
  Validated run;
  run.status = std::system(cmd.c_str());
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  run.output = text.str();
  std::remove(src.c_str());
  std::remove(log.c_str());
  return run;
}

TEST(ComposeProgram, EveryEntryPointCompiles) {
  for (std::string_view entry : sh::kEntries) {
    const Validated run = glslang(std::string(entry), "");
    EXPECT_EQ(run.status, 0) << entry << ": " << run.output;
  }
}

TEST(ComposeProgram, UniformRecordsHaveTheEncodedLayout) {
  // `-q` prints the reflection, which needs the link step of `-l`. The last flag lists block
  // members the entry point does not use too, so one entry is enough to see whole records.
  const Validated run = glslang("fs_lerp", "-l -q --reflect-all-block-variables");
  ASSERT_EQ(run.status, 0) << run.output;
  std::map<std::string, int> offsets;
  std::map<std::string, int> sizes;
  // "Op.kind: offset 4" matches the first pattern and gives `offsets["Op.kind"] = 4`. A block's
  // own line has no dotted name and carries offset -1, so it falls to the second, which takes its
  // size.
  const std::regex member(R"((\w+)\.(\w+): offset (-?\d+))"),
      block(R"((\w+): offset -1, type \w+, size (\d+))");
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, member))
      offsets[m[1].str() + "." + m[2].str()] = std::stoi(m[3]);
    else if (std::regex_search(line, m, block))
      sizes[m[1]] = std::stoi(m[2]);
  }
  const std::pair<const char*, int> want[] = {
      {"Op.mode", 0},        {"Op.kind", 4},          {"Op.flags", 8},         {"Op._pad0", 12},
      {"Op.opacity", 16},    {"Op.mask_density", 20}, {"Op.mask_default", 24}, {"Op._pad1", 28},
      {"Op.tex_origin", 32}, {"Op.tex_size", 40},     {"Op.mask_origin", 48},  {"Op.mask_size", 56},
      {"Op.color", 64},      {"Op.p0", 80},           {"Op.p1", 96},           {"Op.p2", 112},
      {"Op.p3", 128},        {"Op.map_origin", 144},  {"Op.map_size", 152},    {"Op.p4", 160},
      {"Chunk.origin", 0},   {"Chunk.size", 8},
  };
  for (const auto& [name, offset] : want) {
    // The check has to come before `offsets[name]`, which would insert 0 for a missing name and
    // let members expected at 0, such as `Op.mode`, pass.
    ASSERT_TRUE(offsets.contains(name)) << name << "\n" << run.output;
    EXPECT_EQ(offsets[name], offset) << name;
  }
  EXPECT_EQ(sizes["Op"], int(sh::kOpBytes));
  EXPECT_EQ(sizes["Chunk"], int(sh::kChunkBytes));
}

}  // namespace
