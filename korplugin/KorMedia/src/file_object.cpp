/*
 * Opens one camera file, or the two lens files of one recording, and keeps the records the host
 * asks about together with its decoders. initialize settles the paths, parses the file as video or
 * photo, and only then applies the camera rules, which read the asset that the parse stored.
 * Decoders are made by activate or by the first extract call, while the CUDA context comes from
 * activate alone; quiet drops both and leaves the records in place. videoLock_ guards the video
 * extractor and the context, audioLock_ the audio extractor, and both are recursive because the
 * extract methods call the create methods while holding them.
 */
#include "file_object.h"

#include <cmath>

#include <opencv2/imgcodecs.hpp>

#include "Media/CudaApi.h"
#include "Source/Asset.h"
#include "Source/ExtraInfoAsset.h"
#include "Source/ImageAsset.h"
#include "Source/OffsetConverter.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "av_toolbox/media_asset.h"
#include "editor2/preview2/clip.h"
#include "frame_extractor.h"
#include "helpers.h"
#include "llog/llog.h"
#include "models/stabilizer_registry.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

namespace kormedia {

namespace {

// Parse flags: the trailer and everything it adds, plus the streams.
constexpr uint32_t kVideoParseFlags = 0x1021D;
// Used for the second lens file, from which only the duration is read.
constexpr uint32_t kPartnerParseFlags = 0x10001;
constexpr uint32_t kPhotoParseFlags = 0x11D;
constexpr uint32_t kSubMediaStaticTimelapse = 8;

// A file whose trailer lacks the key counts as type 0, the same as one that stores 0.
int32_t SubMediaTypeOf(zetrender::Asset* asset) {
  if (!asset->HasMetadata("sub_media_type", zetrender::kAssetTrailer)) return 0;
  return asset->GetExtraMetadata("sub_media_type").As<int32_t>();
}

bool IsKeloDegree180(zetrender::Asset* asset) {
  return asset->HasMetadata("kelo_status_mode", zetrender::kAssetTrailer) &&
         asset->GetExtraMetadata("kelo_status_mode").As<int32_t>() == 1;
}

}  // namespace

// The index in the table is the returned code, so its order must match the cameraType list in
// MediaAttributes, and its length must equal kCameraOther, which bounds the loop. Models are
// matched by pointer, not by text; null gives kCameraOther.
int32_t CameraTypeOf(const void* cameraModel) {
  using namespace zetrender;
  const CameraModel models[] = {kCameraModelDuo,   kCameraModelTumi,    kCameraModelVell, kCameraModelKestra,
                                kCameraModelTumiE, kCameraModelKestra7, kCameraModelKelo, kCameraModelZippa};
  for (int32_t code = 0; code < kCameraOther; ++code) {
    if (cameraModel && models[code] == cameraModel) return code;
  }
  return kCameraOther;
}

// The records exist from construction on, so the getters have something to return before
// initialize or after it fails. Applied and requested settings are two separate objects.
FileObject::FileObject()
    : applied_(std::make_shared<MediaSettings>()),
      requested_(std::make_shared<MediaSettings>()),
      attributes_(std::make_shared<MediaAttributes>()),
      info_(std::make_shared<MediaInfo>()) {
  zetrender::LoadCudaOnce();
}

FileObject::~FileObject() { quiet(); }

bool FileObject::initialize(const std::string& path) {
  // An empty path must stop here: getPairedFiles would return an empty list, and front() below
  // needs at least one entry.
  if (path.empty()) return false;
  paths_ = Helper::getPairedFiles(path);
  // The pair is ordered with lens "00" first, so the type test and the facts come from that file
  // even when the host passed the "10" one.
  const bool video = Helper::isKorvFile(paths_.front());
  if (!(video ? initializeVideo() : initializePhoto())) return false;
  applyCameraRules(video);
  // The camera rules have just changed the applied settings, so the request starts out equal to
  // them. Values are copied rather than the pointer, otherwise a change to one record would show
  // in the other.
  requested_->viewType = applied_->viewType;
  requested_->zDirectional = applied_->zDirectional;
  requested_->accessoryMode = applied_->accessoryMode;
  requested_->stabilization = applied_->stabilization;
  return true;
}

bool FileObject::initializeVideo() {
  const std::string& first = paths_.front();
  auto asset = std::make_shared<zetrender::VideoAsset>(first);
  if (!asset->Parse(kVideoParseFlags)) {
    LOG(ERROR) << "Failed to parse video info: " << first;
    return false;
  }
  double duration = asset->GetDuration();
  if (paths_.size() == 2) {
    zetrender::VideoAsset partner(paths_[1]);
    if (!partner.Parse(kPartnerParseFlags)) {
      LOG(ERROR) << "Failed to parse video info: " << paths_[1];
      return false;
    }
    const double other = partner.GetDuration();
    LOG(INFO) << "v0 duration: " << duration << " v1 duration: " << other;
    // The shorter lens file limits the recording, because a group needs a frame from both: 10.0 s
    // and 9.8 s give 9.8 s.
    duration = std::min(duration, other);
  }
  MediaInfo& info = *info_;
  MediaAttributes& attributes = *attributes_;
  info.durationS = duration;
  zetrender::AssetInfo facts;
  asset->GetAssetInfo(facts);
  info.hasVideo = facts.hasVideoTrack.value_or(false);
  // Turns the floating-point rate into a fraction with terms up to 1000000, so about 29.97003
  // becomes 30000/1001.
  const AVRational rate = av_d2q(asset->GetFrameRate(), 1000000);
  info.framerate = {rate.num, rate.den};
  attributes.subMediaType = SubMediaTypeOf(asset.get());
  const int32_t cameraType = CameraTypeOf(asset->GetCameraModel());
  // For this kind of recording the count is taken from the trailer instead of rate times duration,
  // and is 0 without a trailer.
  if (cameraType == kCameraZippa && static_cast<uint32_t>(attributes.subMediaType) == kSubMediaStaticTimelapse) {
    zetrender::ExtraInfoAsset* trailer = asset->GetExtraInfoAsset();
    info.totalVideoFrames = trailer ? trailer->GetTotalFrames() : 0;
  } else if (rate.den > 0) {
    // Rounded: 15 frames at 30000/1001 must not come out as 14.
    info.totalVideoFrames = std::llround(static_cast<double>(rate.num) / rate.den * duration);
  }
  LOG(INFO) << "video frames count: " << info.totalVideoFrames;
  // A pair is reported as one 2:1 frame: two files 2880 pixels high give 5760 x 2880.
  info.width = paths_.size() == 2 ? 2 * asset->GetHeight() : asset->GetWidth();
  info.height = asset->GetHeight();
  // At 90 frames per second or more the coded size stays and aspectRatio keeps its default 0;
  // below that the parent folder's name decides both.
  if (cameraType == kCameraZippa && asset->GetFrameRate() < 90.0) {
    attributes.aspectRatio = Helper::getZippaAspectRatio(paths_.front());
    Helper::getOutputSize(attributes.aspectRatio, true, &info.width, &info.height);
  }
  info.hasAudio = asset->HasAudio();
  // Must follow the size rules above, since it overrides them, and precede the audio block below,
  // which it switches off.
  if (asset->IsBulletTime()) {
    attributes.isBulletTime = true;
    info.width = 1920;
    info.height = 1080;
    info.hasAudio = false;
  }
  if (info.hasAudio) {
    kor::MediaAsset media(first);
    // A non-zero result from Load means failure, and it fails the whole file, not just its sound.
    if (media.Load()) {
      LOG(ERROR) << "Failed to load media asset: " << first;
      return false;
    }
    const auto tracks = media.GetTracks(AVMEDIA_TYPE_AUDIO);
    if (tracks.empty() || !tracks.front()->GetCodecParameters()) {
      info.hasAudio = false;  // the container lists no audio track after all
    } else {
      const auto& track = tracks.front();
      const AVCodecParameters* codec = track->GetCodecParameters();
      info.sampleRate = track->GetSampleRate();
      info.channels = codec->ch_layout.nb_channels;
      info.frameSize = codec->frame_size;
      if (info.frameSize <= 0) {
        const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(track->GetFormat()));
        info.frameSize = static_cast<int32_t>(bytes * track->GetFrameCount() / 4);
      }
      // What the host can play: the encoded frames hold the encoder's
      // priming and padding too.
      const int64_t playable = Helper::playableAudioSamples(*track);
      // A negative answer means the track gives no usable duration or rate. The count is then
      // frame size times coded frames: 1024 samples in each of 100 frames make 102400.
      info.numAudioSamples =
          playable >= 0 ? playable : static_cast<int64_t>(info.frameSize) * track->GetFrameCount();
    }
  }
  attributes.isVideo = true;
  // Stored only once everything has succeeded. While it is null, getRenderOffset answers with an
  // empty string and no video extractor is made.
  asset_ = asset;
  return true;
}

