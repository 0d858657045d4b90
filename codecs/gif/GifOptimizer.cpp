// The colour-map optimiser, and the image optimiser that crops, merges and cleans up
// frames without changing what the animation shows.
#include "codecs/gif/GifOptimizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Gives -1 unless the frame is flagged transparent and has a control block; callers read -1 as "no
// transparent index".
int TransparentIndexOf(const TGIFSubImage* Frame) {
  const TGIFGraphicControlExtension* gce = Frame->GraphicControlExtension();
  return Frame->Transparent() && gce ? gce->GetTransparentColorIndex() : -1;
}

// A brightness measure from 0 to 765 used for nearest-colour choices; colours with equal sums
// count as equally close, so pure red and pure blue (both 255) are a distance of 0 apart.
int SumOf(const TGIFColor& C) { return C.Red + C.Green + C.Blue; }

// Holds an image's painter-list lock for the scope.
struct TPainterLock {
  TThreadList* list;
  explicit TPainterLock(TThreadList* AList) : list(AList) { list->LockList(); }
  ~TPainterLock() {
    if (list) list->UnlockList();
  }
  // Releases early and clears the pointer so the destructor does not unlock a second time.
  void Unlock() {
    list->UnlockList();
    list = nullptr;
  }
};

}  // namespace

// ---- THistogram ----

THistogram::THistogram(TGIFColorMap* AColorMap) : FColorMap(AColorMap) {
  // FEntries is sized once before FList takes pointers into it, so those pointers stay valid only
  // as long as FEntries is never resized.
  FEntries.resize(size_t(AColorMap->Count()));
  for (int i = 0; i < AColorMap->Count(); ++i) {
    FEntries[size_t(i)].ColorIndex = i;
    FEntries[size_t(i)].Color = AColorMap->Entry(i);
  }
  for (auto& e : FEntries) FList.push_back(&e);
}

// Counts how often each index occurs in the frame's pixels. Indices at or past the end of the
// colour map, other than the transparent one, are rewritten to 0 and their counts moved to entry
// 0: with a 16-colour map, a pixel value of 20 becomes 0. Empty frames are not recorded and return
// false. Returns whether any pixel uses the transparent index.
bool THistogram::CountSubImage(TGIFSubImage* SubImage) {
  if (SubImage->Empty()) return false;
  FSubImages.push_back(SubImage);
  const int transparent = TransparentIndexOf(SubImage);
  uint8_t* data = SubImage->Data();
  const int64_t size = SubImage->DataSize();
  std::array<int64_t, 256> counts{};
  for (int64_t i = 0; i < size; ++i) ++counts[data[i]];
  const int colors = int(FEntries.size());
  bool repaired = false;
  for (int index = colors; index < 256; ++index) {
    if (index == transparent || counts[size_t(index)] == 0) continue;
    for (int64_t i = 0; i < size; ++i)
      if (data[i] == index) data[i] = 0;
    counts[0] += counts[size_t(index)];
    counts[size_t(index)] = 0;
    repaired = true;
  }
  if (repaired) SubImage->Warning(gsWarning, sInvalidColor);
  // The transparent index's count is left out so it never wins a slot of its own; transparency
  // gets a separate slot at the end of the new map.
  for (int index = 0; index < colors; ++index)
    if (index != transparent) FEntries[size_t(index)].Count += counts[size_t(index)];
  const bool seen = transparent >= 0 && counts[size_t(transparent)] > 0;
  if (transparent >= 0 && !seen) {
    // Nothing shows through this frame: it need not be transparent.
    TGIFGraphicControlExtension* gce = SubImage->GraphicControlExtension();
    gce->SetTransparentColorIndex(0);
    gce->SetTransparent(false);
  }
  return seen;
}

// The stable sort keeps colour-map order among equal counts. Zero counts sort last, so erasing
// from the first zero drops every unused entry. FEntries itself is left untouched.
int THistogram::PruneUnused() {
  std::stable_sort(FList.begin(), FList.end(),
                   [](const THistogramEntry* a, const THistogramEntry* b) { return a->Count > b->Count; });
  auto used = std::find_if(FList.begin(), FList.end(), [](const THistogramEntry* e) { return e->Count == 0; });
  FList.erase(used, FList.end());
  return int(FList.size());
}

