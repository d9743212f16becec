// Raw photo exports of the export thread: one camera DNG stitched into a
// DNG panorama (type 4). The file's Bayer mosaic (lenses one above the
// other) is white-balanced, blended by the raw template blender into an
// equirectangular mosaic, the balance undone, and the panorama written back
// into the file's own DNG container.
#include <cmath>

#include <QFileInfo>

#include <glm/glm.hpp>

#include "Source/ImageAsset.h"
#include "Stabilization/Stabilizer.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "isp/white_balance/white_balance.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/render_model_factory.h"
#include "models/runnable_exporter.h"
#include "models/stabilizer_registry.h"
#include "utilities/offset_utils.h"
#include "utilities/output_metadata_writer.h"

namespace atelier {

namespace {

constexpr float kPi = 3.14159265358979f;

std::string Local(const QString& path) { return path.toLocal8Bit().toStdString(); }

// The yaw-pitch-roll rotation (Y, X, Z order) as four columns of four.
glm::mat4 YawPitchRoll(float yaw, float pitch, float roll) {
  // Radians. The vectors are columns, so m[0], m[1] and m[2] are the images of x, y and z. For
  // (kPi / 2, -kPi / 2, 0) they come out, up to rounding, as (0, 0, -1), (-1, 0, 0) and (0, 1, 0).
  const float c1 = std::cos(yaw), s1 = std::sin(yaw);
  const float c2 = std::cos(pitch), s2 = std::sin(pitch);
  const float c3 = std::cos(roll), s3 = std::sin(roll);
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(c1 * c3 + s1 * s2 * s3, c2 * s3, c1 * s2 * s3 - s1 * c3, 0.0f);
  m[1] = glm::vec4(s1 * s2 * c3 - c1 * s3, c2 * c3, c1 * s2 * c3 + s1 * s3, 0.0f);
  m[2] = glm::vec4(s1 * c2, -s2, c1 * c2, 0.0f);
  m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  return m;
}

}  // namespace

// The projection layout counts only for capture kind 0; any other kind gets 0 whatever the task
// asks for.
int RunnableExporter::rawBlenderLayout(int capture_kind, int projection_layout) {
  if (capture_kind != 0) return 0;
  return projection_layout == 2 ? 9 : 7;
}

// Returns an empty string when the layout is not known. The flag starts as true, so only an
// explicit false from DngOffsetForPicture rejects the offset; blendingDng asks for it to tell that
// case from other failures.
std::string RunnableExporter::convertOffsetForRawBlending(zetrender::CameraModel camera, const std::string& offset,
                                                          bool* known) {
  bool raw_layout = true;
  std::string out = KorvaMetadata::DngOffsetForPicture(camera, offset, &raw_layout);
  if (known) *known = raw_layout;
  return raw_layout ? out : std::string();
}

// Writes `rotation` only on success, so on false the caller's matrix is as it was.
bool RunnableExporter::getRawStabilizationMatrix(const std::string& path, cv::Mat& rotation) {
  const auto metadata = MetadataCache::Instance().TryGet(QString::fromLocal8Bit(path.c_str()), true);
  // The cast gives null for a cached asset that is no ImageAsset. That case and a cache miss both
  // fall through to parsing the file directly.
  auto asset = metadata ? std::dynamic_pointer_cast<zetrender::ImageAsset>(metadata->GetAsset()) : nullptr;
  if (!asset) {
    asset = std::make_shared<zetrender::ImageAsset>(path);
    if (!asset->Parse(285)) asset.reset();
  }
  if (!asset) return false;
  const auto stabilizer = StabilizerRegistry::Instance().GetOrCreate(asset);
  if (!stabilizer) return false;
  const glm::mat4 o = stabilizer->GetStabilizerMatrix(0.0);
  // a and b are inverse to each other: a sends x, y, z to -z, -x, y, and b sends those back to x,
  // y, z. So b * o * a is the stabilizer's rotation expressed in other axes, and an identity o
  // stays the identity. Changing one of the two angle triples alone would add a fixed turn to each
  // panorama.
  const glm::mat4 a = YawPitchRoll(kPi / 2, -kPi / 2, 0.0f);
  const glm::mat4 b = YawPitchRoll(-kPi / 2, 0.0f, -kPi / 2);
  const glm::mat4 f = b * o * a;
  rotation.create(3, 3, CV_32F);
  // glm indexes column first and cv::Mat row first, so this copy transposes the upper 3x3 part.
  // For a pure rotation the transpose is the inverse.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rotation.at<float>(i, j) = f[i][j];  // row i: column i of F
  return true;
}

// Returns null when the blender has no implementation. renderSingleDng calls this before it reads
// the DNG, so that failure costs no file read.
std::shared_ptr<kor::TemplateBlender> RunnableExporter::makeRawBlender(const KorvaMetadata& metadata) const {
  auto blender = std::make_shared<kor::TemplateBlender>(13, rawBlenderLayout(metadata.capture_kind_,
                                                                              task_->projection_layout));
  if (!blender->implementation()) {
    LOG(VERBOSE) << "failed to create blender for raw stitching.";
    return nullptr;
  }
  return blender;
}

// Replaces the image in `dng` only as the last step; each return of false leaves the container's
// image unset by this method.
bool RunnableExporter::blendingDng(const std::shared_ptr<zuv::Dng>& dng, const std::shared_ptr<KorvaMetadata>& metadata,
                                   const std::shared_ptr<kor::TemplateBlender>& blender) {
  if (!dng || !metadata || !blender) {
    LOG(VERBOSE) << "params for blending dng is invalid.";
    return false;
  }
  // Success with the image untouched: renderSingleDng then writes the mosaic to the target as it
  // was read.
  if (metadata->IsLensType34or35()) return true;  // one lens: nothing to stitch
  const std::string offset = metadata->GetOffset();
  const std::string path = metadata->GetAsset() ? metadata->GetAsset()->GetPath() : std::string();
  if (offset.empty()) {
    LOG(VERBOSE) << "Image offset is empty. File name: " << path;
    return false;
  }
  const auto camera = metadata->GetAsset() ? metadata->GetAsset()->GetCameraModel() : nullptr;
  bool known = true;
  // The shell type is worked into the offset first, and the conversion to the raw layout takes
  // that result.
  const std::string converted = convertOffsetForRawBlending(
      camera, OffsetHelper::protectionCaseOffset(offset, task_->shell_type, metadata->GetAsset()), &known);
  if (!known) {
    // Stitching with an offset of another layout would write a wrong panorama.
    LOG(VERBOSE) << "no raw stitching for the camera " << zetrender::GetCameraModelName(camera) << " of " << path;
    return false;
  }
  // Copies of a cv::Mat share their pixels, so the clone gives the in-place white balancing below
  // a buffer of its own. Only single-channel 16-bit mosaics go on.
  cv::Mat raw = dng->GetImage().clone();
  if (raw.empty() || raw.type() != CV_16UC1) return false;
  // The panorama: rows and columns of the stacked lenses exchanged.
  blender->setOutputSize(raw.rows, raw.cols);
  if (!blender->init(converted)) return false;

  // Stabilization is optional here: without a matrix the panorama is still blended, only with no
  // rotation set.
  if (task_->stabilization_enabled && metadata->capture_kind_ == 1) {
    cv::Mat rotation = cv::Mat::eye(3, 3, CV_32F);
    if (getRawStabilizationMatrix(path, rotation)) {
      blender->setRotationMatrix(rotation);
    } else {
      LOG(VERBOSE) << "The dng file can't be stabilized because of missing of gyro data";
    }
  }
  const int pattern = dng->GetBayerPattern();
  const float white = dng->GetWhiteLevel();
  const float black = dng->GetBlackLevel();
  const auto gains = dng->GetWhiteBalanceGains();
  blender->setRawType(pattern);
  // The blender gets the range above black, not the file's white level: white 16383 and black 1023
  // give 15360.
  blender->setWhiteLevel(static_cast<int>(white - black));

  // This call and the inverse below must get the same pattern, levels and gains, or the balance
  // would not be undone.
  zuv::isp::RawWhiteBalancing(raw, raw, pattern, black, white, gains.data());
  // cv::Mat takes rows first, the reverse of the argument order of setOutputSize. A mosaic 3000
  // wide and 6000 high gives a panorama 6000 wide and 3000 high.
  cv::Mat panorama(raw.cols, raw.rows, CV_16UC1, cv::Scalar::all(0));
  if (blender->blendImage(raw, panorama) != 0) return false;
  zuv::isp::InvRawWhiteBalancing(panorama, panorama, pattern, black, white, gains.data());
  dng->SetImage(panorama);
  return true;
}

// `desc` stays empty on every failure but a DngException from Write, which also sets `code`.
// exportDngImage relies on this to choose between the specific and the general error.
bool RunnableExporter::renderSingleDng(const QString& source, const QString& target, int* code, QString* desc) {
  if (code) *code = -1;
  if (desc) desc->clear();
  const auto metadata = MetadataCache::Instance().TryGet(source, true);
  if (!metadata) return false;
  const auto blender = makeRawBlender(*metadata);
  if (!blender) return false;
  auto dng = std::make_shared<zuv::Dng>();
  if (dng->Read(Local(source)) != 0) return false;
  if (!blendingDng(dng, metadata, blender)) {
    LOG(VERBOSE) << "failed to blend dng file.";
    return false;
  }
  try {
    dng->Write(Local(target));
  } catch (const zuv::DngException& e) {
    LOG(VERBOSE) << "dng exception. " << e.what();
    if (code) *code = e.ErrorCode();
    if (desc) *desc = "dng exception.";
    return false;
  }
  // Runs after Write because it works on the target file, and only for the capture kind that
  // blendingDng can stabilize.
  if (metadata->capture_kind_ == 1) util::OutputMetadataWriter::CopyImageMetadata(Local(source), Local(target), true);
  return true;
}

// Progress is reported once, at one half, before the blocking work starts; the next signal of the
// task is its final state through finish.
void RunnableExporter::exportDngImage() {
  emit progressChanged(task_->GetOutputPath(), 0.5);
  int code = -1;
  QString desc;
  if (renderSingleDng(task_->GetSourcePath(), task_->GetOutputPath(), &code, &desc)) {
    finish(kor::Exporter::kStateComplete, 0, "Finished");
  } else if (!desc.isEmpty()) {
    finish(kor::Exporter::kStateError, code, desc);
  } else {
    finish(kor::Exporter::kStateError, -1, "failed to export dng image.");
  }
}

}  // namespace atelier
