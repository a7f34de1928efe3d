// Other programs as independent peers of the PSD tests: shell runs, files and a scratch folder.
#pragma once

#include "corvanthel_base/read_all.hpp"
#include "corvanthel_psd/io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace psd_test {

// True when the shell finds the command.
inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline corvanthel_psd::Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return corvanthel_base::read_all(in);
}

inline void write_file(const std::filesystem::path& p, const corvanthel_psd::Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Where what a peer's first start in a fresh home builds is kept for the starts that follow: in
// the folder of remembered peer runs when there is one, so that every test executable of a CI job
// shares it, else in a folder of this process.
inline std::filesystem::path peer_seed_folder() {
  static const std::filesystem::path folder = [] {
    const char* cache = std::getenv("CORVANTHEL_PEER_CACHE");
    if (cache && *cache) return std::filesystem::path(cache);
    static const struct Own {
      std::filesystem::path path;
      Own() {
        std::string t = (std::filesystem::temp_directory_path() / "psd_test_seed_XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
      }
      ~Own() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
      }
    } own;
    return own.path;
  }();
  return folder;
}

// Names `file` in peer_seed_folder() by the environment variable `name` unless it names one already
// (a test's own, say). The variable carries it so that the command's text, which the remembered
// peer runs key on, stays the same from build to build.
inline void name_seed(const char* name, const char* file) {
  if (const auto folder = peer_seed_folder(); !folder.empty())
    setenv(name, (folder / file).string().c_str(), 0);
}

// The start of a shell command that runs GIMP with `home` as its home. GIMP's first start in a
// fresh home asks every plug-in for its procedures and lists them in its pluginrc (about half of
// such a start); the list the first good start wrote (the seed CORVANTHEL_GIMP_SEED names) is
// copied into every fresh home before GIMP starts. The rest of the home starts empty as before.
// The arguments the caller appends reach GIMP through "$@".
inline std::string gimp_command(const std::filesystem::path& home) {
  name_seed("CORVANTHEL_GIMP_SEED", "gimp-pluginrc");
  return "HOME='" + home.string() +
         "' bash -c 'seed=\"$CORVANTHEL_GIMP_SEED\"; rc=\"$HOME/.config/GIMP/2.10/pluginrc\"; "
         "if [ -n \"$seed\" ] && [ -f \"$seed\" ] && [ ! -e \"$rc\" ]; then "
         "mkdir -p \"${rc%/*}\" && cp \"$seed\" \"$rc\"; fi; "
         "gimp \"$@\"; s=$?; "
         "if [ $s = 0 ] && [ -n \"$seed\" ] && [ ! -e \"$seed\" ] && [ -s \"$rc\" ]; then "
         "cp \"$rc\" \"$seed.part.$$\" && mv -f \"$seed.part.$$\" \"$seed\"; fi; "
         "exit $s' gimp";
}

// The start of a shell command that runs Krita with its own home and configuration folders under
// `home`, behind a virtual display when there is no real one. Runs that share a home share
// Krita's resource database, and concurrent ones then fail with "database is locked"; so each run
// has a home of its own, and only the resources (its bundles and their database, about 90 MB) that
// the first good run built are copied into it, from the seed CORVANTHEL_KRITA_SEED names: building
// them is most of a start in a fresh home (about 9 of 10 seconds), and a home that has them opens
// files in about a second. The settings start empty in every run, and the resources are removed
// after it: they are the same for every run and would only swell the remembered runs. The arguments
// the caller appends reach Krita through "$@".
inline std::string krita_command(const std::filesystem::path& home) {
  std::error_code ec;
  for (const char* sub : {"config", "data", "cache", "runtime"})
    std::filesystem::create_directories(home / sub, ec);
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  name_seed("CORVANTHEL_KRITA_SEED", "krita-resources");
  const std::string h = home.string();
  std::string cmd = "HOME='" + h + "' XDG_CONFIG_HOME='" + h + "/config' XDG_DATA_HOME='" + h +
                    "/data' XDG_CACHE_HOME='" + h + "/cache' XDG_RUNTIME_DIR='" + h + "/runtime' ";
  std::string start = "krita --nosplash \"$@\"; rc=$?; ";
  if (!std::getenv("DISPLAY") && have_program("xvfb-run")) {
    // Each run looks for a free display from a number of its own: runs of several test
    // executables that all start at the same number can pick the same display at once, and
    // then one of them fails before the peer starts. A display can still be lost that way (or
    // to a server left behind by a run that was killed): Krita then ends at once with "could not
    // connect to display", and the run is made again from another number.
    // The number comes from the shell's own process id ($$), which differs from run to run
    // while the command's text stays the same: the remembered peer runs (run_in) key on it.
    start =
        "for n in 0 1 2; do xvfb-run -a -n $((1000 + ($$ * 131) % 30000"
        " + n * 997)) krita --nosplash \"$@\" 2> \"$HOME/krita-stderr\"; rc=$?; "
        "cat \"$HOME/krita-stderr\" >&2; "
        "grep -q \"could not connect to display\" \"$HOME/krita-stderr\" || break; "
        "done; ";
  }
  // The resources a run built are kept only when it ended well, copied beside the seed and renamed
  // into place: concurrent first runs keep the first one's, and no run copies half a seed.
  return cmd +
         "bash -c 'seed=\"$CORVANTHEL_KRITA_SEED\"; res=\"$XDG_DATA_HOME/krita\"; "
         "if [ -n \"$seed\" ] && [ -d \"$seed\" ] && [ ! -e \"$res\" ]; then "
         "cp -a \"$seed\" \"$res\"; fi; " +
         start +
         "if [ $rc = 0 ] && [ -n \"$seed\" ] && [ ! -e \"$seed\" ] && "
         "[ -f \"$res/resourcecache.sqlite\" ]; then "
         "cp -a \"$res\" \"$seed.part.$$\" && mv -T \"$seed.part.$$\" \"$seed\" "
         "2> /dev/null || rm -rf \"$seed.part.$$\"; fi; "
         "rm -rf \"$res\"; exit $rc' krita";
}

// A fresh folder under the system temporary folder, removed with the object.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "psd_test_XXXXXX").string();
    // A folder that cannot be made (a full disk) fails the test that asked for it, not the run.
    if (mkdtemp(t.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder " + t + ": " + std::strerror(errno));
    path = t;
  }
  ~TempDir() {
    if (std::getenv("PSD_TEST_KEEP")) return;  // kept for a look at what the peers wrote
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] std::string operator/(const std::string& name) const {
    return (path / name).string();
  }
};

// Peer runs remembered within one CI job. The optimised build's tests and then the sanitizer
// build's write the same files for Krita and GIMP, which take 5 to 60 seconds to start and give
// the same results for the same command and files; with CORVANTHEL_PEER_CACHE naming a folder
// (.ci/run sets one), the second build takes the first one's results instead of starting the peer
// again. Our own code still writes every input and reads every result in both builds. Without the
// variable every run starts the peer.
namespace peer_runs {

// A file's bytes, read at once: the peers' folders hold files of tens of megabytes, which a read
// byte by byte takes seconds over in the sanitizer build.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string out(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// The regular files under `root` by their path relative to it, with their contents.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    files[it->path().lexically_relative(root).string()] = read_text(it->path());
  }
  return files;
}

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Two 64-bit FNV-1a hashes of different offsets: 128 bits, as hex.
struct Hash {
  std::uint64_t a = 0xcbf29ce484222325u, b = 0x6c62272e07bb0142u;
  void add(const std::string& text) {
    for (unsigned char c : text) {
      a = (a ^ c) * 0x100000001b3u;
      b = (b ^ c) * 0x100000001b3u;
    }
    // The length ends each piece, so that moving bytes from one piece to the next changes it.
    for (std::uint64_t n = text.size(), i = 0; i < 8; ++i, n >>= 8) {
      a = (a ^ (n & 0xff)) * 0x100000001b3u;
      b = (b ^ (n & 0xff)) * 0x100000001b3u;
    }
  }
  [[nodiscard]] std::string hex() const {
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return out;
  }
};

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace peer_runs

