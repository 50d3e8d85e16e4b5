/*
 * Works out which rectangles of a frame need redrawing by comparing the parts drawn before with
 * those drawn now. ChangedAreas matches parts by id and collects the clipped bounds of those
 * shown, hidden, moved or changed in look. Merge then joins areas that meet or lie close together.
 * The result is empty when nothing changed, and the whole frame when separate areas would not pay.
 */
#include "platform/ui/dirty_areas.h"

#include <algorithm>
#include <unordered_map>

namespace ui {

namespace {

// Past this many separate areas, or this share of the frame, one draw of
// the whole frame costs less than the areas one by one.
constexpr size_t kMaxAreas = 12;
constexpr int64_t kWholeFramePercent = 50;

// The comparisons include equality, so rectangles that only share an edge or corner also meet.
bool Touch(const PixelRect& a, const PixelRect& b) {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Merges areas that meet, or that lie so close that their union costs
// little more than the two: the areas left never overlap.
void Merge(std::vector<PixelRect>& areas) {
  // Each merge restarts the scan, because the grown area may now reach one already passed over.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < areas.size() && !merged; ++i) {
      for (size_t j = i + 1; j < areas.size() && !merged; ++j) {
        const PixelRect both = Union(areas[i], areas[j]);
        // Two 10x10 areas side by side with a gap of 2 give a union of 220, within 250, and merge;
        // a gap of 6 gives 260 and they stay apart.
        if (!Touch(areas[i], areas[j]) && both.Area() > (areas[i].Area() + areas[j].Area()) * 5 / 4) continue;
        areas[i] = both;
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
}

}  // namespace

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  if (a.Empty()) return b.Empty() ? PixelRect{} : b;
  if (b.Empty()) return a;
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return PixelRect{x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= x || bottom <= y) return PixelRect{};
  return PixelRect{x, y, right - x, bottom - y};
}

std::vector<PixelRect> ChangedAreas(const DrawnFrame& before, const DrawnFrame& after) {
  const PixelRect frame{0, 0, after.width, after.height};
  if (frame.Empty()) return {};
  const std::vector<PixelRect> whole{frame};
  if (before.width != after.width || before.height != after.height || before.layers != after.layers) return whole;

  std::unordered_map<const void*, const DrawnPart*> drawn;
  for (const DrawnPart& part : before.parts) drawn.emplace(part.id, &part);
  std::vector<PixelRect> areas;
  const auto add = [&](const PixelRect& r) {
    const PixelRect inside = Intersection(r, frame);
    if (!inside.Empty()) areas.push_back(inside);
  };
  for (const DrawnPart& part : after.parts) {
    const auto it = drawn.find(part.id);
    if (it == drawn.end()) {
      add(part.bounds);  // shown now
      continue;
    }
    const DrawnPart& was = *it->second;
    // What is left in the map after this loop are the parts no longer drawn.
    drawn.erase(it);
    if (was.bounds == part.bounds && was.look == part.look) continue;
    // The old place needs redrawing too, to show what the part covered.
    add(was.bounds);
    add(part.bounds);
  }
  for (const auto& [id, was] : drawn) add(was->bounds);  // hidden now
  if (areas.empty()) return areas;

  Merge(areas);
  // Merged areas do not overlap, so the sum counts no pixel twice.
  int64_t covered = 0;
  for (const PixelRect& r : areas) covered += r.Area();
  if (areas.size() > kMaxAreas || covered * 100 > frame.Area() * kWholeFramePercent) return whole;
  return areas;
}

}  // namespace ui
