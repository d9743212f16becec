#pragma once

// The raw tone table lives with the common raw operations.
#include "isp/common/GammaLut.h"
