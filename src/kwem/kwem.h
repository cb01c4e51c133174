#pragma once
// The program driver: module start-up, the header and login screens, the
// login check and key derivation, the choice of viewer, and shutdown.
#include <array>
#include <cstdint>

#include "kwem/xtypes.h"

namespace kwem {

// The whole program: module initialisation, then the main sequence.
void main_program();

// The header screen: a double frame over rows 1-9 with the title lines.
void Header();

// The login evaluation: derives uCheck, pCheck and the key in `hash` from
// `user` and `pass`, overwrites their characters with '#', compares, and
// wipes the check values. True for a valid login.
bool evaluate_login();

// True when the 32 bytes at `check` equal the built-in user / password check
// value.
bool checkUser(const uint8_t* check);
bool checkPass(const uint8_t* check);

// The login's globals; they live until the program ends.
extern xtypes::String user;
extern xtypes::String pass;
extern std::array<uint8_t, 32> hash;
extern std::array<uint8_t, 32> uCheck;
extern std::array<uint8_t, 32> pCheck;

}  // namespace kwem
