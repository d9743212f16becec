/*
 * Alternates between searching a panorama for a salient target and following the one found, and
 * records a view orientation for each followed frame. analyzeFrame is the switch: tracking_
 * selects the mode, a successful search and start open sequence_, and endSequence closes it and
 * returns to searching. viewMatrix_ carries the view from one followed frame to the next, while
 * reference_ supplies the heading that both modes measure against. init has to succeed before
 * frames are taken, and finish has to run before the record is read, or a sequence still being
 * followed is absent from it.
 */
#include "vortra/tracker/saliency_target_analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/gtc/quaternion.hpp>
#include <opencv2/imgproc.hpp>

#include "RenderModel/PlaneStitchingRenderModel.h"
#include "detection/saliency_detector.h"
#include "llog/llog.h"
#include "staple/staple_tracker.h"
#include "utilities/path_resolver.h"
#include "vortra/model/tracker_controller.h"
#include "vortra/rendering/render_base.h"

namespace atelier {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The renderer's read-back (RGBA) as the BGR picture the networks and the
// tracker take; empty when nothing was drawn.
cv::Mat DrawBgr(RenderBase& render) {
  cv::Mat rgba, bgr;
  if (!render.renderToImage(rgba) || rgba.empty()) return cv::Mat();
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

// Both renderers are configured here, so the search and tracking pictures differ in size but share
// the same lens offset, file layout and stabilizer.
RenderConfig ConfigOf(const AnalyzerOptions& options, int width, int height,
                      const std::shared_ptr<zetrender::Stabilizer>& stabilizer) {
  RenderConfig config;
  config.offset = options.offset;
  config.width = width;
  config.height = height;
  config.dualFile = options.dualFile;
  config.stabilizer = stabilizer;
  return config;
}

// The cast to mat3 drops any translation, leaving the rotation. The order stored is x, y, z, w,
// whereas glm's quaternion constructor takes w first.
std::array<float, 4> OrientationOf(const glm::mat4& view) {
  const glm::quat q = glm::quat_cast(glm::mat3(view));
  return {{q.x, q.y, q.z, q.w}};
}

}  // namespace

std::string saliencyModelPath() {
  const char* value = std::getenv("KOR_SALIENCY_MODEL");
  // A variable that is set but empty counts as unset and falls through to the data folder.
  if (value != nullptr && *value != '\0') return value;
  return util::PathResolver::GetSaliencyModelFile().toLocal8Bit().toStdString();
}

SaliencyTargetAnalyzer::SaliencyTargetAnalyzer() = default;

SaliencyTargetAnalyzer::~SaliencyTargetAnalyzer() {
  // The tracking renderer's environment goes before the search one's.
  trackRender_.reset();
  searchRender_.reset();
}

bool SaliencyTargetAnalyzer::init(const AnalyzerOptions& options) {
  options_ = options;
  const std::string model = saliencyModelPath();
  if (model.empty()) return false;
  auto detector = std::make_shared<bva::MNNFcnSaliencyDetector>(model, cv::Size(kSearchWidth, kSearchHeight),
                                                                 options.saliencyThreshold, 0);
  if (detector->open() != 0) return false;
  detector_ = detector;
  // Without a lead result (nothing processed) the reference heading is the
  // controller's identity everywhere.
  reference_ = std::make_shared<QuatTrackerController>(options.leadDirection ? options.leadDirection->sequences
                                                                             : TracksList());
  // The record is made last because analyzeFrame takes a null core_ to mean that init has not
  // succeeded.
  core_ = std::make_shared<VortraCore>();
  core_->frame_width = kSearchWidth;
  core_->frame_height = kSearchHeight;
  return true;
}

void SaliencyTargetAnalyzer::analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) {
  if (!group) {
    LOG(WARNING) << "Analyze empty frame!!!";
    return;
  }
  if (!core_) return;
  if (tracking_) {
    glm::mat4 view = viewMatrix_;
    if (!trackTarget(group, &view)) {
      // The failed frame adds no sample, so the sequence ends at the last frame that was followed.
      endSequence();
      return;
    }
    append(time, view);
    // The sample is appended before this test, so the one that passes the limit still belongs to
    // the sequence. With a limit of 10000 ms, a span of 10000 goes on and one of 10033 ends it.
    if (sequence_->ss.back()->t - sequence_->ss.front()->t > options_.maxSequenceDuration) {
      endSequence();
    } else if (yawDifference(viewMatrix_, reference_->getViewMatrix(time)) >
               static_cast<float>(options_.maxYawDeviation)) {
      endSequence();
    }
    return;
  }
  // Counting from 0, frames 0, 5, 10 and so on are searched. A found target resets the counter,
  // and followed frames do not advance it, so the first frame after a sequence, or after a failed
  // start, is searched at once.
  const int64_t n = frameCounter_++;
  if (n % kSearchInterval != 0) return;
  referenceMatrix_ = reference_->getViewMatrix(time);
  cv::Rect2d box;
  if (!searchTarget(group, referenceMatrix_, &box)) return;
  targetBox_ = box;
  frameCounter_ = 0;
  releaseSearch();
  // The box was found in a panorama already turned by the reference, so its view is relative to
  // that. A world direction passes through referenceMatrix_ first, then through the box's view;
  // swapping the factors would aim elsewhere.
  const glm::mat4 view = viewOfSearchBox(targetBox_) * referenceMatrix_;
  if (!startTracking(group, view, targetBox_)) return;
  tracking_ = true;
  sequence_ = std::make_shared<TracksObject>();
  // The id follows from the number of sequences kept so far. One dropped for being too short never
  // enters the list, so the next sequence takes the same id again.
  sequence_->ti = static_cast<int32_t>(core_->sequences.size()) + kFirstSaliencyTrackId;
  sequence_->st = time;
  // The starting view is the first sample. A followed sequence therefore always has one, which the
  // front and back reads above depend on.
  append(time, view);
}

