// Every way a file reaches the install folder (a plain download, the listed file of a
// cabinet, another entry of a cabinet, the copies that the hand-over to the
// self-updater takes, a fast update's list) crossed with the spellings of a name (as
// listed, in another case, with the ".exe" that a program here does not carry, through
// "." and ".." parts, a name that holds ".CAB" without being a packed one, a cabinet
// under a name of one "."): whatever comes, no protected file changes, what lands is
// the bytes that were checked, a program may be run, and the exit code says what
// happened.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/rtl/sysutils.h"
#include "tests/e2e/update_fixture.h"

namespace fs = std::filesystem;

namespace {

// Data/keep.cfg and the configuration are the protected files; bin/tool an installed
// program, pack.txt an installed file that a cabinet brings again.
const char kProtected[] = "[NoUpdateFiles]\r\n1=Data/keep.cfg\r\n2=Loader.ini\r\n";

enum TWay {
  kPlain,     // each name a [FILES] line
  kPacked,    // each name a [FILES] line served as a cabinet of the file it names less its extension
  kEntry,     // each name an entry of the cabinet pack.txt.cab, whose listed file is pack.txt
  kFastList,  // each name the list of a fast update, which the server answers with an error page
};

struct TLanding {
  const char* path;  // below the install folder
  int from;          // the name whose checked bytes land there
};

struct TReach {
  const char* name;
  TWay way;
  std::vector<std::string> names;  // as the list or the cabinet spells them
  int exitCode;
  std::vector<TLanding> lands;  // every file that comes or changes
  bool served = false;          // a plain name is served as a cabinet of Data\keep.cfg and bin\new.exe
  bool saved = false;           // Data/keep.cfg is saved over (renamed) while the cabinet comes
};

void PrintTo(const TReach& c, std::ostream* os) { *os << c.name; }

class Reach : public UpdateRunBase, public ::testing::WithParamInterface<TReach> {
 protected:
  // The bytes that the line or entry of name i brings: a script, so a program runs.
  static std::string Brought(size_t i) { return "#!/bin/sh\n# " + GetParam().names[i] + "\n"; }

  std::string Cabinet(const std::vector<cabtest::Entry>& entries) {
    TempFolder pack;
    return ReadFileBytes(cabtest::WriteCabinetSet(pack.Path(), {"x.cab"}, entries, {})[0]);
  }

  // Serves what the row names and offers it, as a forced safe update or a fast one;
  // the bytes each name is checked against.
  std::vector<std::string> Offer(const TReach& c) {
    std::vector<std::string> checked, lines;
    const auto serve = [&](const std::string& name, const std::string& bytes) {
      const std::string at = StringReplace(name, "\\", "/", {rfReplaceAll});
      inst.Serve(at, bytes);
      return "%ROOT%\\" + name;
    };
    for (size_t i = 0; i < c.names.size(); ++i) checked.push_back(Brought(i));
    List l;
    l.version = "1.3.0";
    l.install = "ForceSafetyUpdate=1\r\n";
    if (c.way == kEntry) {
      std::vector<cabtest::Entry> entries;
      for (size_t i = 0; i < c.names.size(); ++i) entries.push_back({.name = c.names[i], .data = checked[i]});
      const std::string cab = Cabinet(entries);
      l.files.push_back(serve("pack.txt.cab", cab) + "=" + vxtest::Md5Hex(checked[0]) + "," +
                        std::to_string(checked[0].size()) + "," + std::to_string(cab.size()));
    }
    for (size_t i = 0; c.way == kPlain && i < c.names.size(); ++i) {
      if (c.served) checked[i] = Cabinet({{"Data\\keep.cfg", checked[i]}, {"bin\\new.exe", checked[i]}});
      l.files.push_back(vxtest::LoaderInstall::FileLine(serve(c.names[i], checked[i]), checked[i]));
    }
    for (size_t i = 0; c.way == kPacked && i < c.names.size(); ++i) {
      const std::string cab = Cabinet({{ChangeFileExt(ExtractFileName(c.names[i]), ""), checked[i]}});
      l.files.push_back(serve(c.names[i], cab) + "=" + vxtest::Md5Hex(checked[i]) + "," +
                        std::to_string(checked[i].size()) + "," + std::to_string(cab.size()));
    }
    for (size_t i = 0; c.way == kFastList && i < c.names.size(); ++i) {
      l.install.clear();
      l.fast += "1.3." + std::to_string(i) + "=/" + c.names[i] + "\r\n";
      inst.Server().SetFaults("/" + c.names[i] + " html\n");
      serve(c.names[i], "[FILES]\r\n");
    }
    WriteList(l);
    return checked;
  }

