// Unloading a package whose thread still runs: the thread is stopped and its calls to
// the main thread are served before the package's entries go and its library is
// unmapped, or, when it will not end, the unloading says so and leaves the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/rtl/sysutils.h"
#include "platform/win/resources.h"
#include "platform/win/sync.h"
#include "tests/support/wait.h"

namespace {

// Drives a test package library through load and unload cycles and watches from outside when its
// entries vanish. Entry looks up an export only while the library is already mapped, so the tests
// can call into the package and also check whether it is still mapped. Dropping, an unload
// procedure, records whether the package's thread still ran when the package was dropped.
// Refusing, a stop procedure, can be made to throw. Refusal turns an EPackageError into its
// message so the tests can check the text, while global flags that the cases set steer both hooks.
const char* const kPackage = VX_THREADS_PACKAGE;
const char *const kNested = VX_NESTED_PACKAGE, *const kNestedFailed = "Can't load package " VX_NESTED_PACKAGE ".\n";

template <class F>
F* Entry(const char* Name, const char* Package = kPackage) {
  // RTLD_NOLOAD yields a handle only if the library is already mapped, so this lookup never maps
  // it; the dlclose drops the reference this dlopen added, leaving the count as it was.
  void* library = dlopen(Package, RTLD_NOW | RTLD_NOLOAD);
  void* entry = library ? dlsym(library, Name) : nullptr;
  if (library) dlclose(library);
  // Null when the library is not mapped or lacks the symbol.
  return reinterpret_cast<F*>(entry);
}

bool Mapped(const char* Package = kPackage) { return Entry<void()>("Initialize", Package) != nullptr; }

// Whether a thread of the package still ran when it was dropped (once at least), or -1.
int g_runningWhenDropped = -1;
// g_dropFails makes Dropping throw after it records; g_refuse makes Refusing throw.
bool g_dropFails = false, g_refuse = false;
void Dropping(HMODULE Module) {
  // Unload procedures run for every module dropped, including the nested package, so only the
  // module holding this package's Initialize counts.
  if (Module != ModuleOfAddress(Entry<void>("Initialize"))) return;  // another package that it loaded
  // The call is valid because the package is still mapped while it is dropped; max keeps a 1 once
  // seen, so one drop with a live thread fails the check even if a later drop sees none.
  g_runningWhenDropped = std::max(g_runningWhenDropped, int(Entry<bool()>("ThreadRunning")()));
  // Throwing only after the record, so the record holds even when the drop fails.
  if (g_dropFails) throw Exception("An unload procedure failed");
}
// Refuses at once, as a stop that waits for a thread that will not end does.
void Refusing(HMODULE, DWORD) { if (g_refuse) throw Exception("A thread did not end"); }

// The message of the EPackageError that a call raised, or "".
template <class F>
std::string Refusal(F Call) {
  // Other exception types propagate and fail the test instead of yielding text.
  try {
    Call();
  } catch (const EPackageError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(PackageThreads, UnloadingStopsThemBeforeDroppingThePackageOrRefusesInBoundedTime) {
  const struct {
    const char* name;
    int mode;  // as the package numbers them
    bool ends;
  } cases[] = {
      {"a paused thread", 0, true},
      {"a thread that calls the main thread once the package is finalized", 1, true},
      {"a thread that looks its package up once the package is finalized", 2, true},
      {"a thread that ignores the stop", 3, false},
      {"only the unit's own thread, which its finalization stops and waits for", -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HMODULE module = LoadPackage(kPackage);
    Entry<void(int)>("StartThread")(c.mode);
    // Reset after loading and starting the thread, so only this case's unloads are recorded.
    g_runningWhenDropped = -1;
    AddModuleUnloadProc(Dropping);
    std::string refused;
    {
      // The guard's scope covers only the unload call.
      vxtest::TWatchdog guard(std::string("Unloading with ") + c.name);
      refused = Refusal([&] { UnloadPackage(module); });
    }
    if (c.ends) {
      EXPECT_EQ(refused, "");
      EXPECT_EQ(g_runningWhenDropped, 0) << "the thread ends before the package's entries go";
    } else {
      // rfind at position 0 checks that the message starts with this text.
      EXPECT_EQ(refused.rfind("Can't unload package threads_package.\n", 0), 0u) << refused;
      // Still -1 because a refused unload does not drop the package.
      EXPECT_EQ(g_runningWhenDropped, -1);
      ASSERT_TRUE(Mapped()) << "code that a thread runs stays";
      EXPECT_EQ(GetPackageInfo(module), nullptr) << "its units are finalized";
      // Releasing lets the thread that ignored the stop end, so unloading the same module again
      // can finish and drop it.
      SetEvent(Entry<HANDLE()>("ReleaseEvent")());
      UnloadPackage(module);
      EXPECT_EQ(g_runningWhenDropped, 0);
    }
    RemoveModuleUnloadProc(Dropping);
    EXPECT_FALSE(Mapped());
  }
}

TEST(PackageThreads, WhileItsLastUnloadingWaitsForItsThreadThePackageIsNeitherLoadedNorUnloadedAgain) {
  vxtest::TWatchdog guard("Loading and unloading while the package is being unloaded");
  const HMODULE module = LoadPackage(kPackage);
  Entry<void(int)>("StartThread")(3);
  AddModuleUnloadProc(Dropping);
  // The unload runs on its own thread because it blocks until the released thread ends.
  std::thread unloading([&] { EXPECT_EQ(Refusal([&] { UnloadPackage(module); }), ""); });
  Entry<void()>("WaitUntilStopped")();  // the unloading waits for the thread, without the package lock
  // While that unload waits, both a new load and a second unload must fail with the in-progress
  // reason.
  EXPECT_EQ(Refusal([&] { LoadPackage(kPackage); }), "Can't load package " + std::string(kPackage) + ".\nThe package is being unloaded");
  EXPECT_EQ(Refusal([&] { UnloadPackage(module); }), "Can't unload package threads_package.\nThe package is being unloaded");
  SetEvent(Entry<HANDLE()>("ReleaseEvent")());
  unloading.join();
  RemoveModuleUnloadProc(Dropping);
  EXPECT_EQ(g_runningWhenDropped, 0) << "dropped once, after the thread's end";
  EXPECT_FALSE(Mapped());
}

TEST(PackageThreads, AFailedLoadOrUnloadingSaysAllThatFailedAndLeavesThePackageToBeLoadedAgain) {
  const struct {
    const char *name, *fault;  // where the package's second unit raises
    bool refuse, dropFails;
    const char* says[3];  // what the error says
    const char *loads = "", *itsFault = "", *itLoads = "";  // the package it loads, where that raises, what that loads
  } cases[] = {
      {"an initialization raises after others started threads", "initialization", false, false, {"Can't load", "initialization failed"}},
      {"an initialization raises and the stop is refused", "initialization", true, false, {"Can't load", "initialization failed", "did not end"}},
      {"an initialization raises and an unload procedure too", "initialization", false, true, {"Can't load", "initialization failed", "procedure failed"}},
      {"a finalization raises", "finalization", false, false, {"Can't unload", "finalization failed"}},
      {"a finalization raises and the stop is refused", "finalization", true, false, {"Can't unload", "finalization failed", "did not end"}},
      {"the stop is refused", "", true, false, {"Can't unload", "did not end"}},
      {"an unload procedure raises", "", false, true, {"Can't unload", "procedure failed"}},
      {"an initialization loads a package whose initialization raises", "", false, false, {kNestedFailed, "initialization failed"}, kNested, "initialization"},
      {"an initialization loads a package whose initialization raises and stop is refused", "", true, false, {kNestedFailed, "did not end"}, kNested, "initialization"},
      {"an initialization loads and unloads a package, then raises", "initialization", false, false, {"Can't load", "initialization failed"}, kNested},
      {"an initialization loads a package that loads it back", "", false, false, {kNestedFailed, "The package is being loaded"}, kNested, "", kPackage},
  };
  // The stop procedure is not removed here; with g_refuse false it does nothing.
  AddModuleStopProc(Refusing);
  AddModuleUnloadProc(Dropping);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::TWatchdog guard(std::string("Loading and unloading when ") + c.name);
    // Overwrite is 1, so each case replaces the previous case's values.
    setenv("VX_THREADS_PACKAGE_FAULT", c.fault, 1);
    setenv("VX_THREADS_PACKAGE_LOADS", c.loads, 1);
    setenv("VX_NESTED_PACKAGE_FAULT", c.itsFault, 1);
    setenv("VX_NESTED_PACKAGE_LOADS", c.itLoads, 1);
    g_refuse = c.refuse, g_dropFails = c.dropFails, g_runningWhenDropped = -1;
    // UnloadPackage runs only if the load succeeds; either failure's message is returned.
    const std::string error = Refusal([] { UnloadPackage(LoadPackage(kPackage)); });
    // Unlisted slots of says are null and skipped.
    for (const char* part : c.says) EXPECT_TRUE(!part || error.find(part) != std::string::npos) << error;
    EXPECT_EQ(Mapped(), c.refuse) << "the library stays while its threads may run";
    setenv("VX_THREADS_PACKAGE_FAULT", "", 1);
    // VX_THREADS_PACKAGE_LOADS stays set, so the second cycle still loads the nested package, now
    // without faults; it is cleared after the loop.
    setenv("VX_NESTED_PACKAGE_FAULT", "", 1), setenv("VX_NESTED_PACKAGE_LOADS", "", 1);
    g_refuse = g_dropFails = false;
    // With the faults and refusals cleared, this cycle must succeed even after a refused one left
    // the library mapped.
    EXPECT_EQ(Refusal([] { UnloadPackage(LoadPackage(kPackage)); }), "") << "loaded again, each load counted once";
    EXPECT_FALSE(Mapped());
    EXPECT_FALSE(Mapped(kNested));
    // g_runningWhenDropped is not reset between the two cycles, so its max covers the drops of
    // both.
    EXPECT_EQ(g_runningWhenDropped, 0) << "the threads end before the package's entries go";
  }
  setenv("VX_THREADS_PACKAGE_LOADS", "", 1);
  RemoveModuleUnloadProc(Dropping);
}