// Old indices of entries missing from FList stay mapped to 0 by the zeroed table. Each frame works
// on its own copy, so its transparent index can be sent to the shared transparent slot. The two
// colour indices of text extensions go through the same map as the pixels.
void THistogram::RemapSubImages(bool UseTransparency, int NewTransparentIndex) {
  std::array<uint8_t, 256> table{};
  for (const THistogramEntry* e : FList) table[size_t(e->ColorIndex)] = uint8_t(e->NewIndex);
  for (TGIFSubImage* frame : FSubImages) {
    std::array<uint8_t, 256> map = table;
    const int transparent = UseTransparency ? TransparentIndexOf(frame) : -1;
    if (transparent >= 0) {
      map[size_t(transparent)] = uint8_t(NewTransparentIndex);
      frame->GraphicControlExtension()->SetTransparentColorIndex(NewTransparentIndex);
    }
    uint8_t* data = frame->Data();
    for (int64_t i = 0, n = frame->DataSize(); i < n; ++i) data[i] = map[data[i]];
    for (int i = 0; i < frame->Extensions()->Count(); ++i)
      if (auto* text = As<TGIFTextExtension>(frame->Extensions()->Extensions(i)))
        for (int k = 1; k <= 2; ++k) text->SetColorIndex(k, map[size_t(text->GetColorIndex(k))]);
  }
}

// ---- TColorMapOptimizer ----

void TColorMapOptimizer::BuildHistograms() {
  // The global histogram counts only frames without a local map, and it is kept only when at least
  // one of them had pixels. Each non-empty frame with a local map gets its own histogram. After
  // pruning, FColorList joins the used entries of every histogram. FGlobalHistogram stays valid
  // because moving the unique_ptr does not move the histogram.
  FUsesTransparency = false;
  TGIFImageList* frames = FImage->Images();
  TGIFColorMap* global = FImage->GetColorMap();
  if (global->Count() > 0) {
    auto h = std::make_unique<THistogram>(global);
    for (int i = 0; i < frames->Count(); ++i) {
      TGIFSubImage* frame = frames->SubImages(i);
      if (frame->ColorMap()->Count() == 0 && h->CountSubImage(frame)) FUsesTransparency = true;
    }
    if (h->SubImageCount() > 0) {
      FGlobalHistogram = h.get();
      FHistogramList.push_back(std::move(h));
    }
  }
  for (int i = 0; i < frames->Count(); ++i) {
    TGIFSubImage* frame = frames->SubImages(i);
    if (frame->ColorMap()->Count() == 0 || frame->Empty()) continue;
    auto h = std::make_unique<THistogram>(frame->ColorMap());
    if (h->CountSubImage(frame)) FUsesTransparency = true;
    FHistogramList.push_back(std::move(h));
  }
  size_t total = 0;
  for (auto& h : FHistogramList) total += size_t(h->PruneUnused());
  FColorList.reserve(total);
  for (auto& h : FHistogramList) FColorList.insert(FColorList.end(), h->List().begin(), h->List().end());
}

// Sorting by Value() puts equal values next to each other. The first entry of each run takes the
// whole run's count, and the others drop to zero and link to it.
void TColorMapOptimizer::MergeDuplicateColors() {
  std::stable_sort(FColorList.begin(), FColorList.end(),
                   [](const THistogramEntry* a, const THistogramEntry* b) { return a->Value() > b->Value(); });
  THistogramEntry* first = nullptr;
  for (THistogramEntry* e : FColorList) {
    if (first && first->Value() == e->Value()) {
      first->Count += e->Count;
      e->Count = 0;
      e->Link = first;
    } else {
      first = e;
    }
  }
}

