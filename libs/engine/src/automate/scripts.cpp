// Step lists from JSON and script texts, the check of their ids, running them, and the three
// commands built on them: Browse, Create Droplet and Run Droplet.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "automate/automate_cmds.hpp"
#include "automate/automate_params.hpp"
#include "automate/scripts.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::automate_cmds {

namespace {

// Turns a JSON array, an action object or a line script into one vector of steps, and puts such
// lists to use. JSON in any form ends in read_steps, whose plain message parse_steps wraps in an
// error naming the command. browse and create_droplet both check the ids before they act; then the
// one runs the steps in the session and the other writes them to a droplet file. run_droplet does
// not run steps itself: it reads such a file and hands its steps, the inputs and the stored
// options to the batch command.
constexpr std::string_view kBrowse = "file.scripts.browse";
constexpr std::string_view kCreate = "file.automate.createDroplet";
constexpr std::string_view kRun = "file.automate.runDroplet";
constexpr std::string_view kStepForms =
    R"(each step is [id, params], {"command", "params"} or an id)";

json::Value empty_object() { return json::Object{}; }

// The code point of the well-formed sequence of `len` bytes at text[i].
char32_t code_point(std::string_view text, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  // The length bits of the first byte are masked off and each later byte adds six bits: C2 A0
  // gives 0x02 << 6 | 0x20 = 0xA0, the no-break space. Any length but 1 to 3 reads four bytes, so
  // a `len` of 0 must not come here.
  switch (len) {
    case 1: return b(0);
    case 2: return char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
             char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

// The position of the first white-space character of valid UTF-8 `text`, or its size.
std::size_t first_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t skip = 0;
    const std::size_t len = corvanthel_base::utf8_sequence(text, i, skip);
    // Malformed bytes are stepped over, by at least one so that the loop always ends.
    if (len == 0) {
      i += std::max<std::size_t>(skip, 1);
      continue;
    }
    if (corvanthel_base::is_unicode_whitespace(code_point(text, i, len))) return i;
    i += len;
  }
  return text.size();
}

// The folder part of a path split at its last "/" or "\\"; empty without either.
std::string parent_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {};
  // A separator at position 0 is the root and is kept: "/a.png" gives "/", while "pics/a.png"
  // gives "pics".
  return std::string(path.substr(0, cut == 0 ? 1 : cut));
}

