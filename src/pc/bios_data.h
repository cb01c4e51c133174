#pragma once
// The BIOS data area at 0040:0000: the fields the PC's BIOS, video BIOS and
// run time keep there, each with its offset and size.
#include <cstdint>

#include "pc/far_ptr.h"
#include "pc/layout.h"

namespace pc::bda {

constexpr FarPtr at(uint16_t offset) { return {offset, layout::kBiosDataSegment}; }

constexpr FarPtr kEquipment = at(0x10);      // word
constexpr FarPtr kMemoryKiB = at(0x13);      // word
constexpr FarPtr kShiftFlags = at(0x17);     // byte
constexpr FarPtr kKeyBufferHead = at(0x1A);  // word: offset of the next key
constexpr FarPtr kKeyBufferTail = at(0x1C);  // word: offset of the next free slot
constexpr uint16_t kKeyBufferStart = 0x1E;   // 16 words up to 003Dh
constexpr uint16_t kKeyBufferEnd = 0x3E;
constexpr uint16_t kKeyBufferBytes = kKeyBufferEnd - kKeyBufferStart;
constexpr FarPtr kVideoMode = at(0x49);        // byte
constexpr FarPtr kColumns = at(0x4A);          // word
constexpr FarPtr kPageBytes = at(0x4C);        // word
constexpr FarPtr kPageOffset = at(0x4E);       // word
constexpr FarPtr kCursorPositions = at(0x50);  // 8 pages: column byte, then row byte
constexpr uint16_t kCursorPositionsBytes = 16;
constexpr FarPtr kCursorEndLine = at(0x60);        // byte
constexpr FarPtr kCursorStartLine = at(0x61);      // byte
constexpr FarPtr kActivePage = at(0x62);           // byte
constexpr FarPtr kCrtcPort = at(0x63);             // word
constexpr FarPtr kTickCount = at(0x6C);            // dword
constexpr FarPtr kMidnightFlag = at(0x70);         // byte
constexpr FarPtr kKeyBufferStartField = at(0x80);  // word
constexpr FarPtr kKeyBufferEndField = at(0x82);    // word
constexpr FarPtr kRowsMinusOne = at(0x84);         // byte
constexpr FarPtr kCharHeight = at(0x85);           // byte
constexpr FarPtr kKeyboardFlags3 = at(0x96);       // byte; bit 1: the last byte was E0h

constexpr FarPtr cursor_of_page(uint8_t page) { return kCursorPositions + uint32_t(page & 7) * 2; }
constexpr FarPtr cursor_column_of_page(uint8_t page) { return cursor_of_page(page); }
constexpr FarPtr cursor_row_of_page(uint8_t page) { return cursor_of_page(page) + 1; }

// The width of every text mode the video BIOS offers, kept in kColumns.
constexpr int kTextColumns = 80;

}  // namespace pc::bda
