/*
 * Reads the update list through an in-memory INI file and turns its sections into settings and
 * file records. The constructor must create FIniFile first: every later read, including the
 * registry keys it hands to ClientConfig, goes through it. LoadFastUpdateList, LoadFileList and
 * AddFileList split "key=value" lines into records, and Accept screens each file line, noting
 * refusals in FRefusedLines. When the global ClientConfig is null, paths are only trimmed,
 * download addresses get no server prefix, and path checks are skipped.
 */
#include "updater/ServerConfiguration.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/forms.h"
#include "updater/ClientConfiguration.h"

namespace {

// Used only when [INSTALL] has no WebViewURL key.
const char kDefaultWebViewURL[] = "http://www.pelmora.co.kr/";
// MakeItem stores this when a line gives fewer than two or three fields. Only AddFileList accepts
// such short lines.
constexpr int64_t kUnknownSize = -1;

// Splits a value at ",": blanks before a field are skipped, empty fields dropped,
// every field trimmed.
std::vector<std::string> SplitFields(const std::string& Value) {
  TStringList parts;
  ExtractStrings(",", " ", Value, &parts);
  std::vector<std::string> fields;
  for (int i = 0; i < parts.Count(); ++i) {
    std::string f = Trim(parts[i]);
    if (!f.empty()) fields.push_back(std::move(f));
  }
  return fields;
}

// The key and value of a "key=value" line; false for a line to skip (blank, no
// "=", or a blank key).
bool SplitLine(const std::string& Line, std::string& Key, std::string& Value) {
  // The key ends at the first "=", so the value may itself hold "=": "a=b=c" gives key "a" and
  // value "b=c".
  const std::string line = Trim(Line);
  const size_t eq = line.find('=');
  if (line.empty() || eq == std::string::npos) return false;
  Key = Trim(line.substr(0, eq));
  Value = Trim(line.substr(eq + 1));
  return !Key.empty();
}

// Without a client configuration, macros stay in the path as written.
std::string Expand(const std::string& Path) {
  return ClientConfig ? ClientConfig->ExpandPathMacros(Path) : Trim(Path);
}

}  // namespace

// Only the dots of the file name count, not those of its folders: "v1.2\x.cab" is not packed,
// while "x.dll.cab" becomes "x.dll". ChangeFileExt with "" drops just the last extension.
std::string InstalledPath(const std::string& ListedPath) {
  const std::string name = ExtractFileName(ListedPath);
  const bool packed = std::count(name.begin(), name.end(), '.') > 1 && SameText(ExtractFileExt(name), ".CAB");
  return packed ? ChangeFileExt(ListedPath, "") : ListedPath;
}

// Whole names only, so callers pass a bare file name, not a path.
bool IsUpdaterFileName(const std::string& Name) {
  const std::string name = UpperCase(Name);
  return name == "LOADER.EXE" || name == "LOADER" || name == "LOADER.INI" || name == "QX.EXE";
}

TServerConfiguration::TServerConfiguration(const std::string& ListFileName) {
  FIniFile = std::make_unique<TMemIniFile>(ListFileName);
  FMD5Extensions = std::make_unique<TStringList>();
  // The registry getters read FIniFile, so this call must come after FIniFile is created.
  if (ClientConfig) ClientConfig->ReadVersionRegistry(GetInstallRegistry(), GetVersionRegistry());
  ExtractStrings(",", " ", FIniFile->ReadString("INSTALL", "ExtNameToMD5", "js,xml,exe,dll,ocx"),
                 FMD5Extensions.get());
  // FSelfRegFiles stays null without the section. Its values are macro-expanded, unlike the script
  // sections below.
  if (FIniFile->SectionExists("SELFREG")) {
    FSelfRegFiles = std::make_unique<TStringList>();
    ReadSectionValueList("SELFREG", true, FSelfRegFiles.get());
  }
  // "name:value" becomes "name=value" here.
  FScriptExtNames = ReadScriptSection("SCREXTNAME", "=");
  FScriptConditions = ReadScriptSection("SCRCONDITIONALDEFINES", "=");
  // An action is stored as "ACTION=XXXX<arguments>": the four characters are the
  // trigger flag, "XXXX" until a trigger sets it to "0000".
  FScriptActions = ReadScriptSection("SCRACTION", "=XXXX");
}

TServerConfiguration::~TServerConfiguration() = default;

// Returns null for an absent section. Every ":" in every value is replaced, not just the first:
// with "=XXXX", "ACTION:run" becomes "ACTION=XXXXrun".
std::unique_ptr<TStringList> TServerConfiguration::ReadScriptSection(const char* Section,
                                                                    const std::string& ColonBecomes) const {
  if (!FIniFile->SectionExists(Section)) return nullptr;
  auto list = std::make_unique<TStringList>();
  ReadSectionValueList(Section, false, list.get());
  for (int i = 0; i < list->Count(); ++i)
    list->SetStrings(i, StringReplace((*list)[i], ":", ColonBecomes, {rfReplaceAll}));
  return list;
}

