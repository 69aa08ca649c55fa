// waveOut over the device sinks: ordering, re-entrant calls from the callback, reset and close
// that never wait on the callback, positions, gain, requested open failures and the paced sink
// on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ce/coredll_waveout.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/kernel/host_clock.h"

namespace {

// Checks the waveOut calls against a capture sink and a null sink by queueing small buffers and
// comparing callbacks, header flags, byte positions and samples. Most tests share a fixture that
// opens one device, registers a log as the callback's instance data and paces the sink by hand, so
// that buffers are played by AudioStep and not by elapsed time. The callback runs on a device
// thread while the test thread reads the same log, hence its mutex and atomics. A device is
// emptied before it is closed: reset, then unprepare, then close. One test leaves the fixture and
// runs the null sink on the virtual clock.
constexpr DWORD kRate = 44100;
// 1024 stereo frames of 4 bytes, or 2048 16-bit samples; sample counts below are therefore
// kBufferBytes / 2.
constexpr DWORD kBufferBytes = 4096;

// A frame is two 16-bit channels, 4 bytes, so 44100 Hz gives 176400 bytes per second. Tests that
// want a refused format change single fields afterwards.
WAVEFORMATEX StereoFormat(DWORD rate) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = rate * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  return format;
}

// What the callback saw, and what it does: optionally re-queue each returned buffer from inside
// the callback, as the mixer does.
struct CallbackLog {
  // Guards the three vectors below, which grow together: entry i of each describes the same
  // callback.
  std::mutex mutex;
  std::vector<UINT> messages;
  std::vector<DWORD_PTR> headers;
  std::vector<DWORD> positions;  // waveOutGetPosition inside the callback
  std::atomic<bool> requeue{false};
  std::atomic<bool> inside{false};
  std::atomic<int> hold{0};  // ms to spend inside each WOM_DONE

