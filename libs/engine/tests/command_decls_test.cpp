// Every command with parameters declares them on its record, and no grammar is written by hand
// in the engine's sources beside the declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {
namespace command_decls_test {
namespace {

bool takes_parameters(const CommandSpec& spec) { return !spec.params.starts_with("{}"); }

TEST(CommandDeclsTest, EveryCommandWithParametersDeclaresThem) {
  for (const CommandSpec& spec : command_specs()) {
    if (!spec.decls.empty()) {
      EXPECT_EQ(spec.params, params::grammar(spec.decls, spec.params_note)) << spec.id;
    } else {
      EXPECT_FALSE(takes_parameters(spec)) << spec.id << " has parameters but no declarations";
    }
  }
}

// The string literals of a C++ source in their order (plain and raw; comments and character
// literals skipped), each as the text it stands for between its quotes (escapes left as written).
std::vector<std::string> string_literals(const std::string& src) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < src.size()) {
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (src.compare(i, 2, "R\"") == 0 &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) != 0 ||
                            src[i - 1] == '_'))) {
      const std::size_t open = src.find('(', i + 2);
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = src.find(close, open);
      out.push_back(src.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (src[i] == '"' || src[i] == '\'') {
      const char quote = src[i];
      std::size_t j = i + 1;
      while (j < src.size() && src[j] != quote) j += src[j] == '\\' ? 2 : 1;
      if (quote == '"') out.push_back(src.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// A literal that opens a grammar with keys: `{"key"…` (or `{{"key"…`, a format text).
bool opens_grammar(std::string_view text) {
  return text.starts_with("{\"") || text.starts_with("{{\"") || text.starts_with("{\\\"");
}

// The pieces of a grammar literal as they stand in the grammar: a format text's doubled braces
// made single and cut at its fields, escaped quotes unescaped.
std::vector<std::string> grammar_pieces(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      plain += text[++i];
    } else {
      plain += text[i];
    }
  }
  if (plain.find("{{") == std::string::npos) return {plain};
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if ((plain[i] == '{' || plain[i] == '}') && i + 1 < plain.size() && plain[i + 1] == plain[i]) {
      pieces.back() += plain[i++];
    } else if (plain.compare(i, 2, "{}") == 0) {
      pieces.emplace_back();
      ++i;
    } else {
      pieces.back() += plain[i];
    }
  }
  return pieces;
}

TEST(CommandDeclsTest, NoGrammarIsWrittenByHand) {
  std::set<std::string_view> declared;
  for (const CommandSpec& spec : command_specs())
    if (!spec.decls.empty()) declared.insert(spec.params);
  std::size_t seen = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(CORVANTHEL_ENGINE_SOURCES)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::stringstream src;
    src << in.rdbuf();
    for (const std::string& literal : string_literals(src.str())) {
      if (!opens_grammar(literal)) continue;
      ++seen;
      for (const std::string& piece : grammar_pieces(literal)) {
        const auto in_grammar = [&piece](std::string_view grammar) {
          return grammar.find(piece) != std::string_view::npos;
        };
        // A grammar written whole beside the declarations that write it.
        EXPECT_FALSE(declared.contains(piece))
            << entry.path().filename() << ": a declared grammar written by hand: " << piece;
        // Else the literal is a part of a declaration (a value's shape, as `{"channel":index}`),
        // which declared grammars hold.
        EXPECT_TRUE(std::ranges::any_of(declared, in_grammar))
            << entry.path().filename() << ": a grammar text of no declaration: " << piece;
      }
    }
  }
  // The scan found the sources and the grammars in them.
  EXPECT_GT(seen, 0u);
}

// Where `line` reads a command's parameters by a key written in place: `params.find("key")`,
// `params.as_object().find("key")`, or a helper handed the parameters and a key,
// `helper(params, "key", …)` (a command id, which has dots, is no key). Empty when it does not.
std::string key_read_in(std::string_view line) {
  for (const std::string_view opening : {"params.find(\"", "params.as_object().find(\""})
    if (const std::size_t at = line.find(opening); at != std::string_view::npos)
      return std::string(line.substr(at));
  for (std::size_t at = line.find("(params, \""); at != std::string_view::npos;
       at = line.find("(params, \"", at + 1)) {
    std::size_t end = at + 10;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
    if (end > at + 10 && end < line.size() && line[end] == '"') return std::string(line.substr(at));
  }
  return {};
}

TEST(CommandDeclsTest, NoParameterIsReadByAKeyWrittenInPlace) {
  // The pattern itself, on lines that read by key and lines that do not.
  EXPECT_NE(key_read_in(R"(  const json::Value* v = params.find("seed");)"), "");
  EXPECT_NE(key_read_in(R"(  if (params.as_object().find("layer")))"), "");
  EXPECT_NE(key_read_in(R"(  tool_text(params, "group"))"), "");
  EXPECT_EQ(key_read_in(R"(  parse_points(params, "paint.pencil"))"), "");
  EXPECT_EQ(key_read_in(R"(  params::value_of(params, decls::kSeed))"), "");
  std::size_t files = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(CORVANTHEL_ENGINE_SOURCES)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (std::size_t n = 1; std::getline(in, line); ++n)
      if (const std::string read = key_read_in(line); !read.empty())
        ADD_FAILURE() << entry.path().filename() << ":" << n
                      << ": a parameter read by a key written in place, not by its declaration: "
                      << read;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace command_decls_test
}  // namespace corvanthel_engine
