// Drawing of the tab control: background, cards, shaped tabs with their colours, images and
// captions, the card frame with its soft shadow, all into the off-screen bitmap.
#include <algorithm>

#include "widgets/tabs/tab_buttons.h"
#include "widgets/tabs/tab_control.h"
#include "widgets/tabs/tab_draw.h"

namespace {

// Codes of the flat integer list in which outlines are recorded before they are drawn. dcPenColor
// and dcNothing stand alone; the others are followed by two numbers, a point or, for dcElement, a
// kind and an index. ReplayDrawingList and ShadowBackdrop must step by these same sizes, because a
// coordinate can have the same value as a code.
enum DrawCode { dcPenColor = 0, dcNothing = 1, dcElement = 2, dcMove = 3, dcLine = 4, dcSoft30 = 5, dcSoft15 = 6 };

bool RoundOrSquare(TClTabStyle S) { return S == tsRoundCorners || S == tsSquareCorners; }

void Inflate(TRect& R, Integer dx, Integer dy) {
  R.Left -= dx;
  R.Right += dx;
  R.Top -= dy;
  R.Bottom += dy;
}

// Must agree with the number of points TabShapePoints returns for the same style and corner
// setting; RecordTabOutline throws when the two differ.
Integer ShapePointCount(TClTabStyle Style, bool Soft) {
  switch (Style) {
    case tsSingleSlant:
    case tsBackSlant: return Soft ? 6 : 5;
    case tsDoubleSlant: return Soft ? 6 : 4;
    case tsCutCorner: return 5;
    case tsRoundCorners: return 6;
    case tsSquareCorners: return 4;
  }
  return 0;
}

// Where a tab's caption and image go inside its rectangle R: clear of the slants, the cut corner
// and the edge the tab stands on. S is how far neighbouring slanted tabs overlap, C the cut
// corner's size; Side is true for tabs on the left or right.

TRect SingleSlantContent(TRect r, bool Side, TClTabOrientation O, Integer S) {
  // Undoes what TabSizeForContent added. A top tab (0, 0, 64, 18) with S = 9 shrinks to (1, 1, 63,
  // 17), loses 20 at the right for the slant, moves 3 to the right and ends as (4, 3, 46, 17): 42
  // by 14, the content of 40 by 12 with its two spare pixels.
  Inflate(r, -1, -1);
  if (!Side) {
    r.Right -= 2 * S + 2;
    OffsetRect(r, 3, 0);
    if (O == toTop) r.Top += 2; else r.Bottom -= 2;
    if (O == toBottom) OffsetRect(r, 0, 1);
  } else {
    // The slant is at the end the strip runs towards, which is the top for tabs on the left and
    // the bottom for tabs on the right.
    if (O == toLeft) { r.Top += 2 * S + 2; OffsetRect(r, 0, -2); }
    if (O == toRight) { r.Bottom -= 2 * S + 2; OffsetRect(r, 0, 2); }
    OffsetRect(r, 0, 1);
    if (O == toLeft) r.Left += 2; else r.Right -= 2;
    if (O == toRight) OffsetRect(r, 1, 0);
  }
  return r;
}

TRect BackSlantContent(TRect r, bool Side, TClTabOrientation O, Integer S) {
  // The mirror image of SingleSlantContent: the slant is at the start of the tab, so the opposite
  // edge gives way.
  Inflate(r, -1, -1);
  if (!Side) {
    r.Left += 2 * S + 2;
    OffsetRect(r, -3, 0);
    if (O == toTop) r.Top += 2; else r.Bottom -= 2;
    if (O == toBottom) OffsetRect(r, 0, -1);
  } else {
    if (O == toLeft) { r.Bottom -= 2 * S + 2; OffsetRect(r, 0, 2); }
    if (O == toRight) { r.Top += 2 * S + 2; OffsetRect(r, 0, -2); }
    OffsetRect(r, 0, -1);
    if (O == toLeft) r.Left += 2; else r.Right -= 2;
    if (O == toRight) OffsetRect(r, 1, 0);
  }
  return r;
}

// Both slants take a whole square of the tab's thickness.
TRect DoubleSlantContent(TRect r, bool Side, TClTabOrientation O) {
  // A top tab (0, 0, 74, 18) has a thickness of 18. It becomes (-1, 1, 75, 17), then (17, 1, 57,
  // 17), and ends as (18, 3, 58, 17), which is 40 wide: just the caption between the two slants.
  const Integer thickness = Side ? r.Right - r.Left : r.Bottom - r.Top;
  if (!Side) {
    Inflate(r, 1, -1);
    Inflate(r, -thickness, 0);
    OffsetRect(r, 1, 0);
    if (O == toTop) r.Top += 2; else r.Bottom -= 2;
    if (O == toBottom) OffsetRect(r, 0, 1);
  } else {
    Inflate(r, -1, 1);
    Inflate(r, 0, -thickness);
    r.Bottom += 2;
    OffsetRect(r, 0, 1);
    if (O == toLeft) r.Left += 2; else r.Right -= 2;
    if (O == toRight) OffsetRect(r, 1, 0);
  }
  return r;
}

// The cut corner lies along the text: beside it for horizontal text, above it for vertical text.
TRect CutCornerContent(TRect r, bool Side, TClTabOrientation O, Integer C, bool HorizontalText) {
  // For a top tab with C = 5 and content 40 by 12, TabSizeForContent gives 58 by 19. Taking off 8
  // at each side, 1 above and below and 3 more at the top leaves 42 by 14.
  if (HorizontalText) {
    if (!Side) {
      Inflate(r, -(C + 3), -1);
      if (O == toTop) r.Top += 3; else r.Bottom -= 3;
      if (O == toBottom) OffsetRect(r, 0, 1);
    } else {
      Inflate(r, -1, -4);
      if (O == toLeft) r.Left += C + 5; else r.Right -= C + 5;
      if (O == toRight) OffsetRect(r, 1, 0);
    }
  } else {
    if (!Side) {
      Inflate(r, -4, -1);
      if (O == toTop) r.Top += C + 3; else r.Bottom -= C + 3;
      if (O == toBottom) OffsetRect(r, 0, 1);
    } else {
      Inflate(r, -1, -(C + 3));
      if (O == toLeft) r.Left += 5; else r.Right -= 5;
      if (O == toRight) OffsetRect(r, 1, 0);
    }
  }
  return r;
}

}  // namespace

// ------------------------------------------------------------------------------ shapes

