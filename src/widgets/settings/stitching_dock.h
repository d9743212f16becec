#pragma once
// The "Application" tab of the settings panel: one group box per option of
// the previewed file, shown only for the cameras and capture kinds the
// option applies to. It owns Stitching Optimization, Aspect Ratio,
// Projection Type and True Audio and hosts the stabilization, accessory,
// play-rate and dewarp controllers, which add their own groups.
//
// Loading (UpdateMetadata) sets every control with its signals blocked, so
// it writes nothing back and emits nothing. A user change fetches the
// current project at that moment, does nothing without one, writes the
// field, marks the main window modified and then emits.
//
//   auto* dock = new atelier::StitchingDock(parent);
//   dock->UpdateMetadata(MetadataCache::Instance().TryGet(path));
//   connect(dock, &StitchingDock::useStabilizationToggled, ...);

#include <functional>
#include <map>
#include <memory>

#include <QString>
#include <QWidget>

class CameraAccessoryDock;
class ComboBox;
class DewarpTypeDock;
class PlayRateDock;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;
class QVBoxLayout;
class StabilizationDock;

namespace atelier {

class KorvaMetadata;
class ProjectSettings;
class StitchingPrefs;

class StitchingDock : public QWidget {
  Q_OBJECT

 public:
  // Answers whether the file stitches better with the protection-case
  // offset (runs a calibration; called on a pool thread).
  using ProtectionCaseCheck = std::function<bool(const QString& path)>;

  explicit StitchingDock(QWidget* parent = nullptr);
  ~StitchingDock() override;

  // The load entry point (null: the empty state).
  void UpdateMetadata(const std::shared_ptr<KorvaMetadata>& meta);

  // The check the accessory load runs for a Kestra V file whose project never
  // chose an accessory; Helpers::DetectProtectionCase unless replaced (null
  // restores it). Process-wide.
  static void SetProtectionCaseCheck(ProtectionCaseCheck check);
  // Checks started and not yet answered (any dock).
  static int PendingProtectionCaseChecks();

  StabilizationDock* stabilizationDock() const { return stabilization_; }
  CameraAccessoryDock* accessoryDock() const { return accessory_; }
  PlayRateDock* playRateDock() const { return playRate_; }
  DewarpTypeDock* dewarpDock() const { return dewarp_; }
  QGroupBox* optimizationGroup() const { return optimizationGroup_; }
  QGroupBox* aspectRatioGroup() const { return aspectGroup_; }
  QGroupBox* projectionGroup() const { return projectionGroup_; }
  QGroupBox* audioGroup() const { return audioGroup_; }
  ComboBox* projectionList() const { return projectionList_; }
  ComboBox* aspectRatioList() const { return aspectList_; }
  QCheckBox* dynamicStitchingBox() const { return dynamicStitching_; }
  QCheckBox* imageFusionBox() const { return imageFusion_; }
  QCheckBox* droneSuiteBox() const { return droneSuite_; }
  QRadioButton* audioButton(int type) const;

 signals:
  void useStabilizationToggled(bool toggled);
  void useLockDirectionToggled(bool toggled);
  void projectionTypeChanged();
  void aspectRatioTypeChanged();
  void audioDenoiseTypeChanged();
  void optimizationTypeChanged();
  void dynamicStitchingToggled(bool toggled);
  void imageFusionToggled(bool toggled);
  void droneSuiteToggled(bool toggled);

 public slots:
  void onToggleStabilization(bool checked);
  void onToggleLockDirection(bool checked);
  void onToggleDynamicStitching(bool checked);
  void onToggleImageFusion(bool checked);
  void onToggleDroneSuite(bool checked);
  void onCurrentProjectionTypeChanged(int index);
  void onCurrentAspectRatioChanged(int index);
  void onProtectionCaseChanged(int index);
  void OnPlayRateChanged(double play_rate);
  void onAudioDenoiseTypeChanged(QAbstractButton* button);
  void OnDewarpTypeChanged(int index);

  // Load steps (called by UpdateMetadata only).
  void UpdateDewarpType(const std::shared_ptr<KorvaMetadata>& meta, const std::shared_ptr<StitchingPrefs>& prefs);
  void UpdateAspectRatioGroup(const std::shared_ptr<KorvaMetadata>& meta,
                              const std::shared_ptr<ProjectSettings>& projectSettings);
  void UpdatePlayRateDock(const std::shared_ptr<KorvaMetadata>& meta);
  void UpdateStitchingOptimizationGroup(const std::shared_ptr<KorvaMetadata>& meta,
                                        const std::shared_ptr<StitchingPrefs>& prefs);
  void UpdateProjectionLayout(const std::shared_ptr<KorvaMetadata>& meta,
                              const std::shared_ptr<StitchingPrefs>& prefs);
  void AddDewarpTypeNotify(const std::shared_ptr<StitchingPrefs>& prefs);
  void UpdateAudioDenoiseGroup(const std::shared_ptr<StitchingPrefs>& prefs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildAudioGroup();
  void BuildProjectionGroup();
  void BuildAspectRatioGroup();
  void BuildOptimizationGroup();
  void UpdateAudioVisibility(const std::shared_ptr<KorvaMetadata>& meta);
  void ApplyProject(const std::shared_ptr<KorvaMetadata>& meta);
  void FillProjectionList(const std::shared_ptr<KorvaMetadata>& meta);
  void FillAspectRatioList();
  void UpdateAccessoryChoice(const std::shared_ptr<KorvaMetadata>& meta, const std::shared_ptr<StitchingPrefs>& prefs);
  void StartProtectionCaseCheck(const QString& path);
  void OnProtectionCaseAnswer(const QString& path, bool matches);
  void OnPrefsChanged(int change);

  QVBoxLayout* layout_;
  StabilizationDock* stabilization_;
  CameraAccessoryDock* accessory_;
  PlayRateDock* playRate_;
  DewarpTypeDock* dewarp_;

  QGroupBox* optimizationGroup_;
  QCheckBox* dynamicStitching_;
  QCheckBox* droneSuite_;
  QCheckBox* imageFusion_;
  QGroupBox* aspectGroup_;
  ComboBox* aspectList_;
  QGroupBox* projectionGroup_;
  ComboBox* projectionList_;
  QGroupBox* audioGroup_;
  QButtonGroup* audioButtons_;
  QAbstractButton* currentAudioButton_ = nullptr;

  std::map<unsigned, QString> projectionNames_;
  std::map<int, QString> aspectNames_;
  int currentProjection_ = -1;
  int currentAspect_ = -1;
  // The paths whose protection-case check is running.
  QStringList checking_;
};

}  // namespace atelier
