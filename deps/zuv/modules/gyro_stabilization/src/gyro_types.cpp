/*
 * Turns integer codes for gyro type, filter kind and stabilization mode into text, through three
 * independent switches that share no state. The returned pointers refer to string literals, so
 * they stay valid for the whole program and must not be freed or written to. Apart from the
 * fallback, each string repeats its enumerator letter for letter, odd spellings included, so
 * renaming an enumerator means editing its string by hand. A code without a case yields "Unknown",
 * never null.
 */
#include "gyro_stabilization/gyro_types.h"

namespace kor {
namespace Stabilizer {

// The parameter is a plain int32_t, so the compiler cannot warn about an enumerator that has no
// case; a new type reads as "Unknown" until one is added here.
const char* gyroTypeName(int32_t type)
{
    switch (type) {
    case KOR_UNKNOW: return "KOR_UNKNOW";
    case KOR_TUMI2_GYRO: return "KOR_TUMI2_GYRO";
    case KOR_TUMI1_IPHONE: return "KOR_TUMI1_IPHONE";
    case KOR_VELL_GYRO: return "KOR_VELL_GYRO";
    case KOR_STRATA_GYRO: return "KOR_STRATA_GYRO";
    case KOR_TUMI_E: return "KOR_TUMI_E";
    case KOR_WEARABLE: return "KOR_WEARABLE";
    case KOR_WEARABLE_B2I: return "KOR_WEARABLE_B2I";
    case KOR_KELO: return "KOR_KELO";
    case KOR_KELO_B2I: return "KOR_KELO_B2I";
    case KOR_KELO_3D: return "KOR_KELO_3D";
    case KOR_KESTRA7: return "KOR_KESTRA7";
    case KOR_SOREL_FISHEYE: return "KOR_SOREL_FISHEYE";
    case KOR_SOREL_WIDEANGLE: return "KOR_SOREL_WIDEANGLE";
    case KOR_SOREL_FISHEYE_REVERSE: return "KOR_SOREL_FISHEYE_REVERSE";
    case KOR_SOREL_WIDEANGLE_REVERSE: return "KOR_SOREL_WIDEANGLE_REVERSE";
    case KOR_STRATA_SINGLE: return "KOR_STRATA_SINGLE";
    case KOR_STRATA2_SINGLE: return "KOR_STRATA2_SINGLE";
    case KOR_STRATA2_STEADIX: return "KOR_STRATA2_STEADIX";
    case KOR_OSTRA: return "KOR_OSTRA";
    case KOR_MIRA_SINGLE: return "KOR_MIRA_SINGLE";
    case KOR_MIRA_SINGLE_FRONT: return "KOR_MIRA_SINGLE_FRONT";
    case KOR_MIRA_SINGLE_BACK: return "KOR_MIRA_SINGLE_BACK";
    case KOR_MIRA_SINGLE_BACK_Z90: return "KOR_MIRA_SINGLE_BACK_Z90";
    default: return "Unknown";
    }
}

const char* filterTypeName(int32_t kind)
{
    switch (kind) {
    // KOR_UNKNOWN has its own string, so a result of "Unknown" means the number matched no case at
    // all.
    case KOR_UNKNOWN: return "KOR_UNKNOWN";
    case KOR_MAHONY_FILTER: return "KOR_MAHONY_FILTER";
    case KOR_COMPLEMENT_FILTER: return "KOR_COMPLEMENT_FILTER";
    case KOR_MADGWICK_FILTER: return "KOR_MADGWICK_FILTER";
    case KOR_KALMAN_FILTER: return "KOR_KALMAN_FILTER";
    case KOR_CARDBOARD_EKF: return "KOR_CARDBOARD_EKF";
    case KOR_MIXED_FILTER: return "KOR_MIXED_FILTER";
    case KOR_AKF_FILTER: return "KOR_AKF_FILTER";
    case KOR_UKF_FILTER: return "KOR_UKF_FILTER";
    case KOR_BATCH_OPTIMIZE: return "KOR_BATCH_OPTIMIZE";
    case KOR_BLOCK_OPTIMIZE: return "KOR_BLOCK_OPTIMIZE";
    case KOR_BRUTE_INTEGRATE: return "KOR_BRUTE_INTEGRATE";
    default: return "Unknown";
    }
}

const char* stabTypeName(int32_t type)
{
    switch (type) {
    case kStabOff: return "kStabOff";
    case kStill: return "kStill";
    case kZDirectional: return "kZDirectional";
    case kFullDirectional: return "kFullDirectional";
    case kFreeFootage: return "kFreeFootage";
    case kBulletTime: return "kBulletTime";
    case kBulletTime_Offline: return "kBulletTime_Offline";
    case kBulletTimeZDirectional: return "kBulletTimeZDirectional";
    case kBulletTimeZippa: return "kBulletTimeZippa";
    case kStabOffWIthGravityAdjust: return "kStabOffWIthGravityAdjust";
    case kStabHyperlapse: return "kStabHyperlapse";
    default: return "Unknown";
    }
}

}  // namespace Stabilizer
}  // namespace kor
