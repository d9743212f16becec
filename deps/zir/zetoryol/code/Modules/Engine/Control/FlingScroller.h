#pragma once
//------------------------------------------------------------------------------
//  Engine/Control/FlingScroller.h
//  Turns a release velocity into a decelerating 2D motion inside bounds,
//  along a fixed spline. Time is engine-clock microseconds.
//------------------------------------------------------------------------------
#include <cstdint>
#include <functional>

namespace Oryol {

class FlingScroller {
public:
    static const int NumSplinePoints = 100;

    FlingScroller();

    void Fling(float startX, float startY, float velocityX, float velocityY,
               float minX, float maxX, float minY, float maxY);
    void ComputeOffset();
    bool IsFlinging() const { return this->started && !this->finished; }
    void Reset();

    float GetCurrentX() const { return this->currentX; }
    float GetCurrentY() const { return this->currentY; }
    float GetStartX() const { return this->startX; }
    float GetStartY() const { return this->startY; }
    float GetFinalX() const { return this->finalX; }
    float GetFinalY() const { return this->finalY; }
    float GetCurrentVelocity() const { return this->currentVelocity; }
    int64_t GetDuration() const { return this->duration; }
    bool IsFinished() const { return this->finished; }

    /// replaces the engine clock (tests drive time by hand); null restores it
    void SetClock(std::function<int64_t()> clock) { this->clock = std::move(clock); }
    /// the shared spline table (NumSplinePoints + 1 values)
    static const float* SplinePosition();

private:
    int64_t now() const;

    float friction;
    float startX = 0, startY = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    float finalX = 0, finalY = 0;
    float currentX = 0, currentY = 0;
    float velocity = 0;
    float signedDistance = 0;
    float currentVelocity = 0;
    bool started = false;
    bool finished = false;
    int64_t duration = 0;
    int64_t startTime = 0;
    std::function<int64_t()> clock;
};

} // namespace Oryol
