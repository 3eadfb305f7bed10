// The three output pages of the main window: their fields, defaults and limits, and the small
// handlers that keep the fields usable.
#include "app/main_window.h"

#include "app/transform_dialogs.h"
#include "media/components/decoder.h"
#include "platform/rtl/flag_guard.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/sysutils.h"

namespace {

// The code the backspace key delivers to a key-press handler. DigitsOnlyKeyPress has to let it
// through, or typed digits could not be deleted.
constexpr char VK_BACKSPACE_CHAR = 8;

// Each page method makes a local builder around the form. It holds nothing but the owner pointer,
// so its methods are const and a throwaway copy is enough. Controls are constructed with Owner and
// shown inside Parent, two separate roles: the form owns them all, while the parent is the sheet
// or group they sit in.
struct TPageBuilder {
  TComponent* Owner;

  // Bounds are left, top, width and height, relative to Parent. The top is spelled T_ because T is
  // already the control type in this template.
  template <class T>
  T* Make(TWinControl* Parent, const AnsiString& Name, Integer L, Integer T_, Integer W, Integer H) const {
    T* c = new T(Owner);
    c->SetName(Name);
    c->SetParent(Parent);
    c->SetBounds(L, T_, W, H);
    return c;
  }
  TGroupBox* Group(TWinControl* Parent, const AnsiString& Name, const AnsiString& Caption, Integer L, Integer T_,
                   Integer W, Integer H) const {
    TGroupBox* g = Make<TGroupBox>(Parent, Name, L, T_, W, H);
    g->SetCaption(Caption);
    return g;
  }
  TRadioButton* Radio(TWinControl* Parent, const AnsiString& Name, const AnsiString& Caption, Integer L, Integer T_,
                      Integer W, bool Checked = false) const {
    TRadioButton* r = Make<TRadioButton>(Parent, Name, L, T_, W, 20);
    r->SetCaption(Caption);
    r->SetChecked(Checked);
    return r;
  }
  TCheckBox* Check(TWinControl* Parent, const AnsiString& Name, const AnsiString& Caption, Integer L, Integer T_,
                   Integer W, bool Checked, bool Enabled = true) const {
    TCheckBox* c = Make<TCheckBox>(Parent, Name, L, T_, W, 20);
    c->SetCaption(Caption);
    c->SetChecked(Checked);
    c->SetEnabled(Enabled);
    return c;
  }
  // Disabled unless the caller asks otherwise, because these fields belong to a radio button that
  // is not the default choice. The click handlers enable them later.
  TEdit* Edit(TWinControl* Parent, const AnsiString& Name, const AnsiString& Text, Integer L, Integer T_, Integer W,
              Integer MaxLength, bool Enabled = false) const {
    TEdit* e = Make<TEdit>(Parent, Name, L, T_, W, 22);
    e->SetText(Text);
    e->SetMaxLength(MaxLength);
    e->SetEnabled(Enabled);
    return e;
  }
  TSpinEdit* Spin(TWinControl* Parent, const AnsiString& Name, Integer Min, Integer Max, Integer Value, Integer L,
                  Integer T_, Integer W, Integer MaxLength) const {
    TSpinEdit* s = Make<TSpinEdit>(Parent, Name, L, T_, W, 22);
    // The limits go in before the value, so the value is set against its own range and not against
    // whatever range the control was created with.
    s->SetMinValue(Min);
    s->SetMaxValue(Max);
    s->SetValue(Value);
    s->SetMaxLength(MaxLength);
    // There is no parameter for this: every spin field starts disabled and waits for the click
    // handler of its radio button or check box.
    s->SetEnabled(false);
    return s;
  }
  // Labels are built without Make because they get no name; captions such as "Frames" occur more
  // than once. The width is fixed at 40, so a caller with longer text, or with a neighbour close
  // by, sets its own width afterwards.
  TLabel* Label(TWinControl* Parent, const AnsiString& Caption, Integer L, Integer T_) const {
    TLabel* l = new TLabel(Owner);
    l->SetParent(Parent);
    l->SetBounds(L, T_, 40, 16);
    // The page's own colour shows through beside the text.
    l->SetTransparent(true);
    l->SetCaption(Caption);
    return l;
  }
  // "Original" and "Change To" stand in several groups of a page: a screen reader hears the
  // group's title with them.
  static void NameAfterGroup(TGroupBox* Group, TRadioButton* Original, TRadioButton* Change, TSpinEdit* Spin) {
    // Reads the captions, so it must run after the group and both buttons have theirs. In the
    // "Sound Volume" group the buttons become "Sound Volume: Original" and "Sound Volume: Change
    // To", while the visible captions stay short.
    Original->SetAccessibleName(Group->Caption() + ": " + Original->Caption());
    Change->SetAccessibleName(Group->Caption() + ": " + Change->Caption());
    // Copies the name set on the line above, so the order of the two matters. The number field is
    // then announced with the choice it belongs to.
    Spin->SetAccessibleName(Change->AccessibleName());
  }
  TButton* Button(TWinControl* Parent, const AnsiString& Name, const AnsiString& Caption, Integer L, Integer T_,
                  Integer W, bool Enabled = true) const {
    TButton* b = Make<TButton>(Parent, Name, L, T_, W, 26);
    b->SetCaption(Caption);
    b->SetEnabled(Enabled);
    return b;
  }
};

}  // namespace

