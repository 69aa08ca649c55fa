/*
 * Maps an error code to a lower-case phrase without a full stop, so that it can sit inside a
 * longer message. One switch does the work: it reads only its argument and leaves the thread's
 * last error alone, and codes that mean the same to the user share a phrase.
 */
#include "platform/kernel/error_text.h"

#include "platform/kernel/last_error.h"

std::string HostDescribeError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_DISK_FULL:
      return "disk full";
    case ERROR_WRITE_PROTECT:
      return "the disk that holds it is mounted read-only";
    case ERROR_FILE_TOO_LARGE:
      return "the file is larger than the process's file-size limit allows";
    case ERROR_PATH_NOT_FOUND:
      return "folder missing";
    case ERROR_FILE_NOT_FOUND:
      return "file missing";
    case ERROR_DIRECTORY:
      return "a file stands where a folder must be";
    case ERROR_DIRECTORY_NOT_SUPPORTED:
      return "a folder stands where a file must be";
    case ERROR_BAD_FILE_TYPE:
      return "a device, pipe or socket stands where a file must be";
    case ERROR_PIPE_NOT_CONNECTED:
      return "no program reads the pipe";
    case ERROR_BROKEN_PIPE:
      return "the program reading the pipe has gone";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "a chain of symbolic links that never ends";
    case ERROR_WRITE_FAULT:
      return "write error";
    case ERROR_READ_FAULT:
      return "read error";
    // Two distinct codes both say that the name is taken, so they share one answer.
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "something of that name is already there";
    case ERROR_FILENAME_EXCED_RANGE:
      return "name too long for the file system";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "too many open files";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    // Any code not listed above lands here, zero included. The number is kept so the cause can
    // still be looked up: 1234 ends the phrase with "(code 1234)".
    default:
      return "the system refused it without a reason it could name (code " + std::to_string(error) +
             ")";
  }
}
