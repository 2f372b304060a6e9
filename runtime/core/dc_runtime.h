// The machine object. One declaration, shared by Orsomar, the game module,
// the runner and the network plug-in: member order and widths are an
// interface between them (see docs/machine-object.md), so no member may be
// inserted, removed or resized without rebuilding all four.
#pragma once
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/aica/aica_types.h"
#include "runtime/core/aligned_allocator.h"
#include "runtime/core/dc_types.h"
#include "runtime/devices/device_types.h"
#include "runtime/pvr/pvr_types.h"
#include "runtime/pvr/texture/pvr_tex_cache_types.h"

namespace maltavane_generated {

constexpr std::size_t kDispatchCacheSlots = 4096;
constexpr std::size_t kTraceRingSize = 32;
constexpr std::size_t kSoftFbPixels = 640 * 480;

struct ORSOMAR_API DCRuntime {
  // 32-byte raw tile-accelerator record held in ta_stream.
  struct alignas(32) PVRTAStreamRaw {
    u8 bytes[32];
  };

  DCRuntime();
  ~DCRuntime();
  DCRuntime(const DCRuntime&) = delete;
  DCRuntime& operator=(const DCRuntime&) = delete;

  // Adds or replaces the routine of a guest address.
  void register_target(u32 guest_addr, GuestRoutineFn fn);

  // --- Block 1: guest memories and BIOS ROM -------------------------------
  aligned_vector<u8> ram;
  u8 ram_page_written[4096] = {};
  u64 literal_reloads = 0;
  // MMUCR.AT of this machine, kept by the MMUCR write: translated code makes
  // its main-RAM accesses inline only while it is clear.
  u8 mmu_translation_on = 0;
  aligned_vector<u8> vram;
  aligned_vector<u8> aica_ram;
  aligned_vector<u8> boot_rom;
  aligned_vector<u8> font_rom;
  u8 font_half_done[288] = {};
  std::vector<u8> font_full_done;
  u64 boot_rom_reads = 0;
  u8 boot_rom_loaded = 0;
  u64 font_rom_reads = 0;
  u64 font_half_built = 0;
  u64 font_full_built = 0;
  aligned_vector<u8> oc_ram;

  // --- Block 2: registers and TMU -----------------------------------------
  std::unordered_map<u32, u32> mmio_regs;
  u8 tmu_tocr = 0;
  u8 tmu_tstr = 0;
  SH4TMUChannel tmu[3];

  // --- Block 3: guest routine dispatch ------------------------------------
  std::unordered_map<u32, GuestRoutineFn> target_map;
  DispatchCacheEntry dispatch_cache[kDispatchCacheSlots];
  u64 dispatch_cache_hits = 0;
  u64 dispatch_cache_misses = 0;
  u8 fast_dispatch_requested = 0;
  u64 dispatch_fast_hits = 0;
  u64 dispatch_inline_hits = 0;
  u64 dispatch_inline_misses = 0;
  u64 dispatch_hint_hits = 0;
  u64 dispatch_hint_misses = 0;
  u8 inline_dispatch_enabled = 0;
  u8 direct_link_enabled = 0;
  u64 dispatch_flag_updates = 0;
  u8 direct_dispatch_requested = 0;
  // 1 once the patch libraries are loaded while none holds an address of this
  // machine (no patch signature, dynamic image or deferred library): no code
  // here can be a stale patch, which the inline jump path relies on
  u8 dispatch_patch_free = 0;
  u64 direct_calls = 0;
  u64 direct_tail_jumps = 0;
  u64 direct_fallbacks = 0;
  u64 fpu3d_counts[7] = {};
  u64 fpu_cache_counts[5] = {};
  u64 fpu_trace_counts[8] = {};
  i32 fpu_mode = 2;
  u8 fpu_metrics = 0;
  u64 fpu_super_counts[8] = {};
  u64 fpu_ssa_counts[5] = {};
  u64 gpr_cache_counts[6] = {};
  u64 hot_trace_counts[6] = {};
  u64 fmov64_counts[4] = {};
  std::unordered_map<u32, u32> code_template_map;
  u32 code_reloc_from = 0;
  u32 code_reloc_to = 0;
  u64 code_reloc_binds = 0;

