// Whether a stabilizing orientation keeps the rendered view inside the
// recorded lens image, and how far the view may turn about an axis.
#pragma once

#include "gyro_stabilization/lens_model.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <functional>
#include <string>
#include <vector>

namespace kor {

// Values over the directions of the unit sphere: six cube faces of n x n
// cells (one matrix of 6n rows, n columns) with face-coordinate scale s.
// Faces 0..5 are +x, -x, +y, -y, +z, -z.
class CubeDirectionGrid {
public:
    CubeDirectionGrid(int n = 16, double scale = 16);
    void fill(const std::function<double(const Eigen::Vector3d&)>& f);
    // Bilinear value at the direction's face position.
    double sample(const Eigen::Vector3d& v) const;
    Eigen::Vector3d cellDirection(int row, int col) const;
    const Eigen::MatrixXd& values() const { return values_; }

private:
    int n_;
    double scale_;
    Eigen::MatrixXd values_;
};

// Rounds every entry of q's rotation matrix to the nearest integer.
Eigen::Quaterniond snapToAxes(const Eigen::Quaterniond& q);
// Points where the line P + t D meets the cone (x^2 + y^2) / a^2 = z^2 / b^2.
int lineConeIntersections(double a, double b, const Eigen::Vector3d& P, Eigen::Vector3d D,
                          std::vector<Eigen::Vector3d>& points);

class BoundryManager {
public:
    BoundryManager();
    virtual ~BoundryManager() = default;

    // Lens 0 of the text sets the lens model and rotations. False (boundary
    // model 2, nothing else changed) for a text that does not parse or whose
    // lens 0 is unusable; false with model 2 after the update for more than
    // two lenses.
    virtual bool setLensOffset(const std::string& text);
    virtual bool setRenderView(double radius, double distance, double fovDegrees, double aspect);
    virtual void setBoundaryModel(int model) { boundaryModel = model; }
    virtual Eigen::Vector3d planeToSphere(const Eigen::Vector2d& p) const;
    virtual Eigen::Vector2d sphereToPlane(const Eigen::Vector3d& v) const;
    virtual Eigen::Vector3d imageToLens(const Eigen::Vector2d& pixel) const;
    virtual Eigen::Vector2d lensToImage(const Eigen::Vector3d& v) const;

    void recomputeLimits();
    Eigen::Quaterniond cropRotation(const Eigen::Quaterniond& q) const;
    Eigen::Vector2d mapViewPoint(const Eigen::Vector2d& p, const Eigen::Quaterniond& r) const;
    // (horizontal, vertical): both above 0 while the view stays inside.
    Eigen::Vector2d cropMargins(const Eigen::Quaterniond& q) const;
    bool isInside(const Eigen::Quaterniond& q) const;
    double maxStabilizeAngle() const;
    double estimateStabilizeAngle() const;
    // At most pi/4.
    double maxRotationAboutAxis(const Eigen::Vector3d& axis) const;
    double maxLensRotationAboutAxis(const Eigen::Vector3d& axis) const;
    int edgeCrossings(const Eigen::Vector3d& p0, int kind, const Eigen::Vector3d& axis,
                      std::vector<Eigen::Quaterniond>& turns, std::vector<Eigen::Vector2d>& points,
                      bool viewEdges) const;
    void fillRotationLimitTable();
    double lookupRotationLimit(const Eigen::Vector3d& v) const { return rotationLimitTable.sample(v); }
    Eigen::Vector3d sourceFovs() const { return {sourceDiagonalFov, sourceHorizontalFov, sourceVerticalFov}; }

    double sourceDiagonalFov = 150;
    double sourceHorizontalFov = 112.5;
    double sourceVerticalFov = 187.5;
    double renderFov = 71;
    double distanceRatio = 0.5625;
    double aspect = 0.5625;
    int boundaryModel = 1;
    LensModel lensModel;
    CubeDirectionGrid rotationLimitTable{16, 16};
    Eigen::Quaterniond centreRotation = Eigen::Quaterniond::Identity();
    Eigen::Quaterniond cropBase = Eigen::Quaterniond::Identity();
    Eigen::Quaterniond lensRotation = Eigen::Quaterniond::Identity();
    Eigen::Vector2d viewExtents = Eigen::Vector2d::Zero();
    Eigen::Vector2d lensExtents = Eigen::Vector2d::Zero();

private:
    double minTurn(const std::vector<Eigen::Quaterniond>& turns) const;
};

}  // namespace kor
