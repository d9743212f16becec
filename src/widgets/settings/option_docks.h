#pragma once
// The small option groups of the stitching dock: the protective accessory
// the footage was shot with, the dewarp type of a wide-angle video and the
// play rate of a single-lens video. Each is a controller, not a widget: it
// builds one group box and adds it to the layout it is given. The stitching
// dock decides what they show and handles their signals.
//
//   auto* accessory = new CameraAccessoryDock(layout);
//   accessory->SetOptions(metadata->GetAccessoryOptions());   // "Lens Guards" for a Kestra V
//   connect(accessory, &CameraAccessoryDock::currentButtonChanged, ...);   // user clicks only

#include <memory>
#include <set>
#include <vector>

#include <QObject>

class CameraAccessory;
class ComboBox;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLayout;
class QRadioButton;

class CameraAccessoryDock : public QObject {
  Q_OBJECT

 public:
  // Ids 0 "Normal" (checked), 1 "Waterproof Case", 2 "Diving Shell(Above
  // water)", 3 "Diving Shell(Under water)": the project's shell types.
  explicit CameraAccessoryDock(QLayout* layout);

  void SetVisible(bool visible);
  // Disables every button, then enables (and names) the buttons of the
  // options' ids 0..3; the others keep their last text.
  void SetOptions(const std::vector<std::shared_ptr<CameraAccessory>>& options);
  // All four buttons on or off; "Normal" checked either way.
  void SetEnabled(bool enabled);
  // Checks the button of shell type 1, 2 or 3; anything else changes nothing.
  void SetCurrent(int shellType);

  QGroupBox* group() const { return group_; }
  QRadioButton* button(int id) const;
  // The id of the checked button (-1: none).
  int checkedId() const;

 signals:
  void currentButtonChanged(int index);

 private:
  QGroupBox* group_;
  QButtonGroup* buttons_;
};

class DewarpTypeDock : public QObject {
  Q_OBJECT

 public:
  // Ids 0 "Ultra Wide", 1 "Wide", 2 "Linear", 3 "Narrow"; none checked.
  explicit DewarpTypeDock(QLayout* layout);

  void SetVisible(bool visible);
  // Shows the buttons whose id is in the set, hides the others.
  void SetAvailableTypes(const std::set<int>& ids);
  // Checks the button of id 0..3 without a signal; other ids change nothing.
  void SetCurrent(int id);

  QGroupBox* group() const { return group_; }
  QRadioButton* button(int id) const;
  int checkedId() const;

 signals:
  void dewarpTypeChanged(int id);

 private:
  QGroupBox* group_;
  QButtonGroup* buttons_;
};

class PlayRateDock : public QObject {
  Q_OBJECT

 public:
  // An empty list until FillRates.
  explicit PlayRateDock(QLayout* layout);

  void SetVisible(bool visible);
  // "1/4", "1/2", "NONE", "2x" ... "64x"; without the slow rates from
  // "NONE" on. Emits nothing.
  void FillRates(bool withoutSlowRates);
  // The first entry of exactly `rate`, without a signal; no entry when none has it.
  void SelectRate(double rate);

  QGroupBox* group() const { return group_; }
  ComboBox* list() const { return list_; }
  const std::vector<double>& rates() const { return rates_; }

 signals:
  void playRateChanged(double play_rate);

 private slots:
  void OnPlayRateChanged(int index);

 private:
  QGroupBox* group_;
  ComboBox* list_;
  QLabel* note_;
  std::vector<double> rates_;
};
