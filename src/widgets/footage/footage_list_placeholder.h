#pragma once
// The footage panel's page while nothing is imported: the import button
// over the drop hint. The window, not this page, takes dropped files.

#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace atelier {

// The page's form (its object names are what the style sheet selects on).
struct PlaceholderForm {
  QVBoxLayout* verticalLayout_2 = nullptr;
  QFrame* footagePlaceHolder = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QGridLayout* gridLayout = nullptr;
  QToolButton* toolButton_import = nullptr;
  QLabel* image = nullptr;

  void setupUi(QWidget* placeholder);
  void retranslateUi(QWidget* placeholder);
};

class FootageListPlaceHolder : public QWidget {
  Q_OBJECT

 public:
  explicit FootageListPlaceHolder(QWidget* parent = nullptr);
  ~FootageListPlaceHolder() override;

  QToolButton* ImportButton() const;
  QLabel* HintLabel() const;

 signals:
  void importBtnDlbClicked();

 private:
  PlaceholderForm* ui_;
};

}  // namespace atelier
