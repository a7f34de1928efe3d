// Many-file helpers of the batch commands: the step lists of a batch, the image files of a folder,
// the inputs of a many-file command and the per-file runner that opens each input in a scratch
// session of its own, lets a function work on it and saves the result into an output folder.
//
// Everything here runs synchronously on the thread that owns the calling session; the scratch
// sessions are private to one call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "file/file_cmds.hpp"

namespace corvanthel_engine {

class Session;

namespace file_cmds {

// One recorded step: a command id and its parameters.
struct Step {
  std::string command;
  json::Value params;
  friend bool operator==(const Step&, const Step&) = default;
};

// The steps of a step list: each element a command id, [id, params?] or {"command"|"id",
// "params"?}. The first bad element fails with the invalid-parameters error of
// "file.automate.batch".
[[nodiscard]] Result<std::vector<Step>> parse_steps(const json::Value& steps);
// One step of a step list, in the forms above; the refusal's message, `forms` for an element of
// no step form.
[[nodiscard]] std::expected<Step, std::string> read_step(const json::Value& element,
                                                         std::string_view forms);

// The output paths written so far in one run, keyed by their Unicode lower case, with the input
// each holds the result of.
class OutputClaims {
 public:
  // Nothing when `output` is free, else "not written: {output} already holds the result of
  // {input} from this run (same output name)".
  [[nodiscard]] Result<void> check(std::string_view output) const;
  // Claims `output` for `input`, replacing an earlier claim of the same key.
  void record(std::string_view output, std::string_view input);

 private:
  std::unordered_map<std::string, std::string> claims_;
};

// The regular files of `folder` (symbolic links followed, sub-folders not entered) whose
// extension is an accepted image extension, in byte order; "{folder}: {system error}" when the
// folder cannot be read.
[[nodiscard]] Result<std::vector<std::string>> list_images(std::string_view folder);

// The inputs under "input" (or "files"): a folder's images or an array's texts; otherwise the
// invalid-parameters error of `command`, missing "input" (folder or array of files).
[[nodiscard]] Result<std::vector<std::string>> batch_inputs(const json::Value& params,
                                                            std::string_view command);

// The work done on one input: the scratch session holds the input as its only, active document.
using PerDocument = std::function<Result<void>(Session& scratch)>;

// Opens every input in a fresh scratch session that carries `caller`'s authorisation hook, runs
// `work` on it and saves the session's active document into `output` as "{stem}.{extension}"
// ("same": the input's own extension, png without one). Answers {"files": [...], "errors":
// [{"file", "error"}]}; a failed input is recorded and the run goes on.
[[nodiscard]] json::Value process_files(const Session& caller,
                                        const std::vector<std::string>& inputs,
                                        std::string_view output, std::string_view format,
                                        const SaveOpts& options, const PerDocument& work);

}  // namespace file_cmds
}  // namespace corvanthel_engine
