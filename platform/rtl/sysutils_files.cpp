// File names and the file operations, all through NativePath.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace {

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }
bool IsDelimiterOrDrive(char c) { return IsDelimiter(c) || c == ':'; }

// 0-based index of the last "\", "/" or ":", or npos.
size_t LastDelimiter(std::string_view s) {
  for (size_t i = s.size(); i-- > 0;)
    if (IsDelimiterOrDrive(s[i])) return i;
  return std::string_view::npos;
}

// The delimiter a path already uses for its last component, "/" by default.
char DelimiterOf(std::string_view s) {
  for (size_t i = s.size(); i-- > 0;)
    if (IsDelimiter(s[i])) return s[i];
  return '/';
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return folded;
}

std::string Join(const std::string& dir, std::string_view name);

// The entries of the folders searched last, by their names folded to lower case, so
// that a folder which gains many new names (a cabinet unpacked into it, files moved
// in) is read once and not once for every name. A folder's entry stands while the
// folder's identity and times are unchanged; the changes that this process makes
// through the functions of this file are applied to it as they happen.
class TFolderNames {
 public:
  enum TFound { kNoFolder, kMissing, kFound };

  // The entry of `dir` whose name equals `name` ignoring ASCII case; when several
  // do, the one of exactly that name, else the smallest by bytes, so the choice does
  // not depend on directory order.
  TFound Find(const std::string& dir, std::string_view name, std::string& found) {
    t_looked.reset();
    const std::string folderName = dir.empty() ? "." : dir;
    struct stat st;
    if (stat(folderName.c_str(), &st) != 0) return kNoFolder;
    std::lock_guard guard(lock_);
    TFolder* folder = Cached(st);
    if (!folder || !SameTimes(folder->st, st))
      folder = Scan(dir, st);
    else
      Touched(folder);
    if (!folder) return kMissing;
    // The folder was just looked at: a change that follows at once needs no second look.
    t_looked = TLooked{folderName, st};
    auto it = folder->names.find(Fold(name));
    if (it == folder->names.end()) return kMissing;
    found = Pick(it->second, name);
    if (Exists(Join(dir, found))) return kFound;
    // Gone behind our back: read the folder again.
    t_looked.reset();
    folder = Scan(dir, st);
    it = folder ? folder->names.find(Fold(name)) : decltype(it){};
    if (!folder || it == folder->names.end()) return kMissing;
    found = Pick(it->second, name);
    return kFound;
  }

  // Drops what this thread's last search looked at.
  void Forget() { t_looked.reset(); }

  // Whether the folder's entries are held (by the name it was searched under).
  bool Holds(const std::string& dir) {
    std::lock_guard guard(lock_);
    return Named(dir.empty() ? "." : dir);
  }

  // Whether the folder of `path` is held and current, before this process changes it.
  // A folder that is to lose the entry and that no search has just looked at is let go
  // instead of looked at twice: it is read again when next searched.
  bool Current(const std::string& path, bool removal) {
    const std::string dir = FolderOf(path);
    std::optional<TLooked> looked;
    if (t_looked && t_looked->dir == dir) looked.swap(t_looked);
    {
      std::lock_guard guard(lock_);
      if (!Named(dir)) return false;  // not held: nothing to keep current, no need to look
      if (removal && !looked) {
        std::erase_if(folders_, [&](const auto& f) { return f->dir == dir; });
        return false;
      }
    }
    struct stat st;
    if (looked)
      st = looked->st;
    else if (stat(dir.c_str(), &st) != 0)
      return false;
    std::lock_guard guard(lock_);
    TFolder* folder = Cached(st);
    return folder && SameTimes(folder->st, st);
  }

  // This process made or removed the entry `path` (delimiters "/"); WasCurrent is
  // what Current answered before. A folder that changed otherwise is read again
  // when next searched.
  void Changed(const std::string& path, bool added, bool wasCurrent) {
    t_looked.reset();
    const std::string dir = FolderOf(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    {
      std::lock_guard guard(lock_);
      if (!Named(dir)) return;
    }
    struct stat st;
    if (name.empty() || stat(dir.c_str(), &st) != 0) return;
    std::lock_guard guard(lock_);
    TFolder* folder = Cached(st);
    if (!folder) return;
    if (!wasCurrent) {
      std::erase_if(folders_, [&](const auto& f) { return f.get() == folder; });
      return;
    }
    auto& spellings = folder->names[Fold(name)];
    const auto at = std::find(spellings.begin(), spellings.end(), name);
    if (added && at == spellings.end()) spellings.push_back(name);
    if (!added && at != spellings.end()) spellings.erase(at);
    if (spellings.empty()) folder->names.erase(Fold(name));
    folder->st = st;
  }

 private:
  static constexpr size_t kFolders = 4;
  struct TFolder {
    std::string dir;  // as it was searched
    struct stat st;
    std::unordered_map<std::string, std::vector<std::string>> names;
  };
  static const std::string& Pick(const std::vector<std::string>& spellings, std::string_view name) {
    const auto exact = std::find(spellings.begin(), spellings.end(), name);
    return exact != spellings.end() ? *exact : *std::min_element(spellings.begin(), spellings.end());
  }
  bool Named(const std::string& dir) const {
    return std::any_of(folders_.begin(), folders_.end(), [&](const auto& f) { return f->dir == dir; });
  }
  static std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  }
  static bool SameTimes(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  }
  TFolder* Cached(const struct stat& st) {
    for (auto& f : folders_)
      if (f->st.st_dev == st.st_dev && f->st.st_ino == st.st_ino) return f.get();
    return nullptr;
  }
  // The folders searched least recently are let go first: a large folder whose new
  // subfolders are searched in turn stays held.
  void Touched(TFolder* folder) {
    const auto at = std::find_if(folders_.begin(), folders_.end(), [&](const auto& f) { return f.get() == folder; });
    std::rotate(folders_.begin(), at, at + 1);
  }
  TFolder* Scan(const std::string& dir, const struct stat& st) {
    std::erase_if(folders_, [&](const auto& f) { return f->st.st_dev == st.st_dev && f->st.st_ino == st.st_ino; });
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
    if (!d) return nullptr;
    auto folder = std::make_unique<TFolder>();
    folder->dir = dir.empty() ? "." : dir;
    folder->st = st;
    while (const dirent* e = readdir(d.get())) folder->names[Fold(e->d_name)].emplace_back(e->d_name);
    if (folders_.size() == kFolders) folders_.pop_back();
    folders_.insert(folders_.begin(), std::move(folder));
    return folders_.front().get();
  }

