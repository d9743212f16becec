// Stabilized equirectangular map from a stacked cube table (6W rows of W
// texels of three floats), dense rows from the buffer start.

inline float interp(float a, float b, float f) { return a + (b - a) * f; }

inline int cast_arbitrary(float v, int hi) { return (int)fmin(fmax(v, 0.0f), (float)hi); }

inline float3 interp3Chan(__global const float* p, __global const float* q, float f)
{
    return (float3)(interp(p[0], q[0], f), interp(p[1], q[1], f), interp(p[2], q[2], f));
}

// Bilinear inside the face, linear on its last row or column, the nearest
// texel beyond both.
inline float3 getCubeDataInner(__global const float* face, int W, float px, float py)
{
    const float last = (float)(W - 1);
    const bool xin = px >= 0.0f && px < last, yin = py >= 0.0f && py < last;
    if (xin && yin) {
        const int ix = (int)floor(px), iy = (int)floor(py);
        const float fx = px - ix, fy = py - iy;
        __global const float* p00 = face + ((size_t)iy * W + ix) * 3;
        __global const float* p01 = p00 + (size_t)W * 3;
        const float3 top = interp3Chan(p00, p00 + 3, fx), bottom = interp3Chan(p01, p01 + 3, fx);
        return top + (bottom - top) * fy;
    }
    if (yin) {
        const int col = cast_arbitrary(px, W - 1), iy = (int)floor(py);
        __global const float* p0 = face + ((size_t)iy * W + col) * 3;
        return interp3Chan(p0, p0 + (size_t)W * 3, py - iy);
    }
    if (xin) {
        const int row = cast_arbitrary(py, W - 1), ix = (int)floor(px);
        __global const float* p0 = face + ((size_t)row * W + ix) * 3;
        return interp3Chan(p0, p0 + 3, px - ix);
    }
    __global const float* p = face + ((size_t)cast_arbitrary(py, W - 1) * W + cast_arbitrary(px, W - 1)) * 3;
    return (float3)(p[0], p[1], p[2]);
}

inline float denormalize(float c, float scalar, int W) { return 0.5f * (scalar * c + (float)W); }

// Face and face coordinates; ties go to the y faces, then z, then x.
inline int convert_pos_to_cube_uv(float3 d, float* uc, float* vc)
{
    const float ax = fabs(d.x), ay = fabs(d.y), az = fabs(d.z);
    int face;
    float m;
    if (ay >= ax && ay >= az) {
        face = d.y > 0.0f ? 2 : 3;
        *uc = d.x;
        *vc = d.y > 0.0f ? -d.z : d.z;
        m = ay;
    } else if (az >= ax && az >= ay) {
        face = d.z > 0.0f ? 4 : 5;
        *uc = d.z > 0.0f ? d.x : -d.x;
        *vc = d.y;
        m = az;
    } else {
        face = d.x > 0.0f ? 0 : 1;
        *uc = d.x > 0.0f ? -d.z : d.z;
        *vc = d.y;
        m = ax;
    }
    *uc /= m;
    *vc /= m;
    return face;
}

inline float3 getCubeData(__global const float* cube, int W, float scalar, float3 d)
{
    float uc, vc;
    const int face = convert_pos_to_cube_uv(d, &uc, &vc);
    return getCubeDataInner(cube + (size_t)face * W * W * 3, W, denormalize(uc, scalar, W), denormalize(vc, scalar, W));
}

// v rotated by q: v + 2 (w (q x v) + q x (q x v)).
inline float3 dotProduct(float4 q, float3 v)
{
    const float3 c = cross(q.xyz, v);
    return v + 2.0f * (q.w * c + cross(q.xyz, c));
}

inline float4 slerp(float4 p, float4 q, float g)
{
    float d = dot(p, q);
    if (d < 0.0f) {
        q = -q;
        d = -d;
    }
    if (d > 1.0f - 1.19209290E-07f)
        return p + (q - p) * g;
    const float alpha = acos(d);
    return (sin((1.0f - g) * alpha) * p + sin(g * alpha) * q) / sin(alpha);
}

inline float4 getRotationQuat(__global const float4* table, int n, float s)
{
    s = clamp(s, 0.0f, 0.999999f);
    const float position = (float)(n - 1) * s;
    const int index = (int)floor(position);
    return slerp(table[index], table[index + 1], position - (float)index);
}

inline void steadixCell(__global const float* cubemap, __global float* equirectmap, __global const float* mainRotation_,
                        __global const float4* rotationbuf_, int rotationBufSize, int cubeWidth, float scalar,
                        float phiStep, float thetaStep, int mapWidth, int mapHeight, int horizontal)
{
    const int x = get_global_id(0), y = get_global_id(1);
    if (x >= mapWidth || y >= mapHeight)
        return;
    const float theta = (float)y * thetaStep;
    const float phi = 2.0f * M_PI_F - (float)x * phiStep;
    const float3 d = (float3)(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta));
    const float4 M = vload4(0, mainRotation_);
    const float3 first = getCubeData(cubemap, cubeWidth, scalar, dotProduct(M, d));
    __global float* out = equirectmap + ((size_t)y * mapWidth + x) * 2;
    if (!(first.z >= 1.17549E-38f)) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        return;
    }
    const float4 q = getRotationQuat(rotationbuf_, rotationBufSize, horizontal ? first.y : first.x);
    const float3 second = getCubeData(cubemap, cubeWidth, scalar, dotProduct(q, d));
    out[0] = clamp(second.x, 0.0f, 1.0f);
    out[1] = clamp(second.y, 0.0f, 1.0f);
}

__kernel void kernel_getSteadixMap_horizonal(__global const float* cubemap, __global float* equirectmap,
                                             __global const float* mainRotation_, __global const float4* rotationbuf_,
                                             int rotationBufSize, int cubeWidth, float invCubeWidth, float scalar,
                                             float phiStep, float thetaStep, float timeStamp, float sweepTime,
                                             int mapWidth, int mapHeight, int chan)
{
    steadixCell(cubemap, equirectmap, mainRotation_, rotationbuf_, rotationBufSize, cubeWidth, scalar, phiStep,
                thetaStep, mapWidth, mapHeight, 1);
}

__kernel void kernel_getSteadixMap_vertical(__global const float* cubemap, __global float* equirectmap,
                                            __global const float* mainRotation_, __global const float4* rotationbuf_,
                                            int rotationBufSize, int cubeWidth, float invCubeWidth, float scalar,
                                            float phiStep, float thetaStep, float timeStamp, float sweepTime,
                                            int mapWidth, int mapHeight, int chan)
{
    steadixCell(cubemap, equirectmap, mainRotation_, rotationbuf_, rotationBufSize, cubeWidth, scalar, phiStep,
                thetaStep, mapWidth, mapHeight, 0);
}
