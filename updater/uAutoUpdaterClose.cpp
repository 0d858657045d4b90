// The end of a run: COM server registration, the scripted condition actions, the
// client start, the self-update hand-off and the exit code.
#include "platform/rtl/sysutils.h"
#include "platform/win/process.h"
#include "platform/win/shell.h"
#include "updater/AutoUpdaterUtils.h"
#include "updater/ClientConfiguration.h"
#include "updater/FormSplash.h"
#include "updater/uAutoUpdater.h"

namespace {

// Handed to the first client program on its command line.
const char kClientToken[] = "Qm4TzLw8RkPa2VfYx9HcNe==";

// ShellExecute reports its outcome as an HINSTANCE carrying an integer code; this reads that code
// for the error text.
int ShellResult(HINSTANCE Result) { return int(reinterpret_cast<intptr_t>(Result)); }

}  // namespace

TfrmMainFrame::~TfrmMainFrame() {
  DownloadList.clear();
  // Maps the run's state to the process exit code: usSafeRerun gives 3, and usNothingToDo leaves
  // ExitCode as it was.
  switch (UpdateState) {
    case usSuccess:
      WriteLog("정상 종료");
      ExitCode = 0;
      break;
    case usFailed:
      WriteLog("업데이트 실패에 의한 종료");
      ExitCode = 1;
      break;
    case usUpdaterChanged:
      WriteLog("로더 업데이트에 의한 종료");
      ExitCode = 2;
      break;
    case usSafeRerun:
      WriteLog("업데이트 재실행에 의한 종료");
      ExitCode = 3;
      break;
    default:
      break;
  }
  try {
    // Hands off to the self-updater for a rerun, or for a changed updater only when a new program
    // or configuration waits in the temporary folder; every other end, including a changed updater
    // with nothing there, goes through CloseProcess.
    if (UpdateState == usUpdaterChanged && HasNewLoader()) {
      WriteLog("LaunchSelfUpdater", true);
      LaunchSelfUpdater();
    } else if (UpdateState == usSafeRerun) {
      WriteLog("재실행 LaunchSelfUpdater", true);
      LaunchSelfUpdater();
    } else {
      WriteLog("CloseProcess", true);
      CloseProcess();
    }
  } catch (const std::exception& e) {
    WriteLog(e.what());
  }
  // Released only after the close-time work, which reads ServerConfig.
  ServerConfig.reset();
  Downloader.reset();
  // Clears the application's exception handler only if it is still this form's, leaving any other
  // handler in place.
  if (Application->OnException() == TExceptionEvent(this, &TfrmMainFrame::AppException))
    Application->SetOnException(nullptr);
}

std::string TfrmMainFrame::NewFileInTemp(const std::string& Name) const {
  // Only the file-name part of Name is used, looked up in the temporary folder.
  const std::string path = IncludeTrailingPathDelimiter(ClientConfig->TempDir) + ExtractFileName(Name);
  if (FileExists(path)) return path;
  // The program runs here without the ".exe" under which the list sends it.
  if (ExtractFileExt(path).empty() && FileExists(path + ".exe")) return path + ".exe";
  return "";
}

bool TfrmMainFrame::HasNewLoader() {
  const bool found = DirectoryExists(ClientConfig->TempDir) &&
                     (!NewFileInTemp(ClientConfig->ExeName).empty() || !NewFileInTemp(ClientConfig->ExeIniName).empty());
  // Finding a new loader also lets the updater close without asking.
  if (found) CanCloseSilently = true;
  return found;
}

