#pragma once
#include <filesystem>
#include <ostream>

namespace seal {

// Lists the chunks of a PNG file (type, length, CRC good or bad), its image
// header, and whether it holds plain and/or encrypted image data. Returns
// false when the file is not a sound PNG file: no signature, a bad CRC, a
// truncated chunk, or image data chunks the viewer cannot read.
bool inspect(const std::filesystem::path& path, std::ostream& out);

}  // namespace seal
