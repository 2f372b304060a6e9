// The PowerVR2 scene program's real road through hollisend: our SH-4 program
// loads textures of five formats, sets up the background plane and sends
// opaque, punch-through and translucent lists (with a sprite) by store queues
// and channel-2 DMA, then renders and waits for render-done. The frame dump
// must be the same whichever renderer draws it and whatever the guest's FPU
// rounding, equal the picture a small reference rasteriser written here works
// out from the scene table alone, and equal the reviewed golden frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/random.h"
#include "runtime/pvr/d3d11/pvr_d3d11_device.h"

extern "C" {
#include "guest/pvr/scene/scene_table.h"
}

namespace fs = std::filesystem;

#if !defined(MLV_PVR_SCENE_BIN)
TEST(PvrSceneRoad, NeedsTheSh4Program) { GTEST_SKIP() << "no SH-4 cross tools (scripts/deps)"; }
#else
namespace {

constexpr int kW = 640, kH = 480;
using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// The reference rasteriser. It knows the scene only from the table and the
// renderer only from the documented rules: edge functions evaluated in double
// precision at pixel centres, its own texel decoding for the formats the
// scene uses, the shading, punch-through and blend instructions, a depth
// buffer, and translucent triangles sorted back to front.

struct Rgba {
  int a, r, g, b;
};

Rgba unpack(std::uint32_t c) { return {int(c >> 24 & 0xFF), int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)}; }
std::uint32_t pack(const Rgba& c) {
  return std::uint32_t(c.a) << 24 | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | std::uint32_t(c.b);
}

// A float colour component as the TA takes it: 0 for <= 0 or not finite,
// 255 for >= 1, else the single-precision product with 255, plus 0.5.
int float_byte(float f) {
  if (!std::isfinite(f) || f <= 0.0f) return 0;
  if (f >= 1.0f) return 255;
  return int(double(f * 255.0f) + 0.5);
}
std::uint32_t pack_floats(const scene_float* f) {
  return pack({float_byte(f[0].f), float_byte(f[1].f), float_byte(f[2].f), float_byte(f[3].f)});
}
// A packed colour lit by an intensity: alpha kept, each colour scaled by k / 256.
std::uint32_t lit(std::uint32_t colour, float intensity) {
  const int k = float_byte(intensity);
  Rgba c = unpack(colour);
  c.r = c.r * k >> 8;
  c.g = c.g * k >> 8;
  c.b = c.b * k >> 8;
  return pack(c);
}

int widen5(int n) { return (n * 255 + 15) / 31; }
int widen6(int n) { return (n * 255 + 31) / 63; }

std::uint32_t rgb565(std::uint32_t t) {
  return pack({255, widen5(int(t >> 11 & 31)), widen6(int(t >> 5 & 63)), widen5(int(t & 31))});
}

// Texel (x, y) of a texture of the scene, ARGB.
std::uint32_t texel(const scene_desc& s, const scene_object& o, int x, int y) {
  const scene_texture& t = s.textures[o.texture];
  const std::uint32_t raw = scene_texel(&t, std::uint32_t(x), std::uint32_t(y));
  std::uint32_t c = 0;
  switch (t.format) {
    case SCENE_TEX_RGB565_TWIDDLED: c = rgb565(raw); break;
    case SCENE_TEX_ARGB4444_SCAN:
      c = pack({int(raw >> 12 & 15) * 17, int(raw >> 8 & 15) * 17, int(raw >> 4 & 15) * 17, int(raw & 15) * 17});
      break;
    case SCENE_TEX_ARGB1555_TWIDDLED:
      c = pack(
          {raw & 0x8000u ? 255 : 0, widen5(int(raw >> 10 & 31)), widen5(int(raw >> 5 & 31)), widen5(int(raw & 31))});
      break;
    case SCENE_TEX_RGB565_VQ: c = rgb565(scene_vq_code_texel(raw, std::uint32_t((x & 1) * 2 + (y & 1)))); break;
    case SCENE_TEX_PAL4_TWIDDLED: {
      const std::uint32_t entry = raw + 16u * o.palette;
      EXPECT_GE(entry, s.palette_first);
      EXPECT_LT(entry, s.palette_first + s.palette_count);
      c = s.palette[entry - s.palette_first];
      break;
    }
    default: ADD_FAILURE() << "texture format " << int(t.format);
  }
  return o.ignore_tex_alpha ? (c | 0xFF000000u) : c;
}

