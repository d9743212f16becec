// Picture loading for image clips: the decoder each format takes, the
// pixels against OpenCV's decoding, Exif rotations, local and HTTP(S)
// uris and their failures.
#include "editor2/preview2/image_loader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "editor2/preview2/test/image_test_support.h"
#include "editor2/preview2/turbo_jpeg_decoder.h"
#include "kor_test/refused_port.h"

namespace kor {
namespace {

using test::ScratchDir;

// The results of one LoadImage call together with what it logged. The rotation starts at -1, so a
// load that never sets it cannot pass for an upright picture.
struct Loaded {
  std::shared_ptr<Error> error;
  std::shared_ptr<uint8_t> pixels;
  int width = 0, height = 0, stride = 0, channels = 0;
  double rotation = -1;
  std::string log;

  cv::Mat Bgr() const { return test::BgrOfRgba(pixels.get(), width, height, stride); }
};

// Captures stdout itself, so it must not be called while a test has its own capture open:
// GoogleTest allows one at a time. A limit of 0 reads the whole file.
Loaded Load(const std::string& uri, int64_t limit = 0) {
  Loaded out;
  testing::internal::CaptureStdout();
  out.error = LoadImage(uri, limit, &out.pixels, &out.width, &out.height, &out.stride, &out.channels, &out.rotation);
  out.log = testing::internal::GetCapturedStdout();
  return out;
}

// Turns an unexpected success into a readable mismatch where reading desc would dereference null.
std::string DescOf(const std::shared_ptr<Error>& error) { return error ? error->desc : "(success)"; }

// An odd size, so that chroma planes round up.
const cv::Mat& Picture() {
  // Built once and shared. In 4:2:0 its chroma planes measure 193 x 121, as half of 385 x 241 is
  // rounded up.
  static const cv::Mat picture = test::TestPicture(385, 241);
  return picture;
}

TEST(ImageLoader, EachFormatTakesItsDecoderAndMatchesOpenCV) {
  struct Case {
    const char* name;
    int subsampling;  // -1: PNG
    int headerFormat;
  };
  const Case cases[] = {
      {"444", TJSAMP_444, AV_PIX_FMT_YUVJ444P}, {"422", TJSAMP_422, AV_PIX_FMT_YUVJ422P},
      {"420", TJSAMP_420, AV_PIX_FMT_YUVJ420P}, {"grey", TJSAMP_GRAY, AV_PIX_FMT_GRAY8},
      {"440", TJSAMP_440, AV_PIX_FMT_YUVJ440P}, {"png", -1, -1},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + (c.subsampling < 0 ? ".png" : ".jpg"));
    if (c.subsampling < 0) {
      ASSERT_TRUE(cv::imwrite(path, Picture()));
    } else {
      const std::string jpeg = test::EncodeJpeg(Picture(), c.subsampling);
      ASSERT_FALSE(jpeg.empty());
      test::WriteAll(path, jpeg);
      JpegHeaderInfo info;
      TurboJpegDecoder decoder;
      // Checks the header separately, since the RGBA result alone would not show which subsampling
      // the file has.
      ASSERT_EQ(nullptr, decoder.ReadHeader(reinterpret_cast<const uint8_t*>(jpeg.data()),
                                            static_cast<int>(jpeg.size()), &info));
      EXPECT_EQ(c.headerFormat, info.pixelFormat);
    }
    const Loaded image = Load(path);
    ASSERT_EQ(nullptr, image.error) << image.error;
    // The JPEG decoder is tried first on every file, the PNG included; stb_image follows when it
    // refuses, which among these cases happens for the PNG alone.
    EXPECT_NE(std::string::npos, image.log.find("use jpeg decoder"));
    EXPECT_EQ(c.subsampling < 0, image.log.find("use stbi decoder") != std::string::npos);
    EXPECT_EQ(385, image.width);
    EXPECT_EQ(241, image.height);
    EXPECT_EQ(4, image.channels);
    // Lines may be padded beyond 385 * 4 = 1540 bytes, so pixel access has to go through the
    // stride.
    EXPECT_GE(image.stride, 385 * 4);
    EXPECT_EQ(0, image.rotation);
    // OpenCV decodes the same file, so compression loss is on both sides and the 40 dB bound
    // covers just the differences between decoders.
    const cv::Mat reference = cv::imread(path, cv::IMREAD_COLOR);
    EXPECT_GE(test::Psnr(image.Bgr(), reference), 40.0);
  }
}

// The generator's photos become limited-range YUV 4:2:0 samples as stored,
// with the Exif orientation as the rotation.
TEST(ImageLoader, GeneratorPhotosBecomeYuvSamples) {
  const struct {
    const char* variable;
    double rotation;
  } photos[] = {{"KOR_PREVIEW_PHOTO", 0}, {"KOR_PREVIEW_PHOTO_ROT6", 90}};
  for (const auto& photo : photos) {
    SCOPED_TRACE(photo.variable);
    const char* path = std::getenv(photo.variable);
    // The path comes from the test environment; an unset variable fails the test.
    ASSERT_NE(nullptr, path);
    std::shared_ptr<MediaSample> sample;
    ASSERT_EQ(nullptr, NewSampleFromImageFile(path, 0, &sample));
    const AVFrame& frame = *sample->GetFrame();
    EXPECT_EQ(AV_PIX_FMT_YUV420P, frame.format);
    EXPECT_EQ(AVCOL_RANGE_MPEG, frame.color_range);
    EXPECT_EQ(photo.rotation, sample->GetMeta()->rotation);
    // By default imread turns the picture by its Exif orientation, which would swap width and
    // height for the photo with rotation 90.
    const cv::Mat stored = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    ASSERT_EQ(stored.cols, frame.width);
    ASSERT_EQ(stored.rows, frame.height);
    cv::Mat i420;
    // OpenCV's I420 conversion yields limited-range values, matching the AVCOL_RANGE_MPEG frame.
    // The planes come stacked in one single-channel matrix.
    cv::cvtColor(stored, i420, cv::COLOR_BGR2YUV_I420);
    EXPECT_GE(test::Psnr(test::I420OfFrame(frame), i420), 40.0);
  }
}

TEST(ImageLoader, RotationFromExifOrientation) {
  const std::string jpeg = test::EncodeJpeg(Picture(), TJSAMP_420);
  // Orientations 3, 6 and 8 are pure rotations. 2, 4, 5 and 7 include mirroring, which a rotation
  // cannot express, so they give 0 and a log line; 9 lies outside the Exif range of 1 to 8. A null
  // line means the log is not checked.
  const struct {
    int orientation;
    double rotation;
    const char* line;
  } cases[] = {
      {1, 0, nullptr},
      {3, 180, nullptr},
      {6, 90, nullptr},
      {8, 270, nullptr},
      {2, 0, "Image has orientation type: 2 value, this orientation is not support yet"},
      {4, 0, "Image has orientation type: 4 value"},
      {5, 0, "Image has orientation type: 5 value"},
      {7, 0, "Image has orientation type: 7 value"},
      {9, 0, "unknown image rotation type: 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    testing::internal::CaptureStdout();
    const double rotation = GetRotateValue(test::WithOrientation(jpeg, c.orientation));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.rotation, rotation);
    if (c.line) {
      EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    }
  }
  EXPECT_EQ(0, GetRotateValue(jpeg));  // no Exif
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", Picture(), png));
  EXPECT_EQ(0, GetRotateValue(std::string(png.begin(), png.end())));
  testing::internal::CaptureStdout();
  // Unreadable data is not an error for the caller: the rotation falls back to 0 and the failure
  // is just logged.
  EXPECT_EQ(0, GetRotateValue("not a picture at all"));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("failed read exif: "));
}

