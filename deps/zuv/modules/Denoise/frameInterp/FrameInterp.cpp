/*
 * Makes in-between frames from dense optical flow in three ways. The pair method stores two frames
 * in setFrame, computes the flow in both directions at the first getInterpolatedFrame, and blends
 * both warped frames. The forward method estimates one flow, scales it by the time fraction,
 * inverts it into a sampling map and warps the first frame alone. The panorama method runs the
 * forward one on a side-padded picture and on both pole bands bent into discs, then joins the
 * results. Working images live in members shared by these methods, so call setFrame again before
 * getInterpolatedFrame once panoImageInterp has run.
 */
#include "Denoise/frameInterp/FrameInterp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

constexpr double kTwoPi = 6.28318530716;
constexpr double kPi = 3.14159265358;
// Columns copied from the opposite edge onto each side of a panorama, so that motion across the
// left-right seam still finds pixels within this distance.
constexpr int kWrapMargin = 100;

// Three- or four-channel 8-bit frames to grey with the RGB(A) weights.
void toGray(const cv::Mat& frame, cv::Mat& gray) {
  if (frame.channels() == 4) {
    cv::cvtColor(frame, gray, cv::COLOR_RGBA2GRAY);
  } else if (frame.channels() == 3) {
    cv::cvtColor(frame, gray, cv::COLOR_RGB2GRAY);
  } else {
    frame.copyTo(gray);
  }
}

// One map entry of a hole at (x, y), from the nearest valid entries left,
// right, above and below it (valid: mapX >= 0). A search that runs to the
// border without a valid entry leaves that side out; without any valid
// side, or at (0, 0) where both distances are 0, the hole keeps its own
// position.
void fillHole(cv::Mat& mapX, cv::Mat& mapY, int x, int y) {
  const int cols = mapX.cols, rows = mapX.rows;
  // Holes filled earlier count as valid too. As invertFlow goes row by row from the left, the left
  // and upper neighbours found are the adjacent entries.
  auto valid = [&](int cx, int cy) { return mapX.at<float>(cy, cx) >= 0.f; };
  int left = x, right = x, up = y, down = y;
  while (left > 0) {
    --left;
    if (valid(left, y)) break;
  }
  while (right < cols - 1) {
    ++right;
    if (valid(right, y)) break;
  }
  while (up > 0) {
    --up;
    if (valid(x, up)) break;
  }
  while (down < rows - 1) {
    ++down;
    if (valid(x, down)) break;
  }
  const bool hasLeft = left != x && valid(left, y), hasRight = right != x && valid(right, y);
  const bool hasUp = up != y && valid(x, up), hasDown = down != y && valid(x, down);
  // The hole's relative place between the two ends: left 4, x 5 and right 9 give d = 0.2, so the
  // left entry weighs 0.8 and the right one 0.2.
  const float d = right != left ? float(x - left) / float(right - left) : 0.f;
  const float e = down != up ? float(y - up) / float(down - up) : 0.f;

  cv::Mat* maps[2] = {&mapX, &mapY};
  float own[2] = {float(x), float(y)};
  for (int k = 0; k < 2; ++k) {
    cv::Mat& m = *maps[k];
    bool hasH = true, hasV = true;
    float h = 0.f, v = 0.f;
    if (hasLeft && hasRight) {
      h = d * m.at<float>(y, right) + (1.f - d) * m.at<float>(y, left);
    } else if (hasLeft) {
      h = m.at<float>(y, left);
    } else if (hasRight) {
      h = m.at<float>(y, right);
    } else {
      hasH = false;
    }
    if (hasUp && hasDown) {
      v = e * m.at<float>(down, x) + (1.f - e) * m.at<float>(up, x);
    } else if (hasUp) {
      v = m.at<float>(up, x);
    } else if (hasDown) {
      v = m.at<float>(down, x);
    } else {
      hasV = false;
    }
    float value = own[k];
    if (hasH && hasV) {
      // The direction whose near end is relatively closer counts more. With d = 0.2 and e = 0.6
      // the horizontal value weighs 0.75 and the vertical one 0.25.
      if (d + e > 0.f) value = (d * v + e * h) / (d + e);
    } else if (hasH) {
      value = h;
    } else if (hasV) {
      value = v;
    }
    m.at<float>(y, x) = value;
  }
}

