/* The modem's line as a guest polls it, shared by the modem chip program and
   the demo: the registers, a byte out once the transmit backlog has room,
   the receive FIFO read into PPP frames, and the waits, which sleep until
   the modem's interrupt wakes the CPU (or an idle period passes). */
#pragma once
#include <stdint.h>

#include "ppp_link.h"

#define MODEM_REG(r) (*(volatile uint8_t*)(0xA0600400u + (r)*4u))
#define MODEM_RESET_CONTROL (*(volatile uint8_t*)(0xA0600480u))

/* One byte to the line, once the transmit backlog has room (register 0x0D
   bit 1: 15 bytes or fewer waiting, in FIFO mode). The receive side is not
   polled here: a frame handler that answers would send in the middle of
   this frame. What arrives meanwhile waits in the modem. */
void modem_put_byte(uint8_t b);

/* Lets device time run while nothing is due here: the CPU sleeps until an
   interrupt, or for an idle period when none comes. */
void modem_idle(void);

/* Enables the given interrupts of register 0x1E (bit 2 receive: the FIFO at
   its threshold; bit 5 transmit: the backlog empty) and sleeps. */
void modem_wait_irq(uint8_t enable);

/* Takes the modem's interrupt (external, level 6) through a handler of our
   own that only turns the modem's enables off: the vector base, the status
   register's mask and the Holly masks change until modem_release_interrupts
   puts them back. */
void modem_take_interrupts(void);
void modem_release_interrupts(void);

/* The modem chip, in its normal state after the self-test: FIFO mode,
   asynchronous PPP framing, 33,600 bps both ways, a receive threshold of one
   byte, then the first byte, which dials; waits a few idle periods for the
   ring indication (register 0x0F bit 3). */
void modem_chip_dial(void);

/* Raises DTR to answer the ring and waits a few idle periods for the carrier
   (register 0x0F bit 6). */
void modem_chip_answer(void);

typedef void (*modem_frame_fn)(const struct ppp_frame* f);

/* Takes every byte the FIFO holds (register 0x0C bit 1) and hands the frames
   they close to `handle`; returns how many bytes. */
uint32_t modem_poll(struct ppp_rx* rx, modem_frame_fn handle);

/* Reads the FIFO until *flag is set, sleeping while it is empty; gives up
   after a few idle periods in a row without a byte. */
int modem_wait_for(struct ppp_rx* rx, modem_frame_fn handle, volatile uint32_t* flag);

/* Brings PPP up on the line: LCP with an MRU of 1500, then PAP with the n
   bytes of `pap` (peer name and password, each with its length first) when
   `pap` is not null, then IPCP asking for an address and a name server,
   asked again with the addresses the peer's Nak offers. The packets take
   their identifiers from *next_id, counting up; `handle` takes every frame
   that comes meanwhile (it should hand them to ppp_link_frame on `link`).
   1 when both sides acknowledged IPCP, 0 when a step went unanswered. */
int modem_ppp_up(struct ppp_rx* rx, struct ppp_link* link, modem_frame_fn handle, uint32_t* next_id, const uint8_t* pap,
                 uint32_t n);
