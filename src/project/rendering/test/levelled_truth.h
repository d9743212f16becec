#pragma once

// For the tests of stabilized photos: how well a flat panorama matches the
// generator's world-frame truth turned about the vertical. Gravity levels a
// photo but cannot tell its heading, and a turn about the vertical is a
// column shift of an equirectangular picture, so the best shift is taken.

#include <algorithm>
#include <string>

#include <QString>
#include <QStringList>

#include <opencv2/imgproc.hpp>

#include "generator/generator.h"
#include "generator/truth.h"

namespace levelled_test {

// The blurred luma of a BGR picture, as floats.
inline cv::Mat Luma(const cv::Mat& bgr) {
  cv::Mat grey, out;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(out, CV_32F);
  cv::GaussianBlur(out, out, {0, 0}, 2.0);
  return out;
}

// The correlation (-1 to 1) of `shown` (BGR, 2:1) with the world-frame
// panorama of a photo's truth turned by the best column shift, over the rows
// between the sky and the nadir. A tilted picture matches no shift.
inline double LevelCorrelation(const cv::Mat& shown, const korv::Truth& truth, const cv::Mat& scene) {
  const cv::Mat got = Luma(shown);
  const cv::Mat want = Luma(korv::ExpectedPanorama(truth, scene, 0, shown.size(), true));
  const cv::Rect band(0, shown.rows / 6, shown.cols, shown.rows * 2 / 3);
  double best = -1.0;
  for (int shift = 0; shift < shown.cols; shift += 2) {
    cv::Mat turned = want;
    if (shift > 0) cv::hconcat(want.colRange(shift, want.cols), want.colRange(0, shift), turned);
    cv::Mat score;
    cv::matchTemplate(got(band), turned(band), score, cv::TM_CCOEFF_NORMED);
    best = std::max(best, double(score.at<float>(0, 0)));
  }
  return best;
}

// Three exposures of an HDR bracket the camera wrote tilted (the shake's
// turn at time 0: about 13 degrees about its y and z axes), named as the
// camera names them in `folder`, with the truth beside each; height 240.
inline QStringList TiltedBracket(const std::string& folder, const std::string& stem) {
  QStringList files;
  for (int i = 1; i <= 3; ++i) {
    korv::GeneratorOptions o;
    o.out = folder + "/" + stem + "_00_00" + std::to_string(i) + ".jpg";
    o.kind = korv::FileKind::kPhoto;
    o.height = 240;
    o.thumbnail = false;
    o.rotation.kind = korv::RotationKind::kShake;
    o.rotation.rate_deg_per_s = 0;
    o.rotation.shake_deg = 15;
    o.meta = {{"sub_media_type", 4}};
    o.meta_values = {{"file_group_info_identify", folder + "/" + stem + "_00_001.jpg"}};
    korv::GenerateResult made;
    if (!korv::Generate(o, &made)) return {};
    files << QString::fromStdString(o.out);
  }
  return files;
}

}  // namespace levelled_test
