// The program's windows as a screen reader reads them: the real windows on an X server, read
// over the desktop's accessibility bus (AT-SPI over D-Bus) by a reader in a process of its own,
// the way Orca reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <regex>
#include <set>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include "app/about_box.h"
#include "app/crop_dialogs.h"
#include "app/run_progress_dialog.h"
#include "app/transform_dialogs.h"
#include "imaging/dialogs/ie_preview_params_dialog.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/gui/application.h"
#include "platform/gui/input_simulation.h"
#include "platform/rtl/mainthread.h"
#include "app/engine_log.h"
#include "tests/app/app_windows_fixture.h"
#include "tests/app/run_output_fixture.h"
#include "widgets/slider/slider.h"

namespace {

const char* const kOutputVariable = "CLV_SCREEN_READER_OUT";

// What the reader said of one object.
struct Spoken {
  int Depth = 0;
  std::string Role, Name, States, Value, Actions;
  bool Has(const std::string& State) const { return ("," + States + ",").find("," + State + ",") != std::string::npos; }
};

// One event the reader heard.
struct Heard {
  std::string Type, Detail, Role, Name, Data;
};

// The reader's account of each scene, by scene name: the objects it read, or the events it heard.
using Account = std::map<std::string, std::vector<Spoken>>;
using Events = std::map<std::string, std::vector<Heard>>;

std::vector<std::string> Split(const std::string& Line, char Sep) {
  std::vector<std::string> Parts;
  std::string Part;
  std::istringstream In(Line);
  while (std::getline(In, Part, Sep)) Parts.push_back(Part);
  if (!Line.empty() && Line.back() == Sep) Parts.push_back("");
  return Parts;
}

Account Parse(const std::string& Text, Events* Heard = nullptr) {
  Account A;
  std::string Scene;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind("SCENE ", 0) == 0) {
      Scene = Line.substr(6);
      continue;
    }
    std::vector<std::string> P = Split(Line, '\t');
    if (P.size() < 6 || Scene.empty()) continue;
    if (P[0] == "event") {
      if (Heard) (*Heard)[Scene].push_back({P[1], P[2], P[3], P[4], P[5]});
      continue;
    }
    A[Scene].push_back({std::atoi(P[0].c_str()), P[1], P[2], P[3], P[4], P[5]});
  }
  return A;
}

// An X server and a session bus of the test's own, for a child process to show its windows
// on; the accessibility bus is started on demand by the session bus, as on a desktop. A child
// (which inherits the environment) finds the session running and uses it.
class DesktopSession {
 public:
  DesktopSession() {
    if (const char* Out = std::getenv(kOutputVariable)) {
      FOutput = Out;
      return;
    }
    FOwner = true;
    FDir = testsupport::MakeTempDir("screenreader");
    const std::string Script =
        "cd " + testsupport::ShellQuote(FDir) + " && "
        "(Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>fd </dev/null >/dev/null 2>&1 & echo $! >xvfb.pid) && "
        "for i in $(seq 100); do [ -s fd ] && break; sleep 0.1; done && "
        // The accessibility bus puts its socket in the runtime folder: one of the test's own.
        "mkdir -m 700 run && XDG_RUNTIME_DIR=$PWD/run DISPLAY=:$(cat fd) "
        "dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 </dev/null >bus 2>/dev/null && "
        "echo :$(cat fd)";
    std::string Display;
    testsupport::Run(Script, &Display);
    Display = Display.substr(0, Display.find('\n'));
    std::ifstream Bus(FDir + "/bus");
    std::string Address, Pid;
    std::getline(Bus, Address);
    std::getline(Bus, Pid);
    FBusPid = Pid;
    FOutput = FDir + "/spoken.txt";
    EXPECT_FALSE(Display.size() < 2 || Address.empty()) << "no X server or session bus: " << Display;
    for (const char* Name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                             "AT_SPI_BUS_ADDRESS", kOutputVariable}) {
      const char* V = std::getenv(Name);
      FSaved.emplace_back(Name, V ? std::optional<std::string>(V) : std::nullopt);
    }
    setenv("DISPLAY", Display.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", Address.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv(kOutputVariable, FOutput.c_str(), 1);
  }
  ~DesktopSession() {
    if (!FOwner) return;
    for (const auto& [Name, Value] : FSaved) {
      if (Value)
        setenv(Name.c_str(), Value->c_str(), 1);
      else
        unsetenv(Name.c_str());
    }
    // The accessibility bus and its registry end with the session bus they were started from.
    testsupport::Run("cd " + testsupport::ShellQuote(FDir) + " && kill $(cat xvfb.pid) " + FBusPid + " 2>/dev/null");
    testsupport::RemoveTree(FDir);
  }
  const std::string& Output() const { return FOutput; }
  std::string Heard() const {
    std::ifstream In(FOutput);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }

