/*
 * Collects what is needed to build one shader program in several shader languages. The program
 * setters fill the entry of one language, while the input layout, uniform blocks and textures are
 * shared by all languages. Blocks and textures are appended to fixed arrays and read back by
 * index, from zero up to their count. The lookups by stage and slot, or by stage and name, turn a
 * binding into such an index.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/ShaderSetup.h
//  One shader program: sources per language slot, the input layout, and
//  the uniform-block and texture declarations.
//------------------------------------------------------------------------------
#include "Core/String/String.h"
#include "Core/String/StringAtom.h"
#include "Gfx/GfxTypes.h"
#include "Resource/Locator.h"

namespace Oryol {

class ShaderSetup {
public:
    // Uniform block slots are counted per stage, so the capacity is the per-stage limit times the
    // number of stages: with 4 blocks per stage and 2 stages it would be 8.
    static const int MaxNumUniformBlocks = GfxConfig::MaxNumUniformBlocksPerStage * ShaderStage::NumShaderStages;
    // Vertex and fragment textures have separate limits, so the capacity is their sum.
    static const int MaxNumTextures = GfxConfig::MaxNumVertexTextures + GfxConfig::MaxNumFragmentTextures;

    ShaderSetup() {}
    explicit ShaderSetup(const class Locator& loc) : Locator(loc) {}

    class Locator Locator;

    void SetProgramFromSources(ShaderLang::Code slang, const String& vsSource, const String& fsSource);
    // The entry keeps the byte code as raw pointers and the class has no destructor, so copies of
    // a setup point to the same bytes. Those bytes must outlive every copy that still reads them.
    void SetProgramFromByteCode(ShaderLang::Code slang, const uint8_t* vsByteCode, uint32_t vsNumBytes,
                                const uint8_t* fsByteCode, uint32_t fsNumBytes,
                                const char* vsFunc = nullptr, const char* fsFunc = nullptr);
    void SetInputLayout(const VertexLayout& layout) { this->inputLayout = layout; }
    void AddUniformBlock(const StringAtom& name, const StringAtom& type, uint32_t layoutHash, int byteSize,
                         ShaderStage::Code bindStage, int bindSlot);
    void AddTexture(const StringAtom& name, TextureType::Code type, ShaderStage::Code bindStage, int bindSlot);

    const VertexLayout& InputLayout() const { return this->inputLayout; }
    const String& VertexShaderSource(ShaderLang::Code slang) const;
    const String& FragmentShaderSource(ShaderLang::Code slang) const;
    void VertexShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const;
    void FragmentShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const;
    const StringAtom& VertexShaderFunc(ShaderLang::Code slang) const;
    const StringAtom& FragmentShaderFunc(ShaderLang::Code slang) const;

    int NumUniformBlocks() const { return this->numUniformBlocks; }
    int UniformBlockIndexByStageAndSlot(ShaderStage::Code bindStage, int bindSlot) const;
    // This and the other indexed getters do no range check. The index must lie in 0 to
    // NumUniformBlocks() - 1; a higher one inside the array reads an entry that still has its
    // defaults.
    const StringAtom& UniformBlockName(int index) const { return this->uniformBlocks[index].name; }
    const StringAtom& UniformBlockType(int index) const { return this->uniformBlocks[index].type; }
    uint32_t UniformBlockLayoutHash(int index) const { return this->uniformBlocks[index].layoutHash; }
    int UniformBlockByteSize(int index) const { return this->uniformBlocks[index].byteSize; }
    ShaderStage::Code UniformBlockBindStage(int index) const { return this->uniformBlocks[index].bindStage; }
    int UniformBlockBindSlot(int index) const { return this->uniformBlocks[index].bindSlot; }

    int NumTextures() const { return this->numTextures; }
    int TextureIndexByStageAndSlot(ShaderStage::Code bindStage, int bindSlot) const;
    int TextureIndexByStageAndName(ShaderStage::Code bindStage, const StringAtom& name) const;
    // The texture getters follow the same rule, with NumTextures() as the limit.
    const StringAtom& TexName(int index) const { return this->textures[index].name; }
    TextureType::Code TexType(int index) const { return this->textures[index].type; }
    ShaderStage::Code TexBindStage(int index) const { return this->textures[index].bindStage; }
    int TexBindSlot(int index) const { return this->textures[index].bindSlot; }

private:
    struct programEntry {
        String vsSource;
        String fsSource;
        // Null with size 0 means that no byte code was set for this language.
        const uint8_t* vsByteCode = nullptr;
        uint32_t vsByteCodeSize = 0;
        const uint8_t* fsByteCode = nullptr;
        uint32_t fsByteCodeSize = 0;
        StringAtom vsFunc;
        StringAtom fsFunc;
    };
    struct uniformBlockEntry {
        StringAtom name;
        StringAtom type;
        uint32_t layoutHash = 0;
        int32_t byteSize = 0;
        // An unused entry has an invalid stage and slot -1, so it can't be mistaken for a block
        // bound to slot 0.
        ShaderStage::Code bindStage = ShaderStage::InvalidShaderStage;
        int32_t bindSlot = -1;
    };
    struct textureEntry {
        StringAtom name;
        TextureType::Code type = TextureType::InvalidTextureType;
        ShaderStage::Code bindStage = ShaderStage::InvalidShaderStage;
        int32_t bindSlot = -1;
    };
    /// the program entry of a shader language (checked)
    const programEntry& program(ShaderLang::Code slang) const;

    // Indexed by ShaderLang code, which lets one setup carry a program for each language side by
    // side.
    programEntry programs[ShaderLang::NumShaderLangs];
    VertexLayout inputLayout;
    int32_t numUniformBlocks = 0;
    uniformBlockEntry uniformBlocks[MaxNumUniformBlocks];
    int32_t numTextures = 0;
    textureEntry textures[MaxNumTextures];
};

} // namespace Oryol
