// The interpreter against the public conformance scripts, converted by wast2json when the test
// runs. Per script it counts the commands that passed, the modules refused for a feature this
// interpreter leaves out (and the commands on them), and the commands skipped because they need
// what a plug-in never gets (imports, registered modules, the text format); none may fail.

#include "corvanthel_platform/wasm.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/json.hpp"

namespace wasm = corvanthel_platform::wasm;
namespace json = corvanthel_base::json;
namespace fs = std::filesystem;

namespace {

// The tally of one script. Only `failures` makes the test fail; refused and skipped commands just
// show in the report. `skipped` does not start at zero for a script from which convert_script left
// out forms.
struct ScriptCounts {
  int passed = 0;
  int refused = 0;
  int skipped = 0;
  std::vector<std::string> failures;
};

// Binary mode matters because this also reads compiled modules, whose bytes must arrive unchanged.
// A file that cannot be opened gives an empty string, not an error.
std::string read_text_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A type outside these six, such as v128, gives nothing. As an argument it makes act skip the
// command; as an expected result it makes run record a failure.
std::optional<wasm::ValType> conformance_type(const std::string& t) {
  if (t == "i32") return wasm::ValType::I32;
  if (t == "i64") return wasm::ValType::I64;
  if (t == "f32") return wasm::ValType::F32;
  if (t == "f64") return wasm::ValType::F64;
  if (t == "funcref") return wasm::ValType::FuncRef;
  if (t == "externref") return wasm::ValType::ExternRef;
  return std::nullopt;
}

std::optional<wasm::Value> conformance_value(const json::Value& v) {
  const auto type = conformance_type(v.find("type")->as_string());
  if (!type) return std::nullopt;
  const json::Value* value = v.find("value");
  if (value == nullptr) return std::nullopt;
  const std::string& text = value->as_string();
  if (text == "null") return wasm::Value{*type, wasm::kNullRef};
  // Numbers arrive as unsigned decimal bit patterns, floats included: f32 1.0 is "1065353216",
  // which is 0x3F800000, so no rounding can creep in. std::stoull throws on other text, so the NaN
  // class names must not reach this line.
  return wasm::Value{*type, std::stoull(text)};
}

// Whether `got` is what `expected` asks for, NaN classes included.
bool value_matches(const json::Value& expected, const wasm::Value& got) {
  const auto type = conformance_type(expected.find("type")->as_string());
  if (!type || *type != got.type) return false;
  const std::string& text = expected.find("value")->as_string();
  if (text == "nan:canonical" || text == "nan:arithmetic") {
    const bool f32 = got.type == wasm::ValType::F32;
    // Masking off the sign bit lets NaNs of either sign match. A canonical NaN has just the top
    // mantissa bit set, an arithmetic one has at least that bit: 0xFFC00001 becomes 0x7FC00001,
    // which is arithmetic but not canonical.
    const std::uint64_t abs = f32 ? (got.bits & 0x7FFFFFFFu) : (got.bits & 0x7FFFFFFFFFFFFFFFull);
    const std::uint64_t canonical = f32 ? 0x7FC00000u : 0x7FF8000000000000ull;
    if (text == "nan:canonical") return abs == canonical;
    return (abs & canonical) == canonical;
  }
  if (text == "null") return got.bits == wasm::kNullRef;
  // The script's number for a function reference is not compared; any reference but null matches.
  if (*type == wasm::ValType::FuncRef) return got.bits != wasm::kNullRef;
  std::uint64_t bits = got.bits;
  // The expected number of a 32-bit type fits the low half, so whatever the upper half of `bits`
  // holds must not decide the comparison.
  if (got.type == wasm::ValType::I32 || got.type == wasm::ValType::F32) bits &= 0xFFFFFFFFu;
  return bits == std::stoull(text);
}

// The kind of a trap, so that this interpreter's texts compare with the scripts'.
std::string trap_kind(const std::string& text) {
  // The first kind found anywhere in the text wins, so extra detail around it is ignored.
  // "undefined element" folds into "out of bounds table access"; both sides of the comparison go
  // through here, so either wording matches the other. A text with none of these kinds is returned
  // whole and must then match exactly.
  static const char* const kinds[] = {
      "unreachable", "out of bounds memory access", "out of bounds table access",
      "uninitialized element", "undefined element", "indirect call type mismatch",
      "integer divide by zero", "integer overflow", "invalid conversion to integer",
      "call stack exhausted"};
  for (const char* k : kinds)
    if (text.find(k) != std::string::npos) return std::string(k) == "undefined element" ? "out of bounds table access" : k;
  return text;
}

// The top-level forms of a script: byte range, first line, and whether it defines a module.
struct Form {
  std::size_t begin = 0;
  std::size_t end = 0;
  int first_line = 0;
  int last_line = 0;
  bool module = false;
};

std::vector<Form> top_level_forms(const std::string& text) {
  std::vector<Form> forms;
  int depth = 0;
  int line = 1;
  Form cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\n') {
      ++line;
    } else if (ch == ';' && i + 1 < text.size() && text[i + 1] == ';') {
      while (i < text.size() && text[i] != '\n') ++i;
      // Steps back so that the loop's own increment lands on the newline and the first branch
      // counts it; otherwise the line number would fall behind by one per line comment.
      --i;
    } else if (ch == '(' && i + 1 < text.size() && text[i + 1] == ';') {
      // Block comments nest in the text format, hence the counter. Both characters of a marker are
      // consumed together, so that "(;)" is not taken for an opening and a closing.
      int nest = 1;
      i += 2;
      while (i < text.size() && nest > 0) {
        if (text[i] == '\n') ++line;
        if (text[i] == '(' && i + 1 < text.size() && text[i + 1] == ';') {
          ++nest;
          ++i;
        } else if (text[i] == ';' && i + 1 < text.size() && text[i + 1] == ')') {
          --nest;
          ++i;
        }
        ++i;
      }
      // The index is already past the comment, so it is moved back for the loop's increment.
      // Without this the next character would be lost, perhaps a parenthesis.
      --i;
    } else if (ch == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Skipping the character after a backslash keeps an escaped quote from ending the string.
        if (text[i] == '\\') ++i;
        else if (text[i] == '\n') ++line;
      }
    } else if (ch == '(') {
      if (depth++ == 0) {
        cur = Form{};
        cur.begin = i;
        cur.first_line = line;
        cur.module = text.compare(i, 7, "(module") == 0;
      }
    } else if (ch == ')') {
      if (--depth == 0) {
        cur.end = i + 1;
        cur.last_line = line;
        forms.push_back(cur);
      }
    }
  }
  return forms;
}

