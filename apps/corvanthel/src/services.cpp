/*
 * Supplies the desktop's side of the program as closures in a Native: file panels, import and
 * export, preferences, the launcher and, when one is given, an automation workspace. A panel
 * request goes through show_first, which tries the stages in order until one chooses or cancels.
 * The zenity and kdialog stages build arguments, run the program through run_child and read its
 * output and exit status as an outcome. Running panel programs are kept in a locked registry, so
 * that ending the panels stops them and refuses later ones. Failed launches gather in a second
 * locked list until they are taken.
 */
#include "corvanthel/services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "corvanthel/app_dirs.hpp"
#include "corvanthel/spawn.hpp"
#include "corvanthel_base/read_file.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/lens_loader.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel::services {

namespace json = corvanthel_base::json;

namespace {

// A filter "Images" with png and jpg becomes "--file-filter=Images | *.png *.jpg", one argument
// with its spaces, as no shell splits it.
std::string filter_arg(const Filter& f) {
  std::string arg = "--file-filter=" + f.name + " |";
  for (const auto& ext : f.extensions) arg += " *." + ext;
  return arg;
}

// The lines of a panel's output, without empty ones.
std::vector<std::string> output_lines(std::string_view rest) {
  std::vector<std::string> lines;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    if (!line.empty()) lines.push_back(corvanthel_base::utf8_lossy(line));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return lines;
}

// Whether `program` is an executable file in a folder of PATH.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (true) {
    const auto colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // An empty entry in PATH means the current folder, so "/usr/bin::/bin" is searched as
    // "/usr/bin", "." and "/bin". An unset PATH is read as one empty entry.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// A panel program's end read as an outcome: its output lines when it chose, a cancel for exit
// status 1 (unless it said it could not reach the display), a failure otherwise.
PanelOutcome program_outcome(std::string_view program,
                             const corvanthel_base::Expected<std::string, std::string>& out,
                             int status, const std::string& errors) {
  if (!out)
    return panel_outcome::Failed{fmt::format("`{}` did not start: {}", program, out.error())};
  // Exit status 1 alone cannot tell a cancel from a program that found no display, so the error
  // output decides. Read as a cancel, a missing display would keep show_first from trying the next
  // panel.
  const bool no_display = errors.find("cannot open display") != std::string::npos ||
                          errors.find("could not connect to display") != std::string::npos;
  if (status == 0) {
    auto lines = output_lines(*out);
    // A program that ends well but names nothing has chosen nothing, so Chosen always holds at
    // least one path here.
    if (lines.empty()) return panel_outcome::Cancelled{};
    return panel_outcome::Chosen{std::move(lines)};
  }
  if (status == 1 && !no_display) return panel_outcome::Cancelled{};
  // Only the first line of the error output goes into the reason. Without a line feed, find gives
  // npos and substr takes the whole text.
  std::string said = errors.substr(0, errors.find('\n'));
  return panel_outcome::Failed{
      said.empty() ? fmt::format("`{}` ended with exit status {}", program, status)
                   : fmt::format("`{}` ended with exit status {}: {}", program, status, said)};
}

corvanthel_base::Expected<Bytes, std::string> read_whole(const std::string& path) {
  return corvanthel_base::read_regular_file(path);
}

}  // namespace

std::vector<std::string> zenity_open_args(const std::vector<Filter>& filters, bool multiple) {
  std::vector<std::string> args = {"--file-selection"};
  if (multiple) {
    args.emplace_back("--multiple");
    // zenity parts several paths with "|" by default, which a file name may hold; output_lines
    // needs one path a line.
    args.emplace_back("--separator=\n");
  }
  for (const auto& f : filters) args.push_back(filter_arg(f));
  return args;
}

std::vector<std::string> zenity_save_args(std::string_view suggested) {
  std::vector<std::string> args = {"--file-selection", "--save", "--confirm-overwrite",
                                   "--filename=" + suggested_name(suggested)};
  // The filters come from the suggested name, so the request's own filter list is not used for
  // saving.
  for (const auto& f : save_filters(suggested)) args.push_back(filter_arg(f));
  return args;
}