 private:
  bool FOwner = false;
  std::string FDir, FOutput, FBusPid;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// Runs Command while the loop runs, so the windows can answer it; what it printed. The loop
// waits for the windows' events and serves each question of the reader as it comes (a reader
// asks thousands, one after the other); the command's end wakes it.
std::string RunWhileLooping(const std::string& Command) {
  std::string Text;
  std::atomic<bool> Done{false};
  std::thread Runner([&] {
    testsupport::Run(Command, &Text);
    Done = true;
    QueueInMainThread([] {});
  });
  while (!Done) Application->HandleMessage();
  Runner.join();
  return Text;
}

// The reader's account of this process's showing windows (but the one named Skip).
std::string ReadAloud(const std::string& Skip = "") {
  return RunWhileLooping("/usr/bin/python3 " +
                         testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/app/screen_reader.py") + " " +
                         std::to_string(getpid()) + (Skip.empty() ? "" : " " + testsupport::ShellQuote(Skip)) + " 2>&1");
}

// A press and release of the left button at the middle of Control, made by the X server as a
// user's click is (a click sent to the window directly is not one the toolkit gives the focus by).
// The pointer comes from the screen's corner: xdotool's synchronous move to where the pointer
// already is waits many seconds for a move that never comes.
void ClickOnScreen(TControl* Control) {
  const TPoint At = Control->ClientToScreen(TPoint{Control->Width() / 2, Control->Height() / 2});
  RunWhileLooping("xdotool mousemove --sync 0 0 mousemove --sync " + std::to_string(At.X) + " " + std::to_string(At.Y) +
                  " click 1 2>&1");
}

void Pump(int Ms) {
  apptest::PumpUntil([] { return false; }, Ms);
}

// The folder of the listener that HearWhile is running, while it runs.
std::string HearingFolder;

// Whether the listener has heard an event line holding Text.
bool HeardYet(const std::string& Text) {
  std::ifstream Log(HearingFolder + "/log");
  std::stringstream Lines;
  Lines << Log.rdbuf();
  return Lines.str().find(Text) != std::string::npos;
}
// Runs the loop until the listener has heard an event line holding Text. The reader asks for a
// control's name when it gets to the event, so on a busy machine a second key pressed too soon
// would be heard with the name the second key gave.
void PumpUntilHeard(const std::string& Text) {
  apptest::PumpUntil([&] { return HeardYet(Text); });
}

// What the reader hears while Act runs: the events the windows send, as a screen reader hears
// them while the user works.
std::string HearWhile(TCustomForm* Main, const std::function<void()>& Act) {
  const std::string dir = testsupport::MakeTempDir("heard");
  HearingFolder = dir;
  const std::string Command = "/usr/bin/python3 " +
                              testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/app/screen_reader.py") +
                              " --listen " + std::to_string(getpid()) + " " + testsupport::ShellQuote(dir) + " 2>&1";
  std::string Text;
  std::atomic<bool> Done{false};
  std::thread Listener([&] {
    testsupport::Run(Command, &Text);
    Done = true;
  });
  auto Exists = [&](const char* Name) { return access((dir + "/" + Name).c_str(), F_OK) == 0; };
  apptest::PumpUntil([&] { return Done || Exists("ready"); });
  // The program tells a reader that starts listening where the focus is: that comes before what
  // the reader hears here (a few seconds are plenty where it never comes).
  apptest::PumpUntil([&] { return Done || Exists("early"); }, 3000);
  // A listener reaches the program through the bus's registry some time after it starts: the
  // main window changes its name until the listener has heard it, so nothing after is missed.
  const AnsiString Shown = Main->Caption();
  for (int i = 0; i < 400 && !Done && !Exists("heard"); ++i) {
    Main->SetAccessibleName(i % 2 ? AnsiString() : Shown + " ");
    Pump(50);
  }
  Main->SetAccessibleName("");
  Pump(100);
  Act();
  Pump(300);
  std::ofstream(dir + "/stop").put('\n');
  apptest::PumpUntil([&] { return bool(Done); });
  Listener.join();
  testsupport::RemoveTree(dir);
  return Text;
}

// Whether the full-size picture's window has been given the keyboard, its picture the focus.
bool PictureWindowHasTheKeyboard() {
  TCustomForm* Window = Screen->ActiveForm();
  return Window && Window->Modal() && Window->ActiveControl() && Window->ActiveControl()->Focused();
}

// Asked again and again while a window is open: whether Ready holds, or 20 s have passed since
// the first question (a hang guard: the test then fails on what it read or heard).
class ReadyOrGuard {
 public:
  explicit ReadyOrGuard(std::function<bool()> Ready) : FReady(std::move(Ready)) {}
  bool operator()() {
    if (!FAsked) FSince = std::chrono::steady_clock::now();
    FAsked = true;
    return FReady() || std::chrono::steady_clock::now() - FSince > std::chrono::seconds(20);
  }

