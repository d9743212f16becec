/*
 * Locates the target with a multi-channel correlation filter that is trained and applied in the
 * frequency domain. A patch becomes a grid of gradient features plus brightness, tapered by a
 * cosine window, and each channel is transformed on its own. train keeps a numerator and a
 * denominator per channel, and detect divides them, applies the result to a new patch and
 * transforms back to a response map. init fixes the grid, window and label that both depend on and
 * must come first.
 */
#include "staple/translation_filter.h"

#include "staple/fhog.h"
#include "staple/image_patch.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace bva {

namespace {

// Has to equal the number of channels fhogMap28 writes per cell, because the loop below steps
// through the map with it.
constexpr int kChannels = 28;

}  // namespace

void stapleFeatureMap(const cv::Mat& patch, cv::Size responseSize, const cv::Mat& cosineWindow, int cellSize,
                      cv::Mat& output) {
  cv::Mat map;
  fhogMap28(map, patch, cellSize, 9, 0.2f);

  cv::Mat intensitySource;
  // With cells of 2 pixels or more the patch is shrunk to one pixel per cell, so that brightness
  // lines up with the feature grid.
  if (cellSize >= 2)
    resizeWithMode(patch, intensitySource, responseSize, "auto");
  else
    intensitySource = patch;
  cv::Mat grey;
  cv::cvtColor(intensitySource, grey, cv::COLOR_BGR2GRAY);

  // The three grids can differ by a cell through rounding; the smallest keeps each row access in
  // range.
  const int h = std::min({responseSize.height, map.rows, grey.rows});
  const int w = std::min({responseSize.width, map.cols, grey.cols});
  for (int i = 0; i < h; ++i) {
    float* row = map.ptr<float>(i);
    const uchar* g = grey.ptr<uchar>(i);
    const float* window = cosineWindow.ptr<float>(i);
    for (int j = 0; j < w; ++j) {
      float* f = row + j * kChannels;
      const float c = window[j];
      for (int k = 0; k < kChannels; ++k) f[k] *= c;
      // Replaces the first feature with brightness, so it must follow the loop, which would
      // otherwise apply the window twice. Grey 0 maps to about -0.5 and 255 to about 0.5.
      f[0] = (g[j] * 0.003921569f - 0.5f) * c;
    }
  }
  output = map;
}

void splitToComplex(const cv::Mat& src, std::vector<cv::Mat>& planes) {
  std::vector<cv::Mat> channels;
  cv::split(src, channels);
  planes.resize(channels.size());
  // With a zero imaginary plane the input is complex, so cv::dft returns the full spectrum instead
  // of the packed form it uses for real input.
  const cv::Mat zero = cv::Mat::zeros(src.size(), CV_32F);
  for (size_t c = 0; c < channels.size(); ++c) {
    const cv::Mat parts[] = {channels[c], zero};
    cv::merge(parts, 2, planes[c]);
  }
}

// For n = 5 the weights are 0, 0.5, 1, 0.5, 0. n must be at least 2, as n - 1 is the divisor.
cv::Mat hannWindow(int n) {
  cv::Mat window(1, n, CV_32F);
  for (int k = 0; k < n; ++k)
    window.at<float>(0, k) = static_cast<float>((1 - std::cos(2 * CV_PI * k / (n - 1))) * 0.5);
  return window;
}

void integerMeshGrid(cv::Size size, cv::Mat& columnOffsets, cv::Mat& rowOffsets) {
  // A width of 5 gives offsets -2 to 2; an even width of 4 gives -1 to 2, with the extra cell on
  // the positive side.
  const int halfW = (size.width - 1) / 2;
  const int halfH = (size.height - 1) / 2;
  columnOffsets.create(size, CV_32S);
  rowOffsets.create(size, CV_32S);
  for (int i = 0; i < size.height; ++i)
    for (int j = 0; j < size.width; ++j) {
      columnOffsets.at<int>(i, j) = j - halfW;
      rowOffsets.at<int>(i, j) = i - halfH;
    }
}

cv::Mat gaussianLabel(cv::Size size, double sigma) {
  const int w = size.width, h = size.height;
  cv::Mat dx, dy;
  integerMeshGrid(size, dx, dy);
  cv::Mat label = cv::Mat::zeros(size, CV_32FC2);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const int ox = dx.at<int>(i, j), oy = dy.at<int>(i, j);
      const double v = std::exp(-(double(ox) * ox + double(oy) * oy) / (2 * sigma * sigma));
      // Wraps the Gaussian so that offset 0 sits in the last row and column. For a width of 5,
      // offsets -2 to 2 go to columns 2, 3, 4, 0 and 1. cropResponse relies on this placement when
      // it centres the map.
      label.at<cv::Vec2f>((h + oy - 1) % h, (w + ox - 1) % w) = cv::Vec2f(static_cast<float>(v), 0.0f);
    }
  return label;
}

StapleTranslationFilter::StapleTranslationFilter(const StapleParams& params)
    : featureType_(params.feature_type),
      cellSize_(params.filter_cell_size),
      lambda_(params.filter_lambda),
      learningRate_(params.filter_learning_rate),
      perChannelDenominator_(params.per_channel_denominator) {}

// The learnt numerator_ and denominator_ are left alone, so a new target needs a train call with
// first set after this.
void StapleTranslationFilter::init(cv::Size responseSize, double labelSigma) {
  responseSize_ = responseSize;
  const cv::Mat column = hannWindow(responseSize.height).t();
  const cv::Mat row = hannWindow(responseSize.width);
  // The product of a column and a row gives a two-dimensional window that falls to zero at the
  // borders, which softens the jump where the DFT treats the patch as periodic.
  cosineWindow_ = column * row;
  cv::dft(gaussianLabel(responseSize, labelSigma), labelSpectrum_);
}