int mul8(int x, int y) {
  const int p = x * y + 128;
  return (p + (p >> 8)) >> 8;
}

struct Vtx {
  double x, y, z, u, v;
  std::uint32_t colour, offset;
};

struct Tri {
  Vtx v[3];
  const scene_object* o;
  float depth_sum;
  std::size_t order;
};

// What every pixel must be: the colour, how far each channel may be off,
// and whether the pixel lies so close to an edge that either side is right.
struct Frame {
  std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kW * kH, 0xFF101018u);
  std::vector<double> depth = std::vector<double>(kW * kH, -INFINITY);
  std::vector<int> tolerance = std::vector<int>(kW * kH, 0);
  std::vector<std::uint8_t> near_edge = std::vector<std::uint8_t>(kW * kH, 0);
};

// Edge margin in barycentric units: wider than the renderer's float stepping
// error, narrower than the nearest pixel centre of the scene's edges.
constexpr double kCover = -1e-5, kMargin = 2e-4;

bool colours_vary(const Tri& t) { return t.v[0].colour != t.v[1].colour || t.v[0].colour != t.v[2].colour; }
bool offsets_vary(const Tri& t) { return t.v[0].offset != t.v[1].offset || t.v[0].offset != t.v[2].offset; }

// Draws one triangle. `inclusive` decides the pixels within the margin of an
// edge: the frame is drawn once with them in and once with them out.
void draw(Frame& f, const scene_desc& s, const Tri& t, bool inclusive, bool background) {
  const Vtx &a = t.v[0], &b = t.v[1], &c = t.v[2];
  const double area = (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
  if (!(std::fabs(area) >= 1e-4)) return;
  const scene_object* o = t.o;
  const int list = o ? int(o->list) : int(SCENE_OPAQUE);
  const int mode = list == SCENE_OPAQUE ? (o ? o->depth_mode : 7) : 6;
  const bool zwrite = list == SCENE_PUNCH_THROUGH ? true : list == SCENE_TRANSLUCENT ? false : (o ? o->z_write : true);
  const bool textured = o && o->texture != SCENE_NO_TEXTURE;
  const bool varying = colours_vary(t) || (textured && o->offset && offsets_vary(t));
  const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
  const int x1 = std::min(kW - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
  const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
  const int y1 = std::min(kH - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double wa = ((px - b.x) * (c.y - b.y) - (py - b.y) * (c.x - b.x)) / area;
      const double wb = ((px - c.x) * (a.y - c.y) - (py - c.y) * (a.x - c.x)) / area;
      const double wc = ((px - a.x) * (b.y - a.y) - (py - a.y) * (b.x - a.x)) / area;
      const int j = y * kW + x;
      bool inside = true, close = false;
      for (double w : {wa, wb, wc}) {
        if (std::fabs(w - kCover) < kMargin)
          close = true;
        else if (w < kCover)
          inside = false;
      }
      if (!inside) continue;
      if (close) {
        f.near_edge[j] = 1;
        if (!inclusive) continue;
      }
      const double z = wa * a.z + wb * b.z + wc * c.z;
      const double d = f.depth[j];
      const bool pass = mode == 7 || (mode == 6 && z >= d) || (mode == 4 && z > d) || (mode == 3 && z <= d) ||
                        (mode == 1 && z < d) || (mode == 2 && z == d) || (mode == 5 && z != d);
      if (!pass) continue;
      auto channel = [&](int shift, std::uint32_t Vtx::*field) {
        const double v =
            wa * ((a.*field) >> shift & 0xFF) + wb * ((b.*field) >> shift & 0xFF) + wc * ((c.*field) >> shift & 0xFF);
        return int(std::clamp(v, 0.0, 255.0) + 0.5);
      };
      Rgba p = unpack(a.colour);
      if (colours_vary(t))
        p = {channel(24, &Vtx::colour), channel(16, &Vtx::colour), channel(8, &Vtx::colour), channel(0, &Vtx::colour)};
      Rgba out = p;
      if (textured) {
        const scene_texture& tex = s.textures[o->texture];
        const double u = wa * a.u + wb * b.u + wc * c.u, v = wa * a.v + wb * b.v + wc * c.v;
        const double fu = tex.size * (u - std::floor(u)), fv = tex.size * (v - std::floor(v));
        // a texel boundary this close is either texel
        if (std::fabs(fu - std::round(fu)) < 1e-3 || std::fabs(fv - std::round(fv)) < 1e-3) f.near_edge[j] = 1;
        const Rgba tx = unpack(texel(s, *o, std::min(int(fu), tex.size - 1), std::min(int(fv), tex.size - 1)));
        Rgba q = p;
        if (!o->use_alpha) q.a = 255;
        switch (o->shading) {
          case 0: out = tx; break;
          case 1: out = {tx.a, mul8(q.r, tx.r), mul8(q.g, tx.g), mul8(q.b, tx.b)}; break;
          case 2: {
            auto mix = [&](int pc, int tc) { return (pc * (255 - tx.a) + tc * tx.a + 127) / 255; };
            out = {q.a, mix(q.r, tx.r), mix(q.g, tx.g), mix(q.b, tx.b)};
            break;
          }
          default: out = {mul8(q.a, tx.a), mul8(q.r, tx.r), mul8(q.g, tx.g), mul8(q.b, tx.b)}; break;
        }
        if (o->offset) {
          Rgba off = unpack(a.offset);
          if (offsets_vary(t)) off = {0, channel(16, &Vtx::offset), channel(8, &Vtx::offset), channel(0, &Vtx::offset)};
          out.r = std::min(255, out.r + off.r);
          out.g = std::min(255, out.g + off.g);
          out.b = std::min(255, out.b + off.b);
        }
      }
      if (list == SCENE_PUNCH_THROUGH && out.a < s.pt_alpha_ref) continue;
      if (!background && (list != SCENE_OPAQUE || out.a < 255)) {
        const int src = o->src_alpha, dst = o->dst_alpha;
        const Rgba dc = unpack(f.colour[j]);
        if ((src == 4 && dst == 5) || (src == 0 && dst == 0)) {
          auto blend = [&](int sc, int dch) {
            const int q = dch * (255 - out.a) + sc * out.a + 128;
            return (q + (q >> 8)) >> 8;
          };
          out = {blend(out.a, dc.a), blend(out.r, dc.r), blend(out.g, dc.g), blend(out.b, dc.b)};
        } else if (!(src == 1 && dst == 0)) {
          ADD_FAILURE() << "blend " << src << "/" << dst << " is not modelled here";
        }
      }
      f.colour[j] = pack(out);
      if (zwrite) f.depth[j] = z;
      if (varying) f.tolerance[j] = 2;
    }
}

Vtx vertex_of(const scene_object& o, const scene_vertex& v) {
  Vtx r{v.x.f, v.y.f, v.z.f, v.u.f, v.v.f, 0xFFFFFFFFu, 0};
  switch (o.vertex_type) {
    case 0: r.colour = v.base; break;
    case 1: r.colour = pack_floats(v.base_f); break;
    case 2: r.colour = lit(pack_floats(o.face), v.base_i.f); break;
    case 3:
    case 4:
      r.colour = v.base;
      r.offset = v.offset;
      break;
    case 5:
      r.colour = pack_floats(v.base_f);
      r.offset = pack_floats(v.offset_f);
      break;
    case 7:
      r.colour = lit(pack_floats(o.face), v.base_i.f);
      r.offset = lit(pack_floats(o.face_offset), v.offset_i.f);
      break;
    default: ADD_FAILURE() << "vertex type " << int(o.vertex_type);
  }
  return r;
}

// The object's triangles in the order the TA forms them: strips as
// (k - 2, k - 1, k), sprites as (A, B, C) and (A, C, D) with D's depth and
// texture coordinates taken from the plane of A, B and C.
std::vector<Tri> triangles_of(const scene_object& o) {
  std::vector<Tri> out;
  auto tri = [&](const Vtx& p, const Vtx& q, const Vtx& r) {
    out.push_back({{p, q, r}, &o, float(float(p.z) + float(q.z)) + float(r.z), 0});
  };
  if (o.kind == SCENE_SPRITE) {
    Vtx v[4];
    for (int i = 0; i < 4; ++i)
      v[i] = {o.v[i].x.f, o.v[i].y.f, o.v[i].z.f, o.v[i].u.f, o.v[i].v.f, o.sprite_base, o.sprite_offset};
    const Vtx &A = v[0], &B = v[1], &C = v[2];
    Vtx& D = v[3];
    const double den = (B.y - A.y) * (C.x - A.x) - (B.x - A.x) * (C.y - A.y);
    const double t = ((D.x - A.x) * (B.y - A.y) - (D.y - A.y) * (B.x - A.x)) / den;
    const double sp = std::fabs(B.x - A.x) > 1e-12 ? (D.x - A.x - t * (C.x - A.x)) / (B.x - A.x)
                                                   : (D.y - A.y - t * (C.y - A.y)) / (B.y - A.y);
    D.u = A.u + (B.u - A.u) * sp + (C.u - A.u) * t;
    D.v = A.v + (B.v - A.v) * sp + (C.v - A.v) * t;
    D.z = A.z + sp * (B.z - A.z) + t * (C.z - A.z);
    tri(A, B, C);
    tri(A, C, D);
    return out;
  }
  for (int k = 2; k < o.count; ++k) tri(vertex_of(o, o.v[k - 2]), vertex_of(o, o.v[k - 1]), vertex_of(o, o.v[k]));
  return out;
}

Frame reference_frame(const scene_desc& s, bool inclusive) {
  Frame f;
  if (s.background) {
    // The background plane spans the frame at its depth, behind everything.
    const scene_background& bg = *s.background;
    const Vtx v0{-256, 0, bg.depth.f, 0, 0, bg.colour[0], 0}, v1{896, 0, bg.depth.f, 0, 0, bg.colour[1], 0},
        v2{-256, 480, bg.depth.f, 0, 0, bg.colour[2], 0}, v3{896, 480, bg.depth.f, 0, 0, bg.colour[2], 0};
    draw(f, s, {{v0, v1, v2}, nullptr, 0, 0}, inclusive, true);
    draw(f, s, {{v2, v1, v3}, nullptr, 0, 0}, inclusive, true);
  }
  // Opaque, then punch-through, in the order they are sent; then the
  // translucent list sorted by depth sum, farthest first, ties in order.
  std::vector<Tri> translucent;
  for (int list : {SCENE_OPAQUE, SCENE_PUNCH_THROUGH, SCENE_TRANSLUCENT})
    for (std::uint32_t i = 0; i < s.object_count; ++i) {
      if (s.objects[i].list != list) continue;
      for (Tri& t : triangles_of(s.objects[i])) {
        if (list == SCENE_TRANSLUCENT) {
          t.order = translucent.size();
          translucent.push_back(t);
        } else {
          draw(f, s, t, inclusive, false);
        }
      }
    }
  std::stable_sort(translucent.begin(), translucent.end(),
                   [](const Tri& p, const Tri& q) { return p.depth_sum < q.depth_sum; });
  for (const Tri& t : translucent) draw(f, s, t, inclusive, false);
  return f;
}

// ---------------------------------------------------------------------------

struct Ppm {
  int w = 0, h = 0;
  Bytes rgb;
};

// A binary PPM as the dump writes it ("P6\n640 480\n255\n").
bool parse_ppm(const Bytes& b, Ppm& out) {
  const std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 32));
  std::smatch m;
  const std::regex re(R"(^P6\n(\d+) (\d+)\n255\n)");
  if (!std::regex_search(head, m, re)) return false;
  out.w = std::stoi(m[1]);
  out.h = std::stoi(m[2]);
  const std::size_t at = std::size_t(m.length(0));
  if (b.size() != at + std::size_t(out.w) * std::size_t(out.h) * 3) return false;
  out.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  return true;
}

