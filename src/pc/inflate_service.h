#pragma once
// The resident inflate service: a separate program in the PC, loaded before
// the viewer, that inflates zlib streams on INT 42h. A stream's memory is the
// program's: it asks the memory service on INT 44h for every block a zlib
// stream would take. The stream is decoded in host memory that the program
// cannot reach; the program's blocks are only the account of it.
#include <cstdint>
#include <memory>

#include "pc/code_map.h"
#include "pc/far_ptr.h"
#include "pc/regs.h"

namespace pc {

class Machine;

class InflateService {
 public:
  // Hooks INT 42h.
  explicit InflateService(Machine& machine);
  InflateService(const InflateService&) = delete;
  InflateService& operator=(const InflateService&) = delete;
  ~InflateService();

  bool stream_open() const { return stream_ != nullptr; }

  class Stream;

 private:
  void serve(Regs& regs);
  void open(FarPtr request);
  void decompress(FarPtr request);
  void close();

  Machine& machine_;
  CodeSegment code_;
  std::unique_ptr<Stream> stream_;
};

}  // namespace pc
