/*
 * Feeds gyro samples in batches to a gyro stabilizer, lets a filter sample the resulting
 * orientations, and answers rotations for video times from both. Loading comes first; a query then
 * multiplies the correction from the filter with the measured orientation, or reads that pair from
 * the ring. mutex_ covers the filter and the loading of a batch, gyroMutex_ the gyro stabilizer's
 * state. Where both are held, mutex_ is taken first, and new code must keep that order to avoid a
 * deadlock.
 */
#include "Stabilization/SequenceStabilizer.h"

#include <chrono>
#include <iomanip>

#include "Stabilization/SlidingWindowFilter.h"
#include "gyro_stabilization/lens_offset_rotation.h"
#include "gyro_stabilization/motion_type_analyzer.h"
#include "gyro_stabilization/rotation_math.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

using kor::Stabilizer::GyroSample;

// A stored sample is the angular rate (bytes 8 to 31), then the
// acceleration (bytes 32 to 55).
GyroSample ToSample(const RawGyroItem& item) {
  GyroSample s;
  for (int i = 0; i < 3; ++i) {
    s.acc[i] = item.acceleration[i];
    s.rate[i] = item.angularVelocity[i];
  }
  // Stamps are in milliseconds, the gyro module's times in seconds: 1500 becomes 1.5.
  s.time = static_cast<double>(item.timestamp) / 1000.0;
  return s;
}

// Narrows the orientation to float, moves it to the render frame and inverts it there. The
// measured and the smoothed orientation both pass through here, so their product in
// GetStabilizerQuaternion stays in one frame.
glm::quat InverseRenderFrame(const Eigen::Quaterniond& q) {
  const glm::quat render = Stabilizer::ConvertGyroToRenderFrame(
      glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                static_cast<float>(q.z())));
  // Dividing the conjugate by the squared length gives the true inverse even when rounding has
  // left the quaternion slightly off unit length.
  return glm::conjugate(render) / glm::dot(render, render);
}

const char* YesNo(bool on) { return on ? "true" : "false"; }

}  // namespace

SequenceStabilizer::SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, StabType stabType,
                                       kor::Stabilizer::FILTERTYPE filterType)
    : SequenceStabilizer(std::move(gyro), nullptr, nullptr, stabType, filterType) {}

SequenceStabilizer::SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure,
                                       StabType stabType, kor::Stabilizer::FILTERTYPE filterType)
    : SequenceStabilizer(std::move(gyro), std::move(exposure), nullptr, stabType, filterType) {}

SequenceStabilizer::SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure,
                                       std::shared_ptr<TimelapseRawData> timelapse, StabType stabType,
                                       kor::Stabilizer::FILTERTYPE filterType)
    : gyroRawData_(std::move(gyro)),
      exposureRawData_(std::move(exposure)),
      timelapseRawData_(std::move(timelapse)),
      stabType_(stabType),
      filterType_(filterType) {
  // Created even without gyro data, then with type -1, because most methods use the pointer
  // without a check.
  gyroStabilizer_ = std::make_shared<kor::Stabilizer::GyroStabilizer>(GyroType(), filterType_, 1);
  const int gyroType = GyroType();
  const bool live = gyroRawData_ && gyroRawData_->GetRawDataType() == 1;
  // Only a live source of these two gyro types gets the sliding-window filter. Any other
  // combination gets a MotionFilter, and the filter kind later decides whether
  // GetGyroMatrixImmediately fills the ring.
  if (live && (gyroType == kor::Stabilizer::KOR_SOREL_WIDEANGLE ||
               gyroType == kor::Stabilizer::KOR_SOREL_WIDEANGLE_REVERSE)) {
    filter_ = std::make_shared<RealTimeSlidingWindowFilter>();
    filter_->Init(gyroType, stabType, FilterTimeStep(stabType), TimelapseTimestamps());
  } else {
    filter_ = MakeMotionFilter(stabType);
  }
}

SequenceStabilizer::~SequenceStabilizer() {
  progressCallback_ = nullptr;
  filter_.reset();
  gyroStabilizer_.reset();
}

int SequenceStabilizer::GyroType() const { return gyroRawData_ ? gyroRawData_->GetGyroType() : -1; }