namespace {

// A kdialog filter list: one "patterns|name" line a filter.
std::string kdialog_filters(const std::vector<Filter>& filters) {
  std::string out;
  for (const auto& f : filters) {
    if (!out.empty()) out += "\n";
    std::string patterns;
    for (const auto& ext : f.extensions) patterns += (patterns.empty() ? "*." : " *.") + ext;
    out += patterns + "|" + f.name;
  }
  return out;
}

}  // namespace

std::vector<std::string> kdialog_open_args(const std::vector<Filter>& filters, bool multiple) {
  std::vector<std::string> args = {"--getopenfilename"};
  if (multiple) {
    args.emplace_back("--multiple");
    // Prints one path a line, which is the form output_lines splits.
    args.emplace_back("--separate-output");
  }
  // The start folder comes before the filter by position, so it cannot be left out when a filter
  // is given.
  args.emplace_back(".");
  args.push_back(kdialog_filters(filters));
  return args;
}

std::vector<std::string> kdialog_save_args(std::string_view suggested) {
  return {"--getsavefilename", suggested_name(suggested), kdialog_filters(save_filters(suggested))};
}

namespace {

// The panel programs running now, by process group, and whether panels have ended for good.
struct PanelPrograms {
  std::mutex mutex;
  // Holds a group from the start of its program until run_child has waited for it. Guarded by
  // `mutex`, as is `ended`.
  std::set<pid_t> groups;
  // Goes from false to true once and is never set back.
  bool ended = false;
};

PanelPrograms& panel_programs() {
  // Made on first use and shared by the threads that run panels and the one that ends them.
  static PanelPrograms programs;
  return programs;
}

// Declared ahead for the two wrappers below. `panel` gives the child a process group of its own
// and enters it in the registry; without it the child is not touched by end_panel_programs.
corvanthel_base::Expected<std::string, std::string> run_child(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              int& status, std::string* errors,
                                                              bool panel);

}  // namespace

corvanthel_base::Expected<std::string, std::string> run_captured(
    const std::string& program, const std::vector<std::string>& args, int& status,
    std::string* errors) {
  return run_child(program, args, status, errors, false);
}

corvanthel_base::Expected<std::string, std::string> run_panel_program(
    const std::string& program, const std::vector<std::string>& args, int& status,
    std::string* errors) {
  return run_child(program, args, status, errors, true);
}

// Setting the flag and killing the groups happen under one lock. A panel being started is
// therefore either in the set already and killed here, or sees the flag and never starts.
void end_panel_programs() {
  PanelPrograms& programs = panel_programs();
  const std::lock_guard lock(programs.mutex);
  programs.ended = true;
  // The group goes with its leader: a panel program may have started helpers of its own.
  for (const pid_t group : programs.groups) ::kill(-group, SIGKILL);
}

// Also asked by the portal's wait and by show_first, which have no child process to be killed.
bool panels_ended() {
  PanelPrograms& programs = panel_programs();
  const std::lock_guard lock(programs.mutex);
  return programs.ended;
}

