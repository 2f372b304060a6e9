/* Text work as game code does it: a tokenizer for a small configuration
   language (a state machine over characters), decimal, hexadecimal and
   fixed-point number parsing, an expression evaluator with precedence,
   string hashing (FNV-1a, CRC-32 from a table built at run time, a djb2 hash
   table with chaining) and a run-length and LZ-style coder round trip. */
#include <stdint.h>

#include "program.h"

// Splits this built-in configuration text into tokens, evaluates five expressions, hashes the text
// and counts its words, and sends a generated byte map through two coders, folding the outcomes
// into result words. The tokenizer and the expression parser walk their text with a cursor kept in
// a small struct, which their helpers move forward. The CRC table must be built before crc32 is
// used, and crc32 in turn fingerprints what the decoders produce. The coders take no output size,
// so the caller must provide buffers large enough.
static const char kConfig[] =
    "# actors of level one\n"
    "[player]\n"
    "speed = 12.5\n"
    "health = 100\n"
    "name = \"Hollis\"\n"
    "mask = 0x7F3A\n"
    "[enemy.grunt]\n"
    "speed = 4.25\n"
    "health = 35\n"
    "damage = -7\n"
    "path = 3, 9, 27, 81\n"
    "[enemy.boss]\n"
    "speed = 2.0\n"
    "health = 1500\n"
    "phase = (3 + 4) * 2 - 10 / 3\n"
    "curve = -(1 + 2) * (3 - 8) % 7\n"
    "name = \"Tamber \\\"the large\\\"\"\n";

enum token_kind { T_END, T_SECTION, T_KEY, T_EQUALS, T_NUMBER, T_STRING, T_COMMA, T_NEWLINE, T_ERROR };

struct token {
  enum token_kind kind;
  // For T_ERROR raised by an unexpected character, this holds that character.
  int32_t number;  // 16.16 fixed point for numbers
  uint32_t hash;   // of the text of keys, sections and strings
  uint16_t length;
};

struct lexer {
  const char* p;
  // Starts at 1 and grows with each newline token, so it is the line the cursor is on.
  uint32_t line;
};

static uint32_t fnv1a_step(uint32_t h, uint8_t c) { return (h ^ c) * 0x01000193u; }

static int is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
static int is_digit(char c) { return c >= '0' && c <= '9'; }
// The dot counts as part of a word, so count_words sees 12.5 as one word.
static int is_ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '.';
}
static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Numbers: decimal with an optional fraction (to 16.16), or 0x hex. */
static int32_t parse_number(const char** pp) {
  const char* p = *pp;
  int32_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    int d;
    while ((d = hex_value(*p)) >= 0) {
      v = v * 16 + d;
      ++p;
    }
    *pp = p;
    // Hex values that fit a signed 16-bit integer become 16.16, the others stay plain integers:
    // 0x7F3A gives 0x7F3A0000, while 0x8000 stays 32768.
    return v << 16 >> 16 == v ? v << 16 : v;
  }
  while (is_digit(*p)) v = v * 10 + (*p++ - '0');
  int32_t fixed = v << 16;
  if (*p == '.') {
    ++p;
    uint32_t scale = 1, frac = 0;
    // Uses at most five fraction digits, which bounds scale and frac; further digits are skipped
    // but still consumed.
    while (is_digit(*p) && scale < 100000u) {
      frac = frac * 10 + (uint32_t)(*p++ - '0');
      scale *= 10;
    }
    while (is_digit(*p)) ++p;
    // Scales the fraction to 1/65536 with rounding: for 12.5, (5 * 65536 + 5) / 10 = 32768, which
    // is one half.
    fixed += (int32_t)((((uint64_t)frac << 16) + scale / 2) / scale);
  }
  *pp = p;
  return fixed;
}