double SequenceStabilizer::FilterTimeStep(StabType type) const {
  // A time-lapse uses the spacing of its own frames, which is 1.0 s when it has fewer than two
  // stamps.
  if (timelapseRawData_) return timelapseRawData_->GetSampleInterval();
  // Bullet time is given half the usual step: 40 steps per second of footage instead of 20.
  return type == kBulletTime ? 0.025 : 0.05;
}

std::vector<int64_t> SequenceStabilizer::TimelapseTimestamps() const {
  return timelapseRawData_ ? timelapseRawData_->GetTimestamps() : std::vector<int64_t>{};
}

std::shared_ptr<MotionFilterBase> SequenceStabilizer::MakeMotionFilter(StabType type) const {
  auto filter = std::make_shared<MotionFilter>();
  filter->Init(GyroType(), type, FilterTimeStep(type), TimelapseTimestamps());
  return filter;
}

std::shared_ptr<MotionFilterBase> SequenceStabilizer::GetFilter() {
  std::lock_guard<std::mutex> lock(mutex_);
  return filter_;
}

// --- Loading ------------------------------------------------------------------------

bool SequenceStabilizer::LoadData() {
  // Only a restore from the serialized buffer sets this flag; loading from samples leaves it
  // false.
  if (loadedFromBuffer_) return true;
  if (!serializedBuffer_ || serializedBuffer_->empty()) {
    std::vector<GyroSample> samples;
    // The samples are collected because CaculateData needs the whole clip at once, while the gyro
    // stabilizer sees it batch by batch.
    if (!LoadData(true, samples, false)) return false;
    CaculateData(samples);
    return true;
  }
  const size_t size = serializedBuffer_->size();
  LOG(INFO) << "load from serialized stabilizer buffer, size: " << size;
  {
    std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
    uint8_t* bytes = serializedBuffer_->data();
    // On failure the serialized buffer is kept, so a later call tries it again.
    if (gyroStabilizer_->loadFromBuffer(bytes, size) < 1) {
      LOG(ERROR) << "failed load from serialized buffer";
      return false;
    }
  }
  LOG(INFO) << "loaded from serialized stabilizer buffer, size: " << size
            << ", stab type: " << kor::Stabilizer::stabTypeName(stabType_.load())
            << ", filter type: " << kor::Stabilizer::filterTypeName(filterType_)
            << ", bidirection optimize: " << (bidirectionOptimize_ ? 1 : 0) << ", batch count: " << batchConsumeCount
            << ", stream mode: " << (gyroRawData_ && gyroRawData_->IsStreamMode() ? 1 : 0);
  // GetFilter locks mutex_ itself, so it has to run before the block below takes that lock;
  // std::mutex is not recursive.
  std::shared_ptr<MotionFilterBase> filter = GetFilter();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The restore covers the gyro stabilizer alone, so the filter must sample the restored
    // orientations again. Multi-batch mode uses one orientation for the clip and needs no
    // smoothing.
    if (!multiBatch_ && filter) FeedWholeSpan(*filter);
  }
  serializedBuffer_.reset();
  loadedFromBuffer_ = true;
  return true;
}

// Expects mutex_ to be held by the caller and adds gyroMutex_ for writing, so the orientations
// cannot change while the filter samples them.
void SequenceStabilizer::FeedWholeSpan(MotionFilterBase& filter) {
  std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
  const double start = gyroStabilizer_->getStartTime();
  const double end = gyroStabilizer_->getEndTime();
  LOG(INFO) << "feed to filter: " << std::fixed << std::setprecision(6) << start << "~" << end;
  filter.Feed(gyroStabilizer_, start, end);
}