// Converts `script` into `json_out` with wast2json. A form the converter cannot read (syntax of a
// proposal it lacks) is left out, with the commands that follow a left-out module up to the
// next module; returns how many forms were left out, or nothing when the script cannot be
// converted at all.
std::optional<int> convert_script(const fs::path& script, const fs::path& json_out) {
  std::string text = read_text_file(script);
  // The working copy goes beside the output, so the suite's own script is never rewritten.
  const fs::path filtered = json_out.parent_path() / script.filename();
  int dropped = 0;
  // Each round handles only the first reported error, by cutting at least one form and converting
  // again. The limit ends the work on a script that still fails after 400 rounds.
  for (int attempt = 0; attempt < 400; ++attempt) {
    {
      std::ofstream out(filtered, std::ios::binary);
      out << text;
    }
    // The order of the redirections matters: stderr is sent to the pipe first, then stdout alone
    // to /dev/null. The other way round both would vanish, and with them the error line that is
    // parsed below.
    const std::string cmd = fmt::format("'{}' --enable-all '{}' -o '{}' 2>&1 >/dev/null", CORVANTHEL_WAST2JSON,
                                        filtered.string(), json_out.string());
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return std::nullopt;
    std::string err;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) err += buf;
    if (pclose(p) == 0) return dropped;
    // "<file>:<line>:<column>: error: ..."
    const std::string prefix = filtered.string() + ":";
    const std::size_t at = err.find(prefix);
    if (at == std::string::npos) {
      if (std::getenv("CORVANTHEL_WASM_SUITE_DEBUG") != nullptr) std::fprintf(stderr, "%s\n", err.c_str());
      return std::nullopt;
    }
    // std::atoi stops at the colon after the line number, so "12:5: error" gives 12.
    const int line = std::atoi(err.c_str() + at + prefix.size());
    const std::vector<Form> forms = top_level_forms(text);
    // The forms are in text order, so the first one that ends on or after the error line is the
    // candidate. If it starts after that line, the error lies between forms and there is nothing
    // to cut.
    std::size_t k = 0;
    while (k < forms.size() && forms[k].last_line < line) ++k;
    if (k == forms.size() || forms[k].first_line > line) {
      if (std::getenv("CORVANTHEL_WASM_SUITE_DEBUG") != nullptr) std::fprintf(stderr, "no form at line %d: %s\n", line, err.c_str());
      return std::nullopt;
    }
    // `last` is one past the final form to cut. With a module, two assertions and another module,
    // an error in the first module cuts three forms, since its assertions would otherwise run
    // against the wrong module. An error in an assertion cuts that one alone.
    std::size_t last = k + 1;
    if (forms[k].module)
      while (last < forms.size() && !forms[last].module) ++last;
    dropped += static_cast<int>(last - k);
    const std::size_t cut_end = last < forms.size() ? forms[last].begin : text.size();
    // Keep the line count so that the converter's line numbers stay those of the script.
    std::string blank;
    for (std::size_t i = forms[k].begin; i < cut_end; ++i)
      if (text[i] == '\n') blank += '\n';
    // This makes all offsets in `forms` stale, which is why the next round scans the text again.
    text.replace(forms[k].begin, cut_end - forms[k].begin, blank);
  }
  return std::nullopt;
}

