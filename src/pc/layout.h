#pragma once
#include <cstdint>

// Where things live in the PC's 1 MiB address space (segments), and the code
// segments of the parts that own interrupt handlers.
namespace pc::layout {

constexpr uint16_t kIvtSegment = 0x0000;       // 256 vectors of 4 bytes
constexpr uint16_t kBiosDataSegment = 0x0040;  // BIOS data area
constexpr uint16_t kServiceSegment = 0x0100;   // resident inflate service: data (4 KiB)
constexpr uint16_t kProgramCodeSegment = 0x0200;
constexpr uint16_t kProgramDataSegment = 0x1200;   // 64 KiB
constexpr uint16_t kProgramStackSegment = 0x2200;  // 8 192 bytes
constexpr uint16_t kProgramStackBytes = 8192;
constexpr uint16_t kHeapSegment = 0x2400;  // up to 256 000 bytes
constexpr uint32_t kHeapMinBytes = 32000;
constexpr uint32_t kHeapMaxBytes = 256000;
constexpr uint16_t kVesaWindowSegment = 0xA000;   // 64 KiB window onto video memory
constexpr uint16_t kTextSegment = 0xB800;         // colour text buffer
constexpr uint16_t kServiceCodeSegment = 0xC800;  // resident inflate service: code
constexpr uint16_t kVideoBiosCodeSegment = 0xC000;
constexpr uint16_t kDosCodeSegment = 0xE000;
constexpr uint16_t kBiosCodeSegment = 0xF000;
constexpr uint16_t kTestCodeSegment = 0xD000;  // handlers that tests hang on vectors

}  // namespace pc::layout
