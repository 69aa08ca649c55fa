/* Quendrel.ovl: the player's Ogg Vorbis decoder, over libvorbisfile.
 *
 * A handle holds one Ogg Vorbis file, attached from memory (qmx_ogg_input_memory: the block
 * stays the caller's and must outlive the attachment) or from a file (qmx_ogg_input_file_open,
 * a Shift-JIS path in the device's form, with an offset and a length, 0 meaning to the end).
 * qmx_ogg_process_frame fills the caller's buffer with 16-bit interleaved PCM, never past the
 * bytes asked for; at the end of the stream (or at damage it cannot get past, or where a chained
 * stream changes its format) qmx_ogg_eof becomes non-zero and qmx_ogg_replay starts again.
 * qmx_ogg_pcm_format answers a record laid out as a WAVEFORMATEX: channels u16 at offset 2, rate
 * u32 at 4, bits u16 at 14. A handle with nothing (or nothing decodable) attached has a zeroed
 * format, a PCM size of 0 and is at its end.
 *
 * Built with QUENDREL_WITHOUT_EOF the library lacks qmx_ogg_eof (tests of an incomplete
 * library). */
#define _FILE_OFFSET_BITS 64
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#define QUENDREL_EXPORT __attribute__((visibility("default")))

enum {
  kFormatBytes = 18,
  kVersionTextBytes = 128,
  kMaxPathBytes = 4096,
  /* Consecutive damaged stretches (OV_HOLE) read past before the stream counts as ended. */
  kMaxHoles = 64,
};

typedef struct {
  unsigned char format[24]; /* WAVEFORMATEX layout, first 18 bytes used */
  OggVorbis_File vorbis;
  int open;
  int ended;
  int suspended;
  int channels;
  long rate;
  /* Memory source. */
  const unsigned char* memory;
  ogg_int64_t memorySize;
  /* File source: the byte range [fileOffset, fileOffset + fileLength) of hostPath. */
  FILE* file;
  char* hostPath;
  ogg_int64_t fileOffset;
  ogg_int64_t fileLength;
  /* Position (in the source) of the reader. */
  ogg_int64_t position;
  ogg_int64_t resumeSample;
} Quendrel;

/* ---- Sources ---------------------------------------------------------------------------- */

static ogg_int64_t SourceSize(const Quendrel* q) { return q->file ? q->fileLength : q->memorySize; }

static size_t SourceRead(void* out, size_t size, size_t count, void* source) {
  Quendrel* q = (Quendrel*)source;
  if (size == 0 || count == 0) return 0;
  ogg_int64_t left = SourceSize(q) - q->position;
  if (left <= 0) return 0;
  size_t want = size * count;
  if ((ogg_int64_t)want > left) want = (size_t)left;
  size_t got = 0;
  if (q->file) {
    if (fseeko(q->file, (off_t)(q->fileOffset + q->position), SEEK_SET) != 0) return 0;
    got = fread(out, 1, want, q->file);
  } else {
    memcpy(out, q->memory + q->position, want);
    got = want;
  }
  q->position += (ogg_int64_t)got;
  return got / size;
}

static int SourceSeek(void* source, ogg_int64_t offset, int whence) {
  Quendrel* q = (Quendrel*)source;
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? q->position : SourceSize(q);
  ogg_int64_t target = base + offset;
  if (target < 0 || target > SourceSize(q)) return -1;
  q->position = target;
  return 0;
}

static long SourceTell(void* source) { return (long)((Quendrel*)source)->position; }

static int SourceClose(void* source) { return 0; }

static const ov_callbacks kCallbacks = {SourceRead, SourceSeek, SourceClose, SourceTell};

static void ClearFormat(Quendrel* q) {
  memset(q->format, 0, sizeof q->format);
  q->channels = 0;
  q->rate = 0;
}

