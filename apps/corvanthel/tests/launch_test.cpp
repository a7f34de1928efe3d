/*
 * Checks the command line at two levels. The parser is called directly with a map in place of the
 * environment, and its whole result is compared; the built executable is then run in a child
 * process, and its exit status and both output streams are compared. The parser gathers errors in
 * a list and goes on, so one run can report several, while a request for the version or the usage
 * replaces the result altogether. The last test follows control set-up in order: the token first,
 * then the workspace, then the window.
 */
#include "corvanthel/launch.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace corvanthel {
namespace {

using Env = std::map<std::string, std::string>;

// A variable missing from the map gives nullopt and one set to "" gives an empty string, because
// the parser treats the two differently for the automation roots.
std::variant<LaunchOptions, ShowVersion, ShowHelp> parse(const Env& env,
                                                         std::vector<std::string> args) {
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return parse_launch(lookup, args);
}

// On the wrong alternative the expectation fails and default options come back, so std::get cannot
// throw and the table's other cases still run.
LaunchOptions options(const Env& env, std::vector<std::string> args) {
  auto r = parse(env, std::move(args));
  EXPECT_TRUE(std::holds_alternative<LaunchOptions>(r));
  return std::holds_alternative<LaunchOptions>(r) ? std::get<LaunchOptions>(r) : LaunchOptions{};
}

std::string bad_port(std::string_view label, std::string_view value) {
  return std::string(label) + ": `" + std::string(value) +
         "` is not a valid port (expected a number from 0 to 65535)";
}

TEST(ParseControlPort, AcceptsAndRefuses) {
  struct Case {
    std::string value;
    std::optional<std::uint16_t> port;
  };
  // Blanks around the number, one leading plus and leading zeros are accepted, so "000080" is 80.
  // 65535 is the last good value, and a number of twenty digits is refused rather than wrapped
  // round. An empty `port` marks a text that must be refused.
  const Case cases[] = {
      {"0", 0},         {"8080", 8080},  {" 8080 ", 8080}, {"+80", 80},      {"65535", 65535},
      {"000080", 80},   {"\t443\n", 443}, {"65536", {}},   {"-1", {}},       {"80x", {}},
      {"+", {}},        {"-", {}},        {"", {}},        {"  ", {}},       {"+-1", {}},
      {"8 0", {}},      {"99999999999999999999", {}},      {"\xD9\xA1", {}},  // Arabic-Indic one
  };
  for (const auto& c : cases) {
    auto r = parse_control_port(c.value, "--control");
    if (c.port) {
      ASSERT_TRUE(r.has_value()) << c.value;
      EXPECT_EQ(*r, *c.port) << c.value;
    } else {
      ASSERT_FALSE(r.has_value()) << c.value;
      // The message shows the value untrimmed.
      EXPECT_EQ(r.error(), bad_port("--control", c.value));
    }
  }
}

TEST(ParseLaunch, EnvironmentAndArguments) {
  struct Case {
    const char* name;
    Env env;
    std::vector<std::string> args;
    LaunchOptions expected;
  };
  // Each expected value starts from the defaults and sets only what the case changes, so a field
  // that the parser sets unasked fails the comparison.
  auto with = [](auto fill) {
    LaunchOptions o;
    fill(o);
    return o;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"blank port variable is ignored", {{"CORVANTHEL_CONTROL_PORT", "   "}}, {}, {}},
      {"port variable with spaces", {{"CORVANTHEL_CONTROL_PORT", " 8080 "}}, {}, with([](auto& o) {
         o.control_port = 8080;
       })},
      {"port variable with plus", {{"CORVANTHEL_CONTROL_PORT", "+80"}}, {}, with([](auto& o) {
         o.control_port = 80;
       })},
      {"non-UTF-8 port variable is ignored", {{"CORVANTHEL_CONTROL_PORT", "\xFF"}}, {}, {}},
      {"bad port variable stays an error even with a good --control",
       {{"CORVANTHEL_CONTROL_PORT", " 65536"}},
       {"--control", "9000"},
       with([](auto& o) {
         // The good argument supplies the port but does not clear the variable's error, so both
         // are expected together.
         o.control_port = 9000;
         o.errors = {bad_port("CORVANTHEL_CONTROL_PORT", " 65536")};
       })},
      {"--control replaces the variable",
       {{"CORVANTHEL_CONTROL_PORT", "1"}},
       {"--control", "0"},
       with([](auto& o) { o.control_port = 0; })},
      {"--control at the end", {}, {"--control"}, with([](auto& o) {
         o.errors = {"--control: missing port value (expected `--control <port>`)"};
       })},
      {"--control takes the next argument even when it is an option",
       {},
       {"--control", "--safe-gpu"},
       with([](auto& o) { o.errors = {bad_port("--control", "--safe-gpu")}; })},
      {"errors in order of detection",
       {{"CORVANTHEL_CONTROL_PORT", "-1"}},
       {"--control", "x", "--control"},
       with([](auto& o) {
         // The variable is read before the arguments, and these are read from left to right, which
         // fixes the order of the messages.
         o.errors = {bad_port("CORVANTHEL_CONTROL_PORT", "-1"), bad_port("--control", "x"),
                     "--control: missing port value (expected `--control <port>`)"};
       })},
      {"token and token file, last wins",
       {},
       {"--control-token", "a", "--control-token", "b", "--control-token-file", "/t"},
       with([](auto& o) {
         // The parser keeps a token and a token file side by side without complaint; the clash is
         // refused later, in control set-up.
         o.control_token = "b";
         o.control_token_file = "/t";
       })},
      {"token file as the last argument leaves none",
       {},
       {"--control-token-file", "/t", "--control-token-file"},
       {}},
      {"roots from the environment, empty values included",
       {{"CORVANTHEL_AUTOMATION_READ_ROOT", ""}, {"CORVANTHEL_AUTOMATION_WRITE_ROOT", "/w"}},
       {},
       with([](auto& o) {
         // Unlike a blank port variable, an empty root is kept as a value. Set-up can then refuse
         // an empty write root instead of taking it for one never given.
         o.automation_read_root = "";
         o.automation_write_root = "/w";
       })},
      {"read root as the last argument drops the environment's",
       {{"CORVANTHEL_AUTOMATION_READ_ROOT", "/r"}},
       {"--automation-read-root"},
       {}},
      {"write root replaced",
       {{"CORVANTHEL_AUTOMATION_WRITE_ROOT", "/w"}},
       {"--automation-write-root", "--x"},
       with([](auto& o) { o.automation_write_root = "--x"; })},
      {"files and process serial numbers",
       {},
       {"a.png", "-psn_0_12345", "-psn_", "-psn", "-x", "./--unknown", "--safe-gpu", "b.zorvik"},
       with([](auto& o) {
         // Arguments that begin with "-psn_" vanish, even with nothing after the underscore, while
         // "-psn" lacks it and stays a file. A single hyphen makes no option either, and
         // "./--unknown" is a file since it does not begin with the hyphens.
         o.safe_gpu = true;
         o.files = {"a.png", "-psn", "-x", "./--unknown", "b.zorvik"};
       })},
      // An argument of two hyphens that names no option is refused, not opened as a file.
      {"unknown options", {}, {"a.png", "--help-me", "--", "--safe-gpu"}, with([](auto& o) {
         // Parsing goes on after an unknown option, and "--" does not end the options: the
         // "--safe-gpu" behind it still counts. The flag is set here but not for bad ports, and
         // the executable prints its usage only after an unknown option.
         o.safe_gpu = true;
         o.files = {"a.png"};
         o.errors = {"`--help-me` is not an option", "`--` is not an option"};
         o.unknown_option = true;
       })},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(options(c.env, c.args), c.expected) << c.name;
  }
}

