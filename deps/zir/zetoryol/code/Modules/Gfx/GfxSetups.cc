//------------------------------------------------------------------------------
//  GfxSetups.cc
//  Factories of the setup records.
//------------------------------------------------------------------------------
#include "Gfx/GfxSetup.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "Gfx/TextureSetup.h"
#include "Core/Assertion.h"

namespace Oryol {

//------------------------------------------------------------------------------
//  GfxSetup, DisplayAttrs
//------------------------------------------------------------------------------
GfxSetup::GfxSetup() : Title("Oryol") {
    // The loop variable is a reference, so the writes reach the array itself, which would
    // otherwise hold indeterminate values.
    for (int32_t& size : this->ResourcePoolSize) {
        size = 128;
    }
}

// Settings that are not passed in keep the class defaults, so a plain window has one sample and a
// swap interval of 1.
GfxSetup
GfxSetup::Window(int width, int height, const String& title) {
    GfxSetup setup;
    setup.Width = width;
    setup.Height = height;
    setup.Title = title;
    setup.Windowed = true;
    return setup;
}

// Builds on Window and then turns its Windowed flag off, so the assignment has to follow the call.
GfxSetup
GfxSetup::Fullscreen(int width, int height, const String& title) {
    GfxSetup setup = Window(width, height, title);
    setup.Windowed = false;
    return setup;
}

GfxSetup
GfxSetup::WindowMSAA4(int width, int height, const String& title) {
    GfxSetup setup = Window(width, height, title);
    setup.SampleCount = 4;
    return setup;
}

// Goes through Fullscreen and from there through Window, so a change to either also shows up here.
GfxSetup
GfxSetup::FullscreenMSAA4(int width, int height, const String& title) {
    GfxSetup setup = Fullscreen(width, height, title);
    setup.SampleCount = 4;
    return setup;
}

// The result still counts as windowed; IsOffscreen is what tells it apart from an ordinary 2x2
// window.
GfxSetup
GfxSetup::Offscreen(QOpenGLContext* shareContext) {
    GfxSetup setup;
    setup.Width = 2;
    setup.Height = 2;
    setup.Windowed = true;
    setup.Offscreen_ = true;
    setup.Title = String();
    setup.ShareContext = shareContext;
    return setup;
}

// Copies field by field. Settings without a display counterpart, such as the pool sizes and the
// offscreen flag, are dropped.
DisplayAttrs
DisplayAttrs::FromSetup(const GfxSetup& setup) {
    DisplayAttrs attrs;
    attrs.WindowWidth = setup.Width;
    attrs.WindowHeight = setup.Height;
    // Window and framebuffer get the same size because the pixel ratio is set to 1.0 below: a
    // setup of 640 by 400 gives 640 by 400 for both. Another ratio would need other numbers here.
    attrs.FramebufferWidth = setup.Width;
    attrs.FramebufferHeight = setup.Height;
    attrs.ColorPixelFormat = setup.ColorFormat;
    attrs.DepthPixelFormat = setup.DepthFormat;
    attrs.SampleCount = setup.SampleCount;
    attrs.Windowed = setup.Windowed;
    attrs.SwapInterval = setup.SwapInterval;
    attrs.WindowTitle = setup.Title;
    attrs.DevicePixelRatio = 1.0;
    return attrs;
}

//------------------------------------------------------------------------------
//  MeshSetup
//------------------------------------------------------------------------------
MeshSetup
MeshSetup::FromFile(const class Locator& loc, Id placeholder) {
    // No vertex or index counts are set, as the contents are to come from the file.
    MeshSetup setup;
    setup.VertexUsage = Usage::Immutable;
    setup.IndexUsage = Usage::Immutable;
    // The member Locator hides the type of the same name inside the class, which is why the
    // parameter is declared with the word class.
    setup.Locator = loc;
    setup.Placeholder = placeholder;
    setup.setupFromFile = true;
    return setup;
}

// Sets just the usages and the source flag. Counts, layout and offsets keep their defaults until
// the caller fills them in on the returned record.
MeshSetup
MeshSetup::FromData(Usage::Code vertexUsage, Usage::Code indexUsage) {
    MeshSetup setup;
    setup.VertexUsage = vertexUsage;
    setup.IndexUsage = indexUsage;
    setup.setupFromData = true;
    return setup;
}

// Takes over everything in the blueprint, including primitive groups already added and source
// flags already set. Setting the flag here makes AddPrimitiveGroup accept the result.
MeshSetup
MeshSetup::FromData(const MeshSetup& blueprint) {
    MeshSetup setup(blueprint);
    setup.setupFromData = true;
    return setup;
}

MeshSetup
MeshSetup::Empty(int numVertices, Usage::Code vertexUsage, IndexType::Code indexType, int numIndices, Usage::Code indexUsage) {
    MeshSetup setup;
    setup.NumVertices = numVertices;
    setup.VertexUsage = vertexUsage;
    setup.IndicesType = indexType;
    setup.NumIndices = numIndices;
    setup.IndexUsage = indexUsage;
    // No real byte offset is negative, so -1 cannot be mistaken for data that starts at 0.
    setup.VertexDataOffset = -1;
    setup.IndexDataOffset = -1;
    setup.setupEmpty = true;
    return setup;
}

MeshSetup
MeshSetup::FullScreenQuad(bool flipV) {
    MeshSetup setup;
    setup.setupFullScreenQuad = true;
    setup.FullScreenQuadFlipV = flipV;
    // The order of the Add calls decides the offsets: the position takes 12 bytes at offset 0, the
    // texture coordinate 8 bytes at offset 12, and the stride is 20.
    setup.Layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
    return setup;
}

// Groups keep the order of the calls, so the first one added is found at index 0.
void
MeshSetup::AddPrimitiveGroup(const class PrimitiveGroup& group) {
    // FromFile and FullScreenQuad set neither of these flags, so their setups are refused here.
    o_assert(this->setupEmpty || this->setupFromData);
    // The count doubles as the next free slot, so a full array has to be caught before the write.
    o_assert(this->numPrimGroups < GfxConfig::MaxNumPrimGroups);
    this->primGroups[this->numPrimGroups++] = group;
}

// The word class is needed because the method has the same name as its return type.
const class PrimitiveGroup&
MeshSetup::PrimitiveGroup(int index) const {
    o_assert((index >= 0) && (index < GfxConfig::MaxNumPrimGroups));
    return this->primGroups[index];
}

//------------------------------------------------------------------------------
//  TextureSetup
//------------------------------------------------------------------------------
TextureSetup
TextureSetup::FromFile(const class Locator& loc, Id placeholder) {
    // The default-constructed blueprint leaves the remaining fields at their defaults.
    return FromFile(loc, TextureSetup(), placeholder);
}

TextureSetup
TextureSetup::FromFile(const class Locator& loc, const TextureSetup& blueprint, Id placeholder) {
    // The blueprint is copied first and the arguments are written over it; in the other order its
    // own Locator and Placeholder would win.
    TextureSetup setup(blueprint);
    setup.setupFromFile = true;
    setup.Locator = loc;
    setup.Placeholder = placeholder;
    return setup;
}

namespace {
/// the blueprint with the texture's type, size, mipmap count and pixel format
TextureSetup sized(TextureType::Code type, int w, int h, int d, int numMipMaps, PixelFormat::Code fmt,
                   const TextureSetup& blueprint) {
    // Fields not assigned below, such as the sampler settings and the depth format, pass through
    // from the blueprint.
    TextureSetup setup(blueprint);
    setup.Type = type;
    setup.Width = w;
    setup.Height = h;
    setup.Depth = d;
    setup.NumMipMaps = numMipMaps;
    setup.ColorFormat = fmt;
    return setup;
}
} // anonymous namespace

// Common part of the FromPixelData factories. It records how many faces and mipmaps the image data
// has, but the offsets and sizes stay as the blueprint gave them, so the caller provides those in
// the blueprint or in the result.
TextureSetup
TextureSetup::pixelData(TextureType::Code type, int w, int h, int d, int numMipMaps, PixelFormat::Code fmt,
                        int numFaces, const TextureSetup& blueprint) {
    TextureSetup setup = sized(type, w, h, d, numMipMaps, fmt, blueprint);
    setup.ImageData.NumFaces = numFaces;
    // The mipmap count is held by the texture and by its image data; both are taken from the same
    // argument so that they agree.
    setup.ImageData.NumMipMaps = numMipMaps;
    setup.setupFromPixelData = true;
    return setup;
}

// There is no depth argument, so the blueprint's own Depth is passed along and survives the
// overwrite in sized.
TextureSetup
TextureSetup::FromPixelData2D(int w, int h, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint) {
    return pixelData(TextureType::Texture2D, w, h, blueprint.Depth, numMipMaps, fmt, 1, blueprint);
}

// A cube has 6 faces of image data, while the other pixel data factories pass 1.
TextureSetup
TextureSetup::FromPixelDataCube(int w, int h, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint) {
    return pixelData(TextureType::TextureCube, w, h, blueprint.Depth, numMipMaps, fmt, 6, blueprint);
}

// Slices do not count as faces: a volume of 16 slices has Depth 16 and one face.
TextureSetup
TextureSetup::FromPixelData3D(int w, int h, int d, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint) {
    return pixelData(TextureType::Texture3D, w, h, d, numMipMaps, fmt, 1, blueprint);
}

// The layer count is stored in Depth, which holds the slices of a 3D texture; Type decides which
// of the two is meant.
TextureSetup
TextureSetup::FromPixelDataArray(int w, int h, int layers, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint) {
    return pixelData(TextureType::TextureArray, w, h, layers, numMipMaps, fmt, 1, blueprint);
}

// Counterpart of pixelData for textures without initial contents: it takes a usage and leaves
// ImageData as the blueprint has it.
TextureSetup
TextureSetup::empty(TextureType::Code type, int w, int h, int d, int numMipMaps, PixelFormat::Code fmt,
                    Usage::Code usage, const TextureSetup& blueprint) {
    TextureSetup setup = sized(type, w, h, d, numMipMaps, fmt, blueprint);
    setup.TextureUsage = usage;
    setup.setupEmpty = true;
    return setup;
}

TextureSetup
TextureSetup::Empty2D(int w, int h, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint) {
    return empty(TextureType::Texture2D, w, h, blueprint.Depth, numMipMaps, fmt, usage, blueprint);
}

// No face count is written here; Type alone marks the texture as a cube.
TextureSetup
TextureSetup::EmptyCube(int w, int h, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint) {
    return empty(TextureType::TextureCube, w, h, blueprint.Depth, numMipMaps, fmt, usage, blueprint);
}

TextureSetup
TextureSetup::Empty3D(int w, int h, int d, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint) {
    return empty(TextureType::Texture3D, w, h, d, numMipMaps, fmt, usage, blueprint);
}

// Layers travel in Depth as in FromPixelDataArray, so 8 layers give Depth 8.
TextureSetup
TextureSetup::EmptyArray(int w, int h, int layers, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint) {
    return empty(TextureType::TextureArray, w, h, layers, numMipMaps, fmt, usage, blueprint);
}

namespace {
// Starts from a default record instead of a blueprint and sets no source flag; IsRenderTarget is
// what marks the result. Both formats are stored as given.
TextureSetup renderTarget(TextureType::Code type, int w, int h, int d, PixelFormat::Code colorFmt, PixelFormat::Code depthFmt) {
    TextureSetup setup;
    setup.IsRenderTarget = true;
    setup.Type = type;
    setup.Width = w;
    setup.Height = h;
    setup.Depth = d;
    setup.ColorFormat = colorFmt;
    setup.DepthFormat = depthFmt;
    // Clamping keeps filtering at a border from mixing in texels of the opposite edge, as
    // repeating would. WrapW keeps its default, for 3D targets too.
    setup.Sampler.WrapU = TextureWrapMode::ClampToEdge;
    setup.Sampler.WrapV = TextureWrapMode::ClampToEdge;
    return setup;
}
} // anonymous namespace

TextureSetup
TextureSetup::RenderTarget2D(int w, int h, PixelFormat::Code colorFmt, PixelFormat::Code depthFmt) {
    return renderTarget(TextureType::Texture2D, w, h, 1, colorFmt, depthFmt);
}

// Depth is 1 as for a 2D target, because the faces of a cube follow from its type and are not
// counted there.
TextureSetup
TextureSetup::RenderTargetCube(int w, int h, PixelFormat::Code colorFmt, PixelFormat::Code depthFmt) {
    return renderTarget(TextureType::TextureCube, w, h, 1, colorFmt, depthFmt);
}

TextureSetup
TextureSetup::RenderTarget3D(int w, int h, int d, PixelFormat::Code colorFmt, PixelFormat::Code depthFmt) {
    return renderTarget(TextureType::Texture3D, w, h, d, colorFmt, depthFmt);
}

TextureSetup
TextureSetup::RenderTargetArray(int w, int h, int layers, PixelFormat::Code colorFmt, PixelFormat::Code depthFmt) {
    return renderTarget(TextureType::TextureArray, w, h, layers, colorFmt, depthFmt);
}

// Describes a texture that already exists. Nothing is created or queried here, so size, mipmap
// count, type and format must match the native object.
TextureSetup
TextureSetup::FromNativeTexture(int w, int h, int numMipMaps, TextureType::Code type, PixelFormat::Code fmt,
                                Usage::Code usage, intptr_t h0, intptr_t h1) {
    // The base level counts as a mipmap, so the smallest count is 1 and zero is refused.
    o_assert((numMipMaps > 0) && (numMipMaps < GfxConfig::MaxNumTextureMipMaps));
    TextureSetup setup;
    setup.setupFromNativeHandle = true;
    setup.Width = w;
    setup.Height = h;
    setup.NumMipMaps = numMipMaps;
    setup.Type = type;
    setup.ColorFormat = fmt;
    setup.TextureUsage = usage;
    // The handles are kept as integers wide enough for a pointer.
    setup.NativeHandle[0] = h0;
    setup.NativeHandle[1] = h1;
    return setup;
}

//------------------------------------------------------------------------------
//  ShaderSetup
//------------------------------------------------------------------------------
void
ShaderSetup::SetProgramFromSources(ShaderLang::Code slang, const String& vsSource, const String& fsSource) {
    // The code is used as an array index, so NumShaderLangs and InvalidShaderLang must be stopped
    // before the access.
    o_assert((slang >= 0) && (slang < ShaderLang::NumShaderLangs));
    // Other languages and the byte code of this one are left alone, so one setup can carry
    // programs for several languages.
    this->programs[slang].vsSource = vsSource;
    this->programs[slang].fsSource = fsSource;
}

// The byte code pointers are stored without copying the bytes, so the arrays must stay alive for
// as long as the setup is read. A second call for the same language replaces the first.
void
ShaderSetup::SetProgramFromByteCode(ShaderLang::Code slang, const uint8_t* vsByteCode, uint32_t vsNumBytes,
                                    const uint8_t* fsByteCode, uint32_t fsNumBytes,
                                    const char* vsFunc, const char* fsFunc) {
    o_assert((slang >= 0) && (slang < ShaderLang::NumShaderLangs));
    programEntry& entry = this->programs[slang];
    entry.vsByteCode = vsByteCode;
    entry.vsByteCodeSize = vsNumBytes;
    entry.fsByteCode = fsByteCode;
    entry.fsByteCodeSize = fsNumBytes;
    // SetProgramFromSources does not touch the function names; they are set here.
    entry.vsFunc = vsFunc;
    entry.fsFunc = fsFunc;
}

// A block's position in the table follows the order of the calls, and
// UniformBlockIndexByStageAndSlot returns that position. Use each pair of stage and slot once,
// since the lookup stops at the first match.
void
ShaderSetup::AddUniformBlock(const StringAtom& name, const StringAtom& type, uint32_t layoutHash, int byteSize,
                             ShaderStage::Code bindStage, int bindSlot) {
    o_assert(this->numUniformBlocks < MaxNumUniformBlocks);
    // Slots are counted per stage, so slot 0 of VS and slot 0 of FS can both be in use.
    o_assert((bindSlot >= 0) && (bindSlot < GfxConfig::MaxNumUniformBlocksPerStage));
    uniformBlockEntry& entry = this->uniformBlocks[this->numUniformBlocks++];
    entry.name = name;
    entry.type = type;
    entry.layoutHash = layoutHash;
    entry.byteSize = byteSize;
    entry.bindStage = bindStage;
    entry.bindSlot = bindSlot;
}

// Textures have a table and slots of their own: texture slot 0 does not collide with uniform block
// slot 0 of the same stage.
void
ShaderSetup::AddTexture(const StringAtom& name, TextureType::Code type, ShaderStage::Code bindStage, int bindSlot) {
    o_assert(this->numTextures < MaxNumTextures);
    // The limit depends on the stage: VS has the vertex texture limit, and any other code gets the
    // fragment texture limit.
    o_assert((bindSlot >= 0) && (bindSlot < ((ShaderStage::VS == bindStage) ? GfxConfig::MaxNumVertexTextures : GfxConfig::MaxNumFragmentTextures)));
    textureEntry& entry = this->textures[this->numTextures++];
    entry.name = name;
    entry.type = type;
    entry.bindStage = bindStage;
    entry.bindSlot = bindSlot;
}

// Bounds check shared by the getters below, which read the returned entry without a check of their
// own.
const ShaderSetup::programEntry&
ShaderSetup::program(ShaderLang::Code slang) const {
    o_assert((slang >= 0) && (slang < ShaderLang::NumShaderLangs));
    return this->programs[slang];
}

// The reference points into this setup, so it must not be kept longer than the setup lives.
const String&
ShaderSetup::VertexShaderSource(ShaderLang::Code slang) const {
    return this->program(slang).vsSource;
}

const String&
ShaderSetup::FragmentShaderSource(ShaderLang::Code slang) const {
    return this->program(slang).fsSource;
}

// Pointer and size are read from one entry, so they belong together. The memory is still that of
// the caller of SetProgramFromByteCode.
void
ShaderSetup::VertexShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const {
    const programEntry& entry = this->program(slang);
    outPtr = entry.vsByteCode;
    outSize = entry.vsByteCodeSize;
}

void
ShaderSetup::FragmentShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const {
    const programEntry& entry = this->program(slang);
    outPtr = entry.fsByteCode;
    outSize = entry.fsByteCodeSize;
}

const StringAtom&
ShaderSetup::VertexShaderFunc(ShaderLang::Code slang) const {
    return this->program(slang).vsFunc;
}

const StringAtom&
ShaderSetup::FragmentShaderFunc(ShaderLang::Code slang) const {
    return this->program(slang).fsFunc;
}

// Searches the filled part of the table in order. With blocks added for VS slot 0, FS slot 0 and
// FS slot 1, a query for FS slot 1 gives 2.
int
ShaderSetup::UniformBlockIndexByStageAndSlot(ShaderStage::Code bindStage, int bindSlot) const {
    for (int i = 0; i < this->numUniformBlocks; i++) {
        if ((this->uniformBlocks[i].bindStage == bindStage) && (this->uniformBlocks[i].bindSlot == bindSlot)) {
            return i;
        }
    }
    // A missing block is not an error here, so compare the result with InvalidIndex before using
    // it as an index.
    return InvalidIndex;
}

int
ShaderSetup::TextureIndexByStageAndSlot(ShaderStage::Code bindStage, int bindSlot) const {
    for (int i = 0; i < this->numTextures; i++) {
        if ((this->textures[i].bindStage == bindStage) && (this->textures[i].bindSlot == bindSlot)) {
            return i;
        }
    }
    return InvalidIndex;
}

// The stage is part of the key, so a name bound in both stages has one index for each.
int
ShaderSetup::TextureIndexByStageAndName(ShaderStage::Code bindStage, const StringAtom& name) const {
    for (int i = 0; i < this->numTextures; i++) {
        if ((this->textures[i].bindStage == bindStage) && (this->textures[i].name == name)) {
            return i;
        }
    }
    return InvalidIndex;
}

//------------------------------------------------------------------------------
//  PipelineSetup, PassSetup
//------------------------------------------------------------------------------
PipelineSetup
PipelineSetup::WithShader(const Id& shader) {
    // The layouts keep their defaults; the caller fills them in on the returned record.
    PipelineSetup setup;
    setup.Shader = shader;
    return setup;
}

// Fills the first layout slot; a second one, for instance with per-instance data, is up to the
// caller.
PipelineSetup
PipelineSetup::WithLayoutAndShader(const VertexLayout& layout, const Id& shader) {
    PipelineSetup setup;
    setup.Layouts[0] = layout;
    setup.Shader = shader;
    return setup;
}

PassSetup
PassSetup::WithAttachments(const Id& colorTexture, const Id& depthStencilTexture) {
    PassSetup setup;
    setup.ColorAttachments[0].Texture = colorTexture;
    setup.DepthStencilTexture = depthStencilTexture;
    return setup;
}

// The place in the list is the attachment index, so three textures fill slots 0 to 2. An empty
// list leaves the color attachments at their defaults and sets the depth-stencil texture alone.
PassSetup
PassSetup::WithAttachments(std::initializer_list<Id> colorTextures, const Id& depthStencilTexture) {
    // The loop below raises i without a bound of its own, so the size has to be checked first.
    o_assert(colorTextures.size() <= size_t(GfxConfig::MaxNumColorAttachments));
    PassSetup setup;
    int i = 0;
    for (const Id& tex : colorTextures) {
        setup.ColorAttachments[i++].Texture = tex;
    }
    setup.DepthStencilTexture = depthStencilTexture;
    return setup;
}

} // namespace Oryol
