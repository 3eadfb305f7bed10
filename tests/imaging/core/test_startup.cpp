// The library's start-up and shutdown order, their nesting, and the word table lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_dialog_texts.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_language.h"
#include "imaging/core/ie_startup.h"
#include "platform/rtl/strings.h"

namespace {

// One log shared by the trace callback and the two recording functions, so that their relative
// order can be compared as a single list.
std::vector<std::string> gEvents;

void RecordInit() { gEvents.push_back("init wia"); }
void RecordFinal() { gEvents.push_back("final wia"); }

// Follows the nesting count through two starts and two stops, comparing the full event log, and
// then starts again from a complete stop. It needs the library to be stopped on entry, so other
// tests must balance their IEInitialize calls.
TEST(IEStartup, StepsRunOnceInOrderAndStopInReverse) {
  ASSERT_FALSE(IELibraryStarted());
  // Registered before the first start so that the hooks run along with the WIA step.
  IERegisterStartupStep(iessWia, RecordInit, RecordFinal);
  gEvents.clear();
  // The lambda captures nothing and writes to the global log, prefixing each step name with + for
  // starting and - for stopping.
  IEStartupTrace = [](TIEStartupStep step, bool starting) {
    gEvents.push_back(std::string(starting ? "+" : "-") + IEStartupStepName(step));
  };
  // Odd values set on purpose. The checks after the last stop expect 21, 71 and 8, then 0 and -1,
  // so the start and stop have to replace what was here.
  IEGrayWeights = TIEGrayWeights{1, 2, 3};
  IEDialogsBackground = 2;
  IEMemoryThresholdOverride = 4096;

  IEFinalize();  // not started: nothing happens
  EXPECT_TRUE(gEvents.empty());
  IEInitialize();
  // A nested start adds no events; it has to be matched by a stop of its own before the library
  // really shuts down.
  IEInitialize();
  EXPECT_EQ(IEStartupSentinel(), "STATICINIT");
  // A copy taken while two starts are open. The first IEFinalize must leave the log equal to it,
  // and the second one runs the steps backwards.
  std::vector<std::string> started = gEvents;
  IEFinalize();
  EXPECT_EQ(gEvents, started) << "the inner shutdown must not stop anything";
  IEFinalize();
  EXPECT_EQ(IEStartupSentinel(), "");
  // One stop too many must do nothing; any event it added would break the comparison with the
  // expected list.
  IEFinalize();

  const std::vector<std::string> order = {"anti-aliased drawing", "definitions", "utilities", "JPEG 2000",
                                          "vector objects", "file I/O", "processing", "view", "CCITT",
                                          "text control", "WIA", "preset images"};
  // The trace line comes before the step's own function, both when starting and when stopping.
  // With 12 names and one hooked step, that makes 13 events each way and 26 in all.
  std::vector<std::string> expected;
  for (const std::string& name : order) {
    expected.push_back("+" + name);
    if (name == "WIA") expected.push_back("init wia");
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    expected.push_back("-" + *it);
    if (*it == "WIA") expected.push_back("final wia");
  }
  EXPECT_EQ(gEvents, expected);
  EXPECT_EQ(IEGrayWeights.Red, 21);
  EXPECT_EQ(IEGrayWeights.Green, 71);
  EXPECT_EQ(IEGrayWeights.Blue, 8);
  EXPECT_EQ(IEDialogsBackground, 0);
  EXPECT_EQ(IEMemoryThresholdOverride, -1);
  // The three values fit 64 x (1 - cos(pi x i / 255)): 0 at the start, about 64.39 at index 128,
  // and 128 at the end. They are read after the stop, so the table outlives it.
  EXPECT_EQ(IECosineTable[0], 0);
  EXPECT_EQ(IECosineTable[255], 128);
  EXPECT_EQ(IECosineTable[128], 64);  // cos(128 pi / 255) is just below 0

  // After a full stop everything starts again: anti-aliased drawing too, allowed once more and
  // with no loads counted from before the stop.
  IEGDIPLoadLibrary();
  IEGDIPAllowed = false;
  gEvents.clear();
  IEInitialize();
  EXPECT_EQ(gEvents.size(), 13u);
  EXPECT_TRUE(IEGDIPAllowed);
  EXPECT_FALSE(IEGDIPLoaded());
  IEGDIPLoadLibrary();
  EXPECT_TRUE(IEGDIPLoaded());
  // One load was made since the restart, so one unload must bring the count to zero. Had the
  // earlier load survived, the library would still report itself as loaded.
  IEGDIPUnloadLibrary();
  EXPECT_FALSE(IEGDIPLoaded()) << "a load from before the restart is still counted";
  IEFinalize();
  // The trace and the WIA hooks are global, so they are taken out again; otherwise later starts
  // would go on writing to this test's log.
  IEStartupTrace = nullptr;
  IERegisterStartupStep(iessWia, nullptr, nullptr);
}

// Fills the word table by hand without starting the library, so each lookup rule can be seen with
// a few known words.
TEST(IELanguage, ExplicitUserAndSystemLookups) {
  IESetLanguageText(msEnglish, 3, u"Quality");
  IESetLanguageText(msEnglish, 4, u"Width");
  IESetLanguageText(msGerman, 3, u"Qualit\u00e4t");
  IESetLanguageText(msChinese, 3, u"\u8d28\u91cf");
  IESetLanguageText(msUser, 4, u"Breite!");
  IESetLanguageText(msUser, 200, u"ignored");  // beyond the table

  EXPECT_EQ(IEGetLanguageText(3, msGerman), u"Qualit\u00e4t");
  // German has no word 4 here, so the English one is given. The user's row falls back the same way
  // for word 3. French word 5 is missing in English as well and stays empty.
  EXPECT_EQ(IEGetLanguageText(4, msGerman), u"Width");
  EXPECT_EQ(IEGetLanguageText(3, msUser), u"Quality");
  EXPECT_EQ(IEGetLanguageText(4, msUser), u"Breite!");
  EXPECT_EQ(IEGetLanguageText(200, msUser), u"");
  EXPECT_EQ(IEGetLanguageText(5, msFrench), u"");

  // The encoding after the dot and a modifier such as @euro do not matter. Chinese depends on the
  // region: TW is traditional, CN simplified, and SG goes to English, as does a language without a
  // row such as eu.
  struct {
    const char* locale;
    TMsgLanguage language;
  } locales[] = {{"de_DE.UTF-8", msGerman}, {"zh_TW.UTF-8", msChineseTraditional}, {"zh_CN", msChinese},
                 {"zh_SG.UTF-8", msEnglish}, {"eu_ES.UTF-8", msEnglish}, {"C", msEnglish}, {"fa_IR", msFarsi},
                 {"pt_BR.UTF-8", msPortuguese}, {"sv_SE@euro", msSwedish}};
  for (auto l : locales) EXPECT_EQ(IELanguageFromLocaleName(l.locale), l.language) << l.locale;
  // These are Windows language numbers in decimal: primary 4 is Chinese with 3 for Hong Kong,
  // which goes to English as zh_HK does below, and 41 (0x29) is Farsi.
  EXPECT_EQ(IELanguageFromLangId(4, 3), msEnglish);
  EXPECT_EQ(IELanguageFromLangId(41, 1), msFarsi);

  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the pointer getenv returned. The pointer itself is later
  // tested only for null, to tell an unset variable from one that was set.
  std::string keep = saved ? saved : "";
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  EXPECT_EQ(IEGetLanguageText(3, msSystem), u"Qualit\u00e4t");
  EXPECT_EQ(IEGetLanguageText(4, msSystem), u"");  // no English fallback on the system path
  setenv("LC_ALL", "zh_HK.UTF-8", 1);
  // This is no fallback: zh_HK itself resolves to English, so the word comes straight from the
  // English row.
  EXPECT_EQ(IEGetLanguageText(3, msSystem), u"Quality");
  if (saved) setenv("LC_ALL", keep.c_str(), 1); else unsetenv("LC_ALL");
  // Empties the hand-made words, including the user's row, which the next test expects to be empty
  // after a start.
  IEFreeLanguageTexts();
}

// Sets LC_ALL for one scope and puts the old value back.
class TLocaleScope {
 public:
  explicit TLocaleScope(const char* Locale) {
    const char* old = std::getenv("LC_ALL");
    FHad = old != nullptr;
    // The value is copied before setenv runs, since the pointer from getenv may not survive the
    // change.
    if (old) FOld = old;
    setenv("LC_ALL", Locale, 1);
  }
  ~TLocaleScope() {
    if (FHad) setenv("LC_ALL", FOld.c_str(), 1);
    else unsetenv("LC_ALL");
  }

