#include "loader/unit1.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/signing/sha256.h"
#include "platform/os/atomic_file.h"
#include "platform/os/beneath.h"
#include "platform/os/process_replace.h"
#include "platform/os/process_start.h"
#include "platform/os/single_instance.h"
#include "platform/os/text_file.h"
#include "platform/ui/backend.h"

TForm1* Form1 = nullptr;

namespace {

// A borderless 225 x 60 box with one centred label in 18 px type.
constexpr char kForm1Design[] = R"({
  "name": "Form1",
  "caption": "VEQ Loader",
  "clientWidth": 225,
  "clientHeight": 60,
  "minHeight": 60,
  "borderless": true,
  "controls": [
    {"name": "Label1", "class": "TLabel", "x": 24, "y": 15, "width": 173, "height": 23,
     "textAlign": "center", "anchors": ["left", "top", "right", "bottom"], "autoSize": false,
     "margins": 5, "fontSize": 18, "text": "Loading..."}
  ],
  "timers": [
    {"name": "TimerMain", "interval": 2000, "enabled": false}
  ]
})";

// The new launcher must stay runnable whatever mode its copy arrived with:
// the old launcher's permission bits, with execute wherever read is allowed,
// and never a set-id bit from a downloaded file.
unsigned LauncherMode(const std::string& target) {
  struct stat old {};
  if (::stat(os::NativePath(target).c_str(), &old) != 0) return 0755;
  const unsigned bits = old.st_mode & 0777;
  return bits | ((bits & 0444) >> 2) | 0100;
}

// The whole file, or nothing when it cannot be read; small files only.
std::optional<std::string> ReadSmall(const std::string& path) {
  os::File file = os::File::Open(os::NativePath(path), "rb");
  if (!file) return std::nullopt;
  std::string text;
  char block[4096];
  for (size_t n; (n = file.ReadBytes(block, sizeof block)) > 0 && text.size() < 65536;) text.append(block, n);
  return text;
}

// The lower-case hex SHA-256 of the file, or nothing when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path) {
  const std::optional<logic::Sha256Digest> digest = logic::FileSha256(os::NativePath(path));
  if (!digest) return std::nullopt;
  return logic::Sha256Hex(*digest);
}