struct Instance {
  std::shared_ptr<const wasm::Module> module;
  std::unique_ptr<wasm::Store> store;
};

// Runs the commands of one script in order against the state that earlier commands left: the
// current module, the named ones and the registered ones. It keeps a reference to the counts,
// which must outlive it.
class ScriptRunner {
 public:
  ScriptRunner(const fs::path& dir, ScriptCounts& counts) : dir_(dir), counts_(counts) {
    config_.max_call_depth = 10000;
    config_.limits = wasm::ModuleLimits::permissive();
  }

  void run(const json::Array& commands);

 private:
  enum class Compiled { Ok, Refused, Failed };
  // Sets `out` only for Ok and `error` only for the other two results.
  Compiled compile_file(const std::string& file, std::shared_ptr<const wasm::Module>& out, std::string& error);
  // Runs an action; nothing when the command must be skipped.
  std::optional<wasm::CallResult> act(const json::Value& action, std::string& why_skipped);
  void fail(int line, const std::string& what) { counts_.failures.push_back(fmt::format("line {}: {}", line, what)); }

  fs::path dir_;
  ScriptCounts& counts_;
  wasm::EngineConfig config_;
  Instance* current_ = nullptr;  // null: the last module was refused or skipped
  // These raw pointers, like current_ and registered_, stay valid because instances_ owns each
  // Instance through a unique_ptr: growth of the vector moves the owners, not the objects.
  std::map<std::string, Instance*> named_;
  std::set<Instance*> registered_;
  std::vector<std::unique_ptr<Instance>> instances_;
};

ScriptRunner::Compiled ScriptRunner::compile_file(const std::string& file,
                                                  std::shared_ptr<const wasm::Module>& out,
                                                  std::string& error) {
  const std::string text = read_text_file(dir_ / file);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto m = wasm::compile(bytes, config_);
  if (m) {
    out = *m;
    return Compiled::Ok;
  }
  error = m.error();
  // Only this prefix tells a feature left out from a valid module wrongly rejected, so rewording
  // the interpreter's message would turn refusals into failures.
  return error.starts_with("unsupported feature") ? Compiled::Refused : Compiled::Failed;
}

