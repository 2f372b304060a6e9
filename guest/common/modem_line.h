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

typedef void (*modem_frame_fn)(const struct ppp_frame* f);

/* Takes every byte the FIFO holds (register 0x0C bit 1) and hands the frames
   they close to `handle`; returns how many bytes. */
uint32_t modem_poll(struct ppp_rx* rx, modem_frame_fn handle);

/* Reads the FIFO until *flag is set, sleeping while it is empty; gives up
   after a few idle periods in a row without a byte. */
int modem_wait_for(struct ppp_rx* rx, modem_frame_fn handle, volatile uint32_t* flag);