// Runs in a scratch folder so that relative paths such as "C:/a.jpg" land
// there.
class LocalUris : public testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(nullptr, getcwd(buf, sizeof buf));
    previous_ = buf;
    // The working directory belongs to the whole process, so these tests cannot share it with
    // others running on parallel threads.
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    jpeg_ = test::EncodeJpeg(Picture(), TJSAMP_420);
  }
  // Runs before dir_ is destroyed, so the process has already left the scratch folder by then.
  void TearDown() override { ASSERT_EQ(0, chdir(previous_.c_str())); }
  void Put(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    // A bare name such as "HTTPS.jpg" has no parent folder, so there is nothing to create.
    if (!folder.empty()) std::filesystem::create_directories(folder);
    test::WriteAll(path, jpeg_);
  }

  ScratchDir dir_;
  std::string previous_;
  std::string jpeg_;
};

TEST_F(LocalUris, PrefixesAndPaths) {
  Put("C:/a.jpg");
  Put("FILE:/x");  // "FILE://x" read as a path
  Put("httpfiles/a.jpg");
  Put("HTTPS.jpg");
  Put(dir_ / "abs.jpg");
  for (const std::string& uri : std::vector<std::string>{"file://C:/a.jpg", "FILE://x", "httpfiles/a.jpg", "HTTPS.jpg", "file://" + (dir_ / "abs.jpg")}) {
    SCOPED_TRACE(uri);
    const Loaded image = Load(uri);
    EXPECT_EQ(nullptr, image.error) << image.error;
    EXPECT_EQ(385, image.width);
  }
  // "file://" is removed only as written: this is the path "FILE://C:/a.jpg".
  const Loaded missing = Load("FILE://C:/a.jpg");
  EXPECT_EQ("Failed open image: FILE://C:/a.jpg", DescOf(missing.error));
  EXPECT_EQ(-1, missing.error->code);
  EXPECT_STREQ("com.korvani.zir.preview2", missing.error->domain);
  EXPECT_EQ("Failed open image: nothing.jpg", DescOf(Load("nothing.jpg").error));
  EXPECT_EQ("Failed open image: C:", DescOf(Load("C:").error));  // a folder
}

