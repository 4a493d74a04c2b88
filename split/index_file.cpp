/*
 * Turns image reports into CSV text: Add takes the page list that fits the report's status, has
 * IndexRows format each page with the fields given at construction, and passes the joined rows to
 * the locked file as one write.
 */
#include "split/index_file.h"

#include <utility>

namespace orvandel {

std::string IndexRows(const std::string& source_path, const ImageReport::Page& page,
                      const std::vector<FormField>& fields) {
  std::string rows;
  // Stops at the shorter list, so a reading without an output gets no row.
  for (std::size_t i = 0; i < page.fields.size() && i < page.outputs.size(); ++i) {
    const FieldReading& reading = page.fields[i];
    // Region 3 reads fields[2]; region 0 wraps to a huge index and, like one past the list, gets a
    // default FormField.
    const auto index = static_cast<std::size_t>(reading.region - 1);
    const FormField field = index < fields.size() ? fields[index] : FormField{};
    const Region& placed = reading.placed;
    rows += CsvField(source_path) + "," + std::to_string(page.number) + "," +
            std::to_string(reading.region) + "," + CsvField(field.name) + "," +
            std::string(KindOf(field.kind).name) + "," + CsvField(page.outputs[i]) + "," +
            std::to_string(placed.X1) + "," + std::to_string(placed.Y1) + "," +
            std::to_string(placed.Width()) + "," + std::to_string(placed.Height()) + "," +
            std::to_string(reading.ink) + "," + std::string(StateOf(field.kind, reading)) + "," +
            CsvField(reading.value) + "\r\n";
  }
  return rows;
}

IndexFile::IndexFile(const std::string& path, std::vector<FormField> fields, bool append)
    : file_(path, append), fields_(std::move(fields)) {
  // Appending to a file that already has content must not repeat the header.
  if (file_.Empty()) {
    file_.Write("source,page,region,name,kind,output,x,y,width,height,ink,state,value\r\n");
  }
}

void IndexFile::Add(const ImageReport& report) {
  const std::vector<ImageReport::Page>& pages =
      report.status == ImageReport::Status::kSkipped ? report.kept_pages : report.pages;
  std::string rows;
  for (const ImageReport::Page& page : pages) rows += IndexRows(report.source_path, page, fields_);
  if (!rows.empty()) file_.Write(rows);
}

}  // namespace orvandel
