/*
 * Logs the readings of each image as one line of text and offers them to a later run. The
 * constructor goes through the log, picks the latest line per source and prefix, and fills pages_
 * with those whose field hash and output digest still match. PagesOf looks up in that map alone,
 * while Note appends to the log without touching the map, so images noted by this run are not
 * found through the same object. FormatIndexLine and ParseIndexLine must agree on the order of the
 * tokens; a change to one needs the same change in the other.
 */
#include "split/index_store.h"

#include <charconv>
#include <cstdio>

#include "base/file_io.h"
#include "base/fnv1a.h"
#include "split/resume_manifest.h"

namespace orvandel {
namespace {

constexpr std::string_view kStem = ".orvandel-index";

// The shard counts from 0 here but from 1 in the name: shard 0 of 4 gives
// ".orvandel-index-1-of-4".
std::string StoreName(int shard, int shard_count) {
  if (shard_count <= 1) return std::string(kStem);
  return std::string(kStem) + "-" + std::to_string(shard + 1) + "-of-" +
         std::to_string(shard_count);
}

std::string Hex(std::uint64_t value) {
  // Sixteen digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::uint64_t FieldsHash(const std::vector<FormField>& fields) {
  Fnv1a hash;
  for (const FormField& field : fields) {
    // The zero bytes mark where each name and kind ends; without them, text moved from one to its
    // neighbour would hash alike. The order of the fields counts too.
    hash.Add(field.name).Add(std::string_view("\0", 1)).Add(KindOf(field.kind).name);
    hash.Add(std::string_view("\0", 1));
  }
  return hash.Value();
}

// The tokens of a line, one at a time.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}

