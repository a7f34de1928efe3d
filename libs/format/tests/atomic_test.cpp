#include "corvanthel_format/atomic.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <random>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvanthel_base/try.hpp"
#include "test_util.hpp"

namespace atomic = corvanthel_format::atomic;
namespace fs = std::filesystem;
using corvanthel_format::IoError;
using corvanthel_format::IoErrorKind;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The counter value a temporary name carries.
std::size_t counter_of(const std::string& name) {
  const auto dash = name.rfind('-');
  return std::stoull(
      name.substr(dash + 1, name.size() - dash - 1 - std::string(".zvsave.tmp").size()));
}

// A file system whose operations answer from queues (success when a queue is empty) and that
// records what it was asked, touching nothing.
class FakeFs final : public atomic::AtomicFs {
 public:
  std::deque<int> write_errors;  // errno values, 0 for success
  std::deque<int> rename_errors;
  std::vector<std::string> calls;

  corvanthel_base::Expected<void, IoError> write_new(const fs::path& p,
                                                     std::span<const std::uint8_t>) override {
    calls.push_back("write " + p.filename().string());
    return answer(write_errors);
  }
  corvanthel_base::Expected<void, IoError> rename(const fs::path& from,
                                                  const fs::path& to) override {
    calls.push_back("rename " + from.filename().string() + " " + to.filename().string());
    return answer(rename_errors);
  }
  corvanthel_base::Expected<void, IoError> remove(const fs::path& p) override {
    calls.push_back("remove " + p.filename().string());
    return {};
  }
  corvanthel_base::Expected<void, IoError> sync_dir(const fs::path&) override {
    calls.push_back("sync");
    return {};
  }
  corvanthel_base::Expected<void, IoError> copy_permissions(const fs::path&,
                                                            const fs::path&) override {
    calls.push_back("chmod");
    return {};
  }

