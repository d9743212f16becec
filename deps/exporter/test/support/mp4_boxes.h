#pragma once

// Walks the box tree of an MP4 file for tests: the top-level boxes in file
// order and the children of a box.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kor_export_test {

struct Mp4Box {
  std::string type;
  uint64_t offset = 0;  // of the box header
  uint64_t size = 0;    // whole box
  uint64_t header = 8;
};

// The boxes in data[begin, end); an impossible size ends the walk.
inline std::vector<Mp4Box> Mp4Boxes(const std::string& data, uint64_t begin, uint64_t end) {
  std::vector<Mp4Box> boxes;
  auto be32 = [&](uint64_t at) {
    return (uint64_t(uint8_t(data[at])) << 24) | (uint64_t(uint8_t(data[at + 1])) << 16) |
           (uint64_t(uint8_t(data[at + 2])) << 8) | uint64_t(uint8_t(data[at + 3]));
  };
  uint64_t at = begin;
  while (at + 8 <= end) {
    Mp4Box box;
    box.offset = at;
    box.size = be32(at);
    box.type = data.substr(at + 4, 4);
    if (box.size == 1 && at + 16 <= end) {
      box.size = (be32(at + 8) << 32) | be32(at + 12);
      box.header = 16;
    } else if (box.size == 0) {
      box.size = end - at;
    }
    if (box.size < box.header || at + box.size > end) break;
    boxes.push_back(box);
    at += box.size;
  }
  return boxes;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The types of the top-level boxes of `path`, in order.
inline std::vector<std::string> TopLevelBoxTypes(const std::string& path) {
  const std::string data = ReadWholeFile(path);
  std::vector<std::string> types;
  for (const auto& box : Mp4Boxes(data, 0, data.size())) types.push_back(box.type);
  return types;
}

// The types of the children of the first top-level box of type `parent`.
inline std::vector<std::string> ChildBoxTypes(const std::string& path, const std::string& parent) {
  const std::string data = ReadWholeFile(path);
  std::vector<std::string> types;
  for (const auto& box : Mp4Boxes(data, 0, data.size())) {
    if (box.type != parent) continue;
    for (const auto& child : Mp4Boxes(data, box.offset + box.header, box.offset + box.size)) types.push_back(child.type);
    break;
  }
  return types;
}

}  // namespace kor_export_test