  // --- Block 4: store queues and tile-accelerator intake ------------------
  alignas(32) u8 sq[64] = {};
  u32 qacr[2] = {};
  alignas(32) u8 ta_fifo_buf[32] = {};
  u64 ta_fifo_fill = 0;
  std::vector<PVRTAStreamRaw> ta_stream;
  std::vector<u8> ta_stream_tags;
  std::vector<u32> ta_provenance;
  u8 ta_provenance_enabled = 0;
  u8 ta_list_state[2] = {0, 7};
  u64 ta_intake_stats[62] = {};

  // --- Block 5: TA parser and renderer state ------------------------------
  PVRTAParserState ta_parser;
  PVRTAListBook ta_lists;
  PVRStripAssembler pvr_strip;
  PVRFrontStats pvr_front_stats;
  std::vector<PVRSoftVertex> soft_vertices;
  std::vector<u32> soft_indices;
  std::vector<PVRDeferredOpaqueRun> opaque_runs;
  std::vector<PVRDeferredTriangle> translucent_tris;
  u64 translucent_order = 0;
  u8 pvr_gpu_fast_path = 0;
  u8 pvr_mt_fast_path = 0;
  u8 pvr_gpu_frame_renderable = 1;
  u64 capture_last_sequence = ~u64{0};
  u8 capture_last_background = 0;
  u8 ta_replay_active = 0;
  u64 ta_replay_bytes = 0;
  u64 ta_replay_packets = 0;
  u64 ta_replays = 0;
  u64 ta_fast_runs = 0;
  u64 ta_fast_packets = 0;
  u64 ta_slow_packets = 0;
  u64 ta_replay_max_packets = 0;
  u64 ta_replay_ns = 0;
  u64 ta_typed_vertices = 0;
  u64 ta_typed7_runs = 0;
  u64 ta_typed7_vertices = 0;
  u64 ta_typed8_runs = 0;
  u64 ta_typed8_vertices = 0;
  u64 ta_bulk_strips = 0;
  u64 ta_bulk_vertices = 0;
  u64 ta_bulk_abandoned = 0;
  std::vector<u32> soft_fb[3];
  std::vector<float> depth_buf;
  std::vector<u32> pvr_work_lists[5];
  std::vector<PVRDeferredState> deferred_states;
  i32 tex_cache_epoch = -1;
  u8 pvr_mt = 0;
  u8 pvr_mt_frame_pending = 0;
  u8 pvr_gpu = 0;
  u8 pvr_gpu_readback = 0;
  u8 pvr_gpu_frame_pending = 0;
  u64 pvr_gpu_fallbacks = 0;
  u64 pvr_perf_times[8] = {};
  u8 pvr_profile_sample = 0;
  u8 pvr_frame_output_done = 0;
  u64 pvr_gpu_perf_times[4] = {};
  PVRRenderState pvr_cur_state;
  u32 fb_hook_targets[3] = {};
  u8 fb_hook_active = 0;
  u32 fb_hook_rect[4] = {};
  u8 pvr_render_deferred = 0;
  u8 ta_list_pending = 0;
  u8 pvr_vblank_sync = 0;
  u8 pvr_render_done_scheduled = 0;
  u8 pvr_render_done_pending = 0;
  u64 pvr_render_done_due = 0;
  u64 pvr_render_done_scheduled_count = 0;
  u64 pvr_render_done_ticks = 0;
  u64 pvr_render_done_stats[2] = {};
  u64 pvr_render_done_late_cycles = 0;
  std::string pvr_dump_path;
  // Dumps of chosen frames: the frames (counted by flips, from 1, ascending)
  // and the path, "%u" standing for the frame's number.
  std::vector<u64> pvr_dump_frames;
  std::string pvr_dump_frame_path;
  PVRVideoOutput video_output;
  u64 ui_pump_last_ns = 0;
  u64 ui_pump_min_ns = 10000000;
  u64 ui_pump_cycles = 0;
  u64 ui_pump_interval = 2000000;
  u64 ui_pump_calls = 0;
  u64 ui_pump_runs = 0;
  PVRRenderFlow pvr_flow;
  PVRRasterStats pvr_raster;
  PVRProfile pvr_prof;

