// The print job: a private copy of the active document brought into a colour mode the PDF can
// carry, optionally converted to the printer's profile, flattened, written as a one-page PDF and
// handed to the CUPS spooler `lp`, run with an argument list (never through a shell).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "automate/automate_cmds.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_cmds.hpp"
#include "file/file_info.hpp"
#include "layer/run_and_wait.hpp"
#include "print/print_params.hpp"

// Turns a print request into a PDF file and, when asked, an `lp` call. do_print checks the layout
// and the arguments first, then runs the mode and profile commands on a copy in a private session,
// lets print_image reduce it to 8-bit samples and print_pdf encode them. The file is written
// before run_program starts the spooler, because `lp` reads it by path. A successful run is stored
// in the session's last_print, where Print One Copy finds it. This variable hands the process
// environment to the spawned child.
extern char** environ;

namespace corvanthel_engine::print_cmds {

namespace {

using corvanthel_color::ColorMode;

// The names of temporary PDFs never repeat within one run.
std::atomic<std::uint64_t> g_temp_names{0};

// The members kept as raw JSON are type-checked where they are used, so a value of the wrong type
// acts like a missing one: "copies" given as text means 1 copy.
struct JobArgs {
  std::optional<std::string> printer;
  const json::Value* copies = nullptr;
  const json::Value* color_handling = nullptr;
  std::optional<std::string> printer_profile;
  std::optional<std::string> intent;
  const json::Value* bpc = nullptr;
  const json::Value* description = nullptr;
  const json::Value* labels = nullptr;
  std::optional<std::string> output;
  const json::Value* send = nullptr;
  const json::Value* dry_run = nullptr;
};
const params::Field<JobArgs> kJobFields[] = {
    params::field<&JobArgs::printer>(decls::kPrinter),
    params::field<&JobArgs::copies>(decls::kCopies),
    params::field<&JobArgs::color_handling>(decls::kColorHandling),
    params::field<&JobArgs::printer_profile>(decls::kPrinterProfile),
    params::field<&JobArgs::intent>(decls::kIntent),
    params::field<&JobArgs::bpc>(decls::kBpc),
    params::field<&JobArgs::description>(decls::kDescription),
    params::field<&JobArgs::labels>(decls::kLabels),
    params::field<&JobArgs::output>(decls::kOutput),
    params::field<&JobArgs::send>(decls::kSend),
    params::field<&JobArgs::dry_run>(decls::kDryRun),
};

// A CUPS queue name, optionally with "/" and an instance: printable, without blanks, "\\",
// quotes or "#", at most 127 bytes, and not starting with "-".
bool queue_name(std::string_view name) {
  // A leading "-" could make the name look like an option to `lp`.
  if (name.empty() || name.size() > 127 || name.front() == '-') return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast lets UTF-8 names through.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\' || c == '\'' || c == '"' || c == '#') return false;
  }
  return true;
}

bool is_true(const json::Value* v) { return v != nullptr && v->is_bool() && v->as_bool(); }

// Rounds and then limits to 1 to 999: 2.6 gives 3, 0 gives 1, 5000 gives 999. Missing, non-numeric
// and non-finite values give 1, which also keeps the cast to an integer defined.
std::uint32_t copies_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return 1;
  const double n = std::round(params::number_value(*v));
  if (!std::isfinite(n)) return 1;
  return static_cast<std::uint32_t>(std::clamp(n, 1.0, 999.0));
}

std::uint8_t sample_byte(float v) {
  // Written as a negation so that NaN also ends here as 0. Values above 1 are cut to 255, and 0.5
  // becomes 127.5, rounded to 128.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0, std::round(double(std::min(v, 1.0f)) * 255.0)));
}