static void PutU16(unsigned char* at, unsigned value) {
  at[0] = (unsigned char)value;
  at[1] = (unsigned char)(value >> 8);
}
static void PutU32(unsigned char* at, unsigned long value) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* Opens the attached source with vorbisfile and fills the format. 0 on success. */
static int OpenVorbis(Quendrel* q) {
  q->position = 0;
  q->ended = 0;
  if (ov_open_callbacks(q, &q->vorbis, NULL, 0, kCallbacks) != 0) {
    q->ended = 1;
    return -1;
  }
  vorbis_info* info = ov_info(&q->vorbis, -1);
  if (info == NULL || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
    ov_clear(&q->vorbis);
    q->ended = 1;
    return -1;
  }
  q->open = 1;
  q->channels = info->channels;
  q->rate = info->rate;
  PutU16(q->format + 0, 1);
  PutU16(q->format + 2, (unsigned)q->channels);
  PutU32(q->format + 4, (unsigned long)q->rate);
  PutU32(q->format + 8, (unsigned long)q->rate * 2u * (unsigned long)q->channels);
  PutU16(q->format + 12, (unsigned)(2 * q->channels));
  PutU16(q->format + 14, 16);
  return 0;
}

static void Detach(Quendrel* q) {
  if (q->open) ov_clear(&q->vorbis);
  q->open = 0;
  if (q->file) fclose(q->file);
  q->file = NULL;
  free(q->hostPath);
  q->hostPath = NULL;
  q->memory = NULL;
  q->memorySize = 0;
  q->suspended = 0;
  q->ended = 1;
  ClearFormat(q);
}

/* ---- Device paths ----------------------------------------------------------------------- */

/* Finds `name` in `folder` without regard to ASCII case; writes the match into `out`. */
static int MatchComponent(const char* folder, const char* name, char* out, size_t outSize) {
  DIR* dir = opendir(folder[0] ? folder : ".");
  if (dir == NULL) return 0;
  int found = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (strcasecmp(entry->d_name, name) == 0 && strlen(entry->d_name) < outSize) {
      strcpy(out, entry->d_name);
      found = 1;
      break;
    }
  }
  closedir(dir);
  return found;
}

/* The host path of a Shift-JIS device path: UTF-8, '\' turned into '/', a drive letter dropped,
 * and each component matched without regard to case against what exists (a game folder copied
 * from the desktop keeps its capitals). NULL when the path cannot be converted. */
static char* HostPath(const char* deviceText) {
  size_t inLength = strlen(deviceText);
  if (inLength == 0 || inLength >= kMaxPathBytes) return NULL;
  char utf8[kMaxPathBytes * 3];
  iconv_t convert = iconv_open("UTF-8", "CP932");
  if (convert == (iconv_t)-1) return NULL;
  char* in = (char*)deviceText;
  char* outText = utf8;
  size_t outLeft = sizeof utf8 - 1;
  size_t result = iconv(convert, &in, &inLength, &outText, &outLeft);
  iconv_close(convert);
  if (result == (size_t)-1) return NULL;
  *outText = '\0';
  for (char* c = utf8; *c; ++c) {
    if (*c == '\\') *c = '/';
  }
  const char* rest = utf8;
  if (isalpha((unsigned char)rest[0]) && rest[1] == ':') rest += 2;

  char* path = (char*)malloc(kMaxPathBytes * 3);
  if (path == NULL) return NULL;
  size_t length = 0;
  path[0] = '\0';
  if (rest[0] == '/') {
    strcpy(path, "/");
    length = 1;
  }
  while (*rest) {
    while (*rest == '/') ++rest;
    if (!*rest) break;
    const char* end = strchr(rest, '/');
    size_t partLength = end ? (size_t)(end - rest) : strlen(rest);
    char part[1024];
    if (partLength >= sizeof part) {
      free(path);
      return NULL;
    }
    memcpy(part, rest, partLength);
    part[partLength] = '\0';
    rest += partLength;
    char folder[kMaxPathBytes * 3];
    memcpy(folder, path, length + 1);
    char match[1024];
    struct stat info;
    char candidate[kMaxPathBytes * 3];
    snprintf(candidate, sizeof candidate, "%s%s", path, part);
    const char* chosen = part;
    if (stat(candidate, &info) != 0 && MatchComponent(folder, part, match, sizeof match)) {
      chosen = match;
    }
    size_t chosenLength = strlen(chosen);
    if (length + chosenLength + 2 >= kMaxPathBytes * 3) {
      free(path);
      return NULL;
    }
    memcpy(path + length, chosen, chosenLength);
    length += chosenLength;
    if (*rest == '/') path[length++] = '/';
    path[length] = '\0';
  }
  return path;
}

