// Velocity strategies: the integrating filter, the least-squares fit
// against an independent reference, weights, horizons and id sets.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "Input/InputEvent.h"
#include "Input/private/velocityTracker.h"

using namespace Oryol;
using namespace Oryol::_priv;

namespace {

// Feeds one sample of pointer 0, time in microseconds. The position goes in pos[0] because a sole
// id takes slot 0 of the set.
void addPoint(VelocityTracker& t, int64_t timeUs, float x, float y) {
    PointerIdSet ids;
    ids.add(0);
    Point pos[PointerIdSet::MaxIds];
    pos[0] = Point(x, y);
    t.addSample(timeUs, ids, pos);
}

/// reference: weighted least squares by solving the normal equations in
/// double precision (Gaussian elimination), independent of the tracker's QR
std::vector<double> referenceFit(const std::vector<double>& t, const std::vector<double>& v, int n) {
    // Augmented matrix: columns 0 to n-1 hold the sums of t^(i+j), column n the sums of v*t^i.
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (size_t h = 0; h < t.size(); h++) {
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                a[i][j] += std::pow(t[h], i + j);
            }
            a[i][n] += v[h] * std::pow(t[h], i);
        }
    }
    // Forward elimination without row swaps. The pivots stay positive as long as t has at least n
    // distinct times; with fewer, a division by zero can occur.
    for (int c = 0; c < n; c++) {
        for (int r = c + 1; r < n; r++) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k <= n; k++) {
                a[r][k] -= f * a[c][k];
            }
        }
    }
    std::vector<double> b(n);
    // Back substitution runs from the last row up, since row i needs the coefficients above i.
    // b[i] belongs to t^i.
    for (int i = n - 1; i >= 0; i--) {
        double s = a[i][n];
        for (int k = i + 1; k < n; k++) {
            s -= a[i][k] * b[k];
        }
        b[i] = s / a[i][i];
    }
    return b;
}

} // namespace

TEST(VelocityTracker, NoOrOneSampleGivesNoVelocity) {
    for (const char* name : {"lsq2", "int2", "legacy"}) {
        VelocityTracker t(name);
        // Start values other than 0 show that a failed call still writes zeros.
        float vx = 1, vy = 1;
        EXPECT_FALSE(t.velocity(0, &vx, &vy)) << name;
        EXPECT_EQ(vx, 0.0f);
        EXPECT_EQ(vy, 0.0f);
        addPoint(t, 1000, 10, 10);
        EXPECT_FALSE(t.velocity(0, &vx, &vy)) << name;
        EXPECT_EQ(vx, 0.0f);
    }
}

TEST(VelocityTracker, Int2TwoSamplesAndTheTwoMsGate) {
    VelocityTracker t("int2");
    addPoint(t, 100000, 10, 20);
    addPoint(t, 101500, 99, 99);  // within 2 ms: dropped
    addPoint(t, 116000, 26, 12);
    VelocityEstimate e;
    ASSERT_TRUE(t.estimate(0, &e));
    EXPECT_EQ(e.degree, 1u);
    float vx, vy;
    ASSERT_TRUE(t.velocity(0, &vx, &vy));
    // The step is taken from the first to the third point: 16 units in 16 ms is 1000 per second,
    // and -8 units is -500. Had the dropped point counted, both numbers would differ.
    EXPECT_NEAR(vx, 16.0f / 0.016f, 0.01f);
    EXPECT_NEAR(vy, -8.0f / 0.016f, 0.01f);
}

TEST(VelocityTracker, RestOfFortyMsForgetsHistory) {
    VelocityTracker t("int2");
    addPoint(t, 0, 0, 0);
    addPoint(t, 16000, 16, 0);
    // The first two points alone would give 1000 per second. A gap of exactly 40 ms (56000 -
    // 16000) already counts as rest, so one sample remains and no velocity comes out.
    addPoint(t, 56000, 16, 0);  // 40 ms later: strategy cleared, state re-initialised
    float vx, vy;
    EXPECT_FALSE(t.velocity(0, &vx, &vy));
}

