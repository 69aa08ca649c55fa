// Why a save file or system.dat could not be read, loaded or written. The callers see the
// results the game has always had (0 or nothing restored); these say which check refused, for the
// debug log and for the tests that damage a file on purpose.
#pragma once

enum class SaveReadFailure {
  kNone,
  kBadSlot,           // not a slot number of the game
  kMissing,           // the file does not exist or could not be read
  kShort,             // shorter than the snapshot
  kBadMagic,          // not "QSN0"
  kBadSnapshotSize,   // the size field (the thumbnail's offset) is not 26968
  kUnterminatedText,  // a name or text field without its NUL
  kBadChoiceCount,    // more choice entries than the window has
  kNoSnapshot,        // nothing to save yet (no message or choice was shown)
  kScriptMissing,     // the saved script is not in the data set
  kPcOutsideScript,   // the saved position lies outside that script
  kPcInsideInstruction,  // the saved position is not the start of an instruction
  kPictureMissing,    // a character, face or event picture it shows is not in the data set
  kWriteFailed,       // the file could not be written (the old one is kept)
};

enum class SystemDataFailure {
  kNone,
  kMissing,           // no file: nothing to restore
  kUnreadable,        // the file is there but cannot be read: this run never writes over it
  kShort,             // too short for the magic and the variables
  kBadMagic,          // not "QSS0": nothing is restored
  kCountPastEnd,      // a count or byte total reaches past the end of the file
  kTotalMismatch,     // the entries of a list do not fill its byte total exactly
  kUnterminatedName,  // a name runs to the end of its list without a NUL
  kNameTooLong,       // a name longer than the lists keep
  kPoolOverflow,      // more entries than the pools hold
  kTrailingBytes,     // bytes after the last list
  kWriteFailed,       // the file could not be written (the old one is kept)
};
