/*
 * Plays or draws a GIF image onto a canvas, either on the painter's own thread or inline in the
 * caller. Init chooses the background colour and, from the frames' disposal methods, whether
 * off-screen buffers are needed. Execute runs PaintFrames, which loops over restarts, loop passes
 * and frames; each frame is checked in FrameReady, timed in Wait and drawn in PaintFrameLocked
 * through DoSynchronize, under the canvas lock and the image's painter-list lock. Stop, Restart
 * and SetAnimationSpeed reach a waiting thread through the wake event or FRestartRequested.
 * Termination removes the painter from the image's list and frees its buffers.
 */
#include "codecs/gif/GifPainter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/win/messages.h"
#include "platform/win/sync.h"

namespace {

// Holds the image's painter-list lock for the scope.
struct TImageLocked {
  // Not copyable, so the list is unlocked exactly once.
  TThreadList* list;
  explicit TImageLocked(TGIFImage* Image) : list(Image->Painters()) { list->LockList(); }
  ~TImageLocked() { list->UnlockList(); }
  TImageLocked(const TImageLocked&) = delete;
  TImageLocked& operator=(const TImageLocked&) = delete;
};

// Reserved disposal values of a file are taken as "leave in place".
TDisposalMethod Normalized(TDisposalMethod Disposal) { return Disposal > dmPrevious ? dmNoDisposal : Disposal; }

// The two disposals that leave the frame showing.
bool KeepsFrame(TDisposalMethod Disposal) { return Disposal == dmNone || Disposal == dmNoDisposal; }

// Rethrows the stored error to read its text; errors of any other type get a fixed message.
std::string MessageOf(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// A * 100 / Speed rounded as MulDiv rounds; false when it does not fit 32 bits.
bool ScaledDelay(int64_t Value, int Speed, int& Result) {
  const int64_t scaled = Value * 100;
  // Rounds half away from zero, as the sign is taken off and put back. Speed must be positive. For
  // 7 at speed 150: (700 + 75) / 150 = 5, and -7 gives -5. A speed of 100 returns Value unchanged.
  const int64_t q = (std::abs(scaled) + Speed / 2) / Speed;
  const int64_t r = scaled < 0 ? -q : q;
  if (r < INT32_MIN || r > INT32_MAX) return false;
  Result = int(r);
  return true;
}

TRect Offset(const TRect& R, int X, int Y) { return Rect(R.left + X, R.top + Y, R.right + X, R.bottom + Y); }

}  // namespace

// ---- Construction and control ----

TGIFPainter::TGIFPainter(TGIFImage* AImage, TGIFDrawOptions AOptions, const TRect& ARect, TCanvas* ACanvas)
    : TThread(true) {
  Init(nullptr, AImage, AOptions, ARect, ACanvas);
}

TGIFPainter::TGIFPainter(TGIFPainter** AOwnerSlot, TGIFImage* AImage, TGIFDrawOptions AOptions, const TRect& ARect,
                         TCanvas* ACanvas)
    : TThread(true) {
  Init(AOwnerSlot, AImage, AOptions, ARect, ACanvas);
}

// The thread frees itself when it ends, and the owner slot is pointed at this painter until
// DetachImage clears it. The auto-reset wake event exists only for an async, animated image with
// more than one frame. Restore and work buffers are made when any frame disposes to the background
// or the previous picture, or when goClearOnLoop is set. An underlay snapshot of the canvas is
// taken as well when background clearing meets transparent drawing. An empty rectangle makes no
// buffers, so frames go through DoPaint.
void TGIFPainter::Init(TGIFPainter** AOwnerSlot, TGIFImage* AImage, TGIFDrawOptions AOptions, const TRect& ARect,
                       TCanvas* ACanvas) {
  SetFreeOnTerminate(true);
  SetOnTerminate(TNotifyEvent(this, &TGIFPainter::DoOnTerminate));
  FOwnerSlot = AOwnerSlot;
  if (FOwnerSlot) *FOwnerSlot = this;
  FImage = AImage;
  FCanvas = ACanvas;
  FRect = ARect;
  FDrawOptions = AOptions;
  FAnimationSpeed = AImage->AnimationSpeed();
  TGIFImageList* frames = AImage->Images();
  if (AOptions.Contains(goAsync) && AOptions.Contains(goAnimate) && frames->Count() > 1 && FAnimationSpeed >= 0)
    FWakeEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);

