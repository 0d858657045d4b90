// Drawing the picture: the first frame directly, an animation through painters; the
// composed bitmap and the palette caches; starting, pausing and stopping painters.
#include <algorithm>
#include <thread>
#include <vector>

#include "codecs/gif/GifPainter.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"

namespace {

// Holds a painter list's lock for the scope.
struct TLocked {
  TThreadList* list;
  TList* items;
  explicit TLocked(TThreadList* AList) : list(AList), items(AList->LockList()) {}
  ~TLocked() { list->UnlockList(); }
  std::vector<TGIFPainter*> Painters() const {
    std::vector<TGIFPainter*> out;
    for (int i = 0; i < items->Count(); ++i) out.push_back(static_cast<TGIFPainter*>(items->Items(i)));
    return out;
  }
};

struct TFlag {
  bool& flag;
  explicit TFlag(bool& AFlag) : flag(AFlag) { flag = true; }
  ~TFlag() { flag = false; }
};

// The draws the calling thread is in, each on its own stack, innermost first: Draw
// called again from inside its own drawing (a handler of the painter it runs, say)
// returns at once, while other threads may draw the same image meanwhile. (A plain
// pointer: a thread-local with a destructor would keep the package mapped.)
struct TInDraw;
thread_local const TInDraw* tInnermostDraw = nullptr;

struct TInDraw {
  const TGIFImage* const image;
  const TInDraw* const outer;
  bool again = false;
  explicit TInDraw(const TGIFImage* Image) : image(Image), outer(tInnermostDraw) {
    for (const TInDraw* d = outer; d && !again; d = d->outer) again = d->image == Image;
    tInnermostDraw = this;
  }
  ~TInDraw() { tInnermostDraw = outer; }
};

bool SameRect(const TRect& A, const TRect& B) {
  return A.left == B.left && A.top == B.top && A.right == B.right && A.bottom == B.bottom;
}

}  // namespace

TGIFImage::~TGIFImage() {
  PaintStop();
  {
    // Painters still in the list run below this call (a synchronous one, or one whose
    // handler frees the image): they end by themselves, without it.
    TLocked locked(FPainters.get());
    for (TGIFPainter* painter : locked.Painters()) painter->DetachImage();
  }
  Clear();
  if (FGlobalPalette) DeleteObject(FGlobalPalette);
}

// ---- Drawing ----

void TGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  const TInDraw inDraw(this);
  if (inDraw.again) return;
  TGIFDrawOptions options;
  {
    TLocked locked(FPainters.get());
    options = FDrawOptions;
    if (FItems->Count() == 0) return;
    if (FItems->Count() == 1 || !options.Contains(goAnimate)) {
      // The frame is drawn under the lock: another thread may draw it too.
      FItems->SubImages(0)->Draw(ACanvas, Rect, options.Contains(goTransparent), options.Contains(goTile));
      return;
    }
  }
  const bool direct = options.Contains(goDirectDraw);
  // The bitmap drawn from, kept while it is drawn (another thread may let it go).
  std::shared_ptr<TBitmap> bitmap, made;
  TGIFPainter* painter = nullptr;
  bool async = false;
  // Set once the painter that this draw displaces has ended.
  bool waited = false;
  for (;;) {
    bool stop = false;
    {
      TLocked locked(FPainters.get());
      if (FBitmap && !direct) {
        bitmap = FBitmap;
        break;
      }
      // A stopped painter is ending: it leaves the slot to the next.
      TGIFPainter* active = FActivePainter;
      const bool live = active && !active->Terminated();
      if (live && active->Canvas() == ACanvas && SameRect(active->Rect(), Rect)) return;
      if (live && !waited) {
        stop = true;
      } else if (direct || made) {
        // One that another thread's draw started meanwhile is stopped, not waited for:
        // two threads that draw the picture on two canvases would keep each other waiting.
        if (live) active->Stop();
        TCanvas* target = ACanvas;
        TRect targetRect = Rect;
        if (!direct) {
          made->OnChange = TNotifyEvent(this, &TGIFImage::Changed);
          FBitmap = bitmap = made;
          target = made->Canvas();
          targetRect = ::Rect(0, 0, Width(), Height());
        }
        painter = NewPainter(&FActivePainter, target, targetRect, options);
        if (painter) painter->FTargetBitmap = bitmap;
        // Started under the lock: once it is let go, a stop may end the painter, which
        // then frees itself.
        async = painter && painter->IsAsync();
        if (async) painter->Start();
        break;
      }
    }
    // Outside the painter list's lock: the painter being stopped takes it as it ends, and
    // the copy of what lies under the picture reads the caller's canvas.
    if (stop) {
      StopDraw();
      waited = true;
    } else {
      made = MakeBitmap();
      // What lies under the picture shows through its transparent parts.
      TCanvas* target = made->Canvas();
      target->SetCopyMode(cmSrcCopy);
      target->CopyRect(::Rect(0, 0, Width(), Height()), ACanvas, Rect);
    }
  }
  if (painter && !async) {
    RunPainter(painter);
  } else if (painter) {
    // Until the first frame is there, serving the painter's calls. It is read under the
    // lock, only while it is in the slot: ending, it leaves the slot under the lock
    // before it frees itself.
    while (!direct) {
      HANDLE ended;
      {
        TLocked locked(FPainters.get());
        if (FActivePainter != painter || painter->FirstFramePainted() || painter->Terminated()) break;
        ended = painter->Handle();
      }
      if (!IsMainThread()) {
        WaitForSingleObject(ended, 10);
      } else if (!CheckSynchronize()) {
        MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_SENDMESSAGE);
      }
    }
  }
  if (!direct) DrawTiled(ACanvas, Rect, bitmap.get(), options);
}