void SaliencyTargetAnalyzer::finish() {
  if (tracking_) endSequence();
}

void SaliencyTargetAnalyzer::append(int64_t time, const glm::mat4& view) {
  auto state = std::make_shared<ObjectState>();
  state->t = time;
  state->o = OrientationOf(view);
  sequence_->ss.push_back(std::move(state));
  // Keeps viewMatrix_ equal to the newest sample's view: the next frame is drawn from it, and the
  // heading check compares it with the reference.
  viewMatrix_ = view;
}

void SaliencyTargetAnalyzer::endSequence() {
  tracking_ = false;
  releaseTracking();
  // Moving the pointer out leaves sequence_ null, ready for the next target.
  TracksObjectPtr sequence = std::move(sequence_);
  if (!sequence || sequence->ss.empty()) return;
  sequence->et = sequence->ss.back()->t;
  sequence->tsc = static_cast<int32_t>(sequence->ss.size());
  // A sequence from 1000 to 3000 ms is kept; one from 1000 to 2966 ms is discarded here.
  if (sequence->et - sequence->st >= kShortestSequence) core_->sequences.push_back(std::move(sequence));
}

bool SaliencyTargetAnalyzer::searchTarget(const std::shared_ptr<kor::VideoSampleGroup>& group,
                                          const glm::mat4& reference, cv::Rect2d* box) {
  if (!searchRender_) {
    auto render = std::make_shared<FlatRender>();
    if (!render->init(ConfigOf(options_, kSearchWidth, kSearchHeight, stabilizer_))) return false;
    // Stored only once init has succeeded, so a renderer that failed is made afresh at the next
    // search.
    searchRender_ = render;
  }
  if (!searchRender_->updateFrameGroup(group)) return false;
  // Turned by the reference view, the panorama's centre holds what lies
  // ahead along the reference heading.
  searchRender_->model()->SetModelRotation(reference);
  const cv::Mat image = DrawBgr(*searchRender_);
  if (image.empty()) return false;
  std::vector<bva::SalientRegion> regions;
  if (detector_->detect(image, true, regions) != 0) return false;
  return chooseTarget(regions, box);
}

bool SaliencyTargetAnalyzer::startTracking(const std::shared_ptr<kor::VideoSampleGroup>& group,
                                           const glm::mat4& view, const cv::Rect2d& target) {
  if (!trackRender_) {
    auto render = std::make_shared<SphericalRender>();
    if (!render->init(ConfigOf(options_, kTrackWidth, kTrackHeight, stabilizer_))) return false;
    render->setFov(kTrackFov);
    render->setDistance(kTrackDistance);
    trackRender_ = render;
  }
  if (!trackRender_->updateFrameGroup(group)) return false;
  trackRender_->setViewMatrix(view);
  const cv::Mat image = DrawBgr(*trackRender_);
  if (image.empty()) return false;
  // The view already faces the target's centre, so the box keeps its size in search pixels and
  // only its position changes.
  const cv::Rect2d box = trackerBoxOf(target);
  auto staple = std::make_shared<bva::StapleTracker>();
  staple_ = staple;
  if (staple->init(image, box) != 0) return false;
  trackBox_ = box;
  return true;
}

