#pragma once

// The lens-offset calibration the user starts from the player: one picture
// of the footage, its two lens circles, then the offset calibration. Runs
// on a worker thread of its own; the result comes back as a signal.
//
//   auto* optimizer = new atelier::StitchingOptimizer(path, position_ms);
//   auto* thread = new QThread;
//   optimizer->moveToThread(thread);
//   QObject::connect(thread, &QThread::started, optimizer, &atelier::StitchingOptimizer::Optimize);
//   QObject::connect(optimizer, &atelier::StitchingOptimizer::optimizationFinished, canvas, &Canvas::apply,
//                    Qt::QueuedConnection);
//   thread->start(QThread::InheritPriority);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <opencv2/core.hpp>

namespace kor {
class OffsetParams;
}
namespace zetrender {
class Asset;
}

namespace atelier {

class StitchingOptimizer : public QObject {
  Q_OBJECT

 public:
  StitchingOptimizer(const std::string& path, int64_t snapshot_ms, QObject* parent = nullptr);
  ~StitchingOptimizer() override;

  // One calibration run: optimizationStarted, then optimizationFinished with
  // the new offset, the current one when no picture could be taken, or an
  // empty text when the footage cannot be read.
  void Optimize();
  int GetOffsetVersion() const;

 signals:
  void optimizationFinished(QString optimized_offset);
  void optimizationStarted();

 private:
  // The camera facts of the footage a run needs.
  struct Footage {
    std::shared_ptr<zetrender::Asset> asset;
    std::string offset;
    bool is_dng = false;
  };
  std::shared_ptr<Footage> GetMetadata() const;
  std::vector<cv::Mat> TakeSnapshots(const Footage& footage) const;
  std::vector<int> AdjustLensTypesForShell(const std::vector<int>& types) const;
  int GetShellType() const;
  int GetDetectionMode(const Footage& footage) const;
  std::string RunOffsetOptimizer(const std::vector<cv::Mat>& snapshots) const;

  std::string path_;
  int64_t snapshot_ms_;
  std::unique_ptr<kor::OffsetParams> params_;
};

}  // namespace atelier