std::vector<cv::Mat> StapleTranslationFilter::spectra(const cv::Mat& patch) const {
  cv::Mat map;
  stapleFeatureMap(patch, responseSize_, cosineWindow_, cellSize_, map);
  // A patch whose cells do not fill the grid gives no spectra.
  if (map.size() != responseSize_ || responseSize_.empty()) return {};
  std::vector<cv::Mat> planes;
  splitToComplex(map, planes);
  for (cv::Mat& plane : planes) cv::dft(plane, plane);
  return planes;
}

void StapleTranslationFilter::train(const cv::Mat& patch, bool first, bool freeze) {
  const std::vector<cv::Mat> x = spectra(patch);
  if (x.empty()) return;
  // Scales numerator and denominator alike, so it cancels in their quotient; what it changes is
  // how much lambda_ weighs against the denominator.
  const float f = 1.0f / (responseSize_.width * responseSize_.height);
  std::vector<cv::Mat> num(x.size()), den(x.size());
  for (size_t c = 0; c < x.size(); ++c) {
    num[c].create(x[c].size(), CV_32FC2);
    den[c].create(x[c].size(), CV_32F);
    for (int i = 0; i < x[c].rows; ++i) {
      const cv::Vec2f* xs = x[c].ptr<cv::Vec2f>(i);
      const cv::Vec2f* ys = labelSpectrum_.ptr<cv::Vec2f>(i);
      cv::Vec2f* ns = num[c].ptr<cv::Vec2f>(i);
      float* ds = den[c].ptr<float>(i);
      for (int j = 0; j < x[c].cols; ++j) {
        const cv::Vec2f& xv = xs[j];
        const cv::Vec2f& yv = ys[j];
        // This is X times conj(label), and detect conjugates the filter to match. Changing the
        // convention in one place only would mirror or shift the response.
        ns[j] = cv::Vec2f((xv[0] * yv[0] + yv[1] * xv[1]) * f, (yv[0] * xv[1] - xv[0] * yv[1]) * f);
        ds[j] = (xv[0] * xv[0] + xv[1] * xv[1]) * f;
      }
    }
  }
  // The vector sizes are compared before element 0 is read, which keeps an empty model from being
  // indexed.
  if (first || numerator_.size() != num.size() || numerator_[0].size() != num[0].size()) {
    numerator_ = std::move(num);
    denominator_ = std::move(den);
    return;
  }
  // Freezing sets the rate to 0, so the blend below keeps the old model.
  const double r = freeze ? 0.0 : learningRate_;
  for (size_t c = 0; c < num.size(); ++c) {
    cv::addWeighted(denominator_[c], 1 - r, den[c], r, 0, denominator_[c]);
    cv::addWeighted(numerator_[c], 1 - r, num[c], r, 0, numerator_[c]);
  }
}

void StapleTranslationFilter::detect(cv::Mat& response, const cv::Mat& patch) const {
  const std::vector<cv::Mat> x = spectra(patch);
  const cv::Size size = responseSize_;
  // Without a model of this grid (not trained since init) there is no response.
  if (x.empty() || numerator_.size() != x.size() || numerator_[0].size() != size) {
    response = cv::Mat::zeros(size, CV_32F);
    return;
  }
  cv::Mat shared;
  if (!perChannelDenominator_) {
    // The shared denominator starts at lambda_ and adds the energy of all channels, so a strong
    // channel also damps the others. In per-channel mode lambda_ is added at each division
    // instead.
    shared = cv::Mat(size, CV_32F, cv::Scalar(static_cast<float>(lambda_)));
    for (const cv::Mat& d : denominator_) shared += d;
  }
  cv::Mat spectrum = cv::Mat::zeros(size, CV_32FC2);
  for (size_t c = 0; c < x.size(); ++c) {
    for (int i = 0; i < size.height; ++i) {
      const cv::Vec2f* xs = x[c].ptr<cv::Vec2f>(i);
      const cv::Vec2f* ns = numerator_[c].ptr<cv::Vec2f>(i);
      const float* ds = perChannelDenominator_ ? denominator_[c].ptr<float>(i) : shared.ptr<float>(i);
      cv::Vec2f* rs = spectrum.ptr<cv::Vec2f>(i);
      for (int j = 0; j < size.width; ++j) {
        cv::Vec2f hv;
        if (perChannelDenominator_) {
          const double k = 1.0 / (ds[j] + lambda_);
          hv = cv::Vec2f(static_cast<float>(ns[j][0] * k), static_cast<float>(ns[j][1] * k));
        } else {
          const float k = 1.0f / ds[j];
          hv = cv::Vec2f(ns[j][0] * k, ns[j][1] * k);
        }
        const cv::Vec2f& xv = xs[j];
        // Adds conj(filter) times the patch spectrum. For the patch it was trained on this
        // approaches the label, with its peak at the zero shift.
        rs[j][0] += hv[0] * xv[0] + hv[1] * xv[1];
        rs[j][1] += hv[0] * xv[1] - xv[0] * hv[1];
      }
    }
  }
  cv::Mat inverse;
  cv::dft(spectrum, inverse, cv::DFT_INVERSE | cv::DFT_SCALE);
  // The response is the real part of the inverse transform.
  cv::extractChannel(inverse, response, 0);
}

}  // namespace bva
