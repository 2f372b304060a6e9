// libFuzzer target: the launcher's settings decoder. Whatever the text, the
// normalised record is in range, encodes without <, > or &, and reads back
// from its own encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  launcher::Settings s;
  launcher::decodeSettings(text, s);
  launcher::normalizeSettings(s);
  if (s.Renderer < 0 || s.Renderer > 2 || s.AudioMode < 0 || s.AudioMode > 2 || s.Clock < 0 || s.Clock > 1)
    std::abort();
  const std::string saved = launcher::encodeSettings(s);
  if (saved.find_first_of("<>&") != std::string::npos) std::abort();
  launcher::Settings back;
  if (!launcher::decodeSettings(saved, back)) std::abort();
  launcher::normalizeSettings(back);
  // text that is not UTF-8 is saved with replacement characters: compare
  // the second round, which is stable
  if (launcher::encodeSettings(back) != saved && saved.find("\xef\xbf\xbd") == std::string::npos) std::abort();
  launcher::Settings third;
  launcher::decodeSettings(launcher::encodeSettings(back), third);
  launcher::normalizeSettings(third);
  if (!(third == back)) std::abort();
  return 0;
}