// Needs imagesheet to exist. The Extract group is built by its own method, and the handlers come
// last because binding them dereferences the controls of both.
void Tmain::CreateImagesPage() {
  const TPageBuilder b{this};
  TWinControl* page = imagesheet;

  group_imageformat = b.Group(page, "group_imageformat", "Image Format", 710, 150, 174, 54);
  cb_imageformats = b.Make<TComboBox>(group_imageformat, "cb_imageformats", 10, 20, 138, 24);
  // A drop-down list accepts only a pick from its items and no free typing, so the combo boxes
  // need neither a key filter nor an exit handler.
  cb_imageformats->SetStyle(csDropDownList);
  cb_imageformats->SetDropDownCount(100);

  CreateExtractGroup();

  group_framesize = b.Group(page, "group_framesize", "Frame Size", 428, 4, 276, 142);
  TWinControl* g = group_framesize;
  radio_originalframesize = b.Radio(g, "radio_originalframesize", "Original", 10, 18, 120, true);
  radio_originalframesize->SetAccessibleName("Frame Size: Original");
  radio_customframesize = b.Radio(g, "radio_customframesize", "Custom", 10, 42, 78);
  // Five characters are just enough for the upper limit, 10000. The starting 2 is only the lower
  // limit; clicking Original replaces it with the size of the loaded video.
  EdCustomWidth = b.Spin(g, "EdCustomWidth", 2, 10000, 2, 90, 41, 70, 5);
  // The label is narrowed from 40 to 12 so that it ends at 166 + 12 = 178, before the height field
  // at 182. At the default width it would reach 206 and overlap that field.
  b.Label(g, "X", 166, 44)->SetWidth(12);
  EdCustomHeight = b.Spin(g, "EdCustomHeight", 2, 10000, 2, 182, 41, 70, 5);
  // The "X" between the two sizes is no name for either of them.
  EdCustomWidth->SetAccessibleName("Custom width");
  EdCustomHeight->SetAccessibleName("Custom height");
  // Ticked but disabled: the lock is already on when Custom is chosen. The proportion code looks
  // at the tick and not at the enabled state.
  cb_proportion = b.Check(g, "cb_proportion", "Proportion", 20, 66, 200, true, false);
  cb_pad = b.Check(g, "cb_pad", "Add padding to fit customize frame size", 20, 88, 252, true, false);
  radio_crop = b.Radio(g, "radio_crop", "Crop Frame", 10, 114, 96);
  bt_setcrop = b.Button(g, "bt_setcrop", "Set Cropping Area", 110, 111, 144, false);
  bt_setcrop->OnClick = [this](TObject* S) { bt_setcropClick(S); };

  group_imagetransform = b.Group(page, "group_imagetransform", "Image Transform", 428, 150, 276, 58);
  Button3 = b.Button(group_imagetransform, "Button3", "Set Transform Effects", 10, 22, 180);

  group_imagename = b.Group(page, "group_imagename", "Image Name", 710, 4, 174, 142);
  g = group_imagename;
  radio_asvideoname = b.Radio(g, "radio_asvideoname", "As Same as Video File", 10, 18, 156, true);
  // Enabled from the start because naming after the video is the default, while its number field
  // stays disabled until the box is ticked.
  ck_maxlength = b.Check(g, "ck_maxlength", "Maximum Length", 8, 42, 122, false);
  ed_maxlength = b.Spin(g, "ed_maxlength", 2, 100, 5, 130, 41, 40, 3);
  radio_asstring = b.Radio(g, "radio_asstring", "As This String", 10, 66, 150);
  edit_namestring = b.Edit(g, "edit_namestring", "", 26, 90, 140, 50);

  ch_isopenfolder = b.Check(page, "ch_isopenfolder", "Open Output Folder after Extracting", 428, 208, 300, false);

  // Handlers are bound once the defaults are in place, so that setting them ran no handler.
  BindImagesPageHandlers();
}