  bool Next(std::string_view& token) {
    // The end is one past the size, not the size itself: "a " yields "a", then an empty token, and
    // then ends.
    if (pos_ > line_.size()) return false;
    const std::size_t end = std::min(line_.find(' ', pos_), line_.size());
    token = line_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }
  template <typename Value>
  bool Number(Value& value, int base = 10) {
    std::string_view token;
    if (!Next(token) || token.empty()) return false;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // The whole token must be the number, so "12x" is refused, as is a value too large for its
    // type.
    return error == std::errc() && end == token.data() + token.size();
  }
  // Undoes the escaping of Text below. The required colon keeps a number from passing as a text
  // and makes an empty text a visible token.
  bool Text(std::string& text) {
    std::string_view token;
    if (!Next(token) || !token.starts_with(':')) return false;
    text.clear();
    for (std::size_t i = 1; i < token.size(); ++i) {
      if (token[i] != '%') {
        text += token[i];
        continue;
      }
      unsigned byte = 0;
      // Two digits must follow the percent sign: ":%41" gives "A", while ":%4" is refused before
      // reading past the token.
      if (i + 2 >= token.size()) return false;
      const auto [end, error] = std::from_chars(token.data() + i + 1, token.data() + i + 3, byte, 16);
      if (error != std::errc() || end != token.data() + i + 3) return false;
      text += static_cast<char>(byte);
      i += 2;
    }
    return true;
  }
  bool AtEnd() const { return pos_ > line_.size(); }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

std::string Text(std::string_view text) { return ":" + ManifestField(text); }

std::vector<std::string> OutputsOf(const std::vector<ImageReport::Page>& pages) {
  std::vector<std::string> outputs;
  for (const ImageReport::Page& page : pages) {
    outputs.insert(outputs.end(), page.outputs.begin(), page.outputs.end());
  }
  return outputs;
}

}  // namespace

std::string FormatIndexLine(const std::string& source_path, const std::string& output_prefix,
                            std::uint64_t outputs, std::uint64_t fields,
                            const std::vector<ImageReport::Page>& pages) {
  std::string line = "I " + Text(source_path) + " " + Text(output_prefix) + " " + Hex(outputs) +
                     " " + Hex(fields) + " " + std::to_string(pages.size());
  for (const ImageReport::Page& page : pages) {
    line += " " + std::to_string(page.number) + " " + std::to_string(page.fields.size());
    for (std::size_t i = 0; i < page.fields.size(); ++i) {
      const FieldReading& r = page.fields[i];
      // A reading without an output still writes an empty text, because the parser expects ten
      // tokens for each reading.
      line += " " + Text(i < page.outputs.size() ? page.outputs[i] : "") + " " +
              std::to_string(r.region) + " " + std::to_string(r.placed.X1) + " " +
              std::to_string(r.placed.Y1) + " " + std::to_string(r.placed.X2) + " " +
              std::to_string(r.placed.Y2) + " " + std::to_string(r.ink) + " " +
              (r.inked ? "1" : "0") + " " + Text(r.value) + " " + Text(r.unread);
    }
  }
  return line + "\n";
}

// On false the out parameters may already hold part of the line, so callers must not use them.
bool ParseIndexLine(std::string_view line, std::string& source_path, std::string& output_prefix,
                    std::uint64_t& outputs, std::uint64_t& fields,
                    std::vector<ImageReport::Page>& pages) {
  Tokens tokens(line);
  std::string_view tag;
  std::size_t page_count = 0;
  if (!tokens.Next(tag) || tag != "I" || !tokens.Text(source_path) ||
      !tokens.Text(output_prefix) || !tokens.Number(outputs, 16) || !tokens.Number(fields, 16) ||
      !tokens.Number(page_count)) {
    return false;
  }
  pages.clear();
  // Nothing is allocated from the counts, so one larger than the line can fill fails at the first
  // missing token.
  for (std::size_t p = 0; p < page_count; ++p) {
    ImageReport::Page page;
    std::size_t count = 0;
    if (!tokens.Number(page.number) || !tokens.Number(count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
      FieldReading r;
      std::string output;
      int inked = 0;
      if (!tokens.Text(output) || !tokens.Number(r.region) || !tokens.Number(r.placed.X1) ||
          !tokens.Number(r.placed.Y1) || !tokens.Number(r.placed.X2) ||
          !tokens.Number(r.placed.Y2) || !tokens.Number(r.ink) || !tokens.Number(inked) ||
          !tokens.Text(r.value) || !tokens.Text(r.unread)) {
        return false;
      }
      r.inked = inked != 0;
      page.outputs.push_back(std::move(output));
      page.fields.push_back(std::move(r));
    }
    pages.push_back(std::move(page));
  }
  // Tokens left over mean the counts do not fit the line, which is then refused.
  return tokens.AtEnd();
}

IndexStore::IndexStore(std::string output_folder, int shard, int shard_count,
                       const std::vector<FormField>& fields, bool read)
    : log_(output_folder + "/" + StoreName(shard, shard_count), ""),
      fields_hash_(FieldsHash(fields)) {
  // Without reading, pages_ stays empty and PagesOf returns null for every image, but Note still
  // appends.
  if (!read) return;
  // Read under the file's lock: only the latest line of each image counts, so its outputs are
  // looked at for that line alone.
  log_.Rewrite([&](std::string_view bytes) -> std::optional<std::string> {
    std::string source, prefix;
    std::uint64_t outputs = 0, hash = 0;
    std::vector<ImageReport::Page> pages;
    // The views point into `bytes`, so they must be used before this callback returns.
    std::unordered_map<std::string, std::string_view> latest;
    std::vector<std::string> order;
    std::size_t lines = 0;
    // Only text closed by a line feed is taken; a torn tail is not seen here and so is missing
    // from `kept`.
    for (std::size_t pos = 0, end; (end = bytes.find('\n', pos)) != std::string_view::npos;
         pos = end + 1) {
      // Lines that do not parse count as well, which weighs towards rewriting the file.
      ++lines;
      const std::string_view line = bytes.substr(pos, end - pos);
      if (!ParseIndexLine(line, source, prefix, outputs, hash, pages)) continue;
      auto [it, added] = latest.try_emplace(source + '\n' + prefix, line);
      // Keys stay in order of first appearance: lines A, B, A give the order A, B, with the third
      // line as the latest of A.
      if (added) order.push_back(it->first);
      it->second = line;
    }
    std::string kept;
    for (const std::string& key : order) {
      const std::string_view line = latest[key];
      // Kept even when the check below fails, so a later run with the matching fields can still
      // use it.
      kept.append(line).append("\n");
      ParseIndexLine(line, source, prefix, outputs, hash, pages);
      // The hash is compared first, which spares the outputs a look when the fields differ. A
      // missing digest equals no number, so such pages are left out.
      if (hash == fields_hash_ && OutputsDigest(OutputsOf(pages)) == outputs) {
        pages_[key] = std::move(pages);
      }
    }
    // A torn last line goes too, so that the next line appended does not join it.
    if ((bytes.empty() || bytes.ends_with('\n')) && !WorthRewriting(lines, order.size())) {
      return std::nullopt;
    }
    return kept;
  });
}

IndexStore::~IndexStore() = default;

const std::vector<ImageReport::Page>* IndexStore::PagesOf(const std::string& source_path,
                                                          const std::string& output_prefix) const {
  // The key must be joined as in the constructor. The map does not change after construction, so
  // lookups need no lock and the pointer holds as long as the store lives.
  const auto it = pages_.find(source_path + '\n' + output_prefix);
  return it == pages_.end() ? nullptr : &it->second;
}

void IndexStore::Note(const std::string& source_path, const std::string& output_prefix,
                      const std::vector<ImageReport::Page>& pages) {
  const std::optional<std::uint64_t> outputs = OutputsDigest(OutputsOf(pages));
  // Without a digest a later run could not check the outputs, so nothing is noted.
  if (!outputs) return;
  log_.Append(FormatIndexLine(source_path, output_prefix, *outputs, fields_hash_, pages));
}

}  // namespace orvandel
