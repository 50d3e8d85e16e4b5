#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// A form: the root of a control tree built from a design file, its timers,
// and its create, close and resize events.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ui/controls.h"
#include "platform/ui/event_loop.h"

namespace ui {

enum class TWindowState { wsNormal, wsMinimized };

class TForm : public TControl {
 public:
  explicit TForm(EventLoop& loop);
  ~TForm() override;

  // Builds the controls and timers from a design text (JSON). Throws
  // std::runtime_error on a malformed design.
  void LoadDesign(std::string_view designJson);

  TControl* Find(const std::string& name) const;
  template <typename T>
  T& Get(const std::string& name) const {
    T* control = dynamic_cast<T*>(Find(name));
    if (control == nullptr) throw std::runtime_error("form design lacks control " + name);
    return *control;
  }
  TTimer& Timer(const std::string& name) const;
  const std::map<std::string, std::unique_ptr<TTimer>>& Timers() const { return timers_; }

  // Loads the pictures the design stores in its image controls, from the
  // files it names below `folder`. Throws std::runtime_error for a missing one.
  void LoadDesignPictures(const std::string& folder);

  UnicodeString Caption;
  float MinWidth = 0, MinHeight = 0;
  bool Borderless = false;
  // Where the window sits on the screen; the window backend centres it when
  // it is shown, writes back where it went, and moves it when these change.
  float Left = 0, Top = 0;
  TWindowState WindowState = TWindowState::wsNormal;

  // Changes the client size (held at the minimum size), places the aligned
  // and anchored controls, and fires OnResize.
  void SetSize(float width, float height);
  // Tells the backend that the controls may have changed; the event loop
  // calls it after every handler it ran.
  void Changed();
  // Runs OnClose; a main form's close ends the program's loop.
  void Close();
  bool Closed() const { return closed_; }
  void SetMainForm(bool isMain) { mainForm_ = isMain; }

  std::function<void()> OnCreate, OnClose, OnResize;

 private:
  EventLoop& loop_;
  std::map<std::string, TControl*> byName_;
  std::map<std::string, std::unique_ptr<TTimer>> timers_;
  std::map<TImage*, std::string> designPictures_;
  bool mainForm_ = false;
  bool closed_ = false;
};

}  // namespace ui
