/*
 * Builds a window's controls and timers from a JSON design and carries the form through resizing,
 * change reports and closing. Controls are created in the order listed and handed to a parent
 * found by name; timers follow, and one alignment ends the load. The name and picture maps hold
 * plain pointers to controls their parents were given, so a control must not be destroyed while it
 * is still listed there. From construction to destruction the form listens to the event loop,
 * which has it realign and report to the backend after handlers.
 */
#include "platform/ui/form.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/ui/backend.h"

namespace ui {

namespace {

std::unique_ptr<TControl> MakeControl(const std::string& cls) {
  if (cls == "TImage") return std::make_unique<TImage>();
  if (cls == "TLabel") return std::make_unique<TLabel>();
  if (cls == "TButton") return std::make_unique<TButton>();
  if (cls == "TEdit") return std::make_unique<TEdit>();
  if (cls == "TPanel") return std::make_unique<TPanel>();
  if (cls == "TProgressBar") return std::make_unique<TProgressBar>();
  if (cls == "TMemo") return std::make_unique<TMemo>();
  if (cls == "TComboBox") return std::make_unique<TComboBox>();
  throw std::runtime_error("form design names unknown control class " + cls);
}

uint32_t ParseColor(const std::string& text) {
  // "#RRGGBB" or "#AARRGGBB"
  if (text.size() != 7 && text.size() != 9) throw std::runtime_error("bad colour " + text);
  uint32_t value = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  // Six digits mean opaque: "#102030" becomes 0xFF102030, while eight digits bring their own
  // alpha.
  if (text.size() == 7) value |= 0xFF000000u;
  return value;
}

void ApplyProperties(TControl& c, const nlohmann::json& j) {
  c.X = j.value("x", 0.0f);
  c.Y = j.value("y", 0.0f);
  c.Width = j.value("width", 0.0f);
  c.Height = j.value("height", 0.0f);
  c.Visible = j.value("visible", true);
  c.Enabled = j.value("enabled", true);
  c.Text = rtl::Utf8ToUtf16(j.value("text", std::string()));
  c.Align = j.value("align", std::string());
  c.Anchors = j.value("anchors", std::vector<std::string>{});
  // One number sets all four sides; without it the control keeps the margins it was constructed
  // with.
  if (j.contains("margins")) {
    const float m = j["margins"].get<float>();
    c.Margins = {m, m, m, m};
  }
  c.FontSize = j.value("fontSize", 12.0f);
  c.FontColor = j.contains("fontColor") ? ParseColor(j["fontColor"].get<std::string>()) : 0;
  c.TextAlign = j.value("textAlign", std::string());
  c.AutoSize = j.value("autoSize", false);
  // Labels let the pointer through to what lies below unless the design says otherwise.
  c.HitTest = j.value("hitTest", c.ClassName() != "TLabel");
  if (auto* image = dynamic_cast<TImage*>(&c)) image->Stretch = j.value("stretch", false);
  if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
    for (const auto& item : j.value("items", std::vector<std::string>{})) {
      combo->AddItem(rtl::Utf8ToUtf16(item));
    }
  }
}

}  // namespace

TForm::TForm(EventLoop& loop) : TControl("TForm"), loop_(loop) {
  loop_.AddDispatchListener(this, [this] { Changed(); });
}

// The listener captures this form, so it must be gone before the form is.
TForm::~TForm() { loop_.RemoveDispatchListener(this); }

void TForm::Changed() {
  // Comes first so that the backend is told about controls already in their final places.
  Realign();
  try {
    CurrentBackend().FormChanged(*this);
  } catch (const std::logic_error&) {
    // No backend: nothing presents the form.
  }
}

void TForm::LoadDesignPictures(const std::string& folder) {
  // The names are simply joined, so the folder has to bring its trailing separator.
  for (const auto& [image, file] : designPictures_) image->Bitmap.LoadFromFile(folder + file);
}

// Fields read with at() are required, those read with value() have defaults. An exception leaves
// whatever was built so far in the form.
void TForm::LoadDesign(std::string_view designJson) {
  nlohmann::json design;
  try {
    design = nlohmann::json::parse(designJson);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("form design is not valid JSON: ") + e.what());
  }
  try {
    Name = design.at("name").get<std::string>();
    Caption = rtl::Utf8ToUtf16(design.value("caption", std::string()));
    Width = design.at("clientWidth").get<float>();
    Height = design.at("clientHeight").get<float>();
    MinWidth = design.value("minWidth", 0.0f);
    MinHeight = design.value("minHeight", 0.0f);
    Borderless = design.value("borderless", false);
    // Controls come in drawing order; a parent is listed before its children.
    for (const auto& j : design.at("controls")) {
      const std::string name = j.at("name").get<std::string>();
      if (byName_.count(name) != 0) throw std::runtime_error("control " + name + " listed twice");
      auto control = MakeControl(j.at("class").get<std::string>());
      control->Name = name;
      ApplyProperties(*control, j);
      TControl* parent = this;
      if (j.contains("parent")) {
        // Only controls already read can be found, so a parent listed after its child counts as
        // unknown.
        parent = Find(j["parent"].get<std::string>());
        if (parent == nullptr) throw std::runtime_error("control " + name + " has an unknown parent");
      }
      TControl& added = parent->AddChild(std::move(control));
      // The pointer comes from AddChild's result because the local one is empty after the move.
      byName_[name] = &added;
      if (j.contains("picture")) {
        // Only the file name is noted here; LoadDesignPictures reads the file later.
        if (auto* image = dynamic_cast<TImage*>(&added)) designPictures_[image] = j["picture"].get<std::string>();
      }
    }
    for (const auto& j : design.value("timers", nlohmann::json::array())) {
      auto timer = std::make_unique<TTimer>(loop_, j.at("name").get<std::string>());
      timer->SetInterval(j.value("interval", 1000u));
      timer->SetEnabled(j.value("enabled", true));
      // A repeated timer name replaces and destroys the earlier timer, whereas a repeated control
      // name throws.
      timers_[timer->Name()] = std::move(timer);
    }
  } catch (const nlohmann::json::exception& e) {
    // Only JSON errors are reworded here; the runtime errors thrown above pass through with their
    // own text.
    throw std::runtime_error(std::string("form design is malformed: ") + e.what());
  }
  Realign();
}

TControl* TForm::Find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

TTimer& TForm::Timer(const std::string& name) const {
  const auto it = timers_.find(name);
  if (it == timers_.end()) throw std::runtime_error("form design lacks timer " + name);
  return *it->second;
}

void TForm::SetSize(float width, float height) {
  Width = std::max(width, MinWidth);
  Height = std::max(height, MinHeight);
  Realign();
  // Runs after alignment, so the handler sees the final layout and the size actually kept: asking
  // for 300 with a minimum of 400 gives 400.
  if (OnResize) OnResize();
}

void TForm::Close() {
  // The handler runs while Closed() is still false, and it cannot refuse the close.
  if (OnClose) OnClose();
  closed_ = true;
  if (mainForm_) loop_.Terminate();
}

}  // namespace ui
