#include "converter/conv_kestrel_dlg.h"

#include <cstring>
#include <new>

#include "common/file_routines.h"
#include "common/format_string.h"
#include "common/sjis_string.h"
#include "converter/audio_encoder.h"
#include "converter/conv_registry.h"
#include "converter/game_folder_problem.h"
#include "converter/gogo_encoder.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"

namespace {

constexpr int kScaleFor640 = 80;
constexpr int kScaleFor320 = 40;
constexpr int kScreen640Index = 1;
constexpr UINT kSysCommandMask = 0xFFF0;
constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_BROWSEFORCOMPUTER;

// Texts of the dialog: UTF-8 in the source, Shift-JIS at run time.
std::string Text(const char* utf8) { return SjisFromUtf8(utf8); }

// A warning's own words and, on the next line, what was looked for and where: the line a run
// without a window prints as its cause.
std::string WithDetail(const char* utf8, const std::string& utf8Detail) {
  return Text(utf8) + "\n" + Text(utf8Detail.c_str());
}

// True when the folder ends in a backslash character. The walk goes by characters: a folder
// named after a kanji whose second byte is 0x5C ("ソ") does not end in one.
// A Shift-JIS folder in the form the desktop shows ("/home/user/data", not "\home\user\data").
std::string HostFolderText(const std::string& sjis) {
  return SjisFromUtf8(HostPathFromWindowsUtf8(Utf8FromSjis(sjis)).c_str());
}

bool EndsWithBackslash(const char* sjis) {
  const char* last = StrFindLastChar(sjis, '\\');
  return last != nullptr && last[1] == '\0';
}

}  // namespace

void CWinEdit::OnDropFiles(const char* const* paths, int count) {
  if (count <= 0 || paths == nullptr || paths[0] == nullptr) return;
  // At most 256 characters of the first path; nothing in the dialog reads it (the folder shown
  // and used stays the game folder).
  std::strncpy(droppedPath, paths[0], 256);
  droppedPath[256] = '\0';
  dropped = 1;
}

CConvKestrelDlg::CConvKestrelDlg() : CDialog(&ConvDialogTemplate()) {}

CConvKestrelDlg::~CConvKestrelDlg() {
  // A job still running at this point is stopped and waited for by OnDestroy; this only
  // covers a dialog that never ran.
  if (job != nullptr) ReapJob();
}

void CConvKestrelDlg::DoDataExchange() {
  DDX_Control(this, kIdVoiceRate, voiceRateBox);
  DDX_Control(this, kIdVoiceBit, voiceBitBox);
  DDX_Control(this, kIdProgress, progressLine);
  DDX_Control(this, kIdStart, startButton);
  DDX_Control(this, kIdFolder, folderField);
  DDX_Control(this, kIdStereo, stereoCheck);
  DDX_Control(this, kIdBgmRate, bgmRateBox);
  DDX_Control(this, kIdBgmBit, bgmBitBox);
  DDX_Control(this, kIdScreen, screenBox);
  DDX_Control(this, kIdQuality, qualityBox);
  DDX_Control(this, kIdPassImages, imagesCheck);
  DDX_Control(this, kIdPassBgmSe, bgmSeCheck);
  DDX_Control(this, kIdPassVoice, voiceCheck);
}

BOOL CConvKestrelDlg::OnInitDialog() {
  DoDataExchange();
  AppendSystemMenu(MF_SEPARATOR, 0, "");
  AppendSystemMenu(MF_STRING, kIdAboutCommand, Text("convKestrel のﾊﾞｰｼﾞｮﾝ情報(&A)...").c_str());

  gameFolder[0] = '\0';
  outputFolder[0] = '\0';
  bgmBitIdx = 3;
  voiceBitIdx = 3;
  bgmRateIdx = 0;
  voiceRateIdx = 0;
  stereo = 1;
  screenIdx = 0;
  qualityIdx = 1;
  const DWORD length = GetCurrentDirectoryA(sizeof outputFolder, outputFolder);
  if (length == 0 || length >= sizeof outputFolder) outputFolder[0] = '\0';

  stereoCheck.SetCheck(BST_CHECKED);
  bgmBitBox.SetCurSel(bgmBitIdx);
  bgmRateBox.SetCurSel(bgmRateIdx);
  voiceBitBox.SetCurSel(voiceBitIdx);
  voiceRateBox.SetCurSel(voiceRateIdx);
  screenBox.SetCurSel(screenIdx);
  qualityBox.SetCurSel(qualityIdx);
  CheckRadioButton(kIdEncoderMp3, kIdEncoderOgg, kIdEncoderMp3);

  job = nullptr;
  ShowEncoderVersions();

  SetRegistryBase("ORRERY");
  if (ReadRegistryValue("STARDISC", "DataDir", gameFolder, sizeof gameFolder) == 0) {
    gameFolder[0] = '\0';
  }
  ShowFolder();

  imagesCheck.SetCheck(BST_CHECKED);
  bgmSeCheck.SetCheck(BST_CHECKED);
  voiceCheck.SetCheck(BST_CHECKED);
  progressLine.SetWindowText("");
  SetTimer(kProgressTimer, kProgressPeriodMs);
  return TRUE;
}