// Bilinear sample of an 8-bit image at (u, v), truncated; the nearest pixel
// (integer coordinates clamped) when the 2 x 2 neighbourhood leaves the image
// (`zeroIsOutside`: one starting on row or column 0 counts as outside too).
inline void samplePixel(const cv::Mat& src, double u, double v, bool zeroIsOutside, uchar* dst) {
  const int cn = src.channels();
  const int iu = (int)u, iv = (int)v;
  // The last row and column count as outside because the blend reads one pixel further right and
  // down.
  const bool outside = zeroIsOutside ? (iv <= 0 || iv >= src.rows - 1 || iu <= 0 || iu >= src.cols - 1)
                                     : (iv < 0 || iv >= src.rows - 1 || iu < 0 || iu >= src.cols - 1);
  if (outside) {
    const int cu = std::clamp(iu, 0, src.cols - 1), cv_ = std::clamp(iv, 0, src.rows - 1);
    const uchar* p = src.ptr<uchar>(cv_) + cu * cn;
    std::copy(p, p + cn, dst);
    return;
  }
  const double fu = u - iu, fv = v - iv;
  const uchar* p00 = src.ptr<uchar>(iv) + iu * cn;
  const uchar* p10 = src.ptr<uchar>(iv + 1) + iu * cn;
  for (int c = 0; c < cn; ++c) {
    const double top = p00[c] * (1 - fu) + p00[c + cn] * fu;
    const double bottom = p10[c] * (1 - fu) + p10[c + cn] * fu;
    // The clamp matters for coordinates just below 0. The cast turns v = -0.4 into row 0 with fv =
    // -0.4, which extrapolates: top 10 and bottom 200 give 14 - 80 = -66, stored as 0.
    dst[c] = (uchar)std::clamp((int)(top * (1 - fv) + bottom * fv), 0, 255);
  }
}

}  // namespace

void FrameInterp::setFrame(const cv::Mat& a, const cv::Mat& b, int type) {
  // The stored flows belong to the previous pair; clearing the flag makes the next
  // getInterpolatedFrame compute them again.
  flowsReady = false;
  imageType = type;
  switch (type) {
    case 0:
    case 1:
    case 4:
      // Makes a copy even for 8-bit input, so the caller may reuse its images afterwards.
      a.convertTo(frameA, CV_MAKETYPE(CV_8U, a.channels()));
      b.convertTo(frameB, CV_MAKETYPE(CV_8U, b.channels()));
      break;
    case 2:
      // I420 is widened to BGR so that one warp serves all channels at full size;
      // getInterpolatedFrame converts the result back.
      cv::cvtColor(a, frameA, cv::COLOR_YUV2BGR_I420);
      cv::cvtColor(b, frameB, cv::COLOR_YUV2BGR_I420);
      break;
    // The old frames stay, but imageType already holds the refused type, so getInterpolatedFrame
    // answers with an empty image.
    default:
      std::printf("FrameInterp::setFrame() : invalid image format\n");
      std::fflush(stdout);
      break;
  }
}

// Computes motion from A to B and from B to A, since each frame is warped with the flow that
// starts at the other one. The flow algorithm takes single-channel 8-bit images, hence the grey
// copies.
void FrameInterp::computeFlows() {
  cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
  auto gray = [](const cv::Mat& frame, cv::Mat& out) {
    if (frame.depth() != CV_8U) return;
    if (frame.channels() == 3) {
      cv::cvtColor(frame, out, cv::COLOR_BGR2GRAY);
    } else if (frame.channels() == 4) {
      cv::cvtColor(frame, out, cv::COLOR_BGRA2GRAY);
    } else if (frame.channels() == 1) {
      frame.copyTo(out);
    }
  };
  gray(frameA, grayA);
  gray(frameB, grayB);
  dis->calc(grayA, grayB, flowAB);
  dis->calc(grayB, grayA, flowBA);
}