void TGIFImage::DrawTiled(TCanvas* ACanvas, const TRect& Rect, TBitmap* Bitmap, TGIFDrawOptions Options) {
  if (!Bitmap) return;
  const TCanvasLock locked(Bitmap->Canvas());
  if (!Options.Contains(goTile)) {
    ACanvas->StretchDraw(Rect, Bitmap);
    return;
  }
  const int width = Width(), height = Height();
  if (width <= 0 || height <= 0) return;
  for (int y = Rect.top; y < Rect.bottom; y += height)
    for (int x = Rect.left; x < Rect.right; x += width) ACanvas->StretchDraw(::Rect(x, y, x + width, y + height), Bitmap);
}

// ---- Painters ----

TGIFPainter* TGIFImage::NewPainter(TGIFPainter** Slot, TCanvas* ACanvas, const TRect& Rect,
                                   TGIFDrawOptions Options) {
  TLocked locked(FPainters.get());
  if (Empty() || Rect.left >= Rect.right || Rect.top >= Rect.bottom) {
    if (Slot) *Slot = nullptr;
    return nullptr;
  }
  if (FItems->Count() == 1) Options = Options - TGIFDrawOptions{goAsync, goAnimate};
  auto* painter = new TGIFPainter(Slot, this, Options, Rect, ACanvas);
  FPainters->Add(painter);
  painter->OnPaintBegin = OnPaintBegin;
  painter->OnFramePaint = OnFramePaint;
  painter->OnFramePainted = OnFramePainted;
  painter->OnLoopStart = OnLoopStart;
  painter->OnPaintEnd = OnPaintEnd;
  if (Options.Contains(goAsync)) painter->SetPriority(FThreadPriority);
  return painter;
}

void TGIFImage::RunPainter(TGIFPainter* Painter) {
  std::unique_ptr<TGIFPainter> running(Painter);
  running->FRunner = std::this_thread::get_id();
  running->Execute();
  const std::exception_ptr error = running->FException;
  // Out of the slot and the list as it ends, unless a handler freed the image meanwhile.
  running.reset();
  if (error) std::rethrow_exception(error);
}

TGIFPainter* TGIFImage::InternalPaint(TGIFPainter** Painter, TCanvas* ACanvas, const TRect& Rect,
                                      TGIFDrawOptions Options) {
  TGIFPainter* painter = NewPainter(Painter, ACanvas, Rect, Options);
  if (!painter || painter->IsAsync()) return painter;
  RunPainter(painter);
  return nullptr;
}

TGIFPainter* TGIFImage::Paint(TCanvas* ACanvas, const TRect& Rect, TGIFDrawOptions Options) {
  TGIFPainter* painter;
  {
    // Started under the lock, as Draw starts its own.
    TLocked locked(FPainters.get());
    painter = NewPainter(nullptr, ACanvas, Rect, Options);
    if (!painter || painter->IsAsync()) {
      if (painter) painter->Start();
      return painter;
    }
  }
  RunPainter(painter);
  return nullptr;
}

