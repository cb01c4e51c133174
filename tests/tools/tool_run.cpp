#include "tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

extern char** environ;

namespace tool_test {

namespace {

// The program and its arguments as exec wants them; the strings stay in
// `storage`.
std::vector<char*> command_line(const fs::path& program, const std::vector<std::string>& args,
                                std::vector<std::string>& storage) {
  // Fill the storage completely before taking pointers, since growing it could move the strings.
  // The caller must keep it unchanged until the exec.
  storage = {program.string()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Follows the shell's convention for death by signal: SIGKILL, number 9, gives 137.
int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A file that cannot be opened yields empty bytes, not an error.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  const Bytes bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sort to make comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

void write_rgba_png(const fs::path& path, uint32_t width, uint32_t height, const Bytes& rgba) {
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = width;
  out.height = height;
  out.format = PNG_FORMAT_RGBA;
  // A row stride of 0 means tightly packed rows, so a 3 by 2 image needs 24 bytes. A failed
  // assertion leaves this function but not its caller.
  ASSERT_NE(png_image_write_to_file(&out, path.c_str(), 0, rgba.data(), 0, nullptr), 0) << path;
}

// GNU time's -o file (with -q): the peak in KiB. time ends as the program
// did, a signal's end as 128 + the signal, as exit_code_of reports it.
long peak_from_time(const std::string& report) {
  try {
    return std::stol(report);
  } catch (const std::exception&) {
    return 0;
  }
}

ToolRun run_program(const fs::path& program, const std::vector<std::string>& args,
                    const std::string& input) {
  TempDir io;
  write_bytes(io / "in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  // A process spawned from this one starts its peak RSS at this (large)
  // process's, which exec keeps; GNU time forks the program from its own
  // small process and reports the program's own peak.
  const fs::path time = "/usr/bin/time";
  const bool timed = fs::exists(time);
  std::vector<std::string> timed_args = {"-q", "-f", "%M", "-o", (io / "peak").string(),
                                         program.string()};
  timed_args.insert(timed_args.end(), args.begin(), args.end());
  const fs::path spawned = timed ? time : program;
  std::vector<std::string> storage;
  std::vector<char*> argv = command_line(spawned, timed ? timed_args : args, storage);
  pid_t pid = 0;
  ToolRun run;
  // Without a controlling terminal, so that the tool cannot prompt.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  if (posix_spawn(&pid, spawned.c_str(), &actions, &attributes, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.exit_code = exit_code_of(status);
    run.peak_kib = usage.ru_maxrss;
    if (timed) run.peak_kib = peak_from_time(read_text(io / "peak"));
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_text(io / "out");
  run.err = read_text(io / "err");
  return run;
}

namespace {

// The program in a process group of its own, the terminal's foreground
// group, beneath a parent in the same session, as a job-control shell runs
// it: so that Ctrl+Z stops it (a group without such a parent is orphaned,
// and the system would ignore the stop). The parent ends as the program
// does.
[[noreturn]] void run_as_job(char* const* argv) {
  const pid_t job = fork();
  if (job == 0) {
    // Parent and child both set the group, so it exists whichever runs first.
    setpgid(0, 0);
    // Taking the foreground from a background group raises SIGTTOU, which would stop this process.
    // The default returns before exec, because an ignored signal stays ignored across it.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    execv(argv[0], argv);
    _exit(127);
  }
  setpgid(job, job);
  int status = 0;
  // WUNTRACED reports stops too; they are passed over until the job really ends.
  while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
  }
  // Die of the same signal, so that whoever waits for this parent sees it: SIGINT still becomes
  // 130.
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

}  // namespace

// With as_job, the child's pid is that of the intermediate parent; the program leads the
// foreground group.
TerminalChild start_on_terminal(const fs::path& program, const std::vector<std::string>& args,
                                bool as_job) {
  TerminalChild child;
  std::vector<std::string> storage;
  std::vector<char*> argv = command_line(program, args, storage);
  child.pid = forkpty(&child.master, nullptr, nullptr, nullptr);
  if (child.pid == 0) {
    if (as_job) run_as_job(argv.data());
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

pid_t TerminalChild::foreground() const { return tcgetpgrp(master); }

bool TerminalChild::stopped(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name may itself contain a parenthesis, so search from the end: in "42 (a)b) T 1" the state
  // is two characters past the last one.
  const size_t end_of_name = text.rfind(')');
  return end_of_name != std::string::npos && text.size() > end_of_name + 2 &&
         text[end_of_name + 2] == 'T';
}

bool TerminalChild::read_until(const std::string& text) {
  char buffer[256];
  // Returns at once, without reading, if the transcript already ends with the text.
  while (!transcript.ends_with(text)) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    transcript.append(buffer, size_t(got));
  }
  return true;
}

void TerminalChild::type(const std::string& text) {
  EXPECT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
}

bool TerminalChild::echoes() const {
  termios settings{};
  // Both ends share the terminal settings, so the master shows whether the tool turned echo off.
  EXPECT_EQ(tcgetattr(master, &settings), 0);
  return (settings.c_lflag & ECHO) != 0;
}

int TerminalChild::finish() {
  char buffer[256];
  // Drain before waiting: a child blocked on a full terminal buffer would not exit.
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
    transcript.append(buffer, size_t(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return exit_code_of(status);
}

TerminalRun run_on_terminal(const fs::path& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& prompts,
                            const std::vector<std::string>& answers) {
  TerminalChild child = start_on_terminal(program, args);
  for (size_t i = 0; i < answers.size() && i < prompts.size(); ++i) {
    // If the output ends before the prompt appears, stop answering but still collect the exit code
    // and transcript.
    if (!child.read_until(prompts[i])) break;
    child.type(answers[i] + "\n");
  }
  TerminalRun run;
  run.exit_code = child.finish();
  run.transcript = child.transcript;
  return run;
}

}  // namespace tool_test
