// Program descriptors against a golden table: every program's name, layout,
// sources, uniform blocks and samplers; slots by name in the variants;
// building twice gives the same descriptor. KOR_UPDATE_GOLDEN=1 rewrites
// the table (review the diff).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>

#include "RenderObject/ProgramDescriptors.h"

namespace zetrender {
namespace {

// Program descriptors are flattened to text so that a whole table of them can be compared as one
// string. Dump writes one descriptor, shortening its sources through SourceSummary, and DumpAll
// joins the dumps in the order AllProgramNames gives, so reordering programs, blocks or textures
// changes the result as much as editing them. The golden test compares that string with a file
// named by an environment variable. The other test looks up sampler slots by name and checks how
// the sources begin.
const char* StageName(Oryol::ShaderStage::Code stage) { return Oryol::ShaderStage::VS == stage ? "VS" : "FS"; }

std::string SourceSummary(const Oryol::String& source) {
  if (0 == source.Length()) return "none";
  const std::string text = source.AsCStr();
  // The unsigned 32-bit type makes the multiplication wrap as the hash requires, and reading the
  // text as unsigned char keeps bytes above 127 from being sign-extended before the XOR.
  uint32_t hash = 2166136261u;  // FNV-1a of the whole text
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  std::ostringstream out;
  // Without a newline, find returns npos and substr yields the whole text. The size is written
  // before std::hex, so it stays decimal.
  out << text.substr(0, text.find('\n')) << " | " << text.size() << " chars | fnv " << std::hex << hash;
  return out.str();
}

std::string Dump(const Oryol::ShaderSetup& s) {
  std::ostringstream out;
  out << s.Locator.Location().CStr() << "\n  layout:";
  const Oryol::VertexLayout& layout = s.InputLayout();
  for (int i = 0; i < layout.NumComponents(); i++) {
    out << " " << Oryol::VertexAttr::ToString(Oryol::VertexAttr::Code(layout.ComponentAt(i).Attr)) << ":"
        << int(layout.ComponentAt(i).Format);
  }
  out << "\n  vs: " << SourceSummary(s.VertexShaderSource(Oryol::ShaderLang::GLSL330));
  out << "\n  fs: " << SourceSummary(s.FragmentShaderSource(Oryol::ShaderLang::GLSL330));
  for (int i = 0; i < s.NumUniformBlocks(); i++) {
    // std::hex stays in force on the stream until std::dec undoes it; without the reset, a block
    // of 64 bytes would be listed as 40.
    out << "\n  block: " << s.UniformBlockName(i).CStr() << " '" << s.UniformBlockType(i).CStr() << "' 0x" << std::hex
        << s.UniformBlockLayoutHash(i) << std::dec << " " << s.UniformBlockByteSize(i) << " "
        << StageName(s.UniformBlockBindStage(i)) << " " << s.UniformBlockBindSlot(i);
  }
  for (int i = 0; i < s.NumTextures(); i++) {
    out << "\n  texture: " << s.TexName(i).CStr() << " type " << int(s.TexType(i)) << " " << StageName(s.TexBindStage(i))
        << " " << s.TexBindSlot(i);
  }
  out << "\n";
  return out.str();
}

std::string DumpAll() {
  std::string all;
  for (const std::string& name : AllProgramNames()) {
    Oryol::ShaderSetup setup;
    // A failed build is reported with its name and the loop goes on, so one run lists all failing
    // programs. ASSERT_TRUE could not be used here because the function returns a value.
    EXPECT_TRUE(BuildProgramDescriptor(name, setup)) << name;
    all += Dump(setup);
  }
  return all;
}

int SlotOf(const Oryol::ShaderSetup& setup, const char* name) {
  // Only fragment stage samplers are searched. A missing name gives -1, which cannot be confused
  // with a real slot such as 0.
  const int index = setup.TextureIndexByStageAndName(Oryol::ShaderStage::FS, name);
  return index < 0 ? -1 : setup.TexBindSlot(index);
}

TEST(ProgramDescriptorsTest, EveryProgramMatchesTheGoldenTable) {
  const std::vector<std::string>& names = AllProgramNames();
  EXPECT_EQ(names.size(), 112u);
  // A set drops duplicates, so equal sizes prove that the names are unique.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  const std::string dump = DumpAll();
  EXPECT_EQ(DumpAll(), dump);  // fresh and identical every time
  const char* path = std::getenv("KOR_PROGRAM_GOLDEN");
  // The path has to be checked first, because opening a stream from a null pointer is undefined.
  ASSERT_NE(path, nullptr);
  if (std::getenv("KOR_UPDATE_GOLDEN")) {
    // The temporary stream is closed at the end of this statement, so the new table is on disk
    // before it is read back below.
    std::ofstream(path) << dump;
  }
  std::ifstream in(path);
  std::stringstream golden;
  golden << in.rdbuf();
  // A file that cannot be opened leaves golden empty, so the comparison fails instead of passing
  // unnoticed.
  EXPECT_EQ(dump, golden.str());
}

TEST(ProgramDescriptorsTest, SlotsFollowTheVariantsSamplerOrder) {
  for (const char* key : kPixelFormatKeys) {
    Oryol::ShaderSetup setup;
    ASSERT_TRUE(BuildProgramDescriptor(ProgramVariantName("NormalProgram", key), setup));
    EXPECT_EQ(SlotOf(setup, "samplerImage_sub0"), 1) << key;
  }
  // The right image's sampler comes after the planes of the left one, counting from 0: one plane
  // for RGB and OES gives 1, two for NV12 give 2, three for YUV give 3.
  const std::map<std::string, int> right = {{"RGB", 1}, {"NV12", 2}, {"YUV", 3}, {"OES", 1}};
  for (const auto& expected : right) {
    Oryol::ShaderSetup setup;
    ASSERT_TRUE(BuildProgramDescriptor(ProgramVariantName("DoubleFisheye2TexturesRenderProgram", expected.first), setup));
    EXPECT_EQ(SlotOf(setup, "samplerImageRight"), expected.second) << expected.first;
  }
  // named functions and lookup build the same thing
  Oryol::ShaderSetup byFunction, byName;
  NormalProgram_YUV(byFunction);
  BuildProgramDescriptor("NormalProgram_YUV", byName);
  EXPECT_EQ(Dump(byFunction), Dump(byName));
  Oryol::ShaderSetup unknown;
  // An unknown name is reported by the return value, not by a fatal check.
  EXPECT_FALSE(BuildProgramDescriptor("NoSuchProgram", unknown));

  // sources: written for NormalProgram and SimipleLine, with the version
  // line and the 420pack guard
  for (const char* name : {"NormalProgram", "NormalProgram_OES", "SimipleLine"}) {
    Oryol::ShaderSetup setup;
    BuildProgramDescriptor(name, setup);
    const std::string vs = setup.VertexShaderSource(Oryol::ShaderLang::GLSL330).AsCStr();
    const std::string fs = setup.FragmentShaderSource(Oryol::ShaderLang::GLSL330).AsCStr();
    for (const std::string& source : {vs, fs}) {
      // rfind with position 0 can match only at the start, so this tests for a prefix without
      // searching the rest of the source.
      EXPECT_EQ(source.rfind("#version 330\n#ifdef GL_ARB_shading_language_420pack\n", 0), 0u) << name;
    }
  }
  EXPECT_TRUE(HasProgramSources("NormalProgram_NV12"));
  EXPECT_TRUE(HasProgramSources("MercatorPlaneProgram_OES"));
  EXPECT_TRUE(HasProgramSources("DoubleFisheyeRenderProgram"));
  EXPECT_TRUE(HasProgramSources("LottieProgram"));
  // the in-pass LUT program is GLSL ES, in its own slot and the one the
  // desktop back end reads
  Oryol::ShaderSetup es;
  BuildProgramDescriptor("LutProgramGL", es);
  // Both language slots must hold the ES text, so asking for GLSL330 here also returns a source
  // that starts with the ES version line.
  for (Oryol::ShaderLang::Code lang : {Oryol::ShaderLang::GLSL330, Oryol::ShaderLang::GLSLES3}) {
    EXPECT_EQ(std::string(es.VertexShaderSource(lang).AsCStr()).rfind("#version 300 es\n", 0), 0u);
    EXPECT_EQ(std::string(es.FragmentShaderSource(lang).AsCStr()).rfind("#version 300 es\n", 0), 0u);
  }
}

}  // namespace
}  // namespace zetrender
