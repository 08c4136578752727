// The platform on POSIX systems.
//
// Errors are mapped onto the Win32 numbers of the same conditions, so that a
// user sees the same exit status on every platform. Share modes are
// stood in for by advisory locks (shared on input, exclusive on output) and
// by refusing, before anything is truncated, an output that is the very
// file this process is reading.
//
// A terminal is a character device on which isatty is true. Other devices
// (/dev/null, /dev/full, ...) are written like files, in whole blocks, so a
// mailbox sent to /dev/null does not take the console text with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/error_codes.h"
#include "textio/platform.h"

namespace mboxclean {
namespace {

namespace ec = error_code;

enum class Operation { kOpen, kRead, kWrite, kOther };

// ENOENT is "file not found" when the file's own folder exists, and "path
// not found" when a folder on the way is missing. A symbolic link at the end
// of the path leads on to its target, whose folder is the one that counts:
// an output that is a dangling link into a missing folder cannot be made.
int NotFoundCode(std::string path) {
  char target[4096];
  for (int links = 0; links < 40; ++links) {  // as many as the system follows
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) == sizeof target) break;
    const std::size_t end = path.find_last_of('/');
    const std::string_view leads_to(target, static_cast<std::size_t>(size));
    path = leads_to.front() == '/' || end == std::string::npos
               ? std::string(leads_to)
               : path.substr(0, end + 1).append(leads_to);
  }
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ec::kFileNotFound;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ec::kFileNotFound;
  return ec::kPathNotFound;
}

int CodeForErrno(int error, Operation operation, const std::string& path = {}) {
  switch (error) {
    case ENOENT:
      return NotFoundCode(path);
    case ENOTDIR:
      return ec::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ec::kAccessDenied;
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK:
      return ec::kSharingViolation;
    case EMFILE:
    case ENFILE:
      return ec::kTooManyOpenFiles;
    case EBADF:
      return ec::kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
      return ec::kDiskFull;
    case EFBIG:
      return ec::kFileTooLarge;
    case ENAMETOOLONG:
      return ec::kPathTooLong;
    case EPIPE:
      return operation == Operation::kWrite ? ec::kBrokenPipe : ec::kGeneralFailure;
    case EIO:
      if (operation == Operation::kRead) return ec::kReadFault;
      if (operation == Operation::kWrite) return ec::kWriteFault;
      return ec::kGeneralFailure;
    case EINVAL:
      return ec::kInvalidParameter;
    default:
      return ec::kGeneralFailure;
  }
}

int DescriptorOf(StandardHandle which) {
  return which == StandardHandle::kInput    ? STDIN_FILENO
         : which == StandardHandle::kOutput ? STDOUT_FILENO
                                            : STDERR_FILENO;
}