// Runs a shell command that reads and writes files only under `dir` (and reads fixed files
// elsewhere); its standard output. Where peer runs are remembered, a run of the same command on
// the same files under a folder of the same name length gives back the remembered output and
// files instead. The folder's own path is left out of what is compared and put back into what is
// given back, so that runs in other scratch folders match.
inline std::string run_in(const TempDir& dir, const std::string& command) {
  const char* cache = std::getenv("CORVANTHEL_PEER_CACHE");
  if (!cache || !*cache) return run(command);
  namespace fs = std::filesystem;
  const std::string here = dir.path.string();
  const std::string mark =
      "\x01"
      "dir"
      "\x01";
  const auto before = peer_runs::snapshot(dir.path);
  peer_runs::Hash key;
  key.add("peer run 1");
  key.add(peer_runs::replaced(command, here, mark));
  for (const auto& [name, bytes] : before) {
    key.add(name);
    key.add(peer_runs::replaced(bytes, here, mark));
  }
  const fs::path entry = fs::path(cache) / key.hex();
  std::error_code ec;
  if (fs::is_directory(entry, ec)) {
    const std::string there = peer_runs::read_text(entry / "dir");
    // Paths of another length would shift what follows them in binary files.
    if (there.size() == here.size()) {
      for (auto it = fs::recursive_directory_iterator(entry / "files", ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
          peer_runs::write_bytes(
              dir.path / it->path().lexically_relative(entry / "files"),
              peer_runs::replaced(peer_runs::read_text(it->path()), there, here));
      std::ifstream removed(entry / "removed");
      for (std::string name; std::getline(removed, name);) fs::remove(dir.path / name, ec);
      return peer_runs::replaced(peer_runs::read_text(entry / "output"), there, here);
    }
  }
  const std::string output = run(command);
  const auto after = peer_runs::snapshot(dir.path);
  // Written beside the entry and renamed into place, so that tests running at the same time never
  // read half an entry; the first of two runs of the same key keeps its entry.
  static unsigned serial = 0;
  const fs::path part = fs::path(cache) / (key.hex() + ".part." + std::to_string(::getpid()) + "." +
                                           std::to_string(serial++));
  fs::create_directories(part / "files", ec);
  peer_runs::write_bytes(part / "dir", here);
  peer_runs::write_bytes(part / "output", output);
  std::string removed;
  for (const auto& [name, bytes] : before)
    if (!after.contains(name)) removed += name + "\n";
  peer_runs::write_bytes(part / "removed", removed);
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end() || was->second != bytes)
      peer_runs::write_bytes(part / "files" / name, bytes);
  }
  fs::rename(part, entry, ec);
  if (ec) fs::remove_all(part, ec);
  return output;
}

}  // namespace psd_test
