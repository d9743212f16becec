/*
 * Creates, names and arranges the widgets of a calibration dialog in the style of a Qt Designer
 * form. setupUi stacks three frames: a picture area with a slider, a bar of player controls, and a
 * bottom bar with the reference time and the action buttons. It then sets the texts through
 * retranslateUi and connects slots by object name. The private helpers create the parts, and each
 * widget gets a Qt parent, so this class owns none of them.
 */
#pragma once
// The form of the reference-frame stitching calibration dialog.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace Ui {

// The pointers have no value until setupUi has run, and they dangle once the dialog is destroyed.
class stitchingCalib {
 public:
  QVBoxLayout* verticalLayout_2;
  QFrame* frame_3;
  QVBoxLayout* verticalLayout;
  QOpenGLWidget* openGLWidget;
  QSlider* horizontalSlider;
  QFrame* frame;
  QHBoxLayout* horizontalLayout_3;
  QLabel* timecodeLabel;
  QHBoxLayout* horizontalLayout;
  QPushButton* backforwardButton;
  QPushButton* playButton;
  QPushButton* fastforwardButton;
  QHBoxLayout* horizontalLayout_2;
  QToolButton* viewMode;
  QToolButton* projectionMode;
  QToolButton* volume;
  QFrame* frame_2;
  QHBoxLayout* horizontalLayout_4;
  QLabel* referenceFrame;
  QTimeEdit* timeEdit;
  QCheckBox* applyFrameTime;
  QPushButton* resetButton;
  QPushButton* previewButton;
  QPushButton* applyButton;

  void setupUi(QDialog* dialog) {
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("stitchingCalib"));
    dialog->resize(800, 600);
    verticalLayout_2 = Layout<QVBoxLayout>(dialog, "verticalLayout_2");
    // Without spacing or margins the three frames fill the dialog edge to edge.
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    frame_3 = Frame(dialog, "frame_3");
    verticalLayout = Layout<QVBoxLayout>(frame_3, "verticalLayout");
    openGLWidget = Named(new QOpenGLWidget(frame_3), "openGLWidget");
    // At the dialog's height of 600 the two bars below take 56 and 64, which leaves 480 for this
    // view, the slider and the margins around them.
    openGLWidget->setMinimumSize(768, 400);
    verticalLayout->addWidget(openGLWidget);
    horizontalSlider = Named(new QSlider(frame_3), "horizontalSlider");
    horizontalSlider->setOrientation(Qt::Horizontal);
    verticalLayout->addWidget(horizontalSlider);
    verticalLayout_2->addWidget(frame_3);

    frame = Frame(dialog, "frame");
    frame->setMinimumHeight(56);
    // Equal minimum and maximum fix the height, so extra space goes to the picture area.
    frame->setMaximumHeight(56);
    horizontalLayout_3 = Layout<QHBoxLayout>(frame, "horizontalLayout_3");
    timecodeLabel = Named(new QLabel(frame), "timecodeLabel");
    horizontalLayout_3->addWidget(timecodeLabel);
    // This spacer and its twin after the player buttons share the spare width, which keeps the
    // buttons between the timecode and the view controls.
    horizontalLayout_3->addItem(Spacer(238));
    // Has no owner yet: addLayout below gives it a parent. Its buttons are therefore created as
    // children of the frame directly.
    horizontalLayout = Layout<QHBoxLayout>(nullptr, "horizontalLayout");
    backforwardButton = IconButton<QPushButton>(frame, "backforwardButton", ":/player/prev_clip");
    playButton = IconButton<QPushButton>(frame, "playButton", ":/player/play");
    fastforwardButton = IconButton<QPushButton>(frame, "fastforwardButton", ":/player/next_clip");
    horizontalLayout->addWidget(backforwardButton);
    horizontalLayout->addWidget(playButton);
    horizontalLayout->addWidget(fastforwardButton);
    horizontalLayout_3->addLayout(horizontalLayout);
    horizontalLayout_3->addItem(Spacer(238));
    horizontalLayout_2 = Layout<QHBoxLayout>(nullptr, "horizontalLayout_2");
    viewMode = IconButton<QToolButton>(frame, "viewMode", ":/player/3d_tb");
    projectionMode = IconButton<QToolButton>(frame, "projectionMode", ":/player/perspective");
    volume = IconButton<QToolButton>(frame, "volume", ":/player/voice");
    // IconButton already caps the size at 24 x 24, so this minimum makes the button exactly that
    // size; the other two may shrink.
    volume->setMinimumSize(24, 24);
    horizontalLayout_2->addWidget(viewMode);
    horizontalLayout_2->addWidget(projectionMode);
    horizontalLayout_2->addWidget(volume);
    horizontalLayout_3->addLayout(horizontalLayout_2);
    verticalLayout_2->addWidget(frame);