// Entries take slots by falling count, and one slot is held back when any frame shows transparent
// pixels. With transparency and 300 used colours, 255 get slots, 45 go to their nearest kept
// colour, and transparency takes slot 255. Linked entries have zero counts and sort after every
// counted entry, so the entry they link to already has its NewIndex when they copy it.
void TColorMapOptimizer::ChooseColorMap() {
  std::stable_sort(FColorList.begin(), FColorList.end(),
                   [](const THistogramEntry* a, const THistogramEntry* b) { return a->Count > b->Count; });
  const int limit = FUsesTransparency ? 255 : 256;
  FFinalCount = 0;
  while (FFinalCount < int(FColorList.size()) && FFinalCount < limit && FColorList[size_t(FFinalCount)]->Count > 0) {
    THistogramEntry* e = FColorList[size_t(FFinalCount)];
    e->NewIndex = FFinalCount;
    FNewMap[size_t(FFinalCount)] = e->Color;
    ++FFinalCount;
  }
  for (size_t i = size_t(FFinalCount); i < FColorList.size(); ++i) {
    THistogramEntry* e = FColorList[i];
    if (e->Count > 0) {
      // A used colour that did not fit: the kept colour of the nearest brightness.
      int best = 765, index = 0;
      for (int k = 0; k < FFinalCount; ++k) {
        const int d = std::abs(SumOf(FNewMap[size_t(k)]) - SumOf(e->Color));
        if (d < best) {
          best = d;
          index = k;
        }
      }
      e->NewIndex = index;
    } else if (e->Link) {
      e->NewIndex = e->Link->NewIndex;
    }
  }
  // Done before the transparent slot is added, so the background colour can still take a free slot
  // within the limit.
  FNewBackgroundIndex = NewBackgroundIndex();
  if (FUsesTransparency) {
    FNewTransparentColorIndex = FFinalCount;
    FNewMap[size_t(FFinalCount)] = TGIFColor{};
    ++FFinalCount;
  }
}

// The screen's background colour keeps its colour: its own entry when pixels use it,
// otherwise the same colour added (when there is room) or the nearest kept one.
int TColorMapOptimizer::NewBackgroundIndex() {
  // Returns -1 when the old index lies outside the global map, including when that map is empty;
  // ApplyColorMap then leaves the background index unchanged.
  TGIFColorMap* global = FImage->GetColorMap();
  const int old = FImage->GetBackgroundColorIndex();
  if (old >= global->Count()) return -1;
  if (FGlobalHistogram)
    if (const THistogramEntry* e = FGlobalHistogram->EntryOf(old); e && e->NewIndex < FFinalCount) return e->NewIndex;
  const TGIFColor color = global->Entry(old);
  for (int k = 0; k < FFinalCount; ++k)
    if (FNewMap[size_t(k)] == color) return k;
  if (FFinalCount < (FUsesTransparency ? 255 : 256)) {
    FNewMap[size_t(FFinalCount)] = color;
    return FFinalCount++;
  }
  int best = 765, index = 0;
  for (int k = 0; k < FFinalCount; ++k) {
    const int d = std::abs(SumOf(FNewMap[size_t(k)]) - SumOf(color));
    if (d < best) {
      best = d;
      index = k;
    }
  }
  return index;
}

// Every local map is cleared, so all frames come to share the single new global map of FFinalCount
// colours. The pixels are renumbered afterwards by RemapSubImages.
void TColorMapOptimizer::ApplyColorMap() {
  TGIFImageList* frames = FImage->Images();
  for (int i = 0; i < frames->Count(); ++i) frames->SubImages(i)->ColorMap()->Clear();
  TGIFColorMap* global = FImage->GetColorMap();
  global->ImportColorMap(FNewMap, FFinalCount);
  global->SetOptimized(true);
  if (FNewBackgroundIndex >= 0) FImage->SetBackgroundColorIndex(FNewBackgroundIndex);
}

// Painting is stopped and the painter list held so no painter reads frames while their indices
// change. Each step needs the one before: merging works on the pruned lists, and the remap uses
// the NewIndex values chosen here. Bitmaps, masks and palettes built from the old indices are
// dropped at the end.
void TColorMapOptimizer::OptimizeColors() {
  FImage->PaintStop();
  TPainterLock lock(FImage->Painters());
  BuildHistograms();
  MergeDuplicateColors();
  ChooseColorMap();
  ApplyColorMap();
  for (auto& h : FHistogramList) h->RemapSubImages(FUsesTransparency, FNewTransparentColorIndex);
  TGIFImageList* frames = FImage->Images();
  for (int i = 0; i < frames->Count(); ++i) {
    frames->SubImages(i)->FreeBitmap();
    frames->SubImages(i)->FreeMask();
    frames->SubImages(i)->SetPalette(nullptr);
  }
}