void TfrmMainFrame::CloseProcess() {
  TClientConfiguration& c = *ClientConfig;
  // Actions that the update already ran are not run a second time.
  if (RunActionsOnClose && !conditionActionsDone_) {
    // Enabling comes first, since ExecuteConditionActions runs only actions whose value starts
    // with 0000.
    EnableConditionActions();
    ExecuteConditionActions();
  }

  // The downloaded list beside the program: a versioned list, or any list after a failed download,
  // is deleted; an unversioned one is kept under the .OLD extension.
  const std::string list = ExpandFileName(ExtractFilePath(c.ExeName) + c.UpdateListName);
  const std::string old = ChangeFileExt(list, ".OLD");
  // The earlier .OLD copy is removed first so the rename has a free name.
  if (FileExists(old)) DeleteFile(old);
  if (FileExists(list) && ServerConfig) {
    if (!ServerConfig->GetVersionInfo().empty() || DownloadFailed) {
      if (!DeleteFile(list)) WriteLogFmt(false, "Failed delete server configuration file [%s]", c.UpdateListName);
    } else {
      RenameFile(list, old);
    }
  }

  // A client that the update started already is not started a second time.
  if (!c.SMMode && !clientStarted_) {
    // A failed run starts the client with its failure parameters when configured to; a run with
    // nothing to do starts it with BizParams only when close actions are on.
    if (UpdateState == usFailed && c.GetIsRunWhenUpdateFail())
      ExecOtherProgram(c.GetRunExeName(), c.GetDefaultParamWhenUpdateFail());
    else if (UpdateState == usNothingToDo && RunActionsOnClose)
      ExecOtherProgram(c.GetRunExeName(), c.BizParams);
  }
  if (c.DebugMode) ForceDirectoriesSafe(ExtractFilePath(c.ExeName) + "_temp");
}

void TfrmMainFrame::LaunchSelfUpdater() {
  TClientConfiguration& c = *ClientConfig;
  const std::string temp = IncludeTrailingPathDelimiter(c.TempDir);

  // What the hand-over takes from the temporary folder is what this run checked: a copy
  // that an earlier run left there is not handed over.
  const auto unchecked = [this](const std::string& Path) {
    if (Checked(Path)) return false;
    WriteLogFmt(false, "The hand-over leaves out \"%s\": this run did not check it against its list line", Path);
    return true;
  };
  const std::string program = temp + ExtractFileName(c.ExeName);
  WriteLogFmt(false, "로더재실행 Loader.exe : [%s]", program);
  // A program copy in the temporary folder that this run did not check is deleted; if none is
  // left, the running program is copied there for the hand-over, unless the protections refuse
  // that path.
  if (const std::string left = NewFileInTemp(c.ExeName); !left.empty() && unchecked(left)) DeleteFile(left);
  if (NewFileInTemp(c.ExeName).empty()) {
    ForceDirectoriesSafe(c.TempDir);
    if (MayHandOver(program, kHandedOverFile)) CopyFile(c.ExeName, program, false);
  }

  const std::string ini = temp + ExtractFileName(c.ExeIniName);
  WriteLogFmt(false, "로더재실행 Loader.ini : [%s]", ini);
  // A copy refused is not left for the self-updater either.
  if (FileExists(ini) &&
      (unchecked(ini) || !MayHandOver(c.ExeIniName, kIniFile) || CopyFile(ini, c.ExeIniName, false)))
    DeleteFile(ini);

  const std::string selfUpdater = ServerConfig ? ServerConfig->GetSelfUpdater() : std::string();
  // With no self-updater named in the list, or none in the temporary folder, nothing is launched,
  // though the program and configuration steps above have already run.
  if (selfUpdater.empty()) return;
  const std::string s = temp + ExtractFileName(selfUpdater);
  if (!FileExists(s)) return;

  // The quoted class name and program path, then each of this run's arguments wrapped as -l:"...",
  // then -l:"-fu:"; e.g. one argument X gives "Class,Path" -l:"X"  -l:"-fu:".
  std::string params = "\"" + Application->ClassName() + "," + c.ExeName + "\" ";
  for (int i = 1; i <= ParamCount(); ++i) params += "-l:\"" + ParamStr(i) + "\" ";
  params += " -l:\"-fu:\" ";
  // Started hidden; the result is only logged and nothing waits for the self-updater.
  const HINSTANCE result = ShellExecute(nullptr, "open", s.c_str(), params.c_str(), nullptr, SW_HIDE);
  WriteLogFmt(false, "LaunchSelfUpdater: %s %s\r\nDir: %s", s, params, ShellExecuteErrorText(ShellResult(result)));
}

