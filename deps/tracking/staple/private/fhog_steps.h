#pragma once

// The steps of the FHOG computation, on column-major float planes (row y,
// column x at x * h + y; cell row i, column j at j * hb + i).

namespace bva {

// Gradient of the strongest of `planes` colour planes per pixel: magnitude M
// and direction O in [0, 2 pi) from the +x axis towards +y (down).
void gradientMagnitudeOrientation(const float* image, float* magnitude, float* orientation, int h, int w,
                                  int planes);

// Raw orientation histograms: `bins` planes of (h / cell) x (w / cell) cells,
// spatially interpolated between cell centres, border cells compensated by
// 8/7. `histogram` must hold bins * cells + 2 zeroed floats.
void orientationHistograms(const float* magnitude, const float* orientation, float* histogram, int h, int w,
                           int cell, int bins);

// The (hb + 1) x (wb + 1) grid of inverse block energies from the folded
// histogram (`bins` planes); the outer ring copies the nearest inner value.
void blockNormalization(const float* histogram, float* norm, int bins, int hb, int wb, int cell);

// Per-plane mode (energy false): each of `planes` input planes becomes one
// output plane, 0.5 x the sum of its four truncated normalisations. Energy
// mode: four output planes, 0.2357 x the truncated values summed over planes.
void clippedBlockSums(float* out, const float* histogram, const float* norm, int hb, int wb, int planes,
                      float clip, bool energy);

// The 32 FHOG planes (sensitive, insensitive, energy, one zero plane) of
// (h / cell) x (w / cell) cells.
void fhogPlanes(const float* magnitude, const float* orientation, float* planes, int h, int w, int cell,
                int orientations, float clip);

// The arc-cosine table at index 0 (valid indices -10010 to 10009: entry i is
// acos(i / 10000) inside -10000..9999, pi below and 0 above).
const float* arccosLookup();

}  // namespace bva
