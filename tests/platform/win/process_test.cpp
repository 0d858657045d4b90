/*
 * Tests the Windows-style process layer on a POSIX system: how command lines are split, how
 * CreateProcess starts, ends and fails, and how ShellExecute runs programs or hands URLs and
 * documents to the desktop opener. A random round trip checks CommandLineToArgv against
 * QuoteArgument, a quoter written separately. The ProcessTest fixture writes a shell script,
 * "recorder", into a temporary bin folder. The script stores its working folder and arguments in
 * record.txt beside itself, and the tests read that file back to see what the child received.
 * TearDown puts PATH and VX_TEST_EXIT back as they were, so a test's changes to them do not reach
 * the next test.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <tuple>

#include "platform/rtl/registry.h"
#include "platform/win/messages.h"
#include "platform/win/shell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/headless_gui.h"
#include "tests/support/loopback.h"
#include "tests/support/script_file.h"
#include "tests/support/wait.h"

namespace {

using Args = std::vector<std::string>;

// The inverse of the splitting rules, written independently: how a Windows program
// quotes one argument for a command line.
std::string QuoteArgument(const std::string& a) {
  // An argument with no space, tab or quote goes through as it is; an empty argument must still be
  // quoted as "" or it would disappear from the line.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string r = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    // Backslashes are held back and counted, because how many to write depends on whether a quote
    // follows them.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Before a quote, 2n+1 backslashes give n backslashes and a literal quote: for a\"b, the one
      // held backslash becomes three, so the result is "a\\\"b".
      r.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes that are not followed by a quote are taken literally, so they are copied
      // unchanged.
      r.append(backslashes, '\\');
    }
    backslashes = 0;
    r += c;
  }
  r.append(backslashes * 2, '\\');
  return r + "\"";
}

// Waits until a file exists with a last line "end" (written by programs that are not
// waited for).
std::string AwaitRecord(const std::string& path) {
  std::string text;
  // The programs here are not waited for, so the file is polled until it ends in "end\n"; because
  // the recorder writes to a temporary file and renames it, a half-written record is never seen.
  const bool ended = vxtest::WaitUntil([&] {
    text = ReadFileBytes(path);
    return text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0;
  });
  // A timeout gives a placeholder text instead of an empty string, so the failing expectation
  // shows that no record arrived.
  return ended ? text : "(no record)";
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The PATH at start is kept so that TearDown can restore it and PutOnPath can prepend to it,
    // which stops repeated calls from piling up folders.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Records its working folder and arguments, then exits with $VX_TEST_EXIT.
    recorder_ = dir_ / "bin/recorder";
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "work");
    // The recorder writes pwd, then each argument in brackets, then "end". An empty argument shows
    // as [], and the exit status comes from VX_TEST_EXIT, 0 when it is unset.
    WriteScript(recorder_,
                "out=\"$(dirname \"$0\")/record.txt\"\n"
                "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo end; } > \"$out.tmp\"\n"
                "mv \"$out.tmp\" \"$out\"\n"
                "exit ${VX_TEST_EXIT:-0}\n");
    // dirname "$0" in the script puts the record next to the recorder, in bin.
    record_ = dir_ / "bin/record.txt";
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("VX_TEST_EXIT");
  }
  void PutOnPath(const std::string& folder) { setenv("PATH", (folder + ":" + oldPath_).c_str(), 1); }

  // Runs a command line to its end; answers the exit code (or -1 when it did not start).
  long Run(const char* app, const std::string& cmd, const char* folder = nullptr) {
    PROCESS_INFORMATION pi;
    STARTUPINFO si;
    // A result of -1 means only that CreateProcess failed; any exit code the child gives is
    // returned as a long.
    if (!CreateProcess(app, cmd.c_str(), nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi)) return -1;
    // If the child takes longer than 10 seconds, the expectation fails and the exit code read
    // afterwards is that of a process still running.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10'000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return long(code);
  }

  TempFolder dir_;
  std::string oldPath_, recorder_, record_;
};

}  // namespace

TEST(CommandLine, ArgumentRules) {
  // Quoted parts may sit anywhere in an argument, and the quotes themselves are removed.
  EXPECT_EQ(SplitCommandLineArguments("\"abc\" d e"), (Args{"abc", "d", "e"}));
  // Backslashes that do not stand before a quote stay literal; the quoted parts of d"e f"g join
  // into the single argument "de fg".
  EXPECT_EQ(SplitCommandLineArguments(R"(a\\b d"e f"g h)"), (Args{R"(a\\b)", "de fg", "h"}));
  // Three backslashes before a quote give one backslash and a literal quote, and the argument goes
  // on.
  EXPECT_EQ(SplitCommandLineArguments(R"(a\\\"b c d)"), (Args{R"(a\"b)", "c", "d"}));
  // Four backslashes before a quote give two backslashes, and that quote opens a quoted part
  // running up to the next quote.
  EXPECT_EQ(SplitCommandLineArguments(R"(a\\\\"b c" d e)"), (Args{R"(a\\b c)", "d", "e"}));
  // Inside quotes, "" gives a literal quote and the quoted part continues, so the rest of the line
  // becomes one argument.
  EXPECT_EQ(SplitCommandLineArguments(R"(a"b"" c d)"), (Args{R"(ab" c d)"}));
  EXPECT_EQ(SplitCommandLineArguments(R"("" x "")"), (Args{"", "x", ""}));
  // A line of blanks alone gives no arguments at all, not one empty argument.
  EXPECT_EQ(SplitCommandLineArguments("  \t "), Args{});
  EXPECT_EQ(SplitCommandLineArguments(R"(C:\dir\ "C:\dir\\" "unclosed x)"),
            (Args{R"(C:\dir\)", R"(C:\dir\)", "unclosed x"}));
  EXPECT_EQ(SplitCommandLineArguments(R"( /s "C:\My Files\a.dll")"), (Args{"/s", R"(C:\My Files\a.dll)"}));
  // A trailing blank after the last argument does not add an empty argument.
  EXPECT_EQ(SplitCommandLineArguments(R"(-l:"-B:/u:kim" -l:"-fu:" )"), (Args{"-l:-B:/u:kim", "-l:-fu:"}));
}

TEST(CommandLine, ProgramNameTakesQuotesWithoutEscapes) {
  // The program name follows other rules: a quoted name ends at the next quote, with no backslash
  // escapes, so its trailing backslash is kept.
  EXPECT_EQ(CommandLineToArgv(R"("C:\Program Files\x\" a b)"), (Args{R"(C:\Program Files\x\)", "a", "b"}));
  EXPECT_EQ(CommandLineToArgv(R"(C:\x\y.exe "p q")"), (Args{R"(C:\x\y.exe)", "p q"}));
  // A leading blank gives an empty program name, and what follows is treated as arguments.
  EXPECT_EQ(CommandLineToArgv(" http://host/page"), (Args{"", "http://host/page"}));
  EXPECT_EQ(CommandLineToArgv(R"("prog)"), (Args{"prog"}));
  // An unquoted program name ends at the first blank and keeps any quote inside it literally.
  EXPECT_EQ(CommandLineToArgv(R"(a"b c)"), (Args{"a\"b", "c"}));
  EXPECT_EQ(CommandLineToArgv(""), Args{});
}

TEST(CommandLine, QuotedArgumentsSurviveTheRoundTrip) {
  // The fixed seed makes every failing line come back on the next run. The alphabet holds two
  // backslashes next to quote, blank and tab, so escaping cases come up often.
  std::mt19937 rng(1234);
  const std::string alphabet = "ab \t\"\\\\x";
  for (int round = 0; round < 2000; ++round) {
    Args argv;
    // Each round has 0 to 4 arguments of 0 to 7 characters, so empty lists and empty arguments are
    // both tested.
    const int count = int(rng() % 5);
    for (int i = 0; i < count; ++i) {
      std::string a;
      const int len = int(rng() % 8);
      for (int j = 0; j < len; ++j) a += alphabet[rng() % alphabet.size()];
      argv.push_back(a);
    }
    // "prog" is left unquoted because the program name does not use QuoteArgument's rules; only
    // the later arguments go through it.
    std::string line = "prog";
    for (auto& a : argv) line += " " + QuoteArgument(a);
    Args expected{"prog"};
    expected.insert(expected.end(), argv.begin(), argv.end());
    ASSERT_EQ(CommandLineToArgv(line), expected) << line;
  }
}

TEST_F(ProcessTest, StartsWithWindowsArgumentsInTheGivenFolderAndGivesTheExitCode) {
  setenv("VX_TEST_EXIT", "3", 1);
  // The line holds a quoted path, a quoted argument with a blank, an escaped quote and an empty
  // "", which the record should show as [b c], [d"e] and [].
  const std::string cmd = "\"" + recorder_ + "\" a \"b c\" d\\\"e \"\"";
  EXPECT_EQ(Run(nullptr, cmd, (dir_ / "work").c_str()), 3);
  EXPECT_EQ(ReadFileBytes(record_), dir_ / "work\n[a]\n[b c]\n[d\"e]\n[]\nend\n");
}

TEST_F(ProcessTest, ApplicationNameAndACommandLineWithoutTheProgram) {
  // When the application is named, the command line leaves the program out. Its leading blank
  // stands for an empty program token, so only the URL reaches the recorder as an argument. With
  // no folder given, the child runs in the test's current folder.
  EXPECT_EQ(Run(recorder_.c_str(), " http://127.0.0.1/page"), 0);
  EXPECT_EQ(ReadFileBytes(record_), std::filesystem::current_path().string() + "\n[http://127.0.0.1/page]\nend\n");
  EXPECT_EQ(Run(recorder_.c_str(), ""), 0);
  EXPECT_EQ(ReadFileBytes(record_), std::filesystem::current_path().string() + "\nend\n");
}

TEST_F(ProcessTest, ProgramsAreFoundByWindowsNamesAndOnPath) {
  // The name is written with backslashes and in different case, and has an .exe suffix, but it
  // should still resolve to the recorder script.
  const std::string windowsName = dir_.Path() + "\\BIN\\Recorder.EXE";
  EXPECT_EQ(Run(nullptr, "\"" + windowsName + "\" x"), 0);
  EXPECT_NE(ReadFileBytes(record_).find("[x]"), std::string::npos);
  PutOnPath(dir_ / "bin");
  // FindProgram searches PATH without regard to case and drops the .exe suffix; it returns an
  // empty string when nothing matches.
  EXPECT_EQ(FindProgram("RECORDER.exe"), recorder_);
  EXPECT_EQ(Run(nullptr, "recorder.exe y"), 0);
  EXPECT_NE(ReadFileBytes(record_).find("[y]"), std::string::npos);
  EXPECT_EQ(FindProgram("no-such-program-here"), "");
}

TEST_F(ProcessTest, StartFailuresGiveWindowsErrors) {
  PROCESS_INFORMATION pi;
  STARTUPINFO si;
  // Each attempt returns the Windows error it produced, or ERROR_SUCCESS after closing the handles
  // of a process that did start.
  auto fails = [&](const char* app, const std::string& cmd, const char* folder) -> DWORD {
    if (CreateProcess(app, cmd.c_str(), nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi)) {
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
      return ERROR_SUCCESS;
    }
    return GetLastError();
  };
  EXPECT_EQ(fails(nullptr, "\"" + (dir_ / "bin/missing") + "\"", nullptr), ERROR_FILE_NOT_FOUND);
  // A missing folder in the path gives a different error from a missing file in a folder that
  // exists.
  EXPECT_EQ(fails(nullptr, "\"" + (dir_ / "nodir/missing") + "\"", nullptr), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(fails(nullptr, "missing-program-xyz", nullptr), ERROR_FILE_NOT_FOUND);
  // A working folder that does not exist fails the start with ERROR_DIRECTORY, even though the
  // program itself is there.
  EXPECT_EQ(fails(recorder_.c_str(), "x", (dir_ / "nodir").c_str()), ERROR_DIRECTORY);
  WriteFileBytes(dir_ / "bin/plain", "#!/bin/sh\nexit 0\n");  // not executable
  EXPECT_EQ(fails((dir_ / "bin/plain").c_str(), "", nullptr), ERROR_ACCESS_DENIED);
  WriteFileBytes(dir_ / "bin/garbage", "not a program\n");
  // This file has its execute bits set but does not hold a program, which gives a format error
  // instead of access denied.
  std::filesystem::permissions(dir_ / "bin/garbage", std::filesystem::perms::owner_all);
  EXPECT_EQ(fails((dir_ / "bin/garbage").c_str(), "", nullptr), ERROR_BAD_EXE_FORMAT);
  // With no application name and an empty command line there is nothing to run, so the call is
  // rejected as an invalid parameter.
  EXPECT_EQ(fails(nullptr, "", nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessTest, RunningTerminatedAndSignalledProcesses) {
  const std::string sleeper = dir_ / "bin/sleeper";
  // Because of exec, the process started is sleep itself, so the SIGTERM below reaches it
  // directly.
  WriteScript(sleeper, "exec sleep 30\n");
  PROCESS_INFORMATION pi;
  STARTUPINFO si;
  ASSERT_TRUE(CreateProcess(sleeper.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, 10'000), 0u);
  // A 20 ms wait that times out shows the process is still running before it is terminated.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 77));
  // The thread handle is signalled too when the process ends.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 10'000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 77u);
  // Terminating a process that has already ended fails.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);

  ASSERT_TRUE(CreateProcess(sleeper.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  kill(pid_t(pi.dwProcessId), SIGTERM);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10'000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // A process ended by a signal reports 128 plus the signal number, as a shell would.
  EXPECT_EQ(code, 128u + SIGTERM);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST_F(ProcessTest, WaitingForAProcessKeepsTheQueueMoving) {
  // The program ends only once the waiting thread has handled a posted message.
  const std::string waiter = dir_ / "bin/waiter";
  const std::string go = dir_ / "go";
  WriteScript(waiter, "while [ ! -e \"$1\" ]; do sleep 0.01; done\nexit 5\n");
  PROCESS_INFORMATION pi;
  STARTUPINFO si;
  const std::string cmd = "waiter \"" + go + "\"";
  ASSERT_TRUE(CreateProcess(waiter.c_str(), cmd.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const DWORD me = GetCurrentThreadId();
  // The message is posted only after 30 ms, so the wait below is already blocked when it arrives.
  std::thread poster([me] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostThreadMessage(me, WM_USER, 0, 0);
  });
  int pumped = 0;
  for (;;) {
    // WAIT_OBJECT_0 + 1 means a message is waiting in the queue. The test drains it and only then
    // creates the go file, so the child can end only if the wait woke up for the message.
    const DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 30'000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    ASSERT_EQ(r, WAIT_OBJECT_0 + 1);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) ++pumped;
    WriteFileBytes(go, "");
  }
  poster.join();
  // Exactly one message was posted, so pumped being 1 shows it was received once and that nothing
  // else arrived.
  EXPECT_EQ(pumped, 1);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST_F(ProcessTest, ChildrenGetNoStrayDescriptorsAndLeaveNoZombies) {
  // The descriptor is opened without O_CLOEXEC. ASSERT_GE 3 makes sure it is not one of the
  // standard descriptors, which children get anyway.
  const int stray = open(dir_.Path().c_str(), O_RDONLY);  // inheritable on purpose
  ASSERT_GE(stray, 3);
  const std::string probe = dir_ / "bin/probe";
  // The probe exits 9 if the descriptor numbered stray is open in its own process.
  WriteScript(probe, "if [ -e /proc/$$/fd/" + std::to_string(stray) + " ]; then exit 9; fi\nexit 0\n");
  EXPECT_EQ(Run(probe.c_str(), ""), 0);
  close(stray);

  PROCESS_INFORMATION pi;
  STARTUPINFO si;
  ASSERT_TRUE(CreateProcess(probe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const pid_t pid = pid_t(pi.dwProcessId);
  CloseHandle(pi.hProcess);  // closed while it may still run
  CloseHandle(pi.hThread);
  siginfo_t ended{};
  // WNOWAIT waits for the child to exit but leaves it uncollected, so it is still a zombie at this
  // point.
  ASSERT_EQ(waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT), 0);  // ended, not collected
  EXPECT_EQ(Run(probe.c_str(), ""), 0);  // any later start collects it
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  // ECHILD shows the pid is no longer a child that can be waited for, so the later start has
  // already collected it.
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, ShellExecuteRunsProgramsWithTheirParametersAndNoShell) {
  // The parameters include shell substitution and a command separator; if a shell ran them, files
  // named pwned and pwned2 would be created in the work folder.
  const std::string params = R"( /s "C:\My Files\a.dll" $(touch pwned) ; touch pwned2)";
  HINSTANCE r = ShellExecute(nullptr, "open", recorder_.c_str(), params.c_str(), (dir_ / "work").c_str(), SW_HIDE);
  // ShellExecute reports success with a value above 32 and failure with an error code of 32 or
  // less.
  EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
  EXPECT_EQ(AwaitRecord(record_),
            dir_ / "work\n[/s]\n[C:\\My Files\\a.dll]\n[$(touch]\n[pwned)]\n[;]\n[touch]\n[pwned2]\nend\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/pwned"));

  PutOnPath(dir_ / "bin");
  // The old record is removed so that AwaitRecord cannot return the previous run's file.
  std::filesystem::remove(record_);
  // A null verb works like "open", and the bare name is found through PATH.
  r = ShellExecute(nullptr, nullptr, "recorder", "x", nullptr, SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
  EXPECT_NE(AwaitRecord(record_).find("[x]"), std::string::npos);
}

TEST_F(ProcessTest, ShellExecuteFailureCodes) {
  auto code = [](const char* verb, const std::string& file, const char* dir) {
    return reinterpret_cast<intptr_t>(ShellExecute(nullptr, verb, file.c_str(), "", dir, SW_HIDE));
  };
  EXPECT_EQ(code("open", dir_ / "bin/missing.exe", nullptr), SE_ERR_FNF);
  EXPECT_EQ(code("open", dir_ / "nodir/missing.exe", nullptr), SE_ERR_PNF);
  EXPECT_EQ(code("open", "no-such-program-xyz", nullptr), SE_ERR_FNF);
  EXPECT_EQ(code("open", "", nullptr), SE_ERR_FNF);
  EXPECT_EQ(code("open", recorder_, (dir_ / "nodir").c_str()), SE_ERR_PNF);
  // The recorder has no handler for the verb "print", which gives SE_ERR_NOASSOC.
  EXPECT_EQ(code("print", recorder_, nullptr), SE_ERR_NOASSOC);
  WriteFileBytes(dir_ / "bin/garbage", "not a program\n");
  std::filesystem::permissions(dir_ / "bin/garbage", std::filesystem::perms::owner_all);
  // A file that does not hold a program gives ERROR_BAD_FORMAT here, not one of the SE_ERR codes.
  EXPECT_EQ(code("open", dir_ / "bin/garbage", nullptr), ERROR_BAD_FORMAT);
  // No desktop opener: on a screen URLs and documents have no association; a headless
  // run opens nothing anyway, and says so.
  setenv("PATH", (dir_ / "work").c_str(), 1);
  // With PATH set to the work folder only, no xdg-open can be found. On a pretend screen the URL
  // and the document then have no association and nothing is printed; headless, the call succeeds
  // and stderr names the full target it did not start.
  WriteFileBytes(dir_ / "work/readme.txt", "text");
  for (const bool headless : {false, true}) {
    Application->SetPresenter(std::unique_ptr<IPresenter>(headless ? new vx::display::THeadlessPresenter
                                                                     : new TPretendDisplay));
    for (const auto& [file, folder, target] : {std::tuple<std::string, std::string, std::string>{
                                                   "http://127.0.0.1/x", "", "http://127.0.0.1/x"},
                                               {"readme.txt", dir_ / "work", dir_ / "work/readme.txt"}}) {
      testing::internal::CaptureStderr();
      const intptr_t got = code("open", file, folder.empty() ? nullptr : folder.c_str());
      EXPECT_TRUE(headless ? got > 32 : got == SE_ERR_NOASSOC) << got;
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                headless ? "headless run: xdg-open " + target + " not started\n" : "") << file;
    }
  }
}

// Every way into the desktop's opener or a program registered to open documents: on a
// screen it opens; headless it is said and answered as done.
TEST_F(ProcessTest, ShellExecuteOpensUrlsAndDocumentsWithTheDesktopOpenerOnlyOnAScreen) {
  const std::string opener = dir_ / "work/xdg-open", sheet = dir_ / "work/sheet", doc = dir_ / "work/Manual.txt";
  // Both scripts append their first argument to opened.txt, so the file shows which program ran
  // and what it was given.
  for (const std::string& program : {opener, sheet}) WriteScript(program, "echo \"$1\" >> '" + dir_ / "opened.txt'\n");
  WriteFileBytes(doc, "text");
  PutOnPath(dir_ / "work");
  // VX_REGISTRY_DIR is set to a folder inside the temporary folder for this scope, before the
  // registry is opened.
  vxtest::ScopedEnv registry("VX_REGISTRY_DIR", (dir_ / "registry").c_str());
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // This App Paths entry maps EXCEL.EXE to the sheet script, which is how "Excel.exe" is found in
  // the table below.
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\EXCEL.EXE", false));
  reg.WriteString("", sheet);
  // Each row gives the file, its parameters, its folder, the command reported in a headless run,
  // and the argument the program should record on a screen. A browser name hands its URL to the
  // opener, and MANUAL.TXT matches Manual.txt in the given folder without regard to case.
  const std::string ways[][5] = {
      {"http://127.0.0.1/?x=1&y=2", "", "", opener + " http://127.0.0.1/?x=1&y=2", "http://127.0.0.1/?x=1&y=2"},
      {"iexplore.exe", "http://127.0.0.1/a b", "", opener + " http://127.0.0.1/a b", "http://127.0.0.1/a b"},
      {"Excel.exe", "\"" + doc + "\"", "", sheet + " \"" + doc + "\"", doc},
      {"MANUAL.TXT", "", dir_ / "work", opener + " " + doc, doc}};
  std::string log;
  for (const auto& [file, params, folder, said, got] : ways)
    for (const bool headless : {true, false}) {
      Application->SetPresenter(std::unique_ptr<IPresenter>(headless ? new vx::display::THeadlessPresenter
                                                                       : new TPretendDisplay));
      testing::internal::CaptureStderr();
      EXPECT_GT(intptr_t(ShellExecute(nullptr, "open", file.c_str(), params.c_str(), folder.c_str(), SW_SHOWNORMAL)),
                32);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), headless ? "headless run: " + said + " not started\n" : "");
      // Only the runs on a screen add to the expected log, so after a headless run opened.txt must
      // still match the earlier entries.
      if (!headless) log += got + "\n";
      EXPECT_TRUE(vxtest::WaitUntil([&] { return ReadFileBytes(dir_ / "opened.txt") == log; })) << file;
    }
}