bool TfrmMainFrame::MayHandOver(const std::string& Path, unsigned Own) const {
  // Own is masked out so the target's own mark does not refuse it; e.g. writing the configuration
  // with Own kIniFile is still refused if the path is also excluded or checked.
  const std::string why = WhyNotInstalled(Marks(Path) & ~Own);
  if (why.empty()) return true;
  WriteLogFmt(false, "The hand-over leaves \"%s\" as it is: %s", Path, why);
  return false;
}

void TfrmMainFrame::RegistComponents() {
  // No list or no self-registering files does nothing; a listed file missing on disk is skipped.
  TStringList* files = ServerConfig ? ServerConfig->SelfRegFiles() : nullptr;
  for (int i = 0; files && i < files->Count(); ++i) {
    // Each file is tried on its own, so one failed registration does not stop the rest.
    try {
      const std::string file = (*files)[i];
      if (!FileExists(file)) continue;
      RegisterServer(NativePath(file));
      WriteLogFmt(true, "Register service components: %s", file);
    } catch (const std::exception& e) {
      WriteLog(std::string(e.what()) + "RegistComponents");
    }
  }
}

bool TfrmMainFrame::EnableAction(const std::string& Name) {
  TStringList* actions = ServerConfig ? ServerConfig->ScriptActions() : nullptr;
  if (!actions || Name.empty()) return false;
  const int index = actions->IndexOfName(Name);
  if (index < 0) return false;
  const std::string value = actions->ValueFromIndex(index);
  // Only the first four characters are the enable flag; e.g. "1111,x" becomes "0000,x", and a
  // value of four characters or fewer becomes "0000".
  actions->SetValueFromIndex(index, "0000" + (value.size() > 4 ? value.substr(4) : std::string()));
  return true;
}

void TfrmMainFrame::EnableConditionActions() {
  TStringList* conditions = ServerConfig ? ServerConfig->ScriptConditions() : nullptr;
  // Both the conditions and the actions must be present in the list.
  if (!conditions || !ServerConfig->ScriptActions()) return;
  for (int i = 0; i < conditions->Count(); ++i) {
    const std::string when = UpperCase(conditions->Names(i));
    // Condition names are compared in upper case: ALWAYS enables the action named by the value
    // unconditionally, UPDATESUCCESS only after a successful run with a loaded list.
    if (when == "ALWAYS" || (when == "UPDATESUCCESS" && UpdateState == usSuccess && ServerConfigLoaded))
      EnableAction(conditions->ValueFromIndex(i));
  }
}

void TfrmMainFrame::ExecuteConditionActions() {
  TStringList* actions = ServerConfig ? ServerConfig->ScriptActions() : nullptr;
  if (!actions) return;
  // Marked done before any action runs, so CloseProcess does not run them again even if one fails.
  conditionActionsDone_ = true;
  WriteLogFmt(true, "Execute condition actions count: %d", actions->Count());
  for (int i = 0; i < actions->Count(); ++i) {
    const std::string name = actions->Names(i);
    WriteLogFmt(true, "Condition actions name: %s", name);
    const std::string value = actions->ValueFromIndex(i);
    // Only enabled actions run: the value must begin with 0000, and what follows those four
    // characters is split on commas and must give at least three arguments.
    if (value.size() <= 3 || value.compare(0, 4, "0000") != 0) continue;
    TStringList args;
    ExtractStrings(",", " ", value.substr(4), &args);
    if (args.Count() < 3) continue;
    // Only these two action names do anything; any other enabled action is skipped.
    if (SameText(name, "WRITEKEYVALUEFILE")) {
      if (!ActWriteKeyValueFile(args[0], args[1], args[2])) WriteLogFmt(false, "ActWriteKeyValueFile False %s", name);
    } else if (SameText(name, "RUNTO")) {
      Integer number = 0;
      // The third argument counts as true for TRUE in any case or for a nonzero integer.
      const bool third = SameText(Trim(args[2]), "TRUE") || (TryStrToInt(Trim(args[2]), number) && number != 0);
      if (!ActRunTo(args[0], args[1], third)) WriteLogFmt(false, "ActRunTo False %s", name);
    }
  }
}