// A descriptor set to non-blocking by whoever started the program has no
// data, or no room, yet: that is a reason to wait, not a failure.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits without spinning until `fd` is ready for `events`, or has failed or
// hung up, which the read or write tried next then reports as it should.
int WaitUntilReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, -1);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return CodeForErrno(errno, Operation::kOther);
  }
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
    // A reader that goes away, or a file that reaches the size limit, must
    // end the run with a status (232, 223), not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    // A standard descriptor the process was started without stays missing;
    // it is filled with /dev/null only so that no file opened later takes
    // its number and passes for a standard stream.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
        missing_standard_[fd] = true;
        ::open("/dev/null", O_RDWR);
      }
    }
  }

  int OpenInputFile(std::string_view path, Handle* handle) override {
    const std::string name(path);
    const int fd = OpenRetrying(name, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return CodeForErrno(errno, Operation::kOpen, name);
    struct stat info;
    if (::fstat(fd, &info) != 0) return Abandon(fd, CodeForErrno(errno, Operation::kOpen));
    // A folder opens for reading on POSIX, but it is no mailbox.
    if (S_ISDIR(info.st_mode)) return Abandon(fd, ec::kAccessDenied);
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno != ENOLCK && errno != EINVAL &&
        errno != EOPNOTSUPP) {
      return Abandon(fd, CodeForErrno(errno, Operation::kOpen));
    }
    RememberInput(fd, info);
    *handle = fd;
    return 0;
  }

  int OpenOutputFile(std::string_view path, Handle like, Handle* handle) override {
    const std::string name(path);
    // No O_TRUNC: nothing may be cut before the checks below have passed.
    // The mode is given to open itself, so a new file is never readable by
    // more users than it should be, not even for a moment.
    const int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_CLOEXEC, CreatedMode(like));
    if (fd < 0) return CodeForErrno(errno, Operation::kOpen, name);
    if (IsInput(fd)) return Abandon(fd, ec::kSharingViolation);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EINVAL &&
        errno != EOPNOTSUPP) {
      return Abandon(fd, CodeForErrno(errno, Operation::kOpen));
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) return Abandon(fd, CodeForErrno(errno, Operation::kOpen));
    if (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
      return Abandon(fd, CodeForErrno(errno, Operation::kOpen));
    }
    *handle = fd;
    return 0;
  }

  int GetStandardHandle(StandardHandle which, Handle* handle) override {
    const int fd = DescriptorOf(which);
    if (missing_standard_[fd]) {
      *handle = kNoHandle;  // of undetermined kind, as the process has none
      return 0;
    }
    if (which == StandardHandle::kInput) {
      struct stat info;
      if (::fstat(fd, &info) == 0) RememberInput(fd, info);
    } else if (IsInput(fd)) {
      return ec::kSharingViolation;
    }
    *handle = fd;
    return 0;
  }

  bool IsOpenInput(StandardHandle which) override {
    const int fd = DescriptorOf(which);
    return !missing_standard_[fd] && IsInput(fd);
  }

  HandleKind KindOf(Handle handle) override {
    struct stat info;
    if (::fstat(static_cast<int>(handle), &info) != 0) return HandleKind::kUndetermined;
    // Only a terminal wants each statement at once and the console text.
    if (S_ISCHR(info.st_mode) && ::isatty(static_cast<int>(handle)) == 1) {
      return HandleKind::kCharacterDevice;
    }
    if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
        S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) {
      return HandleKind::kDiskOrPipe;
    }
    return HandleKind::kUndetermined;
  }

  // A terminal's text is UTF-8 on every POSIX system the program is built
  // for; no locale is asked, as the program reads no environment.
  bool IsUtf8Terminal(Handle handle) override {
    const int fd = static_cast<int>(handle);
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && ::isatty(fd) == 1;
  }

  int Read(Handle handle, char* buffer, std::size_t capacity, std::size_t* count) override {
    const int fd = static_cast<int>(handle);
    for (;;) {
      const ssize_t got = ::read(fd, buffer, capacity);
      if (got >= 0) {
        *count = static_cast<std::size_t>(got);
        return 0;
      }
      if (errno == EINTR) continue;
      if (!WouldBlock(errno)) return CodeForErrno(errno, Operation::kRead);
      if (const int code = WaitUntilReady(fd, POLLIN); code != 0) return code;
    }
  }

  int Write(Handle handle, const char* data, std::size_t size) override {
    const int fd = static_cast<int>(handle);
    std::size_t written = 0;
    while (written < size) {
      const ssize_t put = ::write(fd, data + written, size - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        const int code = WouldBlock(errno) ? WaitUntilReady(fd, POLLOUT)
                                           : CodeForErrno(errno, Operation::kWrite);
        if (code == 0) continue;
        TakeBack(fd, written);
        return code;
      }
      written += static_cast<std::size_t>(put);
    }
    return 0;
  }

  int Close(Handle handle) override {
    const int fd = static_cast<int>(handle);
    std::erase_if(inputs_, [fd](const auto& input) { return input.first == fd; });
    // close is not retried on EINTR: the descriptor is gone either way.
    if (::close(fd) != 0 && errno != EINTR) return CodeForErrno(errno, Operation::kOther);
    return 0;
  }

  [[noreturn]] void Exit(int status) override { ::_exit(status); }

 private:
  // The mode a new output is created with, before the umask: the owner may
  // read and write it (also where the input is read-only, as it is the
  // owner's copy to work on), the group and others what they may of `like`.
  // If `like` cannot be asked, only the owner.
  static mode_t CreatedMode(Handle like) {
    constexpr mode_t kOwner = S_IRUSR | S_IWUSR;
    constexpr mode_t kOthers = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    if (like == kNoHandle) return kOwner | kOthers;
    struct stat info;
    if (::fstat(static_cast<int>(like), &info) != 0) return kOwner;
    return kOwner | (info.st_mode & kOthers);
  }

  static int OpenRetrying(const std::string& name, int flags, mode_t mode) {
    int fd;
    do {
      fd = ::open(name.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  // A write that fails after a short one (a size limit or a full disk
  // reached inside the data) has left part of its bytes in the file; a
  // regular file is cut back to where the write began, so that it keeps
  // only whole writes. Bytes in a pipe or on a device cannot be taken back.
  static void TakeBack(int fd, std::size_t written) {
    struct stat info;
    if (written == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(written)) return;
    // If this fails too, the failure already reported is the one that
    // counts: the result is tested only because fortified headers insist.
    if (::ftruncate(fd, end - static_cast<off_t>(written)) != 0) return;
  }

  static int Abandon(int fd, int code) {
    ::close(fd);
    return code;
  }

  // Only regular files are compared: a terminal may well be standard input
  // and standard output at once.
  void RememberInput(int fd, const struct stat& info) {
    if (S_ISREG(info.st_mode)) inputs_.emplace_back(fd, FileIdentity{info.st_dev, info.st_ino});
  }

  // A handle for writing must not be a file this process is reading: the
  // input would be truncated, or would read its own output forever.
  bool IsInput(int fd) const {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    for (const auto& input : inputs_) {
      if (input.second == FileIdentity{info.st_dev, info.st_ino}) return true;
    }
    return false;
  }

  std::vector<std::pair<int, FileIdentity>> inputs_;
  bool missing_standard_[3] = {false, false, false};
};

}  // namespace

Platform& NativePlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace mboxclean