 private:
  static corvanthel_base::Expected<void, IoError> answer(std::deque<int>& q) {
    if (q.empty()) return {};
    const int e = q.front();
    q.pop_front();
    if (e == 0) return {};
    return std::unexpected(IoError::from_errno(e));
  }
};

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(Atomic, TempNames) {
  const std::string a = atomic::temp_name("poster.zorvik");
  const std::string b = atomic::temp_name("poster.zorvik");
  const std::string prefix = ".poster.zorvik." + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(a.starts_with(prefix) && a.ends_with(".zvsave.tmp")) << a;
  EXPECT_EQ(counter_of(b), counter_of(a) + 1);

  const auto name_part = [](const std::string& t) {
    return t.substr(1, t.find('.' + std::to_string(::getpid()) + '-') - 1);
  };
  EXPECT_EQ(name_part(atomic::temp_name(std::string(100, 'x'))), std::string(64, 'x'));
  std::string e64;
  for (int i = 0; i < 65; ++i) e64 += "\xC3\xA9";  // é
  EXPECT_EQ(name_part(atomic::temp_name(e64)), e64.substr(0, 128));
  EXPECT_EQ(name_part(atomic::temp_name(e64.substr(0, 128))), e64.substr(0, 128));
  EXPECT_EQ(name_part(atomic::temp_name("a\xFF"
                                        "b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Atomic, FailureMessages) {
  test_util::TempDir dir;
  const fs::path target = dir.path() / "doc.zorvik";
  const std::string p = target.string();
  const std::string f = dir.path().string();
  const std::string kept = "the original file was not changed";
  struct Case {
    const char* what;
    std::deque<int> write_errors;
    std::deque<int> rename_errors;
    std::uint32_t retries;
    IoErrorKind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"unwritable",
       {EACCES},
       {},
       0,
       IoErrorKind::PermissionDenied,
       fmt::format(
           "cannot save {}: the folder {} is not writable (Permission denied (os error 13)); {}", p,
           f, kept)},
      {"read-only",
       {EROFS},
       {},
       0,
       IoErrorKind::ReadOnlyFilesystem,
       fmt::format("cannot save {}: the folder {} is not writable (Read-only file system (os error "
                   "30)); {}",
                   p, f, kept)},
      {"full",
       {ENOSPC},
       {},
       0,
       IoErrorKind::StorageFull,
       fmt::format("cannot save {}: the disk is full (No space left on device (os error 28)); {}",
                   p, kept)},
      {"quota",
       {EDQUOT},
       {},
       0,
       IoErrorKind::QuotaExceeded,
       fmt::format("cannot save {}: Disk quota exceeded (os error 122); {}", p, kept)},
      {"io",
       {EIO},
       {},
       0,
       IoErrorKind::Other,
       fmt::format("cannot save {}: Input/output error (os error 5); {}", p, kept)},
      {"taken",
       {EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST},
       {},
       0,
       IoErrorKind::AlreadyExists,
       fmt::format("{}: could not create a temporary file", f)},
      {"volume",
       {},
       {EXDEV},
       0,
       IoErrorKind::CrossesDevices,
       fmt::format("cannot save {}: the temporary file is on a different volume than the "
                   "destination (Invalid cross-device link (os error 18)); {}",
                   p, kept)},
      {"locked",
       {},
       {EACCES, EACCES, EACCES},
       2,
       IoErrorKind::PermissionDenied,
       fmt::format(
           "cannot save {}: the file is locked or read-only (Permission denied (os error 13)); {}",
           p, kept)},
      {"rename other",
       {},
       {EIO},
       3,
       IoErrorKind::Other,
       fmt::format("cannot save {}: Input/output error (os error 5); {}", p, kept)},
      // The reason before the path, which may be as long as the file system refused.
      {"path too long",
       {ENAMETOOLONG},
       {},
       0,
       IoErrorKind::Other,
       fmt::format("cannot save: the path is too long (File name too long (os error 36)); {}: {}",
                   kept, p)},
      {"rename too long",
       {},
       {ENAMETOOLONG},
       0,
       IoErrorKind::Other,
       fmt::format("cannot save: the path is too long (File name too long (os error 36)); {}: {}",
                   kept, p)},
  };
  for (const Case& c : cases) {
    FakeFs fake;
    fake.write_errors = c.write_errors;
    fake.rename_errors = c.rename_errors;
    auto r = atomic::atomic_write_with(fake, 1, c.retries, target, bytes_of("new"));
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_EQ(to_string(r.error()), c.text) << c.what;
    // The temporary file is removed after every failure but a name clash.
    const bool removed =
        !fake.calls.empty() && fake.calls.back().starts_with("remove .doc.zorvik.");
    EXPECT_EQ(removed, c.kind != IoErrorKind::AlreadyExists) << c.what;
  }
  // Eight attempts, each with a fresh name; the retries of a refused rename.
  FakeFs taken;
  taken.write_errors = {EEXIST, EEXIST, EEXIST, 0};
  ASSERT_TRUE(atomic::atomic_write_with(taken, 0, 0, target, {}).has_value());
  ASSERT_EQ(taken.calls.size(), 6u);  // 4 writes, the rename, the folder flush
  EXPECT_EQ(counter_of(taken.calls[3].substr(6)), counter_of(taken.calls[0].substr(6)) + 3);
  EXPECT_EQ(taken.calls[5], "sync");
  FakeFs retry;
  retry.rename_errors = {EACCES, EACCES, 0};
  ASSERT_TRUE(atomic::atomic_write_with(retry, 1, 2, target, {}).has_value());
  EXPECT_EQ(std::count_if(retry.calls.begin(), retry.calls.end(),
                          [](const std::string& c) { return c.starts_with("rename"); }),
            3);
}

TEST(Atomic, PathsThatNameNoFile) {
  FakeFs fake;
  for (const std::string p : {"", "/", "a/..", "..", "a/b/../.."}) {
    auto r = atomic::atomic_write_with(fake, 0, 0, p, {});
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(to_string(r.error()), p + ": not a file path");
  }
  EXPECT_TRUE(fake.calls.empty());
}

TEST(Atomic, RealFileSystem) {
  test_util::TempDir dir;
  atomic::RealFs real;
  // A missing folder chain is created; an empty file is written.
  const fs::path deep = dir.path() / "a" / "b" / "c.txt";
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, deep, {}).has_value());
  EXPECT_TRUE(fs::exists(deep));
  EXPECT_EQ(fs::file_size(deep), 0u);
  // A new file gets 0666 less the umask; a replaced one keeps its bits.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(deep), 0666 & ~mask);
  ::chmod(deep.c_str(), 0600);
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, deep, bytes_of("new")).has_value());
  EXPECT_EQ(mode_of(deep), 0600u);
  EXPECT_EQ(test_util::read_file(deep), bytes_of("new"));
  // A trailing "." does not count: "a/b/c.txt/." names c.txt.
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, deep / ".", bytes_of("dot")).has_value());
  EXPECT_EQ(test_util::read_file(deep), bytes_of("dot"));
  // A link: the file it names is replaced and the link stays.
  const fs::path link = dir.path() / "link";
  fs::create_symlink(deep, link);
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, link, bytes_of("via link")).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test_util::read_file(deep), bytes_of("via link"));
  // A dangling link is itself replaced by a regular file.
  const fs::path dangling = dir.path() / "dangling";
  fs::create_symlink(dir.path() / "nowhere", dangling);
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, dangling, bytes_of("x")).has_value());
  EXPECT_FALSE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  // A name that is not UTF-8 is kept as it is.
  const fs::path odd = dir.path() / "odd\xFFname";
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, odd, bytes_of("y")).has_value());
  EXPECT_EQ(test_util::read_file(odd), bytes_of("y"));
  // No temporary file stays behind after successful saves.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".zvsave.tmp")) << e.path();
  }
  // A folder that cannot be made: a plain file stands in its way.
  const fs::path blocked = dir.path() / "a" / "b" / "c.txt" / "d" / "e";
  auto r = atomic::atomic_write_with(real, 0, 0, blocked, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(to_string(r.error()).starts_with("cannot create the folder " +
                                               blocked.parent_path().string() + ": "))
      << to_string(r.error());
}

