/*
 * Builds the widget tree of the dialog by hand in one pass and keeps a pointer to each part, so
 * that the dialog can fill, connect and read the widgets afterwards. setupUi makes the outer
 * layout and the page stack first, then calls one builder per page or pair of pages, adds the
 * finished pages to the stack, and ends with the button row, the focus chain and the texts. The
 * builders depend on stackedWidget, and the last two steps depend on the builders. Nothing here
 * reacts to input, fills a combo box or holds a setting.
 */
#pragma once
// The form of the batch export dialog: the category list, the nine stacked
// settings pages and the OK / Cancel row. Object names are the dialog's
// contract: the dialog reaches its widgets by them and the style sheet
// selects on them.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"
#include "widgets/dialogs/resolution_editor.h"
#include "widgets/dialogs/single_lens_export_settings.h"
#include "widgets/kit/combo_box.h"

namespace Ui {

// A plain holder of raw pointers with no constructor and no initialisers, so a member has no
// usable value until setupUi has run. It has no destructor either: the widgets belong to their Qt
// parents and the layouts to the widget or layout they are put in, so they go when the dialog
// goes. Do not delete them through these pointers.
class exportInBatch {
 public:
  QHBoxLayout* horizontalLayout_6;
  QListWidget* batchPageListWidget;
  QVBoxLayout* verticalLayout;
  QStackedWidget* stackedWidget;

  // page 0: panoramic videos
  QWidget* videoStackedPage;
  QGridLayout* gridLayout_2;
  QLabel* label_2;
  QHBoxLayout* horizontalLayout_10;
  ComboBox* videoResCombobox;
  ::ResolutionEditor* video_resolution;
  // Three labels with close names, a pattern the VR180 and clip pages repeat: _desc_label captions
  // the row "Bitrate(Mbps):", _label is the value beside it and starts as "Auto Calculation", and
  // _base_label captions the quality combo box.
  QLabel* pano_bitrate_desc_label;
  QLabel* pano_bitrate_label;
  QLabel* pano_bitrate_base_label;
  ComboBox* pano_bitrate_base_combo;
  QLabel* label_36;
  QHBoxLayout* horizontalLayout_18;
  ComboBox* panoVideoEncodingCombo;
  QLabel* label_pano_ai_effects;
  QHBoxLayout* horizontalLayout_12;
  QComboBox* comboBox_ai_effects;
  QLabel* label_ai_effects_tip;
  QLabel* label_4;
  QVBoxLayout* verticalLayout_4;
  QVBoxLayout* verticalLayout_3;
  QHBoxLayout* horizontalLayout_8;
  QCheckBox* useVideoStabilization;
  // The help icon behind the stabilization box; its message is a tool tip set in retranslateUi,
  // not a text.
  QLabel* label_37;
  QCheckBox* videoLockDirection;
  QCheckBox* useVideoWatermark;
  QHBoxLayout* horizontalLayout_5;
  QLabel* videoLogoImage;
  QVBoxLayout* verticalLayout_2;
  QHBoxLayout* horizontalLayout_3;
  QSlider* videoLogoSlider;
  // Shows the slider's number and is read-only, so code has to write it whenever the slider moves.
  QLineEdit* videoLogoSize;
  QHBoxLayout* horizontalLayout_4;
  QPushButton* changeVideoLogo;
  QPushButton* resetVideoLogo;
  QLabel* label_5;
  QLabel* label_8;
  QHBoxLayout* horizontalLayout_7;
  QLineEdit* videoDestDir;
  QPushButton* changeVideoDir;

  // pages 1 and 2: single-lens videos and photos
  QWidget* singleLensVideoPage;
  QGridLayout* gridLayout_3;
  ::SingleLensVideoExportSettings* zippa_video_export_settings;
  QWidget* singleLensPhotoPage;
  QGridLayout* gridLayout_4;
  ::SingleLensPhotoExportSettings* zippa_photo_export_settings;

  // page 3: VR180 videos
  QWidget* vr180VideoPage;
  QGridLayout* gridLayout_5;
  QLabel* label_28;
  QHBoxLayout* horizontalLayout_30;
  ComboBox* VR180VideoResCombo;
  ::ResolutionEditor* video180_resolution;
  QLabel* vr180_bitrate_desc_label;
  QLabel* vr180_bitrate_label;
  QLabel* vr180_bitrate_base_label;
  ComboBox* vr180_bitrate_base_combo;
  QLabel* label_30;
  ComboBox* VR180VideoEncodingCombo;
  QLabel* label_vr_ai_effects;
  QComboBox* comboBox_vr_ai_effects;
  QLabel* label_vr_ai_effect_tip;
  QLabel* label_31;
  QVBoxLayout* verticalLayout_13;
  QCheckBox* VR180VideoStabCheck;
  QCheckBox* VR180VideoLockDirectionCheck;
  QLabel* label_32;
  QHBoxLayout* horizontalLayout_25;
  ComboBox* VR180VideoProjectionCombo;
  QLabel* label_33;
  QHBoxLayout* horizontalLayout_23;
  QLineEdit* VR180VideoDestination;
  QPushButton* VR180VideoBrowse;

  // page 4: VR180 photos
  QWidget* vr180PhotoPage;
  QVBoxLayout* verticalLayout_12;
  QHBoxLayout* horizontalLayout_38;
  QLabel* label_23;
  QVBoxLayout* verticalLayout_11;
  QRadioButton* originalVR180Res;
  QRadioButton* VR180Photo4KRes;
  QRadioButton* VR180Photo3KRes;
  QRadioButton* VR180Photo2KRes;
  QHBoxLayout* horizontalLayout_35;
  QRadioButton* customVR180PhotoRes;
  ::ResolutionEditor* photo180_resolution;
  QHBoxLayout* horizontalLayout_36;
  QLabel* label_25;
  ComboBox* VR180PhotoProjectionCombo;
  QWidget* HDRGroup;
  QHBoxLayout* horizontalLayout_2;
  QLabel* label_24;
  QCheckBox* VR180ExportMultipleExposures;
  QHBoxLayout* horizontalLayout_37;
  QLabel* label_26;
  QLineEdit* VR180PhotoDestination;
  QPushButton* VR180PhotoBrowse;

