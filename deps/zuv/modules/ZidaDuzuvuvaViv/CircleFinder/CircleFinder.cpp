/*
 * Forwards each call unchanged to a CircleFinderImpl owned by the object, which keeps the worker
 * threads and queues out of the public header; the threads start with the constructor.
 */
#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinderImpl.h"

namespace kor {

CircleFinder::CircleFinder() : impl_(new CircleFinderImpl()) {}
// Defined here because unique_ptr needs the complete CircleFinderImpl to delete it. The deletion
// blocks until the workers have been joined.
CircleFinder::~CircleFinder() = default;

void CircleFinder::setMode(int mode) { impl_->setMode(mode); }
void CircleFinder::init(int width, int height, int lensType, int version) {
  impl_->init(width, height, lensType, version);
}
void CircleFinder::setRadiusRange(float minimum, float maximum) { impl_->setRadiusRange(minimum, maximum); }
void CircleFinder::setStrictCircle(bool strict) { impl_->setStrictCircle(strict); }
void CircleFinder::addRoi(float x, float y, float width, float height) { impl_->addRoi(x, y, width, height); }
void CircleFinder::find(const cv::Mat& image) { impl_->find(image); }
void CircleFinder::find(const uint8_t* buffer, int width, int height, int pixelFormat) {
  impl_->find(buffer, width, height, pixelFormat);
}
void CircleFinder::addImagePath(const std::string& path) { impl_->addImagePath(path); }
int CircleFinder::getResult(std::vector<float>& centersX, std::vector<float>& centersY, std::vector<float>& radii) {
  return impl_->getResult(centersX, centersY, radii);
}
void CircleFinder::setRandomSeed(uint64_t seed) { impl_->setRandomSeed(seed); }

}  // namespace kor