/* Opens a sound file for reading only when it is a regular file: a FIFO or device node in the
   data folder would block the open or the first read for ever. */
static FILE* OpenRegularFile(const char* hostPath) {
  int fd = open(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return NULL;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return NULL;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == NULL) close(fd);
  return file;
}

static int AttachFile(Quendrel* q, const char* devicePath, ogg_int64_t offset, ogg_int64_t length) {
  Detach(q);
  if (devicePath == NULL) return -1;
  q->hostPath = HostPath(devicePath);
  if (q->hostPath == NULL) return -1;
  q->file = OpenRegularFile(q->hostPath);
  if (q->file == NULL) return -1;
  struct stat info;
  if (fstat(fileno(q->file), &info) != 0 || offset > (ogg_int64_t)info.st_size) {
    Detach(q);
    return -1;
  }
  ogg_int64_t available = (ogg_int64_t)info.st_size - offset;
  q->fileOffset = offset;
  q->fileLength = (length == 0 || length > available) ? available : length;
  return OpenVorbis(q);
}

/* ---- Entries ---------------------------------------------------------------------------- */

QUENDREL_EXPORT void* qmx_ogg_create(void) {
  Quendrel* q = (Quendrel*)calloc(1, sizeof *q);
  if (q) q->ended = 1;
  return q;
}

QUENDREL_EXPORT void qmx_ogg_free(void* handle) {
  Quendrel* q = (Quendrel*)handle;
  if (q == NULL) return;
  Detach(q);
  free(q);
}

QUENDREL_EXPORT int qmx_ogg_input_memory(void* handle, const void* block, unsigned int size,
                                         unsigned int flags) {
  Quendrel* q = (Quendrel*)handle;
  if (q == NULL) return -1;
  Detach(q);
  if (block == NULL) return -1;
  q->memory = (const unsigned char*)block;
  q->memorySize = size;
  return OpenVorbis(q);
}

QUENDREL_EXPORT int qmx_ogg_input_file_open(void* handle, const char* path, unsigned int offset,
                                            unsigned int length) {
  Quendrel* q = (Quendrel*)handle;
  return q ? AttachFile(q, path, offset, length) : -1;
}

/* The device maps the file; reading it through the same range gives the same bytes. */
QUENDREL_EXPORT int qmx_ogg_input_file_map(void* handle, const char* path, unsigned int offset,
                                           unsigned int length) {
  return qmx_ogg_input_file_open(handle, path, offset, length);
}

QUENDREL_EXPORT int qmx_ogg_input_memory2(void* handle, const void* block, unsigned int size,
                                          unsigned int flags) {
  return qmx_ogg_input_memory(handle, block, size, flags);
}

QUENDREL_EXPORT int qmx_ogg_input_file_open2(void* handle, const char* path, unsigned int offset,
                                             unsigned int length) {
  return qmx_ogg_input_file_open(handle, path, offset, length);
}

QUENDREL_EXPORT int qmx_ogg_input_file_map2(void* handle, const char* path, unsigned int offset,
                                            unsigned int length) {
  return qmx_ogg_input_file_open(handle, path, offset, length);
}