bool SequenceStabilizer::LoadData(bool collectSamples, std::vector<GyroSample>& samples, bool fillRing) {
  const uint64_t n = gyroRawData_ ? gyroRawData_->Size() : 0;
  // No samples counts as success and leaves the orientations as they are. FixedGyroRawData reports
  // 0 once consumed, which is why Get2DImageRotationFixMatrix can call ReloadData on each query.
  if (n == 0) {
    LOG(ERROR) << "gyroRawData_->Size() is 0, something error!";
    return true;
  }
  // Without an explicit cache size, room is made for one orientation per sample, so early ones are
  // still there when the filter samples the clip afterwards.
  if (orientationCacheSize_ <= 0) {
    std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
    gyroStabilizer_->setMaxOrientations(static_cast<int>(n));
  }
  // Clears an earlier InterruptLoading; otherwise the first batch would stop the new load.
  stopLoading_ = false;
  samples.clear();
  uint64_t delivered = 0;
  double start = 0.0, end = 0.0;
  std::vector<int64_t> ringTimes;
  // A batch size of 0 asks for all samples in one batch, which multi-batch mode uses whatever
  // batchConsumeCount says.
  const bool ok = gyroRawData_->Consume(
      multiBatch_ ? 0 : batchConsumeCount, [&](const RawGyroItem* items, size_t count, size_t batch, bool& stop) {
        if (count > 0) {
          // The first batch fixes the start and each later one moves the end, so after the loop
          // they span all the samples delivered.
          if (batch == 0) start = static_cast<double>(items[0].timestamp) / 1000.0;
          end = static_cast<double>(items[count - 1].timestamp) / 1000.0;
        }
        // Locked per batch and not around the whole load, so queries and setters can get in
        // between two batches.
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested before anything is stored, so a batch that arrives after an interrupt is dropped
        // as a whole.
        if (stopLoading_) {
          stop = true;
          return;
        }
        if (collectSamples) {
          for (size_t i = 0; i < count; ++i) samples.push_back(ToSample(items[i]));
        }
        if (fillRing) {
          // Restarted for each batch: after the load it holds the stamps of the last batch only,
          // and those are what goes to the ring.
          ringTimes.clear();
          for (size_t i = 0; i < count; ++i) ringTimes.push_back(items[i].timestamp);
        }
        // The backward pass needs the full clip in memory. 20000 samples in batches of 8192 arrive
        // as 8192, 8192 and 3616, so whole stays false and only the forward pass runs.
        const bool whole = batch == 0 && count == n;
        if (!whole && batch == 0 && bidirectionOptimize_ && !multiBatch_ && batchConsumeCount != 0) {
          LOG(WARNING) << "bidirection optimize needs every gyro sample in one batch, loading forward only";
        }
        FeedGyroStabilizer(items, count, whole);
        delivered += count;
        // Runs with mutex_ held: a callback that calls GetFilter, SetStabType or another method
        // taking that lock would deadlock.
        if (progressCallback_) progressCallback_(delivered, n);
      });
  if (!ok) {
    LOG(ERROR) << "load gyro data error";
    return false;
  }
  // The filter is fed once, after the last batch, because it samples orientations over the full
  // span from start to end.
  if (!multiBatch_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filter_) {
      std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
      filter_->Feed(gyroStabilizer_, start, end);
    }
  }
  // Called with no lock held, since it takes mutex_ again through GetFilter.
  if (fillRing) GetGyroMatrixImmediately(ringTimes);
  return true;
}

bool SequenceStabilizer::ReloadData() {
  std::vector<GyroSample> none;
  // Nothing is collected here, so the main rotation and motion class keep their values; the ring
  // is filled instead.
  return LoadData(false, none, true);
}

void SequenceStabilizer::FeedGyroStabilizer(const RawGyroItem* items, size_t count, bool whole) {
  if (count == 0) return;
  std::vector<GyroSample> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = ToSample(items[i]);
  std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
  // Multi-batch mode hands over all samples together with the frame times in seconds, and the
  // stabilizer works on the clip as a set of frames.
  if (multiBatch_) {
    std::vector<double> frameTimes;
    for (int64_t s : TimelapseTimestamps()) frameTimes.push_back(static_cast<double>(s) / 1000.0);
    gyroStabilizer_->processFrames(samples, frameTimes, true);
  } else if (batchConsumeCount != 0) {
    // Batches must arrive in time order, as each sample continues from the state the one before it
    // left.
    for (const GyroSample& s : samples) gyroStabilizer_->feedForward(s);
    if (bidirectionOptimize_ && whole) {
      // Runs from the last sample to the first. Testing before the decrement takes effect in the
      // body lets the unsigned index reach 0 without wrapping.
      for (size_t i = samples.size(); i-- > 0;) gyroStabilizer_->feedBackward(samples[i]);
    }
  } else {
    // With batchConsumeCount 0 all samples come in one call, and process is told by the flag
    // whether to run both directions.
    gyroStabilizer_->process(samples, bidirectionOptimize_, false);
  }
}