TEST(VelocityTracker, LeastSquaresMatchesReference) {
    LeastSquaresVelocityTrackerStrategy lsq(2);
    const int64_t times[] = {0, 8000, 17000, 24000, 33000, 41000};
    std::vector<double> ts, xs, ys;
    for (int64_t tm : times) {
        const double s = tm * 1e-6;
        // The modulo term shifts x by 0.2 at 8, 17 and 41 ms and by 0 at the other times, so the
        // points miss an exact parabola and the fit has a real residual to minimise.
        const float x = float(5.0 + 300.0 * s + 2000.0 * s * s + (tm % 3000) * 1e-4);
        const float y = float(-40.0 * s + 7.0);
        PointerIdSet ids;
        ids.add(0);
        Point pos[PointerIdSet::MaxIds];
        pos[0] = Point(x, y);
        lsq.addSample(tm, ids, pos);
        // Times are relative to the newest sample, as in the estimate: 33000 becomes -0.008 s and
        // 41000 becomes 0. Coefficient 0 is therefore the position at the newest sample.
        ts.push_back(-(41000 - tm) * 1e-6);
        xs.push_back(x);
        ys.push_back(y);
    }
    VelocityEstimate e;
    ASSERT_TRUE(lsq.estimate(0, &e));
    EXPECT_EQ(e.degree, 2u);
    EXPECT_EQ(e.time, 41000);
    const auto bx = referenceFit(ts, xs, 3);
    const auto by = referenceFit(ts, ys, 3);
    for (int i = 0; i < 3; i++) {
        // The absolute part of the margin matters for y, a straight line whose quadratic
        // coefficient is close to 0, where a relative margin would shrink to nothing.
        EXPECT_NEAR(e.xCoefficients[i], bx[i], std::fabs(bx[i]) * 1e-3 + 1e-2) << i;
        EXPECT_NEAR(e.yCoefficients[i], by[i], std::fabs(by[i]) * 1e-3 + 1e-2) << i;
    }
    EXPECT_GT(e.confidence, 0.99f);
}

TEST(VelocityTracker, LeastSquaresHorizonAndDegenerateTimes) {
    {
        // a sample exactly 300 ms old is used, one just older is not
        LeastSquaresVelocityTrackerStrategy lsq(1);
        PointerIdSet ids;
        // Id 7 still has its position in pos[0]: positions are indexed by slot, not by id.
        ids.add(7);
        Point pos[PointerIdSet::MaxIds];
        pos[0] = Point(0, 0);
        lsq.addSample(0, ids, pos);
        pos[0] = Point(30, 0);
        lsq.addSample(300000, ids, pos);
        VelocityEstimate e;
        ASSERT_TRUE(lsq.estimate(7, &e));
        EXPECT_EQ(e.degree, 1u);
        // 30 units in 0.3 s make 100 per second, which needs both samples.
        EXPECT_NEAR(e.xCoefficients[1], 100.0f, 0.01f);

        LeastSquaresVelocityTrackerStrategy lsq2(1);
        pos[0] = Point(0, 0);
        lsq2.addSample(0, ids, pos);
        pos[0] = Point(30, 0);
        lsq2.addSample(300001, ids, pos);
        ASSERT_TRUE(lsq2.estimate(7, &e));
        // With one sample left inside the horizon the degree falls to 0, and coefficient 0 is that
        // sample's x.
        EXPECT_EQ(e.degree, 0u);
        EXPECT_EQ(e.xCoefficients[0], 30.0f);
        EXPECT_FALSE(lsq2.estimate(8, &e));
    }
    {
        // equal times: the fit fails, the position is reported
        LeastSquaresVelocityTrackerStrategy lsq(2);
        PointerIdSet ids;
        ids.add(0);
        Point pos[PointerIdSet::MaxIds];
        // Three samples would be enough for degree 2 if their times differed. The x values 0, 1, 2
        // make the newest one recognisable in the result.
        for (int i = 0; i < 3; i++) {
            pos[0] = Point(float(i), 2.0f);
            lsq.addSample(5000, ids, pos);
        }
        VelocityEstimate e;
        ASSERT_TRUE(lsq.estimate(0, &e));
        EXPECT_EQ(e.degree, 0u);
        EXPECT_EQ(e.confidence, 1.0f);
        EXPECT_EQ(e.xCoefficients[0], 2.0f);
    }
}

