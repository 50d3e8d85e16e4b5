#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// The retained control model: every control of a form with its design values
// and events. Backends draw it and turn input into its events; the launcher
// only reads and writes properties.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"

namespace ui {

class TForm;

// A picture loaded from a PNG file or from encoded bytes in memory. The
// pixels are drawn by the window backend; the model keeps the source, its
// size and a number that changes with every load.
struct TBitmap {
  std::string path;  // the file it was loaded from, as the file system names it; empty for memory
  std::shared_ptr<const std::string> encoded;  // the bytes of a picture loaded from memory
  int width = 0;
  int height = 0;
  uint64_t generation = 0;
  // Loads `path` (a '\' in it counts as '/'); throws std::runtime_error with a
  // readable message when the file is missing or is not a PNG picture.
  void LoadFromFile(const std::string& path);
  // Decodes `bytes` (PNG, JPEG, GIF, BMP) to check and measure them; throws
  // std::runtime_error and keeps the old picture when they are no picture.
  void LoadFromMemory(std::string bytes);
  bool IsEmpty() const { return path.empty() && !encoded; }
};

// Mouse buttons as OnMouseDown/OnMouseUp get them, and the button state bits
// that OnMouseMove gets.
enum TMouseButton : int { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
enum TShiftState : int { ssLeft = 1, ssRight = 2, ssMiddle = 4 };

struct TMargins {
  float left = 0, top = 0, right = 0, bottom = 0;
};

class TControl {
 public:
  explicit TControl(std::string className) : className_(std::move(className)) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& ClassName() const { return className_; }

  std::string Name;
  float X = 0, Y = 0, Width = 0, Height = 0;
  bool Visible = true;
  // Read by worker threads: a disabled stop button tells a download part to stop.
  std::atomic<bool> Enabled{true};
  UnicodeString Text;
  UnicodeString Hint;
  bool ShowHint = false;
  float RotationAngle = 0;
  std::string Align;                  // "", "client", "left", "mostbottom"
  std::vector<std::string> Anchors;   // "left", "top", "right", "bottom"
  TMargins Margins;
  float FontSize = 12;
  uint32_t FontColor = 0xFF000000;    // ARGB; 0 = platform style default
  std::string TextAlign;              // "", "center"
  bool AutoSize = false;
  bool HitTest = true;

  std::function<void()> OnClick, OnMouseEnter, OnMouseLeave, OnChange;
  std::function<void(int button, float x, float y)> OnMouseDown, OnMouseMove, OnMouseUp;

  TControl* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TControl>>& Children() const { return children_; }
  TControl& AddChild(std::unique_ptr<TControl> child);

  // Visible on screen: itself and every parent visible.
  bool IsShown() const;
  // Places the children by their alignment and anchors after this control's
  // size changed since the last call, then does the same below them.
  void Realign();

 private:
  std::string className_;
  float arrangedWidth_ = -1, arrangedHeight_ = -1;  // own size when the children were placed
  TControl* parent_ = nullptr;
  std::vector<std::unique_ptr<TControl>> children_;
};

class TImage : public TControl {
 public:
  TImage() : TControl("TImage") {}
  TBitmap Bitmap;
  bool Stretch = false;
};

class TLabel : public TControl {
 public:
  TLabel() : TControl("TLabel") {}
};

class TButton : public TControl {
 public:
  TButton() : TControl("TButton") {}
};

class TEdit : public TControl {
 public:
  TEdit() : TControl("TEdit") {}
};

class TPanel : public TControl {
 public:
  TPanel() : TControl("TPanel") {}
};

class TProgressBar : public TControl {
 public:
  TProgressBar() : TControl("TProgressBar") {}
  float Min = 0, Max = 100, Value = 0;
};

class TMemo : public TControl {
 public:
  TMemo() : TControl("TMemo") {}
  const std::vector<UnicodeString>& Lines() const { return lines_; }
  void AddLine(const UnicodeString& line);
  std::function<void(const UnicodeString&)> OnLineAdded;

 private:
  std::vector<UnicodeString> lines_;
};

// Selecting an item, by the player or by code, fires OnChange when the
// selection changes, as the design's combo boxes do.
class TComboBox : public TControl {
 public:
  TComboBox() : TControl("TComboBox") {}
  const std::vector<UnicodeString>& Items() const { return items_; }
  void AddItem(const UnicodeString& item) { items_.push_back(item); }
  void Clear();  // removes the items and the selection
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);  // -1 clears; an index past the items is ignored
  const UnicodeString* Selected() const;

 private:
  std::vector<UnicodeString> items_;
  int itemIndex_ = -1;
};

}  // namespace ui
