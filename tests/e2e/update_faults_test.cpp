// Whole update runs against hostile lists, broken registry stores, odd files on disk, a
// full disk, a server that trickles and nobody at the screen: every run ends, loses
// nothing and says what failed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/rtl/sysutils.h"
#include "tests/e2e/update_fixture.h"
#include "tests/support/script_file.h"

namespace fs = std::filesystem;

namespace {

// Fixture over UpdateRunBase that keeps the list it offers in offered_, so its helpers build on
// one another. OfferForcedSafe resets that list over an installed 1.2.0; AddLine, OfferFast and
// Ini then change it, and each writes the whole list out again. Anything added to the list must
// therefore come after OfferForcedSafe, which discards it otherwise.
class Faults : public UpdateRunBase {
 public:
  using UpdateRunBase::appDll2;
  using UpdateRunBase::inst;
  using UpdateRunBase::Release13;

  // Release 1.3.0 (or these files) offered as a forced safe update over an installed 1.2.0.
  void OfferForcedSafe(std::vector<std::string> files = {}) {
    InstallRelease12();
    offered_.version = "1.3.0";
    // Assigned, not appended. OfferFast clears it again, so a list made fast no longer forces the
    // safe update.
    offered_.install = "ForceSafetyUpdate=1\r\n";
    // Files that are given replace Release13() entirely; they are not added to it.
    offered_.files = files.empty() ? Release13() : std::move(files);
    WriteList(offered_);
  }
  // One more [FILES] line in the offered list.
  void AddLine(const std::string& line) {
    // Every call rewrites the served list, so lines added one after another all appear, in that
    // order.
    offered_.files.push_back(line);
    WriteList(offered_);
  }
  // Data served as Key (below %ROOT%) and offered with release 1.3.0, in the newest fast
  // list when Fast.
  void OfferAt(const std::string& key, const std::string& data, bool fast) {
    // The key uses backslashes, as a list line does, while the server path takes forward slashes:
    // "sub\\loader.ini" is served as "sub/loader.ini".
    inst.Serve(StringReplace(key, "\\", "/", {rfReplaceAll}), data);
    // Comes before the line is added, since OfferForcedSafe resets offered_ and would drop an
    // earlier AddLine.
    OfferForcedSafe();
    const std::string line = vxtest::LoaderInstall::FileLine("%ROOT%\\" + key, data);
    // The fast list then holds this one line under [FILES], while the main list keeps Release13's
    // lines only.
    if (fast) OfferFast("[FILES]\r\n" + line + "\r\n");
    if (!fast) AddLine(line);
  }
  // The offered list as a fast update (the stored type), the newest fast list given.
  void OfferFast(const std::string& list) {
    offered_.install.clear();
    // Points version 1.3.0 at the fast list served as fast/130.ini just below. A later call serves
    // a new fast list at the same place.
    offered_.fast = "1.3.0=/fast/130.ini\r\n";
    WriteList(offered_);
    inst.Serve("fast/130.ini", list);
  }
  // The loader's files may grow to KiB only, as on a disk that is full beyond that.
  void LimitFileSize(int KiB) {
    // Runs the loader through sh. Ignoring SIGXFSZ makes a write past the limit fail with an error
    // the loader can log, instead of killing it. The limit is given in 512-byte blocks, hence KiB
    // * 2, so 200 gives 400. exec then hands the process to the loader with its own arguments.
    inst.prefix = {"sh", "-c", "trap '' XFSZ; ulimit -f " + std::to_string(KiB * 2) + "; exec \"$0\" \"$@\""};
  }
  // The HKEY_CURRENT_USER store file that the runs read and rewrite. Store cases compare its bytes
  // before and after a run.
  std::string Store() const { return inst.Root() + "/registry/HKEY_CURRENT_USER.reg"; }
  // The tree served over HTTPS with this test certificate, fetched through SocketType.
  void OverTls(int SocketType, std::string vxtest::TestPki::*Cert, std::string vxtest::TestPki::*Key) {
    // The certificate and key are picked by member pointers into the shared TestPki, so one helper
    // serves every certificate case.
    inst.ServeTls(vxtest::TestPki::Get().*Cert, vxtest::TestPki::Get().*Key);
    Ini({{"SocketType", std::to_string(SocketType)}});
  }
  void Ini(const std::map<std::string, std::string>& info) {
    // The NoUpdateFiles section written here is always kNoUpdateFiles. HandOver writes its own
    // through inst.WriteIni directly.
    inst.WriteIni(info, kNoUpdateFiles);
    // An offered list names the configuration as it is now.
    const std::string key = "%ROOT%\\Loader.ini";
    // A Loader.ini line is rebuilt from the configuration just written, so its digest and size
    // match the file on disk. Only lines starting with exactly "%ROOT%\\Loader.ini=", case
    // included, are matched.
    for (auto& f : offered_.files)
      if (f.starts_with(key + "=")) f = vxtest::LoaderInstall::FileLine(key, inst.IniText());
    // Before any offer the list is empty and is left unwritten. Unattended calls Ini before
    // OfferForcedSafe, so there only the configuration is written.
    if (!offered_.files.empty()) WriteList(offered_);
  }
  // Runs to its end (within Seconds) with these parameters and script.
  vxtest::RunResult RunToEnd(const std::vector<std::string>& params = {}, const std::vector<std::string>& script = {},
                             double Seconds = 90) {
    // Seconds bounds the run. Cases with slow servers or big cabinets pass 120 or 300.
    const vxtest::RunResult r = inst.Run(params, script, "", Seconds);
    // An EXPECT rather than an ASSERT, so the result is still returned and the caller's checks
    // run. The message tells a time-out from a signal.
    EXPECT_TRUE(r.exited) << (r.timedOut ? "timed out" : "signal " + std::to_string(r.signal));
    return r;
  }

