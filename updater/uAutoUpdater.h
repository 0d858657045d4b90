// The updater's main window and the owner of a whole update run: the connection
// loop that fetches and evaluates the update list, the update decision and the
// fast/safe choice, the file selection and downloads, and the close-time work
// (scripted actions, client start, self-update hand-off, exit code).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "transport/StdDownloader.h"
#include "updater/AutoUpdaterUtils.h"
#include "updater/ServerConfiguration.h"
#include "widgets/RzBmpBtn.h"
#include "widgets/RzPrgres.h"
#include "widgets/RzRadChk.h"

// Posted by the form to itself: start the run, or close without asking.
constexpr UINT WM_START_UPDATE = WM_USER + 1000;
constexpr UINT WM_CLOSE_UPDATER = WM_USER + 1001;

// The run's states; the destructor turns them into the exit code.
enum : uint8_t {
  usSuccess = 0,
  usFailed = 1,
  usUpdaterChanged = 2,
  usNothingToDo = 3,
  usSafeRerun = 4,
};

class TfrmMainFrame : public TForm {
  VX_CLASS(TfrmMainFrame, TForm)

 public:
  explicit TfrmMainFrame(TComponent* AOwner);
  ~TfrmMainFrame() override;

  // --- controls ---
  TImage* imgBackgroundres;
  TLabel* lblFileName;
  TLabel* lblTotal;
  TLabel* lblTotalProgress;
  TLabel* lblFileDownName;
  TLabel* lblFileTotalSize;
  TLabel* lblFileDownSize;
  TRzProgressBar* prbFileTotal;
  TRzProgressBar* prbFileDown;
  TImage* imgVersion;
  TImage* imgFileChack;
  TImage* imgDown;
  TImage* imgComplete;
  TPanel* palUpdateType;
  TLabel* lblInformation;
  TLabel* lblVersion;
  TRzRadioButton* rbFastUpdate;
  TRzRadioButton* rbSafeUpdate;
  TRzBmpButton* btnDetailView;
  TRzBmpButton* btnConfirm;

  // --- state of the run ---
  std::unique_ptr<TStdDownloader> Downloader;
  bool CanCloseSilently = false;
  uint8_t UpdateState = usFailed;
  std::unique_ptr<TServerConfiguration> ServerConfig;
  std::vector<TUpdateFileItem*> DownloadList;  // records of ServerConfig
  bool ServerConfigLoaded = true;
  bool CancelRequested = false;
  bool DownloadFailed = false;
  int64_t TotalDownloadSize = 0;
  int64_t DownloadedTotal = 0;
  int64_t FilePosition = 0;
  int64_t CurrentFileSize = 0;
  bool ProgressShown = false;
  bool ForcedSafe = false;
  bool RunActionsOnClose = false;
  bool AwaitingUpdateTypeChoice = false;
  std::string InitErrorText;
  std::string Language;
  bool CompactLayout = false;
  // The pause between two connection attempts.
  int RetryWaitMs = 3000;
  // When nobody can answer the fast/safe choice or the failure dialog (a headless run
  // whose script has nothing it can do), the answer shown is taken. Tests that play
  // the person themselves turn it off.
  bool AnswerUnattended = true;

  // --- main form, connection loop, decision ---
  void AppException(TObject* Sender, Exception* E);
  void FormCreate(TObject* Sender);
  bool Initialize();
  bool UpdaterInit();
  void WMStartUpdate(TMessage& Message);
  void WMCloseUpdater(TMessage& Message);
  void WMUnattendedTurn(TMessage& Message);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void UpdateTypeChanged(TObject* Sender);
  void btnConfirmClick(TObject* Sender);
  void btnDetailViewClick(TObject* Sender);
  void SetUpdateStep(int Step);
  bool LoadPngResource(HINSTANCE Instance, const std::string& Name, TPicture* Picture);
  void ShowProgress(bool Visible);
  void WaitWithMessages(DWORD Milliseconds);