// Duration, frame count and the isVideo attribute keep their zero and false defaults for a photo;
// the 1/1 frame rate is only nominal.
bool FileObject::initializePhoto() {
  const std::string& first = paths_.front();
  auto asset = std::make_shared<zetrender::ImageAsset>(first);
  // The asset reads a trailer or Exif from anything; a photo must also be
  // a picture (a video named ".mp4" or ".KORV" is not).
  if (!cv::haveImageReader(first) || !asset->Parse(kPhotoParseFlags) || asset->GetWidth() <= 0 ||
      asset->GetHeight() <= 0) {
    LOG(ERROR) << "Failed to parse image info: " << first;
    return false;
  }
  MediaInfo& info = *info_;
  info.hasVideo = true;
  info.width = asset->GetWidth();
  info.height = asset->GetHeight();
  if (CameraTypeOf(asset->GetCameraModel()) == kCameraZippa) {
    attributes_->aspectRatio = Helper::getZippaAspectRatio(first);
    Helper::getOutputSize(attributes_->aspectRatio, false, &info.width, &info.height);
  }
  info.hasAudio = false;
  info.framerate = {1, 1};
  attributes_->subMediaType = SubMediaTypeOf(asset.get());
  asset_ = asset;
  return true;
}

// Needs asset_ to be set. It writes to the applied settings only; initialize copies them to the
// requested ones afterwards.
void FileObject::applyCameraRules(bool video) {
  stabilizer_ = atelier::StabilizerRegistry::Instance().GetOrCreate(asset_);
  attributes_->hasStabilizer = stabilizer_ != nullptr;
  applied_->stabilization = stabilizer_ != nullptr;
  const auto model = asset_->GetCameraModel();
  attributes_->cameraType = CameraTypeOf(model);
  // The 180-degree mode replaces the default view 64 with view 1, and turns on heading-following
  // for videos but not for photos.
  if (attributes_->cameraType == kCameraKelo && IsKeloDegree180(asset_.get())) {
    attributes_->layoutMode = 1;
    applied_->viewType = 1;
    if (video) applied_->zDirectional = true;
  }
  if (attributes_->cameraType == kCameraZippa) attributes_->layoutMode = 2;
  if (model && attributes_->cameraType != kCameraZippa) {
    const std::string offset = asset_->GetOffset();
    if (!offset.empty()) {
      kor::OffsetParams params;
      params.setOffset(offset);
      std::vector<int> types;
      params.getLensTypes(types);
      const int type = types.empty() ? 0 : types[0];
      // Recovers the accessory from the lens type already in the file's offset: 29 gives mode 2,
      // for example. Helper::convertAccessoryOffset tests the same types per mode, so the two must
      // change together.
      applied_->accessoryMode = (type == 17 || type == 27) ? 1 : type == 29 ? 2 : type == 24 ? 3 : 0;
    }
  }
}

