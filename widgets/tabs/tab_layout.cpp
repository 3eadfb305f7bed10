// Geometry of the tab control: measuring, sizing, rows, the tab area, cards, page rectangle,
// mapping from strip to control coordinates, scrolling, hit testing and the child buttons.
#include <algorithm>
#include <cstdlib>

#include "widgets/tabs/tab_buttons.h"
#include "widgets/tabs/tab_control.h"
#include "widgets/tabs/tab_draw.h"

namespace {

// The selected tab of these two styles grows by two pixels to the left, right and top in
// TabLogicalRect. The cap on tab lengths, the depth of the tab area and the scroll offset each
// make an allowance for that growth through this test.
bool RoundOrSquare(TClTabStyle S) { return S == tsRoundCorners || S == tsSquareCorners; }

// The caption line as measured: the first "&" is dropped (a doubled one counts once), except
// when it is the line's last character.
AnsiString StripAccelerator(const AnsiString& Line) {
  const std::size_t p = Line.find('&');
  if (p == AnsiString::npos || p + 1 >= Line.size()) return Line;
  return Line.substr(0, p) + Line.substr(p + 1);
}

// Breaks at "\r\n" and nowhere else; a lone carriage return or line feed stays inside its line.
// Empty text gives no lines at all, while text ending in a break gives a last empty line: "A\r\n"
// becomes "A" and "".
std::vector<AnsiString> SplitLines(const AnsiString& Text) {
  std::vector<AnsiString> lines;
  if (Text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = Text.find("\r\n", start);
    if (p == AnsiString::npos) {
      lines.push_back(Text.substr(start));
      break;
    }
    lines.push_back(Text.substr(start, p - start));
    start = p + 2;
  }
  return lines;
}

}  // namespace

// Returns the box around all caption lines, X across the screen and Y down it. Two lines of 30x12
// and 40x12 give {40, 24} when horizontal. For vertical text the extents are swapped first and the
// lines stand side by side, giving {24, 40}. Empty text returns before the font is selected, so
// each SelectTabFont here is matched by its RestoreTabFont.
TPoint TClCustomTabControl::MeasureCaption(const AnsiString& Text, bool Horizontal) {
  const std::vector<AnsiString> lines = SplitLines(Text);
  TPoint result{0, 0};
  if (lines.empty()) return result;
  TCanvas* c = FBuffer->Canvas();
  SelectTabFont(c);
  for (const AnsiString& line : lines) {
    TSize ext = c->TextExtent(StripAccelerator(line));
    Integer w = ext.cx, h = ext.cy;
    if (w < 0 || h < 0) w = h = 0;
    if (!Horizontal) std::swap(w, h);
    if (Horizontal) {
      result.X = std::max(result.X, w);
      result.Y += h;
    } else {
      result.X += w;
      result.Y = std::max(result.Y, h);
    }
  }
  RestoreTabFont(c);
  return result;
}

// Gives the smallest content a tab's thickness is worked out from, so that a strip of empty
// captions still has a usable depth. The font height is taken as an absolute value because a font
// may state its character height as a negative number. A dimension with a fixed size is left at
// zero, since MeasureTabs overrides it anyway.
TPoint TClCustomTabControl::MinimumContentSize() {
  const bool horizontal = FTextOrientation == orHorizontal;
  const bool savedBold = FTabFont->Style().Contains(fsBold);
  if (FBoldCurrentTab) FTabFont->SetStyle(FTabFont->Style() + TFontStyles{fsBold});
  const TPoint m = MeasureCaption(RoundOrSquare(FTabStyle) ? "AAA" : "A", horizontal);
  // Bold is taken off again only if it was put on here; a tab font that is bold by itself must
  // stay so.
  if (FBoldCurrentTab && !savedBold) FTabFont->SetStyle(FTabFont->Style() - TFontStyles{fsBold});
  const Integer fontHeight = std::abs(Font()->Height());
  TPoint result = horizontal ? TPoint{m.X, fontHeight} : TPoint{fontHeight, m.Y};
  if (FTabWidth != 0) result.X = 0;
  if (FTabHeight != 0) result.Y = 0;
  return result;
}

