/*
 * Computes MD5 digests three ways: incrementally over memory through an init/update/final context,
 * over a file descriptor or a named file read in large chunks, and over a byte stream whose
 * digesting moves to a background thread once it passes one mebibyte. MD5Init must come first,
 * then MD5Update any number of times, then MD5Final, after which the context is zeroed and must be
 * initialised again before reuse. MD5DigestHandle and MD5DigestFile both go through DigestRest,
 * which feeds fixed-size pieces to MD5Update. TMD5Stream shares one context with a worker thread,
 * which alone updates it from the worker's start until its join.
 */
#include "updater/md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace {

// Left rotation; every call here passes a shift from 4 to 23, so neither shift count reaches 32.
constexpr uint32_t Rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// Reads four bytes as a little-endian word whatever the host order; memcpy lets p point at any
// offset of a caller's buffer, aligned or not.
inline uint32_t LoadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// Inverse of LoadLE32: writes v low byte first, as used for the length trailer and the digest
// bytes.
inline void StoreLE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// The four rounds, written out so that every shift and constant is an
// immediate. F and G are arranged to shorten the dependency chain on b: in G the
// two terms are added separately, which is the same as or-ing them since they
// never share a set bit.
#define MD5_F(a, b, c, d, x, t, s)          \
  a += (d ^ (b & (c ^ d))) + (x) + (t);     \
  a = Rotl(a, s) + b;
#define MD5_G(a, b, c, d, x, t, s)          \
  a += (x) + (t) + (~d & c);                \
  a += (d & b);                             \
  a = Rotl(a, s) + b;
#define MD5_H(a, b, c, d, x, t, s)          \
  a += (b ^ c ^ d) + (x) + (t);             \
  a = Rotl(a, s) + b;
#define MD5_I(a, b, c, d, x, t, s)          \
  a += (c ^ (b | ~d)) + (x) + (t);          \
  a = Rotl(a, s) + b;