  // --- Block 6: texture cache and VRAM tracking ---------------------------
  PVRTextureCacheEntry tex_cache[kPvrTexCacheSlots];
  u8 tex_cache_victim[kPvrTexCacheSets] = {};
  u8 vram_tex_tracking = kPvrNoTexSlot;
  u64 tex_cache_sequence = 0;
  u64 tex_cache_fast_hits = 0;
  u64 vram_write_epoch = 1;
  PVRVramPageInfo vram_page_info;
  u64 vram_tex_blocks[2] = {};  // dirty cache slots
  u64 palette_writes = 1;
  u64 tex_cache_hits = 0;
  u64 tex_cache_misses = 0;
  u64 tex_cache_decodes = 0;
  u64 tex_cache_texels = 0;
  u64 vram_tex_dirty_counts[2] = {};  // page notifications, slots newly dirty
  u64 tex_cache_profile_hits = 0;
  u64 tex_cache_stale_hits = 0;

  // --- Block 7: palette RAM -----------------------------------------------
  u32 palette_ram[1024] = {};

  // --- Block 8: PowerVR2 register mirrors and statistics ------------------
  u8 pal_ram_ctrl = 0;
  u32 tex_stride = 0;
  u8 pt_alpha_ref = 0xFF;
  u64 mmio_reads = 0;
  u64 mmio_writes = 0;
  u64 pvr_reg_reads = 0;
  u64 pvr_reg_writes = 0;
  u64 qacr_writes = 0;
  u64 sq_writes = 0;
  u64 pref_count = 0;
  u64 pref_ta_counts[8] = {};
  u64 fused_sq_ta_sites = 0;
  u64 fused_packet_counts[5] = {};
  u64 pvr_misc_stats[2] = {};
  u32 pvr_misc_stat32 = 0;
  u32 pvr_last_write_offset = 0;
  u32 pvr_last_write_value = 0;
  u64 ta_list_inits = 0;
  u64 ta_list_conts = 0;
  u32 ta_list_cont_count = 0;
  u32 ta_itp_current = 0;
  u64 ta_param_blocks = 0;
  u64 pvr_irq_counts[4] = {};
  u64 fb_sof_writes = 0;
  u64 startrender_writes = 0;
  u64 ta_packets = 0;
  u64 pvr_geometry_stats[30] = {};
  std::unordered_map<u32, u64> pvr_object_maps[4];
  u64 pvr_parser_fail_stats[8] = {};
  u32 ta_list_counter = 0;
  u64 tex_stats[3] = {};
  u64 pvr_frames = 0;
  u64 pvr_frame_counts[4] = {};

  // --- Block 10: tick timing and video timing state -----------------------
  u64 spg_status_reads = 0;
  u64 sh4_cycles = 0;
  u64 spg_base_cycles = 0;
  u32 spg_last[5] = {};
  u64 spg_rebases = 0;
  u64 istnrm_polls = 0;
  u64 pvr_flips = 0;

  // --- Block 11: frame counters and stop limit ----------------------------
  u64 pvr_logical_frames = 0;
  u64 pvr_stop_after_packets = 0;