  // The instance value is the log's address, given to waveOutOpen, so the log has to outlive the
  // device's last callback. The position is read first, before any hold or re-queue, and the entry
  // is logged last: a message that can be seen in the log has finished its hold and its re-queue.
  static void Proc(HWAVEOUT hwo, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* log = reinterpret_cast<CallbackLog*>(instance);
    log->inside = true;
    MMTIME time = {};
    time.wType = TIME_BYTES;
    waveOutGetPosition(hwo, &time, sizeof time);
    if (log->hold > 0) std::this_thread::sleep_for(std::chrono::milliseconds(log->hold.load()));
    if (msg == WOM_DONE && log->requeue) {
      auto* header = reinterpret_cast<WAVEHDR*>(p1);
      // A returned buffer goes through the full unprepare, prepare, write cycle here, so all three
      // calls have to work from inside the callback without blocking on the device.
      EXPECT_EQ(waveOutUnprepareHeader(hwo, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      EXPECT_EQ(waveOutPrepareHeader(hwo, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      EXPECT_EQ(waveOutWrite(hwo, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    {
      std::lock_guard<std::mutex> lock(log->mutex);
      log->messages.push_back(msg);
      log->headers.push_back(p1);
      log->positions.push_back(time.u.cb);
    }
    log->inside = false;
  }

  // Returns a copy made under the lock, so the caller can index it while the device thread goes on
  // logging. WOM_OPEN and other messages are left out.
  std::vector<DWORD_PTR> DoneHeaders() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<DWORD_PTR> done;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (messages[i] == WOM_DONE) done.push_back(headers[i]);
    }
    return done;
  }
};

// Polls about once per real millisecond, so ms counts tries and the wait can last somewhat longer.
// The last check after the loop catches a condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& condition, int ms = 3000) {
  for (int i = 0; i < ms; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioSelectSink("capture");
    AudioSetPacing(AudioPacing::kManual);
    // Both failure requests are cleared, since a test may leave one set: the rate refusal of 44100
    // would make the next Open fail.
    AudioFailOpens(0);
    AudioFailOpenAtRate(0);
    AudioClearCaptured();
    // Full gain on both channels again; the volume test ends with the left channel silent.
    waveOutSetVolume(nullptr, 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) {
      // Each buffer holds one constant value, 1000, 2000 or 3000, so a single captured sample
      // tells which buffer was played.
      data_[i].assign(kBufferBytes / 2, static_cast<std::int16_t>(1000 * (i + 1)));
      headers_[i] = {};
      headers_[i].lpData = reinterpret_cast<LPSTR>(data_[i].data());
      headers_[i].dwBufferLength = kBufferBytes;
    }
  }
  // Closes the device only if the test left device_ set; a test that closes it itself must set
  // device_ to null.
  void TearDown() override {
    if (device_) {
      // A callback that re-queues must stop doing so before the device can be emptied: a
      // completion already under way may still queue its buffer once, so reset until the
      // close is accepted, and only then let the buffers go.
      log_.requeue = false;
      MMRESULT closed = MMSYSERR_ERROR;
      EXPECT_TRUE(WaitFor([&] {
        waveOutReset(device_);
        if (log_.inside) return false;
        for (auto& header : headers_) {
          // A buffer still in the queue was written again after the reset, so this round is given
          // up and the next one resets once more.
          if (header.dwFlags & WHDR_INQUEUE) return false;
        }
        for (auto& header : headers_) waveOutUnprepareHeader(device_, &header, sizeof header);
        closed = waveOutClose(device_);
        return closed == MMSYSERR_NOERROR;
      }));
      EXPECT_EQ(closed, MMSYSERR_NOERROR);
    }
    // The log dies with the test: no device thread may still be inside the callback.
    EXPECT_TRUE(AudioWaitClosedDevices());
    // Pacing and sink are settings outside the fixture, so they are put back only after the closed
    // devices are done.
    AudioSetPacing(AudioPacing::kDeviceClock);
    AudioSelectSink("");
  }
  std::size_t Logged() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.messages.size();
  }
  // Opens a device and waits for its WOM_OPEN (the log may hold an earlier device's messages).
  void Open() {
    // Counted before the open, because WOM_OPEN comes from another thread and may be logged before
    // waveOutOpen returns.
    const std::size_t before = Logged();
    WAVEFORMATEX format = StereoFormat(kRate);
    ASSERT_EQ(
        waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CallbackLog::Proc),
                    reinterpret_cast<DWORD_PTR>(&log_), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitFor([&] { return Logged() > before; }));
  }
  // Queues buffers 0, 1 and 2 in that order, which the completion checks rely on.
  void QueueAll() {
    for (auto& header : headers_) {
      ASSERT_EQ(waveOutPrepareHeader(device_, &header, sizeof header), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(device_, &header, sizeof header), MMSYSERR_NOERROR);
    }
  }
  DWORD Position() {
    MMTIME time = {};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(device_, &time, sizeof time), MMSYSERR_NOERROR);
    return time.u.cb;
  }

  HWAVEOUT device_ = nullptr;
  CallbackLog log_;
  std::vector<std::int16_t> data_[3];
  WAVEHDR headers_[3];
};

TEST_F(WaveOutTest, OpenRefusesWhatTheDeviceCannotPlay) {
  struct Case {
    const char* what;
    UINT deviceId;
    WORD channels;
    WORD bits;
    DWORD rate;
    DWORD flags;
    MMRESULT expected;
  };
  const Case cases[] = {
      {"second device", 1, 2, 16, kRate, CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
      {"mono", WAVE_MAPPER, 1, 16, kRate, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"8 bits", WAVE_MAPPER, 2, 8, kRate, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"rate too high", WAVE_MAPPER, 2, 16, 96000, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"window callback", WAVE_MAPPER, 2, 16, kRate, 0x00010000, MMSYSERR_INVALFLAG},
      {"query only", WAVE_MAPPER, 2, 16, 22050, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY,
       MMSYSERR_NOERROR},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX format = StereoFormat(c.rate);
    format.nChannels = c.channels;
    format.wBitsPerSample = c.bits;
    // Block align follows the changed fields, 2 bytes for both mono 16-bit and stereo 8-bit, so it
    // agrees with the channels and bits under test.
    format.nBlockAlign = static_cast<WORD>(c.channels * c.bits / 8);
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, c.deviceId, &format, 0, 0, c.flags), c.expected) << c.what;
    // The handle starts null in each case and must stay so, also for the query, which succeeds
    // without opening anything.
    EXPECT_EQ(device, nullptr) << c.what;
  }
}

