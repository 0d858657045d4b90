// The decompression interface driven directly: notification order and contents,
// cabinet sets, and the error numbers.
#include "platform/cabinet/fdi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "tests/support/TempFolder.h"
#include "tests/support/cabinet_fixtures.h"
#include "tests/support/loopback.h"

using namespace cabtest;

namespace {

// One notification as the callback saw it. The strings are copied into std::string so they outlive
// FDI's buffers, and a null pointer is stored as "".
struct Note {
  FDINOTIFICATIONTYPE type;
  std::string psz1, psz2, psz3;
  LONG cb;
  USHORT date, time, attribs, setID, iCabinet, iFolder;
  FDIERROR fdie;
};

// Handles from this value up are outputs collected in memory.
constexpr INT_PTR kFirstOutput = 1000;

// State shared by the callbacks below and the tests. Reset() returns every item to its default
// before each copy.
std::vector<Note> g_notes;
std::map<INT_PTR, std::string> g_outputs;
std::map<INT_PTR, bool> g_closed;
std::function<INT_PTR(FDINOTIFICATIONTYPE, FDINOTIFICATION&)> g_answer;
// -1 never fails. A positive count lets that many calls through, so with 2 the first two
// allocations succeed and every later one returns nullptr.
int g_allocsLeft = -1;  // fail allocations once this reaches 0
bool g_failWrites = false;
std::function<void(const char*)> g_beforeOpen;

// The counter is checked before it is decremented, so the call that brings it to 0 still gets
// memory.
void* Alloc(ULONG cb) {
  if (g_allocsLeft == 0) return nullptr;
  if (g_allocsLeft > 0) --g_allocsLeft;
  return std::malloc(cb);
}
void Free(void* p) { std::free(p); }
// Only files that already exist can be opened, because no O_CREAT is passed. Any access mode other
// than read-only becomes O_RDWR. g_beforeOpen runs first so a test can change a cabinet between
// two opens.
INT_PTR Open(char* name, int oflag, int) {
  if (g_beforeOpen) g_beforeOpen(name);
  int fd = open(name, (oflag & _O_ACCMODE) == _O_RDONLY ? O_RDONLY : O_RDWR);
  return fd < 0 ? -1 : fd;
}
// A failed read is reported as UINT(-1), the only error value passed back.
UINT Read(INT_PTR hf, void* pv, UINT cb) {
  ssize_t r = read(int(hf), pv, cb);
  return r < 0 ? UINT(-1) : UINT(r);
}
// Handles below kFirstOutput are cabinet files from Open and are never written. Output bytes are
// appended in memory per handle, and g_failWrites makes every write fail.
UINT Write(INT_PTR hf, void* pv, UINT cb) {
  if (hf < kFirstOutput || g_failWrites) return UINT(-1);
  g_outputs[hf].append(static_cast<char*>(pv), cb);
  return cb;
}
// Output handles are only marked closed, which lets a test see that FDI closed an unfinished file.
// Real descriptors go to close().
int Close(INT_PTR hf) {
  if (hf >= kFirstOutput) {
    g_closed[hf] = true;
    return 0;
  }
  return close(int(hf));
}
// The seek type goes to lseek unchanged.
int64_t Seek(INT_PTR hf, int64_t dist, int type) { return lseek(int(hf), dist, type); }

// Every notification is recorded first, so Types() shows the full order even when g_answer decides
// the reply.
INT_PTR Notify(FDINOTIFICATIONTYPE type, PFDINOTIFICATION n) {
  g_notes.push_back({type, n->psz1 ? n->psz1 : "", n->psz2 ? n->psz2 : "", n->psz3 ? n->psz3 : "", n->cb,
                     n->date, n->time, n->attribs, n->setID, n->iCabinet, n->iFolder, n->fdie});
  if (g_answer) return g_answer(type, *n);
  switch (type) {
    // Handles are kFirstOutput + number of outputs seen, so 1000, 1001, 1002 for three files. A
    // handle only joins g_outputs on its first Write, so handles stay distinct only while each
    // file writes data before the next copy.
    case fdintCOPY_FILE: return kFirstOutput + INT_PTR(g_outputs.size());
    case fdintCLOSE_FILE_INFO: {
      Close(n->hf);
      return TRUE;
    }
    // Proceeds when FDI reports no error and aborts otherwise. A missing or wrong cabinet
    // therefore ends the copy instead of being asked about again.
    case fdintNEXT_CABINET: return n->fdie == FDIERROR_NONE ? 0 : -1;
    default: return 0;
  }
}

// Each test gets a fresh FDI context built on the callbacks above. erf_ receives the error of the
// last failing call.
class FdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    hfdi_ = FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpuUNKNOWN, &erf_);
    ASSERT_NE(hfdi_, nullptr);
  }
  // Destroying must succeed even after copies that failed.
  void TearDown() override { EXPECT_TRUE(FDIDestroy(hfdi_)); }

  // Forgets what earlier copies recorded; the context serves the next copy.
  static void Reset() {
    g_notes.clear();
    g_outputs.clear();
    g_closed.clear();
    g_answer = nullptr;
    g_allocsLeft = -1;
    g_failWrites = false;
    g_beforeOpen = nullptr;
  }

  // FDICopy takes non-const char*, so the name and path are copied into mutable strings. The path
  // gets a trailing "/", which the cabinet-info note later echoes in psz3.
  bool Copy(const std::string& path, const std::string& name) {
    std::string p = path + "/", n = name;
    const bool ok = FDICopy(hfdi_, n.data(), p.data(), 0, Notify, nullptr, this);
    return ok;
  }
  std::vector<FDINOTIFICATIONTYPE> Types() const {
    std::vector<FDINOTIFICATIONTYPE> t;
    for (const Note& n : g_notes) t.push_back(n.type);
    return t;
  }
  // The data written for each copied file, in order.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> out;
    for (const auto& [hf, data] : g_outputs) out.push_back(data);
    return out;
  }

  TempFolder dir_;
  ERF erf_;
  HFDI hfdi_ = nullptr;
};