  // --- Block 12: AICA capture, host channels and ARM7 ---------------------
  u8 aica_kos_hle = 0;
  u8 audio_play = 0;
  std::string aica_wav_path;
  std::string cdda_wav_path;
  std::vector<u8> cdda_wav_pcm;
  u64 wav_capture_start = 0;
  AICAHostChannel aica_host_channels[64];
  u64 native_start_counts[5] = {};
  u64 aica_stop_after_starts = 0;
  u8 aica_kos_queues_ready = 0;
  u64 aica_kos_commands = 0;
  u64 aica_wav_flush_interval = 15000000000ull;  // ns between periodic snapshots
  u64 aica_wav_flushes = 0;
  std::vector<u8> aica_probe_wav;  // the last channel-start image
  ARM7Context arm7;
  u64 arm7_run_counts[3] = {};
  u8 arm7_enabled = 0;
  u8 arm7_in_reset = 1;
  u64 arm7_slice = 128;
  u64 arm7_boot_slice = 32768;
  u64 arm7_idle_skipped = 0;
  i32 arm7_idle_loop_pc = -1;  // head of the candidate polling loop
  u32 arm7_idle_hits = 0;
  u8 arm7_idle_flag = 0;         // the sound CPU sits in a detected polling loop
  u64 arm7_idle_write_mark = 0;  // sh4_aica_writes at detection
  u64 sh4_aica_writes = 0;       // SH-4 stores into sound RAM and their bytes
  u64 sh4_aica_bytes = 0;
  u64 arm7_releases = 0;
  u64 release_nonzero = 0;  // sound RAM at the last release: non-zero bytes, first one
  u32 release_first_nonzero = 0xFFFFFFFFu;
  std::string arm7_stop_reason;
  u64 arm7_runs = 0;
  u64 arm7_faults = 0;
  u32 arm7_pc_high = 0;
  u64 arm7_zero_opcodes = 0;
  u64 arm7_zero_run = 0;
  u64 arm7_zero_run_max = 0;
  AICATimerState aica_timers[3];
  u64 aica_timer_div = 1024;
  u64 aica_timer_rate_num = 1;
  u64 aica_timer_rate_den = 1;
  u32 aica_scieb = 0;
  u32 aica_scipd = 0;
  u32 aica_scilv[3] = {};
  u32 aica_mcieb = 0;
  u32 aica_mcipd = 0;
  u32 aica_irq_level = 0;
  u64 aica_intclr_writes = 0;
  u32 aica_master_volume = 0;
  double aica_master_gain = 0.0;
  bool aica_mono = false;
  u8 aica_monitor_channel = 0;

  // --- Block 13: AICA native mixer, sample clock, host audio clock --------
  AICANativeSlot aica_slots[64];
  u64 aica_mix_count = 0;
  u8 aica_mix_flag = 0;
  u32 aica_mix_word = 0;
  std::vector<u8> aica_wav_pcm;
  u64 aica_frames = 0;
  u64 aica_nonzero_frames = 0;
  u64 aica_sample_accum = 0;
  u64 aica_sample_div = 512;
  u32 aica_mix_format = 0;
  u64 aica_mix_format_counts[2] = {};
  u64 host_audio_clock[2] = {};
  u64 host_audio_sync_counts[3] = {};
  u8 audio_clock_host = 0;
  u64 aica_active_mask = 0;  // bit n: channel n keyed on
  u64 aica_channel_starts = 0;
  u64 aica_release_updates = 0;
  u64 aica_capture_limit = 0;  // frames; 0 = no limit

  // --- Block 14: device clock and tick counters ---------------------------
  u64 aica_sh4_div_carry = 0;
  u64 aica_sh4_div = 4;  // SH-4 cycles per ARM7 step while the device clock is off
  u8 device_clock_enabled = 0;
  u8 device_clock_host = 0;
  u64 sh4_clock_hz = 200000000;
  u64 aica_clock_hz = 22579200;
  u64 device_sh4_cycles = 0;
  u64 aica_cycle_carry = 0;
  u64 aica_cycles = 0;
  u64 device_vblank_due = 0;
  u8 device_vblank_scheduled = 0;
  u64 device_vblanks = 0;
  u64 device_ms_cycles = 0;
  u64 host_last_ns = 0;
  u64 host_syncs = 0;
  u64 host_sync_quantum = 262144;
  u64 host_next_sync = 0;
  u64 host_aica_exec_cycles = 0;
  u64 host_aica_ns = 0;
  u64 host_aica_dropped = 0;
  u64 host_max_catchup = 4096;
  u64 host_aica_ff_cycles = 0;
  u64 host_aica_ff_events = 0;
  u64 host_firmware_runs = 0;
  u64 host_aica_writes_seen = 0;
  u64 pvr_clock_ticks = 0;
  u32 tick_quantum = 1;
  u64 tick_cycles = 0;
  u64 blocks_entered = 0;
  u64 ticks = 0;

