/*
 * Installs the PC's default interrupt handlers as callbacks and keeps their state in the BIOS data
 * area of guest memory, not in members. Keys travel from the keyboard port through INT 09h, which
 * tracks prefixes and shift state, into a ring buffer, and INT 16h takes them out again. The
 * reader moves the ring's head and the writer its tail; equal offsets mean empty. The hardware
 * interrupt handlers finish with an end-of-interrupt command.
 */
#include "pc/bios.h"

#include <string_view>

#include "pc/cmos.h"
#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {

namespace {
using namespace std::string_view_literals;

constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kBreakBit = 0x80;
constexpr uint8_t kPrefixE0 = 0xE0;
constexpr uint8_t kE0Seen = 0x02;
constexpr uint8_t kAcknowledgeBit = 0x80;

enum ShiftFlag : uint8_t {
  kRightShift = 0x01,
  kLeftShift = 0x02,
  kCtrl = 0x04,
  kAlt = 0x08,
  kScrollLock = 0x10,
  kNumLock = 0x20,
  kCapsLock = 0x40,
};

// US layout, scan codes 00h..39h.
constexpr std::string_view kPlain =
    "\0\x1b"
    "1234567890-=\x08\x09qwertyuiop[]\x0d\0"
    "asdfghjkl;'`\0\\zxcvbnm,./\0*\0 "sv;
// Has the same positions as kPlain, so one scan code indexes either table. A \0 marks a key
// without a character, such as Shift+Tab at 0Fh.
constexpr std::string_view kShifted =
    "\0\x1b"
    "!@#$%^&*()_+\x08\0"
    "QWERTYUIOP{}\x0d\0"
    "ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 "sv;
// The sv suffix keeps the embedded zeros in the length; a plain C string would end at the first
// one.
static_assert(kPlain.size() == 0x3A && kShifted.size() == 0x3A);
// The keypad, 47h..53h, with Num Lock on.
constexpr std::string_view kKeypad = "789-456+1230."sv;

constexpr uint8_t kCtrlScan = 0x1D, kLeftShiftScan = 0x2A, kRightShiftScan = 0x36, kAltScan = 0x38,
                  kCapsScan = 0x3A, kNumScan = 0x45, kScrollScan = 0x46, kEnterScan = 0x1C,
                  kSlashScan = 0x35;

std::optional<uint8_t> held_modifier(uint8_t scan) {
  switch (scan) {
    case kCtrlScan:
      return kCtrl;
    case kLeftShiftScan:
      return kLeftShift;
    case kRightShiftScan:
      return kRightShift;
    case kAltScan:
      return kAlt;
    default:
      return std::nullopt;
  }
}

std::optional<uint8_t> lock_toggle(uint8_t scan) {
  switch (scan) {
    case kCapsScan:
      return kCapsLock;
    case kNumScan:
      return kNumLock;
    case kScrollScan:
      return kScrollLock;
    default:
      return std::nullopt;
  }
}

// Setting bit 5 folds upper case onto lower case: 'A' (41h) becomes 61h.
bool is_letter(uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
}  // namespace

Bios::Bios(Machine& machine, int seconds_of_day)
    : machine_(machine), code_(machine.code(), layout::kBiosCodeSegment) {
  install_default_handlers();
  init_data_area(seconds_of_day);
}

// The order matters: the dummy return goes on all 256 vectors first, then the hardware lines get
// theirs, and the timer and keyboard handlers come last because they replace entries set before.
void Bios::install_default_handlers() {
  FarPtr iret = code_.add([](Regs&) {});
  for (int n = 0; n < 256; ++n) machine_.set_vector(uint8_t(n), iret);
  for (int irq = 0; irq < irqs::kCount; ++irq) {
    machine_.set_vector(vectors::of_irq(irq), code_.add([this, irq](Regs&) {
      if (irq == irqs::kCmos) {  // the clock's interrupt line stays up until register C is read
        machine_.out(ports::kCmosIndex, Cmos::kStatusC);
        machine_.in(ports::kCmosData);
      }
      end_of_interrupt(irq);
    }));
  }
  machine_.set_vector(vectors::kTimer, code_.add([this](Regs& r) { int08_timer(r); }));
  machine_.set_vector(vectors::kKeyboard, code_.add([this](Regs& r) { int09_keyboard(r); }));
  machine_.set_vector(vectors::kKeyboardService,
                      code_.add([this](Regs& r) { int16_keyboard_service(r); }));
}

void Bios::init_data_area(int seconds_of_day) {
  Memory& mem = machine_.memory();
  mem.write16(bda::kEquipment, 0x0021);  // 80x25 colour display, one floppy
  mem.write16(bda::kMemoryKiB, 640);
  mem.write16(bda::kKeyBufferHead, bda::kKeyBufferStart);
  mem.write16(bda::kKeyBufferTail, bda::kKeyBufferStart);
  mem.write16(bda::kKeyBufferStartField, bda::kKeyBufferStart);
  mem.write16(bda::kKeyBufferEndField, bda::kKeyBufferEnd);
  // Scales the second of the day to ticks: noon, 43200, gives 786520 of the day's 1573040. The
  // product needs 64 bits, since late in the day it exceeds 32.
  mem.write32(bda::kTickCount, uint32_t(uint64_t(seconds_of_day) * kTicksPerDay / 86400));
}

void Bios::end_of_interrupt(int irq) {
  if (irq >= 8) machine_.out(ports::kSlavePicCommand, kNonSpecificEoi);
  machine_.out(ports::kMasterPicCommand, kNonSpecificEoi);
}

void Bios::int08_timer(Regs&) {
  Memory& mem = machine_.memory();
  uint32_t ticks = mem.read32(bda::kTickCount) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    mem.write8(bda::kMidnightFlag, 1);
  }
  mem.write32(bda::kTickCount, ticks);
  Regs user;
  // The user hook on INT 1Ch runs after the count is stored, so it sees the new tick, and before
  // the end-of-interrupt is sent.
  machine_.intr(vectors::kUserTimer, user);
  end_of_interrupt(irqs::kTimer);
}

