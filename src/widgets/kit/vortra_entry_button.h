#pragma once
// The auto-tracking entry button of one footage item. The entry manager
// writes its state and chooses its icon and text; the owner connects
// clicked() and reads the footage path and the state.

#include <QIcon>
#include <QPushButton>
#include <QString>

namespace atelier {

class VortraEntryButton : public QPushButton {
  Q_OBJECT

 public:
  enum EntryState { Unfinished = 0, Pending = 1, Running = 2, Finished = 3 };

  VortraEntryButton(const QString& footagePath, const QIcon& icon, const QString& text,
                    QWidget* parent = nullptr);
  VortraEntryButton(const QString& footagePath, QWidget* parent = nullptr);
  explicit VortraEntryButton(QWidget* parent = nullptr);

  QString footagePath() const { return path_; }
  int entryState() const { return entryState_; }
  void setEntryState(int state) { entryState_ = state; }

 private:
  QString path_;
  int entryState_ = Unfinished;
};

}  // namespace atelier