 private:
  // Tells a variable that was not set from one that was set to nothing; the destructor unsets it
  // in the first case and restores FOld in the second.
  bool FHad = false;
  std::string FOld;
};

TEST(IELanguage, StartUpFillsTheBuiltInWordsAndShutdownEmptiesThem) {
  IEInitialize();
  EXPECT_EQ(IEGetLanguageText(dtParametersPreview, msEnglish), u"Parameters Preview");
  EXPECT_EQ(IEGetLanguageText(dtLockPreviewHint, msEnglish),
            u"Automatically updates your preview with the changes you have selected");
  EXPECT_EQ(IEGetLanguageText(dtFit, msEnglish), u"Fit");
  EXPECT_EQ(IEGetLanguageText(dtParametersPreview, msGerman), u"Parameter-Vorschau");
  EXPECT_EQ(IEGetLanguageText(dtPreview, msChinese), u"\u9884\u89c8");
  EXPECT_EQ(IEGetLanguageText(dtOK, msChineseTraditional), u"\u78ba\u5b9a");
  EXPECT_EQ(IEGetLanguageText(dtRate, msSwedish), u"Proportion");
  EXPECT_EQ(IEGetLanguageText(dtApply, msDutch), u"Toepassen");

  // Every built-in row is whole, except the Polish row's rate; the host's row starts empty.
  for (Integer language = msEnglish; language <= msKorean; ++language)
    for (Integer id = 0; id < IEWordCount; ++id)
      EXPECT_EQ(IEWordTable[language][id].empty(), language == msPolish && id == dtRate) << language << " " << id;
  for (Integer id = 0; id < IEWordCount; ++id) EXPECT_TRUE(IEWordTable[msUser][id].empty());

  // An explicit language falls back to English; the system path does not.
  EXPECT_EQ(IEGetLanguageText(dtRate, msPolish), u"Rate");
  {
    // The empty rate and the found Cancel word together show that the Polish row was really chosen
    // and that its gap was not filled from English.
    TLocaleScope polish("pl_PL.UTF-8");
    EXPECT_EQ(IEGetLanguageText(dtRate, msSystem), u"");
    EXPECT_EQ(IEGetLanguageText(dtCancel, msSystem), u"Anuluj");
  }
  {
    TLocaleScope german("de_DE.UTF-8");
    EXPECT_EQ(IEGetLanguageText(dtCancel, msSystem), u"Abbrechen");
    EXPECT_EQ(IEGetLanguageText(dtQuality, msSystem), u"Qualit\u00e4t");
  }
  // Hungarian has no row and Hong Kong is not taken as either Chinese, so both resolve to English
  // as the system language.
  for (const char* english : {"hu_HU.UTF-8", "zh_HK.UTF-8"}) {
    TLocaleScope scope(english);
    EXPECT_EQ(IEGetLanguageText(dtPreview, msSystem), u"Preview") << english;
  }

  EXPECT_EQ(IEGetLanguageText(dtParametersPreview, msUser), u"Parameters Preview");
  // The host's word takes over from the English one that the user's row gave a moment before.
  IESetLanguageText(msUser, dtParametersPreview, u"Vorschau der Parameter");
  EXPECT_EQ(IEGetLanguageText(dtParametersPreview, msUser), u"Vorschau der Parameter");

  IEFinalize();
  // Shutdown clears the host's word as well as the English row behind it, so the fallback finds
  // nothing either.
  EXPECT_EQ(IEGetLanguageText(dtParametersPreview, msUser), u"");
  EXPECT_EQ(IEGetLanguageText(dtPreview, msEnglish), u"");
}

// Every language row is that language's own words: a word equals the English one only where the
// language writes it the same (listed here, language by language), the rows in other scripts
// are written in them, and the sample words stand exactly as given.
TEST(IELanguage, EveryRowIsTranslated) {
  IEInitialize();
  // Shared by every language: colour models, the transform's and a product's names.
  const std::set<Byte> everywhere = {dtHSV, dtHSL, dtRGB, dtFFT, dtVideoForWindows};
  // A new language needs an entry here, and a changed translation may need its id added or
  // removed, because the comparison below is exact in both directions.
  const std::map<TMsgLanguage, std::set<Byte>> sameAsEnglish = {
      {msItalian, {dtOK, dtFile, dtPixel, dtBit, dtByte, dtDpi, dtKB}},
      {msGerman, {dtOriginal, dtOK, dtName, dtTransparent, dtFilter, dtAmplitude, dtPhase, dtMaximum, dtMinimum,
                  dtHorizontal, dtPosition, dtNormal, dtRate, dtDpi, dtKB}},
      {msSpanish, {dtOriginal, dtDivisor, dtColor, dtHorizontal, dtVertical, dtNormal, dtBit, dtByte, dtKB}},
      // French writes the colour models as TSV, TSL and RVB.
      {msFrench, {dtOriginal, dtOK, dtSaturation, dtCompression, dtDescription, dtTransparent, dtAmplitude, dtPhase,
                  dtMaximum, dtMinimum, dtHorizontal, dtVertical, dtPosition, dtNormal, dtPixel, dtBit, dtFFT,
                  dtVideoForWindows}},
      {msPortuguese, {dtOriginal, dtOK, dtDivisor, dtAmplitude, dtHorizontal, dtVertical, dtNormal, dtPixel, dtBit,
                      dtByte, dtDpi, dtKB}},
      {msGreek, {dtOK, dtBit, dtByte, dtDpi, dtKB}},
      {msRussian, {dtOK, dtDpi}},
      {msDutch, {dtOK, dtContrast, dtHistogram, dtLens, dtFilter, dtAmplitude, dtMaximum, dtMinimum, dtOpening, dtRate,
                 dtPixel, dtBit, dtByte, dtDpi, dtKB}},
      {msSwedish, {dtOriginal, dtOK, dtHistogram, dtFilter, dtMaximum, dtMinimum, dtPosition, dtNormal, dtPixel, dtBit,
                   dtByte, dtDpi}},
      {msPolish, {dtOK, dtHistogram, dtMinimum, dtBit, dtDpi, dtKB}},
      {msJapanese, {dtOK, dtDpi, dtKB}},
      {msCzech, {dtOK, dtHistogram, dtMaximum, dtMinimum, dtPixel, dtBit, dtDpi}},
      {msFinnish, {dtOK, dtDpi}},
      {msFarsi, {dtDpi}},
      {msChinese, {dtDpi, dtKB}},
      {msChineseTraditional, {dtDpi, dtKB}},
      {msDanish, {dtOriginal, dtOK, dtDivisor, dtHistogram, dtFilter, dtAmplitude, dtMinimum, dtNormal, dtPixel, dtBit,
                  dtByte, dtDpi, dtKB}},
      {msTurkish, {dtHistogram, dtNormal, dtBit, dtDpi, dtKB}},
      {msKorean, {dtDpi, dtKB}},
  };
  // The rows in other scripts: each word not listed above holds a letter of its script (a sign
  // such as the "/" of a page count has none).
  struct TScript {
    TMsgLanguage Language;
    // Two inclusive ranges, for scripts spread over two blocks. An unused second range is 0 to 0
    // and matches just the null character, which the control character check below rejects.
    char16_t From, To, From2, To2;
  };
  // Both Chinese rows share one range, so this check cannot tell simplified from traditional; the
  // sample words further down do that.
  const TScript scripts[] = {
      {msGreek, 0x0370, 0x03FF, 0x1F00, 0x1FFF},       {msRussian, 0x0400, 0x04FF, 0, 0},
      {msJapanese, 0x3040, 0x30FF, 0x4E00, 0x9FFF},    {msFarsi, 0x0600, 0x06FF, 0xFB50, 0xFEFF},
      {msChinese, 0x4E00, 0x9FFF, 0, 0},               {msChineseTraditional, 0x4E00, 0x9FFF, 0, 0},
      {msKorean, 0xAC00, 0xD7A3, 0, 0},
  };
  // The difference is the number of built-in languages after English, so a language added to the
  // enum without a list above stops the test here.
  ASSERT_EQ(sameAsEnglish.size(), size_t(msKorean - msEnglish));
  for (const auto& [language, same] : sameAsEnglish) {
    for (Integer id = 0; id < IEWordCount; ++id) {
      const WideString& word = IEWordTable[language][id];
      const WideString& english = IEWordTable[msEnglish][id];
      if (language == msPolish && id == dtRate) {
        EXPECT_TRUE(word.empty());
        continue;
      }
      ASSERT_FALSE(word.empty()) << language << " " << id;
      const bool listed = same.count(Byte(id)) || (language != msFrench && everywhere.count(Byte(id)));
      // Fails when an unlisted word equals the English one, meaning it was left untranslated, and
      // also when a listed word differs, meaning the list is out of date.
      EXPECT_EQ(word == english, listed) << "language " << language << " word " << id << ": "
                                          << WideToAnsi(word);
      // Rules out control characters and surrogates, so each char16_t is a whole character and can
      // be compared with the script ranges one at a time.
      for (char16_t c : word) EXPECT_TRUE(c >= 0x20 && (c < 0xD800 || c > 0xDFFF)) << language << " " << id;
      // Anything from 0x80 up counts as a letter here, besides a to z in both cases. A word made
      // of ASCII signs or digits alone is thereby excused from the script check.
      const bool letters = std::any_of(word.begin(), word.end(), [](char16_t c) {
        return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
      });
      for (const TScript& script : scripts)
        if (script.Language == language && !listed && letters) {
          // One character of the script is enough, so a translated word may still contain Latin
          // abbreviations, digits or spaces.
          bool written = false;
          for (char16_t c : word)
            written |= (c >= script.From && c <= script.To) || (c >= script.From2 && c <= script.To2);
          EXPECT_TRUE(written) << "language " << language << " word " << id << ": " << WideToAnsi(word);
        }
    }
  }

  // The sample words, as given.
  struct TSample {
    TMsgLanguage Language;
    // Entries stand in the order of sampleIds below; the two arrays are matched by position, so
    // they have to be changed together.
    const char* Words[6];  // ids 0, 3, 4, 37, 120, 123
  };
  // The words are narrow literals compared with WideToAnsi's result, so that function has to
  // produce the same encoding the compiler gives these strings.
  const TSample samples[] = {
      {msEnglish, {"Preview", "OK", "Cancel", "Parameters Preview", "Apply", "Rate"}},
      {msGerman, {"Vorschau", "OK", "Abbrechen", "Parameter-Vorschau", "Anwenden", "Rate"}},
      {msDutch, {"Voorbeeld", "OK", "Annuleren", "Parameters Voorbeeld", "Toepassen", "Rate"}},
      {msSwedish, {"Granska", "OK", "Avbryt", "Granskningsparameter", "Applicera", "Proportion"}},
      {msChinese, {"预览", "确定", "取消", "参数预览", "应用", "比率"}},
      {msChineseTraditional, {"預覽", "確定", "取消", "參數預覽", "應用", "比率"}},
  };
  const Byte sampleIds[6] = {dtPreview, dtOK, dtCancel, dtParametersPreview, dtApply, dtRate};
  for (const TSample& sample : samples)
    for (Integer k = 0; k < 6; ++k)
      EXPECT_EQ(WideToAnsi(IEGetLanguageText(sampleIds[k], sample.Language)), sample.Words[k])
          << sample.Language << " " << Integer(sampleIds[k]);
  // Checked apart from the samples because the Polish row has no such word; the lookup takes it
  // from English.
  EXPECT_EQ(IEGetLanguageText(dtRate, msPolish), u"Rate");
  IEFinalize();
}

}  // namespace