std::vector<Entry> ThreeFiles() {
  // Three files of 1000, 240000 and 70000 bytes.
  Entry a{"a.txt", TestBytes(1000, 1, true)};
  Entry b{"sub\\b.bin", TestBytes(240000, 2, false)};
  // DOS date and time packing: year-1980 from bit 9, month from bit 5, day in the low bits.
  // Seconds are stored halved, so 29 is 23:59:58.
  b.date = (44 << 9) | (12 << 5) | 31;
  b.time = (23 << 11) | (59 << 5) | 29;
  // The run-after-extract flag is added to ordinary attribute bits. The close notification splits
  // it off again.
  b.attribs = 0x21 | _A_EXEC;
  Entry c{"c.txt", TestBytes(70000, 3, true)};
  return {a, b, c};
}

// The names cabextract lists for the cabinet, "\" between folders.
std::vector<std::string> Listed(const std::string& cab) {
  // Removed first so a failed run cannot leave an old list to be parsed.
  unlink((cab + ".list").c_str());
  vxtest::Run({"cabextract", "-l", cab}, cab + ".list");
  std::vector<std::string> names;
  std::istringstream list(ReadFileBytes(cab + ".list"));
  for (std::string line; std::getline(list, line);)
    if (size_t bar = line.rfind(" | "); bar > 0 && bar != std::string::npos && std::isdigit(uint8_t(line[bar - 1])))
      std::ranges::replace(names.emplace_back(line.substr(bar + 3)), '/', '\\');
  return names;
}

// The last layout points the header to a second file table of other names.
TEST_F(FdiTest, SingleCabinetNotifiesInOrderAndWritesEveryFile) {
  const auto entries = ThreeFiles();
  const SetLayout layouts[] = {{.typeCompress = 0}, {.typeCompress = 1},
                               {.typeCompress = 1, .tableNames = {"x.txt", "sub\\x.bin", "y.txt"}}};
  for (const SetLayout& layout : layouts) {
    SCOPED_TRACE(::testing::Message() << layout.typeCompress << " " << layout.tableNames.size());
    Reset();
    WriteCabinetSet(dir_.Path(), {"one.cab"}, entries, layout);
    ASSERT_TRUE(Copy(dir_.Path(), "one.cab"));
    EXPECT_EQ(Types(), (std::vector<FDINOTIFICATIONTYPE>{fdintCABINET_INFO, fdintCOPY_FILE, fdintCLOSE_FILE_INFO,
                                                         fdintCOPY_FILE, fdintCLOSE_FILE_INFO, fdintCOPY_FILE,
                                                         fdintCLOSE_FILE_INFO}));
    // An empty next-cabinet name means this cabinet ends the set.
    EXPECT_EQ(g_notes[0].psz1, "");
    EXPECT_EQ(g_notes[0].psz3, dir_.Path() + "/");
    EXPECT_EQ(g_notes[0].setID, 0x2468);
    const Note& copyB = g_notes[3];
    EXPECT_EQ(copyB.psz1, "sub\\b.bin");
    EXPECT_EQ(copyB.cb, 240000);
    EXPECT_EQ(copyB.date, entries[1].date);
    EXPECT_EQ(copyB.time, entries[1].time);
    EXPECT_EQ(copyB.attribs, entries[1].attribs);
    // Closing reports the run-after-extract bit apart from the attributes.
    const Note& closeB = g_notes[4];
    EXPECT_EQ(closeB.cb, 1);
    EXPECT_EQ(closeB.attribs, 0x21);
    EXPECT_EQ(g_notes[2].cb, 0);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{entries[0].data, entries[1].data, entries[2].data}));
    // The names FDI reported equal the ones cabextract lists, for every layout.
    EXPECT_EQ(Listed(dir_ / "one.cab"), (std::vector<std::string>{g_notes[1].psz1, copyB.psz1, g_notes[5].psz1}));
  }
}