// Builds seven extraction modes as radio buttons in one group, so choosing one clears the others.
// The multiple-frames box at the bottom is a check box and combines with whichever mode is chosen.
void Tmain::CreateExtractGroup() {
  const TPageBuilder b{this};
  group_extract = b.Group(imagesheet, "group_extract", "Extract", 6, 4, 416, 200);
  TWinControl* g = group_extract;
  // Rows are 22 apart: row(0) is 18 and row(7) is 172, so the last 20-high box ends at 192, inside
  // the group's 200. Fields are 22 high and start one pixel above the row, labels are 16 high and
  // start two below it, which centres all three on the same line.
  auto row = [](int i) { return 18 + 22 * i; };
  radio_allframes = b.Radio(g, "radio_allframes", "All Frames", 10, row(0), 150, true);
  radio_everyseconds = b.Radio(g, "radio_everyseconds", "Every", 10, row(1), 70);
  // This default, like those of the other three count fields, is repeated in the field's exit
  // handler. Change both together, or leaving an empty field will bring back the old number.
  edit_everyseconds = b.Edit(g, "edit_everyseconds", "1", 84, row(1) - 1, 60, 5);
  b.Label(g, "Seconds", 150, row(1) + 2);
  radio_fps = b.Radio(g, "radio_fps", "Frame Per Second (FPS)", 10, row(2), 190);
  cb_framerate = b.Make<TComboBox>(g, "cb_framerate", 204, row(2) - 1, 70, 22);
  cb_framerate->SetStyle(csDropDownList);
  cb_framerate->SetDropDownCount(40);
  // Make leaves the enabled state alone, so the combo box has to be disabled by hand to match the
  // other mode fields while All Frames is chosen.
  cb_framerate->SetEnabled(false);
  radio_everyframes = b.Radio(g, "radio_everyframes", "Every", 10, row(3), 70);
  edit_everyframes = b.Edit(g, "edit_everyframes", "50", 84, row(3) - 1, 60, 5);
  b.Label(g, "Frames", 150, row(3) + 2);
  // Both rows begin with "Every": the word after the field tells them apart.
  for (TWinControl* c : std::initializer_list<TWinControl*>{radio_everyseconds, edit_everyseconds})
    c->SetAccessibleName("Every Seconds");
  for (TWinControl* c : std::initializer_list<TWinControl*>{radio_everyframes, edit_everyframes})
    c->SetAccessibleName("Every Frames");
  radio_total = b.Radio(g, "radio_total", "Total", 10, row(4), 70);
  edit_imageamount = b.Edit(g, "edit_imageamount", "10", 84, row(4) - 1, 60, 5);
  b.Label(g, "Frames", 150, row(4) + 2);
  radio_scene = b.Radio(g, "radio_scene", "Frames by Scene Change", 10, row(5), 190);
  se_scenechange = b.Spin(g, "se_scenechange", 1, 100, 10, 204, row(5) - 1, 60, 2);
  b.Label(g, "%", 268, row(5) + 2);
  radio_express = b.Radio(g, "radio_express", "Express Total", 10, row(6), 112);
  edit_express = b.Edit(g, "edit_express", "10", 126, row(6) - 1, 60, 5);
  // Widened to 210 for the long text; it ends at 192 + 210 = 402, still inside the 416-wide group.
  b.Label(g, "Frames (Special for big video file)", 192, row(6) + 2)->SetWidth(210);
  ck_tile = b.Check(g, "ck_tile", "Multiple Frames Image", 10, row(7), 180, false);
  b.Label(g, "Lines", 196, row(7) + 2);
  se_lines = b.Spin(g, "se_lines", 1, 15, 2, 236, row(7) - 1, 50, 2);
  b.Label(g, "Columns", 296, row(7) + 2)->SetWidth(56);
  se_columns = b.Spin(g, "se_columns", 1, 15, 3, 356, row(7) - 1, 50, 2);
}

