// Batch, image processor and fit image, with the many-file machinery they share: input listing,
// output naming and claims, and the per-file runner over scratch sessions.
#include "file/batch.hpp"

#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/typed_run.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

constexpr std::string_view kBatch = "file.automate.batch";

// The extensions a folder listing keeps, compared in ASCII lower case.
constexpr std::array<std::string_view, 27> kImageExtensions = {
    "psd", "psb",  "zorvik", "png", "jpg", "jpeg", "tif", "tiff", "webp",
    "gif", "bmp",  "tga",    "exr", "hdr", "qoi",  "ico", "pnm",  "ppm",
    "pgm", "heic", "heif",   "dng", "cr2", "nef",  "nrw", "arw",  "pef"};

// The full Unicode lower case of `text` (invalid UTF-8 read as U+FFFD), as every locale-neutral
// case mapping gives it.
std::string unicode_lower(std::string_view text) {
  const std::string valid = corvanthel_base::utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, valid.data(), static_cast<std::int32_t>(valid.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return valid;
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(wide.data(), units, nullptr, valid.data(), static_cast<std::int32_t>(valid.size()),
                &status);
  if (U_FAILURE(status)) return valid;
  // Lower-casing may lengthen the text (one capital can become several code units).
  std::u16string lower(wide.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const std::int32_t n =
        u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()), wide.data(),
                     static_cast<std::int32_t>(wide.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return valid;
    lower.resize(static_cast<std::size_t>(n));
    break;
  }
  std::int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &bytes, lower.data(), static_cast<std::int32_t>(lower.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return valid;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes, nullptr, lower.data(), static_cast<std::int32_t>(lower.size()),
              &status);
  return U_FAILURE(status) ? valid : out;
}

EngineError batch_params(std::string message) {
  return EngineError::invalid_params(std::string(kBatch), std::move(message));
}

// The steps of a step list, or the refusal of the first element of no step form.
std::expected<std::vector<Step>, std::string> step_list(const json::Value& steps);

constexpr std::string_view kStepForms = R"(each step is [id, params] or {"command", "params"})";

// The extension of a listed file's name: after its last '.', none when the only '.' leads.
std::optional<std::string_view> listed_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_image_extension(std::string_view extension) {
  // The listed extensions are ASCII, so text that is not UTF-8 never matches one.
  const std::string lower = ascii_lower(extension);
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), lower) !=
         kImageExtensions.end();
}

// The files of a run: a folder, or a list whose items that are no texts are passed over.
struct InputArgs {
  params::TextOrTexts input;
};
const params::Field<InputArgs> kInputFields[] = {params::field<&InputArgs::input>(decls::kInput)};

struct FitArgs {
  std::optional<double> width;
  std::optional<double> height;
  bool dont_enlarge = false;
  std::string_view resample;
};
const params::Field<FitArgs> kFitFields[] = {
    params::finite<&FitArgs::width>(image_cmds::decls::kWidth),
    params::finite<&FitArgs::height>(image_cmds::decls::kHeight),
    params::field<&FitArgs::dont_enlarge>(decls::kDontEnlarge),
    params::field<&FitArgs::resample>(decls::kFitResample),
};

// What Batch reads: the recorded steps (refused when missing, when one has no step form and
// then when one names no command), the format its files are written in ("same" for a text that
// is none), its inputs, the folder it writes into (whose refusal comes after the inputs are
// listed) and the options of the files it writes.
struct BatchArgs {
  std::vector<Step> steps;
  std::string_view format;
  params::TextOrTexts input;
  params::Checked<std::string> output;
  SaveOpts save;
};

std::optional<std::string> fill_batch_steps(BatchArgs& out, const json::Value& params,
                                            const params::Decl& d) {
  const json::Value* given = params::value_of(params, d);
  if (given == nullptr) return R"(missing "steps")";
  auto steps = step_list(*given);
  if (!steps) return std::move(steps.error());
  out.steps = std::move(*steps);
  return std::nullopt;
}