  std::mutex lock_;
  std::vector<std::unique_ptr<TFolder>> folders_;
  // The folder that this thread's last search looked at and found current, as it was
  // then: the change that the search prepares follows at once and takes it instead of
  // looking again. The thread's next name resolution, search or change drops it.
  struct TLooked {
    std::string dir;
    struct stat st;
  };
  static thread_local std::optional<TLooked> t_looked;
};

thread_local std::optional<TFolderNames::TLooked> TFolderNames::t_looked;

TFolderNames& FolderNames() {
  static auto* names = new TFolderNames;
  return *names;
}

TFolderNames::TFound FindIgnoringCase(const std::string& dir, std::string_view name, std::string& found) {
  return FolderNames().Find(dir, name, found);
}

// One change of a folder's entries by this process: made before the change, told after.
class TFolderChange {
 public:
  // Removal: the change takes the entry away.
  explicit TFolderChange(std::string path, bool removal = false)
      : path_(std::move(path)), current_(FolderNames().Current(path_, removal)) {}
  void Added() const { FolderNames().Changed(path_, true, current_); }
  void Removed() const { FolderNames().Changed(path_, false, current_); }

 private:
  std::string path_;
  bool current_;
};

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The parts of a path (delimiters "/", none doubled, no trailing one).
class TParts {
 public:
  explicit TParts(const std::string& Path) : path_(Path), first_(!Path.empty() && Path[0] == '/' ? 1 : 0) {
    for (size_t i = first_; i <= path_.size(); ++i)
      if (i == path_.size() || path_[i] == '/') ends_.push_back(i);
  }
  size_t Count() const { return ends_.size(); }
  // The path up to the end of its first N parts; for none, the root or "" (the current folder).
  std::string Prefix(size_t N) const { return path_.substr(0, N == 0 ? first_ : ends_[N - 1]); }
  std::string_view Part(size_t K) const { return std::string_view(path_).substr(Start(K), ends_[K] - Start(K)); }
  // The path from part K on.
  std::string_view From(size_t K) const { return std::string_view(path_).substr(Start(K)); }
  // How many leading parts name a folder that is there, when the first Below do not: by
  // halving, a look at the system for each halving step.
  size_t FoldersThere(size_t Below) const {
    size_t there = 0;
    while (Below - there > 1) {
      const size_t mid = there + (Below - there) / 2;
      (IsDirectory(Prefix(mid)) ? there : Below) = mid;
    }
    return there;
  }

 private:
  size_t Start(size_t K) const { return K == 0 ? first_ : ends_[K - 1] + 1; }
  const std::string& path_;
  size_t first_;
  std::vector<size_t> ends_;
};

// The folder `dir` (delimiters "/", none doubled), which is no folder as written, found
// as Resolve finds names: its longest beginning that is a folder as written, then each
// further part in its folder in any case, until one is not there; the rest as written.
// `exists` tells whether the whole was found. However deep it lies, it costs a few looks.
std::string ResolveFolder(const std::string& dir, bool& exists) {
  exists = false;
  const TParts parts(dir);
  size_t k = parts.FoldersThere(parts.Count());
  std::string folder = parts.Prefix(k);
  for (; k < parts.Count(); ++k) {
    std::string found(parts.Part(k));
    if (found != "." && found != ".." && FindIgnoringCase(folder, parts.Part(k), found) != TFolderNames::kFound)
      return Join(folder, parts.From(k));
    folder = Join(folder, found);
  }
  exists = true;
  return folder;
}

