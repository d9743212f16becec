/*
 * The types here are plain copyable data that the setup records store, with helpers that turn
 * codes into sizes and names by table or switch, so the order of the enums matters. Render states
 * lay bit fields over one integer, which makes comparing two of them a single integer comparison.
 * VertexLayout gathers components through Add and keeps offsets, stride and attribute lookup in
 * step; VertexBufferAttrs multiplies that stride by its vertex count. A PassAction starts out
 * clearing all targets and is then adjusted by chained calls.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/GfxTypes.h
//  Value types of the graphics module: enumerations with fixed codes,
//  packed render states, vertex layouts, pass actions and size helpers.
//  Invalid codes reaching a helper are fatal.
//------------------------------------------------------------------------------
#include <cstdint>
#include <initializer_list>
#include "Gfx/GfxConfig.h"
#include "Resource/GfxResourceType.h"
#include "Resource/ResourceState.h"

namespace Oryol {

//------------------------------------------------------------------------------
class PixelChannel {
public:
    // Each channel is one bit, so channels can be combined. RGBA is 8 + 4 + 2 + 1 = 15 and fits
    // the 4 bits of BlendState::ColorWriteMask; Depth and Stencil lie above that range.
    enum Bits : uint8_t {
        None = 0,
        Alpha = 1,
        Blue = 2,
        Green = 4,
        Red = 8,
        Depth = 16,
        Stencil = 32,
        RGBA = Red | Green | Blue | Alpha,
    };
};

//------------------------------------------------------------------------------
class PixelFormat {
public:
    // BlendState stores these codes in 5 bits, which hold values up to 31. The range tests for DXT
    // and PVRTC rely on the order of the entries.
    enum Code : int32_t {
        RGBA8 = 0,
        RGB8,
        RGBA16,
        RGB16,
        RGBA4,
        R5G6B5,
        R5G5B5A1,
        R10G10B10A2,
        RGBA32F,
        RGBA16F,
        R32F,
        R16F,
        RG8,
        RG16,
        L8,
        L16,
        DXT1,
        DXT3,
        DXT5,
        DEPTH,
        DEPTHSTENCIL,
        PVRTC_RGB_2BPP,
        PVRTC_RGB_4BPP,
        PVRTC_RGBA_2BPP,
        PVRTC_RGBA_4BPP,
        ETC2_RGB8,
        ETC2_SRGB8,
        NumPixelFormats,
        // Set explicitly to 28, one above NumPixelFormats, so no counted format has this code.
        InvalidPixelFormat = 28,
        None = InvalidPixelFormat,
    };

    static bool IsValidRenderTargetColorFormat(Code c);
    static bool IsValidRenderTargetDepthFormat(Code c);
    static bool IsValidTextureColorFormat(Code c);
    static bool IsValidTextureDepthFormat(Code c);
    static bool IsDepthOnlyFormat(Code c);
    static bool IsDepthStencilFormat(Code c);
    static bool IsCompressedFormat(Code c);
    static bool IsDXTFormat(Code c);
    static bool IsPVRTCFormat(Code c);
    static bool IsETC2Format(Code c);

    /// bytes per pixel (not for compressed formats)
    static int ByteSize(Code c);
    /// bits of one channel (PixelChannel::Bits), 0 when absent
    static int8_t NumBits(Code c, PixelChannel::Bits channel);
    // Bytes in one row, where a row of a compressed format is a row of 4-pixel-high blocks and has
    // a minimum size.
    static int RowPitch(Code c, int width);
    // Bytes of one whole image; a height of 0 is counted as one row.
    static int ImagePitch(Code c, int width, int height);
};

//------------------------------------------------------------------------------
class VertexAttr {
public:
    // The codes index the name table and the attribute lookup of VertexLayout, so real attributes
    // must run from 0 without gaps.
    enum Code : int32_t {
        Position = 0,
        Normal,
        TexCoord0,
        TexCoord1,
        TexCoord2,
        TexCoord3,
        Tangent,
        Binormal,
        Weights,
        Indices,
        Color0,
        Color1,
        Instance0,
        Instance1,
        Instance2,
        Instance3,
        NumVertexAttrs,
        // Lies above the attribute count of 16, so the range check in VertexLayout::Add refuses a
        // component whose attribute was not set.
        InvalidVertexAttr = 17,
    };
    static const char* ToString(Code c);
    // Gives InvalidVertexAttr for null or an unknown name, so check the result before using it as
    // an index.
    static Code FromString(const char* str);
};

//------------------------------------------------------------------------------
class VertexFormat {
public:
    // The codes index the size and name tables; a new format needs an entry at the same place in
    // both.
    enum Code : int32_t {
        Float = 0,
        Float2,
        Float3,
        Float4,
        Byte4,
        Byte4N,
        UByte4,
        UByte4N,
        Short2,
        Short2N,
        Short4,
        Short4N,
        Int10_2N,
        NumVertexFormats,
        InvalidVertexFormat = 14,
    };
    static int ByteSize(Code c);
    static const char* ToString(Code c);
};

//------------------------------------------------------------------------------
class PrimitiveType {
public:
    enum Code : int32_t {
        Points = 0,
        Lines,
        LineStrip,
        Triangles,
        TriangleStrip,
        NumPrimitiveTypes,
        InvalidPrimitiveType,
    };
    static const char* ToString(Code c);
};

class IndexType {
public:
    // The codes are not sizes: Index16 has the code 1 but takes 2 bytes. Use ByteSize for the
    // conversion.
    enum Code : int32_t {
        None = 0,
        Index16 = 1,
        Index32 = 2,
        NumIndexTypes,
        InvalidIndexType,
    };
    static int ByteSize(Code c);
};

class Usage {
public:
    enum Code : int32_t {
        Immutable = 0,
        Dynamic = 1,
        Stream = 2,
        NumUsages,
        // Negative, while most enums here put their invalid code above the count, so a range test
        // on a usage needs a lower bound too.
        InvalidUsage = -1,
    };
};

class TextureType {
public:
    enum Code : int32_t {
        Texture2D = 0,
        TextureCube,
        Texture3D,
        TextureArray,
        TextureExternal,
        TextureRectangle,
        NumTextureTypes,
        InvalidTextureType,
    };
};

class TextureFilterMode {
public:
    // The first two modes ignore mipmaps. In the others the first word is the filter within a
    // level and the last word the filter between levels.
    enum Code : int32_t {
        Nearest = 0,
        Linear,
        NearestMipmapNearest,
        NearestMipmapLinear,
        LinearMipmapNearest,
        LinearMipmapLinear,
        NumTextureFilterModes,
        InvalidTextureFilterMode,
    };
};

class TextureWrapMode {
public:
    // The three modes fit the 2-bit fields of SamplerState; InvalidTextureWrapMode is 4 and does
    // not, so it cannot be stored there.
    enum Code : int32_t {
        ClampToEdge = 0,
        Repeat,
        MirroredRepeat,
        NumTextureWrapModes,
        InvalidTextureWrapMode,
    };
};

class CompareFunc {
public:
    enum Code : int32_t {
        Never = 0,
        Less,
        Equal,
        LessEqual,
        Greater,
        NotEqual,
        GreaterEqual,
        Always,
        NumCompareFuncs,
        InvalidCompareFunc,
    };
};

class StencilOp {
public:
    // The clamping and wrapping variants differ at the ends of the range: an 8-bit value of 255
    // stays 255 with IncrClamp and becomes 0 with IncrWrap.
    enum Code : int32_t {
        Keep = 0,
        Zero,
        Replace,
        IncrClamp,
        DecrClamp,
        Invert,
        IncrWrap,
        DecrWrap,
        NumStencilOperations,
        InvalidStencilOperation,
    };
};

class BlendFactor {
public:
    // A factor is what a color is multiplied by before the blend operation. With SrcAlpha and
    // OneMinusSrcAlpha, a source alpha of 0.25 weights the source by 0.25 and the destination by
    // 0.75.
    enum Code : int32_t {
        Zero = 0,
        One,
        SrcColor,
        OneMinusSrcColor,
        SrcAlpha,
        OneMinusSrcAlpha,
        DstColor,
        OneMinusDstColor,
        DstAlpha,
        OneMinusDstAlpha,
        SrcAlphaSaturated,
        BlendColor,
        OneMinusBlendColor,
        BlendAlpha,
        OneMinusBlendAlpha,
        NumBlendFactors,
        InvalidBlendFactor,
    };
};

class BlendOperation {
public:
    // Subtract takes the destination from the source; ReverseSubtract takes the source from the
    // destination.
    enum Code : int32_t {
        Add = 0,
        Subtract,
        ReverseSubtract,
        NumBlendOperations,
        InvalidBlendOperation,
    };
};

class Face {
public:
    enum Code : int32_t {
        Front = 0,
        Back,
        Both,
        NumFaceCodes,
        InvalidFace,
    };
};

class ShaderStage {
public:
    // Binding slots are counted separately for each stage, so a slot number means little without
    // its stage.
    enum Code : int32_t {
        VS = 0,
        FS,
        NumShaderStages,
        InvalidShaderStage,
    };
};

class ShaderLang {
public:
    // ShaderSetup uses the code as an index into its programs, so the languages must run from 0
    // without gaps.
    enum Code : int32_t {
        GLSL100 = 0,
        /// OpenGL 3.3 GLSL ("#version 330"): the slot the GL back end reads
        GLSL330 = 1,
        GLSLES3 = 2,
        HLSL5 = 3,
        Metal = 4,
        NumShaderLangs,
        InvalidShaderLang,
    };
};

class GfxFeature {
public:
    // The reserved entries hold their places so that the features after them keep their codes.
    enum Code : int32_t {
        TextureCompressionDXT = 0,
        TextureCompressionPVRTC = 1,
        TextureCompressionATC = 2,
        TextureCompressionETC2 = 3,
        TextureFloat = 4,
        TextureHalfFloat = 5,
        Instancing = 6,
        Reserved7 = 7,
        Reserved8 = 8,
        MSAARenderTargets = 9,
        Reserved10 = 10,
        MultipleRenderTarget = 11,
        Texture3D = 12,
        TextureArray = 13,
        Reserved14 = 14,
        NumFeatures,
    };
};

//------------------------------------------------------------------------------
//  packed render states
//------------------------------------------------------------------------------
class BlendState {
public:
    // The fields and Hash share the same storage, so writing a field changes Hash and equal states
    // have equal hashes. The fields take 44 of the 64 bits.
    union {
        struct {
            uint64_t BlendEnabled : 1;
            uint64_t SrcFactorRGB : 5;
            uint64_t DstFactorRGB : 5;
            uint64_t OpRGB : 3;
            uint64_t SrcFactorAlpha : 5;
            uint64_t DstFactorAlpha : 5;
            uint64_t OpAlpha : 3;
            uint64_t ColorWriteMask : 4;
            uint64_t ColorFormat : 5;
            uint64_t DepthFormat : 5;
            // Three bits hold counts up to 7.
            uint64_t MRTCount : 3;
        };
        uint64_t Hash;
    };
    BlendState() {
        // Must come before the field assignments. It clears the 20 bits that no field covers,
        // which would otherwise make two equal states compare as different.
        this->Hash = 0;
        this->BlendEnabled = false;
        // With One and Zero under Add, the source replaces the destination, so enabling blending
        // without changing the factors leaves the picture the same.
        this->SrcFactorRGB = BlendFactor::One;
        this->DstFactorRGB = BlendFactor::Zero;
        this->OpRGB = BlendOperation::Add;
        this->SrcFactorAlpha = BlendFactor::One;
        this->DstFactorAlpha = BlendFactor::Zero;
        this->OpAlpha = BlendOperation::Add;
        this->ColorWriteMask = PixelChannel::RGBA;
        this->ColorFormat = PixelFormat::RGBA8;
        this->DepthFormat = PixelFormat::DEPTHSTENCIL;
        this->MRTCount = 1;
    }
    bool operator==(const BlendState& rhs) const { return this->Hash == rhs.Hash; }
    bool operator!=(const BlendState& rhs) const { return this->Hash != rhs.Hash; }
};

class StencilState {
public:
    // Four fields of 4 bits fill the 16-bit Hash completely, which lets DepthStencilState embed
    // the whole state as one number.
    union {
        struct {
            uint16_t FailOp : 4;
            uint16_t DepthFailOp : 4;
            uint16_t PassOp : 4;
            uint16_t CmpFunc : 4;
        };
        uint16_t Hash;
    };
    StencilState() {
        this->Hash = 0;
        this->FailOp = StencilOp::Keep;
        this->DepthFailOp = StencilOp::Keep;
        this->PassOp = StencilOp::Keep;
        // Together with the Keep operations this makes a test that passes without changing the
        // stencil buffer.
        this->CmpFunc = CompareFunc::Always;
    }
    bool operator==(const StencilState& rhs) const { return this->Hash == rhs.Hash; }
    bool operator!=(const StencilState& rhs) const { return this->Hash != rhs.Hash; }
};

class DepthStencilState {
public:
    union {
        // The widths add up to exactly 64 bits, the reserved one included, so a wider field has to
        // take its bits from another.
        struct {
            uint64_t StencilFrontHash : 16;
            uint64_t StencilBackHash : 16;
            uint64_t DepthCmpFunc : 5;
            uint64_t DepthWriteEnabled : 1;
            uint64_t StencilEnabled : 1;
            uint64_t StencilReadMask : 8;
            uint64_t reserved : 1;
            uint64_t StencilWriteMask : 8;
            uint64_t StencilRef : 8;
        };
        uint64_t Hash;
    };
    DepthStencilState() {
        this->Hash = 0;
        // The defaults of both faces come from StencilState itself. Left at 0, their compare
        // function would be Never instead of Always.
        StencilState s;
        this->StencilFrontHash = s.Hash;
        this->StencilBackHash = s.Hash;
        this->DepthCmpFunc = CompareFunc::Always;
        this->DepthWriteEnabled = false;
        this->StencilEnabled = false;
        this->StencilReadMask = 0xFF;
        this->StencilWriteMask = 0xFF;
        this->StencilRef = 0;
    }
    // Returns an unpacked copy. Changes to it count only after they are handed back through
    // SetStencilFront.
    StencilState StencilFront() const { StencilState s; s.Hash = uint16_t(this->StencilFrontHash); return s; }
    StencilState StencilBack() const { StencilState s; s.Hash = uint16_t(this->StencilBackHash); return s; }
    void SetStencilFront(const StencilState& s) { this->StencilFrontHash = s.Hash; }
    void SetStencilBack(const StencilState& s) { this->StencilBackHash = s.Hash; }
    bool operator==(const DepthStencilState& rhs) const { return this->Hash == rhs.Hash; }
    bool operator!=(const DepthStencilState& rhs) const { return this->Hash != rhs.Hash; }
};

class RasterizerState {
public:
    // The fields take 11 of the 16 bits.
    union {
        struct {
            uint16_t CullFaceEnabled : 1;
            uint16_t ScissorTestEnabled : 1;
            uint16_t DitherEnabled : 1;
            uint16_t reserved : 1;
            uint16_t CullFace : 3;
            // Four bits hold up to 15: a count of 4 fits, while 16 would be stored as 0.
            uint16_t SampleCount : 4;
        };
        uint16_t Hash;
    };
    RasterizerState() {
        // Also clears the reserved bit and the bits above SampleCount, which take part in the
        // comparison.
        this->Hash = 0;
        this->CullFaceEnabled = false;
        this->ScissorTestEnabled = false;
        this->DitherEnabled = true;
        // Culling is off by default, so this takes effect once CullFaceEnabled is set.
        this->CullFace = Face::Back;
        this->SampleCount = 1;
    }
    bool operator==(const RasterizerState& rhs) const { return this->Hash == rhs.Hash; }
    bool operator!=(const RasterizerState& rhs) const { return this->Hash != rhs.Hash; }
};

class SamplerState {
public:
    // The fields take 12 of the 16 bits; the constructor zeroes the rest so that they do not upset
    // the comparison.
    union {
        struct {
            uint16_t WrapU : 2;
            uint16_t WrapV : 2;
            uint16_t WrapW : 2;
            uint16_t MagFilter : 3;
            uint16_t MinFilter : 3;
        };
        uint16_t Hash;
    };
    SamplerState() {
        this->Hash = 0;
        this->WrapU = TextureWrapMode::Repeat;
        this->WrapV = TextureWrapMode::Repeat;
        this->WrapW = TextureWrapMode::Repeat;
        this->MagFilter = TextureFilterMode::Nearest;
        this->MinFilter = TextureFilterMode::Nearest;
    }
    bool operator==(const SamplerState& rhs) const { return this->Hash == rhs.Hash; }
    bool operator!=(const SamplerState& rhs) const { return this->Hash != rhs.Hash; }
};

//------------------------------------------------------------------------------
struct GfxColor {
    // Alpha starts at 1, so the default color is opaque black.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    GfxColor() {}
    GfxColor(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
};

class PassAction {
public:
    // The load bit of a color slot is its clear bit moved up by 4. PassAction shifts ClearC0 and
    // LoadC0 by the slot index, so each group must stay adjacent and there can be at most 4 slots:
    // ClearC0 << 4 would already be LoadC0.
    enum Bits : uint16_t {
        ClearC0 = 1 << 0,
        ClearC1 = 1 << 1,
        ClearC2 = 1 << 2,
        ClearC3 = 1 << 3,
        LoadC0 = 1 << 4,
        LoadC1 = 1 << 5,
        LoadC2 = 1 << 6,
        LoadC3 = 1 << 7,
        ClearDS = 1 << 8,
        LoadDS = 1 << 9,
        ClearAny = ClearC0 | ClearC1 | ClearC2 | ClearC3 | ClearDS,
        LoadAny = LoadC0 | LoadC1 | LoadC2 | LoadC3 | LoadDS,
    };

    PassAction() {}
    // Without arguments this gives the same result as the default constructor.
    static PassAction Clear(const GfxColor& color = GfxColor(), float depth = 1.0f, uint8_t stencil = 0);
    static PassAction Clear(std::initializer_list<GfxColor> colors, float depth = 1.0f, uint8_t stencil = 0);
    static PassAction Load();
    static PassAction DontCare();

    PassAction& ClearColor(int index, const GfxColor& color);
    PassAction& ClearDepthStencil(float depth, uint8_t stencil);
    PassAction& LoadColor(int index);
    PassAction& LoadDepthStencil();
    PassAction& DontCareColor(int index);
    PassAction& DontCareDepthStencil();

    GfxColor Color[GfxConfig::MaxNumColorAttachments];
    float Depth = 1.0f;
    uint8_t Stencil = 0;
    // Clearing is the starting state, so code that wants to keep earlier contents has to ask for
    // it through Load or the Load methods.
    uint16_t Flags = ClearC0 | ClearC1 | ClearC2 | ClearC3 | ClearDS;
};

//------------------------------------------------------------------------------
class VertexStepFunction {
public:
    enum Code : uint8_t {
        PerVertex = 0,
        PerInstance = 1,
    };
};

// Components are packed in the order they are added, each attribute at most once. The private
// arrays are two views of one list, offsets by component and component indices by attribute, so
// changes must go through Clear and Add to keep them consistent.
class VertexLayout {
public:
    struct Component {
        Component() {}
        // The codes are narrowed to 8 bits; the largest in use, InvalidVertexAttr, is 17.
        Component(VertexAttr::Code attr, VertexFormat::Code fmt) : Attr(uint8_t(attr)), Format(uint8_t(fmt)) {}
        // Looks at the attribute alone; an unset format shows up in ByteSize.
        bool IsValid() const { return VertexAttr::InvalidVertexAttr != this->Attr; }
        void Clear() { this->Attr = VertexAttr::InvalidVertexAttr; this->Format = VertexFormat::InvalidVertexFormat; }
        int ByteSize() const { return VertexFormat::ByteSize(VertexFormat::Code(this->Format)); }
        uint8_t Attr = VertexAttr::InvalidVertexAttr;
        uint8_t Format = VertexFormat::InvalidVertexFormat;
    };

    VertexLayout();
    VertexLayout(std::initializer_list<Component> l);

    VertexLayout& Clear();
    bool Empty() const { return 0 == this->numComps; }
    VertexLayout& Add(const Component& comp);
    VertexLayout& Add(VertexAttr::Code attr, VertexFormat::Code format);
    VertexLayout& Add(std::initializer_list<Component> l);
    VertexLayout& EnableInstancing();

    int NumComponents() const { return this->numComps; }
    // The index must be below NumComponents; entries beyond that are unset or left over from
    // before a Clear.
    const Component& ComponentAt(int index) const { return this->comps[index]; }
    // Gives -1 when the layout lacks the attribute, so test with Contains or check the sign before
    // calling ComponentAt.
    int ComponentIndexByVertexAttr(VertexAttr::Code attr) const { return this->attrCompIndices[attr]; }
    // Stride of one vertex, the sum of the component sizes.
    int ByteSize() const { return this->byteSize; }
    int ComponentByteOffset(int index) const { return this->byteOffsets[index]; }
    bool Contains(VertexAttr::Code attr) const { return -1 != this->attrCompIndices[attr]; }

    uint8_t StepFunction = VertexStepFunction::PerVertex;
    uint8_t StepRate = 1;

private:
    Component comps[GfxConfig::MaxNumVertexLayoutComponents];
    uint8_t byteOffsets[GfxConfig::MaxNumVertexLayoutComponents];
    // Holds the component index for each attribute code, or -1, which saves a search through the
    // components.
    int8_t attrCompIndices[VertexAttr::NumVertexAttrs];
    uint8_t numComps = 0;
    uint8_t byteSize = 0;
};

//------------------------------------------------------------------------------
class PrimitiveGroup {
public:
    PrimitiveGroup() {}
    PrimitiveGroup(int baseElement, int numElements) : BaseElement(baseElement), NumElements(numElements) {}
    int32_t BaseElement = 0;
    int32_t NumElements = 0;
};

class ImageDataAttrs {
public:
    int32_t NumFaces = 0;
    int32_t NumMipMaps = 0;
    // Indexed by face first and mipmap second. NumFaces and NumMipMaps tell how many entries are
    // meant; the rest stay 0.
    int32_t Offsets[GfxConfig::MaxNumTextureFaces][GfxConfig::MaxNumTextureMipMaps] = {};
    int32_t Sizes[GfxConfig::MaxNumTextureFaces][GfxConfig::MaxNumTextureMipMaps] = {};
};

class VertexBufferAttrs {
public:
    int32_t NumVertices = 0;
    VertexLayout Layout;
    Usage::Code BufferUsage = Usage::InvalidUsage;
    // Four vertices with a Float3 and a Float2 each take 4 times 20, or 80 bytes. An empty layout
    // gives 0.
    int ByteSize() const { return this->NumVertices * this->Layout.ByteSize(); }
};

class IndexBufferAttrs {
public:
    int32_t NumIndices = 0;
    IndexType::Code Type = IndexType::None;
    Usage::Code BufferUsage = Usage::InvalidUsage;
    // Six Index16 indices take 12 bytes. The default type None has size 0, so the result is 0
    // whatever the count.
    int ByteSize() const { return this->NumIndices * IndexType::ByteSize(this->Type); }
};

} // namespace Oryol
