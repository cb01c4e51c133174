#include "pc/inflate_service.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pc/errors.h"
#include "pc/heap.h"
#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "support/deflate_generator.h"
#include "support/zlib_service_model.h"

namespace {

constexpr pc::FarPtr kRequest{0x0000, 0x3000};
constexpr pc::FarPtr kSource{0x0000, 0x4000};
constexpr pc::FarPtr kDest{0x0000, 0x5000};

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data) {
  uLongf len = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(len);
  EXPECT_EQ(compress2(out.data(), &len, data.data(), uLong(data.size()), 9), Z_OK);
  out.resize(len);
  return out;
}

// Whether a frame of the calling thread's stack lies in the zlib library.
bool zlib_on_stack() {
  void* frames[64];
  int n = backtrace(frames, 64);
  for (int i = 0; i < n; ++i) {
    Dl_info info{};
    if (dladdr(frames[i], &info) && info.dli_fname && std::strstr(info.dli_fname, "libz.")) {
      return true;
    }
  }
  return false;
}

// What a memory service on INT 44h may do wrong.
enum class Hostile {
  kNone,
  kOverlapping,  // every block over the client's request, source and output
  kOutOfRange,   // blocks past the end of the address space
  kReused,       // one block for every request; frees ignored
  kRefused,      // the nil pointer for every request after the first
};

// The host's mappings (executable, libraries, heaps, stacks), for telling a
// host address among guest bytes. Huge reservations (a sanitizer's shadow)
// and the low 4 GiB, where guest data often looks like an address, are left
// out: no host pointer of this process lies there.
struct HostMappings {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;

  HostMappings() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      uint64_t start = 0, end = 0;
      char dash = 0;
      std::istringstream(line) >> std::hex >> start >> dash >> end;
      if (end - start < (uint64_t(1) << 30) && start >= (uint64_t(1) << 32)) {
        ranges.emplace_back(start, end);
      }
    }
    std::sort(ranges.begin(), ranges.end());
  }
  bool contains(uint64_t v) const {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(v, UINT64_MAX));
    return it != ranges.begin() && v < std::prev(it)->second;
  }
  // The first linear address in guest memory whose 8 bytes read as a host
  // address, or -1.
  int64_t find_in(std::span<const uint8_t> memory) const {
    for (size_t at = 0; at + 8 <= memory.size(); ++at) {
      uint64_t v;
      std::memcpy(&v, memory.data() + at, 8);
      if (v >> 32 == 0 || v >> 48 != 0) continue;
      if (contains(v)) return int64_t(at);
    }
    return -1;
  }
};

// The PC with the service and a memory service on INT 44h that keeps its
// own account of the blocks, for what the service asks of it.
struct InflateServiceTest : ::testing::Test {
  struct Logged {
    int16_t cmd;
    uint16_t size;
    pc::FarPtr ptr;
  };

  pc::Machine m;
  pc::CodeSegment code{m.code(), pc::layout::kTestCodeSegment};
  pc::Heap heap{pc::layout::kHeapSegment * 16u, 200000};
  std::map<uint32_t, uint16_t> live;  // linear -> size
  std::vector<Logged> log;
  bool stop_on_allocate = false;
  Hostile hostile = Hostile::kNone;
  pc::InflateService service{m};

  InflateServiceTest() {
    m.set_vector(0x44, code.add([this](pc::Regs& r) { memory_service(r); }));
  }

