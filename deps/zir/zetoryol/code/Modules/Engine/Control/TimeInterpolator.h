#pragma once
//------------------------------------------------------------------------------
//  Engine/Control/TimeInterpolator.h
//  Easing curves: map a segment's linear progress t in 0..1 to its eased
//  progress.
//------------------------------------------------------------------------------
#include <cmath>
#include "Core/Ptr.h"
#include "Core/RefCounted.h"

namespace Oryol {

class TimeInterpolator : public RefCounted {
public:
    virtual float GetInterpolation(float t) const = 0;
};

/// slow start, slow end: cos((t + 1)·pi) / 2 + 0.5
class AccelerateDecelerateInterpolator : public TimeInterpolator {
public:
    float GetInterpolation(float t) const override {
        return float(std::cos((double(t) + 1.0) * M_PI) / 2.0 + 0.5);
    }
};

/// fast start: 1 − (1 − t)^(2·factor)
class DecelerateInterpolator : public TimeInterpolator {
public:
    explicit DecelerateInterpolator(float factor = 1.0f) : factor(factor) {}
    float GetInterpolation(float t) const override {
        if (this->factor == 1.0f) {
            return 1.0f - (1.0f - t) * (1.0f - t);
        }
        return float(1.0 - std::pow(1.0 - double(t), 2.0 * double(this->factor)));
    }
    float GetFactor() const { return this->factor; }

private:
    float factor;
};

} // namespace Oryol