  // --- file selection and download ---
  void DoUpdate();
  bool SearchModifiedFiles();
  bool DownloadFastUpdateLists();
  uint8_t UpdateFiles();
  // With MD5 given (32 hexadecimal digits), the file (a cabinet's unpacked file) must
  // have that digest before it replaces anything. Every file put in place is held to
  // the run's protections where it lands (see WhyNotInstalled); Own names the marks
  // (the updater's own files' copies for the hand-over) that the file Dest brings may
  // have. A list (IsConfig) is not held to them.
  bool FileDownLoad(const std::string& URL, const std::string& Dest, bool IsConfig, int64_t DownloadSize,
                    int64_t FileSize, const std::string& MD5 = "", unsigned Own = 0);
  bool IsHashCheckedExt(const std::string& FileName) const;
  bool IsScriptExt(const std::string& FileName) const;
  // Whether Path reaches one of the updater's own files at its own place: the running
  // program, its configuration or the self-updater of the list.
  bool IsUpdaterFile(const std::string& Path) const;
  void DownloaderBeginWork(TObject* Sender, Int64 Size);
  void DownloaderWork(TObject* Sender, Int64 Position);
  void DownloaderEndWork(TObject* Sender, Int64 Count);

  // --- close-time work ---
  bool HasNewLoader();
  void CloseProcess();
  void LaunchSelfUpdater();
  void RegistComponents();
  void ExecuteConditionActions();
  bool ActRunTo(const std::string& Program, const std::string& Params, bool Third);
  bool ActWriteKeyValueFile(const std::string& File, const std::string& Key, const std::string& Value);
  bool ExecOtherProgram(const std::string& Program, const std::string& Params);

  VX_MESSAGE_MAP(TfrmMainFrame, TForm)
  VX_MESSAGE_HANDLER(WM_START_UPDATE, WMStartUpdate)
  VX_MESSAGE_HANDLER(WM_CLOSE_UPDATER, WMCloseUpdater)
  VX_MESSAGE_HANDLER(WM_UNATTENDED_TURN, WMUnattendedTurn)
  VX_END_MESSAGE_MAP

 private:
  // "Korean" or "English" by the configured language.
  const char* Text(const char* Korean, const char* English) const;
  // The client program or the -ISRUN: file is in use (never in SM mode).
  bool ClientBusy() const;
  // Makes the download requests of the configured transport.
  void CreateDownloader();
  // Puts the proxy of the configuration on the downloader.
  void ApplyProxy();
  // Runs the whole update and ends the application.
  void RunUpdateAndTerminate();
  // The decision on a versioned list; the run goes on, stops or waits for the choice.
  void DecideUpdate();
  void DecideForcedSafe();
  void DecideNoUpdate();
  // Sets the enable flag of the scripted actions that the condition lines name.
  void EnableConditionActions();
  // Sets the enable flag ("0000") of the action Name; false when there is none.
  bool EnableAction(const std::string& Name);
  // The list record's path as installed (a cabinet's unpacked name).
  static std::string EffectivePath(const std::string& LocalPath);
  // The [NoUpdateFiles] entries as full paths.
  std::vector<std::string> ExcludedList() const;
  // The files that the rules of a run single out, each marked with what it is.
  enum : unsigned {
    kExcludedFile = 1,     // named in [NoUpdateFiles]
    kProgramFile = 2,      // the running program
    kIniFile = 4,          // its configuration
    kSelfUpdaterFile = 8,  // the self-updater of the list
    kHandedOverFile = 16,  // what the hand-over takes from the temporary folder
    kCheckedFile = 32,     // what the run checked against its list line, to be used as it is
  };
  // The marks of the files that Path reaches (see TFileSet), from the set of the run's
  // singled-out files, which is resolved once per update; Exists, when given, tells
  // whether Path finds a file.
  unsigned Marks(const std::string& Path, bool* Exists = nullptr) const;
  const TFileSet& SingledOut() const;
  // Holds the file at Path, which the run has checked against its list line (fetched, or
  // found as the list gives it): until the run ends, nothing that no list line checked
  // is put in its place.
  void HoldChecked(const std::string& Path);
  // The same for the file found open with the status Found.
  void HoldChecked(const struct stat& Found);
  // Whether the run holds the file at Path as checked.
  bool Checked(const std::string& Path) const { return Marks(Path) & kCheckedFile; }
  // Why nothing may be put at a path of these marks: it reaches an excluded file, the
  // updater's own program or configuration, what the hand-over puts in their place, or
  // a file the run checked; "" when it may.
  static std::string WhyNotInstalled(unsigned Marks);
  // Whether the list record Item may be put at Path, of these marks, by WhyNotInstalled's
  // rules; a record refused is logged unless the hand-off took it as one of the
  // updater's own files.
  bool MayInstallInPlace(const TUpdateFileItem* Item, const std::string& Path, unsigned Marks) const;
  // Whether the hand-over may put a file at Path, the updater's own file of the mark
  // Own: by the rules of a direct install, as far as they do not name that file; logged
  // when not.
  bool MayHandOver(const std::string& Path, unsigned Own) const;
  void SelectFile(TUpdateFileItem* Item);

