// The matrix's host-side logic: shapes, ownership, views and refusals. No
// device is present, so every runtime call fails and is reported once.

#include "cumat/cumat.h"

#include <gtest/gtest.h>

#include <climits>

#include "cumat/test/test_util.h"

using cumat_test::ErrorLines;
using cumat_test::FakeDeviceMat;
using zuv::CUMat;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(HandleError, SuccessIsSilentFailureIsOneLine) {
  ErrorLines log;
  zuv::HandleError(0, "quiet.cpp", 1);
  // A code other than success is logged with its text, file and line. The error text itself comes
  // from the runtime, so just the rest is compared.
  zuv::HandleError(35, "/src/widget.cu", 42);
  const auto& lines = log.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(Contains(lines[0], " in /src/widget.cu at line 42")) << lines[0];
  EXPECT_FALSE(Contains(lines[0], "quiet"));
}

TEST(ElementSize, DepthsAndChannels) {
  EXPECT_EQ(1u, zuv::ElementSize(CV_8UC1));
  EXPECT_EQ(3u, zuv::ElementSize(CV_8UC3));
  // CV_16UC3 is 18: (18 >> 3) + 1 = 3 channels of 2 bytes. CV_16FC2 below is 15: 2 channels at
  // depth 7, again 2 bytes each.
  EXPECT_EQ(6u, zuv::ElementSize(CV_16UC3));
  EXPECT_EQ(16u, zuv::ElementSize(CV_32FC4));
  EXPECT_EQ(8u, zuv::ElementSize(CV_64FC1));
  EXPECT_EQ(4u, zuv::ElementSize(CV_16FC2));
  // Only the low 12 bits count.
  EXPECT_EQ(3u, zuv::ElementSize(CV_8UC3 | 0x4000));
}

TEST(CUMat, AllocationWithoutDeviceIsReportedOnceAndKeepsTheShape) {
  ErrorLines log;
  {
    CUMat m(4, 6, CV_8UC3);
    // A failed allocation does not make the matrix empty: empty() is false here while data() is
    // null, so a caller that needs memory has to look at data().
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(cv::Size(6, 4), m.size());
    EXPECT_EQ(16, m.type());
    EXPECT_EQ(18u, m.widthBytes());
    EXPECT_EQ(nullptr, m.data());
    EXPECT_FALSE(m.isBorrowed());
  }  // destroying a matrix without memory frees nothing
  ASSERT_EQ(1u, log.Take().size());
  EXPECT_TRUE(Contains(log.Take()[0], " in ")) << log.Take()[0];
}

TEST(CUMat, UploadIntoEmptyTakesTheHostShape) {
  ErrorLines log;
  CUMat m;
  // A matrix that holds nothing is allocated from the host's shape, so a row becomes 640 * 3 =
  // 1920 bytes.
  m.copyFrom(cv::Mat(480, 640, CV_8UC3, cv::Scalar(1, 2, 3)));
  EXPECT_EQ(640, m.cols());
  EXPECT_EQ(480, m.rows());
  EXPECT_EQ(16, m.type());
  EXPECT_EQ(1920u, m.widthBytes());
  EXPECT_EQ(1u, log.Take().size());  // the allocation; no copy is tried without memory
}

TEST(CUMat, UploadIntoMemoryOfAnotherShapeIsDenied) {
  std::vector<uint8_t> storage;
  const cv::cuda::GpuMat g = FakeDeviceMat(storage, 480, 640, CV_8UC3, 2048);
  CUMat m(g);
  ErrorLines log;
  // First another size, then the same size with another type; existing memory is not reallocated
  // to fit either.
  m.copyFrom(cv::Mat(240, 320, CV_8UC3));
  m.upload(cv::Mat(480, 640, CV_8UC1));
  ASSERT_EQ(2u, log.Take().size());
  EXPECT_EQ("Object not empty, copyFrom() denied", log.Take()[0]);
  EXPECT_EQ("Object not empty, copyFrom() denied", log.Take()[1]);
  EXPECT_EQ(640, m.cols());
  EXPECT_EQ(g.data, m.data());
}

