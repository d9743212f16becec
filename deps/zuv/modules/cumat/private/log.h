#pragma once

#include "llog/llog.h"

// One error line of the program log, naming the reporting function.
#define CUMAT_ERROR(reporter) ::LogMessage(LLOG_FILE, reporter, __LINE__, ::ERROR).stream()
