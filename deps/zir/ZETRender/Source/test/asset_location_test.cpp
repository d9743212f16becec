// Locations of assets, and picking on the view sphere against glm's own
// project and unProject.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "Source/AssetLocation.h"
#include "Source/SpherePicking.h"

namespace {

using zetrender::AssetLocation;

TEST(AssetLocationTest, ParsesUrlsAndPaths) {
  struct Case {
    std::string text, scheme, host;
    int port;
    std::string path, query;
    char separator;
    bool http;
  };
  const Case cases[] = {
      {"HTTP://Example.com:8080/dir/clip.korv?a=1&b=2", "http", "Example.com", 8080, "/dir/clip.korv", "a=1&b=2", '/',
       true},
      {"https://host/a.korv", "https", "host", 0, "/a.korv", "", '/', true},
      {"https://host", "https", "host", 0, "", "", '/', true},
      {"http://host:/x/y", "http", "host", 0, "/x/y", "", '/', true},
      {"http://host?q/p?r", "http", "host?q", 0, "/p", "r", '/', true},
      {"ftp://files/x", "ftp", "files", 0, "/x", "", '/', false},
      {"file:///tmp/a.korv", "file", "", 0, "/tmp/a.korv", "", '/', false},
      {"http://", "http", "", 0, "", "", '/', true},
      {"C:\\clips\\a.korv", "", "", 0, "C:\\clips\\a.korv", "", '\\', false},
      {"\\\\server\\share\\a.korv", "", "", 0, "\\\\server\\share\\a.korv", "", '\\', false},
      {"clips/day1/a.korv", "", "", 0, "clips/day1/a.korv", "", '/', false},
      {"/abs/a.korv?not_a_query", "", "", 0, "/abs/a.korv?not_a_query", "", '/', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const AssetLocation l(c.text);
    EXPECT_EQ(l.text(), c.text);
    EXPECT_EQ(l.scheme(), c.scheme);
    EXPECT_EQ(l.host(), c.host);
    EXPECT_EQ(l.port(), c.port);
    EXPECT_EQ(l.GetPath(), c.path);
    EXPECT_EQ(l.query(), c.query);
    EXPECT_EQ(l.separator(), c.separator);
    EXPECT_EQ(l.IsHttp(), c.http);
  }
  // A default location must answer like an empty text, with the forward slash as its separator.
  const AssetLocation empty;
  EXPECT_EQ(empty.text(), "");
  EXPECT_EQ(empty.separator(), '/');
  EXPECT_EQ(empty.GetFileName(), "");
}

// A trailing slash is ignored, and the extension starts after the last dot of the name. The query
// is cut off first, so the dot in "x=1.2" does not count. A name such as ".hidden" is all
// extension and has an empty stem.
TEST(AssetLocationTest, FileNameStemAndExtension) {
  struct Case {
    std::string text, name, stem, extension;
  };
  const Case cases[] = {
      {"/a/b.c.mp4", "b.c.mp4", "b.c", "mp4"},
      {"/a/b/", "b", "b", ""},
      {"noext", "noext", "noext", ""},
      {"C:\\x\\y.KORV", "y.KORV", "y", "KORV"},
      {"http://h/p/clip.korv?x=1.2", "clip.korv", "clip", "korv"},
      {"/a/.hidden", ".hidden", "", "hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const AssetLocation l(c.text);
    EXPECT_EQ(l.GetFileName(), c.name);
    EXPECT_EQ(l.GetFileStem(), c.stem);
    EXPECT_EQ(l.GetFileExtension(), c.extension);
  }
}

// The vertical field of view in radians, about 68.75 degrees; Projection derives the width from it
// through the aspect ratio.
constexpr float kFov = 1.2f;
constexpr float kAspect = 16.0f / 9.0f;

// Builds the reference frustum from the same angle and aspect. The half height at the near plane
// is tan(0.6) * 0.01, about 0.00684, and the half width about 0.01216.
glm::mat4 Projection() {
  const float top = std::tan(kFov / 2) * 0.01f;
  return glm::frustum(-top * kAspect, top * kAspect, -top, top, 0.01f, 2000.0f);
}

TEST(SpherePickingTest, CentreOfTheViewFromTheSphereCentre) {
  // Starts far from the expected point, so an output that was never written fails the checks.
  glm::vec3 p(9.0f);
  ASSERT_TRUE(zetrender::PickSpherePoint({0.5f, 0.5f}, p, glm::mat4(1.0f), kFov, kAspect));
  EXPECT_NEAR(p.x, 0.0f, 1e-6);
  EXPECT_NEAR(p.y, 0.0f, 1e-6);
  EXPECT_NEAR(p.z, -1.0f, 1e-6);
}

TEST(SpherePickingTest, PickedPointsLieOnTheViewRaysGlmUnprojects) {
  // A turned camera inside the sphere.
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, -0.1f, 0.3f)) *
                          glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 0.5f)));
  // Picking takes the camera's placement in the world, while glm's functions take the inverse of
  // it.
  const glm::mat4 view = glm::inverse(world);
  // A unit viewport makes glm's window coordinates run from 0 to 1, as the picking coordinates do.
  const glm::vec4 viewport(0, 0, 1, 1);
  for (const glm::vec2 v : {glm::vec2(0.5f, 0.5f), glm::vec2(0.1f, 0.2f), glm::vec2(0.9f, 0.8f), glm::vec2(0, 1)}) {
    SCOPED_TRACE(v.x * 10 + v.y);
    glm::vec3 p;
    ASSERT_TRUE(zetrender::PickSpherePoint(v, p, world, kFov, kAspect));
    // The sphere has radius 1 around the world origin, not around the camera, which is moved away
    // from it here.
    EXPECT_NEAR(glm::length(p), 1.0f, 1e-5);
    // glm's window y runs up.
    const glm::vec3 nearPoint = glm::unProject(glm::vec3(v.x, 1 - v.y, 0), view, Projection(), viewport);
    // Depths 0 and 1 unproject to the near and far planes. Their difference gives the ray's
    // direction without using the camera position.
    const glm::vec3 farPoint = glm::unProject(glm::vec3(v.x, 1 - v.y, 1), view, Projection(), viewport);
    const glm::vec3 ray = glm::normalize(farPoint - nearPoint);
    const glm::vec3 toHit = glm::normalize(p - glm::vec3(world[3]));
    // Two unit vectors with this dot product are less than about 0.0045 radians apart, and a hit
    // behind the camera would give a value near -1.
    EXPECT_GT(glm::dot(ray, toHit), 1 - 1e-5f);

    glm::vec2 back(-1);
    // Projecting the picked point must lead back to the starting coordinates, so the two functions
    // are tested as inverses before each is compared with glm.
    ASSERT_TRUE(zetrender::ProjectPointToScreen(p, back, world, kFov, kAspect));
    EXPECT_NEAR(back.x, v.x, 1e-4);
    EXPECT_NEAR(back.y, v.y, 1e-4);
    const glm::vec3 window = glm::project(p, view, Projection(), viewport);
    EXPECT_NEAR(back.x, window.x, 1e-4);
    EXPECT_NEAR(back.y, 1 - window.y, 1e-4);
  }
}