// Call it once, after both the page and its Extract group are built, since each control is
// dereferenced here. The handlers capture the form by pointer, so the form has to outlive any
// event of these controls.
void Tmain::BindImagesPageHandlers() {
  radio_allframes->OnClick = [this](TObject* S) { radio_allframesClick(S); };
  radio_everyseconds->OnClick = [this](TObject* S) { radio_everysecondsClick(S); };
  radio_fps->OnClick = [this](TObject* S) { radio_fpsClick(S); };
  radio_everyframes->OnClick = [this](TObject* S) { radio_everyframesClick(S); };
  radio_total->OnClick = [this](TObject* S) { radio_totalClick(S); };
  radio_scene->OnClick = [this](TObject* S) { radio_sceneClick(S); };
  radio_express->OnClick = [this](TObject* S) { radio_expressClick(S); };
  ck_tile->OnClick = [this](TObject* S) { ck_tileClick(S); };
  ck_maxlength->OnClick = [this](TObject* S) { ck_maxlengthClick(S); };
  radio_asvideoname->OnClick = [this](TObject* S) { radio_asvideonameClick(S); };
  radio_asstring->OnClick = [this](TObject* S) { radio_asstringClick(S); };
  radio_originalframesize->OnClick = [this](TObject* S) { radio_originalframesizeClick(S); };
  radio_customframesize->OnClick = [this](TObject* S) { radio_customframesizeClick(S); };
  radio_crop->OnClick = [this](TObject* S) { radio_cropClick(S); };
  cb_proportion->OnClick = [this](TObject* S) { cb_proportionClick(S); };
  // Each size field reports its changes so that the other can follow in proportion. The two
  // handlers suspend each other through flags while they write.
  EdCustomWidth->OnChange = [this](TObject* S) { EdCustomWidthChange(S); };
  EdCustomHeight->OnChange = [this](TObject* S) { EdCustomHeightChange(S); };

  edit_imageamount->OnKeyPress = [this](TObject* S, char& K) { edit_imageamountKyPress(S, K); };
  // The list type is spelled out because spin fields and plain edits are mixed; a bare braced list
  // of different pointer types would not compile.
  for (TWinControl* field : std::initializer_list<TWinControl*>{se_scenechange, se_lines, se_columns, edit_everyframes,
                                                                edit_everyseconds, edit_express, EdCustomWidth,
                                                                EdCustomHeight, ed_maxlength}) {
    field->OnKeyPress = [this](TObject* S, char& K) { DigitsOnlyKeyPress(S, K); };
  }
  // Plain edits have no limits of their own, so each gets an exit handler that knows its default.
  // The spin fields below share one, which works from the sender.
  edit_imageamount->OnExit = [this](TObject* S) { edit_imageamountExit(S); };
  edit_everyframes->OnExit = [this](TObject* S) { edit_everyframesExit(S); };
  edit_everyseconds->OnExit = [this](TObject* S) { edit_everysecondsExit(S); };
  edit_express->OnExit = [this](TObject* S) { edit_expressExit(S); };
  for (TWinControl* spin : std::initializer_list<TWinControl*>{se_scenechange, se_lines, se_columns, EdCustomWidth,
                                                               EdCustomHeight, ed_maxlength}) {
    spin->OnExit = [this](TObject* S) { SpinFieldExit(S); };
  }
}

// Volume and tempo are separate groups, so their radio buttons exclude each other only within a
// group. Both percentages run from 20 to 800 and start at 100, and three characters cover that
// range.
void Tmain::CreateAudioPage() {
  const TPageBuilder b{this};
  TWinControl* page = audiosheet;
  TGroupBox* volume = b.Group(page, "group_volume", "Sound Volume", 6, 4, 300, 80);
  radio_originalvolume = b.Radio(volume, "radio_originalvolume", "Original", 10, 20, 120, true);
  radio_changevolume = b.Radio(volume, "radio_changevolume", "Change To", 10, 46, 92);
  spin_volume = b.Spin(volume, "spin_volume", 20, 800, 100, 104, 45, 64, 3);
  b.Label(volume, "%", 172, 48);
  b.NameAfterGroup(volume, radio_originalvolume, radio_changevolume, spin_volume);
  TGroupBox* tempo = b.Group(page, "group_tempo", "Sound Tempo", 314, 4, 300, 80);
  radio_originaltempo = b.Radio(tempo, "radio_originaltempo", "Original", 10, 20, 120, true);
  radio_changetempo = b.Radio(tempo, "radio_changetempo", "Change To", 10, 46, 92);
  spin_tempo = b.Spin(tempo, "spin_tempo", 20, 800, 100, 104, 45, 64, 3);
  b.Label(tempo, "%", 172, 48);
  b.NameAfterGroup(tempo, radio_originaltempo, radio_changetempo, spin_tempo);

  radio_originalvolume->OnClick = [this](TObject* S) { radio_originalvolumeClick(S); };
  radio_changevolume->OnClick = [this](TObject* S) { radio_changevolumeClick(S); };
  radio_originaltempo->OnClick = [this](TObject* S) { radio_originaltempoClick(S); };
  radio_changetempo->OnClick = [this](TObject* S) { radio_changetempoClick(S); };
  for (TSpinEdit* spin : {spin_volume, spin_tempo}) {
    spin->OnKeyPress = [this](TObject* S, char& K) { DigitsOnlyKeyPress(S, K); };
    spin->OnExit = [this](TObject* S) { SpinFieldExit(S); };
  }
}

