// memory_probe NEEDLES REPORT -- PROGRAM [ARGS...]
//
// Runs PROGRAM under ptrace and, at the moment it ends (normal exit, or a
// signal), before its memory goes away, searches every writable mapping of
// it for the byte strings in NEEDLES (one "NAME HEX" per line). REPORT gets
// one "found NAME at ADDRESS in MAPPING" line per hit, then "exited N" or
// "signal N". REPORT.pid holds PROGRAM's process id while it runs, for a test
// that signals it. Signals PROGRAM receives are passed on to it. With
// MEMORY_PROBE_DEBUG set, the mappings searched and the bytes around each hit
// go to stderr.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Needle {
  std::string name;
  std::string bytes;
};

std::vector<Needle> read_needles(const char* path) {
  std::vector<Needle> needles;
  std::ifstream in(path);
  std::string name, hex;
  while (in >> name >> hex) {
    Needle needle{name, {}};
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      needle.bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    if (!needle.bytes.empty()) needles.push_back(needle);
  }
  return needles;
}

struct Mapping {
  uint64_t start = 0, end = 0;
  std::string name;
};

// Writable mappings only: code and read-only data (where a build's own
// login digests live) are the program's text, not what it kept.
std::vector<Mapping> writable_mappings(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, name);
    name.erase(0, name.find_first_not_of(' '));
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (name == "[vvar]" || name == "[vsyscall]") continue;
    Mapping m;
    m.start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    m.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    m.name = name.empty() ? "anonymous" : name;
    // The sanitizers' shadow and reserve: terabytes never touched.
    if (m.end - m.start > (uint64_t(1) << 32)) continue;
    mappings.push_back(m);
    if (std::getenv("MEMORY_PROBE_DEBUG"))
      std::fprintf(stderr, "map %s %llx-%llx\n", m.name.c_str(), (unsigned long long)m.start,
                   (unsigned long long)m.end);
  }
  return mappings;
}

void scan(pid_t pid, const std::vector<Needle>& needles, FILE* report) {
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) {
    std::fprintf(report, "error cannot open the memory of %d: %s\n", pid, std::strerror(errno));
    return;
  }
  size_t longest = 1;
  for (const Needle& n : needles) longest = std::max(longest, n.bytes.size());
  constexpr size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk + longest);
  for (const Mapping& m : writable_mappings(pid)) {
    for (uint64_t at = m.start; at < m.end; at += kChunk) {
      const size_t want = size_t(std::min<uint64_t>(kChunk + longest - 1, m.end - at));
      const ssize_t got = pread(mem, buffer.data(), want, off_t(at));
      if (got <= 0) break;
      for (const Needle& n : needles) {
        const char* from = buffer.data();
        const char* end = buffer.data() + got;
        while (const void* hit = memmem(from, size_t(end - from), n.bytes.data(), n.bytes.size())) {
          const char* h = static_cast<const char*>(hit);
          const uint64_t address = at + uint64_t(h - buffer.data());
          // A hit in the overlap is found again by the next chunk.
          if (address < at + kChunk) {
            std::fprintf(report, "found %s at %llx in %s\n", n.name.c_str(),
                         static_cast<unsigned long long>(address), m.name.c_str());
            if (std::getenv("MEMORY_PROBE_DEBUG")) {
              for (const char* c = std::max<const char*>(buffer.data(), h - 48);
                   c < std::min(end, h + 48); ++c)
                std::fprintf(stderr, "%c", *c >= 32 && *c < 127 ? *c : '.');
              std::fprintf(stderr, "\n");
            }
          }
          from = h + 1;
        }
      }
    }
  }
  close(mem);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: memory_probe NEEDLES REPORT -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::vector<Needle> needles = read_needles(argv[1]);
  const std::string report_path = argv[2];
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execv(argv[4], argv + 4);
    _exit(127);
  }
  FILE* report = std::fopen((report_path + ".part").c_str(), "w");
  if (!report) return 2;
  std::ofstream(report_path + ".pid") << child << '\n';
  int status = 0;
  waitpid(child, &status, 0);  // the child's own SIGSTOP
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  int pass_on = 0;
  for (;;) {
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(intptr_t(pass_on)));
    pass_on = 0;
    if (waitpid(child, &status, 0) < 0) break;
    if (WIFEXITED(status)) {
      std::fprintf(report, "exited %d\n", WEXITSTATUS(status));
      break;
    }
    if (WIFSIGNALED(status)) {
      std::fprintf(report, "signal %d\n", WTERMSIG(status));
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXIT) {
      scan(child, needles, report);
    } else if (event == 0) {
      pass_on = WSTOPSIG(status);  // a signal for the program: deliver it
    }
  }
  std::fclose(report);
  std::rename((report_path + ".part").c_str(), report_path.c_str());
  return 0;
}
