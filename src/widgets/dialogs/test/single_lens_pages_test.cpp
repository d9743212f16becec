// The single-lens export settings pages (controls offered by name, the two
// view operations) and the combo box with the black pop-up list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialog_test_util.h"
#include "widgets/dialogs/resolution_editor.h"
#include "widgets/dialogs/single_lens_export_settings.h"
#include "widgets/kit/combo_box.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// Finds a child by both object name and type, so a control of the wrong class counts as missing.
// The failure is reported here, but null is still returned, and a caller that goes on to use the
// widget has to allow for that.
template <class T>
T* Named(QWidget* page, const char* name) {
  T* widget = page->findChild<T*>(QLatin1String(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

TEST(SingleLensExportSettings, TheVideoPageOffersItsNamedControls) {
  SingleLensVideoExportSettings page;
  EXPECT_EQ(page.objectName(), "SingleLensVideoExportSettings");
  // Comparing pointers proves that the getter hands out the very control that carries the name,
  // not merely one of the same kind.
  EXPECT_EQ(page.GetAspectRatioCombo(), Named<ComboBox>(&page, "singleLensVideoAspectRatio"));
  EXPECT_EQ(page.GetEncodingCombo(), Named<ComboBox>(&page, "singleLensVideoEncodingCombo"));
  EXPECT_EQ(page.GetResolutionEditor(), Named<ResolutionEditor>(&page, "single_video_resolution"));
  EXPECT_EQ(page.GetBitrateTitleLabel(), Named<QLabel>(&page, "bitrate_title_label"));
  EXPECT_EQ(page.GetBitrateLabel()->text(), "Auto Calculation");
  EXPECT_EQ(page.GetBitrateQualityLabel(), Named<QLabel>(&page, "bitrate_quality_label"));
  EXPECT_EQ(page.GetBitrateQualityCombo(), Named<QComboBox>(&page, "bitrate_quality_combo"));
  EXPECT_EQ(page.GetStabilizationCheck()->text(), "Steadix Stabilization");
  EXPECT_EQ(page.GetAiEffectsCombo(), Named<QComboBox>(&page, "comboBox_ai_effects"));
  EXPECT_EQ(page.GetDestinationEdit(), Named<QLineEdit>(&page, "singleLensVideoDest"));
  EXPECT_EQ(page.GetBrowseButton()->text(), "Browse...");
  auto* tip = Named<QLabel>(&page, "label_ai_effect_tip");
  EXPECT_EQ(tip->toolTip(), "Apply to videos' FPS <=30 and ISO > 600");
  // The page is never shown in this test, so isVisible() would be false for every control.
  // isHidden() tells whether the label itself was hidden explicitly.
  EXPECT_FALSE(tip->isHidden());
  page.SetAiEffectTipVisible(false);
  EXPECT_TRUE(tip->isHidden());
  // As built: nothing hidden, nothing checked, the lists empty.
  EXPECT_FALSE(page.GetStabilizationCheck()->isChecked());
  // The page brings no ratios of its own; the list has to be filled from outside.
  EXPECT_EQ(page.GetAspectRatioCombo()->count(), 0);
  EXPECT_FALSE(page.GetResolutionEditor()->isHidden());
}

TEST(SingleLensExportSettings, FormsHoldTheirObjectsByNameAndClass) {
  struct Object {
    const char* name;
    const char* class_name;
    const char* text;  // null: not checked
  };
  // Each row names an object, a class it must be or derive from, and its text where that is fixed.
  const Object video_objects[] = {
      {"label_aspect_ratio", "QLabel", "Aspect Ratio:"}, {"frame_aspect_ratio", "QFrame", nullptr},
      {"label_encoding_format", "QLabel", "Encoding Format:"}, {"label_resolution", "QLabel", "Resolution:"},
      {"bitrate_title_label", "QLabel", "Bitrate(Mbps):"}, {"bitrate_quality_label", "QLabel", "Bitrate Quality:"},
      {"label_process", "QLabel", "Process:"}, {"label_ai_effects", "QLabel", "AI Effects:"},
      {"label_destination", "QLabel", "Destination:"}, {"singleLensVideoChangeDir", "QPushButton", "Browse..."},
  };
  const Object photo_objects[] = {
      {"label_aspect_ratio", "QLabel", "Aspect Ratio:"}, {"frame_aspect_ratio", "QFrame", nullptr},
      {"singleLensPhotoAspectRatio", "ComboBox", nullptr}, {"label_resolution", "QLabel", "Resolution:"},
      {"single_photo_resolution", "ResolutionEditor", nullptr}, {"exportAllExposurePhotos", "QCheckBox", nullptr},
      {"label_process", "QLabel", "Process:"}, {"singleLensPhotoStab", "QCheckBox", nullptr},
      {"label_destination", "QLabel", "Destination:"}, {"singleLensPhotoDest", "QLineEdit", nullptr},
  };
  SingleLensVideoExportSettings video;
  SingleLensPhotoExportSettings photo;
  // The assertion leaves only this lambda, so after a missing object the remaining ones are still
  // checked.
  auto check = [](QWidget* page, const Object& object) {
    SCOPED_TRACE(object.name);
    QWidget* widget = Named<QWidget>(page, object.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->inherits(object.class_name)) << widget->metaObject()->className();
    // Reading the text as a Qt property lets one line serve labels and buttons alike, without a
    // cast to each class.
    if (object.text) EXPECT_EQ(widget->property("text").toString(), object.text);
  };
  for (const Object& object : video_objects) check(&video, object);
  for (const Object& object : photo_objects) check(&photo, object);
  // The row labels are right-aligned; both editors are raised panels.
  EXPECT_TRUE(Named<QLabel>(&video, "label_destination")->alignment() & Qt::AlignRight);
  // The two pages are checked for one half of the frame style each: the video editor for its
  // shape, the photo editor for its shadow.
  EXPECT_EQ(video.GetResolutionEditor()->frameShape(), QFrame::StyledPanel);
  EXPECT_EQ(photo.GetResolutionEditor()->frameShadow(), QFrame::Raised);
}

TEST(SingleLensExportSettings, TheSourceResolutionBoxHoldsOneCurrentItem) {
  SingleLensVideoExportSettings video;
  SingleLensPhotoExportSettings photo;
  // The casts give both pages a common type, which the braced list needs in order to be looped
  // over.
  for (QWidget* page : {static_cast<QWidget*>(&video), static_cast<QWidget*>(&photo)}) {
    auto* box = Named<QComboBox>(page, "combo_box_source_resolution");
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->currentText(), "Source Resolution");
    // The item carries no data, so currentData() is an invalid QVariant and no size can be read
    // from it.
    EXPECT_FALSE(box->currentData().isValid());
  }
  EXPECT_EQ(photo.objectName(), "SingleLensPhotoExportSettings");
  EXPECT_EQ(photo.GetHorizonCorrectionCheck()->text(), "Horizontal Level Correction");
  EXPECT_EQ(photo.GetExportAllExposuresCheck()->text(), "Export All Exposure Photos");
  EXPECT_EQ(photo.GetDestinationEdit(), Named<QLineEdit>(&photo, "singleLensPhotoDest"));
  EXPECT_EQ(photo.GetBrowseButton(), Named<QPushButton>(&photo, "singleLensPhotoChangeDir"));
}

// The wide-angle form of both pages: no aspect row, the source resolution
// in place of the editor; twice is the same as once.
TEST(SingleLensExportSettings, WideAngleViewHidesTheAspectRowAndTheEditor) {
  SingleLensVideoExportSettings video;
  SingleLensPhotoExportSettings photo;
  // Both pages must be on screen, because isVisible() is true only when a widget and all its
  // parents are shown. Without this the checks for hidden controls would pass for the wrong reason
  // and those for visible ones would fail.
  video.show();
  photo.show();
  for (int round = 0; round < 2; ++round) {
    video.HideAspectRatio();
    video.UseSourceResolution();
    photo.HideAspectRatio();
    photo.UseSourceResolution();
    // Both pages are frames, so pairing each with its aspect list lets the same checks run on the
    // two classes.
    const std::pair<QFrame*, QWidget*> pages[] = {{&video, video.GetAspectRatioCombo()},
                                                  {&photo, photo.GetAspectRatioCombo()}};
    for (const auto& [page, aspect] : pages) {
      SCOPED_TRACE(page->objectName().toStdString());
      // The list itself is not hidden: its frame is.
      EXPECT_FALSE(aspect->isHidden());
      // Hiding a parent makes its children invisible without marking them as hidden, which is why
      // this check and the one above differ.
      EXPECT_FALSE(aspect->isVisible());
      EXPECT_FALSE(Named<QLabel>(page, "label_aspect_ratio")->isVisible());
      // The editor is looked up by class alone, since its object name differs between the two
      // pages.
      EXPECT_FALSE(page->findChild<ResolutionEditor*>()->isVisible());
      EXPECT_TRUE(Named<QLabel>(page, "label_resolution")->isVisible());
      EXPECT_TRUE(Named<QComboBox>(page, "combo_box_source_resolution")->isVisible());
    }
  }
}

// Two pages of a class are two forms: a value set on one never shows on the other.
TEST(SingleLensExportSettings, PagesOfOneClassAreIndependent) {
  SingleLensPhotoExportSettings first, second;
  first.GetDestinationEdit()->setText("/footage/out");
  first.GetResolutionEditor()->SetWidth(2560);
  first.HideAspectRatio();
  first.show();
  // The second page has to be shown too, or its aspect list would be invisible whether or not
  // hiding the first page's row had affected it.
  second.show();
  EXPECT_EQ(second.GetDestinationEdit()->text(), "");
  // An untouched editor has empty fields, which read as 0.
  EXPECT_EQ(second.GetResolutionEditor()->Width(), 0);
  EXPECT_TRUE(second.GetAspectRatioCombo()->isVisible());
}

TEST(ComboBox, ThePopUpListIsBlackWithRowsOf25Pixels) {
  QWidget window;
  window.resize(300, 200);
  auto* box = new ComboBox(&window);
  box->move(10, 10);
  box->resize(200, 25);
  box->addItem("H.264", 0);
  box->addItem("H.265", 1);
  box->addItem("ProRes 422", 2);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Items behave as on a plain combo box.
  box->setCurrentIndex(2);
  EXPECT_EQ(box->currentText(), "ProRes 422");
  EXPECT_EQ(box->currentData().toInt(), 2);
  EXPECT_EQ(box->findData(1), 1);

  box->showPopup();
  QAbstractItemView* view = box->view();
  // The list may not be on screen at once after showPopup(), so the test waits before measuring
  // rows.
  ASSERT_TRUE(wt::WaitFor([&] { return view->isVisible(); }));
  EXPECT_EQ(view->model(), box->model());
  EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 25);
  // Being visible does not mean being painted; the short wait lets the list draw itself before the
  // picture is taken.
  QTest::qWait(50);
  const QImage grab = wt::Grab(view->viewport());
  wt::SaveGrab(grab, "combo_box_popup", "dialogs");
  // Right of its text the first row (not the current one) is black.
  const QRect row = view->visualRect(view->model()->index(0, 0));
  // A strip 30 pixels wide that starts 40 pixels from the right edge, clear of the text at the
  // left. Two pixels are left out at the top and bottom, so a row of 25 gives a height of 21 and
  // neighbouring rows do not count.
  const QRect right(grab.width() - 40, row.top() + 2, 30, row.height() - 4);
  // A share is compared instead of each pixel, so a few differing ones are tolerated. On failure
  // the dominant colour is printed.
  EXPECT_GT(wt::Share(grab, right, Qt::black), 0.6) << wt::Dominant(grab, right).name().toStdString();
  // Every entry reads on the black, not only the one under the pointer.
  const QStringList unreadable = wt::UnreadableTexts(view->window());
  EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
  // Closes the pop-up while the combo box and its window still exist.
  box->hidePopup();
}

}  // namespace
}  // namespace atelier