  // --- Block 15: AICA video-frame synchronisation -------------------------
  u8 aica_pvr_sync = 0;
  u8 aica_pvr_sync_primed = 0;
  u64 aica_pvr_sync_target = 0;
  u64 aica_pvr_sync_rem = 0;
  u64 aica_pvr_sync_topups = 0;
  u64 aica_pvr_sync_frames = 0;

  // --- Block 16: Maple host input, controller profiles, memory card -------
  u8 maple_host_input = 0;
  u8 maple_controller_present = 1;
  u16 maple_input_buttons = 0;  // low 16 bits of maple_controller.buttons
  u8 vmu_present = 1;
  u8 maple_profile_loaded = 0;
  std::string maple_profile_path;
  std::string maple_backend = "auto";
  u32 maple_device_index = 0;
  f32 maple_deadzone = 0.18f;
  std::unordered_map<std::string, std::string> maple_bindings;
  MapleHostController maple_controller{1};
  u8 vmu_image[131072] = {};
  std::string vmu_path = "dreamcast_vmu_a1.bin";
  u8 vmu_loaded = 0;
  u8 vmu_memory_only = 0;  // the card file could not be kept: never saved this run
  u64 vmu_info_replies = 0;
  u64 vmu_media_replies = 0;
  u64 vmu_block_reads = 0;
  u64 vmu_block_writes = 0;
  u64 vmu_flushes = 0;
  u64 vmu_save_failures = 0;
  u32 maple_list_addr = 0;
  u32 maple_dma_enable = 0;
  u32 maple_dma_start = 0;
  u64 maple_dma_runs = 0;
  u64 maple_dma_frames = 0;
  u64 maple_desc_normal = 0;
  u64 maple_desc_nop = 0;
  u64 maple_desc_other = 0;
  u64 maple_recv_fixups = 0;

  // --- Block 18: Holly interrupts and DMA ---------------------------------
  u32 holly_irq_pending[3] = {};
  u32 holly_irq_masks[9] = {};
  u64 holly_irq_raises = 0;
  u64 holly_irq_accepts = 0;
  u32 holly_irq_last = 0;
  u64 holly_ack_writes[3] = {};
  u64 holly_vblank_acks = 0;
  u32 holly_last_ack_value = 0;
  u32 holly_last_ack_pc = 0;
  u32 dmac_ch2[5] = {0, 0, 0, 0, 0x00008201};
  u32 holly_ch2[3] = {};
  u64 ch2_transfers = 0;
  u64 ch2_bytes = 0;
  u64 ch2_ta_transfers = 0;
  u64 ch2_tex_transfers = 0;
  G2DMAChannel g2_dma[4];
  u64 g2_transfers = 0;
  u64 g2_bytes = 0;
  u64 g2_channel_transfers[4] = {};
  u64 g2_channel_bytes[4] = {};
  u32 g2_last[5] = {};

  // --- Block 19: GD-ROM image and drive state -----------------------------
  std::string gd_image_path;
  std::unique_ptr<std::ifstream> gd_image;  // held by pointer: its size is host-specific
  u32 gd_lead_in = 150;
  u32 gd_sector_size = 2048;
  std::vector<GDDiscTrack> gd_tracks;
  u32 gd_boot_track = 0;
  u8 gd_disc_map_loaded = 0;
  GDHleState gd;
  u64 gd_cdda_stats[6] = {};
  u64 gd_request_counts[4] = {};

