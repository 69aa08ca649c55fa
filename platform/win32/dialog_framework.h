// The dialog framework of the desktop converter: a modal dialog is a table of controls by id
// (static, edit, button, check box, radio button, drop list, group box) with the handlers the
// program overrides (init, command, timer, system command, destroy). The control values live in
// the dialog object itself; a back end shows them and feeds the user's actions back:
//   - GTK 3: a real window (dialog_gtk.cpp);
//   - batch: no display; the program's command line sets the controls, the back end presses a
//     button, runs the timers on its own loop and prints a status control with a progress bar
//     (dialog_batch.cpp).
// Tests drive a dialog directly with Click, Select and Tick and fire its timers with RunTimers.
//
// Texts are Shift-JIS, as the program keeps them; captions in templates are UTF-8 source text.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/wintypes.h"

using INT_PTR = std::intptr_t;

// Notifications of WM_COMMAND that the framework sends.
#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_TIMER 0x0113u
#define WM_DESTROY 0x0002u
#define WM_PAINT 0x000Fu
#define WM_QUERYDRAGICON 0x0037u
#define IDOK 1
#define IDCANCEL 2
#define BST_UNCHECKED 0u
#define BST_CHECKED 1u
#define WS_DISABLED 0x08000000u
#define CB_ERR (-1)
#define MF_SEPARATOR 0x0800u
#define MF_STRING 0x0000u

enum class ControlKind { kStatic, kEdit, kButton, kCheck, kRadio, kCombo, kGroup };

struct ControlTemplate {
  int id = 0;  // 0 or -1 for labels nobody addresses
  ControlKind kind = ControlKind::kStatic;
  const char* caption = "";                 // UTF-8
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  std::vector<const char*> choices;         // drop lists: the template's initialisation data, UTF-8
  bool readOnly = false;
  bool acceptsFiles = false;
  bool groupStart = false;  // radio buttons: first of a group
};

struct DialogTemplate {
  int id = 0;
  const char* caption = "";  // UTF-8
  const char* fontFace = "";
  int fontPoints = 9;
  int width = 0, height = 0;  // dialog units
  std::vector<ControlTemplate> controls;
};

class CDialog;

// What a back end does for the dialog it shows.
class DialogBackEnd {
 public:
  virtual ~DialogBackEnd() = default;
  // Shows the dialog and runs until EndDialog; returns the dialog's result.
  virtual INT_PTR Run(CDialog* dialog) = 0;
  // A control's value, text, enabled state or the whole dialog changed.
  virtual void ControlChanged(CDialog* dialog, int id) {}
  virtual void DialogInvalidated(CDialog* dialog) {}
  // A warning or message box; returns IDOK.
  virtual int MessageBox(CDialog* dialog, const char* sjisText, const char* sjisCaption,
                         UINT type) = 0;
  // A folder chooser; false when the user cancelled. The path comes back in Shift-JIS.
  virtual bool BrowseForFolder(CDialog* dialog, const char* sjisTitle, std::string* sjisPath) = 0;
};

// The back end every DoModal uses; the program chooses it before the dialog runs.
void SetDialogBackEnd(std::shared_ptr<DialogBackEnd> backEnd);
DialogBackEnd* GetDialogBackEnd();
// The dialog currently shown by DoModal, or NULL (the shell's folder dialog needs its owner).
CDialog* ActiveDialog();

class CDialog {
 public:
  explicit CDialog(const DialogTemplate* dialogTemplate);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Fills the drop lists from the template, calls OnInitDialog and runs the back end.
  INT_PTR DoModal();
  // Ends the modal loop with `result`: OnDestroy runs first.
  void EndDialog(int result);
  bool IsEnded() const { return ended_; }
  // Prepares the controls and calls OnInitDialog without a back end (tests).
  void InitForTest();

  // Handlers the program overrides.
  virtual BOOL OnInitDialog() { return TRUE; }
  // Command from a control; the default routes BN_CLICKED on IDCANCEL to EndDialog.
  virtual void OnCommand(int id, int notification);
  virtual void OnTimer(UINT_PTR timerId) {}
  virtual void OnSysCommand(UINT commandId, LPARAM lParam) {}
  virtual void OnDestroy() {}
  // Files dropped on a control that accepts them (Shift-JIS paths).
  virtual void OnDropFiles(int id, const std::vector<std::string>& sjisPaths) {}

  // Services the handlers use.
  UINT_PTR SetTimer(UINT_PTR timerId, UINT periodMs);
  BOOL KillTimer(UINT_PTR timerId);
  void SetDlgItemText(int id, const char* sjis);
  std::string GetDlgItemText(int id) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int firstId, int lastId, int checkId);
  // The checked radio button of the range, or 0.
  int GetCheckedRadioButton(int firstId, int lastId) const;
  int ComboGetCurSel(int id) const;
  int ComboSetCurSel(int id, int index);
  int ComboGetCount(int id) const;
  std::string ComboGetText(int id, int index) const;
  DWORD GetItemStyle(int id) const;
  void SetItemStyle(int id, DWORD style);
  void Invalidate(BOOL erase = TRUE);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  int MessageBox(const char* sjisText, const char* sjisCaption, UINT type);
  // The system menu's added entries (id, Shift-JIS text; id 0 is a separator).
  void AppendSystemMenu(UINT flags, UINT id, const char* sjisText);
  const std::vector<std::pair<UINT, std::string>>& SystemMenu() const { return systemMenu_; }
  void SetIcon(HICON icon, BOOL big) { (big ? bigIcon_ : smallIcon_) = icon; }

  // The user's actions, as a back end or a test performs them.
  void Click(int id);
  void Select(int id, int index);
  void Tick(int id, bool checked);
  void ChooseSystemCommand(UINT commandId);
  // Runs every timer whose period has passed since it last ran (by the back end's clock), or
  // all of them when `force`.
  void RunTimers(DWORD nowMs, bool force);
  // The smallest period of the running timers (0 when none).
  UINT TimerPeriod() const;

  const DialogTemplate& Template() const { return *template_; }
  const ControlTemplate* FindControl(int id) const;
  // Texts shown by MessageBox so far (tests read them).
  const std::vector<std::pair<std::string, std::string>>& Messages() const { return messages_; }

 private:
  struct ControlState {
    std::string text;  // Shift-JIS
    UINT checked = BST_UNCHECKED;
    int selection = CB_ERR;
    std::vector<std::string> choices;  // Shift-JIS
    DWORD style = 0;
  };
  struct Timer {
    UINT period = 0;
    DWORD lastRun = 0;
  };
  void PrepareControls();
  void Changed(int id);
  ControlState& State(int id);
  const ControlState* FindState(int id) const;

  const DialogTemplate* template_;
  std::map<int, ControlState> controls_;
  std::map<UINT_PTR, Timer> timers_;
  std::vector<std::pair<UINT, std::string>> systemMenu_;
  std::vector<std::pair<std::string, std::string>> messages_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  bool ended_ = false;
  bool destroyed_ = false;
  INT_PTR result_ = 0;
};

// Prints a message box as the terminal shows it, then flushes `to`: "<caption>: <first line>",
// and each further line of the text (the detail: what was looked for, and where) as
// "<program>: <line>", as the program's own messages read. Every back end prints each message box
// so when it shows it, so a refusal in the window reads on the terminal as in a run without one.
void PrintMessageBox(std::FILE* to, const char* sjisText, const char* sjisCaption);

// Shift-JIS <-> UTF-8 for the back ends and the templates.
std::string SjisFromUtf8(const char* utf8);
std::string Utf8FromSjis(const std::string& sjis);
