#pragma once
// What the footage browser's tests share: a home of their own (project
// files and sidecar files), the application's source group registry, the
// generator's camera files imported as the program imports them, the main
// window's handling of previewFile, and mouse helpers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>
#include <map>
#include <memory>
#include <string>

#include "generator/generator.h"
#include "kor_test/small_footage.h"
#include "models/footage_loader.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "widgets/footage/footage_list_panel.h"

namespace footage_test {

using atelier::PreviewFilePath;
using atelier::SourceGroup;
using atelier::SourceGroupManager;
using GroupList = QVector<std::shared_ptr<SourceGroup>>;

// The registry the panels find groups in, set as the application's.
inline std::shared_ptr<SourceGroupManager>& Registry() {
  static std::shared_ptr<SourceGroupManager> registry = [] {
    auto made = std::make_shared<SourceGroupManager>();
    SourceGroupManager::SetApplicationManager(made);
    return made;
  }();
  return registry;
}

// A group registered under its display name (and found by its files).
inline std::shared_ptr<SourceGroup> Group(const QString& name, int type, const QStringList& files = {}) {
  auto group = std::make_shared<SourceGroup>();
  group->AddFiles(files.isEmpty() ? QStringList{name} : files);
  group->SetType(type);
  group->SetDisplayName(name);
  Registry()->Register(name, group);
  return group;
}

inline QString Generate(const QString& path, korv::FileKind kind, std::map<std::string, int64_t> meta = {},
                        std::map<std::string, std::string> values = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  korv::GeneratorOptions o = kor_test::SmallFootageOptions(path.toStdString(), kind);
  o.meta = std::move(meta);
  o.meta_values = std::move(values);
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return path;
}

// A series of camera photos of one capture (HDR 4, interval 5, ...), as
// the camera names them.
inline QStringList PhotoSeries(const QString& dir, const QString& stem, int count, int sub_type) {
  QStringList files;
  for (int i = 1; i <= count; ++i) {
    const QString name = dir + "/" + stem + QString("_%1.korp").arg(i, 3, 10, QLatin1Char('0'));
    files << Generate(name, korv::FileKind::kPhoto, {{"sub_media_type", sub_type}},
                      {{"file_group_info_identify", (dir + "/" + stem + "_001.korp").toStdString()}});
  }
  return files;
}

// The program's import of `files` into the application registry.
inline GroupList Import(const QStringList& files) {
  atelier::FootageLoader loader(files, Registry().get());
  loader.LoadFootagesAsync();
  return loader.loaded_groups;
}

// The main window's side of previewFile: the record becomes the previewed
// item; every record is kept.
struct PreviewSink : QObject {
  explicit PreviewSink(atelier::FootageListPanel& panel) {
    connect(&panel, &atelier::FootageListPanel::previewFile, this, [this](const PreviewFilePath& record) {
      records.push_back(record);
      atelier::ApplicationState::Instance().SetPreviewPath(record);
    });
  }
  PreviewFilePath last() const { return records.empty() ? PreviewFilePath() : records.back(); }
  std::vector<PreviewFilePath> records;
};

inline void Click(QWidget* widget, QPoint at = QPoint(), Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(widget, button, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

// A double click as the window system delivers it: press, release, double
// click, release.
inline void DoubleClick(QWidget* widget, QPoint at = QPoint()) {
  if (at.isNull()) at = widget->rect().center();
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace footage_test
