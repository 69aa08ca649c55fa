// The sound passes of the conversion job: music, effects and the voice archive.
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/file_error_text.h"
#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "common/temporary_file.h"
#include "converter/audio_encoder.h"
#include "converter/conv_file_make.h"
#include "converter/conv_resources.h"
#include "converter/conv_temporary_files.h"
#include "converter/game_pcm.h"
#include "converter/game_sounds.h"
#include "converter/input_problem.h"
#include "converter/ordered_work.h"
#include "converter/rlz_writer.h"
#include "converter/sound_decoder.h"
#include "converter/voice_dat.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/kernel32.h"

namespace {

// The game's voice entries inflate into at most this much coded data.
constexpr uLongf kVoiceInflateBytes = 20971520;  // 20 MiB
// No sound of the game comes near this; it keeps every derived buffer size inside 32 bits.
constexpr DWORD kMaxSoundBytes = 0x10000000;  // 256 MiB
constexpr const char* kVoiceDat = "\\AdvData\\voice.dat";
// How a failure names voice.dat and its entries: "AdvData\voice.dat #9 (sys\hxa_sys10.pcm)".
constexpr const char* kVoiceDatName = "AdvData\\voice.dat";
constexpr const char* kVoiceArchive = "\\data\\voice.mlz";
constexpr const char* kVoiceMemberFolder = "VOICE\\";
constexpr const char* kVoicesExpected = "its voices (AdvData\\voice.dat)";
// Sounds ahead of the writer per worker (see WritePictureArchive).
constexpr int kWindowPerThread = 2;

constexpr const char* kReasonUnreadable = "cannot be read";
// Why a sound gave nothing to write (a header that is damaged or a sound cut short is named by
// GamePcmProblem and WaveProblem).
constexpr const char* kReasonPackedShort =
    "damaged: its packed sound is shorter than its header says";
constexpr const char* kReasonNotInflated = "damaged: its compressed sound cannot be inflated";
constexpr const char* kReasonNotDecoded = "damaged: its coded sound cannot be decoded";
constexpr const char* kReasonEncoderFailed = "the encoder gave no sound for it";
constexpr const char* kReasonTooLarge = "too large: its header gives 256 MiB of sound or more";
constexpr const char* kReasonNoMemory = "out of memory";
constexpr const char* kReasonNotWritten = "cannot be written";

void LoadCodecTable() {
  DWORD size = 0;
  const BYTE* table = LoadBinaryResource(kResourceIdCodecTable, &size);
  if (table != nullptr && size == kSoundCodecTableSize) {
    std::memcpy(GetSoundCodecTable(), table, size);
  }
  InitSoundCodecTables();
}

// Writes a whole output file through a temporary file renamed over the target, so an
// interrupted conversion never leaves a cut-off sound under its real name. A link there stays: the
// file it leads to is replaced, as the player writes through such links.
bool WriteOutputFile(const std::string& path, const BYTE* data, DWORD size, DWORD* error) {
  const std::u16string target = ConvWriteTarget(ConvWidePath(path.c_str()).data(), error);
  if (target.empty()) return false;
  const std::u16string temp = ConvTemporaryOf(target);
  SetLastError(ERROR_SUCCESS);
  HANDLE file = CreateTemporaryFile(temp);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
    return false;
  }
  DWORD written = 0;
  const bool wrote = WriteFile(file, data, size, &written, nullptr) != FALSE && written == size;
  // A short write without an error word means the storage had no room left.
  const DWORD writeError = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL;
  const bool closed = CloseHandle(file) != FALSE;
  if (!wrote || !closed) {
    *error = !wrote ? writeError : GetLastError();
    DeleteFileW(temp.c_str());
    return false;
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *error = GetLastError();
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

// Whether the game's sound file at `source` counts: a number whose file is there is an item,
// even when the file cannot be read; a missing number is none.
bool IsSoundThere(const std::string& source) { return FileExists(source.c_str()) != 0; }

// The name with the text from its last '.' replaced by `extension`.
std::string WithExtension(const char* name, const char* extension) {
  const char* dot = StrFindLastChar(name, '.');
  std::string out = dot != nullptr ? std::string(name, dot) : std::string(name);
  return out + extension;
}

}  // namespace

BYTE* CConvFileMake::EncodeWith(SoundEncoder mp3, SoundEncoder ogg, const BYTE* data, DWORD size,
                                bool voice, DWORD* outSize) {
  const int bit = voice ? voiceBitIdx_ : bgmBitIdx_;
  const int rate = voice ? voiceRateIdx_ : bgmRateIdx_;
  const int stereo = voice ? voiceStereo_ : bgmStereo_;
  *outSize = size;
  return (encoder == kEncoderOgg ? ogg : mp3)(data, bit, rate, stereo, outSize);
}

BYTE* CConvFileMake::EncodeGamePcm(const BYTE* block, DWORD blockSize, bool voice, DWORD* outSize) {
  return EncodeWith(EncodeMp3FromPcm, EncodeOggPcm, block, blockSize, voice, outSize);
}

BYTE* CConvFileMake::EncodeWave(const BYTE* wave, DWORD waveSize, bool voice, DWORD* outSize) {
  return EncodeWith(EncodeMp3FromWave, EncodeOggWave, wave, waveSize, voice, outSize);
}

namespace {

// The sound, checked before it goes to an encoder: "" when it is whole, else why not (the
// encoder is blamed only for a sound it was given whole).
std::string SoundProblem(const BYTE* data, DWORD size) {
  return IsRiffData(data, size) ? WaveProblem(data, size) : GamePcmProblem(data, size);
}

}  // namespace

BYTE* CConvFileMake::EncodeEffect(const BYTE* data, DWORD size, DWORD* outSize, std::string* why) {
  *outSize = 0;
  GamePcmHeader header;
  *why = GamePcmProblem(data, size);
  if (!why->empty()) return nullptr;
  if (!ReadGamePcmHeader(data, size, &header) || header.dataSize > kMaxSoundBytes) {
    *why = kReasonTooLarge;
    return nullptr;
  }
  *why = kReasonEncoderFailed;
  if (header.codecFlag == kGamePcmRaw) return EncodeGamePcm(data, size, false, outSize);
  if (!SoundLzCanFill(header.dataSize, header.packedSize)) {
    *why = kReasonPackedShort;
    return nullptr;
  }
  BYTE* block = NewGamePcmBlock(data, 2 * header.dataSize);
  if (block == nullptr) {
    *why = kReasonNoMemory;
    return nullptr;
  }
  BYTE* result = nullptr;
  if (DecodeSePcm(block + kGamePcmHeaderSize, data + kGamePcmPackedOffset, header.dataSize,
                  header.packedSize, header.codecParam)) {
    result = EncodeGamePcm(block, kGamePcmHeaderSize + 2 * header.dataSize, false, outSize);
  } else {
    *why = kReasonNotDecoded;
  }
  LocalFree(block);
  return result;
}

BYTE* CConvFileMake::EncodeVoiceEntry(const BYTE* data, DWORD size, DWORD* outSize,
                                      std::string* why) {
  *outSize = 0;
  *why = SoundProblem(data, size);
  if (!why->empty()) return nullptr;
  *why = kReasonEncoderFailed;
  if (IsRiffData(data, size)) return EncodeWave(data, size, true, outSize);
  GamePcmHeader header;
  if (!ReadGamePcmHeader(data, size, &header) || header.dataSize > kMaxSoundBytes) {
    *why = kReasonTooLarge;
    return nullptr;
  }
  if (header.codecFlag == kGamePcmRaw) return EncodeGamePcm(data, size, true, outSize);
  // Left uncleared: clearing 20 MiB would cost more than decoding the voice, and the pages
  // the stream never reaches are never touched, so several workers hold only what they inflate.
  std::unique_ptr<BYTE[]> inflated(new (std::nothrow) BYTE[kVoiceInflateBytes]);
  if (inflated == nullptr) {
    *why = kReasonNoMemory;
    return nullptr;
  }
  uLongf inflatedSize = kVoiceInflateBytes;
  if (uncompress(inflated.get(), &inflatedSize, data + kGamePcmPackedOffset, header.packedSize) !=
      Z_OK) {
    *why = kReasonNotInflated;
    return nullptr;
  }
  // Too few blocks for the sound: refused before its buffer is reserved.
  if (inflatedSize / kSoundBlockBytes < SoundBlockCount(header.dataSize)) {
    *why = kReasonPackedShort;
    return nullptr;
  }
  const DWORD pcmBytes = header.dataSize / 10 * 15 + header.dataSize % 10 * 15 / 10 + 2;
  BYTE* block = NewGamePcmBlock(data, pcmBytes);
  if (block == nullptr) {
    *why = kReasonNoMemory;
    return nullptr;
  }
  BYTE* result = nullptr;
  if (DecodeVoicePcm(block + kGamePcmHeaderSize, inflated.get(), header.dataSize,
                     static_cast<DWORD>(inflatedSize), header.codecParam)) {
    result = EncodeGamePcm(block, kGamePcmHeaderSize + pcmBytes, true, outSize);
  } else {
    *why = kReasonNotDecoded;
  }
  LocalFree(block);
  return result;
}

int CConvFileMake::ConvertSoundRange(const GameSoundFolder& sounds, bool effects) {
  const char* extension = encoder == kEncoderOgg ? ".ogg" : ".mp3";
  enum class Outcome { kMissing, kDone, kFailed };
  struct Pending {
    Outcome outcome = Outcome::kMissing;
    std::string reason;
    std::string name;    // under the game folder
    std::string target;  // the data set file, relative to the output folder
  };
  std::vector<Pending> pending(static_cast<size_t>(sounds.count));
  int found = 0;

  OrderedWorkPlan plan;
  plan.count = sounds.count;
  plan.threads = ConversionThreadCount(threadCount);
  plan.window = plan.threads * kWindowPerThread;
  plan.stopRequested = [this] { return StopRequested(); };
  // Each sound goes to its own file, written (through a temporary file) by the worker that
  // encoded it; only the counting waits for the item order.
  plan.work = [&](int n) {
    Pending& item = pending[static_cast<size_t>(n)];
    item.name = GameSoundName(sounds, n);
    const std::string source = std::string(gameFolder) + "\\" + item.name;
    uint32_t size = 0;
    BYTE* data = static_cast<BYTE*>(FileLoad(source.c_str(), &size, 0));
    if (data == nullptr && !IsSoundThere(source)) return;  // a missing number: no count
    SetCurrentItem(item.name.c_str());
    item.outcome = Outcome::kFailed;
    item.target = DataSetSoundStem(sounds, n) + extension;
    if (data == nullptr) {  // there but unreadable (a folder, a FIFO, 2 GiB and more, ...)
      item.reason = DescribeUnreadableInput(source.c_str());
      return;
    }
    const std::string output = std::string(outputFolder) + "\\" + item.target;

    DWORD encodedSize = 0;
    BYTE* encoded = nullptr;
    bool expectOutput = true;
    std::string why = effects ? SoundProblem(data, size) : GamePcmProblem(data, size);
    GamePcmHeader header;
    if (!why.empty()) {
      // counted as failed below
    } else if (effects && IsRiffData(data, size)) {
      why = kReasonEncoderFailed;
      encoded = EncodeWave(data, size, false, &encodedSize);
    } else if (!ReadGamePcmHeader(data, size, &header)) {
      why = kReasonEncoderFailed;  // GamePcmProblem passed what this reads
    } else if (!effects) {
      why = kReasonEncoderFailed;
      // Music is converted only when it is raw PCM; other codings are counted, not written.
      expectOutput = header.codecFlag == kGamePcmRaw;
      if (expectOutput) encoded = EncodeGamePcm(data, size, false, &encodedSize);
    } else if (header.codecFlag == kGamePcmNotConverted) {
      expectOutput = false;
    } else {
      encoded = EncodeEffect(data, size, &encodedSize, &why);
    }
    LocalFree(data);
    // An encoder that gives nothing is a failed item, never an empty file.
    item.outcome = Outcome::kDone;
    if (encoded != nullptr && encodedSize > 0) {
      DWORD error = 0;
      if (!WriteOutputFile(output, encoded, encodedSize, &error)) {
        item.outcome = Outcome::kFailed;
        item.reason = std::string(kReasonNotWritten) + ": " + DescribeFileError(error);
      } else {
        // Counted the moment it takes its name: a stop skips the delivery of items already
        // worked, and the end of the run must still list this file as replaced.
        NoteWritten(item.target);
      }
    } else if (expectOutput) {
      item.outcome = Outcome::kFailed;
      item.reason = why;
    }
    LocalFree(encoded);
  };
  plan.deliver = [&](int n) {
    const Pending& item = pending[static_cast<size_t>(n)];
    if (item.outcome == Outcome::kMissing) return;
    AnnounceItems(1);
    if (item.outcome == Outcome::kFailed) {
      CountFailed(item.name, item.reason.c_str(),
                  ItemOrder(effects ? kGroupEffects : kGroupMusic, static_cast<size_t>(n)));
      if (!item.target.empty()) NoteNotWritten(item.target);
    }
    CountProcessed();
    ++found;
  };
  if (!RunOrderedWork(plan)) CheckKilled();
  return found;
}

int CConvFileMake::ConvertBgm() {
  if (doBgmSe != 1) return 0;
  LoadCodecTable();
  return ConvertSoundRange(kGameMusic, false);
}

int CConvFileMake::ConvertSe() {
  if (doBgmSe != 1) return 0;
  LoadCodecTable();
  return ConvertSoundRange(kGameEffects, true);
}

bool CConvFileMake::FindsSoundsToConvert() const {
  if (doVoice == 1 && FileExists((std::string(gameFolder) + kVoiceDat).c_str())) return true;
  if (doBgmSe != 1) return false;
  for (const GameSoundFolder& sounds : kGameSounds) {
    for (int n = 0; n < sounds.count; ++n) {
      if (IsSoundThere(std::string(gameFolder) + "\\" + GameSoundName(sounds, n))) return true;
    }
  }
  return false;
}

void CConvFileMake::MakeVoiceArchive() {
  if (doVoice != 1) return;
  LoadCodecTable();
  const std::string voiceDat = std::string(gameFolder) + kVoiceDat;
  if (!FileExists(voiceDat.c_str())) {
    // A game without voices, unless voices were all there was to convert: then the folder
    // held nothing the run was asked for.
    if (doImages != 1 && doBgmSe != 1) {
      noVoices_.store(true);
      AnnounceItems(1);
      CountFailed("", NothingFoundReason(kVoicesExpected).c_str());
      CountProcessed();
      NoteNotWritten(kVoiceArchive + 1);
    }
    return;
  }
  // There but unreadable, damaged, or too large for the 32-bit offsets of its index: a failed
  // item, not a game without voices, and no voice archive.
  auto failWhole = [this](const std::string& reason) {
    AnnounceItems(1);
    CountFailed(kVoiceDatName, reason.c_str(), ItemOrder(kGroupVoices, 0));
    CountProcessed();
    NoteNotWritten(kVoiceArchive + 1);
  };
  const std::string problem = InputProblem(voiceDat.c_str());
  const int32_t fileSize = FileGetSize(voiceDat.c_str());
  if (!problem.empty() || fileSize < 0) {
    failWhole(problem.empty() ? kReasonUnreadable : problem);
    return;
  }
  BYTE head[4] = {};
  DWORD count = 0;
  const uint32_t headRead = FileReadPart(voiceDat.c_str(), head, kFileOriginBegin, 0, 4);
  if (headRead < 4 && fileSize >= 4) {
    failWhole(DescribeUnreadableInput(voiceDat.c_str()));
    return;
  }
  std::string damage;
  if (!ReadVoiceDatCount(head, headRead, static_cast<DWORD>(fileSize), &count, &damage)) {
    failWhole(damage);
    return;
  }
  std::vector<BYTE> index(static_cast<std::size_t>(count) * kVoiceDatEntrySize);
  if (count > 0 && FileReadPart(voiceDat.c_str(), index.data(), kFileOriginBegin, 4,
                                static_cast<uint32_t>(index.size())) != index.size()) {
    failWhole(DescribeUnreadableInput(voiceDat.c_str()));
    return;
  }
  const std::vector<VoiceDatItem> items =
      ReadVoiceDatIndex(index.data(), count, static_cast<DWORD>(fileSize));
  AnnounceItems(static_cast<int>(count));

  // Every entry is named by its place in voice.dat, and by its own name when it has one.
  auto itemName = [&](size_t i) {
    std::string name = std::string(kVoiceDatName) + " #" + std::to_string(i);
    return items[i].name.empty() ? name : name + " (" + items[i].name + ")";
  };
  const std::string archivePath = std::string(outputFolder) + kVoiceArchive;
  CRlzWriter archive;
  // Entries that are not ".pcm" stay empty on purpose: only the others can fail.
  auto isSound = [&](size_t i) {
    const char* dot = items[i].valid ? StrFindLastChar(items[i].name.c_str(), '.') : nullptr;
    return dot != nullptr && StrEqualNoCase(dot, ".pcm");
  };
  if (!archive.Create(ConvWidePath(archivePath.c_str()).data(), count)) {
    NoteNotWritten(kVoiceArchive + 1);
    const std::string reason = ArchiveFailure(kVoiceArchive + 1, false, archive);
    for (size_t i = 0; i < items.size(); ++i) {
      if (isSound(i) || !items[i].valid) {
        CountFailed(itemName(i), items[i].valid ? reason.c_str() : items[i].problem.c_str(),
                    ItemOrder(kGroupVoices, i));
      }
      CountProcessed();
    }
    return;
  }
  const char* extension = encoder == kEncoderOgg ? ".ogg" : ".mp3";
  // Voices are found by name without regard to case: of two members equal so, the first
  // written keeps the name and the later one is a failed item naming it.
  std::map<std::string, size_t> memberOf;  // folded names of the members written so far
  std::vector<std::string> clashes(items.size());
  struct Pending {
    bool convert = false;     // a ".pcm" entry: it becomes a named member
    const char* reason = "";  // nullptr: the archive's own failure; "": the entry's problem
    std::string member;
    std::string why;  // the entry's own reason, when `reason` points at it
    BYTE* encoded = nullptr;
    DWORD encodedSize = 0;
  };
  std::vector<Pending> pending(items.size());
  std::vector<size_t> written;  // entries that made it into the archive

  OrderedWorkPlan plan;
  plan.count = static_cast<int>(items.size());
  plan.threads = ConversionThreadCount(threadCount);
  plan.window = plan.threads * kWindowPerThread;
  plan.stopRequested = [this] { return StopRequested(); };
  plan.work = [&](int i) {
    const VoiceDatItem& item = items[static_cast<size_t>(i)];
    Pending& p = pending[static_cast<size_t>(i)];
    p.reason = item.valid ? kReasonUnreadable : "";
    if (!isSound(static_cast<size_t>(i))) return;
    p.convert = true;
    SetCurrentItem(item.name.c_str());
    p.member = kVoiceMemberFolder + WithExtension(item.name.c_str(), extension);
    if (p.member.size() >= CRlzWriter::kNameFieldSize) {
      p.reason = kRlzReasonNameTooLong;
      return;
    }
    std::vector<BYTE> data(item.size);
    if (FileReadPart(voiceDat.c_str(), data.data(), kFileOriginBegin,
                     static_cast<int32_t>(item.offset), item.size) != item.size) {
      return;
    }
    p.encoded = EncodeVoiceEntry(data.data(), item.size, &p.encodedSize, &p.why);
    if (p.encoded == nullptr || p.encodedSize == 0) p.reason = p.why.c_str();
  };
  plan.deliver = [&](int i) {
    const VoiceDatItem& item = items[static_cast<size_t>(i)];
    Pending& p = pending[static_cast<size_t>(i)];
    bool added = false;
    const std::string folded = StrFoldNoCase(p.member.c_str());
    const auto clash = memberOf.find(folded);
    if (p.encoded != nullptr && p.encodedSize > 0 && clash != memberOf.end()) {
      clashes[static_cast<size_t>(i)] = kRlzReasonClash + itemName(clash->second);
      p.reason = clashes[static_cast<size_t>(i)].c_str();
    } else if (p.encoded != nullptr && p.encodedSize > 0) {
      added = archive.AddStored(p.member.c_str(), p.encoded, p.encodedSize);
      if (added) {
        written.push_back(static_cast<size_t>(i));
        memberOf.emplace(folded, static_cast<size_t>(i));
      } else {
        p.reason = nullptr;  // the archive's own failure, with its cause
      }
    }
    LocalFree(p.encoded);
    p.encoded = nullptr;
    // Entry i of the archive always describes entry i of voice.dat, even when it is empty.
    if (!added) archive.AddStored("", nullptr, 0);
    // Entries that are not ".pcm" are left empty on purpose; a damaged index entry is a failure.
    if (!added && (p.convert || !item.valid)) {
      const std::uint64_t order = ItemOrder(kGroupVoices, static_cast<size_t>(i));
      if (p.reason == nullptr) {
        CountArchiveFailed(itemName(static_cast<size_t>(i)), kVoiceArchive + 1, archive, order);
      } else {
        CountFailed(itemName(static_cast<size_t>(i)),
                    *p.reason != '\0' ? p.reason : item.problem.c_str(), order);
      }
    }
    CountProcessed();
  };
  try {
    if (!RunOrderedWork(plan)) CheckKilled();
  } catch (...) {
    for (Pending& p : pending) LocalFree(p.encoded);
    throw;
  }
  if (!archive.Finish()) {
    NoteNotWritten(kVoiceArchive + 1);
    for (const size_t i : written) {
      CountArchiveFailed(itemName(i), kVoiceArchive + 1, archive, ItemOrder(kGroupVoices, i));
    }
  } else {
    NoteWritten(kVoiceArchive + 1);
  }
}