// The frame size group repeats the one on the images page, but with its own controls, so the
// choices on one page do not touch the other. As there, the handlers are bound after the defaults.
void Tmain::CreateVideoPage() {
  const TPageBuilder b{this};
  TWinControl* page = videosheet;
  TGroupBox* g = b.Group(page, "group_framesize2", "Frame Size", 6, 4, 276, 142);
  radio_originalframesize2 = b.Radio(g, "radio_originalframesize2", "Original", 10, 18, 120, true);
  radio_originalframesize2->SetAccessibleName("Frame Size: Original");
  radio_customframesize2 = b.Radio(g, "radio_customframesize2", "Custom", 10, 42, 78);
  EdCustomWidth2 = b.Spin(g, "EdCustomWidth2", 2, 10000, 2, 90, 41, 70, 5);
  b.Label(g, "X", 166, 44)->SetWidth(12);
  EdCustomHeight2 = b.Spin(g, "EdCustomHeight2", 2, 10000, 2, 182, 41, 70, 5);
  EdCustomWidth2->SetAccessibleName("Custom width");
  EdCustomHeight2->SetAccessibleName("Custom height");
  cb_proportion2 = b.Check(g, "cb_proportion2", "Proportion", 20, 66, 200, true, false);
  cb_pad2 = b.Check(g, "cb_pad2", "Add padding to fit customize frame size", 20, 88, 252, true, false);
  radio_crop2 = b.Radio(g, "radio_crop2", "Crop Frame", 10, 114, 96);
  bt_setcrop2 = b.Button(g, "bt_setcrop2", "Set Cropping Area", 110, 111, 144, false);
  bt_setcrop2->OnClick = [this](TObject* S) { bt_setcrop2Click(S); };

  // Builds one Original / Change To group and hands the controls back through references to
  // pointers, which is how the form's members get filled. The stem completes the control names:
  // "volume2" gives radio_originalvolume2, radio_changevolume2 and spin_volume2.
  auto percentRow = [&](const AnsiString& GroupName, const AnsiString& Caption, Integer L, Integer T_,
                        const AnsiString& Stem, TRadioButton*& Original, TRadioButton*& Change, TSpinEdit*& Spin) {
    TGroupBox* box = b.Group(page, GroupName, Caption, L, T_, 210, 74);
    Original = b.Radio(box, "radio_original" + Stem, "Original", 10, 18, 120, true);
    Change = b.Radio(box, "radio_change" + Stem, "Change To", 10, 44, 92);
    Spin = b.Spin(box, "spin_" + Stem, 20, 800, 100, 104, 43, 64, 3);
    b.Label(box, "%", 172, 46);
    b.NameAfterGroup(box, Original, Change, Spin);
  };
  percentRow("group_volume2", "Sound Volume", 288, 4, "volume2", radio_originalvolume2, radio_changevolume2, spin_volume2);
  // The upper group ends at 4 + 74 = 78, so 82 leaves a gap of 4. A taller group in percentRow
  // means moving this one too.
  percentRow("group_tempo2", "Sound Tempo", 288, 82, "tempo2", radio_originaltempo2, radio_changetempo2, spin_tempo2);
  percentRow("group_motion", "Image Motion", 504, 4, "motion", radio_originalmotion, radio_changemotion, spin_motion);
  TGroupBox* transform = b.Group(page, "group_imagetransform2", "Image Transform", 504, 82, 210, 58);
  Button1 = b.Button(transform, "Button1", "Set Transform Effects", 10, 22, 180);

  radio_originalframesize2->OnClick = [this](TObject* S) { radio_originalframesize2Click(S); };
  radio_customframesize2->OnClick = [this](TObject* S) { radio_customframesize2Click(S); };
  radio_crop2->OnClick = [this](TObject* S) { radio_crop2Click(S); };
  cb_proportion2->OnClick = [this](TObject* S) { cb_proportion2Click(S); };
  EdCustomWidth2->OnChange = [this](TObject* S) { EdCustomWidth2Change(S); };
  EdCustomHeight2->OnChange = [this](TObject* S) { EdCustomHeight2Change(S); };
  radio_originalvolume2->OnClick = [this](TObject* S) { radio_originalvolume2Click(S); };
  radio_changevolume2->OnClick = [this](TObject* S) { radio_changevolume2Click(S); };
  radio_originaltempo2->OnClick = [this](TObject* S) { radio_originaltempo2Click(S); };
  radio_changetempo2->OnClick = [this](TObject* S) { radio_changetempo2Click(S); };
  radio_originalmotion->OnClick = [this](TObject* S) { radio_originalmotionClick(S); };
  radio_changemotion->OnClick = [this](TObject* S) { radio_changemotionClick(S); };
  for (TSpinEdit* spin : {EdCustomWidth2, EdCustomHeight2, spin_volume2, spin_tempo2, spin_motion}) {
    spin->OnKeyPress = [this](TObject* S, char& K) { DigitsOnlyKeyPress(S, K); };
    spin->OnExit = [this](TObject* S) { SpinFieldExit(S); };
  }
}

