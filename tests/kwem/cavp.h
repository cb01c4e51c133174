#pragma once
// Reader for NIST CAVP response files (.rsp): bracketed section headers and
// records of "NAME = value" lines separated by blank lines.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cavp {

struct Record {
  std::string section;  // e.g. "ENCRYPT", "L = 32"
  std::map<std::string, std::string> fields;

  const std::string& operator[](const std::string& name) const { return fields.at(name); }
  bool has(const std::string& name) const { return fields.count(name) != 0; }
};

inline std::filesystem::path vectors_dir() {
  return std::filesystem::path(TOVREK_SHARED_DIR) / "vectors";
}

inline std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Every record of the file, in file order; an unreadable file gives none.
inline std::vector<Record> read(const std::filesystem::path& file) {
  std::vector<Record> records;
  std::ifstream in(file);
  std::string section;
  Record current;
  auto flush = [&] {
    if (!current.fields.empty()) records.push_back(std::move(current));
    current = Record{section, {}};
  };
  for (std::string line; std::getline(in, line);) {
    const std::string text = trim(line);
    if (text.empty()) {
      flush();
    } else if (text.front() == '[') {
      flush();
      section = text.substr(1, text.size() - 2);
      current.section = section;
    } else if (text.front() != '#') {
      const auto eq = text.find('=');
      if (eq != std::string::npos) {
        current.fields[trim(text.substr(0, eq))] = trim(text.substr(eq + 1));
      }
    }
  }
  flush();
  return records;
}

inline std::vector<uint8_t> unhex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace cavp
