// What a stub call writes to standard output, for the stub tests and the
// cross-built smoke program (plain C++ and POSIX, no test framework).
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace stub_test {

// The line every printing stub function writes, with the newline of puts.
inline const std::string& StubLine() {
  static const std::string line =
      "[ERROR]: stub library cannot be used for execution, please check your environment variables and "
      "compilation options to make sure you use the correct TVL library.\n";
  return line;
}

constexpr int kStubCode = 100039;

// Runs call() with standard output sent to a temporary file and returns the
// call's result and everything it wrote ("" when it wrote nothing).
template <typename Call>
auto CaptureStdout(Call&& call) -> std::pair<decltype(call()), std::string> {
  fflush(stdout);
  FILE* file = tmpfile();
  int saved = dup(STDOUT_FILENO);
  if (file != nullptr && saved >= 0) dup2(fileno(file), STDOUT_FILENO);
  auto result = call();
  fflush(stdout);
  std::string written;
  if (file != nullptr && saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    rewind(file);
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) written.append(buffer, n);
  }
  if (saved >= 0) close(saved);
  if (file != nullptr) fclose(file);
  return {result, written};
}

// StubLine() repeated `times` times.
inline std::string StubLines(int times) {
  std::string lines;
  for (int i = 0; i < times; ++i) lines += StubLine();
  return lines;
}

}  // namespace stub_test