std::string FileObject::getRenderOffset(int32_t accessoryMode) const {
  if (!asset_) return "";
  const std::string offset = zetrender::Source::ResolveRenderOffset(*asset_, zetrender::GetDefaultOffsetConverter());
  // An offset already made for the accessory's lens comes back unchanged, and an empty one stays
  // empty.
  return Helper::convertAccessoryOffset(offset, accessoryMode, attributes_->cameraType);
}

// The applied settings are not touched here, so getMediaSettings does not reflect the new record
// by itself.
void FileObject::updateSettings(const std::shared_ptr<MediaSettings>& settings) {
  if (settings) requested_ = settings;
}

std::shared_ptr<std::vector<uint8_t>> FileObject::getRgbaBuffer() {
  if (!rgba_) {
    // The cast comes first so the product is formed in size_t; 1920 x 1080 gives 8294400 bytes.
    // Negative dimensions count as 0. The size is fixed at the first call and not recomputed while
    // the buffer is kept.
    const size_t bytes = static_cast<size_t>(std::max(0, info_->width)) * std::max(0, info_->height) * 4;
    rgba_ = std::make_shared<std::vector<uint8_t>>(bytes);
  }
  return rgba_;
}

// Gives up only this object's share: a caller still holding the buffer keeps it alive, and the
// next getRgbaBuffer makes a new one.
void FileObject::releaseRgbaBuffer() { rgba_.reset(); }

// The context comes first because the video extractor receives it at construction and decides then
// whether to use hardware decoding.
void FileObject::activate() {
  initCudaLibrary();
  createVideoFrameExtractor();
  createAudioFrameExtractor();
}

// The reverse order of activate: the video decoder may still use the context, so it has to be gone
// before the context is destroyed.
void FileObject::quiet() {
  uninitFrameExtractor();
  uninitCudaLibrary();
}