// JSON has no infinity or NaN, so such a value is reported as null.
json::Value finite(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

std::string trimmed(std::string_view text) {
  // A child may print arbitrary bytes; they are made valid UTF-8 before going into a message or a
  // JSON value.
  const std::string lossy = corvanthel_base::utf8_lossy(text);
  return std::string(corvanthel_base::trim_unicode_whitespace(lossy));
}

// What a finished child answered.
struct Spooled {
  int status = 0;  // the exit status; -1 when ended by a signal
  std::string out;
  std::string err;
};

// Runs `args[0]` found on the search path with the rest as its arguments, standard input from
// /dev/null, and collects its standard output and error until it exits; the system's error text
// when it cannot be started.
corvanthel_base::Expected<Spooled, std::string> run_program(const std::vector<std::string>& args) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child. The duplicates made by adddup2
  // lose that flag and stay open as its standard output and error.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Saved first because close may change errno.
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(std::string(std::strerror(e)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn returns.
  // The list has to end in a null pointer.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's write ends are closed right after this, whether or not the spawn worked. If they
  // stayed open, the reads below would never meet the end of the stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawnp returns its error code instead of setting errno, so the message is made from rc.
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::unexpected(std::string(std::strerror(rc)));
  }
  Spooled done;
  // Both pipes are watched together. Reading one to its end first could block for good once the
  // child fills the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&done.out, &done.err};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    // Waits without a time limit; an interrupted call is repeated, and another error leaves the
    // loop with the open ends closed below.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll ignores negative descriptors, which is how a finished pipe is marked. A hang-up also
      // sets revents, so the read that returns 0 does take place.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Takes at most 4096 bytes; what remains makes the next poll return at once.
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  // Reaps the child, so it does not remain as a zombie, and repeats the wait when a signal
  // interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return done;
}

// The flattened page image of the private session's active document.
Result<PrintImage> print_image(Session& session, bool managed) {
  std::shared_ptr<const Document> doc = session.active_doc()->doc;
  PrintImage image;
  // The profile is attached only for managed output; otherwise the samples go out without one.
  if (managed && doc->icc_profile)
    image.icc = std::vector<std::uint8_t>(doc->icc_profile->begin(), doc->icc_profile->end());
  image.width = doc->size.width;
  image.height = doc->size.height;
  // Widened before multiplying: 70000 by 70000 pixels would overflow 32 bits.
  const std::size_t count = std::size_t(image.width) * image.height;
  if (doc->mode == ColorMode::Grayscale || doc->mode == ColorMode::Rgb) {
    const bool grey = doc->mode == ColorMode::Grayscale;
    image.channels = grey ? 1 : 3;
    // Grey and RGB are composited straight over white, the paper colour, so transparent areas come
    // out white.
    const auto flat = corvanthel_compose::flatten(*doc).over_background({1.0f, 1.0f, 1.0f});
    image.pixels.resize(count * image.channels);
    // Samples are interleaved: green of pixel 2 in an RGB image lands at 2 * 3 + 1 = 7. The second
    // bound guards against a composite with fewer pixels than the document size.
    for (std::size_t i = 0; i < count && i < flat.pixels.size(); ++i)
      for (std::size_t c = 0; c < image.channels; ++c)
        image.pixels[i * image.channels + c] = sample_byte(flat.pixels[i][c]);
    return image;
  }
  CORVANTHEL_TRY(
      commands::run_and_wait(session, "layer.flattenImage", json::Value(json::Object{})));
  // The command has changed the session's document, so the pointer is taken again to see the
  // flattened layer.
  doc = session.active_doc()->doc;
  const corvanthel_raster::Surface* surface =
      doc->layers.empty() ? nullptr : doc->layers.front().content.pixels();
  if (surface == nullptr) return std::unexpected(EngineError::failed("nothing to print"));
  const std::size_t colour = corvanthel_color::channels(surface->format().mode);
  // Each pixel read carries one value more than its colours, and the copy leaves it out. For CMYK
  // that is 5 values read and 4 kept, so pixel 3 starts at 15 in the source and at 12 in the
  // image.
  const std::size_t per_pixel = colour + 1;
  image.channels = static_cast<std::uint32_t>(colour);
  const std::vector<float> values = surface->read_region(
      corvanthel_geom::Rect{0, 0, std::int32_t(image.width), std::int32_t(image.height)});
  image.pixels.resize(count * colour);
  for (std::size_t i = 0; i < count && (i + 1) * per_pixel <= values.size(); ++i)
    for (std::size_t c = 0; c < colour; ++c)
      image.pixels[i * colour + c] = sample_byte(values[i * per_pixel + c]);
  return image;
}

}  // namespace

