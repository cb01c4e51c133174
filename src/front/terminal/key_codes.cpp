/*
 * Translates the keys a terminal reports into set-1 scan codes. Three lookups, by kitty number, by
 * tilde number and by final letter, give a PcKey, or nothing for an unknown key; append_make and
 * append_break then turn a PcKey into the bytes of its press and release. The tables are constant
 * and nothing is kept between calls.
 */
#include "front/terminal/key_codes.h"

#include <span>
#include <string_view>

namespace front::terminal {

namespace {

constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kBreakBit = 0x80;

// The US layout's unshifted characters by the set-1 code of their key.
struct PositionalKey {
  char character;
  uint8_t code;
};
// Shifted characters are absent, so 'A' or '!' finds nothing here. None of these keys is extended,
// which is why the table stores only a code.
constexpr PositionalKey kUsLayout[] = {
    {'`', 0x29},  {'1', 0x02},  {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
    {'7', 0x08},  {'8', 0x09},  {'9', 0x0A}, {'0', 0x0B}, {'-', 0x0C}, {'=', 0x0D}, {'q', 0x10},
    {'w', 0x11},  {'e', 0x12},  {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16}, {'i', 0x17},
    {'o', 0x18},  {'p', 0x19},  {'[', 0x1A}, {']', 0x1B}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20},
    {'f', 0x21},  {'g', 0x22},  {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {';', 0x27},
    {'\'', 0x28}, {'\\', 0x2B}, {'z', 0x2C}, {'x', 0x2D}, {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30},
    {'n', 0x31},  {'m', 0x32},  {',', 0x33}, {'.', 0x34}, {'/', 0x35}, {' ', 0x39},
};

// The two tables of this type must stay apart, since a number can mean different keys: 13 is Enter
// in the kitty table and F3 in the tilde table.
struct NumberedKey {
  uint32_t number;
  PcKey key;
};
// The kitty protocol's numbers for keys that type no character.
constexpr NumberedKey kKittyFunctionalKeys[] = {
    {27, {0x01, false}},    {13, {0x1C, false}},    {9, {0x0F, false}},
    {127, {0x0E, false}},   {57358, {0x3A, false}}, {57359, {0x46, false}},
    {57360, {0x45, false}}, {57363, {0x5D, true}},  {57399, {0x52, false}},
    {57400, {0x4F, false}}, {57401, {0x50, false}}, {57402, {0x51, false}},
    {57403, {0x4B, false}}, {57404, {0x4C, false}}, {57405, {0x4D, false}},
    {57406, {0x47, false}}, {57407, {0x48, false}}, {57408, {0x49, false}},
    {57409, {0x53, false}}, {57410, {0x35, true}},  {57411, {0x37, false}},
    {57412, {0x4A, false}}, {57413, {0x4E, false}}, {57414, {0x1C, true}},
    {57417, {0x4B, false}}, {57418, {0x4D, false}}, {57419, {0x48, false}},
    {57420, {0x50, false}}, {57421, {0x49, false}}, {57422, {0x51, false}},
    {57423, {0x47, false}}, {57424, {0x4F, false}}, {57425, {0x52, false}},
    {57426, {0x53, false}}, {57427, {0x4C, false}}, {57441, {0x2A, false}},
    {57442, {0x1D, false}}, {57443, {0x38, false}}, {57444, {0x5B, true}},
    {57447, {0x36, false}}, {57448, {0x1D, true}},  {57449, {0x38, true}},
    {57450, {0x5C, true}},  {57453, {0x38, true}},  // ISO level-3 shift (AltGr)
};

// Home is both 1 and 7, End both 4 and 8, as terminals differ. F1 to F12 are 11 to 15, 17 to 21,
// 23 and 24; the numbering itself skips 16 and 22.
constexpr NumberedKey kTildeKeys[] = {
    {1, {0x47, true}},      {2, {0x52, true}},   {3, {0x53, true}},   {4, {0x4F, true}},
    {5, {0x49, true}},      {6, {0x51, true}},   {7, {0x47, true}},   {8, {0x4F, true}},
    {11, {0x3B, false}},    {12, {0x3C, false}}, {13, {0x3D, false}}, {14, {0x3E, false}},
    {15, {0x3F, false}},    {17, {0x40, false}}, {18, {0x41, false}}, {19, {0x42, false}},
    {20, {0x43, false}},    {21, {0x44, false}}, {23, {0x57, false}}, {24, {0x58, false}},
    {57427, {0x4C, false}},
};

std::optional<PcKey> find(std::span<const NumberedKey> table, uint32_t number) {
  for (const NumberedKey& entry : table) {
    if (entry.number == number) return entry.key;
  }
  return std::nullopt;
}

}  // namespace

void append_make(PcKey key, pc::WipingBytes& out) {
  if (key.extended) out.push_back(kExtendedPrefix);
  out.push_back(key.code);
}

// The prefix is repeated before the break code: the Up arrow, {0x48, true}, is E0 48 when pressed
// and E0 C8 when released.
void append_break(PcKey key, pc::WipingBytes& out) {
  if (key.extended) out.push_back(kExtendedPrefix);
  out.push_back(uint8_t(key.code | kBreakBit));
}

// Characters are tried first. Enter (13), Tab (9) and the like are not in the layout table, so
// they fall through to the functional keys.
std::optional<PcKey> key_of_kitty_code(uint32_t code) {
  for (const PositionalKey& entry : kUsLayout) {
    if (uint32_t(entry.character) == code) return PcKey{entry.code, false};
  }
  return find(kKittyFunctionalKeys, code);
}

std::optional<PcKey> key_of_tilde_number(int number) {
  // The decoder passes -1 for a missing number; it is turned away before the cast would make it a
  // huge unsigned value.
  if (number < 0) return std::nullopt;
  return find(kTildeKeys, uint32_t(number));
}

std::optional<PcKey> key_of_final_letter(char final) {
  // A letter's place in kLetters is its index in kKeys, so both must keep the same order and
  // length: 'D' is at 3, which is {0x4B, true}, the Left arrow.
  constexpr std::string_view kLetters = "ABCDHFEPQRS";
  constexpr PcKey kKeys[] = {{0x48, true},  {0x50, true},  {0x4D, true},  {0x4B, true},
                             {0x47, true},  {0x4F, true},  {0x4C, false}, {0x3B, false},
                             {0x3C, false}, {0x3D, false}, {0x3E, false}};
  size_t at = kLetters.find(final);
  if (at == std::string_view::npos) return std::nullopt;
  return kKeys[at];
}

}  // namespace front::terminal
