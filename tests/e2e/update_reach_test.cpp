// Every way a file reaches the install folder (a download, a cabinet's listed file, its other
// entries, the hand-over's copies, a fast update's list) crossed with the spellings of a name: no
// protected file changes, what lands was checked, a program may run, the exit code says what happened.
#include <sys/stat.h>

#include <map>

#include "platform/rtl/sysutils.h"
#include "tests/e2e/update_fixture.h"

namespace {

// kPlain: [FILES] lines; kPacked: lines served as a cabinet of the name less its last extension; kEntry:
// entries of pack.txt.cab, the first its listed file, beside a line for Data/listed.txt as installed;
// kOwnEntry: entries of Loader.exe.cab, the first its listed file, beside a line for the self-updater
// qx.exe that is fetched first; kFastList: fast lists answered with an error page.
enum TWay { kPlain, kPacked, kEntry, kOwnEntry, kFastList };

struct TReach {
  const char* name;
  TWay way;
  std::vector<std::string> names;  // as the list or the cabinet spells them
  int exitCode;
  std::map<std::string, size_t> lands;  // each file that comes or changes: the name that brought it
  bool served = false;  // plain lines served as a cabinet of Data\keep.cfg and bin\new.exe
  bool saved = false;   // Data/keep.cfg is saved over (renamed) while the cabinet comes
  bool kept = false;    // the self-updater's copy in _Temp is the listed one before the run
  bool later = false;   // the self-updater's line stands first, so it is fetched after the cabinet
};

class Reach : public UpdateRunBase, public ::testing::WithParamInterface<TReach> {
 protected:
  static std::string Cabinet(const std::vector<cabtest::Entry>& entries) {
    TempFolder pack;
    return ReadFileBytes(cabtest::WriteCabinetSet(pack.Path(), {"x.cab"}, entries, {})[0]);
  }
  // Serves Bytes as Name, listed with the MD5 and size of Checked; the bytes that land.
  std::string Line(const std::string& name, const std::string& bytes, const std::string& checked) {
    inst.Serve(StringReplace(name, "\\", "/", {rfReplaceAll}), bytes);
    return "%ROOT%\\" + name + "=" + vxtest::Md5Hex(checked) + "," + std::to_string(checked.size()) + "," + std::to_string(bytes.size());
  }
  // A file's bytes as the tree shows them: a large one by its digest.
  static std::string Shown(const std::string& bytes) { return bytes.size() > 256 ? "MD5 " + vxtest::Md5Hex(bytes) : bytes; }
  // Every plain file below the install folder but the run's log and list.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (auto& [path, bytes] : cabtest::ReadTree(inst.App()))
      if (path != "LoaderLog.log" && !path.starts_with("update.")) tree[path] = Shown(bytes);
    return tree;
  }
};

