/*
 * Builds the widget trees of the photo and video settings pages. In both classes setupUi creates
 * the controls row by row in a grid, then calls retranslateUi for the texts, and finally leaves
 * the source-resolution box without a selection; the page's constructor adds that box's entry
 * afterwards. The forms connect no signals and put no entries in the lists, which is left to the
 * page and its owner. The controls live as long as the page, not as long as the form object that
 * points to them.
 */
#pragma once
// The forms of the single-lens export settings pages. Object names are the
// pages' contract: the batch export dialog and the style sheet use them.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"
#include "widgets/dialogs/resolution_editor.h"
#include "widgets/kit/combo_box.h"

namespace Ui {

// The photo page's grid has five rows: aspect ratio, resolution, the all-exposures box, level
// correction and destination. Labels go in column 0 and controls in column 2; a new row should
// keep to those columns to line up.
class SingleLensPhotoExportSettings {
 public:
  QVBoxLayout* verticalLayout;
  QGridLayout* gridLayout_top;
  QLabel* label_aspect_ratio;
  // Wraps the aspect-ratio list and what follows it in the row, so that HideAspectRatio can remove
  // them with one call besides the label's.
  QFrame* frame_aspect_ratio;
  QHBoxLayout* horizontalLayout;
  ComboBox* singleLensPhotoAspectRatio;
  QLabel* label_resolution;
  // Holds two alternatives side by side, the editable size and the source-resolution box. Nothing
  // in setupUi hides either, so the owner decides which one is seen; UseSourceResolution settles
  // it in favour of the box.
  QHBoxLayout* horizontalLayout_resolution;
  ::ResolutionEditor* single_photo_resolution;
  QComboBox* combo_box_source_resolution;
  QCheckBox* exportAllExposurePhotos;
  QLabel* label_process;
  QCheckBox* singleLensPhotoStab;
  QLabel* label_destination;
  QHBoxLayout* horizontalLayout_destination;
  QLineEdit* singleLensPhotoDest;
  QPushButton* singleLensPhotoChangeDir;

  void setupUi(QFrame* page) {
    using namespace atelier::form;
    // Keeps a name that is already set. The page calls setupUi from its constructor, before its
    // owner can name it, so this default applies there.
    if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("SingleLensPhotoExportSettings"));
    page->resize(502, 395);
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Created without a parent, unlike verticalLayout; it joins the page only through addLayout
    // near the end of setupUi.
    gridLayout_top = MakeLayout<QGridLayout>("gridLayout_top", 9);
    gridLayout_top->setContentsMargins(0, 0, 0, 0);

    label_aspect_ratio = RowLabel(page, "label_aspect_ratio", 120);
    gridLayout_top->addWidget(label_aspect_ratio, 0, 0);
    frame_aspect_ratio = Make<QFrame>(page, "frame_aspect_ratio");
    frame_aspect_ratio->setFrameShape(QFrame::StyledPanel);
    frame_aspect_ratio->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame_aspect_ratio);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    singleLensPhotoAspectRatio = Make<ComboBox>(frame_aspect_ratio, "singleLensPhotoAspectRatio");
    singleLensPhotoAspectRatio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    singleLensPhotoAspectRatio->setMinimumHeight(25);
    // The Expanding policy lets the list grow with the row, and this stops it at 120 pixels.
    singleLensPhotoAspectRatio->setMaximumWidth(120);
    horizontalLayout->addWidget(singleLensPhotoAspectRatio);
    EndRow(horizontalLayout, 222);
    gridLayout_top->addWidget(frame_aspect_ratio, 0, 2);

    label_resolution = RowLabel(page, "label_resolution", 120);
    gridLayout_top->addWidget(label_resolution, 1, 0);
    horizontalLayout_resolution = MakeLayout<QHBoxLayout>("horizontalLayout_resolution", 0);
    // The leading :: picks the global widget class. Inside this namespace the plain name would
    // find Ui::ResolutionEditor, the form class that resolution_editor.h only forward-declares.
    // The space after the angle bracket keeps older language rules from reading the two characters
    // as a digraph.
    single_photo_resolution = Make< ::ResolutionEditor>(page, "single_photo_resolution");
    single_photo_resolution->setFrameShape(QFrame::StyledPanel);
    single_photo_resolution->setFrameShadow(QFrame::Raised);
    horizontalLayout_resolution->addWidget(single_photo_resolution);
    combo_box_source_resolution = Make<QComboBox>(page, "combo_box_source_resolution");
    combo_box_source_resolution->setMinimumSize(160, 25);
    horizontalLayout_resolution->addWidget(combo_box_source_resolution);
    EndRow(horizontalLayout_resolution);
    gridLayout_top->addLayout(horizontalLayout_resolution, 1, 2);

