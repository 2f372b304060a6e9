// Frames of the Direct3D 11 back end on the recording device: index and run
// building (strips, merges, translucent groups), state equality, pipeline
// keys and the state objects behind them, DrawState, binds only on change,
// the buffer ring, the hand-over of the picture, and the failures that send
// one frame to software.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pvr_d3d11_fake.h"
#include "pvr_d3d11_recorded.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/soft/pvr_soft.h"

namespace {

using namespace maltavane_generated;
using maltavane_generated::test::FakeD3D11Device;
using maltavane_generated::test::RecordedD3D11;

// Fills the runtime's deferred lists by hand, sends them through the GPU renderer and compares the
// device log, the renderer's cached objects and the runtime counters with expected values. The
// fixture adds helpers for states, vertices and runs to the recorded device set-up. Some tests
// call a single builder or state function, others render a whole frame. A drawn frame empties the
// lists, so a test fills them again before the next one, while a refused or failed frame leaves
// them for the software path. The closing test needs no device and checks the statistics text
// alone.
class D3D11Frame : public RecordedD3D11 {
 protected:
  // A deferred state on list `list` (0 opaque), returned by index.
  u32 add_state(u8 list = 0, u64 sequence = 0) {
    PVRDeferredState s;
    s.list_type = list;
    s.sequence = sequence;
    // With these values an opaque state lands in depth slot 3 + 8 and blend slot 1 of the
    // renderer's tables, and asks for "func=4 write=1". The expected call lists below rely on
    // them.
    s.depth_mode = 3;
    s.z_write = 1;
    s.src_alpha = 1;
    rt->deferred_states.push_back(s);
    return static_cast<u32>(rt->deferred_states.size() - 1);
  }
  // Position and colour carry the vertex number, so vertices within one call differ and a byte
  // comparison notices a wrong order. Numbering starts again at 0 on each call, although the
  // vertices are appended.
  void add_vertices(u32 n) {
    for (u32 i = 0; i < n; ++i) {
      PVRSoftVertex v;
      v.x = static_cast<float>(i);
      v.colour = 0xFF000000u | i;
      rt->soft_vertices.push_back(v);
    }
  }
  // Indexed triangles over vertices 0..: `tris` triangles as one run.
  void add_triangle_run(u32 state, u32 tris) {
    // Taken before the pushes, because the run stores where its indices begin in the shared index
    // pool.
    const u32 first = static_cast<u32>(rt->soft_indices.size());
    for (u32 t = 0; t < tris; ++t) {
      // Triangle t uses vertices t, t+1 and t+2, so two triangles give 0,1,2,1,2,3 and a run needs
      // `tris` + 2 vertices. The final 0 in the run marks indexed triangles, whereas the tests use
      // 2 for strips.
      for (u32 k = 0; k < 3; ++k) rt->soft_indices.push_back(t + k);
    }
    rt->opaque_runs.push_back({state, first, tris * 3, 0});
  }
  std::vector<std::string> draws(size_t from) const { return dev.since(from, {"DrawIndexed"}); }
};

// Strip runs address vertices directly, so `first` and `count` are vertex numbers and the builder
// has to generate the indices. Starting at 2 with 5 vertices gives 2 to 6 and then the restart
// index, six in all.
TEST_F(D3D11Frame, StripRunsBecomeRestartCutIndexRuns) {
  struct Case {
    u32 first, count;
    std::vector<u32> want;
  } cases[] = {
      {2, 5, {2, 3, 4, 5, 6, kPVRStripRestart}},
      {0, 3, {0, 1, 2, kPVRStripRestart}},
      {0, 2, {}},  // too short: dropped
      {6, 5, {}},  // past the pool's end: dropped
      {0, 0, {}},  // empty
  };
  // Ten vertices make 6+5 the case that runs over the end, since it would need vertex 10 and the
  // last one is 9.
  add_vertices(10);
  const u32 s = add_state();
  for (const Case& c : cases) {
    rt->opaque_runs = {{s, c.first, c.count, 2}};
    std::vector<u32> idx;
    std::vector<PVRGPUDrawRun> runs;
    // The counter adds up over all cases, so each case compares the difference from this value.
    const u64 strip_before = rt->pvr_gpu_strip_indices;
    pvr_gpu_build_run_indices(*rt, idx, runs);
    EXPECT_EQ(idx, c.want) << c.first << "+" << c.count;
    if (c.want.empty()) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, 1);
    // The restart index counts as part of the run, which lets further strips follow in the same
    // draw without being joined to this one.
    EXPECT_EQ(runs[0].count, c.count + 1);
    EXPECT_EQ(rt->pvr_gpu_strip_indices - strip_before, c.count + 1);
  }
}

