// The scenario interpreter: loading a .mes script from the picture archive and running its
// bytecode once per frame until an instruction has to wait. Every read of the bytecode is checked
// against its end, so a damaged script stops where it is damaged instead of reading past it.
#include <cstring>
#include <string>

#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/game/script_opcodes.h"
#include "player/game/script_reader.h"
#include "player/sound/sound_mixer.h"
#include "player/system/archive_reader.h"

// Loads a script into a buffer and runs its instructions from pc until one of them ends the frame.
// ExecuteOp or one of its Op helpers moves pc on when an instruction is finished; if pc stays, the
// same instruction runs again at the next call. framesOnOp counts those repeats, and handlers test
// it for zero to do their starting work once. Comparisons leave their result in condition for a
// later OP_IF, and choice instructions collect entries in choice until OP_CHOICE_RUN uses them.
// NextOp and PeekOp let the picture instructions see what follows, so that several changes can
// share one fade.
static_assert(CGame::kNoOffset == kScriptNoOffset);

namespace {

// Lies above any byte value, so a comparison with a real opcode can't match it.
constexpr std::uint32_t kNoOp = 0xFFFF;

bool IsOneOf(std::uint32_t op, std::initializer_list<std::uint32_t> ops) {
  for (std::uint32_t candidate : ops) {
    if (op == candidate) return true;
  }
  return false;
}

}  // namespace

// Returns 1 once the script is ready at pc 0, or 0 on failure. FreeScript runs before the load is
// tried, so a failed load doesn't bring the previous script back, and scriptName already holds the
// new name by then.
std::uint32_t CGame::LoadScript(const char* name) {
  char requested[32];
  CopyBounded(requested, sizeof requested, name);  // `name` may lie in the buffer freed below
  std::memcpy(scriptName, requested, sizeof scriptName);

  const char* separator = StrFindLastChar(requested, '\\');
  const char* baseName = separator != nullptr ? separator + 1 : requested;
  // Has to be asked before AddNameToList below enters this name, or the script would find itself
  // already read on its first run.
  const std::uint32_t alreadyRead = IsNameInList(1, baseName);

  char member[64];
  ScriptMemberName(member, sizeof member, requested);

  if (mixer != nullptr) mixer->Stop(kChannelSe);
  seNo = -1;
  seLoop = 0;

  FreeScript();
  scriptReplaced_ = 1;
  // A script that cannot be loaded leaves its button doing nothing: say which one it was.
  auto unloadable = [&](std::uint8_t* buffer) -> std::uint32_t {
    if (buffer != nullptr) LocalFree(buffer);
    // The last name that failed is remembered, so trying the same script again and again writes
    // one line instead of one for each try.
    if (std::strcmp(unloadableScript_, requested) != 0) {
      std::memcpy(unloadableScript_, requested, sizeof unloadableScript_);
      const char* cutShort = graphicsArchive != nullptr
                                 ? graphicsArchive->CutShortNote(graphicsArchivePath, member)
                                 : "";
      const std::string line =
          std::string("cannot load script ") + member + " from " + graphicsArchivePath + cutShort;
      OutputDebugStringW(SjisToWideTemp(line.c_str()));
    }
    return 0;
  };
  if (graphicsArchive == nullptr) return unloadable(nullptr);
  std::uint32_t size = 0;
  std::uint8_t* buffer = graphicsArchive->Load(graphicsArchivePath, member, &size);
  if (buffer == nullptr) return unloadable(nullptr);
  // A header that leaves no place for its values is no script; the rest is bytecode.
  const std::uint32_t headerSize = ScriptHeaderSize(buffer, size);
  if (headerSize == 0) return unloadable(buffer);
  // From here scriptBuffer holds the allocation; bytecode only points into it, past the header.
  // With a 40-byte header in a 1000-byte script, bytecodeSize is 960, and pc and label offsets
  // count from the end of the header.
  scriptBuffer = buffer;
  bytecode = buffer + headerSize;
  bytecodeSize = size - headerSize;
  pc = 0;
  framesOnOp = 0;
  // Only a script that really runs counts as read: the replay list offers every read script.
  AddNameToList(1, baseName);
  variables[kVariableAlreadyRead] = static_cast<std::int16_t>(alreadyRead);
  variables[kVariableTextCutMode] = settings.TEXT_CUT_MODE != 0 ? 1 : 0;
  return 1;
}