  if (AImage->PaintBackgroundColor() != clNone)
    FBackgroundColor = ColorToRGB(AImage->PaintBackgroundColor());
  else if (AImage->GetColorMap()->Count() == 0)
    FBackgroundColor = ColorToRGB(clWindow);
  else
    FBackgroundColor = AImage->GetBackgroundColor();

  bool background = AOptions.Contains(goClearOnLoop), previous = false;
  for (int i = 0; i < frames->Count(); ++i) {
    TGIFExtensionList* list = frames->SubImages(i)->Extensions();
    for (int k = 0; k < list->Count(); ++k)
      if (auto* gce = As<TGIFGraphicControlExtension>(list->Extensions(k))) {
        const TDisposalMethod d = Normalized(gce->GetDisposal());
        background = background || d == dmBackground;
        previous = previous || d == dmPrevious;
      }
  }
  const int width = ARect.right - ARect.left, height = ARect.bottom - ARect.top;
  const TRect whole = ::Rect(0, 0, width, height);
  // With Copy, the buffer starts as a copy of what lies under the painter's rectangle on the
  // canvas.
  auto buffer = [&](bool Copy) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(width, height);
    b->Canvas()->Brush()->SetColor(FBackgroundColor);
    b->Canvas()->Brush()->SetStyle(bsSolid);
    if (Copy) b->Canvas()->CopyRect(whole, ACanvas, ARect);
    return b;
  };
  if (width > 0 && height > 0) {
    if (background && AOptions.Contains(goTransparent)) FUnderlayBitmap = buffer(true);
    if (background || previous) {
      FRestoreBuffer = buffer(true);
      FWorkBuffer = buffer(false);
    }
  }
  // Kept only for the device-context check in PaintFrameLocked.
  if (AOptions.Contains(goValidateCanvas)) FCanvasDC = ACanvas->Handle();
}

TGIFPainter::~TGIFPainter() {
  // Runs the termination cleanup when OnTerminate did not.
  if (!FEnded) DoOnTerminate(this);
}

// A synchronous painter sees the Terminated flag in its own loops. An async one is also woken from
// a wait, put back to normal priority and resumed, so it can reach its end.
void TGIFPainter::Stop() {
  Terminate();
  if (!IsAsync()) return;
  if (FWakeEvent) SetEvent(FWakeEvent);
  SetPriority(tpNormal);
  if (Suspended()) Resume();
}

// PaintFrames checks this flag and starts again from frame 0, firing OnPaintBegin again.
void TGIFPainter::Restart() {
  FRestartRequested = true;
  if (!IsAsync()) return;
  if (FWakeEvent) SetEvent(FWakeEvent);
  if (Suspended()) Resume();
}

void TGIFPainter::SetAnimationSpeed(int Value) {
  Value = std::clamp(Value, 0, 1000);
  // Values are clamped to 0..1000, and an unchanged value does nothing. With a wake event, the
  // waiting thread recomputes its wait; without one, the run restarts.
  if (FAnimationSpeed.exchange(Value) == Value) return;
  if (FWakeEvent)
    SetEvent(FWakeEvent);
  else
    FRestartRequested = true;
}

void TGIFPainter::SetActiveImage(int Value) {
  // Out-of-range values are ignored.
  if (FImage && Value >= 0 && Value < FImage->Images()->Count()) FActiveImage = Value;
}

void TGIFPainter::DetachImage() {
  // The caller must hold the image's painter list, as DoOnTerminate does. The owner slot is
  // cleared only while it still points at this painter.
  if (!FImage) return;
  if (FOwnerSlot && *FOwnerSlot == this) *FOwnerSlot = nullptr;
  FOwnerSlot = nullptr;
  FImage->Painters()->Remove(this);
  FImage = nullptr;
}

