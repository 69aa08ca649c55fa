// Member-control objects of a dialog, bound to their items with DDX_Control, in the shape the
// converter's dialog code uses them.
#pragma once

#include <string>

#include "platform/win32/dialog_framework.h"

// Holds just a dialog pointer and an id; the values stay in the dialog, so two objects bound to
// one id see the same state. The dialog is not owned and must outlive their use. Before Bind,
// reads give 0, an empty text or CB_ERR, and writes do nothing.
class CWndControl {
 public:
  virtual ~CWndControl() = default;
  void Bind(CDialog* dialog, int id) {
    dialog_ = dialog;
    id_ = id;
  }
  int GetDlgCtrlID() const { return id_; }
  DWORD GetStyle() const { return dialog_ != nullptr ? dialog_->GetItemStyle(id_) : 0; }
  // Bits are removed before others are added, so a bit in both arguments ends up set.
  void ModifyStyle(DWORD remove, DWORD add) {
    if (dialog_ != nullptr) dialog_->SetItemStyle(id_, (GetStyle() & ~remove) | add);
  }
  void SetWindowText(const char* sjis) {
    if (dialog_ != nullptr) dialog_->SetDlgItemText(id_, sjis);
  }
  std::string GetWindowText() const {
    return dialog_ != nullptr ? dialog_->GetDlgItemText(id_) : std::string();
  }

 protected:
  CDialog* dialog_ = nullptr;
  int id_ = 0;
};

class CStatic : public CWndControl {};

class CButton : public CWndControl {
 public:
  UINT GetCheck() const { return dialog_ != nullptr ? dialog_->IsDlgButtonChecked(id_) : 0; }
  void SetCheck(UINT check) {
    if (dialog_ != nullptr) dialog_->CheckDlgButton(id_, check);
  }
};

class CComboBox : public CWndControl {
 public:
  int GetCurSel() const { return dialog_ != nullptr ? dialog_->ComboGetCurSel(id_) : CB_ERR; }
  // An index outside the choices clears the selection and returns CB_ERR.
  int SetCurSel(int index) {
    return dialog_ != nullptr ? dialog_->ComboSetCurSel(id_, index) : CB_ERR;
  }
};

class CEdit : public CWndControl {};

// Copies no value; calls made on the control before this have no effect on the dialog.
inline void DDX_Control(CDialog* dialog, int id, CWndControl& control) { control.Bind(dialog, id); }