// Resolves `path` (delimiters already "/", no empty components except a leading
// root) from the right: only when a name misses exactly is its folder scanned, and only
// when that folder is not there as written is it found (ResolveFolder). `exists` tells whether the result names an existing entry.
// ToChange: the name is about to be made or replaced, and a folder whose entries are
// held is asked first (the change itself meets an entry of exactly that name).
// Unwritten: the name is known to find nothing as written; its folder is asked.
std::string Resolve(const std::string& path, bool& exists, bool ToChange = false, bool Unwritten = false) {
  exists = false;
  const size_t slash = path.rfind('/');
  std::string parent;
  std::string_view name;
  if (slash == std::string::npos) {
    name = path;
  } else {
    parent = path.substr(0, slash == 0 ? 1 : slash);
    name = std::string_view(path).substr(slash + 1);
  }
  const bool special = name.empty() || name == "." || name == "..";
  if (!Unwritten && !(ToChange && !special && FolderNames().Holds(parent)) && Exists(path)) {
    exists = true;
    return path;
  }
  if (special) return path;
  // The folder is searched under its name as given; only when that is no folder is
  // its own name resolved first.
  std::string found;
  TFolderNames::TFound got = FindIgnoringCase(parent, name, found);
  if (got == TFolderNames::kNoFolder && !parent.empty() && parent != "/") {
    bool parentExists;
    parent = ResolveFolder(parent, parentExists);
    if (!parentExists) return Join(parent, name);
    got = FindIgnoringCase(parent, name, found);
  }
  if (got == TFolderNames::kFound) {
    exists = true;
    return Join(parent, found);
  }
  return Join(parent, name);
}

// True when the last component is a name followed by ".exe" in any case.
bool EndsWithExe(std::string_view s) {
  const std::string_view name = s.substr(s.rfind('/') + 1);
  return name.size() > 4 && SameText(name.substr(name.size() - 4), ".exe");
}

}  // namespace

// ---- File names ----

bool IsPathDelimiter(std::string_view S, int Index) {
  return Index >= 1 && static_cast<size_t>(Index) <= S.size() && IsDelimiter(S[static_cast<size_t>(Index - 1)]);
}

std::string IncludeTrailingPathDelimiter(std::string_view S) {
  std::string r(S);
  if (r.empty() || !IsDelimiter(r.back())) r.push_back(DelimiterOf(S));
  return r;
}

std::string IncludeTrailingBackslash(std::string_view S) { return IncludeTrailingPathDelimiter(S); }

std::string ExcludeTrailingPathDelimiter(std::string_view S) {
  std::string r(S);
  if (!r.empty() && IsDelimiter(r.back())) r.pop_back();
  return r;
}

std::string ExcludeTrailingBackslash(std::string_view S) { return ExcludeTrailingPathDelimiter(S); }

std::string ExtractFilePath(std::string_view FileName) {
  const size_t i = LastDelimiter(FileName);
  return i == std::string_view::npos ? std::string() : std::string(FileName.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view FileName) {
  size_t i = LastDelimiter(FileName);
  if (i == std::string_view::npos) return std::string();
  // Keep the delimiter of a root ("\", "C:\") or right after a drive.
  if (i > 0 && IsDelimiter(FileName[i]) && !IsDelimiterOrDrive(FileName[i - 1])) return std::string(FileName.substr(0, i));
  return std::string(FileName.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view FileName) {
  const size_t i = LastDelimiter(FileName);
  return std::string(i == std::string_view::npos ? FileName : FileName.substr(i + 1));
}

std::string ExtractFileExt(std::string_view FileName) {
  for (size_t i = FileName.size(); i-- > 0;) {
    if (FileName[i] == '.') return std::string(FileName.substr(i));
    if (IsDelimiterOrDrive(FileName[i])) break;
  }
  return std::string();
}

std::string ExtractFileDrive(std::string_view FileName) {
  if (FileName.size() >= 2 && FileName[1] == ':') return std::string(FileName.substr(0, 2));
  if (FileName.size() >= 2 && IsDelimiter(FileName[0]) && IsDelimiter(FileName[1])) {
    // \\server\share: up to the delimiter after the share name.
    int delimiters = 0;
    size_t i = 2;
    for (; i < FileName.size(); ++i)
      if (IsDelimiter(FileName[i]) && ++delimiters == 2) break;
    if (delimiters >= 1) return std::string(FileName.substr(0, i));
  }
  return std::string();
}

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension) {
  const std::string ext = ExtractFileExt(FileName);
  return std::string(FileName.substr(0, FileName.size() - ext.size())) + std::string(Extension);
}

std::string ExpandFileName(std::string_view FileName) {
  if (FileName.empty()) return std::string();
  std::string full;
  if (!IsDelimiter(FileName[0])) full = GetCurrentDir() + "/";
  full += FileName;
  const bool trailing = IsDelimiter(full.back());
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    size_t n = 0;
    while (n < rest.size() && !IsDelimiter(rest[n])) ++n;
    const std::string_view part = rest.substr(0, n);
    rest.remove_prefix(n < rest.size() ? n + 1 : n);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  if (out.empty() || trailing) out += "/";
  return out;
}

namespace {

// The name with "/" delimiters, none doubled.
std::string SlashPath(std::string_view FileName) {
  std::string path(FileName);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.find("//") != std::string::npos)
    path.erase(std::unique(path.begin(), path.end(), [](char a, char b) { return a == '/' && b == '/'; }), path.end());
  return path;
}

}  // namespace