void Bios::int09_keyboard(Regs&) {
  keyboard_byte(machine_.in(ports::kKeyboardData));
  uint8_t control = machine_.in(ports::kSystemControl);
  // Pulsing bit 7 high and then low acknowledges the byte already read; the other bits of the port
  // keep their values.
  machine_.out(ports::kSystemControl, control | kAcknowledgeBit);
  machine_.out(ports::kSystemControl, control & uint8_t(~kAcknowledgeBit));
  end_of_interrupt(irqs::kKeyboard);
}

// An E0h prefix is only noted in the flags, and the next byte uses it up. Held modifiers follow
// make and break, locks flip on make, and other breaks are dropped. Example: 1Eh with no shift
// flags pushes 1E61h, and the break 9Eh pushes nothing.
void Bios::keyboard_byte(uint8_t byte) {
  Memory& mem = machine_.memory();
  uint8_t flags3 = mem.read8(bda::kKeyboardFlags3);
  if (byte == kPrefixE0) {
    mem.write8(bda::kKeyboardFlags3, flags3 | kE0Seen);
    return;
  }
  bool extended = flags3 & kE0Seen;
  mem.write8(bda::kKeyboardFlags3, flags3 & uint8_t(~kE0Seen));
  uint8_t scan = byte & uint8_t(~kBreakBit);
  bool release = byte & kBreakBit;
  uint8_t shift = mem.read8(bda::kShiftFlags);
  if (extended && (scan == kLeftShiftScan || scan == kRightShiftScan)) return;  // fake shifts
  if (auto held = held_modifier(scan)) {
    mem.write8(bda::kShiftFlags, release ? shift & uint8_t(~*held) : shift | *held);
    return;
  }
  if (release) return;
  // With the prefix, 45h and 46h are not lock keys; they go on to be pushed with character 0.
  if (auto lock = lock_toggle(scan); lock && !extended) {
    mem.write8(bda::kShiftFlags, shift ^ *lock);
    return;
  }
  if (extended) {
    uint8_t c = scan == kEnterScan ? 0x0D : scan == kSlashScan ? '/' : 0;
    push_key(uint16_t(scan << 8 | c));
  } else if (auto key = translate(scan, shift)) {
    push_key(*key);
  }
}

