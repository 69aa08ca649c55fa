/*
 * Turns a CSaveSnapshot into the fixed little-endian byte block of a save and back. BuildFields
 * makes the table of fields, SnapshotFields builds it at its first call and hands out the same one
 * afterwards, and the encoder and the decoder both loop over it, copying between a file offset and
 * a member offset. Moving a field is therefore a change to the table alone, while a new
 * SnapshotFieldKind needs a case in both loops. Decoding checks the block first and copies only
 * when nothing was refused, so a refused save leaves the target as it was.
 */
#include "player/game/save_snapshot.h"

#include <cstring>

namespace {

using Kind = SnapshotFieldKind;

// These offsets are a running sum: 25876 + 4 records * 112 = 26324, + 40 for the event picture (a
// 32-byte name and two i32) = 26364, and + 604 for the choice state = 26968, which is
// kSnapshotSize. They are plain numbers, so a record that changes size has to be carried through
// the later ones by hand.
constexpr std::uint32_t kCharacterRecordsOffset = 25876;
constexpr std::uint32_t kCharacterRecordSize = 112;
constexpr std::uint32_t kEventRecordOffset = 26324;
constexpr std::uint32_t kChoiceStateOffset = 26364;
constexpr std::uint32_t kChoiceEntryTextSize = 48;
constexpr std::uint32_t kChoiceLabelSize = 24;

// The table gives these sizes as literals and the text fields are copied with memcpy by that size.
// An array that shrank in its struct would be read and written past its end, so a mismatch has to
// stop the build.
static_assert(sizeof(CharacterRecord::characterName) == 32 &&
              sizeof(CharacterRecord::faceName) == 32);
static_assert(sizeof(EventPictureRecord::name) == 32);
static_assert(sizeof(ChoiceState::entryText[0]) == kChoiceEntryTextSize);
static_assert(sizeof(ChoiceState::entryLabel[0]) == kChoiceLabelSize);
static_assert(sizeof(ChoiceState::lastMessage) == 256 && sizeof(ChoiceState::lastName) == 32);

std::vector<SnapshotField> BuildFields() {
  std::vector<SnapshotField> fields;
  auto add = [&](std::uint32_t offset, std::uint32_t size, Kind kind, std::size_t member,
                 const char* name) {
    fields.push_back({offset, size, kind, member, name});
  };
#define KESTREL_MEMBER(field) offsetof(CSaveSnapshot, field)
  add(0, 4, Kind::kMagic, KESTREL_MEMBER(magic), "magic");
  add(4, 4, Kind::kU32, KESTREL_MEMBER(size), "size");
  add(8, kSnapshotDateSize, Kind::kText, KESTREL_MEMBER(date), "date");
  add(28, kSnapshotCaptionSize, Kind::kText, KESTREL_MEMBER(caption), "caption");
  add(92, 4, Kind::kU32, KESTREL_MEMBER(icon), "icon");
  add(96, 4, Kind::kU32, KESTREL_MEMBER(pc), "pc");
  add(100, 4, Kind::kU32, KESTREL_MEMBER(framesOnOp), "framesOnOp");
  add(104, 2, Kind::kU16, KESTREL_MEMBER(dateCode), "dateCode");
  add(106, kSnapshotNameSize, Kind::kText, KESTREL_MEMBER(scriptName), "scriptName");
  add(138, kSnapshotVoiceSize, Kind::kText, KESTREL_MEMBER(voiceName), "voiceName");
  add(202, kSnapshotNameSize, Kind::kText, KESTREL_MEMBER(nameLine), "nameLine");
  // The length comes from the variable count: the next field starts at 25834, and 25834 - 234 =
  // 25600 bytes is 12800 variables of two bytes. Another kGameVariableCount would shift every
  // offset below.
  add(234, 2 * kGameVariableCount, Kind::kI16Array, KESTREL_MEMBER(variables), "variables");
  // Two bytes that bring the next field to 25836, a multiple of 4. No member stands behind them;
  // the 0 is only a filler for the member offset, and neither loop reads or writes through it.
  add(25834, 2, Kind::kZero, 0, "padding");
  add(25836, 4, Kind::kU32, KESTREL_MEMBER(messageNo), "messageNo");
  add(25840, 4, Kind::kU32, KESTREL_MEMBER(weatherType), "weatherType");
  add(25844, 4, Kind::kI32, KESTREL_MEMBER(weatherDensity), "weatherDensity");
  add(25848, 4, Kind::kU32, KESTREL_MEMBER(condition), "condition");
  add(25852, 4, Kind::kU32, KESTREL_MEMBER(windowShown), "windowShown");
  add(25856, 4, Kind::kU32, KESTREL_MEMBER(indicatorShown), "indicatorShown");
  add(25860, 4, Kind::kI32, KESTREL_MEMBER(bgmNo), "bgmNo");
  add(25864, 4, Kind::kU32, KESTREL_MEMBER(bgmLoop), "bgmLoop");
  add(25868, 4, Kind::kI32, KESTREL_MEMBER(seNo), "seNo");
  add(25872, 4, Kind::kU32, KESTREL_MEMBER(seLoop), "seLoop");
  for (std::uint32_t i = 0; i < kCharacterPositions; ++i) {
    // The place in the file steps by the fixed 112 bytes, the place in memory by
    // sizeof(CharacterRecord), so the two need not agree. Record 1 starts at 25876 + 112 = 25988
    // in the file, and its x lies at 25988 + 68 = 26056.
    const std::uint32_t at = kCharacterRecordsOffset + i * kCharacterRecordSize;
    const std::size_t base = KESTREL_MEMBER(characters) + i * sizeof(CharacterRecord);
#define KESTREL_CHARACTER(field) (base + offsetof(CharacterRecord, field))
    add(at + 0, 4, Kind::kU32, KESTREL_CHARACTER(used), "character.used");
    add(at + 4, 32, Kind::kText, KESTREL_CHARACTER(characterName), "character.characterName");
    add(at + 36, 32, Kind::kText, KESTREL_CHARACTER(faceName), "character.faceName");
    add(at + 68, 4, Kind::kI32, KESTREL_CHARACTER(x), "character.x");
    add(at + 72, 4, Kind::kI32, KESTREL_CHARACTER(y), "character.y");
    add(at + 76, 4, Kind::kI32, KESTREL_CHARACTER(trimX), "character.trimX");
    add(at + 80, 4, Kind::kI32, KESTREL_CHARACTER(trimY), "character.trimY");
    add(at + 84, 4, Kind::kI32, KESTREL_CHARACTER(faceTrimX), "character.faceTrimX");
    add(at + 88, 4, Kind::kI32, KESTREL_CHARACTER(faceTrimY), "character.faceTrimY");
    add(at + 92, 4, Kind::kI32, KESTREL_CHARACTER(scale), "character.scale");
    add(at + 96, 4, Kind::kI32, KESTREL_CHARACTER(baseX), "character.baseX");
    add(at + 100, 4, Kind::kI32, KESTREL_CHARACTER(baseY), "character.baseY");
    add(at + 104, 4, Kind::kI32, KESTREL_CHARACTER(offsetX), "character.offsetX");
    add(at + 108, 4, Kind::kI32, KESTREL_CHARACTER(offsetY), "character.offsetY");
#undef KESTREL_CHARACTER
  }
  const std::size_t event = KESTREL_MEMBER(eventPicture);
  add(kEventRecordOffset, 32, Kind::kText, event + offsetof(EventPictureRecord, name),
      "eventPicture.name");
  add(kEventRecordOffset + 32, 4, Kind::kI32, event + offsetof(EventPictureRecord, x),
      "eventPicture.x");
  add(kEventRecordOffset + 36, 4, Kind::kI32, event + offsetof(EventPictureRecord, y),
      "eventPicture.y");
  const std::size_t choice = KESTREL_MEMBER(choice);
  const std::uint32_t at = kChoiceStateOffset;
#define KESTREL_CHOICE(field) (choice + offsetof(ChoiceState, field))
  add(at + 0, 4, Kind::kU32, KESTREL_CHOICE(active), "choice.active");
  add(at + 4, 4, Kind::kU32, KESTREL_CHOICE(count), "choice.count");
  add(at + 8, 4, Kind::kU32, KESTREL_CHOICE(chosen), "choice.chosen");
  add(at + 12, 4, Kind::kI32, KESTREL_CHOICE(boxX), "choice.boxX");
  add(at + 16, 4, Kind::kI32, KESTREL_CHOICE(boxY), "choice.boxY");
  add(at + 20, 4, Kind::kI32, KESTREL_CHOICE(reserved), "choice.reserved");
  add(at + 24, 4, Kind::kI32, KESTREL_CHOICE(boxStep), "choice.boxStep");
  for (std::uint32_t i = 0; i < kChoiceEntries; ++i) {
    // Four texts of 48 bytes fill +28 to +220, where the labels begin; four labels of 24 bytes
    // then end at +316, where lastMessage begins. A larger kChoiceEntries would make these runs
    // overlap what follows.
    add(at + 28 + i * kChoiceEntryTextSize, kChoiceEntryTextSize, Kind::kText,
        KESTREL_CHOICE(entryText) + i * kChoiceEntryTextSize, "choice.entryText");
  }
  for (std::uint32_t i = 0; i < kChoiceEntries; ++i) {
    add(at + 220 + i * kChoiceLabelSize, kChoiceLabelSize, Kind::kText,
        KESTREL_CHOICE(entryLabel) + i * kChoiceLabelSize, "choice.entryLabel");
  }
  add(at + 316, 256, Kind::kText, KESTREL_CHOICE(lastMessage), "choice.lastMessage");
  add(at + 572, 32, Kind::kText, KESTREL_CHOICE(lastName), "choice.lastName");
#undef KESTREL_CHOICE
#undef KESTREL_MEMBER
  return fields;
}

// Shifting the value instead of copying its memory gives the same bytes on any host: 0x1234 in two
// bytes becomes 34 12.
void PutLe(std::uint8_t* out, std::uint32_t value, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe(const std::uint8_t* in, std::uint32_t bytes) {
  std::uint32_t value = 0;
  // The byte is widened to 32 bits before the shift, because a byte of 0x80 or more moved up by 24
  // would not fit a signed int.
  for (std::uint32_t i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

const std::vector<SnapshotField>& SnapshotFields() {
  // Built once, at the first call. The returned reference stays good until the program ends, and
  // nobody can change the table through it.
  static const std::vector<SnapshotField> fields = BuildFields();
  return fields;
}

void EncodeSaveSnapshot(const CSaveSnapshot& snapshot, std::uint8_t* out) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(&snapshot);
  for (const SnapshotField& field : SnapshotFields()) {
    std::uint8_t* to = out + field.offset;
    const std::uint8_t* from = base + field.member;
    switch (field.kind) {
      case Kind::kMagic:
      case Kind::kText:
        // The whole field is copied, including whatever stands after the NUL, so the file field is
        // always filled to its full size.
        std::memcpy(to, from, field.size);
        break;
      case Kind::kU16: {
        // Read through a 16-bit variable of its own: copying four bytes here would take in the
        // member next to it.
        std::uint16_t value;
        std::memcpy(&value, from, sizeof value);
        PutLe(to, value, 2);
        break;
      }
      case Kind::kU32:
      case Kind::kI32: {
        // Signed values travel as their bit pattern, so -1 is written as FF FF FF FF and comes
        // back as -1.
        std::uint32_t value;
        std::memcpy(&value, from, sizeof value);
        PutLe(to, value, 4);
        break;
      }
      case Kind::kI16Array:
        WriteLe16Array(to, reinterpret_cast<const std::int16_t*>(from), field.size / 2);
        break;
      case Kind::kZero:
        std::memset(to, 0, field.size);
        break;
    }
  }
}

SaveReadFailure DecodeSaveSnapshot(const std::uint8_t* data, std::uint32_t size,
                                   CSaveSnapshot* out) {
  // Only a block that is too short is refused; a longer one is normal, since the thumbnail follows
  // the snapshot. The length test comes first because every later check reads at fixed offsets up
  // to kSnapshotSize.
  if (data == nullptr || size < kSnapshotSize) return SaveReadFailure::kShort;
  if (std::memcmp(data, kSnapshotMagic, sizeof kSnapshotMagic) != 0) {
    return SaveReadFailure::kBadMagic;
  }
  if (GetLe(data + 4, 4) != kSnapshotSize) return SaveReadFailure::kBadSnapshotSize;
  for (const SnapshotField& field : SnapshotFields()) {
    // The search stops at the end of the field, so a text that runs into its neighbour is refused.
    // After this, each text member can be used as a C string.
    if (field.kind == Kind::kText && std::memchr(data + field.offset, 0, field.size) == nullptr) {
      return SaveReadFailure::kUnterminatedText;
    }
  }
  // Reads choice.count straight from its file offset, 26364 + 4 = 26368. A count equal to
  // kChoiceEntries is still good, as it fills the entry arrays exactly.
  if (GetLe(data + kChoiceStateOffset + 4, 4) > kChoiceEntries) {
    return SaveReadFailure::kBadChoiceCount;
  }

  auto* base = reinterpret_cast<std::uint8_t*>(out);
  // From here on nothing can fail. That is why the checks have a loop of their own: a refusal in
  // the middle of this one would leave the target half old and half new.
  for (const SnapshotField& field : SnapshotFields()) {
    const std::uint8_t* from = data + field.offset;
    std::uint8_t* to = base + field.member;
    switch (field.kind) {
      case Kind::kMagic:
      case Kind::kText:
        std::memcpy(to, from, field.size);
        break;
      case Kind::kU16: {
        const auto value = static_cast<std::uint16_t>(GetLe(from, 2));
        std::memcpy(to, &value, sizeof value);
        break;
      }
      case Kind::kU32:
      case Kind::kI32: {
        const std::uint32_t value = GetLe(from, 4);
        std::memcpy(to, &value, sizeof value);
        break;
      }
      case Kind::kI16Array:
        ReadLe16Array(reinterpret_cast<std::int16_t*>(to), from, field.size / 2);
        break;
      case Kind::kZero:
        break;
    }
  }
  return SaveReadFailure::kNone;
}