std::string TServerConfiguration::GetIcon() const { return Expand(FIniFile->ReadString("INSTALL", "Icon", "")); }

std::string TServerConfiguration::GetInstallRegistry() const {
  std::string key = FIniFile->ReadString("INSTALL", "installregistry", "");
  // Only one trailing backslash is removed: "Software\App\" becomes "Software\App".
  if (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::string TServerConfiguration::GetVersionRegistry() const {
  std::string key = FIniFile->ReadString("INSTALL", "VersionRegistry", "");
  // Guarantees a leading backslash: "Ver" becomes "\Ver", and a missing key gives "\".
  if (key.empty() || key[0] != '\\') key.insert(0, "\\");
  return key;
}

std::string TServerConfiguration::GetDatabaseVersionInfo() const {
  return FIniFile->ReadString("INSTALL", "DatabaseVersionInfo", "");
}
std::string TServerConfiguration::GetVersionInfo() const { return FIniFile->ReadString("INSTALL", "VersionInfo", ""); }
std::string TServerConfiguration::GetUpdateDate() const { return FIniFile->ReadString("INSTALL", "UpdateDate", ""); }
int TServerConfiguration::GetLimitedDay() const { return FIniFile->ReadInteger("INSTALL", "LimitedDay", 90); }
bool TServerConfiguration::GetForceSafetyUpdate() const {
  return FIniFile->ReadBool("INSTALL", "ForceSafetyUpdate", false);
}
bool TServerConfiguration::GetEnableVersionCheck() const {
  return FIniFile->ReadBool("INSTALL", "EnableVersionCheck", true);
}
std::string TServerConfiguration::GetWebViewURL() const {
  return FIniFile->ReadString("INSTALL", "WebViewURL", kDefaultWebViewURL);
}
std::string TServerConfiguration::GetServiceTellNo() const {
  return FIniFile->ReadString("INSTALL", "ServiceTellNo", "");
}
// Bin and SelfUpdater are macro-expanded, while Param is returned as stored.
std::string TServerConfiguration::GetLaunchBin() const { return Expand(FIniFile->ReadString("LAUNCH", "Bin", "")); }
std::string TServerConfiguration::GetLaunchParam() const { return FIniFile->ReadString("LAUNCH", "Param", ""); }
std::string TServerConfiguration::GetSelfUpdater() const {
  return Expand(FIniFile->ReadString("LAUNCH", "SelfUpdater", ""));
}

void TServerConfiguration::ReadSectionValueList(const std::string& Section, bool ExpandMacros,
                                                TStrings* List) const {
  // The configuration is null both when expansion is off and when ClientConfig is null.
  ReadIniSectionValues(*FIniFile, Section, ExpandMacros ? ClientConfig.get() : nullptr, List);
}

int TServerConfiguration::LoadFastUpdateList() {
  // Each call replaces the whole list, so pointers returned earlier by GetFastUpdateItem are no
  // longer valid.
  FFastUpdateItems = std::make_unique<std::vector<TFastUpdateItem>>();
  TStringList lines;
  FIniFile->ReadSectionValues("FASTUPDATE", &lines);
  for (int i = 0; i < lines.Count(); ++i) {
    // A line that names no version cannot name a list either.
    TFastUpdateItem item;
    if (!SplitLine(lines[i], item.Version, item.ListPath)) continue;
    // Only one leading "/" is dropped: "/lists/1.ini" becomes "lists/1.ini".
    if (!item.ListPath.empty() && item.ListPath[0] == '/') item.ListPath.erase(0, 1);
    FFastUpdateItems->push_back(std::move(item));
  }
  return int(FFastUpdateItems->size());
}

std::unique_ptr<TUpdateFileItem> TServerConfiguration::MakeItem(const std::string& Path,
                                                                const std::vector<std::string>& Fields) const {
  // Fields[0] needs at least one field; both callers ensure this through Accept with Fewest of 1
  // or more. LocalPath is expanded, but the URL is built from the unexpanded path.
  auto item = std::make_unique<TUpdateFileItem>();
  item->LocalPath = Expand(Path);
  item->FileURL = MakeDownloadURL(Path);
  item->MD5 = Fields[0];
  // For example, fields {"abc","100"} give FileSize 100 and DownloadSize -1.
  item->FileSize = Fields.size() >= 2 ? StrToInt64(Fields[1]) : kUnknownSize;
  item->DownloadSize = Fields.size() >= 3 ? StrToInt64(Fields[2]) : kUnknownSize;
  return item;
}

bool TServerConfiguration::HasFileSection() const { return FIniFile->SectionExists("FILES"); }

// The field count is checked before the path. For example, 2 fields with Fewest = Most = 3 give
// "it has 2 value fields, not 3", and 4 fields with 1 to 3 give "it has 4 value fields, not 1 to
// 3".
bool TServerConfiguration::Accept(const std::string& Path, size_t Fields, size_t Fewest, size_t Most) {
  std::string why;
  if (Fields < Fewest || Fields > Most) {
    // A line of another shape names no sizes or digest to check the file by.
    why = Format("it has %d value fields, not ", int(Fields)) +
          (Fewest == Most ? IntToStr(int(Most)) : Format("%d to %d", int(Fewest), int(Most)));
  } else if (!ClientConfig || ClientConfig->IsListedPathSafe(Path, why)) {
    return true;
  }
  // Refusals from all calls accumulate here and are not cleared by this class.
  FRefusedLines.push_back(PrintablePath(Path) + ": " + why);
  return false;
}

int TServerConfiguration::LoadFileList() {
  // The lists are created only when absent, so a second call appends the section's records again.
  if (!FFileItems) FFileItems = std::make_unique<FileList>();
  if (!FSelfUpdateItems) FSelfUpdateItems = std::make_unique<FileList>();
  TStringList lines;
  FIniFile->ReadSectionValues("FILES", &lines);
  int last = -1;
  for (int i = 0; i < lines.Count(); ++i) {
    // Lets the application handle pending messages between lines.
    Application->ProcessMessages();
    std::string path, value;
    if (!SplitLine(lines[i], path, value)) continue;
    const std::vector<std::string> fields = SplitFields(value);
    if (!Accept(path, fields.size(), 3, 3)) continue;
    // The self-update record is a separate copy from the one added to FFileItems. The test uses
    // the installed name, so "loader.exe.cab" counts.
    if (IsUpdaterFileName(ExtractFileName(InstalledPath(path)))) FSelfUpdateItems->push_back(MakeItem(path, fields));
    FFileItems->push_back(MakeItem(path, fields));
    last = int(FFileItems->size()) - 1;
  }
  // Returns -1 when no line was added, even if FFileItems already held records.
  return last;
}

int TServerConfiguration::AddFileList(TStrings* Lines) {
  // The list is created before the empty check so that counts and lookups see a list. Fast-update
  // lines never enter FSelfUpdateItems.
  if (!FFileItems) FFileItems = std::make_unique<FileList>();
  if (!Lines || Lines->Count() == 0) return -1;
  int last = -1;
  for (int i = 0; i < Lines->Count(); ++i) {
    std::string path, value;
    if (!SplitLine((*Lines)[i], path, value)) continue;
    const std::vector<std::string> fields = SplitFields(value);
    // A single field is just the MD5; both sizes are then -1.
    if (!Accept(path, fields.size(), 1, 3)) continue;
    FFileItems->push_back(MakeItem(path, fields));
    last = int(FFileItems->size()) - 1;
  }
  return last;
}

int TServerConfiguration::GetFastUpdateCount() const { return FFastUpdateItems ? int(FFastUpdateItems->size()) : 0; }
int TServerConfiguration::GetFileCount() const { return FFileItems ? int(FFileItems->size()) : 0; }
int TServerConfiguration::GetSelfUpdateCount() const { return FSelfUpdateItems ? int(FSelfUpdateItems->size()) : 0; }

TFastUpdateItem* TServerConfiguration::GetFastUpdateItem(int Index) const {
  if (!FFastUpdateItems || Index < 0 || Index >= GetFastUpdateCount()) return nullptr;
  // This points into the vector itself and stays valid only until the next LoadFastUpdateList.
  return &(*FFastUpdateItems)[size_t(Index)];
}

TUpdateFileItem* TServerConfiguration::GetFileItem(int Index) const {
  if (!FFileItems || Index < 0 || Index >= GetFileCount()) return nullptr;
  // Records are held by unique_ptr, so appending to the list does not move them, and this pointer
  // stays valid while the list lives.
  return (*FFileItems)[size_t(Index)].get();
}

TUpdateFileItem* TServerConfiguration::GetSelfUpdateItem(int Index) const {
  if (!FSelfUpdateItems || Index < 0 || Index >= GetSelfUpdateCount()) return nullptr;
  return (*FSelfUpdateItems)[size_t(Index)].get();
}

int TServerConfiguration::IndexOfFile(const std::string& Name) const {
  if (!FFileItems) return -1;
  for (size_t i = 0; i < FFileItems->size(); ++i)
    if (SameText(ExtractFileName(InstalledPath((*FFileItems)[i]->LocalPath)), Name)) return int(i);
  return -1;
}

std::string TServerConfiguration::MakeDownloadURL(const std::string& Path) const {
  const std::string server = ClientConfig ? ClientConfig->GetServerURL() : std::string();
  // "%ROOT%" paths keep their folders: "%ROOT%\sub\a.dll" gives server + "sub/a.dll". Any other
  // path keeps only its file name: "%APP%\sub\a.dll" gives server + "a.dll".
  if (UpperCase(Path).find("%ROOT%") != std::string::npos) {
    std::string rest = StringReplace(Path, "%ROOT%", "", {rfReplaceAll, rfIgnoreCase});
    rest = StringReplace(rest, "\\", "/", {rfReplaceAll});
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    return server + rest;
  }
  return server + ExtractFileName(Path);
}
