// Texture utilities: PNG bytes (made with OpenCV) decoded into RGBA8 and
// RGB8 textures and read back from GL, 16-bit images reduced to 8 bits,
// row flips, CPU copies, and the refusals.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Base/MediaTextureGroup.h"
#include "Media/TextureFrame.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "Source/ImageAsset.h"
#include "Util/TextureUtils.h"

namespace zetrender {
namespace {

using test::RenderContext;

// Keeps the Mat's depth, so a CV_16UC3 image becomes a PNG with 16 bits a channel. PNG is
// lossless, so decoded bytes can be compared exactly.
std::vector<uint8_t> Png(const cv::Mat& image) {
  std::vector<uint8_t> bytes;
  cv::imencode(".png", image, bytes);
  return bytes;
}

// A w x h BGR image with distinct rows and columns.
cv::Mat Pattern(int w, int h) {
  // cv::Mat takes rows before columns, hence (h, w). Blue rises with x and green with y, so
  // misplaced rows or columns show. At 7 x 5, blue stays at 60 or less, green at 160 or less and
  // red at 190 or more: exchanged red and blue shows too, and no value wraps. From y = 7 green
  // would pass 255 (40 * 7 = 280).
  cv::Mat bgr(h, w, CV_8UC3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(10 * x), uint8_t(40 * y), uint8_t(200 - x - y));
  return bgr;
}

// The texture's pixels, GL's row 0 first.
std::vector<uint8_t> TexturePixels(Oryol::Gfx* gfx, const Oryol::Id& id, int channels) {
  // The size comes from the setup the engine holds for the id, so a texture with too few or too
  // many pixels fails the comparison as well.
  const Oryol::TextureSetup setup = gfx->QueryTextureSetup(id);
  std::vector<uint8_t> out(size_t(setup.Width) * setup.Height * channels);
  glBindTexture(GL_TEXTURE_2D, gfx->QueryResourceNativeInfo(id).TextureName);
  // By default GL pads the rows it writes to a multiple of 4 bytes. A row of 7 RGB pixels has 21
  // bytes and would take 24, so five rows would run past the 105 bytes of `out`. With 1 they are
  // packed tightly, as in Expected.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, 4 == channels ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The binds above went straight to GL, past the engine's record of the GL state, so that record
  // must be dropped before the engine draws or uploads again.
  gfx->ResetStateCache();
  return out;
}

// OpenCV's decoding as RGB(A) rows, bottom-up when `flipped`.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& png, int channels, bool flipped) {
  // IMREAD_COLOR yields three 8-bit channels whatever the PNG holds; for 4 channels the conversion
  // below adds an alpha of 255.
  cv::Mat decoded = cv::imdecode(png, cv::IMREAD_COLOR), rgb;
  cv::cvtColor(decoded, rgb, 4 == channels ? cv::COLOR_BGR2RGBA : cv::COLOR_BGR2RGB);
  if (flipped) cv::flip(rgb, rgb, 0);
  // total() counts pixels, so the byte count is 7 * 5 * 3 = 105 for the RGB pattern. One flat
  // range will do because OpenCV allocated this Mat without gaps between rows.
  return std::vector<uint8_t>(rgb.data, rgb.data + rgb.total() * channels);
}

// Width and Height stay unset: the size has to come from the image or the arguments. Repeat and
// Nearest serve as marks that PngBytesBecomeTextures looks for in the setup handed back.
Oryol::TextureSetup Hint(Oryol::PixelFormat::Code format, Oryol::Usage::Code usage = Oryol::Usage::Immutable) {
  Oryol::TextureSetup hint;
  hint.ColorFormat = format;
  hint.TextureUsage = usage;
  hint.Sampler.WrapU = Oryol::TextureWrapMode::Repeat;
  hint.Sampler.MinFilter = Oryol::TextureFilterMode::Nearest;
  return hint;
}

TEST(TextureUtilsTest, PngBytesBecomeTextures) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::vector<uint8_t> png = Png(Pattern(7, 5));
  Oryol::TextureSetup used;
  // Non-null at the start, so the null check after the RGBA8 call shows that the call clears the
  // pointer.
  std::shared_ptr<ImageCPUData> cpu = std::make_shared<ImageCPUData>(uint64_t(1), 1, 1, 13);