  void memory_service(pc::Regs& r) {
    pc::FarPtr record{r.cx, r.bx};
    int16_t cmd = int16_t(m.memory().read16(record));
    uint16_t size = m.memory().read16(record + 6);
    log.push_back({cmd, size, m.memory().read_far(record + 2)});
    EXPECT_FALSE(zlib_on_stack()) << "INT 44h called from inside zlib";
    if (hostile != Hostile::kNone) return hostile_service(record, cmd);
    if (cmd == 1) {
      if (stop_on_allocate) throw pc::Stop{203, ""};
      pc::FarPtr p = heap.allocate(size).value();
      live[p.linear()] = size;
      log.back().ptr = p;
      m.memory().write_far(record + 2, p);
    } else if (cmd == 2) {
      pc::FarPtr p = m.memory().read_far(record + 2);
      log.back().size = live.at(p.linear());
      heap.release(p, live.at(p.linear()));
      live.erase(p.linear());
    }
  }
  void hostile_service(pc::FarPtr record, int16_t cmd) {
    if (cmd != 1) return;
    pc::FarPtr p{};
    switch (hostile) {
      case Hostile::kOverlapping: {
        const pc::FarPtr over[] = {kRequest, kSource, kDest};
        p = over[(log.size() - 1) % 3];
        break;
      }
      case Hostile::kOutOfRange:
        p = {0xFFF0, uint16_t(0xFFFF - log.size())};
        break;
      case Hostile::kReused:
        p = {0x0010, pc::layout::kHeapSegment};
        break;
      case Hostile::kRefused:
        if (log.size() == 1) p = {0x0010, pc::layout::kHeapSegment};
        break;
      case Hostile::kNone:
        break;
    }
    m.memory().write_far(record + 2, p);
  }

  void request(int32_t mode) {
    m.memory().write32(kRequest + 20, uint32_t(mode));
    pc::Regs r;
    r.ax = 0xFF02;
    r.bx = kRequest.ofs;
    r.cx = kRequest.seg;
    m.intr(0x42, r);
  }
  void open() {
    m.memory().fill(kRequest, 24, 0);
    request(1);
  }
  // One decompress call as the record's offsets give it; returns the bytes taken.
  int32_t decompress(pc::FarPtr source, int32_t source_len, pc::FarPtr dest, int32_t dest_len) {
    m.memory().write_far(kRequest + 4, dest);
    m.memory().write32(kRequest + 8, uint32_t(dest_len));
    m.memory().write_far(kRequest + 12, source);
    m.memory().write32(kRequest + 16, uint32_t(source_len));
    request(3);
    return int32_t(m.memory().read32(kRequest + 16));
  }
  int32_t total() { return int32_t(m.memory().read32(kRequest + 8)); }
  // The memory requests heard since entry `from` of the log.
  std::vector<inflate_oracle::MemoryRequest> requests_since(size_t from) {
    std::vector<inflate_oracle::MemoryRequest> heard;
    for (size_t i = from; i < log.size(); ++i) heard.push_back({log[i].cmd, log[i].size});
    return heard;
  }
  void put(pc::FarPtr at, const std::vector<uint8_t>& bytes) {
    std::memcpy(m.memory().span(at, uint32_t(bytes.size())).data(), bytes.data(), bytes.size());
  }
  std::vector<uint8_t> get(pc::FarPtr at, size_t n) {
    auto s = m.memory().span(at, uint32_t(n));
    return {s.begin(), s.end()};
  }

  // The viewers' loop: at most `line` bytes per call, input offered until a
  // call takes none. Returns the output; counts calls that took nothing.
  std::vector<uint8_t> run_line_by_line(const std::vector<uint8_t>& z, int32_t line,
                                        size_t expected, int* idle_calls = nullptr) {
    put(kSource, z);
    std::vector<uint8_t> out;
    int32_t pos = 0;
    for (int guard = 0; guard < 100000 && out.size() < expected; ++guard) {
      int32_t before = total();
      int32_t room = line - int32_t(out.size() % size_t(line));
      int32_t taken = decompress(kSource + uint32_t(pos), int32_t(z.size()) - pos, kDest, room);
      auto got = get(kDest, size_t(total() - before));
      out.insert(out.end(), got.begin(), got.end());
      if (taken == 0 && pos < int32_t(z.size()) && idle_calls) ++*idle_calls;
      if (taken == 0 && pos == int32_t(z.size()) && total() == before) break;
      pos += taken;
    }
    return out;
  }
};

