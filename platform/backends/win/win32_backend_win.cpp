/*
 * Keeps two windows on the loop's thread: a message-only one for wake-ups and the message box
 * timer, and the form's own, hidden until ShowForm. The form is drawn into a memory bitmap and
 * copied to the screen from there, after a change as well as on WM_PAINT. Mouse messages go to the
 * router, whose handlers change the form; the window follows when DrawIfChanged calls Sync.
 * WaitForEvents sets the rhythm: draw, sleep, dispatch, let the loop do its part, draw again.
 * While a message box runs its own loop, BoxTick takes over that work.
 */
#include "platform/backends/win/win32_backend.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "platform/os/wide_win.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"

namespace ui {

namespace {

constexpr wchar_t kFormClass[] = L"VeqFormWindow";
constexpr wchar_t kMessageClass[] = L"VeqLoopMessages";
// Posted to the message window by Wake, from any thread.
constexpr UINT kWakeMessage = WM_APP + 1;
// The message window's timer while a message box waits.
constexpr UINT_PTR kBoxTimer = 1;
// Upper bound between two ticks while a box is open; ScheduleBoxTick shortens it when a timer of
// the loop is due sooner.
constexpr int kBoxTickMs = 250;

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11 and -10.5 gives -11, where a
// plain cast would give 10 and -10.
int Whole(float v) { return static_cast<int>(std::lround(v)); }

// Takes the wParam of a mouse message. Only the buttons are carried over: MK_LBUTTON with MK_SHIFT
// gives just ssLeft.
int ShiftState(WPARAM keys) {
  int state = 0;
  if ((keys & MK_LBUTTON) != 0) state |= ssLeft;
  if ((keys & MK_RBUTTON) != 0) state |= ssRight;
  if ((keys & MK_MBUTTON) != 0) state |= ssMiddle;
  return state;
}

std::wstring Wide(const UnicodeString& text) { return std::wstring(text.begin(), text.end()); }

std::string LastError(const char* step) { return std::string(step) + " failed (error " + std::to_string(::GetLastError()) + ")"; }

bool RegisterClasses() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  // Both classes start with the default procedure. Open installs the real ones per window once the
  // backend exists, so messages sent during CreateWindowExW never reach a missing object.
  form.lpfnWndProc = DefWindowProcW;
  form.hInstance = instance;
  form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  form.lpszClassName = kFormClass;
  WNDCLASSEXW messages{};
  messages.cbSize = sizeof messages;
  messages.lpfnWndProc = DefWindowProcW;
  messages.hInstance = instance;
  messages.lpszClassName = kMessageClass;
  // A class left by an earlier Open counts as registered, so a process can open a backend more
  // than once.
  const auto registered = [](const WNDCLASSEXW& c) {
    return ::RegisterClassExW(&c) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  };
  return registered(form) && registered(messages);
}

}  // namespace

std::unique_ptr<Win32Backend> Win32Backend::Open(bool verbose, std::ostream& out, std::ostream& err, std::string* why) {
  if (!RegisterClasses()) {
    if (why != nullptr) *why = LastError("RegisterClassExW");
    return nullptr;
  }
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // HWND_MESSAGE makes a window that is never shown but can be posted to, and whose messages any
  // message loop on this thread dispatches, a message box's own loop included.
  HWND messages = ::CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (messages == nullptr) {
    if (why != nullptr) *why = LastError("CreateWindowExW");
    return nullptr;
  }
  // The form's window is made now, hidden: a system without a display
  // (wine without an X server) fails here, and the launcher runs headless.
  HWND window = ::CreateWindowExW(WS_EX_APPWINDOW, kFormClass, L"", WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, 0, 0, 1, 1,
                                  nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    // The reason is read before DestroyWindow, which may replace the thread's error code.
    if (why != nullptr) *why = LastError("CreateWindowExW");
    ::DestroyWindow(messages);
    return nullptr;
  }
  // From here the destructor owns both windows. The windows store the object's raw address, which
  // stays good when the unique_ptr is moved to the caller.
  auto backend = std::unique_ptr<Win32Backend>(new Win32Backend(verbose, out, err, messages));
  backend->window_ = window;
  ::SetWindowLongPtrW(messages, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend.get()));
  ::SetWindowLongPtrW(messages, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Backend::MessageProc));
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend.get()));
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Backend::FormProc));
  return backend;
}