  // --- Block 20: real-time clock ------------------------------------------
  u32 rtc_seconds = 1577836800;
  u32 rtc_latch = 0;
  u8 rtc_write_enable = 0;

  // --- Block 21: Maple bus counters and probe state -----------------------
  u64 maple_dma_irqs = 0;
  u64 maple_getcond_replies = 0;
  u64 maple_host_polls = 0;
  u8 maple_focus = 1;
  u64 maple_unfocused_polls = 0;
  u16 maple_keyboard_bits = 0;
  u16 maple_xinput_bits = 0;
  u16 maple_winmm_bits = 0;
  std::string maple_host_name = "none";
  u32 maple_host_index = 0;
  u16 maple_buttons_seen = 0;
  u64 maple_input_changes = 0;
  u8 maple_last_command = 0;
  u8 maple_last_recipient = 0;
  u8 maple_last_sender = 0;
  i8 maple_last_unit = -1;
  u32 maple_last_function = 0;
  u64 maple_nonctl_frames = 0;
  u32 maple_guest_devinfo_addr = 0x8C7FF000u;
  u32 maple_guest_state_addr = 0x8C7FF100u;
  u8 probe_a_then_start = 0;
  u8 probe_start_burst = 0;
  u32 probe_getcond = 0;
  u32 probe_pulses = 0;
  u32 probe_range[2] = {0x8C800000u, 0x8CE00000u};

  // --- Block 22: execution trace and commercial boot ----------------------
  u32 cur_block_pc = 0;
  u8 trace_calls = 0;
  u8 trace_ring_enabled = 0;
  u8 sh4_abi_audit = 0;
  u64 abi_audit_checks = 0;
  u64 abi_audit_mismatches = 0;
  TraceCallEvent trace_ring[kTraceRingSize] = {};
  u64 trace_ring_pos = 0;
  u64 trace_ring_count = 0;
  u64 trace_ring_total = 0;
  u8 commercial_boot = 0;
  u8 zr7_compat = 0;
  u32 image_base = 0;
  u32 image_size = 0;
  u8 boot_image_stage = 0;

  // --- Block 23: BIOS flash -----------------------------------------------
  u8 flash[kFlashSize] = {};
  u8 flash_loaded = 0;
  u8 flash_dirty = 0;
  u8 flash_save_warned = 0;  // the failed save was reported; cleared by the next good save
  std::string flash_path = "dreamcast_flash.bin";
  u64 flash_info_calls = 0;
  u64 flash_read_calls = 0;
  u64 flash_program_calls = 0;
  u64 flash_erase_calls = 0;
  u64 flash_saves = 0;

  // --- Block 24: modem mirror ---------------------------------------------
  u8 modem_enabled = 1;
  u8 modem_regs[33] = {};
  u8 modem_buf[4096] = {};
  std::deque<u8> modem_rx;
  std::vector<u8> modem_tx;
  u32 modem_state = 0;
  u32 modem_substate = 0;
  u64 modem_deadline = 0;
  u64 modem_counters[14] = {};
  u8 modem_flags[3] = {1, 0, 0};

  // --- Block 24b: modem HDLC receiver flags and network settings ----------
  u8 modem_tx_in_frame = 0;
  u8 modem_tx_escape = 0;
  u32 net_dns[2] = {0x01010101u, 0x08080808u};  // MLV_NETWORK_DNS, host order
  u8 net_allow_public = 1;                      // MLV_NETWORK_ALLOW names "public" (or is unset)
  u8 net_trace = 0;                             // MLV_NETWORK_TRACE=1: the plug-in logs payload bytes
  std::vector<u64> net_allow;                   // further allowed ranges: network << 32 | mask
  std::vector<u32> net_refused_logged;          // destinations already reported as refused