// --- which field each choice enables ---

void Tmain::SelectExtractMode(TWinControl* Field) {
  // Enables the one field that matches and disables the rest in the same pass, so no earlier
  // choice leaves its field open. A null Field matches none and disables all six, which is what
  // All Frames needs. The field of a new mode has to be added to this list.
  for (TWinControl* f : std::initializer_list<TWinControl*>{edit_everyseconds, cb_framerate, edit_everyframes,
                                                            edit_imageamount, se_scenechange, edit_express}) {
    f->SetEnabled(f == Field);
  }
}

void Tmain::radio_allframesClick(TObject*) { SelectExtractMode(nullptr); }
void Tmain::radio_everysecondsClick(TObject*) { SelectExtractMode(edit_everyseconds); }
void Tmain::radio_fpsClick(TObject*) { SelectExtractMode(cb_framerate); }
void Tmain::radio_everyframesClick(TObject*) { SelectExtractMode(edit_everyframes); }
void Tmain::radio_totalClick(TObject*) { SelectExtractMode(edit_imageamount); }
void Tmain::radio_sceneClick(TObject*) { SelectExtractMode(se_scenechange); }
void Tmain::radio_expressClick(TObject*) { SelectExtractMode(edit_express); }

// Lines and columns follow this box alone and are not in the list of SelectExtractMode, so
// changing the extraction mode leaves them as they are.
void Tmain::ck_tileClick(TObject*) {
  se_lines->SetEnabled(ck_tile->Checked());
  se_columns->SetEnabled(ck_tile->Checked());
}

void Tmain::ck_maxlengthClick(TObject*) { ed_maxlength->SetEnabled(ck_maxlength->Checked()); }

void Tmain::radio_asvideonameClick(TObject*) {
  ck_maxlength->SetEnabled(true);
  // The number field depends on the tick as well as on the radio button. With the box ticked,
  // going to "As This String" and back enables the field again; unticked, it stays disabled.
  ed_maxlength->SetEnabled(ck_maxlength->Checked());
  edit_namestring->SetEnabled(false);
}

void Tmain::radio_asstringClick(TObject*) {
  // The box is only disabled and keeps its tick, which radio_asvideonameClick reads when the user
  // switches back.
  ck_maxlength->SetEnabled(false);
  ed_maxlength->SetEnabled(false);
  edit_namestring->SetEnabled(true);
}

namespace {
// Shared by both pages, which pass in their own controls. Custom opens the sizes and their two
// options, Cropping opens the crop button, and with both false everything is disabled. Callers
// never set both. The contents of the fields are untouched.
void EnableFrameSizeFields(TSpinEdit* W, TSpinEdit* H, TCheckBox* Proportion, TCheckBox* Pad, TButton* Crop,
                           bool Custom, bool Cropping) {
  W->SetEnabled(Custom);
  H->SetEnabled(Custom);
  Proportion->SetEnabled(Custom);
  Pad->SetEnabled(Custom);
  Crop->SetEnabled(Cropping);
}
}  // namespace

