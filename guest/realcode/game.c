/* A game's frame loop in small: entities whose behaviour is a table of
   function pointers chosen by their kind and state, a state machine per
   entity, an event ring buffer with handlers looked up in a table, a
   uniform collision grid, and a bytecode script interpreter whose dispatch
   is a dense switch with shared case bodies (a jump table). */
#include <stdint.h>

#include "program.h"

// Steps a world of 48 entities through 240 frames, then runs a small bytecode script, and folds
// what happened into result words. In a frame, an entity's state picks a behaviour, the behaviour
// changes its velocity, and the velocity moves it; after that, collisions are found and the queued
// events are applied. Entity 0 is the player whom the others chase, flee and score for. The
// entities, the event ring and the random generator share one world, so changing the order of
// random draws changes the results. init_world must run before the first frame.
enum { kEntities = 48, kGrid = 8, kCell = 32, kEvents = 64 };
enum kind { K_PLAYER, K_GRUNT, K_FLYER, K_PICKUP, K_KINDS };
enum state { S_IDLE, S_SEEK, S_ATTACK, S_FLEE, S_DEAD, S_STATES };
enum event_kind { E_HIT, E_PICK, E_DIE, E_SPAWN, E_KINDS };

struct entity {
  int32_t x, y, vx, vy;  // 24.8 fixed point
  int16_t health;
  uint8_t kind, state;
  // Frame counter that also runs while the entity is dead; it paces attacks, bobbing and the
  // player's path.
  uint16_t timer;
  uint16_t score;
};

struct event {
  uint8_t kind;
  // Index into world.e. For E_PICK it is the pickup that was touched, not the entity that touched
  // it.
  uint8_t who;
  int16_t amount;
};

struct world {
  struct entity e[kEntities];
  struct event ring[kEvents];
  // head and tail count freely and are reduced modulo kEvents when indexing, so head - tail is the
  // number of queued events even after the counters wrap.
  uint32_t head, tail, dropped;
  uint32_t rng;
  uint8_t grid_count[kGrid * kGrid];
  // Entity indices per cell; entries at or beyond grid_count are leftovers from earlier frames.
  uint8_t grid[kGrid * kGrid][8];
  uint32_t collisions;
  uint32_t handled[E_KINDS];
};

// Linear congruential step. The low bits of such a generator repeat quickly, so the lowest eight
// are dropped and callers get 24 bits.
static uint32_t next_random(struct world* w) {
  w->rng = w->rng * 1664525u + 1013904223u;
  return w->rng >> 8;
}

static void post(struct world* w, uint8_t kind, uint8_t who, int16_t amount) {
  // A full ring refuses the new event and counts it, keeping the older ones in order.
  if (w->head - w->tail == kEvents) {
    ++w->dropped;
    return;
  }
  struct event* ev = &w->ring[w->head++ % kEvents];
  ev->kind = kind;
  ev->who = who;
  ev->amount = amount;
}

/* behaviours, one per (kind, state) */
typedef void (*behaviour)(struct world*, struct entity*, int index);

static void b_none(struct world* w, struct entity* e, int i) {
  (void)w;
  (void)i;
  // Loses about an eighth of the speed per frame. The shift rounds down, so a positive speed below
  // 8 stays as it is (7 >> 3 is 0), while a negative one creeps up to 0.
  e->vx -= e->vx >> 3;
  e->vy -= e->vy >> 3;
}
static void b_wander(struct world* w, struct entity* e, int i) {
  (void)i;
  // Adds a random push between -32 and 32, both included.
  e->vx += (int32_t)(next_random(w) % 65) - 32;
  e->vy += (int32_t)(next_random(w) % 65) - 32;
}
static void b_seek(struct world* w, struct entity* e, int i) {
  (void)i;
  const struct entity* p = &w->e[0];
  // Steers by sign alone; at equal coordinates the push is negative.
  e->vx += p->x > e->x ? 24 : -24;
  e->vy += p->y > e->y ? 24 : -24;
}
static void b_attack(struct world* w, struct entity* e, int i) {
  // One hit on the player every eighth tick. The strength depends on the index: entity 5 gives 5 %
  // 4 = 1, so the amount is -4, which h_hit adds to health.
  if (e->timer % 8 == 0) post(w, E_HIT, 0, (int16_t) - (3 + (int16_t)(i % 4)));
  b_seek(w, e, i);
}
static void b_flee(struct world* w, struct entity* e, int i) {
  (void)i;
  const struct entity* p = &w->e[0];
  e->vx += p->x > e->x ? -40 : 40;
  e->vy += p->y > e->y ? -40 : 40;
}
static void b_fly(struct world* w, struct entity* e, int i) {
  // Bit 4 of the timer flips every 16 frames, so the vertical push alternates and the flight bobs.
  e->vy += (e->timer & 16) ? 20 : -20;
  b_wander(w, e, i);
}
static void b_player(struct world* w, struct entity* e, int i) {
  (void)i;
  static const int8_t path[8][2] = {{4, 0}, {4, 4}, {0, 4}, {-4, 4}, {-4, 0}, {-4, -4}, {0, -4}, {4, -4}};
  // Each leg lasts 16 frames and the whole loop 128, which divides 65536, so the timer's wrap
  // leaves no jump in the path.
  const int step = (e->timer / 16) % 8;
  e->vx += path[step][0] * 8;
  e->vy += path[step][1] * 8;
  if (next_random(w) % 97 == 0) post(w, E_SPAWN, 0, 1);
}