void TGIFImage::PaintStart() {
  TLocked locked(FPainters.get());
  for (TGIFPainter* painter : locked.Painters())
    if (painter->IsAsync()) painter->Resume();
}

void TGIFImage::PaintResume() { PaintStart(); }

void TGIFImage::PaintPause() {
  TLocked locked(FPainters.get());
  for (TGIFPainter* painter : locked.Painters())
    if (painter->IsAsync()) painter->Suspend();
}

void TGIFImage::PaintRestart() {
  TLocked locked(FPainters.get());
  for (TGIFPainter* painter : locked.Painters()) painter->Restart();
}

void TGIFImage::StopPainters(bool ActiveOnly) {
  // Those stopped by the first pass are waited for; one that starts meanwhile is a later
  // draw's.
  std::vector<const TGIFPainter*> stopped;
  for (bool first = true;; first = false) {
    std::vector<HANDLE> running;
    bool elsewhere = false;  // a painter plays on another thread that called a draw
    {
      TLocked locked(FPainters.get());
      for (TGIFPainter* painter : locked.Painters()) {
        if (first) {
          if (ActiveOnly && painter != FActivePainter) continue;
          painter->Stop();
          stopped.push_back(painter);
        } else if (!painter->Terminated() || std::find(stopped.begin(), stopped.end(), painter) == stopped.end()) {
          continue;
        }
        if (!painter->IsAsync()) {
          // It leaves the list at its next check; one that plays below this call goes on
          // until this call returns.
          elsewhere = elsewhere || painter->FRunner.load() != std::this_thread::get_id();
          continue;
        }
        // One whose call runs below this one cannot end before it returns: it ends
        // afterwards, without the image. (On another thread the call ends by itself.)
        if (IsMainThread() && painter->InMainThreadCall()) {
          painter->DetachImage();
          continue;
        }
        running.push_back(painter->Handle());
      }
    }
    if (running.empty() && !elsewhere) return;
    // A painter on another thread that called a draw has no handle to wait on: it is
    // looked for again a moment later.
    const DWORD wait = elsewhere ? 10 : INFINITE;
    if (IsMainThread()) {
      if (!CheckSynchronize())
        MsgWaitForMultipleObjects(DWORD(running.size()), running.data(), FALSE, wait, QS_SENDMESSAGE);
    } else if (!running.empty()) {
      WaitForMultipleObjects(DWORD(running.size()), running.data(), FALSE, 10);
    } else {
      Sleep(10);
    }
  }
}

void TGIFImage::PaintStop() {
  StopPainters(false);
  FreeBitmap();
}

void TGIFImage::StopDraw() {
  StopPainters(true);
  FreeBitmap();
}

TGIFPainter* TGIFImage::ActivePainter() const {
  TLocked locked(FPainters.get());
  return FActivePainter;
}

void TGIFImage::SetAnimationSpeed(int Value) {
  Value = std::clamp(Value, 0, 1000);
  TLocked locked(FPainters.get());
  if (Value == FAnimationSpeed) return;
  FAnimationSpeed = Value;
  if (FActivePainter) FActivePainter->SetAnimationSpeed(Value);
}

void TGIFImage::SetDrawOptions(TGIFDrawOptions Value) {
  if (Value == DrawOptions()) return;
  StopDraw();
  {
    TLocked locked(FPainters.get());
    FDrawOptions = Value;
  }
  Pack();
  Changed(this);
}

TGIFDrawOptions TGIFImage::DrawOptions() const {
  TLocked locked(FPainters.get());
  return FDrawOptions;
}

void TGIFImage::SetAnimate(bool Value) {
  TGIFDrawOptions options = DrawOptions();
  if (Value)
    options.Include(goAnimate);
  else
    options.Exclude(goAnimate);
  SetDrawOptions(options);
}

// ---- Caches ----

TBitmap* TGIFImage::GetBitmap() { return ComposedBitmap().get(); }

std::shared_ptr<TBitmap> TGIFImage::ComposedBitmap() {
  // Made from the first frame under the lock, as every frame is drawn from.
  TLocked locked(FPainters.get());
  if (Empty()) return nullptr;
  if (FBitmap) return FBitmap;
  auto bitmap = std::make_shared<TBitmap>();
  TGIFSubImage* first = FItems->SubImages(0);
  if (first->Width() == Width() && first->Height() == Height()) {
    bitmap->Assign(first->GetBitmap());
  } else {
    bitmap->SetPalette(CopyPalette(GetPalette()));
    bitmap->SetSize(Width(), Height());
    first->Draw(bitmap->Canvas(), ::Rect(0, 0, Width(), Height()), false, false);
  }
  // Made now: threads that draw from it take its lock.
  bitmap->Canvas();
  bitmap->OnChange = TNotifyEvent(this, &TGIFImage::Changed);
  FBitmap = std::move(bitmap);
  return FBitmap;
}