// Returns one token per call. The machine's state is local, so nothing but the cursor and the line
// carries over between calls.
static struct token next_token(struct lexer* lx) {
  struct token t = {T_END, 0, 0x811C9DC5u, 0};
  enum { S_START, S_COMMENT, S_IDENT, S_SECTION, S_STRING, S_ESCAPE } state = S_START;
  for (;;) {
    const char c = *lx->p;
    switch (state) {
      case S_START:
        // Tested before the cursor moves, so further calls at the end keep returning T_END.
        if (c == 0) return t;
        ++lx->p;
        if (is_space(c)) break;
        if (c == '#') {
          state = S_COMMENT;
        } else if (c == '\n') {
          ++lx->line;
          t.kind = T_NEWLINE;
          return t;
        } else if (c == '[') {
          state = S_SECTION;
        } else if (c == '"') {
          state = S_STRING;
        } else if (c == '=') {
          t.kind = T_EQUALS;
          return t;
        } else if (c == ',') {
          t.kind = T_COMMA;
          return t;
        } else if (is_digit(c)) {
          // Steps back because parse_number wants to see the first digit itself. Digits are tested
          // before identifiers, so a key cannot begin with one.
          --lx->p;
          t.kind = T_NUMBER;
          t.number = parse_number(&lx->p);
          return t;
        } else if (is_ident(c)) {
          state = S_IDENT;
          t.hash = fnv1a_step(t.hash, (uint8_t)c);
          t.length = 1;
        } else {
          // The character is already consumed, so the tokenizer moves on. The value -7 thus comes
          // out as an error token for the minus, then the number 7.
          t.kind = T_ERROR;
          t.number = c;
          return t;
        }
        break;
      case S_COMMENT:
        // Leaves the newline unread, so that S_START counts the line and reports the token.
        if (c == '\n' || c == 0) {
          state = S_START;
        } else {
          ++lx->p;
        }
        break;
      case S_IDENT:
        // The character that ends a key belongs to the next token and is not consumed.
        if (!is_ident(c)) {
          t.kind = T_KEY;
          return t;
        }
        t.hash = fnv1a_step(t.hash, (uint8_t)c);
        ++t.length;
        ++lx->p;
        break;
      case S_SECTION:
        ++lx->p;
        if (c == ']') {
          t.kind = T_SECTION;
          return t;
        }
        if (c == 0 || c == '\n') {
          t.kind = T_ERROR;
          return t;
        }
        t.hash = fnv1a_step(t.hash, (uint8_t)c);
        ++t.length;
        break;
      case S_STRING:
        ++lx->p;
        if (c == '\\') {
          state = S_ESCAPE;
        } else if (c == '"') {
          t.kind = T_STRING;
          return t;
        } else if (c == 0) {
          t.kind = T_ERROR;
          return t;
        } else {
          t.hash = fnv1a_step(t.hash, (uint8_t)c);
          ++t.length;
        }
        break;
      case S_ESCAPE:
        ++lx->p;
        // An escaped n becomes a newline and other characters stand for themselves, so an escaped
        // quote is hashed and does not end the string. An escape adds one to the length.
        t.hash = fnv1a_step(t.hash, (uint8_t)(c == 'n' ? '\n' : c));
        ++t.length;
        state = S_STRING;
        break;
    }
  }
}

/* Expressions over integers: + - * / % with precedence, unary minus and
   parentheses, by recursive descent over the raw text. */
struct expr {
  const char* p;
  // Mistakes are counted and parsing goes on, so a value comes back even for broken input.
  int errors;
};

static void skip_spaces(struct expr* e) {
  while (is_space(*e->p)) ++e->p;
}
static int32_t parse_sum(struct expr* e);

static int32_t parse_atom(struct expr* e) {
  skip_spaces(e);
  if (*e->p == '(') {
    ++e->p;
    // Parentheses start again at the lowest precedence, which is what closes the recursion between
    // the three parsers.
    const int32_t v = parse_sum(e);
    skip_spaces(e);
    if (*e->p == ')')
      ++e->p;
    else
      ++e->errors;
    return v;
  }
  if (*e->p == '-') {
    ++e->p;
    // The minus applies to the next atom alone, before * and %: -(1 + 2) * (3 - 8) % 7 is (-3 *
    // -5) % 7 = 1.
    return -parse_atom(e);
  }
  if (!is_digit(*e->p)) {
    // The character is not consumed; the caller decides whether it can go on from there.
    ++e->errors;
    return 0;
  }
  int32_t v = 0;
  while (is_digit(*e->p)) v = v * 10 + (*e->p++ - '0');
  return v;
}

// Looping instead of recursing makes the operators group from the left: 1000000 / 7 * 3 is 142857
// * 3 = 428571.
static int32_t parse_product(struct expr* e) {
  int32_t v = parse_atom(e);
  for (;;) {
    skip_spaces(e);
    const char op = *e->p;
    if (op != '*' && op != '/' && op != '%') return v;
    ++e->p;
    const int32_t r = parse_atom(e);
    if (op == '*') {
      v *= r;
    } else if (r == 0) {
      // A zero divisor leaves the left value as it was: 7 / 0 + (1 gives 7 + 1 = 8 with two
      // errors, the second for the missing parenthesis.
      ++e->errors;
    } else if (op == '/') {
      v /= r;
    } else {
      v %= r;
    }
  }
}

// Operands are whole products, which gives * / % their higher precedence: (3 + 4) * 2 - 10 / 3 is
// 14 - 3 = 11.
static int32_t parse_sum(struct expr* e) {
  int32_t v = parse_product(e);
  for (;;) {
    skip_spaces(e);
    const char op = *e->p;
    if (op != '+' && op != '-') return v;
    ++e->p;
    const int32_t r = parse_product(e);
    v = op == '+' ? v + r : v - r;
  }
}