TEST_F(FdiTest, SkippedFilesAreNotWrittenAndLaterOnesStillAre) {
  const auto entries = ThreeFiles();
  WriteCabinetSet(dir_.Path(), {"one.cab"}, entries, {.typeCompress = 1});
  int copies = 0;
  g_answer = [&](FDINOTIFICATIONTYPE type, FDINOTIFICATION& n) -> INT_PTR {
    // Returning 0 skips a file. Only the second copy gets a handle, so only b's bytes appear even
    // though c follows a skipped file.
    if (type == fdintCOPY_FILE) return ++copies == 2 ? kFirstOutput + 1 : 0;
    if (type == fdintCLOSE_FILE_INFO) return TRUE;
    return 0;
  };
  ASSERT_TRUE(Copy(dir_.Path(), "one.cab"));
  EXPECT_EQ(Outputs(), std::vector<std::string>{entries[1].data});
}

TEST_F(FdiTest, IsCabinetReadsTheHeader) {
  WriteCabinetSet(dir_.Path(), {"s1.cab", "s2.cab", "s3.cab"}, ThreeFiles(), {.blocksPerCabinet = 3});
  int fd = open((dir_ / "s2.cab").c_str(), O_RDONLY);
  FDICABINETINFO info;
  // s2 is the middle cabinet, so both neighbours are flagged and its index is 1.
  ASSERT_TRUE(FDIIsCabinet(hfdi_, fd, &info));
  close(fd);
  EXPECT_EQ(info.cbCabinet, LONG(ReadFileBytes(dir_ / "s2.cab").size()));
  EXPECT_EQ(info.cFolders, 1);
  EXPECT_EQ(info.cFiles, 2);  // the files not complete before it
  EXPECT_EQ(info.setID, 0x2468);
  EXPECT_EQ(info.iCabinet, 1);
  EXPECT_TRUE(info.hasprev);
  EXPECT_TRUE(info.hasnext);
  EXPECT_FALSE(info.fReserve);

  WriteFile(dir_ / "text.cab", "Not a cabinet at all");
  fd = open((dir_ / "text.cab").c_str(), O_RDONLY);
  // A text file is simply not a cabinet. FDIIsCabinet returns false without marking erf_ as
  // failed.
  EXPECT_FALSE(FDIIsCabinet(hfdi_, fd, &info));
  close(fd);
  EXPECT_FALSE(erf_.fError);
}

// Three cabinets holding one folder; the large file b spans all three, c the
// last two.
TEST_F(FdiTest, FileSpanningASetAsksForEachNextCabinet) {
  const auto entries = ThreeFiles();
  WriteCabinetSet(dir_.Path(), {"s1.cab", "s2.cab", "s3.cab"}, entries,
                  {.typeCompress = 1, .blocksPerCabinet = 3, .tableNames = {"x.txt", "sub\\x.bin", "y.txt"}});
  ASSERT_TRUE(Copy(dir_.Path(), "s1.cab"));
  // b's copy is interrupted by two NEXT_CABINET/CABINET_INFO pairs, one for s2 and one for s3. Its
  // close comes only after s3 is open.
  EXPECT_EQ(Types(), (std::vector<FDINOTIFICATIONTYPE>{fdintCABINET_INFO, fdintCOPY_FILE, fdintCLOSE_FILE_INFO,
                                                       fdintCOPY_FILE, fdintNEXT_CABINET, fdintCABINET_INFO,
                                                       fdintNEXT_CABINET, fdintCABINET_INFO, fdintCLOSE_FILE_INFO,
                                                       fdintCOPY_FILE, fdintCLOSE_FILE_INFO}));
  EXPECT_EQ(g_notes[0].psz1, "s2.cab");
  EXPECT_EQ(g_notes[0].psz2, "DISK2");
  EXPECT_EQ(g_notes[3].iFolder, ifoldCONTINUED_TO_NEXT);
  EXPECT_EQ(g_notes[4].psz1, "s2.cab");
  EXPECT_EQ(g_notes[4].psz3, dir_.Path() + "/");
  EXPECT_EQ(g_notes[4].fdie, FDIERROR_NONE);
  EXPECT_EQ(g_notes[5].iCabinet, 1);
  EXPECT_EQ(g_notes[6].psz1, "s3.cab");
  EXPECT_EQ(g_notes[7].iCabinet, 2);
  EXPECT_EQ(g_notes[9].iFolder, ifoldCONTINUED_TO_NEXT);
  EXPECT_EQ(Outputs(), (std::vector<std::string>{entries[0].data, entries[1].data, entries[2].data}));

  // The last cabinet on its own: what it holds was copied from the first.
  Reset();
  ASSERT_TRUE(Copy(dir_.Path(), "s3.cab"));
  // Started at s3, FDI reports the files that began earlier as partial and writes nothing. psz2
  // and psz3 name the cabinet and disk before s3.
  EXPECT_EQ(Types(), (std::vector<FDINOTIFICATIONTYPE>{fdintCABINET_INFO, fdintPARTIAL_FILE, fdintPARTIAL_FILE}));
  EXPECT_EQ(g_notes[1].psz1, "sub\\b.bin");
  EXPECT_EQ(g_notes[1].psz2, "s2.cab");
  EXPECT_EQ(g_notes[1].psz3, "DISK2");
  EXPECT_TRUE(g_outputs.empty());
}