// The stack check of the memory service above sees zlib where it is.
TEST(ZlibOnStack, SeesZlibCallingBack) {
  struct Seen {
    bool inside = false;
    static voidpf alloc(voidpf self, uInt items, uInt size) {
      static_cast<Seen*>(self)->inside = zlib_on_stack();
      return std::calloc(items, size);
    }
    static void release(voidpf, voidpf p) { std::free(p); }
  } seen;
  z_stream strm{};
  strm.zalloc = &Seen::alloc;
  strm.zfree = &Seen::release;
  strm.opaque = &seen;
  ASSERT_EQ(inflateInit(&strm), Z_OK);
  inflateEnd(&strm);
  EXPECT_TRUE(seen.inside);
  EXPECT_FALSE(zlib_on_stack());
}

TEST_F(InflateServiceTest, AnswersThePresenceCheck) {
  pc::Regs r;
  r.ax = 0xAFFE;
  m.intr(0x42, r);
  EXPECT_EQ(r.ax, 0x002A);
  EXPECT_EQ(r.bx, 0x000D);
  EXPECT_EQ(r.cx, 0x0025);
}

TEST_F(InflateServiceTest, TheRequestRecordIsReadAndWrittenAtItsOffsets) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  auto z = deflated(data);
  put(kSource, z);
  open();
  pc::FarPtr stream = m.memory().read_far(kRequest);
  EXPECT_FALSE(stream.is_nil());
  EXPECT_GE(stream.linear(), pc::layout::kHeapSegment * 16u);

  int32_t taken = decompress(kSource, int32_t(z.size()), kDest, 600);
  EXPECT_GT(taken, 0);
  EXPECT_EQ(total(), 600);
  EXPECT_EQ(m.memory().read_far(kRequest), stream);  // the client's fields stay
  EXPECT_EQ(m.memory().read_far(kRequest + 4), kDest);
  EXPECT_EQ(m.memory().read_far(kRequest + 12), kSource);
  EXPECT_EQ(m.memory().read32(kRequest + 20), 3u);
  auto first = get(kDest, 600);

  decompress(kSource + uint32_t(taken), int32_t(z.size()) - taken, kDest + 600, 1000);
  EXPECT_EQ(total(), 1000);  // the total since the open, not this call's
  EXPECT_EQ(get(kDest, 1000), data);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 600), first);
}

TEST_F(InflateServiceTest, AtMostDestLenBytesAreWritten) {
  std::vector<uint8_t> data(500, 0x55);
  auto z = deflated(data);
  put(kSource, z);
  m.memory().fill(kDest, 100, 0xEE);
  open();
  decompress(kSource, int32_t(z.size()), kDest, 10);
  EXPECT_EQ(total(), 10);
  EXPECT_EQ(m.memory().read8(kDest + 9), 0x55);
  EXPECT_EQ(m.memory().read8(kDest + 10), 0xEE);
}

TEST_F(InflateServiceTest, EveryCallOfferedInputTakesAByteUntilTheStreamEnds) {
  for (int width : {16, 200}) {
    const int32_t line = 4 * width + 1;
    std::vector<uint8_t> black(size_t(line) * 200, 0);
    auto z = deflated(black);
    open();
    int idle = 0;
    EXPECT_EQ(run_line_by_line(z, line, black.size(), &idle), black) << width;
    EXPECT_EQ(idle, 0) << width;
  }
}

// The promise holds however long the client offers input without room for
// output: every byte is kept, and the output comes whole once there is room.
TEST_F(InflateServiceTest, InputOfferedWithoutRoomIsTakenAByteAtATime) {
  std::vector<uint8_t> data(30000);
  uint32_t x = 1;
  for (uint8_t& byte : data) byte = uint8_t((x = x * 1103515245 + 12345) >> 16);
  auto z = deflated(data);
  ASSERT_GT(z.size(), 10000u);
  put(kSource, z);
  open();
  int32_t pos = 0;
  for (; pos < 10000; ++pos) {
    ASSERT_EQ(decompress(kSource + uint32_t(pos), int32_t(z.size()) - pos, kDest, 0), 1) << pos;
  }
  std::vector<uint8_t> z_rest(z.begin() + pos, z.end());
  EXPECT_EQ(run_line_by_line(z_rest, 30000, data.size()), data);
}

