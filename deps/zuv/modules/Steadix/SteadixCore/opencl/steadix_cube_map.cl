// Cube-to-fisheye table of one lens: 6W rows of W texels (u, v, weight),
// face c in rows cW .. cW + W - 1.

inline float3 convert_cube_uv_to_pos(int face, float uc, float vc)
{
    switch (face) {
    case 0: return (float3)(1.0f, vc, -uc);
    case 1: return (float3)(-1.0f, vc, uc);
    case 2: return (float3)(uc, 1.0f, -vc);
    case 3: return (float3)(uc, -1.0f, vc);
    case 4: return (float3)(uc, vc, 1.0f);
    default: return (float3)(-uc, vc, -1.0f);
    }
}

inline float3 normalize_(float3 v) { return v * rsqrt(dot(v, v)); }

// Column-major 3 x 3 times v.
inline float3 matrixProduct(__global const float* P, float3 d)
{
    return (float3)(P[0] * d.x + P[3] * d.y + P[6] * d.z, P[1] * d.x + P[4] * d.y + P[7] * d.z,
                    P[2] * d.x + P[5] * d.y + P[8] * d.z);
}

inline float getRadius(__global const float* model, float a)
{
    return model[0] + a * (model[1] + a * (model[2] + a * (model[3] + a * model[4])));
}

// Radius at `deg` degrees relative to the image-circle radius; 0 for a lens
// without a field of view.
inline float getNormalizedRadius(__global const float* model, float deg)
{
    const float rim = getRadius(model, model[5] * 0.5f);
    return rim != 0.0f ? getRadius(model, deg) * model[8] / rim : 0.0f;
}

inline float project(__global const float* model, float3 r, int width, int height, int mirror, float* u, float* v)
{
    const float phiA = atan2(sqrt(r.x * r.x + r.y * r.y), r.z);
    const float phiD = fmin(phiA * 57.29578f, model[5] * 0.5f);
    const float psi = atan2(r.y, r.x);
    const float rho = getNormalizedRadius(model, phiD);
    const float s = mirror == 1 ? -1.0f : 1.0f;
    *u = (s * rho * cos(psi) + model[6]) / (float)width;
    *v = (rho * sin(psi) + model[7]) / (float)height;
    return phiA;
}

__kernel void kernel_getCubeMap(__global const float* model, __global const float* R_c_m, __global float* cubemap,
                                int cubeWidth, float invCubeWidth, int oriWidth, int oriHeight, int flipFlag, int chan)
{
    const int x = get_global_id(0), cy = get_global_id(1);
    const int W = cubeWidth;
    if (x >= W || cy >= 6 * W)
        return;
    const int y = cy % W, face = cy / W;
    const float thetaMax = model[5] * 0.5f * M_PI_F / 180.0f;
    const float band = thetaMax - M_PI_2_F;
    const float uc = (float)(2 * x - W) * invCubeWidth, vc = (float)(2 * y - W) * invCubeWidth;
    const float3 r = matrixProduct(R_c_m, convert_cube_uv_to_pos(face, uc, vc));
    float u, v;
    const float phiA = project(model, r, oriWidth, oriHeight, flipFlag, &u, &v);
    float weight;
    if (band <= 0.0f) {
        // 180 degrees or less: inside half the field of view only.
        weight = phiA < thetaMax ? 1.0f : 0.0f;
    } else {
        const float inner = M_PI_2_F - band, outer = M_PI_2_F + band;
        weight = phiA < inner ? 1.0f : (phiA < outer ? (outer - phiA) / (2.0f * band) : 0.0f);
    }
    if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f))
        weight = 0.0f;
    __global float* out = cubemap + ((size_t)(face * W + y) * W + x) * 3;
    out[0] = u;
    out[1] = v;
    out[2] = weight;
}
