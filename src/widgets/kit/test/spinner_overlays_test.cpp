// The spinner's timing, bounds and trail; the busy overlay; the
// introduction card; the popup's arrow.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <cmath>

#include "widgets/kit/overlays.h"
#include "widgets/kit/waiting_spinner_widget.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
const QColor kAccent(255, 210, 0);

// Worked out: 1000 / (20 x 1.5708) = 31.8 gives 31, 1000 / 12 = 83.3 gives 83, and 1000 / 3.5 =
// 285.7 gives 285, where rounding would give 286. The last case reaches 1 ms.
TEST(WaitingSpinner, IntervalIsOneSecondOverLinesTimesRevolutionsTruncated) {
  struct Case {
    int lines;
    qreal rps;
    int interval;
  };
  for (const Case& c : {Case{20, M_PI / 2, 31}, Case{12, 1.0, 83}, Case{7, 0.5, 285}, Case{1, 1000.0, 1}}) {
    WaitingSpinnerWidget spinner;
    spinner.setNumberOfLines(c.lines);
    spinner.setRevolutionsPerSecond(c.rps);
    EXPECT_EQ(spinner.timerInterval(), c.interval) << c.lines << " lines at " << c.rps;
  }
  // An untouched spinner has the same interval as the first case, 20 lines at pi / 2 turns a
  // second, and stays hidden until it is started.
  WaitingSpinnerWidget defaults;
  EXPECT_EQ(defaults.timerInterval(), 31);
  EXPECT_EQ(defaults.size(), QSize(40, 40));
  EXPECT_FALSE(defaults.isVisible());
}

TEST(WaitingSpinner, RoundnessIsClamped) {
  WaitingSpinnerWidget spinner;
  // One value above the range, one below and one inside: the ends are 0 and 100, and a fraction in
  // between is stored unrounded.
  for (const auto& [set, stored] : {std::pair{150.0, 100.0}, std::pair{-5.0, 0.0}, std::pair{42.5, 42.5}}) {
    spinner.setRoundness(set);
    EXPECT_EQ(spinner.roundness(), stored);
  }
}

TEST(WaitingSpinner, RefusesNoLinesAndNoSpeedWithOneWarningEach) {
  WaitingSpinnerWidget spinner;
  // Valid values that differ from the default interval come first, so a refused setter can be seen
  // to leave 12 lines, 1.0 and 83 ms in place.
  spinner.setNumberOfLines(12);
  spinner.setRevolutionsPerSecond(1.0);
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  // NaN needs its own case because comparisons such as "less than or equal to 0" are false for it,
  // so a plain range check could let it through.
  const Case cases[] = {
      {"0 lines", [&] { spinner.setNumberOfLines(0); }},
      {"-3 lines", [&] { spinner.setNumberOfLines(-3); }},
      {"0 rps", [&] { spinner.setRevolutionsPerSecond(0.0); }},
      {"-1 rps", [&] { spinner.setRevolutionsPerSecond(-1.0); }},
      {"NaN rps", [&] { spinner.setRevolutionsPerSecond(std::nan("")); }},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Nothing but the setter runs while stderr is captured, so the single newline counted below
    // must come from its own warning.
    c.set();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(spinner.numberOfLines(), 12) << c.name;
    EXPECT_EQ(spinner.revolutionsPerSecond(), 1.0) << c.name;
    EXPECT_EQ(spinner.timerInterval(), 83) << c.name;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.name << ": " << log;
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
    EXPECT_NE(log.find(" W "), std::string::npos) << log;
  }
}

TEST(WaitingSpinner, StartKeepsARunningTimerAndLinesResetTheCounter) {
  QWidget parent;
  parent.resize(200, 100);
  // With both flags on, start() disables the parent and the spinner sits in its middle: (200 - 40)
  // / 2 = 80 and (100 - 40) / 2 = 30.
  auto* spinner = new WaitingSpinnerWidget(&parent, true, true);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  spinner->start();
  EXPECT_TRUE(spinner->isSpinning());
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_FALSE(parent.isEnabled());
  EXPECT_EQ(spinner->pos(), QPoint(80, 30));
  // The counter has to leave 0 first, otherwise a second start() that reset it would go unnoticed.
  ASSERT_TRUE(wt::WaitFor([&] { return spinner->currentCounter() >= 2; }));
  const int counter = spinner->currentCounter();
  // No events are processed between reading the counter and comparing it, so a timer tick cannot
  // change it in between.
  spinner->start();
  EXPECT_EQ(spinner->currentCounter(), counter);
  EXPECT_TRUE(spinner->isTimerActive());
  // A counter reached with more lines could lie beyond the new count, so changing the lines starts
  // it again from 0.
  spinner->setNumberOfLines(10);
  EXPECT_EQ(spinner->currentCounter(), 0);
  spinner->stop();
  EXPECT_FALSE(spinner->isSpinning());
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_FALSE(spinner->isTimerActive());
  EXPECT_TRUE(parent.isEnabled());
}