TEST_F(WaveOutTest, RequestedFailuresMakeOpenFailAndThenPass) {
  WAVEFORMATEX format = StereoFormat(kRate);
  HWAVEOUT device = nullptr;
  // The request is a count that failed opens use up: two are refused and the third passes.
  AudioFailOpens(2);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

  // This refusal depends on the rate alone, so the same call passes once the format says 22050.
  AudioFailOpenAtRate(44100);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  format = StereoFormat(22050);
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, CompletionsComeInOrderAndTheCallbackMayQueueAgain) {
  Open();
  // Set before the buffers are queued, so that the first completion already re-queues. Three
  // buffers can then serve seven steps, in the order 0, 1, 2, 0, 1, 2, 0.
  log_.requeue = true;
  QueueAll();
  ASSERT_TRUE(AudioStep(7));
  std::vector<DWORD_PTR> done = log_.DoneHeaders();
  ASSERT_EQ(done.size(), 7u);
  for (std::size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(done[i], reinterpret_cast<DWORD_PTR>(&headers_[i % 3])) << i;
  }
  // WOM_OPEN came first, on the device thread.
  EXPECT_EQ(log_.messages.front(), WOM_OPEN);
  // Inside each callback the position already counts the returned buffer.
  for (std::size_t i = 1; i < log_.positions.size(); ++i) {
    // Entry 0 is WOM_OPEN at position 0, so entry i is the i-th completion: entry 3 must read
    // 12288.
    EXPECT_EQ(log_.positions[i], i * kBufferBytes) << i;
  }
  EXPECT_EQ(Position(), 7 * kBufferBytes);
  // What was played is exactly what was written, in order.
  std::vector<std::int16_t> captured = AudioCaptured();
  ASSERT_EQ(captured.size(), 7 * kBufferBytes / 2);
  for (std::size_t i = 0; i < 7; ++i) {
    // Looks at the first sample of each played buffer: 1000, 2000, 3000, then 1000 again.
    EXPECT_EQ(captured[i * kBufferBytes / 2], 1000 * static_cast<int>(i % 3 + 1)) << i;
  }
}

