#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/GatherTable.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"

namespace kor {
namespace detail {

namespace {

struct Tap {
  int32_t offset;
  uint16_t frac;
};

// Source cell of a normalised position, as the clamping normalised sampler
// finds it, with the second neighbour always inside the image: a position on
// the last column or row takes the cell before it with a fraction of 255/256.
Tap tapOf(float u, float v, int cols, int rows, size_t step, int channels) {
  const sampling::Cell c = sampling::locate<false, false, sampling::kBySize>(u, v, cols, rows);
  int x0 = c.x0, y0 = c.y0;
  int fx = static_cast<int>((c.x - static_cast<float>(c.x0)) * 256.0f + 0.5f);
  int fy = static_cast<int>((c.y - static_cast<float>(c.y0)) * 256.0f + 0.5f);
  if (fx > 255) fx = 255;
  if (fy > 255) fy = 255;
  if (x0 >= cols - 1) {
    x0 = cols - 2;
    fx = 255;
  }
  if (y0 >= rows - 1) {
    y0 = rows - 2;
    fy = 255;
  }
  Tap t;
  t.offset = static_cast<int32_t>(static_cast<size_t>(y0) * step + static_cast<size_t>(x0) * channels);
  t.frac = static_cast<uint16_t>(fx | (fy << 8));
  return t;
}

struct BandTable {
  std::vector<int32_t> rowRuns;
  std::vector<GatherRun> runs;
  std::vector<int32_t> offsets;
  std::vector<uint16_t> fracs;
  std::vector<GatherBlend> blends;
};

template <int CN>
inline void sampleTap(const uint8_t* p, size_t step, uint16_t frac, int* out) {
  const int fx = frac & 0xff, fy = frac >> 8;
  for (int ch = 0; ch < CN; ++ch) {
    const int p00 = p[ch], p01 = p[CN + ch], p10 = p[step + ch], p11 = p[step + CN + ch];
    const int top = (p00 << 8) + (p01 - p00) * fx;
    const int bot = (p10 << 8) + (p11 - p10) * fx;
    out[ch] = ((top << 8) + (bot - top) * fy) >> 16;
  }
}

template <int CN>
void gatherSingleScalar(const uint8_t* base, size_t step, const int32_t* offsets, const uint16_t* fracs, int count,
                        uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    int v[CN];
    sampleTap<CN>(base + offsets[i], step, fracs[i], v);
    for (int ch = 0; ch < CN; ++ch) out[i * CN + ch] = static_cast<uint8_t>(v[ch]);
  }
}

// Eight one-channel pixels per step: two 32-bit gathers (rows y0 and y0 + 1)
// give the four neighbours of each pixel in their low bytes.
__attribute__((target("avx2"))) void gatherSingleAvx2C1(const uint8_t* base, size_t step, const int32_t* offsets,
                                                        const uint16_t* fracs, int count, uint8_t* out) {
  int i = 0;
  const __m256i lowByte = _mm256_set1_epi32(0xff);
  const int* top = reinterpret_cast<const int*>(base);
  const int* bot = reinterpret_cast<const int*>(base + step);
  for (; i + 8 <= count; i += 8) {
    const __m256i off = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + i));
    const __m256i fr = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fracs + i)));
    const __m256i a = _mm256_i32gather_epi32(top, off, 1);
    const __m256i b = _mm256_i32gather_epi32(bot, off, 1);
    const __m256i fx = _mm256_and_si256(fr, lowByte);
    const __m256i fy = _mm256_srli_epi32(fr, 8);
    const __m256i p00 = _mm256_and_si256(a, lowByte);
    const __m256i p01 = _mm256_and_si256(_mm256_srli_epi32(a, 8), lowByte);
    const __m256i p10 = _mm256_and_si256(b, lowByte);
    const __m256i p11 = _mm256_and_si256(_mm256_srli_epi32(b, 8), lowByte);
    const __m256i t = _mm256_add_epi32(_mm256_slli_epi32(p00, 8), _mm256_mullo_epi32(_mm256_sub_epi32(p01, p00), fx));
    const __m256i u = _mm256_add_epi32(_mm256_slli_epi32(p10, 8), _mm256_mullo_epi32(_mm256_sub_epi32(p11, p10), fx));
    const __m256i v = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(t, 8), _mm256_mullo_epi32(_mm256_sub_epi32(u, t), fy)), 16);
    // 8 x int32 -> 8 bytes.
    const __m256i w16 = _mm256_packus_epi32(v, v);   // lanes: v0..3 v0..3 | v4..7 v4..7
    const __m256i w8 = _mm256_packus_epi16(w16, w16);
    const uint32_t lo = static_cast<uint32_t>(_mm256_extract_epi32(w8, 0));
    const uint32_t hi = static_cast<uint32_t>(_mm256_extract_epi32(w8, 4));
    std::memcpy(out + i, &lo, 4);
    std::memcpy(out + i + 4, &hi, 4);
  }
  gatherSingleScalar<1>(base, step, offsets + i, fracs + i, count - i, out + i);
}

