#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "pc/far_ptr.h"
#include "pc/regs.h"

namespace pc {

// A piece of native code at a real-mode code address. Interrupt handlers are
// these; the IVT holds their addresses.
using Handler = std::function<void(Regs&)>;

// All code addresses of the PC, and what runs there.
class CodeMap {
 public:
  void add(FarPtr at, Handler handler);
  void remove(FarPtr at);
  const Handler* find(FarPtr at) const;

 private:
  static uint32_t key(FarPtr p) { return uint32_t(p.seg) << 16 | p.ofs; }
  std::map<uint32_t, Handler> code_;
};

// The code of one owner (the BIOS, DOS, a program, a test) in a segment of
// its own. Its addresses go away with it.
class CodeSegment {
 public:
  CodeSegment(CodeMap& map, uint16_t segment) : map_(map), segment_(segment) {}
  ~CodeSegment();
  CodeSegment(const CodeSegment&) = delete;
  CodeSegment& operator=(const CodeSegment&) = delete;

  // Places `handler` at the next free address of the segment.
  FarPtr add(Handler handler);
  uint16_t segment() const { return segment_; }

 private:
  static constexpr uint16_t kEntryBytes = 16;
  CodeMap& map_;
  uint16_t segment_;
  uint16_t next_offset_ = 0;
  std::vector<FarPtr> placed_;
};

}  // namespace pc
