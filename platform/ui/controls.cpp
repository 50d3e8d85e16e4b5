#include "platform/ui/controls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/os/text_file.h"
#include "platform/ui/picture_size.h"

namespace ui {

namespace {
uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t NextGeneration() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

bool Has(const std::vector<std::string>& anchors, const char* side) {
  return std::find(anchors.begin(), anchors.end(), side) != anchors.end();
}

// One axis of an anchored child after its parent grew by `delta`: anchored on
// both sides it stretches, on the far side only it moves along, on neither
// it keeps its relative place (half the change).
void Anchor(float& position, float& size, float delta, bool nearSide, bool farSide) {
  if (nearSide && farSide) {
    size += delta;
  } else if (farSide) {
    position += delta;
  } else if (!nearSide) {
    position += delta / 2;
  }
}

}  // namespace

void TBitmap::LoadFromFile(const std::string& file) {
  const std::string mapped = os::MapPath(file);
  // The picture's decoder opens it again by the file system's name.
  const os::NativePath native = os::ToNative(os::AnsiPath(file));
  os::File f = os::File::Open(native, "rb");
  if (!f) throw std::runtime_error("Cannot open file \"" + mapped + "\". " + std::strerror(errno));
  // A PNG starts with its 8-byte signature and the IHDR chunk with the size.
  std::array<unsigned char, 24> head{};
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (f.ReadBytes(head.data(), head.size()) != head.size() ||
      std::memcmp(head.data(), kSignature, 8) != 0 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
    throw std::runtime_error("\"" + mapped + "\" is not a PNG picture");
  }
  path = native.str();
  encoded.reset();
  width = static_cast<int>(BigEndian32(head.data() + 16));
  height = static_cast<int>(BigEndian32(head.data() + 20));
  generation = NextGeneration();
}

void TBitmap::LoadFromMemory(std::string bytes) {
  std::string why;
  const std::optional<std::pair<int, int>> size = DecodedPictureSize(bytes, &why);
  if (!size) throw std::runtime_error("the data is no picture: " + why);
  width = size->first;
  height = size->second;
  path.clear();
  encoded = std::make_shared<const std::string>(std::move(bytes));
  generation = NextGeneration();
}

TControl& TControl::AddChild(std::unique_ptr<TControl> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

bool TControl::IsShown() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->Visible) return false;
  }
  return true;
}

void TControl::Realign() {
  if (Width != arrangedWidth_ || Height != arrangedHeight_) {
    const bool first = arrangedWidth_ < 0;
    const float dw = first ? 0 : Width - arrangedWidth_;
    const float dh = first ? 0 : Height - arrangedHeight_;
    arrangedWidth_ = Width;
    arrangedHeight_ = Height;
    // What is left of the client area once the aligned children took their
    // share: bottom first, then left, then the rest for "client".
    float left = 0, top = 0, right = Width, bottom = Height;
    for (const char* kind : {"mostbottom", "left", "client"}) {
      for (const auto& child : children_) {
        TControl& c = *child;
        if (c.Align != kind) continue;
        const TMargins& m = c.Margins;
        if (c.Align == "mostbottom") {
          c.X = left + m.left;
          c.Width = right - left - m.left - m.right;
          c.Y = bottom - m.bottom - c.Height;
          bottom -= c.Height + m.top + m.bottom;
        } else if (c.Align == "left") {
          c.X = left + m.left;
          c.Y = top + m.top;
          c.Height = bottom - top - m.top - m.bottom;
          left += c.Width + m.left + m.right;
        } else {
          c.X = left + m.left;
          c.Y = top + m.top;
          c.Width = right - left - m.left - m.right;
          c.Height = bottom - top - m.top - m.bottom;
        }
      }
    }
    for (const auto& child : children_) {
      TControl& c = *child;
      if (!c.Align.empty() || (dw == 0 && dh == 0)) continue;
      const bool none = c.Anchors.empty();  // the default: left and top
      Anchor(c.X, c.Width, dw, none || Has(c.Anchors, "left"), Has(c.Anchors, "right"));
      Anchor(c.Y, c.Height, dh, none || Has(c.Anchors, "top"), Has(c.Anchors, "bottom"));
    }
  }
  for (const auto& child : children_) child->Realign();
}

void TMemo::AddLine(const UnicodeString& line) {
  lines_.push_back(line);
  if (OnLineAdded) OnLineAdded(line);
}

void TComboBox::Clear() {
  items_.clear();
  SetItemIndex(-1);
}

void TComboBox::SetItemIndex(int index) {
  if (index < -1 || index >= static_cast<int>(items_.size())) return;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  if (OnChange) OnChange();
}

const UnicodeString* TComboBox::Selected() const {
  if (itemIndex_ < 0 || itemIndex_ >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<size_t>(itemIndex_)];
}

}  // namespace ui
