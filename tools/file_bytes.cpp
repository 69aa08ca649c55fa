#include "tools/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/file_error_text.h"
#include "platform/kernel/files.h"

namespace kestrel_tools {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

namespace {

// The reason of the host call on `path` that just failed; a stream that failed without setting
// errno is taken for a write error.
bool Fail(const std::string& path, int error, std::string* cause) {
  if (cause != nullptr) {
    *cause =
        DescribeFileError(error != 0 ? HostPathErrorFromErrno(path, error) : ERROR_WRITE_FAULT);
  }
  return false;
}

}  // namespace

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string* cause) {
  const std::string temp = path + ".tmp";
  errno = 0;
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) return Fail(temp, errno, cause);
  errno = 0;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();  // a full disk shows up when the last bytes are flushed
  int error = errno;
  bool ok = static_cast<bool>(out);
  if (ok) {
    errno = 0;
    ok = std::rename(temp.c_str(), path.c_str()) == 0;
    error = errno;
  }
  if (!ok) {
    std::remove(temp.c_str());
    return Fail(path, error, cause);
  }
  return true;
}

std::uint32_t ReadLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace kestrel_tools
