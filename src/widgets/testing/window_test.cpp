/*
 * Drives widgets as a user would and measures what they paint. The image helpers work on plain
 * QImages, usually taken with Grab, and clip regions to the picture before they read pixels.
 * ModalResponder holds a queue of answers that must be filled before the code under test opens its
 * dialog, because that dialog's own event loop blocks the caller; a short timer then runs inside
 * the loop and hands the front answer to the widget that appears. RecordingMainWindow takes the
 * place of the main window in the holder and logs the calls it receives.
 */
#include "widgets/testing/window_test.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QUndoCommand>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/holder/main_window_holder.h"

namespace atelier {
namespace testing {

QString TestFontFamily() { return QStringLiteral("DejaVu Sans"); }

// ---- grabs and probes --------------------------------------------------

QImage Grab(QWidget* widget) {
  if (!widget) return QImage();
  // One fixed 32-bit format keeps later pixel reads and exact colour counts independent of the
  // format the platform's pixmap comes in.
  return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QString ScreenshotFolder(const QString& label) {
  return QStringLiteral(ATELIER_SCREENSHOT_ROOT) + "/" + label;
}

QString SaveGrab(const QImage& image, const QString& name, const QString& label) {
  const QString folder = ScreenshotFolder(label);
  // mkpath also succeeds when the folder is already there, so repeated grabs under one label go on
  // to the save.
  if (!QDir().mkpath(folder)) return QString();
  const QString path = folder + "/" + name + ".png";
  return image.save(path, "PNG") ? path : QString();
}

bool Near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor ColourAt(const QImage& image, QPoint point) {
  // QImage::pixel is not valid outside the picture, so such a point gives an invalid QColor
  // instead.
  if (!image.rect().contains(point)) return QColor();
  return QColor::fromRgba(image.pixel(point));
}

double Share(const QImage& image, const QRect& region, const QColor& colour, int tolerance) {
  // The share is taken of the clipped area. A 10x10 region hanging half off the image counts 50
  // pixels, and 50 hits give 1.0, not 0.5.
  const QRect area = region.intersected(image.rect());
  if (area.isEmpty()) return 0.0;
  int hits = 0;
  // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= in
  // these loops.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Near(QColor::fromRgba(image.pixel(x, y)), colour, tolerance)) ++hits;
  return static_cast<double>(hits) / (area.width() * area.height());
}

QColor Dominant(const QImage& image, const QRect& region) {
  const QRect area = region.intersected(image.rect());
  // Keys are full ARGB values, so colours one step apart are counted separately. On a tie
  // max_element keeps the first, which is the smallest key.
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  if (counts.empty()) return QColor();
  const auto best = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  return QColor::fromRgba(best->first);
}

QRect BoundsOf(const QImage& image, const QColor& colour, int tolerance) {
  QRect bounds;
  // Uniting with a null rectangle gives the other one, so the first hit starts the bounds. Hits at
  // (3,4) and (7,6) end as a 5x3 rectangle at (3,4).
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Near(QColor::fromRgba(image.pixel(x, y)), colour, tolerance)) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

QColor InkOf(const QImage& image, const QRect& region) {
  const QRect area = region.intersected(image.rect());
  // A picture of its own (transparent around its pictogram): its opaque
  // pixels are the ink. A grab: what differs from the background.
  const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
  // A single fully transparent pixel in the region is enough to treat it as a picture of its own;
  // the scan stops there.
  bool transparent = false;
  for (int y = area.top(); y <= area.bottom() && !transparent; ++y)
    for (int x = area.left(); x <= area.right() && !transparent; ++x) transparent = qAlpha(plain.pixel(x, y)) == 0;
  // The background: the commonest colour of the region's outermost pixels
  // (a pictogram may cover most of its region).
  std::map<QRgb, int> edge;
  // The corners are counted by both the row and the column loop, which gives them double weight in
  // the vote for the background.
  for (int x = area.left(); x <= area.right(); ++x)
    ++edge[plain.pixel(x, area.top())], ++edge[plain.pixel(x, area.bottom())];
  for (int y = area.top(); y <= area.bottom(); ++y)
    ++edge[plain.pixel(area.left(), y)], ++edge[plain.pixel(area.right(), y)];
  QColor background;
  if (!transparent && !edge.empty())
    background = QColor::fromRgba(std::max_element(edge.begin(), edge.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                  })->first);
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = plain.pixel(x, y);
      // Alpha 224 and above leaves out the soft antialiased rim. In a grab the limit is 48 per
      // channel: against a background of 240, a grey of 200 is still background and one of 190 is
      // ink.
      if (transparent ? qAlpha(pixel) >= 224 : !Near(QColor::fromRgba(pixel), background, 48)) ++counts[pixel];
    }
  if (counts.empty()) return QColor();
  const auto best =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return QColor::fromRgba(best->first);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

bool ChooseEntry(QComboBox* list, int index) {
  QAbstractItemView* view = list->view();
  // A pop-up that opens on a loaded machine can still be placing itself
  // over the current entry when the first click comes, which then lands on
  // the current entry and chooses nothing new: open it again until the
  // entry is chosen.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Every attempt starts with the pop-up closed, since the loop only comes round again after the
    // wait below saw it close.
    QTest::mouseClick(list, Qt::LeftButton);
    if (!WaitFor([&] { return view->isVisible(); })) return false;
    // The pop-up ignores a release that comes too soon after it opened (the
    // opening click's own): click until it takes one, where the entry lies
    // now.
    const bool closed = WaitFor([&] {
      // The condition does the clicking itself, once per evaluation. The rectangle is asked for
      // anew each time because the pop-up may have moved or scrolled since the last click.
      const QRect rect = view->visualRect(list->model()->index(index, 0));
      if (view->isVisible()) QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
      QTest::qWait(50);
      return !view->isVisible();
    });
    if (!closed) return false;
    // A closed pop-up proves only that some click was taken, so the index decides whether to try
    // again. If the entry was current beforehand, the first close counts as success.
    if (list->currentIndex() == index) return true;
  }
  return false;
}

void DragFromCentre(QWidget* widget) {
  const QPoint from = widget->rect().center();
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
  for (int step = 1; step <= 10; ++step) {
    // A move changes no button, so the button argument is NoButton while the held buttons name the
    // left one; widgets tell a drag from hovering by the latter. The tenth step lands on (200,
    // 50), the release point.
    QMouseEvent move(QEvent::MouseMove, from + QPoint(20 * step, 5 * step), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::qWait(20);
  }
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, from + QPoint(200, 50));
}

// ---- modal and popup responders ------------------------------------------

namespace {

// Works on its own copy of the text. Both sides of a comparison pass through it, so "&Save"
// matches "Save".
QString plain(QString text) { return text.remove('&'); }

// A modal dialog that is not a window of its own (a dialog whose only flag
// is frameless is a child widget): QApplication does not list it as modal.
QWidget* modalChildDialog() {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (qobject_cast<QDialog*>(widget) && !widget->isWindow() && widget->isVisible() &&
        widget->testAttribute(Qt::WA_ShowModal))
      return widget;
  }
  return nullptr;
}

QString describe(QWidget* widget) {
  // The message box is tested first because its useful words are in its text, not in its title.
  if (auto* box = qobject_cast<QMessageBox*>(widget)) return box->text();
  if (auto* menu = qobject_cast<QMenu*>(widget)) {
    QStringList entries;
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) entries << plain(action->text());
    return entries.join('|');
  }
  return widget->windowTitle();
}

