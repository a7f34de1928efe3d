#include "corvanthel/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace corvanthel::spawn {

namespace {

// Texts as the NUL-ended array of C strings that posix_spawn reads; the texts stay owned here.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> texts) : texts_(std::move(texts)) {
    pointers_.reserve(texts_.size() + 1);
    for (auto& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  CStrings(const CStrings&) = delete;
  CStrings& operator=(const CStrings&) = delete;
  [[nodiscard]] char* const* data() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Releases the spawn attribute objects on every way out.
struct Setup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  Setup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~Setup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;
};

}  // namespace

corvanthel_base::Expected<pid_t, int> start(const Command& command) {
  std::vector<std::string> argv_text;
  argv_text.reserve(command.args.size() + 1);
  argv_text.push_back(command.arg0.value_or(command.program));
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  const CStrings argv(std::move(argv_text));
  std::optional<CStrings> envp;
  if (command.env) envp.emplace(*command.env);

  Setup setup;
  for (int stream = 0; stream < 3; ++stream) {
    const int source = command.stdio[static_cast<std::size_t>(stream)];
    int rc = 0;
    if (source == kNull)
      rc = posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null",
                                            stream == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (source >= 0)
      rc = posix_spawn_file_actions_adddup2(&setup.actions, source, stream);
    if (rc != 0) return std::unexpected(rc);
  }
  if (command.own_group) {
    if (const int rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP); rc != 0)
      return std::unexpected(rc);
    if (const int rc = posix_spawnattr_setpgroup(&setup.attributes, 0); rc != 0)
      return std::unexpected(rc);
  }
  pid_t pid = 0;
  char* const* env = envp ? envp->data() : environ;
  const int rc = command.search_path ? ::posix_spawnp(&pid, command.program.c_str(), &setup.actions,
                                                      &setup.attributes, argv.data(), env)
                                     : ::posix_spawn(&pid, command.program.c_str(), &setup.actions,
                                                     &setup.attributes, argv.data(), env);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

corvanthel_base::Expected<int, int> wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

int exit_code(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace corvanthel::spawn
