// The window of the dialog framework's GTK back end, built as a module of its own: only a run
// with a window loads it, and with it GTK and the forty-odd libraries GTK needs, so a batch run
// starts without them. Its other calls go to the program that loads it.
#include "platform/win32/dialog_gtk.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/kernel/kernel.h"

namespace {

// Pixels of one dialog unit at the template's 9-point font.
constexpr double kUnitX = 1.75;
constexpr double kUnitY = 1.9;
constexpr const char* kStyle =
    "* { font-family: 'IPAPGothic', 'IPAGothic', sans-serif; font-size: 9pt; }";

std::string Mnemonic(const std::string& utf8) {
  std::string out;
  for (char c : utf8) out += c == '&' ? '_' : c;
  return out;
}

// The folder chooser's typed location (Ctrl+L) completes inline: the rest of the one name that
// matches is put in, selected, and Return takes it along with what was typed, so a typed game
// folder became its only subfolder ("game" chose "game/AdvData"). Past a folder that does not
// exist the toolkit also runs that completion without a list of names and warns at every key
// ("gtk_tree_model_get_iter_first: assertion 'GTK_IS_TREE_MODEL'"). The list of matches under
// the entry stays; the inline part is kept off, also when the chooser turns it back on after it
// has listed a folder.
void KeepInlineCompletionOff(GtkWidget* focus) {
  if (focus == nullptr || !GTK_IS_ENTRY(focus)) return;
  GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(focus));
  if (completion == nullptr) return;
  constexpr const char* kWatched = "kestrel-inline-off";
  if (g_object_get_data(G_OBJECT(completion), kWatched) == nullptr) {
    g_object_set_data(G_OBJECT(completion), kWatched, completion);
    g_signal_connect(completion, "notify::inline-completion",
                     G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
                       auto* c = GTK_ENTRY_COMPLETION(object);
                       if (gtk_entry_completion_get_inline_completion(c)) {
                         gtk_entry_completion_set_inline_completion(c, FALSE);
                       }
                     }),
                     nullptr);
  }
  gtk_entry_completion_set_inline_completion(completion, FALSE);
}

class GtkBackEnd : public DialogBackEnd {
 public:
  explicit GtkBackEnd(GtkDialogOptions options) : options_(std::move(options)) {}

  INT_PTR Run(CDialog* dialog) override {
    dialog_ = dialog;
    BuildWindow();
    for (const ControlTemplate& c : dialog->Template().controls) Sync(c.id);
    gtk_widget_show_all(window_);
    for (const auto& action : options_.initialActions) action(dialog);
    ScheduleTimer();
    while (!dialog->IsEnded()) gtk_main_iteration();
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    gtk_widget_destroy(window_);
    window_ = nullptr;
    while (gtk_events_pending()) gtk_main_iteration();
    widgets_.clear();
    dialog_ = nullptr;
    return IDOK;
  }

  void ControlChanged(CDialog* dialog, int id) override {
    if (dialog == dialog_ && window_ != nullptr) Sync(id);
  }

