#pragma once
// Text screen routines: the 80x50 screen, colours, framed boxes, the cursor's
// shape and position (video BIOS), and the timer tick rate (PIT channel 0).
#include <cstdint>

namespace kwem::xcrt {

// Frame characters: single set (1-6), then double set (7-12), each as
// top-left, top-right, bottom-left, bottom-right, horizontal, vertical.
inline constexpr uint8_t BoxChar[12] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3,
                                        0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
inline constexpr uint32_t kTimerInputHz = 1193180;
inline constexpr uint16_t kMinTimerFreq = 19;
inline constexpr uint16_t kMaxTimerFreq = 50000;

// Clears the current window and shows the cursor with scan lines 14..15.
void init();

void init_screen();
bool SetColor(uint8_t Vordergrund, uint8_t Hintergrund);
// Corners in window coordinates, inclusive; counts are 8-bit. A corner
// outside the window is not positioned to: writing goes on at the cursor.
bool BOX(uint8_t StartX, uint8_t StartY, uint8_t EndeX, uint8_t EndeY, bool Double,
         uint8_t FillChar);
bool SetCursorSize(uint8_t Start, uint8_t Ende);
bool SetCursor(bool Mode);
// Screen coordinates, 0-based, on display page `Seite`.
void GetCurPos(uint8_t Seite, uint8_t& XPos, uint8_t& YPos);
void SetCurPos(uint8_t Seite, uint8_t X, uint8_t Y);
// Clamped to 19..50 000 Hz.
void SetTimerFreq(uint16_t Freq);

}  // namespace kwem::xcrt