void Tmain::radio_originalframesizeClick(TObject*) {
  EnableFrameSizeFields(EdCustomWidth, EdCustomHeight, cb_proportion, cb_pad, bt_setcrop, false, false);
  Integer w = 0, h = 0;
  // Returning to Original also puts the real size into the disabled fields, so a later switch to
  // Custom starts from it. If the first assignment runs the proportion lock, the result agrees:
  // for a 1920 x 1080 video the width 1920 gives the height 1080. With no video loaded the fields
  // keep their numbers.
  if (LoadedVideoSize(w, h)) {
    EdCustomWidth->SetValue(w);
    EdCustomHeight->SetValue(h);
  }
}
void Tmain::radio_customframesizeClick(TObject*) {
  EnableFrameSizeFields(EdCustomWidth, EdCustomHeight, cb_proportion, cb_pad, bt_setcrop, true, false);
}
void Tmain::radio_cropClick(TObject*) {
  EnableFrameSizeFields(EdCustomWidth, EdCustomHeight, cb_proportion, cb_pad, bt_setcrop, false, true);
}
// Only the enabled states change here; unlike on the images page, the size fields are not refilled
// from the video.
void Tmain::radio_originalframesize2Click(TObject*) {
  EnableFrameSizeFields(EdCustomWidth2, EdCustomHeight2, cb_proportion2, cb_pad2, bt_setcrop2, false, false);
}
void Tmain::radio_customframesize2Click(TObject*) {
  EnableFrameSizeFields(EdCustomWidth2, EdCustomHeight2, cb_proportion2, cb_pad2, bt_setcrop2, true, false);
}
void Tmain::radio_crop2Click(TObject*) {
  EnableFrameSizeFields(EdCustomWidth2, EdCustomHeight2, cb_proportion2, cb_pad2, bt_setcrop2, false, true);
}

void Tmain::radio_originalvolumeClick(TObject*) { spin_volume->SetEnabled(false); }
void Tmain::radio_changevolumeClick(TObject*) { spin_volume->SetEnabled(true); }
void Tmain::radio_originaltempoClick(TObject*) { spin_tempo->SetEnabled(false); }
void Tmain::radio_changetempoClick(TObject*) { spin_tempo->SetEnabled(true); }
void Tmain::radio_originalvolume2Click(TObject*) { spin_volume2->SetEnabled(false); }
void Tmain::radio_changevolume2Click(TObject*) { spin_volume2->SetEnabled(true); }
void Tmain::radio_originaltempo2Click(TObject*) { spin_tempo2->SetEnabled(false); }
void Tmain::radio_changetempo2Click(TObject*) { spin_tempo2->SetEnabled(true); }
void Tmain::radio_originalmotionClick(TObject*) { spin_motion->SetEnabled(false); }
void Tmain::radio_changemotionClick(TObject*) { spin_motion->SetEnabled(true); }

// --- the proportion lock of the custom frame size ---

bool Tmain::LoadedVideoSize(Integer& Width, Integer& Height) const {
  TFFDecoder* decoder = FFtoimageDecoder();
  // The null test comes first, so the decoder is asked only when there is one. A false result
  // means there is no size to use, and callers must check it before they divide by either number.
  return decoder && decoder->ShownVideoSize(Width, Height);
}

// Source is the field that was just changed and Target the one to recompute. WidthChanged tells
// which of them is the width and so which way round the ratio goes.
void Tmain::ProportionFollow(TSpinEdit* Source, TSpinEdit* Target, TCheckBox* Lock, bool WidthChanged) {
  if (!Lock->Checked()) return;
  Integer sw = 0, sh = 0;
  // Before a video is loaded there are no proportions to keep.
  if (!LoadedVideoSize(sw, sh)) return;
  Integer typed = 0;
  // This runs while the user is still typing, so an empty or half-written number is normal. It
  // leaves the other field alone and raises no error.
  if (!TryStrToInt(Source->Text(), typed)) return;
  // The cast forces a floating division; in integers 1080 / 1920 would be 0. With a 1920 x 1080
  // video, typing the width 1280 gives 1280 * 0.5625 = 720, and typing the height 720 gives 1280.
  const double ratio = WidthChanged ? double(sh) / sw : double(sw) / sh;
  const Int64 other = SafeRound<Int64>(typed * ratio);
  Target->SetText(IntToStr(other));
  // Beyond the limit the two sizes can no longer match the video, so the target is capped and the
  // lock released. For a 1080 x 1920 video the width 9000 asks for the height 16000, which becomes
  // 10000. If unticking runs the click handler, ProportionChecked finds the lock off and
  // recomputes nothing.
  if (other > Target->MaxValue()) {
    Target->SetValue(Target->MaxValue());
    Lock->SetChecked(false);
  }
}

