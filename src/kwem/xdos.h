#pragma once
// DOS file access through the handle functions of INT 21h.
#include <cstdint>

#include "kwem/xtypes.h"
#include "pc/program.h"

namespace kwem::xdos {

using pc::FarPtr;
using xtypes::String;

constexpr uint8_t Seek_Set = 0;
constexpr uint8_t Seek_Cur = 1;
constexpr uint8_t Seek_End = 2;

// Access codes of FileOpen, DOS's for function 3Dh.
constexpr uint8_t Access_Read = 0;
constexpr uint8_t Access_Write = 1;
constexpr uint8_t Access_ReadWrite = 2;

// 0 after a call that DOS reported as done, else the low byte of its error code.
extern uint8_t DosError;

void init();
// Opens the file whose zero-terminated name is FileName's characters (the
// caller puts the zero inside the string); 0 when DOS refuses.
uint16_t FileOpen(const String& FileName, uint8_t ZugriffsArt);
// True when DOS closed the handle.
bool FileClose(uint16_t Handle);
// Bytes read into ReadPuffer: fewer near the end of the file, 0 at its end and
// on failure.
uint16_t FileRead(uint16_t Handle, FarPtr ReadPuffer, uint16_t n);
// True when DOS moved the file position.
bool FileSeek(uint16_t Handle, int32_t FileOffset, uint8_t Mode);

}  // namespace kwem::xdos
