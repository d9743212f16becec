#pragma once

// Drives the export engine for one video task: the engine is built with the
// project's clips and the task's export description; its questions (how to
// render each clip, the pixel format, the decoder, encoder and writer
// settings) are answered here, and its progress and end come out as Qt
// signals. A failure to open the hardware encoder comes out as exportFailed
// so that the task can retry in software; every other end as exportFinished.
//
//   auto exporter = std::make_shared<atelier::ProjectExporter>(project, task, cuda);
//   exporter->SetFrameRender(render);
//   connect(exporter.get(), &ProjectExporter::exportFinished, ...);
//   exporter->Start();

#include <map>
#include <memory>

#include <QObject>
#include <QString>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "av_toolbox/setting_keys.h"
#include "exporter/exporter.h"
#include "exporter/export_records.h"

class PersistentExportParam;

namespace kor {
class FrameRender;
class RenderExporter;
}  // namespace kor

namespace atelier {

class CudaContext;
class Project;

class ProjectExporter : public QObject {
  Q_OBJECT

 public:
  ProjectExporter(const std::shared_ptr<Project>& project, std::shared_ptr<PersistentExportParam> task,
                  std::shared_ptr<CudaContext> cuda);
  ~ProjectExporter() override;

  void SetFrameRender(std::shared_ptr<kor::FrameRender> render) { render_ = std::move(render); }
  void Start();
  void Cancel();
  void Release();

  // The engine's callbacks.
  bool ConfigureRender(std::shared_ptr<kor::FrameRenderInfo>& info);
  void HandleState(int state, int code, const std::shared_ptr<kor::Error>& error);
  void ConfigureVideoEncoder(AVPixelFormat& format);
  void ConfigureReaderSettings(int clipIndex, std::map<kor::OutputSettingKey, kor::any>& settings);
  void ConfigureEncoderSettings(std::map<kor::InputSettingKey, kor::any>& settings);
  void ConfigureWriterMetadata(std::map<kor::InputSettingKey, kor::any>& settings);
  // The pixel format the offscreen renderer could hand over (-1: none).
  int getTargetFormat();

  // The codec, preset, threads, projection and stereo keys of a task.
  static void ApplyEncoderChoices(const PersistentExportParam& task, std::map<kor::InputSettingKey, kor::any>& settings);
  // {"creation_time": the source's, else the local time now}; empty when
  // the source cannot be opened.
  static std::map<std::string, std::string> CreationTimeOf(const std::string& sourcePath);
  static std::string LocalTimeNow();

  const std::shared_ptr<kor::RenderExporter>& engine() const { return engine_; }

 signals:
  void progressChanged(double progress);
  void exportFinished(kor::Exporter::State state, int errorCode, QString desc);
  void exportFailed(int subState);

 private:
  std::shared_ptr<PersistentExportParam> task_;
  std::shared_ptr<kor::RenderExporter> engine_;
  std::shared_ptr<kor::FrameRender> render_;
  std::shared_ptr<CudaContext> cuda_;
};

}  // namespace atelier

Q_DECLARE_METATYPE(kor::Exporter::State)