    frame_2 = Frame(dialog, "frame_2");
    frame_2->setMinimumHeight(64);
    frame_2->setMaximumHeight(64);
    horizontalLayout_4 = Layout<QHBoxLayout>(frame_2, "horizontalLayout_4");
    referenceFrame = Named(new QLabel(frame_2), "referenceFrame");
    timeEdit = Named(new QTimeEdit(frame_2), "timeEdit");
    applyFrameTime = Named(new QCheckBox(frame_2), "applyFrameTime");
    resetButton = Named(new QPushButton(frame_2), "resetButton");
    previewButton = Named(new QPushButton(frame_2), "previewButton");
    applyButton = Named(new QPushButton(frame_2), "applyButton");
    horizontalLayout_4->addWidget(referenceFrame);
    horizontalLayout_4->addWidget(timeEdit);
    horizontalLayout_4->addWidget(applyFrameTime);
    // The only spacer in this row: it holds the time controls at the left and pushes the three
    // buttons to the right.
    horizontalLayout_4->addItem(Spacer(249));
    horizontalLayout_4->addWidget(resetButton);
    horizontalLayout_4->addWidget(previewButton);
    horizontalLayout_4->addWidget(applyButton);
    verticalLayout_2->addWidget(frame_2);

    // Has to wait until the labels and buttons exist, since it sets their texts through the
    // pointers.
    retranslateUi(dialog);
    // Matches slots by object name: a dialog slot called on_playButton_clicked would be connected
    // to that button. It finds only children that already exist and are named, so it comes last.
    QMetaObject::connectSlotsByName(dialog);
  }

  // May run again after a language change, but it also resets the window title and the timecode,
  // so a caller that has changed them must set them again.
  void retranslateUi(QDialog* dialog) {
    // The texts are looked up in the context "stitchingCalib", not in that of the dialog's class,
    // so translations must be filed there.
    const auto tr = [](const char* text) { return QCoreApplication::translate("stitchingCalib", text); };
    dialog->setWindowTitle(tr("Stitching Calibration"));
    timecodeLabel->setText(tr("00:00:00/00:00:00"));
    referenceFrame->setText(tr("Reference Frame"));
    applyFrameTime->setText(tr("Apply Frame Time"));
    resetButton->setText(tr("PushButton"));
    previewButton->setText(tr("PushButton"));
    applyButton->setText(tr("PushButton"));
  }

 private:
  // Returns the argument with its own type, so creating, naming and storing fit in one expression.
  // It serves layouts too, as they are also QObjects.
  template <class W>
  static W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  }
  // With an owner the new layout is installed on that widget at once; without one it must be added
  // to another layout, which then takes it over.
  template <class L>
  static L* Layout(QWidget* owner, const char* name) {
    return Named(owner ? new L(owner) : new L(), name);
  }
  static QFrame* Frame(QWidget* parent, const char* name) {
    auto* frame = Named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
  }
  // The width is only a preferred one, as the spacer expands sideways. It is not a QObject and so
  // has no name; the layout it is added to owns it.
  static QSpacerItem* Spacer(int width) {
    return new QSpacerItem(width, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  }
  template <class B>
  static B* IconButton(QWidget* parent, const char* name, const char* icon) {
    auto* button = Named(new B(parent), name);
    button->setMaximumSize(24, 24);
    QIcon picture;
    // The empty QSize leaves the size to the image file; setIconSize below bounds what is drawn.
    picture.addFile(QLatin1String(icon), QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(picture);
    button->setIconSize(QSize(24, 24));
    return button;
  }
};

}  // namespace Ui