std::string lossy_text(const std::vector<std::uint8_t>& bytes) {
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

Result<std::vector<Step>> parse_steps(const json::Value& value, std::string_view command) {
  auto steps = read_steps(value);
  if (!steps) return std::unexpected(bad(command, std::move(steps.error())));
  return std::move(*steps);
}

// An empty array is a valid list of no steps. The first bad element ends the reading with its
// message, and no partial list is returned.
std::expected<std::vector<Step>, std::string> read_steps(const json::Value& value) {
  if (!value.is_array()) return std::unexpected("steps must be an array");
  std::vector<Step> out;
  out.reserve(value.as_array().size());
  for (const json::Value& element : value.as_array()) {
    auto step = file_cmds::read_step(element, kStepForms);
    if (!step) return std::unexpected(std::move(step.error()));
    out.push_back(std::move(*step));
  }
  return out;
}

// Steps held directly in the object win over those in its body. The body may be an object with
// steps or the step list itself; wrapping goes no deeper, since parse_steps takes nothing but an
// array.
Result<std::vector<Step>> parse_action(const json::Value& value, std::string_view command) {
  if (value.is_array()) return parse_steps(value, command);
  if (!value.is_object())
    return std::unexpected(bad(command, "an action must be an array of steps or an object"));
  if (const json::Value* steps = params::value_of(value, decls::kActionSteps))
    return parse_steps(*steps, command);
  if (const json::Value* action = params::value_of(value, decls::kActionBody)) {
    if (const json::Value* inner = params::value_of(*action, decls::kActionSteps))
      return parse_steps(*inner, command);
    return parse_steps(*action, command);
  }
  return std::unexpected(bad(command, R"(an action object needs "steps")"));
}

Result<std::vector<Step>> parse_script(std::string_view text) {
  // U+FEFF is not Unicode white space, so trimming would leave it in front, and a JSON script
  // would no longer be seen to begin with a brace or bracket.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(text);
  // The first character alone picks the form, so a JSON text with a comment line on top is read as
  // a line script. Empty text also goes to the line reader and gives no steps.
  if (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[')) {
    auto value = json::parse(trimmed);
    if (!value)
      return std::unexpected(bad(kBrowse, "script JSON: " + json::to_string(value.error())));
    return parse_action(*value, kBrowse);
  }
  std::vector<Step> steps;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    start = end + 1;
    line = corvanthel_base::trim_unicode_whitespace(line);
    if (!line.empty() && !line.starts_with('#') && !line.starts_with("//")) {
      // A line is an id, white space, then JSON up to the line's end: `a.b {"x": 1}` splits at 3.
      // An id alone splits at the line's size, where substr still gives an empty rest, and the
      // step keeps the empty object as its parameters.
      const std::size_t split = first_space(line);
      const std::string_view id = line.substr(0, split);
      const std::string_view rest = corvanthel_base::trim_unicode_whitespace(line.substr(split));
      json::Value params = empty_object();
      if (!rest.empty()) {
        auto parsed = json::parse(rest);
        if (!parsed)
          return std::unexpected(
              bad(kBrowse, fmt::format("line {}: {}", number, json::to_string(parsed.error()))));
        params = std::move(*parsed);
      }
      steps.push_back(Step{std::string(id), std::move(params)});
    }
    if (last) break;
  }
  return steps;
}

std::optional<std::string> unknown_step(const std::vector<Step>& steps) {
  for (const Step& step : steps)
    if (!commands::find(step.command))
      return fmt::format("unknown command `{}` in the script", step.command);
  return std::nullopt;
}

Result<void> check_known(const std::vector<Step>& steps, std::string_view command) {
  if (auto unknown = unknown_step(steps)) return std::unexpected(bad(command, std::move(*unknown)));
  return {};
}

// Stops at the first failing step and does not undo the earlier ones. If the third of five steps
// fails, the array has three outcomes: two with "result" and a last one with "error".
json::Array run_steps(Session& session, const std::vector<Step>& steps) {
  json::Array outcomes;
  for (const Step& step : steps) {
    auto r = session.execute(step.command, step.params);
    if (!r) {
      outcomes.push_back(json::Object{{"command", step.command}, {"error", to_string(r.error())}});
      break;
    }
    outcomes.push_back(json::Object{{"command", step.command}, {"result", std::move(*r)}});
  }
  return outcomes;
}

Result<std::vector<Step>> read_script_file(std::string_view path) {
  auto bytes = file_cmds::read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The bytes go through utf8_lossy before parsing because first_space expects valid UTF-8.
  return parse_script(lossy_text(*bytes));
}

// ---- Browse ----

Result<json::Value> browse(Session& session, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kNoSource =
      R"(give "path" (a script file), "script" (its text) or "steps")";
  if (!params.is_object()) return std::unexpected(bad(kBrowse, std::string(kNoSource)));
  Result<std::vector<Step>> steps = std::vector<Step>{};
  // The first source present wins, in the order path, text, steps; the others are then not looked
  // at, even if reading the chosen one fails.
  if (const auto path = params::read_text(params, decls::kScriptPath)) {
    steps = read_script_file(*path);
  } else if (const auto script = params::read_text(params, decls::kScriptText)) {
    steps = parse_script(*script);
  } else if (const json::Value* list = params::value_of(params, decls::kScriptSteps)) {
    steps = parse_steps(*list, kBrowse);
  } else {
    return std::unexpected(bad(kBrowse, std::string(kNoSource)));
  }
  if (!steps) return std::unexpected(std::move(steps.error()));
  // Nothing runs unless every id is known.
  if (auto known = check_known(*steps, kBrowse); !known)
    return std::unexpected(std::move(known.error()));
  json::Array results = run_steps(session, *steps);
  bool ok = true;
  // Only the outcome's own "error" key counts. What a command returned sits one level down, under
  // "result", so an "error" inside it does not make the run a failure.
  for (const json::Value& r : results) ok = ok && !r.find("error");
  // A failed step still gives a normal reply, with "ok" false. "steps" is the length of the list,
  // not the number run, so it can exceed the size of "results".
  return json::Object{{"steps", steps->size()}, {"ok", ok}, {"results", std::move(results)}};
}

// ---- droplets ----

std::string droplet_path(std::string_view path) {
  // The match is on exact case, and any other ending is kept and extended: "a.json" stays, "a.v2"
  // becomes "a.v2.zvdroplet" and "a.JSON" becomes "a.JSON.zvdroplet".
  if (path.ends_with(".zvdroplet") || path.ends_with(".json")) return std::string(path);
  return fmt::format("{}.zvdroplet", path);
}

Result<json::Value> create_droplet(Session&, const json::Value& params, const RunCtx&) {
  const auto path = params::read_text(params, decls::kDropletPath);
  if (!path || path->empty())
    return std::unexpected(bad(kCreate, R"(missing "path" (where to save the droplet))"));
  const json::Value* given = params::value_of(params, decls::kDropletSteps);
  if (!given) return std::unexpected(bad(kCreate, R"(missing "steps" (the action to run))"));
  auto steps = parse_steps(*given, kCreate);
  if (!steps) return std::unexpected(std::move(steps.error()));
  // The check comes before the file is written, so a refused list leaves no droplet behind and
  // does not replace an existing one.
  if (auto known = check_known(*steps, kCreate); !known)
    return std::unexpected(std::move(known.error()));
  const std::string target = droplet_path(*path);
  const auto name_value = params::read_text(params, decls::kDropletName);
  const std::string name = name_value ? std::string(*name_value) : file_cmds::stem(target);
  // Only declared options are copied, with their values as given. One that is absent stays absent,
  // which lets run_droplet choose the fallback when the droplet is run.
  json::Object options;
  for (const params::Decl& d : decls::kDropletOptions)
    if (const json::Value* v = params::value_of(params, d)) options.insert_or_assign(d.key, *v);
  json::Array list;
  list.reserve(steps->size());
  // Each step is written in the [id, params] form. Its id and parameters are moved out, so `steps`
  // must not be read for them after this loop.
  for (Step& s : *steps)
    list.push_back(json::Array{json::Value(std::move(s.command)), std::move(s.params)});
  // Taken now because `list` is moved into the droplet just below.
  const std::size_t count = list.size();
  const json::Value droplet = json::Object{
      {std::string(decls::kDropletMark.key), 1u},
      {std::string(decls::kDropletFileName.key), name},
      {std::string(decls::kDropletAction.key),
       json::Object{{std::string(decls::kDropletFileName.key), name},
                    {std::string(decls::kActionSteps.key), std::move(list)}}},
      {std::string(decls::kDropletStoredOptions.key), std::move(options)},
  };
  const std::string text = json::write_pretty(droplet);
  if (auto written = file_cmds::write_file(
          target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size()));
      !written)
    return std::unexpected(std::move(written.error()));
  return json::Object{{"path", target}, {"steps", count}};
}

