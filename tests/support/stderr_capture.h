// Everything the process writes to its standard error stream while one of
// these lives goes to a file instead, for the test to read.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class StderrCapture {
 public:
  StderrCapture() : file_(tmpfile()), saved_(dup(STDERR_FILENO)) {
    fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    Restore();
    fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // What was written until now; the stream is the process's own again.
  std::string Text() {
    Restore();
    std::string text;
    rewind(file_);
    char buffer[512];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  FILE* file_;
  int saved_;
};

}  // namespace testing_support