  // three channels asked as RGBA8: a 4-channel texture, no CPU copy
  Oryol::Id id = CreateTextureWithImageBytes(rc.gfx(), png.data(), png.size(), Hint(Oryol::PixelFormat::RGBA8), used,
                                             &cpu, false);
  ASSERT_TRUE(id.IsValid());
  EXPECT_EQ(used.Width, 7);
  EXPECT_EQ(used.Height, 5);
  EXPECT_EQ(used.Sampler.WrapU, Oryol::TextureWrapMode::Repeat);
  EXPECT_EQ(used.Sampler.MinFilter, Oryol::TextureFilterMode::Nearest);
  EXPECT_EQ(cpu, nullptr);
  // The create call's last argument decides the row order: false turns the image over, so GL's row
  // 0 is the image's bottom row; true keeps the decoder's order, top row first.
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 4), Expected(png, 4, true));

  // as RGB8 it also gives the CPU copy, in the decoder's row order
  id = CreateTextureWithImageBytes(rc.gfx(), png.data(), png.size(), Hint(Oryol::PixelFormat::RGB8), used, &cpu, true);
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 3), Expected(png, 3, false));
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->Format(), RGB24);
  EXPECT_EQ(std::vector<uint8_t>(cpu->Data(), cpu->Data() + cpu->DataSize()), Expected(png, 3, false));

  // 16 bits a channel arrive as 8
  cv::Mat wide;
  // Times 257 puts the same value in both bytes of a 16-bit channel: 200 becomes 51400, or 0xC8C8,
  // and 255 becomes 65535. Taking the high byte or dividing by 257 both give 200 back, so the
  // result must equal the 8-bit image exactly.
  Pattern(7, 5).convertTo(wide, CV_16UC3, 257.0);
  const std::vector<uint8_t> png16 = Png(wide);
  id = CreateTextureWithImageBytes(rc.gfx(), png16.data(), png16.size(), Hint(Oryol::PixelFormat::RGB8), used, nullptr, true);
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 3), Expected(png, 3, false));

  // an updatable texture takes new bytes of its size, flipped
  Oryol::TextureSetup dynamic;
  id = CreateTextureWithImageBytes(rc.gfx(), png.data(), png.size(), Hint(Oryol::PixelFormat::RGBA8, Oryol::Usage::Dynamic),
                                   dynamic, nullptr, true);
  rc.gfx()->CommitFrame();
  const std::vector<uint8_t> other = Png(Pattern(7, 5) * 0.5);
  // The texture was created with true and is updated with false, so the flag belongs to the call
  // and isn't remembered. `other` is half as bright, so old pixels left in place would fail the
  // comparison.
  EXPECT_TRUE(UpdateTextureContentWithImageBytes(rc.gfx(), id, dynamic, other.data(), other.size(), false));
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 4), Expected(other, 4, true));
  rc.gfx()->CommitFrame();
}

TEST(TextureUtilsTest, FlipsAndRefusals) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // three rows: 0 and 2 swap, 1 stays; the writable form flips in place
  uint8_t rows[3][6] = {{1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 4}, {5, 5, 5, 6, 6, 6}};
  Oryol::TextureSetup used;
  Oryol::Id id = CreateTextureWithRgbData(rc.gfx(), &rows[0][0], 2, 3, Hint(Oryol::PixelFormat::RGB8, Oryol::Usage::Dynamic),
                                          used, false);
  EXPECT_EQ(rows[0][0], 5);
  EXPECT_EQ(rows[1][0], 3);
  EXPECT_EQ(rows[2][0], 1);
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 3), (std::vector<uint8_t>{5, 5, 5, 6, 6, 6, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
  // the read-only form leaves the caller's rows alone
  const uint8_t fixed[6] = {9, 9, 9, 8, 8, 8};
  // The const array selects the read-only overload; `rows` above, being writable, selected the one
  // that flips in the caller's memory.
  id = CreateTextureWithRgbData(rc.gfx(), fixed, 1, 2, Hint(Oryol::PixelFormat::RGB8), used, false);
  EXPECT_EQ(fixed[0], 9);
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 3), (std::vector<uint8_t>{8, 8, 8, 9, 9, 9}));

  // another size, an immutable texture: refused with their lines
  testing::internal::CaptureStderr();
  std::vector<uint8_t> big(1920 * 1080 * 4);
  Oryol::TextureSetup texSetup = Hint(Oryol::PixelFormat::RGBA8, Oryol::Usage::Dynamic);
  texSetup.Width = 1920;
  texSetup.Height = 960;
  // The buffer really holds 1920 x 1080 RGBA pixels, so the height alone is wrong. The size
  // compared is the one in `texSetup`, as the logged 1920x960 shows, although `id` is a 1 x 2
  // texture.
  EXPECT_FALSE(UpdateTextureContentWithRgbData(rc.gfx(), id, texSetup, big.data(), 1920, 1080, true));
  // Here the size fits the texture; Hint's default usage, Immutable, is what gets the update
  // refused.
  EXPECT_FALSE(UpdateTextureContentWithRgbData(rc.gfx(), id, used, fixed, 1, 2, true));
  // undecodable bytes
  const uint8_t junk[16] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(CreateTextureWithImageBytes(rc.gfx(), junk, sizeof(junk), Hint(Oryol::PixelFormat::RGBA8), used, nullptr, false)
                   .IsValid());
  EXPECT_FALSE(UpdateTextureContentWithImageBytes(rc.gfx(), id, used, junk, sizeof(junk), false));
  // a texture beyond the GL size limit is not handed back
  std::vector<uint8_t> huge(size_t(40000) * 4);
  // The buffer covers the full row of 40000 * 4 = 160000 bytes, so the width is the reason for the
  // failure and not a short input.
  EXPECT_FALSE(CreateTextureWithRgbData(rc.gfx(), huge.data(), 40000, 1, Hint(Oryol::PixelFormat::RGBA8), used, true).IsValid());
  // One capture spans the refusals above, and reading it ends it. gtest allows a single stderr
  // capture at a time, so it has to end before another begins.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("update texture content, size not match, texture size: 1920x960, data size: 1920x1080"), std::string::npos);
  EXPECT_NE(log.find("can't update content for immutable texture"), std::string::npos);
  EXPECT_NE(log.find("failed to load image with error: "), std::string::npos);
  EXPECT_NE(log.find("failed to decode image, error: "), std::string::npos);
  EXPECT_NE(log.find("failed to create a 40000x1 texture"), std::string::npos);

  // The statement runs in a child process whose stderr is matched against the pattern. The bars
  // are escaped because a bare || would be regex alternation with an empty branch, which matches
  // everything.
  EXPECT_DEATH(CreateTextureWithRgbData(rc.gfx(), fixed, 1, 2, Hint(Oryol::PixelFormat::RGBA16), used, true),
               "hint.ColorFormat == PixelFormat::RGB8 \\|\\| hint.ColorFormat == PixelFormat::RGBA8");
  rc.gfx()->CommitFrame();
}

}  // namespace
}  // namespace zetrender