namespace {

// NativePath, and whether the name found an existing entry; ToChange and Unwritten as
// for Resolve.
std::string NativePathOf(std::string_view FileName, bool& exists, bool ToChange = false, bool Unwritten = false) {
  FolderNames().Forget();  // what an earlier search looked at is no longer at once
  exists = false;
  std::string path = SlashPath(FileName);
  if (path.empty()) return path;
  const bool trailing = path.size() > 1 && path.back() == '/';
  if (trailing) path.pop_back();
  std::string resolved = Resolve(path, exists, ToChange, Unwritten);
  if (!exists && EndsWithExe(resolved)) {
    std::string bare = Resolve(resolved.substr(0, resolved.size() - 4), exists, ToChange);
    if (exists) resolved = std::move(bare);
  }
  if (trailing) resolved.push_back('/');
  return resolved;
}

}  // namespace

std::string NativePath(std::string_view FileName) {
  bool exists;
  return NativePathOf(FileName, exists);
}

namespace {

// The full path of a native name with every link and "." or ".." part resolved as far as
// its folders exist; the parts that do not exist yet follow as they are given.
std::string RealPathOf(const std::string& native) {
  if (native.empty()) return RealPathOf(".");
  if (char* real = realpath(native.c_str(), nullptr)) {
    std::string path(real);
    free(real);
    return path;
  }
  const size_t slash = native.rfind('/');
  if (native == "/" || native == ".") return native;  // nothing left to resolve
  const std::string base = RealPathOf(slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash));
  const std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name == ".") return base;
  if (name == "..") return base.substr(0, std::max<size_t>(base.rfind('/'), 1));
  return (base == "/" ? "" : base) + "/" + name;
}

// The file name that a name stands for: a program's ".exe" is dropped, as NativePath
// drops it when only the name without it exists.
std::string_view ProgramStem(std::string_view Name) { return EndsWithExe(Name) ? Name.substr(0, Name.size() - 4) : Name; }

struct TViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

}  // namespace

struct TFilePlaces::TData {
  // The real path of a folder (delimiters "/", "" for the root), resolved component by
  // component as NativePath resolves them: exactly, else in another case, a link followed
  // (one that leads to nothing yet, to where a folder made through it would land). From
  // the first component that does not exist on, the rest follows as written ("." and ".."
  // taken as they read). The folders that exist are kept by their names as written, so
  // each is looked up once; one that does not exist costs one look, however deep the
  // names below it.
  std::string RealFolder(std::string_view dir) {
    if (dir.empty() || dir == ".") dir = ".";
    if (dir == "/") return std::string();
    if (const auto it = folders.find(dir); it != folders.end()) return it->second;
    const bool absolute = dir.front() == '/';
    std::string real;
    if (!absolute) {
      auto current = folders.find(".");
      if (current == folders.end()) current = folders.emplace(".", Current()).first;
      real = current->second;
    }
    size_t pos = absolute ? 1 : 0;
    // The longest beginning of the name that is known.
    for (size_t end; pos <= dir.size(); pos = end + 1) {
      end = std::min(dir.find('/', pos), dir.size());
      const auto it = folders.find(dir.substr(0, end));
      if (it == folders.end()) break;
      real = it->second;
    }
    size_t missing = std::string::npos;
    Walk(dir, pos, real, missing, true);
    return real;
  }

  // Goes through the parts of dir from pos on, from real, the folder reached so far;
  // missing is where in real the first folder that is not there begins (npos while all
  // are). With Keep, the folders reached that are there are kept by dir's beginnings.
  void Walk(std::string_view dir, size_t pos, std::string& real, size_t& missing, bool Keep) {
    for (size_t end; pos <= dir.size(); pos = end + 1) {
      end = std::min(dir.find('/', pos), dir.size());
      const std::string_view part = dir.substr(pos, end - pos);
      if (part.empty() || part == ".") {
        // the same folder
      } else if (part == "..") {
        real.resize(real.rfind('/') == std::string::npos ? 0 : real.rfind('/'));
        if (missing != std::string::npos && real.size() <= missing) missing = std::string::npos;
      } else if (missing != std::string::npos || !Enter(real, part, missing)) {
        if (missing == std::string::npos) missing = real.size();
        real += '/';
        real += part;
      }
      if (Keep && missing == std::string::npos) folders.emplace(std::string(dir.substr(0, end)), real);
    }
  }

