#pragma once

// One export task on a thread of its own. The thread body dispatches on the
// task record's type; video tasks (3, 9) drive a project exporter with its
// frame renderer and fall back from hardware to software encoding at most
// twice; photo sequences (8) run the photo-sequence merger. Photos (0),
// interval and burst groups (1, 2) and the frames of a video range (7) are
// rendered offscreen and written as pictures with the source's tags
// (photo_export_tasks.cpp). Every task ends with exactly one
// exportFinished, keyed by the task's output path.
//
//   auto thread = std::make_shared<atelier::RunnableExporter>(task);
//   connect(thread.get(), &RunnableExporter::exportFinished, ..., Qt::DirectConnection);
//   thread->start();
//   ...
//   thread->cancel();   // GUI thread

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>
#include <QThread>
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/rational.h>
}

#include "exporter/exporter.h"
#include "exporter/export_records.h"

class PersistentExportParam;
struct ViewDefaults;

namespace Oryol {
class OffscreenEnv;
}
namespace kor {
class MediaSample;
class TemplateBlender;
class VideoSampleGroup;
}  // namespace kor
namespace zuv {
class Dng;
}
namespace zetrender {
struct CameraModelEntry;
using CameraModel = const CameraModelEntry*;
class Asset;
class MediaTextureGroup;
class OffscreenRender;
class RenderModel;
}  // namespace zetrender

namespace kor {
class FrameRender;
}

namespace atelier {

class CudaContext;
class KorvaMetadata;
class PhotoSequenceMerger;
class SourceGroup;
class Project;
class ProjectExporter;
class ProjectSource;

class RunnableExporter : public QThread {
  Q_OBJECT

 public:
  // How often a video task rebuilds its exporter with software encoding.
  static constexpr int kMaxSoftwareRetries = 2;

  explicit RunnableExporter(std::shared_ptr<PersistentExportParam> task);
  ~RunnableExporter() override;

  // From the GUI thread: ends a running export (state 1), or one not yet
  // started by the body, which then never starts it.
  void cancel();

  const std::shared_ptr<ProjectSource>& projectSource() const { return source_; }
  // The engine of a running video task (types 3, 9), null before it is
  // made and between retries. Any thread; tests report its ends through it.
  std::shared_ptr<ProjectExporter> videoExporter();
  const std::shared_ptr<PersistentExportParam>& task() const { return task_; }

  static std::shared_ptr<AVRational> makeFrameRate(float fps);
  // The export description of a video task (types 3 and 9) or of a photo
  // sequence (type 8), before any retry.
  static std::shared_ptr<kor::ExporterInfo> makeVideoExporterInfo(const PersistentExportParam& task);
  static std::shared_ptr<kor::ExporterInfo> makePhotoSequenceExporterInfo(const PersistentExportParam& task);
  static void dumpVideoExporterInfo(const std::shared_ptr<kor::ExporterInfo>& info);

  // The frame renderer of auto-tracking clip tasks (type 9) is made by the
  // auto-tracking playback module, above this library, which installs its
  // maker at start-up (InstallVortraPlayback). Without a maker, or when it
  // makes nothing, such a task ends with an error. Any thread.
  using TrackedClipRenderMaker = std::function<std::shared_ptr<kor::FrameRender>(
      const std::shared_ptr<PersistentExportParam>& task, const std::shared_ptr<CudaContext>& cuda)>;
  static void setTrackedClipRenderMaker(TrackedClipRenderMaker maker);

  // The render model of a photo or video asset by its capture kind, with
  // the task's stabilization, dynamic stitching and logo; null for a
  // missing asset or an unknown kind. Export thread.
  std::shared_ptr<zetrender::RenderModel> createRenderModel(const std::shared_ptr<zetrender::Asset>& asset);
  // The wide-angle view of the file's view parameters (the task's aspect
  // ratio) on a dewarp model and its stabilizer.
  void applyWideAngleView(const ViewDefaults& view, const std::shared_ptr<zetrender::RenderModel>& model,
                          const std::shared_ptr<zetrender::Asset>& asset);
  // <folder>/<source's base name>_<n><suffix>, n counting across all tasks
  // of the process from 1; the source itself when any part is empty.
  static QString makeSequenceFramePath(const QString& source, const QString& folder, const QString& suffix);

