// The POSIX platform against the system itself: which handles count as a
// terminal, which file a standard handle is, and handles set to
// non-blocking, which are waited on rather than failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "textio/error_codes.h"
#include "textio/platform.h"

namespace mboxclean {
namespace {

using namespace std::chrono_literals;

// A descriptor closed at the end of its scope, also after a failed check.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The follower side of a new pseudo-terminal; `leader` keeps it alive.
int OpenTerminal(Descriptor& leader) {
  leader.Reset(::posix_openpt(O_RDWR | O_NOCTTY));
  if (leader.get() < 0 || ::grantpt(leader.get()) != 0 || ::unlockpt(leader.get()) != 0) {
    return -1;
  }
  return ::open(::ptsname(leader.get()), O_RDWR | O_NOCTTY);
}

// A pipe whose two ends close at the end of the scope.
struct Pipe {
  Descriptor reader, writer;
  Pipe() {
    int ends[2];
    if (::pipe(ends) == 0) {
      reader.Reset(ends[0]);
      writer.Reset(ends[1]);
    }
  }
};

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// CPU time this thread has used, to tell waiting from spinning.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec now;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(PosixPlatform, OnlyATerminalIsACharacterDeviceForTheConsole) {
  Platform& platform = NativePlatform();
  Descriptor leader;
  constexpr int kNoSuchDescriptor = 1 << 20;  // above any limit on open files
  const struct {
    const char* name;
    std::function<int()> open;
    HandleKind kind;
    bool utf8;
  } cases[] = {
      {"a terminal", [&] { return OpenTerminal(leader); }, HandleKind::kCharacterDevice, true},
      // Devices that are no terminal are written like files, in blocks, and
      // never take the console text in UTF-8.
      {"/dev/null", [] { return ::open("/dev/null", O_WRONLY); }, HandleKind::kDiskOrPipe, false},
      {"/dev/full", [] { return ::open("/dev/full", O_WRONLY); }, HandleKind::kDiskOrPipe, false},
      {"/dev/zero", [] { return ::open("/dev/zero", O_RDONLY); }, HandleKind::kDiskOrPipe, false},
      {"a regular file",
       [] {
         char name[] = "/tmp/mboxclean-platform-XXXXXX";
         const int fd = ::mkstemp(name);
         ::unlink(name);
         return fd;
       },
       HandleKind::kDiskOrPipe, false},
      {"a pipe",
       [] {
         int ends[2];
         if (::pipe(ends) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       },
       HandleKind::kDiskOrPipe, false},
      {"a socket",
       [] {
         int ends[2];
         if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       },
       HandleKind::kDiskOrPipe, false},
      {"a folder", [] { return ::open("/", O_RDONLY | O_DIRECTORY); }, HandleKind::kUndetermined,
       false},
      {"no descriptor", [] { return kNoSuchDescriptor; }, HandleKind::kUndetermined, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    Descriptor owned(fd == kNoSuchDescriptor ? -1 : fd);
    EXPECT_EQ(platform.KindOf(fd), c.kind);
    EXPECT_EQ(platform.IsUtf8Terminal(fd), c.utf8);
  }
  EXPECT_EQ(platform.KindOf(kNoHandle), HandleKind::kUndetermined);
  EXPECT_FALSE(platform.IsUtf8Terminal(kNoHandle));
}

// Runs `body` in a child process and gives its exit status, so that the
// child's standard handles can be pointed at files as a shell would.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Points standard handle `fd` at `path`, opened for appending.
bool AppendTo(int fd, const std::string& path) {
  const int file = ::open(path.c_str(), O_WRONLY | O_APPEND);
  return file >= 0 && ::dup2(file, fd) == fd && ::close(file) == 0;
}

TEST(PosixPlatform, AStandardHandleIsTheInputWhenItIsTheSameFile) {
  char folder_name[] = "/tmp/mboxclean-platform-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_name), nullptr);
  const std::string folder = folder_name;
  const std::string input = folder + "/in.mbox", link = folder + "/link.mbox",
                    other = folder + "/other.mbox";
  for (const std::string& path : {input, other}) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_GE(file.get(), 0);
  }
  ASSERT_EQ(::link(input.c_str(), link.c_str()), 0);

  // What the child reports: 1 standard output is the input, 2 standard
  // error is, 4 the setup failed, 8 writing standard output was not refused
  // with 32 although it is the input.
  constexpr int kOutput = 1, kError = 2, kSetupFailed = 4, kNotRefused = 8;
  const auto report = [&](Platform& platform) {
    int bits = (platform.IsOpenInput(StandardHandle::kOutput) ? kOutput : 0) |
               (platform.IsOpenInput(StandardHandle::kError) ? kError : 0);
    Handle handle;
    if ((bits & kOutput) != 0 && platform.GetStandardHandle(StandardHandle::kOutput, &handle) !=
                                     error_code::kSharingViolation) {
      bits |= kNotRefused;
    }
    return bits;
  };
  const auto open_input = [&](Platform& platform, const std::string& path) {
    Handle handle;
    return platform.OpenInputFile(path, &handle) == 0;
  };
  const struct {
    const char* name;
    std::function<int()> child;
    int expected;
  } cases[] = {
      {"standard output appends to the input",
       [&] {
         Platform& platform = NativePlatform();
         if (!open_input(platform, input) || !AppendTo(STDOUT_FILENO, input)) return kSetupFailed;
         return report(platform);
       },
       kOutput},
      {"standard error appends to the input under another name",
       [&] {
         Platform& platform = NativePlatform();
         if (!open_input(platform, input) || !AppendTo(STDERR_FILENO, link)) return kSetupFailed;
         return report(platform);
       },
       kError},
      {"standard input is the input",
       [&] {
         Platform& platform = NativePlatform();
         const int file = ::open(input.c_str(), O_RDONLY);
         Handle handle;
         if (file < 0 || ::dup2(file, STDIN_FILENO) != STDIN_FILENO ||
             platform.GetStandardHandle(StandardHandle::kInput, &handle) != 0 ||
             !AppendTo(STDOUT_FILENO, input) || !AppendTo(STDERR_FILENO, input)) {
           return kSetupFailed;
         }
         return report(platform);
       },
       kOutput | kError},
      {"both append to another file",
       [&] {
         Platform& platform = NativePlatform();
         if (!open_input(platform, input) || !AppendTo(STDOUT_FILENO, other) ||
             !AppendTo(STDERR_FILENO, other)) {
           return kSetupFailed;
         }
         return report(platform);
       },
       0},
      {"the input was closed again",
       [&] {
         Platform& platform = NativePlatform();
         Handle handle;
         if (platform.OpenInputFile(input, &handle) != 0 || platform.Close(handle) != 0 ||
             !AppendTo(STDOUT_FILENO, input)) {
           return kSetupFailed;
         }
         return report(platform);
       },
       0},
  };
  for (const auto& c : cases) EXPECT_EQ(InChild(c.child), c.expected) << c.name;

  for (const std::string& path : {input, link, other}) ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

// A new output gets the owner's read and write bits and the input's bits
// for group and others, less the umask, from the open on; an existing one
// keeps its mode.
TEST(PosixPlatform, ANewOutputIsAsPrivateAsTheFileItIsModelledOn) {
  Platform& platform = NativePlatform();
  char folder_template[] = "/tmp/mboxclean-modes.XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string input = folder + "/in", output = folder + "/out";
  const struct {
    int input_mode;  // -1: no model
    mode_t umask;
    int existing_mode;  // -1: no output file yet
    int expected;
  } cases[] = {
      {0600, 022, -1, 0600}, {0640, 022, -1, 0640}, {0644, 022, -1, 0644},
      {0400, 022, -1, 0600}, {0606, 022, -1, 0604}, {0666, 002, -1, 0664},
      {0644, 077, -1, 0600}, {-1, 022, -1, 0644},   {-1, 077, -1, 0600},
      {0600, 022, 0644, 0644}, {0644, 022, 0600, 0600},
  };
  for (const auto& c : cases) {
    std::ostringstream description;
    description << std::oct << "input " << c.input_mode << ", umask " << c.umask
                << ", existing " << c.existing_mode;
    const std::string what = description.str();
    ::unlink(output.c_str());
    if (c.existing_mode >= 0) {
      Descriptor existing(::open(output.c_str(), O_WRONLY | O_CREAT, 0600));
      ASSERT_EQ(::fchmod(existing.get(), static_cast<mode_t>(c.existing_mode)), 0) << what;
    }
    Handle like = kNoHandle;
    Descriptor input_file;
    if (c.input_mode >= 0) {
      input_file.Reset(::open(input.c_str(), O_RDONLY | O_CREAT, 0600));
      ASSERT_EQ(::fchmod(input_file.get(), static_cast<mode_t>(c.input_mode)), 0) << what;
      like = input_file.get();
    }
    const mode_t saved = ::umask(c.umask);
    Handle handle = kNoHandle;
    const int code = platform.OpenOutputFile(output, like, &handle);
    ::umask(saved);
    ASSERT_EQ(code, 0) << what;
    struct stat info;
    ASSERT_EQ(::fstat(static_cast<int>(handle), &info), 0) << what;
    EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.expected)) << what;
    EXPECT_EQ(platform.Close(handle), 0) << what;
  }
  for (const std::string& path : {input, output}) ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

TEST(PosixPlatform, ANonBlockingInputIsWaitedOnWithoutSpinning) {
  Platform& platform = NativePlatform();
  Pipe pipe;
  ASSERT_GE(pipe.reader.get(), 0);
  SetNonBlocking(pipe.reader.get());
  ssize_t written = -1;
  // Taken before the writer starts, so that the data comes at least 300 ms
  // later however long this thread waits for a processor.
  const auto before = std::chrono::steady_clock::now();
  std::thread late_writer([&] {
    std::this_thread::sleep_for(300ms);
    written = ::write(pipe.writer.get(), "From a\n", 7);
    pipe.writer.Reset();
  });
  char buffer[64];
  std::size_t count = 99;
  const auto cpu_before = ThreadCpuTime();
  const int code = platform.Read(pipe.reader.get(), buffer, sizeof buffer, &count);
  const auto waited = std::chrono::steady_clock::now() - before;
  const auto cpu = ThreadCpuTime() - cpu_before;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::string(buffer, count), "From a\n");
  EXPECT_GE(waited, 250ms) << "the read returned before the data came";
  EXPECT_LT(cpu, 100ms) << "the wait used the processor";
  // The writer gone, the wait ends with the end of the data.
  late_writer.join();
  EXPECT_EQ(written, 7);
  EXPECT_EQ(platform.Read(pipe.reader.get(), buffer, sizeof buffer, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST(PosixPlatform, ANonBlockingOutputIsWaitedOnUntilEveryByteIsWritten) {
  Platform& platform = NativePlatform();
  Pipe pipe;
  ASSERT_GE(pipe.reader.get(), 0);
  SetNonBlocking(pipe.writer.get());
  // Far more than the pipe holds, taken by a reader that starts late and
  // reads in small pieces.
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  std::string received;
  std::thread slow_reader([&] {
    std::this_thread::sleep_for(200ms);
    char piece[4096];
    for (;;) {
      const ssize_t got = ::read(pipe.reader.get(), piece, sizeof piece);
      if (got <= 0) break;
      received.append(piece, static_cast<std::size_t>(got));
    }
  });
  const auto cpu_before = ThreadCpuTime();
  EXPECT_EQ(platform.Write(pipe.writer.get(), data.data(), data.size()), 0);
  const auto cpu = ThreadCpuTime() - cpu_before;
  pipe.writer.Reset();
  slow_reader.join();
  EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";
  EXPECT_LT(cpu, 150ms) << "the wait used the processor";
}

TEST(PosixPlatform, AReaderThatGoesAwayDuringTheWaitIs232) {
  Platform& platform = NativePlatform();
  Pipe pipe;
  ASSERT_GE(pipe.reader.get(), 0);
  SetNonBlocking(pipe.writer.get());
  std::thread leaving_reader([&] {
    std::this_thread::sleep_for(100ms);
    pipe.reader.Reset();
  });
  const std::string data(1 << 20, 'x');
  EXPECT_EQ(platform.Write(pipe.writer.get(), data.data(), data.size()), error_code::kBrokenPipe);
  leaving_reader.join();
}

}  // namespace
}  // namespace mboxclean
