// Streams: the base operations, file descriptors, named files and memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "platform/rtl/classes.h"
#include "platform/rtl/sysutils.h"

namespace {
// The largest count one read(2) or write(2) call is asked for.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

// Never returns: the message carries the error code and the system's text for it.
[[noreturn]] void RaiseOSError(int error) {
  throw EOSError(Format("System Error.  Code: %d.\n%s", error, std::strerror(error)));
}
}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
  // Learns the size by seeking to the end, then seeks back. At position 10 of a 100-byte stream it
  // returns 100 and leaves the position at 10.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t NewSize) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  // Read may return fewer bytes than asked, so this loops. A return of 0 or less raises, leaving
  // the bytes already read in Buffer and the position advanced past them.
  while (Count > 0) {
    const int64_t n = Read(p, Count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    // Cleared so that the message carries a reason only when this Write set one.
    errno = 0;
    const int64_t n = Write(p, Count);
    // The system's reason, when there is one: a full disk reads as such.
    if (n <= 0) throw EWriteError(errno ? "Stream write error: " + std::string(std::strerror(errno)) : "Stream write error");
    p += n;
    Count -= n;
  }
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  // Count 0 rewinds Source and takes its whole size, so an empty Source copies nothing and returns
  // 0.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  const int64_t total = Count;
  // Chunks of at most 64 KiB: Count 200000 goes as three 65536-byte chunks and one of 3392.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(Count, 1, 1 << 16)));
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buffer.size()));
    // A Source that ends early raises here, and the chunks already written stay in this stream.
    Source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return total;
}

// ---- THandleStream ----

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    // One call asks for at most 1 GiB, so a larger Count comes back short and ReadBuffer asks
    // again. An interrupted call is retried; any other failure reads as 0 bytes, as at end of
    // file.
    const ssize_t n = ::read(handle_, Buffer, static_cast<size_t>(std::min(Count, kMaxTransfer)));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(handle_, Buffer, static_cast<size_t>(std::min(Count, kMaxTransfer)));
    if (n >= 0) return n;
    // A failure returns 0 with errno left set, which WriteBuffer puts into its message.
    if (errno != EINTR) return 0;
  }
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Any origin other than soCurrent and soEnd seeks from the start. lseek's -1 on failure is
  // passed on as Seek's -1.
  const int whence = Origin == soCurrent ? SEEK_CUR : (Origin == soEnd ? SEEK_END : SEEK_SET);
  return static_cast<int64_t>(::lseek(handle_, static_cast<off_t>(Offset), whence));
}

int64_t THandleStream::Size() {
  struct stat st;
  // A regular file reports its size without moving the position. Pipes and devices fall back to
  // the seek-based size.
  if (fstat(handle_, &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
  return TStream::Size();
}

void THandleStream::SetSize(int64_t NewSize) {
  // The position is moved to NewSize first, so it ends at the new end of the file.
  if (Seek(NewSize, soBeginning) < 0) RaiseOSError(errno);
  if (::ftruncate(handle_, static_cast<off_t>(NewSize)) != 0) RaiseOSError(errno);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& AFileName, Word Mode, int AHandle)
    : THandleStream(AHandle), fileName_(AFileName), ownsHandle_(AHandle < 0) {
  // fmCreate is compared as a whole value, before its bits are read as an access mode.
  if (Mode == fmCreate) {
    // An empty file is left as it is: emptied, it would be written out whole when closed
    // (the file system takes a file emptied and written anew for a replacement).
    const bool made = AHandle >= 0 ? (::lseek(AHandle, 0, SEEK_END) == 0 || ::ftruncate(AHandle, 0) == 0) &&
                                         ::lseek(AHandle, 0, SEEK_SET) == 0
                                   : (handle_ = OpenNative(AFileName, O_RDWR | O_CREAT | O_TRUNC)) >= 0;
    if (!made)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(AFileName), std::strerror(errno)));
    return;
  }
  if (AHandle >= 0) return;
  const std::string path = NativePath(AFileName);
  // Only the low two bits pick the access: 0 and 3 both open read-only.
  const int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : ((Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY);
  handle_ = ::open(path.c_str(), access | O_CLOEXEC);
  // Saved before fstat and close can change errno.
  int error = errno;
  struct stat st;
  // Opening a directory read-only succeeds, so it is closed here and reported as EISDIR like any
  // other open failure.
  if (handle_ >= 0 && fstat(handle_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(handle_);
    handle_ = -1;
    error = EISDIR;
  }
  if (handle_ < 0)
    throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(AFileName), std::strerror(error)));
}

TFileStream::~TFileStream() {
  // Closes only a descriptor the stream opened itself.
  if (ownsHandle_ && handle_ >= 0) ::close(handle_);
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (position_ < 0 || Count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(Count, Size() - position_);
  std::memcpy(Buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (position_ < 0 || Count <= 0) return 0;
  // Keeps position_ + Count from overflowing.
  if (Count > std::numeric_limits<int64_t>::max() - position_) return 0;
  const int64_t end = position_ + Count;
  // Writing past the end grows the data with zeros. With size 10 and position 20, writing 5 bytes
  // gives size 25, and bytes 10 to 19 are zero.
  if (end > Size()) SetSize(end);
  std::memcpy(data_.data() + position_, Buffer, static_cast<size_t>(Count));
  position_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // The result is not bounded: the position may go negative or past the end. Read and Write then
  // return 0 for a negative position.
  const int64_t base = Origin == soCurrent ? position_ : (Origin == soEnd ? Size() : 0);
  position_ = base + Offset;
  return position_;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  try {
    // Beyond any address space: refuse before asking the allocator.
    if (NewSize > (int64_t{1} << 47)) throw std::bad_alloc();
    data_.resize(static_cast<size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory");
  }
  // After a shrink, the position is clamped to the new end.
  if (position_ > NewSize) position_ = NewSize;
}

void TMemoryStream::Clear() {
  // Swapping with an empty vector frees the capacity as well.
  std::vector<uint8_t>().swap(data_);
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  // The whole of Stream is read, whatever its position. This stream's own position is left as it
  // was unless the new size is smaller.
  Stream->SetPosition(0);
  const int64_t count = Stream->Size();
  SetSize(count);
  if (count > 0) Stream->ReadBuffer(data_.data(), count);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TMemoryStream::SaveToStream(TStream* Stream) {
  // Writes the whole contents from offset 0, whatever the position.
  if (!data_.empty()) Stream->WriteBuffer(data_.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(&f);
}