  // --- Block 25: exception flag and diagnostics ---------------------------
  u8 exception_taken = 0;
  u8 host_status_window = 0;
  u8 heartbeat_enabled = 0;
  u64 heartbeat_interval_ns = 1000000000;
  u64 heartbeat_cycles = 0;
  u64 heartbeat_last_ns = 0;
  u64 heartbeat_count = 0;
  u64 heartbeat_fps_ns = 0;
  u64 heartbeat_fps_flips = 0;
  u64 bfont_fast_glyphs = 0;
  u8 perf_enabled = 0;
  u32 perf_stride = 67;
  u32 perf_countdown = 67;
  u64 perf_start_ns = 0;
  u64 perf_samples = 0;
  u64 perf_tick_ns = 0;
  u64 perf_ui_ns = 0;
  u64 perf_tmu_gd_ns = 0;
  u64 perf_device_ns = 0;
  u64 perf_pvr_clock_ns = 0;
  u64 perf_host_sync_ns = 0;
  u64 perf_irq_ns = 0;
  std::unordered_map<u32, u64> perf_hot_pcs;

  // --- Run-time tick: quiet stretch -----------------------------------------
  // Up to this value of sh4_cycles a full tick has nothing to do but count
  // (0: the next full tick runs every step). Each full tick that runs its
  // steps derives it again; whatever can make a step due between ticks
  // clears it.
  u64 tick_quiet_until = 0;
  // Mipmapped textures decoded by the texture cache: the third "pvr-mip" figure.
  u64 pvr_mip_decodes = 0;

  // Direct3D 11 renderer: set up, fatal error seen (never tried again), a
  // drawn frame waits in the pending texture, the scanout texture holds one;
  // the last error text and the renderer's counters.
  u8 pvr_gpu_ready = 0;
  u8 pvr_gpu_failed = 0;
  u8 pvr_gpu_frame_fresh = 0;
  u8 pvr_gpu_scanout_valid = 0;
  std::string pvr_gpu_error;
  u64 pvr_gpu_frames = 0;
  u64 pvr_gpu_latch_uploads = 0;
  u64 pvr_gpu_presents = 0;
  u64 pvr_gpu_present_failures = 0;
  u64 pvr_gpu_present_ns = 0;
  // Frame drawing: frames refused as not drawable, draw calls, constant
  // uploads, state binds, topology changes, merged runs, strip indices,
  // pipeline cache hits and creations, copies to the display-pending
  // texture, and the total frame time.
  u64 pvr_gpu_refused = 0;
  u64 pvr_gpu_draws = 0;
  u64 pvr_gpu_cb_uploads = 0;
  u64 pvr_gpu_blend_binds = 0;
  u64 pvr_gpu_depth_binds = 0;
  u64 pvr_gpu_sampler_binds = 0;
  u64 pvr_gpu_srv_binds = 0;
  u64 pvr_gpu_topology_changes = 0;
  u64 pvr_gpu_runs_merged = 0;
  u64 pvr_gpu_strip_indices = 0;
  u64 pvr_gpu_pipeline_hits = 0;
  u64 pvr_gpu_pipeline_creates = 0;
  u64 pvr_gpu_display_copies = 0;
  u64 pvr_gpu_total_ns = 0;
  // Textures, render-to-texture and read-back.
  u64 pvr_gpu_tex_creates = 0;
  u64 pvr_gpu_tex_hits = 0;
  u64 pvr_gpu_tex_decodes = 0;
  u64 pvr_gpu_tex_decoded_texels = 0;
  u64 pvr_gpu_rtt_captures = 0;
  u64 pvr_gpu_rtt_writebacks = 0;
  u64 pvr_gpu_readbacks = 0;
  u64 pvr_gpu_readback_ns = 0;
  // Triangles the 3-D-only probe (MLV_PVR_3D_ONLY) dropped as flat.
  u64 pvr_3d_only_dropped = 0;
};

// The FPU mode names the heartbeat prints.
ORSOMAR_API const char* dc_fpu_mode_name(i32 mode);

}  // namespace maltavane_generated

#if !defined(MLV_NO_LAYOUT_CHECK)
#include "runtime/core/dc_runtime_layout.h"
#endif