namespace {

// Runs a program to its end and returns its standard output; blocks until the output streams are
// closed and the child is waited for. `status` and `errors` are written only on success, so
// callers set them beforehand. A program that ran but ended with a failing status still counts as
// success here.
corvanthel_base::Expected<std::string, std::string> run_child(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              int& status, std::string* errors,
                                                              bool panel) {
  const auto system_error = [] { return std::error_code(errno, std::system_category()).message(); };
  int out[2];
  // Close-on-exec keeps these ends out of children started by other threads at the same time; a
  // copy held there would keep the reads below from ever seeing the end.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(system_error());
  int err[2] = {-1, -1};
  if (errors != nullptr && ::pipe2(err, O_CLOEXEC) != 0) {
    // Taken before the closes, which may change errno.
    const std::string e = system_error();
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected(e);
  }
  PanelPrograms& programs = panel_programs();
  // A panel started after the end (or while it is being made) is stopped at once: the
  // registry's lock is held from the start of the child to its entry.
  std::unique_lock registry(programs.mutex, std::defer_lock);
  if (panel) registry.lock();
  if (panel && programs.ended) {
    ::close(out[0]);
    ::close(out[1]);
    if (errors != nullptr) {
      ::close(err[0]);
      ::close(err[1]);
    }
    return std::unexpected(std::string("the program is ending"));
  }
  auto pid =
      spawn::start({.program = program,
                    .args = args,
                    .search_path = true,
                    .own_group = panel,
                    .stdio = {spawn::kNull, out[1], errors != nullptr ? err[1] : spawn::kNull}});
  // With a group of its own, the child's process id is also its group id, which is what the kill
  // needs.
  if (panel && pid) programs.groups.insert(*pid);
  if (panel) registry.unlock();
  ::close(out[1]);
  // Our copies of the write ends must go: while one is open, the pipe never reports its end and
  // the loop below would not finish.
  if (errors != nullptr) ::close(err[1]);
  if (!pid) {
    ::close(out[0]);
    if (errors != nullptr) ::close(err[0]);
    return std::unexpected(std::error_code(pid.error(), std::system_category()).message());
  }
  // Both streams are read as they come, so that a child that fills one is never left waiting.
  std::string text;
  std::string said;
  // poll passes over an entry whose descriptor is -1. That serves both for error output not asked
  // for and for a stream already closed.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {errors != nullptr ? err[0] : -1, POLLIN, 0}};
  int open_streams = errors != nullptr ? 2 : 1;
  char chunk[4096];
  while (open_streams > 0) {
    // No timeout: the wait ends when data comes or a stream closes, which is also how a killed
    // panel program lets this thread go on.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data shows up as a read of 0
      // bytes.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      (i == 0 ? text : said).append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Finds something open only when poll itself failed and the loop was left early.
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  // Comes after the reading. Waiting first could hang for good on a child blocked on a full pipe.
  const auto waited = spawn::wait(*pid);
  // Done before the result is looked at, so that the entry goes even when the wait failed and a
  // later kill does not hit a reused number.
  if (panel) {
    const std::lock_guard lock(programs.mutex);
    programs.groups.erase(*pid);
  }
  if (!waited)
    return std::unexpected(std::error_code(waited.error(), std::system_category()).message());
  status = spawn::exit_code(*waited);
  if (errors != nullptr) *errors = std::move(said);
  return text;
}

}  // namespace

std::optional<std::string> path_of_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  // "file://host/path": only the local host's files are paths here.
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  // The slash itself stays, as it begins the absolute path.
  uri.remove_prefix(slash);
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands: "/50%" stays "/50%". The length
    // check keeps both digits inside the text.
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2])));
      i += 2;
    } else {
      out.push_back(uri[i]);
    }
  }
  // A path holding a NUL byte names no file.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return corvanthel_base::utf8_lossy(out);
}

PanelOutcome zenity_panel(const PanelRequest& request) {
  // Checked first, so that the reason given to the person says what to install.
  if (!on_path("zenity")) return panel_outcome::Failed{"`zenity` is not installed (not on PATH)"};
  std::vector<std::string> args =
      request.kind == PanelRequest::Kind::Save
          ? zenity_save_args(request.suggested)
          : zenity_open_args(request.filters, request.kind == PanelRequest::Kind::OpenMany);
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  int status = 0;
  std::string errors;
  auto out = run_panel_program("zenity", args, status, &errors);
  return program_outcome("zenity", out, status, errors);
}

PanelOutcome kdialog_panel(const PanelRequest& request) {
  if (!on_path("kdialog")) return panel_outcome::Failed{"`kdialog` is not installed (not on PATH)"};
  std::vector<std::string> args =
      request.kind == PanelRequest::Kind::Save
          ? kdialog_save_args(request.suggested)
          : kdialog_open_args(request.filters, request.kind == PanelRequest::Kind::OpenMany);
  if (!request.title.empty()) {
    // kdialog takes the title as an argument of its own, where zenity takes it joined with "=".
    args.emplace_back("--title");
    args.push_back(request.title);
  }
  int status = 0;
  std::string errors;
  auto out = run_panel_program("kdialog", args, status, &errors);
  return program_outcome("kdialog", out, status, errors);
}

// The order is the order of trying: the desktop's own portal first, then the two programs.
std::vector<PanelStage> system_panels() {
  return {{"portal", portal_panel}, {"zenity", zenity_panel}, {"kdialog", kdialog_panel}};
}