// Every step is read before any is looked up in the command table.
std::optional<std::string> fill_known_steps(BatchArgs& out, const json::Value&,
                                            const params::Decl&) {
  for (const Step& step : out.steps)
    if (commands::find(step.command) == nullptr)
      return fmt::format("unknown command `{}` in the action", step.command);
  return std::nullopt;
}

constexpr params::Field<BatchArgs> kBatchOwnFields[] = {
    params::field(decls::kSteps, fill_batch_steps),
    params::field(decls::kSteps, fill_known_steps),
    params::field<&BatchArgs::format>(decls::kBatchFormat),
    params::field<&BatchArgs::input>(decls::kInput),
    params::required_text<&BatchArgs::output>(decls::kOutput),
};
constexpr auto kBatchFields =
    params::joined(kBatchOwnFields, params::part<&BatchArgs::save, kSaveOptsFields>());

// What the image processor reads: its inputs, the folder it writes into (refused after the
// inputs are listed), the format ("jpg" for a text that is none), the fit box's sides (positive
// finite numbers), the conversion to sRGB and the options of the files it writes.
struct ProcessorArgs {
  params::TextOrTexts input;
  params::Checked<std::string> output;
  std::string_view format;
  std::optional<double> width;
  std::optional<double> height;
  bool convert = false;
  SaveOpts save;
};
constexpr params::Field<ProcessorArgs> kProcessorOwnFields[] = {
    params::field<&ProcessorArgs::input>(decls::kInput),
    params::required_text<&ProcessorArgs::output>(decls::kOutput),
    params::field<&ProcessorArgs::format>(decls::kProcessorFormat),
    params::positive<&ProcessorArgs::width>(decls::kProcessorWidth),
    params::positive<&ProcessorArgs::height>(decls::kProcessorHeight),
    params::field<&ProcessorArgs::convert>(decls::kConvertToSrgb),
};
constexpr auto kProcessorFields =
    params::joined(kProcessorOwnFields, params::part<&ProcessorArgs::save, kSaveOptsFields>());

// The fit box of the image processor: {"width", "height", "dontEnlarge": true} when either side
// is given, a missing side standing for 10^9.
std::optional<json::Value> fit_box(const ProcessorArgs& args) {
  if (!args.width && !args.height) return std::nullopt;
  return json::Value(json::Object{{"dontEnlarge", json::Value(true)},
                                  {"height", json::Value(args.height.value_or(1e9))},
                                  {"width", json::Value(args.width.value_or(1e9))}});
}

}  // namespace

namespace {

// The keys of a step written as an object: its command ("id" an older name) and its parameters.
constexpr std::string_view kOlderStepCommand[] = {"id"};
constexpr params::Decl kStepCommand = params::text("command").also_quietly(kOlderStepCommand);
constexpr params::Decl kStepParams = params::json("params");

std::optional<std::string> fill_step_command(Step& out, const json::Value& step,
                                             const params::Decl& d) {
  const json::Value* id = params::value_of(step, d);
  if (id == nullptr || !id->is_string()) return R"(step needs "command")";
  out.command = id->as_string();
  return std::nullopt;
}

std::optional<std::string> fill_step_params(Step& out, const json::Value& step,
                                            const params::Decl& d) {
  const json::Value* given = params::value_of(step, d);
  out.params = given != nullptr ? *given : json::Value(json::Object{});
  return std::nullopt;
}

constexpr params::Field<Step> kStepFields[] = {params::field(kStepCommand, fill_step_command),
                                               params::field(kStepParams, fill_step_params)};

}  // namespace

std::expected<Step, std::string> read_step(const json::Value& element, std::string_view forms) {
  switch (element.kind()) {
    case json::Kind::String: return Step{element.as_string(), json::Value(json::Object{})};
    case json::Kind::Array: {
      const auto& parts = element.as_array();
      if (parts.empty()) return std::unexpected(std::string(forms));
      if (!parts[0].is_string()) return std::unexpected("step id must be a string");
      return Step{parts[0].as_string(), parts.size() > 1 ? parts[1] : json::Value(json::Object{})};
    }
    case json::Kind::Object: return params::read_record<Step>(element, kStepFields);
    default: return std::unexpected(std::string(forms));
  }
}

