// Test helper under Wine: prints the launcher's windows as seen through the
// Win32 calls, one line each, so a road script can check them from outside.
//   window_texts            the main window and every message box of its process
//   window_texts --ok       also presses OK on every message box found
// Lines (texts with \ as \\ and line feeds as \n):
//   main <title> rect=<l>,<t>,<r>,<b>
//   control <id> <class> enabled=<0|1> checked=<0|1> rect=<l>,<t>,<r>,<b> text=<text>
//   box <caption> text=<the box's static texts>
//   ctl <title> rect=<l>,<t>,<r>,<b>     the controller set-up window, when open
//   ctlcontrol ...                      its controls, as the control lines
//   face <control|ctlcontrol> <id> fit=<0|1> edge=<0|1> shown=<text>
//       for every static, button and edit control: whether its text fits the
//       control in the control's own font, whether it has a sunken border,
//       and the text as drawn (mnemonic marks taken out, "&&" shown as "&")
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string escaped(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\\')
      o += "\\\\";
    else if (c == '\n')
      o += "\\n";
    else if (c != '\r')
      o.push_back(c);
  }
  return o;
}

// WM_GETTEXT, as another process sees a control.
std::string text_of(HWND h) {
  const LRESULT n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::vector<wchar_t> buf(static_cast<std::size_t>(n) + 1, L'\0');
  SendMessageW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  return utf8(buf.data());
}

std::string class_of(HWND h) {
  wchar_t buf[256];
  const int n = GetClassNameW(h, buf, 256);
  return utf8(std::wstring(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::string rect_of(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
  return buf;
}

struct Found {
  HWND main = nullptr;
  HWND controller = nullptr;
  std::vector<HWND> boxes;
};

BOOL CALLBACK each_top(HWND h, LPARAM p) {
  Found& f = *reinterpret_cast<Found*>(p);
  const std::string cls = class_of(h);
  if (cls == "MLVTiddlePortableLauncherV14") f.main = h;
  if (cls == "MLVModernMapleInputV07" && IsWindowVisible(h)) f.controller = h;
  if (cls == "#32770" && IsWindowVisible(h)) f.boxes.push_back(h);
  return TRUE;
}

BOOL CALLBACK each_child(HWND h, LPARAM prefix) {
  const std::string cls = class_of(h);
  const int id = GetDlgCtrlID(h);
  const bool checked = cls == "Button" || cls == "BUTTON" ? SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED : false;
  std::string text = text_of(h);
  if (cls == "ComboBox" || cls == "COMBOBOX") {
    const LRESULT sel = SendMessageW(h, CB_GETCURSEL, 0, 0);
    text = "sel:" + std::to_string(static_cast<long long>(sel));
  }
  std::printf("%s %d %s enabled=%d checked=%d rect=%s text=%s\n", reinterpret_cast<const char*>(prefix), id,
              cls.c_str(), IsWindowEnabled(h) ? 1 : 0, checked ? 1 : 0, rect_of(h).c_str(), escaped(text).c_str());
  return TRUE;
}

// The text as a control draws it: "&x" underlines x, "&&" is one "&".
std::wstring drawn(const std::wstring& t) {
  std::wstring o;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != L'&') {
      o.push_back(t[i]);
    } else if (i + 1 < t.size() && t[i + 1] == L'&') {
      o.push_back(L'&');
      ++i;
    }
  }
  return o;
}

// Whether the text fits: measured in the control's own font (the one it was
// given, else its window's default) against the room its kind leaves.
bool fits(HWND h, const std::string& cls, const std::wstring& text, LONG style) {
  if (text.empty()) return true;
  RECT client{};
  GetClientRect(h, &client);
  HDC dc = GetDC(h);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  const bool prefix = !(cls == "Static" && (style & SS_NOPREFIX));
  const UINT flags = DT_CALCRECT | (prefix ? 0 : DT_NOPREFIX);
  bool ok = true;
  if (cls == "Button") {
    // one line: a check box keeps its box and a gap at the left, a push
    // button its edges
    const LONG kind = style & BS_TYPEMASK;
    const bool check = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE ||
                       kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
    const LONG room = client.right - (check ? 13 + 6 : 8);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_SINGLELINE);
    ok = r.right <= room;
  } else {
    // a static breaks its text at blanks over as many lines as it has room for
    RECT r{0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_WORDBREAK);
    ok = r.right <= client.right && r.bottom <= client.bottom;
  }
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
  return ok;
}

BOOL CALLBACK each_face(HWND h, LPARAM prefix) {
  std::string cls = class_of(h);
  for (std::size_t i = 1; i < cls.size(); ++i) cls[i] = static_cast<char>(std::tolower(cls[i]));
  if (cls != "Static" && cls != "Button" && cls != "Edit") return TRUE;
  const LONG style = GetWindowLongW(h, GWL_STYLE);
  const LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
  const LRESULT n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::vector<wchar_t> buf(static_cast<std::size_t>(n) + 1, L'\0');
  SendMessageW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  const std::wstring text = buf.data();
  const bool prefix_marks = !(cls == "Static" && (style & SS_NOPREFIX)) && cls != "Edit";
  const bool edge = (ex & WS_EX_CLIENTEDGE) || (style & WS_BORDER);
  std::printf("face %s %d fit=%d edge=%d shown=%s\n", reinterpret_cast<const char*>(prefix), GetDlgCtrlID(h),
              cls == "Edit" || fits(h, cls, text, style) ? 1 : 0, edge ? 1 : 0,
              escaped(utf8(prefix_marks ? drawn(text) : text)).c_str());
  return TRUE;
}

BOOL CALLBACK box_child(HWND h, LPARAM p) {
  std::string& all = *reinterpret_cast<std::string*>(p);
  if (class_of(h) == "Static") all += text_of(h);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool press_ok = argc > 1 && std::string(argv[1]) == "--ok";
  Found f;
  EnumWindows(each_top, reinterpret_cast<LPARAM>(&f));
  if (!f.main) {
    std::printf("no main window\n");
    return 1;
  }
  std::printf("main %s rect=%s\n", escaped(text_of(f.main)).c_str(), rect_of(f.main).c_str());
  EnumChildWindows(f.main, each_child, reinterpret_cast<LPARAM>("control"));
  EnumChildWindows(f.main, each_face, reinterpret_cast<LPARAM>("control"));
  DWORD pid = 0;
  GetWindowThreadProcessId(f.main, &pid);
  for (HWND b : f.boxes) {
    DWORD bpid = 0;
    GetWindowThreadProcessId(b, &bpid);
    if (bpid != pid) continue;
    std::string all;
    EnumChildWindows(b, box_child, reinterpret_cast<LPARAM>(&all));
    std::printf("box %s text=%s\n", escaped(text_of(b)).c_str(), escaped(all).c_str());
    if (press_ok) PostMessageW(b, WM_COMMAND, IDOK, 0);
  }
  if (f.controller) {
    std::printf("ctl %s rect=%s\n", escaped(text_of(f.controller)).c_str(), rect_of(f.controller).c_str());
    EnumChildWindows(f.controller, each_child, reinterpret_cast<LPARAM>("ctlcontrol"));
    EnumChildWindows(f.controller, each_face, reinterpret_cast<LPARAM>("ctlcontrol"));
  }
  std::fflush(stdout);
  return 0;
}