TEST_F(LocalUris, ReadLimitReadsAPrefix) {
  Put("a.jpg");
  // A limit beyond the file's size is no error; the whole file is read.
  EXPECT_EQ(nullptr, Load("a.jpg", static_cast<int64_t>(jpeg_.size()) + 100).error);
  // Cut inside its headers, TurboJPEG refuses it and stb_image too.
  const Loaded cut = Load("a.jpg", 100);
  ASSERT_NE(nullptr, cut.error);
  const std::string prefix = "Failed decoding image: a.jpg. ";
  EXPECT_EQ(prefix, cut.error->desc.substr(0, prefix.size()));
  // Something must follow the prefix: the decoder's own reason for refusing the data.
  EXPECT_GT(cut.error->desc.size(), prefix.size());
  EXPECT_NE(std::string::npos, cut.log.find("use stbi decoder"));
}

TEST(ImageLoader, TurboJpegErrorsAreItsOwn) {
  const std::string bytes = "\xff\xd8 not really a JPEG";
  TurboJpegDecoder decoder;
  JpegHeaderInfo info;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto header = decoder.ReadHeader(data, static_cast<int>(bytes.size()), &info);
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(-803, header->code);
  EXPECT_STREQ("com.korvani.zir.imageutils", header->domain);
  // A failed header read leaves the format at -1, so it cannot be mistaken for a real pixel
  // format.
  EXPECT_EQ(-1, info.pixelFormat);
  std::shared_ptr<AVFrame> frame;
  const auto decode = decoder.DecodeToRgba(data, static_cast<int>(bytes.size()), &frame, true);
  ASSERT_NE(nullptr, decode);
  EXPECT_EQ(-803, decode->code);
  // On failure no partly decoded frame is handed out.
  EXPECT_EQ(nullptr, frame);
}