// A name longer than the folder takes is refused with the reason first, the path last, and
// nothing left in the folder; the file system itself says how long a name may be.
TEST(Atomic, NameLongerThanTheFolderTakes) {
  test_util::TempDir dir;
  atomic::RealFs real;
  const long most = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(most, 0);
  const std::string name = std::string(300, 'a') + ".png";
  if (name.size() <= static_cast<std::size_t>(most)) GTEST_SKIP() << "names of " << most;
  const fs::path target = dir.path() / name;
  auto r = atomic::atomic_write_with(real, 0, 0, target, bytes_of("new"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(to_string(r.error()),
            fmt::format("cannot save: the file name is 304 bytes long, more than the {} the "
                        "folder takes (File name too long (os error 36)); the original file was "
                        "not changed: {}",
                        most, target.string()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A save removes the temporary files that killed saves of the same target left behind, and never
// the one of a save that is still running, which then completes.
TEST(Atomic, SavesRemoveWhatKilledSavesLeftBehind) {
  test_util::TempDir dir;
  const fs::path target = dir.path() / "doc.zorvik";
  atomic::RealFs real;
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, target, bytes_of("old")).has_value());
  std::vector<pid_t> killed;
  for (int i = 0; i < 2; ++i) {
    test_util::PausedSave save = test_util::start_paused_save(target, bytes_of("killed"));
    killed.push_back(save.pid);
    save.kill();
  }
  test_util::PausedSave live = test_util::start_paused_save(target, bytes_of("live"));
  // Another target's leftover waits for a save of that target.
  test_util::PausedSave other =
      test_util::start_paused_save(dir.path() / "other.txt", bytes_of("x"));
  other.kill();
  const auto pid_in = [](const std::string& name) {
    const std::string middle = name.substr(0, name.rfind('-'));
    return std::stoi(middle.substr(middle.rfind('.') + 1));
  };
  ASSERT_EQ(test_util::temp_files_below(dir.path()).size(), 4u);

  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, target, bytes_of("new")).has_value());
  EXPECT_EQ(test_util::read_file(target), bytes_of("new"));
  const auto left = test_util::temp_files_below(dir.path());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0].starts_with(".doc.zorvik.")) << left[0];
  EXPECT_EQ(pid_in(left[0]), live.pid);
  EXPECT_TRUE(left[1].starts_with(".other.txt.")) << left[1];

  EXPECT_TRUE(live.finish());
  EXPECT_EQ(test_util::read_file(target), bytes_of("live"));
  ASSERT_TRUE(
      atomic::atomic_write_with(real, 0, 0, dir.path() / "other.txt", bytes_of("y")).has_value());
  EXPECT_TRUE(test_util::temp_files_below(dir.path()).empty());
}