TEST_F(FdiTest, NextCabinetPathBufferCanPointElsewhere) {
  const auto entries = ThreeFiles();
  WriteCabinetSet(dir_.Path(), {"s1.cab", "s2.cab", "s3.cab"}, entries, {.blocksPerCabinet = 3});
  mkdir((dir_ / "other").c_str(), 0700);
  rename((dir_ / "s2.cab").c_str(), (dir_ / "other/s2.cab").c_str());
  rename((dir_ / "s3.cab").c_str(), (dir_ / "other/s3.cab").c_str());
  std::vector<FDIERROR> asked;
  // The psz3 buffer keeps what the callback wrote. Trace: the first request (NONE) leaves the old
  // folder, s2 is not found, and FDI asks again with CABINET_NOT_FOUND. The answer writes
  // "other/", and s3 is then found there on the third request (NONE).
  g_answer = [&](FDINOTIFICATIONTYPE type, FDINOTIFICATION& n) -> INT_PTR {
    if (type == fdintCOPY_FILE) return kFirstOutput + INT_PTR(g_outputs.size());
    if (type == fdintCLOSE_FILE_INFO) return TRUE;
    if (type == fdintNEXT_CABINET) {
      asked.push_back(n.fdie);
      // First answer with the old folder, then with the right one.
      if (n.fdie != FDIERROR_NONE) std::snprintf(n.psz3, CB_MAX_CAB_PATH, "%s/other/", dir_.Path().c_str());
    }
    return 0;
  };
  ASSERT_TRUE(Copy(dir_.Path(), "s1.cab"));
  EXPECT_EQ(asked, (std::vector<FDIERROR>{FDIERROR_NONE, FDIERROR_CABINET_NOT_FOUND, FDIERROR_NONE}));
  EXPECT_EQ(Outputs(), (std::vector<std::string>{entries[0].data, entries[1].data, entries[2].data}));
}

TEST_F(FdiTest, MissingOrWrongNextCabinet) {
  const auto entries = ThreeFiles();
  WriteCabinetSet(dir_.Path(), {"s1.cab", "s2.cab", "s3.cab"}, entries, {.blocksPerCabinet = 3});
  // Default Notify answers -1 to the not-found request, so the copy fails.
  unlink((dir_ / "s2.cab").c_str());
  EXPECT_FALSE(Copy(dir_.Path(), "s1.cab"));
  EXPECT_EQ(erf_.erfOper, FDIERROR_CABINET_NOT_FOUND);
  EXPECT_TRUE(erf_.fError);
  // The unfinished output was closed.
  EXPECT_TRUE(g_closed[kFirstOutput + 1]);

  // Another set's cabinet under the expected name.
  Reset();
  // Files are not removed by Reset, so s1.cab of the first set still starts the copy while s2.cab
  // now carries set ID 7.
  WriteCabinetSet(dir_.Path(), {"x1.cab", "s2.cab", "x3.cab"}, entries, {.blocksPerCabinet = 3, .setID = 7});
  EXPECT_FALSE(Copy(dir_.Path(), "s1.cab"));
  EXPECT_EQ(erf_.erfOper, FDIERROR_WRONG_CABINET);
}

