// The gyro code's reading of a lens offset text (fields joined by "_", the
// lens count first) into per-lens fisheye records, the writer back to
// text, and the lens type tables.
#pragma once

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kor {

struct GyroLensRecord {
    std::vector<double> coefficients;  // k0..k3 of r = fx theta (k0 + k1 theta + k2 theta^2 + k3 theta^3)
    int32_t width = 0;
    int32_t height = 0;
    double fx = 0;  // pixels per radian
    double fy = 0;
    double cx = 0;  // image-circle centre in this lens's own image
    double cy = 0;
    int32_t lensType = -1;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();
    int32_t version = 11;
};

struct GyroLensSet {
    std::vector<GyroLensRecord> lenses;
    int64_t count() const { return static_cast<int64_t>(lenses.size()); }
};

// 0 parsed; -1 when the lens count or the field count fits no layout (the
// set is then left as it was). Numbers read like atoi/atof in the C locale:
// a field that is not a number reads as 0.
int parseGyroLensOffset(const std::string& text, GyroLensSet& set);
// Appends the set's text; -1 (nothing appended) for an empty set.
int writeGyroLensOffset(const GyroLensSet& set, std::string& text);

// Every piece between delimiter characters, empty ones and the rest after
// the last delimiter included.
void splitText(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);
void fillGyroLensRecord(int lensType, int width, int height, double cx, double cy, double radius,
                        GyroLensRecord& record);
double lensTypeFov(int lensType);
std::array<double, 5> lensTypePolynomial(int lensType);
double lensFocalFromRadius(int lensType, double radius);
double lensRadiusFromFocal(int lensType, double focal);
// A record that projects: four finite coefficients and a finite positive focal.
bool isUsableLens(const GyroLensRecord& record);

}  // namespace kor