TEST_F(InflateServiceTest, AllItsMemoryComesThroughTheMemoryServiceAndGoesBack) {
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 9));
  auto z = deflated(data);
  open();
  EXPECT_GE(live.size(), 2u);  // the stream and zlib's state
  EXPECT_EQ(run_line_by_line(z, 1001, data.size()), data);
  EXPECT_GE(live.size(), 3u);  // and the window
  request(2);
  EXPECT_TRUE(live.empty());
  EXPECT_FALSE(service.stream_open());
}

TEST_F(InflateServiceTest, DamagedInputEndsTheOutputWithoutHanging) {
  std::vector<uint8_t> data(5000, 7);
  auto z = deflated(data);
  z[z.size() / 2] ^= 0xFF;
  z[2] ^= 0x40;
  open();
  auto out = run_line_by_line(z, 101, data.size());
  EXPECT_LT(out.size(), data.size());
  EXPECT_EQ(decompress(kSource, int32_t(z.size()), kDest, 100), 0);
}

// The inflate trace names why a stream broke.
TEST_F(InflateServiceTest, TheTraceNamesTheRefusal) {
  std::vector<std::string> lines;
  pc::trace::Redirect capture("inflate", [&](std::string_view line) { lines.emplace_back(line); });
  const std::vector<uint8_t> too_far{0x78, 0x9C, 0x63, 0x00, 0x42};  // a match two bytes back
  put(kSource, too_far);
  open();
  decompress(kSource, int32_t(too_far.size()), kDest, 100);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("broken: distance too far back"), std::string::npos) << lines.back();
}

// A wrong Adler-32 at the end changes nothing the program can see: the same
// output and the same bytes taken, call by call, up to the trailer's last
// byte, and nothing taken after it.
TEST_F(InflateServiceTest, AWrongCheckValueEndsTheStreamAsARightOneDoes) {
  std::vector<uint8_t> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * i >> 7);
  const auto right = deflated(data);
  auto wrong = right;
  wrong.back() ^= 0x01;
  std::vector<std::vector<int32_t>> calls;
  for (auto z : {right, wrong}) {
    z.insert(z.end(), {1, 2, 3, 4, 5, 6, 7, 8});  // bytes after the stream
    put(kSource, z);
    open();
    calls.emplace_back();
    int32_t pos = 0;
    for (int call = 0; call < 40; ++call) {
      pos += decompress(kSource + uint32_t(pos), int32_t(z.size()) - pos, kDest, 997);
      calls.back().insert(calls.back().end(), {pos, total()});
    }
    EXPECT_EQ(pos, int32_t(right.size()));
    EXPECT_EQ(total(), int32_t(data.size()));
    request(2);
  }
  EXPECT_EQ(calls[0], calls[1]);
}

// The program's blocks are only the account of zlib's memory: whatever the
// program writes there, the stream goes on undisturbed.
TEST_F(InflateServiceTest, ProgramWritesOverItsBlocksDoNotReachTheStream) {
  std::vector<uint8_t> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
  auto z = deflated(data);
  put(kSource, z);
  open();
  int32_t taken = decompress(kSource, int32_t(z.size()), kDest, 100);
  ASSERT_EQ(total(), 100);
  for (auto [linear, size] : live) {  // scribble over every block
    m.memory().fill(pc::FarPtr::normalized(linear), size, 0x41);
  }
  decompress(kSource + uint32_t(taken), int32_t(z.size()) - taken, kDest + 100, 19900);
  EXPECT_EQ(total(), 20000);
  EXPECT_EQ(get(kDest, data.size()), data);
  request(2);
  EXPECT_TRUE(live.empty());
}

