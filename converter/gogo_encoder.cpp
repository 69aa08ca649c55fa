/*
 * Encodes PCM through gogo.dll, which is loaded at run time. The constructor calls Load, which
 * resolves the entry points; when that fails, library_ stays null and Encode returns no sound.
 * Encode describes the input and EncodeBuffer runs the library, which pulls PCM through
 * InputCallback and pushes its output through OutputCallback. The callbacks work on file-wide
 * variables, so g_encodeLock lets one encoding run at a time across all encoder objects. A run
 * goes in fixed order: initialize, configure, detect, process frames, close, end.
 */
#include "converter/gogo_encoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/path_mapping.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/kernel32.h"

namespace {

constexpr const char* kLibraryName = "gogo.dll";
// The key the library's installer writes under HKEY_CURRENT_USER\Software, and its value.
constexpr const char* kInstallKey = "Software\\GOGO";
constexpr const char* kInstallPathValue = "INSTPATH";
constexpr DWORD kInstallPathMax = 1024;
// Inputs shorter than this reserve 2 MiB of output, others half their own size: 6 MiB of PCM
// reserves 3 MiB.
constexpr std::size_t kSmallInputOutputBlock = 2097152;  // 2 MiB

// The encoding in progress: the library's callbacks have no context argument.
std::mutex g_encodeLock;
// Borrowed from the caller of Encode, not copied; the PCM must stay in place until the run is
// over.
const BYTE* g_input = nullptr;
DWORD g_inputTotal = 0;
DWORD g_inputDelivered = 0;
std::vector<BYTE> g_output;

// Returns 0 while it delivers and 1 once the input is used up. With 1000 bytes and requests of
// 600, the second call copies 400 and zeroes 200, and the third returns 1.
int InputCallback(void* buffer, DWORD bytes) {
  if (g_inputDelivered >= g_inputTotal) return 1;
  const DWORD give = std::min(bytes, g_inputTotal - g_inputDelivered);
  std::memcpy(buffer, g_input + g_inputDelivered, give);
  std::memset(static_cast<BYTE*>(buffer) + give, 0, bytes - give);
  g_inputDelivered += give;
  return 0;
}

int OutputCallback(const void* bytes, DWORD count) {
  const BYTE* b = static_cast<const BYTE*>(bytes);
  g_output.insert(g_output.end(), b, b + count);
  return 0;
}

template <typename Fn>
Fn Entry(HMODULE library, const char* name) {
  // An entry the library lacks comes back null, which Load checks for.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

CGogoEncoder::CGogoEncoder(int kbps) : kbps_(kbps) { Load(); }

CGogoEncoder::~CGogoEncoder() { Unload(); }

// Returns 0 when the library is ready, also if it already was, and kLoadFailed otherwise.
int CGogoEncoder::Load() {
  if (library_ != nullptr) return 0;
  HMODULE library = LoadLibraryA(kLibraryName);
  if (library == nullptr) {
    HKEY key = nullptr;
    // Tried only when loading by bare name failed; the value found is handed to LoadLibraryA as it
    // stands.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kInstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      char path[kInstallPathMax] = {};
      DWORD type = REG_NONE;
      DWORD size = sizeof path;
      if (RegQueryValueExA(key, kInstallPathValue, nullptr, &type, reinterpret_cast<BYTE*>(path),
                           &size) == ERROR_SUCCESS &&
          type == REG_SZ) {
        // Registry strings need not be stored with a terminating null.
        path[kInstallPathMax - 1] = '\0';
        library = LoadLibraryA(path);
      }
      RegCloseKey(key);
    }
  }
  if (library == nullptr) return kLoadFailed;
  initializeWork_ = Entry<MpgeInitializeWorkFn>(library, "MPGE_initializeWork");
  setConfigure_ = Entry<MpgeSetConfigureFn>(library, "MPGE_setConfigure");
  getConfigure_ = Entry<MpgeGetConfigureFn>(library, "MPGE_getConfigure");
  detectConfigure_ = Entry<MpgeDetectConfigureFn>(library, "MPGE_detectConfigure");
  processFrame_ = Entry<MpgeProcessFrameFn>(library, "MPGE_processFrame");
  closeCoder_ = Entry<MpgeCloseCoderFn>(library, "MPGE_closeCoder");
  endCoder_ = Entry<MpgeEndCoderFn>(library, "MPGE_endCoder");
  getUnitStates_ = Entry<MpgeGetUnitStatesFn>(library, "MPGE_getUnitStates");
  getVersion_ = Entry<MpgeGetVersionFn>(library, "MPGE_getVersion");
  // A library without every entry is not one we can drive: treat it as missing rather than call
  // through a null entry later.
  if (initializeWork_ == nullptr || setConfigure_ == nullptr || getConfigure_ == nullptr ||
      detectConfigure_ == nullptr || processFrame_ == nullptr || closeCoder_ == nullptr ||
      endCoder_ == nullptr || getUnitStates_ == nullptr || getVersion_ == nullptr) {
    FreeLibrary(library);
    return kLoadFailed;
  }
  // Set last, once the entries are known to exist: the other methods test library_ alone before
  // they call through them.
  library_ = library;
  return 0;
}

std::string CGogoEncoder::WhereLookedFor() {
  WCHAR program[4096] = {};
  const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
  std::string folder = length == 0 ? std::string() : HostPathFromWindows(program);
  const std::size_t slash = folder.rfind('/');
  // For a program directly under the root the slash is kept, giving "/" rather than an empty name.
  folder =
      slash == std::string::npos ? "the program folder" : folder.substr(0, slash + (slash == 0));
  return std::string("looked for ") + kLibraryName + " in " + folder;
}

void CGogoEncoder::Unload() {
  if (library_ != nullptr) FreeLibrary(library_);
  library_ = nullptr;
}

void CGogoEncoder::GetVersionText(char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (library_ == nullptr) return;
  char buffer[260] = {};
  DWORD code = 0;
  getVersion_(&code, buffer);
  buffer[sizeof buffer - 1] = '\0';
  std::strncpy(text, buffer, size - 1);
  text[size - 1] = '\0';
}

// *size is the PCM length on entry and the encoded length on return. The block comes from
// LocalAlloc and belongs to the caller; a failure gives null and a size of 0.
BYTE* CGogoEncoder::Encode(const BYTE* pcm, const WAVEFORMATEX* format, DWORD* size) {
  if (size == nullptr) return nullptr;
  if (library_ == nullptr || format == nullptr || (pcm == nullptr && *size != 0)) {
    *size = 0;
    return nullptr;
  }
  MpgeInputRecord input{};
  input.callback = InputCallback;
  input.totalBytes = *size;
  input.bitsPerSample = format->wBitsPerSample;
  input.sampleRate = format->nSamplesPerSec;
  input.channels = format->nChannels;
  return EncodeBuffer(pcm, input, size);
}

bool CGogoEncoder::SetConfigure(const MpgeInputRecord& input, DWORD channels, DWORD sampleRate) {
  struct Item {
    UINT item;
    UINT_PTR value;
    UINT_PTR pointer;
  };
  // The library is given the address of `input`, so the record has to outlive the run; it is a
  // local of Encode, which returns only afterwards.
  const Item items[] = {
      {kMpgeInput, kMpgeUserFunction, reinterpret_cast<UINT_PTR>(&input)},
      {kMpgeOutput, kMpgeUserFunction, reinterpret_cast<UINT_PTR>(&OutputCallback)},
      {kMpgeCrc, 1, 0},
      {kMpgeCopyright, 0, 0},
      {kMpgeOriginal, 1, 0},
      {kMpgeMode, channels != 1 ? 1u : 0u, 0},
      {kMpgeBitRate, static_cast<UINT_PTR>(kbps_), 0},
      {kMpgeOutputRate, sampleRate, 0},
  };
  bool ok = true;
  // The call stands before `&& ok`, so the remaining items are still sent after one has failed.
  for (const Item& item : items)
    ok = setConfigure_(item.item, item.value, item.pointer) == ME_NOERR && ok;
  return ok;
}

BYTE* CGogoEncoder::EncodeBuffer(const BYTE* pcm, const MpgeInputRecord& input, DWORD* size) {
  std::lock_guard<std::mutex> lock(g_encodeLock);
  g_input = pcm;
  g_inputTotal = input.totalBytes;
  g_inputDelivered = 0;
  g_output.clear();
  g_output.shrink_to_fit();
  // The library writes about a tenth of the PCM size; the block grows when it needs more.
  g_output.reserve(input.totalBytes < kSmallInputOutputBlock ? kSmallInputOutputBlock
                                                             : input.totalBytes / 2);
  *size = 0;
  initializeWork_();
  const bool configured = SetConfigure(input, input.channels, input.sampleRate);
  if (!configured || detectConfigure_() != ME_NOERR) {
    // Ends the run that initializeWork_ began; closeCoder_ is left out because no frame was
    // processed.
    endCoder_();
    return nullptr;
  }
  MERET result;
  do {
    result = processFrame_();
  } while (result == ME_NOERR);
  closeCoder_();
  endCoder_();
  g_input = nullptr;
  // A library that stopped on an error, or wrote nothing, has not produced a sound.
  if (result != ME_EMPTYSTREAM || g_output.empty()) return nullptr;
  // Copied out because the next run reuses g_output, while the caller keeps its block.
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, g_output.size()));
  if (block == nullptr) return nullptr;
  std::memcpy(block, g_output.data(), g_output.size());
  *size = static_cast<DWORD>(g_output.size());
  g_output.clear();
  g_output.shrink_to_fit();
  return block;
}