// A JPEG header asking for 65535 x 65535 and a PNG of 17000 x 17000 are
// refused before their pixels are allocated.
TEST(ImageLoader, HugePicturesAreRefused) {
  std::string jpeg = test::EncodeJpeg(Picture(), TJSAMP_420);
  // Looks for the baseline frame header marker, starting past the two bytes that open the file.
  const size_t sof = jpeg.find("\xff\xc0", 2);
  ASSERT_NE(std::string::npos, sof);
  // After the marker come two bytes of length and one of precision, so height and width fill
  // offsets 5 to 8. Setting them to 0xff makes both 65535.
  for (size_t i = sof + 5; i < sof + 9; ++i) jpeg[i] = '\xff';  // height and width
  TurboJpegDecoder decoder;
  JpegHeaderInfo info;
  const auto header = decoder.ReadHeader(reinterpret_cast<const uint8_t*>(jpeg.data()),
                                         static_cast<int>(jpeg.size()), &info);
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(-803, header->code);

  ScratchDir dir;
  test::WriteAll(dir / "huge.jpg", jpeg);
  const Loaded image = Load(dir / "huge.jpg");
  ASSERT_NE(nullptr, image.error);
  // Finding the text at position 0 checks the prefix and leaves the decoder's reason open.
  EXPECT_EQ(0u, image.error->desc.find("Failed decoding image: " + (dir / "huge.jpg") + ". "));

  // A PNG whose header claims 17000 x 17000 (the rest is the small one's).
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", Picture(), png));
  // Big-endian 0x4268 is 17000, given once for the width and once for the height.
  const uint8_t big[8] = {0, 0, 0x42, 0x68, 0, 0, 0x42, 0x68};  // 17000 x 17000, RGB
  // Offset 16 skips the 8-byte PNG signature and the length and type of the first chunk, 4 bytes
  // each. The chunk's checksum is left as it was, and the error expected below is about the size.
  std::copy(big, big + 8, png.begin() + 16);
  test::WriteAll(dir / "huge.png", std::string(png.begin(), png.end()));
  const Loaded pngImage = Load(dir / "huge.png");
  EXPECT_EQ("Failed decoding image: " + (dir / "huge.png") + ". picture of 17000 x 17000 is too large",
            DescOf(pngImage.error));
}

// --- HTTP ---

class HttpImages : public testing::Test {
 protected:
  void SetUp() override {
    jpeg_ = test::EncodeJpeg(Picture(), TJSAMP_420);
    auto& server = http_.server();
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Handlers run on the server's threads while the test reads the list through Targets, so
        // both sides take the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(req.target);
      }
      if (req.path == "/missing.jpg") {
        res.status = 404;
        return;
      }
      if (req.path == "/huge-declared.jpg") {  // claims more than it sends
        // Declares 300 MiB, above the limit of 256 MiB, but sends two bytes and aborts. The size
        // error can therefore come only from the declared length.
        res.set_content_provider(size_t(300) << 20, "image/jpeg", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("\xff\xd8", 2);
          return false;
        });
        return;
      }
      if (req.path == "/huge-chunked.jpg") {
        // Chunked transfer declares no length, so the client has to count what arrives. The blocks
        // of 1 MiB go on until a write fails because the client has hung up.
        res.set_chunked_content_provider("image/jpeg", [](size_t, httplib::DataSink& sink) {
          const std::string block(1 << 20, 'x');
          return sink.write(block.data(), block.size());
        });
        return;
      }
      res.set_content(jpeg_, "image/jpeg");
    });
    ASSERT_TRUE(http_.Start());
  }
  std::string Url(const std::string& rest) const { return "http://127.0.0.1:" + std::to_string(http_.port()) + rest; }
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

  std::string jpeg_;
  test::Loopback<httplib::Server> http_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