QAbstractButton* findButton(QWidget* widget, const QString& text) {
  for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
    // A hidden button with the same text, on another page for instance, is passed over in favour
    // of a visible one.
    if (plain(button->text()) == plain(text) && button->isVisible()) return button;
  }
  return nullptr;
}

// Ends a widget that could not be answered: a modal loop left running would
// block the test forever.
void dismiss(QWidget* widget) {
  if (auto* dialog = qobject_cast<QDialog*>(widget)) {
    // reject() ends a dialog's exec() with the Rejected result, so the code under test continues
    // as after a cancel.
    dialog->reject();
  } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
    menu->close();
  }
}

}  // namespace

ModalResponder::ModalResponder(int timeoutMs) : timeoutMs_(timeoutMs) {}

ModalResponder::~ModalResponder() = default;

void ModalResponder::ClickButton(const QString& text) {
  Enqueue({false,
           "\"" + text + "\"",
           [text](QWidget* widget, QString* error) {
             if (QAbstractButton* button = findButton(widget, text)) {
               button->click();
               return true;
             }
             *error = "no button \"" + text + "\" in \"" + describe(widget) + "\"";
             return false;
           },
           [text](QWidget* widget) {
             // A missing button counts as ready, so the act runs at once and reports the error
             // instead of waiting out the timeout.
             QAbstractButton* button = findButton(widget, text);
             return !button || button->isEnabled();
           }});
}

