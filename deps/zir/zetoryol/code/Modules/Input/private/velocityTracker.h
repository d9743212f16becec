#pragma once
//------------------------------------------------------------------------------
//  Input/private/velocityTracker.h
//  Estimates pointer velocities from timestamped positions. The method is
//  a strategy picked by name: least squares ("lsq1".."lsq3", "wlsq2-*"),
//  integrating ("int1", "int2") or legacy averaging ("legacy").
//  Times are engine-clock microseconds.
//------------------------------------------------------------------------------
#include <cstdint>
#include <map>
#include <memory>
#include <glm/vec2.hpp>

namespace Oryol {

class InputEvent;

namespace _priv {

typedef glm::vec2 Point;

/// up to 32 pointer ids that remember their insertion order
class PointerIdSet {
public:
    static const int MaxIds = 32;
    PointerIdSet();

    void add(int64_t id);
    void remove(int64_t id);
    bool has(int64_t id) const;
    int count() const;
    /// slot of the id; fatal when absent
    int slotOf(int64_t id) const;
    /// slot with the smallest / largest stamp; fatal when empty
    int oldest() const;
    int newest() const;
    void clear();

    int64_t ids[MaxIds];
    bool used[MaxIds];
    int64_t order[MaxIds];
    int64_t nextOrder = 0;

private:
    int find(int64_t id) const;
};

struct VelocityEstimate {
    int64_t time = 0;
    float xCoefficients[5] = {};
    float yCoefficients[5] = {};
    uint32_t degree = 0;
    float confidence = 0.0f;
};

class VelocityTrackerStrategy {
public:
    virtual ~VelocityTrackerStrategy() {}
    virtual void clear() = 0;
    virtual void removePointers(const PointerIdSet& ids) = 0;
    virtual void addSample(int64_t time, const PointerIdSet& ids, const Point* positions) = 0;
    virtual bool estimate(int64_t id, VelocityEstimate* out) const = 0;
};

/// one timestamped sample of the ring-based strategies
struct velocitySample {
    int64_t time = 0;
    PointerIdSet ids;
    Point positions[PointerIdSet::MaxIds];
};

/// the strategies that estimate from a ring of the latest samples
class sampleRingStrategy : public VelocityTrackerStrategy {
public:
    static const int HistorySize = 20;
    void clear() override;
    void removePointers(const PointerIdSet& ids) override;
    void addSample(int64_t time, const PointerIdSet& ids, const Point* positions) override;

protected:
    uint32_t newest = 0;
    velocitySample samples[HistorySize];
};

class LeastSquaresVelocityTrackerStrategy : public sampleRingStrategy {
public:
    enum Weighting : uint32_t { None = 0, Delta = 1, Central = 2, Recent = 3 };

    LeastSquaresVelocityTrackerStrategy(uint32_t degree, Weighting weighting = None);
    bool estimate(int64_t id, VelocityEstimate* out) const override;

    /// weight of the sample at ring index (exposed for tests)
    float chooseWeight(uint32_t index) const;

private:
    uint32_t degree;
    Weighting weighting;
};

class IntegratingVelocityTrackerStrategy : public VelocityTrackerStrategy {
public:
    explicit IntegratingVelocityTrackerStrategy(uint32_t degree);
    void clear() override;
    void removePointers(const PointerIdSet& ids) override;
    void addSample(int64_t time, const PointerIdSet& ids, const Point* positions) override;
    bool estimate(int64_t id, VelocityEstimate* out) const override;

private:
    struct state {
        int64_t lastTime = 0;
        uint32_t degree = 0;
        float x = 0, vx = 0, ax = 0;
        float y = 0, vy = 0, ay = 0;
    };
    void initState(state& s, int64_t time, float x, float y) const;
    void updateState(state& s, int64_t time, float x, float y) const;

    uint32_t degree;
    PointerIdSet ids;
    std::map<int64_t, state> states;
};

class LegacyVelocityTrackerStrategy : public sampleRingStrategy {
public:
    bool estimate(int64_t id, VelocityEstimate* out) const override;
};

class VelocityTracker {
public:
    /// builds the strategy of that name; an unknown name is fatal
    explicit VelocityTracker(const char* strategyName);

    void clear();
    void removePointers(const PointerIdSet& ids);
    void addSample(int64_t time, const PointerIdSet& ids, const Point* positions);
    /// uses the pan events (pointer 0 at TouchPosition[0]), ignores the rest
    void addEvent(const InputEvent& event);
    /// velocity of a pointer in pixels per second; false (and 0, 0) without one
    bool velocity(int64_t id, float* vx, float* vy) const;
    bool estimate(int64_t id, VelocityEstimate* out) const;

private:
    int64_t lastSampleTime = 0;
    PointerIdSet currentIds;
    int64_t primaryPointer = -1;
    std::unique_ptr<VelocityTrackerStrategy> strategy;
};

} // namespace _priv
} // namespace Oryol
