// The PowerVR2 register block (0x005F8000-0x005F9FFF) as the register
// dispatch serves it: one table of the registers with a name, a power-on
// value, a read-only flag or a mask, and the rows that serve them.
#pragma once
#include <cstddef>
#include <iterator>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kPvrRegisterBase = 0x005F8000u;

// Offsets from the start of the block.
namespace pvr_reg {
constexpr u32 kId = 0x000;
constexpr u32 kRevision = 0x004;
constexpr u32 kSoftReset = 0x008;
constexpr u32 kStartRender = 0x014;
constexpr u32 kFbRCtrl = 0x044;
constexpr u32 kFbRSof1 = 0x050;
constexpr u32 kFbRSof2 = 0x054;
constexpr u32 kFpuParamCfg = 0x07C;
constexpr u32 kHalfOffset = 0x080;
constexpr u32 kIspFeedCfg = 0x098;
constexpr u32 kSdramRefresh = 0x0A0;
constexpr u32 kSdramArbCfg = 0x0A4;
constexpr u32 kSdramCfg = 0x0A8;
constexpr u32 kSpgHblankInt = 0x0C8;
constexpr u32 kSpgVblankInt = 0x0CC;
constexpr u32 kSpgControl = 0x0D0;
constexpr u32 kSpgHblank = 0x0D4;
constexpr u32 kSpgLoad = 0x0D8;
constexpr u32 kSpgVblank = 0x0DC;
constexpr u32 kSpgWidth = 0x0E0;
constexpr u32 kTextControl = 0x0E4;
constexpr u32 kVoControl = 0x0E8;
constexpr u32 kVoStartX = 0x0EC;
constexpr u32 kVoStartY = 0x0F0;
constexpr u32 kScalerCtl = 0x0F4;
constexpr u32 kPalRamCtrl = 0x108;
constexpr u32 kSpgStatus = 0x10C;
constexpr u32 kFbBurstCtrl = 0x110;
constexpr u32 kPtAlphaRef = 0x11C;
constexpr u32 kTaIspBase = 0x128;
constexpr u32 kTaNextOpb = 0x134;
constexpr u32 kTaItpCurrent = 0x138;
constexpr u32 kTaListInit = 0x144;
constexpr u32 kTaYuvTexBase = 0x148;
constexpr u32 kTaYuvTexCtrl = 0x14C;
constexpr u32 kTaYuvTexCnt = 0x150;
constexpr u32 kTaListCont = 0x160;
constexpr u32 kTaNextOpbInit = 0x164;
constexpr u32 kPaletteFirst = 0x1000;  // palette RAM, 1024 words
constexpr u32 kPaletteLast = 0x1FFF;
}  // namespace pvr_reg

enum PVRRegisterFlags : u8 {
  kPvrRegReset = 1,     // the machine constructor stores `reset`
  kPvrRegReadOnly = 2,  // guest writes are ignored
};

struct PVRRegisterRow {
  u32 offset;
  const char* name;
  u32 reset;
  u32 mask;  // the bits the register's device state keeps (the store keeps the whole value)
  u8 flags;
};