TEST(CUMat, WrappingSharesTheGpuMatAndFreesNothing) {
  std::vector<uint8_t> storage;
  const cv::cuda::GpuMat g = FakeDeviceMat(storage, 10, 20, CV_16UC3, 256);
  // The collector outlives the block, so a failing free in the destructor would be caught too.
  ErrorLines log;
  {
    CUMat w(g);
    EXPECT_EQ(g.data, w.data());
    EXPECT_EQ(256u, w.step());
    EXPECT_EQ(CV_16UC3, w.type());
    EXPECT_EQ(120u, w.widthBytes());
    EXPECT_TRUE(w.isBorrowed());
    // Rows hold 120 bytes (20 * 3 * 2) but are 256 apart, so the matrix is not continuous.
    EXPECT_FALSE(w.isContinuous());
    const cv::cuda::GpuMat header = w.toGpuMat();
    EXPECT_EQ(g.data, header.data);
    EXPECT_EQ(g.step, header.step);
    // Without a reference count the header does not free the memory when it is destroyed, nor does
    // it keep that memory alive.
    EXPECT_EQ(nullptr, header.refcount);
  }
  EXPECT_TRUE(log.Take().empty());  // no cudaFree of borrowed memory
}

TEST(CUMat, AdoptingKeepsTheOwnerAliveInsteadOfFreeingItsMemory) {
  std::vector<uint8_t> storage;
  cv::cuda::GpuMat g = FakeDeviceMat(storage, 4, 4, CV_8UC1, 64);
  int count = 1;
  // A local counter stands in for GpuMat's own; copying a GpuMat raises it, which makes the
  // reference held by the matrix visible.
  g.refcount = &count;
  ErrorLines log;
  {
    CUMat adopted(g, true);
    EXPECT_FALSE(adopted.isBorrowed());
    EXPECT_EQ(g.data, adopted.data());
    EXPECT_EQ(2, count);  // one reference held by the matrix
  }
  {
    // Shared by two GpuMats: ownership stays with them.
    count = 2;
    // With a count of 2 the request to adopt is not followed, and the count is left as it was.
    CUMat adopted(g, true);
    EXPECT_TRUE(adopted.isBorrowed());
    EXPECT_EQ(2, count);
  }
  EXPECT_EQ(2, count);
  {
    // Without a reference count there is no owner to share: borrowed.
    cv::cuda::GpuMat plain = FakeDeviceMat(storage, 4, 4, CV_8UC1, 64);
    CUMat adopted(plain, true);
    EXPECT_TRUE(adopted.isBorrowed());
  }
  EXPECT_TRUE(log.Take().empty());  // the matrix never calls cudaFree on adopted memory
  // count is declared after g and so dies before it; without this reset g's destructor would
  // decrement a dead variable.
  g.refcount = nullptr;
}

TEST(CUMat, RegionViewAddressesTheParentRectangle) {
  std::vector<uint8_t> storage;
  const cv::cuda::GpuMat g = FakeDeviceMat(storage, 100, 200, CV_8UC3, 640);
  CUMat parent(g);
  CUMat roi = parent(cv::Rect(10, 20, 100, 50));
  ASSERT_FALSE(roi.empty());
  // Row 20 * 640 bytes plus column 10 * 3 bytes is an offset of 12830. The step stays the
  // parent's, so rows of the region are 640 apart although just 300 bytes long.
  EXPECT_EQ(g.data + 20 * 640 + 30, roi.data());
  EXPECT_EQ(640u, roi.step());
  EXPECT_EQ(300u, roi.widthBytes());
  EXPECT_EQ(cv::Size(100, 50), roi.size());
  EXPECT_FALSE(roi.isContinuous());
  EXPECT_TRUE(roi.isBorrowed());
  // A view of a view works on the view's own data and step.
  CUMat inner(roi, cv::Rect(1, 2, 10, 10));
  EXPECT_EQ(roi.data() + 2 * 640 + 3, inner.data());
  auto* impl = dynamic_cast<zuv::CUMatImpl_roi*>(inner.impl());
  ASSERT_NE(nullptr, impl);
  // The offset is relative to the view it was taken from, 1283, and not to the outermost matrix.
  EXPECT_EQ(2 * 640 + 3, impl->offset);
  // The whole view.
  CUMat whole = parent.view();
  EXPECT_EQ(g.data, whole.data());
  EXPECT_EQ(cv::Size(200, 100), whole.size());
  EXPECT_TRUE(whole.isBorrowed());
}

