/*
 * Keeps a dialog's control values, timers and messages in the dialog object and turns user actions
 * into handler calls. DoModal fills the controls from the template, calls OnInitDialog and hands
 * over to the installed back end, which drives the dialog through Click, Select, Tick and
 * RunTimers. Setters store the value first and then notify the back end, but only while this
 * dialog is the active one. EndDialog fixes the result and stops the timers.
 */
#include "platform/win32/dialog_framework.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "platform/kernel/code_pages.h"

namespace {

std::shared_ptr<DialogBackEnd> g_backEnd;
// Not owned. DoModal saves and restores it, so a dialog opened from another one gives the place
// back when it finishes.
CDialog* g_activeDialog = nullptr;

// Converts by way of UTF-16, asking for the length first and converting second in both steps.
// Null, empty or unconvertible text gives an empty string.
std::string Convert(UINT from, UINT to, const char* text) {
  if (text == nullptr || *text == '\0') return {};
  const int wideLength = MultiByteToWideChar(from, 0, text, -1, nullptr, 0);
  if (wideLength <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(wideLength), u'\0');
  MultiByteToWideChar(from, 0, text, -1, wide.data(), wideLength);
  // Windows' rules for this call forbid a default character with UTF-8, so "?" is passed only for
  // the other direction, where a character may have no Shift-JIS form.
  const int length = WideCharToMultiByte(to, 0, wide.c_str(), -1, nullptr, 0,
                                         to == CP_UTF8 ? nullptr : "?", nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(to, 0, wide.c_str(), -1, out.data(), length, to == CP_UTF8 ? nullptr : "?",
                      nullptr);
  // The lengths include the terminating NUL, which must not remain inside the std::string.
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

void PrintMessageBox(std::FILE* to, const char* sjisText, const char* sjisCaption) {
  const std::string text = Utf8FromSjis(sjisText != nullptr ? sjisText : "");
  // find gives npos when there is no newline; min turns that into the text's size, so the loop
  // below is skipped.
  const std::size_t firstEnd = std::min(text.find('\n'), text.size());
  std::fprintf(to, "%s: %s\n", Utf8FromSjis(sjisCaption != nullptr ? sjisCaption : "").c_str(),
               text.substr(0, firstEnd).c_str());
  // at rests on the newline before the line to print. For "A\nB" it starts at 1, end becomes 3,
  // "B" is printed, and at = 3 stops the loop.
  for (std::size_t at = firstEnd; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at + 1), text.size());
    std::fprintf(to, "%s: %s\n", program_invocation_short_name,
                 text.substr(at + 1, end - at - 1).c_str());
    at = end;
  }
  std::fflush(to);
}

std::string SjisFromUtf8(const char* utf8) { return Convert(CP_UTF8, CP_ACP, utf8); }
std::string Utf8FromSjis(const std::string& sjis) { return Convert(CP_ACP, CP_UTF8, sjis.c_str()); }

void SetDialogBackEnd(std::shared_ptr<DialogBackEnd> backEnd) { g_backEnd = std::move(backEnd); }
DialogBackEnd* GetDialogBackEnd() { return g_backEnd.get(); }
CDialog* ActiveDialog() { return g_activeDialog; }

CDialog::CDialog(const DialogTemplate* dialogTemplate) : template_(dialogTemplate) {}

CDialog::~CDialog() {
  // Keeps ActiveDialog from returning a destroyed object.
  if (g_activeDialog == this) g_activeDialog = nullptr;
}

void CDialog::PrepareControls() {
  controls_.clear();
  for (const ControlTemplate& c : template_->controls) {
    // Labels nobody addresses share the ids 0 and -1, so they get no state of their own.
    if (c.id <= 0) continue;
    ControlState& s = controls_[c.id];
    s.text = SjisFromUtf8(c.caption);
    for (const char* choice : c.choices) s.choices.push_back(SjisFromUtf8(choice));
  }
}

void CDialog::InitForTest() {
  PrepareControls();
  OnInitDialog();
}

INT_PTR CDialog::DoModal() {
  PrepareControls();
  CDialog* previous = g_activeDialog;
  g_activeDialog = this;
  OnInitDialog();
  INT_PTR result = result_;
  // OnInitDialog may already have ended the dialog; the back end is then not run at all.
  if (!ended_) {
    result = g_backEnd != nullptr ? g_backEnd->Run(this) : IDCANCEL;
    // Covers a back end that returns without ending the dialog, so OnDestroy still runs. The
    // result is then read from result_, because the first EndDialog decides it.
    if (!ended_) EndDialog(static_cast<int>(result));
    result = result_;
  }
  g_activeDialog = previous;
  return result;
}

void CDialog::EndDialog(int result) {
  if (ended_) return;
  // Set before OnDestroy, so an EndDialog call from that handler returns at once and cannot change
  // the result.
  ended_ = true;
  result_ = result;
  if (!destroyed_) {
    destroyed_ = true;
    OnDestroy();
  }
  // Cleared after OnDestroy, so timers set in that handler are dropped too.
  timers_.clear();
}

void CDialog::OnCommand(int id, int notification) {
  if (id == IDCANCEL && notification == BN_CLICKED) EndDialog(IDCANCEL);
}

// Creates the entry when the id is unknown, so setters work on ids outside the template. Getters
// use FindState, which adds nothing and lets them return defaults.
CDialog::ControlState& CDialog::State(int id) { return controls_[id]; }

const CDialog::ControlState* CDialog::FindState(int id) const {
  auto it = controls_.find(id);
  return it != controls_.end() ? &it->second : nullptr;
}

const ControlTemplate* CDialog::FindControl(int id) const {
  for (const ControlTemplate& c : template_->controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

void CDialog::Changed(int id) {
  if (g_backEnd != nullptr && g_activeDialog == this) g_backEnd->ControlChanged(this, id);
}

UINT_PTR CDialog::SetTimer(UINT_PTR timerId, UINT periodMs) {
  // Setting an existing id replaces its period. lastRun starts at 0, so a new timer is due as soon
  // as the clock value passed to RunTimers is at least the period.
  timers_[timerId] = Timer{periodMs, 0};
  return timerId;
}

BOOL CDialog::KillTimer(UINT_PTR timerId) { return timers_.erase(timerId) != 0; }

UINT CDialog::TimerPeriod() const {
  UINT period = 0;
  for (const auto& [id, timer] : timers_) {
    if (period == 0 || timer.period < period) period = timer.period;
  }
  return period;
}

void CDialog::RunTimers(DWORD nowMs, bool force) {
  // Copy the ids first: a handler may set or kill timers.
  std::vector<UINT_PTR> due;
  for (auto& [id, timer] : timers_) {
    // The unsigned difference stays correct across a wrap of the millisecond clock.
    if (force || nowMs - timer.lastRun >= timer.period) {
      timer.lastRun = nowMs;
      due.push_back(id);
    }
  }
  for (UINT_PTR id : due) {
    // An earlier handler in this round may have ended the dialog or killed a timer that was also
    // due, so both are checked again before each call.
    if (ended_) break;
    if (timers_.count(id) != 0) OnTimer(id);
  }
}

void CDialog::SetDlgItemText(int id, const char* sjis) {
  State(id).text = sjis != nullptr ? sjis : "";
  Changed(id);
}

std::string CDialog::GetDlgItemText(int id) const {
  const ControlState* s = FindState(id);
  return s != nullptr ? s->text : std::string();
}

void CDialog::CheckDlgButton(int id, UINT check) {
  State(id).checked = check;
  Changed(id);
}

UINT CDialog::IsDlgButtonChecked(int id) const {
  const ControlState* s = FindState(id);
  return s != nullptr ? s->checked : BST_UNCHECKED;
}

void CDialog::CheckRadioButton(int firstId, int lastId, int checkId) {
  for (int id = firstId; id <= lastId; ++id) {
    // Skips gaps in the id range, which State would otherwise fill with new entries. A checkId
    // outside the range unchecks the whole range.
    if (FindState(id) == nullptr) continue;
    State(id).checked = id == checkId ? BST_CHECKED : BST_UNCHECKED;
    Changed(id);
  }
}

int CDialog::GetCheckedRadioButton(int firstId, int lastId) const {
  for (int id = firstId; id <= lastId; ++id) {
    if (IsDlgButtonChecked(id) == BST_CHECKED) return id;
  }
  return 0;
}

int CDialog::ComboGetCurSel(int id) const {
  const ControlState* s = FindState(id);
  return s != nullptr ? s->selection : CB_ERR;
}

int CDialog::ComboSetCurSel(int id, int index) {
  ControlState& s = State(id);
  // CB_ERR as index lands here too, which is how a caller clears the selection.
  if (index < 0 || index >= static_cast<int>(s.choices.size())) {
    s.selection = CB_ERR;
    Changed(id);
    return CB_ERR;
  }
  s.selection = index;
  Changed(id);
  return index;
}

int CDialog::ComboGetCount(int id) const {
  const ControlState* s = FindState(id);
  return s != nullptr ? static_cast<int>(s->choices.size()) : 0;
}

std::string CDialog::ComboGetText(int id, int index) const {
  const ControlState* s = FindState(id);
  if (s == nullptr || index < 0 || index >= static_cast<int>(s->choices.size())) return {};
  return s->choices[index];
}

DWORD CDialog::GetItemStyle(int id) const {
  const ControlState* s = FindState(id);
  return s != nullptr ? s->style : 0;
}

void CDialog::SetItemStyle(int id, DWORD style) {
  State(id).style = style;
  Changed(id);
}

void CDialog::Invalidate(BOOL erase) {
  if (g_backEnd != nullptr && g_activeDialog == this) g_backEnd->DialogInvalidated(this);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  // The control values live here already; showing them is the back end's job.
  if (!saveAndValidate) Invalidate(FALSE);
  return TRUE;
}

int CDialog::MessageBox(const char* sjisText, const char* sjisCaption, UINT type) {
  // Recorded before the back end shows it, and also when no back end is involved, so callers can
  // detect a message by the list's growth.
  messages_.emplace_back(sjisCaption != nullptr ? sjisCaption : "",
                         sjisText != nullptr ? sjisText : "");
  if (g_backEnd != nullptr && g_activeDialog == this) {
    return g_backEnd->MessageBox(this, sjisText, sjisCaption, type);
  }
  return IDOK;
}

void CDialog::AppendSystemMenu(UINT flags, UINT id, const char* sjisText) {
  systemMenu_.emplace_back((flags & MF_SEPARATOR) ? 0u : id, sjisText != nullptr ? sjisText : "");
}

void CDialog::Click(int id) {
  const ControlTemplate* c = FindControl(id);
  // A disabled control ignores the click. Tick and Select make no such check.
  if (c != nullptr && (GetItemStyle(id) & WS_DISABLED) != 0) return;
  if (c != nullptr && c->kind == ControlKind::kCheck) {
    // Tick sends the command itself, so falling through would send it twice.
    Tick(id, IsDlgButtonChecked(id) != BST_CHECKED);
    return;
  }
  if (c != nullptr && c->kind == ControlKind::kRadio) {
    // The radio group: neighbouring radio buttons up to the next group start.
    int first = id;
    int last = id;
    const auto& all = template_->controls;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].id != id) continue;
      // Take radios 10 (group start), 11, 12 (group start) and 13. A click on 11 moves a back to
      // 10, while b stops at 11 because 12 starts a group, so ids 10 to 11 are updated. The result
      // is used as an id range, so a group's ids must ascend in template order.
      std::size_t a = i;
      while (!all[a].groupStart && a > 0 && all[a - 1].kind == ControlKind::kRadio) --a;
      std::size_t b = i;
      while (b + 1 < all.size() && all[b + 1].kind == ControlKind::kRadio && !all[b + 1].groupStart)
        ++b;
      first = all[a].id;
      last = all[b].id;
    }
    CheckRadioButton(first, last, id);
  }
  OnCommand(id, BN_CLICKED);
}

void CDialog::Tick(int id, bool checked) {
  CheckDlgButton(id, checked ? BST_CHECKED : BST_UNCHECKED);
  OnCommand(id, BN_CLICKED);
}

void CDialog::Select(int id, int index) {
  // The command follows even when the index was out of range; the handler then finds CB_ERR as the
  // selection.
  ComboSetCurSel(id, index);
  OnCommand(id, CBN_SELCHANGE);
}

void CDialog::ChooseSystemCommand(UINT commandId) { OnSysCommand(commandId, 0); }