// Indexed without a bounds check, so a new kind or state needs its row or column filled before it
// can be used.
static behaviour const behaviours[K_KINDS][S_STATES] = {
    /* player */ {b_player, b_player, b_player, b_player, b_none},
    /* grunt  */ {b_wander, b_seek, b_attack, b_flee, b_none},
    /* flyer  */ {b_fly, b_fly, b_attack, b_flee, b_none},
    /* pickup */ {b_none, b_none, b_none, b_none, b_none},
};

// Squared distance in whole units, compared with squared limits to avoid a root. Positions stay
// within 0 to 255 units, so the sum is at most 130050 and cannot overflow.
static int32_t distance2(const struct entity* a, const struct entity* b) {
  const int32_t dx = (a->x - b->x) >> 8, dy = (a->y - b->y) >> 8;
  return dx * dx + dy * dy;
}

/* the state machine of the non-player kinds */
static uint8_t next_state(const struct world* w, const struct entity* e) {
  // Health is tested before the state, so an entity without health is dead whatever it was doing.
  if (e->health <= 0) return S_DEAD;
  const int32_t d = distance2(e, &w->e[0]);
  // Entering and leaving a state use different distances, which stops flicker at the border. At
  // distance 100 an idle entity stays idle, but one already seeking goes on until it is beyond
  // 120.
  switch (e->state) {
    case S_IDLE: return d < 90 * 90 ? S_SEEK : S_IDLE;
    case S_SEEK:
      if (d < 12 * 12) return S_ATTACK;
      if (e->health < 10) return S_FLEE;
      return d > 120 * 120 ? S_IDLE : S_SEEK;
    case S_ATTACK:
      if (e->health < 10) return S_FLEE;
      return d > 20 * 20 ? S_SEEK : S_ATTACK;
    case S_FLEE: return d > 150 * 150 ? S_IDLE : S_FLEE;
    default: return S_DEAD;
  }
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

static void move(struct entity* e) {
  // Caps speed at two whole units per frame on each axis.
  e->vx = clamp(e->vx, -512, 512);
  e->vy = clamp(e->vy, -512, 512);
  e->x += e->vx;
  e->y += e->vy;
  // The largest position is 255 whole units, which still falls in the last grid column, 255 / 32 =
  // 7.
  const int32_t limit = (kGrid * kCell - 1) << 8;
  // Bounces off the wall. The clamp matters beyond looks: collide turns the position into a cell
  // index without checking it.
  if (e->x < 0 || e->x > limit) {
    e->vx = -e->vx;
    e->x = clamp(e->x, 0, limit);
  }
  if (e->y < 0 || e->y > limit) {
    e->vy = -e->vy;
    e->y = clamp(e->y, 0, limit);
  }
}

static void collide(struct world* w) {
  // Clearing the counts is enough, since grid entries are read only up to them.
  for (int c = 0; c < kGrid * kGrid; ++c) w->grid_count[c] = 0;
  for (int i = 0; i < kEntities; ++i) {
    const struct entity* e = &w->e[i];
    // Leaving the dead out keeps a collected pickup from being touched again.
    if (e->state == S_DEAD) continue;
    // Row times 8 plus column: x = 100, y = 40 gives 1 * 8 + 3 = cell 11.
    const int c = ((e->y >> 8) / kCell) * kGrid + (e->x >> 8) / kCell;
    // A ninth entity in a cell is left out of this frame's collisions.
    if (w->grid_count[c] < 8) w->grid[c][w->grid_count[c]++] = (uint8_t)i;
  }
  for (int c = 0; c < kGrid * kGrid; ++c) {
    for (int a = 0; a < w->grid_count[c]; ++a) {
      // Starting at a + 1 meets a pair once and keeps an entity from meeting itself; a full cell
      // has 28 pairs.
      for (int b = a + 1; b < w->grid_count[c]; ++b) {
        struct entity* ea = &w->e[w->grid[c][a]];
        struct entity* eb = &w->e[w->grid[c][b]];
        if (distance2(ea, eb) >= 6 * 6) continue;
        ++w->collisions;
        if (ea->kind == K_PICKUP || eb->kind == K_PICKUP) {
          const int other = ea->kind == K_PICKUP ? w->grid[c][b] : w->grid[c][a];
          const int pick = ea->kind == K_PICKUP ? w->grid[c][a] : w->grid[c][b];
          // Only entity 0 collects; other entities pass over pickups, though the contact still
          // counts as a collision.
          if (other == 0) {
            post(w, E_PICK, (uint8_t)pick, 25);
          }
        } else {
          // Trades the horizontal speeds, as equal masses do in an elastic hit; vertical speed is
          // untouched.
          const int32_t t = ea->vx;
          ea->vx = eb->vx;
          eb->vx = t;
        }
      }
    }
  }
}

/* event handlers, by kind */
typedef void (*handler)(struct world*, const struct event*);
static void h_hit(struct world* w, const struct event* ev) {
  struct entity* e = &w->e[ev->who];
  e->health = (int16_t)(e->health + ev->amount);
  // Death goes through the queue, so h_die sets the state later in the same drain.
  if (e->health <= 0 && e->state != S_DEAD) post(w, E_DIE, ev->who, 0);
}
static void h_pick(struct world* w, const struct event* ev) {
  struct entity* p = &w->e[ev->who];
  // A dead pickup has already been collected, so a second event for it changes nothing.
  if (p->state == S_DEAD) return;
  p->state = S_DEAD;
  w->e[0].score = (uint16_t)(w->e[0].score + ev->amount);
  w->e[0].health = (int16_t)(w->e[0].health + 5);
}
static void h_die(struct world* w, const struct event* ev) {
  w->e[ev->who].state = S_DEAD;
  w->e[0].score = (uint16_t)(w->e[0].score + 100);
}
static void h_spawn(struct world* w, const struct event* ev) {
  (void)ev;
  // Revives the first dead entity that is neither the player nor a pickup, and does nothing if
  // there is none. Velocity and timer carry over from its former life.
  for (int i = 1; i < kEntities; ++i) {
    struct entity* e = &w->e[i];
    if (e->state != S_DEAD || e->kind == K_PICKUP) continue;
    e->state = S_IDLE;
    e->health = 30;
    e->x = (int32_t)(next_random(w) % (kGrid * kCell)) << 8;
    e->y = (int32_t)(next_random(w) % (kGrid * kCell)) << 8;
    return;
  }
}
static handler const handlers[E_KINDS] = {h_hit, h_pick, h_die, h_spawn};

static void drain(struct world* w) {
  while (w->tail != w->head) {
    // The event is copied because its slot is free once tail moves: with a full ring, a handler's
    // post lands in exactly that slot. Events posted by handlers are drained in this same loop,
    // which ends because only h_hit posts and h_die posts nothing further.
    const struct event ev = w->ring[w->tail++ % kEvents];
    if (ev.kind < E_KINDS) {
      ++w->handled[ev.kind];
      handlers[ev.kind](w, &ev);
    }
  }
}

static void init_world(struct world* w) {
  w->head = w->tail = w->dropped = 0;
  w->rng = 0xC0FFEEu;
  w->collisions = 0;
  for (int k = 0; k < E_KINDS; ++k) w->handled[k] = 0;
  for (int i = 0; i < kEntities; ++i) {
    struct entity* e = &w->e[i];
    // Kinds rotate through flyer, pickup, grunt for i = 1, 2, 3, giving 16 flyers, 16 pickups and
    // 15 grunts.
    e->kind = (uint8_t)(i == 0 ? K_PLAYER : 1 + (i % 3));
    e->state = S_IDLE;
    e->health = (int16_t)(i == 0 ? 200 : 20 + (i % 5) * 4);
    e->x = (int32_t)(next_random(w) % (kGrid * kCell)) << 8;
    e->y = (int32_t)(next_random(w) % (kGrid * kCell)) << 8;
    e->vx = e->vy = 0;
    // Staggered timers keep entities from acting in step.
    e->timer = (uint16_t)(i * 3);
    e->score = 0;
  }
}

static uint32_t frame(struct world* w) {
  for (int i = 0; i < kEntities; ++i) {
    struct entity* e = &w->e[i];
    // The new state already drives this frame's behaviour. The player has index 0 and has moved by
    // now, so the others react to its new position.
    if (e->kind != K_PLAYER && e->kind != K_PICKUP) e->state = next_state(w, e);
    behaviours[e->kind][e->state](w, e, i);
    if (e->state != S_DEAD) move(e);
    ++e->timer;
  }
  collide(w);
  // Draining last means this frame's hits and pickups show in states from the next frame on, and
  // in the signature below.
  drain(w);
  uint32_t s = 0;
  for (int i = 0; i < kEntities; ++i) s = s * 33 + (uint32_t)w->e[i].x + ((uint32_t)w->e[i].state << 28);
  return s;
}

/* the script machine: a stack of 32-bit values, opcodes in bytes */
enum op {
  OP_HALT,
  OP_PUSH,
  OP_ADD,
  OP_SUB,
  OP_MUL,
  OP_AND,
  OP_OR,
  OP_XOR,
  OP_SHL,
  OP_SHR,
  OP_DUP,
  OP_SWAP,
  OP_DROP,
  OP_JMP,
  OP_JZ,
  OP_JNZ,
  OP_LOAD,
  OP_STORE,
  OP_INC,
  OP_DEC,
  OP_LT,
  OP_EQ,
  OP_NOT,
  OP_NEG,
  OP_CALL,
  OP_RET,
  OP_NOP1,
  OP_NOP2,
  OP_COUNT
};

// Returns the top of the stack at OP_HALT, or 0 if it is empty. Failures return -1 for calls
// nested too deep, -2 for a return without a call, -3 for an unknown opcode, -4 for a stack out of
// range and -5 for running off the end or out of steps. steps is set on every exit, and vars must
// hold eight values.
static int32_t run_script(const uint8_t* code, uint32_t length, int32_t* vars, uint32_t* steps) {
  int32_t stack[32];
  uint32_t calls[8];
  int sp = 0, cp = 0;
  uint32_t pc = 0, n = 0;
  // The step limit ends scripts that loop forever.
  while (pc < length && n < 100000) {
    ++n;
    const uint8_t op = code[pc++];
    int32_t a, b;
    switch (op) {
      case OP_HALT: *steps = n; return sp > 0 ? stack[sp - 1] : 0;
      // The operand is a signed byte, so the byte 200 pushes -56.
      case OP_PUSH: stack[sp++] = (int8_t)code[pc++]; break;
      case OP_ADD:
      case OP_SUB:
      case OP_MUL:
      case OP_AND:
      case OP_OR:
      case OP_XOR:
      case OP_SHL:
      case OP_SHR:
      case OP_LT:
      case OP_EQ:
        // The right operand is on top: pushing 7, then 2, then OP_SUB leaves 5.
        b = stack[--sp];
        a = stack[--sp];
        switch (op) {
          case OP_ADD: a += b; break;
          case OP_SUB: a -= b; break;
          case OP_MUL: a *= b; break;
          case OP_AND: a &= b; break;
          case OP_OR: a |= b; break;
          case OP_XOR: a ^= b; break;
          // Masking the count to 0..31 and shifting as unsigned keeps the shift defined; OP_SHR
          // therefore fills with zeros.
          case OP_SHL: a = (int32_t)((uint32_t)a << (b & 31)); break;
          case OP_SHR: a = (int32_t)((uint32_t)a >> (b & 31)); break;
          case OP_LT: a = a < b; break;
          default: a = a == b; break;
        }
        stack[sp++] = a;
        break;
      case OP_DUP:
        stack[sp] = stack[sp - 1];
        ++sp;
        break;
      case OP_SWAP:
        a = stack[sp - 1];
        stack[sp - 1] = stack[sp - 2];
        stack[sp - 2] = a;
        break;
      case OP_DROP: --sp; break;
      // Targets are absolute and one byte wide, so a jump reaches offsets 0 to 255.
      case OP_JMP: pc = code[pc]; break;
      case OP_JZ:
      case OP_JNZ:
        a = stack[--sp];
        // One test serves both opcodes: it jumps when "a is zero" agrees with "this is OP_JZ".
        // When not jumping, the operand byte must be skipped.
        if ((a == 0) == (op == OP_JZ))
          pc = code[pc];
        else
          ++pc;
        break;
      case OP_LOAD: stack[sp++] = vars[code[pc++] & 7]; break;
      case OP_STORE: vars[code[pc++] & 7] = stack[--sp]; break;
      case OP_INC:
      case OP_DEC:
        vars[code[pc] & 7] += op == OP_INC ? 1 : -1;
        ++pc;
        break;
      case OP_NOT: stack[sp - 1] = !stack[sp - 1]; break;
      case OP_NEG: stack[sp - 1] = -stack[sp - 1]; break;
      case OP_CALL:
        if (cp == 8) {
          *steps = n;
          return -1;
        }
        // pc stands on the operand, so the return address is one further: the call at offset 15 of
        // kScript returns to 17.
        calls[cp++] = pc + 1;
        pc = code[pc];
        break;
      case OP_RET:
        if (cp == 0) {
          *steps = n;
          return -2;
        }
        pc = calls[--cp];
        break;
      case OP_NOP1:
      case OP_NOP2: break;
      default: *steps = n; return -3;
    }
    // An instruction pushes at most one value, so stopping above 30 keeps pushes inside the 32
    // slots.
    if (sp < 0 || sp > 30) {
      *steps = n;
      return -4;
    }
  }
  *steps = n;
  return -5;
}

/* v0 = sum of i*i for i < v1, through a subroutine; v4 = the steps of the
   Collatz walk of v2 down to 1 */
static const uint8_t kScript[] = {
    /* 0 */ OP_PUSH,
    0,
    OP_STORE,
    0,
    /* 4 */ OP_PUSH,
    0,
    OP_STORE,
    3,
    /* 8: loop */ OP_LOAD,
    3,
    OP_LOAD,
    1,
    OP_LT,
    OP_JZ,
    25,
    /* 15 */ OP_CALL,
    70,
    OP_INC,
    3,
    OP_NOP1,
    OP_JMP,
    8,
    OP_NOP2,
    OP_NOP2,
    OP_NOP2,
    /* 25: Collatz */ OP_PUSH,
    0,
    OP_STORE,
    4,
    /* 29 */ OP_LOAD,
    2,
    OP_PUSH,
    1,
    OP_EQ,
    OP_JNZ,
    67,
    /* 36 */ OP_INC,
    4,
    /* 38 */ OP_LOAD,
    2,
    OP_PUSH,
    1,
    OP_AND,
    OP_JZ,
    58,
    /* 45: odd */ OP_LOAD,
    2,
    OP_DUP,
    OP_DUP,
    OP_ADD,
    OP_ADD,
    OP_PUSH,
    1,
    OP_ADD,
    OP_STORE,
    2,
    OP_JMP,
    29,
    /* 58: even */ OP_LOAD,
    2,
    OP_PUSH,
    1,
    OP_SHR,
    OP_STORE,
    2,
    OP_JMP,
    29,
    /* 67 */ OP_LOAD,
    0,
    OP_HALT,
    /* 70: square-add subroutine */ OP_LOAD,
    3,
    OP_DUP,
    OP_MUL,
    OP_LOAD,
    0,
    OP_ADD,
    OP_STORE,
    0,
    OP_RET,
};

uint32_t program_main(uint32_t* results) {
  for (int i = 0; i < kResultWords; ++i) results[i] = 0;
  static struct world w;
  init_world(&w);
  uint32_t sig = 0;
  for (int f = 0; f < 240; ++f) {
    sig = sig * 7 + frame(&w);
    // Snapshots after frames 60, 120, 180 and 240 show roughly when two runs part.
    if (f % 60 == 59) results[f / 60] = sig;
  }
  results[4] = w.collisions;
  results[5] = w.dropped;
  for (int k = 0; k < E_KINDS; ++k) results[6 + k] = w.handled[k];
  // Score in the low half, health in the high half.
  results[10] = w.e[0].score | ((uint32_t)(uint16_t)w.e[0].health << 16);
  uint32_t states = 0;
  for (int i = 0; i < kEntities; ++i) states = states * 5 + w.e[i].state;
  results[11] = states;

  // With v1 = 12 the sum of squares 0 to 11 is 506, and 27 takes 111 Collatz steps, so results 12
  // and 14 both hold 506 and result 15 holds 111.
  int32_t vars[8] = {0, 12, 27, 0, 0, 0, 0, 0};
  uint32_t steps = 0;
  results[12] = (uint32_t)run_script(kScript, sizeof kScript, vars, &steps);
  results[13] = steps;
  results[14] = (uint32_t)vars[0];
  results[15] = (uint32_t)vars[4];
  // Returns with no call pending, so the result is -2.
  static const uint8_t bad[] = {OP_PUSH, 3, OP_RET};
  results[16] = (uint32_t)run_script(bad, sizeof bad, vars, &steps);
  // Fails at its second step with -3, which makes the word -3 + 2 * 256 = 509.
  static const uint8_t unknown[] = {OP_PUSH, 3, 0xEE};
  results[17] = (uint32_t)run_script(unknown, sizeof unknown, vars, &steps) + steps * 256u;
  return results[0];
}