// INT 44h hears what zlib allocates, in zlib's order and sizes (each with
// room to align it), after the stream's own record; the close gives it back
// in the order zlib frees it, the record last.
TEST_F(InflateServiceTest, MemoryRequestsReplayZlibsOwnAllocations) {
  struct Recorder {
    std::vector<std::pair<void*, size_t>> events;  // size 0: a free
    static voidpf alloc(voidpf self, uInt items, uInt size) {
      void* p = std::malloc(size_t(items) * size);
      static_cast<Recorder*>(self)->events.emplace_back(p, size_t(items) * size);
      return p;
    }
    static void release(voidpf self, voidpf p) {
      static_cast<Recorder*>(self)->events.emplace_back(p, 0);
      std::free(p);
    }
  } zlib_alone;
  std::vector<uint8_t> data(3000, 5);
  auto z = deflated(data);
  std::vector<uint8_t> out(data.size());
  z_stream strm{};
  strm.zalloc = &Recorder::alloc;
  strm.zfree = &Recorder::release;
  strm.opaque = &zlib_alone;
  ASSERT_EQ(inflateInit(&strm), Z_OK);
  strm.next_in = z.data();
  strm.avail_in = uInt(z.size());
  strm.next_out = out.data();
  for (int rc = Z_OK; rc == Z_OK;) {  // a line at a time, as below
    strm.avail_out = std::min(uInt(500), uInt(out.data() + out.size() - strm.next_out));
    rc = inflate(&strm, Z_NO_FLUSH);
  }
  inflateEnd(&strm);
  ASSERT_EQ(out, data);

  const uint16_t pad = alignof(std::max_align_t) - 1;
  std::vector<std::pair<int16_t, uint16_t>> expected{{1, uint16_t(sizeof(z_stream) + pad)}};
  for (auto [p, size] : zlib_alone.events) {
    expected.emplace_back(size ? 1 : 2, size ? uint16_t(size + pad) : 0);
  }
  expected.emplace_back(2, 0);

  open();
  EXPECT_EQ(run_line_by_line(z, 500, data.size()), data);
  request(2);
  std::vector<std::pair<int16_t, uint16_t>> heard;
  for (const Logged& l : log) heard.emplace_back(l.cmd, l.cmd == 1 ? l.size : 0);
  EXPECT_EQ(heard, expected);
  std::vector<pc::FarPtr> allocated, freed;
  for (const Logged& l : log) (l.cmd == 1 ? allocated : freed).push_back(l.ptr);
  std::reverse(allocated.begin(), allocated.end());
  EXPECT_EQ(freed, allocated);
  EXPECT_TRUE(live.empty());
}

// A memory service that hands out nonsense ends every stream cleanly (the
// sanitizer watches), and no host address ever shows in guest memory.
TEST_F(InflateServiceTest, AHostileMemoryServiceNeverReachesTheHost) {
  HostMappings host;
  auto guest = m.memory().span(pc::FarPtr{}, pc::Memory::kSize);
  ASSERT_FALSE(host.ranges.empty());
  {  // the scan finds a host address where one lies
    void* planted = &host;
    std::memcpy(m.memory().span(kDest + 3, 8).data(), &planted, 8);
    ASSERT_EQ(host.find_in(guest), int64_t(kDest.linear() + 3));
    m.memory().fill(kDest, 16, 0);
  }
  std::vector<uint8_t> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 ^ (i >> 7));
  auto z = deflated(data);
  for (Hostile mode : {Hostile::kNone, Hostile::kOverlapping, Hostile::kOutOfRange,
                       Hostile::kReused, Hostile::kRefused}) {
    SCOPED_TRACE(int(mode));
    hostile = mode;
    log.clear();
    put(kSource, z);
    open();
    EXPECT_EQ(host.find_in(guest), -1);
    std::vector<uint8_t> out;
    int32_t pos = 0;
    for (int call = 0; call < 12; ++call) {
      int32_t before = total();
      int32_t taken = decompress(kSource + uint32_t(pos), int32_t(z.size()) - pos, kDest, 4000);
      auto got = get(kDest, size_t(total() - before));
      out.insert(out.end(), got.begin(), got.end());
      pos += taken;
      // Scribble over the heap's first 48 KiB, where the blocks are, between calls.
      m.memory().fill({0, pc::layout::kHeapSegment}, 0xC000, uint8_t(call));
      put(kSource, z);
      EXPECT_EQ(host.find_in(guest), -1) << call;
    }
    request(2);
    EXPECT_EQ(host.find_in(guest), -1);
    EXPECT_FALSE(service.stream_open());
    ASSERT_LE(out.size(), data.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));  // never wrong bytes
    if (mode == Hostile::kRefused) {
      EXPECT_TRUE(out.empty());
    } else if (mode != Hostile::kOverlapping) {
      EXPECT_EQ(out.size(), data.size());
    }
  }
}

