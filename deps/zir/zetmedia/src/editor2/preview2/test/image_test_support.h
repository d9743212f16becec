#pragma once

// Pictures, Exif tags and loopback HTTP(S) servers for the image clip
// tests. Pictures are made here (TurboJPEG, OpenCV) and compared with
// OpenCV's decoding.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include <exiv2/exiv2.hpp>
#include <kor_test/shell.h>
#include <httplib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

namespace kor {
namespace test {

// A fresh folder under the system's temporary folder, removed with the
// object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kor_image_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string RunCommand(const std::string& command) { return kor_test::Shell(command); }

// Smooth colour ramps with a few shapes: small enough for fast tests, busy
// enough that a swapped channel or shifted plane shows.
inline cv::Mat TestPicture(int width, int height) {
  cv::Mat bgr(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 + 160 * x / width),
                                          static_cast<uchar>(200 - 150 * y / height),
                                          static_cast<uchar>(60 + 120 * (x + y) / (width + height)));
    }
  }
  cv::circle(bgr, {width / 3, height / 2}, height / 4, cv::Scalar(20, 220, 240), -1, cv::LINE_AA);
  cv::rectangle(bgr, {width / 2, height / 5}, {width - 8, height / 2}, cv::Scalar(230, 40, 90), -1);
  // Soft edges, as a camera's optics give: the decoders' chroma upsampling
  // differs most on hard colour edges.
  cv::GaussianBlur(bgr, bgr, {0, 0}, 2.5);
  return bgr;
}

// A JPEG of `bgr` written by TurboJPEG with the given subsampling (grey
// takes the picture's luma).
inline std::string EncodeJpeg(const cv::Mat& bgr, int subsampling, int quality = 95) {
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, bgr.data, bgr.cols, static_cast<int>(bgr.step), bgr.rows, TJPF_BGR, &jpeg,
                             &size, subsampling, quality, TJFLAG_ACCURATEDCT);
  std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(jpeg), size) : std::string();
  tjFree(jpeg);
  tjDestroy(handle);
  return bytes;
}

// The bytes with Exif.Image.Orientation set to `orientation`.
inline std::string WithOrientation(const std::string& jpeg, int orientation) {
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                         static_cast<long>(jpeg.size()));
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
  image->setExifData(exif);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
  return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
}

// PSNR of two pictures of one size and type.
inline double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

// The RGB of RGBA rows, as OpenCV's BGR.
inline cv::Mat BgrOfRgba(const uint8_t* rgba, int width, int height, int stride) {
  cv::Mat wrapped(height, width, CV_8UC4, const_cast<uint8_t*>(rgba), static_cast<size_t>(stride));
  cv::Mat bgr;
  cv::cvtColor(wrapped, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

// A YUV420P frame as one I420 picture (OpenCV's layout), for comparison
// with cv::cvtColor(..., COLOR_BGR2YUV_I420).
inline cv::Mat I420OfFrame(const AVFrame& f) {
  cv::Mat out(f.height * 3 / 2, f.width, CV_8UC1);
  for (int y = 0; y < f.height; ++y) std::copy_n(f.data[0] + y * f.linesize[0], f.width, out.ptr(y));
  uint8_t* chroma = out.ptr(f.height);
  const int cw = f.width / 2, ch = f.height / 2;
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < ch; ++y, chroma += cw) std::copy_n(f.data[p] + y * f.linesize[p], cw, chroma);
  }
  return out;
}

// A cpp-httplib server (plain, or TLS with a certificate and key) on
// 127.0.0.1 with a port of its own, listening on its own thread.
template <typename Server>
class Loopback {
 public:
  template <typename... Args>
  explicit Loopback(Args&&... args) : server_(std::forward<Args>(args)...) {}
  ~Loopback() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  Server& server() { return server_; }
  // Starts listening; false when the server could not be set up.
  bool Start() {
    if (!server_.is_valid()) return false;
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is running.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  int port() const { return port_; }

 private:
  Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A test authority and a server certificate for 127.0.0.1 signed by it,
// plus a self-signed one nobody trusts; `ok` false when openssl failed.
struct TestCertificates {
  explicit TestCertificates(const ScratchDir& dir)
      : ca(dir / "ca.pem"), caKey(dir / "ca.key"), cert(dir / "server.pem"), key(dir / "server.key"),
        selfSigned(dir / "self.pem"), selfKey(dir / "self.key") {
    const std::string csr = dir / "server.csr", ext = dir / "server.ext";
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    const std::string quiet = " 2>/dev/null && ";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + caKey + "' -out '" + ca +
        "' -days 1 -subj /CN=Korvani-image-test-CA" + quiet +
        "openssl req -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + csr + "' -subj /CN=127.0.0.1" + quiet +
        "openssl x509 -req -in '" + csr + "' -CA '" + ca + "' -CAkey '" + caKey + "' -CAcreateserial -out '" +
        cert + "' -days 1 -extfile '" + ext + "'" + quiet +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + selfKey + "' -out '" + selfSigned +
        "' -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" + quiet + "echo ok";
    ok = RunCommand(make).find("ok") != std::string::npos;
  }
  std::string ca, caKey, cert, key, selfSigned, selfKey;
  bool ok = false;
};

}  // namespace test
}  // namespace kor
