// Map textures on a GL context: the creation line, the sampler a shader
// sees (nearest, repeat in u, clamp in v) read back through a draw, and
// uploads of the wrong size refused.
#include <gtest/gtest.h>

#include <vector>

#include "Gfx/Gfx.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "Util/ImageResource/ImageResource.h"

namespace zetrender {
namespace {

using test::RenderContext;

// A compile error is recorded as a test failure but does not stop the run; the shader name is
// returned either way.
GLuint Compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  EXPECT_EQ(ok, GL_TRUE);
  return shader;
}

// Samples `texture` at each coordinate into one pixel of a float target;
// returns the red channel of every pixel.
std::vector<float> SampleAt(GLuint texture, const std::vector<float>& coords) {
  // The coordinates are flat u, v pairs, so ten floats give five pixels. The shader's uniform
  // array holds eight pairs, which caps what one call can sample.
  const int n = int(coords.size() / 2);
  // One oversized triangle built from gl_VertexID covers the whole viewport, so no vertex buffer
  // is needed.
  const char* vs =
      "#version 330\n"
      "void main() {\n"
      "  vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
      "  gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);\n"
      "}\n";
  // gl_FragCoord.x lies at pixel centres, 0.5, 1.5 and so on; truncating it gives the index of the
  // coordinate pair that this pixel samples.
  const char* fs =
      "#version 330\n"
      "uniform sampler2D map;\n"
      "uniform vec2 coords[8];\n"
      "out vec4 colour;\n"
      "void main() { colour = texture(map, coords[int(gl_FragCoord.x)]); }\n";
  const GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(program);
  GLuint target = 0, fbo = 0, vao = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  // A float target keeps values such as 22 intact, where a normalised format would clamp them to
  // 1.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, n, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  // A core profile context refuses to draw without a bound vertex array, even when the shader
  // reads no attributes.
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glViewport(0, 0, n, 1);
  // State left by earlier drawing could spoil the result: blending would mix samples with the
  // target's undefined contents, and culling could drop the triangle.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  // This replaces the target bound above for its allocation; sampling the texture being drawn to
  // would be undefined.
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program, "map"), 0);
  glUniform2fv(glGetUniformLocation(program, "coords"), n, coords.data());
  glDrawArrays(GL_TRIANGLES, 0, 3);
  std::vector<float> rgba(size_t(n) * 4);
  glReadPixels(0, 0, n, 1, GL_RGBA, GL_FLOAT, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  std::vector<float> red;
  // The read-back has four floats per pixel, so the red value of pixel i sits at index 4 * i.
  for (int i = 0; i < n; i++) red.push_back(rgba[size_t(i) * 4]);
  return red;
}

TEST(ImageResourceTest, CreationLineAndSampler) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // Capture has to start before the creation call, whose info line is expected on stdout; the
  // refusal test below captures stderr for error lines.
  testing::internal::CaptureStdout();
  const Oryol::Id big = ImageResource::CreateImageResource(rc.context(), 1920, 960, 8, 0, 0);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("create image resource, width: 1920, height: 960, format: 8, filter: 0"), std::string::npos)
      << log;
  const Oryol::TextureSetup setup = rc.gfx()->QueryTextureSetup(big);
  EXPECT_EQ(setup.Width, 1920);
  EXPECT_EQ(setup.ColorFormat, Oryol::PixelFormat::RGBA32F);
  EXPECT_EQ(setup.TextureUsage, Oryol::Usage::Stream);

  // a 4 x 3 single-channel map: texel (x, y) holds x + 10 y
  const Oryol::Id map = ImageResource::CreateImageResource(rc.context(), 4, 3, 10, 0, 0);
  std::vector<float> texels;
  // Rows are the outer loop, so x runs fastest in memory, as the upload expects. The 12 floats
  // make 48 bytes, the full size of a 4 x 3 single-channel float image.
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 4; x++) texels.push_back(float(x + 10 * y));
  }
  ASSERT_TRUE(ImageResource::UpdateImageResource(rc.context(), map, texels.data(), uint32_t(texels.size() * 4)));
  // The helper draws with plain GL calls, so it needs the GL name behind the engine id.
  const GLuint name = rc.gfx()->QueryResourceNativeInfo(map).TextureName;
  // u 1.25 reads the column of u 0.25 (repeat), v 1.25 the last row and
  // v -0.3 the first (clamp); nearest: u 0.49 stays in column 1
  const std::vector<float> got = SampleAt(name, {0.25f, 0.5f, 1.25f, 0.5f, 0.6f, 1.25f, 0.6f, -0.3f, 0.49f, 0.2f});
  // Nearest sampling takes column floor(4u) and row floor(3v). (0.25, 0.5) gives column 1, row 1:
  // 11. For u 1.25, column 5 wraps to 1: 11 again. (0.6, 1.25) gives column 2, row clamped to 2:
  // 22; v -0.3 clamps to row 0: 2. (0.49, 0.2) gives 1.96 and 0.6, so column 1, row 0: 1.
  const std::vector<float> want = {11.0f, 11.0f, 22.0f, 2.0f, 1.0f};
  EXPECT_EQ(got, want);
}

TEST(ImageResourceTest, UploadOfAnotherSizeIsRefused) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Oryol::Id map = ImageResource::CreateImageResource(rc.context(), 4, 3, 8, 0, 0);
  std::vector<float> texels(4 * 3 * 4, 1.0f);
  testing::internal::CaptureStderr();
  // The full image is 48 floats or 192 bytes; taking off 16 leaves it one RGBA32F texel short.
  EXPECT_FALSE(ImageResource::UpdateImageResource(rc.context(), map, texels.data(), uint32_t(texels.size() * 4 - 16)));
  EXPECT_FALSE(ImageResource::UpdateImageResource(rc.context(), map, nullptr, uint32_t(texels.size() * 4)));
  EXPECT_FALSE(ImageResource::UpdateImageResource(rc.context(), Oryol::Id::InvalidId(), texels.data(), 16));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("does not fit the 4x3 texture"), std::string::npos) << log;
  // The engine's own counter shows that the refused calls never reached its texture update; the
  // accepted one below raises it to 1.
  EXPECT_EQ(rc.gfx()->FrameInfo().NumUpdateTextures, 0);
  EXPECT_TRUE(ImageResource::UpdateImageResource(rc.context(), map, texels.data(), uint32_t(texels.size() * 4)));
  EXPECT_EQ(rc.gfx()->FrameInfo().NumUpdateTextures, 1);
}

}  // namespace
}  // namespace zetrender