    // This row has no label; the box stands in the control column and carries its own text.
    exportAllExposurePhotos = Make<QCheckBox>(page, "exportAllExposurePhotos");
    gridLayout_top->addWidget(exportAllExposurePhotos, 2, 2);

    label_process = RowLabel(page, "label_process", 120);
    gridLayout_top->addWidget(label_process, 3, 0);
    singleLensPhotoStab = Make<QCheckBox>(page, "singleLensPhotoStab");
    singleLensPhotoStab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    gridLayout_top->addWidget(singleLensPhotoStab, 3, 2);

    label_destination = RowLabel(page, "label_destination", 120);
    gridLayout_top->addWidget(label_destination, 4, 0);
    horizontalLayout_destination = MakeLayout<QHBoxLayout>("horizontalLayout_destination");
    // The form neither makes the path read-only nor connects the button beside it, so checking a
    // typed path and opening a folder dialog are up to the owner.
    singleLensPhotoDest = Make<QLineEdit>(page, "singleLensPhotoDest");
    singleLensPhotoDest->setMinimumHeight(25);
    horizontalLayout_destination->addWidget(singleLensPhotoDest);
    singleLensPhotoChangeDir = Make<QPushButton>(page, "singleLensPhotoChangeDir");
    singleLensPhotoChangeDir->setMinimumSize(70, 25);
    horizontalLayout_destination->addWidget(singleLensPhotoChangeDir);
    gridLayout_top->addLayout(horizontalLayout_destination, 4, 2);

    verticalLayout->addLayout(gridLayout_top);
    // Added after the grid, so it sits below the last row and outside the grid's numbering; a new
    // row needs no change here.
    verticalLayout->addItem(VerticalSpacer(261));
    // Needs the labels, check boxes and button to exist, as it writes to them without a null
    // check.
    retranslateUi(page);
    // The box is still empty here. The page's constructor then adds "Source Resolution", and
    // QComboBox makes the first item added to an empty, unselected box current, so the order of
    // the two steps does not leave it blank.
    combo_box_source_resolution->setCurrentIndex(-1);
  }

  // Sets only the texts the form owns. The "Source Resolution" entry comes from the page's
  // constructor, so calling this again after a language change leaves that entry as it was.
  void retranslateUi(QFrame* page) {
    const char* context = "SingleLensPhotoExportSettings";
    // A window title is displayed only when the page is shown as a window of its own, not while it
    // is embedded.
    page->setWindowTitle(QCoreApplication::translate(context, "Frame"));
    label_aspect_ratio->setText(QCoreApplication::translate(context, "Aspect Ratio:"));
    label_resolution->setText(QCoreApplication::translate(context, "Resolution:"));
    exportAllExposurePhotos->setText(QCoreApplication::translate(context, "Export All Exposure Photos"));
    label_process->setText(QCoreApplication::translate(context, "Process:"));
    singleLensPhotoStab->setText(QCoreApplication::translate(context, "Horizontal Level Correction"));
    label_destination->setText(QCoreApplication::translate(context, "Destination:"));
    singleLensPhotoChangeDir->setText(QCoreApplication::translate(context, "Browse..."));
  }
};

// The video page adds encoding, bitrate, quality and AI effects rows to what the photo page
// offers. Its controls start in column 1, and most span columns 1 and 2, so cell positions cannot
// be copied from one form to the other unchanged.
class SingleLensVideoExportSettings {
 public:
  QGridLayout* gridLayout;
  QLabel* label_aspect_ratio;
  QFrame* frame_aspect_ratio;
  QHBoxLayout* horizontalLayout_2;
  ComboBox* singleLensVideoAspectRatio;
  QLabel* label_encoding_format;
  QHBoxLayout* horizontalLayout_encoding_format;
  ComboBox* singleLensVideoEncodingCombo;
  QLabel* label_resolution;
  QHBoxLayout* horizontalLayout_resolution;
  ::ResolutionEditor* single_video_resolution;
  QComboBox* combo_box_source_resolution;
  QLabel* bitrate_title_label;
  QLabel* bitrate_label;
  QLabel* bitrate_quality_label;
  QComboBox* bitrate_quality_combo;
  QLabel* label_process;
  QCheckBox* singleLensVideoStab;
  QLabel* label_ai_effects;
  // The AI effects row: the list followed by its warning icon.
  QHBoxLayout* horizontalLayout;
  QComboBox* comboBox_ai_effects;
  QLabel* label_ai_effect_tip;
  QLabel* label_destination;
  QHBoxLayout* horizontalLayout_destination;
  QLineEdit* singleLensVideoDest;
  QPushButton* singleLensVideoChangeDir;

