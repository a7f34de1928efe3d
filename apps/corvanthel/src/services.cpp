#include "corvanthel/services.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "corvanthel/app_dirs.hpp"
#include "corvanthel/spawn.hpp"
#include "corvanthel_base/read_all.hpp"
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

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const std::vector<Filter>& default_save_filters() {
  static const std::vector<Filter> filters = {{"Duruzuvaz", {"psd", "psb"}},
                                              {"PNG", {"png"}},
                                              {"JPEG", {"jpg"}},
                                              {"WebP", {"webp"}},
                                              {"TIFF", {"tif"}},
                                              {"Targa", {"tga"}},
                                              {"OpenEXR", {"exr"}},
                                              {"PDF", {"pdf"}}};
  return filters;
}

std::string filter_arg(const Filter& f) {
  std::string arg = "--file-filter=" + f.name + " |";
  for (const auto& ext : f.extensions) arg += " *." + ext;
  return arg;
}

// The lines of a panel's output, without the final line feed; none when the panel was cancelled.
std::optional<std::vector<std::string>> panel(const std::vector<std::string>& args) {
  int status = 0;
  auto out = run_captured("zenity", args, status);
  if (!out || status != 0) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    if (!line.empty()) lines.push_back(corvanthel_base::utf8_lossy(line));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

corvanthel_base::Expected<Bytes, std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::system_category()).message());
  Bytes bytes = corvanthel_base::read_all(in);
  if (in.bad()) return std::unexpected(std::string("read failed"));
  return bytes;
}

}  // namespace

const std::vector<Filter>& open_filters() {
  static const std::vector<Filter> filters = {
      {"All Formats", {"zorvik", "psd", "psb",  "psdt", "png", "jpg", "jpeg", "tif", "tiff", "webp",
                       "gif",    "bmp", "tga",  "ico",  "qoi", "exr", "hdr",  "pbm", "pgm",  "ppm",
                       "pam",    "pfm", "heic", "heif", "hif", "dng", "cr2",  "cr3", "nef",  "nrw",
                       "arw",    "pef", "orf",  "rw2",  "raf", "abr", "grd",  "asl", "pdf"}},
      {"Ondrel", {"zorvik"}}};
  return filters;
}

std::string suggested_name(std::string_view suggested) {
  const auto slash = suggested.rfind('/');
  return std::string(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
}

std::vector<Filter> save_filters(std::string_view suggested) {
  const std::string name = suggested_name(suggested);
  std::string ext;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && name != "..")
    ext = ascii_lower(name.substr(dot + 1));
  std::vector<Filter> filters = default_save_filters();
  static const std::pair<const char*, std::size_t> rows[] = {{"psd", 0}, {"psb", 0},  {"png", 1},
                                                             {"jpg", 2}, {"webp", 3}, {"tif", 4},
                                                             {"tga", 5}, {"exr", 6},  {"pdf", 7}};
  for (const auto& [e, row] : rows) {
    if (ext == e) {
      std::rotate(filters.begin(), filters.begin() + static_cast<std::ptrdiff_t>(row),
                  filters.begin() + static_cast<std::ptrdiff_t>(row) + 1);
      break;
    }
  }
  return filters;
}

std::vector<std::string> zenity_open_args(const std::vector<Filter>& filters, bool multiple) {
  std::vector<std::string> args = {"--file-selection"};
  if (multiple) {
    args.emplace_back("--multiple");
    args.emplace_back("--separator=\n");
  }
  for (const auto& f : filters) args.push_back(filter_arg(f));
  return args;
}

std::vector<std::string> zenity_save_args(std::string_view suggested) {
  std::vector<std::string> args = {"--file-selection", "--save", "--confirm-overwrite",
                                   "--filename=" + suggested_name(suggested)};
  for (const auto& f : save_filters(suggested)) args.push_back(filter_arg(f));
  return args;
}

