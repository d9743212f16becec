// Stabilized equirectangular map, horizontal read-out, from six cube face
// images (u, v, weight in the first three channels).

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

// Hamilton product of x, y, z, w quaternions.
inline float4 QuatCrossProduct(float4 p, float4 q)
{
    return (float4)(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                    p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
                    p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x,
                    p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

// v rotated by q: v + 2 (w (q x v) + q x (q x v)).
inline float3 CrossProductV4xV3(float4 q, float3 v)
{
    const float3 u = q.xyz;
    const float3 c = cross(u, v);
    return v + 2.0f * (q.w * c + cross(u, c));
}

// Face index and texel position; ties go to x over y and z, and to y over z.
inline int GetCubeIndexAndUV(float3 d, float W, float f, float2* pos)
{
    const float ax = fabs(d.x), ay = fabs(d.y), az = fabs(d.z);
    float uc, vc, m, index;
    if (az > ax && az > ay) {
        const float s = sign(d.z);
        index = floor(4.51f - 0.5f * s);
        uc = s * d.x;
        vc = d.y;
        m = az;
    } else if (ay > ax) {
        const float s = sign(d.y);
        index = floor(2.51f - 0.5f * s);
        uc = d.x;
        vc = -s * d.z;
        m = ay;
    } else {
        const float s = sign(d.x);
        index = floor(0.51f - 0.5f * s);
        uc = -s * d.z;
        vc = d.y;
        m = ax;
    }
    uc /= m;
    vc /= m;
    *pos = 0.5f * (f * W * (float2)(uc, vc) + W);
    return (int)index;
}

inline float4 GetQuatAt(__constant float4* quats, float s)
{
    const float position = s * 50.0f;
    if (!(position >= 0.0f))
        return quats[0];
    if (position >= 50.0f)
        return quats[50];
    const int index = (int)floor(position);
    const float alpha = position - (float)index;
    const float4 p = quats[index], q = quats[index + 1];
    const float d = dot(p, q);
    float w0, w1;
    if (fabs(d) >= 1.0f - 1.19209290e-07f) {
        w0 = 1.0f - alpha;
        w1 = alpha;
    } else {
        const float theta = acos(fabs(d));
        const float inv = 1.0f / sin(theta);
        w0 = sin((1.0f - alpha) * theta) * inv;
        w1 = sin(alpha * theta) * inv;
    }
    if (d < 0.0f)
        w1 = -w1;
    return w0 * p + w1 * q;
}

inline float4 BilinearInterp(read_only image2d_t img, float2 pos, int W)
{
    const float last = (float)(W - 1);
    const float x = fmin(fmax(pos.x, 0.0f), last), y = fmin(fmax(pos.y, 0.0f), last);
    const int x0 = (int)floor(x), y0 = (int)floor(y);
    const int x1 = min(x0 + 1, W - 1), y1 = min(y0 + 1, W - 1);
    const float fx = x - (float)x0, fy = y - (float)y0;
    const float4 a = mix(read_imagef(img, kNearest, (int2)(x0, y0)), read_imagef(img, kNearest, (int2)(x1, y0)), fx);
    const float4 b = mix(read_imagef(img, kNearest, (int2)(x0, y1)), read_imagef(img, kNearest, (int2)(x1, y1)), fx);
    return mix(a, b, fy);
}

inline int ReadCube(float3 d, read_only image2d_t c0, read_only image2d_t c1, read_only image2d_t c2,
                    read_only image2d_t c3, read_only image2d_t c4, read_only image2d_t c5, int W, float f,
                    float4* out)
{
    float2 pos;
    const int face = GetCubeIndexAndUV(d, (float)W, f, &pos);
    switch (face) {
    case 0: *out = BilinearInterp(c0, pos, W); return 1;
    case 1: *out = BilinearInterp(c1, pos, W); return 1;
    case 2: *out = BilinearInterp(c2, pos, W); return 1;
    case 3: *out = BilinearInterp(c3, pos, W); return 1;
    case 4: *out = BilinearInterp(c4, pos, W); return 1;
    case 5: *out = BilinearInterp(c5, pos, W); return 1;
    default: return 0;
    }
}

__kernel void Steadix_GetEquirectMapH(read_only image2d_t cube_map_0, read_only image2d_t cube_map_1,
                                      read_only image2d_t cube_map_2, read_only image2d_t cube_map_3,
                                      read_only image2d_t cube_map_4, read_only image2d_t cube_map_5,
                                      uint cube_map_size, float cube_map_focal, float4 r_m_f0, float4 r_m_i,
                                      float4 r_w_f0, __constant float4* quats_buffer, float theta_step,
                                      float phi_step, write_only image2d_t dst_map)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const int W = (int)cube_map_size;
    const float theta = (float)y * theta_step;
    const float phi = 2.0f * M_PI_F - (float)x * phi_step;
    const float3 d = (float3)(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta));

    float4 first;
    if (!ReadCube(CrossProductV4xV3(r_m_f0, d), cube_map_0, cube_map_1, cube_map_2, cube_map_3, cube_map_4,
                  cube_map_5, W, cube_map_focal, &first))
        return;
    if (!(first.z >= 1.17549E-38f)) {
        write_imagef(dst_map, (int2)(x, y), (float4)(0.0f));
        return;
    }
    const float4 r_m_f1 = QuatCrossProduct(QuatCrossProduct(r_m_i, GetQuatAt(quats_buffer, first.y)), r_w_f0);
    float4 second;
    if (!ReadCube(CrossProductV4xV3(r_m_f1, d), cube_map_0, cube_map_1, cube_map_2, cube_map_3, cube_map_4,
                  cube_map_5, W, cube_map_focal, &second))
        return;
    write_imagef(dst_map, (int2)(x, y), (float4)(clamp(second.x, 0.0f, 1.0f), clamp(second.y, 0.0f, 1.0f), 0.0f, 0.0f));
}