  void setupUi(QFrame* page) {
    using namespace atelier::form;
    if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("SingleLensVideoExportSettings"));
    page->resize(478, 382);
    // Installed directly on the page, where the photo form nests its grid in a vertical layout.
    // The closing spacer therefore needs a grid cell of its own.
    gridLayout = new QGridLayout(page);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    label_aspect_ratio = RowLabel(page, "label_aspect_ratio", 120);
    gridLayout->addWidget(label_aspect_ratio, 0, 0);
    frame_aspect_ratio = Make<QFrame>(page, "frame_aspect_ratio");
    frame_aspect_ratio->setFrameShape(QFrame::StyledPanel);
    frame_aspect_ratio->setFrameShadow(QFrame::Raised);
    frame_aspect_ratio->setLineWidth(0);
    // Slightly taller than the 25 pixels of the list inside, which leaves the row room around it.
    frame_aspect_ratio->setMinimumHeight(28);
    horizontalLayout_2 = new QHBoxLayout(frame_aspect_ratio);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    singleLensVideoAspectRatio = Make<ComboBox>(frame_aspect_ratio, "singleLensVideoAspectRatio");
    singleLensVideoAspectRatio->setMinimumSize(160, 25);
    horizontalLayout_2->addWidget(singleLensVideoAspectRatio);
    EndRow(horizontalLayout_2, 169);
    // One row high and two columns wide, so the frame covers columns 1 and 2 like the rows below
    // it.
    gridLayout->addWidget(frame_aspect_ratio, 0, 1, 1, 2);

    label_encoding_format = RowLabel(page, "label_encoding_format", 120);
    gridLayout->addWidget(label_encoding_format, 1, 0);
    horizontalLayout_encoding_format = MakeLayout<QHBoxLayout>("horizontalLayout_encoding_format", 0);
    singleLensVideoEncodingCombo = Make<ComboBox>(page, "singleLensVideoEncodingCombo");
    singleLensVideoEncodingCombo->setMinimumSize(160, 25);
    horizontalLayout_encoding_format->addWidget(singleLensVideoEncodingCombo);
    EndRow(horizontalLayout_encoding_format);
    gridLayout->addLayout(horizontalLayout_encoding_format, 1, 1, 1, 2);

    label_resolution = RowLabel(page, "label_resolution", 120);
    gridLayout->addWidget(label_resolution, 2, 0);
    // As on the photo page, the editor and the source-resolution box share this layout, and hiding
    // one lets the other take the start of the row.
    horizontalLayout_resolution = MakeLayout<QHBoxLayout>("horizontalLayout_resolution", 0);
    single_video_resolution = Make< ::ResolutionEditor>(page, "single_video_resolution");
    single_video_resolution->setFrameShape(QFrame::StyledPanel);
    single_video_resolution->setFrameShadow(QFrame::Raised);
    horizontalLayout_resolution->addWidget(single_video_resolution);
    combo_box_source_resolution = Make<QComboBox>(page, "combo_box_source_resolution");
    combo_box_source_resolution->setMinimumSize(160, 25);
    horizontalLayout_resolution->addWidget(combo_box_source_resolution);
    EndRow(horizontalLayout_resolution);
    gridLayout->addLayout(horizontalLayout_resolution, 2, 1, 1, 2);

    bitrate_title_label = RowLabel(page, "bitrate_title_label", 120, 24);
    gridLayout->addWidget(bitrate_title_label, 3, 0);
    // Plain text rather than an input: the user cannot edit the bitrate here, and the owner
    // changes it through GetBitrateLabel.
    bitrate_label = Make<QLabel>(page, "bitrate_label");
    gridLayout->addWidget(bitrate_label, 3, 1, 1, 2);

