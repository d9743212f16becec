//------------------------------------------------------------------------------
//  velocityTracker.cc
//------------------------------------------------------------------------------
#include "Input/private/velocityTracker.h"
#include <cmath>
#include <cstring>
#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Input/InputEvent.h"

namespace Oryol {
namespace _priv {

namespace {
// Estimates pointer velocity from timed positions with a strategy picked by name. VelocityTracker
// tracks the current pointers and feeds samples to its strategy, clearing that history after a
// rest. The least-squares and legacy strategies share a ring of past samples and compute on
// demand, walking back from the newest; the integrating one keeps a running filter per pointer
// instead. All return a polynomial around the latest sample they took in, with position in
// coefficient 0 and velocity in coefficient 1. Sample times are microseconds, so limits given in
// nanoseconds are compared after multiplying by 1000.
const int64_t AssumePointerStoppedTime = 40000;      // us
const int64_t LsqHorizon = 300 * 1000 * 1000;        // ns
const int64_t LegacyHorizon = 200 * 1000;            // us
const int64_t LegacyMinDuration = 10 * 1000 * 1000;  // ns
const int64_t IntegratingMinDelta = 2000;            // us
const int MaxSamples = 20;
const int MaxCoefficients = 5;

float vectorDot(const float* a, const float* b, int m) {
    float r = 0.0f;
    for (int i = 0; i < m; i++) {
        r += a[i] * b[i];
    }
    return r;
}

float vectorNorm(const float* a, int m) {
    float r = 0.0f;
    for (int i = 0; i < m; i++) {
        r += a[i] * a[i];
    }
    return std::sqrt(r);
}

/// weighted least-squares polynomial fit by Gram-Schmidt QR decomposition
bool solveLeastSquares(const float* x, const float* y, const float* w, int m, int n,
                       float* outB, float* outDet) {
    // Column i holds w times x to the power i. With x = -0.01 and w = 0.5 the first three entries
    // of a row are 0.5, -0.005 and 0.00005. Callers must keep m within MaxSamples and n within
    // MaxCoefficients, as these arrays are fixed.
    float a[MaxCoefficients][MaxSamples];
    for (int h = 0; h < m; h++) {
        a[0][h] = w[h];
        for (int i = 1; i < n; i++) {
            a[i][h] = a[i - 1][h] * x[h];
        }
    }
    float q[MaxCoefficients][MaxSamples];
    float r[MaxCoefficients][MaxCoefficients];
    for (int j = 0; j < n; j++) {
        for (int h = 0; h < m; h++) {
            q[j][h] = a[j][h];
        }
        // Takes out the part of the column that lies along each earlier one. The dot product uses
        // the already reduced column, which loses less precision than projecting the original.
        for (int i = 0; i < j; i++) {
            const float dot = vectorDot(q[j], q[i], m);
            for (int h = 0; h < m; h++) {
                q[j][h] -= dot * q[i][h];
            }
        }
        const float norm = vectorNorm(q[j], m);
        // Almost nothing left means the column depends on earlier ones, for example when samples
        // share one time. Going on would divide by about zero, so the fit fails.
        if (norm < 0.000001f) {
            return false;
        }
        const float invNorm = 1.0f / norm;
        for (int h = 0; h < m; h++) {
            q[j][h] *= invNorm;
        }
        // R is upper triangular: entries left of the diagonal are zero, which the back
        // substitution below depends on.
        for (int i = 0; i < n; i++) {
            r[j][i] = i < j ? 0.0f : vectorDot(q[j], a[i], m);
        }
    }
    float wy[MaxSamples];
    // The positions get the same weights as the matrix rows; otherwise the two sides of the
    // equation wouldn't match.
    for (int h = 0; h < m; h++) {
        wy[h] = y[h] * w[h];
    }
    // Solves from the highest coefficient down, because each row needs the coefficients after it.
    // The diagonal can't be near zero here, as small norms were rejected above.
    for (int i = n - 1; i >= 0; i--) {
        outB[i] = vectorDot(q[i], wy, m);
        for (int j = n - 1; j > i; j--) {
            outB[i] -= r[i][j] * outB[j];
        }
        outB[i] /= r[i][i];
    }
    float ymean = 0.0f;
    for (int h = 0; h < m; h++) {
        ymean += y[h];
    }
    ymean /= m;
    float sserr = 0.0f;
    float sstot = 0.0f;
    // Compares the error left by the curve with the spread around the mean. The result is 1 for a
    // perfect fit and falls as the error grows. If the positions hardly vary, the spread is near
    // zero and the fit counts as 1 instead of dividing by it.
    for (int h = 0; h < m; h++) {
        float err = y[h] - outB[0];
        float term = 1.0f;
        for (int i = 1; i < n; i++) {
            term *= x[h];
            err -= term * outB[i];
        }
        sserr += w[h] * w[h] * err * err;
        const float var = y[h] - ymean;
        sstot += w[h] * w[h] * var * var;
    }
    *outDet = sstot > 0.000001f ? 1.0f - (sserr / sstot) : 1.0f;
    return true;
}
} // namespace

//------------------------------------------------------------------------------
PointerIdSet::PointerIdSet() {
    this->clear();
}

int
PointerIdSet::find(int64_t id) const {
    for (int i = 0; i < MaxIds; i++) {
        // The used flag has to be tested too, since free slots hold -1 and would otherwise match a
        // search for that id.
        if (this->used[i] && this->ids[i] == id) {
            return i;
        }
    }
    return -1;
}

void
PointerIdSet::add(int64_t id) {
    // Adding an id twice changes nothing, so it keeps its slot and its age.
    if (this->find(id) >= 0) {
        return;
    }
    // Takes the first free slot, so slot order says nothing about age; order does. Add 5 and 6,
    // remove 5, add 7: 7 lands in slot 0, yet oldest() finds 6 in slot 1.
    for (int i = 0; i < MaxIds; i++) {
        if (!this->used[i]) {
            this->used[i] = true;
            this->ids[i] = id;
            this->order[i] = this->nextOrder++;
            return;
        }
    }
    o_error("failed add id: %lld, id set full\n", (long long)id);
}

void
PointerIdSet::remove(int64_t id) {
    const int slot = this->find(id);
    if (slot >= 0) {
        this->used[slot] = false;
        this->ids[slot] = -1;
    }
}

bool
PointerIdSet::has(int64_t id) const {
    return this->find(id) >= 0;
}

int
PointerIdSet::count() const {
    int n = 0;
    for (int i = 0; i < MaxIds; i++) {
        n += this->used[i] ? 1 : 0;
    }
    return n;
}

// Meant for ids known to be in the set; the estimators test has() first. A missing id is an error
// here, whereas find just returns -1.
int
PointerIdSet::slotOf(int64_t id) const {
    const int slot = this->find(id);
    if (slot < 0) {
        o_error("id: %lld not found in set\n", (long long)id);
    }
    return slot;
}

int
PointerIdSet::oldest() const {
    int best = -1;
    for (int i = 0; i < MaxIds; i++) {
        if (this->used[i] && (best < 0 || this->order[i] < this->order[best])) {
            best = i;
        }
    }
    if (best < 0) {
        o_error("no id in set\n");
    }
    return best;
}

int
PointerIdSet::newest() const {
    int best = -1;
    for (int i = 0; i < MaxIds; i++) {
        if (this->used[i] && (best < 0 || this->order[i] > this->order[best])) {
            best = i;
        }
    }
    if (best < 0) {
        o_error("no id in set\n");
    }
    return best;
}

void
PointerIdSet::clear() {
    // nextOrder isn't reset, so ids added after a clear still continue the ascending count.
    for (int i = 0; i < MaxIds; i++) {
        this->ids[i] = -1;
        this->used[i] = false;
        this->order[i] = 0;
    }
}

//------------------------------------------------------------------------------
static void
storeSample(velocitySample& s, int64_t time, const PointerIdSet& ids, const Point* positions) {
    s.time = time;
    s.ids = ids;
    const int n = ids.count();
    for (int i = 0; i < n; i++) {
        s.positions[i] = positions[i];
    }
}

void
sampleRingStrategy::clear() {
    // Only sample 0 is emptied; the rest keep stale data. That is enough, because new samples
    // start at index 1 and a walk back from them stops at the empty set in 0.
    this->newest = 0;
    this->samples[0].ids.clear();
}

void
sampleRingStrategy::removePointers(const PointerIdSet& ids) {
    for (int i = 0; i < PointerIdSet::MaxIds; i++) {
        if (ids.used[i]) {
            // Removing the id from the newest sample alone hides its older ones too, since the
            // backward walks stop at the first sample that lacks it.
            this->samples[this->newest].ids.remove(ids.ids[i]);
        }
    }
}

void
sampleRingStrategy::addSample(int64_t time, const PointerIdSet& ids, const Point* positions) {
    // Steps round the ring, so once it is full each new sample overwrites the oldest.
    this->newest = (this->newest + 1) % HistorySize;
    storeSample(this->samples[this->newest], time, ids, positions);
}

//------------------------------------------------------------------------------
LeastSquaresVelocityTrackerStrategy::LeastSquaresVelocityTrackerStrategy(uint32_t degree_, Weighting weighting_)
: degree(degree_), weighting(weighting_) {
    this->clear();
}

float
LeastSquaresVelocityTrackerStrategy::chooseWeight(uint32_t index) const {
    const velocitySample& s = this->samples[index];
    switch (this->weighting) {
        case Delta: {
            if (index == this->newest) {
                return 1.0f;
            }
            const uint32_t next = (index + 1) % HistorySize;
            // Milliseconds until the following sample. Samples in quick succession count less: a
            // gap of 4 ms weighs 0.5 + 4 * 0.05 = 0.7, and from 10 ms on the weight is 1.
            const float gap = float(this->samples[next].time - s.time) * 0.001f;
            if (gap < 0.0f) {
                return 0.5f;
            }
            if (gap < 10.0f) {
                return 0.5f + gap * 0.05f;
            }
            return 1.0f;
        }
        case Central: {
            // Weighs by age in milliseconds and favours the middle: the newest sample gets 0.5,
            // ages from 10 to 50 get 1, and 55 gets 0.5 + 5 * 0.05 = 0.75. From 60 on it is 0.5
            // again.
            const float age = float(this->samples[this->newest].time - s.time) * 0.001f;
            if (age < 0.0f) {
                return 0.5f;
            }
            if (age < 10.0f) {
                return 0.5f + age * 0.05f;
            }
            if (age < 50.0f) {
                return 1.0f;
            }
            if (age < 60.0f) {
                return 0.5f + (60.0f - age) * 0.05f;
            }
            return 0.5f;
        }
        case Recent: {
            // Full weight up to 50 ms, then a linear drop: 75 ms gives 0.5 + 25 * 0.01 = 0.75, and
            // from 100 ms on it stays at 0.5.
            const float age = float(this->samples[this->newest].time - s.time) * 0.001f;
            if (age < 50.0f) {
                return 1.0f;
            }
            if (age < 100.0f) {
                return 0.5f + (100.0f - age) * 0.01f;
            }
            return 0.5f;
        }
        default:
            return 1.0f;
    }
}

bool
LeastSquaresVelocityTrackerStrategy::estimate(int64_t id, VelocityEstimate* out) const {
    *out = VelocityEstimate();
    float x[HistorySize], y[HistorySize], w[HistorySize], time[HistorySize];
    int m = 0;
    uint32_t index = this->newest;
    const velocitySample& newestSample = this->samples[this->newest];
    do {
        const velocitySample& s = this->samples[index];
        // A sample without the pointer ends its history, so movement from before it was lifted
        // isn't mixed in.
        if (!s.ids.has(id)) {
            break;
        }
        const int64_t age = (newestSample.time - s.time) * 1000;
        if (age > LsqHorizon) {
            break;
        }
        const Point& p = s.positions[s.ids.slotOf(id)];
        x[m] = p.x;
        y[m] = p.y;
        w[m] = this->chooseWeight(index);
        // Seconds before the newest sample, as a negative number: 20 ms back is -0.02. With the
        // newest at zero, the fitted constant is the position there and the linear coefficient is
        // the velocity there.
        time[m] = -float(age) * 1e-9f;
        // Steps back with a wrap from 0 to HistorySize - 1; the index is unsigned, so a plain
        // decrement at 0 would run out of range.
        index = (index == 0 ? HistorySize : index) - 1;
        m++;
    } while (m < HistorySize);
    if (m == 0) {
        return false;
    }
    uint32_t d = this->degree;
    // A polynomial of degree d needs d + 1 samples: degree 2 with two samples drops to a straight
    // line, and a single sample leaves only a position.
    if (d > uint32_t(m - 1)) {
        d = uint32_t(m - 1);
    }
    if (d >= 1) {
        float xdet, ydet;
        const int n = int(d) + 1;
        // Both axes must succeed. If either fails, the partly written result is wiped and the
        // position-only answer below is used.
        if (solveLeastSquares(time, x, w, m, n, out->xCoefficients, &xdet) &&
            solveLeastSquares(time, y, w, m, n, out->yCoefficients, &ydet)) {
            out->time = newestSample.time;
            out->degree = d;
            // The product of both fit values, so a poor fit on one axis lowers the whole.
            out->confidence = xdet * ydet;
            return true;
        }
        *out = VelocityEstimate();
    }
    // Entry 0 is the newest sample, where the walk began. Degree 0 tells velocity() that no speed
    // is known.
    out->xCoefficients[0] = x[0];
    out->yCoefficients[0] = y[0];
    out->time = newestSample.time;
    out->degree = 0;
    out->confidence = 1.0f;
    return true;
}

//------------------------------------------------------------------------------
IntegratingVelocityTrackerStrategy::IntegratingVelocityTrackerStrategy(uint32_t degree_)
: degree(degree_) {}

void
IntegratingVelocityTrackerStrategy::clear() {
    // The entries in states can stay: an id missing from this set goes through initState, which
    // overwrites them.
    this->ids.clear();
}

void
IntegratingVelocityTrackerStrategy::removePointers(const PointerIdSet& remove) {
    for (int i = 0; i < PointerIdSet::MaxIds; i++) {
        if (remove.used[i]) {
            this->ids.remove(remove.ids[i]);
        }
    }
}

void
IntegratingVelocityTrackerStrategy::addSample(int64_t time, const PointerIdSet& newIds, const Point* positions) {
    // walk the ids oldest first; the k-th id takes positions[k]
    PointerIdSet rest = newIds;
    int k = 0;
    while (rest.count() > 0) {
        const int slot = rest.oldest();
        const int64_t id = rest.ids[slot];
        rest.remove(id);
        state& s = this->states[id];
        if (this->ids.has(id)) {
            this->updateState(s, time, positions[k].x, positions[k].y);
        } else {
            this->initState(s, time, positions[k].x, positions[k].y);
        }
        k++;
    }
    // Replaces the set rather than merging, so a pointer absent from this sample starts afresh
    // when it returns.
    this->ids = newIds;
}

void
IntegratingVelocityTrackerStrategy::initState(state& s, int64_t time, float x, float y) const {
    s = state();
    s.lastTime = time;
    s.x = x;
    s.y = y;
}

void
IntegratingVelocityTrackerStrategy::updateState(state& s, int64_t time, float x, float y) const {
    // Samples 2 ms or less after the last accepted one are dropped whole. Position and time stay
    // as they were, so the next accepted sample measures across the full gap, and dt can't be zero
    // or negative.
    if (time <= s.lastTime + IntegratingMinDelta) {
        return;
    }
    const float dt = float(time - s.lastTime) * 1e-6f;
    s.lastTime = time;
    const float vx = (x - s.x) / dt;
    const float vy = (y - s.y) / dt;
    // The first measured speed is taken as it is; blending it with the initial state would drag it
    // down.
    if (s.degree == 0) {
        s.vx = vx;
        s.vy = vy;
        s.degree = 1;
    } else {
        // Smoothing factor with a 10 ms time constant: dt = 10 ms gives 0.5 and 30 ms gives 0.75,
        // so longer gaps trust the new measurement more.
        const float alpha = dt / (0.01f + dt);
        if (this->degree == 1) {
            s.vx += (vx - s.vx) * alpha;
            s.vy += (vy - s.vy) * alpha;
        } else {
            // Acceleration is the measured speed minus the filtered one, over dt. The filtered
            // speed then advances by the smoothed acceleration, not by the measurement itself.
            const float ax = (vx - s.vx) / dt;
            const float ay = (vy - s.vy) / dt;
            if (s.degree == 1) {
                s.ax = ax;
                s.ay = ay;
                s.degree = 2;
            } else {
                s.ax += (ax - s.ax) * alpha;
                s.ay += (ay - s.ay) * alpha;
            }
            s.vx += s.ax * dt * alpha;
            s.vy += s.ay * dt * alpha;
        }
    }
    s.x = x;
    s.y = y;
}

bool
IntegratingVelocityTrackerStrategy::estimate(int64_t id, VelocityEstimate* out) const {
    *out = VelocityEstimate();
    if (!this->ids.has(id)) {
        return false;
    }
    auto it = this->states.find(id);
    if (it == this->states.end()) {
        return false;
    }
    const state& s = it->second;
    out->time = s.lastTime;
    out->confidence = 1.0f;
    out->degree = s.degree;
    out->xCoefficients[0] = s.x;
    out->xCoefficients[1] = s.vx;
    // In a polynomial over time the squared term carries half the acceleration, hence the 0.5.
    out->xCoefficients[2] = s.ax * 0.5f;
    out->yCoefficients[0] = s.y;
    out->yCoefficients[1] = s.vy;
    out->yCoefficients[2] = s.ay * 0.5f;
    return true;
}

//------------------------------------------------------------------------------
bool
LegacyVelocityTrackerStrategy::estimate(int64_t id, VelocityEstimate* out) const {
    *out = VelocityEstimate();
    const velocitySample& newestSample = this->samples[this->newest];
    if (!newestSample.ids.has(id)) {
        return false;
    }
    uint32_t oldestIndex = this->newest;
    uint32_t numTouches = 1;
    do {
        const uint32_t nextOldest = (oldestIndex == 0 ? HistorySize : oldestIndex) - 1;
        const velocitySample& s = this->samples[nextOldest];
        // Stops at the first sample that lacks the pointer or is over 200 ms older than the
        // newest, leaving oldestIndex at the start of the usable run.
        if (!s.ids.has(id) || s.time < newestSample.time - LegacyHorizon) {
            break;
        }
        oldestIndex = nextOldest;
    } while (++numTouches < HistorySize);

    const velocitySample& oldest = this->samples[oldestIndex];
    const Point& oldestPos = oldest.positions[oldest.ids.slotOf(id)];
    float accumVx = 0.0f, accumVy = 0.0f;
    uint32_t index = oldestIndex;
    uint32_t samplesUsed = 0;
    int64_t lastDuration = 0;
    while (index != this->newest) {
        index = (index + 1) % HistorySize;
        const velocitySample& s = this->samples[index];
        const int64_t duration = (s.time - oldest.time) * 1000;
        // Speeds are measured from the oldest sample. Spans under 10 ms are left out, as small
        // position errors would blow up when divided by them.
        if (duration >= LegacyMinDuration) {
            const Point& p = s.positions[s.ids.slotOf(id)];
            const float scale = 1000000000.0f / float(duration);
            const float vx = (p.x - oldestPos.x) * scale;
            const float vy = (p.y - oldestPos.y) * scale;
            // Running average weighted by span; the first speed stands alone because lastDuration
            // is 0. With 100 at 10 ms and then 160 at 20 ms it gives (100 * 10 + 160 * 20) / 30 =
            // 140.
            accumVx = (accumVx * float(lastDuration) + vx * float(duration)) / float(duration + lastDuration);
            accumVy = (accumVy * float(lastDuration) + vy * float(duration)) / float(duration + lastDuration);
            lastDuration = duration;
            samplesUsed++;
        }
    }
    const Point& newestPos = newestSample.positions[newestSample.ids.slotOf(id)];
    out->time = newestSample.time;
    out->confidence = 1.0f;
    out->xCoefficients[0] = newestPos.x;
    out->yCoefficients[0] = newestPos.y;
    // Without a long enough span the degree stays 0, so only the position is reported.
    if (samplesUsed > 0) {
        out->xCoefficients[1] = accumVx;
        out->yCoefficients[1] = accumVy;
        out->degree = 1;
    }
    return true;
}

//------------------------------------------------------------------------------
static VelocityTrackerStrategy*
createStrategy(const char* name) {
    typedef LeastSquaresVelocityTrackerStrategy lsq;
    if (0 == std::strcmp(name, "lsq1")) return new lsq(1);
    if (0 == std::strcmp(name, "lsq2")) return new lsq(2);
    if (0 == std::strcmp(name, "lsq3")) return new lsq(3);
    if (0 == std::strcmp(name, "wlsq2-delta")) return new lsq(2, lsq::Delta);
    if (0 == std::strcmp(name, "wlsq2-central")) return new lsq(2, lsq::Central);
    if (0 == std::strcmp(name, "wlsq2-recent")) return new lsq(2, lsq::Recent);
    if (0 == std::strcmp(name, "int1")) return new IntegratingVelocityTrackerStrategy(1);
    if (0 == std::strcmp(name, "int2")) return new IntegratingVelocityTrackerStrategy(2);
    if (0 == std::strcmp(name, "legacy")) return new LegacyVelocityTrackerStrategy();
    return nullptr;
}

VelocityTracker::VelocityTracker(const char* strategyName) {
    this->strategy.reset(createStrategy(strategyName ? strategyName : ""));
    // The other methods use strategy without a null check, so a name that createStrategy doesn't
    // know is an error here.
    if (!this->strategy) {
        o_error("configure stragegy failed: %s\n", strategyName ? strategyName : "(null)");
    }
}

void
VelocityTracker::clear() {
    this->currentIds.clear();
    this->primaryPointer = -1;
    this->strategy->clear();
}

void
VelocityTracker::removePointers(const PointerIdSet& ids) {
    for (int i = 0; i < PointerIdSet::MaxIds; i++) {
        if (ids.used[i]) {
            this->currentIds.remove(ids.ids[i]);
        }
    }
    // currentIds has already been pruned above, so the successor is the oldest pointer that
    // remains, or -1 if none does.
    if (this->primaryPointer >= 0 && ids.has(this->primaryPointer)) {
        this->primaryPointer = this->currentIds.count() > 0 ? this->currentIds.ids[this->currentIds.oldest()] : -1;
    }
    this->strategy->removePointers(ids);
}

void
VelocityTracker::addSample(int64_t time, const PointerIdSet& ids, const Point* positions) {
    bool shared = false;
    for (int i = 0; i < PointerIdSet::MaxIds && !shared; i++) {
        // Must run before currentIds is replaced below. Only a pointer present in both samples can
        // have rested; an entirely new one doesn't trigger the clear.
        shared = ids.used[i] && this->currentIds.has(ids.ids[i]);
    }
    if (shared && time >= this->lastSampleTime + AssumePointerStoppedTime) {
        // the pointer rested: its history says nothing about the new motion
        this->strategy->clear();
    }
    this->lastSampleTime = time;
    this->currentIds = ids;
    // The primary pointer stays the same while it is still down; otherwise the oldest id of the
    // new sample takes over.
    if (this->primaryPointer < 0 || !ids.has(this->primaryPointer)) {
        this->primaryPointer = ids.count() > 0 ? ids.ids[ids.oldest()] : -1;
    }
    this->strategy->addSample(time, ids, positions);
}

void
VelocityTracker::addEvent(const InputEvent& event) {
    switch (event.Type) {
        case InputEvent::PanningStarted:
            // A new pan drops the samples of the one before, then adds its own first point like
            // the other cases.
            this->clear();
            // fall through
        case InputEvent::Panning:
        case InputEvent::PanningEnded: {
            PointerIdSet ids;
            // Pans are recorded under pointer id 0, so callers must ask for the velocity of id 0.
            ids.add(0);
            Point positions[PointerIdSet::MaxIds];
            positions[0] = event.TouchPosition[0];
            this->addSample(event.Time, ids, positions);
            break;
        }
        default:
            break;
    }
}

bool
VelocityTracker::velocity(int64_t id, float* vx, float* vy) const {
    VelocityEstimate e;
    // An estimate below degree 1 knows only a position. The outputs are then set to zero and false
    // is returned, so a caller can tell this from a measured speed of zero.
    if (this->strategy->estimate(id, &e) && e.degree >= 1) {
        *vx = e.xCoefficients[1];
        *vy = e.yCoefficients[1];
        return true;
    }
    *vx = 0.0f;
    *vy = 0.0f;
    return false;
}

bool
VelocityTracker::estimate(int64_t id, VelocityEstimate* out) const {
    return this->strategy->estimate(id, out);
}

} // namespace _priv
} // namespace Oryol