corvanthel_base::Expected<std::string, std::string> run_captured(
    const std::string& program, const std::vector<std::string>& args, int& status) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return std::unexpected(std::error_code(errno, std::system_category()).message());
  auto pid = spawn::start({.program = program,
                           .args = args,
                           .search_path = true,
                           .stdio = {spawn::kNull, out[1], spawn::kNull}});
  ::close(out[1]);
  if (!pid) {
    ::close(out[0]);
    return std::unexpected(std::error_code(pid.error(), std::system_category()).message());
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const auto waited = spawn::wait(*pid);
  if (!waited)
    return std::unexpected(std::error_code(waited.error(), std::system_category()).message());
  status = spawn::exit_code(*waited);
  return text;
}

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

namespace {

// The RGBA bytes as a PNG file.
corvanthel_base::Expected<Bytes, std::string> encode_png_rgba(std::uint32_t width,
                                                              std::uint32_t height,
                                                              const Bytes& rgba) {
  auto image =
      corvanthel_codecs::Image::from_raw(width, height, corvanthel_codecs::ChannelLayout::Rgba,
                                         corvanthel_codecs::SampleType::U8, rgba);
  if (!image) return std::unexpected(corvanthel_codecs::to_string(image.error()));
  auto bytes = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Png, {});
  if (!bytes) return std::unexpected(corvanthel_codecs::to_string(bytes.error()));
  return std::move(*bytes);
}

// Opens a file or address with the desktop's launcher; the failure's text, none on success.
std::optional<std::string> open_with_launcher(std::string_view target) {
  // xdg-open takes no "--": a target that begins with "-" is made a relative path instead, so
  // that it is never read as an option.
  std::string arg(target);
  if (arg.starts_with("-")) arg = "./" + arg;
  int status = 0;
  auto r = run_captured("xdg-open", {arg}, status);
  if (!r) return r.error();
  if (status != 0) return fmt::format("Launcher xdg-open failed with exit status: {}", status);
  return std::nullopt;
}

// Appends `text` to the file at `path`, made when missing; the failure's text, none on success.
std::optional<std::string> append_to_file(std::string_view path, std::string_view text) {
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
    text.remove_prefix(static_cast<std::size_t>(k));
  }
  ::close(fd);
  return std::nullopt;
}

// The automation workspace's reads and writes and the check of the commands it may run.
void add_workspace_bridges(Native& n, const corvanthel_automation::AuthorizedWorkspace& workspace) {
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
  n.authorize_command = [](std::string_view id,
                           const json::Value& params) -> std::optional<std::string> {
    if (auto refusal = corvanthel_automation::workspace::authorize_desktop_engine_step(id, params))
      return corvanthel_engine::to_string(*refusal);
    return std::nullopt;
  };
}

}  // namespace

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

Native native(const std::optional<corvanthel_automation::AuthorizedWorkspace>& workspace) {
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
  n.open_and_read =
      []() -> std::optional<std::pair<std::string, corvanthel_base::Expected<Bytes, std::string>>> {
    auto chosen = panel(zenity_open_args(open_filters(), false));
    if (!chosen) return std::nullopt;
    const std::string path = chosen->front();
    return std::pair{path, read_whole(path)};
  };
  n.pick_file = [](std::string_view filter,
                   const std::vector<std::string>& extensions) -> std::optional<std::string> {
    auto chosen = panel(zenity_open_args({Filter{std::string(filter), extensions}}, false));
    if (!chosen) return std::nullopt;
    return chosen->front();
  };
  n.pick_files = []() { return panel(zenity_open_args(open_filters(), true)); };
  n.save_panel = [](std::string_view suggested) -> std::optional<std::string> {
    auto chosen = panel(zenity_save_args(suggested));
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
    auto bytes = read_whole(path->string());
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!corvanthel_base::is_valid_utf8(text)) return std::nullopt;
    return text;
  };
  n.write_preferences = [](std::string_view text) -> std::optional<std::string> {
    auto path = app_dirs::prefs_file();
    if (!path) return std::string("no config directory");
    return app_dirs::write_atomic(
        *path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  n.append_text = append_to_file;
  if (workspace) add_workspace_bridges(n, *workspace);
  return n;
}

}  // namespace corvanthel::services
