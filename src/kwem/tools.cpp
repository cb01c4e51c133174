/*
 * Formats 16-bit words through a digit table, and far pointers as two words.
 */
#include "kwem/tools.h"

namespace kwem::tools {

namespace {
constexpr char HEX_TAB[] = "0123456789ABCDEF";
}

void init() {}

String hex(uint16_t value) {
  // The placeholders set the length to four; the loop overwrites each one.
  String text("____");
  for (int i = 0; i < 4; ++i) text[i] = uint8_t(HEX_TAB[(value >> (12 - 4 * i)) & 0xF]);
  return text;
}

String ptr2str(pc::FarPtr ptr) {
  String text = hex(ptr.seg);
  text.push_back(':');
  const String offset = hex(ptr.ofs);
  for (uint8_t c : offset.bytes()) text.push_back(c);
  return text;
}

}  // namespace kwem::tools