  // Raw stitching (dng_export_tasks.cpp). The raw blender's layout: 0, or
  // for the Kelo's 3-D mode (capture kind 0) 9 with layout code 2, else 7.
  static int rawBlenderLayout(int capture_kind, int projection_layout);
  // The lens offset in the raw layout of the camera; a camera without a
  // raw layout gives an empty text and `known` false.
  static std::string convertOffsetForRawBlending(zetrender::CameraModel camera, const std::string& offset,
                                                 bool* known = nullptr);
  // The photo's orientation as the raw blender's 3 x 3 float rotation.
  static bool getRawStabilizationMatrix(const std::string& path, cv::Mat& rotation);

 signals:
  void progressChanged(QString destFile, double progress);
  void exportFinished(QString destFile, kor::Exporter::State state, int errorCode, QString desc);

 protected:
  void run() override;

 private:
  void exportVideo();
  void exportPhotoSequenceVideo();
  // Photo bodies (photo_export_tasks.cpp).
  void exportImage();
  void exportGroupImages();
  void exportImageSequence();
  bool renderImage(const QString& source, const QString& target);
  bool createOffscreenRender(std::shared_ptr<Oryol::OffscreenEnv>& env,
                             std::shared_ptr<zetrender::OffscreenRender>& render);
  void prepareRenderModel(const std::shared_ptr<zetrender::Asset>& asset,
                          const std::shared_ptr<zetrender::MediaTextureGroup>& group, zetrender::OffscreenRender& render);
  // The rendered RGBA frame of the output size; null when the render fails.
  std::shared_ptr<kor::MediaSample> renderFrame(zetrender::OffscreenRender& render);
  bool saveFrame(const std::shared_ptr<kor::MediaSample>& sample, const QString& source, const QString& target);
  // Type 4 and the single DNGs of groups: `code` and `desc` get the DNG
  // layer's error when writing fails (the caller sends the one end).
  void exportDngImage();
  bool renderSingleDng(const QString& source, const QString& target, int* code, QString* desc);
  bool blendingDng(const std::shared_ptr<zuv::Dng>& dng, const std::shared_ptr<KorvaMetadata>& metadata,
                   const std::shared_ptr<kor::TemplateBlender>& blender);
  std::shared_ptr<kor::TemplateBlender> makeRawBlender(const KorvaMetadata& metadata) const;
  // Types 5 and 6 (merged_group_export.cpp).
  void exportMergedGroupImages();
  bool renderStackedDng(const std::shared_ptr<SourceGroup>& group);
  bool renderStackedJpeg(const std::shared_ptr<SourceGroup>& group);
  cv::Mat renderStackedPreview(const cv::Mat& image, const std::shared_ptr<KorvaMetadata>& metadata);
  // Takes the model: its GL objects go before the offscreen environment.
  bool renderMergedFrame(const std::shared_ptr<kor::VideoSampleGroup>& frames,
                         std::shared_ptr<zetrender::RenderModel> model, cv::Mat& rgba);
  QString mergedOutputPath(const SourceGroup& group, const QString& suffix) const;
  void createVideoExporter();
  void retryWithSoftwareEncoder();
  // Emits the end once and wakes the waiting body.
  void finish(kor::Exporter::State state, int code, const QString& desc);
  // Blocks the body until finish has run, on whichever thread.
  void waitUntilFinished();
  bool makeCacheFolder();
  void removeCacheFolder();

  std::shared_ptr<Project> project_;
  std::shared_ptr<ProjectSource> source_;
  std::shared_ptr<ProjectExporter> exporter_;
  std::shared_ptr<PhotoSequenceMerger> merger_;
  std::shared_ptr<PersistentExportParam> task_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> canceled_{false};
  int softwareRetries_ = 0;
  // Guards exporter_ and merger_ against cancel.
  std::mutex mutex_;
  std::atomic<bool> reported_{false};
  // Its own lock for the end, as finish may run with mutex_ held.
  std::mutex finishMutex_;
  std::condition_variable finishedCondition_;
  QString cacheFolder_;
};

}  // namespace atelier