TEST_P(Reach, NoProtectedFileChangesWhatLandsWasCheckedAndAProgramRuns) {
  const TReach& c = GetParam();
  inst.WriteIni({}, "[NoUpdateFiles]\r\n1=Data/keep.cfg\r\n2=Loader.ini\r\n");
  inst.Install("bin/tool", "#!/bin/sh\n");
  ASSERT_EQ(chmod(inst.App("bin/tool").c_str(), 0755), 0);
  inst.Install("pack.txt", "installed before\r\n");
  inst.SetInstalledVersion("1.2.0", vxtest::TodayYmd(), 0);
  List l;  // a forced safe update, or a fast one
  l.version = "1.3.0", l.install = c.way == kFastList ? "" : "ForceSafetyUpdate=1\r\n";
  std::vector<std::string> checked;  // a script of its own for each name
  std::vector<cabtest::Entry> entries;
  for (const std::string& name : c.names) {
    const std::string& bytes = checked.emplace_back("#!/bin/sh\n# " + name + "\n");
    entries.push_back({.name = name, .data = bytes});
    if (c.way == kPlain && c.served) checked.back() = Cabinet({{"Data\\keep.cfg", bytes}, {"bin\\new.exe", bytes}});
    if (c.way == kPlain) l.files.push_back(Line(name, checked.back(), checked.back()));
    if (c.way == kPacked) l.files.push_back(Line(name, Cabinet({{ChangeFileExt(ExtractFileName(name), ""), bytes}}), bytes));
    if (c.way == kFastList) l.fast += "1.3.0=/" + name + "\r\n", inst.Server().SetFaults("/" + name + " html\n");
  }
  if (c.way == kEntry) {
    l.files.push_back(Line("pack.txt.cab", Cabinet(entries), checked[0]));
    inst.Install("Data/listed.txt", "listed as installed\n");
    l.files.push_back(Line("Data\\listed.txt", "listed as installed\n", "listed as installed\n"));
  }
  if (c.way == kOwnEntry) {
    l.files.push_back(Line("Loader.exe.cab", Cabinet(entries), checked[0]));
    const std::string& self = checked.emplace_back("#!/bin/sh\n# the self-updater\n");
    l.files.insert(c.later ? l.files.begin() : l.files.end(), Line("qx.exe", self, self));
    if (c.kept) inst.Install("_Temp/qx.exe", self);
  }
  WriteList(l);
  std::map<std::string, std::string> expected = Tree();
  if (c.saved) {
    inst.Install("Data/keep.cfg.saved", "saved meanwhile");
    inst.Server().SetFaults("/pack.txt.cab rename " + inst.App("Data/keep.cfg.saved") + " " + inst.App("Data/keep.cfg"));
    expected["Data/keep.cfg"] = "saved meanwhile";
  }
  for (const auto& [path, from] : c.lands) expected[path] = Shown(checked[from]);
  const vxtest::RunResult r = inst.Run(c.way == kFastList ? std::vector<std::string>{"-FU"} : std::vector<std::string>{});
  EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(inst.LogMessages());
  EXPECT_EQ(Tree(), expected);
  // What lands under a program's name, or in the place of the installed program, may run.
  for (const auto& [path, from] : c.lands) {
    struct stat st {};
    const bool program = SameText(ExtractFileExt(path), ".exe") || path == "bin/tool";
    EXPECT_TRUE(!program || (stat(inst.App(path).c_str(), &st) == 0 && (st.st_mode & 0111) == 0111)) << path;
  }
}