void TGIFPainter::DoOnTerminate(TObject*) {
  // FEnded keeps the destructor from running this again.
  FEnded = true;
  if (FImage) {
    TThreadList* painters = FImage->Painters();
    painters->LockList();
    DetachImage();
    painters->UnlockList();
  }
  FRestoreBuffer.reset();
  FWorkBuffer.reset();
  FUnderlayBitmap.reset();
  FTargetBitmap.reset();
  if (FWakeEvent) CloseHandle(FWakeEvent);
  FWakeEvent = nullptr;
}

// ---- Calls on the main thread ----

void TGIFPainter::DoSynchronize(const std::function<void()>& Method) {
  // Async painters run Method on the main thread and others call it directly. Nothing runs once
  // terminated. FInCall is set during the call and reset by TLeave even if Method throws.
  if (Terminated()) return;
  auto call = [&] {
    // Stopped while the call waited for the main thread.
    if (Terminated()) return;
    FInCall = true;
    struct TLeave {
      std::atomic<bool>& flag;
      ~TLeave() { flag = false; }
    } leave{FInCall};
    Method();
  };
  if (IsAsync())
    Synchronize(TThreadMethod::FromFunction(call));
  else
    call();
}

void TGIFPainter::DoEvent(const TNotifyEvent& Event) {
  if (!Event) return;
  DoSynchronize([&] { Event(this); });
}

// ---- The painting loop ----

void TGIFPainter::Execute() {
  // A failure is stored and ends the run. An async painter reports it to the image as a warning,
  // and any error raised by that report is swallowed.
  try {
    PaintFrames();
  } catch (...) {
    FException = std::current_exception();
    Terminate();
  }
  if (FException && IsAsync()) {
    // Nothing may leave the thread: the failure goes to the image as a warning.
    const std::string message = MessageOf(FException);
    try {
      Synchronize(TThreadMethod::FromFunction([&] {
        if (FImage) FImage->Warning(FImage, gsError, message);
      }));
    } catch (...) {
    }
  }
}

// The outer loop runs once per restart, the middle loop once per loop pass, and the inner loop
// once per frame; without goAnimate only one frame is painted. loopsLeft starts at 1, so there is
// one pass unless a loop extension sets a count. An async painter starts with delay 0, so its
// first frame is neither rendered ahead nor waited for.
void TGIFPainter::PaintFrames() {
  const bool async = IsAsync();
  const bool animate = FDrawOptions.Contains(goAnimate);
  const bool loop = animate && FDrawOptions.Contains(goLoop);
  const bool forever = FDrawOptions.Contains(goLoopContinously);
  FRestartRequested = true;
  while (FRestartRequested && !Terminated()) {
    FActiveImage = 0;
    DoEvent(OnPaintBegin);
    FFirstFramePainted = false;
    FRestartRequested = false;
    // loopStart is the frame where the loop extension appeared, where later passes begin. loopSeen
    // makes that extension count only once per restart.
    int loopsLeft = 1, loopStart = 0;
    bool loopSeen = false;
    int delay = async ? 0 : 1;
    FPreviousDisposal = dmNoDisposal;
    DWORD lastTime = timeGetTime();
    int correction = 0;
    while ((loopsLeft != 0 || forever) && !Terminated() && !FRestartRequested) {
      FActiveImage = loopStart;
      if (FFirstFramePainted) DoEvent(OnLoopStart);
      bool painted = false;
      do {
        if (Terminated() || FRestartRequested || !FrameReady(delay >= 1)) break;
        Wait(delay, lastTime, correction);
        if (Terminated()) break;
        DoEvent(OnFramePaint);
        if (Terminated()) break;
        delay = PaintFrame(loopsLeft, loopStart, loopSeen);
        if (Terminated()) break;
        painted = true;
        const int frame = FActiveImage;
        DoEvent(OnFramePainted);
        if (Terminated()) break;
        // An OnFramePainted handler that moved FActiveImage keeps its choice instead of the usual
        // advance.
        if (FActiveImage == frame) ++FActiveImage;
      } while (animate);
      // A count of -1 never reaches zero. A zero count from the loop extension on a synchronous
      // painter ends the run after this pass unless goLoopContinously is set.
      if (loopsLeft > 0) --loopsLeft;
      // A pass that found nothing to paint would find nothing again.
      if (!painted || !loop) break;
    }
  }
  FActiveImage = -1;
  DoEvent(OnPaintEnd);
}