TPoint TClCustomTabControl::TabContentSize(Integer Index) {
  TClTabData* tab = FTabs->Items(Index);
  if (!tab->Visible) return {0, 0};
  TPoint image{0, 0};
  if (FImages && tab->ImageIndex != -1) image = {FImages->Width(), FImages->Height()};
  const bool savedBold = FTabFont->Style().Contains(fsBold);
  // With FBoldCurrentTab set, this tab is measured in bold whether or not it is selected. Its size
  // therefore does not change as the selection moves, and the strip need not shift.
  if (FBoldCurrentTab) FTabFont->SetStyle(FTabFont->Style() + TFontStyles{fsBold});
  const TPoint text = MeasureCaption(tab->Caption, FTextOrientation == orHorizontal);
  if (FBoldCurrentTab && !savedBold) FTabFont->SetStyle(FTabFont->Style() - TFontStyles{fsBold});
  TPoint r;
  switch (FImagePosition) {
    case ipLeft:
    case ipRight: r = {FImageMargin + image.X + text.X, std::max(image.Y, text.Y)}; break;
    case ipTop:
    case ipBottom: r = {std::max(image.X, text.X), FImageMargin + image.Y + text.Y}; break;
    case ipBack: r = {std::max(image.X, text.X), std::max(image.Y, text.Y)}; break;
    // A stretched image adds nothing to the size: the caption alone decides it.
    case ipStretch: r = text; break;
  }
  // The 20 pixels are the same ones LayOutTabContent takes from the active tab's caption, so the
  // two numbers must change together. They are reserved on tabs that are not active as well, which
  // keeps lengths independent of the selection, and only where the text runs along the strip.
  if (FShowCloseButtonOnActiveTab) {
    if (FTextOrientation == orHorizontal && !SideTabs()) r.X += 20;
    if (FTextOrientation == orVertical && SideTabs()) r.Y += 20;
  }
  return r;
}

// Turns content into the outer size of a tab: a border on all sides plus the length that slants or
// cut corners use up. The content functions in the painting code take the same amounts off again,
// so both sides must be changed together.
TPoint TClCustomTabControl::TabSizeForContent(TPoint Content) const {
  const Integer W = Content.X + 2, H = Content.Y + 2, C = FCutCornerSize, Th = FTabHeight;
  const bool side = SideTabs();
  const bool horizontalText = FTextOrientation == orHorizontal;
  switch (FTabStyle) {
    case tsSingleSlant:
    case tsBackSlant:
      // The slant is as long as the tab is thick, rounded down to an even number. Content {40, 12}
      // without a fixed height has W = 42 and H = 14, so the tab is 42 + 4 + 2 * (18 / 2) = 64
      // long and 18 thick.
      if (!side) return {W + 4 + 2 * ((H + 4) / 2) + Th / 2, H + 4};
      return {W + 4, H + 4 + 2 * ((W + 4) / 2) + Th / 2};
    case tsDoubleSlant:
      if (!side) return {W + 4 + 2 * H + Th, H + 4};
      return {W + 4, H + 4 + 2 * W + Th};
    case tsCutCorner:
      if (horizontalText) return side ? TPoint{W + C + 5, H + 8} : TPoint{2 * C + W + 6, H + 5};
      return side ? TPoint{W + 5, 2 * C + H + 6} : TPoint{W + 8, H + C + 5};
    case tsRoundCorners:
    case tsSquareCorners: return {W + 4, H + 4};
  }
  return {W, H};
}

// Says how far a tab reaches over its neighbour. PlaceTabs advances by length - overlap + 1, so an
// overlap of 1 makes two tabs share one edge line. Square tabs get that from FTabOverlap = 0, and
// slanted ones overlap by half or all of their thickness: 18 thick gives 9 or 18.
Integer TClCustomTabControl::TabOverlapFor(Integer Thickness) const {
  switch (FTabStyle) {
    case tsSingleSlant:
    case tsBackSlant: return Thickness / 2;
    case tsDoubleSlant: return Thickness;
    case tsCutCorner:
    case tsRoundCorners: return FTabOverlap;
    case tsSquareCorners: return FTabOverlap + 1;
  }
  return 0;
}

// The order matters. MeasureTabs sets FFixedDimension, from which the overlap and the button sizes
// follow; the row count must stand before the room and the depth of the tab area are worked out;
// and justifying moves rectangles that PlaceTabs has already set.
void TClCustomTabControl::ArrangeTabs() {
  std::vector<Integer> length = MeasureTabs();
  const Integer overlap = TabOverlapFor(FFixedDimension);
  SetRowCount(FMultiLine ? CountTabRows(length, overlap) : 1);

  // The room along the strip: what the rows' indents or the buttons beside a single row leave.
  Integer room = TabStripLength() - 2 * FMargin;
  if (FMultiLine) {
    room -= (FRowCount - 1) * FRowIndent;
  } else {
    if (FShowCloseButton) room -= ButtonLength() + 2;
    if (FShowMenuButton) room -= ButtonLength() + 2;
    // Space for the scroller is kept free even while it is not needed, so a single tab is never
    // longer than what remains beside it.
    room -= 2 * ButtonLength() + 2;
  }
  // The four pixels are the two that the selected tab gains at each end. The clamp that follows
  // ends at zero, so a control narrower than its buttons yields empty tabs and not negative
  // lengths.
  const Integer cap = RoundOrSquare(FTabStyle) ? room - 4 : room;
  for (Integer& len : length) len = std::max(0, std::min(len, cap));
  PlaceTabs(length, overlap, room);

  // Tabs are stretched to fill their rows only when their length is automatic; a length set by the
  // user of the control is kept.
  const bool automaticLength = SideTabs() ? FTabHeight == 0 : FTabWidth == 0;
  if (FAlignTabs && FMultiLine && automaticLength) JustifyTabRows();
}