TEST(ParseLaunch, VersionWinsOverEarlierErrors) {
  // The bad variable and the bad port before the option are dropped with the options, and the
  // unfinished "--control" after it is not reported.
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(
      parse({{"CORVANTHEL_CONTROL_PORT", "bad"}}, {"--control", "x", "--version", "--control"})));
  // Between the two requests the one that comes first wins, as this line and the next show with
  // the orders swapped.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({}, {"--bogus", "--help", "--version"})));
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse({}, {"--version", "--help"})));
  // The short form asks for the usage too; it names no file.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({}, {"a.png", "-h"})));
  // The version comes from the project version the build was configured with.
  EXPECT_EQ(version_text(), CORVANTHEL_PROJECT_VERSION " (dev build)");
  EXPECT_EQ(kPackageVersion, CORVANTHEL_PROJECT_VERSION);
}

// Runs the built executable with `args` and environment `env` (nothing else inherited).
struct RunResult {
  int status = -1;
  std::string out, err;
};

// Reads until the end of the stream and closes the descriptor. The end comes only once every write
// end of the pipe is closed, so the caller must close its own before calling this.
std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return s;
}

// Forks, points the child's standard output and error at two pipes and replaces it with the
// executable. The environment passed is exactly `env`, so variables set on the machine running the
// tests cannot change a result.
RunResult run_exe(std::vector<std::string> args, std::vector<std::string> env) {
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // The path itself goes first as the program's name. The pointers lead into the strings of
    // `args` and `env`, which live until execve, and both arrays must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(CORVANTHEL_EXE)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(CORVANTHEL_EXE, argv.data(), envp.data());
    // Reached only if execve fails. _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers, and 127 matches no status the tables expect.
    _exit(127);
  }
  // While the parent holds these write ends open, drain would wait for ever.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult r;
  r.out = drain(out_pipe[0]);
  r.err = drain(err_pipe[0]);
  int status = 0;
  // Waiting comes after the reading, because a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1, which no case expects.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Executable, StatusAndMessages) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string out, err;
  };
  const std::string usage = usage_text();
  for (const char* option :
       {"--control <port>", "--control-token <token>", "--control-token-file",
        "--automation-read-root", "--automation-write-root", "--safe-gpu", "--version", "--help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  // The version and the usage go to standard output with status 0. Errors go to standard error
  // with status 2, one line each with the program's name in front, and leave standard output
  // empty. The version asked for after two bad ports still gives 0 and no message.
  const Case cases[] = {
      {{"--version"}, {}, 0, "corvanthel " CORVANTHEL_PROJECT_VERSION " (dev build)\n", ""},
      {{"a.png", "--help"}, {}, 0, usage, ""},
      {{"-h"}, {}, 0, usage, ""},
      {{"--bogus", "a.png"}, {}, 2, "", "corvanthel: `--bogus` is not an option\n" + usage},
      {{"--control", "99999"},
       {},
       2,
       "",
       "corvanthel: --control: `99999` is not a valid port (expected a number from 0 to 65535)\n"},
      {{"--control"},
       {},
       2,
       "",
       "corvanthel: --control: missing port value (expected `--control <port>`)\n"},
      {{},
       {"CORVANTHEL_CONTROL_PORT=80x"},
       2,
       "",
       "corvanthel: CORVANTHEL_CONTROL_PORT: `80x` is not a valid port (expected a number from 0 "
       "to 65535)\n"},
      {{"--control", "1", "--control", "x", "--version"},
       {"CORVANTHEL_CONTROL_PORT=-1"},
       0,
       "corvanthel " CORVANTHEL_PROJECT_VERSION " (dev build)\n",
       ""},
      {{"--control", "x", "--control", "y"},
       {},
       2,
       "",
       "corvanthel: --control: `x` is not a valid port (expected a number from 0 to 65535)\n"
       "corvanthel: --control: `y` is not a valid port (expected a number from 0 to 65535)\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run_exe(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
  }
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Control set-up ends the start before the window with status 0; without a display any start
// that gets past it ends with the window's error (status 1).
TEST(Executable, ControlSetUp) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("corvanthel-launch-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Any settings folder the child uses is inside the scratch folder, so the runs leave the user's
  // own alone.
  const std::string config = "CORVANTHEL_CONFIG_DIR=" + (dir / "config").string();
  // A video driver that does not exist makes the window fail at once, display or not.
  const std::string no_window = "SDL_VIDEODRIVER=no-such-driver";
  // Capital letters count as hexadecimal digits, so this token passes and the cases that use it
  // unchanged get as far as the workspace.
  const std::string token(64, 'A');
  const std::string token_line = "corvanthel: using supplied control token\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string err_prefix;
  };
  // The added "0" makes 65 characters. The leading blank keeps the length at 64 and is refused
  // because it is not trimmed away. In the workspace cases the line about the token comes first,
  // since the token is settled before the roots are opened.
  const Case cases[] = {
      {{"--control", "0", "--control-token", token},
       {config, "CORVANTHEL_CONTROL_TOKEN_FILE=/x"},
       0,
       "corvanthel: cannot configure control authentication: use either a control token or a "
       "control "
       "token file, not both\n"},
      {{"--control", "0", "--control-token", token + "0"},
       {config},
       0,
       "corvanthel: cannot configure control authentication: control token must contain exactly 64 "
       "hexadecimal characters\n"},
      {{"--control", "0", "--control-token", " " + token.substr(1)},
       {config},
       0,
       "corvanthel: cannot configure control authentication: control token must contain exactly 64 "
       "hexadecimal characters\n"},
      {{"--control", "0", "--control-token", token, "--automation-read-root",
        (dir / "none").string()},
       {config},
       0,
       token_line +
           "corvanthel: cannot configure automation workspace: I/O: cannot open automation read "
           "root `" +
           (dir / "none").string() + "`: No such file or directory\n"},
      {{"--control", "0", "--control-token", token, "--automation-write-root", ""},
       {config},
       0,
       token_line +
           "corvanthel: cannot configure automation workspace: automation write root is empty\n"},
      // Without a control port nothing about tokens or workspaces is looked at.
      {{"--control-token", "bad", "--automation-read-root", (dir / "none").string(), "--safe-gpu"},
       {config, no_window},
       1,
       "Error: "},
  };
  for (const auto& c : cases) {
    RunResult r = run_exe(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << r.err;
    // Errors of control set-up are compared whole, so nothing may follow them. For the window's
    // failure only the start is fixed, as the rest of that text is not pinned down here.
    if (c.status == 0) {
      EXPECT_EQ(r.err, c.err_prefix);
    }
  }

  // A token made for this run is reported on standard error; each start makes a new one and no
  // file is written for it.
  std::string first;
  for (int run = 0; run < 2; ++run) {
    RunResult r = run_exe({"--control", "0"}, {config, no_window});
    const std::string prefix = "corvanthel: control token: ";
    ASSERT_TRUE(r.err.starts_with(prefix)) << r.err;
    // 64 digits and the line's end. The first character that is no digit must be at index 64,
    // which proves both the length and the alphabet.
    const std::string token_text = r.err.substr(prefix.size(), 65);
    ASSERT_EQ(token_text.size(), 65u);
    EXPECT_EQ(token_text.find_first_not_of("0123456789abcdef"), 64u);
    EXPECT_EQ(token_text[64], '\n');
    EXPECT_EQ(r.status, 1) << r.err;
    // In the first run `first` is still empty, so this comparison has its meaning in the second.
    EXPECT_NE(token_text, first);
    first = token_text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "config" / "control-token"));
  // A token file that does not exist yet is created with the new token, owner-only.
  const auto file = dir / "tokens" / "control-token";
  RunResult r =
      run_exe({"--control", "0", "--control-token-file", file.string()}, {config, no_window});
  EXPECT_TRUE(r.err.starts_with("corvanthel: control token file: " + file.string() + "\n"))
      << r.err;
  // A missing file reads as an empty string and fails the size check that follows.
  const std::string text = read_file(file);
  ASSERT_EQ(text.size(), 65u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), 64u);
  // With a file in use, standard error names its path but must not show the token itself.
  EXPECT_EQ(r.err.find(text.substr(0, 64)), std::string::npos);
  // Masking with perms::all leaves the nine permission bits, which must be exactly 0600: read and
  // write for the owner, nothing for the group or others.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvanthel
