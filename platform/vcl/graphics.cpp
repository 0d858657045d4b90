// Colours, fonts, pens, brushes, the canvas and the drawing helpers of the graphics
// unit.
#include "platform/vcl/graphics.h"

#include <cstdlib>
#include <cstring>

#include "platform/win/messages.h"
#include "platform/win/sync.h"

namespace {

// a * b / c rounded half away from zero; -1 when c is 0 or the result does not fit.
int MulDivRound(int a, int b, int c) {
  // A zero divisor returns -1 before any division is tried; -1 is also what an out-of-range result
  // gives.
  if (c == 0) return -1;
  // The product is formed in 64 bits, so two full 32-bit factors cannot overflow before the
  // division.
  const int64_t p = int64_t(a) * b;
  int64_t q = p / c;
  const int64_t r = p % c;
  // The division truncates toward zero and the remainder takes p's sign, so a remainder of at
  // least half the divisor moves q one step away from zero, in the sign of the true quotient. For
  // 10*72/96: p=720, q=7, r=48, 96>=96, giving 8; for -10*72/96: q=-7, r=-48, signs differ, giving
  // -8.
  if (2 * std::llabs(r) >= std::llabs(int64_t(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
  // Quotients outside the 32-bit range are reported as -1 rather than wrapped.
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return int(q);
}

}  // namespace

// A negative colour is a system colour: its low byte is the GetSysColor index. Any non-negative
// colour is already an RGB value and comes back unchanged.
int32_t ColorToRGB(TColor Color) {
  if (Color < 0) return int32_t(GetSysColor(Color & 0xFF));
  return Color;
}

// ---- TGraphicsObject ----

void TGraphicsObject::Changed() { OnChange(this); }

// ---- TFont ----

TFont::TFont() = default;

// The font owns its GDI handle, including one adopted through SetHandle, and deletes it here.
TFont::~TFont() { FreeHandle(); }

// Nulling the handle after deleting it makes the next Handle() call build a new font from the
// current fields; the setters rely on this to drop a stale handle.
void TFont::FreeHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

// Only the describing fields are copied, never the handle; this font builds its own on the next
// Handle() call. Assigning a font to itself returns early, so no change is signalled. Anything
// that is not a TFont goes to the base class.
void TFont::Assign(TPersistent* Source) {
  if (auto* f = As<TFont>(Source)) {
    if (f == this) return;
    FreeHandle();
    name_ = f->name_;
    height_ = f->height_;
    style_ = f->style_;
    color_ = f->color_;
    charset_ = f->charset_;
    pitch_ = f->pitch_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

// The GDI font is built lazily from the fields and cached until FreeHandle drops it.
HFONT TFont::Handle() {
  if (!handle_) {
    LOGFONT lf;
    lf.lfHeight = height_;
    lf.lfWeight = style_.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = style_.Contains(fsItalic);
    lf.lfUnderline = style_.Contains(fsUnderline);
    lf.lfStrikeOut = style_.Contains(fsStrikeOut);
    lf.lfCharSet = charset_;
    // Only fpFixed and fpVariable map to a specific pitch; any other pitch asks for the default.
    lf.lfPitchAndFamily = pitch_ == fpFixed ? FIXED_PITCH : pitch_ == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
    // A face name longer than LF_FACESIZE - 1 characters is cut to that length.
    std::strncpy(lf.lfFaceName, name_.c_str(), LF_FACESIZE - 1);
    handle_ = GDICheck(CreateFontIndirect(&lf));
  }
  return handle_;
}

// Adopts a font handle and reads its description back into the fields. A null handle, or one
// GetObject cannot describe as a full LOGFONT, is ignored and leaves the font as it was. Once
// adopted, the handle is deleted by this object.
void TFont::SetHandle(HFONT Value) {
  if (Value == handle_) return;
  LOGFONT lf;
  if (!Value || GetObject(Value, sizeof lf, &lf) != int(sizeof lf)) return;
  FreeHandle();
  handle_ = Value;
  name_ = lf.lfFaceName;
  height_ = lf.lfHeight;
  style_ = TFontStyles();
  // Any weight from FW_BOLD upward reads back as bold and lighter weights as normal. Rebuilding
  // the font later therefore yields only FW_BOLD or FW_NORMAL.
  if (lf.lfWeight >= FW_BOLD) style_.Include(fsBold);
  if (lf.lfItalic) style_.Include(fsItalic);
  if (lf.lfUnderline) style_.Include(fsUnderline);
  if (lf.lfStrikeOut) style_.Include(fsStrikeOut);
  charset_ = lf.lfCharSet;
  Changed();
}

// Each of these properties feeds CreateFontIndirect, so the lambda frees the cached handle before
// signalling the change.
void TFont::SetName(const TFontName& Value) { SetAndNotify(name_, Value, [this] { FreeHandle(); Changed(); }); }
void TFont::SetHeight(int Value) { SetAndNotify(height_, Value, [this] { FreeHandle(); Changed(); }); }
void TFont::SetStyle(TFontStyles Value) { SetAndNotify(style_, Value, [this] { FreeHandle(); Changed(); }); }
void TFont::SetCharset(TFontCharset Value) { SetAndNotify(charset_, Value, [this] { FreeHandle(); Changed(); }); }
void TFont::SetPitch(TFontPitch Value) { SetAndNotify(pitch_, Value, [this] { FreeHandle(); Changed(); }); }

// The colour is not part of the GDI font; TCanvas applies it with SetTextColor, so the cached
// handle stays.
void TFont::SetColor(TColor Value) { SetAndNotify(color_, Value, [this] { Changed(); }); }

// A negative LOGFONT height is the character height in pixels, hence the negation. With height -16
// at 96 pixels per inch: -16*72/96 = -12, so Size is 12.
int TFont::Size() const { return -MulDivRound(height_, 72, pixelsPerInch_); }

// This is the inverse of Size: a size of 12 at 96 pixels per inch gives 12*96/72 = 16, and the
// height is set to -16.
void TFont::SetSize(int Value) { SetHeight(-MulDivRound(Value, pixelsPerInch_, 72)); }

// ---- TPen ----

TPen::~TPen() { FreeHandle(); }

// Nulling the handle lets Handle() rebuild the pen on its next call.
void TPen::FreeHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

// Copies colour, width, style and mode but not the handle. Self-assignment changes nothing and
// signals nothing.
void TPen::Assign(TPersistent* Source) {
  if (auto* p = As<TPen>(Source)) {
    if (p == this) return;
    FreeHandle();
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    mode_ = p->mode_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

HPEN TPen::Handle() {
  if (!handle_) {
    // style_ indexes this table directly, so its entries must stay in TPenStyle's order.
    static const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
    handle_ = GDICheck(CreatePen(styles[style_], width_, COLORREF(ColorToRGB(color_))));
  }
  return handle_;
}

void TPen::SetColor(TColor Value) { SetAndNotify(color_, Value, [this] { FreeHandle(); Changed(); }); }

// Negative widths are ignored and the pen keeps its width.
void TPen::SetWidth(int Value) {
  if (Value >= 0) SetAndNotify(width_, Value, [this] { FreeHandle(); Changed(); });
}

void TPen::SetStyle(TPenStyle Value) { SetAndNotify(style_, Value, [this] { FreeHandle(); Changed(); }); }

// The mode is applied by the canvas through SetROP2 and is not part of the GDI pen, so the handle
// is kept.
void TPen::SetMode(TPenMode Value) { SetAndNotify(mode_, Value, [this] { Changed(); }); }

// ---- TBrush ----

TBrush::~TBrush() { FreeHandle(); }

// Nulling the handle lets Handle() rebuild the brush on its next call.
void TBrush::FreeHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

// The bitmap pointer is copied, not the bitmap, so both brushes then refer to the same TBitmap.
void TBrush::Assign(TPersistent* Source) {
  if (auto* b = As<TBrush>(Source)) {
    if (b == this) return;
    FreeHandle();
    color_ = b->color_;
    style_ = b->style_;
    bitmap_ = b->bitmap_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

// The brush kind is chosen in this order: a non-empty bitmap gives a pattern brush whatever the
// style; otherwise solid, clear (BS_NULL) or hatched follows style_.
HBRUSH TBrush::Handle() {
  if (!handle_) {
    if (bitmap_ && !bitmap_->Empty()) {
      handle_ = CreatePatternBrush(bitmap_->Handle());
    } else if (style_ == bsSolid) {
      handle_ = CreateSolidBrush(COLORREF(ColorToRGB(color_)));
    } else if (style_ == bsClear) {
      LOGBRUSH lb;
      lb.lbStyle = BS_NULL;
      handle_ = CreateBrushIndirect(&lb);
    } else {
      // The hatch index counts from bsHorizontal, so the hatch styles must follow bsHorizontal in
      // TBrushStyle in the same order as the GDI hatch indices.
      handle_ = CreateHatchBrush(int(style_) - int(bsHorizontal), COLORREF(ColorToRGB(color_)));
    }
    GDICheck(handle_);
  }
  return handle_;
}

// Giving a clear brush a colour also turns it solid, so the colour is actually painted.
void TBrush::SetColor(TColor Value) {
  SetAndNotify(color_, Value, [this] {
    FreeHandle();
    if (style_ == bsClear) style_ = bsSolid;
    Changed();
  });
}

// Switching to clear drops the bitmap, since Handle() would otherwise still build a pattern brush
// from it.
void TBrush::SetStyle(TBrushStyle Value) {
  SetAndNotify(style_, Value, [this] {
    FreeHandle();
    if (style_ == bsClear) bitmap_ = nullptr;
    Changed();
  });
}

void TBrush::SetBitmap(TBitmap* Value) { SetAndNotify(bitmap_, Value, [this] { FreeHandle(); Changed(); }); }

// ---- TCanvas ----

TCanvas::TCanvas()
    : font_(std::make_unique<TFont>()), pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()) {
  // The canvas listens to its own font, pen and brush, so a change to any of them removes the
  // stale object from the DC.
  font_->OnChange = TNotifyEvent(this, &TCanvas::FontChanged);
  pen_->OnChange = TNotifyEvent(this, &TCanvas::PenChanged);
  brush_->OnChange = TNotifyEvent(this, &TCanvas::BrushChanged);
}

// Detaching the DC puts its original font, pen and brush back before the canvas's own objects are
// freed.
TCanvas::~TCanvas() { SetHandle(nullptr); }

HDC TCanvas::Handle() {
  // Code that draws on the handle itself (DrawText, DrawEdge, ...) gets the canvas's
  // font, pen and brush selected, with the font's colour as text colour.
  RequiredState({csHandleValid, csFontValid, csPenValid, csBrushValid});
  return handle_;
}

// A new DC starts with only csHandleValid set, so font, pen and brush are selected into it on the
// next call that needs them.
void TCanvas::SetHandle(HDC Value) {
  if (handle_ == Value) return;
  if (handle_) DeselectHandles();
  handle_ = Value;
  state_ = Value ? TCanvasState{csHandleValid} : TCanvasState{};
}

// Restores the objects the DC held before the canvas selected its own, so the DC no longer refers
// to them. csHandleValid is kept.
void TCanvas::DeselectHandles() {
  if (!handle_) return;
  if (state_.Contains(csPenValid) && oldPen_) SelectObject(handle_, oldPen_);
  if (state_.Contains(csBrushValid) && oldBrush_) SelectObject(handle_, oldBrush_);
  if (state_.Contains(csFontValid) && oldFont_) SelectObject(handle_, oldFont_);
  oldPen_ = oldBrush_ = oldFont_ = nullptr;
  state_ = state_ - TCanvasState{csPenValid, csBrushValid, csFontValid};
}

// Only the flags in ReqState that are not yet set are worked on. A missing DC is first asked of
// CreateHandle; if it still yields none, EInvalidOperation is raised.
void TCanvas::RequiredState(TCanvasState ReqState) {
  const TCanvasState need = ReqState - state_;
  if (need.Empty()) return;
  if (need.Contains(csHandleValid)) {
    CreateHandle();
    if (!handle_) throw EInvalidOperation(GraphicsText::NoCanvasHandle);
    state_.Include(csHandleValid);
  }
  if (need.Contains(csFontValid)) {
    HGDIOBJ old = SelectObject(handle_, font_->Handle());
    // Only the object first replaced is kept, since that is the one DeselectHandles must put back.
    if (!oldFont_) oldFont_ = old;
    SetTextColor(handle_, COLORREF(ColorToRGB(font_->Color())));
    state_.Include(csFontValid);
  }
  if (need.Contains(csPenValid)) {
    HGDIOBJ old = SelectObject(handle_, pen_->Handle());
    if (!oldPen_) oldPen_ = old;
    // pen_->Mode() indexes this table, so its entries must stay in TPenMode's order.
    static const int modes[] = {R2_BLACK,       R2_WHITE,      R2_NOP,        R2_NOT,      R2_COPYPEN,    R2_NOTCOPYPEN,
                                R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN,
                                R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,     R2_NOTXORPEN};
    SetROP2(handle_, modes[pen_->Mode()]);
    state_.Include(csPenValid);
  }
  if (need.Contains(csBrushValid)) {
    HGDIOBJ old = SelectObject(handle_, brush_->Handle());
    if (!oldBrush_) oldBrush_ = old;
    SetBkColor(handle_, COLORREF(ColorToRGB(brush_->Color())));
    // Only a solid brush paints the background behind text; clear and hatched brushes let it show
    // through.
    SetBkMode(handle_, brush_->Style() == bsSolid ? OPAQUE : TRANSPARENT);
    state_.Include(csBrushValid);
  }
}

// Restores the DC's original font and clears the flag, so the next call that needs csFontValid
// selects the rebuilt font. PenChanged and BrushChanged do the same for the pen and brush.
void TCanvas::FontChanged(TObject*) {
  if (state_.Contains(csFontValid)) {
    state_.Exclude(csFontValid);
    if (oldFont_) SelectObject(handle_, oldFont_);
    oldFont_ = nullptr;
  }
}

void TCanvas::PenChanged(TObject*) {
  if (state_.Contains(csPenValid)) {
    state_.Exclude(csPenValid);
    if (oldPen_) SelectObject(handle_, oldPen_);
    oldPen_ = nullptr;
  }
}

void TCanvas::BrushChanged(TObject*) {
  if (state_.Contains(csBrushValid)) {
    state_.Exclude(csBrushValid);
    if (oldBrush_) SelectObject(handle_, oldBrush_);
    oldBrush_ = nullptr;
  }
}

void TCanvas::Changing() { OnChanging(this); }
void TCanvas::Changed() { OnChange(this); }

void TCanvas::Refresh() { DeselectHandles(); }

// The lock nests for the thread that owns it. On the main thread, waiting is done through
// WaitWhileLocked, and try_lock is retried because another thread may take lock_ between its
// release and this thread waking.
void TCanvas::Lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (lockOwner_.load(std::memory_order_relaxed) != self) {
    if (!lock_.try_lock()) {
      if (IsMainThread()) {
        // The holder may be waiting for a call to this thread.
        do {
          WaitWhileLocked();
        } while (!lock_.try_lock());
      } else {
        lock_.lock();
      }
    }
    lockOwner_.store(self, std::memory_order_relaxed);
  }
  // Every Lock and every successful TryLock must be matched by one Unlock.
  ++lockCount_;
}

// Never waits: a lock held by another thread gives false at once.
bool TCanvas::TryLock() {
  const std::thread::id self = std::this_thread::get_id();
  if (lockOwner_.load(std::memory_order_relaxed) != self) {
    if (!lock_.try_lock()) return false;
    lockOwner_.store(self, std::memory_order_relaxed);
  }
  ++lockCount_;
  return true;
}

// The lock is let go only when the count falls back to zero.
void TCanvas::Unlock() {
  if (--lockCount_ == 0) LockReleased();
}

void TCanvas::LockReleased() {
  lockCount_ = 0;
  // Seen by a waiter that registers at the same time, or it sees the lock let go.
  lockOwner_.store(std::thread::id(), std::memory_order_seq_cst);
  lock_.unlock();
  // The seq_cst store and load here pair with the waiter's fetch_add and owner load. Either the
  // waiter sees the owner cleared and skips waiting, or this call sees a registered waiter and
  // signals its event.
  if (lockWaiting_.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard guard(waitersLock_);
  // Every registered waiter is woken; each one then competes for lock_ again.
  for (HANDLE released : lockWaiters_) SetEvent(released);
}

// Other threads always see 0, since the count belongs to the owner alone.
int TCanvas::LockCount() const {
  return lockOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id() ? lockCount_ : 0;
}

// Returns true when the lock is, or becomes, free, or when the caller already holds it. It returns
// false when Cancel is signalled first or the wait fails.
bool TCanvas::WaitWhileLocked(HANDLE Cancel) {
  if (lockOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return true;
  const HANDLE released = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  {
    std::lock_guard guard(waitersLock_);
    lockWaiters_.push_back(released);
  }
  lockWaiting_.fetch_add(1, std::memory_order_seq_cst);
  DWORD result = WAIT_OBJECT_0;
  // If the holder let go before this waiter registered, the owner is already cleared and no wait
  // happens; result stays WAIT_OBJECT_0.
  if (lockOwner_.load(std::memory_order_seq_cst) != std::thread::id()) {
    const HANDLE events[] = {released, Cancel};
    const DWORD count = Cancel ? 2 : 1;
    // A holder may be waiting for a call to this thread.
    while ((result = MsgWaitForMultipleObjects(count, events, FALSE, INFINITE, QS_SENDMESSAGE)) ==
           WAIT_OBJECT_0 + count)
      ProcessSentCalls();
  }
  lockWaiting_.fetch_sub(1, std::memory_order_seq_cst);
  {
    std::lock_guard guard(waitersLock_);
    std::erase(lockWaiters_, released);
  }
  // The event is closed only after leaving the list under waitersLock_, and LockReleased signals
  // only under that lock, so it never signals a closed handle.
  CloseHandle(released);
  return result == WAIT_OBJECT_0;
}

TPoint TCanvas::PenPos() {
  RequiredState({csHandleValid});
  POINT p;
  GetCurrentPositionEx(handle_, &p);
  return p;
}

TRect TCanvas::ClipRect() {
  RequiredState({csHandleValid});
  RECT r;
  GetClipBox(handle_, &r);
  return r;
}

// GetPixel's COLORREF is returned as a TColor unchanged.
TColor TCanvas::Pixels(int X, int Y) {
  RequiredState({csHandleValid});
  return TColor(GetPixel(handle_, X, Y));
}

void TCanvas::SetPixels(int X, int Y, TColor Value) {
  Changing();
  RequiredState({csHandleValid, csPenValid});
  SetPixel(handle_, X, Y, COLORREF(ColorToRGB(Value)));
  Changed();
}

void TCanvas::MoveTo(int X, int Y) {
  RequiredState({csHandleValid});
  MoveToEx(handle_, X, Y, nullptr);
}

// Every drawing call brackets its work with Changing and Changed and first selects the tools it
// draws with.
void TCanvas::LineTo(int X, int Y) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::LineTo(handle_, X, Y);
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Polyline(handle_, Points.data(), int(Points.size()));
  Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Polygon(handle_, Points.data(), int(Points.size()));
  Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Rectangle(handle_, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::RoundRect(handle_, X1, Y1, X2, Y2, X3, Y3);
  Changed();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Ellipse(handle_, X1, Y1, X2, Y2);
  Changed();
}

// The brush handle is passed to FillRect explicitly as well as being selected.
void TCanvas::FillRect(const TRect& R) {
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  ::FillRect(handle_, &R, brush_->Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  ::FrameRect(handle_, &R, brush_->Handle());
  Changed();
}

// The focus rectangle is XOR-drawn, so drawing the same rectangle twice removes it.
void TCanvas::DrawFocusRect(const TRect& R) {
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  ::DrawFocusRect(handle_, &R);
  Changed();
}

// Drawing at a point is StretchDraw at the graphic's own width and height; a null or empty graphic
// draws nothing.
void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  StretchDraw(TRect{X, Y, X + Graphic->Width(), Y + Graphic->Height()}, Graphic);
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  RequiredState({csHandleValid});
  // Monochrome pictures take these colours for their 0 and 1 bits.
  SetBkColor(handle_, COLORREF(ColorToRGB(brush_->Color())));
  SetTextColor(handle_, COLORREF(ColorToRGB(font_->Color())));
  Graphic->Draw(this, R);
  Changed();
}

// copyMode_ is passed to StretchBlt as the raster operation. The source canvas gets its own DC and
// brush selected first.
void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
  if (!Canvas) return;
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  Canvas->RequiredState({csHandleValid, csBrushValid});
  StretchBlt(handle_, Dest.left, Dest.top, Dest.right - Dest.left, Dest.bottom - Dest.top, Canvas->handle_,
             Source.left, Source.top, Source.right - Source.left, Source.bottom - Source.top, DWORD(copyMode_));
  Changed();
}

// Copies Source of Bitmap to Dest, with the pixels of Color replaced by the brush. An empty bitmap
// or a destination with no area draws nothing.
void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  const int w = Dest.right - Dest.left, h = Dest.bottom - Dest.top;
  if (w <= 0 || h <= 0) return;
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  HDC src = Bitmap->Canvas()->Handle();
  // The source stretched to the destination's size, and a mask of its key pixels.
  HDC colorDC = CreateCompatibleDC(handle_);
  HBITMAP colorBm = CreateBitmap(w, h, 1, 32, nullptr);
  HGDIOBJ oldColor = SelectObject(colorDC, colorBm);
  StretchBlt(colorDC, 0, 0, w, h, src, Source.left, Source.top, Source.right - Source.left,
             Source.bottom - Source.top, SRCCOPY);
  HDC maskDC = CreateCompatibleDC(handle_);
  HBITMAP maskBm = CreateBitmap(w, h, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(maskDC, maskBm);
  SetBkColor(colorDC, COLORREF(ColorToRGB(Color)));
  // Copying colour to monochrome sets the mask bit to 1 where a pixel equals colorDC's background
  // (the key Color) and to 0 elsewhere.
  BitBlt(maskDC, 0, 0, w, h, colorDC, 0, 0, SRCCOPY);
  // With black text and a white background, the mask's 0 bits expand to all-zero pixels and its 1
  // bits to all-one pixels in the raster operations.
  const COLORREF oldText = SetTextColor(handle_, RGB(0, 0, 0));
  const COLORREF oldBk = SetBkColor(handle_, RGB(255, 255, 255));
  // Source where the mask is 0, then the brush where it is 1.
  TransparentStretchBlt(handle_, Dest.left, Dest.top, w, h, colorDC, 0, 0, w, h, maskDC, 0, 0);
  // Where S is all ones, (P ^ D) & S ^ D gives P, the brush; where S is zero, it gives D, the
  // source already copied.
  BitBlt(handle_, Dest.left, Dest.top, w, h, maskDC, 0, 0, 0x00E20746);  // (P ^ D) & S ^ D
  SetTextColor(handle_, oldText);
  SetBkColor(handle_, oldBk);
  // The bitmaps are selected out before the DCs are deleted, and deleted last, since a bitmap
  // still selected into a DC cannot be deleted.
  SelectObject(maskDC, oldMask);
  SelectObject(colorDC, oldColor);
  DeleteDC(maskDC);
  DeleteDC(colorDC);
  DeleteObject(maskBm);
  DeleteObject(colorBm);
  Changed();
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  ExtTextOut(handle_, X, Y, UINT(textFlags_), nullptr, Text.data(), UINT(Text.size()), nullptr);
  SIZE sz;
  GetTextExtentPoint32(handle_, Text.data(), int(Text.size()), &sz);
  // The current position moves to the end of the drawn text, so consecutive TextOut calls continue
  // on the same line.
  MoveToEx(handle_, X + sz.cx, Y, nullptr);
  Changed();
}

void TCanvas::TextRect(const TRect& Rect, int X, int Y, const std::string& Text) {
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  UINT options = ETO_CLIPPED | UINT(textFlags_);
  // Unless the brush is clear, ETO_OPAQUE fills Rect with the background colour that RequiredState
  // took from the brush.
  if (brush_->Style() != bsClear) options |= ETO_OPAQUE;
  ExtTextOut(handle_, X, Y, options, &Rect, Text.data(), UINT(Text.size()), nullptr);
  Changed();
}

// Measuring needs only the font; the brush is not selected.
TSize TCanvas::TextExtent(const std::string& Text) {
  RequiredState({csHandleValid, csFontValid});
  SIZE sz;
  GetTextExtentPoint32(handle_, Text.data(), int(Text.size()), &sz);
  return sz;
}

// ---- Helpers ----

void TransparentStretchBlt(HDC DstDC, int DstX, int DstY, int DstW, int DstH, HDC SrcDC, int SrcX, int SrcY, int SrcW,
                           int SrcH, HDC MaskDC, int MaskX, int MaskY) {
  // D ^ S, then AND the mask (white keeps, black clears), then ^ S again: the source
  // where the mask is black, the destination where it is white.
  const COLORREF oldText = SetTextColor(DstDC, RGB(0, 0, 0));
  // Black text and a white background make the mask's bits expand to all-zero or all-one pixels.
  // Where the mask is white, (D^S)&1^S gives D; where it is black, 0^S gives S.
  const COLORREF oldBk = SetBkColor(DstDC, RGB(255, 255, 255));
  StretchBlt(DstDC, DstX, DstY, DstW, DstH, SrcDC, SrcX, SrcY, SrcW, SrcH, SRCINVERT);
  StretchBlt(DstDC, DstX, DstY, DstW, DstH, MaskDC, MaskX, MaskY, SrcW, SrcH, SRCAND);
  StretchBlt(DstDC, DstX, DstY, DstW, DstH, SrcDC, SrcX, SrcY, SrcW, SrcH, SRCINVERT);
  SetTextColor(DstDC, oldText);
  SetBkColor(DstDC, oldBk);
}

// The palette is built on the first call and the same handle is returned on every later call.
HPALETTE SystemPalette16() {
  static const HPALETTE pal = [] {
    static const COLORREF c[16] = {RGB(0, 0, 0),       RGB(0x80, 0, 0),    RGB(0, 0x80, 0),    RGB(0x80, 0x80, 0),
                                   RGB(0, 0, 0x80),    RGB(0x80, 0, 0x80), RGB(0, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0),
                                   RGB(0x80, 0x80, 0x80), RGB(0xFF, 0, 0), RGB(0, 0xFF, 0),    RGB(0xFF, 0xFF, 0),
                                   RGB(0, 0, 0xFF),    RGB(0xFF, 0, 0xFF), RGB(0, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)};
    LOGPALETTE256 lp;
    lp.palNumEntries = 16;
    for (int i = 0; i < 16; ++i) lp.palPalEntry[i] = PALETTEENTRY{GetRValue(c[i]), GetGValue(c[i]), GetBValue(c[i]), 0};
    return CreatePalette(lp.get());
  }();
  return pal;
}

HPALETTE CopyPalette(HPALETTE Palette) {
  if (!Palette) return nullptr;
  // With no buffer, GetPaletteEntries returns the number of entries, which sizes the copy; an
  // empty palette gives null.
  const UINT n = GetPaletteEntries(Palette, 0, 0, nullptr);
  if (n == 0) return nullptr;
  // The buffer holds the LOGPALETTE header plus n entries, which is at least the room the n
  // entries need.
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(n);
  GetPaletteEntries(Palette, 0, n, lp->entries());
  // The new palette belongs to the caller and is independent of Palette.
  return CreatePalette(lp);
}
