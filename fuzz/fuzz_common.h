// Shared by the fuzz targets: a failure is the expected result of bad input,
// so only crashes, hangs, leaks and out-of-bounds accesses count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

#define ULVAS_FUZZ_TARGET(body)                                                 \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
    std::string_view input(reinterpret_cast<const char*>(data), size);          \
    try {                                                                       \
      body                                                                      \
    } catch (const ulvas::Failure&) {                                           \
    }                                                                           \
    return 0;                                                                   \
  }
