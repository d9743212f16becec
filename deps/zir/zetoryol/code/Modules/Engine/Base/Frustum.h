#pragma once
//------------------------------------------------------------------------------
//  Engine/Base/Frustum.h
//  The six clip planes of a view-projection matrix, for culling.
//------------------------------------------------------------------------------
#include <glm/mat4x4.hpp>
#include "Engine/Base/Plane.h"

namespace Oryol {

class Frustum {
public:
    enum PlaneIndex { Near = 0, Far, Left, Right, Top, Bottom, NumPlanes };

    explicit Frustum(const glm::mat4& viewProjection);
    bool TestPoint(const glm::vec3& p) const;
    bool TestSphere(const glm::vec3& center, float radius) const;

    PlaneT<float> planes[NumPlanes];
};

} // namespace Oryol
