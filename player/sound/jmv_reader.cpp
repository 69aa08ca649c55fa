/*
 * Reads a JMV movie through two buffers that are filled in turn, a chunk of consecutive frames at
 * a time. The constructor checks the whole index and preloads both buffers; after Start, Run
 * refills the older buffer once the wanted frame has moved past it, or restarts both after a jump.
 * GetFrame sets the wanted frame, waits for the worker and returns a pointer into a buffer.
 * ReadChunk publishes a buffer's range under the lock only after its bytes are in place, which
 * keeps a half-read frame from being handed out.
 */
#include "player/sound/jmv_reader.h"

#include <cstring>

#include "common/sjis_string.h"
#include "platform/kernel/heap.h"

namespace {

constexpr std::uint32_t kLargeBufferFactor = 4;
constexpr std::uint32_t kWideFrameSide = 480;  // frames this wide or wider: 8 to a chunk
constexpr std::uint32_t kWideChunk = 8;
constexpr std::uint32_t kFastChunk = 4;  // at 24 frames a second or more
constexpr std::uint32_t kSlowChunk = 2;
constexpr std::uint32_t kFastRate = 24;
constexpr DWORD kPollMs = 5;
constexpr DWORD kConsumerPollMs = 1;
// Matches no real offset, so the next ReadChunk has to seek.
constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};

// Little-endian: bytes 10 02 00 00 (hex) give 0x210, or 528. The top byte is widened to unsigned
// first because shifting it as an int could reach the sign bit.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly `count` bytes at the file pointer.
bool ReadExactly(HANDLE file, void* buffer, std::uint32_t count) {
  DWORD got = 0;
  // ReadFile also succeeds with fewer bytes at the end of the file, so the count has to be
  // compared too.
  return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

}  // namespace

JmvHead JmvParseHead(const std::uint8_t* b) {
  JmvHead head;
  head.version = b[3];
  head.frameCount = ReadU32(b + 8);
  head.frameRate = ReadU32(b + 12);
  head.rateDivisor = ReadU32(b + 16);
  head.frameWidth = ReadU32(b + 20);
  head.frameHeight = ReadU32(b + 24);
  // Version '2' stores the sizes inverted: 0xFFFFFE1F becomes 480. Later size tests rely on the
  // plain values.
  if (head.version == '2') {
    head.frameWidth = ~head.frameWidth;
    head.frameHeight = ~head.frameHeight;
  }
  return head;
}

JmvReaderStatus JmvParseIndex(const std::uint8_t* bytes, std::uint64_t size,
                              std::uint64_t fileSize, JmvHead* head,
                              std::vector<JmvFrameRecord>* frames) {
  if (size < kJmvHeadSize) return JmvReaderStatus::kShortHead;
  *head = JmvParseHead(bytes);
  if (head->frameCount > kJmvMaxFrames) return JmvReaderStatus::kTooManyFrames;
  // The two head records count as well: 10 frames make (10 + 2) * 24 = 288 bytes. The count was
  // bounded above, so the result also fits the 32-bit read length used by the constructor.
  const std::uint64_t indexSize = (static_cast<std::uint64_t>(head->frameCount) + 2) * kJmvRecordSize;
  if (indexSize > fileSize) return JmvReaderStatus::kTooManyFrames;
  if (size < indexSize) return JmvReaderStatus::kShortIndex;
  frames->resize(head->frameCount);
  for (std::uint32_t i = 0; i < head->frameCount; ++i) {
    const std::uint8_t* record = bytes + kJmvHeadSize + static_cast<std::size_t>(i) * kJmvRecordSize;
    JmvFrameRecord& frame = (*frames)[i];
    frame.frameSize = ReadU32(record + 4);
    frame.frameOffset = ReadU32(record + 16);
    // Offsets count from the end of the index. The sum is made in 64 bits, so large 32-bit fields
    // cannot wrap round and pass the test.
    if (indexSize + frame.frameOffset + frame.frameSize > fileSize) {
      return JmvReaderStatus::kFrameOutsideFile;
    }
  }
  return JmvReaderStatus::kOk;
}

