#include "imaging/codec_modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <string>

#include "base/exceptions.h"

namespace orvandel {
namespace {

constexpr const char* kModuleFiles[] = {"orvandel-png.so", "orvandel-tiff.so", "orvandel-pdf.so"};

// Where the modules lie from the running program's folder: installed, LIBDIR/orvandel beside
// the programs' folder; in the build tree, build/modules beside every program. Searched by
// these paths alone, never by the loader's search path or the working folder.
constexpr const char* kModuleFolders[] = {ORVANDEL_INSTALLED_MODULES, "modules"};

struct Loaded {
  std::once_flag once;
  const CodecModule* module = nullptr;
  std::string failure;
};

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof path) return ".";
  const std::string program(path, static_cast<std::size_t>(size));
  return program.substr(0, program.rfind('/'));
}

void Load(const char* file, Loaded& slot) {
  const std::string folder = ProgramFolder();
  for (const char* modules : kModuleFolders) {
    const std::string path = folder + "/" + modules + "/" + file;
    if (::access(path.c_str(), F_OK) != 0) continue;
    // Never unloaded: its pictures and writers may live as long as the process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle != nullptr ? ::dlsym(handle, "orvandel_codec_module") : nullptr;
    if (symbol == nullptr) {
      slot.failure = ::dlerror();
      return;
    }
    slot.module = static_cast<const CodecModule*>(symbol);
    return;
  }
  slot.failure = "not found in " + folder + "/" + kModuleFolders[0] + " nor in " + folder + "/" +
                 kModuleFolders[1];
}

}  // namespace

const CodecModule& LoadCodec(Codec codec) {
  static Loaded loaded[std::size(kModuleFiles)];
  Loaded& slot = loaded[static_cast<int>(codec)];
  const char* file = kModuleFiles[static_cast<int>(codec)];
  std::call_once(slot.once, [&] { Load(file, slot); });
  if (slot.module == nullptr) throw WithCause(CannotLoadLibrary(file), slot.failure);
  return *slot.module;
}

}  // namespace orvandel
