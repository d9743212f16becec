#pragma once

// Rewrites of a lens offset text for another frame layout, image size,
// accessory or orientation: text in, text out. A conversion that cannot
// apply gives the source text unchanged. `out` may be the same object as
// `src`.

#include <cstdint>
#include <string>
#include <vector>

namespace kor {

// Two-lens layout changes.
void halveOffsetHeight(const std::string& src, std::string& out);
void doubleOffsetHeight(const std::string& src, std::string& out);
void sideBySideToTopBottom(const std::string& src, std::string& out);
void topBottomToSideBySide(const std::string& src, std::string& out);

// Conversion by code (0..27; anything else copies the source).
void convertOffsetByType(const std::string& src, std::string& out, uint32_t code);
// Crop a centred cropWidth x cropHeight window of the reference size and
// scale it to the output size, per lens; shifts in reference pixels.
void convertOffset(const std::string& src, std::string& out, int refWidth, int refHeight, int cropWidth,
                   int cropHeight, int outWidth, int outHeight, float shiftX, float shiftY);
void convertOffsetWithShifts(const std::string& src, std::string& out, int refWidth, int refHeight, int cropWidth,
                             int cropHeight, int outWidth, int outHeight, std::vector<float> shiftX,
                             std::vector<float> shiftY);
// Wide-angle code table (0..16).
void convertWideOffsetByType(const std::string& src, std::string& out, uint32_t code);
// Turns a one-lens offset by 0, 90, 180 or -90 degrees about the image centre.
void alignOffsetForWideAngle(const std::string& src, std::string& out, float angleDegrees, int setVersion,
                             int updateRotations);
// Anchors a lens pair to the default rotations of its version while keeping
// the rotation between the lenses (mode 0: lens 0 anchored, 1: lens 1).
void rebaseLensRotations(const std::string& src, std::string& out, int mode);
void balanceLensRotations(const std::string& src, std::string& out);
void alignTwoLensOffset(const std::string& src, std::string& out, float angleDegrees, int swap);

}  // namespace kor