/* CRC-32 with its table built at run time. */
static uint32_t crc_table[256];

static void crc_init(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Works out the effect of eight shifts for one byte value, lowest bit first, so crc32 can take
    // a byte per lookup.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
}

static uint32_t crc32(const uint8_t* p, uint32_t n) {
  // Starting from all ones makes leading zero bytes change the result.
  uint32_t c = 0xFFFFFFFFu;
  while (n--) c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

/* A chained hash table of words keyed by djb2. */
enum { kBuckets = 37, kMaxWords = 96 };
struct word {
  // Points into the scanned text, without a terminator, so that text must outlive the table.
  const char* text;
  uint16_t length;
  uint16_t count;
  // Index of the next word in the same bucket, or -1 at the end of the chain.
  int16_t next;
};
struct word_table {
  int16_t head[kBuckets];
  struct word words[kMaxWords];
  int used;
};

static uint32_t djb2(const char* s, uint32_t n) {
  uint32_t h = 5381;
  // The cast keeps the hash the same whether char is signed or not.
  for (uint32_t i = 0; i < n; ++i) h = h * 33 + (uint8_t)s[i];
  return h;
}

static int same_text(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

static void table_add(struct word_table* t, const char* s, uint16_t n) {
  const uint32_t b = djb2(s, n) % kBuckets;
  for (int16_t i = t->head[b]; i >= 0; i = t->words[i].next) {
    // Comparing lengths first keeps a word from matching a longer one that begins with it.
    if (t->words[i].length == n && same_text(t->words[i].text, s, n)) {
      ++t->words[i].count;
      return;
    }
  }
  // With 96 words stored, new ones are dropped, while repeats of known words are still counted
  // above.
  if (t->used == kMaxWords) return;
  struct word* w = &t->words[t->used];
  w->text = s;
  w->length = n;
  w->count = 1;
  w->next = t->head[b];
  // New words go to the front of their chain, so no walk to its end is needed.
  t->head[b] = (int16_t)t->used++;
}

static uint32_t count_words(const char* text, struct word_table* t) {
  // Index 0 is a valid word, so empty buckets must be set to -1 rather than left at zero.
  for (int i = 0; i < kBuckets; ++i) t->head[i] = -1;
  t->used = 0;
  uint32_t words = 0;
  const char* p = text;
  while (*p) {
    while (*p && !is_ident(*p)) ++p;
    const char* s = p;
    while (is_ident(*p)) ++p;
    // Empty when the text ends in characters that belong to no word.
    if (p > s) {
      table_add(t, s, (uint16_t)(p - s));
      ++words;
    }
  }
  uint32_t sig = words;
  // Goes through the words in order of first appearance, independent of their buckets.
  for (int i = 0; i < t->used; ++i) sig = sig * 31 + t->words[i].count * (uint32_t)t->words[i].length;
  return sig;
}

/* Run-length coding and an LZ77-style coder with a small window, each
   checked by decoding again. */
static uint32_t rle_encode(const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t o = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t run = 1;
    while (i + run < n && in[i + run] == in[i] && run < 127) ++run;
    // A run costs two bytes, so shorter repeats travel as literals. Lengths stop at 127 to fit
    // beside the flag bit.
    if (run >= 3) {
      out[o++] = (uint8_t)(0x80 | run);
      out[o++] = in[i];
      i += run;
    } else {
      uint32_t lit = 0;
      // Collects literals until three equal bytes begin. No such triple can start at i itself, or
      // the branch above would have taken it, so at least one byte is consumed and the outer loop
      // advances.
      while (i + lit < n && lit < 127 &&
             !(i + lit + 2 < n && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2]))
        ++lit;
      out[o++] = (uint8_t)lit;
      for (uint32_t k = 0; k < lit; ++k) out[o++] = in[i + k];
      i += lit;
    }
  }
  return o;
}

static uint32_t rle_decode(const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t o = 0;
  for (uint32_t i = 0; i < n;) {
    const uint8_t h = in[i++];
    if (h & 0x80) {
      for (uint32_t k = 0; k < (h & 0x7Fu); ++k) out[o++] = in[i];
      ++i;
    } else {
      for (uint32_t k = 0; k < h; ++k) out[o++] = in[i++];
    }
  }
  return o;
}