bool TGIFPainter::FrameReady(bool Render) {
  bool ready = false;
  DoSynchronize([&] {
    // Returns false for a detached image, an index past the last frame, or a frame without pixels,
    // which ends the pass. Render builds the frame's bitmap ahead of its turn.
    if (!FImage) return;
    // The frames are made under the image's lock: a draw on another thread may make them too.
    const TImageLocked locked(FImage);
    TGIFImageList* frames = FImage->Images();
    const int index = FActiveImage;
    if (index < 0 || index >= frames->Count() || frames->SubImages(index)->Empty()) return;
    if (Render) frames->SubImages(index)->GetBitmap();
    ready = true;
  });
  return ready;
}

void TGIFPainter::Wait(int Delay, DWORD& LastTime, int& Correction) {
  // Delays are scaled by GIFDelayExp into the units timeGetTime counts.
  if (Delay < 1) {
    Sleep(0);
  } else {
    const bool async = IsAsync();
    const DWORD now = timeGetTime();
    const int speed = FAnimationSpeed;
    int wait;
    // At speed 0, an async painter waits until woken or terminated, and a synchronous one waits
    // the longest delay.
    if (speed == 0) {
      wait = async ? -1 : GIFMaximumDelay * GIFDelayExp;
    } else {
      // Half of what the last frame took beyond its wait comes off this one.
      const int elapsed = int(now - LastTime) - Correction;
      // Correction holds the previous planned wait, so elapsed is only the overrun. With a delay
      // of 100 after scaling, an overrun of 40 and speed 200, the wait is (100 - 20) * 100 / 200 =
      // 40.
      const int half = elapsed / 2;
      if (ScaledDelay(int64_t(Delay) * GIFDelayExp - half, speed, wait)) {
        Correction = wait;
      } else {
        wait = GIFMaximumDelay * GIFDelayExp;
        Correction = 0;
      }
    }
    LastTime = now;
    if (async) {
      if (wait > 0 || speed == 0) {
        // Stop signals the wake event; a Terminate from elsewhere (a package being
        // unloaded) only the thread's own.
        const DWORD ms = speed == 0 ? INFINITE : DWORD(wait);
        const HANDLE events[] = {TerminatedEvent(), FWakeEvent};
        // Only the wake event, the second handle, resets the timing; the terminated event is the
        // first handle.
        const bool woken = WaitForMultipleObjects(FWakeEvent ? 2 : 1, events, FALSE, ms) == WAIT_OBJECT_0 + 1;
        if (woken) {
          Correction = 0;
          LastTime = timeGetTime();
        }
      }
    } else {
      // The wait runs in slices of at most 100, serving messages between them, and ends early on
      // termination or a restart request.
      wait = std::max(wait, 1);
      while (wait > 0 && !Terminated() && !FRestartRequested) {
        const DWORD start = timeGetTime();
        Sleep(DWORD(std::min(wait, 100)));
        wait -= int(timeGetTime() - start);
        ServeMessages();
      }
    }
  }
  // Paused here, the next frame's delay counts from the resumption. The first frame of
  // a pass comes first: a draw waits for it.
  if (FFirstFramePainted && WaitWhileSuspended()) {
    Correction = 0;
    LastTime = timeGetTime();
  }
}