// ---- The image optimiser ----

void TGIFImage::OptimizeColorMap() {
  TColorMapOptimizer optimizer(this);
  optimizer.OptimizeColors();
}

namespace {

// Frames without a control block count as dmNone.
TDisposalMethod DisposalOf(const TGIFSubImage* Frame) {
  const TGIFGraphicControlExtension* gce = Frame->GraphicControlExtension();
  return gce ? gce->GetDisposal() : dmNone;
}

bool UsesIndex(const TGIFSubImage* Frame, int Index) {
  const uint8_t* p = Frame->Data();
  return std::find(p, p + Frame->DataSize(), uint8_t(Index)) != p + Frame->DataSize();
}

// Edges may coincide, so a rectangle counts as inside an equal one.
bool Inside(const TRect& Inner, const TRect& Outer) {
  return Inner.left >= Outer.left && Inner.top >= Outer.top && Inner.right <= Outer.right &&
         Inner.bottom <= Outer.bottom;
}

bool HasLoop(const TGIFSubImage* Frame) {
  for (int i = 0; i < Frame->Extensions()->Count(); ++i)
    if (As<TGIFAppExtNSLoop>(Frame->Extensions()->Extensions(i))) return true;
  return false;
}

// Moves a frame's delay to another frame (giving it a control block when it has none).
void AddDelay(TGIFSubImage* To, int Delay) {
  // A zero delay creates no control block. The sum is capped at the 16-bit field's maximum, so
  // 65000 plus 1000 gives 65535.
  if (Delay == 0) return;
  TGIFGraphicControlExtension* gce = To->GraphicControlExtension();
  if (!gce) {
    auto made = std::make_unique<TGIFGraphicControlExtension>(To);
    gce = made.get();
    To->Extensions()->Add(std::move(made));
  }
  gce->SetDelay(uint16_t(std::min(gce->GetDelay() + Delay, 0xFFFF)));
}

}  // namespace

