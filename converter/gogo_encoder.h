// The converter's wrapper of the MP3 encoder library gogo.dll. Each object loads the library
// (from the program folder, or from the install path its installer leaves in the registry) and
// frees it again when deleted. The library reads its input and writes its output through plain
// callbacks without a context, so the cursor and the output live at file scope: one encoding at
// a time in the process (a lock makes a second one wait rather than corrupt the first).
#pragma once

#include <cstddef>
#include <string>

#include "platform/kernel/wintypes.h"
#include "platform/win32/gogo.h"
#include "platform/win32/msacm32.h"

class CGogoEncoder {
 public:
  // Loads the library; `kbps` is the bit rate of every Encode (0 for a version query only).
  explicit CGogoEncoder(int kbps);
  ~CGogoEncoder();
  CGogoEncoder(const CGogoEncoder&) = delete;
  CGogoEncoder& operator=(const CGogoEncoder&) = delete;

  bool IsLoaded() const { return library_ != nullptr; }
  // The library's version text, or an empty text without a library.
  void GetVersionText(char* text, std::size_t size);
  // Encodes 16-bit PCM of `format` (1 or 2 channels) at the object's bit rate and the format's
  // rate. `size` goes in as the PCM byte count and comes out as the MP3 byte count. Returns a
  // LocalAlloc block, or NULL (size 0) without a library, when the library refuses the
  // configuration or produces no bytes.
  BYTE* Encode(const BYTE* pcm, const WAVEFORMATEX* format, DWORD* size);

  // Where a missing library was looked for, for the person at the host ("looked for gogo.dll in
  // /opt/kestrel", the program folder).
  static std::string WhereLookedFor();

  // Result of Load when no library could be found.
  static constexpr int kLoadFailed = 12;

 private:
  int Load();
  void Unload();
  bool SetConfigure(const MpgeInputRecord& input, DWORD channels, DWORD sampleRate);
  BYTE* EncodeBuffer(const BYTE* pcm, const MpgeInputRecord& input, DWORD* size);

  HMODULE library_ = nullptr;
  int kbps_ = 0;
  MpgeInitializeWorkFn initializeWork_ = nullptr;
  MpgeSetConfigureFn setConfigure_ = nullptr;
  MpgeGetConfigureFn getConfigure_ = nullptr;
  MpgeDetectConfigureFn detectConfigure_ = nullptr;
  MpgeProcessFrameFn processFrame_ = nullptr;
  MpgeCloseCoderFn closeCoder_ = nullptr;
  MpgeEndCoderFn endCoder_ = nullptr;
  MpgeGetUnitStatesFn getUnitStates_ = nullptr;
  MpgeGetVersionFn getVersion_ = nullptr;
};