void SequenceStabilizer::CaculateData(const std::vector<GyroSample>& samples) {
  // An empty list leaves the previous main rotation and motion class in place.
  if (samples.empty()) {
    LOG(ERROR) << "GyroData is empty";
    return;
  }
  const auto begin = std::chrono::steady_clock::now();
  // Used as the measured orientation when the type is kStabOff and stabSubType_ is 0.
  mainRotation_.mainRotation = kor::Stabilizer::GyroStabilizer::calcMainRotation(samples, GyroType());
  const Eigen::Quaterniond& m = mainRotation_.mainRotation;
  LOG(INFO) << "MainRotation xyzw: " << " " << m.x() << " " << m.y() << " " << m.z() << " " << m.w();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
  LOG(INFO) << "kor::Stabilizer::GyroStabilizer::calcMainRotation(...) stab type:" << GyroType()
            << " stabSubType:" << stabSubType_ << " time(ms):" << micros.count() / 1000;
  kor::Stabilizer::MotionTypeAnalyzer analyzer(samples, GyroType());
  analyzer.analyze(samples);
  mainRotation_.motionClass = analyzer.dominantMotionType();
}

bool SequenceStabilizer::CaculateMainRotationQuaternion(const std::shared_ptr<GyroRawData>& gyro) {
  // Only samples held in a buffer can be read here; a live source fails the cast and is reported
  // like a null pointer.
  auto fixed = std::dynamic_pointer_cast<FixedGyroRawData>(gyro);
  if (!fixed) {
    LOG(ERROR) << "gyroRawData_ is nullptr!";
    return false;
  }
  // A copy of the pointer, so the buffer outlives a Consume that resets the accessor's own pointer
  // meanwhile.
  const std::shared_ptr<RawGyroDataBuffer> buffer = fixed->GetBuffer();
  if (!buffer) {
    LOG(ERROR) << "RawGyroDataBuffer is nullptr!";
    return false;
  }
  std::vector<GyroSample> samples;
  const bool ok = buffer->ConsumeClear(
      0,
      [&](const RawGyroItem* items, size_t count, bool&) {
        for (size_t i = 0; i < count; ++i) samples.push_back(ToSample(items[i]));
      },
      false);
  if (!ok) {
    LOG(ERROR) << "load gyro data error";
    return false;
  }
  CaculateData(samples);
  return true;
}

void SequenceStabilizer::GetGyroMatrixImmediately(const std::vector<int64_t>& timestampsMs) {
  std::shared_ptr<MotionFilterBase> filter = GetFilter();
  if (!filter) {
    LOG(ERROR) << "Filter is empty!";
    return;
  }
  const int kind = filter->GetFilterKind();
  // Kind 2, the file filter, can answer these times now, so its results are stored. Kind 1 stores
  // nothing and is no error.
  if (kind == 2) {
    std::vector<CircularQueue::Item> items;
    items.reserve(timestampsMs.size());
    for (int64_t t : timestampsMs) {
      const double time = static_cast<double>(t);
      items.push_back({t, GetCorrectionQuaternion(time), GetFilteredQuaternion(time)});
    }
    // Pushed in one call under one lock, so a reader sees either none or all of the new pairs.
    timedQuaternions_.PushAll(items);
  } else if (kind != 1) {
    LOG(ERROR) << "Inner Filter type error.";
  }
}

// --- Queries ----------------------------------------------------------------------