TEST(CUMat, RegionOutsideTheParentIsRefused) {
  std::vector<uint8_t> storage;
  CUMat parent(FakeDeviceMat(storage, 100, 200, CV_8UC1, 256));
  // Covers negative origins, overruns by width or height (195 + 10 > 200), empty or negative
  // sizes, and an x of INT_MAX - 5, where x + width would overflow if added as int.
  const cv::Rect outside[] = {
      {-1, 0, 10, 10}, {0, -1, 10, 10}, {195, 0, 10, 10}, {0, 95, 10, 10},
      {0, 0, 201, 10}, {0, 0, 10, 0},   {0, 0, 0, 10},    {INT_MAX - 5, 0, 10, 10},
      {10, 10, -5, 5},
  };
  for (const cv::Rect& r : outside) {
    ErrorLines log;
    CUMat roi = parent(r);
    EXPECT_TRUE(roi.empty()) << r;
    ASSERT_EQ(1u, log.Take().size()) << r;
    EXPECT_EQ(0u, log.Take()[0].find("roi out of range. ")) << log.Take()[0];
  }
  ErrorLines log;
  EXPECT_FALSE(parent(cv::Rect(0, 0, 200, 100)).empty());  // exactly the parent
  EXPECT_TRUE(CUMat()(cv::Rect(0, 0, 1, 1)).empty());      // empty parent: empty, quietly
  EXPECT_TRUE(CUMat().view().empty());
  EXPECT_TRUE(log.Take().empty());
}

TEST(CUMat, CopyDataToRefusesASmallerDestination) {
  std::vector<uint8_t> a, b, c, d;
  CUMat src(FakeDeviceMat(a, 10, 10, CV_8UC3, 64));
  CUMat narrow(FakeDeviceMat(b, 10, 9, CV_8UC3, 64));
  CUMat shorter(FakeDeviceMat(c, 9, 10, CV_8UC3, 64));
  // 40 bytes per row and 12 rows hold the source's 30 bytes and 10 rows. The width is compared in
  // bytes, so narrow fails with 27.
  CUMat bigger(FakeDeviceMat(d, 12, 40, CV_8UC1, 64));
  CUMat none;
  {
    ErrorLines log;
    src.copyDataTo(narrow);
    src.copyDataTo(shorter);
    ASSERT_EQ(2u, log.Take().size());
    EXPECT_EQ("copyDataTo: destination too small", log.Take()[0]);
    EXPECT_EQ("copyDataTo: destination too small", log.Take()[1]);
  }
  {
    ErrorLines log;
    // copyDataTo does not allocate: an empty destination is refused just like an empty source.
    src.copyDataTo(none);
    CUMat().copyDataTo(bigger);
    ASSERT_EQ(2u, log.Take().size());
    EXPECT_EQ("empty", log.Take()[0]);
  }
  {
    // Large enough (even of another type): the copy is tried, and fails
    // here for want of a device.
    ErrorLines log;
    src.copyDataTo(bigger);
    ASSERT_EQ(1u, log.Take().size());
    EXPECT_TRUE(Contains(log.Take()[0], " at line ")) << log.Take()[0];
  }
}

