// Speed and quality of the frame enhancement modules beside their peers
// (OpenCV's non-local means and DCT denoise, FFmpeg's hqdn3d and
// minterpolate), on pictures of the generator's scene. A program, not a
// test: it prints one line per measurement.
//
//   denoise_bench [--quick]     (--quick: fewer frames, no 4000 x 3000 or 3840 x 1920)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>

#include "Denoise/dctDenoise/dctDenoise.h"
#include "Denoise/frameInterp/FrameInterp.h"
#include "Denoise/sequenceDenoise/sequenceDenoise.h"
#include "generator/camera_rig.h"
#include "generator/rotation_path.h"
#include "generator/scene.h"
#include "super_night/superNightVideo.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, not processor time: work spread over several threads counts once.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Averages the squared error over all channels against a peak of 255. A mean squared error of 25
// gives 10 log10(65025 / 25) = 34.15 dB; identical images, where the quotient would be infinite,
// answer 99.
double Psnr(const cv::Mat& a, const cv::Mat& b) {
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
  return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A camera turning at a constant rate over one still scene. Frame numbers may be fractional, which
// gives the true picture between two frames: at 30 degrees per second and 30 fps, At(10.5) lies
// half a degree after At(10).
struct Pan {
  cv::Mat scene;
  korv::RotationPath path;
  double fps = 30;
  Pan(double rate) : scene(korv::MakeScene(3840, 1920, 13)) {
    path.kind = korv::RotationKind::kConstant;
    path.rate_deg_per_s = rate;
  }
  cv::Mat At(double frame, cv::Size size) const {
    return korv::RenderEquirect(scene, path.Orientation(frame / fps), size.width, size.height);
  }
};

// Adds the noise in float and rounds only at the end, where values outside 0 to 255 are clipped.
// The generator is passed by reference so that successive frames get different noise.
cv::Mat AddNoise(const cv::Mat& bgr, double sigma, cv::RNG& rng) {
  cv::Mat noise(bgr.size(), CV_32FC3), f, out;
  rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
  bgr.convertTo(f, CV_32FC3);
  cv::Mat(f + noise).convertTo(out, CV_8UC3);
  return out;
}

// Format 4 is an I420 frame, whose first two thirds of rows are the luma: 1620 rows hold a picture
// of 1080. Any other format is taken as BGR and converted first, so both kinds are compared on the
// same plane.
cv::Mat Luma(const cv::Mat& m, int format) {
  if (format == 4) return m.rowRange(0, m.rows * 2 / 3).clone();
  cv::Mat yuv;
  cv::cvtColor(m, yuv, cv::COLOR_BGR2YUV_I420);
  return yuv.rowRange(0, m.rows).clone();
}

std::string TempDir() {
  // mkdtemp rewrites the X characters in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/denoise_bench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// Writes the frames back to back without a header. Each goes out as one block, so its rows must
// lie in memory without gaps.
void WriteRaw(const std::string& path, const std::vector<cv::Mat>& frames) {
  std::ofstream out(path, std::ios::binary);
  for (const cv::Mat& f : frames) out.write(reinterpret_cast<const char*>(f.data), std::streamsize(f.total() * f.elemSize()));
}

std::vector<cv::Mat> ReadRaw(const std::string& path, cv::Size size, int type) {
  std::ifstream in(path, std::ios::binary);
  std::vector<cv::Mat> frames;
  for (;;) {
    // A new image each round: push_back shares the pixels, so one reused buffer would leave every
    // entry showing the last frame read.
    cv::Mat f(size, type);
    // A short read ends the loop, so a partial last frame is dropped and a missing file gives an
    // empty list.
    if (!in.read(reinterpret_cast<char*>(f.data), std::streamsize(f.total() * f.elemSize()))) break;
    frames.push_back(f);
  }
  return frames;
}

// Runs the ffmpeg program on raw grey/I420/BGR frames; seconds, or -1.
double RunFfmpeg(const std::string& in, const std::string& out, const char* pixFmt, cv::Size size,
                 const std::string& filter, int inRate) {
  // Raw video carries no header, so size, pixel format and rate have to be spelled out. The output
  // keeps the input's pixel format, which lets ReadRaw use a known type.
  const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt " + std::string(pixFmt) + " -s " +
                              std::to_string(size.width) + "x" + std::to_string(size.height) + " -r " +
                              std::to_string(inRate) + " -i " + in + " -vf " + filter + " -f rawvideo -pix_fmt " +
                              pixFmt + " " + out;
  // The time covers starting the program and its file reading and writing as well as the filter.
  const Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

// Renders a panning clip, adds noise, times the denoiser over the whole clip and scores the middle
// frame. With `peers` the same noisy clip then goes to the two other denoisers.
void TemporalDenoise(cv::Size size, int format, int frames, const std::string& dir, bool peers, int type) {
  Pan pan(20);
  // The fixed seed gives runs of equal size and length the same noise, so the compute types can be
  // compared directly.
  cv::RNG rng(5);
  std::vector<cv::Mat> clean, noisy;
  for (int i = 0; i < frames; ++i) {
    const cv::Mat bgr = pan.At(i, size);
    cv::Mat n = AddNoise(bgr, 5, rng);
    // The noise is added in BGR before this conversion, so the chroma planes carry it too.
    if (format == 4) {
      cv::Mat y;
      cv::cvtColor(n, y, cv::COLOR_BGR2YUV_I420);
      n = y;
    }
    clean.push_back(bgr);
    noisy.push_back(n);
  }
  zuv::sequenceDenoise d;
  if (!d.open(type).ok()) {
    std::printf("temporal denoise on %s: not available\n", zuv::ComputeTypeName(type));
    return;
  }
  d.setPixelFormat(format);
  d.setNoiseLevel(6);
  std::vector<cv::Mat> out, all;
  const Clock::time_point start = Clock::now();
  // A call may hand back any number of frames, so the results are gathered in order and matched to
  // the input by index afterwards.
  for (const cv::Mat& f : noisy) {
    d.denoiseVideoFrame(f, out);
    all.insert(all.end(), out.begin(), out.end());
  }
  // The empty frame after the last one collects what the denoiser still holds; its time counts
  // too.
  d.denoiseVideoFrame(cv::Mat(), out);
  all.insert(all.end(), out.begin(), out.end());
  const double seconds = Seconds(start);
  // A frame in the middle has neighbours on both sides for the window of 7: with 10 frames, frame
  // 5 has five before it and four after.
  const int mid = frames / 2;
  // The clean frames stay BGR whatever the format, hence the fixed 2.
  const double before = Psnr(Luma(noisy[mid], format), Luma(clean[mid], 2));
  std::printf("temporal denoise (%s) %dx%d %s sigma 5, window 7: %.1f fps (%.1f ms/frame), luma PSNR %.2f -> %.2f dB\n",
              zuv::ComputeTypeName(type), size.width, size.height, format == 4 ? "I420" : "BGR", frames / seconds,
              1000 * seconds / frames, before,
              Psnr(Luma(all[mid], format), Luma(clean[mid], 2)));
  if (!peers) return;
  std::vector<cv::Mat> lumas;
  for (const cv::Mat& f : noisy) lumas.push_back(Luma(f, format));
  cv::Mat multi;
  const Clock::time_point nlmStart = Clock::now();
  // Denoises only frame `mid`, reading three frames on each side of it, so its rate below is one
  // frame over the time taken.
  cv::fastNlMeansDenoisingMulti(lumas, multi, mid, 7, 5.f);
  const double nlmSeconds = Seconds(nlmStart);
  std::printf("  cv::fastNlMeansDenoisingMulti (luma, window 7, h 5): %.2f fps, luma PSNR %.2f dB\n", 1 / nlmSeconds,
              Psnr(multi, Luma(clean[mid], 2)));
  WriteRaw(dir + "/noisy.y", lumas);
  const double hq = RunFfmpeg(dir + "/noisy.y", dir + "/hqdn3d.y", "gray", size, "hqdn3d", 30);
  if (hq < 0) {
    std::printf("  ffmpeg hqdn3d: not run\n");
    return;
  }
  const std::vector<cv::Mat> filtered = ReadRaw(dir + "/hqdn3d.y", size, CV_8UC1);
  std::printf("  ffmpeg hqdn3d (luma, defaults): %.1f fps (process start included), luma PSNR %.2f dB\n",
              frames / hq, filtered.size() > size_t(mid) ? Psnr(filtered[mid], Luma(clean[mid], 2)) : 0.0);
}

void NightVideo(cv::Size size, int frames, int type) {
  Pan pan(20);
  std::vector<cv::Mat> input;
  // Darkens the rendered frame to 30 percent: a value of 200 becomes 60.
  for (int i = 0; i < frames; ++i) input.push_back(pan.At(i, size) * 0.3);
  zuv::superNightVideo night;
  if (!night.open(type).ok()) {
    std::printf("night video on %s: not available\n", zuv::ComputeTypeName(type));
    return;
  }
  night.setNoiseLevel(3);
  std::vector<cv::Mat> out;
  int produced = 0;
  const Clock::time_point start = Clock::now();
  for (cv::Mat f : input) {
    night.run(f, out);
    produced += int(out.size());
  }
  // After the input, empty frames draw out what is still held until run() answers a code other
  // than 0. The rate counts the frames produced, not those put in.
  cv::Mat empty;
  while (night.run(empty, out).code == 0) produced += int(out.size());
  const double seconds = Seconds(start);
  std::printf("night video (%s) %dx%d BGR: %.1f fps (%.1f ms/frame, %d frames)\n", zuv::ComputeTypeName(type),
              size.width, size.height, produced / seconds, 1000 * seconds / std::max(produced, 1), produced);
}

void Dct(cv::Size size) {
  Pan pan(0);
  cv::Mat clean, f, noisy;
  cv::cvtColor(pan.At(0, size), clean, cv::COLOR_BGR2GRAY);
  cv::Mat noise(size, CV_32F);
  cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0, 10);
  clean.convertTo(f, CV_32F);
  cv::Mat(f + noise).convertTo(noisy, CV_8U);
  cv::Mat ours, theirs;
  Clock::time_point start = Clock::now();
  // The temporary object makes the time include allocating its working images, as in the one-shot
  // call it is compared with.
  zuv::dctDenoise().denoiseGrayscale(noisy, ours, 10.f);
  const double oursSeconds = Seconds(start);
  start = Clock::now();
  // Noise level 10 and block size 8, the same block size as the module's own filter.
  cv::xphoto::dctDenoising(noisy, theirs, 10, 8);
  const double theirSeconds = Seconds(start);
  // Both quality figures are gains over the noisy image. The last one is a ratio of times: 2.0 s
  // against 0.5 s prints 4.0x.
  std::printf("DCT denoise %dx%d grey sigma 10: %.3f s (PSNR %+.2f dB); cv::xphoto::dctDenoising %.3f s (%+.2f dB): "
              "%.1fx its speed\n",
              size.width, size.height, oursSeconds, Psnr(ours, clean) - Psnr(noisy, clean), theirSeconds,
              Psnr(theirs, clean) - Psnr(noisy, clean), theirSeconds / oursSeconds);
}

// Measures three ways of making frames between two pictures one degree apart, and scores them
// against the scene rendered at the true midpoint.
void Interpolation(cv::Size size, const std::string& dir, bool peers) {
  Pan pan(30);
  const cv::Mat a = pan.At(10, size), b = pan.At(11, size), truth = pan.At(10.5, size);
  const int pairs = size.width > 2000 ? 3 : 6;
  double pairPsnr = 0;
  Clock::time_point start = Clock::now();
  for (int k = 0; k < pairs; ++k) {
    // A new object for each pair makes the optical flow part of the cost; the three frames of one
    // pair share it.
    FrameInterp interp;
    interp.setFrame(a, b, 0);
    for (int i = 0; i < 3; ++i) {
      cv::Mat mid;
      interp.getInterpolatedFrame(3, i, mid);
      // Index 1 of 3 lies at t = 2 / 4, the only one that matches the rendered midpoint.
      if (i == 1) pairPsnr = Psnr(mid, truth);
    }
  }
  double seconds = Seconds(start);
  std::printf("interpolation %dx%d pair method, 3 a pair: %.1f in-between frames/s (t 0.5: %.2f dB)\n", size.width,
              size.height, 3 * pairs / seconds, pairPsnr);
  // The same work with one frame a pair, where the flow is no longer spread over three frames.
  start = Clock::now();
  for (int k = 0; k < pairs; ++k) {
    FrameInterp interp;
    interp.setFrame(a, b, 0);
    cv::Mat mid;
    interp.getInterpolatedFrame(1, 0, mid);
  }
  seconds = Seconds(start);
  std::printf("interpolation %dx%d pair method, 1 a pair: %.1f in-between frames/s\n", size.width, size.height,
              pairs / seconds);
  std::vector<cv::Mat> frames;
  start = Clock::now();
  FrameInterp forward;
  forward.frameInterpolation(a, b, 1.f, 1, frames, 0);
  seconds = Seconds(start);
  std::printf("interpolation %dx%d forward method, 1 a pair: %.2f s (%.2f dB)\n", size.width, size.height, seconds,
              Psnr(frames[0], truth));
  start = Clock::now();
  FrameInterp pano;
  pano.panoImageInterp(a, b, 1, frames, 0);
  seconds = Seconds(start);
  std::printf("interpolation %dx%d equirectangular, 1 a pair: %.2f s (%.2f dB)\n", size.width, size.height, seconds,
              Psnr(frames[0], truth));
  if (!peers) return;
  // minterpolate looks ahead: give it a few frames; its output 1 lies at 10.5.
  std::vector<cv::Mat> clip;
  for (int i = 10; i < 17; ++i) clip.push_back(pan.At(i, size));
  WriteRaw(dir + "/pair.bgr", clip);
  const double mi = RunFfmpeg(dir + "/pair.bgr", dir + "/mi.bgr", "bgr24", size, "minterpolate=fps=60:mi_mode=mci", 30);
  const std::vector<cv::Mat> out = ReadRaw(dir + "/mi.bgr", size, CV_8UC3);
  // Output 1 is the frame that gets scored, so at least two frames are needed.
  if (mi < 0 || out.size() < 2) {
    std::printf("  ffmpeg minterpolate: not run\n");
    return;
  }
  std::printf("  ffmpeg minterpolate (mci, 30 -> 60 fps, 7 frames in): %.2f s for %zu frames out (process start "
              "included), t 0.5: %.2f dB\n",
              mi, out.size(), Psnr(out[1], truth));
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is looked at.
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const std::string dir = TempDir();
  const int frames = quick ? 10 : 30;
  // OpenCL (PoCL here: the same cores as the CPU class) beside the CPU class.
  TemporalDenoise({1920, 1080}, 2, frames, dir, true, zuv::kComputeSimd);
  TemporalDenoise({1920, 1080}, 2, frames, dir, false, zuv::kComputeOpencl);
  TemporalDenoise({1920, 1080}, 4, frames, dir, false, zuv::kComputeSimd);
  TemporalDenoise({1920, 1080}, 4, frames, dir, false, zuv::kComputeOpencl);
  if (!quick) TemporalDenoise({3840, 1920}, 4, 14, dir, false, zuv::kComputeSimd);
  NightVideo({1920, 1080}, frames, zuv::kComputeSimd);
  NightVideo({1920, 1080}, frames, zuv::kComputeOpencl);
  Dct(quick ? cv::Size(1920, 1080) : cv::Size(4000, 3000));
  // Twice as wide as high, the shape of a full equirectangular picture, which the panorama method
  // wraps round at its sides.
  Interpolation({1920, 960}, dir, true);
  if (!quick) Interpolation({3840, 1920}, dir, true);
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
