#pragma once
#include <filesystem>

#include "secret.h"

namespace seal {

enum class PasswordSource { Terminal, File, Stdin };

// The longest line the viewer's line input keeps.
inline constexpr size_t kMaxPasswordChars = 255;

// The password as UTF-8: from the terminal without echo (asked twice, both
// must match), or the first line of a file or of standard input, without its
// line end.
Secret read_password(PasswordSource source, const std::filesystem::path& file = {});

// The bytes the viewer's keyboard driver produces when the password is typed:
// code page 437, every character one the German tables can type. Refuses an
// empty password, one that is not UTF-8, one with a character that cannot be
// typed, and one longer than the line input keeps.
Secret keyboard_bytes(const Secret& utf8);

// SHA-256 of the typed bytes: the key material of the extended form.
Secret key_material(const Secret& typed);

}  // namespace seal