struct SceneRun {
  platform::ProcessResult result;
  Bytes dump;
  fs::path dump_path;
  std::map<std::uint32_t, std::uint32_t> peeks;
};

std::string hex_addr(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// A folder of its own per test process: other build trees may run the same
// tests at once.
fs::path work_dir() {
  static const fs::path work = [] {
    std::uint32_t tag = 0;
    platform::random_bytes(&tag, sizeof tag);
    return fs::path(testing::TempDir()) / ("mlv_pvr_scene_road_" + hex_addr(tag).substr(2));
  }();
  fs::create_directories(work);
  return work;
}

SceneRun run_scene(const std::string& name, const std::vector<std::string>& extra, std::uint32_t frames = 2,
                   bool round_to_zero = false, bool keep_dump = false) {
  const fs::path work = work_dir();
  const fs::path dump = work / (name + ".ppm");
  std::error_code ec;
  fs::remove(dump, ec);
  std::vector<std::string> cmd = {platform::executable_dir() + "/hollisend" + platform::executable_suffix(),
                                  "--commercial-boot",
                                  "--membin",
                                  "0x8C300000:" MLV_PVR_SCENE_BIN,
                                  "--direct-game-entry",
                                  "0x8C300000",
                                  "--mem32",
                                  hex_addr(SCENE_PARAMS_ADDR + 4 * SCENE_P_FRAMES) + ":" + std::to_string(frames),
                                  "--pvr-dump=" + dump.string()};
  if (round_to_zero) {
    cmd.push_back("--mem32");
    cmd.push_back(hex_addr(SCENE_PARAMS_ADDR + 4 * SCENE_P_FPSCR) + ":1");
  }
  for (std::uint32_t i : {SCENE_P_DONE, SCENE_P_STATUS, SCENE_P_FPSCR_SEEN})
    cmd.push_back("--peek32=" + hex_addr(SCENE_PARAMS_ADDR + 4 * i));
  cmd.insert(cmd.end(), extra.begin(), extra.end());
  SceneRun r;
  r.result = platform::run_process(cmd, work.string());
  r.dump = read_bytes(dump);
  r.dump_path = dump;
  // kept only where a test asks for it
  if (!keep_dump) fs::remove(dump, ec);
  const std::regex peek(R"(\[PEEK32\] 0x([0-9A-F]+) = 0x([0-9A-F]+))");
  for (std::sregex_iterator it(r.result.output.begin(), r.result.output.end(), peek), end; it != end; ++it)
    r.peeks[std::uint32_t(std::stoul((*it)[1], nullptr, 16))] = std::uint32_t(std::stoul((*it)[2], nullptr, 16));
  return r;
}

void expect_ran(const SceneRun& r, std::uint32_t frames) {
  ASSERT_TRUE(r.result.started);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.output;
  EXPECT_EQ(r.peeks.at(SCENE_PARAMS_ADDR + 4 * SCENE_P_STATUS), SCENE_STATUS_OK) << r.result.output;
  EXPECT_EQ(r.peeks.at(SCENE_PARAMS_ADDR + 4 * SCENE_P_DONE), frames);
  EXPECT_EQ(r.dump.size(), 15u + kW * kH * 3);
}

TEST(PvrSceneRoad, DumpEqualsTheReferenceRasteriser) {
  const SceneRun r = run_scene("reference", {});
  expect_ran(r, 2);
  Ppm dump;
  ASSERT_TRUE(parse_ppm(r.dump, dump));
  ASSERT_EQ(dump.w, kW);
  ASSERT_EQ(dump.h, kH);

  const Frame in = reference_frame(scene_scene, true), out = reference_frame(scene_scene, false);
  int exact = 0, tolerant = 0, edge = 0, bad = 0;
  for (int j = 0; j < kW * kH; ++j) {
    const std::uint8_t* p = &dump.rgb[std::size_t(j) * 3];
    auto within = [&](std::uint32_t want, int tol) {
      const Rgba w = unpack(want);
      return std::abs(p[0] - w.r) <= tol && std::abs(p[1] - w.g) <= tol && std::abs(p[2] - w.b) <= tol;
    };
    const int tol = std::max(in.tolerance[j], out.tolerance[j]);
    const bool ok =
        in.near_edge[j] ? (within(in.colour[j], tol) || within(out.colour[j], tol)) : within(in.colour[j], tol);
    (in.near_edge[j] ? edge : tol ? tolerant : exact) += 1;
    if (!ok && bad++ < 12) {
      const Rgba w = unpack(in.colour[j]);
      ADD_FAILURE() << "pixel (" << j % kW << ", " << j / kW << ") is " << int(p[0]) << "," << int(p[1]) << ","
                    << int(p[2]) << ", the reference says " << w.r << "," << w.g << "," << w.b << " (tolerance " << tol
                    << (in.near_edge[j] ? ", at an edge)" : ")");
    }
  }
  EXPECT_EQ(bad, 0);
  // Most of the frame is compared exactly; only edges and shaded objects
  // are given room.
  EXPECT_GT(exact, kW * kH / 2) << exact << " exact, " << tolerant << " shaded, " << edge << " at edges";
  EXPECT_LT(edge, kW * kH / 100) << edge << " pixels at edges";
}

// Chosen pixels, each worked out by hand from the table: they pin down what
// the whole-frame comparison could only get wrong together with the
// reference (texel centres of each format, a blend, a punch-through hole and
// its edge, the depth test hiding the intensity strip).
TEST(PvrSceneRoad, ChosenPixelsHoldTheirHandWorkedValues) {
  const SceneRun r = run_scene("chosen", {});
  expect_ran(r, 2);
  Ppm dump;
  ASSERT_TRUE(parse_ppm(r.dump, dump));
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &dump.rgb[(std::size_t(y) * kW + std::size_t(x)) * 3];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
  };
  struct Case {
    const char* what;
    int x, y;
    std::uint32_t rgb;
  };
  // Background 0x203048. RGB565 texel (0, 0) of the checks: r 0, g 8, b 31
  // -> 00 20 FF, modulated by C0 A0 80 -> 00 14 80, plus offset 30 20 10.
  // VQ texel (0, 0): code 0, texel 0 = F800 -> FF 00 00. The punch-through
  // texel (1, 1) is a hole: the Gouraud quad shows through; texel (0, 0) is
  // solid: r 0, g 20 -> A5, b 0, times 0.8 / 1.0 / 0.6 (CC FF 99) -> 00 A5 00.
  // Texel (0, 15): on a check, r 31, g 60, b 4 -> FF F3 21, modulated and
  // offset -> F0 B8 21; the intensity strip lies there, behind, and stays
  // hidden. The flat translucent quad over the background: 0x80 alpha of
  // 00 FF 80. The sprite's texel (0, 7) is palette entry 35, A0 80 FF 00,
  // its alpha modulated by C0 to 0x78, blended. The ARGB4444 texel (0, 0) is
  // 10F0, modulated by the lit face colour FE FE FE, plus the lit offset
  // 32 19 00, at alpha 0x11.
  const Case cases[] = {
      {"background", 5, 5, 0x203048u},
      {"RGB565 texel (0, 0) modulated with offset", 323, 43, 0x303490u},
      {"VQ texel (0, 0)", 483, 43, 0xFF0000u},
      {"punch-through solid texel (0, 0)", 105, 155, 0x00A500u},
      {"RGB565 texel (0, 15) over the hidden intensity strip", 323, 163, 0xF0B821u},
      {"translucent flat quad over the background", 620, 370, 0x109864u},
      {"sprite texel (0, 7), palette entry 35, blended", 255, 405, 0x4D9126u},
      {"ARGB4444 texel (0, 0), lit, offset, blended", 405, 205, 0x213E43u},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.rgb) << c.what << " at (" << c.x << ", " << c.y << ")";
  // A punch-through hole shows the Gouraud quad beneath, not the background
  // nor the texel.
  const std::uint32_t hole = at(130, 172);
  EXPECT_NE(hole, 0x203048u);
  EXPECT_NE(hole, at(105, 155));
}

