//------------------------------------------------------------------------------
//  FlingScroller.cc
//------------------------------------------------------------------------------
#include "Engine/Control/FlingScroller.h"
#include <algorithm>
#include <cmath>
#include <mutex>
#include "Core/Time/Clock.h"

namespace Oryol {

namespace {
// Plays a fling as a fixed easing curve stretched over a computed time and distance. Fling derives
// both from the release speed and clamps the end point to the bounds; ComputeOffset then turns
// elapsed clock time into a position between start and end through a spline table shared by all
// scrollers. Nothing advances by itself: after Fling the current position reads 0 until
// ComputeOffset runs, and it has to be called again for every step.
const float PhysicalCoefficient = 29188.236f;
const float Inflexion = 0.35f;
const float StartTension = 0.5f;
const float P1 = 0.175f;
const float P2 = 0.35f;
const float DecelerationRate = float(std::log(0.78) / std::log(0.9));

// The extra entry lets the last segment, index 99, read index + 1 without leaving the table.
float splinePosition[FlingScroller::NumSplinePoints + 1];
std::once_flag splineOnce;

// For each time fraction alpha, bisects for the curve parameter x whose time value tx matches it,
// then stores the position the curve has at that x.
void buildSpline() {
    // Kept across entries: tx grows with x and alpha only rises, so a lower bound found for one
    // entry still holds for the next.
    float xMin = 0.0f;
    for (int i = 0; i < FlingScroller::NumSplinePoints; i++) {
        const float alpha = float(i) / FlingScroller::NumSplinePoints;
        float xMax = 1.0f;
        float x, tx, coef;
        while (true) {
            x = xMin + (xMax - xMin) / 2.0f;
            coef = 3.0f * x * (1.0f - x);
            tx = coef * ((1.0f - x) * P1 + x * P2) + x * x * x;
            if (std::fabs(tx - alpha) < 1e-5f) {
                break;
            }
            if (tx > alpha) {
                xMax = x;
            } else {
                xMin = x;
            }
        }
        splinePosition[i] = coef * ((1.0f - x) * StartTension + x) + x * x * x;
    }
    splinePosition[FlingScroller::NumSplinePoints] = 1.0f;
}
} // namespace

const float*
FlingScroller::SplinePosition() {
    std::call_once(splineOnce, buildSpline);
    return splinePosition;
}

// Builds the table up front because ComputeOffset reads splinePosition directly, without going
// through call_once.
FlingScroller::FlingScroller() : friction(0.015f) {
    SplinePosition();
}

int64_t
FlingScroller::now() const {
    return this->clock ? this->clock() : Clock::Now();
}

void
FlingScroller::Reset() {
    startX = startY = 0;
    minX = minY = maxX = maxY = 0;
    finalX = finalY = currentX = currentY = 0;
    velocity = signedDistance = currentVelocity = 0;
    started = finished = false;
}

void
FlingScroller::Fling(float sx, float sy, float velocityX, float velocityY,
                     float minX_, float maxX_, float minY_, float maxY_) {
    this->Reset();
    this->started = true;
    this->finished = false;
    this->velocity = std::hypot(velocityX, velocityY);
    // A speed of 1000 gives 350 / 437.8, so l is about -0.224, the duration about 848000
    // microseconds and the length below about 297. A zero speed makes l minus infinity, so both
    // uses test the velocity first.
    const double l = std::log(std::fabs(this->velocity) * Inflexion / (this->friction * PhysicalCoefficient));
    if (this->velocity == 0.0f) {
        // log(0): no motion at all
        this->duration = 0;
    } else {
        this->duration = int64_t(std::exp(l / (DecelerationRate - 1.0)) * 1000.0 * 1000.0);
    }
    this->startTime = this->now();
    this->startX = sx;
    this->startY = sy;
    this->minX = minX_;
    this->maxX = maxX_;
    this->minY = minY_;
    this->maxY = maxY_;
    const float length = this->velocity == 0.0f ? 0.0f :
        float(this->friction * PhysicalCoefficient * std::exp(l * DecelerationRate / (DecelerationRate - 1.0)));
    this->signedDistance = (this->velocity < 0.0f ? -1.0f : 1.0f) * length;
    float cx = 1.0f, cy = 1.0f;
    if (std::fabs(this->velocity) > 1e-6f) {
        cx = velocityX / this->velocity;
        cy = velocityY / this->velocity;
    }
    // Clamping moves the end point but leaves the duration alone, so a fling cut short by a bound
    // covers less ground in the same time.
    this->finalX = std::min(std::max(sx + cx * length, this->minX), this->maxX);
    this->finalY = std::min(std::max(sy + cy * length, this->minY), this->maxY);
}

void
FlingScroller::ComputeOffset() {
    const int64_t elapsed = this->now() - this->startTime;
    // Also catches a duration of 0 before the division below.
    if (elapsed >= this->duration) {
        this->currentX = this->finalX;
        this->currentY = this->finalY;
        this->finished = true;
        return;
    }
    const float t = float(double(elapsed) / double(this->duration));
    const int index = int(t * NumSplinePoints);
    float velocityCoef = 0.0f;
    float distanceCoef = 1.0f;
    // Rounding t to float can still give 1 and so index 100; the defaults then stand for the end
    // point.
    if (index < NumSplinePoints) {
        const float tInf = float(index) / NumSplinePoints;
        const float tSup = float(index + 1) / NumSplinePoints;
        const float dInf = splinePosition[index];
        const float dSup = splinePosition[index + 1];
        velocityCoef = (dSup - dInf) / (tSup - tInf);
        // With t = 0.255 the index is 25, and the result is entry 25 plus 0.005 times the
        // segment's slope.
        distanceCoef = dInf + (t - tInf) * velocityCoef;
    }
    this->currentVelocity = velocityCoef * this->signedDistance / (float(this->duration) / 1000.0f) * 1000.0f;
    this->currentX = std::min(std::max(this->startX + (this->finalX - this->startX) * distanceCoef, this->minX), this->maxX);
    this->currentY = std::min(std::max(this->startY + (this->finalY - this->startY) * distanceCoef, this->minY), this->maxY);
    // Ends before the time is up when nothing is left to cover, for example when the start already
    // equals the clamped end on both axes.
    this->finished = std::fabs(this->currentX - this->finalX) <= 1e-6f &&
                     std::fabs(this->currentY - this->finalY) <= 1e-6f;
}

} // namespace Oryol