TEST(WaitingSpinner, TrailAlphaByDistance) {
  // 20 lines fading over 80 %: threshold ceil(19 x 0.8) = 16; the faintest
  // bars keep pi percent.
  const qreal minimum = M_PI / 100;
  // The ramp is divided by threshold + 1 = 17, so one step is about 0.057. Distance 8 gives about
  // 0.544 and distance 16 about 0.088, still above the minimum of 0.031.
  const qreal step = (1.0 - minimum) / 17;
  struct Case {
    int distance;
    qreal alpha;
  };
  // 16 is the last distance on the ramp and 17 the first one past it, where the alpha drops to the
  // minimum and stays there up to the last bar, 19.
  for (const Case& c : {Case{0, 1.0}, Case{1, 1.0 - step}, Case{8, 1.0 - 8 * step}, Case{16, 1.0 - 16 * step},
                        Case{17, minimum}, Case{19, minimum}}) {
    const QColor colour = WaitingSpinnerWidget::currentLineColor(c.distance, 20, 80, M_PI, Qt::black);
    EXPECT_NEAR(colour.alphaF(), c.alpha, 1.0 / 255) << "distance " << c.distance;
    // rgb() leaves alpha out, so this compares the colour channels alone: fading must not tint the
    // bar.
    EXPECT_EQ(colour.rgb(), QColor(Qt::black).rgb());
  }
  // A half-transparent leading colour fades from its own alpha.
  QColor half(255, 210, 0, 128);
  // Here the threshold is ceil(11 x 0.7) = 8, so the divisor is 9. From 128 / 255 = 0.502 down
  // towards 0.15, four steps give about 0.346.
  EXPECT_NEAR(WaitingSpinnerWidget::currentLineColor(4, 12, 70, 15, half).alphaF(),
              half.alphaF() - (half.alphaF() - 0.15) / 9 * 4, 1.0 / 255);
}

TEST(SemiTransparentOverlay, YellowSpinnerDisablesItsParentAndStartsOnce) {
  QWidget parent;
  parent.setObjectName("overlayParent");
  parent.setStyleSheet("#overlayParent { background-color: rgb(35, 35, 35); }");
  parent.resize(320, 200);
  auto* overlay = new SemiTransparentOverlay(&parent);
  overlay->resize(parent.size());
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  WaitingSpinnerWidget* spinner = overlay->spinner();
  // The spinner is a sibling of the overlay rather than its child, so its geometry below is in the
  // parent's coordinates.
  EXPECT_EQ(spinner->parentWidget(), &parent);
  EXPECT_EQ(spinner->size(), QSize(40, 40));
  EXPECT_EQ(spinner->timerInterval(), 83);
  EXPECT_EQ(spinner->color(), kAccent);
  EXPECT_FALSE(spinner->isVisible());

  overlay->ShowOverlay();
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_TRUE(spinner->isSpinning());
  EXPECT_FALSE(parent.isEnabled());
  ASSERT_TRUE(wt::WaitFor([&] { return spinner->currentCounter() >= 2; }));
  const int counter = spinner->currentCounter();
  // Showing the overlay a second time must not restart the animation. The counter is at least 2
  // here, so a reset would show.
  overlay->ShowOverlay();
  EXPECT_EQ(spinner->currentCounter(), counter);

  const QImage image = wt::Grab(&parent);
  wt::SaveGrab(image, "kit_busy_overlay");
  // (320 - 40) / 2 = 140 and (200 - 40) / 2 = 80. The strip checked for having no accent colour
  // ends at y 70, clear of the spinner.
  const QRect centre(140, 80, 40, 40);
  EXPECT_EQ(spinner->geometry(), centre);
  // The bars are thin and most of the trail is faded, so a small share of near-accent pixels is
  // enough.
  EXPECT_GT(wt::Share(image, centre, kAccent, 30), 0.03);
  EXPECT_EQ(wt::Share(image, QRect(0, 0, 320, 70), kAccent, 30), 0.0);

  overlay->HideOverlay();
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_TRUE(parent.isEnabled());
}