std::vector<glm::quat> SequenceStabilizer::GetMultipleStabilizerQuaternions(const std::vector<double>& timesMs) {
  if (timesMs.empty()) return {};
  // Read once, so all times of this call are handled as one type even if SetStabType runs
  // meanwhile.
  const StabType stabType = stabType_.load();
  std::vector<Eigen::Quaterniond> q(timesMs.size(), Eigen::Quaterniond::Identity());
  if (multiBatch_) {
    Eigen::Quaterniond one = Eigen::Quaterniond::Identity();
    // In multi-batch mode the lookup value is a frame index, not a time: 101 stamps give 50, the
    // middle frame.
    const double at = static_cast<double>(timelapseRawData_ ? timelapseRawData_->Size() / 2 : 0);
    {
      std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
      gyroStabilizer_->getQuaternion(one, at);
    }
    std::fill(q.begin(), q.end(), one);
  } else if (stabType == kStabOff) {
    // With another sub-type the orientations stay identity.
    if (stabSubType_ == 0) std::fill(q.begin(), q.end(), mainRotation_.mainRotation);
  } else {
    std::vector<double> g(timesMs.size());
    const double first = static_cast<double>(GetGyroFirstFrameTimestamp());
    // Video time in milliseconds becomes camera time in seconds: first frame at 5000 and time 40
    // give 5.04.
    for (size_t i = 0; i < timesMs.size(); ++i) g[i] = (first + timesMs[i]) / 1000.0;
    int32_t status;
    {
      // A shared lock lets several queries read at once, while loading and feeding, which lock
      // exclusively, still wait for them.
      std::shared_lock<std::shared_mutex> gyroLock(gyroMutex_);
      status = gyroStabilizer_->getQuaternions(g, q);
    }
    // A failed lookup answers identity for each time, so callers still get one entry per input.
    if (status != 0 || q.size() != timesMs.size()) {
      LOG(ERROR) << "failed get quaternions, timestamp: " << g[0] << "s";
      return std::vector<glm::quat>(timesMs.size(), glm::quat(1, 0, 0, 0));
    }
  }
  std::shared_ptr<MotionFilterBase> filter = GetFilter();
  const bool bulletTime = stabType == kBulletTime || stabType == kBulletTime_Offline ||
                          stabType == kBulletTimeZDirectional;
  // MotionFilter creates no footage filter for these types, so the view is turned here from the
  // heading of each orientation. The half turn about z is the one GetSmoothedFootageOrient applies
  // to smoothed types.
  if (bulletTime && (!filter || !filter->IsInited())) {
    const Eigen::Quaterniond halfTurnZ(0, 0, 0, 1);
    for (Eigen::Quaterniond& qi : q) {
      const Eigen::Matrix3d m = qi.toRotationMatrix();
      const Eigen::Quaterniond h(kor::headingRotation(m.row(2).transpose(), true));
      qi = qi * h * halfTurnZ;
    }
  }
  std::vector<glm::quat> result(q.size());
  for (size_t i = 0; i < q.size(); ++i) result[i] = InverseRenderFrame(q[i]);
  return result;
}

glm::quat SequenceStabilizer::GetFilteredQuaternion(double t) {
  const std::vector<glm::quat> one = GetMultipleStabilizerQuaternions({t});
  return one.empty() ? glm::quat(1, 0, 0, 0) : one[0];
}

glm::quat SequenceStabilizer::GetCorrectionQuaternion(double t) {
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  if (multiBatch_) {
    // one orientation for the whole clip: no correction
  } else if (stabType_.load() == kStabOff) {
    // The unsigned cast folds two tests into one: -1 becomes a huge value, so only sub-types 0 and
    // 1 pass.
    if (static_cast<unsigned>(stabSubType_) <= 1u) q = mainRotation_.stabOffRotation;
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    // Held under mutex_ for the whole query, so setters that smooth the path again cannot run in
    // the middle of it.
    if (filter_) q = filter_->GetSmoothedFootageOrient(gyroStabilizer_, (GetGyroFirstFrameTimestamp() + t) / 1000.0);
  }
  return InverseRenderFrame(q);
}

glm::quat SequenceStabilizer::GetStabilizerQuaternion(double t) {
  std::shared_ptr<MotionFilterBase> filter = GetFilter();
  // A live source with the file filter answers from the ring filled during loading, with the time
  // cut to whole milliseconds. Other cases compute the pair directly.
  if (gyroRawData_ && gyroRawData_->GetRawDataType() == 1 && filter && filter->GetFilterKind() == 2) {
    glm::quat out;
    return timedQuaternions_.GetQuat(out, static_cast<int64_t>(t));
  }
  // Quaternion products do not commute: the correction stays on the left, matching first times
  // second in CircularQueue.
  return GetCorrectionQuaternion(t) * GetFilteredQuaternion(t);
}

