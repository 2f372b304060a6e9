// The register dispatch's cases, grouped by the block that owns them. Each
// read case returns true with the value when it serves the address; each
// write case returns true when it ends the write. mmio.cpp calls them in the
// dispatch order.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Register addresses with dedicated handling (29-bit unless noted).
namespace reg {
constexpr u32 kMmucr = 0xFF000010u;  // full address
constexpr u32 kQacr0 = 0xFF000038u;  // full address
constexpr u32 kQacr1 = 0xFF00003Cu;  // full address
constexpr u32 kMmucrKey = 0x1F000010u;
constexpr u32 kIntevt = 0x1F000028u;
constexpr u32 kTmuBase = 0x1FD80000u;  // TOCR; TSTR at +4; channels from +8, 12 bytes each
constexpr u32 kTmuLast = 0x1FD8002Cu;
constexpr u32 kSar2 = 0x1FA00020u;  // SAR2, DAR2, DMATCR2, CHCR2 at +0, +4, +8, +C
constexpr u32 kDmaor = 0x1FA00040u;
constexpr u32 kC2dStat = 0x005F6800u;  // SB_C2DSTAT, SB_C2DLEN, SB_C2DST
constexpr u32 kSbrev = 0x005F689Cu;
constexpr u32 kIstNrm = 0x005F6900u;   // SB_ISTNRM, SB_ISTEXT, SB_ISTERR
constexpr u32 kImlBase = 0x005F6910u;  // level 2, 4, 6 mask rows at +0x00, +0x10, +0x20
constexpr u32 kG2Base = 0x005F7800u;   // four channels of eight words
constexpr u32 kG2Last = 0x005F787Fu;
constexpr u32 kPvrBase = 0x005F8000u;
constexpr u32 kPvrLast = 0x005F9FFFu;
constexpr u32 kAicaBase = 0x00700000u;
constexpr u32 kAicaLast = 0x0070FFFFu;
constexpr u32 kRtcBase = 0x00710000u;  // high half, low half at +4, write enable at +8
constexpr u32 kRtcLast = 0x0071000Bu;
}  // namespace reg

// A register with its own handling: name, power-on value (the default of its
// DCRuntime member) and the bits a write keeps.
struct RegisterRow {
  u32 addr;
  const char* name;
  u32 reset;
  u32 mask;
};

// DMAC channel 2 in the order of DCRuntime::dmac_ch2, then DMAOR.
inline constexpr RegisterRow kDmacRegisters[5] = {
    {reg::kSar2, "SAR2", 0, 0xFFFFFFFFu},
    {reg::kSar2 + 4, "DAR2", 0, 0xFFFFFFFFu},
    {reg::kSar2 + 8, "DMATCR2", 0, 0x00FFFFFFu},
    {reg::kSar2 + 12, "CHCR2", 0, 0xFF0AFFF7u},
    {reg::kDmaor, "DMAOR", 0x00008201u, 0x00008307u},
};

// TMU: TOCR, TSTR, then the words of channel 0 (channels 1 and 2 follow at
// 12-byte steps).
inline constexpr RegisterRow kTmuRegisters[5] = {
    {reg::kTmuBase, "TOCR", 0, 0x1u},
    {reg::kTmuBase + 4, "TSTR", 0, 0x7u},
    {reg::kTmuBase + 8, "TCOR0", 0xFFFFFFFFu, 0xFFFFFFFFu},
    {reg::kTmuBase + 12, "TCNT0", 0xFFFFFFFFu, 0xFFFFFFFFu},
    {reg::kTmuBase + 16, "TCR0", 0, 0xFFFFu},
};

// One G2 DMA channel's words in register order (channel 0 at 0x005F7800).
inline constexpr RegisterRow kG2DmaRegisters[8] = {
    {reg::kG2Base, "SB_ADSTAG", 0, 0x1FFFFFE0u},      {reg::kG2Base + 4, "SB_ADSTAR", 0, 0x1FFFFFE0u},
    {reg::kG2Base + 8, "SB_ADLEN", 0, 0xFFFFFFFFu},   {reg::kG2Base + 12, "SB_ADDIR", 0, 0x1u},
    {reg::kG2Base + 16, "SB_ADTSEL", 0, 0xFFFFFFFFu}, {reg::kG2Base + 20, "SB_ADEN", 0, 0x1u},
    {reg::kG2Base + 24, "SB_ADST", 0, 0x1u},          {reg::kG2Base + 28, "SB_ADSUSP", 0, 0xFFFFFFFFu},
};

constexpr bool in_block(u32 p, u32 first, u32 last) { return p >= first && p <= last; }
constexpr bool is_pvr_register(u32 p) { return in_block(p, reg::kPvrBase, reg::kPvrLast); }
constexpr bool is_aica_register(u32 p) { return in_block(p, reg::kAicaBase, reg::kAicaLast); }

// The generic store: keyed by the 29-bit address with bits 0-1 clear.
u32 register_store_read(const DCRuntime& rt, u32 p);
void register_store_write(DCRuntime& rt, u32 p, u32 value);

// SH-4 on-chip: MMU, UTLB arrays, QACR, TMU; DMAC channel 2 and INTEVT.
bool sh4_onchip_read(DCRuntime& rt, u32 a, u32 p, u32& value);
bool sh4_onchip_write(DCRuntime& rt, u32 a, u32 p, u32 value);
bool sh4_dmac_read(DCRuntime& rt, u32 p, u32& value);
bool sh4_dmac_write(DCRuntime& rt, u32 p, u32 value);

// Holly system block: revision, interrupt masks and pending words, G2 DMA,
// channel-2 DMA; the RTC.
bool holly_sysblock_read(DCRuntime& rt, u32 p, u32& value);
bool holly_mask_g2_write(DCRuntime& rt, u32 p, u32 value);
bool holly_ch2_write(DCRuntime& rt, u32 p, u32 value);
bool holly_pending_read(DCRuntime& rt, u32 p, u32& value);
bool holly_pending_write(DCRuntime& rt, u32 p, u32 value);
bool rtc_read(DCRuntime& rt, u32 p, u32& value);
bool rtc_write(DCRuntime& rt, u32 p, u32 value);

// The PowerVR2 rows are in runtime/pvr/pvr_registers.h, the AICA rows in
// runtime/aica/aica_registers.h.

}  // namespace maltavane_generated