    bitrate_quality_label = RowLabel(page, "bitrate_quality_label");
    gridLayout->addWidget(bitrate_quality_label, 4, 0);
    // Created empty; the owner supplies the quality levels through GetBitrateQualityCombo.
    bitrate_quality_combo = Make<QComboBox>(page, "bitrate_quality_combo");
    bitrate_quality_combo->setMinimumHeight(25);
    gridLayout->addWidget(bitrate_quality_combo, 4, 1, 1, 2);

    label_process = RowLabel(page, "label_process", 120);
    gridLayout->addWidget(label_process, 5, 0);
    singleLensVideoStab = Make<QCheckBox>(page, "singleLensVideoStab");
    singleLensVideoStab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Takes column 1 alone, without the two-column span of its neighbours.
    gridLayout->addWidget(singleLensVideoStab, 5, 1);

    label_ai_effects = RowLabel(page, "label_ai_effects");
    gridLayout->addWidget(label_ai_effects, 6, 0);
    horizontalLayout = MakeLayout<QHBoxLayout>("horizontalLayout");
    comboBox_ai_effects = Make<QComboBox>(page, "comboBox_ai_effects");
    comboBox_ai_effects->setMinimumSize(120, 24);
    horizontalLayout->addWidget(comboBox_ai_effects);
    label_ai_effect_tip = Make<QLabel>(page, "label_ai_effect_tip");
    // The icon comes from the application's Qt resources. If that path is not compiled in, QPixmap
    // is null and the label shows nothing, though its tooltip is still set.
    label_ai_effect_tip->setPixmap(QPixmap(QStringLiteral(":/base/warn")));
    horizontalLayout->addWidget(label_ai_effect_tip);
    EndRow(horizontalLayout, 188, 22);
    gridLayout->addLayout(horizontalLayout, 6, 1, 1, 2);

    label_destination = RowLabel(page, "label_destination", 120);
    gridLayout->addWidget(label_destination, 7, 0);
    horizontalLayout_destination = MakeLayout<QHBoxLayout>("horizontalLayout_destination");
    singleLensVideoDest = Make<QLineEdit>(page, "singleLensVideoDest");
    singleLensVideoDest->setMinimumHeight(25);
    horizontalLayout_destination->addWidget(singleLensVideoDest);
    singleLensVideoChangeDir = Make<QPushButton>(page, "singleLensVideoChangeDir");
    singleLensVideoChangeDir->setMinimumSize(70, 25);
    horizontalLayout_destination->addWidget(singleLensVideoChangeDir);
    gridLayout->addLayout(horizontalLayout_destination, 7, 1, 1, 2);

    // Row 8 lies under the destination row. A row added at the end has to take this index and move
    // the spacer down by one.
    gridLayout->addItem(VerticalSpacer(146), 8, 2);
    retranslateUi(page);
    // Leaves the still empty box unselected until the page's constructor adds its single entry,
    // which then becomes current.
    combo_box_source_resolution->setCurrentIndex(-1);
  }

  // The context string must stay equal to the one in the translation files, or translate falls
  // back to the English source texts.
  void retranslateUi(QFrame* page) {
    const char* context = "SingleLensVideoExportSettings";
    page->setWindowTitle(QCoreApplication::translate(context, "Frame"));
    label_aspect_ratio->setText(QCoreApplication::translate(context, "Aspect Ratio:"));
    label_encoding_format->setText(QCoreApplication::translate(context, "Encoding Format:"));
    label_resolution->setText(QCoreApplication::translate(context, "Resolution:"));
    bitrate_title_label->setText(QCoreApplication::translate(context, "Bitrate(Mbps):"));
    // Also overwrites whatever the owner has put into the label, so a call after setup means the
    // owner must set the bitrate text again.
    bitrate_label->setText(QCoreApplication::translate(context, "Auto Calculation"));
    bitrate_quality_label->setText(QCoreApplication::translate(context, "Bitrate Quality:"));
    label_process->setText(QCoreApplication::translate(context, "Process:"));
    singleLensVideoStab->setText(QCoreApplication::translate(context, "Steadix Stabilization"));
    label_ai_effects->setText(QCoreApplication::translate(context, "AI Effects:"));
    // The icon has no text of its own; the condition for the effects is readable only as this
    // tooltip.
    label_ai_effect_tip->setToolTip(
        QCoreApplication::translate(context, "Apply to videos' FPS <=30 and ISO > 600"));
    label_destination->setText(QCoreApplication::translate(context, "Destination:"));
    singleLensVideoChangeDir->setText(QCoreApplication::translate(context, "Browse..."));
  }
};

}  // namespace Ui