void FileObject::createVideoFrameExtractor() {
  std::lock_guard<std::recursive_mutex> lock(videoLock_);
  // hasVideo is true for photos too, hence the additional question to the asset. An existing
  // extractor is kept, so repeated calls are cheap.
  if (videoExtractor_ || !info_->hasVideo || !asset_ || !asset_->IsVideo()) return;
  const double ms = info_->durationS * 1000.0;
  auto clip = std::make_shared<kor::FileClip>(paths_, 0.0, ms, ms, kor::VIDEO, std::vector<kor::TimeScale>{});
  auto extractor = std::make_shared<FrameExtractor>(clip, 0, cudaContext_);
  // FrameExtractor silently leaves out files it cannot open, and a pair with one reader would
  // yield groups lacking a lens. On failure the member stays null, so the next extract call tries
  // again.
  if (extractor->readerCount() != paths_.size()) {
    LOG(ERROR) << "Failed to initialize video extractor for " << paths_.front();
    return;
  }
  videoExtractor_ = extractor;
}

void FileObject::createAudioFrameExtractor() {
  std::lock_guard<std::recursive_mutex> lock(audioLock_);
  if (audioExtractor_ || !info_->hasAudio) return;
  const double ms = info_->durationS * 1000.0;
  // Sound comes from the first file only, the one whose track facts initializeVideo recorded.
  auto clip = std::make_shared<kor::FileClip>(paths_.front(), 0.0, ms, ms, kor::AUDIO, std::vector<kor::TimeScale>{});
  auto extractor = std::make_shared<FrameExtractor>(clip, 1, nullptr);
  if (extractor->readerCount() == 0) {
    LOG(ERROR) << "Failed to initialize audio extractor for " << paths_.front();
    return;
  }
  audioExtractor_ = extractor;
}

// The two locks are taken one after the other, not nested, so no lock order arises between them.
// Each waits for an extract call in progress before its decoder is stopped.
void FileObject::uninitFrameExtractor() {
  {
    std::lock_guard<std::recursive_mutex> lock(audioLock_);
    if (audioExtractor_) {
      audioExtractor_->Release();
      audioExtractor_.reset();
      LOG(WARNING) << "Uninit audio frame extractor for file: " << (paths_.empty() ? "" : paths_.front());
    }
  }
  std::lock_guard<std::recursive_mutex> lock(videoLock_);
  if (videoExtractor_) {
    videoExtractor_->Release();
    videoExtractor_.reset();
    LOG(WARNING) << "Uninit video frame extractor for file: " << (paths_.empty() ? "" : paths_.front());
  }
}

// The lock is held until the frame is decoded, so requests for one file run one at a time and
// quiet cannot remove the extractor midway.
std::shared_ptr<kor::VideoSampleGroup> FileObject::extractVideoFrame(int64_t timeMs) {
  std::lock_guard<std::recursive_mutex> lock(videoLock_);
  if (!videoExtractor_) createVideoFrameExtractor();
  return videoExtractor_ ? videoExtractor_->Extract(timeMs) : nullptr;
}

int FileObject::extractAudio(int64_t start, int64_t count, float** channels) {
  // -1 covers a negative range as well as a missing extractor; a count of 0 is passed on.
  if (start < 0 || count < 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(audioLock_);
  if (!audioExtractor_) createAudioFrameExtractor();
  return audioExtractor_ ? audioExtractor_->ExtractAudio(start, count, channels) : -1;
}

void FileObject::initCudaLibrary() {
  std::lock_guard<std::recursive_mutex> lock(videoLock_);
  zetrender::CudaDriverApi* cuda = zetrender::GetCudaDriverApi();
  // Both the driver and the runtime library must be present. Without a context the extractor is
  // built with hardware decoding off, so a failure in this method does not stop playback.
  if (cudaContext_ || !cuda || !zetrender::GetCudaRuntimeApi()) return;
  if (cuda->cuInit(0) != 0) {
    LOG(ERROR) << "Could not initialize the CUDA driver API";
    return;
  }
  zetrender::CUdevice device = 0;
  if (cuda->cuDeviceGet(&device, 0) != 0) {
    LOG(ERROR) << "Could not get the device number";
    return;
  }
  zetrender::CUcontext context = nullptr;
  const zetrender::CUresult result = cuda->cuCtxCreate_v2(&context, 4, device);
  if (result != 0) {
    LOG(ERROR) << "create cuda context failed: " << result;
    return;
  }
  zetrender::CUcontext popped = nullptr;
  // Creating a context also makes it current on the calling thread. Popping it leaves that thread
  // as it was and lets other threads take the context up.
  cuda->cuCtxPopCurrent_v2(&popped);
  cudaContext_ = context;
}

void FileObject::uninitCudaLibrary() {
  std::lock_guard<std::recursive_mutex> lock(videoLock_);
  if (!cudaContext_) return;
  if (zetrender::CudaDriverApi* cuda = zetrender::GetCudaDriverApi()) cuda->cuCtxDestroy_v2(cudaContext_);
  // Cleared even when the driver API is unavailable, so that initCudaLibrary can create a new
  // context later.
  cudaContext_ = nullptr;
}

}  // namespace kormedia
