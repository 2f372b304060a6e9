/* The demo's game loop: DEMO_FRAMES frames, each one reading the controller
   on port A, moving the sprite by its d-pad and stick, turning the textured
   square and sliding the translucent band, drawing the scene through the
   tile accelerator and waiting for vblank before the next.

   The rules here are the ones the host tests work the pictures out by: the
   constants say where everything is on frame n (counted from 1), the
   movement says where the sprite goes. */
#ifndef MLV_GUEST_DEMO_GAME_H
#define MLV_GUEST_DEMO_GAME_H

#define DEMO_FRAMES 24

/* The sprite: a flat square of DEMO_SPRITE_SIZE pixels, its top-left corner
   starting at (DEMO_SPRITE_X0, DEMO_SPRITE_Y0), held inside the 640x480
   frame. */
#define DEMO_SPRITE_SIZE 32
#define DEMO_SPRITE_X0 432
#define DEMO_SPRITE_Y0 224
#define DEMO_SPRITE_COLOUR 0xFFFFE040u

/* Each frame, before it is drawn, the sprite moves by DEMO_DPAD_STEP pixels
   for each d-pad direction held, plus (stick - 128) / DEMO_STICK_DIVISOR
   (C division) on each axis of the main stick. */
#define DEMO_DPAD_STEP 4
#define DEMO_STICK_DIVISOR 32

/* The textured square turns by DEMO_TURN_STEP of DEMO_TURN_STEPS per frame;
   the band moves down by DEMO_BAND_STEP pixels per frame. */
#define DEMO_TURN_STEP 2
#define DEMO_TURN_STEPS 64
#define DEMO_BAND_STEP 6

/* Runs the frames and prints the closing line
   "[DEMO] game: N frames, sprite at x=X y=Y, moved on M frames";
   0 when every frame rendered and every condition request was answered,
   else 1 (a frame did not render) or 2 (the controller did not answer). */
int demo_game_run(void);

#endif
