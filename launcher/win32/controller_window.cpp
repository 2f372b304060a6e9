/*
 * Creates the controller set-up window from a table of child controls and keeps it live. Commands
 * and a timer go to setup_, which reads and changes the controls through View; the preview child
 * paints a list of DrawOps made from the current controller state. The window procedures are plain
 * functions that reach the object through g_ctl, so one ControllerWindow can be served at a time.
 * Closing tells setup_, saves the settings and destroys the window; WM_DESTROY then clears the
 * handles, so openController can build everything again.
 */
#include "launcher/win32/controller_window.h"

#include <exception>
#include <map>

#include "launcher/core/controller_preview.h"
#include "launcher/win32/controls.h"
#include "platform/env.h"
#include "platform/input.h"
#include "platform/win32/utf.h"

namespace launcher::win32 {

using platform::win32::narrow;
using platform::win32::widen;

namespace {

constexpr const wchar_t* kWindowClass = L"MLVModernMapleInputV07";
constexpr const wchar_t* kVisualClass = L"MLVDreamcastPadVisualV07";
constexpr DWORD kStatic = 0x50000000, kPush = 0x50010000, kCombo = 0x50010003, kVisual = WS_CHILD | WS_VISIBLE;
constexpr UINT_PTR kTimerId = 1;

// Set in the constructor and cleared last in the destructor, because CreateWindowExW and
// DestroyWindow both send messages to the procedures before they return. While it is null,
// messages get the default handling.
ControllerWindow* g_ctl = nullptr;

LRESULT CALLBACK controllerThunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!g_ctl) return DefWindowProcW(hwnd, msg, wp, lp);
  return g_ctl->controllerWndProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK visualThunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!g_ctl) return DefWindowProcW(hwnd, msg, wp, lp);
  return g_ctl->controllerVisualWndProc(hwnd, msg, wp, lp);
}

COLORREF colour(const Rgb& c) { return RGB(c.r, c.g, c.b); }

void drawTextCentered(HDC dc, const DrawOp& op) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour(op.colour));
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT r{op.left, op.top, op.right, op.bottom};
  const std::wstring text = widen(op.text);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont) SelectObject(dc, oldFont);
}

// A brush and a pen for one shape; a null object leaves the context's own.
struct ShapeTools {
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HGDIOBJ oldBrush = nullptr;
  HGDIOBJ oldPen = nullptr;
  HDC dc;
  ShapeTools(HDC d, const DrawOp& op) : dc(d) {
    // The null brush and null pen make Ellipse and RoundRect leave out the inside or the border,
    // so one call serves filled, outlined and combined shapes.
    brush = op.filled ? CreateSolidBrush(colour(op.fill)) : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    pen = op.outlined ? CreatePen(PS_SOLID, op.pen, colour(op.outline)) : static_cast<HPEN>(GetStockObject(NULL_PEN));
    if (brush) oldBrush = SelectObject(dc, brush);
    if (pen) oldPen = SelectObject(dc, pen);
  }
  // Puts the old objects back first, because a pen or brush must not be deleted while it is
  // selected into a device context.
  ~ShapeTools() {
    if (oldPen) SelectObject(dc, oldPen);
    if (oldBrush) SelectObject(dc, oldBrush);
    if (pen) DeleteObject(pen);  // stock objects ignore this
    if (brush) DeleteObject(brush);
  }
};

void replay(HDC dc, const std::vector<DrawOp>& ops) {
  for (const DrawOp& op : ops) {
    switch (op.shape) {
      case DrawShape::fillRect: {
        HBRUSH b = CreateSolidBrush(colour(op.fill));
        if (b) {
          RECT r{op.left, op.top, op.right, op.bottom};
          FillRect(dc, &r, b);
          DeleteObject(b);
        }
        break;
      }
      case DrawShape::path: {
        // A cubic Bezier needs a start point and three more; with fewer the shape is left out.
        if (op.points.size() < 4) break;
        std::vector<POINT> pts;
        for (const DrawPoint& p : op.points) pts.push_back({p.x, p.y});
        BeginPath(dc);
        MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
        // Counts whole curves, since PolyBezierTo takes points in threes after the start: 8 points
        // leave 7, and 7 / 3 * 3 = 6 are drawn.
        PolyBezierTo(dc, pts.data() + 1, static_cast<DWORD>((pts.size() - 1) / 3 * 3));
        CloseFigure(dc);
        EndPath(dc);
        ShapeTools tools(dc, op);
        // FillPath and StrokePath each use up the path, so an op gets one of them: a filled path
        // has no outline drawn.
        if (op.filled)
          FillPath(dc);
        else
          StrokePath(dc);
        break;
      }
      case DrawShape::ellipse: {
        ShapeTools tools(dc, op);
        Ellipse(dc, op.left, op.top, op.right, op.bottom);
        break;
      }
      case DrawShape::roundRect: {
        ShapeTools tools(dc, op);
        RoundRect(dc, op.left, op.top, op.right, op.bottom, op.corner, op.corner);
        break;
      }
      case DrawShape::text: drawTextCentered(dc, op); break;
    }
  }
}

}  // namespace