Win32Backend::Win32Backend(bool verbose, std::ostream& out, std::ostream& err, HWND messageWindow)
    : WindowBackend(verbose, out, err), messageWindow_(messageWindow) {}

Win32Backend::~Win32Backend() {
  CloseWindow();
  ::SetWindowLongPtrW(messageWindow_, GWLP_USERDATA, 0);
  ::DestroyWindow(messageWindow_);
}

// The window's pointer to this object is cleared before DestroyWindow, because that call sends
// messages such as WM_DESTROY at once; they then go to default processing instead of an object
// being torn down.
void Win32Backend::CloseWindow() {
  router_.reset();
  painter_.reset();
  frame_.reset();
  form_ = nullptr;
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    window_ = nullptr;
  }
}

// Measures the primary monitor. If no device context is to be had, or it reports no positive
// value, the dpi that ScreenMetrics starts with stays.
ScreenMetrics Win32Backend::Screen() const {
  ScreenMetrics screen;
  screen.width = ::GetSystemMetrics(SM_CXSCREEN);
  screen.height = ::GetSystemMetrics(SM_CYSCREEN);
  HDC dc = ::GetDC(nullptr);
  if (dc != nullptr) {
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
    if (dpi > 0) screen.dpi = dpi;
    ::ReleaseDC(nullptr, dc);
  }
  return screen;
}

void Win32Backend::Run(const std::function<void()>& handler) {
  if (Application != nullptr) {
    Application->Loop().Guard(handler);
  } else {
    handler();
  }
}

