// The JMV movie file and its reader thread. A JMV file is an index of 24-byte records (two of
// head, one per frame) followed by the frames, each one JBP1 picture. `.jmv` frames are stored
// landscape, `.jmv2` frames in the frame buffer's portrait orientation (their sizes are stored
// bit-inverted). The reader fills two buffers a few frames at a time on the player's worker
// thread, so that the window thread takes each frame from memory.
//
// Threads: the window thread owns the object and calls GetFrame; the worker thread runs Run.
// Everything the two share (the buffers' frame ranges, the next frame to read, the wanted frame,
// the end flag) is read and written under `lock_`; the bytes of a buffer are written by the
// worker only while its range says it holds nothing, and read by the window thread only while
// its range holds the wanted frame, which the worker never refills.
//
// A file that another program cuts short while the movie plays fails the next read past its new
// end: the reader stops there, names the file once (played_file.h) and says so (FileCut), and
// the movie ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/win_thread_master.h"
#include "platform/kernel/kernel.h"
#include "player/sound/played_file.h"

inline constexpr std::uint32_t kJmvRecordSize = 24;
inline constexpr std::uint32_t kJmvHeadSize = 2 * kJmvRecordSize;
// Bytes read first: the head and the first frame record.
inline constexpr std::uint32_t kJmvProbeSize = 72;
// Far above any movie of the handheld; keeps a forged count from allocating a huge index.
inline constexpr std::uint32_t kJmvMaxFrames = 1u << 20;
// Frames of this width or height get buffers four times the asked size.
inline constexpr std::uint32_t kJmvLargeFrameSide = 640;

// The head, sizes made plain.
struct JmvHead {
  std::uint8_t version;  // '2' for jmv2
  std::uint32_t frameCount;
  std::uint32_t frameRate;
  std::uint32_t rateDivisor;
  std::uint32_t frameWidth;
  std::uint32_t frameHeight;
};

struct JmvFrameRecord {
  std::uint32_t frameSize;
  std::uint32_t frameOffset;  // from the end of the index block
};

// Why a reader cannot be used (kOk when it can).
enum class JmvReaderStatus : std::uint32_t {
  kOk = 0,
  kCannotOpen,
  kShortHead,        // fewer than 48 bytes
  kTooManyFrames,    // the frame count is above kJmvMaxFrames or the index passes the file's end
  kShortIndex,       // the index could not be read whole
  kFrameOutsideFile, // a frame's offset and size reach past the end of the file
  kOutOfMemory,
  kReadError,        // a preload read failed
};

// Parses the head from the first 48 bytes (`size` at least kJmvHeadSize).
JmvHead JmvParseHead(const std::uint8_t* bytes);
// Parses and checks a whole index block of `size` bytes against a file of `fileSize` bytes.
JmvReaderStatus JmvParseIndex(const std::uint8_t* bytes, std::uint64_t size,
                              std::uint64_t fileSize, JmvHead* head,
                              std::vector<JmvFrameRecord>* frames);

class CJmvReader : public CWinThreadMaster {
 public:
  // Opens the file (Shift-JIS path), reads and checks its index, allocates the two buffers and
  // preloads both. When anything fails, Status() says why and the reader is not usable.
  CJmvReader(const char* path, std::uint32_t bufferSize);
  ~CJmvReader() override;

  JmvReaderStatus Status() const { return status_; }
  bool IsUsable() const { return status_ == JmvReaderStatus::kOk; }
  // Starts the thread once; 1 when it runs (also after an earlier call), 0 when it could not be
  // started or the reader is not usable.
  std::uint32_t Start();
  std::uint32_t IsVersion2() const { return isVersion2_; }
  const JmvHead& Head() const { return head_; }
  std::uint32_t BufferSize() const { return bufferSize_; }
  // Frames per chunk read.
  std::uint32_t ChunkLength() const;
  // Whether a read failed because the file had become shorter than when it was opened.
  bool FileCut();

  // The frame's bytes inside a buffer, waiting until it has been read; valid until a later frame
  // is asked for. A frame already passed gives the previous result again; a frame past the end,
  // one larger than a buffer or one that could not be read gives nullptr and size 0.
  const std::uint8_t* GetFrame(std::uint32_t n, std::uint32_t* size);

  DWORD Run() override;

  // For tests: the frames each buffer holds, and the number of chunk reads so far.
  struct BufferRange {
    std::uint32_t first;
    std::uint32_t count;
  };
  BufferRange Range(int buffer);
  std::uint32_t ChunkReads();
  std::uint32_t NextFrame();

 private:
  // What ReadChunk would take from frame `first`: the frame count, and their bytes.
  void PlanChunk(std::uint32_t first, std::uint32_t* count, std::uint32_t* bytes) const;
  // Reads the chunk starting at `first` into buffer `b`. Called by the constructor (no thread
  // yet) and by the worker with `lock_` not held; takes it to publish the result.
  void ReadChunk(int b, std::uint32_t first);
  void StopThread();
  std::uint64_t CurrentFileSize() const;

  JmvReaderStatus status_ = JmvReaderStatus::kOk;
  bool started_ = false;  // window thread
  CWinThreadCtrl control_;

  // Fixed after construction.
  HANDLE file_ = INVALID_HANDLE_VALUE;  // worker thread once started
  std::uint8_t* buffers_[2] = {nullptr, nullptr};
  std::uint32_t bufferSize_ = 0;
  std::uint32_t isVersion2_ = 0;
  JmvHead head_{};
  std::vector<JmvFrameRecord> frames_;
  std::uint64_t indexSize_ = 0;
  std::uint64_t fileSize_ = 0;  // when opened
  CPlayedFile played_;          // worker thread once started

  std::mutex lock_;
  // Under lock_.
  bool ended_ = false;  // all frames read, or the reader is being destroyed
  bool cut_ = false;    // a read failed on a file cut short
  BufferRange ranges_[2] = {{0, 0}, {0, 0}};
  bool skipped_[2] = {false, false};  // the buffer's one frame was too large to read
  std::uint32_t nextBuffer_ = 0;
  std::uint32_t nextFrame_ = 0;
  std::uint32_t wantedFrame_ = 0;
  std::uint64_t filePosition_ = 0;  // where the file pointer stands; worker thread once started
  std::uint32_t chunkReads_ = 0;

  // Window thread.
  const std::uint8_t* lastFrame_ = nullptr;
  std::uint32_t lastFrameSize_ = 0;
};
