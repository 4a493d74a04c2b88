/*
 * Turns each image's report into CSV rows and adds them to a locked file. The constructor writes
 * the header into an empty file and Add builds rows in the same column order, so the two must be
 * changed together. One flag, fixed at construction, decides in both places whether there is a
 * form column.
 */
#include "cli/report_file.h"

#include <cmath>

#include "base/error_text.h"
#include "base/exceptions.h"
#include "cli/placement_columns.h"

namespace orvandel {
namespace {

const char* StatusText(ImageReport::Status status) {
  // Without a default label a compiler can warn when a status has no case here; such a value would
  // give an empty field.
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
  // std::rethrow_exception must not be given a null pointer, so a page without a failure leaves
  // here with an empty field.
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

ReportFile::ReportFile(const std::string& path, bool append, bool forms)
    : file_(path, append), forms_(forms) {
  if (file_.Empty()) {
    file_.Write("source,status,warnings,files,outputs,error,ms," + PlacementHeader() +
                (forms_ ? ",form" : "") + ",map,placements,page\r\n");
  }
}

ReportFile::~ReportFile() = default;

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
    // The time is the whole image's in rounded milliseconds (1.2346 s gives 1235), so every page
    // of an image repeats the same value.
    rows += CsvField(report.source_path) + "," + StatusText(status) + "," + CsvField(warnings) +
            "," + std::to_string(files.size()) + "," + CsvField(outputs) + "," +
            CsvField(ErrorText(failure)) + "," +
            std::to_string(std::llround(report.seconds * 1000)) + "," +
            PlacementFields(placement) + (forms_ ? "," + CsvField(form) : std::string()) + "," +
            CsvField(MapField(placement)) + "," + CsvField(PlacementsField(placement)) + "," +
            page + "\r\n";
  };
  // Once there are pages, the image's own status, warnings and failure are not written, only those
  // of its pages.
  if (report.pages.empty()) {
    add(report.status, report.warnings, report.outputs, report.failure, report.placement,
        report.form, "");
  }
  for (const ImageReport::Page& page : report.pages) {
    add(page.status, page.warnings, page.outputs, page.failure, page.placement, page.form,
        std::to_string(page.number));
  }
  file_.Write(rows);
}

}  // namespace orvandel