void ModalResponder::TriggerMenuEntry(const QString& text) {
  // The leading true limits this answer to the active popup; a modal dialog does not use it up.
  Enqueue({true, "\"" + text + "\"", [text](QWidget* widget, QString* error) {
             auto* menu = qobject_cast<QMenu*>(widget);
             if (menu) {
               for (QAction* action : menu->actions()) {
                 if (plain(action->text()) == plain(text)) {
                   if (!action->isEnabled()) {
                     *error = "menu entry \"" + text + "\" is disabled";
                     menu->close();
                     return false;
                   }
                   // As a click does it: the menu closes, then the entry fires.
                   menu->setActiveAction(action);
                   QTest::keyClick(menu, Qt::Key_Return);
                   return true;
                 }
               }
             }
             *error = "no menu entry \"" + text + "\" in \"" + describe(widget) + "\"";
             if (menu) menu->close();
             return false;
           },
           nullptr});
}

void ModalResponder::PressKey(int key) {
  // No readiness test and no failure: the key goes to whichever modal widget or popup Poll finds
  // first.
  Enqueue({false, QString("key %1").arg(key), [key](QWidget* widget, QString*) {
             QTest::keyClick(widget, static_cast<Qt::Key>(key));
             return true;
           },
           nullptr});
}

void ModalResponder::Do(const std::function<void(QWidget*)>& act) {
  Enqueue({false, "a call", [act](QWidget* widget, QString*) {
             act(widget);
             return true;
           },
           nullptr});
}

void ModalResponder::DoWithDialog(const std::function<void(QWidget*)>& act) {
  Answer answer{false, "a call on a dialog", [act](QWidget* widget, QString*) {
                  act(widget);
                  return true;
                },
                nullptr};
  // Stops Poll from falling back to an open popup menu, which popup = false alone would still
  // allow.
  answer.dialogOnly = true;
  Enqueue(std::move(answer));
}

void ModalResponder::Enqueue(Answer answer) {
  queue_.push_back(std::move(answer));
  if (!polling_) {
    polling_ = true;
    // The clock starts here only for an idle responder. An answer queued behind others gets its
    // full timeout once the one before it is done, as Poll restarts the clock then.
    waitingSince_ = QDateTime::currentMSecsSinceEpoch();
    QTimer::singleShot(10, this, &ModalResponder::Poll);
  }
}

