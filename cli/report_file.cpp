#include "cli/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/error_text.h"
#include "base/exceptions.h"
#include "base/text_escape.h"
#include "cli/placement_columns.h"

namespace orvandel {
namespace {

// One field: quoted when it holds a separator, a quote or a line break, quotes doubled.
std::string Field(std::string_view text) {
  std::string field = EscapeBytes(text);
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
    case ImageReport::Status::kBlank:
      return "blank";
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

// The process that holds a flock on the file open as `fd`, as the kernel lists it in
// /proc/locks ("1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF"); 0 when it is not
// listed (a lock held on another machine of a network file system).
long LockHolder(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return 0;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, id;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> id) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
        major == ::major(info.st_dev) && minor == ::minor(info.st_dev) && inode == info.st_ino) {
      return pid;
    }
  }
  return 0;
}

}  // namespace

ReportFile::ReportFile(const std::string& path, bool append, bool forms)
    : path_(path),
      fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0666)),
      forms_(forms) {
  if (fd_ < 0) throw WithCause(CannotCreateFile(path), ErrnoText(errno));
  // Emptied only once this run holds it, so that a second run given the same report takes
  // nothing from the first.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const long holder = error == EWOULDBLOCK ? LockHolder(fd_) : 0;
    ::close(fd_);
    EFCreateError failure = CannotCreateFile(path);
    failure.SetPath(path);
    if (error != EWOULDBLOCK) {
      failure.SetCause(ErrnoText(error));
    } else {
      failure.SetCause(holder > 0 ? "another run (process " + std::to_string(holder) + ") writes it"
                                  : "another run writes it");
    }
    throw failure;
  }
  struct stat info;
  regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if (regular_ && !append && ::ftruncate(fd_, 0) != 0) {
    const int error = errno;
    ::close(fd_);
    throw WithCause(CannotCreateFile(path), ErrnoText(error));
  }
  if (append && regular_) size_ = ::lseek(fd_, 0, SEEK_END);
  if (size_ == 0) {
    Write("source,status,warnings,files,outputs,error,ms," + PlacementHeader() +
          (forms_ ? ",form" : "") + ",map,placements,page\r\n");
  }
}

ReportFile::~ReportFile() { ::close(fd_); }

void ReportFile::Add(const ImageReport& report) {
  // One row per page; an image skipped or failed whole, and a folder, take one row without a
  // page number.
  std::string rows;
  const auto add = [&](ImageReport::Status status, const std::string& warnings,
                       const std::vector<std::string>& files, const std::exception_ptr& failure,
                       const std::optional<Placement>& placement, const std::string& form,
                       const std::string& page) {
    std::string outputs;
    for (const std::string& output : files) {
      if (!outputs.empty()) outputs += ';';
      outputs += output;
    }
    rows += Field(report.source_path) + "," + StatusText(status) + "," + Field(warnings) + "," +
            std::to_string(files.size()) + "," + Field(outputs) + "," +
            Field(ErrorText(failure)) + "," + std::to_string(std::llround(report.seconds * 1000)) +
            "," + PlacementFields(placement) + (forms_ ? "," + Field(form) : std::string()) + "," +
            Field(MapField(placement)) + "," + Field(PlacementsField(placement)) + "," + page +
            "\r\n";
  };
  if (report.pages.empty()) {
    add(report.status, report.warnings, report.outputs, report.failure, report.placement,
        report.form, "");
  }
  for (const ImageReport::Page& page : report.pages) {
    add(page.status, page.warnings, page.outputs, page.failure, page.placement, page.form,
        std::to_string(page.number));
  }
  Write(rows);
}

void ReportFile::Write(const std::string& row) {
  std::size_t done = 0;
  while (done < row.size()) {
    const ssize_t wrote = ::write(fd_, row.data() + done, row.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = wrote < 0 ? errno : ENOSPC;
      // The part of the row that fit is cut off again, so that the report ends with a whole row.
      if (regular_ && ::ftruncate(fd_, size_) != 0) {
        throw WithCause(StreamWriteError(), ErrnoText(errno) + " while writing " + path_ +
                                                ", whose last row is torn");
      }
      throw WithCause(StreamWriteError(), ErrnoText(error) + " while writing " + path_);
    }
    done += static_cast<std::size_t>(wrote);
  }
  size_ += static_cast<off_t>(row.size());
}

}  // namespace orvandel