// `why` is part of the contract with run, which accepts "no module", "argument type" and
// "registered" as reasons to skip and records any other text as a failure. Changing one of them
// means changing both places.
std::optional<wasm::CallResult> ScriptRunner::act(const json::Value& action, std::string& why) {
  Instance* inst = current_;
  if (const json::Value* name = action.find("module")) {
    auto it = named_.find(name->as_string());
    // An unknown name gives null rather than the current module, so the action cannot run against
    // the wrong one.
    inst = it == named_.end() ? nullptr : it->second;
  }
  if (inst == nullptr) {
    why = "no module";
    return std::nullopt;
  }
  if (registered_.contains(inst)) {
    // Other modules may import from it, which no plug-in can: its state is not this test's.
    why = "registered";
    return std::nullopt;
  }
  const std::string& field = action.find("field")->as_string();
  const wasm::Export* e = inst->module->find_export(field);
  if (e == nullptr) {
    why = "unknown export " + field;
    return std::nullopt;
  }
  // A global's value is wrapped as a call result so that run can compare both kinds of action in
  // the same way.
  if (action.find("type")->as_string() == "get") {
    wasm::CallResult r;
    r.values.push_back(inst->store->global(e->index));
    return r;
  }
  std::vector<wasm::Value> args;
  for (const json::Value& a : action.find("args")->as_array()) {
    auto v = conformance_value(a);
    if (!v) {
      why = "argument type";
      return std::nullopt;
    }
    args.push_back(*v);
  }
  // Set anew before each call, so that what earlier commands used up cannot stop a later one.
  inst->store->set_fuel(20'000'000'000ull);
  return inst->store->call(e->index, args);
}

void ScriptRunner::run(const json::Array& commands) {
  for (const json::Value& c : commands) {
    const std::string& type = c.find("type")->as_string();
    const int line = static_cast<int>(c.find("line")->as_uint());
    if (type == "module") {
      // Cleared before anything can go wrong: if this module is refused, fails or has imports, the
      // commands after it find no module instead of running on the previous one.
      current_ = nullptr;
      std::shared_ptr<const wasm::Module> m;
      std::string error;
      switch (compile_file(c.find("filename")->as_string(), m, error)) {
        // Here `continue` goes on to the next command, while `break` only leaves the switch.
        case Compiled::Refused: ++counts_.refused; continue;
        case Compiled::Failed: fail(line, "valid module refused: " + error); continue;
        case Compiled::Ok: break;
      }
      if (!m->imports().empty()) {
        ++counts_.skipped;
        continue;
      }
      auto inst = std::make_unique<Instance>();
      inst->module = m;
      inst->store = std::make_unique<wasm::Store>(wasm::StoreLimits{});
      // Fuel must be set before instantiation, which may already run the module's start function.
      inst->store->set_fuel(20'000'000'000ull);
      const wasm::CallResult r = inst->store->instantiate(m);
      if (!r.returned()) {
        fail(line, "instantiation failed: " + r.trap);
        continue;
      }
      ++counts_.passed;
      current_ = inst.get();
      if (const json::Value* name = c.find("name")) named_[name->as_string()] = inst.get();
      // The move hands over ownership without moving the Instance, so the pointers stored just
      // above remain good.
      instances_.push_back(std::move(inst));
    } else if (type == "assert_malformed" || type == "assert_invalid") {
      if (c.find("module_type")->as_string() != "binary") {
        ++counts_.skipped;
        continue;
      }
      std::shared_ptr<const wasm::Module> m;
      std::string error;
      // Any rejection passes, including one for an unsupported feature, and its message is not
      // compared with the script's.
      if (compile_file(c.find("filename")->as_string(), m, error) == Compiled::Ok) {
        fail(line, fmt::format("{} module accepted (expected \"{}\")", type, c.find("text")->as_string()));
      } else {
        ++counts_.passed;
      }
    } else if (type == "assert_uninstantiable" || type == "assert_unlinkable") {
      std::shared_ptr<const wasm::Module> m;
      std::string error;
      const Compiled compiled = compile_file(c.find("filename")->as_string(), m, error);
      // Unlike above, a refusal is no pass here: the module itself is valid and must get as far as
      // failing to instantiate.
      if (compiled == Compiled::Refused) {
        ++counts_.refused;
      } else if (compiled == Compiled::Failed) {
        fail(line, "valid module refused: " + error);
      } else if (!m->imports().empty()) {
        ++counts_.skipped;
      } else {
        // A store of its own leaves current_ alone, so later commands still reach the module
        // before this one.
        wasm::Store store({});
        store.set_fuel(20'000'000'000ull);
        if (store.instantiate(m).returned()) {
          fail(line, type + " module instantiated");
        } else {
          ++counts_.passed;
        }
      }
    } else if (type == "assert_return" || type == "action" || type == "assert_trap" ||
               type == "assert_exhaustion") {
      std::string why;
      const auto r = act(*c.find("action"), why);
      if (!r) {
        // With no current module the command counts as refused, even if it named another instance
        // that act declined.
        ++(current_ == nullptr || why == "no module" ? counts_.refused : counts_.skipped);
        if (why != "no module" && why != "argument type" && why != "registered") fail(line, why);
        continue;
      }
      if (type == "assert_return" || type == "action") {
        if (!r->returned()) {
          fail(line, "trapped: " + r->trap);
          continue;
        }
        if (type == "action") {
          ++counts_.passed;
          continue;
        }
        const json::Array& expected = c.find("expected")->as_array();
        // Comparing the counts first keeps the loop from indexing past the returned values.
        bool ok = expected.size() == r->values.size();
        for (std::size_t i = 0; ok && i < expected.size(); ++i) {
          if (!conformance_type(expected[i].find("type")->as_string())) {
            ok = false;
            break;
          }
          ok = value_matches(expected[i], r->values[i]);
        }
        if (ok) {
          ++counts_.passed;
        } else {
          std::string got;
          for (const auto& v : r->values) got += fmt::format("{}:{} ", wasm::name(v.type), v.bits);
          fail(line, fmt::format("{} returned {}", c.find("action")->find("field")->as_string(), got));
        }
      } else {
        // Exhaustion is checked against a fixed text; the other traps use the script's own.
        const std::string expected = type == "assert_exhaustion" ? "call stack exhausted" : c.find("text")->as_string();
        if (r->status != wasm::CallResult::Status::Trapped) {
          fail(line, "expected a trap: " + expected);
        } else if (trap_kind(r->trap) != trap_kind(expected)) {
          fail(line, fmt::format("trapped with \"{}\", expected \"{}\"", r->trap, expected));
        } else {
          ++counts_.passed;
        }
      }
    } else if (type == "register") {
      ++counts_.skipped;
      // Without a name the command registers the current module. From then on act declines every
      // action on that instance, under any name.
      Instance* inst = current_;
      if (const json::Value* name = c.find("name")) {
        auto it = named_.find(name->as_string());
        inst = it == named_.end() ? nullptr : it->second;
      }
      if (inst != nullptr) registered_.insert(inst);
    } else {
      ++counts_.skipped;  // commands of proposals not built
    }
  }
}

TEST(WasmConformance, ScriptsOfTheFeaturesBuiltPass) {
  const fs::path suite = CORVANTHEL_WASM_TESTSUITE;
  // Without the scripts the test is skipped, not failed.
  if (!fs::exists(suite)) GTEST_SKIP() << "conformance scripts absent: " << suite;
  const fs::path work = fs::temp_directory_path() / fmt::format("corvanthel-wasm-suite-{}", getpid());
  fs::create_directories(work);
  std::vector<fs::path> scripts;
  for (const auto& e : fs::directory_iterator(suite))
    if (e.path().extension() == ".wast") scripts.push_back(e.path());
  // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
  std::sort(scripts.begin(), scripts.end());
  int total_passed = 0;
  int total_refused = 0;
  int total_skipped = 0;
  int unconverted = 0;
  std::string report;
  for (const fs::path& script : scripts) {
    // Each script gets its own directory because the converter writes the module files beside the
    // JSON, which refers to them by file name.
    const fs::path dir = work / script.stem();
    fs::create_directories(dir);
    const fs::path out = dir / (script.stem().string() + ".json");
    const std::optional<int> dropped = convert_script(script, out);
    if (!dropped) {
      // Scripts of proposals the converter does not know (GC, exceptions, memory64, ...).
      ++unconverted;
      report += fmt::format("{:<28} not converted (a proposal the converter lacks)\n", script.stem().string());
      fs::remove_all(dir);
      continue;
    }
    auto doc = json::parse(read_text_file(out));
    ASSERT_TRUE(doc.has_value()) << script;
    ScriptCounts counts;
    counts.skipped = *dropped;
    ScriptRunner runner(dir, counts);
    runner.run(doc->find("commands")->as_array());
    report += fmt::format("{:<28} passed {:>5}  refused {:>4}  skipped {:>4}{}\n", script.stem().string(),
                          counts.passed, counts.refused, counts.skipped,
                          counts.failures.empty() ? "" : fmt::format("  FAILED {}", counts.failures.size()));
    // ADD_FAILURE does not stop the test, so the remaining scripts still run and the full report
    // is printed.
    for (const std::string& f : counts.failures) ADD_FAILURE() << script.filename().string() << " " << f;
    total_passed += counts.passed;
    total_refused += counts.refused;
    total_skipped += counts.skipped;
    fs::remove_all(dir);
  }
  fs::remove_all(work);
  std::printf("%s", report.c_str());
  std::printf("conformance scripts: %zu (%d not converted); commands passed %d, refused %d, skipped %d\n",
              scripts.size(), unconverted, total_passed, total_refused, total_skipped);
}

}  // namespace