Result<json::Value> run_droplet(Session& session, const json::Value& params, const RunCtx&) {
  const json::Value* where = params::value_of(params, decls::kDroplet);
  if (!where || !where->is_string()) return std::unexpected(bad(kRun, R"(missing "droplet")"));
  const std::string& path = where->as_string();
  auto bytes = file_cmds::read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto parsed =
      json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed)
    return std::unexpected(bad(kRun, fmt::format("{}: {}", path, json::to_string(parsed.error()))));
  // The mark counts by being there; its value is not compared.
  if (!params::value_of(*parsed, decls::kDropletMark))
    return std::unexpected(bad(kRun, fmt::format("{} is not a Ondrel droplet", path)));
  const json::Value* action = params::value_of(*parsed, decls::kDropletAction);
  const json::Value* action_steps =
      action != nullptr ? params::value_of(*action, decls::kActionSteps) : nullptr;
  if (!action_steps) return std::unexpected(bad(kRun, "droplet has no action"));
  // The steps are not parsed here: they go to the batch command in the form the file has them.
  const json::Value steps = *action_steps;
  const json::Value* stored_options = params::value_of(*parsed, decls::kDropletStoredOptions);
  const json::Value options = stored_options ? *stored_options : empty_object();
  const json::Value* input = params::value_of(params, decls::kDropletInput);
  std::vector<std::string> inputs;
  if (input && input->is_string()) {
    inputs.push_back(input->as_string());
  } else if (input && input->is_array()) {
    // Entries that are not strings are skipped, so an array of nothing else ends as "no input
    // images" further down.
    for (const json::Value& e : input->as_array())
      if (e.is_string()) inputs.push_back(e.as_string());
  } else {
    return std::unexpected(bad(kRun, R"(missing "input" (files or folders))"));
  }
  std::vector<std::string> expanded;
  for (const std::string& in : inputs) {
    // With an error code, is_directory returns false instead of throwing when a path is missing or
    // cannot be examined. Such a path is passed on as if it were a file.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(in), ec)) {
      auto images = file_cmds::list_images(in);
      if (!images) return std::unexpected(std::move(images.error()));
      // A folder's images take the folder's place in the order, and an image named twice stays in
      // the list twice.
      expanded.insert(expanded.end(), images->begin(), images->end());
    } else {
      expanded.push_back(in);
    }
  }
  if (expanded.empty()) return std::unexpected(bad(kRun, "no input images"));
  std::optional<std::string> chosen;
  // The output given for this run comes first, and the stored one is looked at only when the run
  // names none.
  if (const json::Value* out = params::value_of(params, decls::kRunOutput)) {
    if (out->is_string()) chosen = out->as_string();
  } else if (const json::Value* stored = params::value_of(options, decls::kDropletOutput);
             stored && stored->is_string()) {
    chosen = stored->as_string();
  }
  // Without a chosen output the first image decides for all: "/pics/a.png" followed by
  // "/other/b.png" puts both under "droplet-output" in "/pics". `expanded` is known not to be
  // empty here.
  const std::string output =
      chosen ? *chosen : file_cmds::join(parent_of(expanded.front()), "droplet-output");
  json::Array input_list;
  for (const std::string& in : expanded) input_list.emplace_back(in);
  json::Object request{{"steps", steps}, {"input", std::move(input_list)}, {"output", output}};
  // A droplet without a stored format asks for "same". A missing quality is left out of the
  // request instead, so no value for it is made up here.
  const json::Value* format = params::value_of(options, decls::kDropletFormat);
  request.insert_or_assign("format", format ? *format : json::Value("same"));
  if (const json::Value* quality = params::value_of(options, decls::kDropletQuality))
    request.insert_or_assign("quality", *quality);
  auto ran = session.execute("file.automate.batch", json::Value(std::move(request)));
  if (!ran) return std::unexpected(std::move(ran.error()));
  const json::Value* files = ran->find("files");
  const json::Value* errors = ran->find("errors");
  // A list that the batch reply lacks is returned as an empty value, so both keys are present in
  // every successful reply.
  return json::Object{{"droplet", path},
                      {"output", output},
                      {"files", files ? *files : json::Value{}},
                      {"errors", errors ? *errors : json::Value{}}};
}

}  // namespace corvanthel_engine::automate_cmds