// The command id is used in error messages and for reading parameters, so both print commands
// share this path. Errors return before last_print is changed.
Result<json::Value> do_print(Session& session, const json::Value& params,
                             std::string_view command) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Keeps the document alive and fixed for the whole job; its name, size and description are later
  // read from here and not from the converted copy.
  const std::shared_ptr<const Document> active = state->doc;
  CORVANTHEL_TRY_ASSIGN(const PrintLayout page, layout(*active, params, command));
  JobArgs args;
  if (params.is_object()) {
    CORVANTHEL_TRY_ASSIGN(args, params::read<JobArgs>(command, params, kJobFields));
  }
  const std::string handling = args.color_handling != nullptr && args.color_handling->is_string()
                                   ? args.color_handling->as_string()
                                   : std::string("printerManages");
  json::Object color;
  color.insert_or_assign("colorHandling", json::Value(handling));
  // Both names choose the same handling, and the result reports the one that was given.
  const bool profile_managed = handling == "corvanthelManages" || handling == "duruzuvazManages";
  if (handling == "separations")
    return std::unexpected(
        bad(command,
            "Separations printing is not supported; use corvanthelManages with a "
            "CMYK printer profile"));
  if (!profile_managed && handling != "printerManages" && handling != "noColorManagement")
    return std::unexpected(
        bad(command, fmt::format("unknown colorHandling `{}` "
                                 "(printerManages|corvanthelManages|noColorManagement)",
                                 handling)));
  if (profile_managed && !args.printer_profile)
    return std::unexpected(bad(command, "\"corvanthelManages\" needs a \"printerProfile\""));
  if (args.printer && !args.printer->empty() && !queue_name(*args.printer))
    return std::unexpected(bad(command, fmt::format("invalid printer name `{}`", *args.printer)));
  // Asks for 6 floats, or 24 bytes, per pixel before the document is copied: 6000 by 4000 pixels
  // come to 576 million bytes. The sides are capped because the rectangle holds signed 32-bit
  // values.
  CORVANTHEL_TRY(memory::fits(
      corvanthel_geom::Rect{0, 0,
                            std::int32_t(std::min<std::uint32_t>(active->size.width, INT32_MAX)),
                            std::int32_t(std::min<std::uint32_t>(active->size.height, INT32_MAX))},
      6.0 * sizeof(float), "printing", "of"));

  // Mode change, profile conversion and flattening run as ordinary commands on this session, so
  // the user's document keeps its pixels and layers.
  Session priv;
  priv.add_document(Document(*active), std::nullopt);
  const ColorMode mode = active->mode;
  // Other modes become RGB first, so the conversion and print_image start from one of these three.
  if (mode != ColorMode::Grayscale && mode != ColorMode::Rgb && mode != ColorMode::Cmyk)
    CORVANTHEL_TRY(commands::run_and_wait(priv, "image.mode.rgb", json::Value(json::Object{})));
  if (profile_managed) {
    const std::string intent = args.intent.value_or("relative");
    // Black point compensation is on unless a boolean says otherwise. The values in effect,
    // defaults included, are also reported under "color".
    const bool bpc = args.bpc != nullptr && args.bpc->is_bool() ? args.bpc->as_bool() : true;
    json::Object convert;
    convert.insert_or_assign("profile", json::Value(*args.printer_profile));
    convert.insert_or_assign("intent", json::Value(intent));
    convert.insert_or_assign("bpc", json::Value(bpc));
    CORVANTHEL_TRY(
        commands::run_and_wait(priv, "edit.convertToProfile", json::Value(std::move(convert))));
    color.insert_or_assign("printerProfile", json::Value(*args.printer_profile));
    color.insert_or_assign("intent", json::Value(intent));
    color.insert_or_assign("bpc", json::Value(bpc));
  }
  CORVANTHEL_TRY_ASSIGN(PrintImage image, print_image(priv, handling != "noColorManagement"));

  PrintJob job{std::move(image), std::nullopt, std::nullopt, page};
  if (is_true(args.description)) {
    // A requested description that the document lacks becomes an empty string, while one not
    // requested stays nullopt.
    const json::Value info = file_cmds::read_file_info(active->metadata.xmp);
    const json::Value* d = info.find("description");
    job.description = d != nullptr && d->is_string() ? d->as_string() : std::string();
  }
  if (is_true(args.labels)) job.label = active->name;
  const std::vector<std::uint8_t> pdf = print_pdf(job);

  const bool has_output = args.output && !args.output->empty();
  std::string path;
  if (has_output) {
    path = *args.output;
  } else {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    // The process id separates programs running at the same time and the counter separates jobs
    // within one, as in "poster-print-4242-0.pdf" and then "poster-print-4242-1.pdf". Only
    // uniqueness matters, so relaxed ordering is enough.
    const std::string name =
        fmt::format("{}-print-{}-{}.pdf", file_cmds::sanitize(file_cmds::stem(active->name)),
                    ::getpid(), g_temp_names.fetch_add(1, std::memory_order_relaxed));
    path = file_cmds::join(corvanthel_base::utf8_lossy(temp.string()), name);
  }
  // A path that begins with "-" would read as an option of `lp`: it is passed made absolute.
  std::string spooled_path = path;
  {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (!ec) spooled_path = absolute.string();
  }
  // An explicit boolean decides. Without one, giving an output path means writing the file only,
  // and giving none means printing.
  const bool send =
      args.send != nullptr && args.send->is_bool() ? args.send->as_bool() : !has_output;
  // Written on a dry run too, which skips only the spooler.
  CORVANTHEL_TRY(file_cmds::write_file(path, pdf));
  const std::uint32_t copies = copies_of(args.copies);
  std::vector<std::string> line = {"lp"};
  if (args.printer && !args.printer->empty()) {
    // "-d" takes the queue name as its own argument; the name is checked first.
    line.push_back("-d");
    line.push_back(*args.printer);
  }
  // `lp` prints one copy by default, so the option is added from 2 on.
  if (copies >= 2) {
    line.push_back("-n");
    line.push_back(std::to_string(copies));
  }
  line.push_back("-t");
  line.push_back(active->name);
  line.push_back(spooled_path);
  bool sent = false;
  json::Value spooler;
  if (send && !is_true(args.dry_run)) {
    auto ran = run_program(line);
    if (!ran)
      return std::unexpected(
          EngineError::failed(fmt::format("could not run `lp` (CUPS): {}", ran.error())));
    // Covers a child ended by a signal as well, which run_program reports as -1.
    if (ran->status != 0)
      return std::unexpected(EngineError::failed(fmt::format("lp failed: {}", trimmed(ran->err))));
    sent = true;
    spooler = json::Value(trimmed(ran->out));
  }
  // The file target and the dry-run flag belong to this call alone. Were they kept, Print One Copy
  // would write to the same file again or print nothing.
  json::Value stored = params;
  if (stored.is_object()) {
    stored.as_object().erase("output");
    stored.as_object().erase("dryRun");
  }
  // Reached after a dry run or a file-only run too. The outcome of the event fired next is
  // dropped, so it cannot turn a finished print into an error.
  session.last_print = std::move(stored);
  (void)automate_cmds::fire_event(session, "print");

  json::Object out;
  out.insert_or_assign("pdf", json::Value(path));
  out.insert_or_assign("bytes", json::Value(std::uint64_t(pdf.size())));
  out.insert_or_assign(
      "paper", json::Value(json::Array{finite(page.paper_width), finite(page.paper_height)}));
  out.insert_or_assign(
      "imageRect", json::Value(json::Array{finite(page.image_x), finite(page.image_y),
                                           finite(page.image_width), finite(page.image_height)}));
  // The layout holds a fraction and the result a percentage: 0.5 is reported as 50.
  out.insert_or_assign("scale", finite(page.scale * 100.0));
  out.insert_or_assign("copies", json::Value(std::uint64_t(copies)));
  // On a dry run with sending on, the command line is still listed while "sent" is false. The
  // words are moved out, so line must not be used after this.
  if (send) {
    json::Array words;
    for (std::string& w : line) words.emplace_back(std::move(w));
    out.insert_or_assign("command", json::Value(std::move(words)));
  } else {
    out.insert_or_assign("command", json::Value());
  }
  out.insert_or_assign("sent", json::Value(sent));
  out.insert_or_assign("spooler", std::move(spooler));
  out.insert_or_assign("color", json::Value(std::move(color)));
  return json::Value(std::move(out));
}

}  // namespace corvanthel_engine::print_cmds