// Runs merge only when they are neighbours with equal states: a's 6 indices and b's 3 become one
// run of 9. The bad run stops the builder, so the last run of a is missing from the output even
// though its own state is valid.
TEST_F(D3D11Frame, AdjacentEqualRunsMergeAndAnInvalidStateEndsThePass) {
  add_vertices(8);
  const u32 a = add_state(0, 1);
  const u32 b = add_state(0, 2);  // differs only in sequence
  // The program counter differs as well as the sequence number, to show that neither of them
  // prevents a merge.
  rt->deferred_states[b].pc = 0x8C001000u;
  const u32 c = add_state(0, 3);
  rt->deferred_states[c].depth_mode = 6;
  add_triangle_run(a, 2);
  add_triangle_run(b, 1);                    // merges into a's run
  add_triangle_run(c, 1);                    // new run
  // Only three states exist, so index 99 is out of range.
  rt->opaque_runs.push_back({99, 0, 3, 0});  // invalid: ends the pass
  add_triangle_run(a, 1);
  std::vector<u32> idx;
  std::vector<PVRGPUDrawRun> runs;
  EXPECT_FALSE(pvr_gpu_build_run_indices(*rt, idx, runs));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].state, a);
  EXPECT_EQ(runs[0].first, 0u);
  EXPECT_EQ(runs[0].count, 9u);
  EXPECT_EQ(runs[1].state, c);
  EXPECT_EQ(runs[1].first, 9u);
  EXPECT_EQ(runs[1].count, 3u);
  EXPECT_EQ(idx.size(), 12u);
  EXPECT_EQ(rt->pvr_gpu_runs_merged, 1u);
  // Such a frame is not drawn in part: it goes to software whole.
  EXPECT_FALSE(frame());
  EXPECT_EQ(rt->pvr_gpu_refused, 1u);
  EXPECT_EQ(dev.count("DrawIndexed"), 0);
  EXPECT_EQ(rt->opaque_runs.size(), 5u) << "lists untouched";
  // Removes the invalid run, which is at position 3. The refused frame left the lists whole, so
  // the remaining four runs can be drawn without filling them again.
  rt->opaque_runs.erase(rt->opaque_runs.begin() + 3);
  EXPECT_TRUE(frame()) << err;
}

// Triangles may share a draw only while they follow each other in depth order. The last t1
// triangle therefore gets its own group: joining it to the first t1 group would draw it before t2
// and change the blending.
TEST_F(D3D11Frame, TranslucentGroupsFollowTheSortAndNeverMerge) {
  add_vertices(9);
  const u32 op = add_state(0);
  const u32 t1 = add_state(2, 5);
  const u32 t2 = add_state(2, 6);
  rt->deferred_states[t2].dst_alpha = 3;
  add_triangle_run(op, 1);
  // The last value is the order of submission. The triangles are pushed out of depth order so that
  // the expected result depends on the sort.
  const auto tri = [&](u32 base, u32 state, float depth, u64 order) {
    rt->translucent_tris.push_back({base, base + 1, base + 2, state, depth, order});
  };
  // Sorted ascending by depth sum: t1 (0.1), t1 (0.2), t2 (0.3), bad (0.4), t1 (0.5).
  tri(6, t1, 0.5f, 4);
  tri(3, t2, 0.3f, 2);
  tri(0, t1, 0.1f, 0);
  tri(3, t1, 0.2f, 1);
  tri(0, 77, 0.4f, 3);
  // The builder takes the list in the order given, so the direct call below needs a sorted list.
  pvr_sort_translucent(rt->translucent_tris);
  std::vector<u32> idx;
  std::vector<PVRGPUDrawRun> runs;
  EXPECT_FALSE(pvr_gpu_build_translucent_indices(*rt, idx, runs, rt->translucent_tris)) << "the bad state stops";
  ASSERT_EQ(runs.size(), 2u) << "the groups before it are built";
  // The first six indices are the two nearest entries in sort order, both t1, and the last three
  // are t2. Nothing from the bad triangle or the one after it appears.
  EXPECT_EQ(idx, (std::vector<u32>{0, 1, 2, 3, 4, 5, 3, 4, 5}));
  EXPECT_FALSE(frame()) << "and the frame goes to software whole";
  EXPECT_EQ(rt->pvr_gpu_refused, 1u);

  rt->translucent_tris.erase(rt->translucent_tris.begin() + 3);  // the bad one, after the sort
  ASSERT_TRUE(frame()) << err;
  // Translucent indices follow the opaque ones in the same buffer: opaque takes 0 to 2, the first
  // t1 pair 3 to 8, t2 9 to 11 and the last t1 12 to 14.
  const std::vector<std::string> want = {"DrawIndexed 3 0 0", "DrawIndexed 6 3 0", "DrawIndexed 3 9 0",
                                         "DrawIndexed 3 12 0"};
  EXPECT_EQ(draws(0), want) << "opaque first; the first translucent group is not merged into it";
  EXPECT_EQ(rt->pvr_gpu_runs_merged, 0u);
  EXPECT_EQ(rt->pvr_raster.translucent_sorted, 1u);
}

