/* One cycle of a sine, 64 signed 16-bit samples of peak 24,000, a quarter
   sample off zero so that no sample is 0. The tone program plays it and its
   test predicts the output from it. */
#ifndef MLV_AICA_TONE_TABLE_H
#define MLV_AICA_TONE_TABLE_H

#define AICA_TONE_SAMPLES 64
#define AICA_TONE_PEAK 24000

/* clang-format off */
#define AICA_TONE_TABLE                                                                                  \
  589, 2938, 5258, 7528, 9726, 11830, 13819, 15676, 17382, 18920, 20276, 21437, 22392, 23131, 23647,   \
  23935, 23993, 23820, 23417, 22789, 21941, 20882, 19622, 18173, 16549, 14766, 12840, 10791, 8637,      \
  6401, 4103, 1766, -589, -2938, -5258, -7528, -9726, -11830, -13819, -15676, -17382, -18920, -20276,   \
  -21437, -22392, -23131, -23647, -23935, -23993, -23820, -23417, -22789, -21941, -20882, -19622,       \
  -18173, -16549, -14766, -12840, -10791, -8637, -6401, -4103, -1766
/* clang-format on */

#endif