// The recorded SHA-256 in the signing state's text, lower case; empty when none.
std::string RecordedLauncherSha256(const std::string& state) {
  std::string recorded;
  for (const std::string_view stateLine : logic::TextLines(state)) {
    std::string line(stateLine);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const std::string key = "launcher_sha256=";
    if (line.rfind(key, 0) != 0) continue;
    recorded = line.substr(key.size());
    for (char& c : recorded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return recorded;
}

}  // namespace

bool TForm1::LoadLoaderDesign() {
  Form1 = this;
  LoadDesign(kForm1Design);
  return true;
}

TForm1::TForm1(ui::EventLoop& loop, LoaderOptions options)
    : ui::TForm(loop),
      designLoaded_(LoadLoaderDesign()),
      Label1(Get<ui::TLabel>("Label1")),
      TimerMain(Timer("TimerMain")),
      options_(std::move(options)) {
  if (!options_.exeDir.empty() && options_.exeDir.back() != '/') options_.exeDir.push_back('/');
  // The bare launcher name is found in the loader's own folder first.
  os::SetApplicationDir(options_.exeDir);
  // The copy into the launcher's place is made beneath the folder's descriptor.
  if (!options_.exeDir.empty()) os::OpenLauncherFolder(options_.exeDir);
  TimerMain.OnTimer = [this] { TimerMainTimer(); };
  TimerMain.SetEnabled(true);
  SetLabelCaption(u"Loading...");
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::SetLabelCaption(const UnicodeString& text) {
  Label1.Text = text;
  // The timer handler keeps the loop from drawing until it returns, so the
  // new caption is shown at once.
  ui::Backend& backend = ui::CurrentBackend();
  backend.FormChanged(*this);
  backend.Report("loader", text);
}

void TForm1::ShowErrorBox(const std::string& text) {
  ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Error, u"错误", rtl::Utf8ToUtf16(text));
}

void TForm1::TimerMainTimer() {
  TimerMain.SetEnabled(false);
  // In a folder other users may write, the update copy and the launcher
  // itself may be theirs: nothing is installed or started.
  if (const std::string problem = os::LauncherFolderProblem(options_.exeDir.empty() ? "." : options_.exeDir);
      !problem.empty()) {
    ShowErrorBox(problem);
    exitCode_ = 1;
    Close();
    return;
  }
  InstallLauncherUpdate();
  StartLauncher();
}

void TForm1::InstallLauncherUpdate() {
  const std::string source = options_.exeDir + kUpdateCopyName;
  if (!os::File::Open(os::NativePath(source), "rb")) return;
  if (const std::string refusal = SignedCopyRefusal(source); !refusal.empty()) {
    // The old launcher stays; the copy goes, so it is not offered again.
    os::RemoveFile(os::NativePath(source));
    SetLabelCaption(u"Update refused");
    ShowErrorBox(refusal);
    return;
  }
  SetLabelCaption(u"Updateing...");
  // Where a running program cannot be replaced, the copy waits until the
  // launcher that started the loader has closed. Should it outlast the
  // wait, the copy fails and the update copy stays.
  if (!os::RunningProgramsCanBeReplaced()) {
    os::NamedMutex::WaitUntilFree(kLauncherMutexName, kLauncherCloseWaitMs,
                                  options_.exeDir.empty() ? std::string(".") : options_.exeDir);
  }
  const std::string target = options_.exeDir + kLauncherName;
  // A failed copy keeps the update copy for the next start of the loader.
  if (CopyUpdateFile(source, target) == 0) os::RemoveFile(os::NativePath(source));
}

std::string TForm1::SignedCopyRefusal(const std::string& source) {
  const std::optional<std::string> state = ReadSmall(options_.exeDir + kSigningStateName);
  if (!state) return {};  // updates are not signed here
  const std::string recorded = RecordedLauncherSha256(*state);
  if (recorded.empty()) {
    return std::string("The new launcher in LoadUpdate was not swapped in: no signed update named it; ") +
           "the launcher stays as it was";
  }
  const std::optional<std::string> actual = FileSha256Hex(source);
  if (!actual) return "The new launcher in LoadUpdate was not swapped in: it cannot be read";
  if (*actual != recorded) {
    return "The new launcher in LoadUpdate was not swapped in: its SHA-256 " + *actual +
           " is not the signed one " + recorded + "; the launcher stays as it was";
  }
  return {};
}

void TForm1::StartLauncher() {
  SetLabelCaption(u"Executeing...");
  if (options_.replaceProcess) {
    const std::string launcher = options_.exeDir + kLauncherName;
    std::vector<std::string> args = {launcher};
    args.insert(args.end(), options_.launcherArgs.begin(), options_.launcherArgs.end());
    std::string error;
    os::ReplaceProcess(os::NativePath(launcher), args, &error);
    // Still here: the caller waiting for this process learns why it ended.
    std::cerr << "VEQ_Loader.exe: " << error << std::endl;
    exitCode_ = 1;
  } else {
    // The launcher gets the loader's environment, and with it the count of
    // restarts after service errors that the last launcher left there.
    os::WinExec(kLauncherName);
  }
  Close();
}

int TForm1::CopyUpdateFile(const std::string& source, const std::string& target) {
  if (source.empty() || !os::File::Open(os::NativePath(source), "rb")) return -2;
  long long length = 0;
  if (os::File probe = os::File::Open(os::NativePath(source), "rb")) {
    length = std::max(probe.Length(), 0LL);
  } else {
    ShowErrorBox("File " + source + " open error");
  }
  os::File in = os::File::Open(os::NativePath(source), "rb");
  if (!in) return -2;

  const std::string createError = "*** File " + target + " create error";
  // A folder in the update copy's place cannot be read as a launcher; copied
  // by its length it would leave a broken one.
  struct stat info {};
  if (::fstat(::fileno(in.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    ShowErrorBox(createError);
    return -2;
  }
  std::optional<os::AtomicFileWriter> out = os::AtomicFileWriter::Create(os::NativePath(target));
  if (!out) {
    ShowErrorBox(createError);
    return -2;
  }
  std::vector<char> chunk(kChunkBytes);
  for (long long left = length; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<long long>(left, kChunkBytes));
    // A short read or a failed write ends the copy; the side file goes away
    // with the writer and the old launcher stays.
    if (in.ReadBytes(chunk.data(), want) != want || !out->Write(chunk.data(), want)) {
      ShowErrorBox(createError);
      return -2;
    }
    left -= static_cast<long long>(want);
  }
  if (!out->Commit(LauncherMode(target))) {
    ShowErrorBox(createError);
    return -2;
  }
  return 0;
}