TEST_F(WaveOutTest, HeaderStatesGuardTheQueue) {
  Open();
  WAVEHDR& header = headers_[0];
  EXPECT_EQ(waveOutWrite(device_, &header, sizeof header), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(device_, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device_, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_TRUE(header.dwFlags & WHDR_INQUEUE);
  EXPECT_EQ(waveOutWrite(device_, &header, sizeof header), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(device_, &header, sizeof header), WAVERR_STILLPLAYING);
  // The refused close must leave the device working, as the step below still plays the buffer.
  EXPECT_EQ(waveOutClose(device_), WAVERR_STILLPLAYING);
  ASSERT_TRUE(AudioStep(1));
  EXPECT_TRUE(header.dwFlags & WHDR_DONE);
  EXPECT_FALSE(header.dwFlags & WHDR_INQUEUE);
  EXPECT_EQ(waveOutUnprepareHeader(device_, &header, sizeof header), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, ResetReturnsEveryQueuedBufferLaterAndRestartsThePosition) {
  Open();
  QueueAll();
  ASSERT_TRUE(AudioStep(1));
  EXPECT_EQ(Position(), kBufferBytes);
  // A callback that holds the device thread must not hold up the reset.
  log_.hold = 100;
  log_.requeue = false;
  std::size_t before = log_.DoneHeaders().size();
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(waveOutReset(device_), MMSYSERR_NOERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  // Marked done at once, delivered later (never from inside the reset).
  EXPECT_TRUE(headers_[1].dwFlags & WHDR_DONE);
  EXPECT_TRUE(headers_[2].dwFlags & WHDR_DONE);
  // The callback logs only after its 100 ms hold, so a completion that has already begun is not
  // counted here yet.
  EXPECT_EQ(log_.DoneHeaders().size(), before);
  EXPECT_EQ(Position(), 0u);
  ASSERT_TRUE(WaitFor([&] { return log_.DoneHeaders().size() == before + 2; }));
  std::vector<DWORD_PTR> done = log_.DoneHeaders();
  EXPECT_EQ(done[before], reinterpret_cast<DWORD_PTR>(&headers_[1]));
  EXPECT_EQ(done[before + 1], reinterpret_cast<DWORD_PTR>(&headers_[2]));
  // Nothing that was reset was played.
  EXPECT_EQ(AudioCaptured().size(), kBufferBytes / 2);
}

TEST_F(WaveOutTest, CloseNeverWaitsForARunningCallbackAndDropsTheRest) {
  Open();
  QueueAll();
  log_.hold = 200;
  // The step runs on its own thread because its callback is held for 200 ms, and the reset and
  // close must be called within that time.
  std::thread stepper([] { AudioStep(1, 2000); });
  ASSERT_TRUE(WaitFor([&] { return log_.inside.load(); }));
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(waveOutReset(device_), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(device_), MMSYSERR_NOERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  HWAVEOUT closed = device_;
  // The handle is closed, so TearDown must not use it; the Open below sets device_ again.
  device_ = nullptr;
  stepper.join();
  // The handle is dead at once, and the completions the reset queued were never delivered.
  EXPECT_EQ(waveOutWrite(closed, &headers_[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::size_t seen = log_.DoneHeaders().size();
  // Only the callback that was already running may be logged. Buffers 1 and 2, returned by the
  // reset, must not appear.
  EXPECT_LE(seen, 1u);
  // A new device never gets the old handle.
  Open();
  EXPECT_NE(device_, closed);
  // The log belongs to this test: let the callback that was running finish with it.
  EXPECT_TRUE(WaitFor([&] { return !log_.inside.load(); }));
}

// The low word is the left gain and the high word the right, with 0xFFFF as full: 0x8000 turns
// 1000 into about 500. The tolerance of 1 allows for rounding.
TEST_F(WaveOutTest, VolumeIsAGainOnWhatIsPlayed) {
  struct Case {
    DWORD volume;
    int left;
    int right;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, 1000, 1000},
      {0x00008000u, 500, 0},  // left half, right silent
      {0xFFFF0000u, 0, 1000},
  };
  Open();
  log_.requeue = false;
  for (const Case& c : cases) {
    // Emptied for each case, so that captured[0] and captured[1] are the first left and right
    // samples played at this volume.
    AudioClearCaptured();
    ASSERT_EQ(waveOutSetVolume(device_, c.volume), MMSYSERR_NOERROR);
    DWORD read = 0;
    ASSERT_EQ(waveOutGetVolume(device_, &read), MMSYSERR_NOERROR);
    EXPECT_EQ(read, c.volume);
    WAVEHDR& header = headers_[0];
    // Releases the header from the case before. In the first case it was never prepared, so the
    // result is not checked.
    waveOutUnprepareHeader(device_, &header, sizeof header);
    ASSERT_EQ(waveOutPrepareHeader(device_, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device_, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(AudioStep(1));
    std::vector<std::int16_t> captured = AudioCaptured();
    ASSERT_GE(captured.size(), 2u);
    EXPECT_NEAR(captured[0], c.left, 1) << std::hex << c.volume;
    EXPECT_NEAR(captured[1], c.right, 1) << std::hex << c.volume;
  }
}

TEST(WaveOutPacedTest, TheNullSinkConsumesBuffersOnTheDeviceClock) {
  AudioSelectSink("null");
  AudioSetPacing(AudioPacing::kDeviceClock);
  HostClockUseVirtual(true);
  CallbackLog log;
  WAVEFORMATEX format = StereoFormat(kRate);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(
      waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CallbackLog::Proc),
                  reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
      MMSYSERR_NOERROR);
  // 100 ms buffers.
  constexpr DWORD kPeriodBytes = kRate * 4 / 10;
  // Three buffers of 17640 bytes in one block of 26460 samples; they start at samples 0, 8820 and
  // 17640.
  std::vector<std::int16_t> data(3 * kPeriodBytes / 2);
  WAVEHDR headers[3] = {};
  for (int i = 0; i < 3; ++i) {
    headers[i].lpData = reinterpret_cast<LPSTR>(data.data() + i * kPeriodBytes / 2);
    headers[i].dwBufferLength = kPeriodBytes;
    waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR));
    waveOutWrite(device, &headers[i], sizeof(WAVEHDR));
  }
  HostClockSleep(50);
  MMTIME time = {};
  time.wType = TIME_BYTES;
  waveOutGetPosition(device, &time, sizeof time);
  // 50 of 100 ms is half a buffer, 8820 bytes; the tolerance of 8 bytes is two frames.
  EXPECT_NEAR(static_cast<double>(time.u.cb), kPeriodBytes / 2.0, 8.0);
  EXPECT_TRUE(log.DoneHeaders().empty());
  HostClockSleep(200);
  // The virtual clock now stands at 250 ms, so two buffers are finished and the third is half
  // played. The callbacks still arrive on a real thread, so they are awaited in real time.
  EXPECT_TRUE(WaitFor([&] { return log.DoneHeaders().size() == 2; }));
  waveOutGetPosition(device, &time, sizeof time);
  EXPECT_NEAR(static_cast<double>(time.u.cb), 2.5 * kPeriodBytes, 8.0);
  waveOutReset(device);
  for (auto& header : headers) waveOutUnprepareHeader(device, &header, sizeof header);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  HostClockUseVirtual(false);
  AudioSelectSink("");
}

TEST_F(WaveOutTest, TheCaptureFileIsAValidWavAfterEveryBuffer) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/kestrel_capture_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/out.wav";
  // Replaces the sink chosen in SetUp, and has to come before Open for the device to use it.
  AudioSelectSink("capture:" + path);
  Open();
  QueueAll();
  // Reads the file afresh after each step. If it cannot be opened the result is empty, and the
  // size check stops the test before any byte is indexed.
  auto readFile = [&] {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
      std::fclose(file);
    }
    return bytes;
  };
  // Reads four bytes, lowest first, as WAV stores them: 44 AC 00 00 in hex is 44100.
  auto u32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<DWORD>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  // The sizes in the header must grow with the data: after one buffer the file has 4140 bytes,
  // with 4132 at offset 4 and 4096 at offset 40; after two, 8236, 8228 and 8192.
  for (DWORD played = 1; played <= 2; ++played) {
    ASSERT_TRUE(AudioStep(1));
    std::vector<std::uint8_t> wav = readFile();
    ASSERT_EQ(wav.size(), 44 + played * kBufferBytes);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32(wav, 4), 36 + played * kBufferBytes);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32(wav, 24), kRate);
    EXPECT_EQ(u32(wav, 28), kRate * 4);
    // The low byte of the buffer's first sample is compared: 1000 is 0x03E8, so E8 at offset 44,
    // and 2000 is 0x07D0, so D0 at offset 4140.
    EXPECT_EQ(u32(wav, 40), played * kBufferBytes);
    // The last buffer played is the last in the file.
    EXPECT_EQ(wav[44 + (played - 1) * kBufferBytes],
              static_cast<std::uint8_t>(1000 * played & 0xFF));
  }
  // The third buffer was never played and is still queued, so without the reset the close would be
  // refused.
  waveOutReset(device_);
  for (auto& header : headers_) waveOutUnprepareHeader(device_, &header, sizeof header);
  waveOutClose(device_);
  device_ = nullptr;
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