// Works in two passes, because the common thickness must be known before a length can be found.
// Besides returning the lengths it sets FFixedDimension, which is zero when no tab is visible.
// Hidden tabs keep the length 0, so the indexes of the result match those of FTabs.
std::vector<Integer> TClCustomTabControl::MeasureTabs() {
  const Integer count = FTabs->Count();
  const bool side = SideTabs();
  std::vector<TPoint> content(std::size_t(count), TPoint{0, 0});
  TPoint common{0, 0};
  for (Integer i = 0; i < count; ++i) {
    if (!FTabs->Items(i)->Visible) continue;
    content[std::size_t(i)] = TabContentSize(i);
    common.X = std::max(common.X, content[std::size_t(i)].X);
    common.Y = std::max(common.Y, content[std::size_t(i)].Y);
  }
  // Thickness: the largest tab across the strip, or the size set for every tab.
  const TPoint minimum = MinimumContentSize();
  TPoint largest{0, 0};
  bool any = false;
  for (Integer i = 0; i < count; ++i) {
    if (!FTabs->Items(i)->Visible) continue;
    any = true;
    TPoint c = content[std::size_t(i)];
    c.X = std::max(c.X, minimum.X);
    c.Y = std::max(c.Y, minimum.Y);
    const TPoint size = TabSizeForContent(c);
    largest.X = std::max(largest.X, size.X);
    largest.Y = std::max(largest.Y, size.Y);
  }
  if (FTabWidth > 0) largest.X = FTabWidth;
  if (FTabHeight > 0) largest.Y = FTabHeight;
  FFixedDimension = any ? (side ? largest.X : largest.Y) : 0;

  // Each tab's length along the strip, its content set in the common thickness.
  std::vector<Integer> length(std::size_t(count), 0);
  for (Integer i = 0; i < count; ++i) {
    if (!FTabs->Items(i)->Visible) continue;
    // Slants use up length in proportion to thickness, so a low content must be raised to the
    // common one first. With double slants and content heights 12 and 16, both tabs add 2 * 18 for
    // their slants; left alone, the lower one would add 2 * 14 and its slant would not fit the
    // strip.
    TPoint c = content[std::size_t(i)];
    if (side)
      c.X = common.X;
    else
      c.Y = common.Y;
    TPoint size = TabSizeForContent(c);
    if (FTabWidth > 0) size.X = FTabWidth;
    if (FTabHeight > 0) size.Y = FTabHeight;
    length[std::size_t(i)] = side ? size.Y : size.X;
  }
  return length;
}

// Tries out the placing with one row, then with one more each time it fails, because every extra
// row takes FRowIndent from the length of all. Strip 100, margin 0, indent 10, overlap 1 and three
// tabs of 45: the third tab misses at 135 in the first try; with length 90 two tabs no longer fit,
// as 90 < 90 is false; the third try with length 80 gives three rows.
Integer TClCustomTabControl::CountTabRows(const std::vector<Integer>& Length, Integer Overlap) const {
  const Integer count = FTabs->Count();
  const Integer lastVisible = LastVisibleTab();
  Integer rows = 1;
  Integer guess = 1;
  Integer L = TabStripLength() - 2 * FMargin;
  bool restart = true;
  // Each restart adds a row; more rows than tabs can never be needed.
  while (restart && guess <= count + 1) {
    restart = false;
    Integer x = FMargin, row = 1;
    bool rowHasTab = false;
    for (Integer i = 0; i < count && !restart; ++i) {
      if (!FTabs->Items(i)->Visible) continue;
      const Integer len = Length[std::size_t(i)];
      if (x + len < L) {
        x += len - Overlap + 1;
        rowHasTab = true;
        continue;
      }
      if (row < guess) {
        ++row;
        x = FMargin;
        rowHasTab = false;
        if (x + len < L) {
          x += len - Overlap + 1;
          rowHasTab = true;
        } else {
          // Too long even alone: it gets this row to itself.
          rowHasTab = true;
          // With x at the limit no further tab passes the test x + len < L, so the next one has to
          // open a new row.
          x = L;
        }
      } else if (rowHasTab || i != lastVisible) {
        // The condition spares a sole visible tab that is too long: it has no neighbours to part
        // from, and another row would only shorten the strip.
        ++guess;
        L -= FRowIndent;
        restart = true;
      }
    }
    rows = row;
  }
  return rows;
}