  // Moves real (an existing folder) into its folder Part, found as NativePath finds it,
  // or through a link there to what it leads to (missing tells whether that is there);
  // false when there is no such entry.
  bool Enter(std::string& real, std::string_view part, size_t& missing) {
    ++lookups;
    std::string path = real + "/" + std::string(part);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      std::string found;
      if (FindIgnoringCase(real.empty() ? "/" : real, part, found) != TFolderNames::kFound) return false;
      path = real + "/" + found;
      if (lstat(path.c_str(), &st) != 0) return false;
    }
    if (S_ISLNK(st.st_mode)) {
      char* resolved = realpath(path.c_str(), nullptr);
      if (!resolved) return Dangling(path, real, missing);
      path = resolved;
      free(resolved);
      if (path == "/") path.clear();
      if (stat(path.empty() ? "/" : path.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    real = std::move(path);
    return true;
  }

  // Follows Link, in real, that leads to nothing yet: a folder made through it lands where
  // it leads. False when it cannot be read, or links lead round.
  bool Dangling(const std::string& link, std::string& real, size_t& missing) {
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(link.c_str(), to.data(), to.size());
    if (n <= 0 || size_t(n) >= to.size() || links == kLinks) return false;
    to.resize(size_t(n));
    ++links;
    if (to.front() == '/') real.clear();
    Walk(to, to.front() == '/' ? 1 : 0, real, missing, false);
    --links;
    return true;
  }

  std::string Current() {
    ++lookups;
    std::string cwd = RealPathOf(".");
    return cwd == "/" ? std::string() : cwd;
  }

  std::string PlaceOf(std::string_view path, std::string* Real) {
    const size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") {
      const std::string real = RealFolder(path.empty() ? "." : path);
      if (Real) *Real = real.empty() ? "/" : real;
      return Fold(real.empty() ? "/" : real);
    }
    const std::string_view dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    std::string place = RealFolder(dir);
    if (Real) *Real = place + "/" + std::string(name);
    const std::string_view stem = ProgramStem(name);
    place.reserve(place.size() + 1 + stem.size());
    place += '/';
    place += stem;
    for (char& c : place)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return place;
  }

  std::unordered_map<std::string, std::string, TViewHash, std::equal_to<>> folders;
  size_t lookups = 0;
  // Links followed at once, as far as the system follows them.
  static constexpr int kLinks = 40;
  int links = 0;
};

TFilePlaces::TFilePlaces() : data_(std::make_unique<TData>()) {}
TFilePlaces::~TFilePlaces() = default;
TFilePlaces::TFilePlaces(TFilePlaces&&) noexcept = default;
TFilePlaces& TFilePlaces::operator=(TFilePlaces&&) noexcept = default;

std::string TFilePlaces::Of(std::string_view Name, std::string* Real) {
  return data_->PlaceOf(SlashPath(Name), Real);
}

std::string TFilePlaces::NameOf(std::string_view Name) {
  const std::string path = SlashPath(Name);
  const size_t slash = path.rfind('/');
  return Fold(ProgramStem(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1)));
}

size_t TFilePlaces::Lookups() const { return data_->lookups; }

struct TFileSet::TData {
  struct TId {
    uint64_t dev, ino;
    bool operator==(const TId&) const = default;
  };
  struct TIdHash {
    size_t operator()(const TId& id) const { return std::hash<uint64_t>()(id.ino * 0x9E3779B97F4A7C15ull ^ id.dev); }
  };
  static TId IdOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }
  // The file name of a place's kind (see TFilePlaces), as a view of the path.
  static std::string_view NameOf(std::string_view path) { return ProgramStem(path.substr(path.rfind('/') + 1)); }

  // Names compared without regard to case, looked up without making a folded copy.
  struct TFoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      size_t h = 1469598103934665603ull;
      for (const unsigned char c : s) h = (h ^ (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * 1099511628211ull;
      return h;
    }
  };
  struct TFoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
  };

  unsigned AtPlace(const std::string& native) { return Placed(places.Of(native)); }
  unsigned Placed(const std::string& place) const {
    const auto it = byPlace.find(place);
    return it == byPlace.end() ? 0 : it->second;
  }

  // The marks of the members that the existing file st, named path, is: by its identity,
  // and by its place. Only a name that a member's place has is worth working its place out.
  unsigned Existing(const struct stat& st, const std::string& path) {
    const auto it = byId.find(IdOf(st));
    const unsigned marks = it == byId.end() ? 0 : it->second;
    return names.count(NameOf(path)) ? marks | AtPlace(path) : marks;
  }

  std::unordered_map<TId, unsigned, TIdHash> byId;  // of the members that existed
  std::unordered_map<std::string, unsigned> byPlace;  // of every member
  std::unordered_set<std::string, TFoldedHash, TFoldedEqual> names;  // the file names of those places
  TFilePlaces places;
};

TFileSet::TFileSet() : data_(std::make_unique<TData>()) {}
TFileSet::~TFileSet() = default;
TFileSet::TFileSet(TFileSet&&) noexcept = default;
TFileSet& TFileSet::operator=(TFileSet&&) noexcept = default;