// Equality decides whether runs may share a draw, so a field that affects the picture must make
// states differ. Fields that only say where a state came from must not, or merging would be lost
// for no gain.
TEST_F(D3D11Frame, StateEqualityIgnoresProvenanceOnly) {
  const u32 a = add_state(0, 1);
  struct Case {
    const char* what;
    void (*change)(PVRDeferredState&);
    bool equal;
  } cases[] = {
      {"sequence", [](PVRDeferredState& s) { s.sequence = 99; }, true},
      {"pc", [](PVRDeferredState& s) { s.pc = 1234; }, true},
      {"source", [](PVRDeferredState& s) { s.source = 2; }, true},
      {"vertex_64", [](PVRDeferredState& s) { s.vertex_64 = 1; }, true},
      {"gpu_ready", [](PVRDeferredState& s) { s.gpu_ready = 0; }, true},
      {"depth_mode", [](PVRDeferredState& s) { s.depth_mode = 7; }, false},
      {"tex_addr", [](PVRDeferredState& s) { s.tex_addr = 0x1000; }, false},
      {"face_colour", [](PVRDeferredState& s) { s.face_colour = 1; }, false},
      {"palette_format", [](PVRDeferredState& s) { s.palette_format = 2; }, false},
      {"background", [](PVRDeferredState& s) { s.background = 1; }, false},
      {"texels", [](PVRDeferredState& s) { s.texels = std::make_shared<std::vector<u32>>(); }, false},
      {"palette", [](PVRDeferredState& s) { s.gpu_palette = std::make_shared<std::vector<u32>>(); }, false},
  };
  for (const Case& c : cases) {
    // Cuts the list back to state a, so the changed copy of each case is again at index 1.
    rt->deferred_states.resize(1);
    PVRDeferredState b = rt->deferred_states[a];
    c.change(b);
    rt->deferred_states.push_back(b);
    EXPECT_EQ(pvr_deferred_states_equal(*rt, a, 1), c.equal) << c.what;
  }
  // Only two states exist at this point, so equal indices are accepted without a range check,
  // while a mixed pair with one bad index is unequal.
  EXPECT_TRUE(pvr_deferred_states_equal(*rt, 5, 5)) << "equal indices";
  EXPECT_FALSE(pvr_deferred_states_equal(*rt, 0, 5)) << "out of range";
}

// Each case sets one field on a default state and expects nothing but that field's bits, which
// fixes the layout: cull 0-1, source 2-4, destination 5-7, depth 8-10, write 11, filter 12-13,
// clamp 14-15, flip 16-17, mipmap 18 and texture 19. Depth mode 9 is masked to 1. The list cases
// override depth and write bits.
TEST_F(D3D11Frame, PipelineKeysPackTheStateFields) {
  PVRDeferredState s;
  struct Case {
    void (*set)(PVRDeferredState&);
    u64 key;
  } cases[] = {
      {[](PVRDeferredState& x) { x.cull_mode = 3; }, 0x3},
      {[](PVRDeferredState& x) { x.src_alpha = 7; }, 0x7 << 2},
      {[](PVRDeferredState& x) { x.dst_alpha = 5; }, 0x5 << 5},
      {[](PVRDeferredState& x) { x.depth_mode = 9; }, 0x1 << 8},  // mode & 7
      {[](PVRDeferredState& x) { x.z_write = 1; }, 0x1 << 11},
      {[](PVRDeferredState& x) { x.filter_mode = 2; }, 0x2 << 12},
      {[](PVRDeferredState& x) { x.clamp_uv = 3; }, 0x3 << 14},
      {[](PVRDeferredState& x) { x.flip_uv = 1; }, 0x1 << 16},
      {[](PVRDeferredState& x) { x.mipmapped = 1; }, 0x1 << 18},
      {[](PVRDeferredState& x) { x.texture = 1; }, 0x1 << 19},
      // Translucent: greater-or-equal without writes whatever the state says.
      {[](PVRDeferredState& x) { x.list_type = 2, x.depth_mode = 3, x.z_write = 1; }, 0x6 << 8},
      // Punch-through: greater-or-equal with writes.
      {[](PVRDeferredState& x) { x.list_type = 4, x.depth_mode = 1; }, 0x6 << 8 | 1 << 11},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps the bits of one case out of the next.
    PVRDeferredState t = s;
    c.set(t);
    EXPECT_EQ(pvr_gpu_pipeline_key(t), c.key);
  }
}

// The opaque state keeps its mode 3 and asks for function 4. The translucent one is forced to mode
// 6 without writes and asks for function 7, so equal raw fields must still give two depth objects.
TEST_F(D3D11Frame, DepthStatesKeepTheirListBehaviourAndAreMadeOnce) {
  const u32 op = add_state(0);
  const u32 tr = add_state(2);  // same raw depth mode and write flag
  const PVRGPUPipeline* a = pvr_gpu_pipeline_state(*rt, *r, rt->deferred_states[op]);
  const PVRGPUPipeline* b = pvr_gpu_pipeline_state(*rt, *r, rt->deferred_states[tr]);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->depth, b->depth);
  ASSERT_EQ(dev.depths.size(), 2u);
  EXPECT_EQ(dev.depths[0].func, 4u) << "less-or-equal + 1";
  EXPECT_TRUE(dev.depths[0].write);
  EXPECT_EQ(dev.depths[1].func, 7u) << "greater-or-equal";
  EXPECT_FALSE(dev.depths[1].write);
  EXPECT_EQ(rt->pvr_gpu_pipeline_creates, 2u);
  // Compares addresses, so a cached pipeline must stay where it is when another is added. The
  // repeat counts as a hit and makes no further depth state.
  EXPECT_EQ(pvr_gpu_pipeline_state(*rt, *r, rt->deferred_states[op]), a);
  EXPECT_EQ(rt->pvr_gpu_pipeline_hits, 1u);
  EXPECT_EQ(dev.depths.size(), 2u);
  EXPECT_EQ(a->rasterizer, r->rasterizer_states[0]);
}