// Fills in the rectangles in strip coordinates, as if the tabs stood on top: x runs along the
// strip and the larger y lies nearer the card. Row 0 stands at the card and later rows go up by
// the thickness less FRowOverlap. Row indents and scrolling are left out here; TabLogicalRect and
// StripToControl add them.
void TClCustomTabControl::PlaceTabs(const std::vector<Integer>& Length, Integer Overlap, Integer Room) {
  const Integer count = FTabs->Count();
  const Integer fd = FFixedDimension;
  Integer y = TabAreaDepth() - fd, row = 0;
  if (FTabSequence == tsStandard) {
    Integer x = FMargin;
    for (Integer i = 0; i < count; ++i) {
      TClTabData* tab = FTabs->Items(i);
      if (!tab->Visible) continue;
      const Integer len = Length[std::size_t(i)];
      // The test x != FMargin lets an overlong tab stay where it is when it is the first of its
      // row. Without it such a tab would leave an empty row behind.
      if (FMultiLine && x + len >= Room && x != FMargin) {
        x = FMargin;
        y -= fd - FRowOverlap;
        ++row;
      }
      tab->TabRect = Rect(x, y, x + len, y + fd);
      tab->Row = row;
      x += len - Overlap + 1;
    }
    return;
  }
  // Reversed tabs are laid from the far end backwards, then shifted into view.
  Integer e = -FMargin;
  for (Integer i = 0; i < count; ++i) {
    TClTabData* tab = FTabs->Items(i);
    if (!tab->Visible) continue;
    const Integer len = Length[std::size_t(i)];
    if (FMultiLine && e - len <= -Room && e != -FMargin) {
      e = -FMargin;
      y -= fd - FRowOverlap;
      ++row;
    }
    // With margin 2, overlap 1 and lengths 30 and 40, the first tab lies at -32..-2 and the second
    // at -72..-32. The shift of 72 turns them into 40..70 and 0..40, so the first tab ends up at
    // the far right.
    tab->TabRect = Rect(e - len, y, e, y + fd);
    tab->Row = row;
    e = e - len + Overlap - 1;
  }
  const Integer shift = FMultiLine ? Width() : std::abs(e);
  for (Integer i = 0; i < count; ++i) {
    TClTabData* tab = FTabs->Items(i);
    if (tab->Visible) OffsetRect(tab->TabRect, shift, 0);
  }
}

// Widens the tabs of each row until the row fills the strip. The members are collected in index
// order, so front and back are the row's two ends, and which of them is on the left depends on
// FTabSequence.
void TClCustomTabControl::JustifyTabRows() {
  const Integer count = FTabs->Count();
  for (Integer r = 0; r < FRowCount; ++r) {
    std::vector<TClTabData*> members;
    for (Integer i = 0; i < count; ++i)
      if (FTabs->Items(i)->Visible && FTabs->Items(i)->Row == r) members.push_back(FTabs->Items(i));
    if (members.empty()) continue;
    const Integer span = FTabSequence == tsStandard ? members.back()->TabRect.Right - members.front()->TabRect.Left
                                                    : members.front()->TabRect.Right - members.back()->TabRect.Left;
    Integer F = TabStripLength() - 2 * FMargin - (FRowCount - 1) * FRowIndent - span;
    if (RoundOrSquare(FTabStyle)) F += 4;
    if (F <= 0) continue;
    // The free length is shared out among the row's tabs, the first ones getting the remainder.
    const Integer n = Integer(members.size());
    Integer s = 0;
    for (Integer k = 0; k < n; ++k) {
      // Ten free pixels among three tabs are shared as 4, 3 and 3. In the standard sequence the
      // left edges then move by 0, 4 and 7 and the right edges by 4, 7 and 10, which leaves the
      // overlap between neighbours as it was.
      const Integer g = F / n + (k < F % n ? 1 : 0);
      TRect& rr = members[std::size_t(k)]->TabRect;
      if (FTabSequence == tsStandard) {
        rr.Left += s;
        rr.Right += s + g;
      } else {
        rr.Right -= s;
        rr.Left -= s + g;
      }
      s += g;
    }
  }
}

// Turns the rows round so that the row of the given tab becomes row 0, next to the card. Rows keep
// their cyclic order, and the tabs keep their place along the strip; only Row, Top and Bottom
// change.
void TClCustomTabControl::BringRowToFront(Integer Tab) {
  if (!FMultiLine || Tab < 0 || Tab >= FTabs->Count()) return;
  Integer m = 0;
  for (Integer i = 0; i < FTabs->Count(); ++i)
    if (FTabs->Items(i)->Visible) m = std::max(m, FTabs->Items(i)->Row);
  const Integer r = FTabs->Items(Tab)->Row;
  if (m == 0 || r == 0) return;
  // The y values of each row slot, from the first visible tab standing in it.
  std::vector<std::pair<Integer, Integer>> slot(std::size_t(m + 1), {0, 0});
  std::vector<bool> seen(std::size_t(m + 1), false);
  for (Integer i = 0; i < FTabs->Count(); ++i) {
    TClTabData* t = FTabs->Items(i);
    if (!t->Visible || t->Row < 0 || t->Row > m || seen[std::size_t(t->Row)]) continue;
    seen[std::size_t(t->Row)] = true;
    slot[std::size_t(t->Row)] = {t->TabRect.Top, t->TabRect.Bottom};
  }
  for (Integer i = 0; i < FTabs->Count(); ++i) {
    TClTabData* t = FTabs->Items(i);
    if (!t->Visible) continue;
    // With three rows (m = 2) and r = 1, row 1 becomes 0, row 2 becomes 1 and row 0 becomes 2.
    t->Row = (t->Row + m - r + 1) % (m + 1);
    t->TabRect.Top = slot[std::size_t(t->Row)].first;
    t->TabRect.Bottom = slot[std::size_t(t->Row)].second;
  }
}