 private:
  std::function<bool()> FReady;
  std::chrono::steady_clock::time_point FSince;
  bool FAsked = false;
};

// In the child: the program's windows as start-up makes them, a clip loaded, then the main
// window and each dialog read while it is open, and what the reader hears when the page and the
// image format are changed from the keyboard.
void ReadWindowsAloud(const std::string& Output) {
  testsupport::ScriptedServices services;
  Tmain* main = apptest::ShowProgramWithVideo(apptest::Clip(2));
  main->radio_fps->SetChecked(true);
  Application->ProcessMessages();
  std::string All = "SCENE main\n" + ReadAloud();
  main->pageto->SetFocus();
  Pump(100);
  All += "SCENE main, the tabs focused\n" + ReadAloud();

  main->split_end->SetFocus();
  Pump(100);
  All += "SCENE keys\n" + HearWhile(main, [&] {
    SimulateKeyToTopWindow(VK_TAB);  // from the end slider onto the page tabs
    Pump(200);
    SimulateKey(main->pageto, VK_RIGHT);  // Images -> Audio
    Pump(200);
    SimulateKey(main->cb_imageformats, VK_DOWN);  // *.JPG -> *.JPEG, the list closed
    Pump(200);
    main->SpinButton1->SetFocus();
    Pump(100);
    SimulateKey(main->SpinButton1, VK_UP);  // the start one frame on
    PumpUntilHeard("object:property-change:accessible-name\t0\tspin button\t");
    SimulateKey(main->SpinButton1, VK_DOWN);  // and back
    Pump(200);
  });
  main->pageto->SetActivePage(main->imagesheet);
  main->cb_imageformats->SetItemIndex(0);

  // The format list opened by its action, as a reader opens it, then closed with Esc. While it is
  // open the list is read too: only its own line is kept (its item says it is focused as well).
  main->cb_imageformats->SetFocus();
  Pump(100);
  std::string OpenList;
  All += "SCENE format list opened\n" + HearWhile(main, [&] {
    RunWhileLooping("/usr/bin/python3 " +
                    testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/app/screen_reader.py") +
                    " --act " + std::to_string(getpid()) + " 'combo box' 'Image Format' ShowMenu 2>&1");
    PumpUntilHeard("focus:\t0\tlist item\t");
    std::istringstream Read(ReadAloud());
    for (std::string Line; std::getline(Read, Line);)
      if (Line.find("\tlist\t") != std::string::npos) OpenList += Line + "\n";
    SimulateKeyToTopWindow(VK_ESCAPE);
    Pump(200);
  });
  All += "SCENE format list open\n" + OpenList;

  // Each dialog while it is open (none: the modal window on top); the main window, which shows
  // behind each, is not read again.
  auto ReadWhileOpen = [&](TCustomForm* Dialog, const std::string& Scene, const std::function<void()>& Open,
                           const std::function<bool()>& Ready = nullptr) {
    TTimer Look(nullptr);
    Look.SetInterval(50);
    Look.OnTimer = [&](TObject*) {
      if (Dialog ? !Dialog->Modal() : OpenModalWindows() == 0) return;
      if (Ready && !Ready()) return;
      Look.SetEnabled(false);
      Pump(100);
      All += "SCENE " + Scene + "\n" + ReadAloud(main->Caption());
      if (Dialog)
        Dialog->Close();
      else
        SimulateKeyToTopWindow(VK_ESCAPE);
    };
    Look.SetEnabled(true);
    Open();
  };
  ReadWhileOpen(effects, "effects", [&] { main->Button3Click(main->Button3); });
  ReadWhileOpen(about, "about", [&] { main->Help1Click(nullptr); });
  ReadWhileOpen(setcrop, "setcrop", [&] { main->bt_setcropClick(main->bt_setcrop); });
  ReadWhileOpen(batchaudioc, "progress", [&] { batchaudioc->ShowModal(); });
  ReadWhileOpen(nullptr, "preview", [&] { main->Image_startClick(main->Image_start); },
                ReadyOrGuard(PictureWindowHasTheKeyboard));
  // The imaging library's save-parameter dialog, which exists only while DoPreviews runs.
  TZodivErIO IO(nullptr);
  IO.MsgLanguage = msEnglish;
  IO.SimplifiedParamsDialogs = false;
  IO.PreviewsParams = 1u << ioppApplyButton;
  IO.MakeConsistentBitmap(0);
  IO.IEBitmap()->Allocate(40, 30, ie24RGB);
  IO.IOParams()->FileType = ioJPEG;
  IO.OnIOPreview = [&](TObject*, TForm* Form) {
    auto* Dialog = static_cast<TfIOPreviews*>(Form);
    auto* Look = new TTimer(Dialog);
    Look->SetInterval(50);
    Look->OnTimer = [&, Dialog, Look](TObject*) {
      if (!Dialog->Modal() || !Dialog->Activated) return;
      Look->SetEnabled(false);
      Dialog->PageControl1->SetFocus();
      Pump(100);
      All += "SCENE previews\n" + ReadAloud(main->Caption());
      Dialog->chkLockPreview->SetFocus();
      Pump(100);
      All += "SCENE previews, a check box focused\n" + ReadAloud(main->Caption());
      Dialog->Close();
    };
    Look->SetEnabled(true);
  };
  IO.DoPreviews(IEPreviewPage(ppAUTO));
  std::ofstream(Output) << All;
  std::_Exit(0);
}

// In the child: what a reader hears of the keyboard's focus as the program opens its main window
// afresh (nothing focused yet), as Tab goes round from Extract to the first field, as the start
// steps on, and as Shift+Tab goes back and Tab forth again.
void HearTheFocusGoRound(const std::string& Output) {
  testsupport::ScriptedServices services;
  Tmain* first = apptest::ShowProgramWithVideo(apptest::Clip(2));
  const std::string Told = HearWhile(first, [&] {
    DestroyProgramWindows();
    CreateProgramWindows();
    Tmain* main = MainWindow;
    ShowActive(main);
    Pump(200);
    main->load_videofile(apptest::Clip(2));
    main->btn_extract->SetFocus();
    Pump(200);
    for (auto [Key, Shift] : {std::pair<Word, TShiftState>{VK_TAB, 0}, {VK_UP, 0}, {VK_TAB, ssShift}, {VK_TAB, 0}}) {
      SimulateKeyToTopWindow(Key, Shift);
      Pump(200);
    }
  });
  std::ofstream(Output) << "SCENE focus\n" + Told;
  std::_Exit(0);
}

// In the child: what a reader hears of the keyboard's focus while Extract has it and the start
// preview is clicked, and the full-size picture that opens closes with Esc, then with Enter; and
// as the menu bar opens with F10 and Right and Left move between its menus.
void HearTheFocusLeaveAndComeBack(const std::string& Output) {
  testsupport::ScriptedServices services;
  Tmain* main = apptest::ShowProgramWithVideo(apptest::Clip(2));
  Pump(200);
  std::string All;
  for (const auto& [Scene, Key] : {std::pair<const char*, Word>{"picture closed by Esc", VK_ESCAPE}, {"picture closed by Enter", VK_RETURN}}) {
    main->btn_extract->SetFocus();
    Pump(200);
    All += std::string("SCENE ") + Scene + "\n" + HearWhile(main, [&, Key = Key] {
      TTimer Close(nullptr);
      Close.SetInterval(50);
      // The key is pressed once the window has the keyboard and its picture's focus was heard,
      // as the user presses it there: a reader asks after an object when it gets to its event,
      // and one closed by then is not heard at all.
      ReadyOrGuard Heard([] { return HeardYet("focus:\t0\timage\tPicture at full size"); });
      Close.OnTimer = [&](TObject*) {
        if (OpenModalWindows() == 0 || !Heard()) return;
        Close.SetEnabled(false);
        SimulateKeyToTopWindow(Key);
      };
      Close.SetEnabled(true);
      ClickOnScreen(main->Image_start);
      apptest::PumpUntil([&] { return !Close.Enabled() && OpenModalWindows() == 0; });
      Close.SetEnabled(false);
      Pump(300);
    });
  }
  main->btn_extract->SetFocus();
  Pump(200);
  All += "SCENE menus\n" + HearWhile(main, [&] {
    for (Word Key : {VK_F10, VK_RIGHT, VK_LEFT}) {
      SimulateKeyToTopWindow(Key);
      Pump(200);
    }
  });
  std::ofstream(Output) << All;
  std::_Exit(0);
}

// In the child: a reader that starts listening while the Images page shows with Extract focused,
// as Tab goes once round the page and one further, then Shift+Tab as far back. Each key waits
// until the reader has heard the focus it moved.
void HearTheFocusGoRoundThePage(const std::string& Output) {
  testsupport::ScriptedServices services;
  Tmain* main = apptest::ShowProgramWithVideo(apptest::Clip(2));
  main->pageto->SetActivePage(main->imagesheet);
  main->btn_extract->SetFocus();
  Pump(200);
  const std::string Told = HearWhile(main, [&] {
    const auto FocusHeard = [] {
      std::ifstream Log(HearingFolder + "/log");
      int N = 0;
      for (std::string Line; std::getline(Log, Line);) N += Line.rfind("event\tfocus:\t", 0) == 0;
      return N;
    };
    for (int Step = 0; Step < 32; ++Step) {
      const int Before = FocusHeard();
      SimulateKeyToTopWindow(VK_TAB, Step < 16 ? 0 : ssShift);
      apptest::PumpUntil([&] { return FocusHeard() > Before; });
    }
  });
  std::ofstream(Output) << "SCENE round\n" + Told;
  std::_Exit(0);
}

// In the child: a reader activates the start picture's action ("Press") as a user of it does,
// and the full-size window it opens stays open until the reader has its answer (or ten seconds,
// many times what a reader waits for one). What the reader said, and whether the window had
// opened and was still open when the answer came.
void PressThePictureAsAReaderDoes(const std::string& Output) {
  testsupport::ScriptedServices services;
  apptest::ShowProgramWithVideo(apptest::Clip(2));
  Pump(200);
  std::atomic<bool> Answered{false};
  bool Opened = false, OpenWhenAnswered = false, Noted = false;
  const auto Start = std::chrono::steady_clock::now();
  TTimer Watch(nullptr);
  Watch.SetInterval(20);
  Watch.OnTimer = [&](TObject*) {
    const bool Open = OpenModalWindows() > 0;
    Opened = Opened || Open;
    if (Answered && !Noted) {
      Noted = true;
      OpenWhenAnswered = Open;
    }
    if (Open && (Answered || std::chrono::steady_clock::now() - Start > std::chrono::seconds(10)))
      SimulateKeyToTopWindow(VK_ESCAPE);
  };
  Watch.SetEnabled(true);
  std::string Said;
  std::thread Reader([&] {
    testsupport::Run("/usr/bin/python3 " +
                         testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/app/screen_reader.py") +
                         " --act " + std::to_string(getpid()) + " image 'Start picture' Press 2>&1",
                     &Said);
    Answered = true;
  });
  apptest::PumpUntil([&] { return Answered && Noted && OpenModalWindows() == 0; }, 60000);
  Reader.join();
  Watch.SetEnabled(false);
  std::ofstream(Output) << "said\t" << Said.substr(0, Said.find('\n')) << "\nopened\t" << Opened
                        << "\nopen when answered\t" << OpenWhenAnswered << "\n";
  std::_Exit(0);
}

// Message boxes shown for real, on the screen, while the dialogs that choose files answer from
// the script.
class RealMessageBoxes : public testsupport::ScriptedServices {
 public:
  explicit RealMessageBoxes(TPlatformServices* Real) : FReal(Real) {}
  Integer MessageBox(TWinControl* Owner, const AnsiString& Text, const AnsiString& Caption, Cardinal Flags) override {
    ++Shown;
    return FReal->MessageBox(Owner, Text, Caption, Flags);
  }
  int Shown = 0;

