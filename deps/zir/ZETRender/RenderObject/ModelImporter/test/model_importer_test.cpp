// The mesh importer on templates and OBJ text from buffers and files: the
// size and index checks of the template format (a failed parse keeps the
// previous lists), OBJ shapes and triangulation, and the geometry of the
// built-in icosphere templates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "RenderObject/ModelImporter/MeshTemplates.h"
#include "RenderObject/ModelImporter/ModelImporter.h"

namespace zetrender {
namespace {

// Writes little-endian, the order the template format uses: 0x15555556 is stored as 56 55 55 15.
// The vector must already reach at + 4 bytes.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A template of V vertices and F faces (written counts may differ), faces
// (0, 1, 2) unless given, `size` bytes in all (default: exactly fitting).
std::vector<uint8_t> Template(int32_t v, int32_t f, int64_t size = -1, std::vector<int32_t> faceIndices = {}) {
  // Negative counts are sized as zero, so a template can carry a bad count in its header without a
  // negative size here. Three vertices and one face give 64 + 36 + 12 = 112 bytes.
  const int64_t fitting = 64 + 12 * int64_t(std::max(v, 0)) + 12 * int64_t(std::max(f, 0));
  std::vector<uint8_t> bytes(size_t(size < 0 ? fitting : size), 0);
  // Sizes below 8 cannot hold the two counts and are left as zero bytes.
  if (bytes.size() >= 8) {
    Put32(bytes, 0, uint32_t(v));
    Put32(bytes, 4, uint32_t(f));
  }
  // Vertex i is (i, i + 0.5, -i), so the three coordinates differ in a known way. The loop ends at
  // the first vertex that does not fit, which keeps a huge V with a 64-byte buffer from writing at
  // all.
  for (int32_t i = 0; i < v && 64 + 12 * size_t(i) + 12 <= bytes.size(); i++) {
    const float xyz[3] = {float(i), float(i) + 0.5f, -float(i)};
    std::memcpy(&bytes[64 + 12 * size_t(i)], xyz, 12);
  }
  for (int32_t i = 0; i < f; i++) {
    // Computed in size_t so that large counts do not overflow a 32-bit int; a face that would
    // cross the end of the buffer stops the loop.
    const size_t at = 64 + 12 * size_t(v) + 12 * size_t(i);
    if (at + 12 > bytes.size()) break;
    for (int k = 0; k < 3; k++) {
      const size_t n = 3 * size_t(i) + size_t(k);
      // A negative index survives the cast: -1 is stored as four FF bytes and the importer reads
      // it back as -1.
      Put32(bytes, at + 4 * size_t(k), uint32_t(n < faceIndices.size() ? faceIndices[n] : k));
    }
  }
  return bytes;
}

knife::ReadOnlyBufferRef Buffer(const std::vector<uint8_t>& bytes) {
  return knife::ReadOnlyBufferRef(bytes.data(), int(bytes.size()));
}
knife::ReadOnlyBufferRef Buffer(const std::string& text) { return knife::ReadOnlyBufferRef(text.data(), int(text.size())); }

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = testing::TempDir() + name;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  return path;
}

// One importer is used throughout. Its first successful parse leaves 3 vertices and 1 face, and
// each bad template must then fail without changing those counts.
TEST(ModelImporterTest, MeshTemplatesAreCheckedAgainstTheirSize) {
  // a parsed mesh of 3 vertices and 1 face that every failure must keep
  const std::vector<uint8_t> good = Template(3, 1);
  auto importer = ModelImporter::CreateFromMeshBuffer(Buffer(good));
  ASSERT_TRUE(importer->Parse());
  ASSERT_EQ(importer->GetVertices().size(), 3u);
  // Vertex 2 follows the pattern from Template, which shows that the position offsets and float
  // decoding agree.
  EXPECT_EQ(importer->GetVertices()[2], glm::vec3(2.0f, 2.5f, -2.0f));
  ASSERT_EQ(importer->GetFaces().size(), 1u);
  EXPECT_EQ(importer->GetFaces()[0], glm::ivec3(0, 1, 2));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Several cases sit right at a limit: 63 bytes is one short of the header, 100 vertices need
  // 1264 bytes but get 1252, and 3 vertices with 2 faces need 124 but get 112. In the wrapping
  // case 12 * 0x15555556 is 2^32 + 8, so a 32-bit total would come to 64 + 8 + 8 = 80 and seem to
  // fit in 256.
  const Case bad[] = {
      {"0 bytes", {}},
      {"63 bytes", std::vector<uint8_t>(63, 0)},
      {"negative V", Template(-1, 0, 64)},
      {"negative F", Template(0, -5, 64)},
      {"V past the size", Template(100, 0, 64 + 12 * 99)},
      {"F past the size", Template(3, 2, 64 + 36 + 12)},
      {"counts whose 32-bit byte total wraps", Template(0x15555556, 0x15555556, 256)},
      {"huge V", Template(0x7fffffff, 0, 64)},
      {"face index = V", Template(3, 1, -1, {0, 1, 3})},
      {"face index < 0", Template(3, 1, -1, {0, -1, 2})},
  };
  for (const Case& c : bad) {
    importer->SetMeshBuffer(Buffer(c.bytes));
    EXPECT_FALSE(importer->Parse()) << c.what;
    EXPECT_EQ(importer->GetVertices().size(), 3u) << c.what;
    EXPECT_EQ(importer->GetFaces().size(), 1u) << c.what;
  }

  // V = F = 0 in 64 bytes: empty lists; trailing bytes are not read
  importer->SetMeshBuffer(Buffer(Template(0, 0)));
  // The required size equals the 64 bytes present, which is enough. Success replaces the earlier
  // mesh, so the lists become empty instead of keeping old contents.
  EXPECT_TRUE(importer->Parse());
  EXPECT_TRUE(importer->GetVertices().empty());
  EXPECT_TRUE(importer->GetFaces().empty());
  importer->SetMeshBuffer(Buffer(Template(3, 1, 64 + 48 + 100)));
  // The buffer has 212 bytes and the counts account for 112; the other 100 are accepted.
  EXPECT_TRUE(importer->Parse());
  EXPECT_EQ(importer->GetFaces().size(), 1u);
}

TEST(ModelImporterTest, MeshFiles) {
  // Explicit indices make the second face differ from the default (0, 1, 2), so reading the first
  // face twice would be noticed.
  auto importer = ModelImporter::CreateFromMeshFile(WriteFile("mesh_ok.bin", Template(4, 2, -1, {0, 1, 2, 2, 3, 0})));
  ASSERT_TRUE(importer->Parse());
  EXPECT_EQ(importer->GetFaces()[1], glm::ivec3(2, 3, 0));

  // re-pointing keeps the lists until the next Parse
  importer->SetMeshFile(testing::TempDir() + "no_such_mesh.bin");
  EXPECT_EQ(importer->GetVertices().size(), 4u);
  // The file cannot be opened, and the four vertices of the earlier mesh must still be there
  // afterwards.
  EXPECT_FALSE(importer->Parse());
  EXPECT_EQ(importer->GetVertices().size(), 4u);

  // one byte over 10 MiB (a sparse file) is refused before reading
  const std::string big = testing::TempDir() + "mesh_big.bin";
  { std::ofstream(big, std::ios::binary).write(reinterpret_cast<const char*>(Template(4, 2).data()), 112); }
  // The template is 136 bytes long but 112 were written, the header and the 4 vertices. truncate
  // extends the file with zeros, so both faces later read as (0, 0, 0), which are valid indices.
  // The size is thus the sole reason for the refusal.
  ASSERT_EQ(truncate(big.c_str(), ModelImporter::kMaxMeshFileBytes + 1), 0);
  importer->SetMeshFile(big);
  EXPECT_FALSE(importer->Parse());
  // One byte less reaches the limit exactly, and the importer's comparison refuses only sizes
  // above it.
  ASSERT_EQ(truncate(big.c_str(), ModelImporter::kMaxMeshFileBytes), 0);
  EXPECT_TRUE(importer->Parse());  // exactly 10 MiB is read
  std::remove(big.c_str());

  importer->SetMeshFile(WriteFile("mesh_short.bin", std::vector<uint8_t>(10, 0)));
  // Ten bytes pass the file size check and fail in ParseMesh, which wants a whole header.
  EXPECT_FALSE(importer->Parse());
  // A failed parse does not change which source is selected.
  EXPECT_EQ(importer->GetSourceType(), ModelImporter::MESH_FILE);
}

// Covers the OBJ path from text to lists, first with a quad and a triangle over five vertices,
// then with refused texts, and last through files.
TEST(ModelImporterTest, ObjText) {
  const std::string quads =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
      "f 1 2 3 4\nf 1 2 5\n";
  auto importer = ModelImporter::CreateFromObjBuffer(Buffer(quads));
  ASSERT_TRUE(importer->Parse());  // the quad is triangulated on load
  ASSERT_EQ(importer->GetVertices().size(), 5u);
  EXPECT_EQ(importer->GetVertices()[2], glm::vec3(1, 1, 0));
  // The quad gives two triangles and the plain face one.
  ASSERT_EQ(importer->GetFaces().size(), 3u);
  // Collecting the corners in a set leaves open which diagonal the loader cuts along; the test
  // asks only that the two triangles together touch all four.
  std::set<int> quadCorners;  // two triangles over the quad's corners
  for (int t = 0; t < 2; t++) {
    for (int k = 0; k < 3; k++) quadCorners.insert(importer->GetFaces()[size_t(t)][k]);
  }
  EXPECT_EQ(quadCorners, (std::set<int>{0, 1, 2, 3}));
  // OBJ numbers vertices from 1, so "f 1 2 5" becomes (0, 1, 4).
  EXPECT_EQ(importer->GetFaces()[2], glm::ivec3(0, 1, 4));

  // a final zero byte is not part of the text
  std::string terminated = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // The zero is added explicitly because a std::string's own terminator is not counted in size(),
  // and Buffer passes size().
  terminated.push_back('\0');
  importer->SetObjBuffer(Buffer(terminated));
  ASSERT_TRUE(importer->Parse());
  EXPECT_EQ(importer->GetFaces().size(), 1u);

  // Vertices without a face make no shape, and two named objects with faces make two, where
  // exactly one is required. Index 9 becomes 8, past the three vertices.
  const std::pair<const char*, std::string> bad[] = {
      {"empty buffer", ""},
      {"two shapes", "v 0 0 0\nv 1 0 0\nv 0 1 0\no a\nf 1 2 3\no b\nf 3 2 1\n"},
      {"no shape", "v 0 0 0\nv 1 0 0\n"},
      {"index past the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"},
  };
  for (const auto& c : bad) {
    importer->SetObjBuffer(Buffer(c.second));
    EXPECT_FALSE(importer->Parse()) << c.first;
    // The single face left from the zero-terminated text must outlast each refusal.
    EXPECT_EQ(importer->GetFaces().size(), 1u) << c.first;
  }

  const std::vector<uint8_t> fileText(quads.begin(), quads.end());
  // The same text as in the first parse, now from a file, so the result should again be three
  // faces.
  importer->SetObjFile(WriteFile("quads.obj", fileText));
  ASSERT_TRUE(importer->Parse());
  EXPECT_EQ(importer->GetFaces().size(), 3u);
  importer->SetObjFile(testing::TempDir() + "missing.obj");
  EXPECT_FALSE(importer->Parse());
  EXPECT_EQ(importer->GetFaces().size(), 3u);
}

TEST(ModelImporterTest, IcoSphereTemplates) {
  struct Case {
    const uint8_t* bytes;
    size_t size;
    size_t vertices, faces;
  };
  // Each split turns a triangle into four: 20 * 4^3 = 1280 faces and 20 * 4^4 = 5120. A closed
  // triangle mesh has F / 2 + 2 vertices, which gives 642 and 2562.
  const Case cases[] = {{icoSphereTemplate3, icoSphereTemplate3Size, 642, 1280},
                        {icoSphereTemplate4, icoSphereTemplate4Size, 2562, 5120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices);
    // The size must match exactly, which is stricter than Parse: 64 + 7704 + 15360 = 23128 bytes
    // for the smaller sphere.
    EXPECT_EQ(c.size, 64 + 12 * c.vertices + 12 * c.faces);
    const knife::ReadOnlyBufferRef buffer = MeshTemplateBuffer(c.bytes, c.size);
    EXPECT_EQ(buffer.Data(), c.bytes);  // not copied
    auto importer = ModelImporter::CreateFromMeshBuffer(buffer);
    ASSERT_TRUE(importer->Parse());
    const std::vector<glm::vec3>& v = importer->GetVertices();
    const std::vector<glm::ivec3>& f = importer->GetFaces();
    ASSERT_EQ(v.size(), c.vertices);
    ASSERT_EQ(f.size(), c.faces);
    // Parse does not look at these bytes, so they are checked on the raw template.
    for (int i = 8; i < 64; i++) EXPECT_EQ(c.bytes[i], 0) << "reserved byte " << i;

    // the icosahedron first: south pole, lower ring from 36 degrees, upper
    // ring from 72 degrees then 0, north pole
    const float ringY = 0.4472136f, ringR = 0.8944272f;
    const float lower[5] = {36, 108, 180, 252, 324}, upper[5] = {72, 144, 216, 288, 0};
    std::vector<glm::vec3> first{{0, -1, 0}};
    for (float a : lower) first.push_back({ringR * std::cos(glm::radians(a)), -ringY, ringR * std::sin(glm::radians(a))});
    for (float a : upper) first.push_back({ringR * std::cos(glm::radians(a)), ringY, ringR * std::sin(glm::radians(a))});
    first.push_back({0, 1, 0});
    // The 1 + 5 + 5 + 1 = 12 base vertices must come first and in this order; vertices made by the
    // splits follow them.
    for (size_t i = 0; i < first.size(); i++) {
      EXPECT_LT(glm::length(v[i] - first[i]), 1e-5f) << "vertex " << i;
    }
    for (const glm::vec3& p : v) EXPECT_NEAR(glm::length(p), 1.0f, 1e-3f);

    // closed and counter-clockwise seen from outside: every directed edge
    // once, its reverse once
    std::map<std::pair<int, int>, int> edges;
    for (const glm::ivec3& t : f) {
      // The cross product follows the winding, and the sum of the corners points from the origin
      // through the triangle's middle. A positive dot product therefore means the face is wound to
      // look outward.
      const glm::vec3 normal = glm::cross(v[size_t(t[1])] - v[size_t(t[0])], v[size_t(t[2])] - v[size_t(t[0])]);
      EXPECT_GT(glm::dot(normal, v[size_t(t[0])] + v[size_t(t[1])] + v[size_t(t[2])]), 0.0f);
      // Edges are keyed by direction, so (a, b) and (b, a) are separate entries; two neighbours
      // with the same winding contribute one of each.
      for (int k = 0; k < 3; k++) edges[{t[k], t[(k + 1) % 3]}]++;
    }
    // Every triangle adds three entries, 3840 for the smaller sphere, so reaching this many
    // distinct keys already means that no directed edge is shared.
    EXPECT_EQ(edges.size(), 3 * c.faces);
    for (const auto& e : edges) {
      EXPECT_EQ(e.second, 1);
      // A missing reverse edge would mean a hole in the surface, or a neighbour wound the other
      // way.
      EXPECT_EQ(edges.count({e.first.second, e.first.first}), 1u);
    }
  }
}

}  // namespace
}  // namespace zetrender