cv::Mat SequenceStabilizer::Get2DImageRotationFixMatrix(double t, int width, int height) {
  if (!hasFisheyeRotation_) {
    LOG(ERROR) << "get 2d image rotation fix matrix needs set fisheye rotation";
    return cv::Mat();
  }
  // Takes in samples not consumed yet, since this query may come before any other load.
  ReloadData();
  if (!gyroStabilizer_) return cv::Mat();
  // The middle frame's index in multi-batch mode, otherwise seconds on the camera clock, as in
  // GetMultipleStabilizerQuaternions.
  const double at = multiBatch_ ? static_cast<double>(timelapseRawData_ ? timelapseRawData_->Size() / 2 : 0)
                                : (static_cast<double>(GetGyroFirstFrameTimestamp()) + t) / 1000.0;
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  int32_t status = 0;
  {
    std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
    status = gyroStabilizer_->getQuaternion(q, at);
  }
  if (status != 0) {
    LOG(ERROR) << "failed get smooth quatinion: " << status;
    return cv::Mat();
  }
  const glm::quat f = fisheyeRotation_;
  // Copied by name with w first; glm and Eigen store the components in their own orders.
  const Eigen::Quaterniond fisheye(f.w, f.x, f.y, f.z);
  const Eigen::Matrix<double, 2, 3> m = kor::Stabilizer::rotationFixMatrix2D(fisheye * q, width, height);
  cv::Mat out(2, 3, CV_64F);
  // Copied element by element because Eigen stores this matrix by columns and cv::Mat by rows.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) out.at<double>(r, c) = m(r, c);
  return out;
}

double SequenceStabilizer::VideoTimeToGyroTime(double t) {
  if (timelapseRawData_) {
    // The stamp is on the camera clock, so the first frame's time is taken off here and
    // GetGyroTime can add it back for both kinds of footage.
    t = timelapseRawData_->SystemTimestampFromVideoPts(t) - static_cast<double>(GetGyroFirstFrameTimestamp());
  }
  const double d = static_cast<double>(gyroDelayTime);
  if (exposureRawData_) {
    // Moves the time back by half the exposure, converted from seconds to milliseconds: delay 4, t
    // 1000 and exposure 0.01 give 4 - 5 + 1000 = 999. A missing exposure sample reads as 0.0 and
    // shifts nothing.
    return d - exposureRawData_->GetExposureTime(static_cast<int64_t>(d + t)) * 0.5 * 1000.0 + t;
  }
  return d + t;
}

double SequenceStabilizer::GetGyroTime(double videoTimeMs) {
  return VideoTimeToGyroTime(videoTimeMs) + static_cast<double>(GetGyroFirstFrameTimestamp());
}

// --- Serialized state --------------------------------------------------------------

void SequenceStabilizer::SetSerializedStabilizerBuffer(std::shared_ptr<std::vector<uint8_t>> buffer) {
  serializedBuffer_ = std::move(buffer);
  // An empty buffer is only logged; LoadData then falls back to the raw samples.
  if (!serializedBuffer_ || serializedBuffer_->empty()) LOG(ERROR) << "Stabilizer Buffer is empty!";
}

bool SequenceStabilizer::GetSerializedStabilizerBuffer(std::shared_ptr<std::vector<uint8_t>>& out) {
  std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
  uint8_t* bytes = nullptr;
  const int32_t length = gyroStabilizer_->saveToBuffer(bytes);
  if (length < 1) return false;
  // The bytes belong to the gyro stabilizer, so they are copied before releaseBuffer gives them
  // back. When nothing was saved, out is left untouched.
  auto copy = std::make_shared<std::vector<uint8_t>>(bytes, bytes + length);
  gyroStabilizer_->releaseBuffer(bytes);
  out = std::move(copy);
  LOG(INFO) << "StabilizerBuffer size:" << length;
  return true;
}

