// The exported hub: every operation forwards to the shared implementation;
// unknown paths get the neutral answers.

#include <QCoreApplication>
#include <QStringList>

#include "media_source_impl.h"
#include "llog/llog.h"
#include "source_hub.h"

extern "C" {
KORMEDIA_EXPORT int32_t NvOptimusEnablementCuda = 1;
}

namespace {

// The last hub sharing an implementation finalizes and frees it.
std::shared_ptr<kormedia::MediaSourceHubImpl> NewImpl() {
  // The deleter finalizes before it deletes, so the render thread is joined while the object is
  // still whole. The implementation's destructor calls finalize again, which then finds no files
  // and no thread to join.
  return std::shared_ptr<kormedia::MediaSourceHubImpl>(new kormedia::MediaSourceHubImpl(),
                                                       [](kormedia::MediaSourceHubImpl* impl) {
                                                         impl->finalize();
                                                         delete impl;
                                                       });
}

}  // namespace

// A hub made this way starts with its own implementation; only copying or assigning shares one.
MediaSourceHub::MediaSourceHub() : impl_(NewImpl()) {}

// Both hubs then work on the same file map and render thread: a path prepared through one is known
// to the other, and finalizing one stops both.
MediaSourceHub::MediaSourceHub(const MediaSourceHub& other)
    : SourceHub(other), impl_(other.impl_), settingsProcess_(other.settingsProcess_) {}

// The implementation held until now is finalized on this line if no other hub shares it, which can
// wait for its render thread to end.
MediaSourceHub& MediaSourceHub::operator=(const MediaSourceHub& other) {
  impl_ = other.impl_;
  settingsProcess_ = other.settingsProcess_;
  return *this;
}

MediaSourceHub::~MediaSourceHub() = default;

void MediaSourceHub::initialize() { impl_->initialize(); }

bool MediaSourceHub::prepare(const std::string& path) { return impl_->prepare(path); }

// Stops the implementation for every hub that shares it, and for good: once started and finalized,
// it ignores a later initialize.
void MediaSourceHub::finalize() { impl_->finalize(); }

void MediaSourceHub::quiet(const std::string& path) { impl_->quiet(path); }

void MediaSourceHub::remove(const std::string& path) { impl_->remove(path); }

std::shared_ptr<MediaInfo> MediaSourceHub::getMediaInfo(const std::string& path) const {
  return impl_->getMediaInfo(path);
}

int32_t MediaSourceHub::width(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info ? info->width : 0;
}

int32_t MediaSourceHub::height(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info ? info->height : 0;
}

// The denominator comes first in the result: 30000/1001 is returned as {1001, 30000}. An
// unprepared path gives {1, 1}.
SourceHub::Rational MediaSourceHub::framerate(const std::string& path) const {
  auto info = getMediaInfo(path);
  if (!info) return {1, 1};
  return {info->framerate.den, info->framerate.num};
}

// Frames per second as numerator over denominator, so 30000/1001 gives about 29.97. A zero
// denominator gives 1.0, like an unprepared path, so that nothing divides by zero.
double MediaSourceHub::framerateVal(const std::string& path) const {
  auto info = getMediaInfo(path);
  if (!info || info->framerate.den == 0) return 1.0;
  return static_cast<double>(info->framerate.num) / static_cast<double>(info->framerate.den);
}

double MediaSourceHub::durationS(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info ? info->durationS : 0.0;
}

int64_t MediaSourceHub::totalVideoFrames(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info ? info->totalVideoFrames : 0;
}

std::shared_ptr<MediaAttributes> MediaSourceHub::getMediaAttributes(const std::string& path) const {
  return impl_->getMediaAttributes(path);
}

// Null settings are dropped here because the implementation checks only the path and hands the
// pointer on to the file object.
void MediaSourceHub::updateSettings(const std::shared_ptr<MediaSettings>& settings, const std::string& path) {
  if (!settings || path.empty()) return;
  impl_->updateSettings(settings, path);
}

void MediaSourceHub::showSettingsDialog(const std::string& path) { impl_->showSettingsDialog(path); }

bool MediaSourceHub::shouldShowSettingsDialog(const std::string& path) { return impl_->shouldShowSettingsDialog(path); }

bool MediaSourceHub::hasVideo(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info && info->hasVideo;
}

double MediaSourceHub::sampleRate(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info ? static_cast<double>(info->sampleRate) : 0.0;
}

int32_t MediaSourceHub::channels(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info ? info->channels : 0;
}

int64_t MediaSourceHub::numAudioSamples(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info ? info->numAudioSamples : 0;
}

bool MediaSourceHub::hasAudio(const std::string& path) const {
  auto info = getMediaInfo(path);
  return info && info->hasAudio;
}

// The time is not passed on: the implementation draws the picture the file currently holds and
// decodes nothing for this request.
int32_t MediaSourceHub::getVideoFrameRGBA(int64_t time, uint8_t* rgba, const std::string& path) {
  return impl_->getVideoFrameRGBA(rgba, path);
}

int32_t MediaSourceHub::getVideoFrameYUV(int64_t timeMs, uint8_t** planes, int32_t* strides, const std::string& path) {
  return impl_->getVideoFrameYUV420P(timeMs, planes, strides, path);
}

int32_t MediaSourceHub::getAudioFrame(int64_t start, int64_t count, float** channels, const std::string& path) {
  return impl_->getAudioFrame(start, count, channels, path);
}

extern "C" {

// The caller owns the hub and gives it back through mediaSourceDeleter, so that it is freed by the
// same module that allocated it.
KORMEDIA_EXPORT SourceHub* mediaSourceAllocator() { return new MediaSourceHub(); }

// Finalizing first stops the implementation even when copies of this hub still share it; the
// delete alone would leave it running for them.
KORMEDIA_EXPORT void mediaSourceDeleter(SourceHub* hub) {
  if (!hub) return;
  hub->finalize();
  delete hub;
}

// Replaces the whole list of Qt's library paths, so plug-ins are looked up in this directory
// alone. The bytes are read in the system's local 8-bit encoding.
KORMEDIA_EXPORT void setGuiLibraryPath(const std::string& directory) {
  QCoreApplication::setLibraryPaths(QStringList{QString::fromLocal8Bit(directory.c_str())});
}

}  // extern "C"