void TFileSet::Add(std::string_view Name, unsigned Marks) {
  if (Name.empty()) return;
  TData& d = *data_;
  bool exists;
  const std::string native = NativePathOf(Name, exists);
  struct stat st;
  const bool found = exists && stat(native.c_str(), &st) == 0;
  if (found) d.byId[TData::IdOf(st)] |= Marks;
  const auto at = [&](const std::string& place) {
    d.byPlace[place] |= Marks;
    d.names.emplace(place.substr(place.rfind('/') + 1));
  };
  at(d.places.Of(native));
  // A link is found at its own place and at the place it leads to.
  if (struct stat own; lstat(native.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) at(d.places.Of(RealPathOf(native)));
}

void TFileSet::Add(const struct stat& Found, unsigned Marks) { data_->byId[TData::IdOf(Found)] |= Marks; }

void TFileSet::Reserve(size_t Count) { data_->byId.reserve(data_->byId.size() + Count); }

unsigned TFileSet::Find(std::string_view Name, bool* Exists) const {
  bool found = false;
  if (Exists) *Exists = false;
  if (Name.empty()) return 0;
  const auto answer = [&](unsigned Marks) {
    if (Exists) *Exists = found;
    return Marks;
  };
  TData& d = *data_;
  // A name that exists as written is the name NativePath gives: one look answers.
  const std::string path = SlashPath(Name);
  struct stat st;
  bool exists;
  std::string native;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && FolderNames().Holds(path.substr(0, slash == 0 ? 1 : slash))) {
    // Its folder's entries are held: they answer, at one look at the folder. That look
    // is for this question only, not for a change that follows.
    native = NativePathOf(Name, exists, true);
    FolderNames().Forget();
  } else {
    found = stat(path.c_str(), &st) == 0;
    if (found) return answer(d.Existing(st, path));
    native = NativePathOf(Name, exists, false, errno == ENOENT);
  }
  found = exists;
  if (exists && stat(native.c_str(), &st) == 0) return answer(d.Existing(st, native));
  // Through a folder that is not there yet and back (by "..", or a link that leads
  // there and back), a name may still come to a file that is: the one a folder made on
  // the way lets it reach. Only a name whose folder resolves elsewhere is looked at again.
  std::string real;
  const std::string place = d.places.Of(native, &real);
  if (real != native) {
    const std::string back = NativePathOf(real, exists);
    if (exists && stat(back.c_str(), &st) == 0) return found = true, answer(d.Existing(st, back));
  }
  return answer(d.Placed(place));
}

unsigned TFileSet::Find(std::string_view Name, const struct stat& Opened) const {
  return Name.empty() ? 0 : data_->Existing(Opened, SlashPath(Name));
}

bool ReachSameFile(std::string_view A, std::string_view B) {
  TFileSet set;
  set.Add(A, 1);
  return set.Find(B) != 0;
}