bool SequenceStabilizer::IsValidSerializedStabilizerBuffer(const std::shared_ptr<std::vector<uint8_t>>& buffer) {
  if (!buffer || buffer->empty()) return false;
  uint8_t* bytes = buffer->data();
  return gyroStabilizer_->isValidBuffer(bytes, buffer->size());
}

void SequenceStabilizer::InterruptLoading() {
  // No lock is taken, so the request gets through while a batch holds mutex_. The flag stops the
  // next batch, and the calls below reach sources that are still reading.
  stopLoading_ = true;
  if (auto gyro = gyroRawData_) gyro->Interrupt();
  if (auto exposure = exposureRawData_) exposure->Interrupt();
  if (auto timelapse = timelapseRawData_) timelapse->Interrupt();
}

// --- Configuration -----------------------------------------------------------------

void SequenceStabilizer::SetStabType(StabType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unchanged type returns before the costly rebuild and leaves version_ as it was.
  if (type == stabType_.load()) return;
  LOG(INFO) << "set stab type: " << kor::Stabilizer::stabTypeName(type);
  stabType_ = type;
  auto old = std::dynamic_pointer_cast<MotionFilter>(filter_);
  // A sliding-window filter stays in place; the new type then affects only the queries that read
  // stabType_.
  if (filter_ && !old) {
    LOG(ERROR) << "Filter is not MotionFilter. Its not supported except MotinFilter currently.";
  } else {
    if (!filter_) LOG(INFO) << "Previous MotionFilter is empty!, Note: RealTime GyroData must be File.";
    std::shared_ptr<MotionFilterBase> next = MakeMotionFilter(type);
    if (old) {
      if (!old->offset_.empty()) next->SetSourceOffset(old->offset_);
      // kNoFovAdjust marks a view that was never set, so the new filter keeps its own default in
      // that case.
      if (old->sphereRadius_ != MotionFilterBase::kNoFovAdjust) {
        next->SetGyroFilterRenderFovAdjust(old->sphereRadius_, old->distance_, old->fov_, old->heightWidthRatio_);
      }
    }
    // Fed before it is published below, so no reader gets a filter without samples.
    FeedWholeSpan(*next);
    // Readers copy the pointer under the lock, so the old filter lives on
    // until their query ends.
    filter_ = std::move(next);
  }
  ++version_;
  PrintInfo();
}

void SequenceStabilizer::SetMultiBatch(bool on) {
  LOG(INFO) << "multi batch: " << (on ? 1 : 0);
  multiBatch_ = on;
  // Multi-batch mode needs the time-lapse stamps as frame times, so without them the flag is
  // switched back off.
  if (on && !timelapseRawData_) {
    LOG(ERROR) << "only work with still timelapse video";
    multiBatch_ = false;
    return;
  }
  LOG(INFO) << "------------------ SetMultiBatch Begin ------------------";
  LOG(INFO) << "multiBatch_:" << (multiBatch_ ? 1 : 0);
  LOG(INFO) << "------------------ SetMultiBatch End ------------------";
  PrintInfo();
}

void SequenceStabilizer::SetBatchConsumeCount(uint64_t count) {
  batchConsumeCount = count;
  PrintInfo();
}

void SequenceStabilizer::SetBidirectionOptimize(bool on) {
  bidirectionOptimize_ = on;
  PrintInfo();
}

void SequenceStabilizer::SetOrientationCacheSize(int count) {
  orientationCacheSize_ = count;
  // Zero or less changes nothing now and lets the next load size the cache by the sample count.
  if (count > 0) {
    std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
    gyroStabilizer_->setMaxOrientations(count);
  }
}

int SequenceStabilizer::GetOrientationCacheSize() {
  std::lock_guard<std::shared_mutex> gyroLock(gyroMutex_);
  return gyroStabilizer_->getMaxOrientations();
}

void SequenceStabilizer::SetSourceOffset(const std::string& offset) {
  LOG(INFO) << "---------------- SetSourceOffset -----------------------";
  LOG(INFO) << "new offset:" << offset;
  LOG(INFO) << "-----------------SetSourceOffset end ----------------------";
  PrintInfo();
  std::lock_guard<std::mutex> lock(mutex_);
  // The filter smooths its path again inside this call, so queries for the correction wait on
  // mutex_ until it is done.
  if (filter_) filter_->SetSourceOffset(offset);
  ++version_;
}

