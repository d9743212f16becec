#pragma once
//------------------------------------------------------------------------------
//  Engine/Base/Plane.h
//  A plane as unit normal and distance; a point p is on the inner side
//  when dot(normal, p) - distance >= 0.
//------------------------------------------------------------------------------
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include "Core/Assertion.h"

namespace Oryol {

template<class T> class PlaneT {
public:
    void Set(T a, T b, T c, T d) {
        const T length = std::sqrt(a * a + b * b + c * c);
        o_assert_msg(length != 0, "plane set, invalid parameters");
        this->normal = glm::tvec3<T>(a, b, c) / length;
        this->distance = d / length;
    }
    T SignedDistance(const glm::tvec3<T>& p) const { return glm::dot(this->normal, p) - this->distance; }

    glm::tvec3<T> normal{0, 0, 1};
    T distance = 0;
};

typedef PlaneT<float> Plane;

} // namespace Oryol