// Registers with a power-on value, a mask or handling of their own; every
// other offset of the block is a plain store.
inline constexpr PVRRegisterRow kPvrRegisters[] = {
    {pvr_reg::kId, "ID", 0x17FD11DBu, ~0u, kPvrRegReset | kPvrRegReadOnly},
    {pvr_reg::kRevision, "REVISION", 0x00000011u, ~0u, kPvrRegReset | kPvrRegReadOnly},
    {pvr_reg::kSoftReset, "SOFTRESET", 0x00000007u, ~0u, kPvrRegReset},
    {pvr_reg::kStartRender, "STARTRENDER", 0, ~0u, 0},
    {pvr_reg::kFbRCtrl, "FB_R_CTRL", 0, ~0u, 0},
    {pvr_reg::kFbRSof1, "FB_R_SOF1", 0, ~0u, 0},
    {pvr_reg::kFbRSof2, "FB_R_SOF2", 0, ~0u, 0},
    {pvr_reg::kFpuParamCfg, "FPU_PARAM_CFG", 0x0007DF77u, ~0u, kPvrRegReset},
    {pvr_reg::kHalfOffset, "HALF_OFFSET", 0x00000007u, ~0u, kPvrRegReset},
    {pvr_reg::kIspFeedCfg, "ISP_FEED_CFG", 0x00402000u, ~0u, kPvrRegReset},
    {pvr_reg::kSdramRefresh, "SDRAM_REFRESH", 0x00000020u, ~0u, kPvrRegReset},
    {pvr_reg::kSdramArbCfg, "SDRAM_ARB_CFG", 0x0000001Fu, ~0u, kPvrRegReset},
    {pvr_reg::kSdramCfg, "SDRAM_CFG", 0x15F28997u, ~0u, kPvrRegReset},
    {pvr_reg::kSpgHblankInt, "SPG_HBLANK_INT", 0x031D0000u, ~0u, kPvrRegReset},
    {pvr_reg::kSpgVblankInt, "SPG_VBLANK_INT", 0x00150104u, ~0u, kPvrRegReset},
    {pvr_reg::kSpgControl, "SPG_CONTROL", 0, ~0u, 0},
    {pvr_reg::kSpgHblank, "SPG_HBLANK", 0x007E0345u, ~0u, kPvrRegReset},
    {pvr_reg::kSpgLoad, "SPG_LOAD", 0x01060359u, ~0u, kPvrRegReset},
    {pvr_reg::kSpgVblank, "SPG_VBLANK", 0x01500104u, ~0u, kPvrRegReset},
    {pvr_reg::kSpgWidth, "SPG_WIDTH", 0x07F1933Fu, ~0u, kPvrRegReset},
    {pvr_reg::kTextControl, "TEXT_CONTROL", 0, 0x1Fu, 0},
    {pvr_reg::kVoControl, "VO_CONTROL", 0x00000108u, ~0u, kPvrRegReset},
    {pvr_reg::kVoStartX, "VO_STARTX", 0x0000009Du, ~0u, kPvrRegReset},
    {pvr_reg::kVoStartY, "VO_STARTY", 0x00150015u, ~0u, kPvrRegReset},
    {pvr_reg::kScalerCtl, "SCALER_CTL", 0x00000400u, ~0u, kPvrRegReset},
    {pvr_reg::kPalRamCtrl, "PAL_RAM_CTRL", 0, 0x3u, 0},
    {pvr_reg::kSpgStatus, "SPG_STATUS", 0, ~0u, kPvrRegReadOnly},
    {pvr_reg::kFbBurstCtrl, "FB_BURSTCTRL", 0x00090639u, ~0u, kPvrRegReset},
    {pvr_reg::kPtAlphaRef, "PT_ALPHA_REF", 0x000000FFu, 0xFFu, kPvrRegReset},
    {pvr_reg::kTaIspBase, "TA_ISP_BASE", 0, ~0u, 0},
    {pvr_reg::kTaNextOpb, "TA_NEXT_OPB", 0, ~0u, kPvrRegReadOnly},
    {pvr_reg::kTaItpCurrent, "TA_ITP_CURRENT", 0, ~0u, kPvrRegReadOnly},
    {pvr_reg::kTaListInit, "TA_LIST_INIT", 0, ~0u, 0},
    {pvr_reg::kTaYuvTexBase, "TA_YUV_TEX_BASE", 0, ~0u, 0},
    {pvr_reg::kTaYuvTexCtrl, "TA_YUV_TEX_CTRL", 0, ~0u, 0},
    {pvr_reg::kTaYuvTexCnt, "TA_YUV_TEX_CNT", 0, ~0u, kPvrRegReadOnly},
    {pvr_reg::kTaListCont, "TA_LIST_CONT", 0, ~0u, 0},
    {pvr_reg::kTaNextOpbInit, "TA_NEXT_OPB_INIT", 0, ~0u, 0},
};

// Rows in offset order, each offset once.
constexpr bool pvr_registers_ordered() {
  for (std::size_t i = 1; i < std::size(kPvrRegisters); ++i)
    if (kPvrRegisters[i - 1].offset >= kPvrRegisters[i].offset) return false;
  return true;
}
static_assert(pvr_registers_ordered());

// The row of the register at offset, or null for a plain store.
constexpr const PVRRegisterRow* pvr_register_row(u32 offset) {
  for (const PVRRegisterRow& r : kPvrRegisters)
    if (r.offset == offset) return &r;
  return nullptr;
}
constexpr u32 pvr_register_reset(u32 offset) { return pvr_register_row(offset)->reset; }
constexpr u32 pvr_register_mask(u32 offset) { return pvr_register_row(offset)->mask; }

// The register dispatch's rows for the block: reads, writes before the
// register store, and the tile-accelerator and render registers after it.
bool pvr_register_read(DCRuntime& rt, u32 p, u32& value);
bool pvr_register_write(DCRuntime& rt, u32 p, u32 value);
void pvr_ta_render_write(DCRuntime& rt, u32 p, u32 value);

}  // namespace maltavane_generated