// Transforms Blocks consecutive 64-byte blocks into the chaining words.
void Transform(uint32_t state[4], const uint8_t* p, size_t Blocks) {
  // Works on locals and writes the state back once, after the last block; with Blocks 0 the state
  // is stored back unchanged.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; Blocks > 0; --Blocks, p += 64) {
    // The sixteen message words of the block, decoded once and reused by all four rounds in their
    // own orders.
    const uint32_t x0 = LoadLE32(p), x1 = LoadLE32(p + 4), x2 = LoadLE32(p + 8),
                   x3 = LoadLE32(p + 12), x4 = LoadLE32(p + 16), x5 = LoadLE32(p + 20),
                   x6 = LoadLE32(p + 24), x7 = LoadLE32(p + 28), x8 = LoadLE32(p + 32),
                   x9 = LoadLE32(p + 36), x10 = LoadLE32(p + 40), x11 = LoadLE32(p + 44),
                   x12 = LoadLE32(p + 48), x13 = LoadLE32(p + 52), x14 = LoadLE32(p + 56),
                   x15 = LoadLE32(p + 60);
    // Saved so that each block's result is added onto the chaining words it started from.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_F(a, b, c, d, x0, 0xd76aa478, 7)
    MD5_F(d, a, b, c, x1, 0xe8c7b756, 12)
    MD5_F(c, d, a, b, x2, 0x242070db, 17)
    MD5_F(b, c, d, a, x3, 0xc1bdceee, 22)
    MD5_F(a, b, c, d, x4, 0xf57c0faf, 7)
    MD5_F(d, a, b, c, x5, 0x4787c62a, 12)
    MD5_F(c, d, a, b, x6, 0xa8304613, 17)
    MD5_F(b, c, d, a, x7, 0xfd469501, 22)
    MD5_F(a, b, c, d, x8, 0x698098d8, 7)
    MD5_F(d, a, b, c, x9, 0x8b44f7af, 12)
    MD5_F(c, d, a, b, x10, 0xffff5bb1, 17)
    MD5_F(b, c, d, a, x11, 0x895cd7be, 22)
    MD5_F(a, b, c, d, x12, 0x6b901122, 7)
    MD5_F(d, a, b, c, x13, 0xfd987193, 12)
    MD5_F(c, d, a, b, x14, 0xa679438e, 17)
    MD5_F(b, c, d, a, x15, 0x49b40821, 22)

    MD5_G(a, b, c, d, x1, 0xf61e2562, 5)
    MD5_G(d, a, b, c, x6, 0xc040b340, 9)
    MD5_G(c, d, a, b, x11, 0x265e5a51, 14)
    MD5_G(b, c, d, a, x0, 0xe9b6c7aa, 20)
    MD5_G(a, b, c, d, x5, 0xd62f105d, 5)
    MD5_G(d, a, b, c, x10, 0x02441453, 9)
    MD5_G(c, d, a, b, x15, 0xd8a1e681, 14)
    MD5_G(b, c, d, a, x4, 0xe7d3fbc8, 20)
    MD5_G(a, b, c, d, x9, 0x21e1cde6, 5)
    MD5_G(d, a, b, c, x14, 0xc33707d6, 9)
    MD5_G(c, d, a, b, x3, 0xf4d50d87, 14)
    MD5_G(b, c, d, a, x8, 0x455a14ed, 20)
    MD5_G(a, b, c, d, x13, 0xa9e3e905, 5)
    MD5_G(d, a, b, c, x2, 0xfcefa3f8, 9)
    MD5_G(c, d, a, b, x7, 0x676f02d9, 14)
    MD5_G(b, c, d, a, x12, 0x8d2a4c8a, 20)

    MD5_H(a, b, c, d, x5, 0xfffa3942, 4)
    MD5_H(d, a, b, c, x8, 0x8771f681, 11)
    MD5_H(c, d, a, b, x11, 0x6d9d6122, 16)
    MD5_H(b, c, d, a, x14, 0xfde5380c, 23)
    MD5_H(a, b, c, d, x1, 0xa4beea44, 4)
    MD5_H(d, a, b, c, x4, 0x4bdecfa9, 11)
    MD5_H(c, d, a, b, x7, 0xf6bb4b60, 16)
    MD5_H(b, c, d, a, x10, 0xbebfbc70, 23)
    MD5_H(a, b, c, d, x13, 0x289b7ec6, 4)
    MD5_H(d, a, b, c, x0, 0xeaa127fa, 11)
    MD5_H(c, d, a, b, x3, 0xd4ef3085, 16)
    MD5_H(b, c, d, a, x6, 0x04881d05, 23)
    MD5_H(a, b, c, d, x9, 0xd9d4d039, 4)
    MD5_H(d, a, b, c, x12, 0xe6db99e5, 11)
    MD5_H(c, d, a, b, x15, 0x1fa27cf8, 16)
    MD5_H(b, c, d, a, x2, 0xc4ac5665, 23)

    MD5_I(a, b, c, d, x0, 0xf4292244, 6)
    MD5_I(d, a, b, c, x7, 0x432aff97, 10)
    MD5_I(c, d, a, b, x14, 0xab9423a7, 15)
    MD5_I(b, c, d, a, x5, 0xfc93a039, 21)
    MD5_I(a, b, c, d, x12, 0x655b59c3, 6)
    MD5_I(d, a, b, c, x3, 0x8f0ccc92, 10)
    MD5_I(c, d, a, b, x10, 0xffeff47d, 15)
    MD5_I(b, c, d, a, x1, 0x85845dd1, 21)
    MD5_I(a, b, c, d, x8, 0x6fa87e4f, 6)
    MD5_I(d, a, b, c, x15, 0xfe2ce6e0, 10)
    MD5_I(c, d, a, b, x6, 0xa3014314, 15)
    MD5_I(b, c, d, a, x13, 0x4e0811a1, 21)
    MD5_I(a, b, c, d, x4, 0xf7537e82, 6)
    MD5_I(d, a, b, c, x11, 0xbd3af235, 10)
    MD5_I(c, d, a, b, x2, 0x2ad7d2bb, 15)
    MD5_I(b, c, d, a, x9, 0xeb86d391, 21)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Logical read size of the file digest; the file is read in larger pieces made
// of whole multiples of it, and the context is fed one logical piece at a time.
constexpr size_t kPieceSize = 4095;
// Each read asks for 16 pieces, 65520 bytes; a short read is still split on piece boundaries
// counted from the start of that read.
constexpr size_t kReadSize = kPieceSize * 16;

}  // namespace

