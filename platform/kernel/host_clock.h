// The device clock that GetTickCount, Sleep and every timed wait run on.
//
// Real mode (the default): milliseconds of the host's monotonic clock since the process started,
// plus the start offset, as a u32 that wraps.
//
// Virtual mode (the headless device): the clock's owner is the thread that turned it on (the
// window thread). Time moves only when the owner sleeps or waits with a time-out, by exactly the
// time asked for (or, for a wait, until the awaited object is signalled), or through
// HostClockAdvance. When time moves past the deadline of another thread's Sleep or timed wait,
// that thread runs and the owner waits until it blocks again in a kernel wait, so that a worker
// polling every few milliseconds takes every one of its turns in the same order on every run.
// A thread made by CreateThread (or paced, below) is waited for however long the host takes to
// run it, for as long as the host has work for it (host_thread_state.h): what the program's
// threads do at a time is the same whatever the load. A thread the host no longer runs because
// it blocked outside the kernel (behind a lock, on a host condition; perhaps waiting for the
// owner) and any other host thread are waited for only a short grace. Other threads' sleeps and
// timed waits block until virtual time reaches their deadline; while the owner itself blocks
// without a time-out, their earliest deadline moves the time instead (a thread stopped by an
// infinite wait must still end). A generous real-time safety valve ends a virtual wait that
// nothing moves on (no thread being waited for, the owner blocked outside the clock) so that
// nothing hangs for ever; a thread that never blocks while the owner waits for it does hang it.
#pragma once

#include <cstdint>

#include "platform/kernel/setting_number.h"

// The device's millisecond clock: u32, wrapping, including the start offset.
uint32_t HostClockNow();

// Shifts the clock by `ms` (tests of the u32 wrap). The environment variable
// KESTREL_CLOCK_OFFSET (decimal or 0x-hex) sets the first value. HostClockNow continues from
// the same underlying time with the new offset.
void HostClockSetStartOffset(uint32_t ms);
// What KESTREL_CLOCK_OFFSET takes: a whole decimal or 0x-hex number that fits 32 bits.
inline constexpr HostNumberSetting kHostClockOffsetSetting{"KESTREL_CLOCK_OFFSET", "milliseconds",
                                                           0, 0xFFFFFFFFu, true};
// Reads a start offset as KESTREL_CLOCK_OFFSET gives it. False (and *ms untouched) for anything
// else.
bool HostClockParseOffset(const char* text, uint32_t* ms);

// Turns the virtual clock on (the caller becomes its owner) or off (back to real time,
// continuing from the virtual time reached, so the clock never runs backwards).
void HostClockUseVirtual(bool on);
// Turns the virtual clock on for a run that starts now (the headless device): it reads exactly the
// start offset until the owner first moves it, however long the process took to get here, so that
// what the program seeds from the clock is the same on every run. (A clock that is virtual
// already only changes its owner, as HostClockUseVirtual(true) does.)
void HostClockStartVirtual();
bool HostClockIsVirtual();

// True on the thread that owns the virtual clock.
bool HostClockIsOwnerThread();

// Moves virtual time forward by `ms`, stepping through the deadlines of sleeping threads as
// the owner's sleep does. In real mode it only sleeps for `ms`.
void HostClockAdvance(uint32_t ms);

// What Sleep does: real mode sleeps; in virtual mode the owner moves time by `ms` and the other
// threads wait for the time to reach their deadline. Sleep(0) only yields.
void HostClockSleep(uint32_t ms);

// Threads other than the owner blocked in a virtual timed wait (Sleep or a wait with a
// time-out) right now. Tests wait for a worker to be waiting before they move time.
uint32_t HostClockVirtualWaiters();

// While it lives, the calling thread keeps the pace of something that plays on the device clock
// (a wave device's thread feeding a sink paced on it). In virtual mode time does not move on
// while such a thread has anything to do at the current time (it runs, waits for a lock, or was
// woken and has not run yet): it is waited for however long the host takes to run it, and up to
// the safety valve (not only the grace) while it is blocked outside the kernel. What it plays of
// device time is then the same on every run whatever the load. Scopes do not nest (an inner one
// does nothing).
class HostClockPacedScope {
 public:
  HostClockPacedScope();
  ~HostClockPacedScope();
  HostClockPacedScope(const HostClockPacedScope&) = delete;
  HostClockPacedScope& operator=(const HostClockPacedScope&) = delete;
  // Whether time waits for the thread now (on at the start): off while what it feeds consumes at
  // once instead of on the device clock, so that it never has to wait (the thread then works
  // without end, and time waits for it no longer than for a thread blocked outside the kernel).
  void SetPaced(bool on);

 private:
  bool owns_ = false;
};

// The real-time limit of a virtual wait that nothing moves on (the safety valve), in ms of real
// time: it does not run out while time waits for a thread the host still has work for, or while
// the owner itself is at work.
inline constexpr uint32_t kHostClockSafetyValveMs = 10000;
// How long (ms of real time) time waits for a thread that blocked outside the kernel (behind a
// lock, on a host condition) before it moves on without it. A thread the host still has work
// for is waited for however long it takes.
inline constexpr uint32_t kHostClockSettleGraceMs = 1000;
