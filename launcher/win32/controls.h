// Thin wrappers over the main window's controls, looked up by id. A control
// that is missing makes its wrapper do nothing (or read 0, false or empty).
#pragma once
#include <windows.h>

#include <map>
#include <string>

namespace launcher::win32 {

struct Controls {
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  std::map<int, HWND> byId;  // mainControls

  HWND get(int id) const;
  // A child of parent; a failure is logged by the caller's hook and gives 0.
  HWND create(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h, int id,
              DWORD exStyle = 0);
  bool checked(int id) const;
  void setChecked(int id, bool on) const;
  int comboIndex(int id) const;
  void setCombo(int id, int index) const;
  void addItem(int id, const std::string& text) const;
  void enable(int id, bool on) const;
};

void setText(HWND h, const std::string& text);
std::string getText(HWND h);
int msgbox(HWND owner, const std::string& text, const std::string& caption, UINT flags);
// The system's text for an error code.
std::string systemError(DWORD code);

}  // namespace launcher::win32
