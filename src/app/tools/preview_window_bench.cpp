// The preview's frame rate in the real main window filling the screen, not
// a test:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/src/app/preview_window_bench [seconds]
//
// Generated two-lens 30 fps files of 1920 x 960 and 3840 x 1920 (made once
// under the temporary folder) are each previewed, in a process of their
// own and a home of its own, through the player of the program's main
// window maximized on the screen, as a user would open it: with the
// project's default settings (dynamic stitching on) and with dynamic
// stitching off. While the file plays, after its first second, the
// renderer's default road (the processor's picture where it applies) and
// OpenGL alone take turns, three windows of `seconds` (2 by default) each,
// so that both meet the same load; for each the median of the frames shown
// a second (groups the source made current: 30 when the preview keeps up),
// of the frames drawn a second, the share of them from the processor and
// the processor time the program took a second (cores kept busy, the
// software renderer's threads among them); with the player view's size
// and the load average.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Renderer/HybridRender.h"
#include "app/atelier_app.h"
#include "app/korvani_atelier.h"
#include "app/startup.h"
#include "app/tools/drive_kit.h"
#include "bench_support/bench_support.h"
#include "generator/generator.h"
#include "models/project_settings.h"
#include "project/rendering/previewer_base.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/application_state.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"

namespace {

using namespace atelier;

// A generated two-lens file of 2 * height x height at 30 fps, turning, long
// enough for a case; empty when it cannot be made.
QString FootageOf(int height, int seconds) {
  const QString folder = QDir::temp().filePath("preview_window_bench");
  QDir().mkpath(folder);
  korv::GeneratorOptions o;
  const int length = 6 * (seconds + 1) + 3;
  o.out = QDir(folder).filePath(QString("VID_%1_%2s.korv").arg(height).arg(length)).toStdString();
  o.height = height;
  o.frames = length * 30;
  o.thumbnail = false;
  o.truth = false;
  o.rotation.kind = korv::RotationKind::kConstant;
  o.rotation.axis = {0, 1, 0};
  o.rotation.rate_deg_per_s = 20;
  if (!QFileInfo::exists(QString::fromStdString(o.out))) {
    korv::GenerateResult result;
    if (!korv::Generate(o, &result)) {
      std::fprintf(stderr, "cannot make the footage: %s\n", result.error.c_str());
      return {};
    }
  }
  return QString::fromStdString(o.out);
}

// The median of three figures.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One case in this process: prints, for the default road and then OpenGL
// alone, "shown drawn processor cores", and the view's "width height".
int RunCase(const QString& footage, bool dynamicStitching, int seconds) {
  // the program's console output goes elsewhere: stdout carries the figures
  std::fflush(stdout);
  FILE* figures = fdopen(dup(STDOUT_FILENO), "w");
  const int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, STDOUT_FILENO);
  dup2(quiet, STDERR_FILENO);
  PrepareProcess();
  int argc = 1;
  char name[] = "preview_window_bench";
  char* argv[] = {name, nullptr};
  AtelierApplication app(argc, argv);
  SetUpApplication(app, StartupOptions{false, false});
  int status = 1;
  {
    KorvaniAtelier window;
    app.SetMainWindow(&window);
    // maximized: the screen's whole work area (no window manager here to do it)
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.showMaximized();
    drive::WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 60000);
    drive::PreviewWatch preview(window);
    PlayerCanvas* canvas = window.playerPanel()->GetCanvas();
    if (window.SetStartupFootage(footage) && drive::WaitFor([&] { return preview.prepared() > 0; }, 600000)) {
      const auto delegate = canvas->GetRenderDelegate();
      const auto previewer = canvas->GetPreviewer();
      if (!dynamicStitching) {
        ApplicationState::Instance().GetCurrentProjectSettings()->getStitchingPrefs()->dynamic_stitching = false;
        delegate->RebuildRenderModel();
      }
      CustomButton* play = window.playerPanel()->GetToolBar()->GetPlayButton();
      if (!canvas->IsPlaying()) QTest::mouseClick(play, Qt::LeftButton);
      drive::WaitFor([] { return false; }, 1000);
      const auto& render = *previewer->GetRenderer();
      std::vector<double> shown[2], drawn[2], share[2], cores[2];
      for (int round = 0; round < 3; ++round) {
        for (const int road : {0, 1}) {
          zetrender::HybridRender::SetProcessorPictureAllowed(road == 0);
          drive::WaitFor([] { return false; }, 300);  // the road's own frames from here on
          const uint64_t shownBefore = delegate->FrameGroupsShown();
          const int64_t drawnBefore = render.GetFramesDrawn(), processorBefore = render.GetProcessorFramesDrawn();
          const double cpuBefore = zuv_bench::CpuSeconds();
          QElapsedTimer timer;
          timer.start();
          drive::WaitFor([] { return false; }, seconds * 1000);
          const double elapsed = timer.elapsed() / 1000.0;
          cores[road].push_back((zuv_bench::CpuSeconds() - cpuBefore) / elapsed);
          const int64_t processor = render.GetProcessorFramesDrawn() - processorBefore;
          const int64_t frames = render.GetFramesDrawn() - drawnBefore;
          shown[road].push_back(double(delegate->FrameGroupsShown() - shownBefore) / elapsed);
          drawn[road].push_back(double(frames) / elapsed);
          share[road].push_back(frames > 0 ? std::min(1.0, double(processor) / double(frames)) : 0.0);
        }
      }
      const QSize view = canvas->GetRenderingWidget()->size() * canvas->GetRenderingWidget()->devicePixelRatioF();
      for (const int road : {0, 1}) {
        std::fprintf(figures, "%.1f %.1f %.2f %.1f ", Median(shown[road]), Median(drawn[road]), Median(share[road]),
                     Median(cores[road]));
      }
      std::fprintf(figures, "%d %d\n", view.width(), view.height());
      QTest::mouseClick(play, Qt::LeftButton);
      status = 0;
    }
    window.playerPanel()->OnFootageCleared();
  }
  std::fclose(figures);
  // the program's own teardown is not what is measured
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--case") {
    return RunCase(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]) != 0, std::atoi(argv[4]));
  }
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  QCoreApplication core(argc, argv);
  std::printf("the main window maximized, a 30 fps file playing, the roads in turns over three windows of %d s;"
              " cpu %s\n",
              seconds, zuv_bench::CpuModel().c_str());
  std::printf("%-11s %-22s %-19s %8s %8s %10s %6s %11s %6s\n", "file", "stitching", "road", "shown/s", "drawn/s",
              "processor", "cores", "view", "load");
  for (const int height : {960, 1920}) {
    const QString footage = FootageOf(height, seconds);
    if (footage.isEmpty()) return 1;
    for (const bool dynamic : {true, false}) {
      {
        // each case in a fresh process and home, as a fresh start of the program
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
          env.insert(xdg, home.path() + "/" + xdg);
        }
        env.insert("ALSOFT_DRIVERS", "null");
        const std::string load = zuv_bench::LoadAverage();
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--case", footage, dynamic ? "1" : "0", QString::number(seconds)});
        child.waitForFinished(-1);
        const QStringList f = QString::fromLocal8Bit(child.readAllStandardOutput()).simplified().split(' ');
        const QString file = QString("%1x%2").arg(2 * height).arg(height);
        if (f.size() != 10) {
          std::printf("%-11s the case failed (exit %d)\n", qPrintable(file), child.exitCode());
          continue;
        }
        for (const int road : {0, 1}) {
          std::printf("%-11s %-22s %-19s %8s %8s %10s %6s %11s %6s\n", qPrintable(file),
                      dynamic ? "dynamic (the default)" : "off", road == 0 ? "renderer's default" : "OpenGL alone",
                      qPrintable(f[4 * road]), qPrintable(f[4 * road + 1]), qPrintable(f[4 * road + 2]),
                      qPrintable(f[4 * road + 3]), qPrintable(f[8] + "x" + f[9]), load.c_str());
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
