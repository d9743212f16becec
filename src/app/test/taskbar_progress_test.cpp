// The task bar progress: its range and value, and the launcher entry's
// "Update" signal on a session bus of the test's own.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "app/taskbar_progress.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// Records what would go to the desktop.
class RecordingTaskbar : public TaskbarProgress {
 public:
  QList<QPair<double, bool>> published;

 protected:
  void Publish(double progress, bool visible) override { published.append({progress, visible}); }
};

TEST(TaskbarProgress, RangeValueAndVisibility) {
  RecordingTaskbar taskbar;
  QWidget window;
  taskbar.SetWindow(&window);
  EXPECT_EQ(taskbar.window(), &window);
  taskbar.SetRange(0, 4);
  taskbar.SetValue(1);
  taskbar.SetVisible(true);
  taskbar.SetValue(9);  // clamped
  taskbar.SetRange(10, 5);  // empty range at 10
  EXPECT_EQ(taskbar.value(), 10);
  EXPECT_EQ(taskbar.published,
            (QList<QPair<double, bool>>{{0.0, false}, {0.25, false}, {0.25, true}, {1.0, true}, {0.0, true}}));
}

// The desktop side: the Update signal with the program's entry, the share
// and the visibility, as a launcher reads it.
class Listener : public QObject {
  Q_OBJECT

 public:
  QList<QDBusMessage> updates;

 public slots:
  void Update(const QDBusMessage& message) { updates << message; }
};

TEST(TaskbarProgress, LauncherEntryUpdateOnTheSessionBus) {
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  if (!daemon.waitForStarted(10000)) GTEST_SKIP() << "dbus-daemon cannot start";
  ASSERT_TRUE(daemon.waitForReadyRead(10000));
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  ASSERT_FALSE(address.isEmpty());
  {
    QDBusConnection sender = QDBusConnection::connectToBus(address, "taskbar_sender");
    QDBusConnection receiver = QDBusConnection::connectToBus(address, "taskbar_receiver");
    ASSERT_TRUE(sender.isConnected());
    Listener listener;
    ASSERT_TRUE(receiver.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &listener,
                                 SLOT(Update(QDBusMessage))));
    TaskbarProgress taskbar;
    taskbar.SetBus(sender);
    taskbar.SetRange(0, 8);
    taskbar.SetValue(2);
    taskbar.SetVisible(true);
    ASSERT_TRUE(wt::WaitFor([&] { return listener.updates.size() == 3; }));
    const QList<QVariant> args = listener.updates.last().arguments();
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0].toString(), "application://korvani-atelier.desktop");
    const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
    EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), 0.25);
    EXPECT_TRUE(properties.value("progress-visible").toBool());
  }
  QDBusConnection::disconnectFromBus("taskbar_sender");
  QDBusConnection::disconnectFromBus("taskbar_receiver");
  daemon.kill();
  daemon.waitForFinished(5000);
}

}  // namespace
}  // namespace atelier

#include "taskbar_progress_test.moc"