void Win32Backend::ShowForm(TForm& form) {
  if (window_ == nullptr) {
    err_ << "cannot open the window: it was closed" << std::endl;
    return;
  }
  // Only the address is kept, so the form must outlive its use here. Once it is set, FormProc
  // hands messages to OnFormMessage.
  form_ = &form;
  const std::wstring caption = Wide(form.Caption);
  ::SetWindowTextW(window_, caption.c_str());
  // A borderless form keeps the WS_POPUP style from Open. The new style shows in the frame only
  // through SWP_FRAMECHANGED in the SetWindowPos below.
  if (!form.Borderless) {
    ::SetWindowLongPtrW(window_, GWL_STYLE, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  }
  // Centred on the screen, the client area of the form's size.
  width_ = Whole(form.Width);
  height_ = Whole(form.Height);
  // Grows the client rectangle by the frame. If 400x300 becomes (-8, -31, 408, 308), the window is
  // 416x339 and, on a 1920x1080 screen, goes to left 752 and top 370.
  RECT outer{0, 0, width_, height_};
  ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
  const int outerWidth = outer.right - outer.left, outerHeight = outer.bottom - outer.top;
  left_ = (::GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2;
  top_ = (::GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2;
  // The form learns its place before the first DrawIfChanged; otherwise Sync would take its old
  // Left and Top for a request to move.
  form.Left = static_cast<float>(left_);
  form.Top = static_cast<float>(top_);
  frame_ = std::make_unique<win::Surface>(width_, height_);
  painter_ = std::make_unique<win::Painter>(*frame_, fonts_);
  drawn_ = DrawnFrame{};
  router_ = std::make_unique<PointerRouter>(form, [this](const std::function<void()>& handler) { Run(handler); });
  // Forced, because the signature left from an earlier drawing says nothing about this new bitmap.
  // The bitmap is thus filled before the window appears, and the first WM_PAINT has something to
  // copy.
  DrawIfChanged(true);
  ::SetWindowPos(window_, nullptr, left_, top_, outerWidth, outerHeight, SWP_NOZORDER | SWP_FRAMECHANGED);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  ::UpdateWindow(window_);
}

void Win32Backend::FormChanged(TForm& form) {
  if (form_ == &form) DrawIfChanged(false);
}

// Needs form_ to be set. Compares the form with the values last applied, so calling it without a
// change leaves the window alone.
void Win32Backend::Sync() {
  TForm& form = *form_;
  const int width = Whole(form.Width), height = Whole(form.Height);
  const int left = Whole(form.Left), top = Whole(form.Top);
  // Whole pixels are compared: a move from 100.2 to 100.4 is none.
  const bool resized = width != width_ || height != height_, moved = left != left_ || top != top_;
  if (resized) {
    width_ = width;
    height_ = height;
    frame_ = std::make_unique<win::Surface>(width_, height_);
    painter_ = std::make_unique<win::Painter>(*frame_, fonts_);
    // The new bitmap holds nothing of the old drawing, so the record of what was drawn must be
    // emptied with it.
    drawn_ = DrawnFrame{};
  }
  if (moved) {
    left_ = left;
    top_ = top;
  }
  // A mere move passes SWP_NOSIZE, and SWP_NOACTIVATE keeps the focus where it is.
  if (resized || moved) {
    RECT outer{0, 0, width_, height_};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    ::SetWindowPos(window_, nullptr, left_, top_, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | (resized ? 0 : SWP_NOSIZE));
  }
  // Read before ShowWindow, since WM_SIZE arrives inside that call and writes both the form's
  // WindowState and minimized_.
  const bool minimize = form.WindowState == TWindowState::wsMinimized;
  if (minimize && !minimized_) ::ShowWindow(window_, SW_MINIMIZE);
  if (!minimize && minimized_) ::ShowWindow(window_, SW_RESTORE);
  minimized_ = minimize;
}

void Win32Backend::DrawIfChanged(bool force) {
  if (form_ == nullptr || !frame_) return;
  // A form of no size has no bitmap until it is given one.
  Sync();
  // Checked after Sync, which may have replaced the surface. The signature is not stored yet, so
  // the drawing is still due once the size is usable.
  if (!frame_->Valid()) return;
  // The open drop-down is part of both signature and snapshot, so opening or closing one can cause
  // a redraw although the form itself is unchanged.
  const DropDown open = router_ ? router_->Open() : DropDown{};
  const uint64_t signature = DrawnStateSignature(*form_, open);
  if (!force && signature == drawnSignature_) return;
  drawnSignature_ = signature;
  DrawnFrame frame = painter_->Snapshot(*form_, open);
  // The bitmap keeps what was drawn: only what changed is drawn again.
  std::vector<PixelRect> areas =
      force ? std::vector<PixelRect>{PixelRect{0, 0, frame.width, frame.height}} : ChangedAreas(drawn_, frame);
  drawn_ = std::move(frame);
  // A different signature need not mean different pixels; such a pass is not counted as a frame.
  if (areas.empty()) return;
  painter_->DrawAreas(*form_, open, areas);
  for (const PixelRect& a : areas) {
    Present(a);
    pixelsDrawn_ += static_cast<uint64_t>(a.Area());
  }
  ++framesDrawn_;
}

// Bitmap and client area share the same coordinates. Without a device context the copy is skipped,
// but the bitmap is up to date for the next WM_PAINT.
void Win32Backend::Present(const PixelRect& area) {
  HDC dc = ::GetDC(window_);
  if (dc == nullptr) return;
  ::BitBlt(dc, area.x, area.y, area.width, area.height, frame_->Dc(), area.x, area.y, SRCCOPY);
  ::ReleaseDC(window_, dc);
}

LRESULT CALLBACK Win32Backend::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->form_ == nullptr) {
    // The default processing would destroy the window.
    if (message == WM_CLOSE) return 0;  // closing is the form's to decide
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  return self->OnFormMessage(message, wParam, lParam);
}

LRESULT Win32Backend::OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Used by the mouse messages only. The signed macros matter under capture, when the pointer can
  // be left of or above the window: a low word of 0xFFF6 is -10, where LOWORD would give 65526.
  const auto x = static_cast<float>(GET_X_LPARAM(lParam)), y = static_cast<float>(GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_MOUSEMOVE:
      // The system reports a leave once per request, so it is asked for again on the first move
      // after each one. If the request fails the flag stays false and the next move retries.
      if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        trackingLeave_ = ::TrackMouseEvent(&track) != FALSE;
      }
      router_->Move(x, y, ShiftState(wParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // The window keeps the pointer while a button is held: a drag of the
      // title strip goes on when the pointer runs ahead of the window.
      ::SetCapture(window_);
      router_->Press(message == WM_LBUTTONDOWN ? mbLeft : message == WM_RBUTTONDOWN ? mbRight : mbMiddle, x, y,
                     ShiftState(wParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // On a release wParam lists the buttons still down. With left and right held, letting go of
      // left leaves MK_RBUTTON set and the capture stays until right is released too.
      if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) ::ReleaseCapture();
      router_->Release(message == WM_LBUTTONUP ? mbLeft : message == WM_RBUTTONUP ? mbRight : mbMiddle, x, y,
                       ShiftState(wParam));
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      router_->Leave();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids a flash of empty window before WM_PAINT
      // copies the bitmap.
      return 1;
    case WM_PAINT: {
      // The window system lost pixels: they come from the bitmap, which
      // holds the form as last drawn.
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even without a usable bitmap: they mark the area as painted,
      // and without them WM_PAINT would come again endlessly.
      HDC dc = ::BeginPaint(window_, &paint);
      if (frame_ && frame_->Valid()) {
        const RECT& r = paint.rcPaint;
        ::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, frame_->Dc(), r.left, r.top, SRCCOPY);
      }
      ::EndPaint(window_, &paint);
      return 0;
    }
    case WM_MOVE: {
      RECT placed;
      // Takes over a drag by the user, so Sync does not pull the window back. A minimised window
      // is parked far off the screen, around -32000, and that must not become the form's position.
      if (!minimized_ && ::IsIconic(window_) == FALSE && ::GetWindowRect(window_, &placed) != FALSE) {
        left_ = placed.left;
        top_ = placed.top;
        form_->Left = static_cast<float>(left_);
        form_->Top = static_cast<float>(top_);
      }
      return 0;
    }
    case WM_SIZE:
      // SIZE_RESTORED also comes with ordinary size changes, so it resets WindowState only when
      // the window was minimised.
      if (wParam == SIZE_MINIMIZED) {
        minimized_ = true;
        form_->WindowState = TWindowState::wsMinimized;
      } else if (wParam == SIZE_RESTORED && minimized_) {
        minimized_ = false;
        form_->WindowState = TWindowState::wsNormal;
      }
      return 0;
    // The form's Close decides what happens; the message is not passed on, so the window stays
    // until CloseWindow.
    case WM_CLOSE: {
      TForm& form = *form_;
      Run([&form] { form.Close(); });
      return 0;
    }
    default:
      return ::DefWindowProcW(window_, message, wParam, lParam);
  }
}

LRESULT CALLBACK Win32Backend::MessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && (message == kWakeMessage || (message == WM_TIMER && wParam == kBoxTimer))) {
    self->OnMessageWindow(message);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void Win32Backend::OnMessageWindow(UINT message) {
  // Cleared before the work is done, so a Wake during BoxTick posts a new message instead of being
  // lost.
  if (message == kWakeMessage) wakePending_ = false;
  // Outside a box the wait that got the message returns and the loop goes
  // on; inside one, the box's own loop got it, and the work is done here.
  if (boxesOpen_ > 0) BoxTick();
}

void Win32Backend::BoxTick() {
  // A handler run below may open another box, whose loop delivers the timer again; the nested call
  // returns at once, so ProcessMessages is not entered twice from here.
  if (inBoxTick_) return;
  inBoxTick_ = true;
  if (Application != nullptr) Application->ProcessMessages();
  DrawIfChanged(false);
  inBoxTick_ = false;
  ScheduleBoxTick();
}

// With a loop timer due in 40 ms the tick comes after 40; with one due in 900, or a negative
// answer, after 250; with one due in 3, after USER_TIMER_MINIMUM. Setting the same timer id again
// replaces the earlier wait.
void Win32Backend::ScheduleBoxTick() {
  int waitMs = kBoxTickMs;
  if (Application != nullptr) {
    const int64_t untilTimer = Application->Loop().MsUntilNextTimer();
    if (untilTimer >= 0 && untilTimer < waitMs) waitMs = static_cast<int>(untilTimer);
  }
  ::SetTimer(messageWindow_, kBoxTimer, static_cast<UINT>(std::max<int>(waitMs, USER_TIMER_MINIMUM)), nullptr);
}

// Draws first, so changes made since the last pass are on the screen before the thread sleeps. A
// negative timeout counts as 0; cast directly, -1 would mean waiting without end.
void Win32Backend::WaitForEvents(int timeoutMs) {
  DrawIfChanged(false);
  MSG msg;
  if (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) == FALSE) {
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::max(timeoutMs, 0)), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
  }
  bool any = false;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    any = true;
    if (msg.message == WM_QUIT) {
      // Not ours to end the loop: handed back for whoever runs the
      // outermost one.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      // Going on would fetch the quit message just posted, over and over.
      break;
    }
    // A box's own keys (Return, Escape, Tab) when it is pumped from here.
    HWND active = ::GetActiveWindow();
    // A true result means the message has already been handled, so it must not be dispatched a
    // second time.
    if (boxesOpen_ > 0 && active != nullptr && active != window_ && ::IsDialogMessageW(active, &msg) != FALSE) {
      continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (!any) return;
  // Comes before the last draw, so what the loop changes here is shown in the same pass.
  if (Application != nullptr) Application->Loop().AfterDispatch();
  DrawIfChanged(false);
}

void Win32Backend::Wake() {
  // Many calls before the message is handled post only one: the first sets the flag, the others
  // find it set.
  if (wakePending_.exchange(true)) return;
  // If posting fails the flag is taken back; otherwise every later Wake would believe a message
  // was on its way.
  if (::PostMessageW(messageWindow_, kWakeMessage, 0, 0) == FALSE) wakePending_ = false;
}

MessageBoxResult Win32Backend::ShowBoxOnLoopThread(MessageBoxKind kind, const UnicodeString& caption,
                                                   const UnicodeString& text) {
  const UINT icon = kind == MessageBoxKind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
  ::MessageBeep(icon);
  // The box's own loop runs until it is answered; timers and posted work go
  // on meanwhile from the message window's timer and wake-ups.
  ++boxesOpen_;
  // Must be set before MessageBoxW, which does not return until the box is answered.
  ScheduleBoxTick();
  const std::wstring caption16 = Wide(caption), text16 = Wide(text);
  // The owner is disabled while the box is open. A form not yet shown cannot serve as one, so the
  // box then stands alone.
  HWND owner = form_ != nullptr && ::IsWindowVisible(window_) != FALSE ? window_ : nullptr;
  const int answer = ::MessageBoxW(owner, text16.c_str(), caption16.c_str(), MB_OKCANCEL | icon | MB_SETFOREGROUND);
  // Boxes can nest: when the inner of two closes, the count drops to 1 and the timer keeps serving
  // the outer one.
  if (--boxesOpen_ == 0) ::KillTimer(messageWindow_, kBoxTimer);
  // Zero means the box never appeared; it is reported and counts as Ok, so the caller goes on as
  // if it had been confirmed.
  if (answer == 0) {
    ReportUnshownBox(caption, text, LastError("MessageBoxW"));
    return MessageBoxResult::Ok;
  }
  return answer == IDOK ? MessageBoxResult::Ok : MessageBoxResult::Cancel;
}

}  // namespace ui