namespace {

std::expected<std::vector<Step>, std::string> step_list(const json::Value& steps) {
  if (!steps.is_array()) return std::unexpected(R"("steps" must be an array)");
  std::vector<Step> out;
  out.reserve(steps.as_array().size());
  for (const json::Value& element : steps.as_array()) {
    auto step = read_step(element, kStepForms);
    if (!step) return std::unexpected(std::move(step.error()));
    out.push_back(std::move(*step));
  }
  return out;
}

// The files of a run: a folder's images, or the texts of a list.
Result<std::vector<std::string>> listed_inputs(const params::TextOrTexts& input) {
  if (const auto* folder = std::get_if<std::string_view>(&input)) return list_images(*folder);
  const auto& listed = std::get<std::vector<std::string_view>>(input);
  return std::vector<std::string>(listed.begin(), listed.end());
}

}  // namespace

Result<std::vector<Step>> parse_steps(const json::Value& steps) {
  auto out = step_list(steps);
  if (!out) return std::unexpected(batch_params(std::move(out.error())));
  return std::move(*out);
}

Result<void> OutputClaims::check(std::string_view output) const {
  const auto it = claims_.find(unicode_lower(output));
  if (it == claims_.end()) return {};
  return std::unexpected(EngineError::failed(
      fmt::format("not written: {} already holds the result of {} from this run (same output name)",
                  output, it->second)));
}

void OutputClaims::record(std::string_view output, std::string_view input) {
  claims_.insert_or_assign(unicode_lower(output), std::string(input));
}

Result<std::vector<std::string>> list_images(std::string_view folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(std::string(folder)), ec);
  if (ec) return std::unexpected(EngineError::failed(fmt::format("{}: {}", folder, ec.message())));
  const bool has_slash = folder.ends_with('/');
  std::vector<std::string> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A folder that can't be read to its end is an error: a partial list would leave files
    // out of the run without a word.
    if (ec) return std::unexpected(EngineError::failed(fmt::format("{}: {}", folder, ec.message())));
    const std::string name = it->path().filename().string();
    std::string path(folder);
    if (!has_slash) path += '/';
    path += name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto extension = listed_extension(name);
    if (!extension || !is_image_extension(*extension)) continue;
    out.push_back(corvanthel_base::utf8_lossy(path));
  }
  // Byte order; texts that compare equal are identical, so any sort is as good as a stable one.
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::vector<std::string>> batch_inputs(const json::Value& params, std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(auto args, params::read<InputArgs>(command, params, kInputFields));
  return listed_inputs(args.input);
}

json::Value process_files(const Session& caller, const std::vector<std::string>& inputs,
                          std::string_view output, std::string_view format, const SaveOpts& options,
                          const PerDocument& work) {
  OutputClaims claims;
  json::Array files;
  json::Array errors;
  std::string fixed_extension;
  if (format != "same") {
    const auto start = format.find_first_not_of('.');
    fixed_extension =
        ascii_lower(start == std::string_view::npos ? std::string_view() : format.substr(start));
  }
  for (const std::string& input : inputs) {
    const std::string ext = format == "same" ? extension(input).value_or("png") : fixed_extension;
    const std::string target = join(output, stem(input) + "." + ext);
    auto done = [&]() -> Result<void> {
      if (auto clash = claims.check(target); !clash) return clash;
      auto bytes = read_file(input);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      Session scratch;
      scratch.authorize = caller.authorize;
      auto document = import(file_name(input), *bytes);
      if (!document) return std::unexpected(std::move(document.error()));
      scratch.add_document(std::move(*document), input);
      if (auto worked = work(scratch); !worked) return worked;
      const DocState* state = scratch.active_doc();
      if (state == nullptr) return std::unexpected(EngineError::no_document());
      auto saved = save_doc(*state->doc, target, options);
      if (!saved) return std::unexpected(std::move(saved.error()));
      return {};
    }();
    if (done) {
      claims.record(target, input);
      files.emplace_back(target);
    } else {
      errors.emplace_back(json::Object{{"error", json::Value(to_string(done.error()))},
                                       {"file", json::Value(input)}});
    }
  }
  return json::Value(json::Object{{"errors", json::Value(std::move(errors))},
                                  {"files", json::Value(std::move(files))}});
}