// Reads each output pixel from the source at its own position plus s times the flow there: flow
// (8, 0) with s = 0.25 makes x = 100 read from 102. Positions outside the source come out black.
void FrameInterp::warpByFlow(const cv::Mat& source, const cv::Mat& flow, float s, cv::Mat& destination) {
  sampleMap.create(flow.size(), CV_32FC2);
  for (int y = 0; y < flow.rows; ++y) {
    const cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
    cv::Vec2f* m = sampleMap.ptr<cv::Vec2f>(y);
    for (int x = 0; x < flow.cols; ++x) m[x] = cv::Vec2f(f[x][0] * s + x, f[x][1] * s + y);
  }
  cv::remap(source, destination, sampleMap, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
}

void FrameInterp::getInterpolatedFrame(int count, int index, cv::Mat& out) {
  if (imageType != 0 && imageType != 1 && imageType != 2 && imageType != 4) {
    out.release();
    return;
  }
  if (!flowsReady) {
    computeFlows();
    flowsReady = true;
  }
  // Spaces the frames evenly and leaves out both ends: count 3 gives 0.25, 0.5 and 0.75 for index
  // 0 to 2.
  const float t = float(index + 1) / float(count + 1);
  // The flows are crossed on purpose. If something moves 8 pixels right from A to B, flowBA is -8
  // and flowAB is +8. At t = 0.25 A is read 2 pixels to the left and B 6 to the right, which is
  // the same point of the object in both.
  warpByFlow(frameA, flowBA, t, warpedA);
  warpByFlow(frameB, flowAB, 1.f - t, warpedB);
  if (imageType == 2) {
    // The nearer frame in time weighs more: at t = 0.25 A counts 0.75.
    cv::addWeighted(warpedA, 1.0 - t, warpedB, t, 0.0, blended);
    cv::cvtColor(blended, out, cv::COLOR_BGR2YUV_I420);
  } else {
    cv::addWeighted(warpedA, 1.0 - t, warpedB, t, 0.0, out);
  }
}

// Turns a flow that says where each source pixel goes into maps that say where each target pixel
// comes from, the form remap needs. Source pixels are thrown onto their rounded targets, then the
// targets nobody hit are filled from their neighbours.
void FrameInterp::invertFlow(const cv::Mat& f, cv::Mat& mapX, cv::Mat& mapY) {
  CV_Assert(f.type() == CV_32FC2);
  mapX.create(f.size(), CV_32F);
  mapY.create(f.size(), CV_32F);
  // -1 marks a hole; real entries are source coordinates and so never negative.
  mapX.setTo(-1.f);
  mapY.setTo(-1.f);
  const int rows = f.rows, cols = f.cols;
  for (int y = 0; y < rows; ++y) {
    const cv::Vec2f* p = f.ptr<cv::Vec2f>(y);
    for (int x = 0; x < cols; ++x) {
      // The cast cuts toward zero, so positions down to just above -1.5 also land on column 0, and
      // likewise on row 0 below.
      const int tx = (int)((double)(x + p[x][0]) + 0.5);
      const int ty = (int)((double)(y + p[x][1]) + 0.5);
      if (tx >= 0 && tx < cols && ty >= 0 && ty < rows) {
        // When several source pixels reach one target, the last in scan order stays.
        mapX.at<float>(ty, tx) = (float)x;
        mapY.at<float>(ty, tx) = (float)y;
      }
    }
  }
  // Must run after the whole first pass, when it is known which targets were hit. Filling in place
  // lets later holes build on earlier ones.
  for (int y = 0; y < rows; ++y) {
    const float* mx = mapX.ptr<float>(y);
    for (int x = 0; x < cols; ++x) {
      if (mx[x] < 0.f) fillHole(mapX, mapY, x, y);
    }
  }
}

void FrameInterp::warpForward(const cv::Mat& source, const cv::Mat& flow, cv::Mat& destination) {
  cv::Mat mapX, mapY;
  invertFlow(flow, mapX, mapY);
  cv::remap(source, destination, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
}

// Only `a` supplies pixels; `b` serves to estimate the motion. The flow is computed once and then
// scaled for each of the `count` frames.
void FrameInterp::forwardInterpolation(const cv::Mat& a, const cv::Mat& b, float scale, int count,
                                       std::vector<cv::Mat>& out, bool fourChannels) {
  // At a scale of about 1 the small images share the pixels of the inputs and no resize is needed;
  // they are only read.
  if (scale > 0.999999f && scale < 1.000001f) {
    smallA = a;
    smallB = b;
  } else {
    const cv::Size small((int)(a.cols * scale), (int)(a.rows * scale));
    cv::resize(a, smallA, small, 0, 0, cv::INTER_AREA);
    cv::resize(b, smallB, small, 0, 0, cv::INTER_AREA);
  }
  toGray(smallA, grayA);
  toGray(smallB, grayB);
  cv::Mat flow;
  cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM)->calc(grayA, grayB, flow);
  // Enlarges the field to full size, but the vectors still measure pixels of the small image.
  cv::resize(flow, flowFull, a.size(), 0, 0, cv::INTER_LINEAR);
  out.resize(count);
  cv::Mat f;
  for (int i = 0; i < count; ++i) {
    const double t = double(i + 1) / double(count + 1);
    // Applies the time fraction and converts the vectors to full-size pixels. At scale 0.5 a
    // small-image motion of 3 is 6 at full size, so t = 0.5 gives 3 x 0.5 / 0.5 = 3.
    flowFull.convertTo(f, CV_32FC2, t / scale);
    cv::Mat frame;  // a new image: the caller may still hold the old entry
    warpForward(a, f, frame);
    out[i] = frame;
  }
}

void FrameInterp::frameInterpolation(const cv::Mat& a, const cv::Mat& b, float scale, int count,
                                     std::vector<cv::Mat>& out, int type) {
  switch (type) {
    case 0:
    case 1:
      forwardInterpolation(a, b, scale, count, out, false);
      break;
    case 4:
      forwardInterpolation(a, b, scale, count, out, true);
      break;
    case 2: {
      cv::Mat bgrA, bgrB;
      cv::cvtColor(a, bgrA, cv::COLOR_YUV2BGR_I420);
      cv::cvtColor(b, bgrB, cv::COLOR_YUV2BGR_I420);
      forwardInterpolation(bgrA, bgrB, scale, count, out, false);
      for (cv::Mat& frame : out) {
        cv::Mat yuv;
        cv::cvtColor(frame, yuv, cv::COLOR_BGR2YUV_I420);
        frame = yuv;
      }
      break;
    }
    default:
      std::printf("FrameInterp::frameInterpolation(): unsupported format.\n");
      std::fflush(stdout);
      out.clear();
      break;
  }
}

// Warps the planes directly, without a colour conversion: type 2 brings three planes, type 3 luma
// plus interleaved chroma. Motion is estimated on luma alone. Another type or too few planes gives
// an empty result.
void FrameInterp::frameInterpolationYuv(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b, double scale,
                                        int count, std::vector<std::vector<cv::Mat>>& out, int type) {
  if ((type != 2 || a.size() < 3 || b.size() < 3) && (type != 3 || a.size() < 2 || b.size() < 2)) {
    out.clear();
    return;
  }
  std::vector<cv::Mat> chromaA(2);
  if (type == 2) {
    chromaA = {a[1], a[2]};
  } else {
    // Interleaved chroma is split so that both layouts share the warps below; it is merged again
    // at the end.
    cv::split(a[1], chromaA);
  }
  const cv::Size small((int)(a[0].cols * scale), (int)(a[0].rows * scale));
  cv::resize(a[0], grayA, small, 0, 0, cv::INTER_NEAREST);
  cv::resize(b[0], grayB, small, 0, 0, cv::INTER_NEAREST);
  cv::Mat flow;
  cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM)->calc(grayA, grayB, flow);
  cv::resize(flow, flowFull, a[0].size(), 0, 0, cv::INTER_LINEAR);
  out.assign(count, std::vector<cv::Mat>());
  cv::Mat f, chromaFlow;
  for (int j = 1; j <= count; ++j) {
    const double t = double(j) / double(count + 1);
    flowFull.convertTo(f, CV_32FC2, t / scale);
    cv::blur(f, f, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    std::vector<cv::Mat>& planes = out[j - 1];
    cv::Mat y, u, v;
    warpForward(a[0], f, y);
    cv::resize(f, chromaFlow, cv::Size(f.cols / 2, f.rows / 2), 0, 0, cv::INTER_LINEAR);
    // Chroma planes have half the size, so the vectors must be halved as well as the field: 6 luma
    // pixels are 3 chroma pixels.
    chromaFlow *= 0.5;
    warpForward(chromaA[0], chromaFlow, u);
    warpForward(chromaA[1], chromaFlow, v);
    if (type == 2) {
      planes = {y, u, v};
    } else {
      cv::Mat uv;
      cv::merge(std::vector<cv::Mat>{u, v}, uv);
      planes = {y, uv};
    }
  }
}

void FrameInterp::buildAcosTable() {
  // The table is built once and kept for the life of the object.
  if ((int)acosTable.size() == acosTableSize) return;
  acosTable.resize(acosTableSize);
  const int half = acosTableSize / 2;
  // Entry 0 is acos(-1) = pi and entry `half` is acos(0) = pi / 2, so a cosine c is looked up at
  // (c + 1) * half.
  for (int i = 0; i < acosTableSize; ++i) acosTable[i] = std::acos(float(i - half) / float(half));
}

void FrameInterp::padWrap(const cv::Mat& source, cv::Mat& destination, int pad) {
  if (pad <= source.cols) {
    cv::copyMakeBorder(source, destination, 0, 0, pad, pad, cv::BORDER_WRAP);
    return;
  }
  destination.create(source.rows, source.cols + 2 * pad, source.type());
  for (int i = 0; i < destination.cols; ++i) {
    // The remainder in C++ keeps the sign, hence the second addition. With 50 columns, pad 100 and
    // i = 30, -20 % 50 is -20, and adding 50 gives column 30.
    const int c = ((source.cols + i - pad) % source.cols + source.cols) % source.cols;
    source.col(c).copyTo(destination.col(i));
  }
}

// Copies the top and bottom 15 percent, 144 rows each for a height of 960.
void FrameInterp::splitPoleBands(const cv::Mat& source, cv::Mat& top, cv::Mat& bottom) {
  const int h = (int)(source.rows * 0.15);
  source.rowRange(0, h).copyTo(top);
  source.rowRange(source.rows - h, source.rows).copyTo(bottom);
}

// Bends a pole band into a disc with the pole at its centre: the distance from the centre picks
// the row and the clockwise angle from straight up picks the column. Near a pole a small real
// motion stretches far sideways in the strip, while on the disc it stays small enough for the flow
// to follow.
void FrameInterp::stripToDisc(const cv::Mat& strip, cv::Mat& disc, bool poleAtTop) {
  buildAcosTable();
  const int R = strip.rows, W = strip.cols, cn = strip.channels();
  disc.create(2 * R, 2 * R, strip.type());
  const int half = acosTableSize / 2;
  for (int y = 0; y < 2 * R; ++y) {
    uchar* d = disc.ptr<uchar>(y);
    for (int x = 0; x < 2 * R; ++x) {
      const double dy = y - R, dx = x - R;
      const double r = std::sqrt(dx * dx + dy * dy);
      // At the centre the direction is undefined and dy / r would divide by zero, so a fixed
      // cosine stands in.
      const double c = r < 0.01 ? 0.5 : -dy / r;
      // Straight up gives c = 1 and index 2 * half, which can be one past the table's end, hence
      // the limit.
      const int index = std::min((int)((c + 1) * half), acosTableSize - 1);
      const double theta = acosTable[std::max(index, 0)];
      // acos covers only the right half of the circle, so the left half is mirrored: directly left
      // of the centre theta is pi / 2, the angle 3 pi / 2 and the column three quarters of the
      // width.
      const double angle = x < R ? kTwoPi - theta : theta;
      const double u = angle * W / kTwoPi;
      // The corners of the square lie further out than R; samplePixel clamps them to the row
      // furthest from the pole.
      const double v = poleAtTop ? r : (R - 1) - r;
      samplePixel(strip, u, v, false, d + x * cn);
    }
  }
}

// The way back from stripToDisc: row i is read from the circle of radius i, with the same angles.
void FrameInterp::discToStrip(const cv::Mat& disc, int width, cv::Mat& strip, bool poleAtTop) {
  const int D = disc.rows, Dc = disc.cols, rows = Dc / 2, cn = disc.channels();
  if (strip.rows != rows || strip.cols != width || strip.type() != disc.type()) {
    strip = cv::Mat::zeros(rows, width, disc.type());
  }
  for (int i = 0; i < rows; ++i) {
    // Radius 0 is the pole, which belongs in the first row of a top strip and the last row of a
    // bottom one.
    uchar* s = strip.ptr<uchar>(poleAtTop ? i : rows - 1 - i);
    for (int j = 0; j < width; ++j) {
      const double alpha = j * kTwoPi / width;
      const double sr = D / 2 - i * std::cos(alpha);
      const double sine = std::fabs(std::sin(alpha));
      // Angles beyond pi lie left of the centre. A quarter of the width gives pi / 2, read i
      // pixels to the right of it.
      const double sc = Dc / 2 + i * (alpha > kPi ? -sine : sine);
      samplePixel(disc, sc, sr, true, s + j * cn);
    }
  }
}

// Separates the interleaved chroma into the two I420 planes, then converts from that layout. The
// chroma pointers run on across rows, so the input rows must lie in memory without gaps.
void FrameInterp::nv12ToRgb(const cv::Mat& nv12, cv::Mat& rgb) {
  nv12.copyTo(yuvBuffer);
  // The buffer holds the luma rows plus half as many for chroma: 1440 rows make a picture of 960.
  const int h = nv12.rows * 2 / 3, w = nv12.cols;
  const int quarter = (w / 2) * (h / 2);
  const uchar* uv = nv12.ptr<uchar>(h);
  uchar* u = yuvBuffer.ptr<uchar>(h);
  uchar* v = u + quarter;
  for (int i = 0; i < quarter; ++i) {
    u[i] = uv[2 * i];
    v[i] = uv[2 * i + 1];
  }
  cv::cvtColor(yuvBuffer, rgb, cv::COLOR_YUV2RGB_I420);
}

void FrameInterp::rgbToNv12(const cv::Mat& rgb, cv::Mat& nv12) {
  cv::cvtColor(rgb, yuvBuffer, cv::COLOR_RGB2YUV_I420);
  // Copies the luma and sets the size. The chroma is then written over in interleaved order, read
  // from yuvBuffer so that nothing is lost on the way.
  yuvBuffer.copyTo(nv12);
  const int h = rgb.rows, w = rgb.cols;
  const int quarter = (w / 2) * (h / 2);
  const uchar* u = yuvBuffer.ptr<uchar>(h);
  const uchar* v = u + quarter;
  uchar* uv = nv12.ptr<uchar>(h);
  for (int i = 0; i < quarter; ++i) {
    uv[2 * i] = u[i];
    uv[2 * i + 1] = v[i];
  }
}

void FrameInterp::panoImageInterp(const cv::Mat& a, const cv::Mat& b, int count, std::vector<cv::Mat>& out,
                                  int type) {
  imageType = type;
  buildAcosTable();
  switch (type) {
    case 0:
    case 1:
      frameA = a;
      frameB = b;
      break;
    case 4:
      cv::cvtColor(a, frameA, cv::COLOR_BGRA2BGR);
      cv::cvtColor(b, frameB, cv::COLOR_BGRA2BGR);
      break;
    case 2:
      cv::cvtColor(a, frameA, cv::COLOR_YUV2RGB_I420);
      cv::cvtColor(b, frameB, cv::COLOR_YUV2RGB_I420);
      break;
    case 3:
      nv12ToRgb(a, frameA);
      nv12ToRgb(b, frameB);
      break;
    default:
      std::printf("FrameInterp::panoImageInterp(): imageType is unsupported.\n");
      std::fflush(stdout);
      out.clear();
      return;
  }
  // Four-channel pictures are warped as they came, so the fourth channel moves along; their
  // converted copies only supply the width.
  const bool four = type == 4;
  const cv::Mat& sourceA = four ? a : frameA;
  const cv::Mat& sourceB = four ? b : frameB;
  const int width = frameA.cols;

  padWrap(sourceA, paddedA, kWrapMargin);
  padWrap(sourceB, paddedB, kWrapMargin);
  splitPoleBands(sourceA, topA, bottomA);
  splitPoleBands(sourceB, topB, bottomB);
  const int h = topA.rows;

  stripToDisc(bottomA, bottomDiscA, false);
  stripToDisc(bottomB, bottomDiscB, false);
  forwardInterpolation(bottomDiscA, bottomDiscB, 1.f, count, bottomDiscFrames, four);
  bottomStrips.resize(count);
  for (int i = 0; i < count; ++i) discToStrip(bottomDiscFrames[i], width, bottomStrips[i], false);

  stripToDisc(topA, topDiscA, true);
  stripToDisc(topB, topDiscB, true);
  forwardInterpolation(topDiscA, topDiscB, 1.f, count, topDiscFrames, four);
  topStrips.resize(count);
  for (int i = 0; i < count; ++i) discToStrip(topDiscFrames[i], width, topStrips[i], true);

  // The main picture, warped with its wrapped margins; the margins are cut off again below.
  forwardInterpolation(paddedA, paddedB, 1.f, count, paddedFrames, four);

  out.resize(count);
  const float R = (float)a.rows;
  for (int i = 0; i < count; ++i) {
    cv::Mat frame = paddedFrames[i].colRange(kWrapMargin, kWrapMargin + width).clone();
    // For a 960-row BGR picture h is 144 and k is 96, so strip rows 96 to 143, those next to the
    // pole, replace the last 48 rows.
    const int k = std::clamp((int)((float)h - 0.05f * R), 0, h);
    if (h > k) bottomStrips[i].rowRange(k, h).copyTo(frame.rowRange(frame.rows - (h - k), frame.rows));
    // With the same numbers m is 96: the first 96 rows come from the top disc, and the rest of the
    // band stays as the main warp made it.
    const int m = std::clamp((int)((float)h - 0.05f * R), 0, h);
    if (m > 0) topStrips[i].rowRange(0, m).copyTo(frame.rowRange(0, m));
    if (type == 2) {
      cv::Mat yuv;
      cv::cvtColor(frame, yuv, cv::COLOR_RGB2YUV_I420);
      frame = yuv;
    } else if (type == 3) {
      cv::Mat nv12;
      rgbToNv12(frame, nv12);
      frame = nv12;
    }
    out[i] = frame;
  }
}
