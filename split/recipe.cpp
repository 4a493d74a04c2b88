/*
 * Reduces the choices behind a run's outputs to named parts with short text values, hashes those
 * parts into one number, and tells which of them differ between two runs. Tables, files and field
 * lists are hashed to hex digits first, which keeps the values short and free of spaces.
 * RecipeHash depends on the order in which RecipeParts adds the parts, while RecipeChange looks
 * them up by name.
 */
#include "split/recipe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "base/fnv1a.h"

namespace orvandel {
namespace {

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

Fnv1a& AddField(Fnv1a& hash, std::string_view field) {
  // The zero byte ends the field, so that "ab", "c" and "a", "bc" hash differently. Its length is
  // given because a view made from "\0" alone would be empty.
  return hash.Add(field).Add(std::string_view("\0", 1));
}

void AddTable(Fnv1a& hash, const RegionTable& table) {
  // The count goes in first, so that where one table ends and the next form begins is fixed when
  // several share a hash. Of each row only the four corner cells count.
  hash.Add(std::int64_t{table.RegionCount()});
  for (int row = 1; row <= table.RegionCount(); ++row) {
    for (const int col : {RegionTable::kX1Col, RegionTable::kY1Col, RegionTable::kX2Col,
                          RegionTable::kY2Col}) {
      AddField(hash, table.Cell(col, row));
    }
  }
}

// A file the outputs depend on: its path, size and modification time.
void AddFile(Fnv1a& hash, const std::string& path) {
  AddField(hash, path);
  struct stat info;
  // A file that cannot be examined adds its path alone and raises no error; the hash changes once
  // the file can be read here.
  if (::stat(path.c_str(), &info) != 0) return;
  hash.Add(static_cast<std::int64_t>(info.st_size));
  hash.Add(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

}  // namespace

std::vector<RecipePart> RecipeParts(const Recipe& recipe, const std::vector<OutputKind>& kinds) {
  std::vector<RecipePart> parts;
  const RunLayout& layout = *recipe.layout;
  const bool aligns = layout.Aligns();
  // With forms, one part covers all of them in order, so a change to any name, table or reference
  // page shows as "--forms". Without, the table and the reference page get a part each and can be
  // told apart.
  if (layout.SortsByForm()) {
    Fnv1a hash;
    for (const Form& form : layout.Forms()) {
      AddField(hash, form.name);
      AddTable(hash, form.table);
      AddFile(hash, form.reference_path);
    }
    parts.push_back({"--forms", Hex(hash.Value())});
  } else {
    const Form& form = layout.Forms().front();
    Fnv1a hash;
    AddTable(hash, form.table);
    parts.push_back({"regions", Hex(hash.Value())});
    if (aligns) {
      Fnv1a reference;
      AddFile(reference, form.reference_path);
      parts.push_back({"--align", Hex(reference.Value())});
    }
  }
  if (aligns) parts.push_back({"--deskew", recipe.deskew ? "1" : "0"});
  if (aligns && recipe.accept_weak) parts.push_back({"--accept-weak", "1"});
  const OutputOptions& output = recipe.output;
  parts.push_back({"--format", output.format ? std::string(KindOf(*output.format).option) : "same"});
  if (MayWriteLossy(kinds)) {
    parts.push_back({"--quality", std::to_string(output.quality)});
  }
  parts.push_back({"--gray", output.gray ? "1" : "0"});
  if (!output.format) parts.push_back({"--keep-dpi", output.keep_dpi ? "1" : "0"});
  // Which pages are cut; named only when asked for, so that the recipes of runs without them
  // stay as they were.
  if (recipe.strict) parts.push_back({"--strict", "1"});
  if (recipe.skip_blank) parts.push_back({"--blank", "skip"});
  if (recipe.fields != nullptr && SaysAnything(*recipe.fields)) {
    Fnv1a hash;
    for (const FormField& field : *recipe.fields) {
      AddField(AddField(hash, field.name), KindOf(field.kind).name);
    }
    parts.push_back({"--fields", Hex(hash.Value())});
  }
  if (!recipe.name_by.empty()) {
    // The name is hashed because a field name may hold spaces, which would split the part in a
    // manifest line.
    Fnv1a hash;
    AddField(hash, recipe.name_by);
    parts.push_back({"--name-by", Hex(hash.Value())});
  }
  return parts;
}

bool MayWriteLossy(const std::vector<OutputKind>& kinds) {
  return std::any_of(kinds.begin(), kinds.end(),
                     [](const OutputKind kind) { return KindOf(kind).lossy; });
}

std::uint64_t RecipeHash(const std::vector<RecipePart>& parts) {
  Fnv1a hash;
  // Hashed ahead of the parts, so changing this text changes every recipe's hash, and recipe lines
  // already in a manifest no longer match theirs.
  hash.Add(std::string_view("recipe 2"));
  for (const RecipePart& part : parts) AddField(AddField(hash, part.name), part.value);
  return hash.Value();
}

std::string RecipeChange(const std::vector<RecipePart>& before,
                         const std::vector<RecipePart>& now) {
  // These parts come and go with another part's change (a format chosen, alignment turned on),
  // which alone is said.
  const auto follows = [](const std::string& name) {
    return name == "--keep-dpi" || name == "--deskew" || name == "--quality" ||
           name == "--accept-weak";
  };
  const auto find = [](const std::vector<RecipePart>& parts, const std::string& name) {
    return std::find_if(parts.begin(), parts.end(),
                        [&name](const RecipePart& part) { return part.name == name; });
  };
  std::string change;
  const auto add = [&change](const std::string& name) {
    if (!change.empty()) change += ", ";
    change += name == "regions" ? "the regions changed" : name + " changed";
  };
  for (const RecipePart& part : now) {
    const auto old = find(before, part.name);
    // A part missing from `before` is told unless it follows another; one present in both is told
    // when its value differs. If "--format" leaves "same", "--keep-dpi" disappears and only
    // "--format changed" is said, but "--keep-dpi" going from 0 to 1 is told itself.
    if (old == before.end() ? !follows(part.name) : old->value != part.value) add(part.name);
  }
  // Finds only the parts that are gone, such as "--strict" when it is no longer asked for; the
  // loop above has compared those present in both.
  for (const RecipePart& part : before) {
    if (find(now, part.name) == now.end() && !follows(part.name)) add(part.name);
  }
  return change;
}

}  // namespace orvandel