// Returns the offset unchanged when no complete instruction starts there, so callers detect the
// end or a cut instruction by comparing the result with what they passed in.
std::uint32_t CGame::NextOp(std::uint32_t offset) const {
  if (offset >= bytecodeSize) return offset;
  return offset + static_cast<std::uint32_t>(ScriptOpLength(bytecode + offset, Remaining(offset)));
}

// Gives the opcode after the instruction at offset, not the one at offset itself. Only that one
// byte is known to exist: the instruction it starts may still be cut short.
std::uint32_t CGame::PeekOp(std::uint32_t offset) const {
  const std::uint32_t next = NextOp(offset);
  if (next == offset || next >= bytecodeSize) return kNoOp;
  return bytecode[next];
}

std::uint32_t CGame::FindLabel(const char* name) const {
  return FindScriptLabel(bytecode, bytecodeSize, name, &scanSteps_);
}

std::uint32_t CGame::SkipBlock(std::uint32_t id, std::uint32_t from) const {
  return SkipScriptBlock(bytecode, bytecodeSize, id, from, &scanSteps_);
}

// Drops the look-ahead along with the move, since it was made for the old position. The handlers
// in ExecuteOp assign pc directly when they merely step forward.
void CGame::SetPc(std::uint32_t target) {
  pc = target;
  DropLookAhead();
}

std::uint32_t CGame::RunScript() {
  std::uint32_t executed = 0;
  // The budget starts afresh with each call. If the limit were 1000, ten instructions whose scans
  // took 990 steps would use it up, and the eleventh would wait for the next frame.
  scanSteps_ = 0;
  while (bytecode != nullptr && mode == MODE_SCRIPT) {
    // Looping without a wait: go on next frame. The label and block scans count too, or a loop
    // of gotos through a long script could hold the frame for minutes.
    if (++executed + scanSteps_ > maxOpsPerFrame) break;
    const std::size_t length = pc < bytecodeSize ? ScriptOpLength(bytecode + pc, Remaining(pc)) : 0;
    if (length == 0) {
      // The end of the bytecode, OP_END, an unknown opcode or a cut instruction: the script
      // stays here for good.
      ++framesOnOp;
      break;
    }
    const std::uint32_t before = pc;
    // Cleared before each instruction so that afterwards it tells whether this very instruction
    // replaced the script.
    scriptReplaced_ = 0;
    const Step step = ExecuteOp(bytecode[pc]);
    // Leaves before framesOnOp is updated, so a handler that only showed or hid the message window
    // still finds zero at the next call and does its starting work then. The weather update is
    // skipped too.
    if (step == Step::kReturnNow) return 1;
    // After a replacement, pc belongs to another script and can't be compared with before. A jump
    // at offset 0 to a new script, which also starts at 0, would otherwise count as a repeat and
    // the first instruction would miss its starting work.
    if (scriptReplaced_ == 0) framesOnOp = pc == before ? framesOnOp + 1 : 0;
    if (step == Step::kEndFrame) break;
  }
  if (weatherType != 0 && settings.SACRA_MODE != 0) UpdateWeather();
  return 1;
}