TEST(CUMat, CopyToMatrixChecksRowWidthAndRows) {
  std::vector<uint8_t> a, b, c, d;
  CUMat src(FakeDeviceMat(a, 10, 10, CV_8UC3, 64));
  // copyTo wants an exact match: 33 bytes per row against 30 is refused although the data would
  // fit.
  CUMat wider(FakeDeviceMat(b, 10, 11, CV_8UC3, 64));
  CUMat fewerRows(FakeDeviceMat(c, 9, 10, CV_8UC3, 64));
  CUMat sameBytes(FakeDeviceMat(d, 10, 30, CV_8UC1, 64));
  {
    ErrorLines log;
    src.copyTo(wider);
    src.copyTo(fewerRows);
    ASSERT_EQ(2u, log.Take().size());
    EXPECT_EQ("copyTo: size not match", log.Take()[0]);
    EXPECT_EQ("copyTo: size not match", log.Take()[1]);
  }
  {
    ErrorLines log;
    CUMat self = src.view();
    src.copyTo(self);  // same memory: nothing to do
    EXPECT_TRUE(log.Take().empty());
  }
  {
    ErrorLines log;
    src.copyTo(sameBytes);  // same bytes per row, another type: copied as bytes
    EXPECT_EQ(1u, log.Take().size());
  }
  {
    ErrorLines log;
    CUMat fresh;
    src.copyTo(fresh);  // allocated with the source's shape
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(src.size(), fresh.size());
    EXPECT_EQ(src.type(), fresh.type());
    EXPECT_EQ(1u, log.Take().size());  // the allocation
  }
}

TEST(CUMat, DownloadOfEmptyLeavesTheHostMatrix) {
  cv::Mat host(2, 2, CV_8UC1, cv::Scalar(7));
  uint8_t* before = host.data;
  ErrorLines log;
  CUMat().copyTo(host);
  CUMat empty;
  empty.download(host);
  // toMat() on an empty matrix returns an empty result without a message, which is why three calls
  // give two lines.
  EXPECT_TRUE(empty.toMat().empty());
  ASSERT_EQ(2u, log.Take().size());
  EXPECT_EQ("empty", log.Take()[0]);
  EXPECT_EQ(before, host.data);
  EXPECT_EQ(7, host.at<uint8_t>(1, 1));
}

TEST(CUMat, CopyChannelChecksBeforeLaunching) {
  std::vector<uint8_t> a, b, c, d;
  CUMat bgr(FakeDeviceMat(a, 8, 8, CV_8UC3, 64));
  CUMat grey(FakeDeviceMat(b, 8, 8, CV_8UC1, 64));
  CUMat grey16(FakeDeviceMat(c, 8, 8, CV_16UC1, 64));
  CUMat small(FakeDeviceMat(d, 4, 8, CV_8UC1, 64));
  CUMat none;
  // Each bad call must be stopped before the kernel launch, whose own failure would log another
  // text. Channel IDs count from 0, so 3 is past the end of a three-channel source and 1 past that
  // of a one-channel destination.
  struct Case {
    const CUMat* src;
    CUMat* dst;
    int s, d;
    const char* message;
  } cases[] = {
      {&bgr, &none, 0, 0, "empty"},
      {&none, &grey, 0, 0, "empty"},
      {&bgr, &grey16, 2, 0, "size or depth not matching. "},
      {&bgr, &small, 2, 0, "size or depth not matching. "},
      {&bgr, &grey, 3, 0, "incorrect channel ID. "},
      {&bgr, &grey, -1, 0, "incorrect channel ID. "},
      {&bgr, &grey, 0, 1, "incorrect channel ID. "},
  };
  for (const Case& k : cases) {
    ErrorLines log;
    k.src->copyChannelTo(*k.dst, k.s, k.d);
    ASSERT_EQ(1u, log.Take().size()) << k.message;
    EXPECT_EQ(k.message, log.Take()[0]);
  }
  ErrorLines log;
  bgr.copyChannelTo(grey, 2, 0);  // valid: the launch fails without a device
  ASSERT_EQ(1u, log.Take().size());
  EXPECT_TRUE(Contains(log.Take()[0], " at line ")) << log.Take()[0];
}

TEST(CUMat, SwapExchangesAndWarnsOnMismatch) {
  std::vector<uint8_t> a, b, c;
  CUMat x(FakeDeviceMat(a, 4, 4, CV_8UC1, 16));
  CUMat y(FakeDeviceMat(b, 8, 8, CV_8UC1, 16));
  CUMat z(FakeDeviceMat(c, 4, 4, CV_8UC1, 16));
  // Implementation pointers are compared because swap exchanges those, without moving pixels.
  zuv::CUMatImpl* xi = x.impl();
  zuv::CUMatImpl* yi = y.impl();
  {
    ErrorLines log;
    zuv::swap(x, y);
    // A size mismatch is a warning and not a refusal: the exchange still takes place.
    ASSERT_EQ(1u, log.Take().size());
    EXPECT_EQ("swap size not matching. ", log.Take()[0]);
  }
  EXPECT_EQ(yi, x.impl());
  EXPECT_EQ(xi, y.impl());
  ErrorLines log;
  // y now holds x's former 4 x 4 implementation, so it matches z and nothing is logged.
  zuv::swap(y, z);
  CUMat empty;
  // Swapping with an empty matrix is not a mismatch and stays quiet; x has held yi since the first
  // swap and hands it on.
  zuv::swap(empty, x);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(x.empty());
  EXPECT_EQ(yi, empty.impl());
}

