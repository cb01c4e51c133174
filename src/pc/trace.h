#pragma once
// What the PC does, on stderr, for whoever chases a fault in it:
//
//   TOVREK_TRACE=ports,int,dos,vesa,inflate,keys,terminal   (any, comma-separated)
//
// ports: every port read and write; int: every software interrupt with its
// registers and every hardware interrupt delivered; dos: each INT 21h call
// and its result; vesa: each VBE call and its result; inflate: each INT 42h
// request and what it gave; keys: the keyboard controller's queue;
// terminal: what the terminal answered and the drawing mode chosen. Each line
// begins "tovrek trace TOPIC:". Key bytes are never printed: a trace must not
// show a typed password.
//
// Whether traced or not, a program's use of something the PC does not model
// (an unknown port, a PIC rotation or poll, PIT channels 1 and 2, an unknown
// BIOS or DOS function) is reported once per kind as "tovrek: the PC does not
// model ...", so a gap in the PC is never silent.
#include <cstdint>
#include <functional>
#include <string_view>

namespace pc::trace {

enum class Topic : uint8_t { Ports, Int, Dos, Vesa, Inflate, Keys, Terminal };

namespace detail {
extern uint32_t topics;  // one bit per Topic, from TOVREK_TRACE
}

// One test of a global when tracing is off.
inline bool on(Topic topic) { return (detail::topics >> unsigned(topic)) & 1u; }

// One trace line of `topic` (printf format, no newline).
void print(Topic topic, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a gap in the PC, once for each different text (printf format).
void unmodelled(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one lives, lines go to `sink` instead of stderr, the topics are those
// `topics` names (as TOVREK_TRACE would), and every gap is new again. For
// tests; the previous state comes back with its end.
class Redirect {
 public:
  using Sink = std::function<void(std::string_view line)>;
  Redirect(std::string_view topics, Sink sink);
  ~Redirect();
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  uint32_t saved_topics_;
};

}  // namespace pc::trace