// Three results: the paths chosen, an empty optional for a cancel, or an error when no stage could
// show a panel. Only a failure leads to the next stage, so a person who cancels is not asked a
// second time by another panel.
corvanthel_base::Expected<std::optional<std::vector<std::string>>, std::string> show_first(
    const std::vector<PanelStage>& stages, const PanelRequest& request) {
  std::vector<std::string> reasons;
  for (const PanelStage& stage : stages) {
    if (!stage.show) continue;
    // A panel ended with the program is not followed by the next one.
    if (panels_ended()) return std::optional<std::vector<std::string>>();
    PanelOutcome outcome = stage.show(request);
    if (auto* chosen = std::get_if<panel_outcome::Chosen>(&outcome))
      return std::optional(std::move(chosen->paths));
    if (std::holds_alternative<panel_outcome::Cancelled>(outcome))
      return std::optional<std::vector<std::string>>();
    // The outcome is neither of the other two here, so it holds a Failed.
    reasons.push_back(std::move(std::get<panel_outcome::Failed>(outcome).reason));
  }
  std::string text = "no system file panel could start";
  // Two failed stages read as "no system file panel could start: first; second". With no stages
  // the sentence stands alone.
  for (std::size_t i = 0; i < reasons.size(); ++i) text += (i == 0 ? ": " : "; ") + reasons[i];
  return std::unexpected(std::move(text));
}

// A missing file, an unreadable one and one that is not valid UTF-8 all give none; the caller
// cannot tell them apart.
std::optional<std::string> read_preferences_file(const std::filesystem::path& path) {
  auto bytes = read_whole(path.string());
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!corvanthel_base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Reads nothing yet: the file is opened when the returned function is called, and again on each
// further call. A failure is told on standard error and returned as none.
std::function<std::optional<Bytes>()> lens_loader(std::filesystem::path path) {
  return [path = std::move(path)]() -> std::optional<Bytes> {
    auto bytes = read_whole(path.string());
    if (!bytes) {
      std::fputs(fmt::format("corvanthel: lens profiles not loaded from {}: {}\n", path.string(),
                             bytes.error())
                     .c_str(),
                 stderr);
      return std::nullopt;
    }
    return std::move(*bytes);
  };
}

void register_lens_profiles(const std::filesystem::path& resources) {
  corvanthel_engine::lens_cmds::set_lens_database_loader(
      lens_loader(resources / "lensfun" / "lens-database.json"));
}

corvanthel_base::Expected<Bytes, std::string> encode_png_rgba(std::uint32_t width,
                                                              std::uint32_t height,
                                                              const Bytes& rgba) {
  auto image =
      corvanthel_codecs::Image::from_raw(width, height, corvanthel_codecs::ChannelLayout::Rgba,
                                         corvanthel_codecs::SampleType::U8, rgba);
  // Either step may fail, the making of the image or its encoding, and both give their reason as
  // text.
  if (!image) return std::unexpected(corvanthel_codecs::to_string(image.error()));
  auto bytes = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Png, {});
  if (!bytes) return std::unexpected(corvanthel_codecs::to_string(bytes.error()));
  return std::move(*bytes);
}

namespace {

// The launches that failed since they were last taken, and whom to tell. Never destroyed: a
// launcher's thread may still end while the program does.
struct Launches {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> failed;
  // Copied under the lock and called after it is released, so it may itself call
  // take_launch_failures, which takes the same lock.
  std::function<void()> wake;
};

Launches& launches() {
  static auto* l = new Launches;
  return *l;
}

// Opens a file or address with the desktop's launcher, on a thread of its own; the failure's text
// when it cannot start, none when it does.
std::optional<std::string> open_with_launcher(std::string_view target) {
  // xdg-open takes no "--": a target that begins with "-" is made a relative path instead, so
  // that it is never read as an option.
  if (!on_path("xdg-open")) return std::string("`xdg-open` is not installed (package xdg-utils)");
  std::string arg(target);
  // "-notes.txt" becomes "./-notes.txt", the same file in the current folder.
  if (arg.starts_with("-")) arg = "./" + arg;
  // The thread outlives this call, so it owns copies of both texts. The target is kept beside the
  // argument so that the failure is listed under the name the caller gave.
  std::thread([arg = std::move(arg), target = std::string(target)] {
    int status = 0;
    auto r = run_captured("xdg-open", {arg}, status);
    std::optional<std::string> failure;
    if (!r)
      failure = r.error();
    else if (status != 0)
      failure = fmt::format("Launcher xdg-open failed with exit status: {}", status);
    if (!failure) return;
    Launches& l = launches();
    std::function<void()> wake;
    {
      const std::lock_guard lock(l.mutex);
      l.failed.emplace_back(target, std::move(*failure));
      wake = l.wake;
    }
    if (wake) wake();
  }).detach();
  return std::nullopt;
}

// Appends `text` to the file at `path`, made when missing; the failure's text, none on success.
std::optional<std::string> append_to_file(std::string_view path, std::string_view text) {
  // The view need not end in a NUL, hence the string. O_APPEND puts each write at the file's
  // current end, and the umask still narrows the mode 0666 for a new file.
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::error_code(errno, std::system_category()).message();
  while (!text.empty()) {
    const ssize_t k = ::write(fd, text.data(), text.size());
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      const std::string e = k < 0 ? std::error_code(errno, std::system_category()).message()
                                  : "failed to write whole buffer";
      ::close(fd);
      return e;
    }
    // A write may take only part: if 3 bytes of "hello" go out, the next round writes "lo". An
    // empty text writes nothing but still makes the file.
    text.remove_prefix(static_cast<std::size_t>(k));
  }
  ::close(fd);
  return std::nullopt;
}

