#pragma once

// Compiles the programs a player's first frames need while the render loop
// starts, under one resource label. The engine hands out the cached shader
// whenever a setup with the same name is created again, so projection
// objects, filters and colour converters made later reuse them.
//
//   ShaderCacher cache;
//   cache.appContext_ = context;   // after Gfx::Setup, on the render thread
//   cache.MakeShaderCache();
//   ...
//   cache.Release();               // before Gfx::Discard

#include <string>
#include <vector>

#include "Resource/ResourceLabel.h"

namespace Oryol {
class AppContext;
class Gfx;
}  // namespace Oryol

namespace zetrender {

class ShaderCacher {
 public:
  // The cached programs, in creation order.
  static const std::vector<std::string>& ProgramNames();

  void MakeShaderCache();
  // Destroys the cached shaders; again, or before building, does nothing.
  void Release();
  Oryol::ResourceLabel GetLabel() const { return label_; }

  Oryol::AppContext* appContext_ = nullptr;

 private:
  Oryol::Gfx* gfx() const;

  Oryol::ResourceLabel label_;
};

}  // namespace zetrender
