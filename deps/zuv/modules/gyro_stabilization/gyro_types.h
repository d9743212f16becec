// Gyro sample record and the enumerations shared by the gyro code.
#pragma once

#include <cstdint>

namespace kor {
namespace Stabilizer {

// One inertial sample: accelerometer, angular rate (rad/s), an auxiliary
// vector carried along, and the time in seconds on the asset's gyro clock.
// Ten doubles in this order; sample lists are contiguous arrays of them.
struct GyroSample {
    double acc[3] = {0, 0, 0};
    double rate[3] = {0, 0, 0};
    double aux[3] = {0, 0, 0};
    double time = 0;
};
static_assert(sizeof(GyroSample) == 10 * sizeof(double), "GyroSample is ten packed doubles");

// Sensor layout of a camera model. Values without an enumerator are valid.
enum GYROTYPE : int32_t {
    KOR_UNKNOW = -1,
    KOR_TUMI2_GYRO = 0,
    KOR_TUMI1_IPHONE = 1,
    KOR_VELL_GYRO = 2,
    KOR_STRATA_GYRO = 3,
    KOR_TUMI_E = 4,
    KOR_WEARABLE = 6,
    KOR_WEARABLE_B2I = 7,
    KOR_WEARABLE_Z90 = 7,
    KOR_KELO = 8,
    KOR_KELO_B2I = 9,
    KOR_KELO_3D = 10,
    KOR_KESTRA7 = 16,
    KOR_SOREL_FISHEYE = 17,
    KOR_SOREL_WIDEANGLE = 18,
    KOR_SOREL_FISHEYE_REVERSE = 19,
    KOR_SOREL_WIDEANGLE_REVERSE = 20,
    KOR_STRATA_SINGLE = 21,
    KOR_STRATA2_SINGLE = 23,
    KOR_STRATA2_STEADIX = 24,
    KOR_OSTRA = 25,
    KOR_MIRA_SINGLE = 125,
    KOR_MIRA_SINGLE_FRONT = 128,
    KOR_MIRA_SINGLE_BACK = 129,
    KOR_MIRA_SINGLE_BACK_Z90 = 130,
};

// Orientation filter kind.
enum FILTERTYPE : int32_t {
    KOR_UNKNOWN = -1,
    KOR_MAHONY_FILTER = 0,
    KOR_COMPLEMENT_FILTER = 1,
    KOR_MADGWICK_FILTER = 2,
    KOR_KALMAN_FILTER = 3,
    KOR_CARDBOARD_EKF = 4,
    KOR_MIXED_FILTER = 5,
    KOR_AKF_FILTER = 6,
    KOR_UKF_FILTER = 7,
    KOR_BATCH_OPTIMIZE = 8,
    KOR_BLOCK_OPTIMIZE = 9,
    KOR_BRUTE_INTEGRATE = 10,
};

// Stabilization type chosen by the user.
enum STABTYPE : int32_t {
    kStabOff = -1,
    kStill = 0,
    kZDirectional = 1,
    kFullDirectional = 2,
    kFreeFootage = 4,
    kBulletTime = 5,
    kBulletTime_Offline = 6,
    kBulletTimeZDirectional = 7,
    kBulletTimeZippa = 9,
    kStabOffWIthGravityAdjust = 10,
    kStabHyperlapse = 13,
};

// Text forms; a value without an enumerator gives "Unknown". The shared
// value 7 of the gyro types reads "KOR_WEARABLE_B2I".
const char* gyroTypeName(int32_t type);
const char* filterTypeName(int32_t kind);
const char* stabTypeName(int32_t type);

}  // namespace Stabilizer
}  // namespace kor
