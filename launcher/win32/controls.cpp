/*
 * Creates the main window's controls and reads or changes them by id. create stores a handle with
 * a nonzero id in byId, and the other methods find it there through get, so they have an effect
 * once create has run for that id. The free functions convert between the program's narrow strings
 * and the wide text of the Windows calls.
 */
#include "launcher/win32/controls.h"

#include <vector>

#include "platform/win32/utf.h"

namespace launcher::win32 {

using platform::win32::narrow;
using platform::win32::widen;

HWND Controls::get(int id) const {
  const auto it = byId.find(id);
  return it == byId.end() ? nullptr : it->second;
}

HWND Controls::create(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h, int id,
                      DWORD exStyle) {
  HWND c = CreateWindowExW(exStyle, cls, widen(text).c_str(), style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  // A failed creation is stored too: get then returns null, just as for an unknown id.
  if (id != 0) byId[id] = c;
  return c;
}

bool Controls::checked(int id) const {
  HWND c = get(id);
  return c && SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void Controls::setChecked(int id, bool on) const {
  if (HWND c = get(id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
int Controls::comboIndex(int id) const {
  HWND c = get(id);
  if (!c) return 0;
  const LRESULT r = SendMessageW(c, CB_GETCURSEL, 0, 0);
  // With nothing selected the combo returns CB_ERR (-1), which reads as 0, the first entry.
  return r < 0 ? 0 : static_cast<int>(r);
}
void Controls::setCombo(int id, int index) const {
  if (HWND c = get(id)) SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
void Controls::addItem(int id, const std::string& text) const {
  if (HWND c = get(id)) {
    const std::wstring w = widen(text);
    SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
  }
}
void Controls::enable(int id, bool on) const {
  if (HWND c = get(id)) EnableWindow(c, on ? TRUE : FALSE);
}

void setText(HWND h, const std::string& text) {
  if (h) SetWindowTextW(h, widen(text).c_str());
}

std::string getText(HWND h) {
  if (!h) return "";
  // Holds 32767 characters and the terminator; GetWindowTextW cuts longer text off.
  std::vector<wchar_t> buf(32768);
  const int n = GetWindowTextW(h, buf.data(), static_cast<int>(buf.size()));
  return narrow(std::wstring(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

int msgbox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
  return MessageBoxW(owner, widen(text).c_str(), widen(caption).c_str(), flags);
}

std::string systemError(DWORD code) {
  // The system allocates the buffer and writes its address here, so LocalFree must release it.
  // Inserts are ignored because no arguments are passed for them.
  wchar_t* buf = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = narrow(std::wstring(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace launcher::win32