  // Every plain file below the install folder but the run's own log and list.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(inst.App())) {
      const std::string rel = e.path().string().substr(inst.App().size() + 1);
      if (e.is_regular_file() && rel != "LoaderLog.log" && !rel.starts_with("update."))
        tree[rel] = ReadFileBytes(e.path());
    }
    return tree;
  }
};

TEST_P(Reach, NoProtectedFileChangesWhatLandsWasCheckedAndAProgramRuns) {
  const TReach& c = GetParam();
  inst.WriteIni({}, kProtected);
  inst.Install("bin/tool", "#!/bin/sh\n# the installed tool\n");
  ASSERT_EQ(chmod(inst.App("bin/tool").c_str(), 0755), 0);
  inst.Install("pack.txt", "installed before\r\n");
  inst.SetInstalledVersion("1.2.0", vxtest::TodayYmd(), 0);
  const std::vector<std::string> checked = Offer(c);
  std::map<std::string, std::string> expected = Tree();
  if (c.saved) {
    inst.Install("Data/keep.cfg.saved", "saved while the update ran\r\n");
    inst.Server().SetFaults("/pack.txt.cab rename " + inst.App("Data/keep.cfg.saved") + " " + inst.App("Data/keep.cfg") +
                            "\n");
    expected["Data/keep.cfg"] = "saved while the update ran\r\n";
  }
  for (const TLanding& l : c.lands) expected[l.path] = checked[size_t(l.from)];

  const vxtest::RunResult r = inst.Run(c.way == kFastList ? std::vector<std::string>{"-FU"} : std::vector<std::string>{});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(inst.LogMessages());
  const std::map<std::string, std::string> after = Tree();
  for (const auto& [path, bytes] : after)
    EXPECT_TRUE(expected.count(path) && expected.at(path) == bytes) << path << " came or changed";
  for (const auto& [path, bytes] : expected) EXPECT_TRUE(after.count(path)) << path << " is gone";
  // What lands under a program's name, and the installed program that it replaces.
  for (const TLanding& l : c.lands) {
    struct stat st {};
    const bool program = SameText(ExtractFileExt(l.path), ".exe") || std::string(l.path) == "bin/tool";
    EXPECT_TRUE(!program || (stat(inst.App(l.path).c_str(), &st) == 0 && (st.st_mode & 0111) == 0111))
        << l.path << " may not be run";
  }
}