TEST_F(HttpImages, RequestsThePathAndQuery) {
  const Loaded image = Load(Url("/x.jpg?v=1"));
  ASSERT_EQ(nullptr, image.error) << image.error;
  EXPECT_EQ(385, image.width);
  EXPECT_GE(test::Psnr(image.Bgr(), cv::imdecode(std::vector<uint8_t>(jpeg_.begin(), jpeg_.end()), cv::IMREAD_COLOR)),
            40.0);
  // A URL without a path is requested as "/", the second target in the list below.
  EXPECT_EQ(nullptr, Load(Url("")).error);
  // The scheme in any case.
  EXPECT_EQ(nullptr, Load("HTTP://127.0.0.1:" + std::to_string(http_.port()) + "/y.jpg").error);
  // The query string is passed on unchanged, and the loads run one after another, so the order is
  // fixed.
  EXPECT_EQ((std::vector<std::string>{"/x.jpg?v=1", "/", "/y.jpg"}), Targets());
}

TEST_F(HttpImages, Failures) {
  EXPECT_EQ("http status : 404", DescOf(Load(Url("/missing.jpg")).error));
  // An empty host or a port of 0 is refused as an invalid URL, with a message other than that of a
  // failed request.
  EXPECT_EQ("Invalid image http url: https://", DescOf(Load("https://").error));
  EXPECT_EQ("Invalid image http url: http://:80/x.jpg", DescOf(Load("http://:80/x.jpg").error));
  EXPECT_EQ("Invalid image http url: http://host:0/x.jpg", DescOf(Load("http://host:0/x.jpg").error));
  // Only "http://" and "https://" make a URL.
  EXPECT_EQ("Failed open image: http:/x.jpg", DescOf(Load("http:/x.jpg").error));
  for (const char* path : {"/huge-declared.jpg", "/huge-chunked.jpg"}) {
    SCOPED_TRACE(path);
    const Loaded huge = Load(Url(path));
    // 268435456 bytes are 256 MiB. Both ways of exceeding it, by declaration and by actual data,
    // end in the same message.
    EXPECT_EQ("Failed decoding image: " + Url(path) + ". image data larger than 268435456 bytes", DescOf(huge.error));
    EXPECT_EQ(-1, huge.error->code);
  }
  // A port nobody listens on.
  kor_test::RefusedPort refused;
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ("Send http request failed",
            DescOf(Load("http://127.0.0.1:" + std::to_string(refused.port()) + "/x.jpg").error));
}

TEST(HttpsImages, ThePeerIsVerified) {
  ScratchDir dir;
  const test::TestCertificates certs(dir);
  ASSERT_TRUE(certs.ok);
  const std::string jpeg = test::EncodeJpeg(Picture(), TJSAMP_420);
  auto serve = [&](httplib::SSLServer& server) {
    // The handler refers to jpeg, which is declared before both servers and so outlives them.
    server.Get("/x.jpg", [&](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); });
  };
  test::Loopback<httplib::SSLServer> trusted(certs.cert.c_str(), certs.key.c_str());
  // This server's certificate is signed by its own key and not by the authority in certs.ca.
  test::Loopback<httplib::SSLServer> untrusted(certs.selfSigned.c_str(), certs.selfKey.c_str());
  serve(trusted.server());
  serve(untrusted.server());
  ASSERT_TRUE(trusted.Start());
  ASSERT_TRUE(untrusted.Start());
  const std::string good = "https://127.0.0.1:" + std::to_string(trusted.port()) + "/x.jpg";
  const std::string bad = "https://127.0.0.1:" + std::to_string(untrusted.port()) + "/x.jpg";

  // The system's store knows neither authority.
  SetImageClipCaFile("");
  // A failed certificate check gives the same message as a refused connection, so the text alone
  // does not tell them apart.
  EXPECT_EQ("Send http request failed", DescOf(Load(good).error));
  SetImageClipCaFile(certs.ca);
  const Loaded image = Load(good);
  ASSERT_EQ(nullptr, image.error) << image.error;
  EXPECT_EQ(385, image.width);
  // Setting the authority file admits the certificates it vouches for and does not switch the
  // check off, so the self-signed server is still refused.
  EXPECT_EQ("Send http request failed", DescOf(Load(bad).error));
  // The authority file is a setting outside the loader's arguments and would otherwise carry over
  // into later loads of this process.
  SetImageClipCaFile("");
}

}  // namespace
}  // namespace kor
