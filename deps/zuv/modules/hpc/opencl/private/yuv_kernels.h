/*
 * Builds four OpenCL C programs as string literals, joined from macro pieces by the preprocessor,
 * for converting between packed BGR and 4:2:0 YUV. A prelude supplies the saturating conversion, a
 * range block supplies the per-pixel formulas, and a layout block supplies one encode and one
 * decode kernel that call those formulas by name. The pieces must therefore stay in that order,
 * and the suffix given to a range block must match the one given to its kernels. Two of the texts
 * cannot be compiled as one source, since both would define trunc_sat and enc_y.
 */
#pragma once

// OpenCL C texts of the colour conversion, built at run time. Each text is
// self-contained: the formulas, then the kernels of one layout and range.

namespace zuv {
namespace yuv {

// FP_CONTRACT OFF stops the device compiler from fusing a multiply and an add into one operation
// with a single rounding, which could move a sum across an integer boundary and change the stored
// sample. trunc_sat tests !(value > 0) rather than value <= 0 so that a NaN also yields 0, and it
// compares with max before the cast so that the cast sees just values inside the range. With max
// 255, -0.3 gives 0, 16.5 gives 16 and 255.5 gives 255.
#define ZUV_YUV_PRELUDE                                                                          \
  "#pragma OPENCL FP_CONTRACT OFF\n"                                                              \
  "inline int trunc_sat(float value, int max) {\n"                                                \
  "  if (!(value > 0.0f)) return 0;\n"                                                            \
  "  if (value >= (float)max) return max;\n"                                                      \
  "  return (int)value;\n"                                                                        \
  "}\n"

#define ZUV_YUV_LIMITED                                                                                    \
  "inline int enc_y(float r, float g, float b) {\n"                                                        \
  "  return trunc_sat(0.256999969f * r + 0.50399971f * g + 0.09799957f * b + 16.5f, 255); }\n"             \
  "inline int enc_u(float r, float g, float b) {\n"                                                        \
  "  return trunc_sat(-0.1479988098f * r - 0.2909994125f * g + 0.438999176f * b + 128.5f, 255); }\n"       \
  "inline int enc_v(float r, float g, float b) {\n"                                                        \
  "  return trunc_sat(0.438999176f * r - 0.3679990768f * g - 0.0709991455f * b + 128.5f, 255); }\n"        \
  "inline int3 dec_bgr(int y, int u, int v) {\n"                                                           \
  "  float luma = (float)(y > 16 ? y - 16 : 0) * 1.163999557f;\n"                                          \
  "  float cu = (float)(u - 128);\n"                                                                       \
  "  float cv = (float)(v - 128);\n"                                                                       \
  "  int3 out;\n"                                                                                          \
  "  out.z = trunc_sat(luma + 1.5959997177f * cv + 0.5f, 255);\n"                                          \
  "  out.y = trunc_sat(luma - 0.812999725f * cv - 0.390999794f * cu + 0.5f, 255);\n"                       \
  "  out.x = trunc_sat(luma + 2.017999649f * cu + 0.5f, 255);\n"                                           \
  "  return out; }\n"

// Full range for a center C and a maximum M (both given as macros).
#define ZUV_YUV_FULL(SUFFIX, C, M)                                                                          \
  "inline int enc_y" SUFFIX "(float r, float g, float b) {\n"                                               \
  "  return trunc_sat(0.299f * r + 0.587f * g + 0.114f * b + 0.5f, " M "); }\n"                            \
  "inline int enc_u" SUFFIX "(float r, float g, float b) {\n"                                               \
  "  return trunc_sat(-0.16874f * r - 0.33126f * g + 0.5f * b + ((float)(" C ") + 0.5f), " M "); }\n"      \
  "inline int enc_v" SUFFIX "(float r, float g, float b) {\n"                                               \
  "  return trunc_sat(0.5f * r - 0.41869f * g - 0.08131f * b + ((float)(" C ") + 0.5f), " M "); }\n"       \
  "inline int3 dec_bgr" SUFFIX "(int y, int u, int v) {\n"                                                  \
  "  float luma = (float)y;\n"                                                                              \
  "  float cu = (float)(u - " C ");\n"                                                                      \
  "  float cv = (float)(v - " C ");\n"                                                                      \
  "  int3 out;\n"                                                                                           \
  "  out.z = trunc_sat(luma + 1.402f * cv + 0.5f, " M ");\n"                                                \
  "  out.y = trunc_sat(luma - 0.34414f * cu - 0.71414f * cv + 0.5f, " M ");\n"                              \
  "  out.x = trunc_sat(luma + 1.772f * cu + 0.5f, " M ");\n"                                                \
  "  return out; }\n"

// NV12: (bgr, y, uv, width, height, lineSize).
#define ZUV_NV12_KERNELS(ENC, DEC, T, SUFFIX)                                                                      \
  "__kernel void " ENC "(__global const " T "* bgr, __global " T "* py, __global " T "* puv,\n"                  \
  "                      int width, int height, int lineSize) {\n"                                                 \
  "  int x = get_global_id(0); int y = get_global_id(1);\n"                                                         \
  "  if (x >= width || y >= height) return;\n"                                                                      \
  "  __global const " T "* p = bgr + 3 * (y * width + x);\n"                                                        \
  "  float b = p[0]; float g = p[1]; float r = p[2];\n"                                                             \
  "  py[y * lineSize + x] = (" T ")enc_y" SUFFIX "(r, g, b);\n"                                                     \
  "  if (((x | y) & 1) == 0) {\n"                                                                                   \
  "    int o = (y >> 1) * lineSize + x;\n"                                                                          \
  "    puv[o] = (" T ")enc_u" SUFFIX "(r, g, b);\n"                                                                 \
  "    puv[o + 1] = (" T ")enc_v" SUFFIX "(r, g, b);\n"                                                             \
  "  }\n"                                                                                                           \
  "}\n"                                                                                                             \
  "__kernel void " DEC "(__global " T "* bgr, __global const " T "* py, __global const " T "* puv,\n"             \
  "                      int width, int height, int lineSize) {\n"                                                 \
  "  int x = get_global_id(0); int y = get_global_id(1);\n"                                                         \
  "  if (x >= width || y >= height) return;\n"                                                                      \
  "  int o = (y >> 1) * lineSize + (x & ~1);\n"                                                                     \
  "  int3 c = dec_bgr" SUFFIX "(py[y * lineSize + x], puv[o], puv[o + 1]);\n"                                       \
  "  __global " T "* p = bgr + 3 * (y * width + x);\n"                                                              \
  "  p[0] = (" T ")c.x; p[1] = (" T ")c.y; p[2] = (" T ")c.z;\n"                                                    \
  "}\n"

// Planar: (bgr, y, u, v, width, height, yLine, uLine, vLine).
#define ZUV_PLANAR_KERNELS(ENC, DEC, T, SUFFIX)                                                                    \
  "__kernel void " ENC "(__global const " T "* bgr, __global " T "* py, __global " T "* pu,\n"                   \
  "                      __global " T "* pv, int width, int height, int yLine, int uLine, int vLine) {\n"          \
  "  int x = get_global_id(0); int y = get_global_id(1);\n"                                                         \
  "  if (x >= width || y >= height) return;\n"                                                                      \
  "  __global const " T "* p = bgr + 3 * (y * width + x);\n"                                                        \
  "  float b = p[0]; float g = p[1]; float r = p[2];\n"                                                             \
  "  py[y * yLine + x] = (" T ")enc_y" SUFFIX "(r, g, b);\n"                                                        \
  "  if (((x | y) & 1) == 0) {\n"                                                                                   \
  "    pu[(y >> 1) * uLine + (x >> 1)] = (" T ")enc_u" SUFFIX "(r, g, b);\n"                                        \
  "    pv[(y >> 1) * vLine + (x >> 1)] = (" T ")enc_v" SUFFIX "(r, g, b);\n"                                        \
  "  }\n"                                                                                                           \
  "}\n"                                                                                                             \
  "__kernel void " DEC "(__global " T "* bgr, __global const " T "* py, __global const " T "* pu,\n"              \
  "                      __global const " T "* pv, int width, int height, int yLine, int uLine, int vLine) {\n"    \
  "  int x = get_global_id(0); int y = get_global_id(1);\n"                                                         \
  "  if (x >= width || y >= height) return;\n"                                                                      \
  "  int3 c = dec_bgr" SUFFIX "(py[y * yLine + x], pu[(y >> 1) * uLine + (x >> 1)], pv[(y >> 1) * vLine + (x >> 1)]);\n" \
  "  __global " T "* p = bgr + 3 * (y * width + x);\n"                                                              \
  "  p[0] = (" T ")c.x; p[1] = (" T ")c.y; p[2] = (" T ")c.z;\n"                                                    \
  "}\n"

// The returned pointer refers to a string literal, so it stays valid for the whole run and must
// not be freed or written to.
inline const char* Nv12LimitedSource() {
  // Chroma is taken from the top-left pixel of each 2x2 block, without averaging, so one work item
  // writes each UV pair and no two items compete for it. With lineSize 64, pixel x=4, y=2 writes U
  // at 1 * 64 + 4 = 68 and V at 69; decoding x=5, y=3 clears the low bit of x and reads the same
  // pair. At an odd width of 5 the last pair lands at 4 and 5, so a UV row needs 6 samples. The
  // early return lets the global size exceed the frame, for instance when rounded up to a
  // work-group multiple.
  return ZUV_YUV_PRELUDE ZUV_YUV_LIMITED ZUV_NV12_KERNELS("BGR2YUV420sp", "YUV420sp2BGR", "uchar", "");
}
inline const char* Nv12FullSource() {
  // Both depths share one program, so the suffix "10" keeps enc_y10 and its companions apart from
  // the 8-bit helpers. Luma weights add up to 1 and need no offset, while chroma can overshoot:
  // pure blue gives U = 127.5 + 128.5 = 256, saturated to 255, and in 10 bits 511.5 + 512.5 =
  // 1024, saturated to 1023. The 10-bit samples occupy the low bits of each ushort, unshifted.
  // Pointers are typed, so lineSize counts samples: a ushort row of 128 bytes has lineSize 64.
  return ZUV_YUV_PRELUDE ZUV_YUV_FULL("", "128", "255") ZUV_YUV_FULL("10", "512", "1023")
      ZUV_NV12_KERNELS("BGR2YUVJ420sp", "YUVJ420sp2BGR", "uchar", "")
          ZUV_NV12_KERNELS("BGR2YUVJ420sp10", "YUVJ420sp2BGR10", "ushort", "10");
}
inline const char* PlanarLimitedSource() {
  // U and V have their own planes and strides, so both coordinates are halved: with uLine 32,
  // pixel x=6, y=4 writes U at 2 * 32 + 3 = 67, and decoding x=7, y=5 reads the same sample. BGR
  // rows are indexed as 3 * (y * width + x), which leaves no room for row padding, so a padded
  // image must be packed before it is uploaded.
  return ZUV_YUV_PRELUDE ZUV_YUV_LIMITED ZUV_PLANAR_KERNELS("BGRToYUV420P", "YUV420PToBGR", "uchar", "");
}
inline const char* PlanarFullSource() {
  // The center and maximum are passed as strings because they are pasted into the kernel text, not
  // evaluated here. Each pair has to fit the sample type and suffix of its kernels: "10" selects
  // the 512 and 1023 formulas, and ushort holds their results, which uchar would cut off.
  return ZUV_YUV_PRELUDE ZUV_YUV_FULL("", "128", "255") ZUV_YUV_FULL("10", "512", "1023")
      ZUV_PLANAR_KERNELS("BGRToYUVJ420P", "YUVJ420PToBGR", "uchar", "")
          ZUV_PLANAR_KERNELS("BGRToYUVJ420P10", "YUVJ420PToBGR10", "ushort", "10");
}

#undef ZUV_YUV_PRELUDE
#undef ZUV_YUV_LIMITED
#undef ZUV_YUV_FULL
#undef ZUV_NV12_KERNELS
#undef ZUV_PLANAR_KERNELS

}  // namespace yuv
}  // namespace zuv
