// Register dispatch. Every access first counts and binds the MMU record,
// then the registers with their own state or side effects are served in a
// fixed order; everything else lives in the generic register store.
#include "runtime/core/mmio/mmio.h"

#include "runtime/aica/aica_registers.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/utlb.h"
#include "runtime/core/mmio/mmio_rows.h"
#include "runtime/devices/device_services.h"
#include "runtime/pvr/pvr_registers.h"

namespace maltavane_generated {

u32 register_store_read(const DCRuntime& rt, u32 p) {
  const auto it = rt.mmio_regs.find(p & ~3u);
  return it == rt.mmio_regs.end() ? 0 : it->second;
}

void register_store_write(DCRuntime& rt, u32 p, u32 value) { rt.mmio_regs[p & ~3u] = value; }

u32 mmio_read32(DCRuntime& rt, u32 addr) {
  rt.mmio_reads += 1;
  dc_mmu_bind(rt);
  const u32 p = addr & kAreaMask;
  u32 value = 0;
  if (sh4_onchip_read(rt, addr, p, value)) return value;  // MMUCR, UTLB, QACR, TMU
  if (pvr_register_read(rt, p, value)) return value;      // SPG_STATUS, TA_ITP_CURRENT
  if (holly_sysblock_read(rt, p, value)) return value;    // SB_SBREV, masks, G2, channel 2
  if (sh4_dmac_read(rt, p, value)) return value;          // DMAC channel 2, INTEVT
  if (rtc_read(rt, p, value)) return value;
  if (dc_maple_read32(rt, p, value)) return value;
  if (holly_pending_read(rt, p, value)) return value;  // SB_ISTNRM, SB_ISTEXT, SB_ISTERR
  if (is_aica_register(p)) return aica_register_read(rt, p);
  return register_store_read(rt, p);
}

void mmio_write32(DCRuntime& rt, u32 addr, u32 value) {
  rt.mmio_writes += 1;
  dc_mmu_bind(rt);
  const u32 p = addr & kAreaMask;
  if (sh4_onchip_write(rt, addr, p, value)) return;  // MMUCR, UTLB, QACR, TMU
  if (pvr_register_write(rt, p, value)) return;      // read-only, timing registers
  if (holly_mask_g2_write(rt, p, value)) return;
  if (sh4_dmac_write(rt, p, value)) return;
  if (holly_ch2_write(rt, p, value)) return;
  if (rtc_write(rt, p, value)) return;
  if (holly_pending_write(rt, p, value)) return;  // write 1 to clear
  if (dc_maple_write32(rt, p, value)) return;
  if (is_aica_register(p)) {
    aica_reg_write(rt, p - reg::kAicaBase, value);
    aica_after_register_write(rt, p, value);
    return;
  }
  register_store_write(rt, p, value);
  if (is_pvr_register(p)) pvr_ta_render_write(rt, p, value);
}

}  // namespace maltavane_generated
