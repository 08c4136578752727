/*
 * Serves a Platform from memory. Files are strings in `files`, open handles are entries in open_,
 * and each counted call first passes through Fault, which logs it in `calls` and can replace its
 * result with a code chosen by call index. Handle numbers 0 to 2 are the standard streams, which
 * read or write either their `data` or a named file. Other handles count up from 100. Reads
 * advance a position per handle and are capped by read_limit, while writes append and record their
 * sizes by name. RunAsProcess installs the platform, resets the text I/O state around a body, and
 * turns Exit's ProcessExit into a returned status.
 */
#include "tests/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "app/run.h"
#include "textio/error_codes.h"
#include "textio/text_stream.h"

namespace mboxclean::testing {

// The index is taken before the call is logged, so FailCall(n) matches the nth call counting from
// 0. A failed call stays in the log.
std::optional<int> MemoryPlatform::Fault(CallKind kind, Handle handle, std::size_t size) {
  const std::size_t index = calls.size();
  calls.push_back({kind, handle, size});
  const auto failure = failures_.find(index);
  if (failure == failures_.end()) return std::nullopt;
  return failure->second;
}

// A standard stream's handle maps to that stream's `file`, empty when it uses its own data. Any
// other handle's name is a path.
std::string MemoryPlatform::FileOf(const OpenHandle& open) const {
  if (open.name == "<stdin>") return standard_input.file;
  if (open.name == "<stdout>") return standard_output.file;
  if (open.name == "<stderr>") return standard_error.file;
  return open.name;
}

// A non-empty file name resolves into `files`; operator[] adds an empty entry if the file is
// missing. Otherwise the handle is a standard stream, and standard error's data is the last
// choice.
std::string* MemoryPlatform::Contents(const OpenHandle& open) {
  if (const std::string file = FileOf(open); !file.empty()) return &files[file];
  if (open.name == "<stdin>") return &standard_input.data;
  if (open.name == "<stdout>") return &standard_output.data;
  return &standard_error.data;
}

// A copy, empty for a name that saw no writes.
std::vector<std::size_t> MemoryPlatform::WriteSizes(const std::string& path) const {
  const auto found = write_sizes_.find(path);
  return found == write_sizes_.end() ? std::vector<std::size_t>{} : found->second;
}

int MemoryPlatform::OpenInputFile(std::string_view path, Handle* handle) {
  // Fault comes first, so an injected code replaces even a not-found result.
  if (auto code = Fault(CallKind::kOpenInput, kNoHandle, 0)) return *code;
  const std::string name(path);
  if (files.count(name) == 0) return error_code::kFileNotFound;
  // Readers share a file with each other, but a file open for writing refuses a reader.
  for (const auto& [h, open] : open_) {
    if (open.name == name && !open.for_input) return error_code::kSharingViolation;
  }
  *handle = next_handle_++;
  open_[*handle] = {name, true};
  return 0;
}

int MemoryPlatform::OpenOutputFile(std::string_view path, Handle like, Handle* handle) {
  if (auto code = Fault(CallKind::kOpenOutput, like, 0)) return *code;
  const std::string name(path);
  // Openers share for reading only: any other open of the file conflicts.
  for (const auto& [h, open] : open_) {
    if (open.name == name) return error_code::kSharingViolation;
  }
  // created_like gets an entry only for a new file. It records an empty name when `like` is not an
  // open handle.
  if (files.count(name) == 0) {
    const auto model = open_.find(like);
    created_like[name] = model == open_.end() ? std::string() : model->second.name;
  }
  // Truncates an existing file, or creates it.
  files[name].clear();
  *handle = next_handle_++;
  open_[*handle] = {name, false};
  return 0;
}

int MemoryPlatform::GetStandardHandle(StandardHandle which, Handle* handle) {
  const Handle number =
      which == StandardHandle::kInput ? 0 : which == StandardHandle::kOutput ? 1 : 2;
  if (auto code = Fault(CallKind::kStandardHandle, number, 0)) return *code;
  const char* name = which == StandardHandle::kInput    ? "<stdin>"
                     : which == StandardHandle::kOutput ? "<stdout>"
                                                        : "<stderr>";
  // As on the real platforms, a standard handle for writing that is the
  // input is refused.
  if (which != StandardHandle::kInput && IsOpenInput(which)) {
    return error_code::kSharingViolation;
  }
  *handle = number;
  // Reopening a standard handle keeps its read position, so a second request for input does not
  // restart its data.
  open_[*handle] = {name, which == StandardHandle::kInput,
                    open_.count(*handle) ? open_[*handle].read_pos : 0};
  return 0;
}

bool MemoryPlatform::IsOpenInput(StandardHandle which) {
  const std::string& file = which == StandardHandle::kInput    ? standard_input.file
                            : which == StandardHandle::kOutput ? standard_output.file
                                                               : standard_error.file;
  // A stream that uses its own data cannot be the input file.
  if (file.empty()) return false;
  return std::any_of(open_.begin(), open_.end(), [&](const auto& entry) {
    return entry.second.for_input && FileOf(entry.second) == file;
  });
}

const MemoryPlatform::StandardStream* MemoryPlatform::StandardFor(Handle handle) const {
  switch (handle) {
    case 0:
      return &standard_input;
    case 1:
      return &standard_output;
    case 2:
      return &standard_error;
    default:
      return nullptr;
  }
}

// A handle that is not open is undetermined. Standard handles report their configured kind, and
// files are disk or pipe.
HandleKind MemoryPlatform::KindOf(Handle handle) {
  if (open_.count(handle) == 0) return HandleKind::kUndetermined;
  const StandardStream* standard = StandardFor(handle);
  return standard != nullptr ? standard->kind : HandleKind::kDiskOrPipe;
}

bool MemoryPlatform::IsUtf8Terminal(Handle handle) {
  if (open_.count(handle) == 0) return false;
  const StandardStream* standard = StandardFor(handle);
  return standard != nullptr && standard->utf8_terminal;
}

// The capacity asked for is what gets logged. The count is the least of capacity, read_limit and
// the bytes left. A count of 0 with result 0 means the data is used up.
int MemoryPlatform::Read(Handle handle, char* buffer, std::size_t capacity, std::size_t* count) {
  if (auto code = Fault(CallKind::kRead, handle, capacity)) return *code;
  const auto found = open_.find(handle);
  if (found == open_.end() || !found->second.for_input) return error_code::kInvalidHandle;
  OpenHandle& open = found->second;
  const std::string& data = *Contents(open);
  const std::size_t size =
      std::min({capacity, read_limit, data.size() - std::min(open.read_pos, data.size())});
  std::memcpy(buffer, data.data() + open.read_pos, size);
  open.read_pos += size;
  *count = size;
  return 0;
}

int MemoryPlatform::Write(Handle handle, const char* data, std::size_t size) {
  if (auto code = Fault(CallKind::kWrite, handle, size)) return *code;
  const auto found = open_.find(handle);
  if (found == open_.end() || found->second.for_input) return error_code::kInvalidHandle;
  // Checked only after the handle is known to be open for writing. On failure nothing is appended
  // and no size is recorded.
  const auto failure = write_failures_.find(found->second.name);
  if (failure != write_failures_.end()) return failure->second;
  Contents(found->second)->append(data, size);
  // Keyed by the handle's name, so standard streams appear as "<stdout>" or "<stderr>" even when
  // they write a file.
  write_sizes_[found->second.name].push_back(size);
  return 0;
}

int MemoryPlatform::Close(Handle handle) {
  if (auto code = Fault(CallKind::kClose, handle, 0)) return *code;
  // Closing a handle that is not open fails with kInvalidHandle after being logged.
  if (open_.erase(handle) == 0) return error_code::kInvalidHandle;
  return 0;
}

// A throw instead of ending the process, caught by RunAsProcess.
void MemoryPlatform::Exit(int status) { throw ProcessExit{status}; }

// The stream layer is reset on entry and again after the platform is removed, so no state carries
// from one run to the next. The status stays -1 when body returns without calling Exit.
int RunAsProcess(MemoryPlatform& platform, const std::function<void()>& body) {
  SetCurrentPlatform(&platform);
  ResetTextIoProcessState();
  int status = -1;
  try {
    body();
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  SetCurrentPlatform(nullptr);
  ResetTextIoProcessState();
  return status;
}

// The whole program as one process over `platform`, returning the status it exits with.
int RunProgram(MemoryPlatform& platform, const std::string& input_path,
               const std::string& output_path, LineLoop loop) {
  return RunAsProcess(platform, [&] { RunMailboxClean(input_path, output_path, loop); });
}

}  // namespace mboxclean::testing