std::shared_ptr<TBitmap> TGIFImage::MakeBitmap() {
  auto bitmap = std::make_shared<TBitmap>();
  bitmap->SetPalette(CopyPalette(GetPalette()));
  bitmap->SetSize(Width(), Height());
  bitmap->Canvas();
  return bitmap;
}

void TGIFImage::NewBitmap() {
  {
    TLocked locked(FPainters.get());
    if (FBitmap) return;
  }
  auto bitmap = MakeBitmap();
  // Frames painted into it reach the picture's listeners.
  bitmap->OnChange = TNotifyEvent(this, &TGIFImage::Changed);
  TLocked locked(FPainters.get());
  if (!FBitmap) FBitmap = std::move(bitmap);
}

void TGIFImage::FreeBitmap() {
  StopPainters(true);
  std::shared_ptr<TBitmap> bitmap;
  {
    TLocked locked(FPainters.get());
    bitmap.swap(FBitmap);
  }
  if (!bitmap) return;
  const TCanvasLock locked(bitmap->Canvas());
  bitmap->OnChange = nullptr;
}

HPALETTE TGIFImage::GetPalette() {
  TLocked locked(FPainters.get());
  if (FInGetPalette) RaiseGIFError(sNoColorTable);
  TFlag inGetPalette(FInGetPalette);
  if (FBitmap)
    if (HPALETTE palette = FBitmap->Palette()) return palette;
  if (FGlobalPalette) return FGlobalPalette;
  if (GetDoDither()) {
    FGlobalPalette = WebPalette();
  } else if (GetColorMap()->Count() > 0) {
    FGlobalPalette = GetColorMap()->ExportPalette();
  } else {
    return FItems->Count() > 0 ? FItems->SubImages(0)->GetPalette() : nullptr;
  }
  return FGlobalPalette;
}

void TGIFImage::SetPalette(HPALETTE Value) {
  bool stale;
  {
    TLocked locked(FPainters.get());
    if (Value == FGlobalPalette) return;
    if (FGlobalPalette) DeleteObject(FGlobalPalette);
    FGlobalPalette = Value;
    stale = FBitmap && FBitmap->Palette() != Value;
  }
  if (stale) {
    FreeBitmap();
    FPaletteChanged = true;
    Changed(this);
  }
}

bool TGIFImage::GetDoDither() {
  return FDrawOptions.Contains(goDither) && (!FDrawOptions.Contains(goAutoDither) || DoAutoDither);
}

bool TGIFImage::GetIsTransparent() {
  for (int i = 0; i < FItems->Count(); ++i)
    if (const TGIFGraphicControlExtension* gce = FItems->SubImages(i)->GraphicControlExtension();
        gce && gce->GetTransparent())
      return true;
  return false;
}

void TGIFImage::Pack() {
  FreeBitmap();
  SetPalette(nullptr);
  // Under the lock: a draw on another thread may be painting from the frames.
  TLocked locked(FPainters.get());
  for (int i = 0; i < FItems->Count(); ++i) {
    FItems->SubImages(i)->FreeBitmap();
    FItems->SubImages(i)->FreeMask();
    FItems->SubImages(i)->SetPalette(nullptr);
  }
  if (GetColorMap()->Count() == 0 && FItems->Count() == 1) {
    TGIFColorMap* local = FItems->SubImages(0)->ColorMap();
    GetColorMap()->Assign(local);
    local->Clear();
  }
}

void TGIFImage::FitScreenToFrames() {
  int width = Width(), height = Height();
  for (int i = 0; i < FItems->Count(); ++i) {
    const TGIFSubImage* frame = FItems->SubImages(i);
    if (frame->Empty()) continue;
    width = std::max(width, frame->Left() + frame->Width());
    height = std::max(height, frame->Top() + frame->Height());
  }
  if (width == Width() && height == Height()) return;
  Warning(this, gsWarning, sScreenSizeExceeded);
  FHeader->SetWidth(std::min(width, 0xFFFF));
  FHeader->SetHeight(std::min(height, 0xFFFF));
}
