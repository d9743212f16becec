#pragma once

// A photo sequence (the photos of one source group) exported as a video:
// the engine's sequence exporter asks PhotoSequenceRender for frame i,
// which renders photo i offscreen at the task's output size; the merger
// sets the exporter up and relays its progress and end as Qt signals.

#include <memory>

#include <QObject>
#include <QString>

#include "exporter/sequence_exporter.h"

class PersistentExportParam;

namespace Oryol {
class OffscreenEnv;
}
namespace zetrender {
class Asset;
class OffscreenRender;
class RenderModel;
class Stabilizer;
}  // namespace zetrender

namespace atelier {

class SourceGroup;

class PhotoSequenceRender : public kor::SequenceRender {
 public:
  explicit PhotoSequenceRender(std::shared_ptr<PersistentExportParam> task);
  ~PhotoSequenceRender() override;

  // Renders photo `index` of the group; false without a group, for an index
  // beyond its files, or when the render fails.
  bool GetMediaSample(int32_t count, int32_t index, std::shared_ptr<kor::MediaSample>& sample) override;
  // Drops the GL objects (on the thread that made them).
  void ReleaseRendering();
  int FileCount() const;

 private:
  void UpdateRenderModel(const std::shared_ptr<zetrender::Asset>& asset,
                         const std::shared_ptr<zetrender::Stabilizer>& stabilizer);

  std::shared_ptr<PersistentExportParam> task_;
  std::shared_ptr<Oryol::OffscreenEnv> env_;
  std::shared_ptr<zetrender::OffscreenRender> render_;
  std::shared_ptr<zetrender::RenderModel> model_;
  std::shared_ptr<SourceGroup> group_;
};

class PhotoSequenceMerger : public QObject {
  Q_OBJECT

 public:
  explicit PhotoSequenceMerger(std::shared_ptr<PersistentExportParam> task);
  ~PhotoSequenceMerger() override;

  void Start();
  void Cancel();
  void Release();

 signals:
  void progressChanged(double progress);
  void exportFinished(kor::Exporter::State state, int errorCode, QString desc);

 private:
  std::shared_ptr<PersistentExportParam> task_;
  std::shared_ptr<kor::SequenceExporter> exporter_;
  std::shared_ptr<PhotoSequenceRender> render_;
};

}  // namespace atelier