TEST(CUMat, MovesCreateReleaseAndClone) {
  std::vector<uint8_t> a;
  CUMat w(FakeDeviceMat(a, 4, 4, CV_8UC1, 16));
  zuv::CUMatImpl* impl = w.impl();
  CUMat moved(std::move(w));
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(impl, moved.impl());
  CUMat target;
  target = std::move(moved);
  EXPECT_EQ(impl, target.impl());
  // Moving onto itself must keep the implementation; releasing the old one first would lose it.
  target = std::move(target);
  EXPECT_EQ(impl, target.impl());

  ErrorLines log;
  target.create(4, 4, CV_8UC1);  // same shape: still a new, owned implementation
  EXPECT_NE(impl, target.impl());
  EXPECT_FALSE(target.isBorrowed());
  // cv::Size is width by height, so this gives 3 rows of 5 floats, 5 * 4 = 20 bytes.
  target.create(cv::Size(5, 3), CV_32FC1);
  EXPECT_EQ(3, target.rows());
  EXPECT_EQ(5, target.cols());
  EXPECT_EQ(20u, target.widthBytes());
  EXPECT_EQ(2u, log.Take().size());  // two failed allocations
  target.release();
  EXPECT_TRUE(target.empty());
  EXPECT_TRUE(target.clone().empty());
}

TEST(CUMat, PageLockedAndPlainTransfersFollowTheSameRules) {
  std::vector<uint8_t> device;
  CUMat m(FakeDeviceMat(device, 4, 4, CV_8UC1, 16));
  std::vector<uint8_t> host(64, 5);
  cv::cuda::HostMem h;  // a page-locked matrix header over plain memory
  // The header's fields are set by hand, so no page-locked allocation, which would need a device,
  // takes place.
  h.flags = cv::Mat::MAGIC_VAL | CV_8UC1;
  h.rows = 2;
  h.cols = 2;
  h.step = 8;
  h.data = host.data();
  {
    ErrorLines log;
    m.copyFrom(h);  // another shape into memory: denied
    EXPECT_EQ(std::vector<std::string>{"Object not empty, copyFrom() denied"}, log.Take());
  }
  {
    ErrorLines log;
    CUMat fresh;
    fresh.copyFrom(h);  // empty: takes the shape, the allocation fails once
    EXPECT_EQ(cv::Size(2, 2), fresh.size());
    EXPECT_EQ(1u, log.Take().size());
  }
  {
    ErrorLines log;
    m.upload(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));  // exact shape: copied (fails without a device)
    // The host matrix has its shape even when the transfer fails, so it is 4 x 4 here; upload and
    // download log one line each.
    const cv::Mat back = m.toMat();
    EXPECT_EQ(cv::Size(4, 4), back.size());
    EXPECT_EQ(CV_8UC1, back.type());
    EXPECT_EQ(2u, log.Take().size());
  }
  {
    // An empty source is refused and leaves the matrix as it was.
    ErrorLines log;
    CUMat fresh;
    fresh.copyFrom(cv::Mat());
    fresh.copyFrom(cv::cuda::HostMem());
    m.upload(cv::Mat());
    EXPECT_TRUE(fresh.empty());
    EXPECT_EQ(device.data(), m.data());
    EXPECT_EQ(std::vector<std::string>(3, "source empty or not two-dimensional"), log.Take());
  }
  // The vector owns this memory, so the header lets go of it before its destructor runs.
  h.data = nullptr;
  h.rows = h.cols = 0;
}