TEST_F(InflateServiceTest, OutputIsNeverWrittenOverItsOwnMemory) {
  std::vector<uint8_t> data(3000, 9);
  auto z = deflated(data);
  put(kSource, z);
  open();
  pc::FarPtr stream = m.memory().read_far(kRequest);
  auto before = get(stream, 64);
  EXPECT_EQ(decompress(kSource, int32_t(z.size()), stream, 64), 0);
  EXPECT_EQ(get(stream, 64), before);
  EXPECT_EQ(total(), 0);
}

TEST_F(InflateServiceTest, AStopInsideAMemoryRequestEndsTheRunAfterZlibReturns) {
  stop_on_allocate = true;
  m.memory().fill(kRequest, 24, 0);
  EXPECT_THROW(request(1), pc::Stop);
  EXPECT_FALSE(service.stream_open());

  stop_on_allocate = false;
  std::vector<uint8_t> data(3000, 1);
  auto z = deflated(data);
  put(kSource, z);
  open();
  stop_on_allocate = true;  // the window comes with the first output
  EXPECT_THROW(decompress(kSource, int32_t(z.size()), kDest, 100), pc::Stop);
}

TEST_F(InflateServiceTest, ARequestForAnotherStreamDoesNothing) {
  std::vector<uint8_t> data(300, 3);
  auto z = deflated(data);
  put(kSource, z);
  open();
  m.memory().write_far(kRequest, {0x1234, 0x5678});
  EXPECT_EQ(decompress(kSource, int32_t(z.size()), kDest, 300), 0);
  EXPECT_EQ(total(), 0);
}

// zlib takes its window at the end of the first call that gives output,
// unless the stream ended or broke in that call; bytes after the stream's
// end are not taken. One call each, with room for all.
TEST_F(InflateServiceTest, TheWindowAndTheInputAreTakenOnlyWhereZlibTakesThem) {
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 ^ i >> 3);
  const auto z = deflated(data);
  auto with_trailing = z;
  with_trailing.insert(with_trailing.end(), 16, 0xEE);
  auto broken = z;
  broken[z.size() / 2] ^= 0x10;
  const struct {
    const char* what;
    std::vector<uint8_t> stream;
    bool window;
  } cases[] = {
      {"ends", z, false},
      {"ends, bytes after it", with_trailing, false},
      {"breaks", broken, false},
      {"trailer cut", {z.begin(), z.end() - 2}, true},
      {"cut before the end", {z.begin(), z.begin() + long(z.size() / 2)}, true},
  };
  const inflate_oracle::MemoryRequest window{1, inflate_oracle::ZlibService::padded(32768)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(kSource, c.stream);
    log.clear();
    open();
    inflate_oracle::ZlibService model;
    model.open_requests();
    const size_t heard = log.size();
    const int32_t taken = decompress(kSource, int32_t(c.stream.size()), kDest, 4000);
    const auto expected = model.decompress(c.stream, 4000);
    EXPECT_EQ(size_t(taken), expected.taken);
    EXPECT_EQ(size_t(total()), expected.output.size());
    EXPECT_EQ(requests_since(heard), expected.requests);
    EXPECT_EQ(std::ranges::count(requests_since(heard), window), c.window ? 1 : 0);
    if (c.stream == with_trailing) {
      EXPECT_EQ(size_t(taken), z.size());
    }
    request(2);
  }
}