// The automation workspace's reads and writes and the check of the commands it may run.
void add_workspace_bridges(Native& n, const corvanthel_automation::AuthorizedWorkspace& workspace) {
  // The closures capture the workspace by value, so they do not refer to the parameter after this
  // function returns.
  n.workspace_read = [ws = workspace](std::string_view path)
      -> corvanthel_base::Expected<std::pair<std::string, Bytes>, std::string> {
    auto bytes = ws.read(path);
    if (!bytes) return std::unexpected(corvanthel_automation::to_string(bytes.error()));
    return std::pair{suggested_name(path), std::move(*bytes)};
  };
  n.workspace_write = [ws = workspace](std::string_view path,
                                       const Bytes& bytes) -> std::optional<std::string> {
    if (auto r = ws.write(path, bytes); !r) return corvanthel_automation::to_string(r.error());
    return std::nullopt;
  };
  // The check's sense is turned round for the caller: a text is the reason for refusing, none
  // means the command may run.
  n.authorize_command = [](std::string_view id,
                           const json::Value& params) -> std::optional<std::string> {
    if (auto refusal = corvanthel_automation::workspace::authorize_desktop_engine_step(id, params))
      return corvanthel_engine::to_string(*refusal);
    return std::nullopt;
  };
}

}  // namespace

std::vector<std::pair<std::string, std::string>> take_launch_failures() {
  Launches& l = launches();
  const std::lock_guard lock(l.mutex);
  // Hands over the list and leaves an empty one in a single step under the lock, so that each
  // failure is reported once.
  return std::exchange(l.failed, {});
}

void on_launch_failed(std::function<void()> wake) {
  Launches& l = launches();
  const std::lock_guard lock(l.mutex);
  l.wake = std::move(wake);
}

// Takes the file system as a parameter; native passes the real one.
corvanthel_base::Expected<std::vector<std::string>, std::string> save_streamed(
    corvanthel_format::atomic::AtomicFs& fs, const corvanthel_doc::Document& document,
    std::string_view path, const corvanthel_io::ExportOptions& options) {
  auto saved = corvanthel_io::save_to(fs, document, path, options);
  if (saved) return std::move(*saved);
  // An export's own failure reads as the in-memory export's does; the file system's as the
  // atomic write's.
  if (const auto* exported = std::get_if<corvanthel_io::IoError>(&saved.error()))
    return std::unexpected(corvanthel_io::to_string(*exported));
  return std::unexpected(
      corvanthel_format::to_string(std::get<corvanthel_format::IoError>(saved.error())));
}

