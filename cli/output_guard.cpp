#include "cli/output_guard.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "base/exceptions.h"
#include "base/kinds.h"
#include "base/path.h"
#include "folders/file_list.h"

namespace orvandel {
namespace {

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

std::string FolderOf(const std::string& path) {
  const std::string folder = path.substr(0, path.size() - FileNameOf(path).size());
  return folder.empty() ? "." : folder;
}

// The folder of `path` with links and ".." resolved; none when it does not exist.
std::optional<std::string> ResolvedFolderOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(FolderOf(path).c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// Whether the folder `path` lies in is `top`, or, with `below`, any folder under it.
bool LiesIn(const std::string& path, const std::string& top, bool below) {
  const std::optional<Identity> top_id = IdentityOf(top);
  std::optional<std::string> folder = ResolvedFolderOf(path);
  if (!top_id || !folder) return false;
  while (true) {
    if (IdentityOf(*folder) == top_id) return true;
    if (!below || *folder == "/") return false;
    const std::size_t slash = folder->rfind('/');
    *folder = slash == 0 ? "/" : folder->substr(0, slash);
  }
}

// Whether `digits` is a region number of 1 … region_count as outputs write it: at least three
// digits, no leading zero beyond them.
bool IsRegionNumber(std::string_view digits, int region_count) {
  if (digits.size() < 3 || digits.size() > 9 || (digits.size() > 3 && digits[0] == '0') ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const int value = std::atoi(std::string(digits).c_str());
  return value >= 1 && value <= region_count;
}

std::string SuffixOf(OutputKind kind) { return std::string(KindOf(kind).suffix); }

// Every kind the outputs of a run over sources of `mask` may take.
std::vector<OutputKind> KindsWritten(std::string_view mask, std::optional<OutputKind> format) {
  std::vector<OutputKind> kinds;
  for (const PageKind& page : PageKinds()) {
    for (const std::string_view extension : page.extensions) {
      const std::string name = "source." + std::string(extension);
      if (extension.empty() || !MatchesMask(name, mask)) continue;
      for (const OutputKind kind : OutputKindsOf(name, format)) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
      }
    }
  }
  return kinds;
}

// Whether `name` has the form of an output name: anything, a region number and the suffix of
// one of `kinds`.
bool HasOutputForm(std::string_view name, int region_count,
                   const std::vector<OutputKind>& kinds) {
  for (const OutputKind kind : kinds) {
    const std::string suffix = SuffixOf(kind);
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) {
      continue;
    }
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    for (std::size_t length = 3; length <= stem.size(); ++length) {
      if (IsRegionNumber(stem.substr(stem.size() - length), region_count)) return true;
    }
  }
  return false;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<Identity> a_id = IdentityOf(a);
  const std::optional<Identity> b_id = IdentityOf(b);
  if (a_id && b_id) return *a_id == *b_id;
  if (a_id || b_id) return false;
  const std::optional<std::string> a_folder = ResolvedFolderOf(a);
  const std::optional<std::string> b_folder = ResolvedFolderOf(b);
  if (!a_folder || !b_folder) return a == b;
  return *a_folder == *b_folder && FileNameOf(a) == FileNameOf(b);
}

void RefuseOutputOverInputs(const std::string& output, const std::vector<InputFile>& inputs) {
  for (const InputFile& input : inputs) {
    if (input.path.empty() || !SameFile(output, input.path)) continue;
    EFCreateError refusal = WithCause(
        CannotCreateFile(output),
        "the same file as the " + input.role + " " + input.path + ", which it would replace");
    refusal.SetPath(output);
    throw refusal;
  }
}

void RefuseCutsOverInputs(const std::string& prefix, const std::string& image, OutputKind kind,
                          int region_count, const std::vector<InputFile>& inputs) {
  // Only an input whose name is one of the outputs' can be one: the prefix's name, the image's
  // base name, a region number and the suffix.
  const std::string stem = std::string(FileNameOf(prefix)) + std::string(BaseNameOf(image));
  const std::string suffix = SuffixOf(kind);
  for (const InputFile& input : inputs) {
    const std::string_view name = FileNameOf(input.path);
    if (name.size() < stem.size() + suffix.size() || name.substr(0, stem.size()) != stem ||
        name.substr(name.size() - suffix.size()) != suffix ||
        !IsRegionNumber(name.substr(stem.size(), name.size() - stem.size() - suffix.size()),
                        region_count)) {
      continue;
    }
    RefuseOutputOverInputs(prefix.substr(0, prefix.size() - FileNameOf(prefix).size()) +
                               std::string(name),
                           {input});
  }
}

void RefuseReportInRun(const std::string& report, const RunPlaces& run) {
  const std::string name(FileNameOf(report));
  std::string cause;
  if (!name.empty() && name[0] != '.' && MatchesMask(name, run.mask) &&
      LiesIn(report, run.input, run.subfolders)) {
    cause = "a name the run takes as a source image in the input folder";
  } else if (LiesIn(report, run.output, run.mirror) &&
             HasOutputForm(name, run.region_count, KindsWritten(run.mask, run.format))) {
    cause = "a name the run's outputs take in the output folder";
  } else {
    return;
  }
  EFCreateError refusal = WithCause(CannotCreateFile(report), cause);
  refusal.SetPath(report);
  throw refusal;
}

}  // namespace orvandel
