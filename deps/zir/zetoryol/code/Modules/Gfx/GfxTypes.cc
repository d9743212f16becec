//------------------------------------------------------------------------------
//  GfxTypes.cc
//------------------------------------------------------------------------------
#include "Gfx/GfxTypes.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include <cstring>

namespace Oryol {

//------------------------------------------------------------------------------
//  PixelFormat
//------------------------------------------------------------------------------
bool PixelFormat::IsValidRenderTargetColorFormat(Code c) {
    // Narrower than the test for textures: R32F, for example, passes IsValidTextureColorFormat but
    // is refused here.
    return (RGBA8 == c) || (R10G10B10A2 == c) || (RGBA32F == c) || (RGBA16F == c);
}
bool PixelFormat::IsValidRenderTargetDepthFormat(Code c) {
    return (DEPTH == c) || (DEPTHSTENCIL == c);
}
bool PixelFormat::IsValidTextureColorFormat(Code c) {
    // Works by exclusion, so compressed formats pass.
    return (DEPTH != c) && (DEPTHSTENCIL != c);
}
bool PixelFormat::IsValidTextureDepthFormat(Code c) {
    return (DEPTH == c) || (DEPTHSTENCIL == c);
}
bool PixelFormat::IsDepthOnlyFormat(Code c) { return DEPTH == c; }
bool PixelFormat::IsDepthStencilFormat(Code c) { return DEPTHSTENCIL == c; }
bool PixelFormat::IsCompressedFormat(Code c) {
    return IsDXTFormat(c) || IsPVRTCFormat(c) || IsETC2Format(c);
}
// Relies on DXT1, DXT3 and DXT5 having adjacent codes, 16 to 18; a format inserted between them in
// the enum would be taken for a DXT one.
bool PixelFormat::IsDXTFormat(Code c) { return (c >= DXT1) && (c <= DXT5); }
// Depends in the same way on the four codes 21 to 24 staying together.
bool PixelFormat::IsPVRTCFormat(Code c) { return (c >= PVRTC_RGB_2BPP) && (c <= PVRTC_RGBA_4BPP); }
bool PixelFormat::IsETC2Format(Code c) { return (ETC2_RGB8 == c) || (ETC2_SRGB8 == c); }

int
PixelFormat::ByteSize(Code c) {
    switch (c) {
        case RGBA32F: return 16;
        case RGBA16: case RGBA16F: return 8;
        case RGB16: return 6;
        case RGBA8: case R10G10B10A2: case R32F: case RG16: case DEPTHSTENCIL: return 4;
        case RGB8: return 3;
        case RGBA4: case R5G6B5: case R5G5B5A1: case R16F: case RG8: case L16: case DEPTH: return 2;
        case L8: return 1;
        // Compressed formats store blocks of pixels and have no whole size per pixel; RowPitch
        // handles them before it calls this method.
        default:
            o_error("PixelFormat::ByteSize(): cannot get byte size for compressed format!\n");
            return 0;
    }
}

int8_t
PixelFormat::NumBits(Code c, PixelChannel::Bits channel) {
    // The channel is compared for equality and not as a mask, so PixelChannel::RGBA matches none
    // of the four and gives 0.
    const bool r = channel == PixelChannel::Red;
    const bool g = channel == PixelChannel::Green;
    const bool b = channel == PixelChannel::Blue;
    const bool a = channel == PixelChannel::Alpha;
    switch (c) {
        case RGBA32F: return (r || g || b || a) ? 32 : 0;
        case RGBA16: case RGBA16F: return (r || g || b || a) ? 16 : 0;
        case RGB16: return (r || g || b) ? 16 : 0;
        case RGBA8: return (r || g || b || a) ? 8 : 0;
        case RGB8: return (r || g || b) ? 8 : 0;
        case RGBA4: return (r || g || b || a) ? 4 : 0;
        case R5G6B5: return (r || b) ? 5 : (g ? 6 : 0);
        case R5G5B5A1: return (r || g || b) ? 5 : (a ? 1 : 0);
        case R10G10B10A2: return (r || g || b) ? 10 : (a ? 2 : 0);
        case R32F: return r ? 32 : 0;
        case R16F: return r ? 16 : 0;
        case RG8: return (r || g) ? 8 : 0;
        case RG16: return (r || g) ? 16 : 0;
        // The L formats report their one channel as red.
        case L8: return r ? 8 : 0;
        case L16: return r ? 16 : 0;
        case DEPTH: return (channel == PixelChannel::Depth) ? 16 : 0;
        // 24 and 8 bits together fill the 4 bytes that ByteSize gives for this format.
        case DEPTHSTENCIL:
            if (channel == PixelChannel::Depth) return 24;
            if (channel == PixelChannel::Stencil) return 8;
            return 0;
        // Compressed formats have no fixed number of bits per channel; unlike ByteSize, this
        // answers 0 without an error.
        default: return 0;
    }
}

int
PixelFormat::RowPitch(Code c, int width) {
    // Rounds up to whole blocks of 4 pixels: width 4 gives 1 block and width 5 gives 2.
    const int blocks = (width + 3) / 4;
    switch (c) {
        case DXT1: case ETC2_RGB8: case ETC2_SRGB8: {
            // A block takes 8 bytes, so width 5 needs 16. The lower bound matters for width 0,
            // where no block is counted.
            const int pitch = blocks * 8;
            return pitch < 8 ? 8 : pitch;
        }
        case DXT3: case DXT5: {
            const int pitch = blocks * 16;
            return pitch < 16 ? 16 : pitch;
        }
        case PVRTC_RGB_2BPP: case PVRTC_RGB_4BPP: case PVRTC_RGBA_2BPP: case PVRTC_RGBA_4BPP: {
            // Rounds down, unlike the block count above, and uses at least 2 blocks. A 4BPP image
            // of width 64 has 16 blocks, or 128 bytes; one of width 4 is raised from 1 block to 2,
            // or 16 bytes.
            const int b = width / 4;
            return (b < 2 ? 2 : b) * 8;
        }
        default:
            // Pixels are packed without padding at the end of the row: RGB8 at width 5 gives 15
            // bytes.
            return width * ByteSize(c);
    }
}

// A DXT1 image of 5 by 5 has 2 rows of blocks at 16 bytes, 32 in all; the same size in RGBA8 has 5
// rows at 20 bytes, 100 in all.
int
PixelFormat::ImagePitch(Code c, int width, int height) {
    // Rows must be counted in the unit RowPitch uses, which is blocks for compressed formats and
    // pixels otherwise.
    int rows = IsCompressedFormat(c) ? (height + 3) / 4 : height;
    if (rows < 1) {
        rows = 1;
    }
    return rows * RowPitch(c, width);
}

//------------------------------------------------------------------------------
//  VertexAttr, VertexFormat, PrimitiveType, IndexType
//------------------------------------------------------------------------------
namespace {
// Indexed by the attribute code, so the order must follow the enum. FromString compares with these
// exact spellings.
const char* const vertexAttrNames[VertexAttr::NumVertexAttrs] = {
    "position", "normal", "texcoord0", "texcoord1", "texcoord2", "texcoord3",
    "tangent", "binormal", "weights", "indices", "color0", "color1",
    "instance0", "instance1", "instance2", "instance3",
};
const char* const vertexFormatNames[VertexFormat::NumVertexFormats] = {
    "Float", "Float2", "Float3", "Float4", "Byte4", "Byte4N", "UByte4", "Ubyte4N",
    "Short2", "Short2N", "Short4", "Short4N", "Int10_2N",
};
// Bytes of a whole component, in enum order: Float3 is 3 times 4, Short2 is 2 times 2, and
// Int10_2N is packed into 4.
const int vertexFormatSizes[VertexFormat::NumVertexFormats] = {
    4, 8, 12, 16, 4, 4, 4, 4, 4, 4, 8, 8, 4,
};
const char* const primitiveTypeNames[PrimitiveType::NumPrimitiveTypes] = {
    "Points", "Lines", "LineStrip", "Triangles", "TriangleStrip",
};
} // anonymous namespace

const char*
VertexAttr::ToString(Code c) {
    // A code outside the table must be reported before the lookup below.
    if ((c < 0) || (c >= NumVertexAttrs)) {
        o_error("VertexAttr::ToString(): invalid value!\n");
    }
    return vertexAttrNames[c];
}

// Reverse of ToString, by a case-sensitive search through the same table. Null and unknown names
// give InvalidVertexAttr and no error.
VertexAttr::Code
VertexAttr::FromString(const char* str) {
    if (str) {
        for (int i = 0; i < NumVertexAttrs; i++) {
            if (0 == std::strcmp(str, vertexAttrNames[i])) {
                return Code(i);
            }
        }
    }
    return InvalidVertexAttr;
}

int
VertexFormat::ByteSize(Code c) {
    // A layout component whose format was not set carries the code 14 and is caught here.
    if ((c < 0) || (c >= NumVertexFormats)) {
        o_error("VertexFormat::ByteSize() called with invalid format!\n");
    }
    return vertexFormatSizes[c];
}

const char*
VertexFormat::ToString(Code c) {
    if ((c < 0) || (c >= NumVertexFormats)) {
        o_error("VertexFormat::ToString(): invalid value!\n");
    }
    return vertexFormatNames[c];
}

const char*
PrimitiveType::ToString(Code c) {
    if ((c < 0) || (c >= NumPrimitiveTypes)) {
        o_error("PrimitiveType::ToString(): invalid value!\n");
    }
    return primitiveTypeNames[c];
}

int
IndexType::ByteSize(Code c) {
    switch (c) {
        // None is a regular value: without indices an index buffer has size 0.
        case None: return 0;
        case Index16: return 2;
        case Index32: return 4;
        default:
            o_error("IndexType::ByteSize() called with invalid type!\n");
            return 0;
    }
}

//------------------------------------------------------------------------------
//  PassAction
//------------------------------------------------------------------------------
PassAction
PassAction::Clear(const GfxColor& color, float depth, uint8_t stencil) {
    // Flags need no assignment, because a new PassAction already clears all targets.
    PassAction p;
    for (GfxColor& c : p.Color) {
        c = color;
    }
    p.Depth = depth;
    p.Stencil = stencil;
    return p;
}

// Slots beyond the end of the list are cleared as well, to the default color: two colors given
// leave the later slots at 0, 0, 0, 1.
PassAction
PassAction::Clear(std::initializer_list<GfxColor> colors, float depth, uint8_t stencil) {
    o_assert(colors.size() <= size_t(GfxConfig::MaxNumColorAttachments));
    PassAction p;
    int i = 0;
    for (const GfxColor& c : colors) {
        p.Color[i++] = c;
    }
    p.Depth = depth;
    p.Stencil = stencil;
    return p;
}

PassAction
PassAction::Load() {
    PassAction p;
    // Assigning instead of adding bits drops the clear flags that a new PassAction starts with.
    p.Flags = LoadC0 | LoadC1 | LoadC2 | LoadC3 | LoadDS;
    return p;
}

PassAction
PassAction::DontCare() {
    PassAction p;
    // A target with neither its clear nor its load bit set is in the don't-care state.
    p.Flags = 0;
    return p;
}

// Clear and load exclude each other for one target, so setting one bit removes the other. For
// index 2 this sets 1 << 2, which is 4, and removes 1 << 6, which is 64. Returning the object
// allows chained calls.
PassAction&
PassAction::ClearColor(int index, const GfxColor& color) {
    o_assert((index >= 0) && (index < GfxConfig::MaxNumColorAttachments));
    this->Color[index] = color;
    this->Flags = uint16_t((this->Flags | (ClearC0 << index)) & ~(LoadC0 << index));
    return *this;
}

PassAction&
PassAction::ClearDepthStencil(float depth, uint8_t stencil) {
    this->Depth = depth;
    this->Stencil = stencil;
    this->Flags = uint16_t((this->Flags | ClearDS) & ~LoadDS);
    return *this;
}

// Color keeps its stored value; only the two flags of this slot change.
PassAction&
PassAction::LoadColor(int index) {
    o_assert((index >= 0) && (index < GfxConfig::MaxNumColorAttachments));
    this->Flags = uint16_t((this->Flags | (LoadC0 << index)) & ~(ClearC0 << index));
    return *this;
}

PassAction&
PassAction::LoadDepthStencil() {
    this->Flags = uint16_t((this->Flags | LoadDS) & ~ClearDS);
    return *this;
}

// Takes out both bits of this slot and leaves the other targets as they were.
PassAction&
PassAction::DontCareColor(int index) {
    o_assert((index >= 0) && (index < GfxConfig::MaxNumColorAttachments));
    this->Flags = uint16_t(this->Flags & ~((ClearC0 << index) | (LoadC0 << index)));
    return *this;
}

PassAction&
PassAction::DontCareDepthStencil() {
    this->Flags = uint16_t(this->Flags & ~(ClearDS | LoadDS));
    return *this;
}

//------------------------------------------------------------------------------
//  VertexLayout
//------------------------------------------------------------------------------
VertexLayout::VertexLayout() {
    // The offset and index arrays have no initializers, and Add reads the index array, so Clear
    // must run before any component is added.
    this->Clear();
}

VertexLayout::VertexLayout(std::initializer_list<Component> l) {
    this->Clear();
    this->Add(l);
}

// Old components are not wiped; a count of 0 puts them out of use. The step settings go back to
// per vertex too, so EnableInstancing has to be called after this.
VertexLayout&
VertexLayout::Clear() {
    this->StepFunction = VertexStepFunction::PerVertex;
    this->StepRate = 1;
    this->numComps = 0;
    this->byteSize = 0;
    for (uint8_t& off : this->byteOffsets) {
        off = 0;
    }
    for (int8_t& idx : this->attrCompIndices) {
        // Component index 0 is valid, so -1 stands for an attribute that is absent.
        idx = -1;
    }
    return *this;
}

VertexLayout&
VertexLayout::Add(const Component& comp) {
    o_assert(this->numComps < GfxConfig::MaxNumVertexLayoutComponents);
    // This check must precede the next one, which uses the attribute as an index. It also refuses
    // a default-constructed component.
    o_assert(comp.Attr < VertexAttr::NumVertexAttrs);
    // An attribute may occur once per layout, since the lookup has room for one index.
    o_assert(-1 == this->attrCompIndices[comp.Attr]);
    const int size = comp.ByteSize();
    this->comps[this->numComps] = comp;
    this->attrCompIndices[comp.Attr] = int8_t(this->numComps);
    // The offset is the stride reached so far, so it is stored before the stride grows. Float3
    // followed by Float2 gives the offsets 0 and 12 and a stride of 20.
    this->byteOffsets[this->numComps] = this->byteSize;
    // The stride is held in 8 bits, so the components together must not exceed 255 bytes.
    this->byteSize = uint8_t(this->byteSize + size);
    this->numComps++;
    return *this;
}

VertexLayout&
VertexLayout::Add(VertexAttr::Code attr, VertexFormat::Code format) {
    return this->Add(Component(attr, format));
}

VertexLayout&
VertexLayout::Add(std::initializer_list<Component> l) {
    // Components pass one by one through the checked Add, so a duplicate inside the list is caught
    // as well.
    for (const Component& c : l) {
        this->Add(c);
    }
    return *this;
}

// The step function applies to the layout as a whole, so per-instance attributes need a layout
// apart from the per-vertex ones.
VertexLayout&
VertexLayout::EnableInstancing() {
    this->StepFunction = VertexStepFunction::PerInstance;
    this->StepRate = 1;
    return *this;
}

} // namespace Oryol