void Tmain::EdCustomWidthChange(TObject*) {
  if (FSuspendWidthChange) return;
  // While the height is being written its own change handler returns at once. Otherwise the
  // rounded height would be turned back into a width over the user's typing: with 1920 x 1080, a
  // typed 3 gives 1.69, rounded to 2, and 2 gives back 3.56, rounded to 4.
  FlagGuard hold(FSuspendHeightChange);
  ProportionFollow(EdCustomWidth, EdCustomHeight, cb_proportion, true);
}

void Tmain::EdCustomHeightChange(TObject*) {
  if (FSuspendHeightChange) return;
  // The mirror image of the width handler: it holds the flag that the width handler tests, never
  // its own.
  FlagGuard hold(FSuspendWidthChange);
  ProportionFollow(EdCustomHeight, EdCustomWidth, cb_proportion, false);
}

void Tmain::EdCustomWidth2Change(TObject*) {
  if (FSuspendWidth2Change) return;
  // The video page has its own pair of flags, so an update on one page does not silence the fields
  // of the other.
  FlagGuard hold(FSuspendHeight2Change);
  ProportionFollow(EdCustomWidth2, EdCustomHeight2, cb_proportion2, true);
}

void Tmain::EdCustomHeight2Change(TObject*) {
  if (FSuspendHeight2Change) return;
  FlagGuard hold(FSuspendWidth2Change);
  ProportionFollow(EdCustomHeight2, EdCustomWidth2, cb_proportion2, false);
}

// Runs when the lock is clicked, where neither field has just been edited, so the width leads and
// the height is recomputed from it.
void Tmain::ProportionChecked(TSpinEdit* Width, TSpinEdit* Height, TCheckBox* Lock) {
  Integer sw = 0, sh = 0;
  if (Lock->Checked() && LoadedVideoSize(sw, sh)) {
    // A width that is not a number is reported by the application's handler.
    const Integer w = StrToInt(Width->Text());
    // The cast on the first factor carries the whole expression in floating point: 1280 * 1080 /
    // 1920 gives 720 with nothing cut off by integer division.
    Height->SetText(IntToStr(SafeRound<Int64>(double(w) * sh / sw)));
  }
  // Applies whether the lock is ticked or not, so a height above the limit is brought down to it
  // in either case.
  if (Height->Value() > Height->MaxValue()) Height->SetValue(Height->MaxValue());
}

void Tmain::cb_proportionClick(TObject*) { ProportionChecked(EdCustomWidth, EdCustomHeight, cb_proportion); }
void Tmain::cb_proportion2Click(TObject*) { ProportionChecked(EdCustomWidth2, EdCustomHeight2, cb_proportion2); }

// --- key filters and the values put back on leaving a field ---

void Tmain::DigitsOnlyKeyPress(TObject*, char& Key) {
  // Setting the key to 0 discards the character. The minus sign, the decimal separator and control
  // characters other than backspace are refused as well, so only whole numbers can be typed. An
  // emptied field is still possible and is dealt with on leaving it.
  if ((Key < '0' || Key > '9') && Key != VK_BACKSPACE_CHAR) Key = 0;
}

void Tmain::RestoreCountDefault(TEdit* Field, const char* Default) {
  double value = 0;
  // Empty text, text that is no number, and zero in any spelling such as "000" are replaced by the
  // default. Any other number stays exactly as typed, so "007" is not rewritten.
  if (!TryStrToFloat(Field->Text(), value) || value == 0) Field->SetText(Default);
}

void Tmain::edit_imageamountExit(TObject*) { RestoreCountDefault(edit_imageamount, "10"); }
void Tmain::edit_everyframesExit(TObject*) { RestoreCountDefault(edit_everyframes, "50"); }
void Tmain::edit_everysecondsExit(TObject*) { RestoreCountDefault(edit_everyseconds, "1"); }
void Tmain::edit_expressExit(TObject*) { RestoreCountDefault(edit_express, "10"); }

void Tmain::SpinFieldExit(TObject* Sender) {
  // The handler is shared, so the field is taken from the sender; a sender that is no spin edit is
  // ignored.
  auto* spin = dynamic_cast<TSpinEdit*>(Sender);
  if (!spin) return;
  // The text is rewritten from the number the control reads out of it, so the display and the
  // value agree once the field is left.
  spin->SetText(IntToStr(spin->Value()));
  spin->SetValue(spin->Value());
}

// The call returns only when the dialog is closed, and its result is not used. The two buttons
// open separate dialog objects, and each must exist before its button can be clicked.
void Tmain::Button3Click(TObject*) { effects->ShowModal(); }
void Tmain::Button1Click(TObject*) { effects2->ShowModal(); }