namespace zetrender {
namespace {

TEST(TextureUtilsTest, PhotoAssets) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::vector<uint8_t> png = Png(Pattern(6, 4));
  Oryol::TextureSetup used;
  std::shared_ptr<ImageCPUData> cpu;
  // held in memory: no loading
  auto inMemory = std::make_shared<ImageAsset>(png);
  Oryol::Id id = CreateTextureWithAssetFeedbackImage(rc.gfx(), inMemory, Hint(Oryol::PixelFormat::RGB8), used, cpu, false);
  ASSERT_TRUE(id.IsValid());
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 3), Expected(png, 3, true));
  ASSERT_NE(cpu, nullptr);
  // The same call flipped the texture but not the CPU copy: `preserve order` is not shared between
  // the two, and the copy stays top row first.
  EXPECT_EQ(std::vector<uint8_t>(cpu->Data(), cpu->Data() + cpu->DataSize()), Expected(png, 3, false));

  // a file not loaded yet: read on demand after a warning
  const std::string path = testing::TempDir() + "texture_utils_photo.png";
  cv::imwrite(path, Pattern(6, 4));
  auto onDisk = std::make_shared<ImageAsset>(path);
  testing::internal::CaptureStderr();
  id = CreateTextureWithAsset(rc.gfx(), onDisk, Hint(Oryol::PixelFormat::RGBA8, Oryol::Usage::Dynamic), used, true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("image asset use to create texture must be loaded."),
            std::string::npos);
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 4), Expected(png, 4, false));
  rc.gfx()->CommitFrame();
  // `inMemory` holds the same 6 x 4 picture as the file, so the size fits and the row order alone
  // changes. Reading it back flipped proves that the upload took place.
  EXPECT_TRUE(UpdateTextureContentWithAsset(rc.gfx(), id, used, inMemory, false));
  EXPECT_EQ(TexturePixels(rc.gfx(), id, 4), Expected(png, 4, true));

  // null and unreadable assets
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateTextureWithAsset(rc.gfx(), nullptr, Hint(Oryol::PixelFormat::RGBA8), used, true).IsValid());
  // A null asset is refused silently, unlike the missing file below, which first gives the
  // not-loaded warning and then the load failure.
  EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
  testing::internal::CaptureStderr();
  auto missing = std::make_shared<ImageAsset>(testing::TempDir() + "no_such_photo.png");
  EXPECT_FALSE(CreateTextureWithAsset(rc.gfx(), missing, Hint(Oryol::PixelFormat::RGBA8), used, true).IsValid());
  EXPECT_FALSE(UpdateTextureContentWithAsset(rc.gfx(), id, used, nullptr, true));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("image asset use to create texture must be loaded."), std::string::npos);
  EXPECT_NE(log.find("failed load data"), std::string::npos);
  rc.gfx()->CommitFrame();
}

}  // namespace
}  // namespace zetrender
