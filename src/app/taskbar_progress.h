#pragma once

// The export progress on the desktop's task bar entry of the main window:
// a range, a value and whether the bar shows. On Linux desktops it is the
// launcher entry's progress (the com.canonical.Unity.LauncherEntry
// "Update" signal on the session bus); without a session bus nothing
// shows. Subclasses can take the published state elsewhere (tests).
//
//   auto* taskbar = new atelier::TaskbarProgress(window);
//   taskbar->SetRange(0, 100);
//   taskbar->SetValue(42);
//   taskbar->SetVisible(true);

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

class QDBusConnection;

class QWidget;

namespace atelier {

class TaskbarProgress : public QObject {
  Q_OBJECT

 public:
  // The desktop entry the launcher knows the program by.
  static constexpr const char* kDesktopEntry = "application://korvani-atelier.desktop";

  explicit TaskbarProgress(QObject* parent = nullptr);
  ~TaskbarProgress() override;

  // The bus the launcher listens on; the session bus by default, when the
  // session names one (no bus is started for it).
  void SetBus(const QDBusConnection& bus);
  void SetWindow(QWidget* window);
  QWidget* window() const { return window_; }
  // A range with maximum below minimum becomes the empty range [minimum, minimum].
  void SetRange(int minimum, int maximum);
  // Clamped to the range.
  void SetValue(int value);
  void SetVisible(bool visible);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int value() const { return value_; }
  bool isVisible() const { return visible_; }
  // The share of the range the value has reached, 0 to 1 (0 for an empty range).
  double progress() const;

 protected:
  // Shows the state on the desktop; called after every change.
  virtual void Publish(double progress, bool visible);

 private:
  void Changed();

  std::unique_ptr<QDBusConnection> bus_;
  QPointer<QWidget> window_;
  int minimum_ = 0;
  int maximum_ = 100;
  int value_ = 0;
  bool visible_ = false;
};

}  // namespace atelier