std::string Patched(std::string s, size_t at, char value) {
  // at() throws for an index past the end instead of writing outside the string.
  s.at(at) = value;
  return s;
}

TEST_F(FdiTest, ErrorNumbers) {
  const auto entries = ThreeFiles();
  WriteCabinetSet(dir_.Path(), {"plain.cab"}, entries, {.typeCompress = 1});
  const std::string good = ReadFileBytes(dir_ / "plain.cab");
  // The first data block starts after the header, the folder and the file table.
  const size_t firstData = good.find("CK") - 8;
  WriteCabinetSet(dir_.Path(), {"nosum.cab"}, entries, {.typeCompress = 1, .checksums = false});
  const std::string nosum = ReadFileBytes(dir_ / "nosum.cab");
  // The folder record's compression type sits right before the file table.
  const size_t filesAt = size_t(uint8_t(good[16])) | size_t(uint8_t(good[17])) << 8;

  struct Case {
    const char* what;
    std::string bytes;  // empty: no such file
    FDIERROR expected;
    std::string reread = {};  // what the cabinet holds once it was opened, when it changes then
  } cases[] = {
      {"missing", "", FDIERROR_CABINET_NOT_FOUND},
      {"signature", Patched(good, 0, 'X'), FDIERROR_NOT_A_CABINET},
      {"empty file", std::string(" "), FDIERROR_NOT_A_CABINET},
      {"version", Patched(good, 25, 2), FDIERROR_UNKNOWN_CABINET_VERSION},
      {"truncated header", good.substr(0, 50), FDIERROR_CORRUPT_CABINET},
      {"truncated data", good.substr(0, good.size() - 100), FDIERROR_CORRUPT_CABINET},
      {"checksum", Patched(good, firstData + 20, char(good[firstData + 20] ^ 0x55)), FDIERROR_CORRUPT_CABINET},
      {"compression type", Patched(good, filesAt - 2, 9), FDIERROR_BAD_COMPR_TYPE},
      {"deflate data", Patched(nosum, nosum.find("CK") + 2, char(0xFF)), FDIERROR_MDI_FAIL},
      {"renamed once read", good, FDIERROR_CORRUPT_CABINET, Patched(good, good.find("a.txt"), 'x')},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    if (!c.bytes.empty()) WriteFile(dir_ / "t.cab", c.bytes);
    else unlink((dir_ / "t.cab").c_str());
    int opens = 0;
    // opens restarts at 0 for each case, so only the second open of that case rewrites the file.
    g_beforeOpen = [&](const char*) { if (++opens == 2 && !c.reread.empty()) WriteFile(dir_ / "t.cab", c.reread); };
    EXPECT_FALSE(Copy(dir_.Path(), "t.cab"));
    EXPECT_EQ(erf_.erfOper, c.expected);
    EXPECT_TRUE(erf_.fError);
  }
}

TEST_F(FdiTest, CallbackFailuresAndAborts) {
  WriteCabinetSet(dir_.Path(), {"t.cab"}, ThreeFiles(), {.typeCompress = 1});
  g_failWrites = true;
  EXPECT_FALSE(Copy(dir_.Path(), "t.cab"));
  EXPECT_EQ(erf_.erfOper, FDIERROR_TARGET_FILE);

  g_failWrites = false;
  // A -1 reply to any of these three notifications ends the copy as a user abort.
  for (FDINOTIFICATIONTYPE abortAt : {fdintCABINET_INFO, fdintCOPY_FILE, fdintCLOSE_FILE_INFO}) {
    g_answer = [&](FDINOTIFICATIONTYPE type, FDINOTIFICATION& n) -> INT_PTR {
      if (type == abortAt) return -1;
      if (type == fdintCOPY_FILE) return kFirstOutput;
      return type == fdintCLOSE_FILE_INFO ? TRUE : 0;
    };
    EXPECT_FALSE(Copy(dir_.Path(), "t.cab"));
    EXPECT_EQ(erf_.erfOper, FDIERROR_USER_ABORT);
  }

  // Memory runs out while the cabinet is read.
  g_answer = nullptr;
  // Two allocations succeed, and the third fails while the cabinet is read.
  g_allocsLeft = 2;
  EXPECT_FALSE(Copy(dir_.Path(), "t.cab"));
  EXPECT_EQ(erf_.erfOper, FDIERROR_ALLOC_FAIL);
  g_allocsLeft = -1;
  // The same context copies normally once allocations work again, and the success clears fError.
  EXPECT_TRUE(Copy(dir_.Path(), "t.cab"));
  EXPECT_FALSE(erf_.fError);
}

}  // namespace
