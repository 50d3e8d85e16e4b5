#include "platform/ui/controls.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/os/text_file.h"

namespace ui {

namespace {
uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

void TBitmap::LoadFromFile(const std::string& file) {
  const std::string mapped = os::MapPath(file);
  os::File f = os::File::Open(mapped, "rb");
  if (!f) throw std::runtime_error("Cannot open file \"" + mapped + "\". " + std::strerror(errno));
  // A PNG starts with its 8-byte signature and the IHDR chunk with the size.
  std::array<unsigned char, 24> head{};
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (f.ReadBytes(head.data(), head.size()) != head.size() ||
      std::memcmp(head.data(), kSignature, 8) != 0 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
    throw std::runtime_error("\"" + mapped + "\" is not a PNG picture");
  }
  path = mapped;
  width = static_cast<int>(BigEndian32(head.data() + 16));
  height = static_cast<int>(BigEndian32(head.data() + 20));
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
