#pragma once

// Working the real main window from the outside, as a user would, for the
// unattended run (atelier_drive) and the program-level tests: patient waits
// that keep the GUI running, the footage grid's tile, the preview's
// preparation, the export task row of an output, and the message boxes that
// pop up on the way.
//
//   atelier::drive::PreviewWatch preview(window);
//   window.SetStartupFootage(path);
//   atelier::drive::WaitFor([&] { return preview.prepared() > 0; }, 600000);
//   const auto row = atelier::drive::TaskRowOf(window, "/out/clip.mp4");
//
// GUI thread only.

#include <functional>

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QMessageBox;
class QWidget;

namespace atelier {

class FootageThumbnailWidget;
class KorvaniAtelier;

namespace drive {

// Processes events (deferred deletions included, as QTest::qWait does)
// until `done` holds or `timeoutMs` passes; answers `done`. Never sleeps
// longer than one poll of 20 ms at a time.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

// The footage grid's tile of `path` once its thumbnail has arrived; null
// before that, or when no tile shows `path`.
FootageThumbnailWidget* ShownTile(KorvaniAtelier& window, const QString& path);

// Counts the player's "preview prepared" notices from its construction on.
class PreviewWatch : public QObject {
  Q_OBJECT

 public:
  explicit PreviewWatch(KorvaniAtelier& window);
  int prepared() const { return prepared_; }

 private:
  int prepared_ = 0;
};

// The player's framebuffer (the engine view as drawn), and whether it shows
// a picture yet (the view reads black until the renderer has drawn).
QImage PlayerFramebuffer(KorvaniAtelier& window);
bool IsDrawn(const QImage& image);
// The mean absolute difference of two pictures of one size over the three
// colour channels (0 to 255); 255 for pictures of other sizes or none.
double MeanDifference(const QImage& a, const QImage& b);

// The export task list's row of an output path.
struct TaskRow {
  enum State { kMissing, kPending, kExporting, kDone, kCanceled, kError };
  State state = kMissing;
  QString status;  // the row's status text ("Pending", "42.50%", "Done", "Error: ...")
  bool ended() const { return state == kDone || state == kCanceled || state == kError; }
};
TaskRow TaskRowOf(KorvaniAtelier& window, const QString& outputPath);

// The visible message boxes, top-level ones and those inside dialogs alike.
QList<QMessageBox*> VisibleMessageBoxes();
// A box as one line: "title: text" (the text's line breaks as spaces).
QString Describe(QMessageBox* box);
// Presses the box's button of `text` (mnemonics ignored); false when it has
// none.
bool PressButton(QMessageBox* box, const QString& text);
// Closes the box as Escape would: its escape button, else a rejection.
void Dismiss(QMessageBox* box);

// Watches for message boxes every 100 ms while it lives (nested event loops
// of modal dialogs included) and hands each new one to `onBox` once.
class BoxWatcher : public QObject {
  Q_OBJECT

 public:
  explicit BoxWatcher(std::function<void(QMessageBox*)> onBox);

 private:
  void Poll();

  std::function<void(QMessageBox*)> onBox_;
  QList<QPointer<QMessageBox>> seen_;
  QTimer timer_;
};

}  // namespace drive
}  // namespace atelier