// Right and Bottom name the last pixel itself, as line drawing needs it. Code that fills an area
// from this rectangle has to add one to both.
TRect TClCustomTabControl::DrawingBounds() const { return Rect(0, 0, Width() - 1, Height() - 1); }

// Without a card the strip takes the whole control. Otherwise each further row adds its thickness
// less the overlap: square tabs 20 thick in two rows with FRowOverlap 2 need 3 + 20 + 18 = 41. The
// extra 3 leave space for the selected tab to rise.
Integer TClCustomTabControl::TabAreaDepth() const {
  if (!FCardVisible) return SideTabs() ? Width() - 1 : Height() - 1;
  const Integer G = RoundOrSquare(FTabStyle) ? 3 : 0;
  return G + FFixedDimension + (FFixedDimension - FRowOverlap) * (FRowCount - 1);
}

TRect TClCustomTabControl::TabAreaRect() const {
  const Integer W = Width() - 1, H = Height() - 1, D = TabAreaDepth();
  switch (FTabOrientation) {
    // Two pixels at the right are given up to the card's shadow, so that the strip ends where the
    // card's frame does.
    case toTop: return Rect(0, 0, (FTabSequence == tsStandard && FShowShadow) ? W - 2 : W, D);
    case toBottom: return Rect(0, H - D, W, H);
    case toLeft: return Rect(0, 0, D, H);
    case toRight: return Rect(W - D, 0, W, H);
  }
  return Rect(0, 0, W, D);
}

Integer TClCustomTabControl::TabStripLength() const {
  const TRect a = TabAreaRect();
  return SideTabs() ? a.Bottom - a.Top : a.Right - a.Left;
}

// Each row has its own card, shifted so that the ones behind show past the ones in front. For a
// 200x100 control with top tabs, depth 41, step 18, indent 10 and two rows, card 0 is (0, 41, 189,
// 99) and card 1 is (10, 23, 199, 81); 23 is also where the tabs of row 1 end.
TRect TClCustomTabControl::CardRect(Integer Row) const {
  const TRect b = DrawingBounds();
  if (FTabs->Count() == 0 && FCardVisible) return b;
  const Integer step = FFixedDimension - FRowOverlap;
  const Integer O = TabAreaDepth() - Row * step, S = Row * step, N = Row * FRowIndent,
                F = (FRowCount - Row - 1) * FRowIndent;
  const bool std = FTabSequence == tsStandard;
  TRect r;
  switch (FTabOrientation) {
    case toTop:
      r = std ? Rect(b.Left + N, b.Top + O, b.Right - F, b.Bottom - S) : Rect(b.Left + F, b.Top + O, b.Right - N, b.Bottom - S);
      break;
    case toBottom:
      r = std ? Rect(b.Left + N, b.Top + S, b.Right - F, b.Bottom - O) : Rect(b.Left + F, b.Top + S, b.Right - N, b.Bottom - O);
      break;
    case toLeft:
      r = std ? Rect(b.Left + O, b.Top + F, b.Right - S, b.Bottom - N) : Rect(b.Left + O, b.Top + N, b.Right - S, b.Bottom - F);
      break;
    case toRight:
      r = std ? Rect(b.Left + S, b.Top + N, b.Right - O, b.Bottom - F) : Rect(b.Left + S, b.Top + F, b.Right - O, b.Bottom - N);
      break;
  }
  // A control too small for its tabs would turn the card inside out; the zero rectangle tells
  // PaintCard to draw nothing.
  if (r.Left > r.Right || r.Top > r.Bottom) return Rect(0, 0, 0, 0);
  if (!FCardVisible) {
    // The frame falls outside the control on the three sides away from the tabs.
    if (FTabOrientation != toRight) r.Right = b.Right + 3;
    if (FTabOrientation != toLeft) r.Left = b.Left - 3;
    if (FTabOrientation != toBottom) r.Bottom = b.Bottom + 3;
    if (FTabOrientation != toTop) r.Top = b.Top - 3;
  }
  return r;
}

