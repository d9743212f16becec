// The picture button's states, the progress button's look and flash, and
// the spin box that keeps its Backspace release.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "widgets/kit/custom_button.h"
#include "widgets/kit/custom_double_spin_box.h"
#include "widgets/kit/icon_colours.h"
#include "widgets/kit/progress_button.h"
#include "widgets/testing/readable_text.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// The ink of the pictogram the widget draws.
QColor inkOf(QWidget* widget) {
  const QImage image = wt::Grab(widget);
  return wt::InkOf(image, image.rect());
}

void enter(QWidget* widget) {
  QEvent event(QEvent::Enter);
  QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

class CustomButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 80);
    auto* layout = new QHBoxLayout(&window);
    button = new CustomButton("Play", ":/player/play", &window);
    button->setFixedSize(40, 40);
    layout->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // The state told by the picture drawn.
  QChar drawnVariant() {
    const QColor colour = inkOf(button);
    for (QChar v : {QChar(), QChar('h'), QChar('p'), QChar('d')})
      if (wt::Near(colour, icon_colours::Variant(v, button->iconBasePath()), 12)) return v.isNull() ? QChar('n') : v;
    return QChar('?');
  }
  void recordStrip(const QString& step) {
    strip << wt::Grab(button);
    steps << step;
  }

  QWidget window;
  CustomButton* button = nullptr;
  QList<QImage> strip;
  QStringList steps;
};

TEST_F(CustomButtonTest, PaintsDisabledFromCreationButStillClicks) {
  QSignalSpy clicked(button, &QPushButton::clicked);
  EXPECT_EQ(drawnVariant(), 'd');
  enter(button);
  EXPECT_EQ(drawnVariant(), 'd');
  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_EQ(drawnVariant(), 'd');
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(drawnVariant(), 'd');
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button->toolTip(), "Play");
}

TEST_F(CustomButtonTest, StatesFollowTheMouseOnceEnabled) {
  recordStrip("new");
  button->setDisabled(false);
  EXPECT_EQ(drawnVariant(), 'n');
  recordStrip("enabled");
  enter(button);
  EXPECT_EQ(drawnVariant(), 'h');
  recordStrip("hovered");
  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_EQ(drawnVariant(), 'p');
  recordStrip("pressed");
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(drawnVariant(), 'n');
  leave(button);
  EXPECT_EQ(drawnVariant(), 'n');

  // Pressed, then released outside: back to the base picture.
  QTest::mousePress(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 20));
  EXPECT_EQ(drawnVariant(), 'n');

  // Disabling returns to "d" from any state, and only enabling leaves it.
  for (auto toState : {+[](CustomButton* b) { enter(b); }, +[](CustomButton* b) {
                         QTest::mousePress(b, Qt::LeftButton);
                       }}) {
    button->setDisabled(false);
    toState(button);
    button->setDisabled(true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(drawnVariant(), 'd');
    enter(button);
    leave(button);
    EXPECT_EQ(drawnVariant(), 'd');
    QTest::mouseRelease(button, Qt::LeftButton);
  }
  recordStrip("disabled");

  QImage sheet(40 * strip.size(), 40, QImage::Format_ARGB32);
  sheet.fill(Qt::black);
  QPainter painter(&sheet);
  for (int i = 0; i < strip.size(); ++i) painter.drawImage(40 * i, 0, strip[i]);
  painter.end();
  EXPECT_FALSE(wt::SaveGrab(sheet, "kit_button_states").isEmpty());
}

TEST(ProgressButton, TextBarAndHighlight) {
  QWidget window;
  window.setStyleSheet("background-color: rgb(35, 35, 35);");
  auto* button = new ProgressButton(0, 0, &window);
  button->setObjectName("progressButton");
  button->move(10, 10);
  window.resize(100, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(button->text(), "0/0");
  EXPECT_EQ(button->size(), QSize(64, 20));

  const QColor accent("#FFD200");
  const QRect left(2, 4, 17, 12);    // inside the 21-pixel bar of 1/3
  const QRect right(26, 4, 36, 12);  // right of it
  struct Case {
    int done, total;
    bool highlighted, bar;
  };
  for (const Case& c : {Case{1, 3, true, true}, Case{3, 3, false, true}, Case{0, 0, false, false},
                        Case{2, 3, true, true}}) {
    SCOPED_TRACE(QString("%1/%2").arg(c.done).arg(c.total).toStdString());
    button->SetProgress(c.done, c.total);
    EXPECT_EQ(button->text(), QString("%1/%2").arg(c.done).arg(c.total));
    const QImage image = wt::Grab(button);
    wt::SaveGrab(image, QString("kit_progress_%1_of_%2").arg(c.done).arg(c.total));
    // The count reads on the accent, on its veil and on the resting face.
    const QStringList unreadable = wt::UnreadableTexts(button);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
    if (c.highlighted) {
      const int barWidth = 64 * c.done / c.total;
      EXPECT_GT(wt::Share(image, QRect(barWidth + 2, 4, 60 - barWidth, 12), accent, 12), 0.5);
      // The done share is veiled: four fifths of the accent's brightness.
      const QColor barColour = wt::Dominant(image, left);
      EXPECT_TRUE(wt::Near(barColour, QColor(207, 170, 0), 12)) << barColour.name().toStdString();
      // It ends at done x 64 / total (the first column is the frame's).
      const QRect bar = wt::BoundsOf(image.copy(0, 8, 64, 1), barColour, 6);
      EXPECT_EQ(bar.right() + 1, barWidth);
    } else {
      EXPECT_LT(wt::Share(image, image.rect(), accent, 40), 0.01);
    }
  }

  // Flash: highlighted at once, resting again after 500 ms with tasks left.
  button->SetProgress(0, 0);
  button->SetProgress(1, 3);
  button->Flash();
  EXPECT_GT(wt::Share(wt::Grab(button), right, accent, 12), 0.6);
  EXPECT_TRUE(wt::WaitFor([&] { return wt::Share(wt::Grab(button), right, accent, 40) < 0.01; }));
  EXPECT_EQ(button->styleSheet(), ProgressButton::restingStyleSheet());
}

// A parent that counts the Backspace releases reaching it.
class KeyCounter : public QWidget {
 public:
  int backspaceReleases = 0;

 protected:
  void keyReleaseEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Backspace) ++backspaceReleases;
  }
};

TEST(CustomDoubleSpinBox, BackspaceEditsAndItsReleaseStaysHere) {
  for (bool custom : {false, true}) {
    KeyCounter parent;
    QDoubleSpinBox* box = custom ? new CustomDoubleSpinBox(&parent) : new QDoubleSpinBox(&parent);
    box->setDecimals(1);
    box->setRange(0, 1000);
    box->setValue(12.5);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "12.") << "custom " << custom;
    // The plain spin box lets the release travel on: the difference shown.
    EXPECT_EQ(parent.backspaceReleases, custom ? 0 : 1);
  }
}

}  // namespace
}  // namespace atelier