namespace {

Result<json::Value> fit_run(Session& session, const FitArgs& args, const RunCtx&) {
  // A resampling word that names no method is refused as Image Size refuses it, also when the
  // image already fits and Image Size is not run.
  if (!image_cmds::decls::resample_index(args.resample))
    return std::unexpected(EngineError::invalid_params(
        "image.imageSize", image_cmds::decls::unknown_resample(args.resample)));
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const double width = state->doc->size.width;
  const double height = state->doc->size.height;
  const double w = std::max(args.width.value_or(width), 1.0);
  const double h = std::max(args.height.value_or(height), 1.0);
  const double s = std::min(w / width, h / height);
  const bool dont_enlarge = args.dont_enlarge;
  auto unchanged = [&] {
    return json::Value(json::Object{{"changed", json::Value(false)},
                                    {"height", json::Value(height)},
                                    {"width", json::Value(width)}});
  };
  if (s > 1 && dont_enlarge) return unchanged();
  // std::round rounds halves away from zero.
  const double new_width = std::max(std::round(s * width), 1.0);
  const double new_height = std::max(std::round(s * height), 1.0);
  if (std::round(s * width) == width && std::round(s * height) == height) return unchanged();
  // The word goes to Image Size as it is, which reads it.
  const std::string kind(args.resample);
  auto resized = session.execute("image.imageSize",
                                 json::Value(json::Object{{"height", json::Value(new_height)},
                                                          {"resample", json::Value(kind)},
                                                          {"width", json::Value(new_width)}}));
  if (!resized) return std::unexpected(std::move(resized.error()));
  return json::Value(json::Object{{"changed", json::Value(true)},
                                  {"height", json::Value(new_height)},
                                  {"width", json::Value(new_width)}});
}

}  // namespace

const RunFn fit_image = params::typed_run<kFitFields, fit_run>;

namespace {

Result<json::Value> batch_run(Session& session, const BatchArgs& args, const RunCtx& run) {
  auto inputs = listed_inputs(args.input);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  CORVANTHEL_TRY_ASSIGN(const auto output, params::checked(args.output, run.id));
  const std::string format(args.format);
  const std::vector<Step>& list = args.steps;
  return process_files(session, *inputs, *output, format, args.save,
                       [&](Session& scratch) -> Result<void> {
                         // `execute` runs each step with the background flag off and waits for a
                         // job it still starts; the first failure ends this file's steps.
                         for (const Step& step : list) {
                           auto ran = scratch.execute(step.command, step.params);
                           if (!ran) return std::unexpected(std::move(ran.error()));
                         }
                         return {};
                       });
}

Result<json::Value> processor_run(Session& session, const ProcessorArgs& args, const RunCtx& run) {
  auto inputs = listed_inputs(args.input);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  CORVANTHEL_TRY_ASSIGN(const auto output, params::checked(args.output, run.id));
  const std::string format(args.format);
  const std::optional<json::Value> fit = fit_box(args);
  const bool convert = args.convert;
  SaveOpts options = args.save;
  if (!options.quality) options.quality = decls::kProcessorQuality.fallback;
  return process_files(
      session, *inputs, *output, format, options, [&](Session& scratch) -> Result<void> {
        if (convert) {
          const DocState* state = scratch.active_doc();
          if (state != nullptr && state->doc->mode != corvanthel_color::ColorMode::Rgb) {
            auto converted = scratch.execute("image.mode.rgb", json::Value(json::Object{}));
            if (!converted) return std::unexpected(std::move(converted.error()));
          }
        }
        if (fit) {
          auto fitted = fit_image(scratch, *fit, RunCtx{});
          if (!fitted) return std::unexpected(std::move(fitted.error()));
        }
        return {};
      });
}

}  // namespace

const RunFn batch = params::typed_run<kBatchFields, batch_run>;
const RunFn image_processor = params::typed_run<kProcessorFields, processor_run>;

}  // namespace corvanthel_engine::file_cmds