 private:
  TPlatformServices* FReal;
};

// The texts of the message boxes in a reader's account of the windows: what each alert says.
std::vector<std::string> BoxTexts(const std::vector<Spoken>& Scene) {
  std::vector<std::string> Texts;
  for (size_t I = 0; I < Scene.size(); ++I) {
    if (Scene[I].Role != "alert") continue;
    for (size_t J = I + 1; J < Scene.size() && Scene[J].Depth > Scene[I].Depth; ++J)
      if (Scene[J].Role == "label" && !Scene[J].Name.empty()) Texts.push_back(Scene[J].Name);
  }
  return Texts;
}

// In the child: "Extract" on each page, first into a folder that cannot be written (a read-only
// mount), then after the loaded video was emptied; each message box is read by the reader while
// it is open and closed with Enter. The account of each case holds the boxes read, in order, and
// the names the boxes are expected to give.
void HearTheBoxesOfEachPage(const std::string& Output) {
  RealMessageBoxes services(PlatformServices());
  const std::string dir = testsupport::MakeTempDir("boxes");
  const std::string video = dir + "/clip.mp4", out = dir + "/out", locked = dir + "/locked";
  testsupport::Run("cp " + testsupport::ShellQuote(runtest::AvClip(2)) + " " + testsupport::ShellQuote(video));
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(locked);
  // Tests run as root, where permission bits refuse nothing: the folder is a read-only mount.
  const bool mounted = ::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  if (!mounted) std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Tmain* main = apptest::ShowProgramWithVideo(video);
  Pump(200);
  std::string All = "names\t" + video + "\t" + EngineLogFile() + "\n";
  int Read = 0;
  std::string Scene;
  TTimer Look(nullptr);
  Look.SetInterval(20);
  Look.OnTimer = [&](TObject*) {
    if (services.Shown <= Read || TopWindowText().empty()) return;
    Read = services.Shown;
    Look.SetEnabled(false);
    Pump(100);
    All += "SCENE " + Scene + "\n" + ReadAloud(main->Caption());
    SimulateKeyToTopWindow(VK_RETURN);
    Look.SetEnabled(true);
  };
  Look.SetEnabled(true);
  auto Extract = [&](TClTabSheet* Page, const std::string& Case, const std::string& Folder) {
    Scene = Page->Name() + "\t" + Case;
    All += "case\t" + Scene + "\t" + Folder + "\n";
    main->pageto->SetActivePage(Page);
    testsupport::ScriptedAnswer Answer;
    Answer.Result = 1;
    Answer.Folder = Folder;
    Answer.Files = {AnsiString(Folder + (Page == main->audiosheet ? "/sound.mp3" : "/cut.mp4"))};
    services.Script(Page == main->imagesheet ? "Folder" : "SaveDialog", Answer);
    const int Before = services.Shown;
    main->btn_extract->Click();
    apptest::PumpUntil([&] { return services.Shown > Before && Read == services.Shown && OpenModalWindows() == 0; }, 30000);
    Pump(1000);
    apptest::PumpUntil([&] { return Read == services.Shown && OpenModalWindows() == 0; }, 30000);
  };
  for (TClTabSheet* Page : {main->imagesheet, main->audiosheet, main->videosheet})
    Extract(Page, "The folder cannot be written", locked);
  apptest::ChangeWhenSettled(main, [&] { ::truncate(video.c_str(), 0); });
  for (TClTabSheet* Page : {main->imagesheet, main->audiosheet, main->videosheet})
    Extract(Page, "The video was emptied", out);
  Look.SetEnabled(false);
  if (mounted) ::umount2(locked.c_str(), MNT_DETACH);
  std::ofstream(Output) << All;
  std::_Exit(0);
}

const Spoken* Find(const std::vector<Spoken>& Scene, const std::string& Role, const std::string& Name) {
  for (const Spoken& S : Scene)
    if (S.Role == Role && S.Name == Name) return &S;
  return nullptr;
}

// The objects directly under the one at Index.
std::vector<Spoken> ChildrenOf(const std::vector<Spoken>& Scene, size_t Index) {
  std::vector<Spoken> Children;
  for (size_t I = Index + 1; I < Scene.size() && Scene[I].Depth > Scene[Index].Depth; ++I)
    if (Scene[I].Depth == Scene[Index].Depth + 1) Children.push_back(Scene[I]);
  return Children;
}

TEST(ScreenReader, ReadsEveryControlsRoleNameAndValueOverTheAccessibilityBus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DesktopSession session;
  EXPECT_EXIT(ReadWindowsAloud(session.Output()), ::testing::ExitedWithCode(0), "");
  const std::string Text = session.Heard();
  if (std::getenv("CLV_SHOW_SPOKEN")) std::fprintf(stderr, "%s", Text.c_str());
  Events heard;
  Account A = Parse(Text, &heard);
  ASSERT_EQ(A.size(), 10u) << Text;
  const std::vector<Spoken>& Main = A["main"];
  ASSERT_FALSE(Main.empty()) << Text;
  EXPECT_EQ(Main[0].Role, "frame") << Text;
  EXPECT_EQ(Main[0].Name, "Clavorne Pro 1.2.7");

  // The cut sliders: sliders, each saying which end it sets, with the value of that end.
  const Spoken* start = Find(Main, "slider", "Cut start");
  const Spoken* end = Find(Main, "slider", "Cut end");
  ASSERT_TRUE(start && end) << Text;
  EXPECT_EQ(start->Value, "0..50=0");
  EXPECT_EQ(end->Value, "0..50=50");
  EXPECT_EQ(Find(Main, "filler", " Cut "), nullptr) << Text;

  // The output pages: a page tab list whose tabs speak their captions, the active one selected.
  size_t tabList = Main.size();
  for (size_t I = 0; I < Main.size(); ++I)
    if (Main[I].Role == "page tab list" && !ChildrenOf(Main, I).empty() && ChildrenOf(Main, I)[0].Role == "page tab")
      tabList = I;
  ASSERT_LT(tabList, Main.size()) << Text;
  std::vector<std::string> tabs;
  for (const Spoken& C : ChildrenOf(Main, tabList))
    if (C.Role == "page tab") tabs.push_back(C.Name + (C.Has("selected") ? "*" : ""));
  EXPECT_EQ(tabs, (std::vector<std::string>{"Images*", "Audio", "Video"}));

  // The previews are named, and say a click does something.
  for (const char* name : {"Start picture", "End picture"}) {
    const Spoken* picture = Find(Main, "image", name);
    ASSERT_TRUE(picture) << name << "\n" << Text;
    EXPECT_NE(picture->Actions, "") << name;
  }

  // Each field is named after its own caption, not by its value or a neighbour's word.
  for (const char* name : {"Frame Per Second (FPS)", "Custom width", "Custom height", "Every Seconds", "Every Frames",
                           "Maximum Length", "As This String"}) {
    bool found = false;
    for (const Spoken& S : Main) found = found || S.Name == name;
    EXPECT_TRUE(found) << name << "\n" << Text;
  }
  // A closed list says which item it shows.
  const Spoken* fps = Find(Main, "combo box", "Frame Per Second (FPS)");
  const Spoken* format = Find(Main, "combo box", "Image Format");
  ASSERT_TRUE(fps && format) << Text;
  EXPECT_EQ(fps->Value, "25");
  EXPECT_EQ(format->Value, "*.JPG");
  // Words that stand more than once on a page come with what tells them apart.
  for (const char* name : {"Every Seconds", "Every Frames", "Frame Size: Original", "Sound Volume: Original",
                           "Sound Volume: Change To", "Sound Tempo: Change To", "Image Motion: Original",
                           "Image Motion: Change To"})
    EXPECT_TRUE(Find(Main, "radio button", name)) << name;
  for (const char* name : {"Sound Volume: Change To", "Image Motion: Change To"}) {
    int named = 0;
    for (const Spoken& S : Main) named += S.Name == name && S.Role != "radio button";
    EXPECT_GE(named, 1) << name << ": the field beside the radio button";
  }
  for (const Spoken& S : Main) {
    if (S.Role != "label") {
      EXPECT_NE(S.Name, "X") << S.Role;
    }
    if (S.Role == "combo box") {
      EXPECT_NE(S.Name, "25");
    }
    EXPECT_NE(S.Name, "Every") << S.Role;
    if (S.Role == "radio button" || S.Role == "spin box") {
      EXPECT_NE(S.Name, "Change To");
      EXPECT_NE(S.Name, "Original");
    }
  }

  // Changing the page with the arrow keys: the tab chosen says it is selected and takes the
  // focus. Another format chosen in the closed list: the list says what it shows now.
  const std::vector<Heard>& keys = heard["keys"];
  std::string keysText;
  for (const Heard& H : keys) keysText += H.Type + " " + H.Detail + " " + H.Role + " [" + H.Name + "] " + H.Data + "\n";
  auto HeardOf = [&](const std::string& Type, const std::string& Role, const std::string& Name,
                     const std::string& Detail, const std::string& Data = "") {
    for (const Heard& H : keys)
      if (H.Type == Type && H.Role == Role && H.Name == Name && H.Detail == Detail && (Data.empty() || H.Data == Data))
        return true;
    return false;
  };
  EXPECT_TRUE(HeardOf("object:state-changed:selected", "page tab", "Audio", "1")) << keysText;
  EXPECT_TRUE(HeardOf("object:state-changed:selected", "page tab", "Images", "0")) << keysText;
  EXPECT_TRUE(HeardOf("object:state-changed:focused", "page tab", "Audio", "1")) << keysText;
  EXPECT_TRUE(HeardOf("object:text-changed:insert", "combo box", "Image Format", "0", "*.JPEG")) << keysText;
  // Tabbing onto the page tabs: the open page's tab takes the focus, so its name is spoken; the
  // row that holds the tabs is never said to have it. Each focus heard names what has it.
  EXPECT_TRUE(HeardOf("object:state-changed:focused", "page tab", "Images", "1")) << keysText;
  std::vector<std::string> focusHeard;
  for (const Heard& H : keys) {
    if (H.Type == "focus:") focusHeard.push_back(H.Role + " " + H.Name.substr(0, H.Name.find(' ')));
    if (H.Type == "focus:" || (H.Type == "object:state-changed:focused" && H.Detail == "1")) {
      EXPECT_NE(H.Name, "") << H.Type << " " << H.Role << "\n" << keysText;
    }
  }
  EXPECT_EQ(focusHeard, (std::vector<std::string>{"page tab Images", "page tab Audio", "combo box Image",
                                                  "spin button Start"}))
      << keysText;
  // Each step of the arrow buttons beside a time is heard: their name, which holds the time,
  // says it changed.
  std::vector<std::string> steps;
  for (const Heard& H : keys)
    if (H.Type == "object:property-change:accessible-name" && H.Role == "spin button") steps.push_back(H.Name);
  EXPECT_EQ(steps, (std::vector<std::string>{"Start 00:00:00.040", "Start 00:00:00.000"})) << keysText;

  // The format list opened by its action: the focus goes to the item it shows, then back to the
  // field as Esc closes it; the list that holds the items is named after the field.
  std::vector<std::string> listFocus;
  for (const Heard& H : heard["format list opened"])
    if (H.Type == "focus:") listFocus.push_back(H.Role + " " + H.Name);
  EXPECT_EQ(listFocus, (std::vector<std::string>{"list item *.JPG", "combo box Image Format"})) << Text;
  const Spoken* openList = Find(A["format list open"], "list", "Image Format");
  EXPECT_TRUE(openList && openList->Has("showing")) << Text;

  // Names are read without the spaces that pad some captions on the screen.
  for (const auto& [scene, spoken] : A)
    for (const Spoken& S : spoken) {
      const size_t first = S.Name.find_first_not_of(' '), last = S.Name.find_last_not_of(' ');
      const std::string trimmed = first == std::string::npos ? "" : S.Name.substr(first, last - first + 1);
      EXPECT_EQ(S.Name, trimmed) << scene << ": " << S.Role;
    }

  // Only what shows can have the focus: a closed list's current item is not focused.
  for (const auto& [scene, spoken] : A)
    for (const Spoken& S : spoken)
      EXPECT_FALSE(S.Has("focused") && !S.Has("showing")) << scene << ": " << S.Role << " " << S.Name;

  // One object holds the focus at a time, and a reader can say which: it has a name. With the
  // tabs focused, it is the open page's tab (not the row, nor the area of the pages around it);
  // with another control focused, no tab is.
  const std::map<std::string, std::string> focusedIn = {{"main, the tabs focused", "page tab Images"},
                                                         {"preview", "image Picture at full size"},
                                                         {"previews", "page tab JPEG"},
                                                         {"previews, a check box focused", "check box Lock preview"}};
  for (const auto& [scene, spoken] : A) {
    std::vector<std::string> focused;
    for (const Spoken& S : spoken)
      if (S.Has("focused")) focused.push_back(S.Role + " " + S.Name);
    EXPECT_LE(focused.size(), 1u) << scene << "\n" << ::testing::PrintToString(focused);
    for (const std::string& F : focused) EXPECT_NE(F.back(), ' ') << scene << ": a focused object without a name";
    if (focusedIn.count(scene)) {
      EXPECT_EQ(focused, std::vector<std::string>{focusedIn.at(scene)}) << scene;
    }
  }

  // The dialogs are dialogs (the main window, which shows behind each, is not read again).
  // Each is named, the crop and progress dialogs too, though they show no title.
  const std::map<std::string, std::string> dialogNames = {
      {"effects", "Transform"}, {"setcrop", "Crop"}, {"progress", "Progress"}, {"preview", "160x90 @ 00:00:00.000"}};
  for (const char* scene : {"effects", "about", "setcrop", "previews", "progress", "preview"}) {
    std::vector<Spoken> windows;
    for (const Spoken& S : A[scene])
      if (S.Depth == 0) windows.push_back(S);
    ASSERT_EQ(windows.size(), 1u) << scene << "\n" << Text;
    EXPECT_EQ(windows[0].Role, "dialog") << scene << "\n" << Text;
    if (dialogNames.count(scene)) {
      EXPECT_EQ(windows[0].Name, dialogNames.at(scene)) << scene;
    }
  }
  // Their pictures and bars say what they show.
  for (const char* name : {"Original sample", "Sample flipped horizontally", "Sample flipped vertically",
                           "Sample rotated clockwise", "Sample rotated counter-clockwise"})
    EXPECT_TRUE(Find(A["effects"], "image", name)) << name;
  const Spoken* cropPicture = Find(A["setcrop"], "image", "Picture to crop");
  ASSERT_TRUE(cropPicture) << Text;
  EXPECT_TRUE(cropPicture->Has("focusable"));
  EXPECT_TRUE(Find(A["progress"], "progress bar", "Total progress")) << Text;
  EXPECT_TRUE(Find(A["preview"], "image", "Picture at full size")) << Text;
  // The full-size view's keys-only button neither takes the focus nor is read.
  for (const Spoken& S : A["preview"]) {
    EXPECT_FALSE(S.Role == "push button" && (S.Has("focused") || S.Has("showing"))) << S.States;
  }

  // The save-parameter dialog: the fields of its page are named by their captions and its
  // slider says what it sets, with the quality it holds. (The other pages are read too, as not
  // showing.)
  const std::vector<Spoken>& Previews = A["previews"];
  ASSERT_FALSE(Previews.empty()) << Text;
  EXPECT_EQ(Previews[0].Name, "Parameters Preview") << Text;
  auto Showing = [&](const std::string& Role, const std::string& Name) -> const Spoken* {
    for (const Spoken& S : Previews)
      if (S.Role == Role && S.Name == Name && S.Has("showing")) return &S;
    return nullptr;
  };
  const Spoken* quality = Showing("slider", "Quality");
  ASSERT_TRUE(quality) << Text;
  EXPECT_EQ(quality->Value, "0..100=80");
  EXPECT_TRUE(Showing("text", "Quality:")) << Text;
  for (const char* name : {"DCT method:", "Photometric:"}) EXPECT_TRUE(Showing("combo box", name)) << name;
  for (const char* name : {"Optimal Huffman", "Progressive", "Lock preview"})
    EXPECT_TRUE(Showing("check box", name)) << name;
  for (const char* name : {"OK", "Cancel", "Preview", "Apply"}) EXPECT_TRUE(Showing("push button", name)) << name;
  EXPECT_TRUE(Showing("page tab", "JPEG")) << Text;
}

// Each time the keyboard's focus moves, the last thing a reader hears of it names the control
// that has it: never the area the controls lie on, which has no name to speak.
TEST(ScreenReader, TheFocusHeardIsTheControlThatHasTheKeyboard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DesktopSession session;
  EXPECT_EXIT(HearTheFocusGoRound(session.Output()), ::testing::ExitedWithCode(0), "");
  const std::string Text = session.Heard();
  Events heard;
  Parse(Text, &heard);
  // Each focus event, and whether the focus heard last was on the arrows when their name changed.
  // (The reader asks for names as it comes to each event: a name holding a time may already
  // hold a later one, so the first word alone is compared.)
  std::vector<std::string> focus, focused;
  std::vector<bool> stepHeardOnFocus;
  std::string last, told;
  for (const Heard& H : heard["focus"]) {
    if (H.Type.find("focus") != std::string::npos || H.Role == "spin button")
      told += H.Type + " " + H.Detail + " " + H.Role + " [" + H.Name + "]\n";
    const std::string Said = H.Role + " " + H.Name.substr(0, H.Name.find(' '));
    if (H.Type == "focus:") focus.push_back(last = Said);
    if (H.Type == "object:state-changed:focused" && H.Detail == "1") focused.push_back(Said);
    if (H.Type == "object:property-change:accessible-name" && H.Role == "spin button")
      stepHeardOnFocus.push_back(last == "spin button Start");
  }
  // Opened: the first field. Extract; Tab round to the start's arrows; Shift+Tab back; Tab again.
  const std::vector<std::string> expected = {"spin button Start", "push button Extract", "spin button Start",
                                             "push button Extract", "spin button Start"};
  ASSERT_FALSE(heard["focus"].empty()) << Text;
  EXPECT_EQ(focus, expected) << told;
  EXPECT_EQ(focused, expected) << told;
  // The step is heard as a change of the focused arrows' name.
  EXPECT_EQ(stepHeardOnFocus, std::vector<bool>{true}) << told;
}

// The focus goes back where it was: a click on a preview leaves it on the control that had it,
// the full-size picture that the click opens holds it while it is open, and closing that window
// gives it back there; a menu left for the next one with the arrow keys hands it to that menu,
// not to the window between.
TEST(ScreenReader, TheFocusComesBackWhereItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DesktopSession session;
  EXPECT_EXIT(HearTheFocusLeaveAndComeBack(session.Output()), ::testing::ExitedWithCode(0), "");
  const std::string Text = session.Heard();
  Events heard;
  Parse(Text, &heard);
  // What took the focus, in order, as a reader speaks it.
  auto Focus = [&](const std::string& Scene) {
    std::vector<std::string> Said;
    for (const Heard& H : heard[Scene])
      if (H.Type == "focus:") Said.push_back(H.Role + " " + H.Name.substr(0, H.Name.find(' ')));
    return Said;
  };
  // The picture takes the focus as its window opens, and gives it back as the window closes.
  for (const char* Scene : {"picture closed by Esc", "picture closed by Enter"})
    EXPECT_EQ(Focus(Scene), (std::vector<std::string>{"image Picture", "push button Extract"})) << Scene << "\n" << Text;
  // F10, Right, Left: the menus File, Help and File again, each with its first entry if it shows
  // one, and nothing else.
  const std::vector<std::string> Menus = Focus("menus");
  ASSERT_FALSE(Menus.empty()) << Text;
  for (const std::string& S : Menus) EXPECT_EQ(S.rfind("menu item", 0), 0u) << S << "\n" << Text;
  const auto Help = std::find(Menus.begin(), Menus.end(), "menu item Help");
  EXPECT_NE(Help, Menus.end()) << Text;
  EXPECT_NE(std::find(Help, Menus.end(), "menu item File"), Menus.end()) << Text;
}

// A reader started while the program runs knows where the focus was then; as the focus moves on,
// it hears the control that had it lose it, so that it never holds two controls focused.
TEST(ScreenReader, AReaderStartedLateHearsEachControlLoseTheFocus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DesktopSession session;
  EXPECT_EXIT(HearTheFocusGoRoundThePage(session.Output()), ::testing::ExitedWithCode(0), "");
  const std::string Text = session.Heard();
  Events heard;
  Parse(Text, &heard);
  // What the reader holds focused, from the focused-state changes it hears; at each focus heard,
  // the controls it then holds focused beside the one that took it.
  std::set<std::string> Focused = {"push button Extract"};
  std::vector<std::string> Beside;
  int Moves = 0;
  for (const Heard& H : heard["round"]) {
    const std::string Said = H.Role + " " + H.Name;
    if (H.Type == "object:state-changed:focused") {
      if (H.Detail == "1")
        Focused.insert(Said);
      else
        Focused.erase(Said);
    }
    if (H.Type != "focus:") continue;
    ++Moves;
    for (const std::string& F : Focused)
      if (F != Said) Beside.push_back(Said + " (beside " + F + ")");
  }
  EXPECT_GE(Moves, 32) << Text;
  EXPECT_EQ(Beside, std::vector<std::string>{}) << Text;
}

}  // namespace

