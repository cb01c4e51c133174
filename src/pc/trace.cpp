/*
 * Formats the PC's trace lines and gap reports and hands each to one replaceable sink, which is
 * stderr unless a Redirect changes it. The environment's topic list becomes a bit mask once,
 * during static initialisation. print does not test that mask itself: its caller does, through
 * on(). Gap reports ignore the mask and are held back only by the set of texts already said. Mask,
 * sink and set are process-wide and take no lock.
 */
#include "pc/trace.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace pc::trace {

namespace {

// In the order of Topic, since parse_topics makes a name's index its bit and print indexes by the
// enum value: "ports,vesa" gives 1 | 8 = 9.
constexpr std::array<std::string_view, 7> kTopicNames = {"ports",   "int",  "dos",     "vesa",
                                                         "inflate", "keys", "terminal"};

void to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

// A local static, so it exists even when the initialiser of the topics reports an unknown name
// before main.
Redirect::Sink& sink() {
  static Redirect::Sink current = to_stderr;
  return current;
}

std::set<std::string>& reported() {
  static std::set<std::string> kinds;
  return kinds;
}

std::string formatted(const char* format, va_list args) {
  // Longer text is cut to 255 characters.
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The topics a comma-separated list names; a name that is no topic is said.
uint32_t parse_topics(std::string_view list) {
  uint32_t topics = 0;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view name = trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (name.empty()) continue;
    bool known = false;
    for (size_t i = 0; i < kTopicNames.size(); ++i) {
      if (name == kTopicNames[i]) {
        topics |= 1u << i;
        known = true;
      }
    }
    if (!known) {
      sink()("tovrek: TOVREK_TRACE names no topic '" + std::string(name) +
             "'; the topics are ports, int, dos, vesa, inflate, keys, terminal");
    }
  }
  return topics;
}

uint32_t topics_of_environment() {
  const char* list = std::getenv("TOVREK_TRACE");
  return list ? parse_topics(list) : 0;
}

}  // namespace

namespace detail {
uint32_t topics = topics_of_environment();
}

void print(Topic topic, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  sink()("tovrek trace " + std::string(kTopicNames[size_t(topic)]) + ": " + text);
}

void unmodelled(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string what = formatted(format, args);
  va_end(args);
  // The formatted text is the key, so the same format with another number is reported again.
  if (!reported().insert(what).second) return;
  sink()("tovrek: the PC does not model " + what);
}

Redirect::Redirect(std::string_view topics, Sink sink_to) : saved_topics_(detail::topics) {
  // The sink changes before the topics are parsed, so a complaint about an unknown name already
  // reaches the new one.
  sink() = std::move(sink_to);
  reported().clear();
  detail::topics = parse_topics(topics);
}

Redirect::~Redirect() {
  detail::topics = saved_topics_;
  sink() = to_stderr;
  reported().clear();
}

}  // namespace pc::trace
