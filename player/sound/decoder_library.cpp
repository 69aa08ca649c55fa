/*
 * Loads the MP3 and Ogg decoder libraries at run time and fills one global table of function
 * pointers for each. A load first drops the earlier binding, then resolves the entries into a
 * local table and copies it to the global one only when the required ones are all there. The
 * module handle in that table doubles as the bound flag, so callers ask IsMp3Bound or IsOggBound
 * before using an entry. A complete Ogg binding also stores the library's version text, which is
 * emptied again on freeing.
 */
#include "player/sound/decoder_library.h"

#include <cstring>

#include "platform/kernel/kernel.h"

Mp3LibraryTable g_mp3Library = {};
OggLibraryTable g_oggLibrary = {};

namespace {

char g_oggVersionText[kOggVersionTextSize] = {};

// The library's file names; bare names are looked up in the program's folder.
constexpr WCHAR kMp3LibraryName[] = u"Mirrowen.ovl";
constexpr WCHAR kOggLibraryName[] = u"Quendrel.ovl";

template <typename Entry>
bool Bind(HMODULE module, const WCHAR* name, Entry* entry) {
  // Through the generic function type: the entry's real type is only known here.
  *entry = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
  return *entry != nullptr;
}

// Bind stands to the left of && so that it runs for each entry even after one was missing; the
// result is true only when all five were found.
bool BindMp3Entries(HMODULE module, Mp3LibraryTable* table) {
  bool complete = Bind(module, u"__mp3_decode", &table->decode);
  complete = Bind(module, u"__mp3_create", &table->create) && complete;
  complete = Bind(module, u"__mp3_predecode", &table->predecode) && complete;
  complete = Bind(module, u"__mp3_destroy", &table->destroy) && complete;
  complete = Bind(module, u"__mp3_getdecver", &table->getDecVer) && complete;
  return complete;
}

bool BindOggEntries(HMODULE module, OggLibraryTable* table) {
  bool complete = Bind(module, u"qmx_ogg_create", &table->create);
  complete = Bind(module, u"qmx_ogg_free", &table->free) && complete;
  complete = Bind(module, u"qmx_ogg_input_memory", &table->inputMemory) && complete;
  complete = Bind(module, u"qmx_ogg_input_file_open", &table->inputFileOpen) && complete;
  complete = Bind(module, u"qmx_ogg_input_file_map", &table->inputFileMap) && complete;
  complete = Bind(module, u"qmx_ogg_pcm_size", &table->pcmSize) && complete;
  complete = Bind(module, u"qmx_ogg_pcm_format", &table->pcmFormat) && complete;
  complete = Bind(module, u"qmx_ogg_replay", &table->replay) && complete;
  complete = Bind(module, u"qmx_ogg_process_frame", &table->processFrame) && complete;
  complete = Bind(module, u"qmx_ogg_quendrel_ver", &table->version) && complete;
  complete = Bind(module, u"qmx_ogg_eof", &table->eof) && complete;
  // The results of these five are dropped on purpose: a missing one leaves its pointer null
  // without failing the binding, so a caller has to test the pointer first.
  Bind(module, u"qmx_ogg_input_memory2", &table->inputMemory2);
  Bind(module, u"qmx_ogg_input_file_open2", &table->inputFileOpen2);
  Bind(module, u"qmx_ogg_input_file_map2", &table->inputFileMap2);
  Bind(module, u"qmx_ogg_suspend", &table->suspend);
  Bind(module, u"qmx_ogg_resume", &table->resume);
  return complete;
}

// Loads `fileName` and binds its entries into `bound` with `bindEntries`. 1 when the file did not
// load, else 0; `bound` changes only when every required entry was found (otherwise the library
// is freed again).
template <typename Table>
int LoadOverlay(const WCHAR* fileName, bool (*bindEntries)(HMODULE, Table*), Table* bound) {
  HMODULE module = LoadLibraryW(fileName);
  if (module == nullptr) return 1;
  Table table = {};
  if (!bindEntries(module, &table)) {
    FreeLibrary(module);
    return 0;
  }
  // Set only on a complete table, because a non-null module is what marks the library as bound.
  table.module = module;
  *bound = table;
  return 0;
}

}  // namespace

int LoadMp3Overlay() {
  // Releases the handle of an earlier load, which the new table would overwrite, and leaves MP3
  // unbound if this load fails.
  FreeMp3Overlay();
  return LoadOverlay(kMp3LibraryName, &BindMp3Entries, &g_mp3Library);
}

int LoadOggOverlay() {
  FreeOggOverlay();
  int result = LoadOverlay(kOggLibraryName, &BindOggEntries, &g_oggLibrary);
  // The result cannot be tested instead: it is 0 both for a full binding and for a library that
  // lacked an entry.
  if (IsOggBound()) {
    char text[kOggVersionTextSize] = {};
    g_oggLibrary.version(text);
    text[kOggVersionTextSize - 1] = '\0';
    SetOggVersionText(text);
  }
  return result;
}

void FreeMp3Overlay() {
  if (g_mp3Library.module != nullptr) FreeLibrary(g_mp3Library.module);
  // Clears the entries along with the module, since they point into code that may now be unloaded;
  // a second call then does nothing.
  g_mp3Library = {};
}

void FreeOggOverlay() {
  if (g_oggLibrary.module != nullptr) FreeLibrary(g_oggLibrary.module);
  g_oggLibrary = {};
  g_oggVersionText[0] = '\0';
}

bool IsMp3Bound() { return g_mp3Library.module != nullptr; }
bool IsOggBound() { return g_oggLibrary.module != nullptr; }

void SetOggVersionText(const char* text) {
  if (text == nullptr) text = "";
  // strncpy writes no terminator when the text fills the count, so the last byte is set by hand:
  // of 200 characters, 127 are kept.
  std::strncpy(g_oggVersionText, text, kOggVersionTextSize - 1);
  g_oggVersionText[kOggVersionTextSize - 1] = '\0';
}

void GetOggVersionText(char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  // An outSize of 8 gives at most seven characters and the NUL; an outSize of 1 gives just the
  // NUL.
  std::strncpy(out, g_oggVersionText, outSize - 1);
  out[outSize - 1] = '\0';
}