TEST(IntroductionWidget, CardWithYellowOkThatHidesIt) {
  QWidget window;
  window.resize(800, 500);
  auto* intro = new IntroductionWidget(&window);
  EXPECT_EQ(intro->size(), QSize(800, 500));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(intro->isVisible());
  EXPECT_EQ(intro->card()->pos(), QPoint(280, 32));
  QPushButton* ok = intro->okButton();
  EXPECT_EQ(ok->size(), QSize(75, 25));
  EXPECT_EQ(ok->text(), "OK");
  const QImage image = wt::Grab(&window);
  wt::SaveGrab(image, "kit_introduction");
  // The grab is in window coordinates, so the button's origin has to be mapped up through its
  // parents.
  const QRect okRect(ok->mapTo(&window, QPoint(0, 0)), ok->size());
  // Trimming 3 pixels per side keeps the button's edge out of the sample. The limit of 0.6 leaves
  // room for the label's pixels.
  EXPECT_GT(wt::Share(image, okRect.adjusted(3, 3, -3, -3), kAccent, 10), 0.6);
  // The card is dark, and right of the OK button's right edge.
  const QRect card = intro->card()->geometry();
  EXPECT_GT(wt::Share(image, QRect(card.left() + 2, card.bottom() - 4, 20, 3), QColor(35, 35, 35), 4), 0.9);
  EXPECT_LE(okRect.right(), card.right());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(intro->isVisible());
}

TEST(PopupWidget, ArrowTipSitsAtTheShownPoint) {
  for (bool onLeft : {false, true}) {
    SCOPED_TRACE(onLeft ? "arrow on the left" : "arrow on the right");
    QWidget anchor;
    anchor.resize(100, 100);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    PopupWidget popup(&anchor);
    auto* layout = new QVBoxLayout(&popup);
    layout->addWidget(new QPushButton("popup content", &popup));
    layout->addWidget(new QLabel("second line of the popup", &popup));
    // The side is chosen before showAt(), which has to place the popup so that the arrow on that
    // side meets the point.
    popup.setArrowOnLeft(onLeft);
    const QPoint point(400, 300);
    popup.showAt(point);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    EXPECT_EQ(popup.size(), popup.sizeHint());
    const QRegion mask = popup.mask();
    // The highest row of the mask is the arrow's tip; it sits at the point.
    int tipRow = -1;
    // The break leaves just the inner loop; the tipRow condition ends the outer one. An empty mask
    // leaves tipRow at -1, which the assertion below catches.
    for (int y = 0; y < popup.height() && tipRow < 0; ++y)
      for (int x = 0; x < popup.width(); ++x)
        if (mask.contains(QPoint(x, y))) {
          tipRow = y;
          break;
        }
    ASSERT_GE(tipRow, 0);
    EXPECT_LT(tipRow, 8);
    // The tip row can be several pixels wide, so its first and last columns are recorded and their
    // midpoint is taken as the tip.
    int first = -1, last = -1;
    for (int x = 0; x < popup.width(); ++x)
      if (mask.contains(QPoint(x, tipRow))) {
        if (first < 0) first = x;
        last = x;
      }
    const QPoint tip = popup.mapToGlobal(QPoint((first + last) / 2, tipRow));
    // Within the arrow's one-pixel outline and the rasterised tip row.
    EXPECT_NEAR(tip.x(), point.x(), 2.5);
    // Vertically the popup's top edge is compared, not the tip row, which may lie up to 7 pixels
    // lower.
    EXPECT_EQ(popup.pos().y(), point.y());
    // The body below the arrow is whole, its top corners are cut.
    EXPECT_TRUE(mask.contains(QPoint(popup.width() / 2, 40)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(0, popup.height() - 1)));
    // The tip's distance from the popup's left edge is under half the width exactly when the arrow
    // is on the left.
    EXPECT_EQ(onLeft, tip.x() - popup.pos().x() < popup.width() / 2);
    if (!onLeft) {
      QImage image = wt::Grab(&popup);
      wt::SaveGrab(image, "kit_popup");
    }
    popup.close();
  }
}

}  // namespace
}  // namespace atelier
