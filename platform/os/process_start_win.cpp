#include "platform/os/process_start.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/os/codepage.h"
#include "platform/os/process_start_backend.h"
#include "platform/os/unique_handle_win.h"
#include "platform/os/wide_win.h"

#include <shellapi.h>

// Programs start with CreateProcessW: standard input from NUL, no handle of
// the launcher's inherited but the output files asked for, and the command
// line quoted so that the child's argument parser gets the arguments back as
// they were given.

namespace os {
namespace {

std::string& AppDir() {
  static std::string dir;
  return dir;
}

std::string SystemFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? win::ForwardSlashes(win::Narrow(std::wstring_view(buffer, n))) + "/" : "C:/Windows/System32/";
}

std::vector<std::string>& SystemProgramFolders() {
  static std::vector<std::string> folders = {SystemFolder()};
  return folders;
}

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path.front() == '/' || path.front() == '\\')) || (path.size() > 1 && path[1] == ':');
}

bool HasFolder(const std::string& path) { return path.find_first_of("/\\") != std::string::npos; }

bool IsExecutableFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A bare name in PATH; without an extension the name with ".exe" too.
std::string SearchPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : SystemFolder();
  std::vector<std::string> names = {program};
  if (program.find('.') == std::string::npos) names.insert(names.begin(), program + ".exe");
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(';', start), dirs.size());
    std::string dir = win::ForwardSlashes(dirs.substr(start, end - start));
    start = end + 1;
    if (dir.empty()) continue;
    if (dir.back() != '/') dir.push_back('/');
    for (const std::string& name : names) {
      if (IsExecutableFile(dir + name)) return dir + name;
    }
  }
  return std::string();
}

std::string OwnProgram(const std::string& program) {
  if (program.empty() || IsAbsolute(program)) return program;
  if (!AppDir().empty()) return AppDir() + program;
  return program;
}

std::string HelperProgram(const std::string& program) {
  if (HasFolder(program)) return program;
  return SearchPath(program);
}

// One argument as the C run time's parser reads it back: quoted when it is
// empty or holds a blank, a tab or a quote; backslashes doubled before a
// quote (and before the closing one).
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& arg : args) {
    if (!line.empty()) line.push_back(L' ');
    line += Quoted(win::Widen(arg));
  }
  return line;
}

// Our environment with `changes` set in it, as a block for CreateProcessW.
std::wstring ChangedEnvironment(const std::map<std::string, std::string>& changes) {
  std::map<std::wstring, std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring_view entry = e;
      // Entries of the drives' folders start with '='.
      const size_t equals = entry.find(L'=', 1);
      entries[std::wstring(entry.substr(0, equals))] = std::wstring(equals == std::wstring_view::npos ? L"" : entry.substr(equals + 1));
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring wide = win::Widen(name);
    for (auto it = entries.begin(); it != entries.end();) {
      it = ::CompareStringOrdinal(it->first.c_str(), -1, wide.c_str(), -1, TRUE) == CSTR_EQUAL ? entries.erase(it)
                                                                                                : std::next(it);
    }
    entries[wide] = win::Widen(value);
  }
  std::wstring block;
  for (const auto& [name, value] : entries) block += name + L"=" + value + L'\0';
  return block + L'\0';
}

