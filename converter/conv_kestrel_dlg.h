// The converter's one dialog: collects the conversion settings, checks the game folder when Start
// is pressed, runs one conversion job on a worker thread and shows its progress every 100 ms.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "converter/conv_file_make.h"
#include "platform/win32/dialog_controls.h"
#include "platform/win32/dialog_framework.h"

// Item ids of the dialog template.
enum ConvDialogItem {
  kIdFolder = 1000,
  kIdStart = 1001,
  kIdBgmBit = 1002,
  kIdBgmRate = 1003,
  kIdStereo = 1004,
  kIdProgress = 1006,
  kIdBrowse = 1007,
  kIdVoiceBit = 1008,
  kIdVoiceRate = 1009,
  kIdQuality = 1010,
  kIdScreen = 1011,
  kIdPassImages = 1012,
  kIdPassBgmSe = 1013,
  kIdPassVoice = 1014,
  kIdGogoVersion = 1015,
  kIdOggVersion = 1016,
  kIdOggNote = 1017,
  kIdEncoderMp3 = 1021,
  kIdEncoderOgg = 1022,
};
inline constexpr UINT kIdAboutCommand = 0x10;
// Bytes the dialog holds for the game folder and the output folder, with the NUL: a longer path
// is refused, never cut.
inline constexpr std::size_t kDialogFolderBytes = 1024;
inline constexpr UINT_PTR kProgressTimer = 1;
inline constexpr UINT kProgressPeriodMs = 100;

const DialogTemplate& ConvDialogTemplate();

// CWinEdit: the folder field, which accepts dropped files.
class CWinEdit : public CEdit {
 public:
  virtual void OnDropFiles(const char* const* paths, int count);
  char droppedPath[1024] = {};
  int dropped = 0;
};

class CConvKestrelDlg : public CDialog {
 public:
  CConvKestrelDlg();
  ~CConvKestrelDlg() override;

  BOOL OnInitDialog() override;
  void OnCommand(int id, int notification) override;
  void OnTimer(UINT_PTR timerId) override;
  void OnSysCommand(UINT commandId, LPARAM lParam) override;
  // Closing the dialog while a job runs stops the job at its next item and waits for it, so no
  // archive is left half-written under its final name.
  void OnDestroy() override;
  void OnDropFiles(int id, const std::vector<std::string>& sjisPaths) override;

  void OnBnClickedStart();
  void OnBnClickedBrowse();
  void OnBnClickedStereo();
  void OnCbnSelchangeBgmBit();
  void OnCbnSelchangeBgmRate();
  void OnCbnSelchangeVoiceBit();
  void OnCbnSelchangeVoiceRate();
  void OnCbnSelchangeScreen();
  void OnCbnSelchangeQuality();
  void ShowEncoderVersions();
  void ShowFolder();
  void DoDataExchange();

  // What the last job ended with (the batch front end's exit code).
  struct JobOutcome {
    bool ran = false;
    bool finished = false;  // ran to its end, not stopped
    int processed = 0;
    int total = 0;
    int failed = 0;
    std::vector<CConvFileMake::FailedItem> failures;
    std::vector<std::string> notWritten;  // data set files not written (see CConvFileMake)
    bool noPictures = false;              // the game folder held none of its pictures
    bool noSounds = false;                // ... none of its music and effects
    bool noVoices = false;                // ... no voices, and only voices were asked for
    bool outputInUse = false;             // another run holds the output folder: nothing written
    int screenIndex = 0;                  // what Start was pressed with
    bool anyPass = true;
    // The picture pass was on: the screen chose what was written.
    bool images = true;
    std::string gameFolder;    // Shift-JIS, as the job used them
    std::string outputFolder;

    std::vector<std::string> written;          // data set files this run wrote
    std::vector<std::string> keptFromEarlier;  // an earlier conversion's files left in place
    std::vector<std::string> leftOut;          // pictures inside the data set's own folder
    std::vector<std::string> missingSoundFolders;  // AdvData\\MUSIC or SE, the other there
    std::vector<std::string> earlierSoundFiles;    // an earlier conversion's files of those

    std::vector<std::string> missingItemFolders;  // picture and script folders, with pictures on
    std::vector<std::string> missingStartItems;   // what the player cannot start without
    std::vector<std::string> brokenLinks;         // game folder links that cannot be followed
  };
  const JobOutcome& LastOutcome() const { return outcome_; }
  // Called once for every job that ran, as soon as it has ended (or, when the window closes
  // during it, has been stopped): its outcome and the progress line then (Shift-JIS). A window
  // that runs several jobs tells each of them so, not only the last one when it closes.
  using JobEndedHandler =
      std::function<void(const JobOutcome& outcome, const std::string& progressLine)>;
  JobEndedHandler onJobEnded;
  bool JobRunning() const { return job != nullptr; }
  // The job's thread has finished; the next timer tick collects it.
  bool JobEnded() const { return job != nullptr && job->IsDone(); }

  // Member controls in declaration order.
  CComboBox voiceRateBox;
  CComboBox voiceBitBox;
  CStatic progressLine;
  CButton startButton;
  CWinEdit folderField;
  CButton stereoCheck;
  CComboBox bgmRateBox;
  CComboBox bgmBitBox;
  CComboBox screenBox;
  CComboBox qualityBox;
  CButton imagesCheck;
  CButton bgmSeCheck;
  CButton voiceCheck;

  char gameFolder[kDialogFolderBytes] = {};
  char outputFolder[kDialogFolderBytes] = {};
  CConvFileMake* job = nullptr;
  int bgmBitIdx = 3;
  int voiceBitIdx = 3;
  int bgmRateIdx = 0;
  int voiceRateIdx = 0;
  int stereo = 1;
  int screenIdx = 0;
  int qualityIdx = 1;
  int gogoFound = 0;

 private:
  void ReapJob();
  // The progress line once the job has ended: how it ended, the counts and where the data set
  // went (or which folder held no game).
  void ShowOutcome();
  JobOutcome outcome_;
};

// CConvKestrelApp: runs the dialog modally and ends the program when it closes.
class CConvKestrelApp {
 public:
  BOOL InitInstance();
  CConvKestrelDlg* mainWindow = nullptr;
  INT_PTR dialogResult = 0;
  CConvKestrelDlg::JobOutcome outcome;
  std::string lastProgressLine;  // Shift-JIS, what the progress line held when the dialog closed
  CConvKestrelDlg::JobEndedHandler onJobEnded;  // handed to the dialog
};