// RunScript calls this only for a complete instruction, so next lies beyond at. A handler must set
// pc itself: kContinue with pc unmoved runs the same instruction again within the frame.
CGame::Step CGame::ExecuteOp(std::uint8_t op) {
  const std::uint32_t at = pc;
  const std::uint32_t next = NextOp(at);
  const char* name = reinterpret_cast<const char*>(bytecode + at + 1);
  switch (op) {
    case OP_IF: {
      if (condition != 0) {
        pc = next;
      } else {
        // The byte after the opcode is the block's id, which lets SkipBlock find the end belonging
        // to this OP_IF. When the condition holds, execution simply walks into the block, and
        // OP_ENDIF does nothing there.
        const std::uint32_t target = SkipBlock(ByteAt(at + 1), at);
        pc = target != kNoOffset ? target : bytecodeSize;  // an open block runs to the end
      }
      return Step::kContinue;
    }
    case OP_MESSAGE_NO:
      // Marks the message that was current until now, before its number is overwritten. A message
      // therefore counts as read when the next number arrives, not when its text appears.
      MarkMessageRead(scriptName, messageNo);
      messageNo = WordAt(at + 1);
      pc = next;
      return Step::kContinue;
    case OP_DATE:
      dateCode = WordAt(at + 1);
      pc = next;
      return Step::kContinue;
    case OP_BGM:
      PlayBgm(WordAt(at + 1));
      pc = next;
      return Step::kContinue;
    case OP_WAIT_TEXT:
      if (WaitText() != 0) pc = next;
      return Step::kEndFrame;
    case OP_CHOICE_BEGIN:
      choice.active = 1;
      // The count alone decides which entries exist, so old entry texts may stay. The labels are
      // cleared so that an entry without its own can't jump to one from an earlier choice.
      choice.count = 0;
      std::memset(choice.entryLabel, 0, sizeof choice.entryLabel);
      pc = next;
      return Step::kContinue;
    case OP_CHOICE_RUN:
      // Only on the first pass, so the snapshot is built before RunChoice has run for this choice.
      if (framesOnOp == 0) BuildSaveSnapshot();
      if (RunChoice() != 0) {
        // A refused choice (no entries, perhaps a label without its text) and a chosen entry
        // whose label is missing go on after the choice.
        const std::uint32_t chosen = choice.chosen < kChoiceEntries ? choice.chosen : 0;
        const std::uint32_t target =
            choice.count != 0 ? FindLabel(choice.entryLabel[chosen]) : kNoOffset;
        pc = target != kNoOffset ? target : next;
        // The pictures ahead were chosen before the reader chose.
        DropLookAhead();
      }
      return Step::kEndFrame;
    case OP_TRANSITION: {
      std::uint32_t restart = 0;
      const std::uint32_t done = RunTransition(WordAt(at + 1), &restart);
      // Neither advances nor counts this pass, so the transition instruction is entered again with
      // the same framesOnOp.
      if (restart != 0) return Step::kReturnNow;
      if (done != 0) pc = next;
      return Step::kEndFrame;
    }
    case OP_STOP_BGM:
      if (mixer != nullptr) mixer->Stop(kChannelBgm);
      bgmNo = -1;
      bgmLoop = 0;
      StopWeather();
      pc = next;
      return Step::kContinue;
    case OP_WAIT:
      if (Wait(WordAt(at + 1), 0) != 0) pc = next;
      return Step::kEndFrame;
    case OP_NOP_22:
    case OP_ENDIF:
    case OP_LABEL:
    case OP_NOP_59:
    case OP_NOP_60:
    case OP_NOP_105:
      pc = next;
      return Step::kContinue;
    case OP_WEATHER:
      return OpWeather();
    case OP_CHARACTER:
      return OpCharacter();
    case OP_FACE:
      return OpFace();
    case OP_JUMP_SCRIPT: {
      char target[32];
      // Copied out of the bytecode first, because going on with another script frees the buffer
      // that name points into. The name starts one byte later than in the other instructions.
      CopyBounded(target, sizeof target, name + 1);
      // No further message number will come from this script, so its last message is marked here,
      // while scriptName still names the script it belongs to.
      MarkMessageRead(scriptName, messageNo);
      const ScriptJump jump = ScriptJumpOf(target);
      if (jump == ScriptJump::kTitle) {
        ResetToTitle();
      } else if (jump == ScriptJump::kSceneReplayEnd) {
        ResetToTitle();
        subState = 0;
        mode = MODE_SCENE_REPLAY;
      } else {
        GoOnWithScript(target);
      }
      // Set for the title and replay branches as well, so that RunScript leaves framesOnOp alone
      // whichever way the jump went.
      scriptReplaced_ = 1;
      return Step::kEndFrame;
    }
    case OP_EVENT_PICTURE:
      return OpEventPicture();
    case OP_BACKGROUND:
      ShowBackground(0, name);
      pc = next;
      return Step::kContinue;
    case OP_VOICE:
      // The pointer in name was taken from the old position, so it still refers to this
      // instruction's operand after pc has moved.
      pc = next;
      PlayVoice(name, 0);
      return Step::kContinue;
    case OP_MOVIE:
      pc = next;
      PlayMovie(name);
      return Step::kEndFrame;
    case OP_GOTO: {
      const std::uint32_t target = FindLabel(name);
      // A jump to a missing label stops the script here, like an unknown instruction.
      if (target == kNoOffset) return Step::kEndFrame;
      pc = target;
      return Step::kContinue;
    }
    // Stores the label at the current count without raising it; OP_CHOICE_TEXT raises it. A label
    // must therefore come before its text, and of two labels in a row the second wins.
    case OP_CHOICE_LABEL:
      if (choice.count < kChoiceEntries) {
        CopyBounded(choice.entryLabel[choice.count], sizeof choice.entryLabel[0], name);
      }
      pc = next;
      return Step::kContinue;
    case OP_SPEAKER: {
      // The window has to be up before a name is shown. kReturnNow leaves framesOnOp at zero, so
      // the next call makes this test again.
      if (framesOnOp == 0 && windowShown == 0) {
        ShowMessageWindow(1);
        return Step::kReturnNow;
      }
      char speaker[32];
      // The length is tested too: only a four-byte instruction starting with this mark stands for
      // the protagonist's name. A longer one with the same first byte is decoded as ordinary text.
      if (ByteAt(at + 1) == kSpeakerProtagonist && next - at == 4) {
        CopyBounded(speaker, sizeof speaker, ProtagonistName());
      } else {
        DecodeScriptText(speaker, sizeof speaker, name, false);
      }
      // Between the start of a choice and its end the name line on the screen is left as it is.
      if (choice.active == 0) ShowNameLine(speaker);
      pc = next;
      return Step::kContinue;
    }
    case OP_MESSAGE:
      if (framesOnOp == 0 && windowShown == 0) {
        ShowMessageWindow(1);
        return Step::kReturnNow;
      }
      // Stays on this instruction, one call a frame, until ShowMessage reports that it is done.
      if (ShowMessage(name) != 0) pc = next;
      return Step::kEndFrame;
    case OP_CHOICE_TEXT:
      // A fifth entry is refused: the choice has room for four.
      if (choice.count < kChoiceEntries) {
        DecodeScriptText(choice.entryText[choice.count], sizeof choice.entryText[0], name, false);
        ++choice.count;
      }
      pc = next;
      return Step::kContinue;
    case OP_STAGE_OFFSET:
      // The operands are right and bottom edges in the source picture, so the size is what remains
      // after the left and top: an edge of 900 with sourceLeft 100 gives a width of 800.
      // OP_STAGE_RECT has to come first, since it sets those two.
      background.width = static_cast<std::int16_t>(WordAt(at + 1)) - background.sourceLeft;
      background.height = static_cast<std::int16_t>(WordAt(at + 3)) - background.sourceTop;
      CompositeBackgroundOnEvent();
      pc = next;
      return Step::kContinue;
    case OP_STAGE_RECT:
      // Only records the values. The picture is composed when OP_STAGE_OFFSET follows.
      background.destX = static_cast<std::int16_t>(WordAt(at + 1));
      background.destY = static_cast<std::int16_t>(WordAt(at + 3));
      background.sourceLeft = static_cast<std::int16_t>(WordAt(at + 5));
      background.sourceTop = static_cast<std::int16_t>(WordAt(at + 7));
      pc = next;
      return Step::kContinue;
    case OP_SE:
      PlaySe(WordAt(at + 1), WordAt(at + 3) != 0 ? 1 : 0);
      pc = next;
      return Step::kContinue;
    case OP_CALC:
      OpCalc();
      pc = next;
      return Step::kContinue;
    case OP_COMPARE:
      OpCompare();
      pc = next;
      return Step::kContinue;
    case OP_MOVE_EVENT: {
      const std::uint16_t moveMode = WordAt(at + 5);
      // Only mode 0 takes the message window away first, and the move itself then starts at the
      // next call. Mode 1 lets the script run on in the same frame, while the others end the
      // frame.
      if (framesOnOp == 0 && windowShown != 0 && moveMode == 0) {
        ShowMessageWindow(0);
        return Step::kReturnNow;
      }
      if (MoveEventPicture(static_cast<std::int16_t>(WordAt(at + 1)),
                           static_cast<std::int16_t>(WordAt(at + 3)), moveMode) != 0) {
        pc = next;
      }
      return moveMode == 1 ? Step::kContinue : Step::kEndFrame;
    }
    case OP_CHARACTER_POS: {
      const std::uint16_t position = WordAt(at + 5);
      // A position outside the table is ignored, but the instruction is still stepped over.
      if (position < kCharacterPositions) {
        CharacterRecord& record = characters[position];
        record.scale = 100;
        record.baseX = 0;
        record.baseY = 0;
        record.offsetX = static_cast<std::int16_t>(WordAt(at + 1));
        record.offsetY = static_cast<std::int16_t>(WordAt(at + 3));
      }
      pc = next;
      return Step::kContinue;
    }
    case OP_MOVE_CHARACTER: {
      const std::uint16_t moveMode = WordAt(at + 7);
      const std::int16_t a = static_cast<std::int16_t>(WordAt(at + 1));
      const std::int16_t b = static_cast<std::int16_t>(WordAt(at + 3));
      const std::int16_t c = static_cast<std::int16_t>(WordAt(at + 5));
      // Modes 0 to 3 run a move through MoveCharacter and hold the script until it is done. Modes
      // 16 to 19 set a record at once, so 18 writes characters[2]. Other modes are skipped.
      if (moveMode <= 3) {
        if (MoveCharacter(moveMode, a, b) != 0) pc = next;
        return Step::kEndFrame;
      }
      if (moveMode >= 16 && moveMode <= 19) {
        CharacterRecord& record = characters[moveMode - 16];
        // The first operand is read unsigned here, although the moves above take the same word as
        // a signed number.
        record.scale = WordAt(at + 1);
        record.baseX = b;
        record.baseY = c;
      }
      pc = next;
      return Step::kContinue;
    }
    default:
      return Step::kEndFrame;
  }
}