int OpenNative(std::string_view FileName, int Flags) {
  const std::string path = SlashPath(FileName);
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Creating under the name as written could miss an existing file named in another case.
  if (Flags & O_CREAT) {
    bool exists;
    const std::string native = NativePathOf(FileName, exists, true);
    const TFolderChange change(native);
    const int fd = open(native.c_str(), Flags | O_CLOEXEC, 0666);
    if (fd >= 0) change.Added();
    return fd;
  }
  const int fd = open(path.c_str(), Flags | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  const std::string resolved = NativePath(FileName);
  if (resolved == path) {
    errno = ENOENT;
    return -1;
  }
  return open(resolved.c_str(), Flags | O_CLOEXEC);
}

int OpenRegularFile(std::string_view FileName, int Flags, struct stat* St) {
  // Without blocking: a pipe opened for reading would wait for its writer, one opened
  // for writing for its reader.
  const int fd = OpenNative(FileName, (Flags & ~O_CREAT) | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat own;
  struct stat& st = St ? *St : own;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // A plain file read does not heed O_NONBLOCK; one written through takes the status
  // flags that were asked for alone.
  if ((Flags & O_ACCMODE) != O_RDONLY) fcntl(fd, F_SETFL, Flags & (O_APPEND | O_ASYNC | O_DIRECT | O_NOATIME));
  return fd;
}

// ---- Files and folders ----

bool FileExists(std::string_view FileName) {
  struct stat st;
  return !FileName.empty() && stat(NativePath(FileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view Directory) {
  return !Directory.empty() && IsDirectory(NativePath(Directory));
}

bool CreateDir(std::string_view Dir) {
  if (Dir.empty()) return false;
  const std::string native = ExcludeTrailingPathDelimiter(NativePath(Dir));
  const TFolderChange change(native);
  if (mkdir(native.c_str(), 0777) != 0) return false;
  change.Added();
  return true;
}

bool ForceDirectories(std::string_view Dir) {
  if (Dir.empty()) throw EInOutError("Unable to create directory");
  const std::string dir = ExcludeTrailingPathDelimiter(Dir);
  if (dir.empty()) return true;  // the root
  bool exists;
  const std::string native = ExcludeTrailingPathDelimiter(NativePathOf(dir, exists));
  if (IsDirectory(native)) return true;
  // Below the last folder that is there, each part is made in turn.
  const TParts parts(native);
  for (size_t k = parts.FoldersThere(parts.Count()) + 1; k <= parts.Count(); ++k) {
    const std::string folder = parts.Prefix(k);
    const TFolderChange change(folder);
    if (mkdir(folder.c_str(), 0777) == 0)
      change.Added();
    else if (!IsDirectory(folder))
      return false;
  }
  return true;
}

bool RemoveDir(std::string_view Dir) {
  if (Dir.empty()) return false;
  const std::string native = ExcludeTrailingPathDelimiter(NativePath(Dir));
  const TFolderChange change(native);
  if (rmdir(native.c_str()) != 0) return false;
  change.Removed();
  return true;
}

bool DeleteFile(std::string_view FileName) {
  if (FileName.empty()) return false;
  const std::string native = NativePath(FileName);
  const TFolderChange change(native);
  if (unlink(native.c_str()) != 0) return false;
  change.Removed();
  return true;
}

namespace {

// Renames From to To (both native); Replace allows an existing To.
bool RenameNative(const std::string& from, const std::string& to, bool Replace) {
  const TFolderChange removal(from, true), addition(to);
  bool ok;
  if (Replace) {
    ok = rename(from.c_str(), to.c_str()) == 0;
  } else if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    ok = true;
  } else if (errno != EINVAL && errno != ENOSYS) {
    ok = false;
  } else if (link(from.c_str(), to.c_str()) == 0) {
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing target.
    ok = unlink(from.c_str()) == 0;
  } else {
    ok = (errno == EPERM || errno == EXDEV) && !Exists(to) && rename(from.c_str(), to.c_str()) == 0;
  }
  if (ok) {
    removal.Removed();
    addition.Added();
  }
  return ok;
}

}  // namespace

bool RenameFile(std::string_view OldName, std::string_view NewName) {
  if (OldName.empty() || NewName.empty()) return false;
  bool exists;
  return RenameNative(NativePath(OldName), NativePathOf(NewName, exists, true), false);
}

bool RenameReplacing(std::string_view OldName, std::string_view NewName, bool KeepMode) {
  if (OldName.empty() || NewName.empty()) return false;
  bool replaces;
  const std::string from = NativePath(OldName), to = NativePathOf(NewName, replaces, true);
  // The mode goes on the file named From, never on what a link there leads to. What
  // has no mode to keep (a link to nothing, say) is replaced as a new file is made.
  struct stat kept, own;
  if (KeepMode && lstat(from.c_str(), &own) == 0 && S_ISREG(own.st_mode)) {
    const mode_t base = replaces && stat(to.c_str(), &kept) == 0 ? kept.st_mode : own.st_mode;
    if (const unsigned mode = NewFileMode(NewName, base & 07777); mode != (own.st_mode & 07777))
      fchmodat(AT_FDCWD, from.c_str(), mode, AT_SYMLINK_NOFOLLOW);
  }
  return RenameNative(from, to, true);
}

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool CopyContents(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    const ssize_t n = sendfile(out, in, nullptr, static_cast<size_t>(std::min<off_t>(size - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // fall back to read/write below
    if (n == 0) return true;  // the source shrank meanwhile
    done += n;
  }
  if (done >= size) return true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      off += w;
    }
  }
}

}  // namespace

bool ReadRegularFile(std::string_view FileName, std::string& Data) {
  Data.clear();
  Fd in(OpenRegularFile(FileName));
  if (in.fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    Data.append(buffer, size_t(n));
  }
}

bool CopyFile(std::string_view ExistingFileName, std::string_view NewFileName, bool FailIfExists) {
  if (ExistingFileName.empty() || NewFileName.empty()) return false;
  const std::string to = NativePath(NewFileName);
  Fd in(OpenRegularFile(ExistingFileName));
  struct stat st;
  if (in.fd < 0 || fstat(in.fd, &st) != 0) return false;
  if (FailIfExists && Exists(to)) return false;
  // Written beside the target, through the descriptor that made the file, and renamed
  // over it, so a failed copy never leaves the target truncated. The copy takes the
  // source's permissions once it holds its content.
  std::string temp;
  Fd out(CreateUniqueFile(to, ".copy", temp));
  if (out.fd < 0) return false;
  bool ok = CopyContents(in.fd, out.fd, st.st_size) && fchmod(out.fd, st.st_mode & 07777) == 0;
  if (ok) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out.fd, times) == 0;
  }
  if (out.fd >= 0) ok = close(out.fd) == 0 && ok;
  out.fd = -1;
  if (ok) ok = RenameNative(temp, to, !FailIfExists);
  if (!ok) unlink(temp.c_str());
  return ok;
}

namespace {

// Makes an entry named Base, "~", the number of this process, "-", 16 random
// hexadecimal digits and Suffix with Make, which fails with errno EEXIST where the name
// is taken; the name, or "" with errno.
template <class F>
std::string MakeUniqueEntry(std::string_view Base, std::string_view Suffix, F Make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      bits = uint64_t(now) * 0x9E3779B97F4A7C15ull + uint64_t(attempt);
    }
    char mark[40];
    std::snprintf(mark, sizeof mark, "~%d-%016llx", int(getpid()), static_cast<unsigned long long>(bits));
    std::string name = std::string(Base) + mark + std::string(Suffix);
    if (Make(name)) return name;
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

}  // namespace

std::string CreateUniqueName(std::string_view Base, std::string_view Suffix, bool Folder) {
  if (Folder) return MakeUniqueEntry(Base, Suffix, [](const std::string& name) { return CreateDir(name); });
  std::string name;
  const int fd = CreateUniqueFile(Base, Suffix, name);
  if (fd >= 0) close(fd);
  return name;
}

int CreateUniqueFile(std::string_view Base, std::string_view Suffix, std::string& Name) {
  int fd = -1;
  Name = MakeUniqueEntry(Base, Suffix, [&](const std::string& name) {
    fd = OpenNative(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    return fd >= 0;
  });
  return fd;
}

namespace {

// Whether this process can give a nameless file a name: through its entry under /proc,
// or, where that is not mounted, by its descriptor, which takes a privilege.
bool CanNameNamelessFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
  return can;
}

// Links the nameless file Fd at the native name: by its descriptor while this process
// may (a link that the system refuses so is not asked for again), else through its
// entry under /proc.
bool LinkNameless(int Fd, const std::string& native) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(Fd, "", AT_FDCWD, native.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", Fd);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, native.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  byDescriptor.store(false, std::memory_order_relaxed);  // the privilege was missing, not the folder
  return true;
}

}  // namespace