// A saving process killed at random moments leaves either the complete old file or the complete
// new one; the temporary files of killed saves carry the killed process's id and are never the
// target.
TEST(Atomic, KilledSavesLeaveTheOldOrTheNewFile) {
  test_util::TempDir dir;
  const fs::path target = dir.path() / "doc.zorvik";
  Bytes a(300'000), b(200'000);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
  atomic::RealFs real;
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, target, a).has_value());

  // How long one save takes here: kills are spread over that span after 0, 1 or 2 completed
  // saves of the child, so they land in every step of a save however fast the machine is.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, target, a).has_value());
  const auto span_us = std::max<long>(100, std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - t0)
                                                   .count() /
                                               3);

  std::mt19937 rng(1217);
  int saw_a = 0, saw_b = 0;
  std::vector<pid_t> children;
  for (int i = 0; i < 200; ++i) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(done[0]);
      for (std::uint64_t k = 0;; ++k) {
        (void)atomic::atomic_write_with(real, 0, 0, target, k % 2 ? a : b);
        (void)!::write(done[1], "x", 1);
      }
    }
    ::close(done[1]);
    children.push_back(pid);
    char c = 0;
    for (int saves = static_cast<int>(rng() % 3); saves > 0; --saves) (void)!::read(done[0], &c, 1);
    ::usleep(static_cast<useconds_t>(rng() % static_cast<unsigned long>(span_us)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(done[0]);
    const Bytes now = test_util::read_file(target);
    ASSERT_TRUE(now == a || now == b) << "iteration " << i << ": " << now.size() << " bytes";
    (now == a ? saw_a : saw_b)++;
  }
  EXPECT_GT(saw_b, 0);
  // Whatever is left besides the target is a temporary file of one of the killed processes.
  const std::string prefix = ".doc.zorvik.";
  const std::string suffix = ".zvsave.tmp";
  std::size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path() == target) continue;
    const std::string name = e.path().filename().string();
    ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(suffix)) << name;
    // "{pid}-{counter}" between them, both decimal.
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto dash = middle.find('-');
    ASSERT_NE(dash, std::string::npos) << name;
    const std::string pid = middle.substr(0, dash), counter = middle.substr(dash + 1);
    ASSERT_TRUE(!pid.empty() && !counter.empty() &&
                std::all_of(pid.begin(), pid.end(), ::isdigit) &&
                std::all_of(counter.begin(), counter.end(), ::isdigit))
        << name;
    EXPECT_NE(std::find(children.begin(), children.end(), std::stoi(pid)), children.end());
    ++leftovers;
  }
  EXPECT_LE(leftovers, children.size());
  std::cout << "old " << saw_a << ", new " << saw_b << ", temporary files left " << leftovers
            << "\n";
  // The next save removes every one of them: their writers are all dead.
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, target, a).has_value());
  EXPECT_TRUE(test_util::temp_files_below(dir.path()).empty());
}

namespace {

// The real file system with a fault planted in the files it creates: every write-back fails with
// `back_error` (an errno value).
class FailingWriteBackFs final : public atomic::RealFs {
 public:
  explicit FailingWriteBackFs(int back_error) : back_error_(back_error) {}
  corvanthel_base::Expected<void, IoError> write_new_from(
      const fs::path& path, const atomic::Producer& produce) override {
    return RealFs::write_new_from(path, [&](atomic::NewFile& file) {
      Faulty faulty(file, back_error_);
      return produce(faulty);
    });
  }

 private:
  struct Faulty final : atomic::NewFile {
    Faulty(atomic::NewFile& file, int error) : file(file), error(error) {}
    corvanthel_base::Expected<void, IoError> write(std::span<const std::uint8_t> bytes) override {
      return file.write(bytes);
    }
    corvanthel_base::Expected<void, IoError> write_back(std::uint64_t,
                                                        std::span<const std::uint8_t>) override {
      return std::unexpected(IoError::from_errno(error));
    }
    atomic::NewFile& file;
    int error;
  };
  int back_error_;
};

// A producer that writes a placeholder, a body and then the body's length over the placeholder.
atomic::Producer with_length(std::string body) {
  return
      [body = std::move(body)](atomic::NewFile& file) -> corvanthel_base::Expected<void, IoError> {
        CORVANTHEL_TRY(file.write(bytes_of("?")));
        CORVANTHEL_TRY(file.write(bytes_of(body)));
        return file.write_back(0, bytes_of(std::to_string(body.size())));
      };
}

}  // namespace

