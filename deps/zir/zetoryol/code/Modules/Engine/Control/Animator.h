#pragma once
//------------------------------------------------------------------------------
//  Engine/Control/Animator.h
//  Keyframed animation of a tuple of floats: keyframes at rising fractions
//  of a duration, each segment eased by its end keyframe's interpolator.
//  Time is engine-clock microseconds.
//------------------------------------------------------------------------------
#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>
#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Core/Time/Clock.h"
#include "Engine/Control/TimeInterpolator.h"

namespace Oryol {

/// element-wise linear interpolation of two tuples of floats
struct DefaultEvaluator {
    template<class... T>
    std::tuple<T...> operator()(float fraction, const std::tuple<T...>& from, const std::tuple<T...>& to) const {
        return lerp(fraction, from, to, std::index_sequence_for<T...>{});
    }

private:
    template<class... T, std::size_t... I>
    static std::tuple<T...> lerp(float f, const std::tuple<T...>& a, const std::tuple<T...>& b,
                                 std::index_sequence<I...>) {
        return std::tuple<T...>((std::get<I>(a) + f * (std::get<I>(b) - std::get<I>(a)))...);
    }
};

template<class VALUE, class EVALUATOR = DefaultEvaluator>
class Animator {
public:
    struct KeyframeEntry {
        float fraction;
        VALUE value;
        Ptr<TimeInterpolator> interpolator;  // none: linear
    };

    /// clears the keyframes and the flags, then adds the first keyframe
    void BeginWith(float fraction, const VALUE& value) {
        this->keyframes.clear();
        this->running = false;
        this->finished = false;
        this->keyframes.push_back(KeyframeEntry{fraction, value, nullptr});
    }

    void Keyframe(float fraction, const VALUE& value, const Ptr<TimeInterpolator>& interpolator = nullptr) {
        if (this->keyframes.empty()) {
            o_error("Animator: must call BeginWith before @method Keyframe\n");
        }
        const float prev = this->keyframes.back().fraction;
        if (!(fraction > prev)) {
            o_error("Animator: Keyframe fraction small than the previous one, current: %.2f, prev: %.2f\n",
                    fraction, prev);
        }
        this->keyframes.push_back(KeyframeEntry{fraction, value, interpolator});
    }

    void SetDuration(int64_t microseconds) { this->duration = microseconds; }
    int64_t GetDuration() const { return this->duration; }

    /// marks the animation running from now
    void Start() {
        if (this->running) {
            Log::Info("Animator: start again\n");
        }
        this->running = true;
        this->finished = false;
        this->manualProgress = -1.0f;
        this->startTime = this->now();
    }

    /// the value at a fraction of the whole animation
    VALUE Evaluate(float fraction) const {
        if (this->keyframes.size() < 2) {
            o_error("Animator: must set at least one keyframe with @method Keyframe\n");
        }
        std::size_t end = this->keyframes.size() - 1;
        for (std::size_t i = 1; i < this->keyframes.size(); i++) {
            if (this->keyframes[i].fraction > fraction) {
                end = i;
                break;
            }
        }
        const KeyframeEntry& a = this->keyframes[end - 1];
        const KeyframeEntry& b = this->keyframes[end];
        float local = (fraction - a.fraction) / (b.fraction - a.fraction);
        if (b.interpolator) {
            local = b.interpolator->GetInterpolation(local);
        }
        return this->evaluator(local, a.value, b.value);
    }

    /// the fraction reached at the clock's time, or the manual progress when
    /// one is set; at 1 or more the animation is finished and 1 is returned
    float Advance() {
        float fraction = this->manualProgress;
        if (fraction < 0.0f) {
            fraction = this->duration > 0 ? float(double(this->now() - this->startTime) / double(this->duration))
                                          : 1.0f;
        }
        if (fraction >= 1.0f) {
            this->finished = true;
            fraction = 1.0f;
        }
        return fraction;
    }

    /// sets the progress by hand; a negative value returns to the clock
    void SetProgress(float fraction) { this->manualProgress = fraction; }

    bool IsRunning() const { return this->running; }
    bool IsFinished() const { return this->finished; }
    /// started and not yet finished
    bool IsActive() const { return this->running && !this->finished; }
    int64_t GetStartTime() const { return this->startTime; }
    const std::vector<KeyframeEntry>& Keyframes() const { return this->keyframes; }

    /// replaces the engine clock (tests drive time by hand); null restores it
    void SetClock(std::function<int64_t()> clock) { this->clock = std::move(clock); }

private:
    int64_t now() const { return this->clock ? this->clock() : Clock::Now(); }

    std::vector<KeyframeEntry> keyframes;
    int64_t duration = 300000;
    int64_t startTime = 0;
    float manualProgress = -1.0f;
    bool running = false;
    bool finished = false;
    EVALUATOR evaluator;
    std::function<int64_t()> clock;
};

} // namespace Oryol