const TReach kReach[] = {
    {"PlainAsListed", kPlain, {"Data\\keep.cfg", "bin\\new.exe"}, 0, {{"bin/new.exe", 1}}},
    {"PlainInAnotherCase", kPlain, {"DATA/KEEP.CFG", "BIN/NEW.EXE"}, 0, {{"bin/NEW.EXE", 1}}},
    {"PlainWithExe", kPlain, {"Data/keep.cfg.exe", "bin/tool.exe"}, 0, {{"bin/tool", 1}}},
    {"PlainThroughDot", kPlain, {"Data/./keep.cfg", "bin/./new.exe"}, 0, {{"bin/new.exe", 1}}},
    {"PlainThroughDotDot", kPlain, {"bin/../Data/keep.cfg", "Data\\..\\bin\\new.exe"}, 0, {{"bin/new.exe", 1}}},
    {"ACabinetUnderAPlainName", kPlain, {"notes.2024.txt"}, 0, {{"notes.2024.txt", 0}}, true},
    {"ACabinetUnderOneDot", kPlain, {"Data/keep.cab"}, 0, {{"Data/keep.cab", 0}}, true},
    {"PackedAsListed", kPacked, {"Data\\keep.cfg.cab", "bin\\new.exe.cab"}, 0, {{"bin/new.exe", 1}}},
    {"PackedInAnotherCase", kPacked, {"DATA/KEEP.CFG.CAB", "BIN/NEW.EXE.CAB"}, 0, {{"bin/NEW.EXE", 1}}},
    {"PackedWithExe", kPacked, {"Data/keep.cfg.exe.cab", "bin/tool.exe.cab"}, 0, {{"bin/tool", 1}}},
    {"PackedThroughDot", kPacked, {"Data/./keep.cfg.cab", "bin/./new.exe.cab"}, 0, {{"bin/new.exe", 1}}},
    {"PackedThroughDotDot", kPacked, {"bin/../Data/keep.cfg.cab", "Data/../bin/new.exe.cab"}, 0, {{"bin/new.exe", 1}}},
    {"NamesHoldingCabThatArePlain", kPacked, {"Data/keep.cfg.cabx", "loader.ini.cabx", "loader.exe.cabx"}, 1, {}},
    {"PackedUnderOneDot", kPacked, {"Data/keep.cab"}, 1, {}},
    {"EntryAsListed", kEntry, {"pack.txt", "Data\\keep.cfg", "bin\\new.exe"}, 0, {{"pack.txt", 0}, {"bin/new.exe", 2}}},
    {"EntryInAnotherCase", kEntry, {"pack.txt", "DATA\\KEEP.CFG", "BIN/NEW.EXE"}, 0, {{"pack.txt", 0}, {"bin/NEW.EXE", 2}}},
    {"EntryWithExe", kEntry, {"pack.txt", "Data\\keep.cfg.exe", "bin\\tool.exe"}, 0, {{"pack.txt", 0}, {"bin/tool", 2}}},
    {"EntryThroughDot", kEntry, {"pack.txt", "Data\\.\\keep.cfg", "./bin\\new.exe"}, 0, {{"pack.txt", 0}, {"bin/new.exe", 2}}},
    {"EntryThroughDotDot", kEntry, {"pack.txt", "bin\\..\\Data\\keep.cfg", "bin\\new.exe"}, 1, {}},
    {"EntryThatIsTheListedFileAgain", kEntry, {"pack.txt", ".\\pack.txt"}, 1, {}},
    {"EntryThatIsTheListedFileInAnotherCase", kEntry, {"PACK.TXT", "pack.txt"}, 1, {}},
    {"EntryThatIsTheListedFileByExe", kEntry, {"pack.txt", "pack.txt.exe"}, 1, {}},
    {"EntryThatIsTheListedFileByExeInAnotherCase", kEntry, {"pack.txt", "PACK.TXT.EXE"}, 1, {}},
    {"EntryOverAFileFoundAsListed", kEntry, {"pack.txt", "DATA\\LISTED.TXT.EXE"}, 0, {{"pack.txt", 0}}},
    {"EntryOverAFileSavedMeanwhile", kEntry, {"pack.txt", "Data\\keep.cfg"}, 0, {{"pack.txt", 0}}, false, true},
    {"HandOverAsListed", kPlain, {"Loader.ini", "Loader.exe"}, 2, {{"_Temp/Loader.exe", 1}}},
    {"HandOverInAnotherCase", kPlain, {"LOADER.INI", "LOADER.EXE"}, 2, {{"_Temp/LOADER.EXE", 1}}},
    {"HandOverWithExe", kPlain, {"Loader.ini.exe", "Loader"}, 2, {{"_Temp/Loader", 1}}},
    {"HandOverThroughDotDot", kPlain, {"bin/../Loader.ini", "bin/./../Loader.exe"}, 2, {{"_Temp/Loader.exe", 1}}},
    {"HandOverPacked", kPacked, {"Loader.ini.cab", "Loader.exe.cab"}, 2, {{"_Temp/Loader.exe", 1}}},
    {"HandOverEntryOverTheSelfUpdater", kOwnEntry, {"Loader.exe", "qx.exe"}, 2, {{"_Temp/Loader.exe", 0}, {"_Temp/qx.exe", 2}}},
    {"HandOverEntryOverTheSelfUpdaterInAnotherCase", kOwnEntry, {"Loader.exe", ".\\QX.EXE"}, 2, {{"_Temp/Loader.exe", 0}, {"_Temp/qx.exe", 2}}},
    {"HandOverEntryOverTheSelfUpdaterFoundAsListed", kOwnEntry, {"Loader.exe", "qx.exe"}, 2, {{"_Temp/Loader.exe", 0}}, false, false, true},
    {"HandOverEntryBeforeTheSelfUpdaterIsFetched", kOwnEntry, {"Loader.exe", "QX"}, 2, {{"_Temp/Loader.exe", 0}, {"_Temp/qx.exe", 2}}, false, false, false, true},
    {"HandOverEntryOverTheConfiguration", kOwnEntry, {"Loader.exe", "LOADER.INI"}, 2, {{"_Temp/Loader.exe", 0}, {"_Temp/qx.exe", 2}}},
    {"HandOverEntryThatIsTheProgramAgain", kOwnEntry, {"Loader.exe", "loader"}, 1, {{"_Temp/qx.exe", 2}, {"qx.exe", 2}}},
    {"AFastListNamedLikeTheSelfUpdater", kFastList, {"fast/qx.exe"}, 1, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Reach, ::testing::ValuesIn(kReach),
                         [](const ::testing::TestParamInfo<TReach>& info) { return std::string(info.param.name); });

}  // namespace