void CConvKestrelDlg::ShowEncoderVersions() {
  char version[512] = {};
  {
    CGogoEncoder encoder(0);
    encoder.GetVersionText(version, sizeof version);
  }
  gogoFound = version[0] != '\0' ? 1 : 0;
  char line[640];
  FormatString(line, "GOGO.DLL : %s", version);
  SetDlgItemText(kIdGogoVersion, line);
  char oggVersion[256] = {};
  GetOggEncoderVersion(oggVersion);
  FormatString(line, "OGGENC.DLL : %s", oggVersion);
  SetDlgItemText(kIdOggVersion, line);
}

void CConvKestrelDlg::ShowFolder() {
  char shown[sizeof gameFolder];
  std::strcpy(shown, gameFolder);
  if (EndsWithBackslash(shown)) shown[std::strlen(shown) - 1] = '\0';
  folderField.SetWindowText(shown);
  UpdateData(FALSE);
}

namespace {

// The dialog's message map: control notifications and their handlers, in the template's order.
struct CommandEntry {
  int notification;
  int id;
  void (CConvKestrelDlg::*handler)();
};

const CommandEntry kCommandMap[] = {
    {BN_CLICKED, kIdStart, &CConvKestrelDlg::OnBnClickedStart},
    {BN_CLICKED, kIdStereo, &CConvKestrelDlg::OnBnClickedStereo},
    {CBN_SELCHANGE, kIdBgmBit, &CConvKestrelDlg::OnCbnSelchangeBgmBit},
    {CBN_SELCHANGE, kIdBgmRate, &CConvKestrelDlg::OnCbnSelchangeBgmRate},
    {CBN_SELCHANGE, kIdVoiceBit, &CConvKestrelDlg::OnCbnSelchangeVoiceBit},
    {CBN_SELCHANGE, kIdVoiceRate, &CConvKestrelDlg::OnCbnSelchangeVoiceRate},
    {CBN_SELCHANGE, kIdScreen, &CConvKestrelDlg::OnCbnSelchangeScreen},
    {CBN_SELCHANGE, kIdQuality, &CConvKestrelDlg::OnCbnSelchangeQuality},
    {BN_CLICKED, kIdBrowse, &CConvKestrelDlg::OnBnClickedBrowse},
};

}  // namespace

void CConvKestrelDlg::OnCommand(int id, int notification) {
  for (const CommandEntry& entry : kCommandMap) {
    if (entry.id == id && entry.notification == notification) {
      (this->*entry.handler)();
      return;
    }
  }
  CDialog::OnCommand(id, notification);
}

void CConvKestrelDlg::OnCbnSelchangeBgmBit() { bgmBitIdx = bgmBitBox.GetCurSel(); }
void CConvKestrelDlg::OnCbnSelchangeBgmRate() { bgmRateIdx = bgmRateBox.GetCurSel(); }
void CConvKestrelDlg::OnCbnSelchangeVoiceBit() { voiceBitIdx = voiceBitBox.GetCurSel(); }
void CConvKestrelDlg::OnCbnSelchangeVoiceRate() { voiceRateIdx = voiceRateBox.GetCurSel(); }
void CConvKestrelDlg::OnCbnSelchangeScreen() { screenIdx = screenBox.GetCurSel(); }
void CConvKestrelDlg::OnCbnSelchangeQuality() { qualityIdx = qualityBox.GetCurSel(); }

void CConvKestrelDlg::OnSysCommand(UINT commandId, LPARAM lParam) {
  // The added entry is swallowed; nothing else reaches this dialog's system menu.
  if ((commandId & kSysCommandMask) == kIdAboutCommand) return;
}

void CConvKestrelDlg::OnBnClickedStereo() { stereo = stereo == 0 ? 1 : 0; }