// A produced file replaces the target with what its producer wrote, lengths written back over
// their placeholders included; the same fakes that take whole byte strings take it gathered.
TEST(Atomic, ProducedFileReplacesTheTarget) {
  test_util::TempDir dir;
  const fs::path target = dir.path() / "doc.psd";
  atomic::RealFs real;
  ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, target, bytes_of("old")).has_value());
  ASSERT_TRUE(atomic::atomic_write_produced(real, 0, 0, target, with_length("abcd")).has_value());
  EXPECT_EQ(test_util::read_file(target), bytes_of("4abcd"));
  EXPECT_TRUE(test_util::temp_files_below(dir.path()).empty());

  FakeFs fake;
  ASSERT_TRUE(atomic::atomic_write_produced(fake, 0, 0, target, with_length("xy")).has_value());
  ASSERT_FALSE(fake.calls.empty());
  EXPECT_TRUE(fake.calls.front().starts_with("write .doc.psd.")) << fake.calls.front();
}

// A save that fails in the middle of its file (the producer's own failure, a write-back or a
// write-back past the end refused) leaves the old file as it was and no temporary file, and says
// why; the producer is not run again under another name.
TEST(Atomic, FailedProducedSaveLeavesTheOldFile) {
  const auto fails_midway = [](atomic::NewFile& file) -> corvanthel_base::Expected<void, IoError> {
    CORVANTHEL_TRY(file.write(bytes_of("half of the new file")));
    return std::unexpected(IoError::with_message(IoErrorKind::AlreadyExists, "no more pixels"));
  };
  const auto past_the_end = [](atomic::NewFile& file) -> corvanthel_base::Expected<void, IoError> {
    CORVANTHEL_TRY(file.write(bytes_of("abc")));
    return file.write_back(2, bytes_of("xy"));
  };
  struct Case {
    const char* what;
    int back_error;  // 0: the real file system as it is
    atomic::Producer produce;
    const char* message;
  };
  const Case cases[] = {
      {"producer", 0, fails_midway, "no more pixels"},
      {"write-back", ENOSPC, with_length("abcd"), "the disk is full"},
      {"past the end", 0, past_the_end, "past the end"},
  };
  for (const Case& c : cases) {
    test_util::TempDir dir;
    const fs::path target = dir.path() / "doc.psd";
    atomic::RealFs real;
    ASSERT_TRUE(atomic::atomic_write_with(real, 0, 0, target, bytes_of("old")).has_value());
    FailingWriteBackFs failing(c.back_error);
    atomic::AtomicFs& fs = c.back_error ? static_cast<atomic::AtomicFs&>(failing) : real;
    int runs = 0;
    const auto r = atomic::atomic_write_produced(fs, 0, 0, target, [&](atomic::NewFile& file) {
      ++runs;
      return c.produce(file);
    });
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_NE(to_string(r.error()).find(c.message), std::string::npos)
        << c.what << ": " << to_string(r.error());
    EXPECT_NE(to_string(r.error()).find("the original file was not changed"), std::string::npos)
        << c.what;
    EXPECT_EQ(runs, 1) << c.what;
    EXPECT_EQ(test_util::read_file(target), bytes_of("old")) << c.what;
    EXPECT_TRUE(test_util::temp_files_below(dir.path()).empty()) << c.what;
  }
  // A failed save into folders that were not there removes those it made, but not the folders
  // that were there nor one that another writer has put a file in meanwhile.
  test_util::TempDir dir;
  atomic::RealFs real;
  const fs::path target = dir.path() / "new" / "deeper" / "doc.psd";
  ASSERT_FALSE(atomic::atomic_write_produced(real, 0, 0, target, fails_midway).has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_TRUE(fs::is_directory(dir.path()));
  const auto beside = [&](atomic::NewFile& file) -> corvanthel_base::Expected<void, IoError> {
    std::ofstream(dir.path() / "new" / "other.txt") << "kept";
    return fails_midway(file);
  };
  ASSERT_FALSE(atomic::atomic_write_produced(real, 0, 0, target, beside).has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "new" / "deeper"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "new" / "other.txt"));
  ASSERT_TRUE(atomic::atomic_write_produced(real, 0, 0, target, with_length("ab")).has_value());
  EXPECT_EQ(test_util::read_file(target), bytes_of("2ab"));
}
