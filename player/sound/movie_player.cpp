/*
 * Plays a movie against a clock. Open picks the file, checks that its frames fit, shows frame 0
 * and starts the sound; Update then turns the clock into a frame number and, when that has
 * changed, takes the frame's bytes from the reader, decodes and presents them. The clock is the
 * sound's position if a sound file was found, else the time since Open. Decoded pixels pass
 * through `frame`, or go straight to screen memory in direct mode.
 */
#include "player/sound/movie_player.h"

#include <string>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/kernel/heap.h"
#include "player/graphics/jbp_movie_decoder.h"
#include "player/sound/sound_mixer.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"
#include "player/system/game_clock.h"

namespace {

// Being the largest 32-bit value, it passes Update's end test, so a sound without a position ends
// the movie.
constexpr std::uint32_t kNoSoundIndex = 0xFFFFFFFFu;

// `path` with the extension after its last '.' (outside double-byte characters) replaced by
// `extension`, or `extension` appended when there is none after the last folder separator.
std::string WithExtension(const std::string& path, const char* extension) {
  const char* text = path.c_str();
  const char* dot = StrFindLastChar(text, '.');
  const char* slash = StrFindLastChar(text, '\\');
  std::string base = path;
  // A dot before the last backslash belongs to a folder: "a.b\movie" becomes "a.b\movie.jmv2", not
  // "a.jmv2".
  if (dot != nullptr && (slash == nullptr || dot > slash)) base = path.substr(0, dot - text);
  return base + extension;
}

}  // namespace

CMoviePlayer::CMoviePlayer() {
  screenWidth_ = GetScreenWidth();
  screenHeight_ = GetScreenHeight();
  frameBytes_ = screenWidth_ * screenHeight_ * 2;
  // Asks for at least one byte, so that null means a failed allocation and not an empty screen.
  frame = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, frameBytes_ == 0 ? 1 : frameBytes_));
  if (frame == nullptr) frameBytes_ = 0;
  decoder.InitMovieTables();
  decoder.output = frame;
  decoder.outputCapacity = frameBytes_;
}

CMoviePlayer::~CMoviePlayer() {
  delete reader;  // stops and joins its thread
  // A kept pointer means that the draw begun in Open is still open; it is ended here.
  if (directScreen_ != nullptr) FrameBufferEndDraw();
  LocalFree(frame);
}

// The size cases mirror those of PresentRotated and PresentUpright, which write without bounds
// checks: change them together.
bool CMoviePlayer::FramesFit() const {
  const JmvHead& head = reader->Head();
  const std::uint64_t fw = head.frameWidth, fh = head.frameHeight;
  if (fw == 0 || fh == 0) return false;
  // The decoder's rows are padded to multiples of 16: a 300x200 frame takes 304x208 pixels, or
  // 126464 bytes. The 64-bit operands keep the products from wrapping.
  const std::uint64_t alignedPixels = ((fw + 15) & ~15ull) * ((fh + 15) & ~15ull);
  if (alignedPixels * 2 > frameBytes_) return false;
  const std::uint64_t w = screenWidth_, h = screenHeight_;
  // The screen as the portrait view addresses it must hold the landscape screen.
  if (display.cyHeight < w || display.cxWidth < h) return false;
  if (reader->IsVersion2() == 0) {
    if (fw < 640 && w >= 640) return 2 * fw <= w && 2 * fh <= h;
    if (fw < 640) return fw <= w && fh <= h;
    return w == 640 && fw <= w && fh <= h;
  }
  // Version 2 frames are stored upright, so they are measured against the portrait panel and their
  // height decides on doubling.
  const std::uint64_t pw = display.cxWidth, ph = display.cyHeight;
  if (fh < 640 && w >= 640) return 2 * fw <= pw && 2 * fh <= ph;
  if (fh < 640) return fw <= pw && fh <= ph;
  return w == 640 && fw <= pw && fh <= ph;
}