  // page 5: panoramic photos
  QWidget* imageStackedPage;
  QGridLayout* gridLayout;
  QLabel* label_10;
  QVBoxLayout* verticalLayout_5;
  QRadioButton* radioButtonOriginal;
  QRadioButton* radioButton4k;
  QRadioButton* radioButton3k;
  QRadioButton* radioButton2k;
  QHBoxLayout* horizontalLayout_13;
  QRadioButton* radioButtonCustom;
  ::ResolutionEditor* image_resolution;
  QLabel* label_11;
  QVBoxLayout* verticalLayout_7;
  QCheckBox* panoExportMultipleExposures;
  QCheckBox* useImageStabilization;
  QCheckBox* useImageWatermark;
  QHBoxLayout* horizontalLayout_16;
  QLabel* imageLogoImage;
  QVBoxLayout* verticalLayout_6;
  QHBoxLayout* horizontalLayout_14;
  QSlider* imageLogoSlider;
  QLineEdit* imageLogoSize;
  QHBoxLayout* horizontalLayout_15;
  QPushButton* changeImageLogo;
  QPushButton* resetImageLogo;
  QLabel* label_12;
  QLabel* label_7;
  QHBoxLayout* horizontalLayout_17;
  QLineEdit* imageDestDir;
  QPushButton* changeImageDir;

  // pages 6 and 7: wide-angle videos and photos
  QWidget* kestrav_video_export_page;
  QHBoxLayout* horizontalLayout_kestrav_video;
  ::SingleLensVideoExportSettings* kestrav_video_export_settings;
  QWidget* kestrav_photo_export_page;
  QHBoxLayout* horizontalLayout_kestrav_photo;
  ::SingleLensPhotoExportSettings* kestrav_photo_export_settings;

  // page 8: auto-tracking clips
  QWidget* vortra_clips_page;
  QVBoxLayout* verticalLayout_8;
  QWidget* widget;
  QGridLayout* gridLayout_6;
  QLabel* label;
  ::ResolutionEditor* vortraClipResolutionEditor;
  QLabel* vortra_bitrate_desc_label;
  QLabel* vortra_bitrate_label;
  // Not the same label as vortra_bitrate_label: that one sits in column 1 with the text "Auto
  // Calculation", this one in column 2 of the same row, and retranslateUi gives it no text.
  QLabel* vortraBitrateLabel;
  QLabel* vortra_bitrate_base_label;
  QComboBox* vortra_bitrate_base_combo;
  QLabel* label_9;
  QComboBox* vortraEncodingCombo;
  // The caption on the clip page, despite the general name. The panoramic page has
  // label_pano_ai_effects as its caption, while label_ai_effects_tip, without a prefix, is the
  // panoramic page's tip. Check the page before reusing either name.
  QLabel* label_ai_effects;
  QComboBox* comboBox_vortra_ai_effects;
  QLabel* label_vortra_ai_effects_tip;
  QLabel* label_13;
  QLineEdit* vortraSaveDestination;
  QPushButton* changeVortraDestination;

  // the button row
  QWidget* buttonBoxContainer;
  QHBoxLayout* horizontalLayout;
  QPushButton* batchCancelButton;
  QPushButton* batchOkButton;

  // Call it once on a fresh dialog, before anything touches the members. A second call would build
  // a second set of widgets and overwrite the pointers to the first. An object name the caller has
  // already given the dialog is kept; the default is set only when the name is empty.
  void setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("exportInBatch"));
    // The opening size equals the minimum, so the dialog starts as small as it can get and the
    // user can only enlarge it.
    dialog->resize(640, 450);
    dialog->setMinimumSize(640, 450);
    // Passing the dialog installs this as its top-level layout. The zero margins and spacing below
    // let the category list and the page area reach the dialog's edges and touch each other.
    horizontalLayout_6 = new QHBoxLayout(dialog);
    horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
    horizontalLayout_6->setSpacing(0);
    horizontalLayout_6->setContentsMargins(0, 0, 0, 0);
    batchPageListWidget = atelier::form::Make<QListWidget>(dialog, "batchPageListWidget");
    // The minimum and maximum width that follow are both 160, which fixes the width whatever the
    // policy says. 16777215 is Qt's "no limit" value, so the height still follows the dialog.
    batchPageListWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    batchPageListWidget->setMinimumSize(160, 0);
    batchPageListWidget->setMaximumSize(160, 16777215);
    horizontalLayout_6->addWidget(batchPageListWidget);
    // Created without a parent widget and filled first; the addLayout call after the button row
    // hands it to horizontalLayout_6, which then owns it. It is added after the list and therefore
    // stands to the list's right.
    verticalLayout = atelier::form::MakeLayout<QVBoxLayout>("verticalLayout", 0);
    stackedWidget = atelier::form::Make<QStackedWidget>(dialog, "stackedWidget");
    verticalLayout->addWidget(stackedWidget);

    // These builders pass stackedWidget as the parent of their pages, so it has to exist by now.
    // They may be reordered without changing page numbers, which come from the loop below, but
    // creation order is also Qt's default tab order for widgets that focus_order leaves out.
    SetupPanoVideoPage();
    SetupSingleLensPages();
    SetupVR180VideoPage();
    SetupVR180PhotoPage();
    SetupPanoPhotoPage();
    SetupWideAnglePages();
    SetupVortraClipsPage();
    // The position in this list is the page's index in the stack: videoStackedPage is 0,
    // imageStackedPage 5, vortra_clips_page 8. This is not the order of the Category bits, where
    // kPanoPhoto comes second. Inserting a page anywhere but at the end shifts the indexes behind
    // it. The entries must all have the type QWidget*, or the braced list will not compile.
    for (QWidget* page : {videoStackedPage, singleLensVideoPage, singleLensPhotoPage, vr180VideoPage,
                          vr180PhotoPage, imageStackedPage, kestrav_video_export_page, kestrav_photo_export_page,
                          vortra_clips_page})
      stackedWidget->addWidget(page);

    buttonBoxContainer = atelier::form::Make<QWidget>(dialog, "buttonBoxContainer");
    buttonBoxContainer->setMinimumHeight(60);
    horizontalLayout = new QHBoxLayout(buttonBoxContainer);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // A margin of -1 leaves that side to the widget style; the other three sides are fixed.
    horizontalLayout->setContentsMargins(-1, 0, 9, 0);
    atelier::form::EndRow(horizontalLayout, 333);
    batchCancelButton = HandButton(buttonBoxContainer, "batchCancelButton", 0, 0);
    horizontalLayout->addWidget(batchCancelButton);
    batchOkButton = HandButton(buttonBoxContainer, "batchOkButton", 0, 0);
    horizontalLayout->addWidget(batchOkButton);
    verticalLayout->addWidget(buttonBoxContainer);
    horizontalLayout_6->addLayout(verticalLayout);

