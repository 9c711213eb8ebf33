#include "support/platform.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace ulvas::test_platform {

void set_environment(const std::string& name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name.c_str(), value ? value : "");
#else
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

const char* temporary_directory_variable() {
#ifdef _WIN32
  return "TMP";
#else
  return "TMPDIR";
#endif
}

std::string make_temporary_directory(std::string_view prefix) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        base / (std::string(prefix) + "-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate.generic_string();
  }
  throw std::runtime_error("cannot make a directory in " + base.string());
}

bool is_superuser() {
#ifdef _WIN32
  return false;  // read-only files stay read-only for administrators too
#else
  return geteuid() == 0;
#endif
}

std::string text_line_ends(std::string text) {
#ifdef _WIN32
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[out++] = text[i];
  }
  text.resize(out);
#endif
  return text;
}

std::string as_compared(const std::string& path, std::string bytes) {
#ifdef _WIN32
  size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return bytes;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "d" || extension == "tra" || extension == "log" || extension == "txt")
    return text_line_ends(std::move(bytes));
#else
  (void)path;
#endif
  return bytes;
}

}  // namespace ulvas::test_platform
