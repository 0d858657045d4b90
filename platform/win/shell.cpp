/*
 * Emulates ShellExecute's "open" on a POSIX system. It checks the operation and the working
 * folder, then sends URLs and browser addresses to the desktop opener found as xdg-open. Any other
 * file is first resolved to a path: executable regular files are spawned detached with the split
 * parameters, and other readable files go to the opener. Every answer of ShellExecute is an int
 * wrapped as an HINSTANCE: kSuccess, a SE_ERR_ code, ERROR_BAD_FORMAT or 0. In a headless run the
 * opener, and programs known to open what they are given, are reported on stderr instead of being
 * started.
 */
#include "platform/win/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/rtl/registry.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/forms.h"

namespace {

// Above 32, which ShellExecute's convention reads as success.
constexpr int kSuccess = 42;

// ShellExecute reports its result in the HINSTANCE slot. Going through intptr_t widens the code to
// pointer size before the cast.
HINSTANCE Result(int code) { return reinterpret_cast<HINSTANCE>(intptr_t{code}); }

bool IsUrl(const std::string& s) {
  if (s.size() > 7 && SameText(s.substr(0, 7), "mailto:")) return true;
  const size_t colon = s.find("://");
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

// Maps the errno returned by SpawnDetached to a ShellExecute result, with 0 meaning the spawn
// worked. Any errno not listed gives 0, which is a failure too because it is not above 32.
int CodeOf(int err) {
  switch (err) {
    case 0: return kSuccess;
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM:
    case ETXTBSY: return SE_ERR_ACCESSDENIED;
    case ENOEXEC:
    case ELIBBAD: return int(ERROR_BAD_FORMAT);
    case ENOMEM:
    case E2BIG: return SE_ERR_OOM;
    default: return 0;
  }
}

int OpenWithDesktop(const std::string& target, const std::string& folder) {
  // A headless run opens nothing, whether an opener is installed or not.
  const std::string opener = FindProgram("xdg-open");
  if (HeadlessSkipsOpening(opener.empty() ? "xdg-open" : opener, target)) return kSuccess;
  // Reached only outside a headless run. Otherwise the target is the opener's sole argument, run
  // in Folder, and the spawn's errno is mapped by CodeOf.
  if (opener.empty()) return SE_ERR_NOASSOC;
  return CodeOf(SpawnDetached(opener, {opener, target}, folder));
}

bool StatOf(const std::string& path, struct stat& st) { return stat(path.c_str(), &st) == 0; }

// The program registered for a bare program name under the machine's App Paths, or "".
std::string AppPath(const std::string& program) {
  // A key that cannot be opened gives "". ReadString("") reads the key's unnamed default value.
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program)) return "";
  return reg.ReadString("");
}

// Compares the file name alone and ignores case. A path to the browser holds a slash and is not
// matched here.
bool IsWebBrowser(const std::string& file) { return SameText(file, "iexplore.exe") || SameText(file, "iexplore"); }

}  // namespace

// Does nothing and returns false unless the application's presenter is headless. Then it writes
// the program and parameters that would have been started to stderr, flushing at once so the line
// is out even if the process ends soon after.
bool HeadlessSkipsOpening(const std::string& Program, const std::string& Parameters) {
  if (!Application->Presenter()->Headless()) return false;
  std::fprintf(stderr, "headless run: %s %s not started\n", Program.c_str(), Parameters.c_str());
  std::fflush(stderr);
  return true;
}

HINSTANCE ShellExecute(HWND, const char* lpOperation, const char* lpFile, const char* lpParameters,
                       const char* lpDirectory, int) {
  // A null or empty operation counts as "open", matched without regard to case. Any other verb
  // gets SE_ERR_NOASSOC before the file is looked at.
  if (lpOperation && *lpOperation && !SameText(lpOperation, "open")) return Result(SE_ERR_NOASSOC);
  const std::string file = lpFile ? lpFile : "";
  if (file.empty()) return Result(SE_ERR_FNF);

  std::string folder;
  // The working folder must exist and be a directory, else SE_ERR_PNF. It serves both to resolve
  // relative names and as the spawned program's folder.
  if (lpDirectory && *lpDirectory) {
    folder = NativePath(lpDirectory);
    struct stat st;
    if (!StatOf(folder, st) || !S_ISDIR(st.st_mode)) return Result(SE_ERR_PNF);
  }
  if (IsUrl(file)) return Result(OpenWithDesktop(file, folder));
  if (IsWebBrowser(file)) {
    // For the browser, the address to open is taken from the parameters. With none there is
    // nothing to open, hence SE_ERR_FNF.
    const std::string address = lpParameters ? lpParameters : "";
    return Result(address.empty() ? SE_ERR_FNF : OpenWithDesktop(address, folder));
  }

  std::string path;
  struct stat st;
  // A name without '/' or '\\' is looked up like a program. The order is: the working folder (or
  // "." without one), then the search path, then App Paths; only the last sets registered.
  const bool bare = file.find_first_of("/\\") == std::string::npos;
  bool registered = false;  // found under App Paths
  if (bare) {
    const std::string local = NativePath((folder.empty() ? std::string(".") : folder) + "/" + file);
    if (StatOf(local, st)) {
      path = local;
    } else {
      path = FindProgram(file);
      if (path.empty()) {
        path = AppPath(file);
        registered = !path.empty();
      }
      if (path.empty()) return Result(SE_ERR_FNF);
    }
  } else {
    path = NativePath(file);
    // A relative path that does not exist as given is tried again against the working folder.
    if (path[0] != '/' && !folder.empty() && !StatOf(path, st)) path = NativePath(folder + "/" + file);
    if (!StatOf(path, st)) {
      // Tells a missing folder from a missing file: when the parent part cannot be stat'ed the
      // answer is SE_ERR_PNF. A path like "/x" has its slash at 0, skips this and gives
      // SE_ERR_FNF.
      const size_t slash = path.rfind('/');
      struct stat dir;
      if (slash != std::string::npos && slash > 0 && !StatOf(path.substr(0, slash), dir)) return Result(SE_ERR_PNF);
      return Result(SE_ERR_FNF);
    }
  }
  // Paths from FindProgram or AppPath have not been stat'ed yet, and st must describe the final
  // path for the checks below.
  if (!StatOf(path, st)) return Result(SE_ERR_FNF);
  // Only a regular file with execute permission is run directly. A directory or a document falls
  // through to the desktop opener.
  if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
    const std::string params = lpParameters ? lpParameters : "";
    // The desktop's opener, and a program registered under App Paths (the browser, the
    // spreadsheet program), open what they are given.
    const bool opens = registered || ExtractFileName(path) == "xdg-open";
    if (opens && HeadlessSkipsOpening(path, params)) return Result(kSuccess);
    std::vector<std::string> args{path};
    // Argument zero is the path itself. The parameter string is split into separate arguments,
    // with no shell in between.
    for (auto& a : SplitCommandLineArguments(params)) args.push_back(std::move(a));
    return Result(CodeOf(SpawnDetached(path, args, folder)));
  }
  // A file this process cannot read is answered SE_ERR_ACCESSDENIED instead of being handed to the
  // opener.
  if (access(path.c_str(), R_OK) != 0) return Result(SE_ERR_ACCESSDENIED);
  return Result(OpenWithDesktop(path, folder));
}
