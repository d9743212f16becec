//------------------------------------------------------------------------------
//  Frustum.cc
//------------------------------------------------------------------------------
#include "Engine/Base/Frustum.h"

namespace Oryol {

Frustum::Frustum(const glm::mat4& m) {
    // glm indexes the column first, so a row has to be gathered from all four columns.
    auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // The order must match PlaneIndex: near, far, left, right, top, bottom. Each sum is one clip
    // condition; r3 + r2, for example, is w + z, which is not negative in front of the near plane.
    const glm::vec4 combos[NumPlanes] = {r3 + r2, r3 - r2, r3 + r0, r3 - r0, r3 - r1, r3 + r1};
    for (int i = 0; i < NumPlanes; i++) {
        this->planes[i].Set(combos[i].x, combos[i].y, combos[i].z, -combos[i].w);
    }
}

bool
Frustum::TestPoint(const glm::vec3& p) const {
    for (const auto& plane : this->planes) {
        // A point exactly on a plane counts as inside.
        if (plane.SignedDistance(p) < 0.0f) {
            return false;
        }
    }
    return true;
}

bool
Frustum::TestSphere(const glm::vec3& c, float radius) const {
    for (const auto& plane : this->planes) {
        // Rejects a sphere that lies wholly behind one plane. One near a corner may pass although
        // it is outside.
        if (plane.SignedDistance(c) < -radius) {
            return false;
        }
    }
    return true;
}

} // namespace Oryol