static uint32_t lz_encode(const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t o = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t best_len = 0, best_dist = 0;
    // Looks back at most 255 bytes, so the distance fits in one byte.
    const uint32_t from = i > 255 ? i - 255 : 0;
    for (uint32_t j = from; j < i; ++j) {
      uint32_t len = 0;
      while (i + len < n && len < 18 && in[j + len] == in[i + len]) ++len;
      // Strictly greater, so among equally long matches the one farthest back is kept.
      if (len > best_len) {
        best_len = len;
        best_dist = i - j;
      }
    }
    // A match takes two bytes, so three is the shortest length that saves anything.
    if (best_len >= 3) {
      out[o++] = (uint8_t)(0xF0 | (best_len - 3));
      out[o++] = (uint8_t)best_dist;
      i += best_len;
    } else {
      if (in[i] >= 0xF0) out[o++] = 0xFF;  // escape
      out[o++] = in[i++];
    }
  }
  return o;
}

static uint32_t lz_decode(const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t o = 0;
  for (uint32_t i = 0; i < n;) {
    const uint8_t h = in[i++];
    if (h == 0xFF) {
      out[o++] = in[i++];
    } else if (h >= 0xF0) {
      const uint32_t len = (h & 0x0Fu) + 3, dist = in[i++];
      // Copies byte by byte on purpose: a match may overlap its own output, and distance 1 repeats
      // the last byte. A block copy would read bytes not yet written.
      for (uint32_t k = 0; k < len; ++k, ++o) out[o] = out[o - dist];
    } else {
      out[o++] = h;
    }
  }
  return o;
}

static uint8_t work_a[2048], work_b[2048], work_c[2048];

uint32_t program_main(uint32_t* results) {
  for (int i = 0; i < kResultWords; ++i) results[i] = 0;

  // 0-7: the configuration's tokens
  struct lexer lx = {kConfig, 1};
  uint32_t kinds = 0, keys = 0x811C9DC5u, sum = 0, strings = 0, sections = 0, errors = 0;
  for (;;) {
    const struct token t = next_token(&lx);
    if (t.kind == T_END) break;
    kinds = kinds * 7 + (uint32_t)t.kind;
    // Mixes in the key's own hash, so both the names and their order count.
    if (t.kind == T_KEY) keys = fnv1a_step(keys, (uint8_t)t.hash) ^ t.hash;
    if (t.kind == T_NUMBER) sum += (uint32_t)t.number;
    if (t.kind == T_STRING) strings = strings * 131 + t.hash + t.length;
    if (t.kind == T_SECTION) sections ^= t.hash + (uint32_t)t.length * 0x10001u;
    if (t.kind == T_ERROR) errors = errors * 256 + (uint32_t)t.number;
  }
  results[0] = kinds;
  results[1] = keys;
  results[2] = sum;
  results[3] = strings;
  results[4] = sections;
  results[5] = errors;
  results[6] = lx.line;

  // 7-11: expressions
  static const char* const exprs[] = {"(3 + 4) * 2 - 10 / 3", "-(1 + 2) * (3 - 8) % 7", "1000000 / 7 * 3 + 99 % 10",
                                      "2 * (3 * (4 * (5 - 6)))", "7 / 0 + (1"};
  for (int i = 0; i < 5; ++i) {
    struct expr e = {exprs[i], 0};
    const int32_t v = parse_sum(&e);
    // The error count goes into the top byte, so the last expression, 8 with two errors, gives
    // 0x02000008.
    results[7 + i] = (uint32_t)v ^ ((uint32_t)e.errors << 24);
  }

  // 12-14: hashes
  crc_init();
  // Leaves out the terminating zero.
  results[12] = crc32((const uint8_t*)kConfig, sizeof kConfig - 1);
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < sizeof kConfig - 1; ++i) h = fnv1a_step(h, (uint8_t)kConfig[i]);
  results[13] = h;
  static struct word_table table;
  // Puts the number of distinct words into the top byte of the signature.
  results[14] = count_words(kConfig, &table) + (uint32_t)table.used * 0x1000000u;

  // 15-20: coders round trip on a generated level map
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < 1500; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = (seed >> 16) & 0xFF;
    // About five bytes in eight are tiles that change every 37 positions, so i = 74 to 110 gives
    // tile 2; the others are noise from 160 to 255.
    work_a[i] = (uint8_t)(r < 160 ? (i / 37) & 7 : r);  // runs of tiles with noise
  }
  const uint32_t rn = rle_encode(work_a, 1500, work_b);
  const uint32_t rd = rle_decode(work_b, rn, work_c);
  results[15] = rn;
  // Checks the length first; a wrong one is reported as a marker plus the length instead of a CRC.
  results[16] = rd == 1500 ? crc32(work_c, rd) : 0xBAD0u + rd;
  const uint32_t ln = lz_encode(work_a, 1500, work_b);
  const uint32_t ld = lz_decode(work_b, ln, work_c);
  results[17] = ln;
  results[18] = ld == 1500 ? crc32(work_c, ld) : 0xBAD1u + ld;
  // work_b still holds the LZ output, since decoding only read it.
  results[19] = crc32(work_b, ln);
  return results[0];
}