// The wanted numbers are Direct3D 11 blend factors. Instruction 2 means the other side's colour:
// as source it becomes destination colour (9), as destination it becomes source colour (3). The
// alpha pair uses the alpha counterparts, 7 and 5, because Direct3D 11 does not accept colour
// factors there.
TEST_F(D3D11Frame, BlendFactorsFollowTheInstructionTable) {
  struct Case {
    u32 src, dst;
    PVRD3DBlendDesc want;
  } cases[] = {
      {0, 0, {5, 6, 5, 6}},  // zero/zero blends as source alpha / inverse source alpha
      {1, 0, {2, 1, 2, 1}}, {2, 3, {9, 4, 7, 6}}, {3, 2, {10, 3, 8, 5}}, {6, 7, {7, 8, 7, 8}},
  };
  for (const Case& c : cases) {
    const size_t before = dev.blends.size();
    const PVRD3DHandle h = pvr_gpu_blend_state(*r, c.src, c.dst);
    ASSERT_NE(h, 0u);
    // Exactly one new object for a pair not seen before. This also makes `back()` below refer to
    // the current case.
    ASSERT_EQ(dev.blends.size(), before + 1);
    const PVRD3DBlendDesc& b = dev.blends.back();
    EXPECT_EQ(b.src, c.want.src) << c.src << "/" << c.dst;
    EXPECT_EQ(b.dst, c.want.dst) << c.src << "/" << c.dst;
    EXPECT_EQ(b.src_alpha, c.want.src_alpha) << c.src << "/" << c.dst;
    EXPECT_EQ(b.dst_alpha, c.want.dst_alpha) << c.src << "/" << c.dst;
    EXPECT_EQ(pvr_gpu_blend_state(*r, c.src, c.dst), h) << "cached";
  }
  // The pair 4/5 is source alpha over inverse source alpha, the same blend that 0/0 is turned
  // into, so both must give the same handle and not merely equal descriptions.
  EXPECT_EQ(pvr_gpu_blend_state(*r, 4, 5), pvr_gpu_blend_state(*r, 0, 0));
  // The fake notes each blend request in `blends`, so its size is the number of uses so far and
  // one more is the next call. The pair 7/7 has not been used, so it has to reach the device, and
  // the failure comes back as handle 0.
  dev.fail("CreateBlendState", static_cast<int>(dev.blends.size()) + 1, kPVRHResultFail);
  EXPECT_EQ(pvr_gpu_blend_state(*r, 7, 7), 0u);
}

// Bit 1 of clamp and flip acts on u, bit 0 on v, and clamp wins over flip. Clamp 1 with flip 3
// therefore mirrors u and clamps v. Filter values 1 and 2 both ask for bilinear, and w is clamped
// in each case.
TEST_F(D3D11Frame, SamplersByAddressAndFilter) {
  struct Case {
    u8 clamp, flip, filter, mip;
    PVRD3DSamplerDesc want;
  } cases[] = {
      {0, 0, 0, 0, {kPVRD3DFilterPoint, kPVRD3DAddressWrap, kPVRD3DAddressWrap, kPVRD3DAddressClamp}},
      {2, 1, 1, 0, {kPVRD3DFilterBilinear, kPVRD3DAddressClamp, kPVRD3DAddressMirror, kPVRD3DAddressClamp}},
      {1, 3, 2, 0, {kPVRD3DFilterBilinear, kPVRD3DAddressMirror, kPVRD3DAddressClamp, kPVRD3DAddressClamp}},
      {0, 0, 3, 1, {kPVRD3DFilterTrilinear, kPVRD3DAddressWrap, kPVRD3DAddressWrap, kPVRD3DAddressClamp}},
  };
  for (const Case& c : cases) {
    PVRDeferredState s;
    s.texture = 1;
    s.clamp_uv = c.clamp;
    s.flip_uv = c.flip;
    s.filter_mode = c.filter;
    s.mipmapped = c.mip;
    ASSERT_NE(pvr_gpu_sampler_state(*r, s), 0u);
    // Reading the last description is right only because each case needs a sampler not made
    // before. The count of four at the end confirms it.
    const PVRD3DSamplerDesc& d = dev.samplers.back();
    EXPECT_EQ(d.filter, c.want.filter);
    EXPECT_EQ(d.address_u, c.want.address_u);
    EXPECT_EQ(d.address_v, c.want.address_v);
    EXPECT_EQ(d.address_w, c.want.address_w);
  }
  EXPECT_EQ(dev.samplers.size(), 4u);
}

