#pragma once

// What the two optical-flow stitch objects share besides their map
// textures: the stitcher made from their parameter record, their program
// tables, and the end of every frame update.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "Gfx/ShaderSetup.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

class DynamicStitcher;
class FlowStitchMaps;
class FrameTextureData;

// Writes the four columns of `m` into block rows first .. first + 3.
void PutMatrix(glm::vec4* block, int first, const glm::mat4& m);
// The stabilizer's rotation for this draw: a new one for a new frame or
// new stabilizer data, else `previous`; the identity with stabilization off.
glm::mat4 FrameStabilizerMatrix(SphericalRenderObject& object, uint8_t frameUpdated, const glm::mat4& previous);
// The stitcher for the record's lens model, map size, blend angle and
// acceleration flags, with its stabilization flag and debug option set.
std::shared_ptr<DynamicStitcher> MakeStitcher(const FisheyeRenderParams& params);
// What StitchFrame did with a frame.
enum class StitchResult { kStitched, kFailed, kOtherType };
// Hands the object's stabilizer (with stabilization on) and its steadix
// flag to `stitcher`, then stitches `frame` as `type` asks: 2 a frame of a
// sequence, 1 a frame on its own; any other type stitches nothing.
StitchResult StitchFrame(SphericalRenderObject& object, DynamicStitcher& stitcher, int type,
                         const std::shared_ptr<FrameTextureData>& frame, double time);
// StitchFrame's set-up ahead of the first frame, while it is decoded: the
// object's stabilizer and steadix flag handed over as StitchFrame does, and
// the stitcher's blender and Steadix set-up made for host frames of
// frameWidth x frameHeight in one picture, as `type` will stitch them.
void StitchAhead(SphericalRenderObject& object, DynamicStitcher& stitcher, int type, int64_t frameWidth,
                 int64_t frameHeight);
// Whether `frame` is the one stitched ahead of its draw (`ahead` then
// forgets it).
bool TakeStitchedAhead(std::weak_ptr<FrameTextureData>& ahead, const std::shared_ptr<FrameTextureData>& frame);
// Loads the colour adjustment map once while colour adjustment is on (from
// the stitcher, when there is one), binds the maps (those but the alpha map
// in `stage`) and releases the frame's CPU images. False when the colour
// map does not fit.
bool FinishMapUpdate(TextureRenderObject& object, FlowStitchMaps& maps, bool colorAdjust, DynamicStitcher* stitcher,
                     const FisheyeRenderParams& params, int stage, FrameTextureData& frame, bool processed);

}  // namespace zetrender
