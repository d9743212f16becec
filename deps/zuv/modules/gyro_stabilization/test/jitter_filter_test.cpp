#include "gyro_stabilization/jitter_filter.h"

#include "synthetic_gyro.h"

#include <gtest/gtest.h>

using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;
using kor::test::makeSample;

namespace {
GyroSample withRate(double rx, double t, double acc = 1)
{
    GyroSample s = makeSample(Vector3d(acc, 2 * acc, 3 * acc), Vector3d(rx, 0, 0), t);
    s.aux[0] = 10 * acc;
    return s;
}

// Output of the filter for the third of three samples with these x rates.
GyroSample middleOf(double r0, double r1, double r2)
{
    kor::JitterFilter jf;
    GyroSample out;
    jf.filter(withRate(r0, 0, 1), out);
    jf.filter(withRate(r1, 1, 2), out);
    jf.filter(withRate(r2, 2, 5), out);
    return out;
}
}  // namespace

TEST(JitterFilter, OutputLagsOneSample)
{
    kor::JitterFilter jf;
    GyroSample out;
    EXPECT_TRUE(jf.filter(withRate(1, 0.1), out));
    EXPECT_EQ(out.time, 0.1);
    EXPECT_TRUE(jf.filter(withRate(2, 0.2), out));
    EXPECT_EQ(out.time, 0.2);
    EXPECT_TRUE(jf.filter(withRate(3, 0.3), out));
    EXPECT_EQ(out.time, 0.2);  // the second sample again
    EXPECT_EQ(out.rate[0], 2);
    GyroSample same = withRate(4, 0.4);
    EXPECT_TRUE(jf.filter(same, same));  // in and out may be one record
    EXPECT_EQ(same.time, 0.3);
    jf.clear();
    EXPECT_TRUE(jf.filter(withRate(9, 1.0), out));
    EXPECT_EQ(out.time, 1.0);
    EXPECT_TRUE(jf.filter(withRate(8, 1.1), out));
    EXPECT_EQ(out.time, 1.1);
}

TEST(JitterFilter, SpikeThreshold)
{
    // Deviations of 15 and 30 rad/s along one axis: exactly 450, no spike.
    EXPECT_EQ(middleOf(0, 15, -15).rate[0], 15);
    // Opposite deviations: no spike.
    EXPECT_EQ(middleOf(0, 40, 80).rate[0], 40);
    // Slightly more than 450: replaced by the neighbours' mean, own time.
    const GyroSample spike = middleOf(0, 15, -15.001);
    EXPECT_EQ(spike.rate[0], -15.001 * 0.5);
    EXPECT_EQ(spike.acc[0], 3);
    EXPECT_EQ(spike.acc[2], 9);
    EXPECT_EQ(spike.aux[0], 30);
    EXPECT_EQ(spike.time, 1);
}