// Zeroes the bit count and the buffer along with everything else, then loads the initial chaining
// words.
void MD5Init(MD5Context& Context) {
  std::memset(&Context, 0, sizeof Context);
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
}

void MD5Update(MD5Context& Context, const void* Data, size_t Count) {
  const auto* in = static_cast<const uint8_t*>(Data);
  // Bytes already waiting in Buffer are the byte count modulo 64, taken from the low bit-count
  // word; e.g. after 70 bytes Count[0] is 560, and (560 >> 3) & 63 is 6.
  size_t used = (Context.Count[0] >> 3) & 63;

  // The bit count is updated as one 64-bit sum, so a low word that wraps carries into Count[1];
  // the whole Count is added before any block is transformed.
  const uint64_t bits = (uint64_t(Context.Count[1]) << 32 | Context.Count[0]) + (uint64_t(Count) << 3);
  Context.Count[0] = uint32_t(bits);
  Context.Count[1] = uint32_t(bits >> 32);

  if (used != 0) {
    const size_t room = 64 - used;
    // Not enough to complete the block: the bytes only join the buffer and no transform runs.
    if (Count < room) {
      std::memcpy(Context.Buffer + used, in, Count);
      return;
    }
    // Completes the pending block from the front of the input and transforms it; e.g. with 6 bytes
    // waiting, the first 58 input bytes are taken.
    std::memcpy(Context.Buffer + used, in, room);
    Transform(Context.State, Context.Buffer, 1);
    in += room;
    Count -= room;
  }
  if (Count >= 64) {
    // Whole blocks are transformed straight from the caller's memory without copying; e.g. 200
    // remaining bytes transform 3 blocks (192 bytes) and leave 8.
    Transform(Context.State, in, Count / 64);
    in += Count & ~size_t{63};
    Count &= 63;
  }
  // The tail of fewer than 64 bytes goes to the start of Buffer, which holds nothing at this
  // point.
  if (Count) std::memcpy(Context.Buffer, in, Count);
}

void MD5Final(MD5Digest& Digest, MD5Context& Context) {
  uint8_t length[8];
  // The length is captured before padding, since the padding goes through MD5Update and adds to
  // Count.
  StoreLE32(length, Context.Count[0]);
  StoreLE32(length + 4, Context.Count[1]);

  static const uint8_t kPadding[64] = {0x80};
  const size_t used = (Context.Count[0] >> 3) & 63;
  // Pads with 0x80 and zeros until 56 bytes of a block are used: with 10 waiting, 46 are added;
  // with 60 waiting, 60 are added, spilling into a second block (60 + 60 + 8 = 128).
  MD5Update(Context, kPadding, used < 56 ? 56 - used : 120 - used);
  // The 8-byte trailer completes the block exactly, so State then holds the final chaining words.
  MD5Update(Context, length, 8);

  for (int i = 0; i < 4; ++i) StoreLE32(Digest.data() + 4 * i, Context.State[i]);
  // State and Buffer hold values derived from the input, so the whole context is wiped once the
  // digest is stored.
  explicit_bzero(&Context, sizeof Context);
}

std::string MD5DigestToHex(const MD5Digest& Digest) {
  static const char kHex[] = "0123456789ABCDEF";
  // Two digits per byte, high nibble first; the 16 digest bytes fill all 32 characters, so the '0'
  // fill is always overwritten.
  std::string s(32, '0');
  for (size_t i = 0; i < Digest.size(); ++i) {
    s[2 * i] = kHex[Digest[i] >> 4];
    s[2 * i + 1] = kHex[Digest[i] & 15];
  }
  return s;
}