bool SaliencyTargetAnalyzer::trackTarget(const std::shared_ptr<kor::VideoSampleGroup>& group, glm::mat4* view) {
  if (!trackRender_ || !staple_) return false;
  if (!trackRender_->updateFrameGroup(group)) return false;
  trackRender_->setViewMatrix(*view);
  const cv::Mat image = DrawBgr(*trackRender_);
  if (image.empty()) return false;
  if (staple_->track(image, trackBox_) != 0) return false;
  // The box's centre as fractions of the picture: a box at x 300, y 140, 80 wide and 40 high gives
  // u = 340 / 640 = 0.53125 and v = 160 / 320 = 0.5. Unprojecting that point gives the direction
  // the new view faces.
  const float u = static_cast<float>((trackBox_.x + trackBox_.width / 2) / kTrackWidth);
  const float v = static_cast<float>((trackBox_.y + trackBox_.height / 2) / kTrackHeight);
  *view = directionToViewMatrix(trackRender_->unprojectPoint(u, v));
  return true;
}

void SaliencyTargetAnalyzer::releaseSearch() { searchRender_.reset(); }

void SaliencyTargetAnalyzer::releaseTracking() { trackRender_.reset(); }

bool SaliencyTargetAnalyzer::chooseTarget(const std::vector<bva::SalientRegion>& regions, cv::Rect2d* box) {
  const bva::SalientRegion* best = nullptr;
  for (const bva::SalientRegion& region : regions) {
    const double cx = region.box.x + region.box.width / 2, cy = region.box.y + region.box.height / 2;
    const bool inside = cx >= kSearchWidth / 4 && cx < kSearchWidth * 3 / 4 && cy >= kSearchHeight / 4 &&
                        cy < kSearchHeight * 3 / 4;
    // Boxes outside the window do not compete: a score of 0.9 centred at x 100 loses to 0.6 at the
    // panorama's centre.
    if (inside && (!best || region.score > best->score)) best = &region;
  }
  // The negated comparison refuses a score of exactly 0.5, and also NaN.
  if (!best || !(best->score > kMinScore)) return false;
  *box = best->box;
  return true;
}

cv::Rect2d SaliencyTargetAnalyzer::trackerBoxOf(const cv::Rect2d& target) {
  // A target of 100 x 60 is placed at x = 270, y = 130.
  return cv::Rect2d((kTrackWidth - target.width) / 2, (kTrackHeight - target.height) / 2, target.width,
                    target.height);
}

glm::mat4 SaliencyTargetAnalyzer::viewOfSearchBox(const cv::Rect2d& box) {
  // The panorama's width spans a full turn and its height half a turn. A centre at (624, 208)
  // gives an azimuth of 1.5 pi and a polar angle of 0.5 pi.
  const double azimuth = (box.x + box.width / 2) / kSearchWidth * 2 * kPi;
  const double polar = (box.y + box.height / 2) / kSearchHeight * kPi;
  return directionToViewMatrix(anglesToDirection(static_cast<float>(azimuth), static_cast<float>(polar)));
}

float SaliencyTargetAnalyzer::yawDifference(const glm::mat4& a, const glm::mat4& b) {
  // A view matrix is the inverse of the camera's rotation: its transpose
  // carries the forward axis onto the look direction.
  const glm::vec3 fa = glm::normalize(glm::transpose(glm::mat3(a)) * glm::vec3(0, 0, -1));
  const glm::vec3 fb = glm::normalize(glm::transpose(glm::mat3(b)) * glm::vec3(0, 0, -1));
  const double la = std::hypot(fa.x, fa.z), lb = std::hypot(fb.x, fb.z);
  // A view at a pole has no heading (what is left is rounding).
  if (!(la > 1e-5) || !(lb > 1e-5)) return 0.0f;
  // Rounding can push the cosine just past 1, where acos returns NaN, hence the clamp. The result
  // lies between 0 and 180 and does not tell left from right: looks along -z and +x have a cosine
  // of 0 and are 90 degrees apart.
  const double c = std::max(-1.0, std::min(1.0, (double(fa.x) * fb.x + double(fa.z) * fb.z) / (la * lb)));
  return static_cast<float>(std::acos(c) * 180 / kPi);
}

}  // namespace atelier