HANDLE OpenForChild(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::string name = path == "/dev/null" ? "NUL" : path;
  return ::CreateFileW(win::Widen(name).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The processes started and not yet collected, by id.
std::mutex& ChildrenMutex() {
  static std::mutex m;
  return m;
}
std::map<int, win::UniqueHandle>& Children() {
  static std::map<int, win::UniqueHandle> children;
  return children;
}
// Those let go before they ended.
std::vector<int>& LetGo() {
  static std::vector<int> ids;
  return ids;
}

void ForgetEnded() {
  std::lock_guard lock(ChildrenMutex());
  auto& ids = LetGo();
  ids.erase(std::remove_if(ids.begin(), ids.end(),
                           [](int pid) {
                             const auto it = Children().find(pid);
                             if (it == Children().end()) return true;
                             if (::WaitForSingleObject(it->second.get(), 0) == WAIT_TIMEOUT) return false;
                             Children().erase(it);
                             return true;
                           }),
            ids.end());
}

HANDLE HandleOf(int pid) {
  std::lock_guard lock(ChildrenMutex());
  const auto it = Children().find(pid);
  return it == Children().end() ? nullptr : it->second.get();
}

// Whether `program` can be what CreateProcessW runs: a program file (it
// starts with "MZ") or a batch file, which the system hands to cmd.exe. An
// unreadable file is left to CreateProcessW to report. Windows refuses any
// other file; wine would run a Linux program or script as a process of its
// host instead, which no process handle follows: its end could never be
// waited for.
bool IsWindowsProgram(const std::string& program) {
  const size_t dot = program.find_last_of("./\\");
  if (dot != std::string::npos && program[dot] == '.') {
    const std::wstring extension = win::Widen(program.substr(dot));
    if (::CompareStringOrdinal(extension.c_str(), -1, L".bat", -1, TRUE) == CSTR_EQUAL ||
        ::CompareStringOrdinal(extension.c_str(), -1, L".cmd", -1, TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  const win::UniqueHandle file(::CreateFileW(win::Widen(program).c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return true;
  char magic[2] = {};
  DWORD got = 0;
  const BOOL read = ::ReadFile(file.get(), magic, sizeof magic, &got, nullptr);
  return !read || (got == sizeof magic && magic[0] == 'M' && magic[1] == 'Z');
}

// The child's id, or the errno of the failed start.
int SpawnProcess(const std::string& program, const std::vector<std::string>& args, const StartOptions& options,
                 int& pid) {
  ForgetEnded();
  if (!IsWindowsProgram(program)) return ENOEXEC;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The files opened for the child are ours to close; our own standard
  // handles are only lent.
  const win::UniqueHandle nul(OpenForChild("NUL", false));
  const win::UniqueHandle outputFile(options.outputPath.empty() ? nullptr : OpenForChild(options.outputPath, true));
  const win::UniqueHandle errorFile(options.errorPath.empty() ? nullptr : OpenForChild(options.errorPath, true));
  const HANDLE input = nul ? nul.get() : INVALID_HANDLE_VALUE;
  const HANDLE output = options.outputPath.empty() ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                        : outputFile               ? outputFile.get()
                                                   : INVALID_HANDLE_VALUE;
  const HANDLE error = options.errorPath.empty() ? ::GetStdHandle(STD_ERROR_HANDLE)
                       : errorFile               ? errorFile.get()
                                                 : INVALID_HANDLE_VALUE;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // Only these three reach the child, whatever else is inheritable here.
  std::vector<HANDLE> passed;
  for (HANDLE h : {input, output, error}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE && std::find(passed.begin(), passed.end(), h) == passed.end()) {
      ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      passed.push_back(h);
    }
  }
  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBytes(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  STARTUPINFOEXW extended{};
  extended.StartupInfo = startup;
  extended.StartupInfo.cb = sizeof extended;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed.data(),
                                  passed.size() * sizeof(HANDLE), nullptr, nullptr)) {
    extended.lpAttributeList = list;
  } else {
    flags &= ~static_cast<DWORD>(EXTENDED_STARTUPINFO_PRESENT);
  }
  // A group of its own: a console's Ctrl+C for ours does not reach it.
  if (options.group != ProcessGroup::Inherit) flags |= CREATE_NEW_PROCESS_GROUP;
  std::wstring environment;
  if (!options.environment.empty()) environment = ChangedEnvironment(options.environment);
  std::wstring commandLine = CommandLine(args);
  const std::wstring folder = win::Widen(options.workingDir.str());
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessW(win::Widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                   environment.empty() ? nullptr : environment.data(),
                                   folder.empty() ? nullptr : folder.c_str(),
                                   reinterpret_cast<STARTUPINFOW*>(&extended), &started);
  const DWORD failure = ok ? 0 : ::GetLastError();
  if (extended.lpAttributeList != nullptr) ::DeleteProcThreadAttributeList(list);
  if (!ok) return win::ErrnoOf(failure);
  const win::UniqueHandle thread(started.hThread);
  // A start that gives back no process handle cannot be waited for.
  if (started.hProcess == nullptr) return ENOEXEC;
  pid = static_cast<int>(started.dwProcessId);
  std::lock_guard lock(ChildrenMutex());
  Children()[pid] = win::UniqueHandle(started.hProcess);
  return 0;
}

void CollectLater(int pid) {
  std::lock_guard lock(ChildrenMutex());
  LetGo().push_back(pid);
}

bool Spawn(const std::string& program, const std::vector<std::string>& args) {
  int pid = 0;
  if (SpawnProcess(program, args, StartOptions{}, pid) != 0) return false;
  CollectLater(pid);
  return true;
}

}  // namespace

namespace process_backend {

int StartChild(const NativePath& program, const std::vector<std::string>& args, const StartOptions& options,
               int& pid) {
  const std::string resolved = HelperProgram(program.str());
  if (resolved.empty() || args.empty()) return ENOENT;
  return SpawnProcess(resolved, args, options, pid);
}

// The shell's "runas" asks for the consent (or an administrator's
// password) and starts the program; its handle is kept as a started one's.
int StartElevatedChild(const NativePath& program, const std::vector<std::string>& args, const NativePath& workingDir,
                       int& pid) {
  if (program.empty() || args.empty()) return ENOENT;
  ForgetEnded();
  const std::wstring file = win::Widen(program.str());
  const std::wstring parameters = CommandLine(std::vector<std::string>(args.begin() + 1, args.end()));
  const std::wstring folder = win::Widen(workingDir.str());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    const DWORD failure = ::GetLastError();
    return failure == ERROR_CANCELLED ? ECANCELED : win::ErrnoOf(failure);
  }
  if (info.hProcess == nullptr) return ECHILD;  // started, but by a process we cannot wait for
  pid = static_cast<int>(::GetProcessId(info.hProcess));
  std::lock_guard lock(ChildrenMutex());
  Children()[pid] = win::UniqueHandle(info.hProcess);
  return 0;
}

size_t ChildrenLeft() {
  ForgetEnded();
  std::lock_guard lock(ChildrenMutex());
  return LetGo().size();
}

}  // namespace process_backend

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  if (pid_ > 0) {
    if (!exitStatus_) {
      CollectLater(pid_);
    } else {
      std::lock_guard lock(ChildrenMutex());
      Children().erase(pid_);
    }
  }
  pid_ = -1;
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
  if (exitStatus_ || pid_ <= 0) return exitStatus_;
  HANDLE process = HandleOf(pid_);
  if (process == nullptr) {
    exitStatus_ = -1;
    return exitStatus_;
  }
  const DWORD wait = ::WaitForSingleObject(process, timeoutMs == kNoTimeLimit ? INFINITE : static_cast<DWORD>(std::max(timeoutMs, 0)));
  if (wait == WAIT_TIMEOUT) return std::nullopt;
  DWORD code = 0;
  exitStatus_ = wait == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
  return exitStatus_;
}

// Windows has no signals: the program is ended with the status a program
// killed by SIGTERM has on Linux.
void ChildProcess::Terminate() { Signal(15); }

void ChildProcess::Signal(int signal) {
  if (pid_ <= 0 || exitStatus_) return;
  if (HANDLE process = HandleOf(pid_)) ::TerminateProcess(process, static_cast<UINT>(128 + signal));
}

void ChildProcess::SignalGroup(int signal) { Signal(signal); }

std::string FindOnPath(const std::string& program) {
  if (program.empty() || HasFolder(program)) return std::string();
  return SearchPath(program);
}

std::string FindSystemProgram(const std::string& program) {
  if (program.empty() || HasFolder(program)) return std::string();
  for (const std::string& folder : SystemProgramFolders()) {
    if (IsExecutableFile(folder + program)) return folder + program;
  }
  return std::string();
}

std::vector<std::string> SetSystemProgramFolders(std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  }
  return std::exchange(SystemProgramFolders(), std::move(folders));
}

void SetApplicationDir(const std::string& dir) {
  AppDir() = win::ForwardSlashes(dir);
  if (!AppDir().empty() && AppDir().back() != '/') AppDir().push_back('/');
}

const std::string& ApplicationDir() { return AppDir(); }

bool WinExec(std::string_view commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return false;
  args[0] = ToNative(AnsiPath(args[0])).str();
  for (size_t i = 1; i < args.size(); ++i) args[i] = AnsiToUtf8(args[i]).value_or(args[i]);
  const std::string program = OwnProgram(args[0]);
  if (program.empty() || !IsExecutableFile(program)) return false;
  return Spawn(program, args);
}

// The shell's "open", or the program VEQ_OPENER names.
bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  const char* configured = std::getenv("VEQ_OPENER");
  if (configured != nullptr && *configured) {
    const std::string opener = HelperProgram(configured);
    return !opener.empty() && Spawn(opener, {opener, address});
  }
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", win::Widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace os