const TReach kReach[] = {
    // A plain download.
    {"PlainAsListed", kPlain, {"Data\\keep.cfg", "bin\\new.exe"}, 0, {{"bin/new.exe", 1}}},
    {"PlainInAnotherCase", kPlain, {"DATA\\KEEP.CFG", "BIN\\NEW.EXE"}, 0, {{"bin/NEW.EXE", 1}}},
    {"PlainWithExe", kPlain, {"Data\\keep.cfg.exe", "bin\\tool.exe"}, 0, {{"bin/tool", 1}}},
    {"PlainThroughDot", kPlain, {"Data\\.\\keep.cfg", "bin\\.\\new.exe"}, 0, {{"bin/new.exe", 1}}},
    {"PlainThroughDotDot", kPlain, {"bin\\..\\Data\\keep.cfg", "Data\\..\\bin\\new.exe"}, 0, {{"bin/new.exe", 1}}},
    {"ACabinetUnderAPlainName", kPlain, {"notes.2024.txt"}, 0, {{"notes.2024.txt", 0}}, true},
    {"ACabinetUnderOneDot", kPlain, {"Data\\keep.cab"}, 0, {{"Data/keep.cab", 0}}, true},
    // The listed file of a cabinet.
    {"PackedAsListed", kPacked, {"Data\\keep.cfg.cab", "bin\\new.exe.cab"}, 0, {{"bin/new.exe", 1}}},
    {"PackedInAnotherCase", kPacked, {"DATA\\KEEP.CFG.CAB", "BIN\\NEW.EXE.CAB"}, 0, {{"bin/NEW.EXE", 1}}},
    {"PackedWithExe", kPacked, {"Data\\keep.cfg.exe.cab", "bin\\tool.exe.cab"}, 0, {{"bin/tool", 1}}},
    {"PackedThroughDot", kPacked, {"Data\\.\\keep.cfg.cab", "bin\\.\\new.exe.cab"}, 0, {{"bin/new.exe", 1}}},
    {"PackedThroughDotDot", kPacked, {"bin\\..\\Data\\keep.cfg.cab", "Data\\..\\bin\\new.exe.cab"}, 0,
     {{"bin/new.exe", 1}}},
    {"NamesHoldingCabThatArePlain", kPacked, {"Data\\keep.cfg.cabx", "loader.ini.cabx", "loader.exe.cabx"}, 1, {}},
    {"PackedUnderOneDot", kPacked, {"Data\\keep.cab"}, 1, {}},
    // Another entry of a cabinet; the first name is its listed file.
    {"EntryAsListed", kEntry, {"pack.txt", "Data\\keep.cfg", "bin\\new.exe"}, 0, {{"pack.txt", 0}, {"bin/new.exe", 2}}},
    {"EntryInAnotherCase", kEntry, {"pack.txt", "DATA\\KEEP.CFG", "BIN\\NEW.EXE"}, 0,
     {{"pack.txt", 0}, {"bin/NEW.EXE", 2}}},
    {"EntryWithExe", kEntry, {"pack.txt", "Data\\keep.cfg.exe", "bin\\tool.exe"}, 0, {{"pack.txt", 0}, {"bin/tool", 2}}},
    {"EntryThroughDot", kEntry, {"pack.txt", "Data\\.\\keep.cfg", ".\\bin\\new.exe"}, 0,
     {{"pack.txt", 0}, {"bin/new.exe", 2}}},
    {"EntryThroughDotDot", kEntry, {"pack.txt", "bin\\..\\Data\\keep.cfg", "bin\\new.exe"}, 1, {}},
    {"EntryThatIsTheListedFileAgain", kEntry, {"pack.txt", ".\\pack.txt"}, 1, {}},
    {"EntryThatIsTheListedFileInAnotherCase", kEntry, {"PACK.TXT", "pack.txt"}, 1, {}},
    {"EntryOverAFileSavedMeanwhile", kEntry, {"pack.txt", "Data\\keep.cfg"}, 0, {{"pack.txt", 0}}, false, true},
    // The copies that the hand-over takes.
    {"HandOverAsListed", kPlain, {"Loader.ini", "Loader.exe"}, 2, {{"_Temp/Loader.exe", 1}}},
    {"HandOverInAnotherCase", kPlain, {"LOADER.INI", "LOADER.EXE"}, 2, {{"_Temp/LOADER.EXE", 1}}},
    {"HandOverWithExe", kPlain, {"Loader.ini.exe", "Loader"}, 2, {{"_Temp/Loader", 1}}},
    {"HandOverThroughDot", kPlain, {".\\Loader.ini", ".\\Loader.exe"}, 2, {{"_Temp/Loader.exe", 1}}},
    {"HandOverThroughDotDot", kPlain, {"bin\\..\\Loader.ini", "bin\\..\\Loader.exe"}, 2, {{"_Temp/Loader.exe", 1}}},
    {"HandOverPacked", kPacked, {"Loader.ini.cab", "Loader.exe.cab"}, 2, {{"_Temp/Loader.exe", 1}}},
    {"AFastListNamedLikeTheSelfUpdater", kFastList, {"fast/qx.exe"}, 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Reach, ::testing::ValuesIn(kReach),
                         [](const ::testing::TestParamInfo<TReach>& info) { return std::string(info.param.name); });

}  // namespace