 private:
  List offered_;
};

// Turns ASCII text into little-endian UTF-16 with a byte-order mark: each character becomes two
// bytes, the second zero, so "ab" becomes six bytes. The input must be ASCII for the result to be
// valid UTF-16.
std::string Utf16(const std::string& ascii) {
  std::string out("\xFF\xFE", 2);
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Names each generated test after its case's name field. gtest accepts only letters, digits and
// underscores there, and the case names keep to that.
template <class T>
std::string CaseName(const ::testing::TestParamInfo<T>& info) {
  return info.param.name;
}


// ---------------------------------------------------------------- nobody at the screen

struct TUnattended {
  const char* name;
  std::vector<std::string> script;
  bool failureDialog;  // a failed update with an edition code; else the fast/safe choice
};

// Lets gtest print a case as its name instead of its raw bytes.
void PrintTo(const TUnattended& c, std::ostream* os) { *os << c.name; }

class Unattended : public Faults, public ::testing::WithParamInterface<TUnattended> {};

// Nobody answers in either case: the script is empty, waits for a box that never comes, or ends
// early, and the run must still end within RunToEnd's limit. The failure case sets ProductRES and
// answers app.dll with a 404. The choice case offers 1.3.0 without ForceSafetyUpdate.
TEST_P(Unattended, TheAnswerShownIsTakenAndTheRunEnds) {
  const TUnattended& c = GetParam();
  if (c.failureDialog) {
    Ini({{"ProductRES", "TAVO"}});
    OfferForcedSafe();
    // The forced safe update then fails on app.dll, which brings the failure dialog and exit code
    // 1.
    inst.Server().SetFaults("/bin/app.dll status 404\n");
  } else {
    InstallRelease12();
    inst.SetInstalledVersion("1.2.0", vxtest::TodayYmd(), 1);  // the safe update shows as chosen
    List l;
    l.version = "1.3.0";
    l.files = Release13();
    WriteList(l);
  }
  const vxtest::RunResult r = RunToEnd({}, c.script);
  if (c.failureDialog) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(inst.InstalledString("CurVersion"), "1.2.0");
    // After the failure the application is started with /fail, as recorded in launched.txt.
    EXPECT_EQ(Recorded("launched.txt"), inst.App() + "|/fail\n");
  } else {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(inst.Logged("Nobody answers the choice of the update type: the safe update shown is taken"));
    EXPECT_EQ(inst.InstalledString("CurVersion"), "1.3.0");
    EXPECT_TRUE(Installed("bin/app.dll") == appDll2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unattended,
    ::testing::Values(TUnattended{"ChoiceWithoutScript", {}, false},
                      TUnattended{"ChoiceWhileTheScriptWaitsForABoxThatNeverComes",
                                  {"answer IDYES", "click frmMainFrame.rbFastUpdate"}, false},
                      TUnattended{"FailureDialogWithoutScript", {}, true},
                      TUnattended{"FailureDialogAfterTheScriptsLastLine", {"shot frmMainFrame shot.png"}, true}),
    CaseName<TUnattended>);

// Nothing listens on the free port, so every request fails. A RestartCount of 0 is not taken as no
// attempts but as the default of ten, and 1.2.0 stays installed.
TEST_F(Faults, RestartCountBelowOneTakesTheDefaultAndTheRunEnds) {
  InstallRelease12();
  Ini({{"ServerURL", "http://127.0.0.1:" + std::to_string(vxtest::FreePort()) + "/"}, {"RestartCount", "0"}});
  const vxtest::RunResult r = RunToEnd();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(inst.LoggedContaining("Server URL: "), 10u) << "ten attempts, then the question, declined";
  ExpectRelease12Installed();
}

// Opening a FIFO for reading blocks until a writer comes, so a run that read these two would hang
// until RunToEnd's limit. The run must replace them with regular files instead.
TEST_F(Faults, PipesInTheInstallFolderAreReplacedNotWaitedFor) {
  OfferForcedSafe();
  for (const char* rel : {"Data/plain.dat", "Data/a b.xml"}) {
    // mkfifo fails on an existing path, so the installed file is removed first.
    fs::remove(inst.App(rel));
    ASSERT_EQ(mkfifo(inst.App(rel).c_str(), 0644), 0);
  }
  EXPECT_EQ(RunToEnd().exitCode, 0);
  // (A pipe left in place would hold the reading below, too.)
  ASSERT_TRUE(fs::is_regular_file(inst.App("Data/plain.dat")) && fs::is_regular_file(inst.App("Data/a b.xml")));
  EXPECT_TRUE(Installed("Data/plain.dat") == plain2);
  EXPECT_EQ(Installed("Data/a b.xml"), xml);
}

class PipeAtStart : public Faults, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// A FIFO stands where the log or the configuration is read at start. With the log, the update
// still reaches 1.3.0; with loader.ini, the run ends with 0 and 1.2.0 stays.
TEST_P(PipeAtStart, IsNotOpenedAndTheRunEnds) {
  const auto [file, version] = GetParam();
  OfferForcedSafe();
  fs::remove(inst.App(file));
  ASSERT_EQ(mkfifo(inst.App(file).c_str(), 0644), 0);
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_EQ(inst.InstalledString("CurVersion"), version);
}

INSTANTIATE_TEST_SUITE_P(LogAndConfiguration, PipeAtStart,
                         ::testing::Values(std::pair{"LoaderLog.log", "1.3.0"}, std::pair{"loader.ini", "1.2.0"}));

// ---------------------------------------------------------------- lists and lines refused

using vxtest::TestPki;

// Thirty-two characters, the length of an MD5 in hex, so lines using it are well-formed.
const std::string kAnyMd5(32, '0');
// An HTTP error page served as file content, checking that such a body is never installed as the
// file.
const std::string kBadGateway = "<html><body><h1>502 Bad Gateway</h1></body></html>\r\n";

// Data/escaped.txt, which the server fills with an error page, listed with the MD5 of
// other bytes and Sizes times the page's size; fetched through the transport SocketType.
std::string ErrorPageLine(Faults& t, int Sizes, int SocketType = 0) {
  // Also sets the transport through Ini, which rewrites the offered list. Sizes copies of the
  // page's size follow the digest: 1 gives two value fields, 2 the usual three and 3 four.
  t.Ini({{"SocketType", std::to_string(SocketType)}});
  t.inst.Serve("Data/escaped.txt", kBadGateway);
  std::string line = "%ROOT%\\Data\\escaped.txt=" + kAnyMd5;
  for (int i = 0; i < Sizes; ++i) line += "," + std::to_string(kBadGateway.size());
  return line;
}

struct TRefused {
  const char* name;
  std::function<void(Faults&)> serve;
  std::vector<std::string> params;
  int exitCode;
  const char* logged;
};

void PrintTo(const TRefused& c, std::ostream* os) { *os << c.name; }

// A server on the network path: its certificate names another host, has expired or is
// signed by itself; or it sends the list on to plain http.
std::function<void(Faults&)> OverTls(int SocketType, std::string TestPki::*Cert, std::string TestPki::*Key,
                                     bool ToPlainHttp = false) {
  // Captures the transport and the member pointers by value, since the function runs later, inside
  // each case's test body.
  return [=](Faults& t) {
    t.OverTls(SocketType, Cert, Key);
    if (ToPlainHttp) t.inst.Server().SetFaults("/update.ini redirect " + t.inst.Server().Url("/update.ini") + "\n");
  };
}
// The log texts expected for each certificate fault, the same for both HTTPS transports.
const char kWrongName[] = "SSL: no alternative certificate subject name matches target host name '127.0.0.1'";
const char kExpired[] = "SSL certificate problem: certificate has expired";
const char kSelfSigned[] = "SSL certificate problem: self-signed certificate";

class Refused : public Faults, public ::testing::WithParamInterface<TRefused> {};

TEST_P(Refused, NothingIsWrittenOutsideAndNoVersionRecorded) {
  const TRefused& c = GetParam();
  OfferForcedSafe();
  // Runs after OfferForcedSafe, so lines the hook adds land in the forced-safe list.
  c.serve(*this);
  // One attempt (RestartCount 1), then the retry question, declined.
  const vxtest::RunResult r = RunToEnd(c.params, {"answer IDNO"});
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_GE(inst.LoggedContaining(c.logged), 1u) << c.logged;
  EXPECT_EQ(inst.InstalledString("CurVersion"), "1.2.0") << "nothing to install is no success";
  EXPECT_TRUE(fs::exists(inst.App("bin/app.dll")));
  // Walks the whole test root. An escaped.txt may exist only under the served tree (rfind at 0 is
  // a prefix test), so any copy written elsewhere fails the case.
  for (const auto& e : fs::recursive_directory_iterator(inst.Root())) {
    const bool served = e.path().string().rfind(inst.Srv(), 0) == 0;
    EXPECT_TRUE(served || e.path().filename() != "escaped.txt") << e.path();
  }
}

// In these cases, refusing the whole list, its name or the server ends the run with 0, while a
// refused line or fast list ends it with 1. Every case must leave 1.2.0 recorded.
const TRefused kRefused[] = {
    {"ErrorPageNotStartingWithBang",
     [](Faults& t) { t.inst.WriteList("<html><head><title>502</title></head><body>Bad gateway</body></html>"); },
     {}, 0, "서버의 파일목록이 잘못되었습니다.: no [FILES] section"},
    {"RandomBytes", [](Faults& t) { t.inst.WriteList(RandomBytes(3000, 5)); }, {}, 0, "no [FILES] section"},
    {"ListInUtf16", [](Faults& t) { t.inst.WriteList(Utf16(ReadFileBytes(t.inst.Srv("update.ini")))); }, {}, 0,
     "no [FILES] section"},
    {"ErrorPageAsTheFastList", [](Faults& t) { t.OfferFast("<html><body>Not here</body></html>"); }, {"-FU"}, 1,
     "서버의 빠른 업데이트 파일 목록이 잘못되었습니다. (no [FILES] section)"},
    {"PathWithANul",
     [](Faults& t) { t.AddLine("%ROOT%\\bin\\app.dll" + std::string(1, '\0') + "x=" + kAnyMd5 + ",1,1"); }, {}, 1,
     "holds a control character"},
    {"PathWithAnEscape", [](Faults& t) { t.AddLine("%ROOT%\\bin\\x\x1b.dll=" + kAnyMd5 + ",1,1"); }, {}, 1,
     "holds a control character"},
    {"PathClimbingOutOfRoot", [](Faults& t) { t.AddLine("%ROOT%\\bin\\..\\..\\escaped.txt=" + kAnyMd5 + ",1,1"); }, {},
     1, "climbs out of %ROOT%"},
    {"PathClimbingOutOfSystem", [](Faults& t) { t.AddLine("%SYSTEM%\\..\\..\\escaped.txt=" + kAnyMd5 + ",1,1"); },
     {}, 1, "climbs out of %SYSTEM%"},
    {"AbsolutePath", [](Faults& t) { t.AddLine(t.inst.Root() + "/escaped.txt=" + kAnyMd5 + ",1,1"); }, {}, 1,
     "it is an absolute path"},
    {"ListNameClimbingOut", [](Faults&) {}, {"-LF:../escaped.txt"}, 0, "-LF:../escaped.txt is refused"},
    {"LineOfTwoFields", [](Faults& t) { t.AddLine(ErrorPageLine(t, 1)); }, {}, 1, "it has 2 value fields, not 3"},
    {"FastLineOfFourFields", [](Faults& t) { t.OfferFast("[FILES]\r\n" + ErrorPageLine(t, 3) + "\r\n"); }, {"-FU"},
     1, "it has 4 value fields, not 1 to 3"},
    {"PageOfTheListedSizeOverFrameworkHttp", [](Faults& t) { t.AddLine(ErrorPageLine(t, 2, 0)); }, {}, 1, "MD5 "},
    {"PageOfTheListedSizeOverSocketLibrary", [](Faults& t) { t.AddLine(ErrorPageLine(t, 2, 1)); }, {}, 1, "MD5 "},
    {"PageOfTheListedSizeOverWinInet", [](Faults& t) { t.AddLine(ErrorPageLine(t, 2, 2)); }, {}, 1, "MD5 "},
    {"PageOfTheListedSizeInACabinet",
     [](Faults& t) {
       std::string l = t.inst.ServeCabinet("%ROOT%\\Data\\escaped.txt.cab", "Data/escaped.txt.cab", "escaped.txt",
                                           kBadGateway);
       // ServeCabinet returns a well-formed line for the packed page. Only its digest, the 32
       // characters after '=', is swapped, so the sizes still match and just the MD5 check can
       // refuse the file.
       t.AddLine(l.replace(l.find('=') + 1, 32, kAnyMd5));
     },
     {}, 1, "MD5 "},
    {"WrongNameOverFrameworkHttp", OverTls(0, &TestPki::wrong_host_cert, &TestPki::wrong_host_key), {}, 0, kWrongName},
    {"WrongNameOverWinInet", OverTls(2, &TestPki::wrong_host_cert, &TestPki::wrong_host_key), {}, 0, kWrongName},
    {"ExpiredOverFrameworkHttp", OverTls(0, &TestPki::expired_cert, &TestPki::expired_key), {}, 0, kExpired},
    {"ExpiredOverWinInet", OverTls(2, &TestPki::expired_cert, &TestPki::expired_key), {}, 0, kExpired},
    {"SelfSignedOverFrameworkHttp", OverTls(0, &TestPki::self_signed_cert, &TestPki::self_signed_key), {}, 0,
     kSelfSigned},
    {"SelfSignedOverWinInet", OverTls(2, &TestPki::self_signed_cert, &TestPki::self_signed_key), {}, 0, kSelfSigned},
    // The framework's HTTP client follows no redirect at all; the socket library speaks no HTTPS.
    {"HttpsToHttpOverFrameworkHttp", OverTls(0, &TestPki::server_cert, &TestPki::server_key, true), {}, 0,
     "StatusCode:[302]"},
    {"HttpsToHttpOverWinInet", OverTls(2, &TestPki::server_cert, &TestPki::server_key, true), {}, 0,
     "Redirect refused: the server redirected from https to http://127.0.0.1:"},
    {"HttpsOverSocketLibrary", OverTls(1, &TestPki::server_cert, &TestPki::server_key), {}, 0,
     "Socket library does not support SSL"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(kRefused), CaseName<TRefused>);

// ---------------------------------------------------------------- the registry store

std::string DeepPath() {
  std::string deep;
  // Fifty thousand levels of "k\\", 100000 characters in all.
  for (int i = 0; i < 50000; ++i) deep += "k\\";
  return deep;
}

struct TStore {
  const char* name;
  std::function<void(Faults&)> prepare;
  int exitCode;
  std::vector<std::string> logged;  // one of these
  std::function<void(Faults&, const std::string& before)> check;
};

void PrintTo(const TStore& c, std::ostream* os) { *os << c.name; }

class Stores : public Faults, public ::testing::WithParamInterface<TStore> {};

// Offering app.dll alone keeps the download small enough for StoreOnAFullDisk's file-size limit.
// app.dll must land in every case; only recording the version may fail.
TEST_P(Stores, TheVersionIsRecordedOrTheRunFailsAndNoOtherKeyIsLost) {
  const TStore& c = GetParam();
  // Small files only, so that a limited disk still takes the download.
  inst.Serve("bin/app.dll", appDll2);
  OfferForcedSafe({vxtest::LoaderInstall::FileLine("%ROOT%\\bin\\app.dll", appDll2)});
  c.prepare(*this);
  // Read after prepare, so Unchanged compares against the prepared store, not the installed one.
  const std::string before = ReadFileBytes(Store());
  inst.Install("DETAILLOG.FLAG", "");
  const vxtest::RunResult r = RunToEnd();
  EXPECT_EQ(r.exitCode, c.exitCode);
  // The success message must appear exactly when the run exits with 0.
  EXPECT_EQ(inst.Logged("업데이트 성공"), c.exitCode == 0) << "a failed run said it succeeded";
  size_t logged = 0;
  // Sums over every alternative, since a full disk may be reported as either error.
  for (const auto& text : c.logged) logged += inst.LoggedContaining(text);
  EXPECT_GE(logged, 1u) << c.logged[0];
  EXPECT_TRUE(Installed("bin/app.dll") == appDll2);
  c.check(*this, before);
}

void Unchanged(Faults& t, const std::string& before) { EXPECT_TRUE(ReadFileBytes(t.Store()) == before); }

const TStore kStores[] = {
    {"InstallRegistryOf50000Levels",
     [](Faults& t) {
       const std::string list = ReadFileBytes(t.inst.Srv("update.ini"));
       const std::string key = vxtest::LoaderInstall::kInstallRegistry;
       // Replaces the list's install registry key with a 50000-level key under HKEY_CURRENT_USER.
       // The key cannot be opened, and a store under 64 KiB shows that none of the
       // 100000-character path was written.
       t.inst.WriteList(std::string(list).replace(list.find(key), key.size(), "HKEY_CURRENT_USER\\" + DeepPath()));
     },
     1, {"The version cannot be recorded in the registry: Cannot open the key"},
     [](Faults& t, const std::string&) { EXPECT_LT(fs::file_size(t.Store()), 64u * 1024); }},
    {"SectionOf50000LevelsInTheStore",
     [](Faults& t) {
       const std::string section = "[HKEY_CURRENT_USER\\" + DeepPath() + "]\r\n\"x\"=\"1\"\r\n";
       // The deep section is already in the store. The run records 1.3.0 and must write that
       // section back unchanged.
       WriteFileBytes(t.Store(), ReadFileBytes(t.Store()) + section);
     },
     0, {"사용자 레지스트리에 버전 정보 등록 완료"},
     [](Faults& t, const std::string&) {
       EXPECT_EQ(t.inst.InstalledString("CurVersion"), "1.3.0");
       EXPECT_NE(ReadFileBytes(t.Store()).find(DeepPath() + "]\r\n\"x\"=\"1\""), std::string::npos);
     }},
    {"StoreInUtf16", [](Faults& t) { WriteFileBytes(t.Store(), Utf16(ReadFileBytes(t.Store()))); }, 1,
     {"cannot be read"}, Unchanged},
    {"StoreWithLinesEndedByCrAlone",
     [](Faults& t) {
       // Lines ended by CR alone leave the store unreadable, so the run fails and the store keeps
       // its bytes.
       WriteFileBytes(t.Store(), StringReplace(ReadFileBytes(t.Store()), "\r\n", "\r", {rfReplaceAll}));
     },
     1, {"cannot be read"}, Unchanged},
    {"StoreThatIsALink",
     [](Faults& t) {
       // The store becomes a relative link to data/user.reg. The run must keep the link and write
       // the new version through it.
       fs::rename(t.Store(), t.inst.Root() + "/data/user.reg");
       fs::create_symlink("../data/user.reg", t.Store());
     },
     0, {"사용자 레지스트리에 버전 정보 등록 완료"},
     [](Faults& t, const std::string&) {
       EXPECT_TRUE(fs::is_symlink(t.Store()));
       EXPECT_NE(ReadFileBytes(t.inst.Root() + "/data/user.reg").find("\"CurVersion\"=\"1.3.0\""), std::string::npos);
     }},
    {"StoreOnAFullDisk",
     [](Faults& t) {
       std::string others;
       // Each section is 88 bytes plus its number's digits, 366890 bytes for all 4000. That is
       // well over the 200 KiB (204800-byte) limit set next, so the store cannot be rewritten
       // whole and must stay as it was.
       for (int i = 0; i < 4000; ++i)
         others += "[HKEY_CURRENT_USER\\Software\\Other\\K" + std::to_string(i) + "]\r\n\"V\"=\"" +
                   std::string(40, 'v') + "\"\r\n\r\n";
       WriteFileBytes(t.Store(), ReadFileBytes(t.Store()) + others);
       t.LimitFileSize(200);
     },
     1, {"No space left on device", "File too large"}, Unchanged},
};

INSTANTIATE_TEST_SUITE_P(Cases, Stores, ::testing::ValuesIn(kStores), CaseName<TStore>);

// ---------------------------------------------------------------- files on disk

TEST_F(Faults, AMissingFileIsFetchedAlsoWhenItsSizeIsUnknown) {
  const std::string fresh = "new in 1.3.0\r\n";
  inst.Serve("Data/new.txt", fresh);
  auto files = Release13();
  // Both sizes are -1, unknown. A file not installed at all must still be fetched.
  files.push_back("%ROOT%\\Data\\new.txt=" + vxtest::Md5Hex(fresh) + ",-1,-1");
  OfferForcedSafe(files);
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_EQ(Installed("Data/new.txt"), fresh);
}

struct TUnsized {
  const char* name;
  const char* fault;  // for the file the fast list names without a size
  int exitCode;
};

void PrintTo(const TUnsized& c, std::ostream* os) { *os << c.name; }

class Unsized : public Faults, public ::testing::WithParamInterface<TUnsized> {};

// The fast list names app.dll by its MD5 alone. The server fault swaps or cuts the body, and the
// digest alone must then reject it: app.dll and the version stay, and the mismatch is logged once.
TEST_P(Unsized, AFileWithoutASizeMustHaveItsMd5) {
  const TUnsized& c = GetParam();
  OfferForcedSafe();
  OfferFast("[FILES]\r\n%ROOT%\\bin\\app.dll=" + vxtest::Md5Hex(appDll2) + "\r\n");
  // An empty fault string leaves the server serving normally.
  inst.Server().SetFaults(c.fault);
  EXPECT_EQ(RunToEnd({"-FU"}).exitCode, c.exitCode);
  EXPECT_TRUE(Installed("bin/app.dll") == (c.exitCode == 0 ? appDll2 : appDll));
  EXPECT_EQ(inst.InstalledString("CurVersion"), c.exitCode == 0 ? "1.3.0" : "1.2.0");
  EXPECT_EQ(inst.LoggedContaining("differs from the list's " + vxtest::Md5Hex(appDll2)), c.exitCode == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Unsized,
                         ::testing::Values(TUnsized{"TheFile", "", 0},
                                           TUnsized{"AnErrorPageInItsPlace", "/bin/app.dll html\n", 1},
                                           TUnsized{"ABodyCutByTheClose", "/bin/app.dll close 5000\n", 1}),
                         CaseName<TUnsized>);

class NoFastRecord : public Faults, public ::testing::WithParamInterface<const char*> {};

// Whatever the fast section holds (nothing, only an older version, or a 1.3.0 list whose [FILES]
// is empty), no fast list names a file for 1.3.0. The shown fast update is done as a safe one and
// installs 1.3.0, while the stored UpdateType stays 0.
TEST_P(NoFastRecord, MakesTheFastUpdateShownASafeOne) {
  InstallRelease12();  // the fast update shows as chosen, and nobody answers
  WriteList({.version = "1.3.0", .install = {}, .files = Release13(), .fast = GetParam(), .more = {}});
  inst.Serve("fast/130.ini", "[FILES]\r\n");
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_TRUE(inst.Logged("The fast update lists name no file for version 1.3.0: a safe update is done instead"));
  EXPECT_TRUE(Installed("bin/app.dll") == appDll2);
  EXPECT_EQ(inst.InstalledString("CurVersion"), "1.3.0");
  EXPECT_EQ(inst.InstalledInteger("UpdateType"), 0) << "the choice stays the fast update";
}

INSTANTIATE_TEST_SUITE_P(FastUpdateSections, NoFastRecord,
                         ::testing::Values("", "1.2.0=/fast/120.ini\r\n", "1.3.0=/fast/130.ini\r\n"));

TEST_F(Faults, ScratchThatAKilledRunLeftIsRemovedByTheNextRun) {
  // Made by a process that has ended (no process number reaches 999999999).
  const std::string hex = "~999999999-0123456789abcdef";
  OfferForcedSafe();
  // Another title's updater at work on a listed file here: this process.
  const std::string live = CreateUniqueName(inst.App("bin/app.dll"), ".part", false);
  ASSERT_FALSE(live.empty());
  // The first seven must go: leftovers of process 999999999 next to listed files, the list, the
  // fast list, inside a cabinet's unpack folder and beside the registry store.
  const std::pair<std::string, bool> entries[] = {  // below the root; removed
      {"app/bin/app.dll" + hex + ".part", true}, {"app/bin/big.dll.cab" + hex + ".unpack/res/big.dll", true},
      {"app/update.ini" + hex + ".part", true}, {"app/_Temp/130.ini" + hex + ".part", true},
      {"app/bin/app.dll" + hex + ".copy", true}, {"app/Data/keep.cfg" + hex + ".new", true},
      {"registry/HKEY_CURRENT_USER.reg.999999999.tmp", true},
      // A live process's, of a file the run does not work on, of another shape.
      {"registry/HKEY_CURRENT_USER.reg." + std::to_string(getpid()) + ".tmp", false},
      {live.substr(inst.Root().size() + 1), false},
      {"app/bin/app.dll~" + std::to_string(getpid()) + "-0123456789abcdef.new", false},
      {"app/Data/notes.txt" + hex + ".part", false}, {"app/bin/app.dll~0123456789abcdef.part", false},
      {"app/bin/app.dll~999999999-0123456789abcde.part", false}, {"data/outside/kept.txt", false}};
  for (const auto& [path, removed] : entries) cabtest::WriteFile(inst.Root() + "/" + path, "left");
  // A link inside the stale unpack folder points to data/outside. Removing the folder must take
  // the link only, so data/outside/kept.txt survives.
  fs::create_symlink(inst.Root() + "/data/outside", inst.App("bin/big.dll.cab" + hex + ".unpack/res/link"));
  EXPECT_EQ(RunToEnd().exitCode, 0);
  // Each path must exist exactly when it was not to be removed.
  for (const auto& [path, removed] : entries) EXPECT_NE(fs::exists(inst.Root() + "/" + path), removed) << path;
}

TEST_F(Faults, FilesNamedLikeScratchFilesAreLeftAlone) {
  // Names that scratch files once had, and that anybody may give a file or a folder.
  inst.Install("bin/app.dll.part", "notes of a person");
  inst.Install("Data/plain.dat.part", "more notes");
  inst.Install("bin/big.dll.cab.unpack/inside.txt", "a folder of a person");
  const std::string big2 = cabtest::TestBytes(1 << 20, 9, true);
  auto files = Release13();
  // files[1] becomes a 1 MiB big.dll packed in a cabinet, so the run makes its own scratch files
  // beside these look-alikes.
  files[1] = inst.ServeCabinet("%ROOT%\\bin\\big.dll.cab", "bin/big.dll.cab", "big.dll", big2);
  OfferForcedSafe(files);
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_TRUE(Installed("bin/big.dll") == big2);
  EXPECT_EQ(Installed("bin/app.dll.part"), "notes of a person");
  EXPECT_EQ(Installed("Data/plain.dat.part"), "more notes");
  EXPECT_EQ(Installed("bin/big.dll.cab.unpack/inside.txt"), "a folder of a person");
  // Nothing of the run is left behind.
  std::vector<std::string> left;
  // The listing of bin and Data must equal exactly these names. Any file the run left there,
  // scratch included, fails the test.
  for (const char* dir : {"bin", "Data"})
    for (const auto& e : fs::directory_iterator(inst.App(dir))) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a b.xml", "app.dll", "app.dll.part", "big.dll", "big.dll.cab.unpack",
                                            "keep.cfg", "plain.dat", "plain.dat.part"}));
}

TEST_F(Faults, ACabinetAppliedInPartIsAppliedAgainByTheNextRun) {
  // x.dll comes packed with two more files; one of them cannot be put in place at first.
  const std::string x = RandomBytes(20000, 31), dat = RandomBytes(3000, 32), txt = "notes\r\n";
  TempFolder pack;
  cabtest::SetLayout layout;
  layout.typeCompress = 1;
  cabtest::WriteCabinetSet(pack.Path(), {"x.cab"}, {{"x.dll", x}, {"x.dat", dat}, {"sub\\y.txt", txt}}, layout);
  const std::string cab = ReadFileBytes(pack / "x.cab");
  inst.Serve("lib/x.dll.cab", cab);
  auto files = Release13();
  // The cabinet is listed with the MD5 and size of x.dll unpacked, then the cabinet's own size.
  files.push_back("%ROOT%\\lib\\x.dll.cab=" + vxtest::Md5Hex(x) + "," + std::to_string(x.size()) + "," +
                  std::to_string(cab.size()));
  OfferForcedSafe(files);
  // Installing a file inside lib/x.dat makes x.dat a folder, so the packed x.dat cannot be put in
  // its place.
  inst.Install("lib/x.dat/in the way", "");

  // The run fails and keeps 1.2.0, and x.dll is not in place either.
  EXPECT_EQ(RunToEnd().exitCode, 1);
  EXPECT_FALSE(fs::exists(inst.App("lib/x.dll"))) << "the file the list names comes last";
  EXPECT_EQ(inst.LoggedContaining("x.dat [Is a directory]"), 1u);
  EXPECT_EQ(inst.InstalledString("CurVersion"), "1.2.0");

  // With the obstacle gone, the next run applies the whole cabinet, sub\\y.txt landing as
  // lib/sub/y.txt.
  fs::remove_all(inst.App("lib/x.dat"));
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_TRUE(Installed("lib/x.dll") == x);
  EXPECT_TRUE(Installed("lib/x.dat") == dat);
  EXPECT_EQ(Installed("lib/sub/y.txt"), txt);
  EXPECT_EQ(inst.InstalledString("CurVersion"), "1.3.0");
}

TEST_F(Faults, TheClientsSettingsSurviveAFullDisk) {
  std::string settings = "Mode=old\r\nUser=x\r\n";
  // Each of the 6000 lines is 50 bytes plus its number's digits; with the first two lines that
  // makes 322908 bytes. That is above the 200 KiB limit set below, so any rewrite of settings.txt
  // would be cut short.
  for (int i = 0; i < 6000; ++i) settings += "Setting" + std::to_string(i) + "=" + std::string(40, 's') + "\r\n";
  inst.Install("settings.txt", settings);
  const std::string xml2 = "<?xml version=\"1.0\"?>\r\n<config mode=\"newer\"/>\r\n";
  inst.Serve("Data/a b.xml", xml2);
  OfferForcedSafe({vxtest::LoaderInstall::FileLine("%ROOT%\\Data\\a b.xml", xml2)});
  LimitFileSize(200);
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_EQ(Installed("Data/a b.xml"), xml2);
  EXPECT_TRUE(Installed("settings.txt") == settings) << "cut by the full disk";
  // The settings write is logged as failed, yet the run ends with 0 and the file keeps every byte.
  EXPECT_TRUE(inst.Logged("ActWriteKeyValueFile False WRITEKEYVALUEFILE"));
}

// x.dll packed into Folder with More (or Many entries of a byte, each declaring Declared
// bytes) and listed with Listed bytes (and another MD5, or the cabinet less its last Cut
// bytes): the file fails or an entry is skipped, said once (Logged); Kept stays as it
// was, else the other entries come as x.dll does. A Line is listed below %ROOT%, where
// "Via" links to the install folder; Fast offers all lines as a fast list.
struct TPacked {
  const char *name, *folder;
  std::vector<cabtest::Entry> more;
  int exitCode;
  const char *logged, *kept = "";
  int64_t listed = 20000, many = 0, declared = -1;
  const char* line = "";
  bool fast = false;
  const char* md5 = "";
  size_t cut = 0;
};
void PrintTo(const TPacked& c, std::ostream* os) { *os << c.name; }
class Packed : public Faults, public ::testing::WithParamInterface<TPacked> {};

TEST_P(Packed, EntriesAreHeldToTheRulesOfAListedFile) {
  const TPacked& c = GetParam();
  // A kept file that is missing is installed first, and its bytes are read so the test can tell
  // whether the run touched it.
  if (*c.kept && !fs::exists(inst.App(c.kept))) inst.Install(c.kept, "installed before");
  const std::string x = RandomBytes(20000, 31), kept = *c.kept ? Installed(c.kept) : "", at = c.folder;
  std::vector<cabtest::Entry> entries{{"x.dll", x}};
  entries.insert(entries.end(), c.more.begin(), c.more.end());
  // Many one-byte entries, m\\0, m\\1 and on, each declaring Declared bytes in the cabinet.
  for (int i = 0; i < c.many; ++i) entries.push_back({.name = "m\\" + std::to_string(i), .data = "m", .declaredSize = c.declared});
  TempFolder pack;
  std::string cab = ReadFileBytes(cabtest::WriteCabinetSet(pack.Path(), {"x.cab"}, entries, {})[0]);
  // Drops the last Cut bytes. The cabinet is listed with the cut size, so only unpacking can
  // notice.
  cab.resize(cab.size() - c.cut);
  inst.Serve(at + "x.dll.cab", cab);
  // Via links to the install folder itself, so Via\\Data\\keep.cfg reaches Data/keep.cfg by
  // another path.
  fs::create_directory_symlink(".", inst.App("Via"));
  OfferForcedSafe();
  if (*c.line) AddLine(vxtest::LoaderInstall::FileLine("%ROOT%\\" + std::string(c.line), "packed"));
  // The listed size is Listed; its default of 20000 is x.dll's real size, while
  // TheListedFileOfAnotherSize lists 15.
  AddLine("%ROOT%\\" + at + "x.dll.cab=" + (*c.md5 ? c.md5 : vxtest::Md5Hex(x)) + "," + std::to_string(c.listed) + "," +
          std::to_string(cab.size()));
  // The fast list is the whole main list. Loader.ini is served with the current configuration so
  // its line can be fetched.
  if (c.fast) { inst.Serve("Loader.ini", inst.IniText()); OfferFast(ReadFileBytes(inst.Srv("update.ini"))); }
  // Up to 300 s, since some cases pack 65000 entries.
  EXPECT_EQ(RunToEnd(c.fast ? std::vector<std::string>{"-FU"} : std::vector<std::string>{}, {}, 300).exitCode, c.exitCode);
  EXPECT_EQ(inst.LoggedContaining(c.logged), 1u) << c.logged;
  EXPECT_TRUE(!*c.kept || Installed(c.kept) == kept) << c.kept;
  for (size_t i = 0; i < entries.size(); ++i) {  // x.dll first
    const std::string rel = at + StringReplace(entries[i].name, "\\", "/", {rfReplaceAll});
    // On success with a kept file only x.dll, the first entry, is checked; on failure only the
    // kept file is skipped. Every other entry must exist exactly when the run succeeded.
    if (*c.kept && (c.exitCode == 0 ? i > 0 : rel == c.kept)) continue;
    ASSERT_EQ(fs::exists(inst.App(rel)), !c.exitCode) << rel;
  }
}

// MoreThanItsDiskHolds declares 65000 × 4294967295 bytes, about 2.8 × 10^14, and must fail on free
// space, while the same entries with the default declaration install. Control characters show as
// '?' in the logged names.
const TPacked kPacked[] = {
    {"AnExcludedFile", "Data/", {{"keep.cfg", "packed"}}, 0, "is not installed: [NoUpdateFiles]", "Data/keep.cfg"},
    {"TheProgram", "", {{"loader", "packed"}}, 0, "is not installed: it is the updater's own", "loader"},
    {"TheProgramByItsListedName", "", {{"LOADER.EXE", "packed"}}, 0, "updater's own", "loader"},
    {"TheConfiguration", "", {{"Loader.INI", "packed"}}, 0, "updater's own", "loader.ini"},
    {"AnExcludedFileByExe", "", {{"Data\\keep.cfg.exe", "packed"}}, 0, "is not installed: [NoUpdateFiles]", "Data/keep.cfg"},
    {"AnExcludedFileByALink", "", {{"Via\\Data\\keep.cfg", "packed"}}, 0, "is not installed: [NoUpdateFiles]", "Data/keep.cfg"},
    {"TheConfigurationByExe", "", {{"Loader.ini.exe", "packed"}}, 0, "updater's own", "loader.ini"},
    {"TheProgramByALinkAndExe", "", {{"Via\\Loader.exe", "packed"}}, 0, "updater's own", "loader"},
    {"AnExcludedFileThatAMacroNames", "", {{"Data\\mine.cfg", "packed"}}, 0, "is not installed: [NoUpdateFiles]", "Data/mine.cfg"},
    {"ANameThatOnlyLooksExcluded", "Data/", {{"keep.cfg2", "packed"}}, 0, "정상 종료"},
    {"AListedExcludedFileByExe", "", {}, 0, "keep.cfg.exe\" is skipped: [NoUpdateFiles]", "Data/keep.cfg", 20000, 0, -1, "Data\\keep.cfg.exe"},
    {"AListedExcludedFileByCaseAndClimb", "", {}, 0, "Keep.cfg\" is skipped: [NoUpdateFiles]", "Data/keep.cfg", 20000, 0, -1, "bin/../DATA\\Keep.cfg"},
    {"AListedExcludedFileByALink", "", {}, 0, ".\\keep.cfg\" is skipped: [NoUpdateFiles]", "Data/keep.cfg", 20000, 0, -1, "Via\\Data\\.\\keep.cfg"},
    {"AListedConfigurationByExe", "", {}, 0, "Loader.ini.exe\" is skipped: it is the updater's own", "loader.ini", 20000, 0, -1, "Loader.ini.exe"},
    {"AFastListedConfigurationByExe", "", {}, 0, "Loader.ini.exe\" is skipped: it is the updater's own", "loader.ini", 20000, 0, -1, "Loader.ini.exe", true},
    {"ANameWithAnEscapeFirst", "", {{"\x1b[2Jy.txt", "packed"}}, 1, "\"?[2Jy.txt\" is refused: it holds a control character"},
    {"ANameWithANewlineLast", "", {{"y.txt\n", "packed"}}, 1, "\"y.txt?\" is refused: it holds a control character"},
    {"ANameOfAControlCharacterAlone", "", {{"\x01", "packed"}}, 1, "\"?\" is refused: it holds a control character"},
    {"ANameWithALeadingBlank", "", {{" y.txt", "packed"}}, 1, "\" y.txt\" is refused: it begins or ends with a blank"},
    {"ANameWithATrailingBlank", "", {{"y.txt ", "packed"}}, 1, "\"y.txt \" is refused: it begins or ends with a blank"},
    {"ANameWithANewline", "", {{"x\ny.txt", "packed"}}, 1, "\"x?y.txt\" is refused: it holds a control character"},
    {"ANameWithAnEscape", "", {{"x\x1b[2J.txt", "packed"}}, 1, "is refused: it holds a control character"},
    {"TheListedFileOfAnotherSize", "", {}, 1, "the cabinet declares 20000 bytes for x.dll, the list 15", "", 15},
    {"TheListedFileOfAnotherDigest", "Data/", {{"new.txt", "packed"}, {"old.txt", "packed"}}, 1, "differs from the list's", "Data/old.txt", 20000, 0, -1, "", false, "0123456789abcdef0123456789abcdef"},
    {"ACabinetCutAfterItsListedFile", "Data/", {{"new.txt", "packed"}, {"old.txt", "packed"}, {"tail.bin", RandomBytes(70000, 32)}}, 1, "압축 푸는 중에 오류", "Data/old.txt", 20000, 0, -1, "", false, "", 100},
    {"MoreThanItsDiskHolds", "", {}, 1, " free on its disk", "", 20000, 65000, 0xFFFFFFFF},
    {"OfSixtyFiveThousandEntries", "", {}, 0, "정상 종료", "", 20000, 65000}};
INSTANTIATE_TEST_SUITE_P(Cases, Packed, ::testing::ValuesIn(kPacked), CaseName<TPacked>);

// The program by the name it has here goes to the self-updater, as by its listed name.
class ProgramByItsName : public Faults, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramByItsName, IsHandedOverInTheSafeAndTheFastUpdate) {
  // Loader is offered by the name it has here instead of Loader.exe. The run ends with 2, leaving
  // the installed loader alone and the new bytes in _Temp/Loader for the self-updater.
  const std::string loader = Installed("loader"), next = loader + "; the next release";
  inst.Serve("Loader", next);
  auto files = Release13();
  files[5] = vxtest::LoaderInstall::FileLine("%ROOT%\\Loader", next);  // in place of Loader.exe
  OfferForcedSafe(files);
  if (GetParam()) OfferFast("[FILES]\r\n" + files[5] + "\r\n");
  EXPECT_EQ(RunToEnd(GetParam() ? std::vector<std::string>{"-FU"} : std::vector<std::string>{}).exitCode, 2);
  EXPECT_TRUE(Installed("loader") == loader && ReadFileBytes(inst.App("_Temp/Loader")) == next);
}
INSTANTIATE_TEST_SUITE_P(SafeThenFast, ProgramByItsName, ::testing::Bool());

// What the hand-over to the self-updater would put in the place of a file is held to
// the rules of a direct install; the updater's own files are theirs at their own place
// only. Each run offers release 1.3.0 with Offer (the configuration is excluded when
// Excluded, else the update is a fast one); the configuration stays as it was, and Has
// is installed with the other program's settings.
const char kOthers[] = "the settings of another program\r\n";
struct THandOver {
  const char* name;
  bool excluded;
  std::function<void(Faults&)> offer;
  int exitCode;
  const char* logged;
  const char* has = "";
};
void PrintTo(const THandOver& c, std::ostream* os) { *os << c.name; }
class HandOver : public Faults, public ::testing::WithParamInterface<THandOver> {};

TEST_P(HandOver, NeverPutsAFileWhereADirectInstallMayNot) {
  const THandOver& c = GetParam();
  // Excluding the configuration adds it as entry 3 of the default NoUpdateFiles.
  if (c.excluded) inst.WriteIni({}, std::string(kNoUpdateFiles) + "3=Loader.ini\r\n");
  // Taken before the offer and compared after the run: the configuration must keep every byte.
  const std::string ini = inst.IniText();
  c.offer(*this);
  EXPECT_EQ(RunToEnd(c.excluded ? std::vector<std::string>{} : std::vector<std::string>{"-FU"}).exitCode, c.exitCode);
  EXPECT_EQ(inst.IniText(), ini);
  EXPECT_EQ(inst.LoggedContaining(c.logged), 1u) << c.logged;
  EXPECT_TRUE(!*c.has || Installed(c.has) == kOthers) << c.has;
}

const THandOver kHandOver[] = {
    {"AnEntryOfTheSelfUpdatersCabinet", true,
     [](Faults& t) {
       TempFolder pack;
       // The self-updater's cabinet packs qx.exe with a loader.ini holding another program's
       // settings. The hand-over must not put that file over the configuration, and the run ends
       // with 2.
       const std::string qx = "#!/bin/sh\n";
       const std::string cab = ReadFileBytes(
           cabtest::WriteCabinetSet(pack.Path(), {"qx.cab"}, {{"qx.exe", qx}, {"loader.ini", kOthers}}, {})[0]);
       t.inst.Serve("qx.exe.cab", cab);
       t.OfferForcedSafe();
       t.AddLine("%ROOT%\\qx.exe.cab=" + vxtest::Md5Hex(qx) + "," + std::to_string(qx.size()) + "," +
                 std::to_string(cab.size()));
     },
     2, "is not installed: the hand-over puts it in the place of the updater's own"},
    {"ALeftoverCopyOfAnExcludedConfiguration", true,
     [](Faults& t) {
       // A loader.ini of another program is already waiting in _Temp when the loader's next
       // release is handed over. The log must say what the hand-over leaves.
       t.inst.Install("_Temp/loader.ini", kOthers);
       const std::string next = ReadFileBytes(t.inst.App("loader")) + "; the next release";
       t.inst.Serve("Loader.exe", next);
       auto files = t.Release13();
       files[5] = vxtest::LoaderInstall::FileLine("%ROOT%\\Loader.exe", next);
       t.OfferForcedSafe(files);
     },
     2, "The hand-over leaves"},
    {"AnExcludedNameInASubfolderInTheSafeUpdate", true, [](Faults& t) { t.OfferAt("sub\\loader.ini", kOthers, false); },
     0, "정상 종료", "sub/loader.ini"},
    {"TheNameInASubfolderInTheFastUpdate", false, [](Faults& t) { t.OfferAt("sub\\loader.ini", kOthers, true); }, 0,
     "정상 종료", "sub/loader.ini"},
    {"AFetchThatFailedOnceInTheFastUpdate", false,
     [](Faults& t) {
       // In a fast update of the configuration itself, the first fetch of Loader.ini gets a 404.
       // The run fails with 1 and the configuration stays.
       t.inst.Server().SetFaults("/Loader.ini status 404 once\n");
       t.OfferAt("Loader.ini", t.inst.IniText() + "; the next release\r\n", true);
     },
     1, "StatusCode:[404]"}};
INSTANTIATE_TEST_SUITE_P(Cases, HandOver, ::testing::ValuesIn(kHandOver), CaseName<THandOver>);

// What the link leads to is small (the lines would go on at its end) or over the log's
// limit (it would be emptied).
class LogThatIsALink : public Faults, public ::testing::WithParamInterface<size_t> {};

TEST_P(LogThatIsALink, IsStartedAnewAndWhatItLedToIsLeftAlone) {
  // The log starts as a link to a file of 100 bytes or 1100 KiB. The run must replace the link
  // with a log of its own and leave the linked file byte for byte.
  const std::string other = std::string(GetParam(), 'o');
  WriteFileBytes(inst.Root() + "/data/kept.txt", other);
  fs::create_symlink(inst.Root() + "/data/kept.txt", inst.App("LoaderLog.log"));
  InstallRelease12();
  List l;
  l.files = Release12();
  WriteList(l);
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_TRUE(ReadFileBytes(inst.Root() + "/data/kept.txt") == other);
  EXPECT_FALSE(fs::is_symlink(inst.App("LoaderLog.log")));
  // The new log holds the run's own lines, the server URL among them.
  EXPECT_TRUE(inst.Logged("Server URL: " + inst.ServerUrl() + "update.ini"));
}

// 100 bytes, and 1126400 bytes.
INSTANTIATE_TEST_SUITE_P(TargetSizes, LogThatIsALink, ::testing::Values(100, 1100 * 1024));

// ---------------------------------------------------------------- what failed, said so

class FullDisk : public Faults, public ::testing::WithParamInterface<int> {};

TEST_P(FullDisk, DuringADownloadIsSaidAndFailsTheRun) {
  Ini({{"SocketType", std::to_string(GetParam())}});
  // A 600 KiB huge.dat and a 1 MiB big.dll cabinet under a 400 KiB file limit. Three failure lines
  // are each logged once, huge.dat leaves nothing behind, app.dll still lands and the version
  // stays 1.2.0.
  const std::string huge = RandomBytes(600 * 1024, 41);
  inst.Serve("Data/huge.dat", huge);
  auto files = Release13();
  files.push_back(vxtest::LoaderInstall::FileLine("%ROOT%\\Data\\huge.dat", huge));
  const std::string big2 = cabtest::TestBytes(1 << 20, 9, true);
  files[1] = inst.ServeCabinet("%ROOT%\\bin\\big.dll.cab", "bin/big.dll.cab", "big.dll", big2);
  OfferForcedSafe(files);
  LimitFileSize(400);
  EXPECT_EQ(RunToEnd().exitCode, 1);
  const auto log = ::testing::PrintToString(inst.LogMessages());
  EXPECT_EQ(inst.LoggedContaining("Failure writing to target file [0x0008].\r\nFile too large"), 1u) << log;
  EXPECT_EQ(inst.LoggedContaining("Cannot write"), 1u) << log;
  EXPECT_EQ(inst.LoggedContaining("huge.dat\": Stream write error: File too large"), 1u) << log;
  // No log line may quote an HTTP 200 status.
  EXPECT_EQ(inst.LoggedContaining("StatusCode:[200]"), 0u);
  EXPECT_FALSE(fs::exists(inst.App("Data/huge.dat")));
  EXPECT_TRUE(Installed("bin/app.dll") == appDll2) << "the other files still come";
  EXPECT_EQ(inst.InstalledString("CurVersion"), "1.2.0");
}

// 0 the framework's HTTP client, 1 the socket library, 2 the WinINet stand-in.
std::string TransportName(const ::testing::TestParamInfo<int>& info) {
  // Any value other than 0 and 1 is named WinInet.
  return info.param == 0 ? "FrameworkHttp" : info.param == 1 ? "SocketLibrary" : "WinInet";
}

// Only transports 0 and 1 are run against the full disk.
INSTANTIATE_TEST_SUITE_P(Transports, FullDisk, ::testing::Values(0, 1), TransportName);

// The server's fault for Data/plain.dat (listed with its 6000 bytes) and the cause said
// in the one log line about it; a redirect that the transport follows (all but the
// framework's client do) brings the file instead.
struct TServerFault {
  const char* name;
  const char* fault;
  const char* cause;
  bool redirect = false;
};

void PrintTo(const TServerFault& c, std::ostream* os) { *os << c.name; }

class HostileServer : public Faults, public ::testing::WithParamInterface<std::tuple<TServerFault, int>> {};

TEST_P(HostileServer, FailsItsFileWithTheCauseOrFollowsTheRedirectAndTheRestComes) {
  const auto [c, socketType] = GetParam();
  // Transports 1 and 2 follow the redirect, so plain.dat arrives and the run succeeds; transport 0
  // gets the 302 as its failure.
  const bool follows = c.redirect && socketType != 0;
  Ini({{"SocketType", std::to_string(socketType)}});
  OfferForcedSafe();
  inst.Server().SetFaults(std::string("/Data/plain.dat ") + c.fault + "\n");
  // Set in the run's environment to 4. The trickle case then expects "Operation too slow".
  inst.env["VX_LOW_SPEED_TIME"] = "4";
  EXPECT_EQ(RunToEnd({}, {}, 120).exitCode, follows ? 0 : 1);
  const std::vector<std::string> log = inst.LogMessages();
  // Exactly one log line names plain.dat] together with the cause, or none when the redirect was
  // followed.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& m) {
              return m.find("plain.dat]") != std::string::npos && m.find(c.cause) != std::string::npos;
            }), follows ? 0 : 1) << ::testing::PrintToString(log);
  EXPECT_TRUE(Installed("Data/plain.dat") == (follows ? plain2 : plain)) << "the installed file stays";
  // No .part file may be left in Data, whatever the fault.
  for (const auto& e : fs::directory_iterator(inst.App("Data"))) EXPECT_NE(e.path().extension(), ".part");
  EXPECT_TRUE(Installed("bin/app.dll") == appDll2) << "the other files still come";
  EXPECT_EQ(inst.InstalledString("CurVersion"), follows ? "1.3.0" : "1.2.0");
}