namespace {

// Digest of what is left to read from Handle, stopping early once Size bytes came.
bool DigestRest(int Handle, off_t Size, MD5Digest& Digest) {
  uint8_t buffer[kReadSize];
  MD5Context context;
  MD5Init(context);
  int64_t total = 0;
  for (;;) {
    // A read may return fewer bytes than asked; the loop keeps reading until end of file or until
    // Size bytes came.
    const ssize_t got = read(Handle, buffer, sizeof buffer);
    if (got < 0) {
      // An interrupted read is retried; any other error wipes the partial context and returns
      // before Digest is written, leaving it as it was.
      if (errno == EINTR) continue;
      explicit_bzero(&context, sizeof context);
      return false;
    }
    if (got == 0) break;
    // Feeds each read in kPieceSize pieces, the last one shorter: a 10000-byte read gives 4095,
    // 4095 and 1810.
    for (ssize_t off = 0; off < got; off += kPieceSize)
      MD5Update(context, buffer + off, std::min<size_t>(kPieceSize, size_t(got - off)));
    total += got;
    // Stops as soon as exactly Size bytes arrived, without waiting for an end-of-file read; a file
    // that ends early still stops at got == 0.
    if (total == Size) break;
  }
  MD5Final(Digest, context);
  return true;
}

}  // namespace

bool MD5DigestHandle(int Handle, MD5Digest& Digest, int64_t Size) {
  // A given Size is used as it is and the descriptor is read from where it stands; otherwise the
  // size comes from seeking to the end, and the descriptor is rewound to 0.
  if (Size >= 0) return DigestRest(Handle, off_t(Size), Digest);
  const off_t size = lseek(Handle, 0, SEEK_END);
  // Either seek failing, as on a pipe or socket, returns false before Digest is touched.
  if (size < 0 || lseek(Handle, 0, SEEK_SET) != 0) return false;
  return DigestRest(Handle, size, Digest);
}

bool MD5DigestFile(const std::string& FileName, MD5Digest& Digest, int64_t* Size) {
  // Set first so that each early return reports -1.
  if (Size) *Size = -1;
  // Only a plain file: a pipe would wait for a writer that never comes.
  // A fresh descriptor reads from the start: its size comes with the open.
  struct stat st {};
  const int fd = OpenRegularFile(FileName, 0, &st);
  if (fd < 0) return false;
  // Reported once the file is open and before reading, so a failed read still leaves the size set.
  if (Size) *Size = int64_t(st.st_size);
  const bool made = DigestRest(fd, st.st_size, Digest);
  // The descriptor is closed whether or not the digest was made.
  close(fd);
  return made;
}

// ---- TMD5Stream ----

namespace {

// Both the size of a worker piece and the amount digested directly on the producer's thread before
// any worker starts.
constexpr size_t kStreamPiece = size_t(1) << 20;  // digested at once, then the size handed over
// With 4 pieces of 1 MiB queued, Hand blocks the producer until the thread takes one.
constexpr size_t kStreamAhead = 4;                 // pieces the producer may be ahead of the thread

}  // namespace

// Shared between the producer (Add, Hand) and the digesting thread: pending, spare and last are
// touched only under lock, filling only by the producer.
struct TMD5Stream::TWorker {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> pending;  // for the thread, in order
  std::vector<std::vector<uint8_t>> spare;   // digested, to be filled again
  bool last = false;                         // nothing more comes after pending
  std::vector<uint8_t> filling;              // the producer's alone
  std::thread thread;

  // Digests the pieces as they come, into the stream's context, which is the
  // thread's alone until it is joined.
  void Run(MD5Context& context) {
    for (;;) {
      std::vector<uint8_t> piece;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !pending.empty() || last; });
        // Returns only once pending is drained, so with last set every piece handed over is
        // digested first.
        if (pending.empty()) return;
        piece = std::move(pending.front());
        pending.pop_front();
      }
      // Wakes a producer blocked in Hand on a full queue, now that a slot is free.
      changed.notify_all();
      // Digested outside the lock, so the producer can fill and hand over pieces meanwhile.
      MD5Update(context, piece.data(), piece.size());
      // clear keeps the capacity, so the buffer goes back to spare ready for Hand to reuse without
      // a new 1 MiB allocation.
      piece.clear();
      {
        std::lock_guard guard(lock);
        spare.push_back(std::move(piece));
      }
    }
  }
};