// The service against a model of it built on zlib's inflate (the service
// as it was before it had an inflater of its own): for every call the same
// input taken, the same output and the same memory requests, over generated
// streams whole, with bytes after them, cut short and damaged, fed in random
// splits with random room or as the viewer feeds them.
TEST_F(InflateServiceTest, EveryCallIsWhatAZlibBasedServiceReports) {
  constexpr uint32_t kSourceLinear = 0x60000, kMaxStream = 0x40000;
  constexpr pc::FarPtr kOut = pc::FarPtr::normalized(0x55000);
  constexpr uint32_t kMaxRoom = 0xA000;
  std::mt19937 rng(21);
  auto next = [&](uint32_t bound) { return bound ? uint32_t(rng() % bound) : 0u; };
  size_t streams = 0, calls = 0;
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> z = inflate_oracle::generate_stream(next).stream;
    if (z.size() > kMaxStream) continue;
    if (i % 4 == 1) z.resize(next(uint32_t(z.size())));
    for (int flips = i % 4 == 2 ? 1 : i % 4 == 3 ? 1 + int(next(8)) : 0; flips > 0; --flips) {
      z[next(uint32_t(z.size()))] ^= uint8_t(1u << next(8));
    }
    SCOPED_TRACE("stream " + std::to_string(i));
    ++streams;
    std::memcpy(m.memory().span(pc::FarPtr::normalized(kSourceLinear), uint32_t(z.size())).data(),
                z.data(), z.size());
    log.clear();
    open();
    inflate_oracle::ZlibService model;
    ASSERT_EQ(requests_since(0), model.open_requests());
    // Half the streams are fed as the viewer feeds them: 8192-byte chunks,
    // and room for the rest of a line.
    const bool as_viewer = next(2);
    const uint32_t line = 1 + next(5121);
    size_t pos = 0, chunk_end = 0, idle = 0, made = 0;
    while (idle < 3 && calls < 2000000) {
      if (pos == chunk_end) {
        chunk_end = std::min(z.size(), pos + (as_viewer ? 8192 : 1 + next(next(2) ? 30 : 9000)));
      }
      const uint32_t offered = uint32_t(chunk_end - pos);
      const uint32_t kinds[] = {0, 1 + next(20), 1 + next(300), next(2000), next(kMaxRoom)};
      const uint32_t room = as_viewer ? line - uint32_t(made % line) : kinds[next(5)];
      const size_t heard = log.size();
      const int32_t before = total();
      const int32_t taken = decompress(pc::FarPtr::normalized(kSourceLinear + uint32_t(pos)),
                                       int32_t(offered), kOut, int32_t(room));
      const auto expected = model.decompress({z.data() + pos, offered}, room);
      ++calls;
      ASSERT_EQ(size_t(taken), expected.taken)
          << "call " << calls << " offered " << offered << " room " << room << " at " << pos;
      ASSERT_EQ(get(kOut, size_t(total() - before)), expected.output) << "call " << calls;
      ASSERT_EQ(requests_since(heard), expected.requests) << "call " << calls;
      made += expected.output.size();
      ASSERT_EQ(uint32_t(total()), uint32_t(made));
      pos += size_t(taken);
      if (taken == 0)
        chunk_end = std::min(z.size(), chunk_end + (as_viewer ? 8192 : 1 + next(3000)));
      idle = taken == 0 && expected.output.empty() && pos == z.size() ? idle + 1 : 0;
      if (model.finished() && taken == 0 && next(4) == 0) break;
    }
    const size_t heard = log.size();
    request(2);
    ASSERT_EQ(requests_since(heard), model.close());
  }
  std::printf("compared %zu streams, %zu calls\n", streams, calls);
  RecordProperty("streams", int(streams));
  RecordProperty("calls", int(calls));
}

}  // namespace