// How setup_ reaches the window: it names controls by id, and an id without a control makes the
// call do nothing or return -1.
class ControllerWindow::View final : public ControllerView {
 public:
  explicit View(ControllerWindow& w) : w_(w) {}
  std::map<int, HWND> ctlControls;

  HWND get(int id) const {
    const auto it = ctlControls.find(id);
    return it == ctlControls.end() ? nullptr : it->second;
  }
  void fillCombo(int id, const std::vector<std::string>& labels, int selected) override {
    HWND c = get(id);
    if (!c) return;
    // Clears the old entries, so a refill replaces the list. Neither this nor CB_SETCURSEL sends
    // CBN_SELCHANGE, so filling a combo does not come back as a user's choice.
    SendMessageW(c, CB_RESETCONTENT, 0, 0);
    for (const std::string& l : labels) {
      const std::wstring t = widen(l);
      SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  }
  int comboSelection(int id) override {
    HWND c = get(id);
    if (!c) return -1;
    return static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0));
  }
  void setStatusText(const std::string& text) override { setText(get(ctl_id::Status), text); }
  void enableRumble(bool on) override {
    if (HWND c = get(ctl_id::Rumble)) EnableWindow(c, on ? TRUE : FALSE);
  }
  void invalidatePreview() override {
    if (w_.ctlVisual_) InvalidateRect(w_.ctlVisual_, nullptr, FALSE);
  }

 private:
  ControllerWindow& w_;
};

// candidates_ must be set before stopper_, which copies it, and stopper_ before setup_, which is
// handed it; the member order in the class fixes this. The stopper's function is the plug-in's
// rumble call with zeros.
ControllerWindow::ControllerWindow(HWND owner, HINSTANCE instance, PortConfigs& ports, const LauncherLog& log,
                                   std::function<void()> saveSettings, const std::string& launcherDir)
    : owner_(owner),
      instance_(instance),
      log_(log),
      saveSettings_(std::move(saveSettings)),
      candidates_(maplePluginCandidates(platform::get_env("MLV_PLUGIN_DIR"), launcherDir)),
      view_(std::make_unique<View>(*this)),
      stopper_([c = candidates_](const std::string& spec) {
        maplePluginRumble(hostPluginLoader(), platform::input_backend(), c, spec, 0, 0);
      }),
      setup_({ports, platform::input_backend(), hostPluginLoader(), candidates_, stopper_}) {
  g_ctl = this;
}

// Flushes the stop first, then destroys a window still open. DestroyWindow sends WM_DESTROY at
// once, and that handler still needs g_ctl, view_ and setup_, so the pointer is cleared last.
// WM_CLOSE is not sent on this path, so saveSettings_ does not run.
ControllerWindow::~ControllerWindow() {
  stopper_.flush();
  if (ctlWindow_) DestroyWindow(ctlWindow_);
  g_ctl = nullptr;
}