// Two-channel (interleaved UV) pixels: one 32-bit gather per row holds both
// channels of both neighbours.
__attribute__((target("avx2"))) void gatherSingleAvx2C2(const uint8_t* base, size_t step, const int32_t* offsets,
                                                        const uint16_t* fracs, int count, uint8_t* out) {
  int i = 0;
  const __m256i lowByte = _mm256_set1_epi32(0xff);
  const int* top = reinterpret_cast<const int*>(base);
  const int* bot = reinterpret_cast<const int*>(base + step);
  for (; i + 8 <= count; i += 8) {
    const __m256i off = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + i));
    const __m256i fr = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fracs + i)));
    const __m256i a = _mm256_i32gather_epi32(top, off, 1);
    const __m256i b = _mm256_i32gather_epi32(bot, off, 1);
    const __m256i fx = _mm256_and_si256(fr, lowByte);
    const __m256i fy = _mm256_srli_epi32(fr, 8);
    __m256i ch[2];
    for (int c = 0; c < 2; ++c) {
      const __m256i p00 = _mm256_and_si256(_mm256_srli_epi32(a, 8 * c), lowByte);
      const __m256i p01 = _mm256_and_si256(_mm256_srli_epi32(a, 8 * c + 16), lowByte);
      const __m256i p10 = _mm256_and_si256(_mm256_srli_epi32(b, 8 * c), lowByte);
      const __m256i p11 = _mm256_and_si256(_mm256_srli_epi32(b, 8 * c + 16), lowByte);
      const __m256i t =
          _mm256_add_epi32(_mm256_slli_epi32(p00, 8), _mm256_mullo_epi32(_mm256_sub_epi32(p01, p00), fx));
      const __m256i u =
          _mm256_add_epi32(_mm256_slli_epi32(p10, 8), _mm256_mullo_epi32(_mm256_sub_epi32(p11, p10), fx));
      ch[c] = _mm256_srli_epi32(
          _mm256_add_epi32(_mm256_slli_epi32(t, 8), _mm256_mullo_epi32(_mm256_sub_epi32(u, t), fy)), 16);
    }
    // Interleave: u | v << 8 in 16 bits per pixel.
    const __m256i uv = _mm256_or_si256(ch[0], _mm256_slli_epi32(ch[1], 8));
    const __m256i w16 = _mm256_packus_epi32(uv, uv);  // lanes: p0..3 p0..3 | p4..7 p4..7
    uint64_t lo = static_cast<uint64_t>(_mm256_extract_epi64(w16, 0));
    uint64_t hi = static_cast<uint64_t>(_mm256_extract_epi64(w16, 2));
    std::memcpy(out + 2 * i, &lo, 8);
    std::memcpy(out + 2 * i + 8, &hi, 8);
  }
  gatherSingleScalar<2>(base, step, offsets + i, fracs + i, count - i, out + 2 * i);
}