void CConvKestrelDlg::OnBnClickedStart() {
  if (job != nullptr) return;  // Start is disabled while a job runs
  if (gameFolder[0] == '\0') return;
  if (gogoFound == 0) {
    const std::string text =
        WithDetail("<< GOGO.DLL >>が見つかりませんでした。", CGogoEncoder::WhereLookedFor());
    MessageBox(text.c_str(), Text("ＤＬＬ異常").c_str(), MB_ICONWARNING);
    return;
  }
  char executable[sizeof gameFolder + 16];
  FormatString(executable, "%s%s%s", gameFolder, EndsWithBackslash(gameFolder) ? "" : "\\",
               kGameExecutableName);
  if (!FileExists(executable)) {
    const std::string folder = HostPathFromWindowsUtf8(Utf8FromSjis(gameFolder));
    const std::string text =
        WithDetail("『Starwell』のフォルダを指定して下さい。", GameFolderProblem(folder));
    MessageBox(text.c_str(), Text("フォルダ異常").c_str(), MB_ICONWARNING);
    return;
  }
  // The current folder did not fit when the dialog started: the data set has nowhere to go
  // (an empty output folder would put it at the root of the file system).
  if (outputFolder[0] == '\0') {
    MessageBox(Text("出力先のフォルダ名が長すぎます（1023バイトまで）。").c_str(),
               Text("フォルダ異常").c_str(), MB_ICONWARNING);
    return;
  }
  const int scale = screenIdx == kScreen640Index ? kScaleFor640 : kScaleFor320;
  const int bits[2] = {bgmBitIdx, voiceBitIdx};
  const int rates[2] = {bgmRateIdx, voiceRateIdx};
  job = new CConvFileMake(bits, rates, stereo, scale);
  std::strncpy(job->gameFolder, gameFolder, sizeof job->gameFolder - 1);
  std::strncpy(job->outputFolder, outputFolder, sizeof job->outputFolder - 1);
  // A conversion already writing into this folder would have its files renamed over by ours.
  if (job->HoldOutputFolder() == COutputFolderLock::Result::kInUse) {
    delete job;
    job = nullptr;
    outcome_ = JobOutcome{};
    outcome_.outputInUse = true;
    outcome_.outputFolder = outputFolder;
    MessageBox(
        (Text("出力先のフォルダは別の変換が使用中です：") + HostFolderText(outputFolder)).c_str(),
        Text("フォルダ異常").c_str(), MB_ICONWARNING);
    return;
  }
  job->doImages = imagesCheck.GetCheck() == BST_CHECKED ? 1 : 0;
  job->doBgmSe = bgmSeCheck.GetCheck() == BST_CHECKED ? 1 : 0;
  job->doVoice = voiceCheck.GetCheck() == BST_CHECKED ? 1 : 0;
  const int encoderButton = GetCheckedRadioButton(kIdEncoderMp3, kIdEncoderOgg);
  job->encoder =
      encoderButton == kIdEncoderOgg ? CConvFileMake::kEncoderOgg : CConvFileMake::kEncoderMp3;
  job->jpegQualityType = qualityIdx + 1;
  try {
    StartConversionThread(job);
  } catch (const CCtrlFailed&) {
    // No thread: nothing runs, the dialog stays idle.
    delete job;
    job = nullptr;
    return;
  }
  outcome_ = JobOutcome{};
  outcome_.ran = true;
  outcome_.screenIndex = screenIdx;
  outcome_.anyPass = job->doImages == 1 || job->doBgmSe == 1 || job->doVoice == 1;
  outcome_.images = job->doImages == 1;
  outcome_.gameFolder = gameFolder;
  outcome_.outputFolder = outputFolder;
  startButton.ModifyStyle(0, WS_DISABLED);
  Invalidate(FALSE);
  UpdateData(FALSE);
}

