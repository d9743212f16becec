#pragma once

// The knife base library in one include.

#include "knifebase/Any.h"
#include "knifebase/AutoQueue.h"
#include "knifebase/Base64.h"
#include "knifebase/File.h"
#include "knifebase/Path.h"
#include "knifebase/StringUtil.h"
#include "knifebase/Url.h"
#include "knifebase/Uuid.h"