// Turns the card, whose edges are inclusive, into the page's area, whose right and bottom are
// exclusive. Under a full frame card (0, 41, 189, 99) becomes (1, 42, 189, 99), which already
// leaves out the frame's right and bottom lines; a side without a line gets one pixel more
// instead.
TRect TClCustomTabControl::PageRect() const {
  // A pixel outside the control, so that pages are placed where they cannot be seen.
  if (!FCardVisible) return Rect(-2, -2, -1, -1);
  TRect r = CardRect(0);
  if (FShowCardFrame && FShowFullFrame) {
    r.Left += 1;
    r.Top += 1;
    if (FTabOrientation == toTop && FTabSequence == tsStandard && FShowShadow) {
      r.Right -= 2;
      r.Bottom -= 2;
    }
  } else if (FShowCardFrame) {
    if (FTabOrientation == toTop) r.Top += 1;
    r.Right += 1;
    r.Bottom += 1;
  } else {
    if (!FShowFullFrame) {
      if (FTabOrientation == toLeft) r.Left -= 1;
      if (FTabOrientation == toBottom) r.Bottom += 1;
      if (FTabOrientation == toRight) r.Right += 1;
    }
    r.Right += 1;
    r.Bottom += 1;
  }
  return r;
}

// The strip position that StripToControl maps to the start of the strip, or to its right end in
// reverse. A first shown tab with Left = 100, margin 2 and square corners gives 96 and so appears
// at 4, with two pixels free for its growth.
Integer TClCustomTabControl::ScrollOffset() const {
  if (FFirstShownTab < 0 || FFirstShownTab >= FTabs->Count()) return 0;
  const Integer G = RoundOrSquare(FTabStyle) ? 2 : 0;
  const TRect& r = FTabs->Items(FFirstShownTab)->TabRect;
  return FTabSequence == tsStandard ? r.Left - G - FMargin : G + FMargin + r.Right;
}

// The rectangle used for drawing and for the drag mark, still in strip coordinates. TabInView and
// ScrollOffset work on the stored TabRect instead, so neither the indent nor the selection affects
// scrolling.
TRect TClCustomTabControl::TabLogicalRect(Integer Index) const {
  const TClTabData* tab = FTabs->Items(Index);
  TRect r = tab->TabRect;
  OffsetRect(r, FTabSequence == tsStandard ? tab->Row * FRowIndent : -tab->Row * FRowIndent, 0);
  if (RoundOrSquare(FTabStyle) && Index == FTabIndex) {
    r.Left -= 2;
    r.Right += 2;
    r.Top -= 2;
  }
  return r;
}

// The one place where the strip is turned to its side of the control; the base of a tab always
// comes to lie towards the card. In the standard sequence a strip on the left runs upwards and one
// on the right downwards. With a left area of (0, 0, 41, 99) and no scrolling, strip point (10,
// 21) becomes (21, 89).
TPoint TClCustomTabControl::StripToControl(TPoint P) const {
  const TRect a = TabAreaRect();
  const Integer s = ScrollOffset();
  const bool std = FTabSequence == tsStandard;
  switch (FTabOrientation) {
    case toTop: return std ? Point(P.X - s + a.Left, P.Y + a.Top) : Point(a.Right - (s - P.X), P.Y + a.Top);
    case toBottom: return std ? Point(P.X - s + a.Left, a.Bottom - P.Y) : Point(a.Right - (s - P.X), a.Bottom - P.Y);
    case toLeft: return std ? Point(P.Y + a.Left, a.Bottom - (P.X - s)) : Point(P.Y + a.Left, a.Top + (s - P.X));
    case toRight: return std ? Point(a.Right - P.Y, P.X - s + a.Top) : Point(a.Right - P.Y, a.Bottom - (s - P.X));
  }
  return P;
}

// Gives the tab in control coordinates, unlike the field of the same name in the tab's data.
// Turning can exchange the corners, hence the reordering.
TRect TClCustomTabControl::TabRect(Integer Index) const {
  const TRect l = TabLogicalRect(Index);
  const TPoint a = StripToControl(l.TopLeft()), b = StripToControl(l.BottomRight());
  return OrderRectCorners(Rect(a.X, a.Y, b.X, b.Y));
}

// A tab counts as in view only when it fits whole between the scroll offset and the buttons; a
// partly hidden one is neither painted nor hit. With strip 200, buttons of 18, margin 2 and
// neither close nor menu button, 160 pixels remain, so a tab ending at 165 is out.
bool TClCustomTabControl::TabInView(Integer Index) const {
  if (Index < 0 || Index >= FTabs->Count() || !FTabs->Items(Index)->Visible) return false;
  if (!FScrollNeeded) return true;
  Integer V = TabStripLength() - 2 * const_cast<TClCustomTabControl*>(this)->ButtonLength() - 2 * FMargin;
  if (FShowCloseButton) V -= const_cast<TClCustomTabControl*>(this)->ButtonLength() + 2;
  if (FShowMenuButton) V -= const_cast<TClCustomTabControl*>(this)->ButtonLength() + 2;
  const Integer s = ScrollOffset();
  const TRect& r = FTabs->Items(Index)->TabRect;
  if (FTabSequence == tsStandard) return r.Left >= s && r.Right - s <= V;
  return s >= r.Right && s - r.Left <= V;
}

