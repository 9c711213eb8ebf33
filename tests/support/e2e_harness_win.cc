// The Windows forms of starting the program under test and of the directory
// helpers of e2e_harness.h.
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/case.h"
#include "support/e2e_harness.h"
#include "support/platform.h"

namespace ulvas::e2e {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail_last_error(const std::string& what) {
  throw std::runtime_error(what + ": Windows error " + std::to_string(GetLastError()));
}

std::string absolute(const std::string& path) {
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  if (error || !fs::exists(full, error)) throw std::runtime_error("cannot resolve " + path);
  return full.string();
}

// One argument as the C runtime's command-line splitting reads it back:
// quoted when it has blanks or quotes, with the backslashes before a quote
// doubled.
std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

// The inherited environment with the requested changes applied, as the
// block CreateProcess takes. Names are compared ignoring case, as Windows
// does.
std::string environment_block(const RunOptions& options) {
  std::vector<std::string> env;
  if (char* strings = GetEnvironmentStringsA()) {
    for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
      env.emplace_back(entry);
    }
    FreeEnvironmentStringsA(strings);
  }
  for (const auto& [name, value] : options.env) {
    std::string prefix = latin1_upper(name + "=");
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& entry) {
                               return latin1_upper(entry.substr(0, prefix.size())) == prefix;
                             }),
              env.end());
    if (value) env.push_back(name + "=" + *value);
  }
  std::string block;
  for (const std::string& entry : env) {
    block += entry;
    block += '\0';
  }
  block += '\0';
  return block;
}

// An anonymous pipe whose one end (the child's) is inherited.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) fail_last_error("CreatePipe");
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

void read_all(HANDLE handle, std::string* sink) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
  CloseHandle(handle);
}

}  // namespace

std::string ulvas_binary() {
  const char* binary = std::getenv("ULVAS_BINARY");
  if (binary == nullptr || *binary == 0) {
    throw std::runtime_error("ULVAS_BINARY is not set (the path of the built ulvas)");
  }
  return absolute(binary);
}

RunResult run_ulvas(const RunOptions& options) {
  std::string executable =
      options.executable.empty() ? ulvas_binary() : absolute(options.executable);
  std::string command_line =
      quote_argument(options.program_name.empty() ? executable : options.program_name);
  for (const std::string& arg : options.args) command_line += " " + quote_argument(arg);
  std::string env = environment_block(options);

  Pipe in = make_pipe(true), out = make_pipe(false), err = make_pipe(false);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  // Under wine on a loaded machine a start now and then fails with
  // ERROR_INTERNAL_ERROR before the program runs at all: the emulator's
  // fault, not the program's, so the start is tried again.
  BOOL started = FALSE;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    started = CreateProcessA(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                             env.data(),
                             options.working_dir.empty() ? nullptr : options.working_dir.c_str(),
                             &startup, &process);
    if (started || GetLastError() != ERROR_INTERNAL_ERROR) break;
    Sleep(200 * attempt);
  }
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  if (!started) {
    CloseHandle(in.write);
    CloseHandle(out.read);
    CloseHandle(err.read);
    fail_last_error("cannot run " + executable);
  }
  CloseHandle(process.hThread);

  RunResult result;
  // Each pipe has a thread of its own, so that a program that fills one
  // while we write another never blocks; a write to a program that has
  // stopped reading just fails.
  std::thread writer([&] {
    DWORD n = 0;
    size_t written = 0;
    while (written < options.input.size()) {
      DWORD piece = static_cast<DWORD>(std::min<size_t>(options.input.size() - written, 65536));
      if (!WriteFile(in.write, options.input.data() + written, piece, &n, nullptr)) break;
      written += n;
    }
    CloseHandle(in.write);
  });
  std::thread out_reader(read_all, out.read, &result.out);
  std::thread err_reader(read_all, err.read, &result.err);
  DWORD waited =
      WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    result.timed_out = true;
  }
  writer.join();
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  if (!result.timed_out && GetExitCodeProcess(process.hProcess, &code)) {
    result.exit_code = static_cast<int>(code);
  }
  CloseHandle(process.hProcess);
  // The console streams are in text mode: read their lines back as written.
  result.out = test_platform::text_line_ends(std::move(result.out));
  result.err = test_platform::text_line_ends(std::move(result.err));
  return result;
}

TempDir::TempDir(std::string_view prefix) {
  fs::path base = fs::temp_directory_path();
  std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId());
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = base / (std::string(prefix) + "-" + std::to_string(random() % 1000000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
    if (attempt > 100) throw std::runtime_error("cannot make a directory in " + base.string());
  }
}

TempDir::~TempDir() {
  // Read-only files (tests make some) would stop the removal.
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(path_, error)) {
    SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(path_, error);
}

void make_parents(const std::string& path) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
}

bool file_exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) throw std::runtime_error("cannot list " + path + ": " + error.message());
  std::sort(names.begin(), names.end());
  return names;
}

// Symbolic links need an administrator on Windows: a copy of the program
// runs under the other name just as well.
std::string make_symlink(const std::string& target, const std::string& dir,
                         std::string_view name) {
  std::string link = dir + "/" + std::string(name);
  std::error_code error;
  fs::copy_file(target, link, fs::copy_options::overwrite_existing, error);
  if (error) throw std::runtime_error("cannot copy " + target + " to " + link);
  return link;
}

}  // namespace ulvas::e2e
#endif
