/*
 * Keeps native handlers in a map keyed by segment and offset; a code segment fills its 16-byte
 * slots in ascending order and removes its addresses when destroyed.
 */
#include "pc/code_map.h"

#include "pc/errors.h"

namespace pc {

void CodeMap::add(FarPtr at, Handler handler) { code_[key(at)] = std::move(handler); }

void CodeMap::remove(FarPtr at) { code_.erase(key(at)); }

const Handler* CodeMap::find(FarPtr at) const {
  auto it = code_.find(key(at));
  return it == code_.end() ? nullptr : &it->second;
}

CodeSegment::~CodeSegment() {
  for (FarPtr at : placed_) map_.remove(at);
}

FarPtr CodeSegment::add(Handler handler) {
  // 0x10000 / 16 allows 4096 entries; one more would reuse offset 0 and replace the first handler.
  if (placed_.size() >= 0x10000 / kEntryBytes) throw GuestFault("code segment full");
  FarPtr at{next_offset_, segment_};
  next_offset_ = uint16_t(next_offset_ + kEntryBytes);
  map_.add(at, std::move(handler));
  placed_.push_back(at);
  return at;
}

}  // namespace pc