// One picture whoever draws it: the single-threaded renderer, the banded one
// (--pvr-mt), the GPU path falling back to the banded picture (--pvr-gpu),
// and with the guest's FPU rounding to zero.
TEST(PvrSceneRoad, DumpsAreByteIdenticalAcrossRenderersAndGuestRounding) {
  const SceneRun base = run_scene("single", {});
  expect_ran(base, 2);
  struct Variant {
    const char* name;
    std::vector<std::string> args;
    bool rz;
  };
  const Variant variants[] = {
      {"mt", {"--pvr-mt"}, false},
      {"gpu", {"--pvr-gpu"}, false},
      {"rz", {}, true},
      {"mt_rz", {"--pvr-mt"}, true},
  };
  for (const Variant& v : variants) {
    const SceneRun r = run_scene(v.name, v.args, 2, v.rz);
    expect_ran(r, 2);
    // the program drew under the rounding asked for
    const std::uint32_t rm = r.peeks.at(SCENE_PARAMS_ADDR + 4 * SCENE_P_FPSCR_SEEN) & 3u;
    EXPECT_EQ(rm, v.rz ? (SCENE_FPSCR_ROUND_TO_ZERO & 3u) : 0u) << v.name;
    EXPECT_TRUE(r.dump == base.dump) << v.name << " differs from the single-threaded dump";
    // The GPU renderer's set-up says once why it is not there; later frames are quiet.
    std::size_t gpu_lines = 0;
    for (std::size_t at = r.result.output.find("[PVR GPU] "); at != std::string::npos;
         at = r.result.output.find("[PVR GPU] ", at + 1)) {
      gpu_lines += 1;
    }
    const bool gpu = v.args == std::vector<std::string>{"--pvr-gpu"};
    EXPECT_EQ(gpu_lines, gpu ? 1u : 0u) << v.name << "\n" << r.result.output;
    if (gpu && maltavane_generated::pvr_d3d11_host_device() == nullptr) {
      EXPECT_NE(r.result.output.find("[PVR GPU] Direct3D 11 is not available in this build"), std::string::npos);
    }
  }
}

// The reviewed golden frame, kept in the tree: natively and under Wine the
// dump is byte for byte the same file.
TEST(PvrSceneRoad, DumpEqualsTheGoldenFrame) {
  const SceneRun r = run_scene("golden", {"--pvr-mt"}, 3, false, true);
  expect_ran(r, 3);
  const Bytes golden = read_bytes(MLV_PVR_SCENE_GOLDEN);
  ASSERT_EQ(golden.size(), 15u + kW * kH * 3) << MLV_PVR_SCENE_GOLDEN;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < golden.size() && i < r.dump.size(); ++i) differ += golden[i] != r.dump[i];
  EXPECT_EQ(differ, 0u) << "bytes differ from " << MLV_PVR_SCENE_GOLDEN
                        << " (the dump is kept: " << r.dump_path.string() << ")";
  if (differ == 0 && golden.size() == r.dump.size()) {
    std::error_code ec;
    fs::remove(r.dump_path, ec);
  }
}

}  // namespace
#endif
