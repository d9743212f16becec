// The OpenCL kernels of the demosaic, one work item per pixel on packed
// buffers; the program text is rcd_pixel.h followed by this file.

__kernel void kernel_prepare(__global const float* cfa, __global float* bgr, __global float* vhDir,
                             __global float* pqDir, __global float* lpf, int width, int height, uint filter,
                             float epssq) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  PrepareAt(cfa, bgr, vhDir, pqDir, lpf, x, y, width, height, filter, epssq);
}

__kernel void kernel_computeGatRB(__global const float* cfa, __global float* bgr, __global const float* vhDir,
                                  __global const float* lpf, int width, int height, uint filter, float eps) {
  GreenAt(cfa, bgr, vhDir, lpf, get_global_id(0), get_global_id(1), width, height, filter, eps);
}

__kernel void kernel_computeBRatRB(__global float* bgr, __global const float* pqDir, int width, int height,
                                   uint filter, float eps) {
  AbsentAt(bgr, pqDir, get_global_id(0), get_global_id(1), width, height, filter, eps);
}

__kernel void kernel_computeRBatG(__global float* bgr, __global const float* vhDir, int width, int height,
                                  uint filter, float eps) {
  RedBlueAt(bgr, vhDir, get_global_id(0), get_global_id(1), width, height, filter, eps);
}

__kernel void kernel_borderInterpolate(__global float* bgr, int borderWidth, int width, int height, uint filter) {
  BorderAt(bgr, borderWidth, get_global_id(0), get_global_id(1), width, height, filter);
}

__kernel void kernel_mosaic(__global const ushort* bgr, __global ushort* cfa, int width, int height, uint filter) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int index = x + y * width;
  cfa[index] = bgr[index * 3 + SiteChannel(y, x, filter)];
}