void TGIFPainter::ServeMessages() {
  MSG msg;
  // A quit is posted again so the loop running the painter still sees it, and the painter ends.
  while (!Terminated() && !FRestartRequested && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit belongs to the loop that runs the painter.
      PostQuitMessage(int(msg.wParam));
      Terminate();
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

int TGIFPainter::PaintFrame(int& LoopsLeft, int& LoopStart, bool& LoopSeen) {
  // Frames without a control block, or with a zero delay, get GIFDefaultDelay.
  int delay = GIFDefaultDelay;
  // While another thread draws on the canvas, this thread waits for it, not the main
  // thread, which that thread may be waiting for; then the frame is painted.
  for (bool busy = true; busy;) {
    busy = false;
    DoSynchronize([&] { busy = !PaintFrameLocked(LoopsLeft, LoopStart, LoopSeen, delay); });
    // A false result from WaitWhileLocked ends the retries.
    if (busy && !FCanvas->WaitWhileLocked(TerminatedEvent())) break;
  }
  return delay;
}

bool TGIFPainter::PaintFrameLocked(int& LoopsLeft, int& LoopStart, bool& LoopSeen, int& Delay) {
  // Returns false only when the canvas is busy; every other outcome, including termination, counts
  // as done.
  if (!FImage) {
    Terminate();
    return true;
  }
  // A canvas whose device context has gone is not touched.
  if (FRestoreBuffer && FDrawOptions.Contains(goValidateCanvas)) {
    const DWORD type = GetObjectType(FCanvasDC);
    if (type != OBJ_DC && type != OBJ_MEMDC) {
      Terminate();
      return true;
    }
  }
  if (!FCanvas->TryLock()) return false;
  // The lock taken by TryLock is adopted, so it is released on every return.
  TCanvasLock locked(FCanvas, std::adopt_lock);
  // The frame is painted under the image's lock: a draw on another thread may paint
  // from the frames too.
  const TImageLocked image(FImage);
  TGIFImageList* frames = FImage->Images();
  const int index = FActiveImage;
  if (index < 0 || index >= frames->Count()) return true;
  TGIFSubImage* frame = frames->SubImages(index);
  // The disposal comes from the frame's control block and defaults to dmNoDisposal.
  FCurrentDisposal = dmNoDisposal;
  TGIFExtensionList* list = frame->Extensions();
  for (int k = 0; k < list->Count(); ++k) {
    TGIFExtension* e = list->Extensions(k);
    if (auto* loop = As<TGIFAppExtNSLoop>(e)) {
      if (LoopSeen) continue;
      LoopSeen = true;
      LoopsLeft = loop->Loops();
      LoopStart = index;
      if ((loop->Loops() == 0 || FDrawOptions.Contains(goLoopContinously)) && IsAsync()) LoopsLeft = -1;
    } else if (auto* gce = As<TGIFGraphicControlExtension>(e)) {
      FCurrentDisposal = Normalized(gce->GetDisposal());
    }
  }
  if (FRestoreBuffer)
    DoPaintFrame();
  else
    DoPaint();
  FPreviousDisposal = FCurrentDisposal;
  if (const TGIFGraphicControlExtension* gce = frame->GraphicControlExtension(); gce && gce->GetDelay() != 0) {
    // A nonzero delay is raised to at least GIFMinimumDelay.
    Delay = std::max<int>(gce->GetDelay(), GIFMinimumDelay);
    // A painter on its own thread keeps long delays; one that holds up the caller
    // does not.
    if (!IsAsync()) Delay = std::min(Delay, GIFMaximumDelay);
  }
  return true;
}

void TGIFPainter::DoPaint() {
  // Draws straight onto the canvas with no disposal handling; used when no buffers were made.
  FImage->Images()->SubImages(FActiveImage)->Draw(FCanvas, FRect, FDrawOptions.Contains(goTransparent),
                                                   FDrawOptions.Contains(goTile));
  FFirstFramePainted = true;
}

void TGIFPainter::DoPaintFrame() {
  // The restore buffer holds the picture as it stands after each disposal. Frames draw into it and
  // are copied to the canvas. A dmPrevious frame must not reach that buffer. When the previous
  // frame stays in place, the canvas already matches the buffer and the frame goes straight onto
  // the canvas. Otherwise the buffer is copied to the work buffer and the frame is composed there.
  TGIFSubImage* frame = FImage->Images()->SubImages(FActiveImage);
  const TRect whole = ::Rect(0, 0, FRect.right - FRect.left, FRect.bottom - FRect.top);
  const bool clearFirst = FDrawOptions.Contains(goClearOnLoop) && FActiveImage == 0;
  TCanvas* target = FRestoreBuffer->Canvas();
  TRect targetRect = whole;
  bool copy = true;
  if (FCurrentDisposal == dmPrevious) {
    if (KeepsFrame(FPreviousDisposal)) {
      // The buffer keeps the picture before this frame; the frame goes straight on.
      target = FCanvas;
      targetRect = FRect;
      copy = false;
    } else {
      target = FWorkBuffer->Canvas();
      target->SetCopyMode(cmSrcCopy);
      target->CopyRect(whole, FRestoreBuffer->Canvas(), whole);
    }
  }
  HDC dc = target->Handle();
  HPALETTE palette = frame->GetPalette();
  // The frame's palette, or the 16-colour system palette, is selected for the draw and restored
  // afterwards.
  HPALETTE oldPalette = SelectPalette(dc, palette ? palette : SystemPalette16(), FALSE);
  RealizePalette(dc);
  // On frame 0 with goClearOnLoop, the frame's area is restored first so the previous pass's last
  // picture does not show through.
  if (clearFirst) RestoreFrameArea(frame);
  frame->Draw(target, targetRect, FDrawOptions.Contains(goTransparent), FDrawOptions.Contains(goTile));
  if (copy) {
    FCanvas->SetCopyMode(cmSrcCopy);
    FCanvas->CopyRect(FRect, target, targetRect);
  }
  SelectPalette(dc, oldPalette, FALSE);
  // Once shown, a background-disposed frame's area is restored in the buffer, so the next frame is
  // composed over the cleared area.
  if (FCurrentDisposal == dmBackground) RestoreFrameArea(frame);
  FFirstFramePainted = true;
}

// Gives the frame's area of the restore buffer back what lay under the painter's
// rectangle, or the background colour.
void TGIFPainter::RestoreFrameArea(const TGIFSubImage* Frame) {
  // Untiled, one area is restored: ScaleRect applied to the painter's extent. Tiled, the frame's
  // bounds are repeated at screen-size steps; a 100x50 screen in a 250x120 rectangle gives x 0,
  // 100, 200 and y 0, 50, 100, nine areas. A zero screen size restores nothing.
  const int width = FRect.right - FRect.left, height = FRect.bottom - FRect.top;
  const int screenWidth = FImage->Width(), screenHeight = FImage->Height();
  const TRect bounds = Frame->GetBoundsRect();
  TCanvas* canvas = FRestoreBuffer->Canvas();
  auto areas = [&](bool Tiled, auto&& Restore) {
    if (!Tiled) {
      Restore(Frame->ScaleRect(::Rect(0, 0, width, height)));
      return;
    }
    if (screenWidth <= 0 || screenHeight <= 0) return;
    for (int y = 0; y < height; y += screenHeight)
      for (int x = 0; x < width; x += screenWidth) Restore(Offset(bounds, x, y));
  };
  const bool tile = FDrawOptions.Contains(goTile);
  if (FDrawOptions.Contains(goTransparent)) {
    // Without an underlay snapshot there is nothing to copy back.
    if (!FUnderlayBitmap) return;
    canvas->SetCopyMode(cmSrcCopy);
    areas(tile, [&](const TRect& R) { canvas->CopyRect(R, FUnderlayBitmap->Canvas(), R); });
  } else {
    canvas->Brush()->SetColor(FBackgroundColor);
    canvas->Brush()->SetStyle(bsSolid);
    // Opaque fills are tiled only when the frame differs from the screen in both width and height;
    // otherwise one scaled area is filled.
    const bool perTile = tile && Frame->Width() != screenWidth && Frame->Height() != screenHeight;
    areas(perTile, [&](const TRect& R) { canvas->FillRect(R); });
  }
}
