// Per seam-frame column, lens gains that rise linearly from 1 at a quarter of
// the height from each lens's pole toward the common mean at the equator.
// Means of -1 mark bands without a measurement; a column whose 21-column
// window has none for either lens keeps gain 1.

__kernel void kernel_getBGRAlpha(__global const float* leftMeans, __global const float* rightMeans,
                                 __global float* BGRAlpha, int topIndex, int bottomIndex, int width, int height,
                                 int meanWidth) {
  const int x = get_global_id(0);
  if (x >= width) return;
  float L[3] = {0, 0, 0}, R[3] = {0, 0, 0};
  int nl = 0, nr = 0;
  for (int k = -10; k <= 10; ++k) {
    const int row = ((x + k + width) % width + width) % width;
    const int at = 3 * (row * meanWidth);
    if (leftMeans[at] >= 0.0f) {
      for (int c = 0; c < 3; ++c) L[c] += leftMeans[at + c];
      ++nl;
    }
    if (rightMeans[at] >= 0.0f) {
      for (int c = 0; c < 3; ++c) R[c] += rightMeans[at + c];
      ++nr;
    }
  }
  float g0[3] = {0, 0, 0}, g1[3] = {0, 0, 0};
  if (nl > 0 && nr > 0) {
    for (int c = 0; c < 3; ++c) {
      const float l = L[c] / nl, r = R[c] / nr;
      float m = (l + r) / 2;
      if (!(m > 0.0f)) m = 1.0f;
      g0[c] = 4.0f * (1.0f - l / m) / height;
      g1[c] = 4.0f * (1.0f - r / m) / height;
    }
  }
  for (int y = 0; y < height; ++y) {
    const int a = max(0, y - height / 4), b = max(0, height - 1 - y - height / 4);
    for (int c = 0; c < 3; ++c) {
      BGRAlpha[3 * (topIndex * width * height + y * width + x) + c] = fmax(0.0f, 1.0f + a * g0[c]);
      BGRAlpha[3 * (bottomIndex * width * height + y * width + x) + c] = fmax(0.0f, 1.0f + b * g1[c]);
    }
  }
}
