#pragma once

// The voice denoiser's calls, in the shape of rnnoise's API: fixed blocks
// of 480 samples at 48000 Hz, float values in the 16-bit range, and one
// block of latency (a block's output is the block before it).
//
// rnnoise itself is not available here; the blocks go through speexdsp's
// noise suppressor instead.

namespace kor {
namespace rnn {

struct DenoiseState;

constexpr int kFrameSize = 480;

DenoiseState* rnnoise_create();
void rnnoise_destroy(DenoiseState* state);
// Denoises `in` (kFrameSize samples) into `out` (may be the same buffer);
// returns the voice probability of the block (always 0 here).
float rnnoise_process_frame(DenoiseState* state, float* out, const float* in);

}  // namespace rnn
}  // namespace kor
