// Means of both lenses over a band of rows of the (transposed) seam-frame
// images, counting only overlap pixels whose lenses roughly agree: a first
// pass with a loose threshold, a second with the first pass's difference plus
// a margin. A band without any counted pixel stores -1 (no measurement).

void kernel_meanImage_uchar3(__global const uchar* left, __global const uchar* right, __global const uchar* mask,
                             int width, int y0, int y1, int t, float* l, float* r) {
  float sl[3] = {0, 0, 0}, sr[3] = {0, 0, 0};
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = y * width + x;
      if (mask[i] == 0) continue;
      int d = 0;
      for (int c = 0; c < 3; ++c) d = max(d, (int)abs((int)left[3 * i + c] - (int)right[3 * i + c]));
      if (d >= t) continue;
      ++count;
      for (int c = 0; c < 3; ++c) {
        sl[c] += left[3 * i + c];
        sr[c] += right[3 * i + c];
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    l[c] = count > 0 ? sl[c] / count : -1.0f;
    r[c] = count > 0 ? sr[c] / count : -1.0f;
  }
}

void kernel_meanImage_ushort(__global const ushort* left, __global const ushort* right, __global const uchar* mask,
                             int width, int y0, int y1, int t, float* l, float* r) {
  float sl = 0, sr = 0;
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = y * width + x;
      if (mask[i] == 0) continue;
      if ((int)abs((int)left[i] - (int)right[i]) >= t) continue;
      ++count;
      sl += left[i];
      sr += right[i];
    }
  }
  *l = count > 0 ? sl / count : -1.0f;
  *r = count > 0 ? sr / count : -1.0f;
}

// The rows [y0, y1) of the band around row y: a twentieth of the height.
int2 bandAround(int y, int height) {
  const int band = (height / 20) / 2;
  return (int2)(max(0, y - band), min(height, y + band));
}

void storeMeans(__global float* leftMean, __global float* rightMean, int y, int leftIndex, int rightIndex,
                int leftWidth, const float* l, const float* r) {
  for (int c = 0; c < 3; ++c) {
    leftMean[3 * (y * leftWidth + rightIndex) + c] = l[c];
    rightMean[3 * (y * leftWidth + leftIndex) + c] = r[c];
  }
}

__kernel void kernel_getMean_uchar3(__global const uchar* left, __global const uchar* right,
                                    __global const uchar* mask, __global float* leftMean, __global float* rightMean,
                                    int leftIndex, int rightIndex, int width, int height, int leftWidth,
                                    int leftHeight) {
  const int y = get_global_id(1);
  if (y >= height) return;
  const int2 rows = bandAround(y, height);
  const int y0 = rows.x, y1 = rows.y;
  float l[3], r[3];
  kernel_meanImage_uchar3(left, right, mask, width, y0, y1, 255, l, r);
  if (l[0] >= 0.0f) {
    float d = 0.0f;
    for (int c = 0; c < 3; ++c) d = fmax(d, fabs(l[c] - r[c]));
    kernel_meanImage_uchar3(left, right, mask, width, y0, y1, (int)(d + 30.0f), l, r);
  }
  storeMeans(leftMean, rightMean, y, leftIndex, rightIndex, leftWidth, l, r);
}

__kernel void kernel_getMean_ushort(__global const ushort* left, __global const ushort* right,
                                    __global const uchar* mask, __global float* leftMean, __global float* rightMean,
                                    int leftIndex, int rightIndex, int width, int height, int leftWidth,
                                    int leftHeight) {
  const int y = get_global_id(1);
  if (y >= height) return;
  const int2 rows = bandAround(y, height);
  const int y0 = rows.x, y1 = rows.y;
  float l[3] = {0, 0, 0}, r[3] = {0, 0, 0};
  kernel_meanImage_ushort(left, right, mask, width, y0, y1, 10000, &l[0], &r[0]);
  if (l[0] >= 0.0f) kernel_meanImage_ushort(left, right, mask, width, y0, y1, (int)fabs(l[0] - r[0]) + 1000, &l[0], &r[0]);
  if (l[0] < 0.0f) l[1] = l[2] = r[1] = r[2] = -1.0f;
  storeMeans(leftMean, rightMean, y, leftIndex, rightIndex, leftWidth, l, r);
}
