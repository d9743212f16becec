#pragma once

// Raw Bayer input of a blender of the Blender family: the Bayer pattern and
// white level, which take effect at the first frame, and the demosaic that
// frame makes from them.

#include <memory>

namespace zuv {
namespace isp {
class Demosaic;
}
}  // namespace zuv

namespace kor {

template <class Blender>
class RawMosaicInput : public Blender {
 public:
  void setRawType(int type) override { rawType_ = type; }
  void setWhiteLevel(int level) override { whiteLevel_ = level; }

  int rawType() const { return rawType_; }
  int whiteLevel() const { return whiteLevel_; }

 protected:
  int rawType_ = 2;
  int whiteLevel_ = 0;
  // Made at the first frame with the raw type and white level of that time.
  std::shared_ptr<zuv::isp::Demosaic> demosaic_;
};

}  // namespace kor