TEST(SpherePickingTest, CamerasOutsideOrOnTheSphere) {
  // Outside, looking away from the sphere (m < 0): no hit, output untouched.
  const glm::mat4 outside = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 3));
  glm::vec3 p(7.0f);
  EXPECT_FALSE(zetrender::PickSpherePoint({0.5f, 0.5f}, p, glm::rotate(outside, 3.14159265f, glm::vec3(0, 1, 0)),
                                          kFov, kAspect));
  EXPECT_EQ(p, glm::vec3(7.0f));
  // Outside, looking past it: no hit.
  EXPECT_FALSE(zetrender::PickSpherePoint({0.5f, 0.5f}, p, glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 3)),
                                          kFov, kAspect));
  // Outside, looking at it: the far side.
  ASSERT_TRUE(zetrender::PickSpherePoint({0.5f, 0.5f}, p, outside, kFov, kAspect));
  // The ray enters at z = 1 and leaves at z = -1; the result is the exit point.
  EXPECT_NEAR(p.z, -1.0f, 1e-5);
  // On the sphere, looking outwards: the camera's own position.
  const glm::mat4 onSphere = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -1));
  ASSERT_TRUE(zetrender::PickSpherePoint({0.5f, 0.5f}, p, onSphere, kFov, kAspect));
  // The ray starts on the surface and leads away from it, so the hit is at distance zero and can
  // be compared exactly.
  EXPECT_EQ(p, glm::vec3(0, 0, -1));
}

TEST(SpherePickingTest, ProjectionRefusesPointsBehindOrOutsideTheView) {
  glm::vec2 v(0.5f);
  ASSERT_TRUE(zetrender::ProjectPointToScreen({0, 0, -1}, v, glm::mat4(1.0f), kFov, kAspect));
  EXPECT_NEAR(v.x, 0.5f, 1e-6);
  EXPECT_NEAR(v.y, 0.5f, 1e-6);
  // A value no projection onto the view would give, so the comparison below shows that a refused
  // point behind the camera writes nothing.
  v = glm::vec2(-3);
  EXPECT_FALSE(zetrender::ProjectPointToScreen({0, 0, 1}, v, glm::mat4(1.0f), kFov, kAspect));
  EXPECT_EQ(v, glm::vec2(-3));
  // In front but far to the side: written, outside [0, 1].
  EXPECT_FALSE(zetrender::ProjectPointToScreen({5, 0, -1}, v, glm::mat4(1.0f), kFov, kAspect));
  // False does not always mean untouched. Here x is 5 / (tan(0.6) * 16 / 9), about 4.11 half
  // widths from the centre, so v.x becomes about 2.56.
  EXPECT_GT(v.x, 1.0f);
}

}  // namespace