bool haveAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

template <int CN>
void runRow(const GatherTable& t, int r, const uint8_t* const base[2], const size_t step[2], uint8_t* out,
            uint8_t fill, bool vector) {
  for (int32_t k = t.rowRuns[static_cast<size_t>(r)]; k < t.rowRuns[static_cast<size_t>(r) + 1]; ++k) {
    const GatherRun& run = t.runs[static_cast<size_t>(k)];
    uint8_t* o = out + static_cast<size_t>(run.col) * CN;
    switch (run.kind) {
      case GatherTable::kFill:
        std::memset(o, fill, static_cast<size_t>(run.count) * CN);
        break;
      case GatherTable::kSingle:
        if (vector && CN == 1) {
          gatherSingleAvx2C1(base[run.lens], step[run.lens], &t.offsets[static_cast<size_t>(run.data)],
                             &t.fracs[static_cast<size_t>(run.data)], run.count, o);
          break;
        }
        if (vector && CN == 2) {
          gatherSingleAvx2C2(base[run.lens], step[run.lens], &t.offsets[static_cast<size_t>(run.data)],
                             &t.fracs[static_cast<size_t>(run.data)], run.count, o);
          break;
        }
        [[fallthrough]];
      case GatherTable::kSingleEdge:
        gatherSingleScalar<CN>(base[run.lens], step[run.lens], &t.offsets[static_cast<size_t>(run.data)],
                               &t.fracs[static_cast<size_t>(run.data)], run.count, o);
        break;
      case GatherTable::kBlend:
        for (int32_t i = 0; i < run.count; ++i) {
          const GatherBlend& b = t.blends[static_cast<size_t>(run.data + i)];
          int s0[CN], s1[CN];
          sampleTap<CN>(base[0] + b.offset[0], step[0], b.frac[0], s0);
          sampleTap<CN>(base[1] + b.offset[1], step[1], b.frac[1], s1);
          for (int ch = 0; ch < CN; ++ch) {
            const float v = static_cast<float>(s0[ch]) * b.weight[0] + static_cast<float>(s1[ch]) * b.weight[1];
            o[i * CN + ch] = static_cast<uint8_t>(std::min(255.0f, v + 0.5f));
          }
        }
        break;
    }
  }
}

}  // namespace