namespace {

// A reader that activates a preview picture gets its answer at once: the full-size window the
// action opens comes after the answer, so the reader does not take the program for hung.
TEST(ScreenReader, APicturesActionAnswersAtOnceAndOpensTheWindowAfter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DesktopSession session;
  EXPECT_EXIT(PressThePictureAsAReaderDoes(session.Output()), ::testing::ExitedWithCode(0), "");
  const std::string Text = session.Heard();
  std::map<std::string, std::string> said;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    const std::vector<std::string> P = Split(Line, '\t');
    if (P.size() == 2) said[P[0]] = P[1];
  }
  EXPECT_EQ(said["said"], "acted") << Text;
  EXPECT_EQ(said["opened"], "1") << Text;
  EXPECT_EQ(said["open when answered"], "1") << Text;
}

// A box as the README writes it: each line between backquotes, the names in capitals. FILE is
// the loaded video, FOLDER the folder chosen, TARGET the file chosen, NAME the video's file
// name, LOG the log's place; CAUSE is the system's reason, any text.
bool SaysAsWritten(const std::string& Box, const std::string& Written, const std::map<std::string, std::string>& Names) {
  std::string Pattern;
  static const std::regex Word("FILE|FOLDER|TARGET|NAME|CAUSE|LOG");
  auto Literal = [](const std::string& T) { return std::regex_replace(T, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); };
  size_t At = 0;
  for (std::sregex_iterator It(Written.begin(), Written.end(), Word), End; It != End; ++It) {
    Pattern += Literal(Written.substr(At, size_t(It->position()) - At));
    Pattern += It->str() == "CAUSE" ? std::string(".+") : Literal(Names.at(It->str()));
    At = size_t(It->position() + It->length());
  }
  Pattern += Literal(Written.substr(At));
  return std::regex_match(Box, std::regex(Pattern));
}