CJmvReader::CJmvReader(const char* path, std::uint32_t bufferSize) {
  file_ = CreateFileW(SjisToWideTemp(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    status_ = JmvReaderStatus::kCannotOpen;
    return;
  }
  const std::uint64_t fileSize = CurrentFileSize();
  fileSize_ = fileSize;
  played_.Watch(path, fileSize);

  // The first records tell the frame count, and so the length of the whole index.
  std::uint8_t probe[kJmvProbeSize] = {};
  DWORD got = 0;
  // Fewer than 72 bytes are accepted as long as the 48-byte head is there, as in a movie without
  // frames.
  if (!ReadFile(file_, probe, kJmvProbeSize, &got, nullptr) || got < kJmvHeadSize) {
    status_ = JmvReaderStatus::kShortHead;
    return;
  }
  const JmvHead probeHead = JmvParseHead(probe);
  if (probeHead.frameCount > kJmvMaxFrames) {
    status_ = JmvReaderStatus::kTooManyFrames;
    return;
  }
  indexSize_ = (static_cast<std::uint64_t>(probeHead.frameCount) + 2) * kJmvRecordSize;
  if (indexSize_ > fileSize) {
    status_ = JmvReaderStatus::kTooManyFrames;
    return;
  }
  std::vector<std::uint8_t> index(static_cast<std::size_t>(indexSize_));
  if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) != 0 ||
      !ReadExactly(file_, index.data(), static_cast<std::uint32_t>(indexSize_))) {
    status_ = JmvReaderStatus::kShortIndex;
    return;
  }
  status_ = JmvParseIndex(index.data(), index.size(), fileSize, &head_, &frames_);
  if (status_ != JmvReaderStatus::kOk) return;
  isVersion2_ = head_.version == '2' ? 1 : 0;

  if (head_.frameWidth >= kJmvLargeFrameSide || head_.frameHeight >= kJmvLargeFrameSide) {
    bufferSize *= kLargeBufferFactor;
  }
  bufferSize_ = bufferSize;
  for (auto& buffer : buffers_) {
    // A size of 0 still asks for one byte, so that a null pointer means only a failed allocation.
    buffer = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, bufferSize_ == 0 ? 1 : bufferSize_));
    if (buffer == nullptr) {
      status_ = JmvReaderStatus::kOutOfMemory;
      return;
    }
  }
  filePosition_ = kUnknownPosition;
  if (head_.frameCount == 0) {
    ended_ = true;
    return;
  }
  ReadChunk(0, 0);
  // The first call has moved nextFrame_ past its chunk, so the second buffer continues there,
  // unless the movie already fitted into the first.
  if (!ended_) ReadChunk(1, nextFrame_);
}

std::uint64_t CJmvReader::CurrentFileSize() const {
  DWORD sizeHigh = 0;
  const DWORD sizeLow = GetFileSize(file_, &sizeHigh);
  return (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
}

bool CJmvReader::FileCut() {
  std::lock_guard<std::mutex> guard(lock_);
  return cut_;
}

CJmvReader::~CJmvReader() {
  // The worker must be gone before the file and the buffers it uses are released.
  StopThread();
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  for (auto& buffer : buffers_) LocalFree(buffer);
}

void CJmvReader::StopThread() {
  if (!started_) return;
  {
    // Run checks ended_ under the same lock on each pass and leaves its loop; a GetFrame wait ends
    // on it too.
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
  }
  control_.Kill();
  control_.Wait(INFINITE);
  control_.Close();
  started_ = false;
}

std::uint32_t CJmvReader::Start() {
  if (!IsUsable()) return 0;
  if (started_) return 1;
  control_.Attach(this);
  if (!control_.Start()) return 0;
  started_ = true;
  return 1;
}

// Only the width counts for the wide case, whatever the rate. A 320-wide movie gets 4 frames at
// rate 30 and 2 at rate 15.
std::uint32_t CJmvReader::ChunkLength() const {
  if (head_.frameWidth >= kWideFrameSide) return kWideChunk;
  return head_.frameRate >= kFastRate ? kFastChunk : kSlowChunk;
}

// Stops at the chunk length, at a gap in the file or when the buffer is full. With offset 0 and
// size 1000, a next frame at 1000 joins the chunk and one at 1024 does not. A count of 0 means
// that the first frame alone exceeds the buffer.
void CJmvReader::PlanChunk(std::uint32_t first, std::uint32_t* count,
                           std::uint32_t* bytes) const {
  const std::uint32_t length = ChunkLength();
  std::uint32_t taken = 0;
  std::uint64_t total = 0;
  for (std::uint32_t f = first; f < head_.frameCount && taken < length; ++f) {
    const JmvFrameRecord& frame = frames_[f];
    // A chunk is one stretch of the file: a frame that does not start where the previous one
    // ends begins the next chunk.
    if (taken > 0 && frame.frameOffset != frames_[f - 1].frameOffset + frames_[f - 1].frameSize) {
      break;
    }
    if (total + frame.frameSize > bufferSize_) break;
    total += frame.frameSize;
    ++taken;
  }
  *count = taken;
  *bytes = static_cast<std::uint32_t>(total);
}

void CJmvReader::ReadChunk(int b, std::uint32_t first) {
  std::uint32_t count = 0, bytes = 0;
  PlanChunk(first, &count, &bytes);
  bool skipped = false;
  bool ok = true;
  if (count == 0) {
    // The frame alone is larger than a buffer: it is passed over as a damaged frame, so that
    // reading goes on and the player skips it.
    count = 1;
    skipped = true;
  } else {
    const std::uint64_t at = indexSize_ + frames_[first].frameOffset;
    // Chunks that follow each other in the file need no seek. The high half is passed as well, for
    // offsets beyond 32 bits.
    if (at != filePosition_) {
      LONG high = static_cast<LONG>(at >> 32);
      SetFilePointer(file_, static_cast<LONG>(at & 0xFFFFFFFFu), &high, FILE_BEGIN);
    }
    ok = ReadExactly(file_, buffers_[b], bytes);
    // After a failed read the pointer may stand anywhere, so the next chunk must seek.
    filePosition_ = ok ? at + bytes : kUnknownPosition;
  }
  // A read that came back short because the file shrank is no damaged frame to skip: the rest
  // of the movie is gone.
  const bool cut = !ok && CurrentFileSize() < fileSize_;
  if (cut) played_.Report("the movie ends");
  std::lock_guard<std::mutex> guard(lock_);
  ranges_[b] = {first, count};
  // The flag covers the whole buffer: one failed read makes GetFrame return nullptr for each frame
  // of that chunk.
  skipped_[b] = skipped || !ok;
  nextBuffer_ = 1 - b;
  nextFrame_ = first + count;
  ++chunkReads_;
  if (cut) cut_ = true;
  if (nextFrame_ >= head_.frameCount || cut_) ended_ = true;
}

DWORD CJmvReader::Run() {
  for (;;) {
    int refill = -1;
    std::uint32_t from = 0;
    bool jump = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (ended_) break;
      if (wantedFrame_ < nextFrame_) {
        const BufferRange& range = ranges_[nextBuffer_];
        // nextBuffer_ holds the older chunk. With frames 0-3 and 4-7 loaded, asking for 3 changes
        // nothing, while asking for 4 frees the first buffer for the chunk starting at 8.
        if (wantedFrame_ >= range.first + range.count) {
          refill = static_cast<int>(nextBuffer_);
          from = nextFrame_;
        }
      } else {
        // The player jumped ahead of everything read: start both buffers again at its frame.
        refill = 0;
        from = wantedFrame_;
        jump = true;
      }
      // The buffer about to be written holds nothing until its read is done.
      if (refill >= 0) ranges_[refill] = {0, 0};
    }
    if (refill >= 0) {
      ReadChunk(refill, from);
      if (jump) {
        bool more;
        {
          std::lock_guard<std::mutex> guard(lock_);
          // The first read may have reached the last frame or found the file cut; then there is
          // nothing for the second buffer.
          more = !ended_;
          if (more) {
            from = nextFrame_;
            ranges_[1] = {0, 0};
          }
        }
        if (more) ReadChunk(1, from);
      }
      continue;
    }
    // Serves as the pause between checks: at most 5 ms, less if the handle is signalled.
    WaitForSingleObject(thread_handle(), kPollMs);
  }
  return 0;
}