std::shared_ptr<GatherTable> buildGatherTable(const GatherKey& key, const GatherSource& source, ThreadPool& pool) {
  const int R = key.rows, C = key.cols, CN = key.channels;
  constexpr int kBands = 8;
  std::vector<BandTable> bands(kBands);
  const int h = (R + kBands - 1) / kBands;
  // Last byte a 4-byte read may touch, per lens.
  size_t limit[2];
  for (int l = 0; l < 2; ++l) {
    limit[l] = static_cast<size_t>(key.imageRows[l] - 1) * key.imageSteps[l] +
               static_cast<size_t>(key.imageCols[l]) * CN;
  }
  std::vector<std::future<void>> futures;
  std::exception_ptr failure;
  for (int k = 0; k < kBands; ++k) {
    futures.push_back(pool.enqueue([&, k]() {
      BandTable& bt = bands[static_cast<size_t>(k)];
      const int begin = k * h, end = std::min(R, begin + h);
      for (int r = begin; r < end; ++r) {
        bt.rowRuns.push_back(static_cast<int32_t>(bt.runs.size()));
        for (int c = 0; c < C; ++c) {
          GatherSource::Pixel p;
          source.locate(c, r, p);
          const bool on0 = p.weight[0] > 0.0f, on1 = p.weight[1] > 0.0f;
          uint8_t kind = GatherTable::kFill;
          uint8_t lens = 0;
          Tap taps[2]{};
          for (int l = 0; l < 2; ++l) {
            if (l == 0 ? on0 : on1) {
              taps[l] = tapOf(p.u[l], p.v[l], key.imageCols[l], key.imageRows[l], key.imageSteps[l], CN);
            }
          }
          if (on0 && on1) {
            kind = GatherTable::kBlend;
          } else if (on0 || on1) {
            lens = on0 ? 0 : 1;
            const size_t last = static_cast<size_t>(taps[lens].offset) + key.imageSteps[lens] + 3;
            kind = last < limit[lens] ? GatherTable::kSingle : GatherTable::kSingleEdge;
          }
          GatherRun* run = bt.runs.empty() || static_cast<int32_t>(bt.runs.size()) == bt.rowRuns.back()
                               ? nullptr
                               : &bt.runs.back();
          if (!run || run->kind != kind || run->lens != lens) {
            GatherRun fresh{c, 0, 0, kind, lens};
            if (kind == GatherTable::kBlend) {
              fresh.data = static_cast<int32_t>(bt.blends.size());
            } else {
              fresh.data = static_cast<int32_t>(bt.offsets.size());
            }
            bt.runs.push_back(fresh);
            run = &bt.runs.back();
          }
          ++run->count;
          if (kind == GatherTable::kBlend) {
            GatherBlend b;
            for (int l = 0; l < 2; ++l) {
              b.offset[l] = taps[l].offset;
              b.frac[l] = taps[l].frac;
              b.weight[l] = p.weight[l];
            }
            bt.blends.push_back(b);
          } else if (kind != GatherTable::kFill) {
            bt.offsets.push_back(taps[lens].offset);
            bt.fracs.push_back(taps[lens].frac);
          }
        }
      }
    }));
  }
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);

  auto table = std::make_shared<GatherTable>();
  table->key = key;
  for (const BandTable& bt : bands) {
    const int32_t runBase = static_cast<int32_t>(table->runs.size());
    const int32_t offBase = static_cast<int32_t>(table->offsets.size());
    const int32_t blendBase = static_cast<int32_t>(table->blends.size());
    for (int32_t r : bt.rowRuns) table->rowRuns.push_back(r + runBase);
    for (GatherRun run : bt.runs) {
      run.data += run.kind == GatherTable::kBlend ? blendBase : offBase;
      table->runs.push_back(run);
    }
    table->offsets.insert(table->offsets.end(), bt.offsets.begin(), bt.offsets.end());
    table->fracs.insert(table->fracs.end(), bt.fracs.begin(), bt.fracs.end());
    table->blends.insert(table->blends.end(), bt.blends.begin(), bt.blends.end());
  }
  table->rowRuns.push_back(static_cast<int32_t>(table->runs.size()));
  return table;
}

void runGatherTable(const GatherTable& table, const cv::Mat* images[2], cv::Mat& out, uint8_t fill, int bands,
                    ThreadPool& pool, const std::atomic<int>& stop) {
  const int R = out.rows;
  const uint8_t* base[2] = {images[0]->data, images[1]->data};
  const size_t step[2] = {images[0]->step[0], images[1]->step[0]};
  const bool vector = haveAvx2();
  const int CN = table.key.channels;
  bands = std::max(bands, 1);
  const int b = R / bands;
  std::vector<std::future<void>> futures;
  std::exception_ptr failure;
  for (int k = 0; k < bands; ++k) {
    const int begin = k * b;
    const int end = k == bands - 1 ? R : (k + 1) * b;
    try {
      futures.push_back(pool.enqueue([&, begin, end]() {
        for (int r = begin; r < end; ++r) {
          if (stop.load(std::memory_order_relaxed) != 0) return;
          uint8_t* o = out.ptr<uint8_t>(r);
          switch (CN) {
            case 1: runRow<1>(table, r, base, step, o, fill, vector); break;
            case 2: runRow<2>(table, r, base, step, o, fill, vector); break;
            case 3: runRow<3>(table, r, base, step, o, fill, vector); break;
            default: break;
          }
        }
      }));
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  std::exception_ptr first;
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail
}  // namespace kor