void CConvKestrelDlg::ReapJob() {
  CWinThreadCtrl control(job);
  control.Kill();
  control.Wait(INFINITE);
  control.Close();
  const CConvFileMake::Progress p = job->ReadProgress();
  outcome_.finished = p.done && !p.stopped;
  outcome_.processed = p.processed;
  outcome_.total = p.total;
  outcome_.failed = p.failed;
  outcome_.failures = job->FailedItems();
  outcome_.notWritten = job->NotWritten();
  outcome_.written = job->Written();
  outcome_.keptFromEarlier = job->KeptFromEarlier();
  outcome_.leftOut = job->LeftOut();
  outcome_.missingSoundFolders = job->MissingSoundFolders();
  outcome_.earlierSoundFiles = job->EarlierSoundFiles();
  outcome_.missingItemFolders = job->MissingItemFolders();
  outcome_.missingStartItems = job->MissingStartItems();
  outcome_.brokenLinks.clear();
  for (const CConvFileMake::FailedItem& link : job->BrokenLinks()) {
    outcome_.brokenLinks.push_back(link.name);
  }
  outcome_.noPictures = job->NoPicturesFound();
  outcome_.noSounds = job->NoSoundsFound();
  outcome_.noVoices = job->NoVoicesFound();
  outcome_.outputInUse = job->OutputFolderInUse();
  delete job;
  job = nullptr;
}

void CConvKestrelDlg::OnTimer(UINT_PTR timerId) {
  if (job == nullptr) return;
  const CConvFileMake::Progress p = job->ReadProgress();
  if (p.done) {
    ReapJob();
    ShowOutcome();
    startButton.ModifyStyle(WS_DISABLED, 0);
    Invalidate(FALSE);
    UpdateData(FALSE);
    if (onJobEnded) onJobEnded(outcome_, GetDlgItemText(kIdProgress));
    return;
  }
  char line[256];
  FormatString(line, Text("変換データ数：%d / %d (%s)").c_str(), p.processed, p.total,
               p.currentItem);
  progressLine.SetWindowText(line);
}

void CConvKestrelDlg::ShowOutcome() {
  const JobOutcome& o = outcome_;
  std::string line;
  char counts[128];
  FormatString(counts, Text("変換データ数：%d / %d、失敗 %d").c_str(), o.processed, o.total,
               o.failed);
  if (o.outputInUse) {
    line =
        Text("変換中止：出力先のフォルダは別の変換が使用中です：") + HostFolderText(o.outputFolder);
  } else if (o.noPictures || o.noSounds || o.noVoices) {
    // The folder named as the user chose it, and what the game keeps there.
    line = Text("変換失敗：") + HostFolderText(o.gameFolder) + Text(" に") +
           Text(o.noPictures ? "画像（AdvData\\GRP の *.crx）" : "") +
           Text(o.noPictures && o.noSounds ? "と" : "") +
           Text(o.noSounds ? "BGM・効果音（AdvData\\MUSIC・SE の *.pcm）" : "") +
           Text(o.noVoices ? "音声（AdvData\\voice.dat）" : "") + Text("がありません。") + counts;
  } else if (!o.finished) {
    line = Text("変換中止：") + counts;
  } else {
    // A data set the player cannot start with is no whole one, however few items failed.
    const bool whole = o.failed == 0 && o.missingStartItems.empty();
    line = Text(whole ? "変換終了：" : "変換終了（失敗あり）：") + counts + Text("　出力先：") +
           HostFolderText(o.outputFolder + "\\data");
  }
  progressLine.SetWindowText(line.c_str());
}

void CConvKestrelDlg::OnBnClickedBrowse() {
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK) return;
  BROWSEINFOA info{};
  const std::string title = Text("フォルダを選択して下さい。");
  info.lpszTitle = title.c_str();
  info.ulFlags = kBrowseFlags;
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list != nullptr) {
    char path[1024];
    if (SHGetPathFromIDListA(list, path) && std::strlen(path) < sizeof gameFolder) {
      std::strcpy(gameFolder, path);
    }
    allocator->Free(list);
    ShowFolder();
  }
  allocator->Release();
}

void CConvKestrelDlg::OnDropFiles(int id, const std::vector<std::string>& sjisPaths) {
  if (id != kIdFolder || sjisPaths.empty()) return;
  std::vector<const char*> paths;
  for (const std::string& p : sjisPaths) paths.push_back(p.c_str());
  folderField.OnDropFiles(paths.data(), static_cast<int>(paths.size()));
}

void CConvKestrelDlg::OnDestroy() {
  if (job == nullptr) return;
  ReapJob();
  // The window is going: its progress line is left as it was when the job was stopped.
  if (onJobEnded) onJobEnded(outcome_, GetDlgItemText(kIdProgress));
}

BOOL CConvKestrelApp::InitInstance() {
  CConvKestrelDlg dialog;
  dialog.onJobEnded = onJobEnded;
  mainWindow = &dialog;
  dialogResult = dialog.DoModal();
  outcome = dialog.LastOutcome();
  lastProgressLine = dialog.GetDlgItemText(kIdProgress);
  mainWindow = nullptr;
  return FALSE;
}
