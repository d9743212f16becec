#pragma once
// The window-test kit: what every panel and dialog test needs to drive
// windows as a user would and to check what they draw.
//
// A test program links atelier_widget_testing and declares itself with
// kor_add_test(... NO_GTEST_MAIN): the kit's main() runs GoogleTest inside
// a QApplication set up like the program's (style proxy and style sheet,
// DejaVu Sans, application names, QStandardPaths test mode) on the test X
// server (QT_QPA_PLATFORM=xcb unless the test's environment says otherwise).
//
//   atelier::testing::RecordingMainWindow window;      // behind the holder
//   atelier::testing::ModalResponder answer;
//   answer.ClickButton("Cancel");                      // the next modal box
//   int result = CustomMessageBox::warning(&window, "text", Ok | Cancel);
//   EXPECT_EQ(answer.Texts().value(0), "text");
//   QImage grab = atelier::testing::Grab(&window);
//   atelier::testing::SaveGrab(grab, "warning_box");   // <build>/screenshots/panels/
//   EXPECT_GT(atelier::testing::Share(grab, rect, QColor("#FFD200")), 0.9);

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/holder/main_window_base.h"

class QComboBox;
class QWidget;

namespace atelier {
namespace testing {

// The font every window test draws with, so widths and elision are fixed.
QString TestFontFamily();  // "DejaVu Sans"
constexpr int kTestFontPointSize = 9;

// ---- grabs and probes --------------------------------------------------

// The widget as drawn now (device pixels = logical pixels under the tests).
QImage Grab(QWidget* widget);
// Writes `image` to <build>/screenshots/<label>/<name>.png and answers the
// path (empty when it could not be written).
QString SaveGrab(const QImage& image, const QString& name, const QString& label = "panels");
QString ScreenshotFolder(const QString& label = "panels");

// Whether two colours differ by at most `tolerance` in every channel
// (alpha ignored).
bool Near(const QColor& a, const QColor& b, int tolerance = 8);
QColor ColourAt(const QImage& image, QPoint point);
// The share (0..1) of the pixels of `region` (clipped to the image) near
// `colour`.
double Share(const QImage& image, const QRect& region, const QColor& colour, int tolerance = 8);
// The colour most pixels of `region` have (exact colours).
QColor Dominant(const QImage& image, const QRect& region);
// The bounding box of the pixels near `colour` (null when none).
QRect BoundsOf(const QImage& image, const QColor& colour, int tolerance = 8);
// The ink of what is drawn in `region` (a pictogram, a text): the commonest
// colour among the pixels that differ by more than 48 in a channel from the
// background (the commonest colour of the region's edge); in a picture transparent
// around its pictogram, the commonest opaque colour (null when nothing is
// drawn).
QColor InkOf(const QImage& image, const QRect& region);

// Processes events until `done` holds or `timeoutMs` passes; answers `done`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);

// A left-button drag from the widget's centre as a hand makes it: a press,
// ten moves of (20, 5) pixels 20 ms apart, and a release at (200, 50) from
// the start.
void DragFromCentre(QWidget* widget);

// Chooses entry `index` of a combo box as a hand does: a click opens its
// pop-up, a click on the entry's place chooses it. False when the entry was
// never chosen.
bool ChooseEntry(QComboBox* list, int index);

// ---- modal and popup responders ------------------------------------------

// Answers the modal dialogs and popup menus the code under test opens: each
// queued answer waits (polling from single-shot timers) for the next modal
// widget or popup, records its text, and clicks a button or a menu entry by
// its text (mnemonic '&' ignored), or presses a key on it. A button is
// clicked once it is enabled; a widget that cannot take its answer within
// the timeout is rejected (with an error), never left running.
class ModalResponder : public QObject {
  Q_OBJECT

 public:
  explicit ModalResponder(int timeoutMs = 20000);
  ~ModalResponder() override;

  void ClickButton(const QString& text);
  void TriggerMenuEntry(const QString& text);
  void PressKey(int key);
  // Calls `act` with the widget instead (e.g. to look at it, then close it).
  void Do(const std::function<void(QWidget*)>& act);
  // The same for the next modal dialog or message box only: pop-up menus
  // open meanwhile are left to others.
  void DoWithDialog(const std::function<void(QWidget*)>& act);

  // The texts seen, one per answered widget: a message box's text, else the
  // window title, a menu's entries joined by '|'.
  QStringList Texts() const { return texts_; }
  // The widgets' titles, in the same order.
  QStringList Titles() const { return titles_; }
  int Answered() const { return answered_; }
  int Pending() const { return static_cast<int>(queue_.size()); }
  // Something went wrong (no widget came, no such button): the reason.
  QStringList Errors() const { return errors_; }

 private:
  struct Answer {
    bool popup;
    QString name;  // for the errors
    std::function<bool(QWidget*, QString*)> act;
    // Whether the widget can take the answer yet (null: at once). The
    // buttons of a box whose window is disabled (a preview being prepared)
    // are disabled too, and a click on them would do nothing.
    std::function<bool(QWidget*)> ready;
    bool dialogOnly = false;
  };
  void Enqueue(Answer answer);
  void Poll();

  std::vector<Answer> queue_;
  QStringList texts_;
  QStringList titles_;
  QStringList errors_;
  // Null once that widget is gone: a new box may take its address.
  QPointer<QWidget> lastAnswered_;
  int answered_ = 0;
  int timeoutMs_;
  qint64 waitingSince_ = 0;
  bool polling_ = false;
};

// ---- the main window behind the holder -----------------------------------

// Stands in for the application's main window: registers itself in the
// MainWindowHolder (and leaves it empty again when destroyed), records every
// call the panels make, and answers the save question as told.
class RecordingMainWindow : public MainWindowBase {
  Q_OBJECT

 public:
  explicit RecordingMainWindow(QWidget* parent = nullptr);
  ~RecordingMainWindow() override;

  bool MaybeSaveChanges() override;
  QString PreviewPathString() const override { return previewPath; }
  void UpdateWindowTitle(const QString& path) override;
  void PushUndoCommand(QUndoCommand* command) override;
  std::shared_ptr<KeyFrame> CaptureCurrentView(qint64 timeMs) override;
  void ShowBusyOverlay() override;
  void HideBusyOverlay() override;
  void SetFullScreen(bool fullScreen) override;
  QPoint TaskListAnchor() const override;
  void UpdateEditActions() override { Record("UpdateEditActions"); }
  void OnCopyKeyframe() override { Record("OnCopyKeyframe"); }

  // The calls in order, e.g. "MaybeSaveChanges", "UpdateWindowTitle(/a.korv)",
  // "ShowBusyOverlay", "SetFullScreen(1)".
  QStringList calls;
  // What MaybeSaveChanges answers.
  bool saveAnswer = true;
  QString previewPath;
  std::shared_ptr<KeyFrame> capturedView;
  QPoint taskListAnchor;
  int undoCommands = 0;

 private:
  void Record(const QString& call) { calls << call; }
};

}  // namespace testing
}  // namespace atelier
