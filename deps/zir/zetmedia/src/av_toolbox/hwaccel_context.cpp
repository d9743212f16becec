/*
 * Holds its own counted reference to a frames context until destruction; null stays null.
 */
#include "av_toolbox/hwaccel_context.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace kor {

HwaccelContext::HwaccelContext(AVBufferRef* frames_ctx) : frames_ctx_(frames_ctx ? av_buffer_ref(frames_ctx) : nullptr) {}

HwaccelContext::~HwaccelContext() { av_buffer_unref(&frames_ctx_); }

}  // namespace kor
