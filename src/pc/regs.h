/*
 * Holds the registers and carry flag of an interrupt call as plain values, zero and clear until
 * set. Byte halves have no storage of their own: getters cut them out of the word and setters
 * rebuild the word, so both views agree.
 */
#pragma once
#include <cstdint>

namespace pc {

// The registers an interrupt call passes and returns; `carry` is the flag
// through which DOS and the BIOS report failure.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  bool carry = false;

  static constexpr uint8_t lo(uint16_t r) { return uint8_t(r); }
  static constexpr uint8_t hi(uint16_t r) { return uint8_t(r >> 8); }
  static constexpr uint16_t with_lo(uint16_t r, uint8_t v) { return uint16_t((r & 0xFF00) | v); }
  // `v` widens to int before the shift, so no bit is lost: 0x1234 with 0xAB gives 0x0034 | 0xAB00
  // = 0xAB34.
  static constexpr uint16_t with_hi(uint16_t r, uint8_t v) {
    return uint16_t((r & 0x00FF) | (v << 8));
  }

  uint8_t al() const { return lo(ax); }
  uint8_t ah() const { return hi(ax); }
  uint8_t bl() const { return lo(bx); }
  uint8_t bh() const { return hi(bx); }
  uint8_t cl() const { return lo(cx); }
  uint8_t ch() const { return hi(cx); }
  uint8_t dl() const { return lo(dx); }
  uint8_t dh() const { return hi(dx); }
  void set_al(uint8_t v) { ax = with_lo(ax, v); }
  void set_ah(uint8_t v) { ax = with_hi(ax, v); }
  void set_bh(uint8_t v) { bx = with_hi(bx, v); }
  void set_cl(uint8_t v) { cx = with_lo(cx, v); }
  void set_ch(uint8_t v) { cx = with_hi(cx, v); }
  void set_dl(uint8_t v) { dx = with_lo(dx, v); }
  void set_dh(uint8_t v) { dx = with_hi(dx, v); }
};

}  // namespace pc