void SequenceStabilizer::SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double camVerticalFovRad,
                                                      double heightOverWidth) {
  LOG(INFO) << "------------------ SetGyroFilterRenderFovAdjust ---------------------";
  LOG(INFO) << "sphereRadius:" << sphereRadius;
  LOG(INFO) << " distance:" << distance;
  LOG(INFO) << " camVerticalFovRad:" << camVerticalFovRad;
  LOG(INFO) << " height/width:" << heightOverWidth;
  LOG(INFO) << "------------------SetGyroFilterRenderFovAdjust end ---------------------";
  PrintInfo();
  std::lock_guard<std::mutex> lock(mutex_);
  if (filter_) filter_->SetGyroFilterRenderFovAdjust(sphereRadius, distance, camVerticalFovRad, heightOverWidth);
  ++version_;
}

void SequenceStabilizer::SetStabilizerMatrixByOffsetWhenDisableStab(const std::string& offset) {
  CHECK(!(offset.empty()));
  // Takes effect only while the type is kStabOff, through GetCorrectionQuaternion.
  mainRotation_.stabOffRotation = kor::offsetRotation(offset);
  ++version_;
}

void SequenceStabilizer::SetFisheyeRotationMatrix(const glm::mat4& m) {
  fisheyeRotation_ = glm::quat_cast(m);
  hasFisheyeRotation_ = true;
}

void SequenceStabilizer::SetDurationForSlidingWindowFilter(int windowSize, int windowStep) {
  // Window settings mean nothing to a MotionFilter, so with one the call ends silently.
  auto sliding = std::dynamic_pointer_cast<SlidingWindowFilterBase>(GetFilter());
  if (!sliding) return;
  auto live = std::dynamic_pointer_cast<RealTimeSlidingWindowFilter>(sliding);
  if (!live) {
    LOG(ERROR) << "SlidingWindowFilter type error.";
    return;
  }
  live->SetWindowSize(static_cast<uint32_t>(windowSize));
  live->SetWindowStep(static_cast<uint32_t>(windowStep));
}

double SequenceStabilizer::CheckLookUpRate(double t, const float direction[3]) {
  auto filter = std::dynamic_pointer_cast<MotionFilter>(GetFilter());
  if (!filter) {
    LOG(ERROR) << "MotionFilter is empty!";
    return 0.0;
  }
  // Despite its name, t is passed on as an angle in radians and not as a time.
  return filter->GetLookUpRate(t, direction);
}

// Locking mutex_ here would deadlock SetStabType, which calls this while holding it.
void SequenceStabilizer::PrintInfo() {
  // Called with or without mutex_ held: reads the filter pointer as is.
  const std::shared_ptr<MotionFilterBase>& filter = filter_;
  LOG(INFO) << "------------------ SequenceStabilizer Paramater ------------------";
  LOG(INFO) << "StabilizerType:" << kor::Stabilizer::stabTypeName(stabType_.load());
  LOG(INFO) << "filterType:" << kor::Stabilizer::filterTypeName(filterType_);
  // A MotionFilter for still or bullet-time footage exists but has no footage filter, so it prints
  // as empty too.
  LOG(INFO) << "filter is empty? :" << (filter && filter->IsInited() ? "not empty" : "empty");
  LOG(INFO) << "bidirectionOptimize:" << YesNo(bidirectionOptimize_);
  LOG(INFO) << "multiBatch_:" << YesNo(multiBatch_);
  LOG(INFO) << "batchConsumeCount:" << batchConsumeCount;
  LOG(INFO) << "Gyro Data is empty? : " << (gyroRawData_ ? "not empty" : "empty");
  LOG(INFO) << "GyroType:" << kor::Stabilizer::gyroTypeName(GyroType());
  LOG(INFO) << "GyroSourceType:" << (gyroRawData_ && gyroRawData_->GetRawDataType() == 1 ? "realTime" : "file");
  LOG(INFO) << "------------------ SequenceStabilizer Paramater end ------------------";
}

}  // namespace zetrender