// Shows one character and fades it in, unless what follows makes that pointless or will do the
// fade itself. Steps over the picture altogether when a transition with operand 2 comes next.
CGame::Step CGame::OpCharacter() {
  const std::uint32_t at = pc;
  const std::uint32_t after = NextOp(at);
  const std::uint32_t nextOp = PeekOp(at);
  const int position = ByteAt(at + 1);
  const char* name = reinterpret_cast<const char*>(bytecode + at + 2);
  auto isCutToBlack = [&](std::uint32_t offset) {
    // NextOp must differ from offset before the operand is read, or a transition cut off at the
    // end of the script would be read past its end.
    return offset < bytecodeSize && bytecode[offset] == OP_TRANSITION && NextOp(offset) != offset &&
           WordAt(offset + 1) == 2;
  };
  if (isCutToBlack(after)) {
    pc = after;
    return Step::kContinue;
  }
  if (nextOp == OP_CHARACTER) {
    // Looks one instruction further: two characters followed by such a transition are both skipped
    // in one step, so the first isn't drawn only to vanish.
    const std::uint32_t afterNext = NextOp(after);
    if (afterNext != after && isCutToBlack(afterNext)) {
      pc = afterNext;
      return Step::kContinue;
    }
    // With two characters and then an event picture ahead, the window goes before any of them is
    // drawn. Nothing has been shown yet, and framesOnOp stays zero, so ShowCharacter still runs at
    // the next call.
    if (PeekOp(after) == OP_EVENT_PICTURE && windowShown != 0) {
      ShowMessageWindow(0);
      return Step::kReturnNow;
    }
  }
  // The fade below brings this handler back frame after frame; the picture must be set up only on
  // the first pass.
  if (framesOnOp == 0) ShowCharacter(position, name);
  // Leaves the fade to the instruction that follows. With two characters and then a message, the
  // first goes straight on and the second runs one fade for both.
  if (IsOneOf(nextOp, {OP_CHARACTER, OP_FACE, OP_EVENT_PICTURE, OP_TRANSITION})) {
    pc = after;
    return Step::kContinue;
  }
  if (TransitionFade(350) != 0) pc = after;
  return Step::kEndFrame;
}