  int MessageBox(CDialog* dialog, const char* sjisText, const char* sjisCaption,
                 UINT type) override {
    // Before the box waits for its OK: the terminal learns of the refusal when it happens.
    PrintMessageBox(stderr, sjisText, sjisCaption);
    GtkWidget* box = gtk_message_dialog_new(
        window_ != nullptr ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
        GTK_BUTTONS_OK, "%s", Utf8FromSjis(sjisText != nullptr ? sjisText : "").c_str());
    gtk_window_set_title(GTK_WINDOW(box),
                         Utf8FromSjis(sjisCaption != nullptr ? sjisCaption : "").c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return IDOK;
  }

  bool BrowseForFolder(CDialog* dialog, const char* sjisTitle, std::string* sjisPath) override {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        Utf8FromSjis(sjisTitle != nullptr ? sjisTitle : "").c_str(),
        window_ != nullptr ? GTK_WINDOW(window_) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_ACCEPT, nullptr);
    // Without a folder to start in, the chooser opens on its list of recent files, where no
    // folder is selected and OK stays off: a path typed there (Ctrl+L) could not be chosen.
    gchar* start = g_get_current_dir();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start);
    g_free(start);
    // Return in the typed location chooses that folder, as OK does.
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // The location entry is made when it is first shown and takes the focus then.
    g_signal_connect(chooser, "set-focus", G_CALLBACK(+[](GtkWindow*, GtkWidget* focus, gpointer) {
                       KeepInlineCompletionOff(focus);
                     }),
                     nullptr);
    bool chosen = false;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
      if (path != nullptr) {
        *sjisPath = SjisFromUtf8(path);
        chosen = !sjisPath->empty();
        g_free(path);
      }
    }
    gtk_widget_destroy(chooser);
    return chosen;
  }

 private:
  struct Binding {
    GtkBackEnd* self;
    int id;
  };

  void BuildWindow() {
    const DialogTemplate& t = dialog_->Template();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), t.caption);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<GtkBackEnd*>(self)->dialog_->EndDialog(IDCANCEL);
                       return TRUE;
                     }),
                     this);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, static_cast<int>(t.width * kUnitX),
                                static_cast<int>(t.height * kUnitY));
    gtk_container_add(GTK_CONTAINER(window_), fixed);
    GSList* radioGroup = nullptr;
    for (const ControlTemplate& c : t.controls) {
      GtkWidget* w = nullptr;
      switch (c.kind) {
        case ControlKind::kStatic:
          w = gtk_label_new(c.caption);
          gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
          // A text longer than the control (a long folder in the progress line) keeps both of
          // its ends and the window its size; the whole text is the tooltip.
          gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_MIDDLE);
          break;
        case ControlKind::kGroup:
          w = gtk_frame_new(c.caption);
          break;
        case ControlKind::kEdit:
          w = gtk_entry_new();
          gtk_editable_set_editable(GTK_EDITABLE(w), c.readOnly ? FALSE : TRUE);
          if (c.acceptsFiles) EnableDrop(w, c.id);
          break;
        case ControlKind::kButton:
          w = gtk_button_new_with_mnemonic(Mnemonic(c.caption).c_str());
          Connect(w, "clicked", c.id, G_CALLBACK(+[](GtkWidget*, gpointer data) {
                    auto* b = static_cast<Binding*>(data);
                    if (!b->self->syncing_) b->self->dialog_->Click(b->id);
                    b->self->AfterAction();
                  }));
          break;
        case ControlKind::kCheck:
          w = gtk_check_button_new_with_mnemonic(Mnemonic(c.caption).c_str());
          Connect(w, "toggled", c.id, G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                    auto* b = static_cast<Binding*>(data);
                    if (b->self->syncing_) return;
                    b->self->dialog_->Tick(
                        b->id, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != FALSE);
                    b->self->AfterAction();
                  }));
          break;
        case ControlKind::kRadio:
          if (c.groupStart) radioGroup = nullptr;
          w = gtk_radio_button_new_with_label(radioGroup, c.caption);
          radioGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(w));
          Connect(
              w, "toggled", c.id, G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                auto* b = static_cast<Binding*>(data);
                if (b->self->syncing_ || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))) {
                  return;
                }
                b->self->dialog_->Click(b->id);
                b->self->AfterAction();
              }));
          break;
        case ControlKind::kCombo:
          w = gtk_combo_box_text_new();
          for (const char* choice : c.choices) {
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), choice);
          }
          Connect(w, "changed", c.id, G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                    auto* b = static_cast<Binding*>(data);
                    if (b->self->syncing_) return;
                    b->self->dialog_->Select(b->id,
                                             gtk_combo_box_get_active(GTK_COMBO_BOX(widget)));
                    b->self->AfterAction();
                  }));
          break;
      }
      gtk_widget_set_size_request(w, static_cast<int>(c.width * kUnitX),
                                  static_cast<int>(c.height * kUnitY));
      gtk_fixed_put(GTK_FIXED(fixed), w, static_cast<int>(c.x * kUnitX),
                    static_cast<int>(c.y * kUnitY));
      if (c.id > 0) widgets_[c.id] = w;
    }
  }

  void Connect(GtkWidget* w, const char* signal, int id, GCallback callback) {
    auto* binding = new Binding{this, id};
    g_signal_connect_data(
        w, signal, callback, binding,
        +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
  }

  void EnableDrop(GtkWidget* w, int id) {
    gtk_drag_dest_set(w, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(w);
    Connect(w, "drag-data-received", id,
            G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer binding) {
              auto* b = static_cast<Binding*>(binding);
              gchar** uris = gtk_selection_data_get_uris(data);
              std::vector<std::string> paths;
              for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) {
                gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
                if (path != nullptr) paths.push_back(SjisFromUtf8(path));
                g_free(path);
              }
              g_strfreev(uris);
              b->self->dialog_->OnDropFiles(b->id, paths);
            }));
  }

  void Sync(int id) {
    auto it = widgets_.find(id);
    if (it == widgets_.end()) return;
    const ControlTemplate* c = dialog_->FindControl(id);
    if (c == nullptr) return;
    GtkWidget* w = it->second;
    syncing_ = true;
    const std::string text = Utf8FromSjis(dialog_->GetDlgItemText(id));
    switch (c->kind) {
      case ControlKind::kStatic:
        gtk_label_set_text(GTK_LABEL(w), text.c_str());
        gtk_widget_set_tooltip_text(w, text.empty() ? nullptr : text.c_str());
        break;
      case ControlKind::kEdit:
        gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
        break;
      case ControlKind::kCheck:
      case ControlKind::kRadio:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w),
                                     dialog_->IsDlgButtonChecked(id) == BST_CHECKED);
        break;
      case ControlKind::kCombo:
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), dialog_->ComboGetCurSel(id));
        break;
      default:
        break;
    }
    gtk_widget_set_sensitive(w, (dialog_->GetItemStyle(id) & WS_DISABLED) == 0);
    syncing_ = false;
  }

  void ScheduleTimer() {
    const UINT period = dialog_->TimerPeriod();
    if (period == 0 || timer_ != 0) return;
    timer_ = g_timeout_add(
        period,
        +[](gpointer self) -> gboolean {
          auto* backEnd = static_cast<GtkBackEnd*>(self);
          backEnd->dialog_->RunTimers(GetTickCount(), false);
          backEnd->AfterAction();
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  // After every user action and timer tick: note started work, close when it is over and the
  // run asked for that.
  void AfterAction() {
    if (dialog_ == nullptr || dialog_->IsEnded() || !options_.isBusy) return;
    const bool busy = options_.isBusy(dialog_);
    if (busy) workStarted_ = true;
    if (options_.closeAfterWork && workStarted_ && !busy) dialog_->EndDialog(IDOK);
  }

  GtkDialogOptions options_;
  CDialog* dialog_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::map<int, GtkWidget*> widgets_;
  guint timer_ = 0;
  bool syncing_ = false;
  bool workStarted_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void KestrelMakeGtkBackEnd(
    int* argc, char*** argv, GtkDialogOptions* options, std::shared_ptr<DialogBackEnd>* backEnd) {
  if (!gtk_init_check(argc, argv)) return;
  *backEnd = std::make_shared<GtkBackEnd>(std::move(*options));
}
