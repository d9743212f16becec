// export_bench: figures of the export engine's per-frame and per-sample
// work, each printed beside the FFmpeg program doing the same job.
//
//   build/deps/exporter/bench/export_bench
//
//   crop + overlay of one 3840 x 1920 BGRA frame (ProcessFrame), ms per frame
//   mixing two 48 kHz stereo inputs (AudioSampleMixer), times real time

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <opencv2/core.hpp>

#include "audio/audio_sample_mixer.h"
#include "av_toolbox/frame_utils.h"
#include "kor_test/shell.h"
#include "util/video_frame_insert.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Wall time of a shell command, in seconds.
double Timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  kor_test::Shell(command, &status);
  if (status != 0) std::printf("  (command failed: %s)\n", command.c_str());
  return Seconds(start);
}

void FrameBench(const std::string& dir) {
  const int width = 3840, height = 1920, frames = 60;
  cv::Mat frame(height, width, CV_8UC4);
  cv::randu(frame, 0, 256);
  cv::Mat overlay(400, 600, CV_8UC4);
  cv::randu(overlay, 0, 256);
  kor::FrameRenderInfo info;
  info.overlayRect = {200, 100, 600, 400};
  info.overlayImage = std::make_shared<cv::Mat>(overlay);
  kor::VideoFrameInsert insert(16, 16, 8, 8, kor::kRenderFormatBgra, true);
  insert.SetOverlay(info, nullptr);
  auto image = std::make_shared<cv::Mat>(frame);
  auto position = std::make_shared<kor::MediaPosition>(0, 0, 0, 0);
  insert.ProcessFrame(image, position);  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) insert.ProcessFrame(image, position);
  const double ours = Seconds(start) * 1000 / frames;

  // The same job for FFmpeg: crop, then overlay a 600 x 400 picture.
  const std::string raw = dir + "/frame.bgra", pic = dir + "/overlay.bgra";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(frame.data), frame.total() * 4);
  std::ofstream(pic, std::ios::binary).write(reinterpret_cast<const char*>(overlay.data), overlay.total() * 4);
  const std::string input = "-f rawvideo -pix_fmt bgra -s 3840x1920 -stream_loop " + std::to_string(frames - 1) +
                            " -i '" + raw + "' -f rawvideo -pix_fmt bgra -s 600x400 -i '" + pic + "'";
  const double plain = Timed("ffmpeg -v error " + input + " -filter_complex '[0:v]null' -f null - 2>&1");
  const double filtered = Timed("ffmpeg -v error " + input +
                                " -filter_complex '[0:v]crop=3808:1904:16:8[c];[c][1:v]overlay=200:100' -f null - 2>&1");
  std::printf("crop + overlay, 3840x1920 BGRA: ProcessFrame %.2f ms/frame (target <= 8); "
              "ffmpeg crop,overlay %.2f ms/frame (its reading of the frames subtracted)\n",
              ours, (filtered - plain) * 1000 / frames);
}

void MixerBench(const std::string& dir) {
  const int seconds = 60, rate = 48000;
  const int64_t samples = static_cast<int64_t>(seconds) * rate;
  kor::AudioSampleMixer mixer(rate, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, AVRational{1, 1000000});
  for (double w : {0.7, 0.3}) mixer.AddInput(rate, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, AVRational{1, 1000000}, w);
  if (mixer.Init()) {
    std::printf("mixer: Init failed\n");
    return;
  }
  std::vector<std::shared_ptr<kor::MediaSample>> frames[2];
  std::ofstream raws[2] = {std::ofstream(dir + "/a.f32", std::ios::binary), std::ofstream(dir + "/b.f32", std::ios::binary)};
  for (int in = 0; in < 2; ++in) {
    for (int64_t at = 0; at < samples; at += 1024) {
      auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, rate, 1024, AV_SAMPLE_FMT_FLTP);
      for (int i = 0; i < 1024; ++i) {
        for (int c = 0; c < 2; ++c) {
          const float v = static_cast<float>(0.4 * std::sin(2 * M_PI * (300 + 200 * in + 50 * c) * (at + i) / rate));
          reinterpret_cast<float*>(frame->data[c])[i] = v;
          raws[in].write(reinterpret_cast<const char*>(&v), sizeof(v));
        }
      }
      frame->pts = at * 1000000 / rate;
      frames[in].push_back(kor::MakeFrameSample(frame));
    }
    raws[in].close();
  }
  std::vector<std::shared_ptr<kor::MediaSample>> mixed;
  const auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < frames[0].size(); ++k) {
    mixer.SendSample(0, frames[0][k]);
    mixer.SendSample(1, frames[1][k]);
    mixer.ReceiveSamples(&mixed);
  }
  mixer.SendEOF();
  mixer.ReceiveSamples(&mixed);
  const double ours = Seconds(start);
  const double theirs = Timed("ffmpeg -v error -f f32le -ar 48000 -ac 2 -i '" + dir + "/a.f32' -f f32le -ar 48000 -ac 2 -i '" +
                              dir + "/b.f32' -filter_complex '[0:a][1:a]amix=inputs=2:duration=shortest:weights=0.7 0.3' "
                              "-f null - 2>&1");
  std::printf("mixing two 48 kHz stereo inputs: AudioSampleMixer %.0fx real time (target >= 100); "
              "ffmpeg amix %.0fx real time (file reading included)\n",
              seconds / ours, seconds / theirs);
}

}  // namespace

int main() {
  const std::string dir = (std::filesystem::temp_directory_path() / "export_bench").string();
  std::filesystem::create_directories(dir);
  FrameBench(dir);
  MixerBench(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