QUENDREL_EXPORT int qmx_ogg_pcm_size(void* handle, unsigned int* size) {
  Quendrel* q = (Quendrel*)handle;
  if (size == NULL) return -1;
  *size = 0;
  if (q == NULL || !q->open) return -1;
  ogg_int64_t samples = ov_pcm_total(&q->vorbis, -1);
  if (samples < 0) return -1;
  ogg_int64_t bytes = samples * 2 * q->channels;
  *size = bytes > 0xFFFFFFFFll ? 0xFFFFFFFFu : (unsigned int)bytes;
  return 0;
}

QUENDREL_EXPORT const void* qmx_ogg_pcm_format(void* handle) {
  Quendrel* q = (Quendrel*)handle;
  return q ? q->format : NULL;
}

QUENDREL_EXPORT int qmx_ogg_replay(void* handle) {
  Quendrel* q = (Quendrel*)handle;
  if (q == NULL || !q->open || q->suspended) return -1;
  if (ov_pcm_seek(&q->vorbis, 0) != 0) return -1;
  q->ended = 0;
  return 0;
}

QUENDREL_EXPORT unsigned int qmx_ogg_process_frame(void* handle, void* out, unsigned int wanted,
                                                   int loop) {
  Quendrel* q = (Quendrel*)handle;
  if (q == NULL || out == NULL || !q->open || q->suspended || q->ended) return 0;
  unsigned int frameBytes = 2u * (unsigned int)q->channels;
  unsigned int written = 0;
  int holes = 0;
  while (wanted - written >= frameBytes) {
    int link = 0;
    long got = ov_read(&q->vorbis, (char*)out + written, (int)(wanted - written), 0, 2, 1, &link);
    if (got == OV_HOLE) {
      if (++holes > kMaxHoles) {
        q->ended = 1;
        break;
      }
      continue;
    }
    if (got <= 0) {
      q->ended = 1;
      break;
    }
    vorbis_info* info = ov_info(&q->vorbis, link);
    if (info == NULL || info->channels != q->channels || info->rate != q->rate) {
      /* A chained stream in another format cannot be played as this one. */
      q->ended = 1;
      break;
    }
    holes = 0;
    written += (unsigned int)got;
  }
  return written;
}

#ifndef QUENDREL_WITHOUT_EOF
QUENDREL_EXPORT int qmx_ogg_eof(void* handle) {
  Quendrel* q = (Quendrel*)handle;
  return q == NULL || q->ended;
}
#endif

QUENDREL_EXPORT void qmx_ogg_quendrel_ver(char* text) {
  if (text == NULL) return;
  snprintf(text, kVersionTextBytes, "1.0.0 (%s)", vorbis_version_string());
}

/* Lets go of a file while the device is closed; memory sources need nothing. */
QUENDREL_EXPORT int qmx_ogg_suspend(void* handle) {
  Quendrel* q = (Quendrel*)handle;
  if (q == NULL || q->suspended || q->file == NULL || !q->open) return 0;
  q->resumeSample = ov_pcm_tell(&q->vorbis);
  ov_clear(&q->vorbis);
  q->open = 0;
  fclose(q->file);
  q->file = NULL;
  q->suspended = 1;
  return 0;
}

/* Opens the file again and goes back to where it stood; a file that is gone ends the stream. */
QUENDREL_EXPORT int qmx_ogg_resume(void* handle) {
  Quendrel* q = (Quendrel*)handle;
  if (q == NULL || !q->suspended) return 0;
  q->suspended = 0;
  int ended = q->ended;
  q->file = OpenRegularFile(q->hostPath);
  if (q->file == NULL || OpenVorbis(q) != 0) {
    if (q->file) fclose(q->file);
    q->file = NULL;
    q->ended = 1;
    return -1;
  }
  if (q->resumeSample > 0 && ov_pcm_seek(&q->vorbis, q->resumeSample) != 0) q->ended = 1;
  if (ended) q->ended = 1;
  return 0;
}