// Works like OpCharacter with the same list of followers, but without the look-ahead for a cut to
// black or an event picture.
CGame::Step CGame::OpFace() {
  const std::uint32_t at = pc;
  const std::uint32_t after = NextOp(at);
  const std::uint32_t nextOp = PeekOp(at);
  if (framesOnOp == 0) {
    ShowFace(ByteAt(at + 1), reinterpret_cast<const char*>(bytecode + at + 2));
  }
  if (IsOneOf(nextOp, {OP_CHARACTER, OP_FACE, OP_EVENT_PICTURE, OP_TRANSITION})) {
    pc = after;
    return Step::kContinue;
  }
  if (TransitionFade(350) != 0) pc = after;
  return Step::kEndFrame;
}

CGame::Step CGame::OpEventPicture() {
  const std::uint32_t at = pc;
  const std::uint32_t after = NextOp(at);
  if (windowShown != 0) {
    const std::uint32_t nextOp = PeekOp(at);
    // The window is hidden only when the stage is about to change further. A moving event picture
    // counts only if a transition comes right after the move; in other cases the picture changes
    // with the window still up.
    const bool stageChangeFollows = IsOneOf(nextOp, {OP_TRANSITION, OP_CHARACTER, OP_FACE,
                                                     OP_CHARACTER_POS, OP_MOVE_CHARACTER}) ||
                                    (nextOp == OP_MOVE_EVENT && PeekOp(after) == OP_TRANSITION);
    if (stageChangeFollows) {
      ShowMessageWindow(0);
      return Step::kReturnNow;
    }
  }
  // Moves on before showing the picture, whose name is taken from the saved offset. There is no
  // fade here, so the script continues in the same frame.
  pc = after;
  ShowEventPicture(reinterpret_cast<const char*>(bytecode + at + 1));
  return Step::kContinue;
}