TMD5Stream::TMD5Stream() { MD5Init(context_); }

TMD5Stream::~TMD5Stream() {
  // A stream that never passed its first MiB has no worker, and one already finished has a joined
  // thread, so only a running worker is stopped.
  if (worker_ && worker_->thread.joinable()) {
    {
      std::lock_guard guard(worker_->lock);
      // Dropping the queued pieces makes the thread return once its current piece is done, instead
      // of digesting the rest.
      worker_->pending.clear();
      worker_->last = true;
    }
    worker_->changed.notify_all();
    worker_->thread.join();
  }
  // Wiped only after the join, since until then the thread may still be writing to the context.
  explicit_bzero(&context_, sizeof context_);
}

void TMD5Stream::Add(const void* Data, size_t Count) {
  const auto* in = static_cast<const uint8_t*>(Data);
  if (!worker_) {
    // While no worker exists, bytes go straight into context_ until count_ reaches kStreamPiece;
    // e.g. with count_ 900000 and Count 300000, 148576 bytes are digested here and the remaining
    // 151424 start the worker.
    const size_t now = std::min(Count, kStreamPiece - std::min(size_t(count_), kStreamPiece));
    MD5Update(context_, in, now);
    count_ += int64_t(now);
    in += now;
    Count -= now;
    if (Count == 0) return;
    auto worker = std::make_unique<TWorker>();
    worker->filling.reserve(kStreamPiece);
    // TWorker lives on the heap, so the address the thread holds stays fixed; from here only the
    // thread updates context_ until Finish or the destructor joins it.
    worker->thread = std::thread(&TWorker::Run, worker.get(), std::ref(context_));
    worker_ = std::move(worker);
  }
  // count_ counts bytes as they are accepted, before the thread has digested them.
  count_ += int64_t(Count);
  while (Count > 0) {
    std::vector<uint8_t>& filling = worker_->filling;
    // Tops up the current piece; each piece is handed over the moment it reaches 1 MiB, so filling
    // never grows past kStreamPiece.
    const size_t k = std::min(Count, kStreamPiece - filling.size());
    filling.insert(filling.end(), in, in + k);
    in += k;
    Count -= k;
    if (filling.size() == kStreamPiece) Hand(false);
  }
}

void TMD5Stream::Hand(bool Last) {
  TWorker& w = *worker_;
  {
    std::unique_lock guard(w.lock);
    // The producer waits here while kStreamAhead pieces are queued, so it runs at most that many
    // pieces ahead of the thread.
    w.changed.wait(guard, [&] { return w.pending.size() < kStreamAhead; });
    // An empty piece is not queued, so Hand(true) with nothing filled only sets last.
    if (!w.filling.empty()) w.pending.push_back(std::move(w.filling));
    // Puts the moved-from vector into a known empty state before it is replaced by a spare buffer
    // or refilled.
    w.filling.clear();
    if (!w.spare.empty()) {
      w.filling = std::move(w.spare.back());
      w.spare.pop_back();
    }
    // Set under the same lock as the final push, so the thread cannot see last without also seeing
    // the final piece.
    w.last = Last;
  }
  w.changed.notify_all();
  // Reserved outside the lock since filling belongs to the producer alone; a reused spare already
  // has the capacity.
  if (!Last) w.filling.reserve(kStreamPiece);
}

MD5Digest TMD5Stream::Finish() {
  // Without a worker every byte already went into context_; otherwise the last partial piece is
  // handed over and the join waits for the thread to drain pending.
  if (worker_) {
    Hand(true);
    worker_->thread.join();
  }
  MD5Digest digest;
  // MD5Final wipes context_, so no Add may follow.
  MD5Final(digest, context_);
  return digest;
}