void ModalResponder::Poll() {
  if (queue_.empty()) {
    polling_ = false;
    return;
  }
  Answer& next = queue_.front();
  QWidget* widget = next.popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
  // An answer not tied to popups looks for the modal window first, then an open popup, then a
  // modal dialog embedded as a child.
  if (!widget && !next.popup && !next.dialogOnly) widget = QApplication::activePopupWidget();
  if (!widget && !next.popup) widget = modalChildDialog();
  // Wait for a visible widget that is not the one answered last (it may still
  // be closing) and that has finished showing.
  const bool fresh = widget && widget != lastAnswered_ && widget->isVisible();
  // Measured from when this answer reached the front of the queue, not from when it was queued.
  const bool late = QDateTime::currentMSecsSinceEpoch() - waitingSince_ > timeoutMs_;
  if (fresh && (!next.ready || next.ready(widget))) {
    lastAnswered_ = widget;
    // Text and title are read before the act, which may close or even delete the widget.
    texts_ << describe(widget);
    titles_ << widget->windowTitle();
    // Counts the attempt, so an act that then fails is in Answered() as well as in Errors(). An
    // answer that timed out is not counted.
    ++answered_;
    // Taken out of the queue before it runs, because an act may queue further answers and so move
    // the vector's elements.
    Answer answer = std::move(next);
    queue_.erase(queue_.begin());
    QString error;
    if (!answer.act(widget, &error)) {
      errors_ << error;
      dismiss(widget);
    }
    waitingSince_ = QDateTime::currentMSecsSinceEpoch();
  } else if (fresh && late) {
    // There, but it never became able to take the answer.
    lastAnswered_ = widget;
    texts_ << describe(widget);
    titles_ << widget->windowTitle();
    errors_ << QString("\"%1\" could not take the answer %2 within %3 ms")
                   .arg(describe(widget), next.name)
                   .arg(timeoutMs_);
    queue_.erase(queue_.begin());
    dismiss(widget);
    waitingSince_ = QDateTime::currentMSecsSinceEpoch();
  } else if (late) {
    // Only the waiting answer is dropped; the next one starts with a fresh timeout.
    errors_ << QString("no modal widget or popup came within %1 ms").arg(timeoutMs_);
    queue_.erase(queue_.begin());
    waitingSince_ = QDateTime::currentMSecsSinceEpoch();
  }
  // Armed again only at the end, so an act that runs an event loop of its own never meets a second
  // Poll.
  QTimer::singleShot(10, this, &ModalResponder::Poll);
}

// ---- the main window behind the holder -----------------------------------

RecordingMainWindow::RecordingMainWindow(QWidget* parent) : MainWindowBase(parent) {
  MainWindowHolder::Set(MainWindowHolder::Instance(), this);
}

RecordingMainWindow::~RecordingMainWindow() {
  // A window created later may have taken the holder over; its registration is left alone.
  if (MainWindowHolder::Get() == this) MainWindowHolder::Set(MainWindowHolder::Instance(), nullptr);
}

bool RecordingMainWindow::MaybeSaveChanges() {
  Record("MaybeSaveChanges");
  return saveAnswer;
}

void RecordingMainWindow::UpdateWindowTitle(const QString& path) {
  Record("UpdateWindowTitle(" + path + ")");
  // "[*]" is where Qt shows the modified mark. A path of "/x/a.korv" gives "a.korv - " before the
  // application name.
  setWindowTitle((path.isEmpty() ? QString() : QDir(path).dirName() + " - ") +
                 QApplication::applicationName() + "[*]");
}

void RecordingMainWindow::PushUndoCommand(QUndoCommand* command) {
  Record(command ? "PushUndoCommand" : "PushUndoCommand(null)");
  if (command) ++undoCommands;
  // The recorder owns the command it is handed and deletes it without running redo, so only the
  // count remains.
  delete command;
}

std::shared_ptr<KeyFrame> RecordingMainWindow::CaptureCurrentView(qint64 timeMs) {
  Record(QString("CaptureCurrentView(%1)").arg(timeMs));
  return capturedView;
}

void RecordingMainWindow::ShowBusyOverlay() { Record("ShowBusyOverlay"); }

void RecordingMainWindow::HideBusyOverlay() { Record("HideBusyOverlay"); }

void RecordingMainWindow::SetFullScreen(bool fullScreen) {
  Record(QString("SetFullScreen(%1)").arg(fullScreen ? 1 : 0));
  // Flips just the full-screen bit, so a maximized window is still maximized after leaving full
  // screen.
  setWindowState(fullScreen ? (windowState() | Qt::WindowFullScreen) : (windowState() & ~Qt::WindowFullScreen));
}

QPoint RecordingMainWindow::TaskListAnchor() const { return taskListAnchor; }

}  // namespace testing
}  // namespace atelier
