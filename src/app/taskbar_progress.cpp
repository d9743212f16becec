/*
 * Keeps a clamped value, its range and a visibility flag, and sends them to the desktop launcher
 * as a D-Bus signal. Each setter for these stores its change and goes through Changed, which
 * publishes the complete state, so no signal depends on an earlier one.
 */
#include "app/taskbar_progress.h"

#include <algorithm>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

namespace atelier {

TaskbarProgress::TaskbarProgress(QObject* parent) : QObject(parent) {}

// Defined here because the header only forward-declares QDBusConnection, and unique_ptr needs the
// complete type to delete it.
TaskbarProgress::~TaskbarProgress() = default;

void TaskbarProgress::SetBus(const QDBusConnection& bus) { bus_ = std::make_unique<QDBusConnection>(bus); }

void TaskbarProgress::SetWindow(QWidget* window) { window_ = window; }

void TaskbarProgress::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  // Raised first, since std::clamp needs ordered bounds: SetRange(10, 5) gives 10 to 10 and moves
  // the value to 10.
  maximum_ = std::max(minimum, maximum);
  value_ = std::clamp(value_, minimum_, maximum_);
  Changed();
}

void TaskbarProgress::SetValue(int value) {
  value_ = std::clamp(value, minimum_, maximum_);
  Changed();
}

void TaskbarProgress::SetVisible(bool visible) {
  visible_ = visible;
  Changed();
}

double TaskbarProgress::progress() const {
  if (maximum_ == minimum_) return 0.0;
  // The cast avoids integer division: 42 in 0 to 100 gives 0.42, not 0.
  return static_cast<double>(value_ - minimum_) / (maximum_ - minimum_);
}

void TaskbarProgress::Changed() { Publish(progress(), visible_); }

void TaskbarProgress::Publish(double progress, bool visible) {
  if (!bus_) {
    // No bus is stored on this return, so the next change tests the environment again.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
  }
  QDBusConnection& bus = *bus_;
  if (!bus.isConnected()) return;
  QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/korvani/atelier/launcherentry"),
                                                   QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                   QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), progress);
  properties.insert(QStringLiteral("progress-visible"), visible);
  update << QString::fromLatin1(kDesktopEntry) << properties;
  bus.send(update);
}

}  // namespace atelier