// The README's list of the boxes each page shows is what the program shows: Extract on each page
// into a folder that cannot be written and after the video was emptied, each box read aloud by a
// reader while it is open, against the README's table, box for box and word for word.
TEST(ScreenReader, EachPagesBoxesAreTheOnesTheReadmeLists) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DesktopSession session;
  EXPECT_EXIT(HearTheBoxesOfEachPage(session.Output()), ::testing::ExitedWithCode(0), "");
  const std::string Text = session.Heard();
  if (std::getenv("CLV_SHOW_SPOKEN")) std::fprintf(stderr, "%s", Text.c_str());
  Account A = Parse(Text);
  std::string video, log;
  std::vector<std::vector<std::string>> cases;  // page, case, folder
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    const std::vector<std::string> P = Split(Line, '\t');
    if (P.size() == 3 && P[0] == "names") video = P[1], log = P[2];
    if (P.size() == 4 && P[0] == "case") cases.push_back({P[1], P[2], P[3]});
  }
  ASSERT_EQ(cases.size(), 6u) << Text;

  // The README's table: a row per page, a column per case; a cell lists the boxes, ", then "
  // between two boxes, each line of a box between backquotes.
  std::ifstream Readme(std::string(CLAVORNE_SOURCE_DIR) + "/README.md");
  std::vector<std::string> columns;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> written;
  for (std::string Line; std::getline(Readme, Line);) {
    if (Line.rfind("| Page |", 0) == 0) {
      columns = Split(Line, '|');
      continue;
    }
    const std::vector<std::string> Cells = Split(Line, '|');
    if (columns.empty() || Cells.size() != columns.size() || Line.rfind("|---", 0) == 0) {
      if (Line.empty()) columns.clear();
      continue;
    }
    auto Trim = [](std::string T) { return T.substr(T.find_first_not_of(' '), T.find_last_not_of(' ') - T.find_first_not_of(' ') + 1); };
    for (size_t C = 2; C + 1 < Cells.size(); ++C) {
      std::vector<std::string>& Boxes = written[Trim(Cells[1])][Trim(columns[C])];
      std::string Cell = Cells[C];
      for (size_t From = 0; From != std::string::npos;) {
        const size_t Next = Cell.find(", then ", From);
        const std::string One = Cell.substr(From, Next == std::string::npos ? std::string::npos : Next - From);
        std::string Box;
        for (size_t Q = One.find('`'); Q != std::string::npos; Q = One.find('`', One.find('`', Q + 1) + 1)) {
          const size_t E = One.find('`', Q + 1);
          if (E == std::string::npos) break;
          Box += (Box.empty() ? "" : " ") + One.substr(Q + 1, E - Q - 1);
        }
        Boxes.push_back(Box);
        From = Next == std::string::npos ? Next : Next + 7;
      }
    }
  }
  const std::map<std::string, std::string> pages = {{"imagesheet", "Images"}, {"audiosheet", "Audio"}, {"videosheet", "Video"}};
  for (const std::vector<std::string>& c : cases) {
    const std::string page = pages.at(c[0]), folder = c[2];
    SCOPED_TRACE(page + ", " + c[1]);
    const std::string& caseName = c[1];
    ASSERT_TRUE(written.count(page) && written[page].count(caseName)) << "the README lists no boxes for this";
    const std::vector<std::string>& expected = written[page][caseName];
    const std::vector<std::string> heard = BoxTexts(A[c[0] + "\t" + c[1]]);
    const std::map<std::string, std::string> names = {
        {"FILE", video},
        {"FOLDER", folder},
        {"TARGET", folder + (page == "Audio" ? "/sound.mp3" : "/cut.mp4")},
        {"NAME", video.substr(video.rfind('/') + 1)},
        {"LOG", log}};
    // In each box the reader is told of one focused object: its button, not the row around it.
    for (const Spoken& S : A[c[0] + "\t" + c[1]]) {
      EXPECT_FALSE(S.Has("focused") && S.Role != "push button") << S.Role << " " << S.Name;
    }
    ASSERT_EQ(heard.size(), expected.size()) << ::testing::PrintToString(heard) << "\nREADME: "
                                             << ::testing::PrintToString(expected);
    for (size_t I = 0; I < heard.size(); ++I)
      EXPECT_TRUE(SaysAsWritten(heard[I], expected[I], names)) << heard[I] << "\nREADME: " << expected[I];
  }
}

}  // namespace
