#include "corvanthel_base/read_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel_base/read_all.hpp"

namespace read_file_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A folder of its own for each test, named by the process and removed at the end.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : dir_(fs::path(::testing::TempDir()) /
             ("corvanthel_read_file_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  [[nodiscard]] fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

void write_bytes(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The error of a read, or "read" when it gave bytes.
std::string outcome(const corvanthel_base::Expected<Bytes, std::string>& read) {
  return read ? std::string("read") : read.error();
}

TEST(ReadRegularFile, FilesAndWhatIsNoFile) {
  Scratch dir("kinds");
  write_bytes(dir / "text", "hello");
  write_bytes(dir / "empty", "");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {dir / "text", "read"},
      {dir / "empty", "read"},
      {dir / "none", "No such file or directory"},
      {dir / "folder", "is a folder"},
      // Nobody writes the FIFO: refused at once rather than waiting for a writer.
      {dir / "fifo", "not a regular file"},
      // A device that never ends is not read at all.
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
      // A file whose length the system gives as 0 but that has bytes: they are more than the
      // file had when it was opened.
      {"/proc/self/status", "the file changed size while it was read"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(corvanthel_base::read_regular_file(c.path)), c.expected) << c.path;
  EXPECT_EQ(*corvanthel_base::read_regular_file(dir / "text"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_TRUE(corvanthel_base::read_regular_file(dir / "empty")->empty());
}

TEST(ReadRegularFile, APartReadsNoFurtherThanItsEnd) {
  Scratch dir("part");
  write_bytes(dir / "text", "hello");
  struct Case {
    std::size_t most;
    std::string expected;
  };
  for (const Case& c :
       {Case{0, ""}, Case{3, "hel"}, Case{5, "hello"}, Case{6, "hello"}, Case{1000, "hello"}}) {
    const auto read = corvanthel_base::read_regular_file(dir / "text", c.most);
    ASSERT_TRUE(read) << c.most << ": " << read.error();
    EXPECT_EQ(std::string(read->begin(), read->end()), c.expected) << c.most;
  }
}

// A FIFO whose writer writes a few bytes and closes: refused, and the writer is not left waiting.
TEST(ReadRegularFile, AFifoWithAWriterIsRefused) {
  Scratch dir("writer");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    // A write after the reader closed fails here instead of ending the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, "abc", 3);
    ::close(fd);
  });
  EXPECT_EQ(outcome(corvanthel_base::read_regular_file(fifo)), "not a regular file");
  // Lets the writer's open end, whether or not it came before the read.
  const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) ::close(release);
}

// A file that another thread keeps appending to: the read ends, with the bytes the file had at
// one moment or with the error, never with more.
TEST(ReadRegularFile, AGrowingFileIsReadToALengthItHadOrRefused) {
  Scratch dir("growing");
  const fs::path file = dir / "log";
  write_bytes(file, std::string(1 << 20, 'a'));
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> appended{0};
  std::thread writer([&] {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    const std::string piece(4096, 'b');
    // Up to 64 MiB, in pieces a little apart.
    while (!stop.load() && appended.load() < (std::size_t{1} << 26)) {
      out << piece << std::flush;
      appended.fetch_add(piece.size());
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  while (appended.load() < (1u << 16)) std::this_thread::yield();
  for (int i = 0; i < 20; ++i) {
    const auto read = corvanthel_base::read_regular_file(file);
    if (!read) {
      EXPECT_EQ(read.error(), "the file changed size while it was read");
      continue;
    }
    constexpr std::size_t kFirst = std::size_t{1} << 20;
    ASSERT_GE(read->size(), kFirst);
    EXPECT_EQ(std::count(read->begin(), read->begin() + kFirst, 'a'), std::ptrdiff_t{kFirst});
    EXPECT_EQ(std::count(read->begin() + kFirst, read->end(), 'b'),
              std::ptrdiff_t(read->size() - kFirst));
  }
  stop = true;
  writer.join();
}

// The stream reader takes the end offset of a folder's stream, the largest offset there is on
// some file systems, as no length, and reports the failing read by the stream's bad state.
TEST(ReadAllOfAFolder, GivesNothingAndThrowsNothing) {
  Scratch dir("stream");
  std::ifstream in(dir / "", std::ios::binary);
  if (!in) GTEST_SKIP() << "this library does not open folders as streams";
  std::optional<Bytes> read;
  EXPECT_NO_THROW(read = corvanthel_base::read_all(in));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
  EXPECT_TRUE(in.bad());
}

}  // namespace
}  // namespace read_file_test