    // The array reads pointers set by the page builders and by the button row, so it must stay
    // below both. The entries span two pages; Qt skips widgets that are not visible when Tab is
    // pressed, so those of the page in the background do not catch the focus.
    QWidget* focus_order[] = {videoResCombobox, batchPageListWidget, useVideoStabilization, useVideoWatermark,
                              videoDestDir,     batchOkButton,       videoLogoSlider,       videoLogoSize,
                              changeVideoLogo,  resetVideoLogo,      changeVideoDir,        radioButton4k,
                              radioButton3k,    radioButton2k,       radioButtonCustom,     useImageStabilization,
                              useImageWatermark, imageLogoSlider,    imageLogoSize,         changeImageLogo,
                              resetImageLogo,   imageDestDir,        changeImageDir,        batchCancelButton};
    // Chains neighbours: entry 1 goes behind entry 0, entry 2 behind entry 1, and so on. With 24
    // entries that makes 23 calls, hence the start at 1. The pairs must be linked from front to
    // back, since each call moves its second widget to directly behind the first.
    for (size_t i = 1; i < sizeof(focus_order) / sizeof(focus_order[0]); ++i)
      QWidget::setTabOrder(focus_order[i - 1], focus_order[i]);

    // Needs all widgets in place, because it dereferences nearly every label, check box and button
    // of the form.
    retranslateUi(dialog);
    // Qt already makes the first page added the current one; the call keeps the start page at 0
    // even if something above should switch pages.
    stackedWidget->setCurrentIndex(0);
  }

  // Sets texts and tool tips and nothing else, so it can run again after a language change without
  // losing what the user has entered. Entries of combo boxes are not covered, nor is the text
  // inside the embedded single-lens and wide-angle settings, which are classes of their own.
  void retranslateUi(QDialog* dialog) {
    // The literal is the lookup key within the context "exportInBatch"; without a matching
    // translation it is shown as it stands. Changing a literal therefore also cuts it off from its
    // existing translations.
    auto tr = [](const char* text) { return QCoreApplication::translate("exportInBatch", text); };
    // Translated once and shared by the warning icons of the panoramic, VR180 and clip pages, so
    // the three always show the same condition.
    const QString ai_tip = tr("Apply to videos' FPS <=30 and ISO > 600");
    dialog->setWindowTitle(tr("Batch Exporting Settings"));
    label_2->setText(tr("Target Resolution:"));
    pano_bitrate_desc_label->setText(tr("Bitrate(Mbps):"));
    // A starting text for the value field, not a caption. Another call of retranslateUi puts it
    // back, so a bitrate written here by other code has to be written again afterwards.
    pano_bitrate_label->setText(tr("Auto Calculation"));
    pano_bitrate_base_label->setText(tr("Bitrate Quality:"));
    label_36->setText(tr("Encoding Format:"));
    label_pano_ai_effects->setText(tr("AI Effects:"));
    label_ai_effects_tip->setToolTip(ai_tip);
    label_4->setText(tr("Process:"));
    useVideoStabilization->setText(tr("Gyroscopic Stabilization"));
    label_37->setToolTip(tr("Vell, Tumi, TumiE only support gyroscopic stabilization"));
    videoLockDirection->setText(tr("Lock Direction"));
    useVideoWatermark->setText(tr("Use Bottom Watermark"));
    changeVideoLogo->setText(tr("Change..."));
    resetVideoLogo->setText(tr("Reset"));
    label_5->setText(tr("Suggestion: prefer 500x500, png format"));
    label_8->setText(tr("Destination:"));
    changeVideoDir->setText(tr("Change..."));

    label_28->setText(tr("Resolution:"));
    vr180_bitrate_desc_label->setText(tr("Bitrate(Mbps):"));
    vr180_bitrate_label->setText(tr("Auto Calculation"));
    vr180_bitrate_base_label->setText(tr("Bitrate Quality:"));
    label_30->setText(tr("Encoding Format:"));
    label_vr_ai_effects->setText(tr("AI Effects:"));
    label_vr_ai_effect_tip->setToolTip(ai_tip);
    label_31->setText(tr("Process:"));
    VR180VideoStabCheck->setText(tr("Use Steadix"));
    VR180VideoLockDirectionCheck->setText(tr("Lock Direction"));
    label_32->setText(tr("Projection:"));
    label_33->setText(tr("Destination:"));
    VR180VideoBrowse->setText(tr("Browse..."));

    label_23->setText(tr("Resoluttion:"));
    originalVR180Res->setText(tr("Original "));
    VR180Photo4KRes->setText(tr("4K"));
    VR180Photo3KRes->setText(tr("3K"));
    VR180Photo2KRes->setText(tr("2K"));
    customVR180PhotoRes->setText(tr("Custom"));
    label_25->setText(tr("Projection:"));
    label_24->setText(tr("HDR:"));
    VR180ExportMultipleExposures->setText(tr("Export Multiple Exposures"));
    label_26->setText(tr("Destination:"));
    VR180PhotoBrowse->setText(tr("Browse..."));

    label_10->setText(tr("Target Resolution:"));
    radioButtonOriginal->setText(tr("Original"));
    radioButton4k->setText(tr("4K"));
    radioButton3k->setText(tr("3K"));
    radioButton2k->setText(tr("2K"));
    radioButtonCustom->setText(tr("Custom"));
    label_11->setText(tr("Process:"));
    panoExportMultipleExposures->setText(tr("Export Multiple Exposures(HDR)"));
    useImageStabilization->setText(tr("Gyroscope Stabilization"));
    useImageWatermark->setText(tr("Use Bottom Watermark"));
    changeImageLogo->setText(tr("Change..."));
    resetImageLogo->setText(tr("Reset"));
    label_12->setText(tr("Suggestion: prefer 500x500, png format"));
    label_7->setText(tr("Destination:"));
    changeImageDir->setText(tr("Change..."));

    label->setText(tr("Resolution:"));
    vortra_bitrate_desc_label->setText(tr("Bitrate(Mbps):"));
    vortra_bitrate_label->setText(tr("Auto Calculation"));
    vortra_bitrate_base_label->setText(tr("Bitrate Quality:"));
    label_9->setText(tr("Encoding Format:"));
    label_ai_effects->setText(tr("AI Effects:"));
    label_vortra_ai_effects_tip->setToolTip(ai_tip);
    label_13->setText(tr("Destination:"));
    changeVortraDestination->setText(tr("Change..."));

    batchCancelButton->setText(tr("Cancel"));
    batchOkButton->setText(tr("OK"));
  }

 private:
  // A push button with a hand cursor and a minimum size. A 0 sets no minimum in that direction,
  // and the layout then uses the button's own size hint: the OK and Cancel buttons pass 0, 0 and
  // fit their texts, while "Change..." and "Reset" beside the watermark picture pass 72, 24 and
  // come out equally large at least.
  static QPushButton* HandButton(QWidget* parent, const char* name, int min_width, int min_height) {
    auto* button = atelier::form::Make<QPushButton>(parent, name);
    button->setMinimumSize(min_width, min_height);
    button->setCursor(Qt::PointingHandCursor);
    return button;
  }

  // Makes a widget of any type with a minimum size, where 0 again means none in that direction.
  // For example, 0, 20 for pano_bitrate_label reserves 20 pixels of height, so the row keeps its
  // place even with an empty text, and leaves the width to the content.
  template <class W>
  static W* Sized(QWidget* parent, const char* name, int min_width, int min_height) {
    auto* widget = atelier::form::Make<W>(parent, name);
    widget->setMinimumSize(min_width, min_height);
    return widget;
  }

  // ResolutionEditor has to offer QFrame's shape and shadow setters for this to compile. The frame
  // is a styled panel, so its look comes from the style and the style sheet.
  static ::ResolutionEditor* Editor(QWidget* parent, const char* name) {
    auto* editor = atelier::form::Make< ::ResolutionEditor>(parent, name);
    editor->setFrameShape(QFrame::StyledPanel);
    editor->setFrameShadow(QFrame::Raised);
    return editor;
  }

  // An icon without words; retranslateUi supplies the tool tip that explains it. The picture comes
  // from the compiled-in Qt resources, and if that entry is absent the pixmap is null and the
  // label shows nothing, without an error.
  static QLabel* WarnTip(QWidget* parent, const char* name) {
    auto* label = atelier::form::Make<QLabel>(parent, name);
    label->setPixmap(QPixmap(QStringLiteral(":/base/warn")));
    return label;
  }

  // The orientation must be set because a QSlider made with just a parent is vertical. No range is
  // set, so Qt's default of 0 to 99 applies until other code changes it.
  static QSlider* LogoSlider(QWidget* parent, const char* name) {
    auto* slider = atelier::form::Make<QSlider>(parent, name);
    slider->setOrientation(Qt::Horizontal);
    return slider;
  }

  // Narrow and read-only: the user can select and copy the number but not type one, so the slider
  // stays the single way to change the size by hand.
  static QLineEdit* LogoSizeEdit(QWidget* parent, const char* name) {
    auto* edit = Sized<QLineEdit>(parent, name, 0, 24);
    edit->setMaximumWidth(45);
    edit->setReadOnly(true);
    return edit;
  }

  // Wraps a settings class that has its own widgets and layout, and gives it the same frame as the
  // resolution editors. Page can be any class with QFrame's shape and shadow setters.
  template <class Page>
  static Page* EmbeddedPage(QWidget* parent, const char* name) {
    auto* page = atelier::form::Make<Page>(parent, name);
    page->setFrameShape(QFrame::StyledPanel);
    page->setFrameShadow(QFrame::Raised);
    return page;
  }

  // Captions stand in grid column 0 and fields in column 1. Where a row needs several widgets,
  // they go into a nested layout that fills the one cell, which keeps the grid at two columns.
  void SetupPanoVideoPage() {
    using namespace atelier::form;
    QWidget* page = videoStackedPage = Make<QWidget>(stackedWidget, "videoStackedPage");
    gridLayout_2 = new QGridLayout(page);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));

    label_2 = RowLabel(page, "label_2", 120, 25);
    label_2->setMaximumWidth(120);
    gridLayout_2->addWidget(label_2, 0, 0);
    // The list and the editor share one cell because they answer the same question: a preset from
    // the list, or the size typed into the editor for the preset that ApplyResolutionPreset takes
    // from there.
    horizontalLayout_10 = MakeLayout<QHBoxLayout>("horizontalLayout_10", 0);
    videoResCombobox = Sized<ComboBox>(page, "videoResCombobox", 140, 24);
    horizontalLayout_10->addWidget(videoResCombobox);
    video_resolution = Editor(page, "video_resolution");
    horizontalLayout_10->addWidget(video_resolution);
    EndRow(horizontalLayout_10);
    gridLayout_2->addLayout(horizontalLayout_10, 0, 1);

    pano_bitrate_desc_label = RowLabel(page, "pano_bitrate_desc_label");
    gridLayout_2->addWidget(pano_bitrate_desc_label, 1, 0);
    pano_bitrate_label = Sized<QLabel>(page, "pano_bitrate_label", 0, 20);
    gridLayout_2->addWidget(pano_bitrate_label, 1, 1);

    pano_bitrate_base_label = RowLabel(page, "pano_bitrate_base_label", 120);
    pano_bitrate_base_label->setMaximumWidth(120);
    // Row 2 is skipped and holds nothing; Qt gives an empty grid row neither height nor spacing,
    // so the quality row follows the bitrate row directly.
    gridLayout_2->addWidget(pano_bitrate_base_label, 3, 0);
    pano_bitrate_base_combo = Sized<ComboBox>(page, "pano_bitrate_base_combo", 140, 24);
    // At least 140 wide, and as wide as "High(Recommend)" needs in the
    // font it is drawn in.
    pano_bitrate_base_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Fixed stops the box from stretching over the whole column and holds it at its size hint, or
    // at the minimum if that is larger. If the widest entry needs 120 pixels the box is 140 wide;
    // if it needs 170, it is 170.
    pano_bitrate_base_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    gridLayout_2->addWidget(pano_bitrate_base_combo, 3, 1);

    label_36 = RowLabel(page, "label_36", 120);
    gridLayout_2->addWidget(label_36, 4, 0);
    horizontalLayout_18 = MakeLayout<QHBoxLayout>("horizontalLayout_18", 0);
    panoVideoEncodingCombo = Sized<ComboBox>(page, "panoVideoEncodingCombo", 140, 24);
    horizontalLayout_18->addWidget(panoVideoEncodingCombo);
    EndRow(horizontalLayout_18);
    gridLayout_2->addLayout(horizontalLayout_18, 4, 1);

    label_pano_ai_effects = RowLabel(page, "label_pano_ai_effects");
    gridLayout_2->addWidget(label_pano_ai_effects, 5, 0);
    horizontalLayout_12 = MakeLayout<QHBoxLayout>("horizontalLayout_12");
    comboBox_ai_effects = Sized<QComboBox>(page, "comboBox_ai_effects", 140, 24);
    horizontalLayout_12->addWidget(comboBox_ai_effects);
    label_ai_effects_tip = WarnTip(page, "label_ai_effects_tip");
    horizontalLayout_12->addWidget(label_ai_effects_tip);
    EndRow(horizontalLayout_12, 185, 21);
    gridLayout_2->addLayout(horizontalLayout_12, 5, 1);

    label_4 = RowLabel(page, "label_4", 120, 0, true);
    gridLayout_2->addWidget(label_4, 6, 0);
    verticalLayout_4 = MakeLayout<QVBoxLayout>("verticalLayout_4", 2);
    verticalLayout_3 = MakeLayout<QVBoxLayout>("verticalLayout_3", 5);
    verticalLayout_3->setContentsMargins(3, 0, 0, 0);
    horizontalLayout_8 = MakeLayout<QHBoxLayout>("horizontalLayout_8", 10);
    horizontalLayout_8->setContentsMargins(0, 0, 0, 0);
    useVideoStabilization = Make<QCheckBox>(page, "useVideoStabilization");
    useVideoStabilization->setMaximumHeight(18);
    horizontalLayout_8->addWidget(useVideoStabilization);
    label_37 = Make<QLabel>(page, "label_37");
    label_37->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label_37->setFixedSize(16, 16);
    label_37->setPixmap(QPixmap(QStringLiteral(":/base/whatsthis")));
    // Scales the icon to the fixed 16 by 16 label. Without it a larger picture would be drawn at
    // its own size and cut off.
    label_37->setScaledContents(true);
    horizontalLayout_8->addWidget(label_37);
    EndRow(horizontalLayout_8);
    verticalLayout_3->addLayout(horizontalLayout_8);
    videoLockDirection = Make<QCheckBox>(page, "videoLockDirection");
    videoLockDirection->setMaximumHeight(18);
    verticalLayout_3->addWidget(videoLockDirection);
    useVideoWatermark = Make<QCheckBox>(page, "useVideoWatermark");
    useVideoWatermark->setMaximumHeight(18);
    verticalLayout_3->addWidget(useVideoWatermark);
    verticalLayout_4->addLayout(verticalLayout_3);

    horizontalLayout_5 = MakeLayout<QHBoxLayout>("horizontalLayout_5", 10);
    horizontalLayout_5->setContentsMargins(0, 2, 0, 2);
    videoLogoImage = Make<QLabel>(page, "videoLogoImage");
    // The fixed size keeps the controls beside it from moving when the picture changes. Scaled
    // contents are not switched on here, so a picture has to be brought down to 72 by 72 before it
    // is set, or the label cuts it.
    videoLogoImage->setFixedSize(72, 72);
    horizontalLayout_5->addWidget(videoLogoImage);
    verticalLayout_2 = MakeLayout<QVBoxLayout>("verticalLayout_2", 1);
    horizontalLayout_3 = MakeLayout<QHBoxLayout>("horizontalLayout_3");
    videoLogoSlider = LogoSlider(page, "videoLogoSlider");
    // An upper bound here, while imageLogoSlider on the photo page has 100 as its lower bound:
    // this slider never gets wider than 100 pixels, the other never narrower.
    videoLogoSlider->setMaximumWidth(100);
    horizontalLayout_3->addWidget(videoLogoSlider);
    videoLogoSize = LogoSizeEdit(page, "videoLogoSize");
    horizontalLayout_3->addWidget(videoLogoSize);
    EndRow(horizontalLayout_3);
    verticalLayout_2->addLayout(horizontalLayout_3);
    horizontalLayout_4 = MakeLayout<QHBoxLayout>("horizontalLayout_4", 4);
    changeVideoLogo = HandButton(page, "changeVideoLogo", 72, 24);
    horizontalLayout_4->addWidget(changeVideoLogo);
    resetVideoLogo = HandButton(page, "resetVideoLogo", 72, 24);
    horizontalLayout_4->addWidget(resetVideoLogo);
    EndRow(horizontalLayout_4);
    verticalLayout_2->addLayout(horizontalLayout_4);
    horizontalLayout_5->addLayout(verticalLayout_2);
    verticalLayout_4->addLayout(horizontalLayout_5);
    // The small explicit width replaces the label's own minimum, so the wrapped hint can break
    // into more lines instead of forcing the column wider.
    label_5 = Sized<QLabel>(page, "label_5", 32, 0);
    label_5->setWordWrap(true);
    verticalLayout_4->addWidget(label_5);
    gridLayout_2->addLayout(verticalLayout_4, 6, 1);

    label_8 = RowLabel(page, "label_8", 120);
    gridLayout_2->addWidget(label_8, 7, 0);
    horizontalLayout_7 = MakeLayout<QHBoxLayout>("horizontalLayout_7");
    videoDestDir = Sized<QLineEdit>(page, "videoDestDir", 0, 25);
    horizontalLayout_7->addWidget(videoDestDir);
    changeVideoDir = HandButton(page, "changeVideoDir", 72, 25);
    horizontalLayout_7->addWidget(changeVideoDir);
    gridLayout_2->addLayout(horizontalLayout_7, 7, 1);

    gridLayout_2->addItem(VerticalSpacer(40), 8, 0, 1, 2);
  }

  // Builds two pages that are bare hosts: a one-cell grid without margins, so the embedded
  // settings fill the page. The host is what the stack knows, whereas the controls are reached
  // through zippa_video_export_settings and zippa_photo_export_settings.
  void SetupSingleLensPages() {
    using namespace atelier::form;
    singleLensVideoPage = Make<QWidget>(stackedWidget, "singleLensVideoPage");
    gridLayout_3 = new QGridLayout(singleLensVideoPage);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout_3->setSpacing(0);
    gridLayout_3->setContentsMargins(0, 0, 0, 0);
    zippa_video_export_settings =
        EmbeddedPage< ::SingleLensVideoExportSettings>(singleLensVideoPage, "zippa_video_export_settings");
    gridLayout_3->addWidget(zippa_video_export_settings, 0, 0);

    singleLensPhotoPage = Make<QWidget>(stackedWidget, "singleLensPhotoPage");
    gridLayout_4 = new QGridLayout(singleLensPhotoPage);
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    gridLayout_4->setSpacing(0);
    gridLayout_4->setContentsMargins(0, 0, 0, 0);
    zippa_photo_export_settings =
        EmbeddedPage< ::SingleLensPhotoExportSettings>(singleLensPhotoPage, "zippa_photo_export_settings");
    gridLayout_4->addWidget(zippa_photo_export_settings, 0, 0);
  }

  // Unlike the panoramic video page, this grid has five columns: captions in column 0 and fields
  // spanning part or all of columns 1 to 4. When adding a row, choose the span so that the field
  // lines up with its neighbours, for instance 1, 4 for a row that uses the full width.
  void SetupVR180VideoPage() {
    using namespace atelier::form;
    QWidget* page = vr180VideoPage = Make<QWidget>(stackedWidget, "vr180VideoPage");
    gridLayout_5 = new QGridLayout(page);
    gridLayout_5->setObjectName(QStringLiteral("gridLayout_5"));

    label_28 = RowLabel(page, "label_28", 120, 24);
    gridLayout_5->addWidget(label_28, 0, 0);
    horizontalLayout_30 = MakeLayout<QHBoxLayout>("horizontalLayout_30", 0);
    VR180VideoResCombo = Sized<ComboBox>(page, "VR180VideoResCombo", 140, 24);
    horizontalLayout_30->addWidget(VR180VideoResCombo);
    EndRow(horizontalLayout_30, 45);
    video180_resolution = Editor(page, "video180_resolution");
    horizontalLayout_30->addWidget(video180_resolution);
    gridLayout_5->addLayout(horizontalLayout_30, 0, 1, 1, 4);

    vr180_bitrate_desc_label = RowLabel(page, "vr180_bitrate_desc_label");
    gridLayout_5->addWidget(vr180_bitrate_desc_label, 1, 0);
    vr180_bitrate_label = Sized<QLabel>(page, "vr180_bitrate_label", 0, 20);
    gridLayout_5->addWidget(vr180_bitrate_label, 1, 1, 1, 3);

    vr180_bitrate_base_label = RowLabel(page, "vr180_bitrate_base_label", 120, 24);
    gridLayout_5->addWidget(vr180_bitrate_base_label, 2, 0);
    vr180_bitrate_base_combo = Sized<ComboBox>(page, "vr180_bitrate_base_combo", 140, 24);
    // Keeps the box at its hint or its minimum; otherwise it could grow across the three columns
    // its cell spans.
    vr180_bitrate_base_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    gridLayout_5->addWidget(vr180_bitrate_base_combo, 2, 1, 1, 3);

    label_30 = RowLabel(page, "label_30", 120, 24);
    gridLayout_5->addWidget(label_30, 3, 0);
    VR180VideoEncodingCombo = Sized<ComboBox>(page, "VR180VideoEncodingCombo", 140, 24);
    gridLayout_5->addWidget(VR180VideoEncodingCombo, 3, 1, 1, 2);
    // Takes the spare width in columns 3 and 4 so that the encoding box, which covers columns 1
    // and 2, stays at the left. The layout owns the spacer.
    gridLayout_5->addItem(new QSpacerItem(191, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 3, 1, 2);

    label_vr_ai_effects = RowLabel(page, "label_vr_ai_effects");
    gridLayout_5->addWidget(label_vr_ai_effects, 4, 0);
    comboBox_vr_ai_effects = Sized<QComboBox>(page, "comboBox_vr_ai_effects", 140, 24);
    gridLayout_5->addWidget(comboBox_vr_ai_effects, 4, 1, 1, 2);
    label_vr_ai_effect_tip = WarnTip(page, "label_vr_ai_effect_tip");
    gridLayout_5->addWidget(label_vr_ai_effect_tip, 4, 3);
    // One column further right than the spacer above, because the warning icon needs column 3 and
    // should stay next to its combo box.
    gridLayout_5->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 4);

    label_31 = RowLabel(page, "label_31", 120, 0, true);
    gridLayout_5->addWidget(label_31, 5, 0);
    verticalLayout_13 = MakeLayout<QVBoxLayout>("verticalLayout_13");
    VR180VideoStabCheck = Sized<QCheckBox>(page, "VR180VideoStabCheck", 0, 20);
    verticalLayout_13->addWidget(VR180VideoStabCheck);
    VR180VideoLockDirectionCheck = Sized<QCheckBox>(page, "VR180VideoLockDirectionCheck", 0, 20);
    verticalLayout_13->addWidget(VR180VideoLockDirectionCheck);
    gridLayout_5->addLayout(verticalLayout_13, 5, 1, 1, 2);

    label_32 = RowLabel(page, "label_32", 120, 24);
    gridLayout_5->addWidget(label_32, 6, 0);
    horizontalLayout_25 = MakeLayout<QHBoxLayout>("horizontalLayout_25", 0);
    VR180VideoProjectionCombo = Sized<ComboBox>(page, "VR180VideoProjectionCombo", 140, 24);
    horizontalLayout_25->addWidget(VR180VideoProjectionCombo);
    EndRow(horizontalLayout_25);
    gridLayout_5->addLayout(horizontalLayout_25, 6, 1, 1, 4);

    label_33 = RowLabel(page, "label_33", 120, 24);
    gridLayout_5->addWidget(label_33, 7, 0);
    horizontalLayout_23 = MakeLayout<QHBoxLayout>("horizontalLayout_23");
    VR180VideoDestination = Sized<QLineEdit>(page, "VR180VideoDestination", 0, 24);
    horizontalLayout_23->addWidget(VR180VideoDestination);
    VR180VideoBrowse = Sized<QPushButton>(page, "VR180VideoBrowse", 0, 24);
    horizontalLayout_23->addWidget(VR180VideoBrowse);
    gridLayout_5->addLayout(horizontalLayout_23, 7, 1, 1, 4);

    gridLayout_5->addItem(VerticalSpacer(99), 8, 2);
  }

  // Stacks independent rows instead of using a grid, so nothing ties the columns together. The
  // captions line up because each row passes the same 120 for its label and the same 8 for its
  // layout; a new row has to use both numbers too.
  void SetupVR180PhotoPage() {
    using namespace atelier::form;
    QWidget* page = vr180PhotoPage = Make<QWidget>(stackedWidget, "vr180PhotoPage");
    verticalLayout_12 = new QVBoxLayout(page);
    verticalLayout_12->setObjectName(QStringLiteral("verticalLayout_12"));
    verticalLayout_12->setSpacing(0);
    verticalLayout_12->setContentsMargins(0, 0, 0, 0);

    horizontalLayout_38 = MakeLayout<QHBoxLayout>("horizontalLayout_38", 8);
    label_23 = RowLabel(page, "label_23", 120, 0, true);
    horizontalLayout_38->addWidget(label_23);
    verticalLayout_11 = MakeLayout<QVBoxLayout>("verticalLayout_11");
    originalVR180Res = Sized<QRadioButton>(page, "originalVR180Res", 0, 24);
    // One choice is checked from the start, so a button group made of these buttons has a checked
    // button before the user clicks. Without one, QButtonGroup would answer with no button and the
    // id -1.
    originalVR180Res->setChecked(true);
    verticalLayout_11->addWidget(originalVR180Res);
    VR180Photo4KRes = Sized<QRadioButton>(page, "VR180Photo4KRes", 0, 24);
    verticalLayout_11->addWidget(VR180Photo4KRes);
    VR180Photo3KRes = Sized<QRadioButton>(page, "VR180Photo3KRes", 0, 24);
    verticalLayout_11->addWidget(VR180Photo3KRes);
    VR180Photo2KRes = Sized<QRadioButton>(page, "VR180Photo2KRes", 0, 24);
    verticalLayout_11->addWidget(VR180Photo2KRes);
    // Puts the custom choice and its editor on one line. The nested layout does not separate the
    // button from the other four: Qt groups radio buttons by parent widget, and all five are given
    // the page.
    horizontalLayout_35 = MakeLayout<QHBoxLayout>("horizontalLayout_35");
    customVR180PhotoRes = Sized<QRadioButton>(page, "customVR180PhotoRes", 0, 24);
    horizontalLayout_35->addWidget(customVR180PhotoRes);
    photo180_resolution = Editor(page, "photo180_resolution");
    horizontalLayout_35->addWidget(photo180_resolution);
    EndRow(horizontalLayout_35, 13, 21);
    verticalLayout_11->addLayout(horizontalLayout_35);
    horizontalLayout_38->addLayout(verticalLayout_11);
    verticalLayout_12->addLayout(horizontalLayout_38);

    horizontalLayout_36 = MakeLayout<QHBoxLayout>("horizontalLayout_36", 8);
    label_25 = RowLabel(page, "label_25", 120, 26);
    horizontalLayout_36->addWidget(label_25);
    VR180PhotoProjectionCombo = Sized<ComboBox>(page, "VR180PhotoProjectionCombo", 140, 24);
    horizontalLayout_36->addWidget(VR180PhotoProjectionCombo);
    EndRow(horizontalLayout_36);
    verticalLayout_12->addLayout(horizontalLayout_36);

    // A real widget rather than a bare layout, because a layout cannot be hidden. Hiding HDRGroup
    // removes the caption and the check box together, and the rows below move up, since a hidden
    // widget takes no space. Both children are therefore created with HDRGroup as parent, not the
    // page.
    HDRGroup = Make<QWidget>(page, "HDRGroup");
    horizontalLayout_2 = new QHBoxLayout(HDRGroup);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(8);
    // Here the right margin is the one left to the style; left, top and bottom are 0 like the
    // neighbouring rows, which keeps the caption in line with theirs.
    horizontalLayout_2->setContentsMargins(0, 0, -1, 0);
    label_24 = RowLabel(HDRGroup, "label_24", 120, 24);
    horizontalLayout_2->addWidget(label_24);
    VR180ExportMultipleExposures = Sized<QCheckBox>(HDRGroup, "VR180ExportMultipleExposures", 0, 24);
    horizontalLayout_2->addWidget(VR180ExportMultipleExposures);
    EndRow(horizontalLayout_2);
    verticalLayout_12->addWidget(HDRGroup);

    horizontalLayout_37 = MakeLayout<QHBoxLayout>("horizontalLayout_37", 8);
    label_26 = RowLabel(page, "label_26", 120, 24);
    horizontalLayout_37->addWidget(label_26);
    VR180PhotoDestination = Sized<QLineEdit>(page, "VR180PhotoDestination", 0, 24);
    horizontalLayout_37->addWidget(VR180PhotoDestination);
    VR180PhotoBrowse = Sized<QPushButton>(page, "VR180PhotoBrowse", 0, 24);
    horizontalLayout_37->addWidget(VR180PhotoBrowse);
    verticalLayout_12->addLayout(horizontalLayout_37);

    verticalLayout_12->addItem(VerticalSpacer(107));
  }

  // A grid of three columns. The resolution and processing fields span columns 1 and 2; in the
  // destination row the caption spans 0 and 1 instead, and the edit with its button starts in
  // column 2. Column 1 has no item of its own, so its width results from these spans.
  void SetupPanoPhotoPage() {
    using namespace atelier::form;
    QWidget* page = imageStackedPage = Make<QWidget>(stackedWidget, "imageStackedPage");
    gridLayout = new QGridLayout(page);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(6, 6, 6, 6);

    label_10 = RowLabel(page, "label_10", 120, 0, true);
    gridLayout->addWidget(label_10, 0, 0);
    verticalLayout_5 = MakeLayout<QVBoxLayout>("verticalLayout_5", 8);
    verticalLayout_5->setContentsMargins(0, 0, 0, 0);
    radioButtonOriginal = Make<QRadioButton>(page, "radioButtonOriginal");
    // Gives the page a valid choice before the first click, as on the VR180 photo page; the custom
    // editor counts only once radioButtonCustom is checked.
    radioButtonOriginal->setChecked(true);
    verticalLayout_5->addWidget(radioButtonOriginal);
    radioButton4k = Make<QRadioButton>(page, "radioButton4k");
    verticalLayout_5->addWidget(radioButton4k);
    radioButton3k = Make<QRadioButton>(page, "radioButton3k");
    verticalLayout_5->addWidget(radioButton3k);
    radioButton2k = Make<QRadioButton>(page, "radioButton2k");
    verticalLayout_5->addWidget(radioButton2k);
    horizontalLayout_13 = MakeLayout<QHBoxLayout>("horizontalLayout_13", 10);
    horizontalLayout_13->setContentsMargins(0, 1, 0, 1);
    radioButtonCustom = Make<QRadioButton>(page, "radioButtonCustom");
    // Lets the button take spare width in its row, while its height stays at the hint.
    radioButtonCustom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    horizontalLayout_13->addWidget(radioButtonCustom);
    image_resolution = Editor(page, "image_resolution");
    horizontalLayout_13->addWidget(image_resolution);
    EndRow(horizontalLayout_13);
    verticalLayout_5->addLayout(horizontalLayout_13);
    gridLayout->addLayout(verticalLayout_5, 0, 1, 1, 2);

    label_11 = RowLabel(page, "label_11", 120, 0, true);
    gridLayout->addWidget(label_11, 1, 0);
    verticalLayout_7 = MakeLayout<QVBoxLayout>("verticalLayout_7", 8);
    verticalLayout_7->setContentsMargins(0, 0, 0, 5);
    // A single box that names HDR in its own text, so no caption or group widget has to be shown
    // or hidden along with it.
    panoExportMultipleExposures = Make<QCheckBox>(page, "panoExportMultipleExposures");
    verticalLayout_7->addWidget(panoExportMultipleExposures);
    useImageStabilization = Make<QCheckBox>(page, "useImageStabilization");
    verticalLayout_7->addWidget(useImageStabilization);
    useImageWatermark = Make<QCheckBox>(page, "useImageWatermark");
    verticalLayout_7->addWidget(useImageWatermark);
    horizontalLayout_16 = MakeLayout<QHBoxLayout>("horizontalLayout_16", 10);
    horizontalLayout_16->setContentsMargins(0, 0, 0, 0);
    imageLogoImage = Make<QLabel>(page, "imageLogoImage");
    imageLogoImage->setFixedSize(72, 72);
    horizontalLayout_16->addWidget(imageLogoImage);
    verticalLayout_6 = MakeLayout<QVBoxLayout>("verticalLayout_6", 2);
    horizontalLayout_14 = MakeLayout<QHBoxLayout>("horizontalLayout_14");
    imageLogoSlider = LogoSlider(page, "imageLogoSlider");
    imageLogoSlider->setMinimumWidth(100);
    horizontalLayout_14->addWidget(imageLogoSlider);
    imageLogoSize = LogoSizeEdit(page, "imageLogoSize");
    imageLogoSize->setCursor(Qt::ArrowCursor);
    horizontalLayout_14->addWidget(imageLogoSize);
    EndRow(horizontalLayout_14);
    verticalLayout_6->addLayout(horizontalLayout_14);
    horizontalLayout_15 = MakeLayout<QHBoxLayout>("horizontalLayout_15");
    changeImageLogo = HandButton(page, "changeImageLogo", 72, 24);
    horizontalLayout_15->addWidget(changeImageLogo);
    resetImageLogo = HandButton(page, "resetImageLogo", 72, 24);
    horizontalLayout_15->addWidget(resetImageLogo);
    EndRow(horizontalLayout_15);
    verticalLayout_6->addLayout(horizontalLayout_15);
    horizontalLayout_16->addLayout(verticalLayout_6);
    verticalLayout_7->addLayout(horizontalLayout_16);
    label_12 = Make<QLabel>(page, "label_12");
    label_12->setWordWrap(true);
    verticalLayout_7->addWidget(label_12);
    gridLayout->addLayout(verticalLayout_7, 1, 1, 1, 2);

    label_7 = RowLabel(page, "label_7", 120);
    gridLayout->addWidget(label_7, 2, 0, 1, 2);
    horizontalLayout_17 = MakeLayout<QHBoxLayout>("horizontalLayout_17");
    imageDestDir = Sized<QLineEdit>(page, "imageDestDir", 0, 24);
    horizontalLayout_17->addWidget(imageDestDir);
    changeImageDir = HandButton(page, "changeImageDir", 72, 24);
    horizontalLayout_17->addWidget(changeImageDir);
    gridLayout->addLayout(horizontalLayout_17, 2, 2);

    gridLayout->addItem(VerticalSpacer(40), 3, 0, 1, 3);
  }

  // Hosts the same two settings classes as the single-lens pages, in separate instances. A change
  // to SingleLensVideoExportSettings or SingleLensPhotoExportSettings therefore shows on two pages
  // each, but the values entered on one page do not carry over to the other through this form.
  void SetupWideAnglePages() {
    using namespace atelier::form;
    kestrav_video_export_page = Make<QWidget>(stackedWidget, "kestrav_video_export_page");
    horizontalLayout_kestrav_video = new QHBoxLayout(kestrav_video_export_page);
    horizontalLayout_kestrav_video->setObjectName(QStringLiteral("horizontalLayout_kestrav_video"));
    horizontalLayout_kestrav_video->setSpacing(0);
    horizontalLayout_kestrav_video->setContentsMargins(0, 0, 0, 0);
    kestrav_video_export_settings =
        EmbeddedPage< ::SingleLensVideoExportSettings>(kestrav_video_export_page, "kestrav_video_export_settings");
    horizontalLayout_kestrav_video->addWidget(kestrav_video_export_settings);

    kestrav_photo_export_page = Make<QWidget>(stackedWidget, "kestrav_photo_export_page");
    horizontalLayout_kestrav_photo = new QHBoxLayout(kestrav_photo_export_page);
    horizontalLayout_kestrav_photo->setObjectName(QStringLiteral("horizontalLayout_kestrav_photo"));
    horizontalLayout_kestrav_photo->setSpacing(0);
    horizontalLayout_kestrav_photo->setContentsMargins(0, 0, 0, 0);
    kestrav_photo_export_settings =
        EmbeddedPage< ::SingleLensPhotoExportSettings>(kestrav_photo_export_page, "kestrav_photo_export_settings");
    horizontalLayout_kestrav_photo->addWidget(kestrav_photo_export_settings);
  }

  // The grid sits on an inner widget, with a spacer below it in the page's own layout, so the
  // controls have that widget as parent and not the page. There is no list of preset sizes here:
  // the resolution row holds nothing but the editor.
  void SetupVortraClipsPage() {
    using namespace atelier::form;
    QWidget* page = vortra_clips_page = Make<QWidget>(stackedWidget, "vortra_clips_page");
    verticalLayout_8 = new QVBoxLayout(page);
    verticalLayout_8->setObjectName(QStringLiteral("verticalLayout_8"));
    widget = Make<QWidget>(page, "widget");
    gridLayout_6 = new QGridLayout(widget);
    gridLayout_6->setObjectName(QStringLiteral("gridLayout_6"));

    label = RowLabel(widget, "label");
    gridLayout_6->addWidget(label, 0, 0);
    vortraClipResolutionEditor = Editor(widget, "vortraClipResolutionEditor");
    // The same 25 as the bitrate and encoding boxes below, which keeps the rows of the form evenly
    // high.
    vortraClipResolutionEditor->setMinimumHeight(25);
    gridLayout_6->addWidget(vortraClipResolutionEditor, 0, 1);

    vortra_bitrate_desc_label = RowLabel(widget, "vortra_bitrate_desc_label");
    gridLayout_6->addWidget(vortra_bitrate_desc_label, 1, 0);
    vortra_bitrate_label = Sized<QLabel>(widget, "vortra_bitrate_label", 0, 20);
    gridLayout_6->addWidget(vortra_bitrate_label, 1, 1);
    vortraBitrateLabel = Make<QLabel>(widget, "vortraBitrateLabel");
    gridLayout_6->addWidget(vortraBitrateLabel, 1, 2);

    vortra_bitrate_base_label = RowLabel(widget, "vortra_bitrate_base_label");
    gridLayout_6->addWidget(vortra_bitrate_base_label, 2, 0);
    vortra_bitrate_base_combo = Sized<QComboBox>(widget, "vortra_bitrate_base_combo", 0, 25);
    gridLayout_6->addWidget(vortra_bitrate_base_combo, 2, 1);

    label_9 = RowLabel(widget, "label_9");
    gridLayout_6->addWidget(label_9, 3, 0);
    vortraEncodingCombo = Sized<QComboBox>(widget, "vortraEncodingCombo", 0, 25);
    gridLayout_6->addWidget(vortraEncodingCombo, 3, 1);

    label_ai_effects = RowLabel(widget, "label_ai_effects");
    gridLayout_6->addWidget(label_ai_effects, 4, 0);
    comboBox_vortra_ai_effects = Sized<QComboBox>(widget, "comboBox_vortra_ai_effects", 140, 24);
    gridLayout_6->addWidget(comboBox_vortra_ai_effects, 4, 1);
    // Column 2 collects the small extras of a row: the second bitrate label, this icon and the
    // button that changes the destination. The fields themselves stay in column 1 and line up.
    label_vortra_ai_effects_tip = WarnTip(widget, "label_vortra_ai_effects_tip");
    gridLayout_6->addWidget(label_vortra_ai_effects_tip, 4, 2);

    label_13 = RowLabel(widget, "label_13");
    gridLayout_6->addWidget(label_13, 5, 0);
    vortraSaveDestination = Sized<QLineEdit>(widget, "vortraSaveDestination", 0, 25);
    gridLayout_6->addWidget(vortraSaveDestination, 5, 1);
    changeVortraDestination = Sized<QPushButton>(widget, "changeVortraDestination", 0, 25);
    gridLayout_6->addWidget(changeVortraDestination, 5, 2);

    verticalLayout_8->addWidget(widget);
    verticalLayout_8->addItem(VerticalSpacer(178));
  }
};

}  // namespace Ui