// Shift picks the table and Caps Lock then flips a letter's case, so both together give lower
// case. Alt wins over Ctrl and clears the character; Ctrl keeps a letter's low five bits, so C
// (scan code 2Eh) gives 2E03h.
std::optional<uint16_t> Bios::translate(uint8_t scan, uint8_t shift) {
  if (held_modifier(scan) || lock_toggle(scan)) return std::nullopt;
  uint8_t c = 0;
  if (scan < kPlain.size()) {
    bool shifted = shift & (kLeftShift | kRightShift);
    c = uint8_t(shifted ? kShifted[scan] : kPlain[scan]);
    if ((shift & kCapsLock) && is_letter(c)) c ^= 0x20;
    if (shift & kAlt) {
      c = 0;
    } else if ((shift & kCtrl) && is_letter(c)) {
      c &= 0x1F;
    }
  } else if (scan >= 0x47 && scan <= 0x53) {
    char k = kKeypad[scan - 0x47];
    // With Num Lock off, digits and the point yield character 0, and the scan code alone
    // identifies the key; minus and plus keep their characters.
    if ((shift & kNumLock) || k == '-' || k == '+') c = uint8_t(k);
  }
  return uint16_t(scan << 8 | c);
}

bool Bios::push_key(uint16_t key) {
  Memory& mem = machine_.memory();
  uint16_t tail = mem.read16(bda::kKeyBufferTail);
  // One slot stays unused, because a tail that caught up with the head would read as empty. The 32
  // bytes therefore hold at most 15 keys.
  uint16_t next = uint16_t(tail + 2 == bda::kKeyBufferEnd ? bda::kKeyBufferStart : tail + 2);
  if (next == mem.read16(bda::kKeyBufferHead)) return false;  // full: the key is lost
  mem.write16(bda::at(tail), key);
  mem.write16(bda::kKeyBufferTail, next);
  return true;
}

std::optional<uint16_t> Bios::peek_key() {
  Memory& mem = machine_.memory();
  uint16_t head = mem.read16(bda::kKeyBufferHead);
  if (head == mem.read16(bda::kKeyBufferTail)) return std::nullopt;
  return mem.read16(bda::at(head));
}

// Call this only after peek_key has found a key: the tail is not checked, and moving the head of
// an empty ring would make it look like 15 keys.
void Bios::pop_key() {
  Memory& mem = machine_.memory();
  uint16_t head = uint16_t(mem.read16(bda::kKeyBufferHead) + 2);
  mem.write16(bda::kKeyBufferHead, head == bda::kKeyBufferEnd ? bda::kKeyBufferStart : head);
}

int Bios::buffered_keys() {
  Memory& mem = machine_.memory();
  int head = mem.read16(bda::kKeyBufferHead), tail = mem.read16(bda::kKeyBufferTail);
  // Adding the ring size keeps the difference positive after the tail has wrapped: head 3Ch and
  // tail 20h give 4 bytes, so 2 keys.
  return ((tail - head + bda::kKeyBufferBytes) % bda::kKeyBufferBytes) / 2;
}

void Bios::int16_keyboard_service(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      // Waits with interrupts enabled, so the keyboard interrupt can fill the buffer.
      while (!peek_key()) {
        machine_.sti();
        machine_.idle();
      }
      r.ax = *peek_key();
      pop_key();
      return;
    case 0x01:
    case 0x11:
      // There is no zero flag in the register model: AX = 0 means no key.
      r.ax = peek_key().value_or(0);
      return;
    case 0x02:
      r.set_al(machine_.memory().read8(bda::kShiftFlags));
      return;
    default:
      trace::unmodelled("keyboard BIOS function %02Xh (it does nothing)", r.ah());
      return;
  }
}

}  // namespace pc