CGame::Step CGame::OpWeather() {
  std::uint32_t type = ByteAt(pc + 1);
  const std::uint32_t level = ByteAt(pc + 2);
  // Types above 6 are treated as 0, and both 0 and 2 stop the weather.
  if (type > 6) type = 0;
  if (type == 0 || type == 2) {
    StopWeather();
  } else {
    // A higher level gives a smaller number: level 1 gives 16 and level 4 gives 4. It is stored
    // even while the effects are turned off.
    weatherDensity = (5 - static_cast<std::int32_t>(level)) * 4;
    if (settings.SACRA_MODE != 0) {
      StartWeather(type, 32, type == 3 ? 150 : 180, 256, weatherDensity);
    } else {
      weatherType = 1;  // noted, so that turning the effects on later starts one
    }
  }
  pc = NextOp(pc);
  return Step::kContinue;
}

// Changes one variable by a literal or by another variable. It reads its operands at pc, so the
// caller advances pc only afterwards.
void CGame::OpCalc() {
  const std::uint32_t at = pc;
  // Bank times 256 plus slot: bank 2, slot 5 is variable 517.
  const std::uint32_t index = WordAt(at + 1) * 256u + WordAt(at + 3);
  const std::uint16_t value = WordAt(at + 5);
  const std::uint16_t calcMode = WordAt(at + 7);
  if (index >= kVariableCount) return;  // bank above 255
  // From 16 up, value is the flat index of a variable instead of a number, and the low four bits
  // keep the operation: 2 subtracts a literal, 18 subtracts a variable. A literal is unsigned, 0
  // to 65535, while variables are signed.
  const std::int64_t operand = calcMode < 16 ? static_cast<std::int64_t>(value)
                                             : static_cast<std::int64_t>(variables[value]);
  const std::int64_t target = variables[index];
  std::int64_t result = target;
  switch (calcMode & 15) {
    case 0:
      result = operand;
      break;
    case 1:
      result = target + operand;
      break;
    case 2:
      result = target - operand;
      break;
    case 3:
      result = target * operand;
      break;
    case 4:
      if (operand == 0) return;  // division by zero leaves the variable as it is
      // Rounds toward zero, so -7 divided by 2 gives -3.
      result = target / operand;
      break;
    default:
      return;
  }
  // Keeps the low 16 bits, so results wrap instead of stopping at the limit: 32767 plus 1 becomes
  // -32768.
  variables[index] = static_cast<std::int16_t>(static_cast<std::uint16_t>(result & 0xFFFF));
}

// Uses the same operand layout as OpCalc but writes only condition. A variable out of range or an
// unknown comparison leaves the earlier result standing, and the next OP_IF goes by that.
void CGame::OpCompare() {
  const std::uint32_t at = pc;
  const std::uint32_t index = WordAt(at + 1) * 256u + WordAt(at + 3);
  const std::uint16_t value = WordAt(at + 5);
  const std::uint16_t compareMode = WordAt(at + 7);
  if (index >= kVariableCount) return;
  const std::int32_t left = variables[index];
  // A literal isn't sign-extended: a variable holding -1 differs from the literal 65535, though it
  // equals another variable holding -1.
  const std::int32_t right = compareMode < 16 ? static_cast<std::int32_t>(value)
                                              : static_cast<std::int32_t>(variables[value]);
  switch (compareMode & 15) {
    case 0:
      condition = left == right ? 1 : 0;
      break;
    case 1:
      condition = left != right ? 1 : 0;
      break;
    case 2:
      condition = left > right ? 1 : 0;
      break;
    case 3:
      condition = left < right ? 1 : 0;
      break;
    case 4:
      condition = left >= right ? 1 : 0;
      break;
    case 5:
      condition = left <= right ? 1 : 0;
      break;
    default:
      break;
  }
}