int CreateNamelessFile(std::string_view Folder) {
  if (!CanNameNamelessFiles()) {
    errno = ENOTSUP;
    return -1;
  }
  // A folder that exists as written costs the one open; only another is searched for.
  const std::string written = Folder.empty() ? std::string(".") : SlashPath(Folder);
  const int fd = open(written.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != ENOENT) return fd;
  const std::string folder = NativePath(written);
  if (folder == written) return -1;
  return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

bool CloseNamelessFile(int Fd, std::string_view FileName, bool Replace) {
  // Closes Fd; false with the errno of what failed first.
  const auto closed = [Fd](bool ok) {
    const int err = errno;
    if (close(Fd) != 0) return false;
    errno = err;
    return ok;
  };
  if (FileName.empty()) {
    errno = ENOENT;
    return closed(false);
  }
  bool exists;
  const std::string native = NativePathOf(FileName, exists, true);
  {
    const TFolderChange change(native);
    if (LinkNameless(Fd, native)) {
      change.Added();
      if (closed(true)) return true;
      const int err = errno;
      DeleteFile(native);
      errno = err;
      return false;
    }
  }
  if (errno != EEXIST || !Replace) return closed(false);
  // A name of its own beside the file it replaces first, then that file's.
  const std::string temp = MakeUniqueEntry(native, ".new", [&](const std::string& name) {
    const TFolderChange change(name);
    if (!LinkNameless(Fd, name)) return false;
    change.Added();
    return true;
  });
  if (closed(!temp.empty()) && RenameReplacing(temp, native)) return true;
  const int err = errno;
  if (!temp.empty()) DeleteFile(temp);
  errno = err;
  return false;
}

unsigned NewFileMode(std::string_view FileName, unsigned Mode) {
  const std::string_view name = FileName.substr(FileName.find_last_of("/\\") + 1);
  const bool program = name.size() > 4 && SameText(name.substr(name.size() - 4), ".exe");
  return program ? Mode | ((Mode & 0444) >> 2) : Mode;
}

bool NameHoldsFile(std::string_view FileName, int Handle) {
  struct stat byName, byHandle;
  return !FileName.empty() && lstat(NativePath(FileName).c_str(), &byName) == 0 && fstat(Handle, &byHandle) == 0 &&
         S_ISREG(byName.st_mode) && byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

bool SplitUniqueName(std::string_view Name, std::string_view Suffix, std::string& Base, int& Maker) {
  // From the end: Suffix, 16 hexadecimal digits, "-", the process number, "~".
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!Name.ends_with(Suffix)) return false;
  std::string_view rest = Name.substr(0, Name.size() - Suffix.size());
  if (rest.size() < 17 || !std::all_of(rest.end() - 16, rest.end(), hex) || rest[rest.size() - 17] != '-')
    return false;
  rest.remove_suffix(17);
  const size_t tilde = rest.rfind('~');
  if (tilde == std::string_view::npos || tilde == 0) return false;
  const std::string_view pid = rest.substr(tilde + 1);
  if (pid.empty() || pid.size() > 9 || pid[0] == '0' || !std::all_of(pid.begin(), pid.end(), digit)) return false;
  Base = std::string(rest.substr(0, tilde));
  Maker = std::stoi(std::string(pid));
  return true;
}

bool ProcessEnded(int Pid) { return Pid > 0 && kill(pid_t(Pid), 0) != 0 && errno == ESRCH; }

std::string FollowLinks(std::string_view Path) {
  std::string path = NativePath(Path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(PATH_MAX);
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    std::string next(target.data(), size_t(n));
    if (next[0] != '/') next = path.substr(0, path.rfind('/') + 1) + next;
    path = std::move(next);
  }
  return path;
}

bool ReplaceFileContents(std::string_view FileName, std::string_view Data) {
  if (FileName.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string target = FollowLinks(FileName);
  std::string temp;
  Fd out(CreateUniqueFile(target, ".new", temp));
  if (out.fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < Data.size();) {
    const ssize_t n = write(out.fd, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    done += size_t(n);
  }
  struct stat st;
  ok = ok && (stat(target.c_str(), &st) != 0 || fchmod(out.fd, st.st_mode & 07777) == 0);
  ok = ok && fsync(out.fd) == 0;
  if (out.fd >= 0) ok = close(out.fd) == 0 && ok;
  out.fd = -1;
  ok = ok && RenameNative(temp, target, true);
  if (!ok) {
    const int err = errno;
    DeleteFile(temp);
    errno = err;
  }
  return ok;
}

std::string GetCurrentDir() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool SetCurrentDir(std::string_view Dir) { return !Dir.empty() && chdir(NativePath(Dir).c_str()) == 0; }

int64_t DiskFree(std::string_view Path) {
  struct statvfs st;
  if (statvfs(NativePath(Path).c_str(), &st) != 0) return -1;
  return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}