// Compares the rightmost tab with the strip, which is the last visible one in the standard
// sequence and the first in reverse. It reads the placed rectangles, so the tabs must have been
// arranged before.
void TClCustomTabControl::UpdateScrollNeeded() {
  const Integer first = FirstVisibleTab(), last = LastVisibleTab();
  if (FMultiLine || first < 0) {
    FScrollNeeded = false;
    return;
  }
  Integer A = TabStripLength() - 2 * FMargin;
  if (FShowCloseButton) A -= ButtonLength() + 2;
  if (FShowMenuButton) A -= ButtonLength() + 2;
  FScrollNeeded = (FTabSequence == tsStandard && A < FTabs->Items(last)->TabRect.Right) ||
                  (FTabSequence == tsReverse && A < FTabs->Items(first)->TabRect.Right);
}

// Moves the first shown tab by one, passing over those that TabInView rejects, such as hidden
// ones. Each step also moves the scroll offset, because that follows FFirstShownTab. It stops once
// the last (or first) visible tab is in view, and if no tab qualifies the old position is
// restored.
void TClCustomTabControl::ScrollTabs(bool Forward) {
  const Integer count = FTabs->Count();
  const Integer old = FFirstShownTab;
  if (Forward) {
    const Integer last = LastVisibleTab();
    if (FFirstShownTab < count - 1 && last >= 0 && !TabInView(last)) {
      do {
        ++FFirstShownTab;
      } while (FFirstShownTab < count && !TabInView(FFirstShownTab));
      if (FFirstShownTab >= count)
        FFirstShownTab = old;
      else
        RepaintTabs();
    }
  } else {
    const Integer first = FirstVisibleTab();
    if (FFirstShownTab > 0 && first >= 0 && !TabInView(first)) {
      do {
        --FFirstShownTab;
      } while (FFirstShownTab >= 0 && !TabInView(FFirstShownTab));
      if (FFirstShownTab < 0)
        FFirstShownTab = old;
      else
        RepaintTabs();
    }
  }
  // The close button is a control of its own and does not vanish with its tab, so it is hidden
  // here when the tab scrolls out.
  if (FShowCloseButtonOnActiveTab && FActiveTabCloseButton && FTabIndex >= 0)
    FActiveTabCloseButton->SetVisible(TabInView(FTabIndex));
  if (OnScrolledTabs) OnScrolledTabs(this);
}

// The selected tab is asked first because it is painted over its neighbours. The rectangle test
// comes before the region test, which is needed because slanted tabs overlap and a point can lie
// in two rectangles but outside one of the shapes.
Integer TClCustomTabControl::TabAtPos(Integer X, Integer Y) {
  const Integer count = FTabs->Count();
  if (count == 0 || FFirstShownTab < 0) return -1;
  auto hit = [&](Integer i) {
    if (!TabInView(i)) return false;
    const TRect r = TabRect(i);
    if (!PtInRect(r, Point(X, Y))) return false;
    const TRegion* region = TabRegion(i, r);
    return region && region->PtInRegion(X, Y);
  };
  if (FTabIndex >= 0 && FTabIndex < count && hit(FTabIndex)) return FTabIndex;
  for (Integer k = 0; k < count; ++k) {
    const Integer i = (FFirstShownTab + k) % count;
    if (i != FTabIndex && hit(i)) return i;
  }
  return -1;
}

Integer TClCustomTabControl::ButtonLength() {
  TCanvas* c = FBuffer->Canvas();
  SelectTabFont(c);
  const Integer textHeight = c->TextHeight("A");
  RestoreTabFont(c);
  Integer h = textHeight + (FTextOrientation == orVertical ? 2 : 4);
  const bool fixed = SideTabs() ? (FTextOrientation == orVertical && FTabWidth > 0)
                                : (FTextOrientation == orHorizontal && FTabHeight > 0);
  if (fixed) h = std::max(h, FFixedDimension - 2);
  return h;
}

// The size across the strip. With FFixedDimension 24 and a text size of 18, a fixed height of 24
// gives 22, while an automatic height keeps 18; the minimum in the second case stops the button
// from standing out beyond the tabs.
Integer TClCustomTabControl::ButtonBreadth() {
  TCanvas* c = FBuffer->Canvas();
  SelectTabFont(c);
  const Integer textHeight = c->TextHeight("A");
  RestoreTabFont(c);
  const Integer h = textHeight + (FTextOrientation == orVertical ? 2 : 4);
  const bool roomy = SideTabs() ? (FTextOrientation == orVertical && h <= FTabWidth)
                                : (FTextOrientation == orHorizontal && h <= FTabHeight);
  return roomy ? std::max(h, FFixedDimension - 2) : std::min(h, FFixedDimension - 2);
}