// An empty image is left alone, and the rmPalette rejection comes before any change. The passes
// run in a fixed order: per-map optimisation, transparency and disposal cleanup, merging,
// cropping, then extension cleanup. Progress counts six steps per frame, recomputed from the
// current frame count; with 10 frames, 30 steps show 50%.
void TGIFImage::Optimize(TGIFOptimizeOptions Options, TColorReduction AColorReduction, TDitherMode ADitherMode,
                         int AReductionBits) {
  if (Empty()) return;
  if (Options.Contains(ooReduceColors) && AColorReduction == rmPalette) RaiseGIFError(sInvalidReduction);
  PaintStop();
  TPainterLock lock(FPainters.get());
  const TRect none = Rect(0, 0, 0, 0);
  int done = 0;
  auto step = [&] {
    ++done;
    const int total = 6 * std::max(FItems->Count(), 1);
    Progress(this, psRunning, uint8_t(std::min(done * 100 / total, 100)), false, none, sProgressOptimizing);
  };
  Progress(this, psStarting, 0, false, none, sProgressOptimizing);
  try {
    if (Options.Contains(ooColorMap)) {
      if (GetColorMap()->Count() > 0) GetColorMap()->OptimizeMap();
      for (int i = 0; i < FItems->Count(); ++i) {
        if (FItems->SubImages(i)->ColorMap()->Count() > 0) FItems->SubImages(i)->ColorMap()->OptimizeMap();
        step();
      }
    }
    if (Options.Contains(ooCleanup)) {
      for (int i = 0; i < FItems->Count(); ++i) {
        TGIFSubImage* frame = FItems->SubImages(i);
        const int t = TransparentIndexOf(frame);
        // Transparency is switched off for a frame whose pixels never use its transparent index.
        if (t >= 0 && !frame->Empty() && !UsesIndex(frame, t)) frame->GraphicControlExtension()->SetTransparent(false);
        step();
      }
      // Disposing of a frame that the next one covers with opaque pixels shows
      // nothing, unless the next one goes back to what was before it.
      for (int i = 0; i + 1 < FItems->Count(); ++i) {
        TGIFSubImage* frame = FItems->SubImages(i);
        TGIFSubImage* next = FItems->SubImages(i + 1);
        const TDisposalMethod disposal = DisposalOf(frame);
        if ((disposal != dmBackground && disposal != dmPrevious) || next->Transparent() || next->Empty() ||
            DisposalOf(next) == dmPrevious)
          continue;
        // Frames without pixels keep their disposal.
        if (!frame->Empty() && Inside(frame->GetBoundsRect(), next->GetBoundsRect()))
          frame->GraphicControlExtension()->SetDisposal(dmNone);
      }
    }
    if (Options.Contains(ooMerge)) {
      // The pass runs from the last frame back, so each frame's reference has not yet been merged
      // itself. The reference skips back over frames that restore the previous picture and stops
      // at frame 0; frame 2 after a dmPrevious frame 1 merges against frame 0.
      for (int i = FItems->Count() - 1; i > 0; --i) {
        int reference = i - 1;
        while (reference > 0 && DisposalOf(FItems->SubImages(reference)) == dmPrevious) --reference;
        FItems->SubImages(i)->Merge(FItems->SubImages(reference));
        step();
      }
    }
    if (Options.Contains(ooCrop)) {
      // The pass runs backwards so that Delete(i) never shifts a frame still to be visited. step()
      // comes first so every frame counts toward progress, including skipped ones.
      for (int i = FItems->Count() - 1; i >= 0; --i) {
        TGIFSubImage* frame = FItems->SubImages(i);
        step();
        // A frame cleared to the background on disposal clears its whole area.
        if (frame->Empty() || !frame->Transparent() || DisposalOf(frame) == dmBackground) continue;
        const int t = TransparentIndexOf(frame);
        const uint8_t* p = frame->Data();
        const bool blank = std::all_of(p, p + frame->DataSize(), [&](uint8_t v) { return v == t; });
        // A blank frame goes, its delay to the frame before; unless it is the first,
        // carries the loop or restores what was before it.
        if (blank && (i == 0 || HasLoop(frame) || DisposalOf(frame) == dmPrevious)) continue;
        // The delay is read before Crop so it can be handed on if the frame ends up deleted.
        const int delay = frame->GraphicControlExtension() ? frame->GraphicControlExtension()->GetDelay() : 0;
        frame->Crop();
        if (!frame->Empty()) continue;
        AddDelay(FItems->SubImages(i - 1), delay);
        FItems->Delete(i);
      }
    }
    if (Options.Contains(ooCleanup)) {
      // The count is taken once, so the single-frame and first-frame tests use the count at the
      // start of this pass, even as frames are deleted.
      const int count = FItems->Count();
      for (int i = count - 1; i >= 0; --i) {
        TGIFSubImage* frame = FItems->SubImages(i);
        TGIFExtensionList* list = frame->Extensions();
        for (int k = list->Count() - 1; k >= 0; --k) {
          TGIFExtension* e = list->Extensions(k);
          const bool drop = As<TGIFCommentExtension>(e) || As<TGIFTextExtension>(e) ||
                            As<TGIFUnknownAppExtension>(e) || (As<TGIFAppExtNSLoop>(e) && (i != 0 || count == 1));
          if (drop) list->Delete(k);
        }
        // In a single-frame image there is no delay or disposal to honour, so only transparency
        // and user input keep its control block.
        if (TGIFGraphicControlExtension* gce = frame->GraphicControlExtension()) {
          const TDisposalMethod disposal = gce->GetDisposal();
          if ((gce->GetDelay() == 0 || count == 1) && !gce->GetTransparent() && !gce->GetUserInput() &&
              (disposal == dmNone || disposal == dmNoDisposal || count == 1))
            list->Delete(list->IndexOf(gce));
        }
        // A frame goes once it has neither pixels nor extensions left.
        if (frame->Empty() && list->Count() == 0) FItems->Delete(i);
        step();
      }
    }
  } catch (...) {
    // Listeners are told the work ended even on failure; the destructor releases the painter list.
    Progress(this, psEnding, 0, false, none, sProgressOptimizing);
    throw;
  }
  Progress(this, psEnding, 100, false, none, sProgressOptimizing);
  // The composed bitmap's canvas lock comes before the painter list's.
  lock.Unlock();
  // The cached composed bitmap no longer matches the changed frames.
  FreeBitmap();
  Changed(this);
}