// Creates one child of ctlWindow_, which must exist by then. For a child window the menu argument
// carries the control id, which comes back in WM_COMMAND. A failure is logged and gives null, and
// the other controls are still made.
HWND ControllerWindow::createFor(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h,
                                 int id) {
  HWND c = CreateWindowExW(0, cls, widen(text).c_str(), style, x, y, w, h, ctlWindow_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  if (!c) {
    log_.appendLog("CreateWindowEx controller failed class=" + narrow(cls) + " id=" + std::to_string(id) +
                   " err=" + systemError(GetLastError()));
    return nullptr;
  }
  if (id > 0) view_->ctlControls[id] = c;
  return c;
}

// An open window is shown again as it stands, without a reset; after a close or a failed creation
// ctlWindow_ is null and a new one is built.
void ControllerWindow::openController() {
  if (ctlWindow_) {
    ShowWindow(ctlWindow_, SW_SHOW);
    return;
  }
  // Window classes outlast the window, which can be closed and reopened, so they are registered on
  // the first opening only.
  static bool registered = false;
  if (!registered) {
    registered = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = controllerThunk;
    wc.hInstance = instance_;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    WNDCLASSEXW vc{};
    vc.cbSize = sizeof vc;
    vc.lpfnWndProc = visualThunk;
    vc.hInstance = instance_;
    vc.lpszClassName = kVisualClass;
    RegisterClassExW(&vc);
  }
  ctlWindow_ = CreateWindowExW(0, kWindowClass, L"Maple Controller Setup \u2014 Dreamcast Visual Test + Sony Haptics",
                               0x00CA0000, 160, 40, 940, 820, owner_, nullptr, instance_, nullptr);
  if (!ctlWindow_) {
    msgbox(owner_, "Could not open modern controller setup: " + systemError(GetLastError()), "Maltavane", MB_ICONERROR);
    return;
  }
  struct Row {
    const wchar_t* cls;
    const char* text;
    DWORD style;
    int x, y, w, h, id;
  };
  // clang-format off
  const Row rows[] = {
      {L"STATIC", "Dreamcast port", kStatic, 24, 22, 130, 22, 0},
      {L"COMBOBOX", "", kCombo, 155, 18, 180, 160, ctl_id::Port},
      {L"STATIC", "Host device", kStatic, 365, 22, 105, 22, 0},
      {L"COMBOBOX", "", kCombo, 470, 18, 405, 260, ctl_id::Device},
      {L"STATIC", "Expansion slot 1", kStatic, 24, 67, 130, 22, 0},
      {L"COMBOBOX", "", kCombo, 155, 63, 260, 160, ctl_id::Slot1},
      {L"STATIC", "Expansion slot 2", kStatic, 455, 67, 130, 22, 0},
      {L"COMBOBOX", "", kCombo, 585, 63, 290, 160, ctl_id::Slot2},
      {L"STATIC", "Dreamcast mapped input \xe2\x80\x94 live visual test", kStatic, 24, 111, 360, 22, 0},
      {kVisualClass, "", kVisual, 24, 136, 871, 370, ctl_id::Preview},
      {L"STATIC", "Raw host diagnostics", kStatic, 24, 520, 180, 22, 0},
      {L"STATIC", "", kStatic, 24, 544, 871, 96, ctl_id::Status},
      {L"BUTTON", "Refresh devices", kPush, 24, 656, 150, 34, ctl_id::Refresh},
      {L"BUTTON", "Test rumble (PS4 / PS5)", kPush, 190, 656, 215, 34, ctl_id::Rumble},
      {L"BUTTON", "Save && Close", kPush, 730, 656, 165, 34, ctl_id::SaveClose},
      {L"STATIC", "Dreamcast-shaped live view: A/B/X/Y, D-pad, Start, analog stick and L/R show the mapped Maple state. Test rumble uses mlv_maple.dll itself and supports XInput, DualShock 4 and DualSense/PS5 HID.", kStatic, 24, 708, 871, 52, 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    HWND c = createFor(r.cls, r.text, r.style, r.x, r.y, r.w, r.h, r.id);
    if (r.id == ctl_id::Preview) ctlVisual_ = c;
  }
  // The controls must exist before this point: fillCombo and setup_.opened find them through the
  // map that createFor filled.
  view_->fillCombo(ctl_id::Port, {"Port A", "Port B", "Port C", "Port D"}, 0);
  setup_.opened(*view_);
  SetTimer(ctlWindow_, kTimerId, 33, nullptr);
  ShowWindow(ctlWindow_, SW_SHOW);
  UpdateWindow(ctlWindow_);
}

// Exceptions are stopped here, because they must not pass through the system code that called the
// procedure. The message then gets its default handling: if saving throws during WM_CLOSE,
// DefWindowProcW still destroys the window.
LRESULT ControllerWindow::controllerWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    switch (msg) {
      case WM_COMMAND: {
        const CtlAction a = setup_.command(LOWORD(wp), HIWORD(wp));
        if (a == CtlAction::unhandled) return DefWindowProcW(hwnd, msg, wp, lp);
        // Takes the same path as the title bar's close button. SendMessageW returns after the
        // window has been destroyed, so hwnd is not used afterwards.
        if (a == CtlAction::close) SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      case WM_CLOSE:
        // Order matters: setup_ finishes before the file is written, and the window goes last, so
        // both steps run while the controls still exist.
        setup_.closing();
        if (saveSettings_) saveSettings_();
        DestroyWindow(hwnd);
        return 0;
      case WM_TIMER: setup_.updateCtlStatus(); return 0;
      case WM_DESTROY:
        KillTimer(hwnd, kTimerId);
        // a stop still due goes out before the window is gone
        stopper_.flush();
        // Null handles let openController build a new window and make invalidatePreview do nothing
        // while setup_.destroyed runs.
        ctlWindow_ = nullptr;
        ctlVisual_ = nullptr;
        setup_.destroyed();
        view_->ctlControls.clear();
        return 0;
      default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
  } catch (const std::exception& e) {
    log_.logRecovered("controllerWndProc", e.what());
  } catch (...) {
    log_.logRecovered("controllerWndProc", "unknown exception");
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Draws the whole picture in memory and copies it in one step, because drawing shape by shape on
// screen at the timer's rate would flicker. Without a memory context or bitmap it draws straight
// to the window.
void ControllerWindow::paintPreview(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const DCVisualState state = setup_.previewState();
  const std::vector<DrawOp> ops = drawDreamcastController(w, h, setup_.port(), state, state.Backend);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  if (mem && bmp) {
    HGDIOBJ old = SelectObject(mem, bmp);
    replay(mem, ops);
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
  } else {
    replay(dc, ops);
  }
  if (bmp) DeleteObject(bmp);
  if (mem) DeleteDC(mem);
  EndPaint(hwnd, &ps);
}

LRESULT ControllerWindow::controllerVisualWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    switch (msg) {
      case WM_PAINT: paintPreview(hwnd); return 0;
      // Reports the background as erased, so the old picture stays until the new one is copied
      // over it.
      case WM_ERASEBKGND: return 1;
      default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
  } catch (const std::exception& e) {
    log_.logRecovered("controllerVisualWndProc", e.what());
  } catch (...) {
    log_.logRecovered("controllerVisualWndProc", "unknown exception");
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace launcher::win32