  // The jobs of UpdateFiles. Each answers the run's state so far: usSuccess, usFailed
  // (an updater file could not be fetched), usUpdaterChanged or usNothingToDo
  // (cancelled).
  uint8_t SelectForSafeUpdate();
  uint8_t SelectForFastUpdate();
  // The updater's own files of a safe update, fetched into the temporary folder; one
  // that cannot be fetched fails the run, and nothing is handed over.
  uint8_t FetchChangedUpdaterFiles();
  // The program, its configuration and the self-updater before a fast update, as the
  // safe update fetches them.
  uint8_t FetchChangedOwnFiles();
  // Every listed file whose installed copy differs; false when cancelled.
  bool SelectChangedFiles();
  // Every record of the fast lists but the updater's own.
  void SelectFastFiles();
  void ShowDownloadStart();
  uint8_t DownloadSelectedFiles();

  // Downloads an updater file into the temporary folder.
  bool DownloadIntoTemp(TUpdateFileItem* Item);
  // Fetches URL into Part through PartHandle, its open descriptor, of at most MaxSize
  // bytes (-1: any size); false, logged, when the transport failed.
  bool Fetch(const std::string& URL, const std::string& Dest, const std::string& Part, int PartHandle,
             int64_t MaxSize);
  void LogFetchFailure(const std::string& Dest, const std::exception& E);
  // The socket library ends a transfer whose handler raised (a full disk) as if the
  // server had closed it; the reason is kept here for Fetch.
  void SocketBackgroundException(TObject* Sender, Exception& E, bool& CanClose);
  std::unique_ptr<Exception> backgroundFailure_;
  // Notes a failure of this machine (a file that cannot be written) and logs it.
  void FailLocally(const std::string& File, const std::string& Reason);
  void ShowTotalProgress();
  void ShowDeleteFailure(const std::string& FileName);
  // Moves the files unpacked into a stage to their places, in order: each pair is the
  // staged file and its place, the listed file last, so that a cabinet applied in part
  // is selected again. A file that the protections refuse is skipped; the listed file
  // (which may reach a file of the marks Own, or one the run checked) fails the move.
  // Failed names the file that could not be put in place.
  bool MoveUnpackedFiles(const std::vector<std::pair<std::string, std::string>>& Files, unsigned Own,
                         std::string& Failed);
  // Whether a download may be put at Path, of the marks Own at most; logged when not.
  bool MayWrite(const std::string& Path, unsigned Own) const;
  // The index of the record, named Name (or Name with ".exe", as the list names the
  // program), that reaches the updater's own file of Mark; -1 when there is none.
  int IndexOfOwnFile(const std::string& Name, unsigned Mark) const;
  // SearchModifiedFiles; false (logged) when the list could not be read.
  bool ReadFileList();
  // Removes from Folder the scratch that downloads of the files named in Names (upper
  // case; empty: any name) leave while they run, as a run ended by force left it.
  void RemoveScratch(const std::string& Folder, const std::set<std::string>& Names);
  // The same beside every file of the list.
  void RemoveListedScratch();
  // Shows the failure dialog; its modal result.
  int RunFailedDialog();
  // The first file named by a program name in the temporary folder, or "".
  std::string NewFileInTemp(const std::string& Name) const;

  mutable std::optional<TFileSet> singledOut_;
  // The records (by their paths) that the hand-off examined as the updater's own files.
  std::set<std::string> ownRecords_;
  // The configuration's record of a fast update, found unchanged: it comes with the
  // other files.
  const TUpdateFileItem* unchangedIni_ = nullptr;
  bool fastListFailed_ = false;
  bool conditionActionsDone_ = false;
  // The client program was started by the update already.
  bool clientStarted_ = false;
  // The last download failed on this machine (a file that cannot be written), and why.
  bool localFailure_ = false;
  std::string localFailureText_;
};
