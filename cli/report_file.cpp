#include "cli/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "base/error_text.h"
#include "base/exceptions.h"
#include "base/text_escape.h"

namespace orvandel {
namespace {

// One field: quoted when it holds a separator, a quote or a line break, quotes doubled.
std::string Field(std::string_view text) {
  std::string field = EscapeBytes(text, false);
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

const char* StatusText(ImageReport::Status status) {
  switch (status) {
    case ImageReport::Status::kCut:
      return "cut";
    case ImageReport::Status::kFailed:
      return "failed";
    case ImageReport::Status::kSkipped:
      return "skipped";
  }
  return "";
}

// The error's text as the operator sees it, and its cause in brackets.
std::string ErrorText(const std::exception_ptr& failure) {
  if (!failure) return "";
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& error) {
    const std::string text = ErrorBoxText(error);
    return error.Cause().empty() ? text : text + " (" + error.Cause() + ")";
  } catch (const std::exception& error) {
    return ErrorBoxText(error);
  }
}

}  // namespace

ReportFile::ReportFile(const std::string& path, bool append)
    : path_(path),
      fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                 0666)) {
  if (fd_ < 0) throw WithCause(CannotCreateFile(path), ErrnoText(errno));
  if (!append || ::lseek(fd_, 0, SEEK_END) == 0) {
    Write("source,status,warnings,files,outputs,error,ms\r\n");
  }
}

ReportFile::~ReportFile() { ::close(fd_); }

void ReportFile::Add(const ImageReport& report) {
  std::string outputs;
  for (const std::string& output : report.outputs) {
    if (!outputs.empty()) outputs += ';';
    outputs += output;
  }
  const std::string row = Field(report.source_path) + "," + StatusText(report.status) + "," +
                          Field(report.warnings) + "," + std::to_string(report.outputs.size()) +
                          "," + Field(outputs) + "," + Field(ErrorText(report.failure)) + "," +
                          std::to_string(std::llround(report.seconds * 1000)) + "\r\n";
  Write(row);
}

void ReportFile::Write(const std::string& row) {
  std::size_t done = 0;
  while (done < row.size()) {
    const ssize_t wrote = ::write(fd_, row.data() + done, row.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      throw WithCause(StreamWriteError(), ErrnoText(errno) + " while writing " + path_);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace orvandel