std::vector<TPoint> TClCustomTabControl::TabShapePoints(Integer Index) const {
  // Lists the corners in strip coordinates, beginning with the start of the tab's base and ending
  // with the end of it. That order is a rule: the outline stays open along the base, and
  // RecordCardFrame takes the first and last point as the ends of the gap in the frame. Slants go
  // in by H over a height of H, so they run at 45 degrees.
  const TRect r = TabLogicalRect(Index);
  const Integer L = r.Left, T = r.Top, R = r.Right, B = r.Bottom, H = B - T, C = FCutCornerSize;
  switch (FTabStyle) {
    case tsSingleSlant:
      // The soft form replaces the sharp tip of the slant by two points. (R - H + 2, T + 2) still
      // lies on the slant, and from there a flatter line leads to the top edge.
      if (FSoftCorners) return {{L, B}, {L, T + 2}, {L + 2, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
      return {{L, B}, {L, T + 2}, {L + 2, T}, {R - H, T}, {R, B}};
    case tsDoubleSlant:
      if (FSoftCorners)
        return {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
      return {{L, B}, {L + H, T}, {R - H, T}, {R, B}};
    case tsCutCorner: return {{L, B}, {L, T}, {R - C, T}, {R, T + C}, {R, B}};
    case tsRoundCorners: return {{L, B}, {L, T + 2}, {L + 2, T}, {R - 2, T}, {R, T + 2}, {R, B}};
    case tsBackSlant:
      if (FSoftCorners) return {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - 2, T}, {R, T + 2}, {R, B}};
      return {{L, B}, {L + H, T}, {R - 2, T}, {R, T + 2}, {R, B}};
    case tsSquareCorners: return {{L, B}, {L, T}, {R, T}, {R, B}};
  }
  return {};
}

// Each corner is mapped by itself, so the order of the points survives and no side of the control
// needs a shape of its own.
std::vector<TPoint> TClCustomTabControl::TabPolygon(Integer Index) const {
  std::vector<TPoint> pts = TabShapePoints(Index);
  for (TPoint& p : pts) p = StripToControl(p);
  return pts;
}

// The cache is keyed by the rectangle alone. Style, soft corners and orientation also decide the
// shape, so a change to one of them must empty the cache, or an equal rectangle would bring back
// the old region. The region is handed over to the cache, and callers get a pointer they do not
// own; it is null when there are too few points.
const TRegion* TClCustomTabControl::TabRegion(Integer Index, const TRect& R) {
  if (const TRegion* cached = FRegionCache.FindTabRegion(R)) return cached;
  const std::vector<TPoint> pts = TabPolygon(Index);
  if (pts.size() < 3) return nullptr;
  auto region = std::make_unique<TRegion>(TRegion::CreatePolygonRgn(pts, ALTERNATE));
  FRegionCache.CacheTabRegion(R, std::move(region));
  return FRegionCache.FindTabRegion(R);
}

TRect TClCustomTabControl::TabContentRect(const TRect& TabR) const {
  const bool side = SideTabs();
  // The rectangle is in control coordinates, so the thickness is its width for side tabs and its
  // height otherwise.
  const Integer overlap = TabOverlapFor(side ? TabR.Right - TabR.Left : TabR.Bottom - TabR.Top);
  const bool horizontalText = FTextOrientation == orHorizontal;
  TRect r = TabR;
  switch (FTabStyle) {
    case tsSingleSlant: r = SingleSlantContent(TabR, side, FTabOrientation, overlap); break;
    case tsBackSlant: r = BackSlantContent(TabR, side, FTabOrientation, overlap); break;
    case tsDoubleSlant: r = DoubleSlantContent(TabR, side, FTabOrientation); break;
    case tsCutCorner: r = CutCornerContent(TabR, side, FTabOrientation, FCutCornerSize, horizontalText); break;
    case tsRoundCorners:
    case tsSquareCorners:
      if (horizontalText) Inflate(r, -4, -2); else Inflate(r, -2, -4);
      break;
  }
  // The space for the focus frame is taken whenever the frame is enabled and not only while the
  // control has the focus; captions would otherwise jump as the focus comes and goes.
  if (FShowFocusRect) Inflate(r, -1, -1);
  return r;
}

// ------------------------------------------------------------------------------ fonts

void TClCustomTabControl::SelectTabFont(TCanvas* ACanvas) {
  // Works on a copy because turning the text must not alter FTabFont itself. Any style change to
  // FTabFont, such as bold, has to be made before this call to have an effect. Calls may be
  // nested, but each needs a RestoreTabFont on the same canvas, in reverse order.
  auto font = std::make_unique<TFont>();
  font->Assign(FTabFont.get());
  Integer escapement = 0;
  // Angles are in tenths of a degree, counter-clockwise: 900 makes text read upwards and 2700
  // downwards.
  if (FTextOrientation == orVertical) escapement = FTabOrientation == toRight ? 2700 : 900;
  font->SetOrientation(escapement);
  const Integer level = ACanvas->SaveDC();
  // Thrown before either stack has changed, so a failure here leaves nothing to undo.
  if (level <= 0) throw EClTabControlError("Error saving device context");
  FSavedDCs.push_back(level);
  ACanvas->SetFont(font.get());
  FFontStack.push_back(std::move(font));
}

// The canvas goes back to its earlier state first and the font copy is dropped after that, so that
// the font is not destroyed while still selected. With nothing saved the call does nothing.
void TClCustomTabControl::RestoreTabFont(TCanvas* ACanvas) {
  if (FSavedDCs.empty()) return;
  ACanvas->RestoreDC(FSavedDCs.back());
  FSavedDCs.pop_back();
  if (!FFontStack.empty()) FFontStack.pop_back();
}

// ------------------------------------------------------------------------------ paint

void TClCustomTabControl::Paint() {
  // Layout comes first, since everything below reads the rectangles, the row count and the scroll
  // state. The picture is then built in the buffer from back to front (background, tabs, cards)
  // and copied to the screen in one step, which avoids flicker.
  FPaintedOnce = true;
  UpdateLayout();
  if (FBuffer->Width() != Width() || FBuffer->Height() != Height()) FBuffer->SetSize(Width(), Height());
  TCanvas* c = FBuffer->Canvas();
  TRect background = DrawingBounds();
  // FillRect leaves out the right and bottom edge, while DrawingBounds names the last pixel.
  background.Right += 1;
  background.Bottom += 1;
  bool handled = false;
  // A handler that sets the flag has painted the background itself; the default is then skipped.
  // Cards and tabs are offered in the same way.
  QueryPaintBackground(c, background, handled);
  if (!handled) {
    if (FTransparent) {
      PaintParentBackground(this, c, false);
    } else {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(FBackgroundColor);
      c->FillRect(background);
    }
  }
  PositionCloseButton();
  PositionMenuButton();
  PositionScroller();
  if (FMenuButton) FMenuButton->Invalidate();
  if (FCloseButton) FCloseButton->Invalidate();
  if (FScroller) FScroller->Invalidate();
  PaintTabs();
  TCanvas* out = Canvas();
  const TCopyMode saved = out->CopyMode();
  out->SetCopyMode(cmSrcCopy);
  out->CopyRect(Rect(0, 0, Width(), Height()), c, Rect(0, 0, Width(), Height()));
  out->SetCopyMode(saved);
  // A repaint during a drag covered the indicator: it stays shown until it is taken away.
  if (FDragIndicatorShown) ToggleDragIndicator(FDragIndicatorRect);
}

// Paints from the back row to the front one. It starts just before the first visible tab of row 0
// and walks backwards, wrapping round. With tabs 0-2 in row 2, 3-5 in row 0 and 6-8 in row 1 the
// order is 2, 1, 0, 8, 7, 6, 5, 4, 3. Within a row earlier tabs thus come to lie over later ones.
void TClCustomTabControl::PaintTabs() {
  const Integer count = FTabs->Count();
  if (count > 0) {
    Integer s = -1;
    for (Integer i = 0; i < count; ++i)
      if (FTabs->Items(i)->Visible && FTabs->Items(i)->Row == 0) {
        s = i;
        break;
      }
    Integer i = (s <= 0) ? count - 1 : s - 1;
    Integer c = FRowCount - 1;
    for (Integer n = 0; n < count; ++n) {
      TClTabData* tab = FTabs->Items(i);
      if (tab->Visible && TabInView(i) && i >= FFirstShownTab && i != FTabIndex) {
        // When the walk passes to a nearer row, the card of the row just finished is painted
        // before that row's first tab, so the nearer tabs lie on top of it.
        if (c > 0 && tab->Row < c) {
          PaintCard(c);
          c = tab->Row;
        }
        PaintTab(i);
      }
      i = i == 0 ? count - 1 : i - 1;
    }
    // If row 0 shows no tab but the selected one, which the loop leaves out, nothing has triggered
    // card 1 yet. It must be painted before the selected tab, or it would cover it.
    if (c == 1) PaintCard(1);
    if (FTabIndex >= 0 && FTabIndex < count && FTabIndex >= FFirstShownTab && TabInView(FTabIndex))
      PaintTab(FTabIndex);
  }
  PaintCard(0);
}

// Fills and labels the tab inside its shape, then draws the outline without that clip, because the
// lines run along the border of the region and would be partly cut away. Nothing is done when the
// tab lies outside the area being redrawn.
void TClCustomTabControl::PaintTab(Integer Index) {
  TCanvas* c = FBuffer->Canvas();
  const TRect R = TabRect(Index);
  TRect clip = c->ClipRect(), common;
  if (!IntersectRect(common, R, clip)) return;
  if (const TRegion* cached = TabRegion(Index, R)) {
    // The clip uses its own region object, so it does not depend on the cache entry still being
    // there after the event handlers called below have run.
    const TRegion region = *cached;
    const Integer level = c->SaveDC();
    if (level <= 0) throw EClTabControlError("Error saving device context");
    c->SelectClipRgn(&region);
    PaintTabBackground(Index, R);
    PaintTabContent(Index, R);
    c->RestoreDC(level);
  }
  FDrawingList.clear();
  FDrawingList.insert(FDrawingList.end(), {dcElement, 0, Index});
  RecordTabOutline(Index);
  ReplayDrawingList();
}

// Draws one row's card, fill first and frame after it. The frame is recorded in the shared drawing
// list, which is cleared here, so a list must be replayed before the next element is recorded.
void TClCustomTabControl::PaintCard(Integer Row) {
  TCanvas* c = FBuffer->Canvas();
  TRect Q = CardRect(Row);
  if (RectIsZero(Q)) return;
  if (FCardVisible) {
    Q.Right += 1;
    Q.Bottom += 1;
  }
  bool handled = false;
  QueryPaintCardBackground(c, Row, Q, handled);
  if (!handled) {
    c->Brush()->SetStyle(bsSolid);
    // With coloured tabs the card takes the selected tab's colour, so that tab and card look like
    // one surface.
    c->Brush()->SetColor(FUseColoredTabs && FTabIndex >= 0 && FTabIndex < FTabs->Count()
                             ? FTabs->Items(FTabIndex)->Color
                             : Color());
    c->FillRect(Q);
  }
  if (FShowCardFrame) {
    FDrawingList.clear();
    FDrawingList.insert(FDrawingList.end(), {dcElement, 1, Row});
    RecordCardFrame(Row);
    ReplayDrawingList();
  }
}

// Chooses three colours: the flat one for the selected tab, and a light and a dark end for the
// others. The hot tab changes the last two only, so hovering over the selected tab leaves its
// background as it is.
void TClCustomTabControl::PaintTabBackground(Integer Index, const TRect& R) {
  TCanvas* c = FBuffer->Canvas();
  bool handled = false;
  QueryPaintTabBackground(c, Index, R, handled);
  if (handled) return;
  TClTabData* tab = FTabs->Items(Index);
  TColor base, light, shadow;
  if (FUseColoredTabs) {
    base = tab->Color;
    light = LightenColor(base, 20);
    // For a tab whose lightened colour is about white, the ordinary button colour serves as the
    // dark end instead of a darkened tab colour.
    shadow = ColorsAlike(light, clWhite) ? clBtnFace : DarkenColor(base, 40);
  } else {
    base = Color();
    light = FTabColors->Unselected();
    shadow = FTabColors->Shadow();
  }
  if (FHotTrack && FHotTrackStyle == htsTab && Index == FHotTab) {
    if (FHotTrackColorSource == htcsTabColor) {
      shadow = DarkenColor(shadow, 30);
    } else if (FHotTrackColorType == htctActual) {
      light = LightenColor(FHotTrackColor, 60);
      shadow = FHotTrackColor;
    } else {
      shadow = OppositeHueColor(FHotTrackColor, 140);
      light = LightenColor(shadow, 60);
    }
  }
  c->Brush()->SetStyle(bsSolid);
  if (Index == FTabIndex) {
    c->Brush()->SetColor(base);
    c->FillRect(R);
  } else if (FUseGradients && ScreenHasManyColors()) {
    // The light end belongs at the edge away from the card. That is the start of the gradient for
    // top and left tabs and its end for bottom and right ones, so the colours change places.
    const bool lightOuter = FTabOrientation == toTop || FTabOrientation == toLeft;
    DrawGradient(c, R, SideTabs() ? bgLeftToRight : bgTopToBottom, lightOuter ? light : shadow,
                 lightOuter ? shadow : light);
  } else {
    c->Brush()->SetColor(light);
    c->FillRect(R);
  }
}

Integer TClCustomTabControl::ContentImageMargin(Integer Index) const {
  return FTabs->Items(Index)->ImageIndex == -1 ? 0 : FImageMargin;
}

// Places the button at the end of the caption, centred across the tab. Content (4, 3, 46, 17) is
// 14 high, so the large size is used: 15 by 13 at x = 46 - 15 = 31 and y = 3 + 7 - 6 = 4. When the
// text runs across the strip the result is empty, and the button gets no size.
TRect TClCustomTabControl::ActiveCloseButtonRect(Integer, const TRect& Content) const {
  const bool along = (FTextOrientation == orHorizontal) != SideTabs();
  if (!along) return Rect(0, 0, 0, 0);
  const Integer L = Content.Left, T = Content.Top, R = Content.Right, B = Content.Bottom;
  const bool reverse = FTabSequence == tsReverse;
  if (!SideTabs()) {
    const bool big = B - T > 12;
    const Integer w = big ? 15 : 10, h = big ? 13 : 9;
    const Integer top = T + (B - T) / 2 - (big ? 6 : 4);
    return reverse ? Bounds(L, top, w, h) : Bounds(R - w, top, w, h);
  }
  const bool big = R - L > 14;
  const Integer w = big ? 13 : 9, h = big ? 15 : 10;
  const Integer left = L + (R - L) / 2 - (big ? 7 : 5);
  // The strip on the left runs upwards, so its tabs end at the top; the reverse sequence moves the
  // button to the other end on both sides.
  const bool atTop = (FTabOrientation == toLeft) != reverse;
  return atTop ? Bounds(left, T, w, h) : Bounds(left, B - h, w, h);
}

void TClCustomTabControl::PaintTabContent(Integer Index, const TRect& R) {
  // The layers matter: the image lies lowest, the hot-track bar over it and the caption on top, so
  // the bar cannot hide text.
  TClTabData* tab = FTabs->Items(Index);
  const TRect content = TabContentRect(R);
  TRect text, image;
  LayOutTabContent(Index, content, text, image);
  if (FImages && tab->ImageIndex != -1) PaintTabImage(Index, image);
  const TColor colour = TabTextColor(Index);
  PaintHotTrackBar(Index);
  if (!tab->Caption.empty()) PaintCaption(Index, text, colour);

  if (Index == FTabIndex && FShowCloseButtonOnActiveTab && FActiveTabCloseButton) {
    const TRect b = ActiveCloseButtonRect(Index, content);
    // The button is moved along as part of painting, so it follows its tab after scrolling or a
    // new layout.
    FActiveTabCloseButton->SetBounds(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
  }
  // The focus frames the caption; a tab that shows only a picture has no caption, and what is
  // left of it beside the picture is too thin for a frame to be seen: there it frames the whole.
  if (FShowFocusRect && Index == FTabIndex && Focused()) PaintTabFocus(tab->Caption.empty() ? content : text);
}

// Splits the content between caption and image. With content from 4 to 66, an image 16 wide at the
// left and a margin of 4, the image gets 4 to 20 and the caption 24 to 66, or 24 to 46 on an
// active tab with a close button. The image keeps the full height here; PaintTabImage aligns it
// within that. Back and stretched images share the whole area with the caption.
void TClCustomTabControl::LayOutTabContent(Integer Index, const TRect& Content, TRect& Text, TRect& Image) const {
  TClTabData* tab = FTabs->Items(Index);
  const bool hasImage = FImages && tab->ImageIndex != -1;
  const Integer iw = hasImage ? FImages->Width() : 0, ih = hasImage ? FImages->Height() : 0;
  const Integer m = ContentImageMargin(Index);
  Text = Content;
  switch (FImagePosition) {
    case ipLeft: Text.Left += iw + m; break;
    case ipTop: Text.Top += ih + m; break;
    case ipRight: Text.Right -= iw + m; break;
    case ipBottom: Text.Bottom -= ih + m; break;
    default: break;
  }
  Image = Content;
  switch (FImagePosition) {
    case ipLeft: Image.Right = Image.Left + iw; break;
    case ipTop: Image.Bottom = Image.Top + ih; break;
    case ipRight: Image.Left = Image.Right - iw; break;
    case ipBottom: Image.Top = Image.Bottom - ih; break;
    default: break;
  }
  // The active tab's close button takes 20 pixels at the end of the caption, which the image
  // gives way to when it stands at that end.
  const bool closeOnTab = Index == FTabIndex && FShowCloseButtonOnActiveTab &&
                          ((FTextOrientation == orHorizontal) != SideTabs());
  if (!closeOnTab) return;
  const bool reverse = FTabSequence == tsReverse;
  if (!SideTabs()) {
    if (reverse) Text.Left += 20; else Text.Right -= 20;
  } else if (FTabOrientation == toLeft) {
    // Takes the space from the same end that ActiveCloseButtonRect uses, the top for a standard
    // strip on the left; the two must agree or the button would cover the text.
    if (reverse) Text.Bottom -= 20; else Text.Top += 20;
  } else {
    if (reverse) Text.Top += 20; else Text.Bottom -= 20;
  }
  if (!hasImage) return;
  if (FImagePosition == ipLeft && reverse && !SideTabs()) OffsetRect(Image, 20, 0);
  if (FImagePosition == ipRight && !reverse && !SideTabs()) OffsetRect(Image, -20, 0);
  if (FImagePosition == ipTop && ((FTabOrientation == toLeft && !reverse) || (FTabOrientation == toRight && reverse)))
    OffsetRect(Image, 0, 20);
  if (FImagePosition == ipBottom && ((FTabOrientation == toLeft && reverse) || (FTabOrientation == toRight && !reverse)))
    OffsetRect(Image, 0, -20);
}

void TClCustomTabControl::PaintTabImage(Integer Index, const TRect& Image) {
  TCanvas* c = FBuffer->Canvas();
  TClTabData* tab = FTabs->Items(Index);
  Integer x = Image.Left, y = Image.Top;
  if (FImagePosition != ipStretch) {
    // Beside the caption the strip is just as wide as the image, so freeW is 0 and the vertical
    // alignment alone has an effect; above or below it, it is the other way round.
    const Integer freeW = Image.Right - Image.Left - FImages->Width();
    const Integer freeH = Image.Bottom - Image.Top - FImages->Height();
    x += FImageAlignment == haLeft ? 0 : FImageAlignment == haCenter ? freeW / 2 : freeW;
    y += FImageAlignmentVertical == vaTop ? 0 : FImageAlignmentVertical == vaCenter ? freeH / 2 : freeH;
  }
  // A disabled tab prefers its own disabled picture. Without one, the normal picture is drawn in
  // the disabled state.
  if (tab->Enabled)
    FImages->Draw(c, x, y, tab->ImageIndex, true);
  else if (tab->DisabledIndex != -1)
    FImages->Draw(c, x, y, tab->DisabledIndex, true);
  else
    FImages->Draw(c, x, y, tab->ImageIndex, false);
}

// The first state that applies wins: disabled, then hot, then selected, then unselected. A
// disabled tab therefore never takes the hot colour, and a hot selected tab is reported to the
// event as hot.
TColor TClCustomTabControl::TabTextColor(Integer Index) {
  TClTabData* tab = FTabs->Items(Index);
  // The text colour event may answer for each state; what it leaves unhandled gets the state's
  // own colour.
  const auto asked = [&](TClTextStyle Style, TColor Fallback) {
    TColor colour = Fallback;
    bool handled = false;
    QueryTextColor(Index, Style, colour, handled);
    // A colour that the event changed without setting the flag is dropped.
    return handled ? colour : Fallback;
  };
  if (!tab->Enabled) return asked(tsDisabled, FTextColors->Disabled());
  if (FHotTrack && Index == FHotTab) {
    TColor fallback = FTextColors->Selected();
    if (FHotTrackStyle == htsText)
      fallback = FHotTrackColorType == htctActual ? FHotTrackColor : OppositeHueColor(FHotTrackColor, 140);
    return asked(tsHotTrack, fallback);
  }
  if (Index == FTabIndex) return asked(tsSelected, FTextColors->Selected());
  return asked(tsUnselected, FTextColors->Unselected());
}

// The hot tab gets its bar in the hot-track colour, even if it is also the selected one; otherwise
// the selected tab carries the highlight bar. Disabled tabs get none.
void TClCustomTabControl::PaintHotTrackBar(Integer Index) {
  if (!FHotTrack || FHotTrackStyle != htsTabBar) return;
  TClTabData* tab = FTabs->Items(Index);
  if (!tab->Enabled) return;
  if (Index == FHotTab) {
    DrawHotTrackBar(Index, FHotTrackColorSource == htcsTabColor ? DarkenColor(tab->Color, 40)
                           : FHotTrackColorType == htctActual   ? FHotTrackColor
                                                                : OppositeHueColor(FHotTrackColor, 140));
  } else if (Index == FTabIndex) {
    DrawHotTrackBar(Index, FTabColors->HighlightBar());
  }
}

// DrawFocusRect inverts pixels, so a second call on the same picture would remove the frame. Here
// the tab's background has just been painted anew, and one call per paint is right.
void TClCustomTabControl::PaintTabFocus(const TRect& Text) {
  TRect f = Text;
  if (!SideTabs()) {
    Inflate(f, 1, 0);
    f.Bottom += 1;
  } else {
    Inflate(f, 0, 1);
  }
  if (RoundOrSquare(FTabStyle)) {
    switch (FTabOrientation) {
      case toTop: f.Top += 1; break;
      case toLeft: f.Left += 2; break;
      case toBottom: f.Bottom -= 1; break;
      case toRight: f.Right -= 2; break;
    }
  }
  TCanvas* c = FBuffer->Canvas();
  c->Brush()->SetColor(clWhite);
  c->DrawFocusRect(f);
}

// The bar starts one pixel outside the tab and relies on the clip set in PaintTab to be cut to the
// tab's shape. For a top tab with Top = 3 it covers rows 2 to 7, of which row 2 falls away.
void TClCustomTabControl::DrawHotTrackBar(Integer Index, TColor Colour) {
  TCanvas* c = FBuffer->Canvas();
  TRect r = TabRect(Index);
  Inflate(r, 1, 1);
  switch (FTabOrientation) {
    case toTop: r.Bottom = r.Top + 6; break;
    case toLeft: r.Right = r.Left + 6; break;
    case toBottom: r.Top = r.Bottom - 4; break;
    case toRight: r.Left = r.Right - 4; break;
  }
  const TColor saved = c->Brush()->Color();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Colour);
  c->FillRect(r);
  c->Brush()->SetColor(saved);
}

// Draws line after line, with "before" counting the space earlier lines have used. Bold is set
// before measuring and before SelectTabFont, since that copies FTabFont, and is removed at the end
// only if it was added here.
void TClCustomTabControl::PaintCaption(Integer Index, TRect TextRect, TColor Colour) {
  TCanvas* c = FBuffer->Canvas();
  TClTabData* tab = FTabs->Items(Index);
  const bool bold = Index == FTabIndex && FBoldCurrentTab;
  const bool hadBold = FTabFont->Style().Contains(fsBold);
  if (bold) FTabFont->SetStyle(FTabFont->Style() + TFontStyles{fsBold});
  const bool horizontal = FTextOrientation == orHorizontal;
  const TPoint block = MeasureCaption(tab->Caption, horizontal);
  SelectTabFont(c);
  AlignCaptionBlock(TextRect, block, horizontal);
  const Integer w = TextRect.Right - TextRect.Left, h = TextRect.Bottom - TextRect.Top;
  Integer before = 0;
  AnsiString rest = tab->Caption;
  for (;;) {
    const std::size_t p = rest.find("\r\n");
    const AnsiString line = rest.substr(0, p);
    AnsiString measured = line;
    const std::size_t amp = measured.find('&');
    // Measures the line as MeasureCaption does, without the first accelerator mark; otherwise
    // centred and right-aligned lines would stand too far to the left.
    if (amp != AnsiString::npos && amp + 1 < measured.size()) measured.erase(amp, 1);
    const TSize ext = c->TextExtent(measured);
    // For turned text the extent is exchanged: lw is then the thickness of the line and lh its run
    // along the tab.
    const Integer lw = horizontal ? ext.cx : ext.cy, lh = horizontal ? ext.cy : ext.cx;
    Integer x, y;
    if (horizontal) {
      x = TextRect.Left + (FTextAlignment == haLeft ? 0 : FTextAlignment == haCenter ? (w - lw) / 2 : w - lw);
      y = TextRect.Top + before;
      before += lh;
    } else if (FTabOrientation == toRight) {
      // Text turned downwards has its top side on the right, so the first line starts at the right
      // edge and later ones follow to the left.
      x = TextRect.Right - before;
      y = TextRect.Top + (FTextAlignmentVertical == vaTop ? 0 : FTextAlignmentVertical == vaCenter ? (h - lh) / 2 : h - lh);
      before += lw;
    } else {
      x = TextRect.Left + before;
      // Upward text starts at its lower end. With h = 60 and lh = 40, top alignment starts 20
      // above the bottom edge, and the text then ends at the top.
      y = TextRect.Bottom - (FTextAlignmentVertical == vaTop ? h - lh : FTextAlignmentVertical == vaCenter ? (h - lh) / 2 : 0);
      before += lw;
    }
    DrawCaptionLine(x, y, Colour, horizontal, c, line);
    if (p == AnsiString::npos) break;
    rest = rest.substr(p + 2);
  }
  RestoreTabFont(c);
  if (bold && !hadBold) FTabFont->SetStyle(FTabFont->Style() - TFontStyles{fsBold});
}

// Centring a block of 12 in a height of 30 takes (30 - 12) / 2 = 9 off at the top and the bottom.
// A block larger than its space gives a negative difference and spreads evenly over both edges.
void TClCustomTabControl::AlignCaptionBlock(TRect& TextRect, TPoint Block, bool Horizontal) const {
  // Across the lines the block is placed here; along them each line is placed as it is drawn.
  const Integer width = TextRect.Right - TextRect.Left, height = TextRect.Bottom - TextRect.Top;
  if (Horizontal) {
    if (FTextAlignmentVertical == vaCenter) {
      TextRect.Top += (height - Block.Y) / 2;
      TextRect.Bottom -= (height - Block.Y) / 2;
    } else if (FTextAlignmentVertical == vaBottom) {
      TextRect.Top = TextRect.Bottom - Block.Y;
    }
  } else if (FTabOrientation == toRight) {
    // Lines on the right side grow leftwards from the Right edge, so left alignment has to move
    // that edge. For the other turned tabs they grow from Left, which is why it is right alignment
    // that needs work there.
    if (FTextAlignment == haLeft) TextRect.Right = TextRect.Left + Block.X;
    if (FTextAlignment == haCenter) {
      TextRect.Left += (width - Block.X) / 2;
      TextRect.Right -= (width - Block.X) / 2;
    }
  } else {
    if (FTextAlignment == haCenter) {
      TextRect.Left += (width - Block.X) / 2;
      TextRect.Right -= (width - Block.X) / 2;
    }
    if (FTextAlignment == haRight) TextRect.Left = TextRect.Right - Block.X;
  }
}

// Draws up to three pieces one after the other: the text before the mark, the underlined letter
// and the rest. "S&ave" gives "S", "a" and "ve". A doubled mark gives "R&" and "D" for "R&&D",
// with an empty middle piece and so no underline. Later marks in the line are drawn as they are.
void TClCustomTabControl::DrawCaptionLine(Integer X, Integer Y, TColor Colour, bool Horizontal, TCanvas* ACanvas,
                                          const AnsiString& Text) {
  AnsiString parts[3];
  const std::size_t amp = Text.find('&');
  Integer partCount = 1;
  if (amp == AnsiString::npos) {
    parts[0] = Text;
  } else if (amp + 1 < Text.size() && Text[amp + 1] == '&') {
    parts[0] = Text.substr(0, amp + 1);
    parts[2] = Text.substr(amp + 2);
    partCount = 3;
  } else {
    parts[0] = Text.substr(0, amp);
    parts[1] = amp + 1 < Text.size() ? Text.substr(amp + 1, 1) : AnsiString();
    parts[2] = amp + 2 < Text.size() ? Text.substr(amp + 2) : AnsiString();
    partCount = 3;
  }
  // Text is drawn without a background so the gradient stays visible around the letters; the brush
  // is set back to solid for the fills that come later.
  ACanvas->Brush()->SetStyle(bsClear);
  ACanvas->Font()->SetColor(Colour);
  for (Integer i = 0; i < partCount; ++i) {
    if (parts[i].empty()) continue;
    // Underlining is switched on only if the font lacks it, so a font that is underlined anyway is
    // not changed by the switch back.
    const bool underline = i == 1 && !ACanvas->Font()->Style().Contains(fsUnderline);
    if (underline) ACanvas->Font()->SetStyle(ACanvas->Font()->Style() + TFontStyles{fsUnderline});
    ACanvas->TextOut(X, Y, parts[i]);
    const TSize ext = ACanvas->TextExtent(parts[i]);
    if (underline) ACanvas->Font()->SetStyle(ACanvas->Font()->Style() - TFontStyles{fsUnderline});
    // The extent is measured along the text, so cx is the step in each direction: to the right,
    // downwards for tabs on the right side and upwards for the other turned tabs.
    if (Horizontal)
      X += ext.cx;
    else if (FTabOrientation == toRight)
      Y += ext.cx;
    else
      Y -= ext.cx;
  }
  ACanvas->Brush()->SetStyle(bsSolid);
}

// ------------------------------------------------------------------------------ outlines

void TClCustomTabControl::RecordTabOutline(Integer Index) {
  // Records an open line from one end of the base over the top to the other. No line is drawn
  // along the base, where the tab passes into the card.
  const std::vector<TPoint> pts = TabPolygon(Index);
  if (Integer(pts.size()) != ShapePointCount(FTabStyle, FSoftCorners))
    throw EClTabControlError("Incorrect number of points in tab shape");
  FDrawingList.push_back(dcPenColor);
  FDrawingList.insert(FDrawingList.end(), {dcMove, pts[0].X, pts[0].Y});
  for (std::size_t i = 1; i < pts.size(); ++i) FDrawingList.insert(FDrawingList.end(), {dcLine, pts[i].X, pts[i].Y});
}

void TClCustomTabControl::RecordPoint(Integer Code, TPoint P) { FDrawingList.insert(FDrawingList.end(), {Code, P.X, P.Y}); }

// TabAreaRect and PageRect test the same three settings when they keep two pixels free for the
// shadow, so the conditions must stay alike.
bool TClCustomTabControl::CardCastsShadow() const {
  return FTabOrientation == toTop && FTabSequence == tsStandard && FShowShadow;
}

// Records two soft lines along the right and bottom, just outside a frame that stands two pixels
// in. For a card ending at (199, 99) the frame is at 197 and 97, the inner line at 198 and 98, and
// the outer one at 199 and 99.
void TClCustomTabControl::RecordCardShadow(const TRect& Q) {
  if (FTabAreaOnly) return;
  const Integer L = Q.Left, T = Q.Top, R = Q.Right, B = Q.Bottom;
  RecordPoint(dcMove, {R - 1, T + 1});
  RecordPoint(dcSoft30, {R - 1, B - 1});
  RecordPoint(dcSoft30, {L, B - 1});
  RecordPoint(dcMove, {R - 1, T});
  RecordPoint(dcSoft15, {R, T});
  RecordPoint(dcSoft15, {R, B});
  RecordPoint(dcSoft15, {L, B});
  RecordPoint(dcSoft15, {L, B - 1});
}

void TClCustomTabControl::RecordCardFrame(Integer Row) {
  const TRect q = CardRect(Row);
  FDrawingList.push_back(dcPenColor);
  // Only the front card can have a gap, and only while the selected tab is in view. Cards of rows
  // behind, or of a strip scrolled away from the selection, get a frame without one.
  const bool gap = Row == 0 && FTabIndex >= 0 && FTabIndex < FTabs->Count() && TabInView(FTabIndex);
  if (!gap) {
    RecordClosedCardFrame(q);
    return;
  }
  // The frame opens where the selected tab stands on the card: G1 and G2 are the ends of its base.
  const std::vector<TPoint> shape = TabShapePoints(FTabIndex);
  // LineTo does not draw its end pixel. Going one pixel further makes the frame reach the tab's
  // edge: for a base starting at 10 the line to 11 ends with pixel 10.
  const TPoint G1 = StripToControl({shape.front().X + 1, shape.front().Y});
  const TPoint G2 = StripToControl(shape.back());
  if (RoundOrSquare(FTabStyle))
    RecordCardFrameUnderSquareTab(q, G1, G2);
  else
    RecordCardFrameUnderSlantedTab(q, G1, G2);
}

// When a shadow is cast, the frame is drawn two pixels in from the right and bottom, and on all
// four sides whatever FShowFullFrame says.
void TClCustomTabControl::RecordClosedCardFrame(const TRect& Q) {
  const Integer L = Q.Left, T = Q.Top, R = Q.Right, B = Q.Bottom;
  auto move = [&](TPoint p) { RecordPoint(dcMove, p); };
  auto line = [&](TPoint p) { RecordPoint(dcLine, p); };
  move({L, T});
  if (CardCastsShadow()) {
    line({R - 2, T});
    line({R - 2, B - 2});
    line({L, B - 2});
    line({L, T});
    RecordCardShadow(Q);
  } else {
    line({R, T});
    if (FShowFullFrame) {
      line({R, B});
      line({L, B});
      line({L, T});
    }
  }
}

// Walks round the card and lifts the pen between G1 and G2, so the selected tab stays joined to
// the page. End points such as L - 1 or R + 1 lie one pixel too far on purpose, because LineTo
// leaves out the last pixel.
void TClCustomTabControl::RecordCardFrameUnderSquareTab(const TRect& Q, TPoint G1, TPoint G2) {
  const Integer L = Q.Left, T = Q.Top, R = Q.Right, B = Q.Bottom;
  const TPoint C0{L, T}, C1{R, T}, C2{R, B}, C3{L, B};
  auto move = [&](TPoint p) { RecordPoint(dcMove, p); };
  auto line = [&](TPoint p) { RecordPoint(dcLine, p); };
  const bool full = FShowFullFrame;
  switch (FTabOrientation) {
    case toTop:
      if (CardCastsShadow()) {
        move({L, B - 2}); line(C0); line(G1); move(G2);
        line({R - 2, T}); line({R - 2, B - 2}); line({L - 1, B - 2});
        RecordCardShadow(Q);
      } else if (full) {
        move(C3); line(C0); line(G1); move(G2); line(C1); line(C2); line({L - 1, B});
      } else {
        move(C0); line(G1); move(G2); line({R + 1, T});
      }
      move(G2); line(G2); line({G2.X + 1, G2.Y});
      break;
    case toBottom:
      G1.X -= 1;
      G2.X -= 1;
      if (full) {
        move(C3); line(C0); line(C1); line(C2); line(G2); move(G1); line(C3);
      } else {
        move({R, B + 1}); line({G2.X, G2.Y + 1}); move({G1.X, G2.Y + 1}); line({L - 1, B + 1});
      }
      break;
    case toLeft:
      if (full) {
        // On the left the strip runs upwards in the standard sequence, so G1 is the lower end of
        // the gap: the line goes from the lower corner up to G1 and on from G2 to the top.
        move(C3); line(G1); move(G2); line(C0); line(C1); line(C2); line({L - 1, B});
      } else {
        move({L - 1, B}); line({G1.X - 1, G1.Y}); move({G2.X - 1, G2.Y}); line({L - 1, T});
      }
      break;
    case toRight:
      if (full) {
        move(C3); line(C0); line({R + 1, T}); move(C1); line(G1); move(G2); line(C2); line({L - 1, B});
      } else {
        move({R + 1, T}); line({G1.X + 1, G1.Y}); move({G2.X + 1, G2.Y}); line({R + 1, B + 1});
      }
      break;
  }
}

// The same walk with a gap, for the slanted and cut styles. Under a shadow it differs from the
// square variant: the sides away from the tabs are drawn only with FShowFullFrame, while the
// square one draws them regardless.
void TClCustomTabControl::RecordCardFrameUnderSlantedTab(const TRect& Q, TPoint G1, TPoint G2) {
  const Integer L = Q.Left, T = Q.Top, R = Q.Right, B = Q.Bottom;
  const TPoint C0{L, T}, C1{R, T}, C2{R, B}, C3{L, B};
  auto move = [&](TPoint p) { RecordPoint(dcMove, p); };
  auto line = [&](TPoint p) { RecordPoint(dcLine, p); };
  const bool full = FShowFullFrame;
  switch (FTabOrientation) {
    case toTop:
      if (CardCastsShadow()) {
        move(C0); line(G1); move(G2); line({R - 2, T});
        if (full) {
          line({R - 2, B - 2}); line({L, B - 2}); line({L, T - 1});
        }
        RecordCardShadow(Q);
      } else if (full) {
        move(C0); line(G1); move(G2); line(C1); line(C2); line(C3); line(C0);
      } else {
        move(C0); line(G1); move(G2); line({R + 1, T});
      }
      break;
    case toBottom:
      if (full) {
        move(C0); line(C1); line(C2); line({G2.X - 1, G2.Y}); move({G1.X - 1, G2.Y}); line(C3); line(C0);
      } else {
        move({R, B + 1}); line({G2.X - 1, G2.Y + 1}); move({G1.X - 1, G2.Y + 1}); line({L - 1, B + 1});
      }
      break;
    case toLeft:
      if (full) {
        move(C0); line(C1); line(C2); line(C3); line(G1); move(G2); line(C0);
      } else {
        move({L - 1, B}); line({G1.X - 1, G1.Y}); move({G2.X - 1, G2.Y}); line({L - 1, T - 1});
      }
      break;
    case toRight:
      if (full) {
        move(C0); line(C1); line(G1); move(G2); line(C2); line(C3); line(C0);
      } else {
        move({R + 1, T}); line({G1.X + 1, G1.Y}); move({G2.X + 1, G2.Y}); line({R + 1, B + 1});
      }
      break;
  }
}

// Looks through the list for a soft line before doing any work. Painting the parent is costly, and
// tab outlines hold no soft lines, so for them the result is null and nothing is painted.
std::unique_ptr<TBitmap> TClCustomTabControl::ShadowBackdrop() {
  for (std::size_t i = 0; i < FDrawingList.size();) {
    const Integer code = FDrawingList[i];
    if (code == dcSoft30 || code == dcSoft15) {
      // The shadow darkens what lies behind the control, not what the control painted.
      auto snapshot = std::make_unique<TBitmap>();
      snapshot->SetPixelFormat(pf32bit);
      snapshot->SetSize(Width(), Height());
      PaintParentBackground(this, snapshot->Canvas(), false);
      return snapshot;
    }
    // Steps over one entry with its operands; every code from dcMove on carries a point.
    i += code >= dcMove ? 3 : code == dcElement ? 3 : 1;
  }
  return nullptr;
}

// Carries out the recorded codes one by one. The position is tracked in "pen" as well as on the
// canvas, because soft lines are set pixel by pixel and do not move the canvas pen themselves.
void TClCustomTabControl::ReplayDrawingList() {
  TCanvas* c = FBuffer->Canvas();
  const std::unique_ptr<TBitmap> backdrop = ShadowBackdrop();
  TColor lineColour = ShiftColorLuminance(FFlatColor, FFlatColorAdjustment);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  TPoint pen = c->PenPos();
  for (std::size_t i = 0; i < FDrawingList.size();) {
    const Integer code = FDrawingList[i];
    switch (code) {
      case dcPenColor:
        c->Pen()->SetColor(lineColour);
        i += 1;
        break;
      case dcNothing: i += 1; break;
      case dcElement:
        lineColour = ShiftColorLuminance(FFlatColor, FFlatColorAdjustment);
        i += 3;
        break;
      case dcMove:
        pen = Point(FDrawingList[i + 1], FDrawingList[i + 2]);
        c->MoveTo(pen.X, pen.Y);
        i += 3;
        break;
      case dcLine:
        c->MoveTo(pen.X, pen.Y);
        pen = Point(FDrawingList[i + 1], FDrawingList[i + 2]);
        c->LineTo(pen.X, pen.Y);
        i += 3;
        break;
      case dcSoft30:
      case dcSoft15: {
        const TPoint to = Point(FDrawingList[i + 1], FDrawingList[i + 2]);
        DrawSoftLine(backdrop.get(), pen, to, code == dcSoft30 ? 30 : 15);
        pen = to;
        c->MoveTo(pen.X, pen.Y);
        i += 3;
        break;
      }
      default: i += 1; break;
    }
  }
}

// Handles horizontal and vertical lines and, unlike LineTo, draws both ends. Each pixel is mixed
// from the backdrop and not from the buffer, so a corner that two lines share is not darkened
// twice. Where the backdrop has no pixel, nothing is drawn.
void TClCustomTabControl::DrawSoftLine(TBitmap* Backdrop, TPoint From, TPoint To, Byte Weight) {
  TCanvas* c = FBuffer->Canvas();
  auto blend = [&](Integer x, Integer y) {
    const TColor behind = Backdrop ? Backdrop->PixelColor(x, y) : CLR_INVALID;
    if (behind == CLR_INVALID) return;
    c->SetPixel(x, y, MixColors(clBlack, behind, Weight));
  };
  if (To.X == From.X) {
    for (Integer y = std::min(From.Y, To.Y); y <= std::max(From.Y, To.Y); ++y) blend(From.X, y);
  } else {
    for (Integer x = std::min(From.X, To.X); x <= std::max(From.X, To.X); ++x) blend(x, From.Y);
  }
}

// ------------------------------------------------------------------------------ drag indicator

TRect TClCustomTabControl::DragIndicatorRect(Integer Target) const {
  // An index out of range gives an empty rectangle, which ToggleDragIndicator ignores. Otherwise
  // the mark stands at the near edge of a target that lies before the selected tab along the
  // strip, and at the far edge of any other, the selected tab included. In the reverse sequence
  // higher indexes lie further left, hence the opposite comparison.
  if (Target < 0 || Target >= FTabs->Count()) return Rect(0, 0, 0, 0);
  // Built along the strip as for top tabs, then turned with the tabs themselves.
  const TRect t = TabLogicalRect(Target);
  const bool beforeSelected =
      FTabIndex >= 0 && (FTabSequence == tsStandard ? Target < FTabIndex : Target > FTabIndex);
  const Integer half = FFixedDimension / 2;
  Integer x1, x2;
  if (beforeSelected) {
    x1 = t.Left - 8;
    x2 = t.Left + 7;
    // On a slanted edge the mark moves in by half the thickness, to the middle of the slant. With
    // Left = 100 and a thickness of 18, 92..107 becomes 101..116.
    if (FTabStyle == tsDoubleSlant || FTabStyle == tsBackSlant) x1 += half, x2 += half;
  } else {
    x1 = t.Right - 7;
    x2 = t.Right + 8;
    if (FTabStyle == tsSingleSlant || FTabStyle == tsDoubleSlant)
      x1 -= half, x2 -= half;
    else if (FTabStyle != tsBackSlant)
      x1 += 1, x2 += 1;
  }
  const TPoint a = StripToControl(Point(x1, t.Top - 2)), b = StripToControl(Point(x2, t.Top + 6));
  return OrderRectCorners(Rect(a.X, a.Y, b.X, b.Y));
}

// Works as a switch, so drawing and removing must use the same rectangle with the same colours and
// an unchanged picture below; otherwise traces remain.
void TClCustomTabControl::ToggleDragIndicator(const TRect& R) {
  // Drawn by inversion on the control's own surface (the platform draws no control over its
  // siblings), so drawing it twice restores the picture.
  const Integer w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (w <= 0 || h <= 0) return;
  // The mark as for top tabs: 16 along the strip, 8 across, the coloured part a triangle
  // pointing at the tab.
  constexpr Integer kLength = 16, kDepth = 8;
  TBitmap strip;
  strip.SetPixelFormat(pf32bit);
  strip.SetSize(kLength, kDepth);
  TCanvas* m = strip.Canvas();
  m->Brush()->SetStyle(bsSolid);
  // The copy combines the mark with the screen by exclusive or. Over a pixel of the parent's
  // colour P the value C xor P gives C again, so the mark appears in the chosen colour there and
  // in other shades elsewhere.
  m->Brush()->SetColor(XorColors(FDragIndicatorColor, Parent() ? Parent()->Color() : Color()));
  m->FillRect(Rect(0, 0, kLength, kDepth));
  m->Pen()->SetStyle(psClear);
  // Black is zero and leaves the screen unchanged under exclusive or. The two black triangles cut
  // the corners off the block, leaving a triangle that is widest at the top and points down.
  m->Brush()->SetColor(clBlack);
  m->Polygon(std::vector<TPoint>{{0, 0}, {8, 8}, {0, 8}});
  m->Polygon(std::vector<TPoint>{{7, 8}, {15, 0}, {15, 8}});
  // Turned the way the strip runs on the control.
  TBitmap mark;
  mark.SetPixelFormat(pf32bit);
  mark.SetSize(w, h);
  for (Integer v = 0; v < kDepth; ++v)
    for (Integer u = 0; u < kLength; ++u) {
      // Turns the mark pixel by pixel to match StripToControl: a left strip runs upwards, so u
      // counts from the bottom, and a right one has its outer edge on the right, so v counts from
      // there.
      Integer col = u, row = v;
      switch (FTabOrientation) {
        case toTop: break;
        case toBottom: row = kDepth - 1 - v; break;
        case toLeft: col = v, row = kLength - 1 - u; break;
        case toRight: col = kDepth - 1 - v, row = u; break;
      }
      // The rectangle is 15 long and the drawn mark 16, so the surplus line is dropped here.
      if (col < w && row < h) mark.Canvas()->SetPixel(col, row, strip.Canvas()->GetPixel(u, v));
    }
  TCanvas* c = Canvas();
  const TCopyMode saved = c->CopyMode();
  c->SetCopyMode(cmSrcInvert);
  c->CopyRect(R, mark.Canvas(), Rect(0, 0, w, h));
  c->SetCopyMode(saved);
}
