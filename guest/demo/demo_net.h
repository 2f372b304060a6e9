/* The demo's modem exchange: it dials, brings PPP up, looks a name up
   through the ISP's name server and sends a datagram to the address found,
   which an echo server there sends back. Shared with the tests, whose
   servers answer it. */
#pragma once
#include <stdint.h>

#define DEMO_NET_NAME "echo.demo.maltavane.test"
#define DEMO_NET_ECHO_PORT 7
#define DEMO_NET_SOURCE_PORT 40007
#define DEMO_NET_MESSAGE "Maltavane demo: a few bytes over the modem"

#ifndef __cplusplus
/* Works with the built-in modem and with the modem chip of the network
   plug-in, and prints the same lines on both. 1 when the echo came back
   unchanged; a line says what did not work otherwise (the demo goes on). */
int demo_net_exchange(void);
#endif