// Fills the table of services the interface calls. Errors of the libraries are turned into text
// here, so that callers need not know their types. The workspace members are set only when a
// workspace is given.
Native native(const std::optional<corvanthel_automation::AuthorizedWorkspace>& workspace,
              std::vector<PanelStage> stages) {
  Native n;
  n.import_file = [](std::string_view name, std::span<const std::uint8_t> bytes)
      -> corvanthel_base::Expected<corvanthel_io::ImportResult, std::string> {
    auto r = corvanthel_io::import_with(name, bytes, {});
    if (!r) return std::unexpected(corvanthel_io::to_string(r.error()));
    return std::move(*r);
  };
  n.export_file = [](const corvanthel_doc::Document& doc, std::string_view path,
                     const corvanthel_io::ExportOptions& options)
      -> corvanthel_base::Expected<corvanthel_io::ExportResult, std::string> {
    auto r = corvanthel_io::export_(doc, path, options);
    if (!r) return std::unexpected(corvanthel_io::to_string(r.error()));
    return std::move(*r);
  };
  // The panels share the chain and the reason the last call found none of them starting.
  // The interface asks the panels on a worker thread and may look for a failure on its own
  // thread, so the reason is behind a lock.
  struct Panels {
    std::vector<PanelStage> stages;
    std::mutex mutex;
    std::optional<std::string> failure;
    std::optional<std::vector<std::string>> show(PanelRequest request) {
      auto shown = show_first(stages, request);
      // Taken only after the panel has closed. Held during the dialog, it would block take_failure
      // on the interface's thread for as long as the person thinks.
      const std::lock_guard lock(mutex);
      if (!shown) {
        failure = std::move(shown.error());
        return std::nullopt;
      }
      // A choice or a cancel clears the reason of an earlier call, which would otherwise be shown
      // for this one.
      failure.reset();
      // An empty list counts as a cancel, because the callers below take front() without looking.
      if (*shown && (*shown)->empty()) return std::nullopt;
      return std::move(*shown);
    }
    std::optional<std::string> take_failure() {
      const std::lock_guard lock(mutex);
      return std::exchange(failure, std::nullopt);
    }
  };
  // Shared by the panel closures, so the stages and the reason live until the last of them goes.
  const auto panels = std::make_shared<Panels>();
  panels->stages = std::move(stages);
  n.panel_failure = [panels]() { return panels->take_failure(); };
  n.open_and_read = [panels]()
      -> std::optional<std::pair<std::string, corvanthel_base::Expected<Bytes, std::string>>> {
    auto chosen = panels->show({PanelRequest::Kind::Open, "Open", open_filters(), {}});
    if (!chosen) return std::nullopt;
    const std::string path = chosen->front();
    // A file that cannot be read is still a choice: the error travels beside its path, while none
    // means that nothing was chosen.
    return std::pair{path, read_whole(path)};
  };
  n.pick_file = [panels](std::string_view filter,
                         const std::vector<std::string>& extensions) -> std::optional<std::string> {
    // The one text serves both as the panel's title and as the filter's name.
    auto chosen = panels->show({PanelRequest::Kind::Open,
                                std::string(filter),
                                {Filter{std::string(filter), extensions}},
                                {}});
    if (!chosen) return std::nullopt;
    return chosen->front();
  };
  n.pick_files = [panels]() {
    return panels->show({PanelRequest::Kind::OpenMany, "Open", open_filters(), {}});
  };
  // Only asks for a path; nothing is written here.
  n.save_panel = [panels](std::string_view suggested) -> std::optional<std::string> {
    auto chosen = panels->show(
        {PanelRequest::Kind::Save, "Save", save_filters(suggested), std::string(suggested)});
    if (!chosen) return std::nullopt;
    return chosen->front();
  };
  n.save_layered = [](const corvanthel_doc::Document& doc, std::string_view path,
                      const corvanthel_io::ExportOptions& options) {
    corvanthel_format::atomic::RealFs real;
    return save_streamed(real, doc, path, options);
  };
  n.write_file = [](std::string_view path, const Bytes& bytes) {
    return app_dirs::write_atomic(std::string(path), bytes);
  };
  n.encode_png = encode_png_rgba;
  n.open_external = open_with_launcher;
  n.read_preferences = []() -> std::optional<std::string> {
    auto path = app_dirs::prefs_file();
    if (!path) return std::nullopt;
    return read_preferences_file(*path);
  };
  n.write_preferences = [](std::string_view text) -> std::optional<std::string> {
    auto path = app_dirs::prefs_file();
    if (!path) return std::string("no config directory");
    // The text is viewed as bytes in place, without a copy.
    return app_dirs::write_atomic(
        *path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  n.append_text = append_to_file;
  if (workspace) add_workspace_bridges(n, *workspace);
  return n;
}

}  // namespace corvanthel::services