TEST(VelocityTracker, Weights) {
    // olderUs is the age of the older sample against the newest: 5000 places it at 95000 when the
    // newest is at 100000.
    struct Case { LeastSquaresVelocityTrackerStrategy::Weighting w; int64_t olderUs; float expect; };
    const Case cases[] = {
        {LeastSquaresVelocityTrackerStrategy::Central, 5000, 0.75f},
        {LeastSquaresVelocityTrackerStrategy::Central, 55000, 0.75f},
        {LeastSquaresVelocityTrackerStrategy::Recent, 75000, 0.75f},
        {LeastSquaresVelocityTrackerStrategy::Delta, 4000, 0.7f},
        {LeastSquaresVelocityTrackerStrategy::None, 4000, 1.0f},
    };
    for (const Case& c : cases) {
        LeastSquaresVelocityTrackerStrategy lsq(2, c.w);
        PointerIdSet ids;
        ids.add(0);
        Point pos[PointerIdSet::MaxIds];
        lsq.addSample(100000 - c.olderUs, ids, pos);  // ring index 1
        lsq.addSample(100000, ids, pos);              // ring index 2, newest
        // chooseWeight takes a ring index, and the first sample lands at 1, so this asks for the
        // weight of the older sample.
        EXPECT_NEAR(lsq.chooseWeight(1), c.expect, 1e-5f) << int(c.w) << " " << c.olderUs;
    }
}

TEST(VelocityTracker, LegacyAveragesOverTenMsSpans) {
    VelocityTracker t("legacy");
    addPoint(t, 0, 0, 0);
    addPoint(t, 5000, 1, 0);    // under 10 ms from the oldest: skipped
    addPoint(t, 20000, 4, 2);
    float vx, vy;
    ASSERT_TRUE(t.velocity(0, &vx, &vy));
    // From the oldest point, 4 and 2 units in 20 ms give 200 and 100. The skipped point would also
    // give 200 in x (1 unit in 5 ms) but 0 in y, so vy is the check that reveals the skip.
    EXPECT_NEAR(vx, 200.0f, 0.01f);
    EXPECT_NEAR(vy, 100.0f, 0.01f);
}

TEST(VelocityTracker, PointerIdSetOrder) {
    PointerIdSet s;
    s.add(5);
    s.add(9);
    // Adding an id that is present changes nothing: 5 keeps slot 0, 9 keeps slot 1 and the count
    // stays 2.
    s.add(5);
    EXPECT_EQ(s.count(), 2);
    s.remove(5);
    s.add(3);  // takes the freed lowest slot but is the newest
    EXPECT_EQ(s.slotOf(3), 0);
    // oldest() and newest() answer slots, which then index ids. Age is kept apart from slot order,
    // so slot 1 is the oldest here.
    EXPECT_EQ(s.ids[s.oldest()], 9);
    EXPECT_EQ(s.ids[s.newest()], 3);
}

TEST(VelocityTracker, AddEventUsesPanEventsOnly) {
    VelocityTracker t("int2");
    InputEvent e(0);
    e.Type = InputEvent::PanningStarted;
    t.addEvent(e);
    e.Type = InputEvent::MouseMove;  // ignored
    e.Time = 8000;
    e.TouchPosition[0] = glm::vec2(500, 500);
    t.addEvent(e);
    e.Type = InputEvent::Panning;
    e.Time = 10000;
    e.TouchPosition[0] = glm::vec2(10, 0);
    t.addEvent(e);
    float vx, vy;
    ASSERT_TRUE(t.velocity(0, &vx, &vy));
    // 10 units in the 10 ms since the pan start. A mouse position of 500 taken in between would
    // change the result.
    EXPECT_NEAR(vx, 1000.0f, 0.01f);
    // a new pan start forgets the previous one
    e.Type = InputEvent::PanningStarted;
    // Only 10 ms after the last pan event, well below the 40 ms rest, so the event type must cause
    // the reset.
    e.Time = 20000;
    t.addEvent(e);
    EXPECT_FALSE(t.velocity(0, &vx, &vy));
}

TEST(VelocityTrackerDeathTest, UnknownStrategyIsFatal) {
    // The death test matches this text against the error output, so it has to follow the tracker's
    // message letter for letter.
    EXPECT_DEATH(VelocityTracker("lsq9"), "configure stragegy failed: lsq9");
}
