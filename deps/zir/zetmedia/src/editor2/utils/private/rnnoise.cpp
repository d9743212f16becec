#include "editor2/utils/private/rnnoise.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kor {
namespace rnn {

// speexdsp's preprocessor already hands out the block before the one it is
// given (its overlap-add holds one frame back): that is the block latency.
struct DenoiseState {
  SpeexPreprocessState* speex = nullptr;
};

DenoiseState* rnnoise_create() {
  auto* state = new DenoiseState;
  state->speex = speex_preprocess_state_init(kFrameSize, 48000);
  int on = 1, off = 0;
  speex_preprocess_ctl(state->speex, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(state->speex, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(state->speex, SPEEX_PREPROCESS_SET_VAD, &off);
  speex_preprocess_ctl(state->speex, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  return state;
}

void rnnoise_destroy(DenoiseState* state) {
  if (!state) return;
  speex_preprocess_state_destroy(state->speex);
  delete state;
}

float rnnoise_process_frame(DenoiseState* state, float* out, const float* in) {
  spx_int16_t block[kFrameSize];
  for (int i = 0; i < kFrameSize; ++i) {
    block[i] = static_cast<spx_int16_t>(std::clamp(std::lrint(in[i]), -32768L, 32767L));
  }
  speex_preprocess_run(state->speex, block);
  for (int i = 0; i < kFrameSize; ++i) out[i] = block[i];
  return 0.f;
}

}  // namespace rnn
}  // namespace kor