// Each but the trickle (4 bytes a second: 25 minutes for the file) would never end.
const TServerFault kServerFaults[] = {
    {"Trickle", "trickle 250", "Operation too slow"},
    {"EndlessChunkedBody", "endless", "The body runs past the 6000 bytes expected"},
    {"ATebibyteAnnounced", "trickle 1 1099511627776",
     "The reply announces 1099511627776 bytes, more than the 6000 expected"},
    {"HeaderLineOf50MB", "header 50000000", "Header line too long"},
    // The status as each transport says it: "StatusCode:[503]", "status 503]".
    {"ErrorPageWhoseBodyNeverEnds", "status 503 endless", "503]"},
    {"RedirectWhoseBodyNeverEnds", "redirect /Data/plain.dat?moved endless", "302]", true},
};

INSTANTIATE_TEST_SUITE_P(Transports, HostileServer,
                         ::testing::Combine(::testing::ValuesIn(kServerFaults), ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<TServerFault, int>>& info) {
                           // Six faults times three transports give 18 cases, named by fault and
                           // transport. A TestParamInfo is built from the transport and the index
                           // so TransportName can be reused.
                           return std::get<0>(info.param).name +
                                  TransportName({std::get<1>(info.param), info.index});
                         });

class OverTlsTransports : public Faults, public ::testing::WithParamInterface<int> {};