std::uint32_t CMoviePlayer::Open(const char* path, CSoundMixer* soundMixer, int volume,
                                 std::uint32_t /*unused*/, int wholeFile,
                                 std::uint32_t smoothingOn) {
  mixer = soundMixer;
  smoothing = smoothingOn;
  soundClock = 0;
  openFailure_ = MovieOpenFailure::kNone;
  if (path == nullptr) {
    openFailure_ = MovieOpenFailure::kNoFile;
    return 0;
  }
  const std::string moviePath = path;
  std::string file = WithExtension(moviePath, ".jmv2");
  if (!FileExists(file.c_str())) {
    file = WithExtension(moviePath, ".jmv");
    if (!FileExists(file.c_str())) {
      openFailure_ = MovieOpenFailure::kNoFile;
      return 0;
    }
  }
  if (frame == nullptr) {
    openFailure_ = MovieOpenFailure::kOutOfMemory;
    return 0;
  }
  delete reader;
  reader = new CJmvReader(file.c_str(), kMovieReadBufferSize);
  if (!reader->IsUsable()) {
    openFailure_ = MovieOpenFailure::kReader;
    return 0;
  }
  const JmvHead& head = reader->Head();
  if (head.frameRate == 0) {
    openFailure_ = MovieOpenFailure::kZeroRate;
    return 0;
  }
  // FramesFit and the present step read `display`, so it must be filled before either runs.
  FrameBufferGetProperties(&display);
  if (!FramesFit()) {
    openFailure_ = MovieOpenFailure::kGeometry;
    return 0;
  }
  if (!reader->Start()) {
    openFailure_ = MovieOpenFailure::kNoThread;
    return 0;
  }

  // Frames exactly the size of the portrait panel, rows one pixel pitch apart, are decoded
  // straight into screen memory.
  const bool fillsPanel = head.frameWidth == screenHeight_ && head.frameHeight == screenWidth_;
  if (reader->IsVersion2() != 0 && fillsPanel && display.cbxPitch == 2 &&
      display.cbyPitch == static_cast<LONG>(2 * screenHeight_) &&
      ((screenWidth_ == 640 && screenHeight_ == 480) ||
       (screenWidth_ == 320 && screenHeight_ == 240))) {
    direct = 1;
    // A lasting pointer is taken once and its draw stays open until the destructor. Without one,
    // frames go through `frame` again.
    if (FrameBufferPointerLasts()) {
      directScreen_ = FrameBufferBeginDraw();
      if (directScreen_ == nullptr) direct = 0;
    }
  }
  // The present step writes only the frame's own area, so the margins are blacked once here.
  if (!fillsPanel) ClearScreen();

  if (head.frameCount > 0) {
    std::uint32_t size = 0;
    const std::uint8_t* bytes = reader->GetFrame(0, &size);
    if (bytes != nullptr && DecodeFrame(bytes, size) != 0) {
      Present();
    } else {
      ++framesSkipped_;
    }
  }

  for (const char* extension : {".mp3", ".ogg"}) {
    const std::string sound = WithExtension(file, extension);
    if (!FileExists(sound.c_str())) continue;
    const char* text = sound.c_str();
    const char* slash = StrFindLastChar(text, '\\');
    const std::string folder = slash == nullptr ? std::string() : sound.substr(0, slash - text + 1);
    const std::string name = slash == nullptr ? sound : std::string(slash + 1);
    // From here on the mixer's position, not the system clock, decides which frame is due.
    soundClock = 1;
    if (mixer != nullptr) {
      mixer->Play(kMovieSoundChannel, name.c_str(), folder.c_str(), nullptr, volume, 0, 0, 1,
                  wholeFile);
    }
    break;
  }
  frameIndex = 0;
  // Taken last, so that the time spent opening and decoding frame 0 does not count as playing
  // time.
  startTime = GetClock();
  return 1;
}

std::uint32_t CMoviePlayer::FrameIndexNow() const {
  const JmvHead& head = reader->Head();
  if (soundClock != 0) {
    const int played = mixer != nullptr ? mixer->GetPositionMs(kMovieSoundChannel) : -1;
    if (played < 0) return kNoSoundIndex;
    // A divisor of 0 counts as 1: the movie then follows the sound unslowed.
    const std::uint64_t divisor = head.rateDivisor == 0 ? 1 : head.rateDivisor;
    // Multiplying first keeps the fraction: 2050 ms at rate 30 with divisor 2 gives 61, then frame
    // 30.
    const std::uint64_t index = static_cast<std::uint64_t>(played) * head.frameRate / 1000 / divisor;
    return index > kNoSoundIndex ? kNoSoundIndex : static_cast<std::uint32_t>(index);
  }
  // The 32-bit difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
  const std::uint64_t elapsed = static_cast<std::uint32_t>(GetClock() - startTime);
  const std::uint64_t index = elapsed * head.frameRate / 1000;
  return index > kNoSoundIndex ? kNoSoundIndex : static_cast<std::uint32_t>(index);
}

std::uint32_t CMoviePlayer::Update() {
  if (reader == nullptr) return 0;
  // The file was cut short under the movie (the reader named it): what is left of it is gone.
  if (reader->FileCut()) return 0;
  const std::uint32_t index = FrameIndexNow();
  // Frames the clock has jumped over are never decoded: going from 10 to 13 drops 11 and 12.
  if (index != frameIndex) {
    if (index >= reader->Head().frameCount) return 0;
    // Stored before decoding, so a frame that fails is not tried again on the next turn.
    frameIndex = index;
    std::uint32_t size = 0;
    const std::uint8_t* bytes = reader->GetFrame(index, &size);
    if (bytes != nullptr && DecodeFrame(bytes, size) != 0) {
      Present();
    } else {
      ++framesSkipped_;
    }
  }
  Sleep(1);
  return 1;
}

std::uint32_t CMoviePlayer::DecodeFrame(const std::uint8_t* bytes, std::uint32_t size) {
  decoder.input = bytes;
  decoder.inputSize = size;
  // Reads the size from the input set just above, so a mismatch is refused before any pixel is
  // written.
  if (decoder.ParseHeader() == 0) return 0;
  // A frame of another size than the movie's would not be where the present step reads it.
  const JmvHead& head = reader->Head();
  if (decoder.width != head.frameWidth || decoder.height != head.frameHeight) return 0;
  std::uint32_t result = 0;
  if (direct == 0) {
    decoder.output = frame;
    decoder.outputCapacity = frameBytes_;
    result = decoder.DecodeMovieFrame();
  } else if (directScreen_ != nullptr) {
    decoder.output = static_cast<std::uint16_t*>(directScreen_);
    decoder.outputCapacity = display.cxWidth * display.cyHeight * 2;
    result = decoder.DecodeMovieFrame();
  } else {
    // The pointer is good only inside this bracket.
    void* screen = FrameBufferBeginDraw();
    if (screen == nullptr) return 0;
    decoder.output = static_cast<std::uint16_t*>(screen);
    decoder.outputCapacity = display.cxWidth * display.cyHeight * 2;
    result = decoder.DecodeMovieFrame();
    // Reached whether or not the frame decoded, so the draw begun above is always ended.
    FrameBufferEndDraw();
  }
  if (result != 0) ++framesShown_;
  return result;
}

void CMoviePlayer::Present() {
  // In direct mode PresentUpright returns at once, as the pixels are already on the screen.
  if (reader->IsVersion2() != 0) {
    PresentUpright();
  } else {
    PresentRotated();
  }
}
