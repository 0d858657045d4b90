// The file work of a run: the list of the chosen update type, the updater's own files
// first, the selection by MD5 or size, the downloads with their checks and cabinets,
// and the progress shown on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "platform/net/idhttp.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/dialogs.h"
#include "transport/HttpProt.h"
#include "transport/StdSockDownloader.h"
#include "updater/AutoUpdaterUtils.h"
#include "updater/CabSTComps.h"
#include "updater/ClientConfiguration.h"
#include "updater/md5.h"
#include "updater/uAutoUpdater.h"
#include "updater/uFailedType.h"

namespace fs = std::filesystem;

namespace {

const char kUpdaterChanged[] = "Updater가 변경 되었습니다. Updater를 다시 시작합니다.";

std::string InTemp(const std::string& Name) {
  return IncludeTrailingPathDelimiter(ClientConfig->TempDir) + ExtractFileName(Name);
}

std::string Thousands(int64_t Value) { return FormatFloat("#,###", static_cast<long double>(Value)); }

int Percent(int64_t Part, int64_t Whole) {
  const Int64 p = Round(static_cast<double>(Part) / static_cast<double>(Whole) * 100.0);
  return int(std::clamp<Int64>(p, 0, 100));
}

// Puts From in the place of To in one step; a file that replaces another takes its
// permissions, a new one those of its name (see NewFileMode).
bool InstallFile(const std::string& From, const std::string& To) { return RenameReplacing(From, To, true); }

// 32 hexadecimal digits, as a list gives an MD5.
bool IsMd5Text(const std::string& Text) {
  return Text.size() == 32 &&
         std::all_of(Text.begin(), Text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The scratch entries that the work on a file leaves beside it while it runs (all
// named by CreateUniqueName): a download fetches into "<name>~...part" and unpacks a
// cabinet into a folder "<name>~...unpack"; a copy goes through "<name>~...copy", a
// rewritten file through "<name>~...new"; a fast update's list is read from
// "<name>~...list" in the temporary folder.
struct TScratchKind {
  const char* suffix;
  bool folder;
};
constexpr TScratchKind kScratchKinds[] = {
    {".part", false}, {".unpack", true}, {".copy", false}, {".new", false}, {".list", false}};

// The installed file at a path as the safe check sees it, from one open: whether it is
// there (a plain file), its status, and with Digest its MD5.
struct TInstalledFile {
  bool found = false, digested;
  struct stat status {};
  std::string md5;  // "" when it could not be read

  TInstalledFile(const std::string& Path, bool Digest) : digested(Digest) {
    const int fd = OpenRegularFile(Path, 0, &status);
    if (fd < 0) return;
    found = true;
    if (MD5Digest digest; Digest && MD5DigestHandle(fd, digest, status.st_size))
      md5 = LowerCase(MD5DigestToHex(digest));
    close(fd);
  }

  // Whether the record asks for another file: a missing file always, else by digest
  // and size, or by size alone; an updater file that is there is left to the updater's
  // own check.
  bool Differs(const TUpdateFileItem& Item, bool Updater) const {
    if (!found) return true;
    if (Updater) return false;
    return (digested && md5 != Item.MD5) || status.st_size != Item.FileSize;
  }
};

void LogUnpackFailure(const std::string& Why, const std::string& Dest) {
  WriteLog(Why.empty() ? "[FileDownload] 압축 푸는 중에 오류 :" + Dest
                       : Why + "FileDownLoad_\r[FileDownload] 압축 푸는 중에 오류 : " + Dest);
}

// The entries of a cabinet downloaded as Dest, each held to the rules of a listed file.
// A survey that writes nothing reads what the cabinet declares first: a name that a
// list line may not have, two entries that reach one file, a size of the listed file
// (Target) other than the list's, or more bytes than its disk has free, refuse the
// whole file. Entries are told apart by the places they reach (TFilePlaces), never by
// their names' texts. Then the listed file is unpacked alone, into a folder of its own
// (the stage), to be checked before anything else is written. Then the others: an entry
// that would land where no list line may write is skipped; a new file goes straight to
// its place, seen there only once complete; one that would replace a file waits in the
// stage under a number of its own, to be moved to the place it was asked about with the
// listed file. The stage holds nothing under an entry's name: no name of one entry can
// reach another's file there, nor the checked listed file.
class TCabinetEntries {
 public:
  // Why nothing may be installed at a path; "" when it may. Exists tells whether the
  // path finds a file.
  using TGuard = std::function<std::string(const std::string&, bool& Exists)>;

  TCabinetEntries(const std::string& Dest, const std::string& Target, TGuard Guard)
      : dest_(Dest), folder_(IncludeTrailingPathDelimiter(ExtractFileDir(Dest))), target_(ExtractFileName(Target)),
        targetName_(TFilePlaces::NameOf(target_)), targetPlace_(places_.Of(folder_ + target_)),
        guard_(std::move(Guard)) {}

  bool Survey(const std::string& Cabinet, int64_t FileSize) {
    std::string why;
    if (!ExtractCabinet(Cabinet, folder_, &why, Step(&TCabinetEntries::Note))) {
      LogUnpackFailure(why, dest_);
      return false;
    }
    RefuseTwins();
    for (const std::string& entry : refused_)
      WriteLogFmt(false, "[FileDownload] \"%s\": the cabinet entry %s", dest_, entry);
    if (!refused_.empty()) return false;
    const auto other =
        std::find_if(targetSizes_.begin(), targetSizes_.end(), [&](int64_t n) { return n != FileSize; });
    if (FileSize != -1 && other != targetSizes_.end()) {
      WriteLogFmt(false, "[FileDownload] \"%s\": the cabinet declares %d bytes for %s, the list %d", dest_, *other,
                  target_, FileSize);
      return false;
    }
    const int64_t room = DiskFree(folder_);
    if (room >= 0 && total_ > room) {
      WriteLogFmt(false, "[FileDownload] \"%s\": the cabinet unpacks to %d bytes, more than the %d free on its disk",
                  dest_, total_, room);
      return false;
    }
    return true;
  }

  // The listed file into the stage, under the list's name, digested as it is written.
  bool UnpackTarget(const std::string& Cabinet, const std::string& Stage, TCabDigest& Digest) {
    stage_ = IncludeTrailingPathDelimiter(Stage);
    return Unpack(Cabinet, &TCabinetEntries::TargetOnly, &Digest);
  }

  // The other entries; a failure takes the new files away again.
  bool UnpackOthers(const std::string& Cabinet) {
    if (others_ == 0) return true;
    // New files go to their place where the file system can keep them nameless until
    // they are complete; elsewhere they wait in the stage too.
    const int probe = CreateNamelessFile(folder_);
    direct_ = probe >= 0;
    if (direct_) close(probe);
    if (Unpack(Cabinet, &TCabinetEntries::Install, nullptr)) return true;
    for (const std::string& path : made_) DeleteFile(path);
    return false;
  }

  // What waits in the stage and the place of each, in the order to move them: the
  // listed file last.
  std::vector<std::pair<std::string, std::string>> Staged(const std::string& Target) const {
    auto files = staged_;
    files.emplace_back(stage_ + target_, Target);
    return files;
  }

 private:
  struct TEntry {
    std::string name;   // as stored
    std::string place;  // worked out where it may meet another's
    bool target;        // it reaches the listed file
  };
  using TCopyStep = void (TCabinetEntries::*)(const TEntry*, const std::string&, Cardinal, std::string&);

  // A copy step of the reader for each entry, given the entry as the survey found it;
  // a cabinet that reads otherwise from one pass to the next is not unpacked.
  TSTCabReaderCopyFileEvent Step(TCopyStep Each) {
    step_ = Each;
    next_ = 0;
    return TSTCabReaderCopyFileEvent(this, &TCabinetEntries::Copy);
  }
  void Copy(TObject*, const std::string& Name, Cardinal Size, Word, Word, Word, Word, std::string& Dst, bool& Abort) {
    const TEntry* entry = nullptr;
    if (step_ != &TCabinetEntries::Note) {
      if (next_ >= entries_.size() || entries_[next_].name != Name) {
        Abort = true;
        return;
      }
      entry = &entries_[next_++];
    }
    (this->*step_)(entry, Name, Size, Dst);
  }

  bool Unpack(const std::string& Cabinet, TCopyStep Each, TCabDigest* Digest) {
    std::string why;
    if (ExtractCabinet(Cabinet, stage_, &why, Step(Each), Digest)) return true;
    LogUnpackFailure(why, dest_);
    return false;
  }

  // The survey's step: notes the entry and writes nothing.
  void Note(const TEntry*, const std::string& Name, Cardinal Size, std::string& Dst) {
    Dst.clear();
    std::string why;
    if (!ClientConfig->IsListedPathSafe(Name, why))
      refused_.push_back("\"" + PrintablePath(Name) + "\" is refused: " + why);
    // Only a name of the listed file's file name may reach it: only then is its place
    // worked out here.
    std::string place = TFilePlaces::NameOf(Name) == targetName_ ? places_.Of(folder_ + Name) : std::string();
    const bool target = !place.empty() && place == targetPlace_;
    entries_.push_back({Name, std::move(place), target});
    if (target)
      targetSizes_.push_back(Size);
    else
      ++others_;
    total_ += Size;
  }

  // Refuses each entry that reaches the place of an earlier one. Only entries of one
  // file name may (TFilePlaces::NameOf): their places tell.
  void RefuseTwins() {
    std::vector<std::pair<size_t, size_t>> byName;  // the hash of the place's file name, the entry
    byName.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
      byName.emplace_back(std::hash<std::string>()(TFilePlaces::NameOf(entries_[i].name)), i);
    std::sort(byName.begin(), byName.end());
    std::unordered_map<std::string, size_t> first;  // place -> the first entry there
    for (auto run = byName.begin(); run != byName.end();) {
      const auto end = std::find_if(run, byName.end(), [&](const auto& e) { return e.first != run->first; });
      for (auto e = run; end - run > 1 && e != end; ++e) {
        TEntry& entry = entries_[e->second];
        if (entry.place.empty()) entry.place = places_.Of(folder_ + entry.name);
        const auto [at, fresh] = first.emplace(entry.place, e->second);
        if (!fresh)
          refused_.push_back("\"" + PrintablePath(entry.name) + "\" is refused: it reaches the same file as \"" +
                             PrintablePath(entries_[at->second].name) + "\"");
      }
      run = end;
    }
  }

  void TargetOnly(const TEntry* Entry, const std::string&, Cardinal, std::string& Dst) {
    Dst = Entry->target ? stage_ + target_ : std::string();
  }

  void Install(const TEntry* Entry, const std::string& Name, Cardinal, std::string& Dst) {
    Dst.clear();
    if (Entry->target) return;  // in the stage already
    const std::string path = folder_ + StringReplace(Name, "\\", "/", {rfReplaceAll});
    bool exists = false;
    const std::string why = guard_(path, exists);
    if (!why.empty()) {
      WriteLogFmt(false, "[FileDownload] The cabinet entry \"%s\" is not installed: %s", path, why);
    } else if (direct_ && !exists) {
      Dst = path;
      made_.push_back(path);
    } else {
      // Under a number, in a folder of the stage that the listed file (whose name holds
      // a ".") cannot be.
      Dst = stage_ + "~/" + std::to_string(staged_.size());
      staged_.emplace_back(Dst, path);
    }
  }

  std::string dest_, folder_, target_, targetName_;
  TFilePlaces places_;
  std::string targetPlace_, stage_;
  TGuard guard_;
  std::vector<TEntry> entries_;  // in the order the reader gives them
  TCopyStep step_ = nullptr;
  size_t next_ = 0;
  std::vector<std::string> refused_;
  std::vector<int64_t> targetSizes_;
  int64_t total_ = 0, others_ = 0;
  bool direct_ = false;
  std::vector<std::string> made_;  // the new files sent to their place
  std::vector<std::pair<std::string, std::string>> staged_;  // the stage's files and their places
};

}  // namespace

// ---- what a run ended by force left ----

void TfrmMainFrame::RemoveScratch(const std::string& Folder, const std::set<std::string>& Names) {
  // The one-instance lock is per title, and the updaters of two titles may share a
  // folder (a listed %SYSTEM%, say): scratch is removed only once the process that
  // made it has ended.
  std::error_code ec;
  std::vector<fs::path> found;
  for (auto it = fs::directory_iterator(NativePath(Folder), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    std::string owner;
    int maker = 0;
    const auto kind = std::find_if(std::begin(kScratchKinds), std::end(kScratchKinds),
                                   [&](const TScratchKind& k) { return SplitUniqueName(entry, k.suffix, owner, maker); });
    if (kind == std::end(kScratchKinds) || (!Names.empty() && !Names.count(UpperCase(owner))) || !ProcessEnded(maker))
      continue;
    // A link of that name is not of our making, and what it leads to is never touched.
    std::error_code type;
    const fs::file_status st = it->symlink_status(type);
    if (!type && (kind->folder ? fs::is_directory(st) : fs::is_regular_file(st))) found.push_back(it->path());
  }
  for (const fs::path& path : found) {
    // remove_all takes the links inside a folder away, not what they lead to.
    std::error_code gone;
    fs::remove_all(path, gone);
    if (gone)
      WriteLogFmt(false, "Cannot remove \"%s\", left by an earlier run: %s", path.string(), gone.message());
    else
      WriteLogFmt(false, "Removed \"%s\", left by an earlier run", path.string());
  }
}

void TfrmMainFrame::RemoveListedScratch() {
  std::map<std::string, std::set<std::string>> byFolder;
  for (int i = 0; i < ServerConfig->GetFileCount(); ++i) {
    const std::string& path = ServerConfig->GetFileItem(i)->LocalPath;
    byFolder[ExtractFileDir(path)].insert(UpperCase(ExtractFileName(path)));
  }
  for (const auto& [folder, names] : byFolder) RemoveScratch(folder, names);
}

// ---- the run ----

void TfrmMainFrame::DoUpdate() {
  TClientConfiguration& c = *ClientConfig;
  if (ServerConfigLoaded) {
    fastListFailed_ = false;
    bool listRead = ReadFileList();
    if (listRead && c.UpdateType == 0 && !fastListFailed_ && ServerConfig->RefusedLines().empty() &&
        ServerConfig->GetFileCount() == 0 && CompareVersion(c.CurVersion, ServerConfig->GetVersionInfo()) != 0) {
      // Recording the new version over files that nothing brought up to it would leave
      // them old for good: every later run would find nothing to do.
      WriteLogFmt(false, "The fast update lists name no file for version %s: a safe update is done instead",
                  ServerConfig->GetVersionInfo());
      DecideForcedSafe();  // the stored type stays fast
      listRead = ReadFileList();
    }
    for (const std::string& line : ServerConfig->RefusedLines()) WriteLog("[FILES] line refused: " + line);
    RemoveListedScratch();
    UpdateState = UpdateFiles();
    // A list that could not be fetched or read, or a line refused, leaves files out:
    // the run failed and the new version must not be recorded.
    const bool incomplete = fastListFailed_ || !listRead || !ServerConfig->RefusedLines().empty();
    if (incomplete && UpdateState == usSuccess) UpdateState = usFailed;
  }

  // The state line goes once the outcome is settled: a version that cannot be
  // recorded still fails the run.
  const auto logState = [this] {
    static const char* const kStateLines[] = {"업데이트 성공", "업데이트 실패", "새로운 업데이터 검색",
                                              "업데이트 사용자 취소"};
    if (UpdateState <= usNothingToDo) WriteLog(kStateLines[UpdateState], true);
  };
  if (UpdateState == usUpdaterChanged) {
    logState();
    lblFileName->SetCaption(Text("새로운 업데이트 검색", "Searching for new updates"));
    return;
  }
  if (!CompactLayout) SetUpdateStep(4);
  lblFileName->Show();
  lblFileName->SetCaption(Text("업데이트가 모두 정상적으로 완료되었습니다.", "Update has successfully been completed."));

  EnableConditionActions();
  RegistComponents();

  if (UpdateState == usSuccess) {
    if (ForcedSafe) c.UpdateType = 0;
    ExecuteConditionActions();
    if (!c.SMMode) {
      clientStarted_ = ExecOtherProgram(c.GetRunExeName(), c.BizParams);
      if (clientStarted_)
        WriteLog("ExecOtherProgram FErrorStat 정상실행");
      else
        WriteLog("ExecOtherProgram FErrorStat 실행안함");
    }
    if (ServerConfigLoaded) {
      if (c.WriteVersionRegistry(ServerConfig->GetVersionInfo(), ServerConfig->GetDatabaseVersionInfo(),
                                 ServerConfig->GetVersionRegistry(), ServerConfig->GetUpdateDate())) {
        WriteLog("사용자 레지스트리에 버전 정보 등록 완료");
      } else {
        // Without the version recorded the next run does this update again: a failure.
        WriteLog("The version cannot be recorded in the registry: " + c.RegistryError);
        UpdateState = usFailed;
      }
    }
  }
  logState();

  if (!c.GetProductRES().empty() && UpdateState == usFailed) {
    lblFileName->SetCaption("업데이트시 오류가 발생되었습니다.");
    if (RunFailedDialog() == 1) {
      c.UpdateType = 1;
      UpdateState = usSafeRerun;
      if (!c.WriteUpdateType(ServerConfig ? ServerConfig->GetVersionRegistry() : std::string()))
        WriteLog("The update type cannot be recorded: " + c.RegistryError);
    }
  }
}

bool TfrmMainFrame::ReadFileList() {
  try {
    SearchModifiedFiles();
    return true;
  } catch (const std::exception& e) {
    WriteLog(std::string(e.what()) + "SearchModifiedFiles");
    return false;
  }
}

int TfrmMainFrame::RunFailedDialog() {
  auto dialog = std::make_unique<TfFailedMain>(nullptr);
  dialog->SupportTelNo = ServerConfig ? ServerConfig->GetServiceTellNo() : std::string();
  dialog->AnswerUnattended = AnswerUnattended;
  return dialog->ShowModal();
}

bool TfrmMainFrame::SearchModifiedFiles() {
  lblFileName->SetCaption(Text("변경된 파일 목록을 점검중입니다.", "Searching for a modified file list."));
  if (ClientConfig->UpdateType == 1) return ServerConfig->LoadFileList() >= 0;
  if (ServerConfig->LoadFastUpdateList() > 0) return DownloadFastUpdateLists();
  return false;
}

bool TfrmMainFrame::DownloadFastUpdateLists() {
  TClientConfiguration& c = *ClientConfig;
  TStringList merged;
  std::unordered_set<std::string> keys;
  // Fetches one list into Local and merges its lines; false, logged, when it fails.
  const auto merge = [&](const std::string& url, const std::string& local) {
    if (!FileDownLoad(url, local, true, 0, 0)) {
      WriteLog("빠른 업데이트 목록을 다운로드 받지 못하였습니다.\rFile: " + url);
      return false;
    }
    if (!FileExists(local)) {
      WriteLog("서버에 연결할 수 없습니다.");
      return false;
    }
    if (!IsValidDownloadFile(local)) {
      WriteLog("서버의 빠른 업데이트 파일 목록이 잘못되었습니다. (HTML)\rFile: " + url);
      return false;
    }
    TMemIniFile list(local);
    if (!list.SectionExists("FILES")) {
      // An error page of another shape, random bytes, another encoding.
      WriteLog("서버의 빠른 업데이트 파일 목록이 잘못되었습니다. (no [FILES] section)\rFile: " + url);
      return false;
    }
    TStringList lines;
    list.ReadSectionValues("FILES", &lines);
    // The newest list's line for a file wins over the older lists' lines.
    for (int j = 0; j < lines.Count(); ++j)
      if (keys.insert(UpperCase(lines.Names(j))).second) merged.Add(lines[j]);
    return true;
  };
  for (int i = ServerConfig->GetFastUpdateCount() - 1; i >= 0; --i) {
    Application->ProcessMessages();
    const TFastUpdateItem* item = ServerConfig->GetFastUpdateItem(i);
    // The records stand in ascending version order: the first that is not newer ends the scan.
    if (CompareVersion(c.CurVersion, item->Version) != -1) break;
    // Under a name of its own, never the server's: what the hand-over finds in the
    // temporary folder is the updater's own files alone. Gone once read or refused.
    ForceDirectoriesSafe(c.TempDir);
    const std::string local =
        CreateUniqueName(InTemp(StringReplace(item->ListPath, "/", "\\", {rfReplaceAll})), ".list", false);
    if (local.empty()) FailLocally(c.TempDir, std::strerror(errno));
    const bool read = !local.empty() && merge(c.GetServerURL() + item->ListPath, local);
    if (!local.empty()) DeleteFile(local);
    if (!read) {
      fastListFailed_ = true;
      return false;
    }
  }
  return ServerConfig->AddFileList(&merged) >= 0;
}

// ---- selection ----

std::string TfrmMainFrame::EffectivePath(const std::string& LocalPath) { return InstalledPath(LocalPath); }

std::vector<std::string> TfrmMainFrame::ExcludedList() const {
  std::vector<std::string> excluded;
  TStringList* entries = ClientConfig->NoUpdateFiles();
  for (int i = 0; entries && i < entries->Count(); ++i) {
    // An entry that a path macro began is a full path already; any other is relative to
    // the program folder.
    const std::string& entry = (*entries)[i];
    excluded.push_back(entry.starts_with('/') ? entry : IncludeTrailingPathDelimiter(ClientConfig->RootDir) + entry);
  }
  return excluded;
}

unsigned TfrmMainFrame::Marks(const std::string& Path, bool* Exists) const {
  return SingledOut().Find(Path, Exists);
}

const TFileSet& TfrmMainFrame::SingledOut() const {
  if (!singledOut_) {
    const TClientConfiguration& c = *ClientConfig;
    TFileSet& set = singledOut_.emplace();
    for (const std::string& entry : ExcludedList()) set.Add(entry, kExcludedFile);
    set.Add(c.ExeName, kProgramFile);
    set.Add(c.ExeIniName, kIniFile);
    if (ServerConfig) set.Add(ServerConfig->GetSelfUpdater(), kSelfUpdaterFile);
    // What the hand-over takes from the temporary folder (see NewFileInTemp): the program
    // and its configuration, and the self-updater where a line of the list checks it.
    for (const std::string& own : {c.ExeName, c.ExeIniName}) {
      set.Add(InTemp(own), kHandedOverFile);
      if (ExtractFileExt(own).empty()) set.Add(InTemp(own) + ".exe", kHandedOverFile);
    }
    for (int i = 0; ServerConfig && i < ServerConfig->GetSelfUpdateCount(); ++i)
      if (set.Find(EffectivePath(ServerConfig->GetSelfUpdateItem(i)->LocalPath)) & kSelfUpdaterFile) {
        set.Add(InTemp(ServerConfig->GetSelfUpdater()), kHandedOverFile);
        break;
      }
  }
  return *singledOut_;
}

void TfrmMainFrame::HoldChecked(const std::string& Path) {
  SingledOut();
  singledOut_->Add(Path, kCheckedFile);
}

void TfrmMainFrame::HoldChecked(const struct stat& Found) {
  SingledOut();
  singledOut_->Add(Found, kCheckedFile);
}

std::string TfrmMainFrame::WhyNotInstalled(unsigned Marks) {
  if (Marks & kExcludedFile) return "[NoUpdateFiles] names it";
  if (Marks & (kProgramFile | kIniFile)) return "it is the updater's own program or configuration";
  if (Marks & kHandedOverFile) return "the hand-over puts it in the place of the updater's own program, configuration or self-updater";
  if (Marks & kCheckedFile) return "this run checked the file there against its list line";
  return "";
}

bool TfrmMainFrame::MayInstallInPlace(const TUpdateFileItem* Item, const std::string& Path, unsigned Marks) const {
  const std::string why = WhyNotInstalled(Marks);
  // The records of the updater's own files go to the hand-off, which says so itself.
  if (!why.empty() && !ownRecords_.count(Item->LocalPath)) WriteLogFmt(false, "[FILES] \"%s\" is skipped: %s", Path, why);
  return why.empty();
}

bool TfrmMainFrame::IsHashCheckedExt(const std::string& FileName) const {
  std::string ext = ExtractFileExt(FileName);
  if (!ext.empty()) ext.erase(0, 1);
  TStringList* exts = ServerConfig->MD5Extensions();
  for (int i = 0; exts && i < exts->Count(); ++i)
    if (SameText(Trim((*exts)[i]), ext)) return true;
  return false;
}

bool TfrmMainFrame::IsScriptExt(const std::string& FileName) const {
  const std::string inner = ExtractInnerExt(FileName);
  TStringList* names = ServerConfig->ScriptExtNames();
  return !inner.empty() && names && names->IndexOfName(inner) >= 0;
}

bool TfrmMainFrame::IsUpdaterFile(const std::string& Path) const {
  return Marks(Path) & (kProgramFile | kIniFile | kSelfUpdaterFile);
}

void TfrmMainFrame::SelectFile(TUpdateFileItem* Item) {
  DownloadList.push_back(Item);
  if (Item->DownloadSize > 0) TotalDownloadSize += Item->DownloadSize;
}

bool TfrmMainFrame::DownloadIntoTemp(TUpdateFileItem* Item) {
  ForceDirectoriesSafe(ClientConfig->TempDir);
  return FileDownLoad(Item->FileURL, InTemp(Item->LocalPath), false, Item->DownloadSize, Item->FileSize, Item->MD5,
                      kHandedOverFile);
}

int TfrmMainFrame::IndexOfOwnFile(const std::string& Name, unsigned Mark) const {
  for (int i = 0; i < ServerConfig->GetFileCount(); ++i) {
    const std::string path = EffectivePath(ServerConfig->GetFileItem(i)->LocalPath);
    const std::string name = ExtractFileName(path);
    // The program runs here without the ".exe" that the list gives it.
    const bool named = SameText(name, Name) || (ExtractFileExt(Name).empty() && SameText(name, Name + ".exe"));
    if (named && (Marks(path) & Mark)) return i;
  }
  return -1;
}

uint8_t TfrmMainFrame::UpdateFiles() {
  lblFileName->SetCaption(Text("업데이트 준비중입니다.", "Preparing updates."));
  DownloadList.clear();
  TotalDownloadSize = 0;
  // The singled-out files are resolved anew for each update, once.
  singledOut_.reset();
  ownRecords_.clear();
  unchangedIni_ = nullptr;
  if (ServerConfig->GetFileCount() == 0) {
    WriteLog("업데이트 파일 목록에 대상 파일이 하나도 없음.", true);
    return usSuccess;
  }
  uint8_t result;
  try {
    result = ClientConfig->UpdateType != 0 ? SelectForSafeUpdate() : SelectForFastUpdate();
  } catch (const std::exception& e) {
    WriteLog(std::string(e.what()) + "UpdateFiles");
    return usFailed;
  }
  if (result == usUpdaterChanged || result == usNothingToDo) return result;

  ShowDownloadStart();
  try {
    const uint8_t downloaded = DownloadSelectedFiles();
    return downloaded == usSuccess ? result : downloaded;
  } catch (const std::exception& e) {
    WriteLog(std::string(e.what()) + "UpdateFiles");
    return usFailed;
  }
}

uint8_t TfrmMainFrame::SelectForSafeUpdate() {
  lblFileName->SetCaption(Text("설치되어 있는 파일을 점검하는 중입니다.", "Checking for installed files."));
  lblFileName->Hide();
  if (!CompactLayout) SetUpdateStep(2);
  const uint8_t own = FetchChangedUpdaterFiles();
  if (own == usUpdaterChanged || own == usNothingToDo) return own;
  if (!SelectChangedFiles()) return usNothingToDo;
  WriteLogFmt(true, "업데이트 대상 전체 파일 용량: %d", TotalDownloadSize);
  return own;
}

// The updater's own files first: a change hands the run over to the self-updater.
uint8_t TfrmMainFrame::FetchChangedUpdaterFiles() {
  const std::string selfUpdater = ServerConfig->GetSelfUpdater();
  bool changed = false, failed = false;
  for (int i = ServerConfig->GetSelfUpdateCount() - 1; i >= 0; --i) {
    Application->ProcessMessages();
    if (CancelRequested) return usNothingToDo;
    TUpdateFileItem* item = ServerConfig->GetSelfUpdateItem(i);
    std::string path = EffectivePath(item->LocalPath);
    // Named like one, but elsewhere: a file of the list like any other.
    const unsigned marks = Marks(path);
    if (!(marks & (kProgramFile | kIniFile | kSelfUpdaterFile))) continue;
    ownRecords_.insert(item->LocalPath);
    if (marks & kSelfUpdaterFile) path = InTemp(selfUpdater);
    if (Marks(path) & kExcludedFile) continue;
    if (GetFileMD5(path) == item->MD5) {
      HoldChecked(path);
      continue;
    }
    ForceDirectoriesSafe(ClientConfig->TempDir);
    WriteLogFmt(false, "로더관련 업데이트 목록 변경1 : [%s]", path);
    if (DownloadIntoTemp(item))
      changed = true;
    else
      failed = true;
  }
  // Half a new updater is never handed over: a fetch that failed fails the run.
  if (failed) return usFailed;
  if (!changed) return usSuccess;
  WriteLog(kUpdaterChanged);
  lblFileName->SetCaption(kUpdaterChanged);
  return usUpdaterChanged;
}

bool TfrmMainFrame::SelectChangedFiles() {
  lblTotalProgress->SetCaption(Text("파일 점검 진행률", "File Checking"));
  lblTotalProgress->Show();
  prbFileTotal->Show();
  prbFileTotal->SetPercent(0);
  const int count = ServerConfig->GetFileCount();
  // Each file found as listed is held.
  SingledOut();
  singledOut_->Reserve(size_t(count));
  for (int i = count - 1; i >= 0; --i) {
    Application->ProcessMessages();
    if (CancelRequested) return false;
    prbFileTotal->SetPercent(int(int64_t(count - i) * 100 / count));
    TUpdateFileItem* item = ServerConfig->GetFileItem(i);
    const std::string path = EffectivePath(item->LocalPath);
    // One open of the installed file tells the protections which file it is and the
    // check what it holds; only a file that is not there is looked for again.
    const TInstalledFile file(path, IsHashCheckedExt(ExtractFileName(path)));
    const unsigned marks = file.found ? SingledOut().Find(path, file.status) : Marks(path);
    if (!MayInstallInPlace(item, path, marks)) continue;
    if (file.Differs(*item, marks & kSelfUpdaterFile))
      SelectFile(item);
    else if (file.found)
      HoldChecked(file.status);  // found as the list gives it
  }
  return true;
}

uint8_t TfrmMainFrame::SelectForFastUpdate() {
  const uint8_t own = FetchChangedOwnFiles();
  if (own == usUpdaterChanged) return own;
  WriteLogFmt(true, "빠른 업데이트 대상 파일 개수: %d", ServerConfig->GetFileCount());
  SelectFastFiles();
  return own;
}

uint8_t TfrmMainFrame::FetchChangedOwnFiles() {
  const TClientConfiguration& c = *ClientConfig;
  const std::string selfUpdater = ServerConfig->GetSelfUpdater();
  const struct {
    std::string file;  // the own file itself
    unsigned mark;
    const char* line;
  } own[] = {{c.ExeName, kProgramFile, "Loader.exe 변경 확인"},
             {c.ExeIniName, kIniFile, "Loader.ini 변경 확인"},
             {selfUpdater, kSelfUpdaterFile, "qx.exe 변경 확인"}};
  bool changed = false, failed = false;
  for (const auto& f : own) {
    if (f.file.empty()) continue;
    const int index = IndexOfOwnFile(ExtractFileName(f.file), f.mark);
    if (index < 0) continue;
    TUpdateFileItem* item = ServerConfig->GetFileItem(index);
    ownRecords_.insert(item->LocalPath);
    // The self-updater is examined, and excluded, by its copy in the temporary folder.
    const bool self = f.mark == kSelfUpdaterFile;
    const std::string path = self ? InTemp(selfUpdater) : EffectivePath(item->LocalPath);
    if (Marks(self ? path : f.file) & kExcludedFile) continue;
    if (GetFileMD5(path) == item->MD5) {
      HoldChecked(path);
      if (f.mark == kIniFile) unchangedIni_ = item;
      continue;
    }
    WriteLog(f.line, true);
    if (!DownloadIntoTemp(item))
      failed = true;
    else if (!self)  // the self-updater's own change alone hands nothing over
      changed = true;
  }
  // As in a safe update: what failed is never handed over, nor written in place.
  if (failed) return usFailed;
  if (!changed) return usSuccess;
  lblFileName->SetCaption(Text(kUpdaterChanged, "Updater has been modified. Restarting updater."));
  return usUpdaterChanged;
}

void TfrmMainFrame::SelectFastFiles() {
  for (int i = ServerConfig->GetFileCount() - 1; i >= 0; --i) {
    Application->ProcessMessages();
    TUpdateFileItem* item = ServerConfig->GetFileItem(i);
    const std::string path = EffectivePath(item->LocalPath);
    const unsigned marks = Marks(path);
    if (marks & kSelfUpdaterFile) continue;
    // The configuration's own record, found unchanged, comes with the other files;
    // changed, it went to the hand-over, or its fetch failed the run.
    if (item == unchangedIni_ ? (marks & kExcludedFile) != 0 : !MayInstallInPlace(item, path, marks)) continue;
    SelectFile(item);
  }
}

void TfrmMainFrame::ShowDownloadStart() {
  lblTotalProgress->SetCaption(Text("전체 진행률", "Whole in progress"));
  lblFileTotalSize->SetCaption("0/" + IntToStr(TotalDownloadSize));
  if (!DownloadList.empty()) {
    WriteLogFmt(true, "전체 다운로드 파일 개수 : %d", int(DownloadList.size()));
    lblFileName->SetCaption(Text("새 버전을 업데이트 하는 중입니다. 잠시만 기다려주세요.", "Updating to a new version. Please wait."));
    lblFileName->Hide();
    ShowProgress(true);
  }
  if (!CompactLayout) SetUpdateStep(3);
}

uint8_t TfrmMainFrame::DownloadSelectedFiles() {
  uint8_t result = usSuccess;
  for (TUpdateFileItem* item : DownloadList) {
    Application->ProcessMessages();
    lblFileTotalSize->SetCaption(Thousands(DownloadedTotal) + "/" + Thousands(TotalDownloadSize));
    if (CancelRequested) return usNothingToDo;
    lblFileDownName->SetCaption(ExtractFileName(item->LocalPath));
    FilePosition = 0;
    // The configuration's own record, found unchanged, is the one own file written in place.
    if (!FileDownLoad(item->FileURL, item->LocalPath, false, item->DownloadSize, item->FileSize, item->MD5,
                      item == unchangedIni_ ? unsigned(kIniFile) : 0u)) {
      result = usFailed;
      continue;
    }
    if (IsScriptExt(item->LocalPath))
      EnableAction(ServerConfig->ScriptExtNames()->Values(ExtractInnerExt(item->LocalPath)));
  }
  return result;
}

// ---- one download ----

void TfrmMainFrame::FailLocally(const std::string& File, const std::string& Reason) {
  localFailure_ = true;
  localFailureText_ = "Cannot write \"" + File + "\": " + Reason;
  WriteLog("[FileDownload] " + localFailureText_);
}

bool TfrmMainFrame::Fetch(const std::string& URL, const std::string& Dest, const std::string& Part, int PartHandle,
                          int64_t MaxSize) {
  Downloader->Reset();
  ApplyProxy();
  Downloader->SetURL(StringReplace(URL, " ", "%20", {rfReplaceAll}));
  Downloader->SetDestFileName(Part);
  Downloader->SetDestHandle(PartHandle);
  Downloader->SetMaxBodySize(MaxSize);
  backgroundFailure_.reset();
  try {
    Downloader->Download();
    if (!backgroundFailure_ && Downloader->FailureText().empty()) return true;
    if (backgroundFailure_)
      LogFetchFailure(Dest, *backgroundFailure_);
    else  // the transport returned from a failed transfer and says why
      WriteLogFmt(false, "Download failed: FileName:[%s] Reason:[%s]", Dest, Downloader->FailureText());
  } catch (const std::exception& e) {
    // A write that failed in the background ends the transfer too; it is the cause.
    if (backgroundFailure_)
      LogFetchFailure(Dest, *backgroundFailure_);
    else
      LogFetchFailure(Dest, e);
  }
  DownloadFailed = true;
  return false;
}

void TfrmMainFrame::SocketBackgroundException(TObject*, Exception& E, bool& CanClose) {
  // Keeps the most telling class: the local write error is what failed.
  if (dynamic_cast<const EStreamError*>(&E))
    backgroundFailure_ = std::make_unique<EStreamError>(E.Message());
  else if (!backgroundFailure_)
    backgroundFailure_ = std::make_unique<Exception>(E.Message());
  CanClose = true;
}

void TfrmMainFrame::LogFetchFailure(const std::string& Dest, const std::exception& E) {
  // The file that could not be written is this machine's failure, not the server's.
  if (dynamic_cast<const EStreamError*>(&E) || dynamic_cast<const EInOutError*>(&E)) {
    FailLocally(Dest, E.what());
    return;
  }
  // A status is worth logging only when the server sent one: the socket library
  // reports a connection it could not make, or one that went silent, as 404.
  bool answered = dynamic_cast<const EIdHTTPProtocolException*>(&E) != nullptr;
  if (dynamic_cast<const EHttpException*>(&E))
    if (auto* sock = dynamic_cast<TStdSockDownloader*>(Downloader.get())) answered = sock->Http()->RequestDoneError() == 0;
  if (!answered) {
    WriteLogFmt(false, "Download failed: FileName:[%s] Reason:[%s]", Dest, std::string(E.what()));
    return;
  }
  std::string reason;
  Downloader->GetStatusText(reason);
  WriteLogFmt(false, "Http Exception: FileName:[%s] StatusCode:[%d] ReasonPhrase:[%s]", Dest, Downloader->GetStatusCode(),
              reason);
}

bool TfrmMainFrame::FileDownLoad(const std::string& URL, const std::string& Dest, bool IsConfig,
                                 int64_t DownloadSize, int64_t FileSize, const std::string& MD5, unsigned Own) {
  enum { kOk, kFailed, kUnpacked };
  DownloadFailed = false;
  localFailure_ = false;
  int status = kOk;
  // The file that the download puts in place, by the rule the selection examined it by:
  // a cabinet's unpacked file, or Dest itself.
  const std::string target = EffectivePath(Dest);
  const bool packed = target != Dest;
  // The download goes beside its place under a name of its own and replaces the
  // installed file only after its checks; of a cabinet, what replaces a file is
  // unpacked into a new folder beside it first. Only these two are removed afterwards.
  std::string part, stage;
  // The transport writes through the descriptor that made the part, never by its name;
  // it is closed here once the transfer is over.
  int partHandle = -1;
  try {
    ForceDirectoriesSafe(ExtractFileDir(Dest));
    partHandle = CreateUniqueFile(Dest, ".part", part);
    if (partHandle < 0) {
      FailLocally(Dest, std::strerror(errno));
      return false;
    }
    // The list's download size bounds the download; lists themselves come unsized.
    if (!Fetch(URL, Dest, part, partHandle, IsConfig || DownloadSize < 0 ? -1 : DownloadSize)) {
      status = kFailed;
    } else if (!NameHoldsFile(part, partHandle)) {
      // Whatever was put in its place meanwhile is not what came.
      FailLocally(Dest, "its download " + part + " was replaced while it was written");
      status = kFailed;
    }
    close(partHandle);
    partHandle = -1;

    // The unpacked target is digested as it is written, not read again for its check.
    TCabDigest unpacked{ExtractFileName(target)};
    std::optional<TCabinetEntries> entries;
    if (status == kOk && packed && FileExists(part) && IsCabinetFile(part)) {
      entries.emplace(Dest, target, [this](const std::string& Path, bool& Exists) {
        return WhyNotInstalled(Marks(Path, &Exists));
      });
      if (DownloadSize != -1 && GetLocalFileSize(part) != DownloadSize) {
        WriteLogFmt(false, "[%s] 다운로드 리스트의 파일과 다운받은 파일의 용량이 다름", Dest);
        status = kFailed;
      } else if (!entries->Survey(part, FileSize)) {
        status = kFailed;
      } else if ((stage = CreateUniqueName(Dest, ".unpack", true)).empty()) {
        FailLocally(Dest, std::strerror(errno));
        status = kFailed;
      } else {
        status = entries->UnpackTarget(part, stage, unpacked) ? kUnpacked : kFailed;
      }
    } else if (status == kOk && packed) {
      // A packed file that is no cabinet brings nothing to install.
      WriteLog("[FileDownload] 압축 푸는 중에 오류 : " + Dest);
      status = kFailed;
    }

    if (status != kFailed && !IsConfig) {
      // The file the final check looks at: what the download put beside its place.
      const std::string produced = packed ? IncludeTrailingPathDelimiter(stage) + ExtractFileName(target) : part;
      const int64_t size = GetLocalFileSize(produced);
      if (size < 0 || (FileSize != -1 && size != FileSize)) {
        WriteLogFmt(false, "[FileDownload] \"%s\" 파일이 없거나 용량이 다름.", target);
        status = kFailed;
      } else if (IsMd5Text(MD5)) {
        // The size alone does not tell the file from an error page of the same length.
        const std::string got = packed && unpacked.Made ? LowerCase(MD5DigestToHex(unpacked.Digest))
                                                        : GetFileMD5(produced);
        if (!SameText(got, MD5)) {
          WriteLogFmt(false, "[FileDownload] \"%s\" MD5 %s differs from the list's %s", target, got, MD5);
          status = kFailed;
        }
      }
    }

    // The other entries come once the listed file passed its checks.
    if (status == kUnpacked && !entries->UnpackOthers(part)) status = kFailed;

    // What the selection let through is asked again where it is written: the place may
    // have become a protected file's since. A file checked by a line may replace one
    // that an earlier line checked.
    if (status == kOk && !IsConfig && !MayWrite(Dest, Own | kCheckedFile)) status = kFailed;
    if (status == kOk && !InstallFile(part, Dest)) {
      WriteLogFmt(false, "[FileDownload] 기존 파일 삭제 실패 : %s [%s]", Dest, std::string(std::strerror(errno)));
      status = kFailed;
    }
    std::string failed;
    if (status == kUnpacked && !MoveUnpackedFiles(entries->Staged(target), Own | kCheckedFile, failed)) {
      if (!failed.empty())
        WriteLogFmt(false, "[FileDownload] 기존 파일 삭제 실패 : %s [%s]", failed, std::string(std::strerror(errno)));
      status = kFailed;
    }
    if (status != kFailed && !IsConfig) HoldChecked(target);
  } catch (const std::exception& e) {
    WriteLog(Dest + ": " + e.what() + "FileDownLoad");
    status = kFailed;
  }
  if (partHandle >= 0) close(partHandle);

  if (!stage.empty()) {
    std::error_code ec;
    fs::remove_all(NativePath(stage), ec);
  }
  if (!part.empty() && FileExists(part) && !DeleteFile(part)) {
    WriteLogFmt(false, "%s 파일을 삭제하는데 실패하였습니다.", part);
    ShowDeleteFailure(part);
  }
  return status != kFailed;
}

bool TfrmMainFrame::MayWrite(const std::string& Path, unsigned Own) const {
  const std::string why = WhyNotInstalled(Marks(Path) & ~Own);
  if (!why.empty()) WriteLogFmt(false, "[FileDownload] \"%s\" is not installed: %s", Path, why);
  return why.empty();
}

bool TfrmMainFrame::MoveUnpackedFiles(const std::vector<std::pair<std::string, std::string>>& Files, unsigned Own,
                                      std::string& Failed) {
  std::string madeFolder;
  for (size_t i = 0; i < Files.size(); ++i) {
    const auto& [from, to] = Files[i];
    const bool target = i + 1 == Files.size();
    // Every file is held to the protections where it lands; the listed file may be the
    // updater's own that Own names.
    if (!MayWrite(to, target ? Own : 0)) {
      if (target) return false;
      continue;
    }
    if (const std::string folder = ExtractFileDir(to); folder != madeFolder) {
      ForceDirectoriesSafe(folder);
      madeFolder = folder;
    }
    if (!InstallFile(from, to)) {
      Failed = to;
      return false;
    }
  }
  return true;
}

void TfrmMainFrame::ShowDeleteFailure(const std::string& FileName) {
  if (Language == "ENG")
    ShowMessage(Format("%s File could not be deleted.", FileName));
  else
    Application->MessageBox(Format("%s 파일을 삭제하는데 실패하였습니다.", FileName),
                            ExtractFileName(ClientConfig->ExeName), MB_OK);
}

// ---- progress ----

void TfrmMainFrame::ShowTotalProgress() {
  lblFileTotalSize->SetCaption(Thousands(DownloadedTotal) + "/" + Thousands(TotalDownloadSize));
  if (TotalDownloadSize > 0) prbFileTotal->SetPercent(Percent(DownloadedTotal, TotalDownloadSize));
}

void TfrmMainFrame::DownloaderBeginWork(TObject*, Int64 Size) {
  if (!ProgressShown) return;
  try {
    CurrentFileSize = Size;
    FilePosition = 0;
    ShowTotalProgress();
    lblFileDownSize->SetCaption("0/" + Thousands(CurrentFileSize));
    prbFileDown->SetPercent(0);
  } catch (const std::exception& e) {
    WriteLog(std::string(e.what()) + " Call The Function: DownloaderBeginWork");
  }
}

void TfrmMainFrame::DownloaderWork(TObject*, Int64 Position) {
  if (!ProgressShown) return;
  try {
    DownloadedTotal += Position - FilePosition;
    FilePosition = Position;
    ShowTotalProgress();
    lblFileDownSize->SetCaption(Thousands(Position) + "/" + Thousands(CurrentFileSize));
    // A reply of unknown length has no per-file percentage.
    if (CurrentFileSize > 0) prbFileDown->SetPercent(Percent(Position, CurrentFileSize));
  } catch (const std::exception& e) {
    WriteLog(std::string(e.what()) + " Call The Function: DownloaderBeginWork");
  }
}

void TfrmMainFrame::DownloaderEndWork(TObject*, Int64 Count) {
  if (!ProgressShown) return;
  try {
    ShowTotalProgress();
    lblFileDownSize->SetCaption(Thousands(Count) + "/" + Thousands(Count));
    prbFileDown->SetPercent(100);
  } catch (const std::exception& e) {
    WriteLog(std::string(e.what()) + " Call The Function: DownloaderBeginWork");
  }
}