const std::uint8_t* CJmvReader::GetFrame(std::uint32_t n, std::uint32_t* size) {
  *size = 0;
  if (!IsUsable() || n >= head_.frameCount) return nullptr;
  std::unique_lock<std::mutex> guard(lock_);
  // This is what drives the worker: raising it past a buffer's range releases that buffer for
  // refilling.
  wantedFrame_ = n;
  // Wait for the frame: the worker moves nextFrame on, or the reader ends. Without a running
  // worker nothing beyond the preloaded frames comes.
  while (n >= nextFrame_ && !ended_ && started_) {
    // The worker needs the lock to publish its chunk, so it must not be held during the sleep.
    guard.unlock();
    Sleep(kConsumerPollMs);
    guard.lock();
  }
  for (int b = 0; b < 2; ++b) {
    const BufferRange range = ranges_[b];
    if (n < range.first || n >= range.first + range.count) continue;
    if (skipped_[b]) {
      lastFrame_ = nullptr;
      lastFrameSize_ = 0;
      return nullptr;
    }
    // A chunk is one unbroken stretch of the file, so the difference of the file offsets is the
    // position in the buffer: offsets 5000 and 4000 give byte 1000.
    lastFrame_ = buffers_[b] + (frames_[n].frameOffset - frames_[range.first].frameOffset);
    lastFrameSize_ = frames_[n].frameSize;
    *size = lastFrameSize_;
    return lastFrame_;
  }
  *size = lastFrameSize_;
  // Neither buffer holds the frame, so the last result is repeated; before any frame was delivered
  // that is nullptr and size 0.
  return lastFrame_;
}

CJmvReader::BufferRange CJmvReader::Range(int buffer) {
  std::lock_guard<std::mutex> guard(lock_);
  // The mask keeps the index at 0 or 1 for any argument; 3 gives buffer 1.
  return ranges_[buffer & 1];
}

// Counts ReadChunk calls, including those that passed over an oversized frame or failed.
std::uint32_t CJmvReader::ChunkReads() {
  std::lock_guard<std::mutex> guard(lock_);
  return chunkReads_;
}

// Equals the frame count once the last chunk has been taken.
std::uint32_t CJmvReader::NextFrame() {
  std::lock_guard<std::mutex> guard(lock_);
  return nextFrame_;
}