TEST_P(OverTlsTransports, TheServerOfTheRightNameAndDatesServesTheUpdate) {
  OfferForcedSafe();
  // Comes after OfferForcedSafe, since OverTls calls Ini, which then updates the configuration
  // line in the offered list.
  OverTls(GetParam(), &TestPki::server_cert, &TestPki::server_key);
  EXPECT_EQ(RunToEnd().exitCode, 0);
  EXPECT_TRUE(Installed("bin/app.dll") == appDll2);
  EXPECT_EQ(inst.InstalledString("CurVersion"), "1.3.0");
}

// Transport 1 is left out: it does not speak HTTPS, as a Refused case checks.
INSTANTIATE_TEST_SUITE_P(HttpsTransports, OverTlsTransports, ::testing::Values(0, 2), TransportName);

TEST_F(Faults, AnInstallFolderThatCannotBeWrittenIsSaidAndFailsTheRun) {
  OfferForcedSafe();
  // The log exists beforehand and is writable by everyone, so the run can still log while its
  // folder cannot be written.
  WriteFileBytes(inst.App("LoaderLog.log"), "");
  chmod(inst.App("LoaderLog.log").c_str(), 0666);
  if (geteuid() == 0) {
    // The superuser writes anywhere: the run goes as nobody, who may use the rest.
    chmod(inst.Root().c_str(), 0755);
    for (const char* dir : {"records", "work", "data", "registry"}) chmod((inst.Root() + "/" + dir).c_str(), 0777);
    inst.prefix = vxtest::AsNobody(inst.App("loader"), inst.Root() + "/bin");
  }
  // A read-only install folder, in which no file can be created, update.ini first among them.
  chmod(inst.App().c_str(), 0555);
  const vxtest::RunResult r = RunToEnd();
  // Write permission is restored straight after the run, since entries of a 0555 folder cannot be
  // removed by anyone but the superuser.
  chmod(inst.App().c_str(), 0755);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_GE(inst.LoggedContaining("Cannot write \"" + inst.App() + "/update.ini\""), 1u);
  // The failure must not be reported as a missing internet connection.
  EXPECT_EQ(inst.LoggedContaining("인터넷에 연결되어 있지 않거나"), 0u);
  // The run must log that it ended because the update failed.
  EXPECT_TRUE(inst.Logged("업데이트 실패에 의한 종료"));
  ExpectRelease12Installed();
  // After the failure the application is started with /fail, as launched.txt records.
  EXPECT_EQ(Recorded("launched.txt"), inst.App() + "|/fail\n");
}

}  // namespace
