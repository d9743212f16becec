#pragma once

// Rewrites a lens offset text for a conversion code: the lens circles of an
// offset measured on one frame, in the coordinates of a cropped and
// rescaled frame.
//
//   std::string cropped = zetrender::GetDefaultOffsetConverter().Convert(offset, 22);

#include <string>

namespace zetrender {

class OffsetConverter {
 public:
  virtual std::string Convert(const std::string& offset, int code) = 0;

 protected:
  ~OffsetConverter() = default;
};

// From the built-in table of codes; codes it does not know leave the
// offset unchanged, an offset that resolves to no fisheye model gives "".
class BasicOffsetConverter : public OffsetConverter {
 public:
  std::string Convert(const std::string& offset, int code) override;
};

// Asks an external program: it gets the offset and the code as its two
// arguments (no shell) and writes the converted offset to its output.
// Throws std::runtime_error("popen() failed!") when it cannot be started.
class CmdOffsetConverter : public OffsetConverter {
 public:
  explicit CmdOffsetConverter(std::string program) : program_(std::move(program)) {}
  std::string Convert(const std::string& offset, int code) override;

 private:
  std::string program_;
};

// The process-wide converter the render-offset requests pass along.
BasicOffsetConverter& GetDefaultOffsetConverter();

}  // namespace zetrender