namespace {

enum class ButtonKind { Close, Menu, Scroller };

}  // namespace

// Buttons stand at the end the tabs run towards, the close button outermost, then the menu button,
// then the scroller. The last two arguments are the lengths those first two take, gap included. A
// standard strip on the left runs upwards, so its end, and with it the buttons, is at the top.
static TPoint ButtonPosition(TClCustomTabControl* T, ButtonKind Kind, Integer w, Integer h, Integer c, Integer n) {
  const TRect a = T->TabAreaRect();
  const Integer M = T->Margin();
  const Integer k = T->ShowShadow() ? -1 : 1;
  const Integer extra = Kind == ButtonKind::Close ? 0 : Kind == ButtonKind::Menu ? c : c + n;
  if (T->TabSequence() == tsStandard) {
    switch (T->TabOrientation()) {
      case toTop: return Point(a.Right + k - w - M - extra, a.Bottom - h - 2);
      case toBottom: return Point(a.Right - w - M + 1 - extra, a.Top + 2);
      case toLeft: return Point(a.Right - w - 2, a.Top + M + extra);
      case toRight: return Point(a.Left + 2, a.Bottom - h - M + 1 - extra);
    }
  } else {
    switch (T->TabOrientation()) {
      case toTop: return Point(a.Left + M + extra, a.Bottom - h - 2);
      case toBottom: return Point(a.Left + M + extra, a.Top + 2);
      case toLeft: return Point(a.Right - w - 2, a.Bottom - h - M + 1 - extra);
      case toRight: return Point(a.Left + 2, a.Top + M + extra);
    }
  }
  return Point(0, 0);
}

void TClCustomTabControl::PositionCloseButton() {
  if (!FCloseButton || !FShowCloseButton) return;
  const bool none = FTabs->Count() == 0;
  // Without tabs the button shrinks to nothing. On side tabs the two measures change places, since
  // the strip then runs vertically.
  const Integer along = none ? 0 : ButtonLength(), across = none ? 0 : ButtonBreadth();
  const Integer w = SideTabs() ? across : along, h = SideTabs() ? along : across;
  const TPoint p = ButtonPosition(this, ButtonKind::Close, w, h, 0, 0);
  FCloseButton->SetBounds(p.X, p.Y, w, h);
  FCloseButton->SetVisible(true);
}

void TClCustomTabControl::PositionMenuButton() {
  if (!FMenuButton || !FShowMenuButton) return;
  const bool none = FTabs->Count() == 0;
  const Integer along = none ? 0 : ButtonLength(), across = none ? 0 : ButtonBreadth();
  const Integer w = SideTabs() ? across : along, h = SideTabs() ? along : across;
  const Integer c = FShowCloseButton ? (none ? 0 : ButtonLength()) + 2 : 0;
  const TPoint p = ButtonPosition(this, ButtonKind::Menu, w, h, c, 0);
  FMenuButton->SetBounds(p.X, p.Y, w, h);
  FMenuButton->SetVisible(true);
}

void TClCustomTabControl::PositionScroller() {
  if (!FScrollNeeded) {
    // An unneeded scroller is moved just beyond the upper left corner, keeping its size for the
    // next use.
    if (FScroller) FScroller->SetBounds(-FScroller->Width() - 1, -FScroller->Height() - 1, FScroller->Width(),
                                        FScroller->Height());
    return;
  }
  if (!FScroller) {
    FScroller = new TClTabScroller(this, this);
    FScroller->SetParent(this);
    FScroller->SetFrameColor(ShiftColorLuminance(FFlatColor, FFlatColorAdjustment));
    FScroller->OnUpRightClick = [this](TObject*) {
      // On the right side a standard strip runs downwards, so "up" has to go back there and
      // forward everywhere else. The reverse sequence turns both answers round.
      ScrollTabs(FTabSequence == tsStandard ? FTabOrientation != toRight : FTabOrientation == toRight);
    };
    FScroller->OnDownLeftClick = [this](TObject*) {
      ScrollTabs(FTabSequence == tsStandard ? FTabOrientation == toRight : FTabOrientation != toRight);
    };
  }
  FScroller->SetOrientation(SideTabs() ? orVertical : orHorizontal);
  const Integer along = 2 * ButtonLength() - 1, across = ButtonBreadth();
  const Integer w = SideTabs() ? across : along, h = SideTabs() ? along : across;
  const bool none = FTabs->Count() == 0;
  const Integer c = FShowCloseButton ? (none ? 0 : ButtonLength()) + 2 : 0;
  const Integer n = FShowMenuButton ? (none ? 0 : ButtonLength()) + 2 : 0;
  const TPoint p = ButtonPosition(this, ButtonKind::Scroller, w, h, c, n);
  FScroller->SetBounds(p.X, p.Y, w, h);
}