bool TfrmMainFrame::ActWriteKeyValueFile(const std::string& File, const std::string& Key, const std::string& Value) {
  // NULL in any case, with spaces trimmed, stands for an empty argument, which fails for the file
  // or the key but clears the value.
  const auto orEmpty = [](const std::string& s) { return UpperCase(Trim(s)) == "NULL" ? std::string() : s; };
  const std::string file = orEmpty(File), key = orEmpty(Key), value = orEmpty(Value);
  try {
    std::string text;
    if (file.empty() || key.empty() || !ReadRegularFile(file, text)) return false;
    TStringList lines;
    lines.SetText(text);
    // Only a key already in the file is changed; a missing key fails rather than being added.
    if (lines.IndexOfName(key) < 0) return false;
    lines.SetValues(key, value);
    // Through a new file and a rename: a full disk must not cut the client's settings.
    return ReplaceFileContents(file, lines.Text());
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmMainFrame::ActRunTo(const std::string& Program, const std::string& Params, bool Third) {
  const std::string exe = ClientConfig->ExpandPathMacros(Program);
  // NULL parameters give an empty command line; otherwise the expanded program path is quoted
  // before the parameters.
  const std::string commandLine = UpperCase(Params) == "NULL" ? std::string() : Format("\"%s\" %s", exe, Params);
  // The form stays hidden while the program runs and is shown again on both ways out.
  Hide();
  // Up to three runs, each waiting for the program to end; an exit code of 0 or 27701 counts as
  // success.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int code = ExecuteAndWait(exe, commandLine, SW_SHOWNORMAL, true);
    WriteLogFmt(false, "Code %s %s %d %d", exe, commandLine, code, int(GetLastError()));
    if (code == 0 || code == 27701) {
      Show();
      return true;
    }
  }
  Show();
  return false;
}

bool TfrmMainFrame::ExecOtherProgram(const std::string& Program, const std::string& Params) {
  if (Program.empty() || !FileExists(Program)) return false;
  std::string commandLine;
  bool splash;
  // Program names are matched by substring: one name gets the client token before its parameters
  // and a splash, another a splash only; the parameters are always lowercased.
  if (UpperCase(Program).find("VORANT.EXE") != std::string::npos) {
    commandLine = Format("\"%s\" %s %s", Program, kClientToken, LowerCase(Params));
    splash = true;
  } else {
    commandLine = Format("\"%s\" %s", Program, LowerCase(Params));
    splash = Program.find("KASSEL.EXE") != std::string::npos;
  }
  // The child starts in the program's folder, or in this process's current folder when the path
  // has none.
  const std::string folder = ExtractFileDir(Program);
  STARTUPINFO si;
  PROCESS_INFORMATION pi;

  std::unique_ptr<TSplash> splashForm;
  // The splash is shown and painted before the client starts, with the updater form hidden.
  if (splash) {
    splashForm = std::make_unique<TSplash>(nullptr);
    if (Showing()) Hide();
    splashForm->ImageFolder = ExtractFileDir(ClientConfig->ExeName);
    splashForm->Show();
    splashForm->Repaint();
  }
  if (!CreateProcess(nullptr, commandLine.c_str(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    WriteLogFmt(true, "Failed execute last application \"%s\": [%d]", commandLine, int(GetLastError()));
    if (splashForm) splashForm->Hide();
    return false;
  }
  WriteLogFmt(true, "Succeeded execute last application \"%s\"", commandLine);
  if (splashForm) {
    // Until the client is ready for input, at most about two minutes.
    for (int i = 0; i < 12000; ++i) {
      // WaitForInputIdle returns 0 once the client waits for input; messages are pumped each 10 ms
      // turn so the splash keeps painting.
      const DWORD r = WaitForInputIdle(pi.hProcess, 10);
      Application->ProcessMessages();
      if (r == 0) break;
    }
    splashForm->Hide();
  }
  // The handles are closed without waiting for the client to end.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}