// Checks how render state fields are packed into the shader constants, first with the options
// switched on and the clamp registers not yet written, then with texture off and clamp values set.
// Shading 7 arrives as 3 both times.
TEST_F(D3D11Frame, DrawStateFromTheRenderStateAndTheClampRegisters) {
  PVRDeferredState s;
  s.texture = 1;
  s.shading = 7;
  s.use_alpha = 1;
  s.offset = 1;
  s.gouraud = 1;
  s.list_type = 4;
  s.user_clip_mode = 3;
  s.user_clip_valid = 1;
  s.texture_alpha = 1;
  s.colour_clamp = 1;
  s.clip_x_min = 1;
  s.clip_y_min = 2;
  s.clip_x_max = 3;
  s.clip_y_max = 4;
  rt->pt_alpha_ref = 128;
  PVRGPUDrawState d = pvr_gpu_draw_state(*rt, s);
  EXPECT_EQ(std::vector<u32>(d.flags0, d.flags0 + 4), (std::vector<u32>{1, 3, 1, 1}));
  EXPECT_EQ(std::vector<u32>(d.flags1, d.flags1 + 4), (std::vector<u32>{1, 1, 1, 128}));
  EXPECT_EQ(std::vector<u32>(d.flags2, d.flags2 + 4), (std::vector<u32>{3, 1, 1, 1}));
  // Clip bounds are in tiles of 32 pixels and the maximum tile is included: 1 and 2 give 32 and
  // 64, while 3 and 4 give (3+1)*32 = 128 and (4+1)*32 = 160.
  EXPECT_EQ(std::vector<float>(d.clip_rect, d.clip_rect + 4), (std::vector<float>{32, 64, 128, 160}));
  // With neither clamp register written the range is the full 0 to 1, so colours pass unchanged.
  EXPECT_EQ(std::vector<float>(d.clamp_min, d.clamp_min + 4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<float>(d.clamp_max, d.clamp_max + 4), (std::vector<float>{1, 1, 1, 1}));
  // The registers hold ARGB bytes and the constants are in RGBA order, so 0x80FF0033 gives red 1,
  // green 0, blue 0x33/255 and alpha 0x80/255. A maximum written as zero counts as zero and does
  // not fall back to the default of 1.
  rt->mmio_regs[0x005F80C0u] = 0x80FF0033u;
  rt->mmio_regs[0x005F80BCu] = 0x00000000u;
  s.texture = 0;
  s.list_type = 0;
  d = pvr_gpu_draw_state(*rt, s);
  EXPECT_EQ(std::vector<u32>(d.flags0, d.flags0 + 4), (std::vector<u32>{0, 3, 1, 0})) << "offset only with texture";
  EXPECT_EQ(d.flags1[1], 0u);
  EXPECT_EQ(d.flags1[2], 0u);
  EXPECT_FLOAT_EQ(d.clamp_min[0], 1.0f);
  EXPECT_FLOAT_EQ(d.clamp_min[1], 0.0f);
  EXPECT_FLOAT_EQ(d.clamp_min[2], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(d.clamp_min[3], 0x80 / 255.0f);
  EXPECT_FLOAT_EQ(d.clamp_max[3], 0.0f);
}

// Fixes the full call order of a frame. State b changes only constants, c changes only the blend,
// and the return to a must bind a's blend again, so each kind of change is seen on its own.
TEST_F(D3D11Frame, AFrameBindsOnceUploadsOnceAndBindsStatesOnlyOnChange) {
  add_vertices(6);
  const u32 a = add_state(0, 1);
  const u32 b = add_state(0, 2);
  rt->deferred_states[b].gouraud = 1;  // new constants, same pipeline
  const u32 c = add_state(0, 3);
  rt->deferred_states[c].dst_alpha = 4;  // new blend
  add_triangle_run(a, 1);
  add_triangle_run(b, 1);
  add_triangle_run(c, 1);
  add_triangle_run(a, 1);
  // Copied because a successful frame empties the runtime's lists and the upload is compared with
  // these vertices afterwards.
  const std::vector<PVRSoftVertex> vertices = rt->soft_vertices;
  // Leaves the calls made by the set-up out of the comparison.
  const size_t from = dev.calls.size();
  ASSERT_TRUE(frame()) << err;
  const PVRD3D11FrameState& f = r->frame;
  const std::string vb = std::to_string(f.vertex_buffers[0]), ib = std::to_string(f.index_buffers[0]);
  const std::string cb = std::to_string(r->draw_constants);
  // Blend slots are source + 8 * destination, so a uses slot 1 and c, with destination 4, slot 33.
  // Depth slots are mode + 8 for writes, so mode 3 uses slot 11.
  const std::string blend_a = std::to_string(r->frame.blend_states[1]);
  const std::string blend_c = std::to_string(r->frame.blend_states[1 + 8 * 4]);
  const std::string depth = std::to_string(r->frame.depth_states[3 + 8]);
  // New buffers hold 1024 vertices of 32 bytes and 2048 indices of 4 bytes. The null texture is
  // bound once at the start, so nothing is inherited from earlier work, and once more at the end
  // before the picture is copied.
  const std::vector<std::string> want = {
      "CreateBuffer 32768",
      "CreateBuffer 8192",
      "MapWrite " + vb,
      "Unmap " + vb,
      "MapWrite " + ib,
      "Unmap " + ib,
      "ClearRenderTargetView " + std::to_string(r->colour_view) + " 0.0627 0.0627 0.0941 1.0000",
      "ClearDepthStencilView " + std::to_string(r->depth_view) + " 0.0",
      "OMSetRenderTargets " + std::to_string(r->colour_view) + " " + std::to_string(r->depth_view),
      "RSSetViewports 640x480",
      "IASetVertexBuffers " + vb + " stride=32 offset=0",
      "IASetIndexBuffer " + ib + " fmt=42 offset=0",
      "IASetInputLayout " + std::to_string(r->input_layout),
      "VSSetShader " + std::to_string(r->vertex_shader),
      "PSSetShader " + std::to_string(r->pixel_shader),
      "PSSetConstantBuffers 0 " + cb,
      "IASetPrimitiveTopology 4",
      "CreateBlendState 2/1 2/1",
      "CreateDepthStencilState func=4 write=1",
      "MapWrite " + cb,
      "Unmap " + cb,
      "RSSetState " + std::to_string(r->rasterizer_states[0]),
      "OMSetBlendState " + blend_a + " mask=0xFFFFFFFF",
      "OMSetDepthStencilState " + depth + " ref=0",
      "PSSetShaderResources 0 0",
      "DrawIndexed 3 0 0",
      "MapWrite " + cb,
      "Unmap " + cb,
      "DrawIndexed 3 3 0",
      "CreateBlendState 2/5 2/5",
      "MapWrite " + cb,
      "Unmap " + cb,
      "OMSetBlendState " + blend_c + " mask=0xFFFFFFFF",
      "DrawIndexed 3 6 0",
      // c's constants are a's: nothing to upload
      "OMSetBlendState " + blend_a + " mask=0xFFFFFFFF",
      "DrawIndexed 3 9 0",
      "PSSetShaderResources 0 0",
      "CopyResource " + std::to_string(r->display_pending) + " <- " + std::to_string(r->colour_target),
  };
  EXPECT_EQ(dev.since(from), want);
  EXPECT_EQ(rt->pvr_gpu_draws, 4u);
  EXPECT_EQ(rt->pvr_gpu_cb_uploads, 3u);
  // Three binds for four draws: a, then c, then a again. State b shares a's pipeline and needs
  // none.
  EXPECT_EQ(rt->pvr_gpu_blend_binds, 3u);
  EXPECT_EQ(rt->pvr_gpu_depth_binds, 1u);
  EXPECT_EQ(rt->pvr_gpu_srv_binds, 1u);
  EXPECT_EQ(rt->pvr_gpu_topology_changes, 1u);
  EXPECT_EQ(rt->pvr_gpu_pipeline_creates, 2u);
  // The pipelines of a and c are created, while b and the second a find a's entry.
  EXPECT_EQ(rt->pvr_gpu_pipeline_hits, 2u);
  EXPECT_EQ(rt->pvr_gpu_display_copies, 1u);
  EXPECT_EQ(rt->pvr_gpu_frames, 1u);
  EXPECT_TRUE(rt->pvr_gpu_frame_fresh);
  EXPECT_FALSE(rt->pvr_gpu_frame_pending);
  EXPECT_TRUE(rt->soft_vertices.empty() && rt->soft_indices.empty() && rt->opaque_runs.empty() &&
              rt->deferred_states.empty());
  // The uploads carry the frame's bytes.
  EXPECT_EQ(std::memcmp(dev.bytes(f.vertex_buffers[0]).data(), vertices.data(), vertices.size() * 32), 0);
  std::vector<u32> idx(12);
  std::memcpy(idx.data(), dev.bytes(f.index_buffers[0]).data(), 48);
  EXPECT_EQ(idx, (std::vector<u32>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

// All runs share one state, so only the change between strip and list keeps them apart. With its
// restart index a strip of 4 vertices takes 5 indices, so the list starts at 5 and the second
// strip at 8.
TEST_F(D3D11Frame, TopologyChangesBetweenStripsAndLists) {
  add_vertices(6);
  const u32 a = add_state();
  rt->opaque_runs.push_back({a, 0, 4, 2});
  add_triangle_run(a, 1);
  rt->opaque_runs.push_back({a, 1, 5, 2});
  ASSERT_TRUE(frame()) << err;
  EXPECT_EQ(
      dev.since(0, {"IASetPrimitiveTopology"}),
      (std::vector<std::string>{"IASetPrimitiveTopology 5", "IASetPrimitiveTopology 4", "IASetPrimitiveTopology 5"}));
  EXPECT_EQ(rt->pvr_gpu_topology_changes, 3u);
  EXPECT_EQ(draws(0), (std::vector<std::string>{"DrawIndexed 5 0 0", "DrawIndexed 3 5 0", "DrawIndexed 6 8 0"}));
}

TEST_F(D3D11Frame, TheRingRotatesAndGrowsGeometrically) {
  // A drawn frame empties the lists, so each call starts from nothing and its new state has index
  // 0 again.
  const auto one_frame = [&](u32 vertices) {
    add_vertices(vertices);
    add_triangle_run(add_state(), 1);
    return frame();
  };
  ASSERT_TRUE(one_frame(3));
  ASSERT_TRUE(one_frame(3));
  ASSERT_TRUE(one_frame(3));
  const PVRD3D11FrameState& f = r->frame;
  EXPECT_NE(f.vertex_buffers[0], f.vertex_buffers[1]);
  EXPECT_NE(f.vertex_buffers[1], f.vertex_buffers[2]);
  const PVRD3DHandle first = f.vertex_buffers[0];
  // Three frames have filled three ring slots. A fourth frame of the same size must reuse slot 0
  // and leave this count unchanged.
  const int creates = dev.count("CreateBuffer");
  ASSERT_TRUE(one_frame(3));
  EXPECT_EQ(dev.count("CreateBuffer"), creates) << "slot 0 again, big enough";
  EXPECT_EQ(f.vertex_buffers[0], first);
  ASSERT_TRUE(one_frame(5000));  // slot 1 grows: 1024 -> 8192
  EXPECT_EQ(f.vertex_capacity[1], 8192u);
  EXPECT_EQ(dev.objects.at(f.vertex_buffers[1]).buffer.byte_width, 8192u * 32);
  EXPECT_EQ(dev.objects.at(f.vertex_buffers[1]).buffer.usage, PVRD3DUsage::Dynamic);
  EXPECT_EQ(dev.objects.at(f.vertex_buffers[1]).buffer.cpu_access, kPVRD3DCpuWrite);
  // Vertex and index capacities grow separately: 5000 vertices enlarge the vertex buffer, but
  // three indices still fit the first size.
  EXPECT_EQ(f.index_capacity[1], 2048u);
  EXPECT_EQ(rt->pvr_gpu_frames, 5u);
}

// The steps build on each other, because a frame that is turned down leaves its lists in place.
// Only the frame marked as not renderable counts as refused, while the two empty ones do not.
TEST_F(D3D11Frame, EmptyOrRefusedFramesAreLeftToSoftware) {
  EXPECT_FALSE(frame()) << "no vertices";
  add_vertices(3);
  add_state();
  EXPECT_FALSE(frame()) << "vertices but no runs";
  add_triangle_run(0, 1);
  rt->pvr_gpu_frame_renderable = 0;
  EXPECT_FALSE(frame());
  EXPECT_EQ(rt->pvr_gpu_refused, 1u);
  EXPECT_EQ(rt->soft_vertices.size(), 3u) << "the lists stay for the software renderer";
  rt->pvr_gpu_frame_renderable = 1;
  rt->pvr_gpu_frame_pending = 0;
  // Calls the renderer directly with the pending flag cleared. The lists are complete by now, so
  // the flag alone stops the frame.
  EXPECT_FALSE(pvr_gpu_render_frame(*rt)) << "no frame pending";
  EXPECT_EQ(dev.count("DrawIndexed"), 0);
  EXPECT_EQ(rt->pvr_gpu_frames, 0u);
}

// Set-up already uses two buffer creations, so the frame's vertex and index buffers are numbers 3
// and 4. The mappings run in frame order: vertices, indices, constants.
TEST_F(D3D11Frame, InjectedFailuresFailOneFrameWithTheirText) {
  struct Case {
    const char* op;
    int occurrence;
    const char* text;
  } cases[] = {
      {"CreateBuffer", 3, "unable to allocate persistent PVR GPU vertex buffer"},
      {"CreateBuffer", 4, "unable to allocate persistent PVR GPU index buffer"},
      {"MapWrite", 1, "Map(vertex-buffer) failed (HRESULT=0x8007000E)"},
      {"MapWrite", 2, "Map(index-buffer) failed (HRESULT=0x8007000E)"},
      {"MapWrite", 3, "Map(constants) failed (HRESULT=0x8007000E)"},
      {"CreateBlendState", 1, "unable to create/cache a PVR GPU pipeline state"},
      {"CreateDepthStencilState", 1, "unable to create/cache a PVR GPU pipeline state"},
  };
  for (const Case& c : cases) {
    // The old renderer is taken down while its own device is still in place. The new fake then
    // starts with an empty log and fresh use counts, which the occurrence numbers depend on.
    TearDown();
    dev = FakeD3D11Device{};
    SetUp();
    dev.fail(c.op, c.occurrence, 0x8007000Eu);
    add_vertices(3);
    add_triangle_run(add_state(), 1);
    EXPECT_FALSE(frame()) << c.op;
    EXPECT_EQ(err, std::string("[PVR GPU] ") + c.text + "\n");
    EXPECT_EQ(rt->pvr_gpu_error, c.text);
    EXPECT_FALSE(rt->pvr_gpu_failed) << "never fatal";
    EXPECT_EQ(rt->soft_vertices.size(), 3u) << "lists untouched";
    EXPECT_FALSE(rt->pvr_gpu_frame_fresh);
    // The caller counts the fallback; the next frame tries the GPU again.
    rt->pvr_gpu_fallbacks += 1;
    // The planned failure matches a single use, so a second attempt with the same untouched lists
    // gets past it and draws.
    EXPECT_TRUE(frame()) << c.op;
    EXPECT_EQ(err, "") << "nothing printed after the first fallback";
  }
}

// Unlike other failed calls, a removed or reset device switches the GPU path off for good: the
// failed flag is set, ready is cleared and later frames must not reach the device.
TEST_F(D3D11Frame, ALostDeviceIsFatalAndSaysSoEvenAfterGpuFrames) {
  for (PVRHResult lost : {kPVRDeviceRemoved, kPVRDeviceReset}) {
    TearDown();
    dev = FakeD3D11Device{};
    SetUp();
    add_vertices(3);
    add_triangle_run(add_state(), 1);
    ASSERT_TRUE(frame());
    // The first frame maps three buffers (vertices, indices, constants), so the fourth mapping
    // opens the second frame.
    dev.fail("MapWrite", 4, lost);  // the second frame's vertex upload
    add_vertices(3);
    add_triangle_run(add_state(), 1);
    EXPECT_FALSE(frame());
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", lost);
    EXPECT_EQ(err, std::string("[PVR GPU] Map(vertex-buffer) failed (HRESULT=0x") + hex + ")\n");
    EXPECT_TRUE(rt->pvr_gpu_failed);
    EXPECT_FALSE(rt->pvr_gpu_ready);
    // An unchanged log size after the next frame shows that not even one device call was
    // attempted.
    const size_t calls = dev.calls.size();
    rt->pvr_gpu_fallbacks += 1;
    EXPECT_FALSE(frame());
    EXPECT_EQ(err, "") << "one line";
    EXPECT_EQ(dev.calls.size(), calls) << "software from now on";
    EXPECT_EQ(pvr_renderer_backend(*rt)->present(*rt), false);
  }
}

TEST_F(D3D11Frame, ReadBackModeAlsoFillsTheFirstSoftwareBuffer) {
  rt->pvr_gpu_readback = 1;
  add_vertices(3);
  add_triangle_run(add_state(), 1);
  ASSERT_TRUE(frame()) << err;
  ASSERT_EQ(rt->soft_fb[0].size(), kPVRFramePixels);
  // The fake does not rasterize, so the triangle leaves no trace and each pixel keeps the clear
  // colour: 0.0627 gives 0x10, 0.0941 gives 0x18 and alpha 1 gives 0xFF.
  EXPECT_EQ(rt->soft_fb[0][0], 0xFF101018u) << "the cleared colour target";
  // The last pixel matters because read mappings have padded rows. Code that ignored the pitch
  // would drift further with each row and miss it.
  EXPECT_EQ(rt->soft_fb[0][kPVRFramePixels - 1], 0xFF101018u);
  EXPECT_EQ(rt->pvr_gpu_readbacks, 1u);
  EXPECT_TRUE(rt->pvr_gpu_frame_fresh);
}

TEST_F(D3D11Frame, ReleaseDropsEveryObjectTheFramesMade) {
  add_vertices(3);
  add_triangle_run(add_state(), 1);
  ASSERT_TRUE(frame());
  // Makes sure there is something to release, so that the zero below means more than an empty
  // device.
  EXPECT_GT(dev.live(), 0);
  pvr_gpu_release_state();
  // Counts the objects from set-up too, device and context included, and not just those the frame
  // added.
  EXPECT_EQ(dev.live(), 0);
}

}  // namespace

namespace {

// Within each group the counters have different values, so swapped fields would show. The order is
// frames, fallbacks, draws, total ms, read-back ms and read-backs, then presents, failures,
// present ms and copies, then texture creates, hits and refused frames.
TEST(D3D11Stats, TheGpuGroupOfTheStatisticsLineShowsTheRendererCounters) {
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  rt->pvr_gpu_frames = 11;
  rt->pvr_gpu_fallbacks = 2;
  rt->pvr_gpu_draws = 345;
  rt->pvr_gpu_total_ns = 7999999;  // truncated to 7 ms
  // One nanosecond over 3 ms must still print 3, and together with the value just below 8 ms it
  // shows that times are cut off and not rounded up or down to the nearest.
  rt->pvr_gpu_readback_ns = 3000001;
  rt->pvr_gpu_readbacks = 4;
  rt->pvr_gpu_presents = 9;
  rt->pvr_gpu_present_failures = 1;
  rt->pvr_gpu_present_ns = 12000000;
  rt->pvr_gpu_display_copies = 10;
  rt->pvr_gpu_tex_creates = 5;
  rt->pvr_gpu_tex_hits = 6;
  rt->pvr_gpu_refused = 3;
  const std::string line = dc_pvr_stats_line(*rt);
  // The separators on both sides are part of the search text, so an extra field at either end of
  // the group would make it fail.
  EXPECT_NE(line.find(" | gpu=on/11/2/345/7/3/4 present=9/1/12/10 tex=5/6/3 | Holly IRQ="), std::string::npos) << line;
}

}  // namespace
