/*
 * Pins the memory layout of a gyro sample and the texts returned for numeric type codes, including
 * codes without a name.
 */
#include "gyro_stabilization/gyro_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

using namespace kor::Stabilizer;

TEST(GyroTypes, SampleIsTenDoublesInRecordOrder)
{
    GyroSample s;
    s.acc[0] = 1;
    s.rate[0] = 4;
    s.aux[0] = 7;
    s.time = 10;
    // Each group's first element is set, so hits at 0, 3, 6 and 9 show that the groups follow one
    // another without padding.
    const double* raw = reinterpret_cast<const double*>(&s);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], 4);
    EXPECT_EQ(raw[6], 7);
    EXPECT_EQ(raw[9], 10);
}

TEST(GyroTypes, TextForms)
{
    EXPECT_STREQ(gyroTypeName(7), "KOR_WEARABLE_B2I");
    EXPECT_STREQ(gyroTypeName(KOR_WEARABLE_Z90), "KOR_WEARABLE_B2I");
    EXPECT_STREQ(gyroTypeName(-1), "KOR_UNKNOW");
    EXPECT_STREQ(gyroTypeName(130), "KOR_MIRA_SINGLE_BACK_Z90");
    EXPECT_STREQ(filterTypeName(-1), "KOR_UNKNOWN");
    EXPECT_STREQ(filterTypeName(10), "KOR_BRUTE_INTEGRATE");
    EXPECT_STREQ(stabTypeName(13), "kStabHyperlapse");
    EXPECT_STREQ(stabTypeName(-1), "kStabOff");
    // Unlike -1, which has its own text, gaps and out-of-range codes share one fallback.
    for (int v : {5, 11, 15, 22, 26, 124, 126, 127, 131, -2})
        EXPECT_STREQ(gyroTypeName(v), "Unknown") << v;
    for (int v : {11, -2, 100}) EXPECT_STREQ(filterTypeName(v), "Unknown") << v;
    for (int v : {3, 8, 11, 12, 14, -2}) EXPECT_STREQ(stabTypeName(v), "Unknown") << v;
}
